// The collector's main loop: one collection cycle every cycle_period seconds until cycle_target
// cycles are done, the output file polled once a second between cycles, and a finish gate that
// extends the run while the client cannot take the results yet. Times are seconds since 1970.
#pragma once

#include "run/collector.h"

namespace collector {

// Runs the start-up finish gate and the cycles; returns when the run is to end.
void run_cycles(Collector& c);

// One collection cycle, from its "cycle" record to its checkpoint. loop_time is the clock as the
// loop read it when it found the cycle due: the tasks are sampled by it. Returns false when the
// cycle was cut short because the host facts are still incomplete.
bool run_one_cycle(Collector& c, int64_t loop_time);

// Asks the client whether the run may end; raises cycle_target by one cycle when it may not. A
// standalone run that never reached the client is not held back.
void finish_gate(Collector& c, bool at_start_up);

// Under a client, results must reach the project before the task's deadline: within a day of
// it the run is no longer held back, whatever the client's state or the disk's.
bool too_close_to_deadline(Collector& c);

// The task has a deadline to keep: it runs under a client that gave it one.
bool has_deadline(const Collector& c);

}  // namespace collector
