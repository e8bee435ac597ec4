// Runs of the collector outside a client ("-t") are hosts of their own in the database (host id
// -file id, standalone = 1): the page counts and lists them apart from the project's hosts, as
// "standalone run N", and keeps their tasks among the tasks observed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/report_fixture.h"

namespace collector::report {
namespace {

using report_test::count_of;
using report_test::page_of;
using report_test::table_rows;

// Host 21 of the project, the out files 3 and 5 of runs outside a client with the facts such a
// run writes, a task observed on each and the collector's own task on host 21.
const char* const kHosts = R"SQL(
INSERT INTO host VALUES (21, 'Intel(R) Xeon(R) CPU', 8, 8, 2400, 1765000000, 1765003600, 0),
                        (-3, 'cpu', 5, 4, NULL, 1765001000, 1765001600, 1),
                        (-5, 'cpu', 5, 4, NULL, 1765002000, 1765002900, 1);
INSERT INTO task (host_id, project, name, application, resources, cpu_time, elapsed_time,
                  status) VALUES
 (21, 'P', 's_1', 'app', '1 CPUs', 50, 100, 'closed'),
 (-3, 'P', 't_1', 'app', '1 CPUs', 30, 100, 'closed'),
 (-5, 'P', 't_2', 'app', '1 CPUs', 90, 100, 'closed'),
 (21, 'P', 'c_1', 'collector', '0.01 CPUs', 1, 100, 'closed');
)SQL";

TEST(ReportStandaloneRuns, AreListedAndCountedApartWithTheirTasksObserved) {
  const std::string page = page_of(kHosts);
  EXPECT_EQ(1u, count_of(page,
                         "<p id=\"overview\">1 host and 2 standalone runs. 3 tasks observed, and 1 "
                         "of the collector itself. The tasks observed: 3 closed, 0 running, 0 "
                         "seen.</p>"));
  EXPECT_EQ(table_rows(page, "page-header")[3], "Hosts|1 host and 2 standalone runs");
  EXPECT_EQ(table_rows(page, "hosts-table"),
            (std::vector<std::string>{
                "Host|Processor|CPUs (client)|CPUs (system)|Measured MHz|First seen (UTC)|Last "
                "seen (UTC)|Tasks observed|Display devices|GPUs",
                "21|Intel(R) Xeon(R) CPU|8|8|2400|2025-12-06 05:46:40|2025-12-06 06:46:40|1|-|-"}));
  EXPECT_EQ(1u, count_of(page, "<h3>Standalone runs (collector -t)</h3>"));
  EXPECT_EQ(table_rows(page, "standalone-table"),
            (std::vector<std::string>{
                "Run|Processor|CPUs (client)|CPUs (system)|Measured MHz|First seen (UTC)|Last "
                "seen (UTC)|Tasks observed",
                "standalone run 3|cpu|5|4|-|2025-12-06 06:03:20|2025-12-06 06:13:20|1",
                "standalone run 5|cpu|5|4|-|2025-12-06 06:20:00|2025-12-06 06:35:00|1"}));
  // Their tasks are tasks observed: in the plots, named by their run.
  EXPECT_EQ(table_rows(page, "figures-cpu-efficiency"),
            (std::vector<std::string>{
                "Application|Host|Task|CPU time (s)|Elapsed (s)|Resources|CPUs|CPU efficiency",
                "P: app|standalone run 5|t_2|90.00|100.00|1 CPUs|1|0.900",
                "P: app|standalone run 3|t_1|30.00|100.00|1 CPUs|1|0.300",
                "P: app|21|s_1|50.00|100.00|1 CPUs|1|0.500"}));
  EXPECT_EQ(table_rows(page, "summary-cpu-efficiency")[1],
            "P: app|3|0.300|0.400|0.500|0.700|0.900");
  EXPECT_EQ(table_rows(page, "collector-tasks")[1], "21|c_1|closed|-|-|-|100.00|1.00|-");
}

// A database collector_ingest made before the standalone column has no run outside a client.
TEST(ReportStandaloneRuns, ADatabaseWithoutTheColumnHasNone) {
  const std::string page =
      page_of(std::string(kHosts) + "ALTER TABLE host DROP COLUMN standalone;");
  EXPECT_EQ(1u, count_of(page, "<p id=\"overview\">3 hosts. 3 tasks observed"));
  EXPECT_EQ(table_rows(page, "standalone-table"), std::vector<std::string>{});
  std::vector<std::string> hosts = table_rows(page, "hosts-table");
  ASSERT_EQ(hosts.size(), 4u);
  EXPECT_EQ(hosts[1].substr(0, 7), "-5|cpu|");
  EXPECT_EQ(hosts[2].substr(0, 7), "-3|cpu|");
}

// Runs outside a client alone, as in the sandbox's demo: no host of the project, their tasks
// in the plots.
TEST(ReportStandaloneRuns, AloneStillShowTheirTasks) {
  const std::string page = page_of(
      "INSERT INTO host (host_id, p_model, standalone) VALUES (-1, 'cpu', 1);"
      "INSERT INTO task (host_id, project, name, application, cpu_time, elapsed_time, status) "
      "VALUES (-1, 'P', 't_1', 'app', 30, 100, 'closed');");
  EXPECT_EQ(1u, count_of(page, "<p id=\"overview\">0 hosts and 1 standalone run. 1 task observed"));
  EXPECT_EQ(1u, count_of(page, "<p class=\"empty\">no hosts of the project</p>"));
  EXPECT_EQ(0u, count_of(page, "<svg id=\"plot-hosts\""));
  EXPECT_EQ(table_rows(page, "figures-cpu-efficiency")[1],
            "P: app|standalone run 1|t_1|30.00|100.00|-|1|0.300");
}

}  // namespace
}  // namespace collector::report
