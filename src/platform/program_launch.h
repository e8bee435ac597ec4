// Starting a sibling program of the collector and waiting for its end, without a command shell.
// Paths are relative to the working directory, which the program inherits.
#pragma once

#include <string>

namespace collector {

// The logical name under which the client hands out the sibling program: on Windows a program
// is found by its ".exe", as the command shell would find "gpu_detect".
#ifdef _WIN32
constexpr const char* kGpuDetectProgram = "gpu_detect.exe";
#else
constexpr const char* kGpuDetectProgram = "gpu_detect";
#endif

// Runs the program at path with no arguments and the collector's environment, and waits for it
// to end. Returns its exit status (0-255 on Linux, the whole exit code on Windows), 128 + the
// signal number when a signal ended it (Linux), or -1 when it could not be started (missing, not
// executable).
int run_program_and_wait(const std::string& path);

// The path to start for a logical program name: the name resolved through its soft-link file
// when the client left one, else the name itself; a bare name is made relative to the working
// directory ("./name") so that it is never looked up in PATH.
std::string resolve_program_path(const std::string& logical_name);

}  // namespace collector
