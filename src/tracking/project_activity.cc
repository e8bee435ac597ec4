#include "tracking/project_activity.h"

#include <algorithm>

#include "client/client_state.h"

namespace collector {

namespace {
constexpr const char* kActiveProjectRecord = "%d;active_project;%s;%s;%d;%d;%s\n";
constexpr const char* kProjectRecord = "projet;%s;%s\n";
}  // namespace

void note_project_activity(Collector& c) {
  TaskContext& t = c.task;
  TextList& reported = c.tables.Active_project;
  if (std::find(reported.begin(), reported.end(), t.project_name) != reported.end()) return;
  lookup_hostid(c);
  int mhz = c.platform.measure_cpu_mhz();
  c.out.printf(kActiveProjectRecord, c.last_cycle_time, t.project_name.c_str(),
               c.host.p_model.c_str(), c.host.p_ncpus, mhz, t.hostid.c_str());
  c.out.printf(kProjectRecord, t.project_url.c_str(), t.project_name.c_str());
  reported.push_back(t.project_name);
}

}  // namespace collector
