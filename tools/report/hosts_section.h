// The hosts section of the report page: the project's hosts, with the tasks observed on each,
// its processor as its latest survey described it, its display devices and GPUs; then, apart,
// the runs of the collector outside a client ("-t", for tests), each out file a run of its own
// with the fixed host facts such a run writes.
#pragma once

#include <cstddef>
#include <string>

#include "tools/report/report_data.h"

namespace collector::report {

// The host plot draws the hosts with the most tasks only; the table lists every host.
inline constexpr size_t kPlottedHosts = 30;

std::string hosts_html(const ReportData& data);

}  // namespace collector::report
