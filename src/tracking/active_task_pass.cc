// A task enters tracking here: at first sight its names are worked out through the client
// state and summed up in its identity text; afterwards only its project name and resources
// text are watched. Executing tasks are registered, reported per project and accounted.
#include "tracking/active_task_pass.h"

#include "client/client_state.h"
#include "client/rpc_gateway.h"
#include "store/client_dirs.h"
#include "tracking/first_sight.h"
#include "tracking/project_activity.h"
#include "tracking/task_names.h"
#include "tracking/task_text.h"
#include "tracking/usage_accounting.h"

namespace collector {

namespace {

constexpr const char* kActiveResultsFailed = "%s Erreur reception active_result\n";
constexpr const char* kNoProjectNameAtFirstSight =
    "%s Erreur assignation project_name (node result) - project_url: %s\n";
constexpr const char* kNoProjectName = "%s Erreur assignation project_name (node result)\n";
constexpr const char* kNoFriendlyName =
    "%s Erreur assignation user_friendly_name (node app) - app_name: %s\n";
constexpr const char* kNoPlatform =
    "%s Erreur assignation platform (node app_version) - app_name: %s - version_num: %s\n";
constexpr const char* kResourcesRecord = "%d;resources;%s;%s;%s\n";

enum class Outcome { kComplete, kSkipTask, kEndPass };

// The client's description of the processors a task uses; an empty one is worked out from the
// plan class and the project's flag.
std::string resources_text(Collector& c, const RESULT& r) {
  std::string resources = one_line(r.resources);
  if (!resources.empty()) return resources;
  if (one_line(r.plan_class) == "nci") return "0.01 CPUs";
  lookup_non_cpu_intensive(c, c.task.project_url);
  return c.task.non_cpu_intensive ? "0.01 CPUs" : "1 CPUs";
}

void write_resources_record(Collector& c, const std::string& name, const std::string& resources) {
  c.out.printf(kResourcesRecord, c.last_cycle_time, name.c_str(), c.tables.Result[name].c_str(),
               resources.c_str());
}

Outcome identify_new_task(Collector& c, const RESULT& r) {
  TaskContext& t = c.task;
  TrackingState& tables = c.tables;
  Platform& p = c.platform;
  const std::string& name = t.result_name;
  if (!ensure_state_loaded(c)) return Outcome::kEndPass;
  if (!resolve_project_name(c)) {
    diag(p, kNoProjectNameAtFirstSight, p.msg_prefix().c_str(), t.project_url.c_str());
    return Outcome::kSkipTask;
  }
  t.wu_name = one_line(r.wu_name);
  lookup_app_name(c);

  if (!resolve_app_friendly_name(c)) {
    diag(p, kNoFriendlyName, p.msg_prefix().c_str(), t.app_name.c_str());
    return Outcome::kSkipTask;
  }

  std::string dir = project_directory(c.settings.boinc_dir, t.project_url);
  tables.Dir[name] = dir;
  tables.Nb_file_result[name] = 0;
  if (c.state_source == "file") record_input_size(c, name, dir);

  t.version_num = r.version_num;
  t.version_num_text = std::to_string(r.version_num);
  std::string version_key = t.app_name + "_" + t.version_num_text;
  auto platform = tables.Platform.find(version_key);
  if (platform != tables.Platform.end()) {
    t.platform = platform->second;
  } else {
    lookup_app_version(c);
    if (t.platform.empty()) {
      diag(p, kNoPlatform, p.msg_prefix().c_str(), t.app_name.c_str(), t.version_num_text.c_str());
      return Outcome::kSkipTask;
    }
    tables.Platform[version_key] = t.platform;
  }
  t.plan_class = one_line(r.plan_class);
  if (tables.Delai.find(name) == tables.Delai.end()) record_deadline(c, r);

  tables.Result[name] = c.host.p_model + ";" + t.project_name + ";" + t.app_name + "|" +
                        tables.App[t.app_name] + ";" + tables.Platform[version_key] + ";" +
                        t.plan_class;
  std::string resources = resources_text(c, r);
  std::string key = run_key(tables, name);
  if (tables.Resources.find(key) == tables.Resources.end()) tables.Resources[key] = resources;
  write_resources_record(c, name, resources);
  tables.Run[key] = 0.0;
  return Outcome::kComplete;
}

Outcome refresh_known_task(Collector& c, const RESULT& r) {
  Platform& p = c.platform;
  if (!ensure_state_loaded(c)) return Outcome::kEndPass;
  if (!resolve_project_name(c)) {
    diag(p, kNoProjectName, p.msg_prefix().c_str());
    return Outcome::kSkipTask;
  }
  const std::string& name = c.task.result_name;
  std::string resources = resources_text(c, r);
  std::string key = run_key(c.tables, name);
  auto known = c.tables.Resources.find(key);
  if (known == c.tables.Resources.end() || known->second != resources) {
    c.tables.Resources[key] = resources;
    write_resources_record(c, name, resources);
  }
  return Outcome::kComplete;
}

// The processors a task claims: the leading number of its resources text ("0.5 CPUs + 1
// NVIDIA GPU" claims 0.5; "1.2.3 x" claims 1.2).
double claimed_processors(const std::string& resources) {
  size_t length = resources.find_first_not_of("0123456789.");
  std::string number = resources.substr(0, length);
  return number.empty() ? 0.0 : atof(number.c_str());
}

}  // namespace

bool active_task_pass(Collector& c) {
  c.state_loaded = false;
  if (refresh_active_results(c) != 0) {
    diag(c.platform, kActiveResultsFailed, c.platform.msg_prefix().c_str());
    c.last_failure_time = c.platform.now();
    return false;
  }
  c.last_failure_time = 0;
  c.tables.Active_tasks.clear();
  c.claimed_cpus = 0.0;

  for (const RESULT* r : c.client.active.results) {
    c.task.result_name = one_line(r->name);
    c.task.project_url = one_line(r->project_url);
    const std::string& name = c.task.result_name;
    Outcome outcome = c.tables.Result.find(name) == c.tables.Result.end()
                          ? identify_new_task(c, *r)
                          : refresh_known_task(c, *r);
    if (outcome == Outcome::kEndPass) break;
    if (outcome == Outcome::kSkipTask) continue;

    if (r->state != 2 || r->suspended_via_gui || r->project_suspended_via_gui || !r->active_task) {
      continue;
    }
    std::string slot_text = std::to_string(r->slot);
    if (r->active_task_state != 1) continue;

    const std::string& resources = c.tables.Resources[run_key(c.tables, name)];
    c.claimed_cpus += claimed_processors(resources);
    c.tables.Active_tasks.push_back(c.tables.Result[name] + ";" + resources);
    note_project_activity(c);
    account_executing_task(c, *r, slot_text);
  }
  return true;
}

}  // namespace collector
