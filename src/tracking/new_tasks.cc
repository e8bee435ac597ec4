#include "tracking/new_tasks.h"

#include "client/client_state.h"
#include "client/rpc_gateway.h"
#include "tracking/task_names.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

constexpr const char* kAllResultsFailed = "%s Erreur reception result (new WU)\n";
constexpr const char* kNoProjectName = "%s Erreur assignation project_name (recherche new_wu)\n";
constexpr const char* kNoAppName = "%s Erreur assignation app_name (recherche new_wu)\n";
constexpr const char* kNoFriendlyName =
    "%s Erreur assignation user_friendly_name (recherche new_wu)\n";
constexpr const char* kNewTaskRecord = "%d;New_wu;%s;%d\n";

// Counts one received task that no first sight has counted.
void count_received_task(Collector& c, const ListedResult& r) {
  TaskContext& t = c.task;
  TrackingState& tables = c.tables;
  Platform& p = c.platform;
  t.received_time = r.received_time;
  t.result_name = one_line(r.name);
  t.wu_name = one_line(r.wu_name);
  if (!(t.received_time > static_cast<double>(tables.Last_new_wu))) return;
  if (tables.Delai.find(t.result_name) != tables.Delai.end()) return;

  t.project_url = one_line(r.project_url);
  if (!resolve_project_name(c)) {
    diag(p, kNoProjectName, p.msg_prefix().c_str());
    return;
  }
  lookup_app_name(c);  // not remembered: a workunit's application is asked every time
  if (t.app_name.empty()) {
    diag(p, kNoAppName, p.msg_prefix().c_str());
    return;
  }
  if (!resolve_app_friendly_name(c)) {
    diag(p, kNoFriendlyName, p.msg_prefix().c_str());
    return;
  }
  ++tables.New_wu[arrival_key(t)];
}

}  // namespace

void recherche_new_wu(Collector& c) {
  Platform& p = c.platform;
  c.state_loaded = false;
  // The state is loaded again below; freeing the last cycle's copy first keeps it and the
  // client's whole task list from being held at once, the run's peak of memory otherwise.
  c.state_document.reset();
  if (refresh_all_results(c) != 0) {
    diag(p, kAllResultsFailed, p.msg_prefix().c_str());
    c.last_failure_time = p.now();
  } else {
    c.last_failure_time = 0;
    if (ensure_state_loaded(c)) {
      for (const ListedResult* r : c.client.all.results) count_received_task(c, *r);
    }
  }
  c.tables.Last_new_wu = p.now();
  for (const auto& [arrival, count] : c.tables.New_wu) {
    c.out.printf(kNewTaskRecord, c.tables.Last_new_wu, arrival.c_str(), count);
  }
  c.tables.New_wu.clear();
}

}  // namespace collector
