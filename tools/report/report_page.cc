#include "tools/report/report_page.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "tools/report/distribution.h"
#include "tools/report/html_text.h"
#include "tools/report/svg_plot.h"
#include "tools/report/task_figures.h"

namespace collector::report {

const char* const kPlotIds[7] = {"plot-cpu-efficiency", "plot-peak-working-set", "plot-turnaround",
                                 "plot-input-size",     "plot-output-size",      "plot-unfinished",
                                 "plot-hosts"};

namespace {

constexpr double kMegabyte = 1048576.0;
constexpr double kHour = 3600.0;
// Raw tables longer than this start folded, so that the plots stay one scroll apart.
constexpr size_t kOpenTableRows = 30;
// A project's database holds tens of thousands of tasks: the page lists the first of them in
// each raw table and leaves the rest to the database, so that a browser still opens it.
constexpr size_t kMostTableRows = 2000;
// The host plot draws the hosts with the most tasks only; the table lists every host.
constexpr size_t kPlottedHosts = 30;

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
    "svg .axis-title{font-weight:bold}";

bool is_closed(const TaskRow& t) { return t.status == "closed"; }

bool closed_without_final_values(const TaskRow& t) {
  return is_closed(t) && (!t.cpu_time || !t.elapsed_time);
}

std::string label_of(const TaskRow& t) {
  return application_label(t.project, t.application, t.friendly_name);
}

// One column of a task table: its heading and the cell's HTML (escaped where it holds text).
struct Column {
  std::string heading;
  std::function<std::string(const TaskRow&)> cell;
  bool numeric = false;
};

std::string table_html(const std::string& id, const std::vector<std::string>& headings,
                       const std::vector<std::vector<std::string>>& rows,
                       const std::vector<bool>& numeric) {
  std::string out = "<table id=\"" + id + "\">\n<tr>";
  for (const std::string& h : headings) out += "<th>" + h + "</th>";
  out += "</tr>\n";
  for (const auto& row : rows) {
    out += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      out += (i < numeric.size() && numeric[i]) ? "<td class=\"n\">" : "<td>";
      out += row[i] + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

std::string task_table(const std::string& id, const std::vector<const TaskRow*>& tasks,
                       const std::vector<Column>& columns) {
  std::vector<std::string> headings;
  std::vector<bool> numeric;
  for (const Column& c : columns) headings.push_back(c.heading), numeric.push_back(c.numeric);
  std::vector<std::vector<std::string>> rows;
  for (const TaskRow* t : tasks) {
    if (rows.size() == kMostTableRows) break;
    std::vector<std::string> row;
    for (const Column& c : columns) row.push_back(c.cell(*t));
    rows.push_back(std::move(row));
  }
  std::string summary = "Figures of each task (" + std::to_string(tasks.size()) + ")";
  std::string rest;
  if (tasks.size() > rows.size()) {
    rest = "<p class=\"empty\">The first " + std::to_string(rows.size()) + " of " +
           std::to_string(tasks.size()) +
           " tasks; the others are in the database's task table.</p>\n";
  }
  return std::string(tasks.size() <= kOpenTableRows ? "<details open>" : "<details>") +
         "<summary>" + summary + "</summary>\n" + table_html(id, headings, rows, numeric) + rest +
         "</details>\n";
}

std::vector<Column> task_identity_columns() {
  return {{"Application", [](const TaskRow& t) { return escape_html(label_of(t)); }},
          {"Host", [](const TaskRow& t) { return std::to_string(t.host_id); }, true},
          {"Task", [](const TaskRow& t) { return escape_html(t.name); }}};
}

std::string empty_note(const std::string& text) { return "<p class=\"empty\">" + text + "</p>\n"; }

// A per-application distribution of one value of the closed tasks: strip plot with boxes, the
// summary of each application, and every closed task's figures ("-" where a value is missing).
struct DistributionSection {
  std::string key;  // plot-<key>, summary-<key>, figures-<key>
  std::string title;
  std::string intro;
  std::string value_heading;  // axis title and heading of its column, with the unit
  std::string missing;        // what the sentence says when no task has the value
  int decimals = 2;
  std::optional<double> reference;
  std::function<std::optional<double>(const TaskRow&)> value;
  std::vector<Column> extra_columns;  // before the value's own column
};

std::string distribution_html(const DistributionSection& s, const ReportData& data) {
  std::string out =
      "<section id=\"" + s.key + "\">\n<h2>" + s.title + "</h2>\n<p>" + s.intro + "</p>\n";
  if (data.tasks.empty()) return out + empty_note("no tasks") + "</section>\n";
  std::map<std::string, std::vector<double>> by_application;
  std::vector<const TaskRow*> closed;
  for (const TaskRow& t : data.tasks) {
    if (!is_closed(t)) continue;
    closed.push_back(&t);
    if (auto v = s.value(t)) by_application[label_of(t)].push_back(*v);
  }
  if (by_application.empty()) {
    out += empty_note(closed.empty() ? "no closed tasks" : s.missing);
  } else {
    StripPlot plot;
    plot.id = "plot-" + s.key;
    plot.value_label = s.value_heading;
    plot.reference = s.reference;
    std::vector<std::vector<std::string>> summary;
    for (const auto& [label, values] : by_application) {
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
  if (!closed.empty()) {
    std::vector<Column> columns = task_identity_columns();
    columns.insert(columns.end(), s.extra_columns.begin(), s.extra_columns.end());
    auto value = s.value;
    int decimals = s.decimals;
    columns.push_back({s.value_heading,
                       [value, decimals](const TaskRow& t) { return fixed(value(t), decimals); },
                       true});
    out += task_table("figures-" + s.key, closed, columns);
  }
  return out + "</section>\n";
}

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

SizeUnit size_unit_for(double largest_bytes) {
  if (largest_bytes >= 1024.0 * kMegabyte) {
    return {"GB", 1024.0 * kMegabyte, "GB of 2<sup>30</sup> bytes"};
  }
  if (largest_bytes >= kMegabyte) return {"MB", kMegabyte, "MB of 2<sup>20</sup> bytes"};
  if (largest_bytes >= 1024.0) return {"KB", 1024.0, "KB of 1024 bytes"};
  return {"bytes", 1, "bytes"};
}

std::string file_size_html(const std::string& key, const std::string& title,
                           const std::string& noun,
                           std::optional<double> (*bytes_of)(const TaskRow&),
                           const ReportData& data) {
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
  s.decimals = unit.bytes == 1 ? 0 : 2;
  double divisor = unit.bytes;
  s.value = [bytes_of, divisor](const TaskRow& t) -> std::optional<double> {
    auto bytes = bytes_of(t);
    if (!bytes) return std::nullopt;
    return *bytes / divisor;
  };
  return distribution_html(s, data);
}

std::optional<double> hours_between(const std::optional<int64_t>& from,
                                    const std::optional<int64_t>& to) {
  if (!from || !to) return std::nullopt;
  return static_cast<double>(*to - *from) / kHour;
}

std::string turnaround_html(const ReportData& data) {
  std::string out =
      "<section id=\"turnaround\">\n<h2>Turnaround against the deadline</h2>\n<p>Closed tasks: "
      "the time from receiving a task to the last cycle that saw it, against the time its "
      "deadline allowed. Dots above the dashed diagonal were still on the host after their "
      "deadline.</p>\n";
  if (data.tasks.empty()) return out + empty_note("no tasks") + "</section>\n";
  ScatterPlot plot;
  plot.id = "plot-turnaround";
  plot.x_label = "allowed: deadline - received (hours)";
  plot.y_label = "turnaround: last seen - received (hours)";
  plot.diagonal = true;
  std::vector<const TaskRow*> closed;
  struct Tally {
    std::vector<double> fractions;
    size_t late = 0;
  };
  std::map<std::string, Tally> by_application;
  for (const TaskRow& t : data.tasks) {
    if (!is_closed(t)) continue;
    closed.push_back(&t);
    auto turnaround = hours_between(t.received, t.last_seen);
    auto allowed = hours_between(t.received, t.deadline);
    if (!turnaround || !allowed) continue;
    plot.points.push_back({*allowed, *turnaround});
    Tally& tally = by_application[label_of(t)];
    if (*allowed > 0) tally.fractions.push_back(*turnaround / *allowed);
    if (*turnaround > *allowed) ++tally.late;
  }
  if (plot.points.empty()) {
    out += empty_note(closed.empty() ? "no closed tasks"
                                     : "no closed task with its received time and deadline");
  } else {
    out += draw_scatter_plot(plot);
    std::vector<std::vector<std::string>> summary;
    for (const auto& [label, tally] : by_application) {
      Distribution d = summarize(tally.fractions);
      bool any = !tally.fractions.empty();
      summary.push_back({escape_html(label), std::to_string(tally.fractions.size()),
                         any ? fixed(d.median, 3) : "-", any ? fixed(d.max, 3) : "-",
                         std::to_string(tally.late)});
    }
    out += table_html("summary-turnaround",
                      {"Application", "Tasks", "Median fraction of the allowed time",
                       "Max fraction", "Past the deadline"},
                      summary, {false, true, true, true, true});
  }
  if (!closed.empty()) {
    std::vector<Column> columns = task_identity_columns();
    columns.push_back({"Received (UTC)", [](const TaskRow& t) { return utc_time(t.received); }});
    columns.push_back({"Deadline (UTC)", [](const TaskRow& t) { return utc_time(t.deadline); }});
    columns.push_back({"Last seen (UTC)", [](const TaskRow& t) { return utc_time(t.last_seen); }});
    columns.push_back(
        {"Turnaround (h)",
         [](const TaskRow& t) { return fixed(hours_between(t.received, t.last_seen), 2); }, true});
    columns.push_back(
        {"Allowed (h)",
         [](const TaskRow& t) { return fixed(hours_between(t.received, t.deadline), 2); }, true});
    columns.push_back({"Fraction",
                       [](const TaskRow& t) {
                         auto turnaround = hours_between(t.received, t.last_seen);
                         auto allowed = hours_between(t.received, t.deadline);
                         if (!turnaround || !allowed || *allowed <= 0) return std::string("-");
                         return fixed(*turnaround / *allowed, 3);
                       },
                       true});
    out += task_table("figures-turnaround", closed, columns);
  }
  return out + "</section>\n";
}

std::string unfinished_html(const ReportData& data) {
  std::string out =
      "<section id=\"unfinished\">\n<h2>Tasks without final values</h2>\n<p>Tasks still "
      "running when their host's collector last ran (running), seen without their closing "
      "records yet (seen), and closed without a final CPU or elapsed time.</p>\n";
  if (data.tasks.empty()) return out + empty_note("no tasks") + "</section>\n";
  std::map<std::string, std::vector<double>> counts;  // running, seen, closed without values
  std::vector<const TaskRow*> listed;
  for (const TaskRow& t : data.tasks) {
    int kind = t.status == "running"            ? 0
               : t.status == "seen"             ? 1
               : closed_without_final_values(t) ? 2
                                                : -1;
    if (kind < 0) continue;
    listed.push_back(&t);
    auto& row = counts[label_of(t)];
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

bool has_outcome(const TaskRow& t) { return t.outcome_source || t.status == "unseen"; }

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
  std::map<std::string, std::vector<double>> counts;
  std::vector<const TaskRow*> listed;
  for (const TaskRow& t : data.tasks) {
    if (!has_outcome(t)) continue;
    listed.push_back(&t);
    auto& row = counts[label_of(t)];
    row.resize(6);
    int64_t state = t.outcome_state.value_or(-1);
    size_t kind = state == kComputeError   ? 0
                  : state == kAborted      ? 1
                  : state == kUploadFailed ? 2
                  : state == kUploaded     ? 3
                                           : 4;
    row[kind] += 1;
    if (t.status == "unseen") row[5] += 1;
  }
  if (listed.empty()) return "";
  std::string out =
      "<section id=\"outcomes\">\n<h2>How tasks ended</h2>\n<p>Tasks whose end the client "
      "told the collector (a collector run with -a): tracked tasks that did not end uploaded, "
      "or were gone before their final values were captured, and tasks the collector never "
      "tracked (ended between two cycles, or reported before it saw them). The state is "
      "unknown for a task known from the client's history of reported tasks, or no longer "
      "known to the client.</p>\n";
  std::vector<std::vector<std::string>> summary;
  for (const auto& [label, row] : counts) {
    std::vector<std::string> cells = {escape_html(label)};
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

std::string gpu_text(const GpuRow& g) {
  std::string text = escape_html(g.vendor) + " #" + std::to_string(g.device_index);
  if (g.name) text += " " + escape_html(*g.name);
  if (g.compute_units) text += ", " + std::to_string(*g.compute_units) + " compute units";
  if (g.clock_mhz) text += ", " + std::to_string(*g.clock_mhz) + " MHz";
  return text;
}

std::string hosts_html(const ReportData& data) {
  std::string out =
      "<section id=\"hosts\">\n<h2>Hosts</h2>\n<p>Tasks observed on each host (the plot shows "
      "the " +
      std::to_string(kPlottedHosts) +
      " hosts with the most), its processor as its latest survey described it, its display "
      "devices and GPUs.</p>\n";
  if (data.hosts.empty()) return out + empty_note("no hosts") + "</section>\n";
  std::vector<const HostRow*> busiest;
  for (const HostRow& h : data.hosts) busiest.push_back(&h);
  std::stable_sort(busiest.begin(), busiest.end(), [](const HostRow* a, const HostRow* b) {
    return a->tasks_observed > b->tasks_observed;
  });
  if (busiest.size() > kPlottedHosts) busiest.resize(kPlottedHosts);
  BarPlot plot;
  plot.id = "plot-hosts";
  plot.value_label = "tasks observed";
  plot.segment_names = {"tasks"};
  for (const HostRow* h : busiest) {
    std::string label = "host " + std::to_string(h->host_id);
    if (h->p_model) label += ": " + *h->p_model;
    plot.rows.push_back({label, {static_cast<double>(h->tasks_observed)}});
  }
  out += draw_bar_plot(plot);
  std::vector<std::vector<std::string>> rows;
  for (const HostRow& h : data.hosts) {
    std::string devices, gpus;
    for (const DisplayDeviceRow& d : h.display_devices) {
      if (!devices.empty()) devices += "<br>";
      devices += (d.name.empty() ? std::string("(unnamed)") : escape_html(d.name)) + " <small>" +
                 escape_html(d.device_id) + "</small>";
    }
    for (const GpuRow& g : h.gpus) gpus += (gpus.empty() ? "" : "<br>") + gpu_text(g);
    rows.push_back({std::to_string(h.host_id), text_or_dash(h.p_model), integer(h.client_cpus),
                    integer(h.os_cpus), integer(h.measured_mhz), utc_time(h.first_seen),
                    utc_time(h.last_seen), std::to_string(h.tasks_observed),
                    devices.empty() ? "-" : devices, gpus.empty() ? "-" : gpus});
  }
  out += table_html(
      "hosts-table",
      {"Host", "Processor", "CPUs (client)", "CPUs (system)", "Measured MHz", "First seen (UTC)",
       "Last seen (UTC)", "Tasks observed", "Display devices", "GPUs"},
      rows, {true, false, true, true, true, false, false, true, false, false});
  return out + "</section>\n";
}

std::string overview_html(const ReportData& data) {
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
  return "<p id=\"overview\">" + std::to_string(data.hosts.size()) + " hosts, " +
         std::to_string(data.tasks.size()) + " tasks: " + std::to_string(closed) + " closed, " +
         std::to_string(running) + " running, " + std::to_string(seen) + " seen" + never_tracked +
         ".</p>\n";
}

}  // namespace

std::string render_report_page(const ReportData& data) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      // The page is read offline and holds text from volunteers' hosts: nothing may load.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<title>Collector report</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>Collector report</h1>\n";
  out += overview_html(data);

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
  efficiency.value = [](const TaskRow& t) {
    return cpu_efficiency(t.cpu_time, t.elapsed_time, cpus_from_resources(t.resources));
  };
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
  working_set.value = [](const TaskRow& t) { return in_megabytes(t.peak_working_set); };
  out += distribution_html(working_set, data);

  out += turnaround_html(data);

  out += file_size_html(
      "input-size", "Input size", "input", [](const TaskRow& t) { return t.input_bytes; }, data);
  out += file_size_html(
      "output-size", "Output size", "output", [](const TaskRow& t) { return t.output_bytes; },
      data);

  out += unfinished_html(data);
  out += outcomes_html(data);
  out += hosts_html(data);
  return out + "</body>\n</html>\n";
}

}  // namespace collector::report
