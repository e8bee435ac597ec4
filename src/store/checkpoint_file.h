// The checkpoint file: three counters, one decimal per line (cycles run so far, start of the
// latest cycle, start of the process run; times in seconds since 1970 as 32-bit ints), replaced
// through "temp" at every checkpoint together with the cache file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "run/collector.h"

namespace collector {

// Saves cycle_count, last_cycle_time and run_start_time into the logical file "checkpoint"
// (resolved anew through its soft link each time) and then rewrites the cache file. "temp" is
// synced before it is renamed, so the checkpoint is always a whole old or a whole new file.
// Returns 0 on success; 1 when "temp" cannot be written whole (nothing else is touched) or when
// the cache cannot be written (the checkpoint is then already replaced); the errno of a failed
// rename otherwise (the checkpoint and the cache are then untouched).
int write_checkpoint(Collector& c);

// Reads the three counters of an opened checkpoint file: of each of its first three lines, the
// text before the first tab as a decimal int (saturated to 32 bits). Returns false, with all
// three values 0, when the file is damaged: fewer than three lines, or a line whose text does
// not begin with a decimal integer.
bool read_checkpoint(FILE* file, int32_t& cycle_count, int32_t& last_cycle_time,
                     int32_t& run_start_time);

}  // namespace collector
