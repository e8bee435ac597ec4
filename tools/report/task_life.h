// The section of the report page that follows the samples over each task's life: per
// application, working set (MB of 2^20 bytes), CPU time (seconds) and slot disk (MB) against
// the share of the task's life, as the median across tasks and the band from the 10th to the
// 90th percentile in each of kLifeBins shares. Its size depends on the applications, not on
// the number of tasks.
#pragma once

#include <string>

#include "tools/report/report_data.h"

namespace collector::report {

std::string task_life_html(const ReportData& data);

}  // namespace collector::report
