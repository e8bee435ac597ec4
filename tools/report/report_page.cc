/*
 * Builds the whole page as one string: render_report_page opens the document and appends one
 * finished section after another, all drawn from the same const ReportData. The sections for CPU
 * efficiency, working set and file sizes differ only in the DistributionSection they fill in,
 * which distribution_html turns into plot, summary and figures; unfinished_html and outcomes_html
 * sort tasks into counted kinds instead. Texts from the database are escaped here before they go
 * into a table cell, while plots are handed the plain label, because svg_plot.cc escapes what it
 * writes.
 */
#include "tools/report/report_page.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "tools/report/collector_tasks.h"
#include "tools/report/distribution.h"
#include "tools/report/hosts_section.h"
#include "tools/report/html_text.h"
#include "tools/report/page_table.h"
#include "tools/report/svg_plot.h"
#include "tools/report/task_figures.h"
#include "tools/report/task_life.h"
#include "tools/report/turnaround.h"

namespace collector::report {

// Nothing ties this list to the sections: distribution_html makes its id from "plot-" and the
// section's key, and unfinished_html spells its own out. A renamed key or a section moved in
// render_report_page has to be repeated here.
const char* const kPlotIds[7] = {"plot-cpu-efficiency", "plot-peak-working-set", "plot-turnaround",
                                 "plot-input-size",     "plot-output-size",      "plot-unfinished",
                                 "plot-hosts"};

namespace {

constexpr double kMegabyte = 1048576.0;

// The class names under svg are the ones svg_plot.cc writes into its elements, so a class renamed
// there loses its look until it is renamed here too. Bars have no rule because draw_bar_plot gives
// each one its fill as an attribute.
const char* const kStyle =
    "body{font-family:sans-serif;margin:24px;color:#222;max-width:1200px}"
    "h2{margin-top:40px;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse;margin:8px 0 16px;font-size:13px}"
    "th,td{border:1px solid #ccc;padding:2px 6px;text-align:left;vertical-align:top}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "th{background:#eee}"
    "p.empty{font-style:italic;color:#555}"
    "svg.plot{display:block;font-size:12px;margin:8px 0}"
    "svg .grid{stroke:#ddd}svg .axis{stroke:#444}"
    "svg .reference{stroke:#c00;stroke-dasharray:6 4}"
    "svg .stripe{fill:#f5f5f5}"
    "svg .box rect{fill:#cfe0f3;fill-opacity:.6;stroke:#1a3d66}svg .box line{stroke:#1a3d66}"
    "svg .box line.median{stroke:#1a3d66;stroke-width:2}"
    "svg .dots circle{fill:#e15759;fill-opacity:.7}"
    "svg .dots circle.zero{fill:none;stroke:#e15759}"
    "svg .band{fill:#4e79a7;fill-opacity:.3}"
    "svg .middle{fill:none;stroke:#1a3d66;stroke-width:2}svg .middles circle{fill:#1a3d66}"
    // Three plots over the tasks' life side by side, each over its table.
    "div.life{display:inline-block;vertical-align:top;width:370px;margin-right:14px}"
    "div.life table{font-size:12px}div.life th,div.life td{padding:1px 4px}"
    "p.note{color:#555}"
    "#page-header th{background:none;border:none;padding-left:0}"
    "#page-header td{border:none}"
    "svg .axis-title{font-weight:bold}";

// One missing time is enough: a closed task with a CPU time but a NULL elapsed time counts.
bool closed_without_final_values(const TaskRow& t) {
  return is_closed(t) && (!t.cpu_time || !t.elapsed_time);
}

// A per-application distribution of one value of the closed tasks: strip plot with boxes, the
// summary of each application, and every closed task's figures ("-" where a value is missing).
struct DistributionSection {
  // Also the section's own key for section_open, so it must be unique on the page.
  std::string key;  // plot-<key>, summary-<key>, figures-<key>
  std::string title;
  std::string intro;
  std::string value_heading;  // axis title and heading of its column, with the unit
  std::string missing;        // what the sentence says when no task has the value
  int decimals = 2;
  // Empty for a plot without a reference line.
  std::optional<double> reference;
  // An empty result keeps the task out of the plot and the summary, but not out of the table of
  // figures. The result must already be in the unit value_heading names.
  std::function<std::optional<double>(const TaskRow&)> value;
  std::vector<Column> extra_columns;  // before the value's own column
};

// Goes over the tasks once, gathering the closed ones for the figures and, by application, the
// values that exist for the plot and the summary. The map keeps applications sorted by label, so
// plot rows and summary rows come in the same order.
std::string distribution_html(const DistributionSection& s, const ReportData& data) {
  std::string out = section_open(s.key, s.title, s.intro);
  // Each way out has to close the section that section_open began.
  if (data.tasks.empty()) return out + empty_note("no tasks") + "</section>\n";
  std::map<std::string, std::vector<double>> by_application;
  std::vector<const TaskRow*> closed;
  for (const TaskRow& t : data.tasks) {
    if (!is_closed(t)) continue;
    closed.push_back(&t);
    // The application's entry is made only when there is a value to put in it, so no vector in the
    // map is empty and an empty map means that no closed task has the value.
    if (auto v = s.value(t)) by_application[label_of(t)].push_back(*v);
  }
  if (by_application.empty()) {
    // Tells two cases apart: no task has closed yet, or tasks have closed but none of them has
    // this value.
    out += empty_note(closed.empty() ? "no closed tasks" : s.missing);
  } else {
    StripPlot plot;
    plot.id = "plot-" + s.key;
    plot.value_label = s.value_heading;
    plot.reference = s.reference;
    std::vector<std::vector<std::string>> summary;
    for (const auto& [label, values] : by_application) {
      // The plot gets the label as it is and escapes it itself; the summary cell below needs it
      // escaped already. Escaping it here as well would show the entities as text.
      plot.rows.push_back({label, values});
      Distribution d = summarize(values);
      summary.push_back({escape_html(label), std::to_string(d.count), fixed(d.min, s.decimals),
                         fixed(d.q1, s.decimals), fixed(d.median, s.decimals),
                         fixed(d.q3, s.decimals), fixed(d.max, s.decimals)});
    }
    out += draw_strip_plot(plot);
    out +=
        table_html("summary-" + s.key, {"Application", "Tasks", "Min", "Q1", "Median", "Q3", "Max"},
                   summary, {false, true, true, true, true, true, true});
  }
  // Drawn even when the plot gave way to a sentence: the extra columns then show which of the
  // inputs the tasks lack.
  if (!closed.empty()) {
    std::vector<Column> columns = task_identity_columns();
    columns.insert(columns.end(), s.extra_columns.begin(), s.extra_columns.end());
    // Copies for the lambda to hold, so that the column does not refer back to s.
    auto value = s.value;
    int decimals = s.decimals;
    columns.push_back({s.value_heading,
                       [value, decimals](const TaskRow& t) { return fixed(value(t), decimals); },
                       true});
    out += task_table("figures-" + s.key, closed, columns);
  }
  return out + "</section>\n";
}

// A NULL stays empty rather than becoming 0, which would be plotted as a real measurement.
std::optional<double> in_megabytes(const std::optional<double>& bytes) {
  if (!bytes) return std::nullopt;
  return *bytes / kMegabyte;
}

// The unit of a plot of file sizes, from the largest: input files run from a few bytes to
// gigabytes across projects, and one fixed unit would show most of them as 0.00.
struct SizeUnit {
  const char* name;
  double bytes;
  const char* description;
};

// Each bound belongs to the larger unit: 1024 bytes is 1.00 KB, 1023 stays in bytes. A largest
// size of 1,572,864 bytes selects MB and is shown as 1.50.
SizeUnit size_unit_for(double largest_bytes) {
  if (largest_bytes >= 1024.0 * kMegabyte) {
    return {"GB", 1024.0 * kMegabyte, "GB of 2<sup>30</sup> bytes"};
  }
  if (largest_bytes >= kMegabyte) return {"MB", kMegabyte, "MB of 2<sup>20</sup> bytes"};
  if (largest_bytes >= 1024.0) return {"KB", 1024.0, "KB of 1024 bytes"};
  return {"bytes", 1, "bytes"};
}

// Needs two passes, because the unit depends on the largest size of all closed tasks: the first
// finds it, the second, in distribution_html, divides by it. All applications share the unit, so
// with a largest file of 3 GB one of 10 MB is shown as 0.01. Being a plain function pointer,
// bytes_of takes only lambdas without captures.
std::string file_size_html(const std::string& key, const std::string& title,
                           const std::string& noun,
                           std::optional<double> (*bytes_of)(const TaskRow&),
                           const ReportData& data) {
  // Stays 0 when no closed task has a size; the unit is then bytes, and distribution_html writes
  // the missing sentence.
  double largest = 0;
  for (const TaskRow& t : data.tasks) {
    if (is_closed(t) && bytes_of(t)) largest = std::max(largest, *bytes_of(t));
  }
  SizeUnit unit = size_unit_for(largest);
  DistributionSection s;
  s.key = key;
  s.title = title;
  s.intro = "Closed tasks: the size of their " + noun + " files, in " + unit.description + ".";
  s.value_heading = noun + " size (" + unit.name + ")";
  s.missing = "no closed task with its " + noun + " size";
  // Bytes are whole numbers and need no decimals. The comparison is exact because size_unit_for
  // sets the 1 as a literal.
  s.decimals = unit.bytes == 1 ? 0 : 2;
  double divisor = unit.bytes;
  s.value = [bytes_of, divisor](const TaskRow& t) -> std::optional<double> {
    auto bytes = bytes_of(t);
    if (!bytes) return std::nullopt;
    return *bytes / divisor;
  };
  return distribution_html(s, data);
}

// Puts each task into at most one of three kinds, counts the kinds by application for the bars and
// the summary, and lists the same tasks below, so the counts add up to the rows of the table.
std::string unfinished_html(const ReportData& data) {
  std::string out = section_open(
      "unfinished", "Tasks without final values",
      "Tasks still running when their host's collector last ran (running), seen without their "
      "closing records yet (seen), and closed without a final CPU or elapsed time.");
  if (data.tasks.empty()) return out + empty_note("no tasks") + "</section>\n";
  std::map<std::string, std::vector<double>> counts;  // running, seen, closed without values
  std::vector<const TaskRow*> listed;
  for (const TaskRow& t : data.tasks) {
    // The number is the task's place in the row of counts and has to match the order of
    // segment_names and of the summary's headings. A closed task with both times gets -1 and is
    // left out.
    int kind = t.status == "running"            ? 0
               : t.status == "seen"             ? 1
               : closed_without_final_values(t) ? 2
                                                : -1;
    if (kind < 0) continue;
    listed.push_back(&t);
    auto& row = counts[label_of(t)];
    // Gives a new application its three zeros; for one already in the map it changes nothing, and
    // the counts so far stay.
    row.resize(3);
    row[static_cast<size_t>(kind)] += 1;
  }
  if (listed.empty()) {
    return out + empty_note("no tasks still running or without final values") + "</section>\n";
  }
  BarPlot plot;
  plot.id = "plot-unfinished";
  plot.value_label = "tasks";
  plot.segment_names = {"running", "seen", "closed without final values"};
  std::vector<std::vector<std::string>> summary;
  for (const auto& [label, row] : counts) {
    plot.rows.push_back({label, row});
    summary.push_back({escape_html(label), fixed(row[0], 0), fixed(row[1], 0), fixed(row[2], 0)});
  }
  out += draw_bar_plot(plot);
  out += table_html("summary-unfinished",
                    {"Application", "Running", "Seen", "Closed without final values"}, summary,
                    {false, true, true, true});
  std::vector<Column> columns = task_identity_columns();
  // Names the reason a closed task is listed here, since its bare status would not tell it from a
  // finished one.
  columns.push_back({"Status", [](const TaskRow& t) {
                       return closed_without_final_values(t)
                                  ? std::string("closed, no final values")
                                  : escape_html(t.status);
                     }});
  columns.push_back({"First seen (UTC)", [](const TaskRow& t) { return utc_time(t.first_seen); }});
  columns.push_back({"Last seen (UTC)", [](const TaskRow& t) { return utc_time(t.last_seen); }});
  columns.push_back({"Deadline (UTC)", [](const TaskRow& t) { return utc_time(t.deadline); }});
  columns.push_back({"CPU time (s)", [](const TaskRow& t) { return fixed(t.cpu_time, 2); }, true});
  columns.push_back(
      {"Elapsed (s)", [](const TaskRow& t) { return fixed(t.elapsed_time, 2); }, true});
  out += task_table("figures-unfinished", listed, columns);
  return out + "</section>\n";
}

// The client's states a task ends in (BOINC's RESULT_COMPUTE_ERROR, RESULT_FILES_UPLOADED,
// RESULT_ABORTED, RESULT_UPLOAD_FAILED).
constexpr int64_t kComputeError = 3;
constexpr int64_t kUploaded = 5;
constexpr int64_t kAborted = 6;
constexpr int64_t kUploadFailed = 7;

// The state itself is not asked for: a task with a source but no state still has an outcome, and
// outcomes_html counts it as unknown.
bool has_outcome(const TaskRow& t) { return t.outcome_source || t.status == "unseen"; }

// A state without a name here keeps its number, such as "state 2", so the table still shows what
// the database holds.
std::string outcome_text(const TaskRow& t) {
  if (!t.outcome_state) return "-";
  switch (*t.outcome_state) {
    case kComputeError:
      return "compute error";
    case kUploaded:
      return "uploaded";
    case kAborted:
      return "aborted";
    case kUploadFailed:
      return "upload failed";
  }
  return "state " + std::to_string(*t.outcome_state);
}

// Drawn only for a database that holds outcomes: a collector run without "-a" writes none.
std::string outcomes_html(const ReportData& data) {
  // Six counts for each application: the five kinds in the order of the summary's headings, then
  // the tasks never tracked.
  std::map<std::string, std::vector<double>> counts;
  std::vector<const TaskRow*> listed;
  for (const TaskRow& t : data.tasks) {
    if (!has_outcome(t)) continue;
    listed.push_back(&t);
    auto& row = counts[label_of(t)];
    row.resize(6);
    // No client state named above is -1, so a NULL falls through to the unknown kind. So does any
    // other number, though outcome_text still shows that number in the figures.
    int64_t state = t.outcome_state.value_or(-1);
    size_t kind = state == kComputeError   ? 0
                  : state == kAborted      ? 1
                  : state == kUploadFailed ? 2
                  : state == kUploaded     ? 3
                                           : 4;
    row[kind] += 1;
    // Counted on top of its kind: an unseen task that was aborted adds one to Aborted and one to
    // Never tracked. The first five counts therefore add up to the application's tasks, and the
    // sixth overlaps them.
    if (t.status == "unseen") row[5] += 1;
  }
  // Leaves the section out altogether, heading included, where the other sections would write a
  // sentence.
  if (listed.empty()) return "";
  std::string out = section_open(
      "outcomes", "How tasks ended",
      "Tasks whose end the client told the collector (a collector run with -a): tracked tasks that "
      "did not end uploaded, or were gone before their final values were captured, and tasks the "
      "collector never tracked (ended between two cycles, or reported before it saw them). The "
      "state is unknown for a task known from the client's history of reported tasks, or no longer "
      "known to the client.");
  std::vector<std::vector<std::string>> summary;
  for (const auto& [label, row] : counts) {
    std::vector<std::string> cells = {escape_html(label)};
    // Writes the counts in the order they are stored, so a new kind needs its heading at the same
    // place in the table below.
    for (double count : row) cells.push_back(fixed(count, 0));
    summary.push_back(std::move(cells));
  }
  out += table_html("summary-outcomes",
                    {"Application", "Compute error", "Aborted", "Upload failed", "Uploaded",
                     "State unknown", "Never tracked"},
                    summary, {false, true, true, true, true, true, true});
  std::vector<Column> columns = task_identity_columns();
  columns.push_back({"Status", [](const TaskRow& t) { return escape_html(t.status); }});
  columns.push_back({"Outcome", [](const TaskRow& t) { return outcome_text(t); }});
  columns.push_back({"Exit status", [](const TaskRow& t) { return integer(t.exit_status); }, true});
  columns.push_back({"Source", [](const TaskRow& t) { return text_or_dash(t.outcome_source); }});
  out += task_table("figures-outcomes", listed, columns);
  return out + "</section>\n";
}

}  // namespace

// The order of the calls is the order of the page. The sections with a fixed plot id have to
// follow kPlotIds; the life plots come between the output sizes and the unfinished tasks.
std::string render_report_page(const ReportData& data, const PageHeader& header) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // The page is read offline and holds text from volunteers' hosts: nothing may load.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<title>Collector report</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n";
  out += header_html(data, header) + overview_html(data);

  DistributionSection efficiency;
  efficiency.key = "cpu-efficiency";
  efficiency.title = "CPU efficiency";
  efficiency.intro =
      "Closed tasks: final CPU time / (elapsed time &times; CPUs the task used, from its "
      "resources). The dashed line is 1, every CPU busy all the time.";
  efficiency.value_heading = "CPU efficiency";
  efficiency.missing = "no closed task with its CPU and elapsed times";
  efficiency.decimals = 3;
  efficiency.reference = 1.0;
  // By the intro's formula, 7200 s of CPU time over 4000 s elapsed on 2 CPUs gives 0.900.
  efficiency.value = [](const TaskRow& t) {
    return cpu_efficiency(t.cpu_time, t.elapsed_time, cpus_from_resources(t.resources));
  };
  // The inputs of the quotient, put before it so that a reader can check a surprising value or see
  // which input is missing.
  efficiency.extra_columns = {
      {"CPU time (s)", [](const TaskRow& t) { return fixed(t.cpu_time, 2); }, true},
      {"Elapsed (s)", [](const TaskRow& t) { return fixed(t.elapsed_time, 2); }, true},
      {"Resources", [](const TaskRow& t) { return text_or_dash(t.resources); }},
      {"CPUs", [](const TaskRow& t) { return tick_text(cpus_from_resources(t.resources)); }, true}};
  out += distribution_html(efficiency, data);

  DistributionSection working_set;
  working_set.key = "peak-working-set";
  working_set.title = "Peak working set";
  working_set.intro =
      "Closed tasks: the largest working set sampled, in MB of 2<sup>20</sup> bytes.";
  working_set.value_heading = "peak working set (MB)";
  working_set.missing = "no closed task with a working set sample";
  // Converts here because distribution_html prints and plots values as they come, and the heading
  // promises MB.
  working_set.value = [](const TaskRow& t) { return in_megabytes(t.peak_working_set); };
  out += distribution_html(working_set, data);

  out += turnaround_html(data);

  out += file_size_html(
      "input-size", "Input size", "input", [](const TaskRow& t) { return t.input_bytes; }, data);
  out += file_size_html(
      "output-size", "Output size", "output", [](const TaskRow& t) { return t.output_bytes; },
      data);

  out += task_life_html(data);
  out += unfinished_html(data);
  // May add nothing at all, when no task has an outcome.
  out += outcomes_html(data);
  out += collector_tasks_html(data);
  out += hosts_html(data);
  return out + "</body>\n</html>\n";
}

}  // namespace collector::report
