/*
 * Decides whether a standalone run may start, stopping at the first check that refuses. The
 * command line is parsed into local settings, which tell whether the checks apply and which data
 * folder to look in. Each check hands back a Status whose message is ready to show. The working
 * folder comes last because testing it can create a file.
 */
#include "run/standalone_checks.h"

#include <cerrno>

#include "client/client_state.h"
#include "run/command_line.h"
#include "text/text.h"

namespace collector {

namespace {

constexpr const char* kNoDataFolder = "the BOINC data folder \"%s\" does not exist";
constexpr const char* kNoStateFile =
    "\"%s\" holds no client_state.xml: it is not a BOINC data folder";
constexpr const char* kUnwritableFolder = "cannot write in the working folder \"%s\": %s";

// The first file BOINC's runtime writes in the working folder: its diagnostics.
constexpr const char* kRuntimeDiagnostics = "stderr.txt";

Status check_data_folder(Disk& disk, const std::string& boinc_dir) {
  // Finding the state file settles the matter; the folder itself is looked up only to choose
  // between the two refusals, which both take its path as their single argument.
  if (disk.exists(state_file_path(boinc_dir))) return Status();
  const char* refusal = disk.exists(boinc_dir) ? kNoStateFile : kNoDataFolder;
  return Status(ENOENT, format_text(refusal, boinc_dir.c_str()));
}

Status check_working_folder(Disk& disk) {
  Status opened = disk.check_appendable(kRuntimeDiagnostics);
  if (opened.ok()) return opened;
  std::string folder = disk.working_dir();
  return Status(opened.code(),
                format_text(kUnwritableFolder, folder.c_str(), opened.message().c_str()));
}

}  // namespace

Status check_standalone_start(Disk& disk, int argc, const char* const* argv) {
  RunSettings asked;
  parse_command_line(argc, argv, asked);
  if (!asked.standalone) return Status();
  Status typed = check_typed_values(argc, argv);
  if (!typed.ok()) return typed;
  Status data = check_data_folder(disk, asked.boinc_dir);
  if (!data.ok()) return data;
  return check_working_folder(disk);
}

}  // namespace collector
