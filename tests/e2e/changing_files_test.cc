// The client's files changing under the built collector: client_state.xml missing, cut short,
// not well-formed, very large, and replaced all the time while it is read; a slot folder and the
// project folder vanishing. The same scenario is run once with sound files and once with these
// faults: the records must be the same, since the collector then asks the client itself, and
// nothing may crash or hang. The faults fall in cycles where no task is first seen or closed:
// there the client's answers give less than its file (no input sizes, final times in whole
// seconds), as designed.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/observed_out.h"
#include "support/process.h"
#include "support/scripted_client.h"
#include "support/state_builder.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wine.h"

namespace collector {
namespace {

constexpr const char* kUrl = "http://127.0.0.1/proj/";
constexpr int kTasks = 5;
constexpr int kSteps = 2 * kTasks + 5;
const std::string kStateFile = "client_state.xml";

// Task i executes in steps 2i + 1 to 2i + 4 and is done from step 2i + 5 on: tasks are first
// seen and closed in odd steps only, while even steps have tasks executing.
bool executing(int task, int step) { return step >= 2 * task + 1 && step <= 2 * task + 4; }
bool done(int task, int step) { return step >= 2 * task + 5; }

ScenarioStep sound_step(int step) {
  ClientStateSpec state;
  state.projects = {{kUrl, "Proj", 12}};
  state.apps = {{"sci", "Science"}};
  state.app_versions = {{"sci", 1, "x86_64-pc-linux-gnu", "", {}}};
  std::vector<ResultFields> active, all;
  for (int i = 0; i < kTasks && 2 * i + 1 <= step; ++i) {
    std::string wu = "t" + std::to_string(i);
    state.workunits.push_back({wu, "sci", {}});
    StateResult result{.name = wu + "_0", .wu_name = wu, .project_url = kUrl};
    ResultFields listed{.name = wu + "_0",
                        .project_url = kUrl,
                        .wu_name = wu,
                        .version_num = 1,
                        .report_deadline = 1900000000,
                        .received_time = 1800000000,
                        .active_task = executing(i, step),
                        .slot = i % 2,
                        .current_cpu_time = 3.0 * step,
                        .elapsed_time = 4.0 * step,
                        .working_set_size_smoothed = 2e6};
    if (done(i, step)) {
      result.state = listed.state = 5;
      result.final_cpu_time = std::to_string(30 + i) + ".250000";
      result.final_elapsed_time = std::to_string(40 + i) + ".500000";
      listed.ready_to_report = true;
      listed.final_cpu_time = 30.25 + i;
      listed.final_elapsed_time = 40.5 + i;
    }
    state.results.push_back(result);
    all.push_back(listed);
    if (executing(i, step)) active.push_back(listed);
  }
  ScenarioStep current;
  current.active_results = results_xml(active);
  current.all_results = results_xml(all);
  current.state = state.xml();
  current.files[kStateFile] = current.state;
  return current;
}

// The state file with tens of thousands of another project's tasks after the observed ones.
std::string very_large(const std::string& state) {
  std::string padding;
  for (int i = 0; i < 60000; ++i) {
    padding += "<result>\n  <name>other_" + std::to_string(i) + "_0</name>\n  <wu_name>other_" +
               std::to_string(i) +
               "</wu_name>\n  <project_url>http://other.example/</project_url>\n"
               "  <state>2</state>\n</result>\n";
  }
  std::string large = state;
  large.insert(large.rfind("</client_state>"), padding);
  return large;
}

std::vector<ScenarioStep> scenario(bool faulty) {
  std::vector<ScenarioStep> steps;
  for (int i = 0; i < kSteps; ++i) steps.push_back(sound_step(i));
  if (!faulty) return steps;
  auto missing = [&](int i) {
    steps[i].files.erase(kStateFile);
    steps[i].removed_files.push_back(kStateFile);
  };
  auto cut_short = [&](int i) {
    std::string& text = steps[i].files[kStateFile];
    text.resize(text.size() / 2);
  };
  auto ill_formed = [&](int i) {
    std::string& text = steps[i].files[kStateFile];
    text.replace(text.find("</project>"), 10, "</projet>");
  };
  missing(2);
  cut_short(4);
  ill_formed(6);
  steps[7].files[kStateFile] = very_large(steps[7].files[kStateFile]);
  steps[8].files[kStateFile] = very_large(steps[8].files[kStateFile]);
  steps[8].removed_files.push_back("slots/1");
  missing(10);
  steps[10].removed_files.push_back("projects/127.0.0.1_proj");
  cut_short(12);
  return steps;
}

// The records up to the cycle record of cycle `last`, with what varies from run to run masked:
// the message prefix, the measured clock (also in the project record) and the record times.
std::string records_until_cycle(const std::string& out, int last) {
  size_t end = out.find("): cycle" + std::to_string(last) + "\n");
  std::string kept = out.substr(0, out.rfind('\n', end) + 1);
  std::string masked = std::regex_replace(mask_varying(kept), std::regex("\\n\\d{10};"), "\nT;");
  return std::regex_replace(
      masked, std::regex("(;active_project;[^;\\n]*;[^;\\n]*;[^;\\n]*;)\\d+;"), "$1N;");
}

struct Observed {
  std::string records;
  int state_requests = 0;  // get_state: the client asked for its state
};

// With windows set, the Windows build runs under wine instead of the Linux one.
Observed run(bool faulty, bool windows = false) {
  TempDir work(false), data(false);
  std::filesystem::create_directories(data.path() + "/projects/127.0.0.1_proj");
  std::filesystem::create_directories(data.path() + "/slots/0");
  std::filesystem::create_directories(data.path() + "/slots/1");
  ScriptedClient client(scenario(faulty), data.path());
  EXPECT_EQ(client.start(), 0);
  if (faulty) client.keep_rewriting_files(5);
  std::vector<std::string> args = {
      "-p", std::to_string(client.port()), "-t", data.path(), "-c", "1", "-n", "1000"};
  WineCommand wine = under_wine(windows_program("collector.exe"), args);
  ChildProcess collector(windows ? wine.program : collector_program(),
                         windows ? wine.arguments : args, work.path(),
                         windows ? wine.environment : std::vector<std::string>{});
  int last = kSteps + 3;
  EXPECT_TRUE(wait_for_text(work.file("out"), "): cycle" + std::to_string(last) + "\n", 120000))
      << read_file(work.file("out")) << read_file(work.file("stderr.txt"));
  collector.kill_now();
  Observed observed{records_until_cycle(read_file(work.file("out")), last)};
  for (const RpcRequest& request : client.requests()) {
    observed.state_requests += request.kind == RpcKind::kGetState;
  }
  return observed;
}

TEST(ChangingFiles, FaultyStateFilesAndVanishingFoldersLeaveTheRecordsAsTheyWere) {
  Observed sound_run = run(false);
  Observed faulty_run = run(true);
  const std::string& sound = sound_run.records;
  EXPECT_EQ(faulty_run.records, sound);
  // The state is read once a cycle: one request for it in each cycle whose file was unreadable.
  EXPECT_EQ(sound_run.state_requests, 0);
  EXPECT_EQ(faulty_run.state_requests, 5);
  // The runs saw what the scenario holds: every task first seen and closed once, with its final
  // values.
  for (int i = 0; i < kTasks; ++i) {
    std::string task = "t" + std::to_string(i);
    EXPECT_EQ(count_matches(sound, "\\nT;run;" + task + "_0;"), 1) << sound;
    EXPECT_NE(
        sound.find("\nT;duree|" + task + ";cpu;Proj;sci|Science;x86_64-pc-linux-gnu;;" +
                   std::to_string(30 + i) + ".250000;" + std::to_string(40 + i) + ".500000;\n"),
        std::string::npos)
        << sound;
  }
  EXPECT_EQ(count_matches(sound, "\\nT;delai;Proj;sci\\|Science;;"), kTasks);
  EXPECT_EQ(count_matches(sound, "\\nT;active_project;Proj;cpu;5;N;12\\n"), 1) << sound;
}

// The Windows build under wine, given the faulty files, writes the records the Linux build
// writes given sound ones, but for wine's display adapter.
TEST(WindowsChangingFiles, FaultyStateFilesAndVanishingFoldersLeaveTheLinuxRecords) {
  if (windows_program("collector.exe").empty()) GTEST_SKIP() << kNoWindowsBuild;
  Observed linux_sound = run(false);
  Observed windows_faulty = run(true, true);
  const std::string wine_adapter =
      "edd;PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00;Wine Adapter\n";
  const size_t adapter = windows_faulty.records.find(wine_adapter);
  ASSERT_NE(adapter, std::string::npos) << windows_faulty.records;
  EXPECT_EQ(windows_faulty.records.erase(adapter, wine_adapter.size()), linux_sound.records);
  EXPECT_EQ(windows_faulty.state_requests, 5);
}

}  // namespace
}  // namespace collector
