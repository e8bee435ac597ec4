// Each project is reported once per run, at its first executing task: the "active_project"
// record ties it to the host (processor model and count, measured clock in MHz, host id at the
// project), the "projet" record ties its name to its master URL.
#pragma once

#include <cstdint>

#include "store/tracking_tables.h"
#include "tracking/services.h"
#include "tracking/task_text.h"

namespace collector {

void note_project_activity(Services& s, int64_t cycle_time, const HostFacts& host,
                           TrackingState& tables, const TaskNames& task);

}  // namespace collector
