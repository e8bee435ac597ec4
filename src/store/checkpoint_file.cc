#include "store/checkpoint_file.h"

#include <cstring>
#include <string>

#include "app_ipc.h"
#include "store/cache_file.h"
#include "store/durable_file.h"

namespace collector {

namespace {

constexpr const char* kCheckpointContent = "%d\n%d\n%d\n";
constexpr const char* kCheckpointLogicalName = "checkpoint";
constexpr const char* kCheckpointTempPath = "temp";

// The 1000-byte line buffer of the restore: each line read takes at most 999 characters.
constexpr int kCheckpointLineBuffer = 1000;

}  // namespace

int write_checkpoint(Collector& c) {
  char content[3 * 16];
  int length = snprintf(content, sizeof content, kCheckpointContent, c.cycle_count,
                        c.last_cycle_time, c.run_start_time);

  // The client may point the logical name at another file by a soft link; the link file itself
  // stays, and the file it names is the one replaced.
  std::string physical_name;
  boinc_resolve_filename_s(kCheckpointLogicalName, physical_name);

  DurableStatus status = replace_file(kCheckpointTempPath, physical_name,
                                      std::string_view(content, static_cast<size_t>(length)));
  if (status.failed_step == DurableStep::kRename) return status.error;
  if (!status.ok()) return 1;
  return write_cache(c.tables, c.settings.cache_path) != 0 ? 1 : 0;
}

bool read_checkpoint(FILE* file, int32_t& cycle_count, int32_t& last_cycle_time,
                     int32_t& run_start_time) {
  int32_t values[3] = {0, 0, 0};
  char line[kCheckpointLineBuffer];
  bool whole = true;
  for (int32_t& value : values) {
    memset(line, 0, sizeof line);
    if (fgets(line, sizeof line, file) == nullptr) {
      whole = false;
      break;
    }
    char* tab = strchr(line, '\t');
    if (tab != nullptr) *tab = '\0';
    char* end = nullptr;
    value = read_int32(line, &end);
    if (end == line) {
      whole = false;
      break;
    }
  }
  if (!whole) values[0] = values[1] = values[2] = 0;
  cycle_count = values[0];
  last_cycle_time = values[1];
  run_start_time = values[2];
  return whole;
}

}  // namespace collector
