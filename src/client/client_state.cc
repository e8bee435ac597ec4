/*
 * Holds one view of the client's state and answers name lookups from it. start_pass decides
 * whether what is loaded may stand, ensure_loaded then fills the gap from the state file or from
 * the RPC answer the pass allows, and the lookups branch on source_ to read the XML document or
 * the last RPC state. The document is parsed in place, so document_text_ must stay untouched while
 * document_ is in use. The lookups test source_ and not loaded_, so a successful load has to come
 * before them. Before any of the underlying data is replaced, index_ is told, since its entries
 * describe the old data.
 */
#include "client/client_state.h"

#include "text/text.h"

namespace collector {
namespace {

// Each format takes exactly one string, the platform's message prefix; ensure_loaded passes the
// same argument to whichever it picks.
constexpr const char* kStateFailure = "Erreur reception state (%s)\n";
constexpr const char* kFinishedStateFailure = "%s Erreur reception state\n";

}  // namespace

std::string state_file_path(const std::string& boinc_dir) {
  return boinc_dir + "/client_state.xml";
}

bool ClientState::load_text(std::string text) {
  document_text_ = std::move(text);
  return parse_document_text();
}

bool ClientState::parse_document_text() {
  note_state_reloaded(index_);
  // The parser writes into the buffer and the nodes keep pointers to it, which saves a second copy
  // of the file but ties the document to this string.
  pugi::xml_parse_result parsed = document_.load_buffer_inplace(
      document_text_.data(), document_text_.size(), pugi::parse_default, pugi::encoding_auto);
  // A half-parsed document is never answered from.
  loaded_ = static_cast<bool>(parsed);
  file_document_whole_ = loaded_;
  if (loaded_) source_ = StateSource::kFile;
  return loaded_;
}

// Works because forget clears only loaded_ and leaves the document standing. If the finished-task
// pass loaded anything, the task list included, that is kept. If it tried the file and failed,
// file_document_whole_ is already false and nothing is revived.
bool ClientState::resume_file_document() {
  if (!loaded_ && file_document_whole_) {
    loaded_ = true;
    source_ = StateSource::kFile;
  }
  return loaded_;
}

// Drops the nodes but keeps the text's memory for the next read. Both flags must fall, or
// resume_file_document would bring back an empty document.
void ClientState::release_document() {
  document_.reset();
  note_state_reloaded(index_);
  loaded_ = false;
  file_document_whole_ = false;
}

void ClientState::free_document() {
  release_document();
  // Swapping with a temporary gives the memory back; clear() would normally keep the capacity.
  std::string().swap(document_text_);
}

// A half-written or truncated file fails to parse (an element left open) and so is never used;
// while the client renames the file over its new copy there is no file at all, and the caller
// falls back to the GUI RPC.
bool ClientState::load_state_file(const StateOrigin& origin) {
  // The document's texts point into the text about to be read over.
  release_document();
  if (!origin.disk.read_file_into(state_file_path(origin.boinc_dir), document_text_)) {
    free_document();
    return false;
  }
  return parse_document_text();
}

void ClientState::start_cycle() { release_document(); }

void ClientState::start_pass(StatePass pass) {
  pass_ = pass;
  switch (pass) {
    case StatePass::kActiveTasks:
    case StatePass::kFinishedTasks:
      // Only marks the state as not loaded. The document stays until the next read, so that
      // kTaskOutcomes can still take it up if no load happens in between.
      forget();
      break;
    case StatePass::kTaskOutcomes:
      // Whatever the finished-task pass loaded stands; else the file the active pass read,
      // which need not be read once more in the same cycle.
      resume_file_document();
      break;
    case StatePass::kNewTasks:
      free_document();
      break;
  }
}

// The file first, then the answer the pass falls back on, each with its own failure message.
bool ClientState::ensure_loaded(const StateOrigin& origin) {
  if (loaded_) return true;
  if (load_state_file(origin)) {
    loaded_ = true;
    source_ = StateSource::kFile;
    return true;
  }
  // Must precede the call, which refills rpc_state_ or all_ under an index built on the old
  // contents.
  note_state_reloaded(index_);
  // The fallback depends on the pass alone: kFinishedTasks and kTaskOutcomes need tasks and get
  // the full list, while kActiveTasks and kNewTasks get the general state.
  const bool task_list = pass_ == StatePass::kFinishedTasks || pass_ == StatePass::kTaskOutcomes;
  int status = task_list ? origin.gateway.all_results(all_) : origin.gateway.state(rpc_state_);
  // On failure loaded_ stays false, so the next call in the same pass starts over with the file.
  if (status != 0) {
    diag(origin.platform, task_list ? kFinishedStateFailure : kStateFailure,
         origin.platform.msg_prefix().c_str());
    origin.gateway.note_failure();
    return false;
  }
  loaded_ = true;
  source_ = task_list ? StateSource::kTaskList : StateSource::kStateRpc;
  origin.gateway.note_success();
  return true;
}

// Leaves source_ and loaded_ alone, so a loaded file goes on answering the other lookups beside
// the new list. A failure is only returned, not noted with the gateway as in ensure_loaded.
int ClientState::refresh_all_results(RpcGateway& gateway) {
  note_state_reloaded(index_);
  return gateway.all_results(all_);
}

pugi::xml_node ClientState::find_in_file(StateElement kind, const std::string& key) const {
  return find_element(index_, document_, kind, key);
}

std::string ClientState::project_name(const std::string& master_url) const {
  if (source_ == StateSource::kFile) {
    return child_text(find_in_file(StateElement::kProject, master_url), "project_name");
  }
  // Reached for every source but the file. After a task-list fallback this is the get_state answer
  // of some earlier call, or an empty one if there was none.
  const PROJECT* project = find_project(index_, rpc_state_, master_url);
  return project != nullptr ? one_line(project->project_name) : std::string();
}

bool ClientState::non_cpu_intensive(const std::string& master_url) const {
  if (source_ == StateSource::kFile) {
    // Presence is what counts: the client writes the flag as an empty element.
    return static_cast<bool>(
        find_in_file(StateElement::kProject, master_url).child("non_cpu_intensive"));
  }
  const PROJECT* project = find_project(index_, rpc_state_, master_url);
  return project != nullptr && project->non_cpu_intensive;
}

std::string ClientState::hostid(const std::string& master_url) const {
  if (source_ == StateSource::kFile) {
    return child_text(find_in_file(StateElement::kProject, master_url), "hostid");
  }
  const PROJECT* project = find_project(index_, rpc_state_, master_url);
  // An unknown project gives the empty text, which differs from a known project whose id is 0 and
  // gives "0".
  return project != nullptr ? std::to_string(project->hostid) : std::string();
}

std::string ClientState::app_name(const std::string& wu_name) const {
  if (source_ == StateSource::kFile) {
    return child_text(find_in_file(StateElement::kWorkunit, wu_name), "app_name");
  }
  const WORKUNIT* workunit = find_workunit(index_, rpc_state_, wu_name);
  return workunit != nullptr ? one_line(workunit->app_name) : std::string();
}

std::string ClientState::app_friendly_name(const std::string& app_name) const {
  if (source_ == StateSource::kFile) {
    return child_text(find_in_file(StateElement::kApp, app_name), "user_friendly_name");
  }
  const APP* app = find_app(index_, rpc_state_, app_name);
  return app != nullptr ? one_line(app->user_friendly_name) : std::string();
}

AppVersionFacts ClientState::app_version(const std::string& app_name, int version_num) const {
  AppVersionFacts facts;
  if (source_ == StateSource::kFile) {
    // The key is made of name and number without the plan class, so versions that differ only in
    // plan class share it and the first one answers.
    pugi::xml_node version = find_in_file(StateElement::kAppVersion,
                                          app_version_key(app_name, std::to_string(version_num)));
    facts.platform = child_text(version, "platform");
    for (pugi::xml_node ref = version.child("file_ref"); ref; ref = ref.next_sibling("file_ref")) {
      facts.file_names.push_back(ref.child_value("file_name"));
    }
    return facts;
  }
  const APP_VERSION* version = find_app_version(index_, rpc_state_, app_name, version_num);
  // The RPC branch fills in the platform only; callers have to accept an empty file_names from
  // this source.
  if (version != nullptr) facts.platform = one_line(version->platform);
  return facts;
}

std::optional<StateFileResult> ClientState::file_result(const std::string& name) const {
  pugi::xml_node result = find_in_file(StateElement::kResult, name);
  // Keeps a missing result apart from one that is present with empty elements.
  if (!result) return std::nullopt;
  return StateFileResult{result.child_value("state"), child_text(result, "final_cpu_time"),
                         child_text(result, "final_elapsed_time"),
                         child_text(result, "plan_class")};
}

std::vector<std::string> ClientState::workunit_input_files(const std::string& wu_name) const {
  std::vector<std::string> names;
  pugi::xml_node workunit = find_in_file(StateElement::kWorkunit, wu_name);
  // With no such workunit the node is null, and pugixml gives a null child for it, so the loop
  // does not run.
  for (pugi::xml_node ref = workunit.child("file_ref"); ref; ref = ref.next_sibling("file_ref")) {
    names.push_back(ref.child_value("file_name"));
  }
  return names;
}

// Reads the task list whatever source_ is. The pointer should not be kept across a call that asks
// for the list again, since that refills all_.
const ListedResult* ClientState::listed_result(const std::string& name) const {
  return find_result(index_, all_, name);
}

}  // namespace collector
