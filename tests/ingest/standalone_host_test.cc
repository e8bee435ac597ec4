// Out files of collector runs outside a client ("-t"): their host facts are fixed (host id 1,
// processor "cpu", 5 and 4 CPUs), so each file is a host of its own, the negative of its file id,
// marked standalone; a real host whose id is 1 stays host 1. The files are those of real
// standalone runs against Debian's client: one with no task to follow, two that followed the
// sandbox's two tasks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/table_rows.h"
#include "sandbox/file_text.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"

namespace collector::ingest {
namespace {

constexpr int64_t kNow = 1800000000;

std::string fixture(const std::string& name) {
  return read_file(fixtures_dir() + "/outfile/" + name);
}

std::string first_lines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

std::string inserted_after(std::string text, const std::string& line, const std::string& added) {
  size_t at = text.find(line + "\n");
  return text.insert(at + line.size() + 1, added);
}

// The second run that followed tasks, as it would read on a machine with a display device and a
// GPU, and a report of new tasks at its end: every table that holds host ids gets rows from it.
std::string other_run_with_devices() {
  std::string text = inserted_after(fixture("standalone_tasks_other_out"), "p_model;cpu;5;4",
                                    "edd;PCI\\VEN_1234&DEV_1111&SUBSYS_11001af4&REV_02;QEMU VGA\n"
                                    "GPU;NVIDIA;0;Tesla T4;-1;40;1590\n");
  return inserted_after(text, "12:20:46 (4901): cycle12",
                        "1797596446;New_wu;Sandbox;science|Science;2\n");
}

// The number of rows of each table per host id: "table|host|rows".
constexpr const char* kRowsPerHost = R"(
  SELECT 'host', host_id, COUNT(*) FROM host GROUP BY host_id
  UNION ALL SELECT 'display_device', host_id, COUNT(*) FROM display_device GROUP BY host_id
  UNION ALL SELECT 'gpu', host_id, COUNT(*) FROM gpu GROUP BY host_id
  UNION ALL SELECT 'collector_run', host_id, COUNT(*) FROM collector_run GROUP BY host_id
  UNION ALL SELECT 'project_host', host_id, COUNT(*) FROM project_host GROUP BY host_id
  UNION ALL SELECT 'task', host_id, COUNT(*) FROM task GROUP BY host_id
  UNION ALL SELECT 'new_tasks', host_id, COUNT(*) FROM new_tasks GROUP BY host_id
  UNION ALL SELECT 'app_download', host_id, COUNT(*) FROM app_download GROUP BY host_id
  UNION ALL SELECT 'source_file', host_id, COUNT(*) FROM source_file GROUP BY host_id
  ORDER BY 1, 2)";

struct Case {
  const char* name;
  std::vector<std::string> files;  // loaded in this order, each from a path of its own
  std::vector<std::string> hosts;  // the host table
  std::vector<std::string> rows_per_host;
  std::vector<std::string> tasks;  // host, name, status, closing records
  std::vector<std::string> runs;   // file, start line, host, cycles, ended
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The hosts of the first run that followed tasks, as its file alone gives them (file id 1).
const std::vector<std::string> kTasksRunHost = {"-1|cpu|5|4|2101|1797596234|1797596272|1"};
const std::vector<std::string> kTasksRunRows = {"app_download|-1|1", "collector_run|-1|1",
                                                "host|-1|1",         "project_host|-1|1",
                                                "source_file|-1|1",  "task|-1|2"};
const std::vector<std::string> kTasksRunTasks = {"-1|job_a_0|closed|1", "-1|job_b_0|closed|1"};
const std::vector<std::string> kTasksRunRuns = {"1|1|-1|20|1"};

class StandaloneHost : public testing::TestWithParam<Case> {};

TEST_P(StandaloneHost, EachFileOfARunOutsideAClientIsAHostOfItsOwn) {
  const Case& c = GetParam();
  TempDir dir;
  Database db = open_db(dir.file("db.sqlite"));
  for (size_t i = 0; i < c.files.size(); ++i) {
    std::string path = dir.file("out_" + std::to_string(i));
    write_file(path, c.files[i]);
    LoadReport report = load_file(db, path, kNow);
    EXPECT_EQ(report.outcome, LoadReport::Outcome::kLoaded) << i << ": " << report.error;
    EXPECT_EQ(report.problems, std::vector<std::string>{}) << i;
  }
  EXPECT_EQ(rows(db, "SELECT * FROM host ORDER BY host_id"), c.hosts);
  EXPECT_EQ(rows(db, kRowsPerHost), c.rows_per_host);
  EXPECT_EQ(rows(db,
                 "SELECT host_id, name, status, closing_records FROM task "
                 "ORDER BY host_id, name"),
            c.tasks);
  EXPECT_EQ(rows(db,
                 "SELECT file_id, start_line, host_id, cycles, ended FROM collector_run "
                 "ORDER BY run_id"),
            c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Files, StandaloneHost,
    testing::Values(
        // Its three cycles followed nothing: no time is known of the host. The run ended, but
        // its file holds no record of the end (the collector marks it in its cache alone), so
        // the run is not known as ended.
        Case{"ARunThatFollowedNoTask",
             {fixture("standalone_idle_out")},
             {"-1|cpu|5|4|2099|-|-|1"},
             {"collector_run|-1|1", "host|-1|1", "source_file|-1|1"},
             {},
             {"1|1|-1|3|0"}},
        // The same tasks of the same project on two machines: two hosts, two tasks each.
        Case{"TwoRunsOnTwoMachines",
             {fixture("standalone_tasks_out"), other_run_with_devices()},
             {"-2|cpu|5|4|2101|1797596424|1797596446|1", kTasksRunHost[0]},
             {"app_download|-2|1", "app_download|-1|1", "collector_run|-2|1", "collector_run|-1|1",
              "display_device|-2|1", "gpu|-2|1", "host|-2|1", "host|-1|1", "new_tasks|-2|1",
              "project_host|-2|1", "project_host|-1|1", "source_file|-2|1", "source_file|-1|1",
              "task|-2|2", "task|-1|2"},
             {"-2|job_a_0|closed|1", "-2|job_b_0|closed|1", kTasksRunTasks[0], kTasksRunTasks[1]},
             {kTasksRunRuns[0], "2|1|-2|12|1"}},
        // The first host of a project has id 1 too, with its own processor: it stays host 1,
        // apart from the run outside a client loaded beside it.
        Case{"ARealHostWhoseIdIsOne",
             {[] {
                std::string demo = fixture("demo_out");
                return demo.replace(demo.find("hostid;4242"), 11, "hostid;1");
              }(),
              fixture("standalone_idle_out")},
             {"-2|cpu|5|4|2099|-|-|1",
              "1|AMD EPYC [Family 25 Model 1 Stepping 1]|4|2|2447|1797514254|1797514374|0"},
             {"app_download|1|2", "collector_run|-2|1", "collector_run|1|1", "host|-2|1",
              "host|1|1", "new_tasks|1|1", "project_host|1|1", "source_file|-2|1",
              "source_file|1|1", "task|1|9"},
             {"1|observe_0|running|0", "1|sci_1_0|closed|1", "1|sci_2_0|closed|1",
              "1|sci_3_0|closed|1", "1|sci_4_0|closed|1", "1|sci_5_0|running|0",
              "1|sci_6_0|closed|1", "1|sci_7_0|running|0", "1|sci_8_0|running|0"},
             {"1|1|1|24|1", "2|1|-2|3|0"}},
        // Copies taken while the run wrote, then the whole file: one file, one host. The first
        // copy ends on the hostid record, before the processor record that tells whose it is.
        Case{"LongerCopiesOfOneRun",
             {first_lines(fixture("standalone_tasks_out"), 5),
              first_lines(fixture("standalone_tasks_out"), 17), fixture("standalone_tasks_out")},
             kTasksRunHost,
             kTasksRunRows,
             kTasksRunTasks,
             kTasksRunRuns}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace collector::ingest
