// The pass that closes the tasks the client no longer lists as active: their final values are
// captured, each accumulated value becomes one record, and every per-task entry is removed.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/tracking_tables.h"
#include "tracking/services.h"

namespace collector {

// A task closed by the pass: its name and identity text.
struct ClosedTask {
  std::string name;
  std::string identity;
};

// Closes every tracked task whose name is not among active_names (the one-line names of the
// client's active tasks in this cycle); the closing records carry cycle_time. Returns the closed
// tasks, in the order of their records.
std::vector<ClosedTask> account_finished_tasks(Services& s, int64_t cycle_time,
                                               TrackingState& tables,
                                               const std::unordered_set<std::string>& active_names);

}  // namespace collector
