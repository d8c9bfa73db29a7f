// The desktop command handler: the program's sixteen commands by exact name.
#pragma once

#include "shell/invoke.h"

namespace tav::commands {

// Recognises the sixteen command names (exact, case-sensitive), reads each command's arguments
// in order (the first bad one rejects the call and stops), runs the command and answers the
// call once. Database commands and get_app_version run inside this call, on the UI thread;
// download_and_run_update and check_internet_connectivity move the call to the desktop layer's
// own pool and answer from there. Returns false, leaving the call untouched, for any other name.
bool dispatch_command(shell::Invoke& call);

}  // namespace tav::commands
