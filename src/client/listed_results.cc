#include "client/listed_results.h"

#include <memory>

#include "error_numbers.h"
#include "parse.h"

namespace collector {

void ListedResults::clear() {
  for (ListedResult* result : results) delete result;
  results.clear();
}

// libboinc's SET_LOCALE is not used here: its inline body differs with the library's build
// options, and a copy of it from this file would replace the library's own. The collector never
// leaves the C locale, which is what it ensures.
namespace {

constexpr const char* kAllRequest = "<get_results>\n<active_only>0</active_only>\n</get_results>\n";
constexpr const char* kActiveRequest =
    "<get_results>\n<active_only>1</active_only>\n</get_results>\n";

// Sends get_results and reads the answer up to its <results> line. Returns 0, the library's
// status, or ERR_XML_PARSE for an answer without <results>: taken as an empty list, it would
// close every tracked task.
int ask_for_results(RPC& rpc, bool active_only) {
  int status = rpc.do_rpc(active_only ? kActiveRequest : kAllRequest);
  if (status != 0) return status;
  char line[256];
  while (rpc.fin.fgets(line, sizeof line)) {
    if (match_tag(line, "<results>")) return 0;
  }
  return ERR_XML_PARSE;
}

// Parses each <result> up to </results> into a fresh libboinc record, as RPC_CLIENT::get_results
// does (nothing carries over from one task to the next), and hands it to take.
template <typename Take>
void parse_each_result(MIOFILE& answer, XML_PARSER& parser, Take take) {
  char line[256];
  while (answer.fgets(line, sizeof line)) {
    if (match_tag(line, "</results>")) break;
    if (!match_tag(line, "<result>")) continue;
    auto parsed = std::make_unique<RESULT>();
    parsed->parse(parser);
    take(std::move(parsed));
  }
}

// The fields kept of a task that libboinc parsed.
ListedResult listed_from(const RESULT& result) {
  ListedResult listed;
  listed.name = result.name;
  listed.wu_name = result.wu_name;
  listed.project_url = result.project_url;
  listed.plan_class = result.plan_class;
  listed.received_time = result.received_time;
  listed.report_deadline = result.report_deadline;
  listed.final_cpu_time = result.final_cpu_time;
  listed.final_elapsed_time = result.final_elapsed_time;
  listed.state = result.state;
  listed.exit_status = result.exit_status;
  listed.ready_to_report = result.ready_to_report;
  return listed;
}

}  // namespace

int fetch_results(RPC_CLIENT& rpc_client, bool active_only, RESULTS& results) {
  results.clear();
  RPC rpc(&rpc_client);
  int status = ask_for_results(rpc, active_only);
  if (status != 0) return status;
  parse_each_result(rpc.fin, rpc.xp, [&](std::unique_ptr<RESULT> parsed) {
    results.results.push_back(parsed.release());
  });
  return 0;
}

int list_all_results(RPC_CLIENT& rpc_client, ListedResults& listed) {
  listed.clear();
  RPC rpc(&rpc_client);
  int status = ask_for_results(rpc, false);
  if (status != 0) return status;
  parse_listed_results(rpc.fin, rpc.xp, listed);
  return 0;
}

int fetch_old_results(RPC_CLIENT& rpc_client, std::vector<OLD_RESULT>& old_results) {
  old_results.clear();
  RPC rpc(&rpc_client);
  int status = rpc.do_rpc("<get_old_results/>\n");
  if (status != 0) return status;
  char line[256];
  bool opened = false;
  while (rpc.fin.fgets(line, sizeof line)) {
    if (!opened) {
      opened = match_tag(line, "<old_results>");
      continue;
    }
    if (match_tag(line, "</old_results>")) return 0;
    if (!match_tag(line, "<old_result>")) continue;
    OLD_RESULT old_result;
    if (old_result.parse(rpc.xp) != 0) break;
    old_results.push_back(old_result);
  }
  old_results.clear();
  return ERR_XML_PARSE;
}

void parse_listed_results(MIOFILE& answer, XML_PARSER& parser, ListedResults& listed) {
  parse_each_result(answer, parser, [&](std::unique_ptr<RESULT> parsed) {
    listed.results.push_back(new ListedResult(listed_from(*parsed)));
  });
}

}  // namespace collector
