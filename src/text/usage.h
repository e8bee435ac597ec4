// The command-line conventions every program of the project keeps, so that a person at a terminal
// meets the same ones in each: "--help" or "-h" prints the usage text on standard output and
// succeeds; a usage error names its problem in one line on standard error, followed by the usage
// text, and exits with 2.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

namespace collector {

inline constexpr int kUsageError = 2;

// Whether any word after the program's name asks for help.
inline bool asks_for_help(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

// The usage text on standard output; the exit status of a request for help.
inline int print_help(const char* usage) {
  std::fputs(usage, stdout);
  return 0;
}

// "PROGRAM: PROBLEM" and the usage text on standard error; the exit status of a usage error.
inline int usage_error(const char* program, const std::string& problem, const char* usage) {
  std::fprintf(stderr, "%s: %s\n%s", program, problem.c_str(), usage);
  return kUsageError;
}

}  // namespace collector
