/*
 * Finds programs of the Windows build and puts together the command that runs one through
 * scripts/wine-run.sh; starting it is left to the caller.
 */
#include "support/wine.h"

#include <unistd.h>

#include "support/test_paths.h"

namespace collector {

const char* const kNoWindowsBuild =
    "no build-windows/collector.exe: scripts/build-windows.sh builds the Windows programs "
    "(scripts/test.sh does, then runs these tests)";

std::string windows_program(const std::string& name) {
  std::string path = windows_build_dir() + "/" + name;
  // Being readable is enough, with no execute bit asked for; a missing file gives the empty text
  // too.
  return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

WineCommand under_wine(const std::string& path, const std::vector<std::string>& arguments) {
  WineCommand command;
  command.program = source_dir() + "/scripts/wine-run.sh";
  // The path goes first, ahead of the program's own arguments, whose order is kept.
  command.arguments.push_back(path);
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  command.environment.push_back("WINEPREFIX=" + windows_build_dir() + "/wine-prefix");
  return command;
}

}  // namespace collector
