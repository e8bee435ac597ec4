// The per-cycle pass over the client's active tasks.
#pragma once

#include "run/collector.h"

namespace collector {

// Asks the client for its active tasks and walks them. Returns false when the request failed
// (the finished-task pass is then skipped for this cycle).
bool active_task_pass(Collector& c);

}  // namespace collector
