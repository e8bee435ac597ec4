// Program paths; see program_launch.h. Starting a program is each system's own
// (linux_program_launch.cc, windows_program_launch.cc).
#include "platform/program_launch.h"

#include "app_ipc.h"

namespace collector {

std::string resolve_program_path(const std::string& logical_name) {
  char resolved[512];
  if (boinc_resolve_filename(logical_name.c_str(), resolved, sizeof resolved) != 0) {
    return "./" + logical_name;
  }
  std::string path = resolved;
  if (path.find('/') == std::string::npos) path = "./" + path;
  return path;
}

}  // namespace collector
