// The client misbehaving for stretches of cycles, then recovering, with the built collector
// running against the scripted stand-in: it closes an answer half-way, answers garbage, answers
// slowly. The collector must keep cycling, space its requests after each failure, say what
// failed, and catch up once the client answers again. (A request never answered is given up as a
// failed read, as the cut answer is: the gateway's tests show it at a timeout of 1 s.)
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

namespace collector {
namespace {

constexpr const char* kUrl = "http://127.0.0.1/proj/";
const std::string kIdentity = "cpu;Proj;sci|Science;x86_64-pc-linux-gnu;";

// Task a executes in steps 0 to 3 and is done from step 4 on; task b executes all along.
ScenarioStep step(int index) {
  bool a_done = index >= 4;
  ClientStateSpec state;
  state.projects = {{kUrl, "Proj", 12}};
  state.apps = {{"sci", "Science"}};
  state.app_versions = {{"sci", 1, "x86_64-pc-linux-gnu", "", {}}};
  state.workunits = {{"a", "sci", {}}, {"b", "sci", {}}};
  StateResult a{.name = "a_0", .wu_name = "a", .project_url = kUrl};
  if (a_done) {
    a.state = 5;
    a.final_cpu_time = "42.250000";
    a.final_elapsed_time = "50.500000";
  }
  state.results = {a, {.name = "b_0", .wu_name = "b", .project_url = kUrl}};
  auto executing = [&](const std::string& name, int slot) {
    return ResultFields{.name = name + "_0",
                        .project_url = kUrl,
                        .wu_name = name,
                        .version_num = 1,
                        .report_deadline = 1900000000,
                        .received_time = 1800000000,
                        .active_task = true,
                        .slot = slot,
                        .current_cpu_time = 10.0 * (index + 1),
                        .elapsed_time = 12.0 * (index + 1),
                        .working_set_size_smoothed = 1e6};
  };
  std::vector<ResultFields> active;
  if (!a_done) active.push_back(executing("a", 0));
  active.push_back(executing("b", 1));
  ScenarioStep current;
  current.active_results = results_xml(active);
  current.files["client_state.xml"] = state.xml();
  return current;
}

// Seconds since midnight of the "HH:MM:SS (pid): cycleN" record of cycle n, -1 when missing.
int cycle_clock(const std::string& out, int n) {
  std::smatch match;
  std::regex record("(\\d\\d):(\\d\\d):(\\d\\d) \\(\\d+\\): cycle" + std::to_string(n) + "\\n");
  if (!std::regex_search(out, match, record)) return -1;
  return std::stoi(match[1]) * 3600 + std::stoi(match[2]) * 60 + std::stoi(match[3]);
}

TEST(ClientFaults, CutGarbageAndSlowAnswersAreOutlivedAndCaughtUpWith) {
  TempDir work(false), data(false);
  std::filesystem::create_directories(data.path() + "/projects/127.0.0.1_proj");
  std::filesystem::create_directories(data.path() + "/slots/0");
  std::filesystem::create_directories(data.path() + "/slots/1");
  std::vector<ScenarioStep> steps;
  for (int i = 0; i <= 5; ++i) steps.push_back(step(i));
  steps[2].cut = {RpcKind::kGetResults};                    // cycle 3: closed half-way
  steps[3].active_results = "<html>\n<body>busy</body>\n";  // cycle 4: not a task list
  steps[4].reply_delay_ms = 2000;                           // cycle 5: slow, but answered
  ScriptedClient client(steps, data.path());
  ASSERT_EQ(client.start(), 0);
  ChildProcess collector(
      collector_program(),
      {"-p", std::to_string(client.port()), "-t", data.path(), "-c", "1", "-n", "1000"},
      work.path());
  ASSERT_TRUE(wait_for_text(work.file("out"), ";run;a_0;", 180000))
      << read_file(work.file("out")) << read_file(work.file("stderr.txt"));
  ASSERT_TRUE(wait_for_text(work.file("out"), "): cycle8\n", 30000));
  collector.kill_now();

  std::string out = read_file(work.file("out"));
  std::string diagnostics = read_file(work.file("stderr.txt"));
  // It kept cycling, one cycle after the other, through every failure.
  EXPECT_EQ(cycle_numbers(out).front(), 1);
  for (size_t i = 1; i < cycle_numbers(out).size(); ++i) {
    EXPECT_EQ(cycle_numbers(out)[i], cycle_numbers(out)[i - 1] + 1) << out;
  }
  // Each failed cycle is said once, and the request of the cycle after it waited out the
  // spacing: that cycle lasts at least 30 s, while the failed cycles themselves end at once.
  EXPECT_EQ(count_matches(diagnostics, "Erreur reception active_result\n"), 2) << diagnostics;
  EXPECT_EQ(count_matches(diagnostics,
                          "Mise en veille \\(derniere requete date de moins de 30 secondes\n"),
            2)
      << diagnostics;
  int day = 24 * 3600;
  auto gap = [&](int from) {
    return (cycle_clock(out, from + 1) - cycle_clock(out, from) + day) % day;
  };
  EXPECT_LE(gap(2), 3);
  EXPECT_LE(gap(3), 3);
  EXPECT_GE(gap(4), 29);
  EXPECT_GE(gap(5), 30);
  EXPECT_LE(gap(6), 3);
  // Each task first seen once; a, which finished while nothing could be read, closed once with
  // the client's final values; b, which never stopped executing, never closed.
  EXPECT_EQ(count_matches(out, "\\n\\d{10};delai;Proj;sci\\|Science;;1800000000;1900000000\\n"), 2);
  EXPECT_EQ(count_matches(out, ";resources;a_0;"), 1);
  EXPECT_EQ(count_matches(out, ";resources;b_0;"), 1);
  EXPECT_EQ(count_matches(out,
                          "\\n\\d{10};duree\\|a;cpu;Proj;sci\\|Science;x86_64-pc-linux-gnu;;"
                          "42\\.250000;50\\.500000;\\n"),
            1)
      << out;
  EXPECT_EQ(count_matches(out, "\\n\\d{10};run;a_0;"), 1) << out;
  EXPECT_EQ(count_matches(out, "\\n\\d{10};download;Proj;sci\\|Science;0\\.000000;;42\\.250000\\n"),
            1)
      << out;
  EXPECT_EQ(count_matches(out, ";run;b_0;"), 0) << out;
  EXPECT_EQ(count_matches(out, "duree\\|b;"), 0) << out;
}

}  // namespace
}  // namespace collector
