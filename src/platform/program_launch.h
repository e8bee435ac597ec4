// Starting a sibling program of the collector and waiting for its end, without a command shell.
// Paths are relative to the working directory, which the program inherits.
#pragma once

#include <string>

namespace collector {

// Runs the program at path with no arguments and the collector's environment, and waits for it
// to end. Returns its exit status (0-255), 128 + the signal number when a signal ended it, or -1
// when it could not be started (missing, not executable).
int run_program_and_wait(const std::string& path);

// The path to start for a logical program name: the name resolved through its soft-link file
// when the client left one, else the name itself; a bare name is made relative to the working
// directory ("./name") so that it is never looked up in PATH.
std::string resolve_program_path(const std::string& logical_name);

}  // namespace collector
