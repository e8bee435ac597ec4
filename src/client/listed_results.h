// The client's full task list as the collector keeps it: of each task only what new-task
// detection and the final state capture read. libboinc's RESULT takes some ten kilobytes; a host
// with thousands of queued tasks would otherwise hold tens of megabytes for a list read once.
// Times are seconds, as the client gives them.
#pragma once

#include <string>
#include <vector>

#include "gui_rpc_client.h"

namespace collector {

struct ListedResult {
  std::string name{};
  std::string wu_name{};
  std::string project_url{};
  std::string plan_class{};
  double received_time = 0;
  double report_deadline = 0;
  double final_cpu_time = 0;
  double final_elapsed_time = 0;
  int state = 0;
  int exit_status = 0;
  bool ready_to_report = false;
};

// Shaped like libboinc's RESULTS: owns its entries, in the client's order.
struct ListedResults {
  std::vector<ListedResult*> results;

  ListedResults() = default;
  ListedResults(const ListedResults&) = delete;
  ListedResults& operator=(const ListedResults&) = delete;
  ~ListedResults() { clear(); }
  void clear();
};

// The tasks of a get_results answer read from `answer` (positioned inside <results>), parsed one
// at a time the way RPC_CLIENT::get_results parses them, each reduced to what is kept; appended
// to `listed`.
void parse_listed_results(MIOFILE& answer, XML_PARSER& parser, ListedResults& listed);

// get_results on an open connection into libboinc's records, parsed as RPC_CLIENT::get_results
// parses them, except that an answer without its <results> element is a failed request
// (ERR_XML_PARSE) rather than an empty list: taken as empty, it would close every tracked task.
int fetch_results(RPC_CLIENT& rpc_client, bool active_only, RESULTS& results);

// get_old_results on an open connection: the tasks the client reported in its last hour. Only a
// whole answer counts: one without its <old_results> element or its end, or with a task that does
// not parse, is a failed request (ERR_XML_PARSE), since a task missing from it would be taken as
// forgotten by the client. Empties the list first; returns 0 or the library's status.
int fetch_old_results(RPC_CLIENT& rpc_client, std::vector<OLD_RESULT>& old_results);

// get_results of all tasks on an open connection, parsed one task at a time the way
// RPC_CLIENT::get_results parses them, each reduced to what is kept. Empties the list first;
// returns 0 or the library's status.
int list_all_results(RPC_CLIENT& rpc_client, ListedResults& listed);

}  // namespace collector
