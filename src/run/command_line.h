// The command line: "-p" port, "-c" cycle period (seconds), "-n" cycle count, "-g" credit per
// cycle, "-t" BOINC data directory (standalone run). "-a", a word of its own, adds the records of
// every task with its outcome. Integers saturate at the 32-bit limits.
#pragma once

#include "run/collector.h"

namespace collector {

// Scans argv (argv[0] included, as the scan has always done) into settings. Unknown words are
// ignored; an option given as the last word has no value and is ignored.
void parse_command_line(int argc, const char* const* argv, RunSettings& settings);

}  // namespace collector
