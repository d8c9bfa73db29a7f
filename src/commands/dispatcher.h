// The desktop command handler: the program's seventeen commands by exact name.
#pragma once

#include "commands/invoke.h"

namespace tav::commands {

// Recognises the seventeen command names (exact, case-sensitive), reads each command's arguments
// in order (the first bad one rejects the call and stops), runs the command and answers the
// call once. Only get_app_version runs inside this call, on the UI thread; the database
// commands and the two network commands move the call to the desktop layer's pool (arguments
// are read there) and answer from there, so answers may come in another order than the calls.
// Returns false, leaving the call untouched, for any other name.
bool dispatch_command(Invoke& call);

}  // namespace tav::commands
