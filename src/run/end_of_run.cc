#include "run/end_of_run.h"

#include "store/checkpoint_file.h"
#include "store/client_dirs.h"
#include "tracking/new_tasks.h"

namespace collector {

namespace {
constexpr const char* kDlAppRecord = "%d;Dl_app;%s;\n";
constexpr const char* kRunRecordWithResources = "%d;run;%s;%d;%s\n";
constexpr const char* kRunRecord = "%d;run;%s;%d\n";
constexpr const char* kActiveTaskRecord = "Activetask\t%s\n";
}  // namespace

void end_of_run(Collector& c) {
  TrackingState& t = c.tables;
  recherche_new_wu(c);
  for (const auto& [app, description] : t.Dl_app) {
    c.out.printf(kDlAppRecord, c.last_cycle_time, description.c_str());
  }
  for (const auto& [run_key, value] : t.Run) {
    int whole = truncate_int32(value);
    auto resources = t.Resources.find(run_key);
    if (resources != t.Resources.end()) {
      c.out.printf(kRunRecordWithResources, c.last_cycle_time, run_key.c_str(), whole,
                   resources->second.c_str());
    } else {
      c.out.printf(kRunRecord, c.last_cycle_time, run_key.c_str(), whole);
    }
  }
  c.out.flush();
  for (const std::string& task : t.Active_tasks) c.out.printf(kActiveTaskRecord, task.c_str());
  prune_file_table(t);
  t.Run.clear();
  write_checkpoint(c);
  c.out.flush();
  c.platform.finish(0);
}

}  // namespace collector
