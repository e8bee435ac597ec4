// Fuzz target: the checkpoint reader over any bytes. What it reads, written and read again,
// gives the same counters.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "store/checkpoint_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<collector::CheckpointCounters> read =
      collector::read_checkpoint(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  std::string again = collector::checkpoint_text(*read, 0);
  std::optional<collector::CheckpointCounters> back = collector::read_checkpoint(again);
  if (!back || back->cycle_count != read->cycle_count ||
      back->last_cycle_time != read->last_cycle_time) {
    abort();
  }
  return 0;
}
