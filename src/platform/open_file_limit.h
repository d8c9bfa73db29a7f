// The process's limit of open files.
#pragma once

namespace tav::platform {

// Raises the soft limit of open descriptors to the hard limit. Desktop sessions often start
// programs with a soft limit of 1,024, which a thousand idle loopback connections would use
// up; nothing in the program waits on descriptors with select(), so a higher one is safe.
// A failure leaves the limit as it was.
void raise_open_file_limit();

}  // namespace tav::platform
