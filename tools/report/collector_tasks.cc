/*
 * Builds one HTML section of the report from data.collector_tasks: a heading with its explanation,
 * then either a note that there are none or a table with one row per task. The columns are small
 * functions that turn a row into cell text, and missing values travel as empty optionals up to the
 * formatting helpers.
 */
#include "tools/report/collector_tasks.h"

#include <vector>

#include "tools/report/html_text.h"
#include "tools/report/page_table.h"

namespace collector::report {

namespace {

constexpr double kMegabyte = 1048576.0;
constexpr double kHour = 3600.0;

// Needs both ends, so a task lacking either has no duration rather than a zero one. Times are in
// seconds: 1000 to 10000 gives 2.5 hours.
std::optional<double> hours_seen(const TaskRow& t) {
  if (!t.first_seen || !t.last_seen) return std::nullopt;
  return static_cast<double>(*t.last_seen - *t.first_seen) / kHour;
}

std::optional<double> peak_megabytes(const TaskRow& t) {
  if (!t.peak_working_set) return std::nullopt;
  return *t.peak_working_set / kMegabyte;
}

}  // namespace

std::string collector_tasks_html(const ReportData& data) {
  std::string out =
      section_open("collector-tasks", "The collector's own tasks",
                   "Tasks of the application " + std::string(kCollectorApplication) +
                       ": the collector's own runs, each a task of the client it observes, host by "
                       "host. They are left out of every other section. A run still going when its "
                       "host's records end has no final times yet.");
  // Both returns must close the section that section_open began.
  if (data.collector_tasks.empty()) {
    return out + empty_note("no task of the collector itself") + "</section>\n";
  }
  // The pointers refer to rows inside data, so the vector must not outlive it.
  std::vector<const TaskRow*> runs;
  for (const TaskRow& t : data.collector_tasks) runs.push_back(&t);
  std::vector<Column> columns = {
      {"Host", [](const TaskRow& t) { return host_text(t.host_id, t.on_standalone_host); }, true},
      {"Task", [](const TaskRow& t) { return escape_html(t.name); }},
      {"Status", [](const TaskRow& t) { return escape_html(t.status); }},
      {"First seen (UTC)", [](const TaskRow& t) { return utc_time(t.first_seen); }},
      {"Last seen (UTC)", [](const TaskRow& t) { return utc_time(t.last_seen); }},
      {"Seen for (h)", [](const TaskRow& t) { return fixed(hours_seen(t), 2); }, true},
      {"Elapsed (s)", [](const TaskRow& t) { return fixed(t.elapsed_time, 2); }, true},
      {"CPU time (s)", [](const TaskRow& t) { return fixed(t.cpu_time, 2); }, true},
      {"Peak working set (MB)", [](const TaskRow& t) { return fixed(peak_megabytes(t), 2); },
       true}};
  return out + task_table("collector-tasks", runs, columns) + "</section>\n";
}

}  // namespace collector::report
