#include "run/collector.h"

#include <cstring>

#include "boinc_api.h"
#include "store/cache_file.h"
#include "store/checkpoint_file.h"
#include "store/client_dirs.h"

namespace collector {

namespace {
constexpr const char* kCheckpointLogicalName = "checkpoint";
constexpr const char* kOutputWriteFailed = "%s Erreur ecriture out: %s\n";
constexpr const char* kCheckpointFailed = "%s checkpoint failed %s\n";
}  // namespace

CycleFacts Collector::cycle_facts(int64_t now) const {
  CycleFacts facts;
  facts.cycle_time = last_cycle_time;
  facts.now = now;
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

int flush_output(Collector& c) {
  int status = c.out.flush();
  if (status != 0 && !c.output_failing) {
    diag(c.platform, kOutputWriteFailed, c.platform.msg_prefix().c_str(), strerror(status));
  }
  c.output_failing = status != 0;
  return status;
}

int commit_run(Collector& c, bool run_ended) {
  int status = flush_output(c);
  if (status != 0) return status;
  CommitMark mark{c.settings.output_path, c.cycle_count, c.last_cycle_time, c.out.flushed_length(),
                  run_ended};
  status = write_cache(c.disk, c.tables, c.settings.cache_path, mark);
  if (status == 0) {
    // The client may point the logical name at another file by a soft link; the link file
    // itself stays, and the file it names is the one replaced.
    std::string physical_name;
    boinc_resolve_filename_s(kCheckpointLogicalName, physical_name);
    status =
        write_checkpoint(c.disk, physical_name,
                         CheckpointCounters{c.cycle_count, c.last_cycle_time}, c.run_start_time);
  }
  if (status != 0 && !c.commit_failing) {
    diag(c.platform, kCheckpointFailed, c.platform.msg_prefix().c_str(), strerror(status));
  }
  c.commit_failing = status != 0;
  return status;
}

}  // namespace collector
