// Crash-safe replacement of a whole file: the new bytes go to a temporary file, are flushed and
// synced to disk, and only then renamed over the target, so that the target holds either its
// whole old content or the whole new one, whenever the process or the machine stops.
#pragma once

#include <string>
#include <string_view>

namespace collector {

// The steps of one replacement, in the order they run.
enum class DurableStep { kNone, kCreate, kWrite, kSync, kClose, kRename };

// A failure to simulate at one step, for the recovery tests. Without crash the step fails as
// the system would make it fail (a write stops half way) and the writer cleans up; with crash
// the writer stops dead inside the step and leaves the disk as a killed process would.
struct InjectedFault {
  DurableStep step = DurableStep::kNone;
  bool crash = false;
};

struct DurableStatus {
  DurableStep failed_step = DurableStep::kNone;  // kNone when the target was replaced
  int error = 0;                                 // errno of the failed step
  bool ok() const { return failed_step == DurableStep::kNone; }
};

// Writes content to temp_path (created or truncated), syncs it and renames it over target_path.
// temp_path must be on the same file system as the target, best in the same folder. On failure
// the target is untouched and the temporary file removed. A failed sync of the target's folder
// after the rename is not a failure: the target already holds the whole new content.
DurableStatus replace_file(const std::string& temp_path, const std::string& target_path,
                           std::string_view content, InjectedFault fault = {});

}  // namespace collector
