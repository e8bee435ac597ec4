#include "run/collector.h"

#include "boinc_api.h"
#include "store/cache_file.h"
#include "store/checkpoint_file.h"
#include "store/client_dirs.h"

namespace collector {

namespace {
constexpr const char* kCheckpointLogicalName = "checkpoint";
}  // namespace

CycleFacts Collector::cycle_facts() const {
  CycleFacts facts;
  facts.cycle_time = last_cycle_time;
  facts.now = now_time;
  facts.correction_factor = correction_factor;
  facts.host = host;
  facts.slots_dir = slots_directory(settings, disk);
  return facts;
}

std::string slots_directory(const RunSettings& settings, Disk& disk) {
  // Standalone, the collector's working folder is not a slot of the observed client.
  if (settings.standalone) return settings.boinc_dir + "/slots";
  return parent_of_slot(disk.working_dir());
}

int save_checkpoint(Collector& c) {
  // The client may point the logical name at another file by a soft link; the link file itself
  // stays, and the file it names is the one replaced.
  std::string physical_name;
  boinc_resolve_filename_s(kCheckpointLogicalName, physical_name);
  int status =
      write_checkpoint(c.disk, physical_name,
                       CheckpointCounters{c.cycle_count, c.last_cycle_time, c.run_start_time});
  if (status != 0) return status;
  return write_cache(c.disk, c.tables, c.settings.cache_path) != 0 ? 1 : 0;
}

}  // namespace collector
