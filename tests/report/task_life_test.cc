// The samples over each task's life: where a sample falls among the shares of a task's life,
// each task counted once per share with the mean of its samples there, the 10th and 90th
// percentiles across tasks, and a section whose size does not follow the number of tasks.
#include "tools/report/task_life.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tests/report/report_fixture.h"
#include "tools/common/sqlite_db.h"
#include "tools/report/distribution.h"
#include "tools/report/sample_bins.h"

namespace collector::report {
namespace {

using report_test::count_of;
using report_test::schema_sql;
using report_test::table_rows;

TEST(ReportTaskLife, EachSampleSitsAtTheMiddleOfItsShare) {
  struct Case {
    size_t index, count, bins, bin;
  } cases[] = {
      {0, 1, 20, 10},    // alone: the middle of the life
      {0, 4, 20, 2},     // at 12.5%
      {3, 4, 20, 17},    // at 87.5%
      {0, 8, 20, 1},     // at 6.25%
      {7, 8, 20, 18},    // at 93.75%
      {0, 50, 20, 0},    // at 1%
      {49, 50, 20, 19},  // at 99%
      {1, 40, 20, 0},    // at 3.75%
      {2, 40, 20, 1},    // at 6.25%
      {1, 2, 4, 3},      // at 75%: the start of the last of four shares
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.bin, life_bin(c.index, c.count, c.bins)) << c.index << " of " << c.count;
  }
}

// Four shares: the 4 samples of one task one in each, the 8 of the other two in each, their
// mean counted once; a sample without a value leaves the other of its share alone.
TEST(ReportTaskLife, ATaskCountsOncePerShareWithTheMeanOfItsSamples) {
  LifeBins life;
  add_task_life({{10, 1, 100}, {20, 2, 200}, {30, 3, 300}, {40, 4, 400}}, 4, &life);
  add_task_life({{1, 1, 1},
                 {2, 2, std::nullopt},
                 {3, 3, 3},
                 {4, 4, 4},
                 {5, 5, 5},
                 {6, 6, 6},
                 {7, 7, 7},
                 {8, 8, 8}},
                4, &life);
  add_task_life({}, 4, &life);  // no samples: not a task of the bins
  EXPECT_EQ(2u, life.tasks);
  using Bins = std::vector<std::vector<double>>;
  EXPECT_EQ((Bins{{10, 1.5}, {20, 3.5}, {30, 5.5}, {40, 7.5}}), life.values[kWorkingSetLife]);
  EXPECT_EQ((Bins{{1, 1.5}, {2, 3.5}, {3, 5.5}, {4, 7.5}}), life.values[kCpuTimeLife]);
  EXPECT_EQ((Bins{{100, 1}, {200, 3.5}, {300, 5.5}, {400, 7.5}}), life.values[kSlotDiskLife]);
}

TEST(ReportTaskLife, SpreadBetweenRanks) {
  struct Case {
    std::vector<double> values;
    std::vector<double> figures;  // count, p10, median, p90
  } cases[] = {
      {{}, {0, 0, 0, 0}},
      {{7}, {1, 7, 7, 7}},
      {{10, 1.5}, {2, 2.35, 5.75, 9.15}},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {10, 1.9, 5.5, 9.1}},
  };
  for (const Case& c : cases) {
    Spread s = spread_of(c.values);
    std::vector<double> figures = {static_cast<double>(s.count), s.p10, s.median, s.p90};
    ASSERT_EQ(c.figures.size(), figures.size());
    for (size_t i = 0; i < figures.size(); ++i) EXPECT_DOUBLE_EQ(c.figures[i], figures[i]) << i;
  }
}

// A database of `tasks` closed tasks of one application, task k with 5 + (37 k mod 46) samples
// (5 to 50) whose values vary from task to task: one prepared INSERT per table, each run once
// in one transaction.
std::string section_of(int64_t tasks) {
  TempDir dir;
  const std::string path = dir.file("project.sqlite");
  {
    std::optional<sqlite::Connection> db;
    EXPECT_TRUE(
        sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db).ok());
    EXPECT_EQ(SQLITE_OK, db->exec(schema_sql()));
    // A database thrown away after the test: nothing to sync to the disk.
    EXPECT_EQ(SQLITE_OK, db->exec("PRAGMA synchronous = OFF"));
    sqlite::Transaction writing = sqlite::Transaction::begin(*db);
    sqlite::Statement task(db->handle(),
                           "WITH RECURSIVE k(id) AS (SELECT 1 UNION ALL SELECT id + 1 FROM k "
                           "WHERE id < :tasks) "
                           "INSERT INTO task (task_id, host_id, project, name, application, "
                           "friendly_name, status) "
                           "SELECT id, 1, 'P', 't' || id, 'app', 'App', 'closed' FROM k");
    sqlite::Statement samples(
        db->handle(),
        "WITH RECURSIVE s(seq) AS (SELECT 0 UNION ALL SELECT seq + 1 FROM s WHERE seq < 49) "
        "INSERT INTO task_sample SELECT task_id, seq, "
        "(100 + task_id % 50 + seq) * 1048576.0, 60.0 * (seq + 1) * (1 + task_id % 3), "
        "60.0 * (seq + 1) * (1 + task_id % 3), 1024.0 * (10 + task_id % 7) "
        "FROM task CROSS JOIN s WHERE seq < 5 + (task_id * 37) % 46");
    EXPECT_EQ(SQLITE_DONE, task.bind(":tasks", tasks).run());
    EXPECT_EQ(SQLITE_DONE, samples.run());
    EXPECT_TRUE(writing.commit().ok());
  }
  ReportData data;
  std::string error;
  EXPECT_TRUE(load_report_data(path, &data, &error)) << error;
  return task_life_html(data);
}

// The section is made of the bins, whatever the number of tasks behind them: with 10,000 tasks
// it is as long as with 100 but for the digits of the counts and figures, within 10% (17,898
// and 18,020 bytes when this was written).
TEST(ReportTaskLife, TheSectionDoesNotGrowWithTheTasks) {
  const std::string hundred = section_of(100);
  const std::string ten_thousand = section_of(10000);
  EXPECT_EQ(1u, count_of(hundred, "<p>100 tasks with samples.</p>"));
  EXPECT_EQ(1u, count_of(ten_thousand, "<p>10000 tasks with samples.</p>"));
  EXPECT_EQ(3u, count_of(ten_thousand, "<svg "));
  std::vector<std::string> rows = table_rows(ten_thousand, "figures-life-1-working-set");
  ASSERT_EQ(rows.size(), kLifeBins + 1);
  EXPECT_EQ(rows[0], "Share of life|Tasks|P10 (MB)|Median (MB)|P90 (MB)");
  EXPECT_LE(ten_thousand.size(), hundred.size() * 11 / 10)
      << hundred.size() << " bytes with 100 tasks, " << ten_thousand.size() << " with 10000";
}

}  // namespace
}  // namespace collector::report
