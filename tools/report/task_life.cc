/*
 * Builds one section of HTML by walking from applications to measures to shares of life. The
 * application names come from the closed tasks and from the collected lives together, so an
 * application without samples still gets a heading and a note. For each measure one pass over the
 * shares fills both the plot's points and the table's rows. The measure table decides which values
 * are read, how they are scaled and what the element ids end in.
 */
#include "tools/report/task_life.h"

#include <set>
#include <vector>

#include "tools/report/distribution.h"
#include "tools/report/html_text.h"
#include "tools/report/page_table.h"
#include "tools/report/svg_plot.h"

namespace collector::report {

namespace {

// One plotted quantity. The member which indexes LifeBins::values, and divisor must match unit, as
// every value is divided by it before any statistics are taken.
struct Measure {
  LifeMeasure which;
  const char* key;    // plot-life-N-<key>, figures-life-N-<key>
  const char* title;  // the y axis, with its unit
  const char* unit;   // in the table's headings
  double divisor;     // from the database's unit
};

// The order here is the order on the page under each application. A byte count of 52428800 divided
// by 1048576 shows as 50 MB, and a KiB count of 51200 divided by 1024 shows as the same 50 MB.
const Measure kMeasures[] = {
    {kWorkingSetLife, "working-set", "working set (MB)", "MB", 1048576.0},
    {kCpuTimeLife, "cpu-time", "CPU time (s)", "s", 1.0},
    {kSlotDiskLife, "slot-disk", "slot disk (MB)", "MB", 1024.0},  // the database holds KiB
};

// The bounds of a share in percent, counting bins from 0: bin 3 of 20 runs from 15 to 20.
std::string share_range(size_t bin, size_t bins) {
  double from = 100.0 * static_cast<double>(bin) / static_cast<double>(bins);
  double to = 100.0 * static_cast<double>(bin + 1) / static_cast<double>(bins);
  return tick_text(from) + "-" + tick_text(to) + "%";
}

// One measure of one application: its plot, or a note where no task had that value, and the
// figures of every share under it.
std::string measure_html(const LifeBins& life, const Measure& m, const std::string& suffix) {
  const std::vector<std::vector<double>>& bins = life.values[m.which];
  BandPlot plot;
  plot.id = "plot-life-" + suffix;
  plot.x_label = "share of the task's life";
  plot.y_label = m.title;
  std::vector<std::vector<std::string>> rows;
  for (size_t b = 0; b < bins.size(); ++b) {
    std::vector<double> values;
    for (double v : bins[b]) values.push_back(v / m.divisor);
    Spread s = spread_of(std::move(values));
    bool any = s.count > 0;
    // The row is added before the empty check, so the table keeps a line for every share, with a
    // count of 0 and dashes, while the plot gets no point there.
    rows.push_back({share_range(b, bins.size()), std::to_string(s.count),
                    any ? fixed(s.p10, 2) : "-", any ? fixed(s.median, 2) : "-",
                    any ? fixed(s.p90, 2) : "-"});
    if (!any) continue;
    // A point sits in the middle of its share: bin 3 of 20 is drawn at 3.5 / 20 = 0.175.
    double x = (static_cast<double>(b) + 0.5) / static_cast<double>(bins.size());
    plot.points.push_back({x, s.p10, s.median, s.p90});
  }
  std::string out = "<div class=\"life\">\n";
  if (plot.points.empty()) return out + empty_note("no samples") + "</div>\n";
  out += draw_band_plot(plot);
  std::string unit = std::string(" (") + m.unit + ")";
  out += table_html("figures-life-" + suffix,
                    {"Share of life", "Tasks", "P10" + unit, "Median" + unit, "P90" + unit}, rows,
                    {false, true, true, true, true});
  return out + "</div>\n";
}

// A null life means the application has closed tasks but no collected samples. The index goes into
// the ids of every measure, as in plot-life-2-cpu-time, so it must differ between applications.
std::string application_html(const std::string& label, const LifeBins* life, size_t index) {
  std::string out = "<h3>" + escape_html(label) + "</h3>\n";
  if (!life) return out + empty_note("no samples");
  out += "<p>" + counted(life->tasks, "task", "tasks") + " with samples.</p>\n";
  for (const Measure& m : kMeasures) {
    out += measure_html(*life, m, std::to_string(index) + "-" + m.key);
  }
  return out;
}

}  // namespace

std::string task_life_html(const ReportData& data) {
  std::string out = section_open(
      "task-life", "Over each task's life",
      "The samples of closed tasks, one per cycle a task was sampled in, against the share of its "
      "life: sample i of a task's n sits at (i + 0.5) / n, the middle of the share it stands for, "
      "and the life is cut into " +
          std::to_string(kLifeBins) +
          " equal shares. In each share a task counts once, with the mean of its samples there, so "
          "that long tasks weigh no more than short ones; the line is the median across tasks, the "
          "band runs from the 10th to the 90th percentile. A task of fewer samples than shares has "
          "none in some: the tables say how many tasks each share holds.");
  if (data.tasks.empty()) return out + empty_note("no tasks") + "</section>\n";
  // The set merges both sources without duplicates and fixes the order by label, which also fixes
  // the numbering below.
  std::set<std::string> applications;
  for (const TaskRow& t : data.tasks) {
    if (is_closed(t)) applications.insert(label_of(t));
  }
  for (const auto& [label, life] : data.lives) applications.insert(label);
  if (applications.empty()) return out + empty_note("no closed tasks") + "</section>\n";
  size_t index = 0;
  // Numbering starts at 1 and an application without samples uses up a number too, so a new label
  // can shift the ids of those sorted after it.
  for (const std::string& label : applications) {
    auto found = data.lives.find(label);
    out += application_html(label, found == data.lives.end() ? nullptr : &found->second, ++index);
  }
  return out + "</section>\n";
}

}  // namespace collector::report
