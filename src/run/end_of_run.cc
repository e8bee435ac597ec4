#include "run/end_of_run.h"

#include "store/client_dirs.h"
#include "text/records.h"
#include "text/text.h"
#include "tracking/new_tasks.h"

namespace collector {

void end_of_run(Collector& c) {
  TrackingState& t = c.tables;
  Services services = c.services();
  recherche_new_wu(services, t);
  for (const auto& [app, description] : t.Dl_app) {
    c.out.printf(records::kApplicationDownload, c.last_cycle_time, description.c_str());
  }
  for (const auto& [run_key, value] : t.Run) {
    int whole = truncate_int32(value);
    auto resources = t.Resources.find(run_key);
    if (resources != t.Resources.end()) {
      c.out.printf(records::kRunTotalWithResources, c.last_cycle_time, run_key.c_str(), whole,
                   resources->second.c_str());
    } else {
      c.out.printf(records::kRunTotal, c.last_cycle_time, run_key.c_str(), whole);
    }
  }
  c.out.flush();
  for (const std::string& task : t.Active_tasks) c.out.printf(records::kActiveTask, task.c_str());
  prune_file_table(c.disk, t);
  t.Run.clear();
  save_checkpoint(c);
  c.out.flush();
  c.platform.finish(0);
}

}  // namespace collector
