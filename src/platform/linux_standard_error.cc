// Standard error kept on Linux; see standard_error.h.
#include <fcntl.h>
#include <unistd.h>

#include "platform/standard_error.h"

namespace collector {

FILE* keep_standard_error() {
  int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return nullptr;
  FILE* stream = fdopen(kept, "w");
  if (stream == nullptr) {
    close(kept);
    return nullptr;
  }
  setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

}  // namespace collector
