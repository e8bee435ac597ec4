// Start-up: the command line, the BOINC runtime, the bound files, the restored counters and
// tables, and the opening records.
#pragma once

#include "run/collector.h"

namespace collector {

// Returns kStartedUp when the collector may run its cycles, otherwise the exit status.
constexpr int kStartedUp = -1;
int start_up(Collector& c, int argc, const char* const* argv);

// Empties the tables that belong to one run of the collector, whatever the cache held: at a fresh
// start, which begins a new output file.
void clear_run_tables(TrackingState& tables);

}  // namespace collector
