#include "client/listed_results.h"

#include <memory>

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

int list_all_results(RPC_CLIENT& rpc_client, ListedResults& listed) {
  SET_LOCALE locale;
  listed.clear();
  RPC rpc(&rpc_client);
  int status = rpc.do_rpc("<get_results>\n<active_only>0</active_only>\n</get_results>\n");
  if (status != 0) return status;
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
