#include "client/listed_results.h"

#include <memory>

#include "error_numbers.h"
#include "parse.h"

namespace collector {

void ListedResults::clear() {
  for (ListedResult* result : results) delete result;
  results.clear();
}

ListedResult listed_from(const RESULT& result) {
  ListedResult listed;
  listed.name = result.name;
  listed.wu_name = result.wu_name;
  listed.project_url = result.project_url;
  listed.plan_class = result.plan_class;
  listed.received_time = result.received_time;
  listed.final_cpu_time = result.final_cpu_time;
  listed.final_elapsed_time = result.final_elapsed_time;
  listed.state = result.state;
  listed.ready_to_report = result.ready_to_report;
  return listed;
}

// libboinc's SET_LOCALE is not used here: its inline body differs with the library's build
// options, and a copy of it from this file would replace the library's own. The collector never
// leaves the C locale, which is what it ensures.
namespace {

constexpr const char* kAllRequest = "<get_results>\n<active_only>0</active_only>\n</get_results>\n";
constexpr const char* kActiveRequest =
    "<get_results>\n<active_only>1</active_only>\n</get_results>\n";

// Reads the answer up to its <results> line; false when there is none.
bool find_results(MIOFILE& answer) {
  char line[256];
  while (answer.fgets(line, sizeof line)) {
    if (match_tag(line, "<results>")) return true;
  }
  return false;
}

}  // namespace

int fetch_results(RPC_CLIENT& rpc_client, bool active_only, RESULTS& results) {
  results.clear();
  RPC rpc(&rpc_client);
  int status = rpc.do_rpc(active_only ? kActiveRequest : kAllRequest);
  if (status != 0) return status;
  if (!find_results(rpc.fin)) return ERR_XML_PARSE;
  char line[256];
  while (rpc.fin.fgets(line, sizeof line)) {
    if (match_tag(line, "</results>")) break;
    if (!match_tag(line, "<result>")) continue;
    RESULT* result = new RESULT();
    result->parse(rpc.xp);
    results.results.push_back(result);
  }
  return 0;
}

int list_all_results(RPC_CLIENT& rpc_client, ListedResults& listed) {
  listed.clear();
  RPC rpc(&rpc_client);
  int status = rpc.do_rpc(kAllRequest);
  if (status != 0) return status;
  if (!find_results(rpc.fin)) return ERR_XML_PARSE;
  parse_listed_results(rpc.fin, rpc.xp, listed);
  return 0;
}

void parse_listed_results(MIOFILE& answer, XML_PARSER& parser, ListedResults& listed) {
  char line[256];
  while (answer.fgets(line, sizeof line)) {
    if (match_tag(line, "</results>")) break;
    if (!match_tag(line, "<result>")) continue;
    // A fresh record for each task, as the library makes one: nothing carries over.
    auto parsed = std::make_unique<RESULT>();
    parsed->parse(parser);
    listed.results.push_back(new ListedResult(listed_from(*parsed)));
  }
}

}  // namespace collector
