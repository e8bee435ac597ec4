/*
 * Walks the client's active tasks once per cycle and keeps the tracking tables in step with them.
 * A task without a Result entry goes through identify_new_task, which looks up its names, builds
 * its identity and opens its run count; one with an entry goes through refresh_known_task. Both
 * answer with an Outcome that lets the task go on, skips it or ends the walk. Tasks that go on and
 * are executing then add to the claimed processors, to Active_tasks and to the project and usage
 * accounting.
 */
#include "tracking/active_task_pass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common_defs.h"
#include "store/client_dirs.h"
#include "text/records.h"
#include "text/text.h"
#include "tracking/first_sight.h"
#include "tracking/project_activity.h"
#include "tracking/task_text.h"
#include "tracking/usage_accounting.h"

namespace collector {

namespace {

// The first %s of each message is the message prefix; the arguments of each diag call must follow
// the order of the format.
constexpr const char* kActiveResultsFailed = "%s Erreur reception active_result\n";
constexpr const char* kNoProjectNameAtFirstSight =
    "%s Erreur assignation project_name (node result) - project_url: %s\n";
constexpr const char* kNoProjectName = "%s Erreur assignation project_name (node result)\n";
constexpr const char* kNoFriendlyName =
    "%s Erreur assignation user_friendly_name (node app) - app_name: %s\n";
constexpr const char* kNoPlatform =
    "%s Erreur assignation platform (node app_version) - app_name: %s - version_num: %s\n";

// kSkipTask passes over one task for this cycle; kEndPass leaves the rest of the list too, since
// without the client state no later task could be resolved either.
enum class Outcome { kComplete, kSkipTask, kEndPass };

// The client's description of the processors a task uses; an empty one is worked out from the
// plan class and the project's flag.
std::string resources_text(const ClientState& client, const TaskNames& task, const RESULT& r) {
  std::string resources = one_line(r.resources);
  if (!resources.empty()) return resources;
  if (one_line(r.plan_class) == "nci") return "0.01 CPUs";
  return client.non_cpu_intensive(task.project_url) ? "0.01 CPUs" : "1 CPUs";
}

// The task's identity must already be in Result: the [] lookup would otherwise insert an empty
// one, and the next pass would take the task for a known one.
void write_resources_record(Services& s, int64_t cycle_time, TrackingState& tables,
                            const std::string& name, const std::string& resources) {
  s.out.printf(records::kResources, cycle_time, name.c_str(), tables.Result[name].c_str(),
               resources.c_str());
}

// The platform of the task's application version, from Version_platform or, the first time, from
// the client state; the first sight from client_state.xml also measures the version's files.
std::string version_platform(Services& s, TrackingState& tables, const TaskNames& task,
                             const std::string& version_key, int version_num,
                             const std::string& dir) {
  // A known version returns here, so its files are not measured again.
  auto known = tables.Version_platform.find(version_key);
  if (known != tables.Version_platform.end()) return known->second;
  AppVersionFacts version = s.client.app_version(task.app_name, version_num);
  if (s.client.source() == StateSource::kFile) {
    record_application_size(s, tables, task, version.file_names, dir);
  }
  // An empty platform is not kept, so the next task of this version asks the client again.
  if (!version.platform.empty()) tables.Version_platform[version_key] = version.platform;
  return version.platform;
}

// Result is written only once the project, application and platform are all found. A return before
// that leaves the task without an identity, so the next pass that lists it starts over from the
// beginning, and the values set on the way are simply assigned again.
Outcome identify_new_task(Services& s, const CycleFacts& cycle, TrackingState& tables,
                          TaskNames& task, const RESULT& r) {
  Platform& p = s.platform;
  const std::string& name = task.result_name;
  if (!s.client.ensure_loaded(s.origin())) return Outcome::kEndPass;
  std::optional<std::string> project_name =
      resolve_project_name(tables, s.client, task.project_url);
  if (!project_name) {
    diag(p, kNoProjectNameAtFirstSight, p.msg_prefix().c_str(), task.project_url.c_str());
    return Outcome::kSkipTask;
  }
  task.project_name = *project_name;
  task.wu_name = one_line(r.wu_name);
  task.app_name = s.client.app_name(task.wu_name);

  std::optional<std::string> friendly = resolve_app_friendly_name(tables, s.client, task.app_name);
  if (!friendly) {
    diag(p, kNoFriendlyName, p.msg_prefix().c_str(), task.app_name.c_str());
    return Outcome::kSkipTask;
  }
  task.app_friendly_name = *friendly;

  std::string dir = project_directory(s.boinc_dir, task.project_url);
  tables.Dir[name] = dir;
  tables.Nb_file_result[name] = 0;
  if (s.client.source() == StateSource::kFile) {
    record_input_size(s, tables, task, s.client.workunit_input_files(task.wu_name), dir);
  }

  std::string version_text = std::to_string(r.version_num);
  // Application name and version number together, such as "app_712", so that two versions of one
  // application keep separate platforms.
  std::string version_key = task.app_name + "_" + version_text;
  std::string platform = version_platform(s, tables, task, version_key, r.version_num, dir);
  if (platform.empty()) {
    diag(p, kNoPlatform, p.msg_prefix().c_str(), task.app_name.c_str(), version_text.c_str());
    return Outcome::kSkipTask;
  }
  std::string plan_class = one_line(r.plan_class);
  // An entry already in Delai means the deadline was recorded before, and no second record is
  // written.
  if (tables.Delai.find(name) == tables.Delai.end()) {
    record_deadline(s, cycle.cycle_time, tables, task, r);
  }

  // Five fields separated by ";": processor model, project, "app|friendly", platform, plan class.
  // This must come before run_key and the resources record below, which both depend on the
  // identity.
  tables.Result[name] = cycle.host.p_model + ";" + task.project_name + ";" + task.app_name + "|" +
                        tables.App[task.app_name] + ";" + platform + ";" + plan_class;
  std::string resources = resources_text(s.client, task, r);
  std::string key = run_key(tables, name);
  // An entry already under this key is kept here; refresh_known_task replaces it in a later pass
  // if the text differs.
  if (tables.Resources.find(key) == tables.Resources.end()) tables.Resources[key] = resources;
  write_resources_record(s, cycle.cycle_time, tables, name, resources);
  tables.Run[key] = 0.0;
  return Outcome::kComplete;
}

// Fills in only the project name: wu_name, app_name and app_friendly_name stay unset for a known
// task, so the steps after it in the pass cannot count on them.
Outcome refresh_known_task(Services& s, const CycleFacts& cycle, TrackingState& tables,
                           TaskNames& task, const RESULT& r) {
  Platform& p = s.platform;
  if (!s.client.ensure_loaded(s.origin())) return Outcome::kEndPass;
  std::optional<std::string> project_name =
      resolve_project_name(tables, s.client, task.project_url);
  if (!project_name) {
    diag(p, kNoProjectName, p.msg_prefix().c_str());
    return Outcome::kSkipTask;
  }
  task.project_name = *project_name;
  const std::string& name = task.result_name;
  std::string resources = resources_text(s.client, task, r);
  std::string key = run_key(tables, name);
  auto known = tables.Resources.find(key);
  // A missing entry counts as a change, so the table is filled again and a record written. An
  // unchanged text writes nothing.
  if (known == tables.Resources.end() || known->second != resources) {
    tables.Resources[key] = resources;
    write_resources_record(s, cycle.cycle_time, tables, name, resources);
  }
  return Outcome::kComplete;
}

// A task the client has downloaded and lists as active still does not count while it, or its
// project, is suspended by the user, or while its process is in another state than executing.
bool executing(const RESULT& r) {
  return r.state == RESULT_FILES_DOWNLOADED && !r.suspended_via_gui &&
         !r.project_suspended_via_gui && r.active_task && r.active_task_state == PROCESS_EXECUTING;
}

}  // namespace

double claimed_processors(const std::string& resources) {
  // Only digits and points are taken, so a sign or exponent ends the number: "1e9 CPUs" claims 1.
  // A text that starts with anything else gives length 0 and claims nothing; one made of digits
  // alone gives npos, and substr takes it whole.
  size_t length = resources.find_first_not_of("0123456789.");
  std::string number = resources.substr(0, length);
  if (number.empty()) return 0.0;
  // The text is the client's: a run of digits too long for a double reads as infinity, and the
  // sum of the claims is truncated to whole processors later on.
  double claim = atof(number.c_str());
  if (std::isnan(claim)) return 0.0;
  // Infinity comes down to kMostClaimedProcessors here.
  return std::clamp(claim, 0.0, kMostClaimedProcessors);
}

// When the client does not answer, returns with listed false and leaves the tables as the last
// cycle left them. Otherwise listed is true even if the walk below ends early.
ActivePass active_task_pass(Services& s, const CycleFacts& cycle, TrackingState& tables) {
  ActivePass pass;
  s.client.start_pass(StatePass::kActiveTasks);
  RESULTS active;
  if (s.gateway.active_results(active) != 0) {
    diag(s.platform, kActiveResultsFailed, s.platform.msg_prefix().c_str());
    s.gateway.note_failure();
    active.clear();
    return pass;
  }
  s.gateway.note_success();
  pass.listed = true;
  // Emptied only after a successful reply, then rebuilt from the tasks executing now.
  tables.Active_tasks.clear();
  // Names are gathered before the walk, which may skip tasks or stop early. A listed task missing
  // from this set would look finished to account_finished_tasks and could be closed while still
  // active.
  for (const RESULT* r : active.results) pass.active_names.insert(one_line(r->name));

  for (const RESULT* r : active.results) {
    TaskNames task;
    task.result_name = one_line(r->name);
    task.project_url = one_line(r->project_url);
    const std::string& name = task.result_name;
    // Presence in Result alone decides whether a task is new.
    Outcome outcome = tables.Result.find(name) == tables.Result.end()
                          ? identify_new_task(s, cycle, tables, task, *r)
                          : refresh_known_task(s, cycle, tables, task, *r);
    if (outcome == Outcome::kEndPass) break;
    if (outcome == Outcome::kSkipTask || !executing(*r)) continue;

    // Both paths that return kComplete have left an entry under this key. With "0.5 CPUs + 1
    // NVIDIA GPU" and "1 CPUs" executing, the claims add up to 1.5.
    const std::string& resources = tables.Resources[run_key(tables, name)];
    pass.claimed_cpus += claimed_processors(resources);
    tables.Active_tasks.push_back(tables.Result[name] + ";" + resources);
    note_project_activity(s, cycle.cycle_time, cycle.host, tables, task);
    account_executing_task(s.disk, cycle, tables, name, *r);
  }
  active.clear();
  return pass;
}

}  // namespace collector
