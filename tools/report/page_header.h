// The top of the report page: when it was drawn, from which database, the span of the cycles
// the database holds and its hosts, then one sentence counting hosts and tasks. Times are
// seconds since 1970, written in UTC.
#pragma once

#include <cstdint>
#include <string>

#include "tools/report/report_data.h"

namespace collector::report {

struct PageHeader {
  std::string database;      // the path of the database as it was given
  int64_t generated_at = 0;  // when the page is drawn: the caller's clock
};

std::string header_html(const ReportData& data, const PageHeader& header);

// "2 hosts", "1 host and 1 standalone run": the project's hosts, and the runs outside a client
// apart.
std::string hosts_phrase(const ReportData& data);

// The hosts, the tasks observed and the collector's own apart, and the tasks by status.
std::string overview_html(const ReportData& data);

}  // namespace collector::report
