// The cache file: the saved tracking tables as text, one line per entry ("key word\tkey\tvalue"),
// rewritten whole at every checkpoint and read back once at start-up. Sizes, times and run
// weights are doubles written with six decimals; counts and Last_new_wu are 32-bit ints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "store/tracking_tables.h"

namespace collector {

// The whole file for these tables: the 22 kinds in their fixed order, each map in byte-wise
// key order. Lines of any length are kept whole.
std::string cache_text(const TrackingState& tables);

// Replaces the file at cache_path with cache_text(tables), crash-safely: the text goes to a
// temporary file in the same folder, synced, then renamed over the old cache. Returns 0 when
// the new cache is in place, 1 when anything failed (the old cache then stays as it was).
int write_cache(const TrackingState& tables, const std::string& cache_path);

// Removes the temporary files "<cache_path>.tmp.<pid>" that collectors killed while writing
// their cache left beside it: those of processes that are gone, and one of this process's own id
// (an earlier process had it). Errors are ignored; a leftover only costs disk space.
void remove_stale_cache_temps(const std::string& cache_path);

// Reads an opened cache file to its end into the tables, line by line, whatever the length of
// a line. Each line is split as strtok splits it (runs of tabs count as one, so an empty field
// is no field); unknown or incomplete lines are skipped without a message.
void read_cache(FILE* file, TrackingState& tables);

// strtol in base 10, saturated to the 32-bit range as the counters are: the decimal ints of the
// cache and checkpoint files. end, when given, receives where the conversion stopped.
int32_t read_int32(const char* text, char** end = nullptr);

}  // namespace collector
