// The checkpoint file: three counters, one decimal per line (cycles run so far as a 32-bit int,
// start of the latest cycle, start of the process run; times in seconds since 1970 as 64-bit
// ints, written as "%d" always wrote them up to 2038), replaced whole through "temp" at every
// checkpoint. A restart takes up the first two; the third records the process that wrote the
// file, and each process starts its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "text/status.h"

namespace collector {

// The counters a restart takes up.
struct CheckpointCounters {
  int32_t cycle_count = 0;
  int64_t last_cycle_time = 0;
};

// The text of a checkpoint file holding the counters and the start of the process writing it.
std::string checkpoint_text(const CheckpointCounters& counters, int64_t run_start_time);

// Replaces the checkpoint file at path (the physical file its logical name resolves to) with
// the counters and run_start_time, through "temp" in the working folder, synced before it is
// renamed, so the checkpoint is always a whole old or a whole new file. Fails with the errno of
// the failed step; the old checkpoint then stays as it was.
Status write_checkpoint(Disk& disk, const std::string& path, const CheckpointCounters& counters,
                        int64_t run_start_time);

// The counters of a checkpoint file's text: of each of its first two lines (as a 1000-byte
// fgets buffer reads them), the text before the first tab as a decimal int (saturated to 32 bits
// for the cycle count, to 64 bits for the time). Nothing when the file is damaged: fewer than
// three lines, or one of the three whose text does not begin with a decimal integer.
std::optional<CheckpointCounters> read_checkpoint(std::string_view text);

}  // namespace collector
