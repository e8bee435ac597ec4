/*
 * Builds the top of the page from passes over the loaded hosts and tasks: a small table of facts,
 * then a sentence of counts. Both take their wording for the hosts from hosts_phrase, so the two
 * can't disagree.
 */
#include "tools/report/page_header.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "tools/report/html_text.h"
#include "tools/report/page_table.h"

namespace collector::report {

namespace {

// Each end widens on its own, and a missing time leaves it as it is: adding (100, 200), (none,
// 300) and (50, none) gives 50 to 300.
struct Span {
  std::optional<int64_t> first;
  std::optional<int64_t> last;
  void add(const std::optional<int64_t>& from, const std::optional<int64_t>& to) {
    if (from) first = first ? std::min(*first, *from) : *from;
    if (to) last = last ? std::max(*last, *to) : *to;
  }
};

// The first and last cycle time in the database: its hosts' and its tasks', the collector's own
// included.
std::string span_text(const ReportData& data) {
  Span span;
  for (const HostRow& h : data.hosts) span.add(h.first_seen, h.last_seen);
  for (const std::vector<TaskRow>* tasks : {&data.tasks, &data.collector_tasks}) {
    for (const TaskRow& t : *tasks) span.add(t.first_seen, t.last_seen);
  }
  // Either end can still be empty here, if no host or task had a time for it.
  if (!span.first || !span.last) return "no cycle recorded";
  return utc_time(span.first) + " UTC to " + utc_time(span.last) + " UTC";
}

}  // namespace

std::string header_html(const ReportData& data, const PageHeader& header) {
  // Cells are written as they are. The database argument is the one free text among them and is
  // escaped; the others are built from numbers, times and fixed words.
  std::vector<std::vector<std::string>> rows = {
      {"Generated", utc_time(header.generated_at) + " UTC"},
      {"Database", escape_html(header.database)},
      {"Cycles", span_text(data)},
      {"Hosts", hosts_phrase(data)}};
  std::string table = "<table id=\"page-header\">\n";
  for (const auto& row : rows) table += "<tr><th>" + row[0] + "</th><td>" + row[1] + "</td></tr>\n";
  return "<header>\n<h1>Collector report</h1>\n" + table + "</table>\n</header>\n";
}

std::string hosts_phrase(const ReportData& data) {
  size_t standalone = 0;
  // The flag adds 0 or 1, so standalone never exceeds the number of hosts and the subtraction
  // below can't wrap.
  for (const HostRow& h : data.hosts) standalone += h.standalone;
  std::string hosts = counted(data.hosts.size() - standalone, "host", "hosts");
  // The phrase for hosts stays even when there are none: "0 hosts and 2 standalone runs".
  if (standalone == 0) return hosts;
  return hosts + " and " + counted(standalone, "standalone run", "standalone runs");
}

std::string overview_html(const ReportData& data) {
  // A task with a status other than these four is counted in the total alone, so the parts may add
  // up to less than the number of tasks.
  size_t closed = 0, running = 0, seen = 0, unseen = 0;
  for (const TaskRow& t : data.tasks) {
    closed += t.status == "closed";
    running += t.status == "running";
    seen += t.status == "seen";
    unseen += t.status == "unseen";
  }
  // Tasks never tracked exist only in a database of collectors run with -a.
  std::string never_tracked =
      unseen == 0 ? "" : ", " + std::to_string(unseen) + " never tracked (unseen)";
  return "<p id=\"overview\">" + hosts_phrase(data) + ". " +
         counted(data.tasks.size(), "task", "tasks") + " observed, and " +
         std::to_string(data.collector_tasks.size()) +
         " of the collector itself. The tasks observed: " + std::to_string(closed) + " closed, " +
         std::to_string(running) + " running, " + std::to_string(seen) + " seen" + never_tracked +
         ".</p>\n";
}

}  // namespace collector::report
