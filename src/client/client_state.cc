#include "client/client_state.h"

#include "client/rpc_gateway.h"
#include "client/state_index.h"
#include "filesys.h"
#include "run/report_file.h"

namespace collector {
namespace {

constexpr const char* kStateFailure = "Erreur reception state (%s)\n";
constexpr const char* kFinishedStateFailure = "%s Erreur reception state\n";
constexpr const char* kNoApplicationSize = "%s Erreur assignation taille application\n";
constexpr const char* kApplicationSize = "%s;%s|%s;%f";

constexpr const char* kSourceFile = "file";
constexpr const char* kSourceRpc = "rpc";
constexpr const char* kStateFileName = "/client_state.xml";

// A half-written or truncated file fails to parse (an element left open) and so is never used;
// while the client renames the file over its new copy there is no file at all, and the caller
// falls back to the GUI RPC.
bool load_state_file(Collector& c) {
  note_state_reloaded(c.state_index);
  std::string path = c.settings.boinc_dir + kStateFileName;
  pugi::xml_parse_result parsed =
      c.state_document.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
  return static_cast<bool>(parsed);
}

// Both loaders: the file first, then the given request; the failure message is the caller's.
bool load_state(Collector& c, int (*fetch)(Collector&), const char* failure) {
  if (c.state_loaded) return true;
  if (load_state_file(c)) {
    c.state_loaded = true;
    c.state_source = kSourceFile;
    return true;
  }
  note_state_reloaded(c.state_index);
  if (fetch(c) != 0) {
    diag(c.platform, failure, c.platform.msg_prefix().c_str());
    c.last_failure_time = c.platform.now();
    return false;
  }
  c.state_loaded = true;
  c.state_source = kSourceRpc;
  c.last_failure_time = 0;
  return true;
}

bool file_source(const Collector& c) { return c.state_source == kSourceFile; }

pugi::xml_node find_in_file(Collector& c, StateElement kind, const std::string& key) {
  return find_element(c.state_index, c.state_document, kind, key);
}

std::string child_text(pugi::xml_node element, const char* child) {
  return one_line(element.child_value(child));
}

// The application's files are measured once: an entry of Dl_app is never replaced, and a zero
// total makes none, so that the next lookup of one of its versions tries again.
void record_application_size(Collector& c, pugi::xml_node version) {
  const std::string app_name = one_line(c.task.app_name);
  if (c.tables.Dl_app.count(app_name) != 0) return;
  auto dir = c.tables.Dir.find(c.task.result_name);
  const std::string project_dir = dir == c.tables.Dir.end() ? std::string() : dir->second;
  double total = 0.0;
  for (pugi::xml_node ref = version.child("file_ref"); ref; ref = ref.next_sibling("file_ref")) {
    // The file on disk carries the client's own name; only the text kept is made one-line.
    std::string name = ref.child_value("file_name");
    c.task.file_path = one_line(name);
    double size = 0.0;
    if (file_size((project_dir + "/" + name).c_str(), size) == 0) total += size;
  }
  if (total == 0.0) {
    diag(c.platform, kNoApplicationSize, c.platform.msg_prefix().c_str());
    return;
  }
  auto friendly = c.tables.App.find(app_name);
  c.tables.Dl_app[app_name] =
      one_line(format_text(kApplicationSize, c.task.project_name.c_str(), app_name.c_str(),
                           friendly == c.tables.App.end() ? "" : friendly->second.c_str(), total));
}

}  // namespace

bool ensure_state_loaded(Collector& c) { return load_state(c, refresh_state, kStateFailure); }

void ensure_state_for_finished_tasks(Collector& c) {
  load_state(c, refresh_all_results, kFinishedStateFailure);
}

void lookup_project_name(Collector& c) {
  if (file_source(c)) {
    c.task.project_name =
        child_text(find_in_file(c, StateElement::kProject, c.task.project_url), "project_name");
    return;
  }
  const PROJECT* project = find_project(c.state_index, c.client.state, c.task.project_url);
  c.task.project_name = project != nullptr ? one_line(project->project_name) : std::string();
}

void lookup_non_cpu_intensive(Collector& c, std::string url) {
  if (file_source(c)) {
    // Presence is what counts: the client writes the flag as an empty element.
    c.task.non_cpu_intensive =
        static_cast<bool>(find_in_file(c, StateElement::kProject, url).child("non_cpu_intensive"));
    return;
  }
  const PROJECT* project = find_project(c.state_index, c.client.state, url);
  c.task.non_cpu_intensive = project != nullptr && project->non_cpu_intensive;
}

void lookup_hostid(Collector& c) {
  if (file_source(c)) {
    c.task.hostid =
        child_text(find_in_file(c, StateElement::kProject, c.task.project_url), "hostid");
    return;
  }
  const PROJECT* project = find_project(c.state_index, c.client.state, c.task.project_url);
  c.task.hostid = project != nullptr ? std::to_string(project->hostid) : std::string();
}

void lookup_app_name(Collector& c) {
  if (file_source(c)) {
    c.task.app_name =
        child_text(find_in_file(c, StateElement::kWorkunit, c.task.wu_name), "app_name");
    return;
  }
  const WORKUNIT* workunit = find_workunit(c.state_index, c.client.state, c.task.wu_name);
  c.task.app_name = workunit != nullptr ? one_line(workunit->app_name) : std::string();
}

void lookup_app_friendly_name(Collector& c) {
  if (file_source(c)) {
    c.task.app_friendly_name =
        child_text(find_in_file(c, StateElement::kApp, c.task.app_name), "user_friendly_name");
    return;
  }
  const APP* app = find_app(c.state_index, c.client.state, c.task.app_name);
  c.task.app_friendly_name = app != nullptr ? one_line(app->user_friendly_name) : std::string();
}

void lookup_app_version(Collector& c) {
  if (file_source(c)) {
    pugi::xml_node version = find_in_file(
        c, StateElement::kAppVersion, app_version_key(c.task.app_name, c.task.version_num_text));
    record_application_size(c, version);
    c.task.platform = child_text(version, "platform");
    return;
  }
  const APP_VERSION* version =
      find_app_version(c.state_index, c.client.state, c.task.app_name, c.task.version_num);
  c.task.platform = version != nullptr ? one_line(version->platform) : std::string();
}

pugi::xml_node find_result_node(Collector& c, const std::string& name) {
  return find_in_file(c, StateElement::kResult, name);
}

pugi::xml_node find_workunit_node(Collector& c, const std::string& wu_name) {
  return find_in_file(c, StateElement::kWorkunit, wu_name);
}

const ListedResult* find_all_result(Collector& c, const std::string& name) {
  return find_result(c.state_index, c.client.all, name);
}

}  // namespace collector
