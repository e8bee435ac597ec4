// The accounts of an executing task: its run value (cycles run, weighted by the correction
// factor) and its samples of slot disk use (KiB), working set (bytes) and CPU times (seconds),
// taken at one thousandth of its expected run time.
#pragma once

#include <string>

#include "run/collector.h"

namespace collector {

void account_executing_task(Collector& c, const RESULT& r, const std::string& slot_text);

// The folder holding the client's slot folders: the parent of the collector's own slot under a
// client, the data folder's "slots" when standalone. Empty when it cannot be told.
std::string slots_directory(const Collector& c);

}  // namespace collector
