// The names of a task as the passes work them out, and the texts they compose from them: the
// run key, the arrival key, the workunit name of the closing records. Times are seconds since
// 1970, sizes bytes.
#pragma once

#include <optional>
#include <string>

#include "client/client_state.h"
#include "store/tracking_tables.h"

namespace collector {

// The names of the task being handled, one-line texts.
struct TaskNames {
  std::string result_name;
  std::string project_url;
  std::string project_name;
  std::string wu_name;
  std::string app_name;
  std::string app_friendly_name;

  // project name + ";" + application name + "|" + user-friendly name: the key of New wu and the
  // start of the task's Download text.
  std::string arrival_key() const;
};

// N + ";" + Result[N]: the key of Run and Resources.
std::string run_key(const TrackingState& tables, const std::string& task_name);

// A task's workunit name as the closing records show it: the name without its last "_" and
// what follows it.
std::string workunit_of(const std::string& task_name);

// Removes the remembered output file sizes N_0 .. N_n of task N, n = Nb_file_result[N], and
// its Nb_file_result entry.
void forget_output_files(TrackingState& tables, const std::string& task_name);

// The project name of a master URL, from Project, which remembers it per run, or the first time
// from the loaded client state; nothing when the state has none.
std::optional<std::string> resolve_project_name(TrackingState& tables, const ClientState& client,
                                                const std::string& project_url);

// The user-friendly name of an application, from App or the first time from the loaded client
// state; nothing when the state has none.
std::optional<std::string> resolve_app_friendly_name(TrackingState& tables,
                                                     const ClientState& client,
                                                     const std::string& app_name);

}  // namespace collector
