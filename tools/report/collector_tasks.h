// The section of the report page for the collector's own tasks: the collector runs as a task of
// the client it observes, and its records name that task among the science tasks. Its runs are
// listed here, host by host, and kept out of every plot of the tasks observed, whose CPU
// efficiency, working set and turnaround they would distort. Times are seconds, the working set
// MB of 2^20 bytes.
#pragma once

#include <string>

#include "tools/report/report_data.h"

namespace collector::report {

std::string collector_tasks_html(const ReportData& data);

}  // namespace collector::report
