// Fuzz target: the cache reader over any bytes, then the cache text of what it read (its commit
// mark included), read back: a second round must give the same text and the same mark.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "store/cache_file.h"

namespace {

struct Read {
  collector::TrackingState tables;
  std::optional<collector::CommitMark> commit;
};

Read read_text(const std::string& text) {
  Read read;
  read.commit = collector::read_cache(text, read.tables);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Read first = read_text(std::string(reinterpret_cast<const char*>(data), size));
  std::string text = collector::cache_text(first.tables, first.commit);
  Read second = read_text(text);
  if (collector::cache_text(second.tables, second.commit) != text) abort();
  if (second.commit != first.commit) abort();
  return 0;
}
