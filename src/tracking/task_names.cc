/*
 * Each resolver answers from its table or else runs a lookup that leaves the name in c.task, then
 * stores a non-empty result for later calls.
 */
#include "tracking/task_names.h"

#include "client/client_state.h"

namespace collector {

bool resolve_project_name(Collector& c) {
  TaskContext& t = c.task;
  auto known = c.tables.Project.find(t.project_url);
  if (known != c.tables.Project.end()) {
    t.project_name = known->second;
    return true;
  }
  lookup_project_name(c);
  // An empty name is not stored, so the next call for this URL looks again.
  if (t.project_name.empty()) return false;
  c.tables.Project[t.project_url] = t.project_name;
  return true;
}

bool resolve_app_friendly_name(Collector& c) {
  TaskContext& t = c.task;
  auto known = c.tables.App.find(t.app_name);
  if (known != c.tables.App.end()) {
    t.app_friendly_name = known->second;
    return true;
  }
  lookup_app_friendly_name(c);
  if (t.app_friendly_name.empty()) return false;
  c.tables.App[t.app_name] = t.app_friendly_name;
  return true;
}

}  // namespace collector
