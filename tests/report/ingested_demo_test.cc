// The page drawn from what collector_ingest loaded of a demo run's out file: every task of the
// collector's records is on it once, with the figures of its records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tests/report/report_fixture.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"
#include "tools/report/report_data.h"
#include "tools/report/report_page.h"

namespace collector::report {
namespace {

using report_test::table_rows;

TEST(IngestedDemo, ThePageShowsEveryTaskOfTheRecordsOnce) {
  TempDir dir;
  const std::string db_path = dir.file("project.sqlite");
  {
    std::string error;
    std::optional<ingest::Database> db = ingest::Database::open(db_path, &error);
    ASSERT_TRUE(db) << error;
    ingest::LoadReport load =
        ingest::load_file(*db, fixtures_dir() + "/outfile/demo_out", 1800000000);
    ASSERT_EQ(load.outcome, ingest::LoadReport::Outcome::kLoaded) << load.error;
  }
  ReportData data;
  std::string error;
  ASSERT_TRUE(load_report_data(db_path, &data, &error)) << error;
  const std::string page = render_report_page(data, {db_path, 1800000000});

  // The five science tasks the records close, with their duree record's CPU and elapsed times.
  const std::string science = "Sandbox: Science (science)|4242|";
  EXPECT_EQ(table_rows(page, "figures-cpu-efficiency"),
            (std::vector<std::string>{
                "Application|Host|Task|CPU time (s)|Elapsed (s)|Resources|CPUs|CPU efficiency",
                science + "sci_1_0|14.87|57.40|1 CPUs|1|0.259",
                science + "sci_2_0|20.08|65.49|1 CPUs|1|0.307",
                science + "sci_3_0|10.07|37.31|1 CPUs|1|0.270",
                science + "sci_4_0|15.05|53.42|2 CPUs|2|0.141",
                science + "sci_6_0|10.08|41.29|1 CPUs|1|0.244"}));
  // The three still running when the run ended; the collector's own task apart.
  std::vector<std::string> unfinished = table_rows(page, "figures-unfinished");
  ASSERT_EQ(unfinished.size(), 4u);
  std::vector<std::string> names;
  for (size_t i = 1; i < unfinished.size(); ++i) {
    std::string row = unfinished[i];
    size_t task = row.find("|4242|") + 6;
    names.push_back(row.substr(task, row.find('|', task) - task) + " " +
                    row.substr(row.find('|', task) + 1, 7));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"sci_5_0 running", "sci_7_0 running", "sci_8_0 running"}));
  std::vector<std::string> own = table_rows(page, "collector-tasks");
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[1].substr(0, own[1].find("|20")), "4242|observe_0|running");
  EXPECT_EQ(table_rows(page, "hosts-table").size(), 2u);
}

}  // namespace
}  // namespace collector::report
