// One task's whole life across cycles, as the collector sees it through the stand-in of the
// client: first sight, executing cycles with samples, output files appearing and vanishing,
// the upload, and the closing records once it has left the active list.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/cycle_driver.h"
#include "run/end_of_run.h"
#include "store/cache_file.h"
#include "support/run_fixture.h"
#include "support/state_builder.h"

namespace collector {
namespace {

// Plays the life of one task, wu1_0, through whole collector cycles and compares the complete
// output with the expected text. TaskLifeTest builds the client's answers: state() describes the
// client's files, executing() one active task, and step() joins both into what one cycle sees.
// Each test hands its steps to serve() in cycle order, sets cycle_target to their number, then
// calls run_cycles(). Cycles are 60 s apart, so cycle n runs at the start time plus 60 * (n - 1).
// Changes between cycles come from the on_sleep hook, which watches the simulated clock.
constexpr int32_t T = ObservedClientTest::kTestTime;
constexpr const char* kUrl = ObservedClientTest::kTestProjectUrl;
// The parts repeat what state() describes (project name, app names, platform, plan class), so a
// change there has to be made here too.
constexpr const char* kIdentity = "cpu;Proj;app|App;x86_64-pc-linux-gnu;plan";

std::string t(int offset) { return ObservedClientTest::time_text(offset); }

class TaskLifeTest : public ObservedClientTest {
 protected:
  // The sizes differ so that sums can be recognised in the output: the inputs give 100 + 250 = 350
  // in the download record, and the executable's 1000 shows up alone in the cache's Dl_app line.
  void SetUp() override {
    ObservedClientTest::SetUp();
    c_->settings.cycle_period = 60;
    project_file("in_a", 100);
    project_file("in_b", 250);
    project_file("app_exe", 1000);
  }

  void remove_project_file(const std::string& name) {
    // Removing a name that does not exist is no error here, so a misspelt one would go unnoticed
    // until the output is compared.
    std::filesystem::remove(project_dir_ + "/" + name);
  }

  // The final times are passed as text and stay zero until the task has finished computing; the
  // closing records then repeat them digit for digit.
  ClientStateSpec state(int result_state, const std::string& cpu = "0.000000",
                        const std::string& elapsed = "0.000000") {
    ClientStateSpec described;
    described.projects = {{kUrl, "Proj", 12}};
    described.apps = {{"app", "App"}};
    described.app_versions = {{"app", 100, "x86_64-pc-linux-gnu", "plan", {"app_exe"}}};
    described.workunits = {{"wu1", "app", {"in_a", "in_b"}}};
    described.results = {{"wu1_0", "wu1", kUrl, result_state, "plan", cpu, elapsed}};
    return described;
  }

  static ResultFields executing(double working_set, double cpu, double checkpoint) {
    ResultFields r;
    r.name = "wu1_0";
    r.wu_name = "wu1";
    r.project_url = kUrl;
    r.version_num = 100;
    r.plan_class = "plan";
    // The fractions check truncation to whole seconds: T - 50.5 is written as T - 51 and T +
    // 86400.9 as T + 86400.
    r.received_time = T - 50.5;
    r.report_deadline = T + 86400.9;
    r.state = 2;
    r.active_task = true;
    r.active_task_state = 1;
    r.slot = 0;
    r.elapsed_time = 0;
    r.estimated_cpu_time_remaining = 100000;  // a sample every 100 s
    r.working_set_size_smoothed = working_set;
    r.current_cpu_time = cpu;
    r.checkpoint_cpu_time = checkpoint;
    return r;
  }

  ScenarioStep step(std::vector<ResultFields> active, const ClientStateSpec& described) {
    ScenarioStep s;
    s.active_results = results_xml(active);
    s.files["client_state.xml"] = described.xml();
    return s;
  }
};

TEST_F(TaskLifeTest, FromFirstSightToTheClosingRecords) {
  ScenarioStep step1 = step({executing(1048576, 10.9, 5.0)}, state(2));
  // The occupation record counts in units of 1024 bytes: 2048 gives 2 and the 3072 of the third
  // step gives 3. The fifth step brings no slot file, and its sample is still 3.
  step1.files["slots/0/data"] = std::string(2048, 'd');
  ScenarioStep step2 = step({executing(2097152, 70.0, 60.0)}, state(2));
  // The fraction is there to be dropped: the conso record shows 3145728, and the check record
  // shows 130 for 130.5.
  ScenarioStep step3 = step({executing(3145728.7, 130.5, 120.0)}, state(2));
  step3.files["slots/0/data"] = std::string(3072, 'd');
  ScenarioStep step4 = step({executing(2097152, 190.0, 180.0)}, state(2));
  // Working sets of 2 GiB and more keep their whole value.
  ScenarioStep step5 = step({executing(3000000000.0, 250.0, 240.0)}, state(2));
  // Cycle 6: the task has left the active list while its output is uploading.
  ScenarioStep step6 = step({}, state(4, "123.456000", "130.500000"));
  ScenarioStep step7 = step({}, state(5, "123.456000", "130.500000"));
  serve({step1, step2, step3, step4, step5, step6, step7});

  // During the first wait the output files appear: N_0 and N_1 (empty), then N_1 goes and N_2
  // comes. During the sixth wait the upload ends: the files go and the state becomes 5.
  platform_.on_sleep = [&] {
    // The clock is compared for equality, so the wait has to stop exactly at these times. With
    // other sleep lengths a branch would be skipped and the upload total would change.
    if (platform_.clock == T + 10) {
      project_file("wu1_0_0", 100);
      project_file("wu1_0_1", 0);
    } else if (platform_.clock == T + 20) {
      remove_project_file("wu1_0_1");
      project_file("wu1_0_2", 50);
    } else if (platform_.clock == T + 310) {
      // The files vanish before the closing cycle, yet the upload record still totals 100 + 50 =
      // 150, so sizes must be remembered from earlier sightings.
      remove_project_file("wu1_0_0");
      remove_project_file("wu1_0_2");
      write_file(data_ + "/client_state.xml", state(5, "123.456000", "130.500000").xml());
    }
  };
  c_->settings.cycle_target = 7;
  run_cycles(*c_);

  std::string id = kIdentity;
  // Samples fall at T, T + 120 and T + 240, so the values of cycles 2 and 4 appear nowhere. Cycle
  // 6 writes only its heading, because state 4 does not close the task; every closing record
  // carries T + 360. The 5 in the run record matches the five cycles spent in the active list.
  EXPECT_EQ(out(),
            "PFX: cycle1\nhostid;1\np_model;cpu;5;4\n" + t(0) + ";delai;Proj;app|App;;" + t(-51) +
                ";" + t(86400) + "\n" + t(0) + ";resources;wu1_0;" + id + ";1 CPUs\n" + t(0) +
                ";active_project;Proj;cpu;5;2400;12\n"
                "projet;http://127.0.0.1/proj/;Proj\n"
                "PFX: cycle2\nPFX: cycle3\nPFX: cycle4\nPFX: cycle5\nPFX: cycle6\nPFX: cycle7\n" +
                t(360) + ";upload;" + id + ";150.000000;123.456000\n" + t(360) +
                ";download;Proj;app|App;350.000000;plan;123.456000\n" + t(360) + ";conso|wu1;" +
                id + ";1048576;3145728;3000000000\n" + t(360) + ";check|wu1;" + id +
                ";10|5;130|120;250|240\n" + t(360) + ";occupation;" + id + ";2;3;3\n" + t(360) +
                ";duree|wu1;" + id + ";123.456000;130.500000;\n" + t(360) + ";run;wu1_0;" + id +
                ";5;1 CPUs;\n");
  EXPECT_EQ(platform_.diagnostics_text(), "");

  // Every per-task entry is gone, in memory and in the cache the last checkpoint wrote.
  const TrackingState& tables = c_->tables;
  EXPECT_TRUE(tables.Result.empty());
  EXPECT_TRUE(tables.Delai.empty());
  EXPECT_TRUE(tables.Dir.empty());
  EXPECT_TRUE(tables.Nb_file_result.empty());
  EXPECT_TRUE(tables.Size_file_result.empty());
  EXPECT_TRUE(tables.Size_result.empty());
  EXPECT_TRUE(tables.Run.empty());
  EXPECT_TRUE(tables.Resources.empty());
  EXPECT_TRUE(tables.Ecart_releve.empty());
  EXPECT_TRUE(tables.Prochain_releve.empty());
  std::string in_a = project_dir_ + "/in_a";
  std::string in_b = project_dir_ + "/in_b";
  // What describes the project, application and input files outlives the task, as does its
  // New_wu_task line. The Commit line holds the size of the output file, so this also proves that
  // nothing was written after the last checkpoint.
  EXPECT_EQ(read_file("cache"), "File\t" + in_a + "\t100.000000\nFile\t" + in_b +
                                    "\t250.000000\n"
                                    "Dl_app\tapp\tProj;app|App;1000.000000\n"
                                    "Project\thttp://127.0.0.1/proj/\tProj\n"
                                    "New wu\tProj;app|App\t1\n"
                                    "Last_new_wu\t0\n"
                                    "App\tapp\tApp\n"
                                    "Platform\tapp_100\tx86_64-pc-linux-gnu\n"
                                    "Active_project\tProj\n"
                                    "New_wu_task\twu1_0\tProj;app|App\n"
                                    "Commit\tout\t7 " +
                                    t(360) + " " + std::to_string(read_file("out").size()) +
                                    " cycle\n");
}

// Samples are taken at one thousandth of the expected run time (here every 100 s, cycles every
// 60 s: at the first, third and fifth cycle), in 2023 as past 2038; the task ends in the sixth.
class SamplingInEveryYearTest : public TaskLifeTest,
                                public ::testing::WithParamInterface<int64_t> {};

TEST_P(SamplingInEveryYearTest, SamplesFollowTheirSpacing) {
  // The second start time exceeds 2147483647, the largest int32_t, so times here are kept in 64
  // bits and the expected text is built from now instead of t().
  const int64_t now = GetParam();
  platform_.clock = now;
  std::vector<ScenarioStep> steps;
  for (int cycle = 1; cycle <= 5; ++cycle) {
    // Each cycle gets its own multiples, so the output reveals which ones were sampled: cycles 1,
    // 3 and 5 give 60|50, 180|150 and 300|250.
    ResultFields r = executing(cycle * 1048576.0, cycle * 60.0, cycle * 50.0);
    r.received_time = static_cast<double>(now - 50);
    r.report_deadline = static_cast<double>(now + 86400);
    steps.push_back(step({r}, state(2)));
  }
  // The state is already 5 when the task leaves the list, so it closes in that same cycle, at now
  // + 300. No output file ever existed, hence no upload record.
  steps.push_back(step({}, state(5, "123.456000", "130.500000")));
  serve(steps);
  c_->settings.cycle_target = 6;
  run_cycles(*c_);

  std::string id = kIdentity;
  std::string end = std::to_string(now + 300);
  std::string text = out();
  // Only the last cycle is compared. If its heading were missing, find() would return npos and
  // substr() would throw, which also fails the test.
  EXPECT_EQ(text.substr(text.find("PFX: cycle6\n")),
            "PFX: cycle6\n" + end + ";download;Proj;app|App;350.000000;plan;123.456000\n" + end +
                ";conso|wu1;" + id + ";1048576;3145728;5242880\n" + end + ";check|wu1;" + id +
                ";60|50;180|150;300|250\n" + end + ";occupation;" + id + ";0;0;0\n" + end +
                ";duree|wu1;" + id + ";123.456000;130.500000;\n" + end + ";run;wu1_0;" + id +
                ";5;1 CPUs;\n");
  EXPECT_EQ(platform_.diagnostics_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Years, SamplingInEveryYearTest,
                         ::testing::Values(int64_t{1700000000}, int64_t{2208988800}));

// The same life with the client state taken over GUI RPC (no client_state.xml): no application
// size and no input size, final times with six decimals, and ready_to_report required.
TEST_F(TaskLifeTest, WithTheStateOverGuiRpc) {
  auto over_rpc = [&](std::vector<ResultFields> active, std::vector<ResultFields> all) {
    ScenarioStep s;
    s.active_results = results_xml(active);
    s.all_results = results_xml(all);
    // This answer keeps saying state 2 with zero times to the end, so the final state and times
    // can only come from all_results.
    s.state = state(2).xml();
    return s;
  };
  ResultFields uploading = executing(0, 0, 0);
  // Clearing active_task and leaving the active list empty are both needed to describe a task that
  // has stopped running but is still uploading.
  uploading.active_task = false;
  uploading.state = 4;
  uploading.final_cpu_time = 123.456;
  uploading.final_elapsed_time = 130.5;
  ResultFields uploaded = uploading;
  uploaded.state = 5;
  uploaded.ready_to_report = true;
  // The cycles run at T, T + 60, T + 120 and T + 180. Only the first is sampled, since the second
  // comes 60 s later, short of the 100 s spacing, and the task is no longer active afterwards.
  serve({over_rpc({executing(1048576, 10.9, 5.0)}, {}),
         over_rpc({executing(2097152, 70.0, 60.0)}, {}), over_rpc({}, {uploading}),
         over_rpc({}, {uploaded})});
  platform_.on_sleep = [&] {
    if (platform_.clock == T + 10) project_file("wu1_0_0", 100);
  };
  c_->settings.cycle_target = 4;
  run_cycles(*c_);

  std::string id = kIdentity;
  // There is no download record, as no input sizes are known, and the run record shows 2 for the
  // two active cycles. The upload total is the single 100-byte file that appeared during the first
  // wait.
  EXPECT_EQ(out(), "PFX: cycle1\nhostid;1\np_model;cpu;5;4\n" + t(0) + ";delai;Proj;app|App;;" +
                       t(-51) + ";" + t(86400) + "\n" + t(0) + ";resources;wu1_0;" + id +
                       ";1 CPUs\n" + t(0) +
                       ";active_project;Proj;cpu;5;2400;12\n"
                       "projet;http://127.0.0.1/proj/;Proj\n"
                       "PFX: cycle2\nPFX: cycle3\nPFX: cycle4\n" +
                       t(180) + ";upload;" + id + ";100.000000;123.456000\n" + t(180) +
                       ";conso|wu1;" + id + ";1048576\n" + t(180) + ";check|wu1;" + id + ";10|5\n" +
                       t(180) + ";occupation;" + id + ";0\n" + t(180) + ";duree|wu1;" + id +
                       ";123.456000;130.500000;\n" + t(180) + ";run;wu1_0;" + id + ";2;1 CPUs;\n");
  EXPECT_EQ(platform_.diagnostics_text(), "");
  // Both tables hold sizes learned through client_state.xml, so they stay empty even though the
  // files exist in the project folder.
  EXPECT_TRUE(c_->tables.Dl_app.empty());
  EXPECT_TRUE(c_->tables.File.empty());
  EXPECT_TRUE(c_->tables.Result.empty());
}

}  // namespace
}  // namespace collector
