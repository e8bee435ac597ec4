// Synthetic "out" files for the benchmarks of the tools that read them: what the collector would
// write on one made-up host over a long run (cycles of 60 seconds, tasks of several projects from
// first sight to their closing records, restarts of the process, the end of the run), line for
// line in the formats of text/records.h. Times are seconds since 1970 as 64-bit ints, sizes bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace collector::bench {

struct OutFileShape {
  uint64_t seed = 1;  // the whole file follows from it: host, projects, tasks, restarts
  int64_t target_bytes = 1 << 20;
  // When not 0, the first task closed ran far past its estimate and was sampled at every cycle:
  // its "check" line takes at least this many bytes (its "conso" and "occupation" lines grow
  // with it).
  int64_t long_line_bytes = 0;
};

struct WrittenOutFile {
  bool ok = true;  // false when a write failed
  int64_t bytes = 0;
  int64_t cycles = 0;  // cycle records, repeats after a restart included
  int64_t closed_tasks = 0;
  int restarts = 0;
  int host_id = 0;
};

// The result name of the collector's own task on the host of this shape: a project's server
// keeps the file that task uploads as "<name>_0". Seeds that differ below a million give
// different names.
std::string collector_task_name(const OutFileShape& shape);

// Writes the file into `out` as it goes, holding only the state of the host's current tasks
// whatever the size. The host is chosen small enough for its first cycle to fit the size; the
// last cycle may carry the file past the target by the closing records of a few tasks, and the
// end of the run follows it.
WrittenOutFile write_out_file(std::FILE* out, const OutFileShape& shape);

}  // namespace collector::bench
