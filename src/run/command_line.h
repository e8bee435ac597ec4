// The command line: "-p" port, "-c" cycle period (seconds), "-n" cycle count, "-g" credit per
// cycle, "-t" BOINC data directory (standalone run). "-a", a word of its own, adds the records of
// every task with its outcome; "-h" or "--help" asks for the usage text. Integers saturate at the
// 32-bit limits.
#pragma once

#include "run/collector.h"
#include "text/status.h"

namespace collector {

// What "-h" and "--help" print on standard output; it says the options as doc/command-line.md does.
extern const char kUsage[];

// Whether a word after the program name is "-h" or "--help". BOINC never passes either word.
bool asks_for_help(int argc, const char* const* argv);

// Scans argv (argv[0] included, as the scan has always done) into settings. Unknown words are
// ignored; an option given as the last word has no value and is ignored. This is how the line a
// BOINC client passes is read: values are converted as strtol and atof read them.
void parse_command_line(int argc, const char* const* argv, RunSettings& settings);

// The values of the same scan held to what a person at a terminal means by them: a whole number
// of seconds or cycles, 0 or more; a port from 0 to 65535; a credit that is a number. An option
// left without its value is refused too. Fails (EINVAL) with a one-line message that names the
// first value refused, without the program's name.
Status check_typed_values(int argc, const char* const* argv);

}  // namespace collector
