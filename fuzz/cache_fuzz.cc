// Fuzz target: the cache reader over any bytes, then the cache text of what it read, read back:
// a second round must give the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/cache_file.h"

namespace {

collector::TrackingState read_text(const std::string& text) {
  collector::TrackingState tables;
  collector::read_cache(text, tables);
  return tables;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  collector::TrackingState first =
      read_text(std::string(reinterpret_cast<const char*>(data), size));
  std::string text = collector::cache_text(first);
  if (collector::cache_text(read_text(text)) != text) abort();
  return 0;
}
