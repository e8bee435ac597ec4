// The page drawn from a small database: the header, the figures under each plot, the plots
// present, the sentences for what there is nothing to draw, the escaping of the hosts' names,
// the collector's own tasks and the standalone runs apart, and the samples over each task's
// life binned the same whatever the number of tasks.
#include "tools/report/report_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tests/report/report_fixture.h"
#include "tools/report/html_text.h"
#include "tools/report/report_data.h"

namespace collector::report {
namespace {

using report_test::count_of;
using report_test::empty_notes;
using report_test::execute_sql;
using report_test::fixture_rows;
using report_test::page_of;
using report_test::schema_sql;
using report_test::table_rows;

// A label is the project, the friendly name and, in brackets, the application's name, each
// escaped. The É stays as it is, since only characters with a meaning in HTML are replaced.
const std::string kEvil =
    "Proj&lt;&amp;&quot;&gt;: Évil &quot;app&quot; &amp; &lt;co&gt; (evil&lt;b&gt;)";
// In the fixture's SQL the apostrophe of this name is doubled; the stored name has one, which the
// page writes as &#39;.
const std::string kEvilTask = "task&lt;&amp;&quot;&#39;&gt;";
const std::string kScience = "Sandbox: Science app (science)";
// The friendly name already ends in (mt), so the label has two pairs of brackets.
const std::string kMt = "Sandbox: Science app (mt) (science_mt)";

// Entry i runs from 5 * i to 5 * (i + 1) percent, so entry 2 is 10-15%. The list has to keep as
// many entries as kLifeBins: a larger constant would leave null pointers at the end, which
// sampled_share_rows would then turn into strings.
const char* const kShares[kLifeBins] = {"0-5%",   "5-10%",  "10-15%", "15-20%", "20-25%",
                                        "25-30%", "30-35%", "35-40%", "40-45%", "45-50%",
                                        "50-55%", "55-60%", "60-65%", "65-70%", "70-75%",
                                        "75-80%", "80-85%", "85-90%", "90-95%", "95-100%"};

// The shares of the fixture's life plots that hold a sample, and its value there in steps of
// the fixture (CPU seconds, working set MB, slot disk tenths of MB): sample i of n sits at
// (i + 0.5) / n of the task's life, the 4 samples of sci_1_0 in the shares from 10, 35, 60 and
// 85%, the 8 of sci_5_0 from 5, 15, 30, 40, 55, 65, 80 and 90%.
const std::map<size_t, double> kSampledShares = {{1, 5},   {2, 10},  {3, 10},  {6, 15},
                                                 {7, 20},  {8, 20},  {11, 25}, {12, 30},
                                                 {13, 30}, {16, 35}, {17, 40}, {18, 40}};

// The rows of the fixture's table over the life of the science tasks, for one measure: one
// task in each share sampled, but `unsampled`, none in the others.
std::vector<std::string> sampled_share_rows(const std::string& unit, double step,
                                            std::optional<size_t> unsampled = std::nullopt) {
  std::vector<std::string> rows = {"Share of life|Tasks|P10 (" + unit + ")|Median (" + unit +
                                   ")|P90 (" + unit + ")"};
  // Goes through all the shares, because the page gives a row to an empty one as well.
  for (size_t bin = 0; bin < kLifeBins; ++bin) {
    auto v = kSampledShares.find(bin);
    // An empty optional compares unequal to every number, so without the last argument no share is
    // left out here.
    if (v == kSampledShares.end() || bin == unsampled) {
      rows.push_back(std::string(kShares[bin]) + "|0|-|-|-");
      continue;
    }
    // The step turns the fixture's count into the unit of the measure: share 2 holds 10, which is
    // 10.00 MB of working set with step 1 and 1.00 MB of slot disk with step 0.1.
    std::string value = fixed(v->second * step, 2);
    // No share holds samples of both tasks, so the one value present is the P10, the median and
    // the P90 at once, as in "10-15%|1|10.00|10.00|10.00".
    rows.push_back(std::string(kShares[bin]) + "|1|" + value + "|" + value + "|" + value);
  }
  return rows;
}

struct TableCase {
  // The id attribute of the table in the page; the test's name is made from it as well, so no two
  // cases may share one.
  const char* table_id;
  // The heading row comes first. Cells are compared as HTML, so the expected names are written in
  // their escaped form.
  std::vector<std::string> rows;
};

class FixtureTable : public testing::TestWithParam<TableCase> {};

// CPU efficiency is the CPU time divided by the elapsed time and the number of CPUs. For mt_1_0
// that is 90 / (100 * 2) = 0.450, for sci_5_0 1 / (100 * 0.01) = 1.000. The task with no resources
// text counts as using one CPU, 50 / 100 = 0.500, and a closed task without times keeps its row,
// with a dash.
TEST_P(FixtureTable, HoldsTheFiguresOfEachTask) {
  // Static, so the page is drawn once and shared by the cases run in this process; they only read
  // it.
  static const std::string page = page_of(fixture_rows());
  // Turnaround runs from received to last seen: mt_1_0 took 10800 s of the 7200 s it was allowed,
  // a share of 1.5, and so counts as past the deadline. A table missing from the page reads as no
  // rows and fails here too.
  EXPECT_EQ(GetParam().rows, table_rows(page, GetParam().table_id));
}

// Quartiles are interpolated between neighbours: 0.833, 0.900 and 1.000 give a Q1 of 0.867 and a
// Q3 of 0.950, and sizes of 10 and 100 MB a Q1 of 32.50. Tasks without the value are not counted
// in a summary, though the raw table lists them with a dash. The raw tables put science before
// science_mt, as the application names sort, while the summaries follow the labels, where "(mt)"
// comes before "(science)".
INSTANTIATE_TEST_SUITE_P(
    Report, FixtureTable,
    testing::Values(
        TableCase{"figures-cpu-efficiency",
                  {"Application|Host|Task|CPU time (s)|Elapsed (s)|Resources|CPUs|CPU efficiency",
                   kEvil + "|12|" + kEvilTask + "|50.00|100.00|-|1|0.500",
                   kScience + "|11|sci_1_0|3000.00|3600.00|1 CPUs|1|0.833",
                   kScience + "|11|sci_5_0|1.00|100.00|0.01 CPUs|0.01|1.000",
                   kScience + "|12|sci_2_0|45.00|100.00|0.5 CPUs + 1 NVIDIA GPU|0.5|0.900",
                   kScience + "|12|sci_4_0|-|-|1 CPUs|1|-",
                   kMt + "|11|mt_1_0|90.00|100.00|2 CPUs|2|0.450"}},
        TableCase{
            "summary-cpu-efficiency",
            {"Application|Tasks|Min|Q1|Median|Q3|Max", kEvil + "|1|0.500|0.500|0.500|0.500|0.500",
             kMt + "|1|0.450|0.450|0.450|0.450|0.450",
             kScience + "|3|0.833|0.867|0.900|0.950|1.000"}},
        TableCase{
            "figures-peak-working-set",
            {"Application|Host|Task|peak working set (MB)", kEvil + "|12|" + kEvilTask + "|2.00",
             kScience + "|11|sci_1_0|100.00", kScience + "|11|sci_5_0|10.00",
             kScience + "|12|sci_2_0|-", kScience + "|12|sci_4_0|-", kMt + "|11|mt_1_0|50.00"}},
        TableCase{"summary-peak-working-set",
                  {"Application|Tasks|Min|Q1|Median|Q3|Max", kEvil + "|1|2.00|2.00|2.00|2.00|2.00",
                   kMt + "|1|50.00|50.00|50.00|50.00|50.00",
                   kScience + "|2|10.00|32.50|55.00|77.50|100.00"}},
        TableCase{"figures-turnaround",
                  {"Application|Host|Task|Received (UTC)|Deadline (UTC)|Last seen (UTC)|"
                   "Turnaround (s)|Allowed (h)|Share of the allowed time",
                   kEvil + "|12|" + kEvilTask +
                       "|2025-12-06 05:46:40|2025-12-06 15:46:40|2025-12-06 08:16:40|9000|10.00|"
                       "0.25",
                   kScience + "|11|sci_1_0|2025-12-06 05:46:40|2025-12-07 05:46:40|2025-12-06 "
                              "06:46:40|3600|24.00|0.0417",
                   kScience + "|11|sci_5_0|2025-12-06 05:46:40|2025-12-07 05:46:40|2025-12-06 "
                              "06:16:40|1800|24.00|0.0208",
                   kScience + "|12|sci_2_0|-|-|2025-12-06 05:50:00|-|-|-",
                   kScience + "|12|sci_4_0|2025-12-06 05:46:40|2025-12-07 05:46:40|2025-12-06 "
                              "05:48:40|120|24.00|0.00139",
                   kMt + "|11|mt_1_0|2025-12-06 05:46:40|2025-12-06 07:46:40|2025-12-06 "
                         "08:46:40|10800|2.00|1.5"}},
        TableCase{
            "summary-turnaround",
            {"Application|Tasks|Median share of the allowed time|Largest share|Past the "
             "deadline",
             kEvil + "|1|0.25|0.25|0", kMt + "|1|1.5|1.5|1", kScience + "|3|0.0208|0.0417|0"}},
        TableCase{
            "figures-input-size",
            {"Application|Host|Task|input size (MB)", kEvil + "|12|" + kEvilTask + "|2.00",
             kScience + "|11|sci_1_0|1.00", kScience + "|11|sci_5_0|1.00",
             kScience + "|12|sci_2_0|-", kScience + "|12|sci_4_0|1.00", kMt + "|11|mt_1_0|0.50"}},
        TableCase{"summary-input-size",
                  {"Application|Tasks|Min|Q1|Median|Q3|Max", kEvil + "|1|2.00|2.00|2.00|2.00|2.00",
                   kMt + "|1|0.50|0.50|0.50|0.50|0.50", kScience + "|3|1.00|1.00|1.00|1.00|1.00"}},
        TableCase{"figures-output-size",
                  {"Application|Host|Task|output size (MB)", kEvil + "|12|" + kEvilTask + "|1.00",
                   kScience + "|11|sci_1_0|2.00", kScience + "|11|sci_5_0|1.00",
                   kScience + "|12|sci_2_0|-", kScience + "|12|sci_4_0|-", kMt + "|11|mt_1_0|-"}},
        // The 2-CPU application has no output size: no row of its own in the summary.
        TableCase{"summary-output-size",
                  {"Application|Tasks|Min|Q1|Median|Q3|Max", kEvil + "|1|1.00|1.00|1.00|1.00|1.00",
                   kScience + "|2|1.00|1.25|1.50|1.75|2.00"}},
        TableCase{"summary-unfinished",
                  {"Application|Running|Seen|Closed without final values", kMt + "|0|1|0",
                   kScience + "|1|0|1"}},
        TableCase{"figures-unfinished",
                  {"Application|Host|Task|Status|First seen (UTC)|Last seen (UTC)|Deadline "
                   "(UTC)|CPU time (s)|Elapsed (s)",
                   kScience + "|12|sci_3_0|running|2025-12-06 05:47:40|2025-12-06 "
                              "08:16:40|2025-12-07 05:46:40|-|-",
                   kScience + "|12|sci_4_0|closed, no final values|2025-12-06 05:47:40|2025-12-06 "
                              "05:48:40|2025-12-07 05:46:40|-|-",
                   kMt + "|11|mt_2_0|seen|2025-12-06 06:37:40|2025-12-06 06:37:40|2025-12-07 "
                         "05:46:40|-|-"}},
        TableCase{"page-header",
                  {"Generated|2027-01-15 08:00:00 UTC", "Database|/data/proj&lt;1&gt;.sqlite",
                   // From the collector's own task, the first row of all to start and the last
                   // to end.
                   "Cycles|2025-12-06 05:30:00 UTC to 2025-12-07 06:46:40 UTC", "Hosts|2 hosts"}},
        TableCase{"collector-tasks",
                  {"Host|Task|Status|First seen (UTC)|Last seen (UTC)|Seen for (h)|Elapsed "
                   "(s)|CPU time (s)|Peak working set (MB)",
                   "11|collector_1_0|closed|2025-12-06 05:30:00|2025-12-07 "
                   "06:46:40|25.28|90000.00|36.00|1000.00"}},
        // sci_5_0's third sample has no working set: that share holds no task there.
        TableCase{"figures-life-3-working-set", sampled_share_rows("MB", 1, 6)},
        TableCase{"figures-life-3-cpu-time", sampled_share_rows("s", 1)},
        TableCase{"figures-life-3-slot-disk", sampled_share_rows("MB", 0.1)},
        TableCase{"hosts-table",
                  {"Host|Processor|CPUs (client)|CPUs (system)|Measured MHz|First seen "
                   "(UTC)|Last seen (UTC)|Tasks observed|Display devices|GPUs",
                   "11|Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz|12|12|3192|2025-12-06 "
                   "05:46:40|2025-12-07 05:46:40|4|GP104 [GeForce GTX 1080] "
                   "<small>PCI\\VEN_10DE&amp;DEV_1B80&amp;SUBSYS_33011462&amp;REV_A1</small>|"
                   "NVIDIA #0 NVIDIA GeForce GTX 1080, 20 compute units, 1733 MHz",
                   "12|AMD &lt;Ryzen&gt; &amp; &quot;Co&quot; &#39;x&#39;|8|16|-|2025-12-06 "
                   "05:46:40|2025-12-06 08:33:20|4|-|-"}}),
    [](const testing::TestParamInfo<TableCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
      // figures-cpu-efficiency becomes figures_cpu_efficiency.
      std::string name = info.param.table_id;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

TEST(ReportPage, FixtureDrawsEveryPlotOnceWithEscapedLabels) {
  const std::string page = page_of(fixture_rows());
  // Seven plots that cover the whole page, the ones the shape cases below name, and three over the
  // life of the one application with samples.
  EXPECT_EQ(10u, count_of(page, "<svg "));
  for (const char* id : kPlotIds) {
    EXPECT_EQ(1u, count_of(page, std::string("<svg id=\"") + id + "\" class=\"plot\"")) << id;
  }
  // Only the third application, by name, has samples.
  for (const char* id :
       {"plot-life-3-working-set", "plot-life-3-cpu-time", "plot-life-3-slot-disk"}) {
    // The 3 is the application's place in the order of the labels: the hostile one, then the one
    // with (mt), then science.
    EXPECT_EQ(1u, count_of(page, std::string("<svg id=\"") + id + "\" class=\"plot\"")) << id;
  }
  // One sentence each for the two applications without samples. The collector's task has a sample
  // too, but it gets neither a heading nor a plot in that section.
  EXPECT_EQ((std::vector<std::string>{"no samples", "no samples"}), empty_notes(page));
  EXPECT_EQ(1u, count_of(page, "<h3>" + kEvil + "</h3>\n<p class=\"empty\">no samples</p>"));
  EXPECT_EQ(1u, count_of(page, "<h3>" + kScience + "</h3>\n<p>2 tasks with samples.</p>"));
  // Of the nine rows in the fixture, task 9 belongs to the collector and is counted apart, which
  // leaves six closed (1, 2, 3, 6, 7 and 8), one running (4) and one seen (5).
  EXPECT_EQ(1u, count_of(page,
                         "<p id=\"overview\">2 hosts. 8 tasks observed, and 1 of the collector "
                         "itself. The tasks observed: 6 closed, 1 running, 1 seen.</p>"));
  // The hostile application is a row of the four strip plots, its full name as the row's title.
  EXPECT_EQ(4u, count_of(page, "<title>" + kEvil + "</title>"));
  // Each piece would turn up if one of the names reached the page unescaped: the processor of host
  // 12, the application, its friendly name and the task. The whole page is searched, so plots and
  // tables are covered alike.
  for (const char* raw : {"<Ryzen>", "<b>", "<co>", "'x'", "task<"}) {
    EXPECT_EQ(0u, count_of(page, raw)) << raw;
  }
  // The plots have title elements of their own, so the count is for the page's exact title.
  EXPECT_EQ(1u, count_of(page, "<title>Collector report</title>"));
  // The page must stand alone, without links, scripts or anything to load. Even a namespace
  // address on an svg element would break this check.
  EXPECT_EQ(0u, count_of(page, "://"));
  EXPECT_EQ(0u, count_of(page, "<script"));
  EXPECT_EQ(0u, count_of(page, "src="));
  EXPECT_EQ(0u, count_of(page, "href"));
}

struct ShapeCase {
  const char* name;
  // Run straight after the schema, on a database with no other rows; it may be empty.
  std::string rows_sql;
  // In page order and with repeats, since several sections can give the same sentence.
  std::vector<std::string> notes;
  // In the order of kPlotIds, because the test collects the ids it finds by going through that
  // list.
  std::vector<std::string> plot_ids;
  // The inside of the overview paragraph, whole, so singular and plural forms are checked as well.
  std::string overview;
};

class PageShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(PageShape, SaysWhatThereIsNothingToDraw) {
  const std::string page = page_of(GetParam().rows_sql);
  EXPECT_EQ(GetParam().notes, empty_notes(page));
  std::vector<std::string> ids;
  for (const char* id : kPlotIds) {
    // An id drawn twice is left out just like a missing one, so either mistake shows in the
    // comparison below.
    if (count_of(page, std::string("<svg id=\"") + id + "\"") == 1) ids.push_back(id);
  }
  EXPECT_EQ(GetParam().plot_ids, ids);
  // Counts the plots whose ids are not in kPlotIds too. The plots over a task's life carry an
  // application's number in their id, and this is what proves them absent.
  EXPECT_EQ(GetParam().plot_ids.size(), count_of(page, "<svg "));
  EXPECT_EQ(1u, count_of(page, "<p id=\"overview\">" + GetParam().overview + "</p>"));
  EXPECT_EQ(1u, count_of(page, "<title>Collector report</title>"));
}

// The sentences follow the page: CPU efficiency, working set, turnaround, input size, output size,
// samples, unfinished tasks, the collector's own, hosts. A section with something to draw drops
// out of the list, which is why only_running has six about closed tasks and then goes on to the
// collector. Several cases insert no host row and still expect one host, known from its tasks
// alone. The part about tasks never tracked appears only when there are some.
INSTANTIATE_TEST_SUITE_P(
    Report, PageShape,
    testing::Values(
        ShapeCase{"empty",
                  "",
                  {"no tasks", "no tasks", "no tasks", "no tasks", "no tasks", "no tasks",
                   "no tasks", "no task of the collector itself", "no hosts"},
                  {},
                  "0 hosts. 0 tasks observed, and 0 of the collector itself. The tasks observed: "
                  "0 closed, 0 running, 0 seen."},
        ShapeCase{"only_running",
                  "INSERT INTO task (host_id, project, name, status) VALUES "
                  "(5, 'P', 'a_0', 'running'), (5, 'P', 'b_0', 'seen');",
                  {"no closed tasks", "no closed tasks", "no closed tasks", "no closed tasks",
                   "no closed tasks", "no closed tasks", "no task of the collector itself"},
                  {"plot-unfinished", "plot-hosts"},
                  "1 host. 2 tasks observed, and 0 of the collector itself. The tasks observed: "
                  "0 closed, 1 running, 1 seen."},
        // Closed with every value NULL: each plot says so, the task is listed as unfinished.
        ShapeCase{"closed_without_values",
                  "INSERT INTO host (host_id) VALUES (3);"
                  "INSERT INTO task (host_id, project, name, status) VALUES "
                  "(3, 'P', 'a_0', 'closed');",
                  {"no closed task with its CPU and elapsed times",
                   "no closed task with a working set sample",
                   "no closed task with its received time and deadline",
                   "no closed task with its input size", "no closed task with its output size",
                   "no samples", "no task of the collector itself"},
                  {"plot-unfinished", "plot-hosts"},
                  "1 host. 1 task observed, and 0 of the collector itself. The tasks observed: 1 "
                  "closed, 0 running, 0 seen."},
        ShapeCase{"all_finished",
                  "INSERT INTO task (host_id, project, name, status, cpu_time, elapsed_time, "
                  "peak_working_set, received, deadline, last_seen, input_bytes, output_bytes) "
                  "VALUES (3, 'P', 'a_0', 'closed', 1, 2, 3, 4, 5, 6, 7, 8);",
                  {"no samples", "no tasks still running or without final values",
                   "no task of the collector itself"},
                  {"plot-cpu-efficiency", "plot-peak-working-set", "plot-turnaround",
                   "plot-input-size", "plot-output-size", "plot-hosts"},
                  "1 host. 1 task observed, and 0 of the collector itself. The tasks observed: 1 "
                  "closed, 0 running, 0 seen."},
        // A task known only from its unseen record, with nothing but its outcome: counted, in no
        // plot of closed or unfinished tasks.
        ShapeCase{
            "only_unseen",
            "INSERT INTO task (host_id, project, name, status, exit_status, "
            "outcome_source) VALUES (3, 'P', 'a_0', 'unseen', 203, 'history');",
            {"no closed tasks", "no closed tasks", "no closed tasks", "no closed tasks",
             "no closed tasks", "no closed tasks", "no tasks still running or without final values",
             "no task of the collector itself"},
            {"plot-hosts"},
            "1 host. 1 task observed, and 0 of the collector itself. The tasks observed: 0 "
            "closed, 0 running, 0 seen, 1 never tracked (unseen)."},
        // The collector's own tasks alone, one still running, one without its outcome: no task
        // observed, nothing unfinished, no outcome; its host observed none.
        ShapeCase{
            "only_the_collector",
            "INSERT INTO task (host_id, project, name, application, status, cpu_time, "
            "elapsed_time, outcome_source) VALUES "
            "(3, 'P', 'c_0', 'collector', 'closed', 1, 100, 'none'),"
            "(3, 'P', 'c_1', 'collector', 'running', NULL, NULL, NULL);"
            "INSERT INTO task_sample VALUES (1, 0, 1, 1, 1, 1);",
            {"no tasks", "no tasks", "no tasks", "no tasks", "no tasks", "no tasks", "no tasks"},
            {"plot-hosts"},
            "1 host. 0 tasks observed, and 2 of the collector itself. The tasks observed: "
            "0 closed, 0 running, 0 seen."}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// How tasks ended, per application, from the outcome columns: the tracked task's outcome beside
// its closing values, and the tasks never tracked, whatever the client still knew of them.
TEST(ReportPage, CountsHowTasksEndedPerApplication) {
  // Six tasks, one for each way an outcome can be recorded. The expected tables read state 3 as a
  // compute error, 6 as aborted and 7 as a failed upload. c_0 and d_0 have a source but no state,
  // f_0 has no source at all, and e_0 has no application.
  const std::string page = page_of(
      "INSERT INTO task (host_id, project, name, application, friendly_name, resources, "
      "cpu_time, elapsed_time, status, outcome_state, exit_status, outcome_cpu_time, "
      "outcome_elapsed_time, outcome_source) VALUES "
      "(3, 'P', 'a_0', 'app', 'App', '1 CPUs', 1, 2, 'closed', 3, -161, 1, 2, 'state'),"
      "(3, 'P', 'b_0', 'app', 'App', NULL, NULL, NULL, 'unseen', 6, 203, 0, 0, 'list'),"
      "(3, 'P', 'c_0', 'app', 'App', NULL, NULL, NULL, 'unseen', NULL, 0, 5, 6, 'history'),"
      "(3, 'P', 'd_0', 'app', 'App', '1 CPUs', NULL, NULL, 'closed', NULL, NULL, NULL, NULL, "
      "'none'),"
      "(3, 'P', 'e_0', NULL, NULL, NULL, NULL, NULL, 'unseen', 7, 0, 1, 1, 'state'),"
      "(3, 'P', 'f_0', 'app', 'App', '1 CPUs', 1, 2, 'closed', NULL, NULL, NULL, NULL, NULL);");
  // The last column overlaps the others: b_0 counts as aborted and as never tracked, c_0 as state
  // unknown and as never tracked. So the App row holds four outcomes, a_0 to d_0, and its 2 at the
  // end adds no further tasks. f_0, with no outcome source, is in no column.
  EXPECT_EQ(table_rows(page, "summary-outcomes"),
            (std::vector<std::string>{
                "Application|Compute error|Aborted|Upload failed|Uploaded|State unknown|Never "
                "tracked",
                "P: (application not recorded)|0|0|1|0|0|1", "P: App (app)|1|1|0|0|2|2"}));
  // A missing state or exit status is a dash, while an exit status of 0 is shown as 0. d_0 is
  // listed because "none" is a recorded source; f_0, where the source is NULL, has no row.
  EXPECT_EQ(table_rows(page, "figures-outcomes"),
            (std::vector<std::string>{
                "Application|Host|Task|Status|Outcome|Exit status|Source",
                "P: (application not recorded)|3|e_0|unseen|upload failed|0|state",
                "P: App (app)|3|a_0|closed|compute error|-161|state",
                "P: App (app)|3|b_0|unseen|aborted|203|list",
                "P: App (app)|3|c_0|unseen|-|0|history", "P: App (app)|3|d_0|closed|-|-|none"}));
  // Closed are a_0, d_0 and f_0, whether or not an outcome is known; unseen are b_0, c_0 and e_0.
  EXPECT_EQ(1u, count_of(page,
                         "<p id=\"overview\">1 host. 6 tasks observed, and 0 of the collector "
                         "itself. The tasks observed: 3 closed, 0 running, 0 seen, 3 never tracked "
                         "(unseen).</p>"));
  // The closed tasks' CPU efficiency counts the two with their times, not the others.
  EXPECT_EQ(table_rows(page, "summary-cpu-efficiency").size(), 2u);
}

// A database collector_ingest made before the outcome columns reads as one without outcomes.
TEST(ReportPage, ADatabaseWithoutTheOutcomeColumnsHasNoOutcomes) {
  // The columns are dropped after the rows are inserted, as the statements run in the order of the
  // text. This gives an older table that still holds all the fixture's tasks.
  std::string rows = fixture_rows();
  for (const char* column : {"outcome_state", "exit_status", "outcome_cpu_time",
                             "outcome_elapsed_time", "outcome_source"}) {
    rows += std::string("ALTER TABLE task DROP COLUMN ") + column + ";";
  }
  // page_of also expects the loading to succeed without an error text, so a query that insists on
  // one of the dropped columns fails the test here.
  const std::string page = page_of(rows);
  // table_rows returns nothing at all only when the table is absent; a table with just its
  // headings would still give one row.
  EXPECT_EQ(table_rows(page, "summary-outcomes"), std::vector<std::string>{});
  // The same sentence as with the columns present: the counts come from the status, which the
  // older table has too.
  EXPECT_EQ(1u, count_of(page,
                         "<p id=\"overview\">2 hosts. 8 tasks observed, and 1 of the collector "
                         "itself. The tasks observed: 6 closed, 1 running, 1 seen.</p>"));
}

}  // namespace
}  // namespace collector::report

namespace collector::report {
namespace {

struct SizeUnitCase {
  const char* name;
  // Pasted into the INSERT as it stands, so it can be a number or the word NULL.
  const char* first_bytes;  // SQL values of two closed tasks' input sizes
  const char* second_bytes;
  // The unit is part of the last heading, so a wrong choice of unit shows in the first row
  // already.
  std::vector<std::string> rows;
};

class ReportSizeUnit : public testing::TestWithParam<SizeUnitCase> {};

// Sizes are shown in the unit of the largest, so that neither tiny nor huge files read as 0.00.
TEST_P(ReportSizeUnit, FollowsTheLargestSize) {
  // Both tasks are closed and of one application, so they end up in the same table, a_0 before
  // b_0. With no friendly name the label is just "P: app".
  const std::string page = page_of(
      std::string("INSERT INTO task (host_id, project, name, application, status, input_bytes) "
                  "VALUES (1, 'P', 'a_0', 'app', 'closed', ") +
      GetParam().first_bytes + "), (1, 'P', 'b_0', 'app', 'closed', " + GetParam().second_bytes +
      ");");
  EXPECT_EQ(GetParam().rows, table_rows(page, "figures-input-size"));
}

// The unit changes at each factor of 1024, and the largest size decides for both rows. 1023 stays
// in bytes, written without decimals, while 2048 is 2.00 KB and takes 1024 along as 1.00. A NULL
// has no say in the choice and is shown as a dash. 536870912 would be 512 MB alone, but beside
// 1610612736, which is 1.50 GB, it reads 0.50.
INSTANTIATE_TEST_SUITE_P(Report, ReportSizeUnit,
                         testing::Values(SizeUnitCase{"bytes",
                                                      "500",
                                                      "1023",
                                                      {"Application|Host|Task|input size (bytes)",
                                                       "P: app|1|a_0|500", "P: app|1|b_0|1023"}},
                                         SizeUnitCase{"kilobytes",
                                                      "2048",
                                                      "1024",
                                                      {"Application|Host|Task|input size (KB)",
                                                       "P: app|1|a_0|2.00", "P: app|1|b_0|1.00"}},
                                         SizeUnitCase{"megabytes",
                                                      "3145728",
                                                      "NULL",
                                                      {"Application|Host|Task|input size (MB)",
                                                       "P: app|1|a_0|3.00", "P: app|1|b_0|-"}},
                                         SizeUnitCase{"gigabytes",
                                                      "1610612736",
                                                      "536870912",
                                                      {"Application|Host|Task|input size (GB)",
                                                       "P: app|1|a_0|1.50", "P: app|1|b_0|0.50"}}),
                         [](const testing::TestParamInfo<SizeUnitCase>& info) {
                           // The case names are plain words already, so they need no replacing as
                           // the table ids above do.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace collector::report

namespace collector::report {
namespace {

// A project's thousands of tasks: each raw table lists the first of them and says where the
// others are, so that the page stays one a browser opens.
TEST(ReportPage, ARawTableListsTheFirstTwoThousandTasks) {
  // The recursive query counts from 1 to 2001, one task more than a raw table lists, which is the
  // smallest number that brings up the note. The tasks are t1 to t2001, all closed and with both
  // times, so none of them is listed as unfinished.
  std::string page = page_of(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001) "
      "INSERT INTO task (host_id, project, name, application, friendly_name, resources, cpu_time, "
      "elapsed_time, status, closing_records) "
      "SELECT 1, 'P', 't' || i, 'a', 'A', '1 CPUs', 1.0, 2.0, 'closed', 1 FROM n;");
  std::vector<std::string> rows = table_rows(page, "figures-cpu-efficiency");
  ASSERT_EQ(rows.size(), 2001u);  // the headings and 2000 tasks
  // 1 second of CPU time in 2 seconds on one CPU is an efficiency of 0.500.
  EXPECT_EQ(rows[1], "P: A (a)|1|t1|1.00|2.00|1 CPUs|1|0.500");
  // The text gives the full number of tasks beside the number listed, so a reader can see that
  // just one is left out.
  const std::string note =
      "<p class=\"empty\">The first 2000 of 2001 tasks; the others are in the database's task "
      "table.</p>";
  size_t notes = 0;
  // The search moves on by one character after each find, which is enough because the note cannot
  // overlap itself. The tasks have no sizes and no deadline, yet those tables carry the note as
  // well: the limit counts the tasks listed, not the values present.
  for (size_t at = page.find(note); at != std::string::npos; at = page.find(note, at + 1)) {
    ++notes;
  }
  EXPECT_EQ(notes, 5u);  // CPU efficiency, working set, turnaround, input and output sizes
}

}  // namespace
}  // namespace collector::report
