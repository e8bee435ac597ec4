#include "tracking/new_tasks.h"

#include "text/records.h"
#include "text/text.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

constexpr const char* kAllResultsFailed = "%s Erreur reception result (new WU)\n";
constexpr const char* kNoProjectName = "%s Erreur assignation project_name (recherche new_wu)\n";
constexpr const char* kNoAppName = "%s Erreur assignation app_name (recherche new_wu)\n";
constexpr const char* kNoFriendlyName =
    "%s Erreur assignation user_friendly_name (recherche new_wu)\n";

// Counts one received task that no first sight has counted.
void count_received_task(Services& s, TrackingState& tables, const ListedResult& r) {
  Platform& p = s.platform;
  if (!(r.received_time > static_cast<double>(tables.Last_new_wu))) return;
  TaskNames task;
  task.result_name = one_line(r.name);
  // A task seen active was counted at its first sight, and one counted already may have been
  // closed since (its Delai entry gone) while the client still lists it.
  if (tables.Delai.find(task.result_name) != tables.Delai.end()) return;
  if (tables.New_wu_tasks.find(task.result_name) != tables.New_wu_tasks.end()) return;

  task.project_url = one_line(r.project_url);
  std::optional<std::string> project_name =
      resolve_project_name(tables, s.client, task.project_url);
  if (!project_name) {
    diag(p, kNoProjectName, p.msg_prefix().c_str());
    return;
  }
  task.project_name = *project_name;
  // Not remembered: a workunit's application is asked every time.
  task.app_name = s.client.app_name(one_line(r.wu_name));
  if (task.app_name.empty()) {
    diag(p, kNoAppName, p.msg_prefix().c_str());
    return;
  }
  std::optional<std::string> friendly = resolve_app_friendly_name(tables, s.client, task.app_name);
  if (!friendly) {
    diag(p, kNoFriendlyName, p.msg_prefix().c_str());
    return;
  }
  task.app_friendly_name = *friendly;
  std::string arrival = task.arrival_key();
  ++tables.New_wu[arrival];
  tables.New_wu_tasks[task.result_name] = arrival;
}

}  // namespace

void recherche_new_wu(Services& s, TrackingState& tables) {
  Platform& p = s.platform;
  // The state is loaded again below, after the client's whole task list: the pass frees the
  // last cycle's copy first, so that the two are never held at once (the run's peak of memory).
  s.client.start_pass(StatePass::kNewTasks);
  bool searched = false;
  if (s.client.refresh_all_results(s.gateway) != 0) {
    diag(p, kAllResultsFailed, p.msg_prefix().c_str());
    s.gateway.note_failure();
  } else {
    s.gateway.note_success();
    if (s.client.ensure_loaded(s.origin())) {
      for (const ListedResult* r : s.client.all_results().results) {
        count_received_task(s, tables, *r);
      }
      searched = true;
    }
  }
  int64_t report_time = p.now();
  for (const auto& [arrival, count] : tables.New_wu) {
    s.out.printf(records::kNewTasks, report_time, arrival.c_str(), count);
  }
  tables.New_wu.clear();
  // A search that could not look leaves the tasks received since the last report for the next
  // one: Last_new_wu stays, and the tasks reported now stay in New_wu_tasks so that the next
  // search does not count them again.
  if (!searched) return;
  tables.Last_new_wu = report_time;
  tables.New_wu_tasks.clear();
}

}  // namespace collector
