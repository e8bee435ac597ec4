// The accounts of an executing task: its run value (cycles run, weighted by the correction
// factor) and its samples of slot disk use (KiB), working set (bytes) and CPU times (seconds),
// taken at one thousandth of its expected run time.
#pragma once

#include <string>

#include "store/tracking_tables.h"
#include "tracking/services.h"

namespace collector {

// Accounts task (its one-line name) for this cycle, from the client's record r of it.
void account_executing_task(Disk& disk, const CycleFacts& cycle, TrackingState& tables,
                            const std::string& task, const RESULT& r);

}  // namespace collector
