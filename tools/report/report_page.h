// The report page: one self-contained HTML document (inline SVG and CSS, no script, nothing
// fetched) with the plots of a project's tasks and hosts, each followed by the figures it draws,
// under a header that says when and from which database it was drawn.
// Working sets are shown in MB of 2^20 bytes (as the BOINC Manager shows them), file sizes in
// the unit of the largest, times in hours or seconds as each column says, instants in UTC.
#pragma once

#include <string>

#include "tools/report/page_header.h"
#include "tools/report/report_data.h"

namespace collector::report {

// The ids of the page's plots (the id of each <svg>), in page order, but for the plots over the
// tasks' life, three per application ("plot-life-N-..."). A plot with nothing to draw is
// replaced by a sentence saying so.
extern const char* const kPlotIds[7];

std::string render_report_page(const ReportData& data, const PageHeader& header);

}  // namespace collector::report
