#include "store/checkpoint_file.h"

#include <cinttypes>
#include <cstring>

#include "text/text.h"

namespace collector {

namespace {

constexpr const char* kCheckpointContent = "%d\n%" PRId64 "\n%" PRId64 "\n";
constexpr const char* kCheckpointTempPath = "temp";

// The 1000-byte line buffer of the restore: each line read takes at most 999 characters.
constexpr size_t kCheckpointLineBuffer = 1000;

// The next line as fgets with a buffer of kCheckpointLineBuffer bytes reads it, as a C string
// (a NUL byte ends it); nothing at the end of the text.
std::optional<std::string> next_line(std::string_view text, size_t& position) {
  if (position >= text.size()) return std::nullopt;
  size_t most = std::min(text.size() - position, kCheckpointLineBuffer - 1);
  size_t feed = text.substr(position, most).find('\n');
  size_t taken = feed == std::string_view::npos ? most : feed + 1;
  std::string line(text.substr(position, taken));
  position += taken;
  return std::string(line.c_str());
}

}  // namespace

std::string checkpoint_text(const CheckpointCounters& counters, int64_t run_start_time) {
  return format_text(kCheckpointContent, counters.cycle_count, counters.last_cycle_time,
                     run_start_time);
}

Status write_checkpoint(Disk& disk, const std::string& path, const CheckpointCounters& counters,
                        int64_t run_start_time) {
  return disk.replace_file(kCheckpointTempPath, path, checkpoint_text(counters, run_start_time))
      .status;
}

std::optional<CheckpointCounters> read_checkpoint(std::string_view text) {
  int64_t values[3] = {0, 0, 0};
  size_t position = 0;
  for (int64_t& value : values) {
    std::optional<std::string> line = next_line(text, position);
    if (!line) return std::nullopt;
    size_t tab = line->find('\t');
    if (tab != std::string::npos) line->resize(tab);
    char* end = nullptr;
    value = parse_int64(line->c_str(), &end);
    if (end == line->c_str()) return std::nullopt;
  }
  // The cycle count stays a 32-bit count: a larger number saturates as it always did.
  return CheckpointCounters{saturated_int32(values[0]), values[1]};
}

}  // namespace collector
