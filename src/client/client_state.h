// The client's full state and the lookups made in it. The state comes from the client's own
// file client_state.xml (source kFile) or, when that file cannot be loaded, from one of two
// answers of the GUI RPC, each named as its own source: the client's get_state answer (kStateRpc)
// and its full task list (kTaskList). Each pass of a cycle says which pass it is before it loads
// the state, and that alone decides whether the state is loaded anew and which answer stands in
// for the file. The lookups answer from the current source and change nothing. Names are matched
// as one-line texts (control characters such as a tab read as blanks, on both sides), so a task
// tracked under its one-line name still finds itself; texts taken from the client come back
// one-line too. Among elements with the same name the first one answers.
#pragma once

#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "client/listed_results.h"
#include "client/rpc_gateway.h"
#include "client/state_index.h"
#include "client/task_ends.h"
#include "gui_rpc_client.h"
#include "platform/disk.h"
#include "platform/platform.h"

namespace collector {

enum class StateSource {
  kNone,
  kFile,      // client_state.xml
  kStateRpc,  // the get_state answer: projects, applications, versions and workunits, no task
  kTaskList,  // the full task list: tasks only; the names are those of the last get_state answer
};

// The passes of a cycle that read the state, in their order in the cycle.
enum class StatePass {
  // The state anew, else the get_state answer.
  kActiveTasks,
  // The state anew, else the task list: the finished-task pass, and each output polling pass.
  kFinishedTasks,
  // The state of the finished-task pass, else the file the active pass read, else as
  // kFinishedTasks.
  kTaskOutcomes,
  // After the task list is asked for: the state anew, else the get_state answer. The last
  // cycle's document is freed first, so that it and the task list are never held at once.
  kNewTasks,
};

// The client's state file in its data folder.
std::string state_file_path(const std::string& boinc_dir);

// Where the state is had: client_state.xml in the client's data folder, else the GUI RPC.
struct StateOrigin {
  Platform& platform;
  Disk& disk;
  RpcGateway& gateway;
  const std::string& boinc_dir;
};

// An application version as the state describes it.
struct AppVersionFacts {
  std::string platform;  // empty when the state has no such version
  // The names of its files as the client names them on disk (from client_state.xml only).
  std::vector<std::string> file_names;
};

// A <result> of client_state.xml as the final capture reads it.
struct StateFileResult {
  std::string state;  // the text of <state>, unchanged
  std::string final_cpu_time;
  std::string final_elapsed_time;
  std::string plan_class;
};

class ClientState {
 public:
  ClientState() = default;
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;
  // libboinc's CC_STATE has no destructor of its own.
  ~ClientState() { rpc_state_.clear(); }

  // A cycle starts: the loaded document is freed (its text's memory is kept: the next read of
  // the file reads into it). The last get_state answer stays: a workunit's application and an
  // application's name never change, so it still names the tasks of the task list.
  void start_cycle();
  // A pass starts: the next ensure_loaded loads the state as the pass needs it.
  void start_pass(StatePass pass);
  // Makes the state available for the lookups: nothing when it is loaded already for this pass,
  // otherwise client_state.xml, else the answer the current pass falls back on. Returns whether
  // the state is loaded. A failed fallback is reported and noted as the gateway's latest
  // failure; a successful one clears it.
  bool ensure_loaded(const StateOrigin& origin);
  // Asks the client for its full task list (all_results). Returns the gateway's status.
  int refresh_all_results(RpcGateway& gateway);
  // Takes a text as the client's state file (source kFile). Returns whether it parsed.
  bool load_text(std::string text);

  bool loaded() const { return loaded_; }
  StateSource source() const { return source_; }

  // Lookups of names, from the file, else from the last get_state answer, of this cycle or an
  // earlier one (in the source kTaskList too, which names no project, application or workunit);
  // the empty text (or false) when the state has no answer.
  std::string project_name(const std::string& master_url) const;
  bool non_cpu_intensive(const std::string& master_url) const;
  std::string hostid(const std::string& master_url) const;
  std::string app_name(const std::string& wu_name) const;
  std::string app_friendly_name(const std::string& app_name) const;
  AppVersionFacts app_version(const std::string& app_name, int version_num) const;

  // From the loaded client_state.xml, whatever the current source: the first <result> named
  // name, and the names of the input files of the first <workunit> named wu_name (as the client
  // names them on disk; none when there is no such workunit).
  std::optional<StateFileResult> file_result(const std::string& name) const;
  std::vector<std::string> workunit_input_files(const std::string& wu_name) const;

  // The tasks the file or the task list shows as ended (none in the source kStateRpc), in the
  // client's order, leaving out those whose one-line name `skip` accepts (it is asked about every
  // ended task); and one task whatever its state (nothing when the source does not list it).
  std::vector<TaskEnd> ended_tasks(const std::function<bool(const std::string&)>& skip) const;
  std::optional<TaskEnd> task_end(const std::string& name) const;

  // The client's full task list as last asked for, and the first task in it with a name.
  const ListedResults& all_results() const { return all_; }
  const ListedResult* listed_result(const std::string& name) const;

 private:
  void forget() { loaded_ = false; }
  bool resume_file_document();
  void release_document();
  void free_document();
  bool load_state_file(const StateOrigin& origin);
  bool parse_document_text();
  pugi::xml_node find_in_file(StateElement kind, const std::string& key) const;
  TaskEnd file_task_end(pugi::xml_node result, const std::string& project_url) const;
  std::string described_bytes(pugi::xml_node holder) const;

  bool loaded_ = false;
  // The document holds a whole client_state.xml (a failed parse leaves part of one behind).
  bool file_document_whole_ = false;
  StateSource source_ = StateSource::kNone;
  StatePass pass_ = StatePass::kActiveTasks;
  // The file's bytes, parsed in place: the document's texts point into them.
  std::string document_text_;
  pugi::xml_document document_;
  CC_STATE rpc_state_;
  ListedResults all_;
  // Built as lookups need it; it changes no answer.
  mutable StateIndex index_;
};

}  // namespace collector
