/*
 * Writes two records for a project name not yet in Active_project, then adds it there so that
 * later calls return early.
 */
#include "tracking/project_activity.h"

#include <algorithm>

#include "text/records.h"

namespace collector {

void note_project_activity(Services& s, int64_t cycle_time, const HostFacts& host,
                           TrackingState& tables, const TaskNames& task) {
  TextList& reported = tables.Active_project;
  if (std::find(reported.begin(), reported.end(), task.project_name) != reported.end()) return;
  // Reached only for a name not yet listed, so the clock is not measured again for each task.
  std::string hostid = s.client.hostid(task.project_url);
  int mhz = s.platform.measure_cpu_mhz();
  s.out.printf(records::kActiveProject, cycle_time, task.project_name.c_str(), host.p_model.c_str(),
               host.p_ncpus, mhz, hostid.c_str());
  s.out.printf(records::kProject, task.project_url.c_str(), task.project_name.c_str());
  reported.push_back(task.project_name);
}

}  // namespace collector
