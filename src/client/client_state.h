// The client's full state and the lookups made in it. The state comes from the client's own
// file client_state.xml (source "file") or, when that file cannot be loaded, from the client's
// GUI RPC answers (source "rpc"); the lookups answer from whichever is current. Names are matched
// as one-line texts (control characters such as a tab read as blanks, on both sides), so a task
// tracked under its one-line name still finds itself; texts taken from the client come back
// one-line too. Among elements with the same name the first one in the state answers.
#pragma once

#include <pugixml.hpp>
#include <string>

#include "run/collector.h"

namespace collector {

// Makes the state available for the lookups: nothing when c.state_loaded is already true,
// otherwise client_state.xml from settings.boinc_dir, else the client's get_state answer into
// c.client.state. Returns c.state_loaded. A failed fallback is reported and sets
// c.last_failure_time to now; a successful one sets it to 0.
bool ensure_state_loaded(Collector& c);

// The same for the final state capture, whose fallback is the client's full task list
// (c.client.all); the caller tests c.state_loaded afterwards.
void ensure_state_for_finished_tasks(Collector& c);

// Lookups over c.task, each answering from the current source. A lookup that finds nothing
// gives the empty text (or false), never the value of an earlier task.
void lookup_project_name(Collector& c);                        // project_url -> project_name
void lookup_non_cpu_intensive(Collector& c, std::string url);  // url -> non_cpu_intensive
void lookup_hostid(Collector& c);                              // project_url -> hostid (text)
void lookup_app_name(Collector& c);                            // wu_name -> app_name
void lookup_app_friendly_name(Collector& c);                   // app_name -> app_friendly_name
// app_name with version_num_text ("file") or version_num ("rpc") -> platform. In the "file"
// source it also measures the version's files under tables.Dir[result_name] into
// tables.Dl_app[app_name], once per application (file_path: the last file name handled).
void lookup_app_version(Collector& c);

// Queries on the loaded client_state.xml, whatever the current source: the first <result> (or
// <workunit>) child of <client_state> whose <name> is the given name, or an empty node.
pugi::xml_node find_result_node(Collector& c, const std::string& name);
pugi::xml_node find_workunit_node(Collector& c, const std::string& wu_name);

// The first task of the client's full task list (c.client.all) with the given name, or nullptr.
const ListedResult* find_all_result(Collector& c, const std::string& name);

}  // namespace collector
