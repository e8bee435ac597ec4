#include "support/wine.h"

#include <unistd.h>

namespace collector {

const char* const kNoWindowsBuild =
    "no build-windows/collector.exe: scripts/build-windows.sh builds the Windows programs "
    "(scripts/test.sh does, then runs these tests)";

std::string windows_program(const std::string& name) {
  std::string path = std::string(COLLECTOR_WINDOWS_BUILD_DIR) + "/" + name;
  return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

WineCommand under_wine(const std::string& path, const std::vector<std::string>& arguments) {
  WineCommand command;
  command.program = std::string(COLLECTOR_SOURCE_DIR) + "/scripts/wine-run.sh";
  command.arguments.push_back(path);
  command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
  command.environment.push_back("WINEPREFIX=" + std::string(COLLECTOR_WINDOWS_BUILD_DIR) +
                                "/wine-prefix");
  return command;
}

}  // namespace collector
