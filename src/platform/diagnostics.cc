// Diagnostics go to one stream, unbuffered in effect: each line is flushed at once so that a
// crash right after it still leaves it in stderr.txt. Lines for the terminal are flushed the same
// way, so that a person sees them while the collector goes on.
#include <cstdarg>

#include "platform/platform.h"

namespace collector {

void diag(Platform& platform, const char* format, ...) {
  FILE* stream = platform.diagnostics();
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
  va_end(args);
  fflush(stream);
}

void say(Platform& platform, const char* format, ...) {
  FILE* stream = platform.terminal();
  fputs("collector: ", stream);
  va_list args;
  va_start(args, format);
  vfprintf(stream, format, args);
  va_end(args);
  fputc('\n', stream);
  fflush(stream);
}

}  // namespace collector
