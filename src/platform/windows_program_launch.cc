// Program launch on Windows, with CreateProcess and no command shell; see program_launch.h.
#include <windows.h>

#include <algorithm>

#include "platform/program_launch.h"

namespace collector {

int run_program_and_wait(const std::string& path) {
  // The client's soft-link files name programs with forward slashes.
  std::string program = path;
  std::replace(program.begin(), program.end(), '/', '\\');
  // The program's own command line is its name, quoted: CreateProcess may write into it.
  std::string command_line = "\"" + program + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return -1;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  const bool known = GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  return known ? static_cast<int>(exit_code) : -1;
}

}  // namespace collector
