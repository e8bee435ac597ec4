// Standard error kept on Windows; see standard_error.h. gpu_detect.exe is started without the
// collector's handles, so the copy stays the collector's own.
#include <fcntl.h>
#include <io.h>

#include "platform/standard_error.h"

namespace collector {

FILE* keep_standard_error() {
  int original = _fileno(stderr);
  if (original < 0) return nullptr;
  int kept = _dup(original);
  if (kept < 0) return nullptr;
  FILE* stream = _fdopen(kept, "w");
  if (stream == nullptr) {
    _close(kept);
    return nullptr;
  }
  setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

}  // namespace collector
