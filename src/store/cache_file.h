// The cache file: the saved tracking tables as text, one line per entry ("key word\tkey\tvalue"),
// rewritten whole at every checkpoint and read back once at start-up. Sizes, times and run
// weights are doubles written with six decimals; counts are 32-bit ints, Last_new_wu (a time) a
// 64-bit int written in decimal like the counts.
//
// The cache is also where a cycle is committed: its last line, "Commit", names the output file
// and the cycle whose tables these are, and the length the output file had once that cycle's
// records were in it. Readers that do not know a key word skip its lines, so older collectors
// still read this file, and a file they wrote (without that line) is read as it always was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "store/tracking_tables.h"
#include "text/status.h"

namespace collector {

// The cycle a cache was written after.
struct CommitMark {
  std::string output_path;    // the output file whose records go with these tables
  int32_t cycle_count = 0;    // cycles run when it was written
  int64_t cycle_time = 0;     // start of the latest of them
  int64_t output_length = 0;  // bytes of the output file up to the last record of that cycle
  bool run_ended = false;     // the end-of-run records are among them: the run is over
  bool operator==(const CommitMark& other) const;
};

// The whole file for these tables: the kinds in their fixed order, each map in byte-wise key
// order, then the commit line when there is one. Lines of any length are kept whole.
std::string cache_text(const TrackingState& tables,
                       const std::optional<CommitMark>& commit = std::nullopt);

// Reads the text of a cache file into the tables, line by line, whatever the length of a line.
// Each line is split as strtok splits it (runs of tabs count as one, so an empty field is no
// field, and a NUL byte ends the line); unknown or incomplete lines are skipped without a
// message. Returns the commit line's mark, when the text has a whole one.
std::optional<CommitMark> read_cache(std::string_view text, TrackingState& tables);

// Replaces the file at cache_path with cache_text(tables, commit), crash-safely, through a
// temporary file "<cache_path>.tmp.<pid>" beside it. Fails with the errno of the failed step;
// the old cache then stays as it was.
Status write_cache(Disk& disk, const TrackingState& tables, const std::string& cache_path,
                   const std::optional<CommitMark>& commit = std::nullopt);

// Reads the cache file at cache_path into the tables; an absent file leaves them as they are.
// Returns its commit mark, if it has one.
std::optional<CommitMark> restore_cache(Disk& disk, const std::string& cache_path,
                                        TrackingState& tables);

// Removes the temporary files "<cache_path>.tmp.<pid>" that collectors killed while writing
// their cache left beside it: those of processes that are gone, and one of this process's own id
// (an earlier process had it). Errors are ignored; a leftover only costs disk space.
void remove_stale_cache_temps(Disk& disk, const std::string& cache_path);

}  // namespace collector
