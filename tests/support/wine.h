// The Windows build's programs (scripts/build-windows.sh, build-windows/ by default) started from
// the Linux tests under wine, with the build's own wine prefix, so that a scenario can be run
// once with each build and the records compared.
#pragma once

#include <string>
#include <vector>

namespace collector {

// The path of a program of the Windows build ("collector.exe"), or an empty text when that build
// has not made it.
std::string windows_program(const std::string& name);

// What a test says when it skips for want of the Windows build.
extern const char* const kNoWindowsBuild;

// The program and arguments that start path under wine; the environment entries to add
// (WINEPREFIX and wine's quiet settings) come in environment.
struct WineCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
};
WineCommand under_wine(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace collector
