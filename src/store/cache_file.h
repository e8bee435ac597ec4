// The cache file: the saved tracking tables as text, one line per entry ("key word\tkey\tvalue"),
// rewritten whole at every checkpoint and read back once at start-up. Sizes, times and run
// weights are doubles written with six decimals; counts are 32-bit ints, Last_new_wu (a time) a
// 64-bit int written in decimal like the counts.
#pragma once

#include <string>
#include <string_view>

#include "platform/disk.h"
#include "store/tracking_tables.h"

namespace collector {

// The whole file for these tables: the 22 kinds in their fixed order, each map in byte-wise
// key order. Lines of any length are kept whole.
std::string cache_text(const TrackingState& tables);

// Reads the text of a cache file into the tables, line by line, whatever the length of a line.
// Each line is split as strtok splits it (runs of tabs count as one, so an empty field is no
// field, and a NUL byte ends the line); unknown or incomplete lines are skipped without a
// message.
void read_cache(std::string_view text, TrackingState& tables);

// Replaces the file at cache_path with cache_text(tables), crash-safely, through a temporary
// file "<cache_path>.tmp.<pid>" beside it. Returns 0 when the new cache is in place, 1 when
// anything failed (the old cache then stays as it was).
int write_cache(Disk& disk, const TrackingState& tables, const std::string& cache_path);

// Reads the cache file at cache_path into the tables; an absent file leaves them as they are.
void restore_cache(Disk& disk, const std::string& cache_path, TrackingState& tables);

// Removes the temporary files "<cache_path>.tmp.<pid>" that collectors killed while writing
// their cache left beside it: those of processes that are gone, and one of this process's own id
// (an earlier process had it). Errors are ignored; a leftover only costs disk space.
void remove_stale_cache_temps(Disk& disk, const std::string& cache_path);

}  // namespace collector
