#include "run/collector.h"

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

Status flush_output(Collector& c) {
  Status status = c.out.flush();
  if (c.output_failures.starts(status)) {
    diag(c.platform, kOutputWriteFailed, c.platform.msg_prefix().c_str(), status.message().c_str());
  }
  return status;
}

void flush_and_go_on(Collector& c) { static_cast<void>(flush_output(c)); }

Status commit_run(Collector& c, bool run_ended) {
  Status status = flush_output(c);
  if (!status.ok()) return status;
  CommitMark mark{c.settings.output_path, c.cycle_count, c.last_cycle_time, c.out.flushed_length(),
                  run_ended};
  status = write_cache(c.disk, c.tables, c.settings.cache_path, mark);
  if (status.ok()) {
    // The client may point the logical name at another file by a soft link; the link file
    // itself stays, and the file it names is the one replaced.
    std::string physical_name;
    boinc_resolve_filename_s(kCheckpointLogicalName, physical_name);
    status =
        write_checkpoint(c.disk, physical_name,
                         CheckpointCounters{c.cycle_count, c.last_cycle_time}, c.run_start_time);
  }
  if (c.commit_failures.starts(status)) {
    diag(c.platform, kCheckpointFailed, c.platform.msg_prefix().c_str(), status.message().c_str());
  }
  return status;
}

}  // namespace collector
