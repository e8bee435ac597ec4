// The turnaround section of the report page: each closed task's time from receiving it to the
// last cycle that saw it, as a share of the time its deadline allowed, against that time, on
// logarithmic axes so that seconds against days and hours against weeks all read. Times are
// seconds in the database, the allowed time hours on the plot.
#pragma once

#include <optional>
#include <string>

#include "tools/report/report_data.h"

namespace collector::report {

// (last_seen - received) / (deadline - received): nothing when a time is missing or the
// deadline is not after the received time (no time allowed to share).
std::optional<double> share_of_allowed(const TaskRow& t);

std::string turnaround_html(const ReportData& data);

}  // namespace collector::report
