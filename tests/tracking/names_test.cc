// Task, workunit, project, application and plan class names holding an apostrophe, a double
// quote, square brackets, a ";" and a tab, followed through a whole task life with the client
// state from client_state.xml and from the client's GUI RPC answers: every lookup finds its
// element, the tab reads as a blank in every record and cache line, and nothing adds a line.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/cycle_driver.h"
#include "support/run_fixture.h"
#include "support/state_builder.h"

namespace collector {
namespace {

constexpr int32_t T = ObservedClientTest::kTestTime;
constexpr const char* kUrl = ObservedClientTest::kTestProjectUrl;

// As the client holds them, and as the records show them.
constexpr const char* kTask = "it's \"a\" [b];c\td_0";
constexpr const char* kTaskShown = "it's \"a\" [b];c d_0";
constexpr const char* kWorkunit = "it's \"a\" [b];c\td";
constexpr const char* kWorkunitShown = "it's \"a\" [b];c d";
constexpr const char* kProject = "P'r\"o[j];e\tct";
constexpr const char* kProjectShown = "P'r\"o[j];e ct";
constexpr const char* kApp = "a'p\"p[x];y\tz";
constexpr const char* kAppShown = "a'p\"p[x];y z";
constexpr const char* kFriendly = "A'p\"p [X];Y\tZ";
constexpr const char* kFriendlyShown = "A'p\"p [X];Y Z";
constexpr const char* kPlanClass = "p'l\"a[n];c\tl";
constexpr const char* kPlanClassShown = "p'l\"a[n];c l";

std::string t(int offset) { return ObservedClientTest::time_text(offset); }

class NamesTest : public ObservedClientTest {
 protected:
  void SetUp() override {
    ObservedClientTest::SetUp();
    project_file("in_a", 100);
    project_file("app_exe", 1000);
    c_->settings.cycle_period = 60;
  }

  // A decoy of each element comes first whose key differs only after the odd characters, so
  // that a lookup that cut or mangled the key would find the wrong element.
  static ClientStateSpec state(int result_state) {
    ClientStateSpec described;
    described.projects = {{std::string(kUrl) + "x", "Decoy", 99}, {kUrl, kProject, 12}};
    described.apps = {{std::string(kApp) + "x", "Decoy"}, {kApp, kFriendly}};
    described.app_versions = {{kApp, 100, "x86_64-pc-linux-gnu", kPlanClass, {"app_exe"}}};
    described.workunits = {{std::string(kWorkunit) + "x", "Decoy", {}},
                           {kWorkunit, kApp, {"in_a"}}};
    described.results = {{std::string(kTask) + "x", kWorkunit, kUrl, 5, "decoy", "1", "1"},
                         {kTask, kWorkunit, kUrl, result_state, kPlanClass, "12.5", "13.5"}};
    return described;
  }

  static ResultFields executing() {
    ResultFields r;
    r.name = kTask;
    r.wu_name = kWorkunit;
    r.project_url = kUrl;
    r.version_num = 100;
    r.plan_class = kPlanClass;
    r.resources = "1\tCPUs";
    r.received_time = T - 100;
    r.report_deadline = T + 1000;
    r.active_task = true;
    r.slot = 0;
    r.elapsed_time = 20;
    r.estimated_cpu_time_remaining = 99980;  // a sample every 100 s
    r.working_set_size_smoothed = 1048576;
    r.current_cpu_time = 10;
    r.checkpoint_cpu_time = 5;
    return r;
  }

  // The three cycles of the task: executing twice, then gone and uploaded. From client_state.xml,
  // or over GUI RPC (no client_state.xml): get_state for the lookups, the full task list for the
  // final capture, with a decoy whose name differs only after the odd characters.
  static std::vector<ScenarioStep> life(StateSource source) {
    std::vector<ScenarioStep> steps;
    if (source == StateSource::kFile) {
      for (int result_state : {2, 2, 5}) {
        ScenarioStep s;
        s.active_results =
            results_xml(result_state == 2 ? std::vector{executing()} : std::vector<ResultFields>{});
        s.files["client_state.xml"] = state(result_state).xml();
        steps.push_back(s);
      }
      return steps;
    }
    ResultFields decoy = executing();
    decoy.name = std::string(kTask) + "x";
    decoy.state = 5;
    decoy.ready_to_report = true;
    ResultFields uploaded = executing();
    uploaded.active_task = false;
    uploaded.state = 5;
    uploaded.ready_to_report = true;
    uploaded.final_cpu_time = 12.5;
    uploaded.final_elapsed_time = 13.5;
    for (int cycle = 1; cycle <= 3; ++cycle) {
      ScenarioStep s;
      s.active_results =
          results_xml(cycle < 3 ? std::vector{executing()} : std::vector<ResultFields>{});
      s.all_results =
          results_xml(cycle < 3 ? std::vector<ResultFields>{} : std::vector{decoy, uploaded});
      s.state = state(2).xml();
      steps.push_back(s);
    }
    return steps;
  }
};

struct SourceCase {
  StateSource source;
  // Only client_state.xml names the input and application files: only from it are they measured.
  bool measures_files;
  // The final times of the duree record: the client's text from the file, "%f" from the task
  // list.
  const char* final_times;
};

class OddNamesTest : public NamesTest, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(OddNamesTest, OddCharactersKeepEveryRecordAndCacheLineWhole) {
  const SourceCase& k = GetParam();
  serve(life(k.source));
  std::string cache_after_first_cycle, out_after_first_cycle;
  platform_.on_sleep = [&] {
    if (platform_.clock != T + 1) return;
    cache_after_first_cycle = read_file("cache");
    out_after_first_cycle = read_file("out");
  };
  c_->settings.cycle_target = 3;
  run_cycles(*c_);

  std::string id = std::string("cpu;") + kProjectShown + ";" + kAppShown + "|" + kFriendlyShown +
                   ";x86_64-pc-linux-gnu;" + kPlanClassShown;
  std::string arrival = std::string(kProjectShown) + ";" + kAppShown + "|" + kFriendlyShown;
  std::string task = kTaskShown;
  std::string wu = kWorkunitShown;
  std::string download = k.measures_files ? t(120) + ";download;" + arrival + ";100.000000;" +
                                                kPlanClassShown + ";12.5\n"
                                          : "";
  EXPECT_EQ(out(), "PFX: cycle1\nhostid;1\np_model;cpu;5;4\n" + t(0) + ";delai;" + arrival + ";;" +
                       t(-100) + ";" + t(1000) + "\n" + t(0) + ";resources;" + task + ";" + id +
                       ";1 CPUs\n" + t(0) + ";active_project;" + kProjectShown +
                       ";cpu;5;2400;12\n" + "projet;" + kUrl + ";" + kProjectShown + "\n" +
                       "PFX: cycle2\nPFX: cycle3\n" + download + t(120) + ";conso|" + wu + ";" +
                       id + ";1048576\n" + t(120) + ";check|" + wu + ";" + id + ";10|5\n" + t(120) +
                       ";occupation;" + id + ";0\n" + t(120) + ";duree|" + wu + ";" + id + ";" +
                       k.final_times + ";\n" + t(120) + ";run;" + task + ";" + id + ";2;1 CPUs;\n");
  EXPECT_EQ(platform_.diagnostics_text(), "");

  std::string in_a = project_dir_ + "/in_a";
  std::string file = k.measures_files ? "File\t" + in_a + "\t100.000000\n" : "";
  std::string shared =
      (k.measures_files ? "Dl_app\t" + std::string(kAppShown) + "\t" + arrival + ";1000.000000\n"
                        : "") +
      "Project\t" + kUrl + "\t" + kProjectShown + "\n";
  std::string names = "App\t" + std::string(kAppShown) + "\t" + kFriendlyShown + "\n" +
                      "Platform\t" + kAppShown + "_100\tx86_64-pc-linux-gnu\n" +
                      "Active_project\t" + kProjectShown + "\n";
  EXPECT_EQ(cache_after_first_cycle,
            "Delai\t" + task + "\t" + t(-100) + ";" + t(1000) + "\n" + "Check\t" + task + "\t" +
                id + ";10|5\n" + "Conso\t" + task + "\t" + id + ";1048576\n" + file +
                (k.measures_files ? "Download\t" + task + "\t" + arrival + ";100.000000;\n" : "") +
                "Occupation\t" + task + "\t" + id + ";0\n" + "Result\t" + task + "\t" + id + "\n" +
                "Nb_file_result\t" + task + "\t0\n" + "Dir\t" + task + "\t" + project_dir_ + "\n" +
                shared + "Ecart_releve\t" + task + "\t100.000000\n" + "Prochain_releve\t" + task +
                "\t" + t(100) + ".000000\n" + "New wu\t" + arrival + "\t1\n" + "Last_new_wu\t0\n" +
                names + "Run\t" + task + ";" + id + "\t1.000000\n" + "Resources\t" + task + ";" +
                id + "\t1 CPUs\n" + "Active_task\t" + id + ";1 CPUs\n" + "New_wu_task\t" + task +
                "\t" + arrival + "\n" + "Commit\tout\t1 " + t(0) + " " +
                std::to_string(out_after_first_cycle.size()) + " cycle\n");
  EXPECT_EQ(read_file("cache"), file + shared + "New wu\t" + arrival + "\t1\n" +
                                    "Last_new_wu\t0\n" + names + "New_wu_task\t" + task + "\t" +
                                    arrival + "\n" + "Commit\tout\t3 " + t(120) + " " +
                                    std::to_string(read_file("out").size()) + " cycle\n");
  EXPECT_TRUE(c_->tables.Result.empty());
}

INSTANTIATE_TEST_SUITE_P(FileAndGuiRpc, OddNamesTest,
                         ::testing::Values(SourceCase{StateSource::kFile, true, "12.5;13.5"},
                                           SourceCase{StateSource::kStateRpc, false,
                                                      "12.500000;13.500000"}));

}  // namespace
}  // namespace collector
