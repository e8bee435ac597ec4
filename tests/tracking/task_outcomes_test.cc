// Every task with its outcome: the records the pass writes for each fate of a task (ended between
// two cycles, reported before it was seen, closed in a compute error, an abort or an upload
// failure, gone before its capture, closed while still computing), from the client's state file,
// its task list and its history, each task once across cycles and restarts.
#include "tracking/task_outcomes.h"

#include <gtest/gtest.h>

#include "store/cache_file.h"
#include "support/run_fixture.h"
#include "support/state_builder.h"
#include "support/test_paths.h"

namespace collector {
namespace {

constexpr int32_t T = ObservedClientTest::kTestTime;
constexpr const char* kProj = "http://127.0.0.1/proj/";
constexpr const char* kIdentity = "cpu;Proj;app|App;x86_64-pc-linux-gnu;mt";

std::string fixture(const std::string& name) {
  return read_file(fixtures_dir() + "/tracking/" + name);
}

std::string at(int32_t time, const std::string& rest) { return std::to_string(time) + rest; }

// The unseen records the fixture's ended tasks get, in the file's order.
const std::string kUnseenDone =
    ";unseen;done_0;cpu;Proj;app|App;x86_64-pc-linux-gnu;mt;1699990000;1700600000;5;0;"
    "12.500000;14.250000;350.000000;3500.000000;state\n";
const std::string kUnseenErr =
    ";unseen;err_0;cpu;Proj;app|App;x86_64-pc-linux-gnu;;1699990000;1700600000;3;1;1.250000;"
    "2.000000;100.000000;0.000000;state\n";
const std::string kUnseenAbo =
    ";unseen;abo_0;cpu;Proj;app|App;x86_64-pc-linux-gnu;;1699990000;1700600000;6;203;3.000000;"
    "4.500000;100.000000;0.000000;state\n";
const std::string kUnseenFail =
    ";unseen;fail_0;cpu;Proj;app|App;x86_64-pc-linux-gnu;;1699990000;1700600000;7;0;7.000000;"
    "8.000000;100.000000;700.000000;state\n";
// Its output file is described without a size: the size is left empty rather than guessed.
const std::string kUnseenNosize =
    ";unseen;nosize_0;cpu;Proj;app|App;x86_64-pc-linux-gnu;;1699990000;1700600000;5;0;"
    "9.000000;10.000000;100.000000;;state\n";
// A task of the second project, after it in the file, without inputs or outputs.
const std::string kUnseenOther =
    ";unseen;b_0;cpu;Other;other_app|Other App;x86_64-pc-linux-gnu;;1699990000;1700600000;5;0;"
    "20.000000;21.000000;0.000000;0.000000;state\n";

class TaskOutcomesTest : public ObservedClientTest {
 protected:
  void SetUp() override {
    ObservedClientTest::SetUp();
    facts_.cycle_time = T;
    facts_.host.p_model = "cpu";
  }

  void state_file(const std::string& xml) { write_file(data_ + "/client_state.xml", xml); }

  // The pass of a new cycle, which starts without the client's state.
  void pass(const std::vector<ClosedTask>& closed = {}) {
    Services s = services();
    s.client.start_cycle();
    account_task_outcomes(s, facts_, c_->tables, closed);
  }

  CycleFacts facts_;
};

TEST_F(TaskOutcomesTest, EveryEndedTaskOfTheStateFileIsWrittenOnceAndTheUnendedAreLeft) {
  state_file(fixture("task_ends.xml"));
  serve({ScenarioStep{}});
  pass();
  EXPECT_EQ(out(), at(T, kUnseenDone) + at(T, kUnseenErr) + at(T, kUnseenAbo) + at(T, kUnseenFail) +
                       at(T, kUnseenNosize) + at(T, kUnseenOther));
  EXPECT_EQ(platform_.diagnostics_text(), "");
  std::string accounted;
  for (const auto& [name, time] : c_->tables.Accounted) accounted += name + " ";
  EXPECT_EQ(accounted, "abo_0 b_0 done_0 err_0 fail_0 nosize_0 ");

  facts_.cycle_time = T + 60;
  pass();
  EXPECT_EQ(out(), at(T, kUnseenDone) + at(T, kUnseenErr) + at(T, kUnseenAbo) + at(T, kUnseenFail) +
                       at(T, kUnseenNosize) + at(T, kUnseenOther));
}

TEST_F(TaskOutcomesTest, ATaskTheCollectorTracksIsLeftToItsClosing) {
  state_file(fixture("task_ends.xml"));
  serve({ScenarioStep{}});
  for (const char* name : {"done_0", "err_0", "abo_0", "fail_0", "nosize_0"}) {
    c_->tables.Result[name] = kIdentity;
  }
  pass();
  EXPECT_EQ(out(), at(T, kUnseenOther));
}

// A task the client has reported and dropped from its state is known from its history alone.
TEST_F(TaskOutcomesTest, AReportedTaskIsWrittenFromTheHistoryOnce) {
  state_file(fixture("task_ends.xml"));
  ScenarioStep step;
  step.old_results = old_results_xml({
      {kProj, "gone_0", "app", 0, 31.5, 30.25, T - 100, T - 50},
      {kProj, "crashed_0", "app", -1073741819, 0.5, 0.75, T - 90, T - 40},
      {"http://127.0.0.1/detached/", "far_0", "lost", 197, 1, 2, T - 80, T - 30},
      // A ";" of the client's own would shift every field after it.
      {kProj, "semi;colon_0", "app;x", 0, 1, 1, T - 70, T - 20},
      // Already written from the state file in this same pass.
      {kProj, "done_0", "app", 0, 12.5, 14.25, T - 10, T - 5},
  });
  serve({step});
  pass();
  EXPECT_EQ(out(),
            at(T, kUnseenDone) + at(T, kUnseenErr) + at(T, kUnseenAbo) + at(T, kUnseenFail) +
                at(T, kUnseenNosize) + at(T, kUnseenOther) +
                at(T, ";unseen;gone_0;cpu;Proj;app|App;;;;;;0;30.250000;31.500000;;;history\n") +
                at(T,
                   ";unseen;crashed_0;cpu;Proj;app|App;;;;;;-1073741819;0.750000;0.500000;;;"
                   "history\n") +
                at(T, ";unseen;far_0;cpu;;lost|;;;;;;197;2.000000;1.000000;;;history\n") +
                at(T, ";unseen;semi colon_0;cpu;Proj;app x|;;;;;;0;1.000000;1.000000;;;history\n"));
}

// ---- Tasks the finished-task pass has just closed

struct ClosedCase {
  const char* title;
  const char* task;
  const char* record;  // after the cycle time; "" when none
  bool accounted;
  bool captured = false;
};

const ClosedCase kClosedCases[] = {
    {"uploaded: its closing records hold its final values", "done_0", "", true, true},
    // The polling between cycles captured its values; the client reported it before the cycle.
    {"captured, then gone from the state", "gone_0", "", true, true},
    {"compute error", "err_0", ";outcome;err_0;ID;3;1;1.250000;2.000000;state\n", true},
    {"aborted", "abo_0", ";outcome;abo_0;ID;6;203;3.000000;4.500000;state\n", true},
    {"upload failed", "fail_0", ";outcome;fail_0;ID;7;0;7.000000;8.000000;state\n", true},
    {"gone from the state, in the history", "gone_0",
     ";outcome;gone_0;ID;;0;30.250000;31.500000;history\n", true},
    // The client has forgotten it: nothing is left to remember it by.
    {"gone from the state and the history", "vanished_0", ";outcome;vanished_0;ID;;;;;none\n",
     false},
    // Taken out of the active list while still computing: its end is yet to come.
    {"still computing", "run_0", "", false},
};

class ClosedTaskTest : public TaskOutcomesTest, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedTaskTest, GetsItsOutcomeWhenItDidNotEndUploaded) {
  const ClosedCase& k = GetParam();
  state_file(fixture("task_ends.xml"));
  ScenarioStep step;
  step.old_results = old_results_xml({{kProj, "gone_0", "app", 0, 31.5, 30.25, T - 100, T - 50}});
  serve({step});
  // Every other ended task is written already.
  for (const char* name : {"done_0", "err_0", "abo_0", "fail_0", "nosize_0", "b_0", "gone_0"}) {
    if (std::string(name) != k.task) c_->tables.Accounted[name] = T - 60;
  }
  pass({ClosedTask{k.task, kIdentity, k.captured}});
  std::string record = k.record;
  size_t id = record.find(";ID;");
  if (id != std::string::npos) record.replace(id, 4, std::string(";") + kIdentity + ";");
  EXPECT_EQ(out(), record.empty() ? "" : at(T, record));
  EXPECT_EQ(c_->tables.Accounted.count(k.task), k.accounted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Fates, ClosedTaskTest, ::testing::ValuesIn(kClosedCases),
                         [](const auto& info) { return std::to_string(info.index); });

// A task closed while computing, which then ends between two cycles, is written when it ends.
TEST_F(TaskOutcomesTest, ATaskClosedWhileComputingIsWrittenWhenItEnds) {
  std::string computing = fixture("task_ends.xml");
  std::string ended = computing;
  size_t run = ended.find("<name>run_0</name>");
  size_t state = ended.find("<state>2</state>", run);
  ended.replace(state, 16, "<state>3</state>");
  for (const char* name : {"done_0", "err_0", "abo_0", "fail_0", "nosize_0", "b_0"}) {
    c_->tables.Accounted[name] = T - 60;
  }
  state_file(computing);
  serve({ScenarioStep{}});
  pass({ClosedTask{"run_0", kIdentity}});
  state_file(ended);
  facts_.cycle_time = T + 60;
  pass();
  EXPECT_EQ(out(), at(T + 60,
                      ";unseen;run_0;cpu;Proj;app|App;x86_64-pc-linux-gnu;;1699990000;1700600000;"
                      "3;0;0.000000;0.000000;100.000000;0.000000;state\n"));
}

// ---- Once, across restarts; forgotten with the client

TEST_F(TaskOutcomesTest, WhatWasWrittenSurvivesARestartThroughTheCache) {
  state_file(fixture("task_ends.xml"));
  serve({ScenarioStep{}});
  pass();
  std::string first = out();
  std::string cache = cache_text(c_->tables);

  TrackingState restored;
  read_cache(cache, restored);
  c_->tables = restored;
  facts_.cycle_time = T + 60;
  pass();
  EXPECT_EQ(out(), first);
  EXPECT_EQ(cache_text(c_->tables), cache);
}

TEST_F(TaskOutcomesTest, ATaskIsForgottenOnceTheClientListsItNowhere) {
  state_file(fixture("task_ends.xml"));
  ScenarioStep step;
  step.old_results = old_results_xml({{kProj, "gone_0", "app", 0, 1, 1, T - 100, T - 50}});
  serve({step});
  c_->tables.Accounted["gone_0"] = T - 600;
  c_->tables.Accounted["forgotten_0"] = T - 7200;
  c_->tables.Accounted["done_0"] = T - 600;
  pass();
  EXPECT_EQ(c_->tables.Accounted.count("forgotten_0"), 0u);
  EXPECT_EQ(c_->tables.Accounted.at("gone_0"), T - 600);
  EXPECT_EQ(c_->tables.Accounted.at("done_0"), T - 600);
}

// Only whole lists tell that the client forgot a task: an answer cut short or refused, or a
// task list standing in for the state file, forgets nothing.
struct PartialCase {
  const char* title;
  bool state_file;
  std::string old_results;
  const char* diagnostics;
};

class PartialListTest : public TaskOutcomesTest,
                        public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialListTest, ForgetsNothing) {
  const PartialCase& k = GetParam();
  if (k.state_file) state_file(fixture("task_ends.xml"));
  ScenarioStep step;
  step.old_results = k.old_results;
  serve({step});
  c_->tables.Accounted["forgotten_0"] = T - 7200;
  pass();
  EXPECT_EQ(c_->tables.Accounted.count("forgotten_0"), 1u);
  EXPECT_EQ(platform_.diagnostics_text(), k.diagnostics);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, PartialListTest,
    ::testing::Values(
        PartialCase{"history without its end", true,
                    "<old_results>\n  <old_result>\n    <result_name>x_0</result_name>\n",
                    "PFX: Erreur reception old_results\n"},
        PartialCase{"history without its list", true, "<error>unrecognized op</error>\n",
                    "PFX: Erreur reception old_results\n"},
        PartialCase{"task list instead of the state file", false, old_results_xml({}), ""}),
    [](const auto& info) { return std::to_string(info.index); });

// Without client_state.xml the client's full task list tells the ended tasks, without sizes, and
// without the names it does not carry: the project's name is the one remembered from earlier
// tasks, the workunit's application the one the last get_state answer named.
TEST_F(TaskOutcomesTest, WithoutTheStateFileTheTaskListTellsTheEndedTasks) {
  ScenarioStep step;
  ClientStateSpec earlier;
  earlier.projects = {{kProj, "Proj"}};
  earlier.apps = {{"app", "App"}};
  earlier.workunits = {{"listed", "app", {}}};
  step.state = earlier.xml();
  step.all_results = results_xml({
      {.name = "listed_0",
       .project_url = kProj,
       .wu_name = "listed",
       .plan_class = "mt",
       .report_deadline = 1700600000,
       .received_time = 1699990000.5,
       .state = 3,
       .final_cpu_time = 1.5,
       .final_elapsed_time = 2.5,
       .exit_status = -186},
      {.name = "waiting_0", .project_url = kProj, .wu_name = "waiting", .state = 2},
  });
  serve({step});
  c_->tables.Project[kProj] = "Proj";
  Services s = services();
  s.client.start_pass(StatePass::kActiveTasks);
  ASSERT_TRUE(s.client.ensure_loaded(s.origin()));
  ASSERT_EQ(s.client.app_name("listed"), "app");
  pass();
  EXPECT_EQ(out(), at(T,
                      ";unseen;listed_0;cpu;Proj;app|App;;mt;1699990000;1700600000;3;-186;"
                      "1.500000;2.500000;;;list\n"));
}

}  // namespace
}  // namespace collector
