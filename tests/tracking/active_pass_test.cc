// The per-cycle pass over the client's active tasks, through the stand-in of the client and a
// client_state.xml (or its get_state answer): the resources text, the processors claimed, which
// tasks are registered as executing, and what a pass writes when the client state is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <unordered_set>

#include "run/cycle_driver.h"
#include "support/download_values.h"
#include "support/run_fixture.h"
#include "support/state_builder.h"
#include "text/text.h"
#include "tracking/active_task_pass.h"

namespace collector {

// Lets gtest name the source of a case.
static void PrintTo(StateSource source, std::ostream* os) {
  *os << (source == StateSource::kFile       ? "file"
          : source == StateSource::kStateRpc ? "rpc"
                                             : "none");
}

namespace {

using Names = std::unordered_set<std::string>;

constexpr int32_t T = ObservedClientTest::kTestTime;
constexpr const char* kUrl = ObservedClientTest::kTestProjectUrl;

std::string t(int offset) { return ObservedClientTest::time_text(offset); }

// "cpu;Proj;app|App;x86_64-pc-linux-gnu;" + plan class.
std::string identity(const std::string& plan_class) {
  return "cpu;Proj;app|App;x86_64-pc-linux-gnu;" + plan_class;
}

// The records of a task's first sight, received 100 s before T and due 1000 s after it.
std::string first_sight(int32_t cycle_time, const std::string& name, const std::string& plan_class,
                        const std::string& resources) {
  std::string c = std::to_string(cycle_time);
  return c + ";delai;Proj;app|App;;" + t(-100) + ";" + t(1000) + "\n" + c + ";resources;" + name +
         ";" + identity(plan_class) + ";" + resources + "\n";
}

class ActivePassTest : public ObservedClientTest {
 protected:
  void SetUp() override {
    ObservedClientTest::SetUp();
    c_->last_cycle_time = T;
    project_file("app_exe", 1000);
    for (int slot = 1; slot <= 6; ++slot) {
      std::filesystem::create_directories(data_ + "/slots/" + std::to_string(slot));
    }
    c_->host.host_id = 1;
    c_->host.p_model = "cpu";
    c_->host.p_ncpus = 5;
    c_->host.os_cpu_count = 4;
  }

  // One project "Proj" with application "app" version 100, and one workunit per task name
  // (task "wuN_0" belongs to workunit "wuN").
  static ClientStateSpec state(bool non_cpu_intensive = false, int version = 100) {
    ClientStateSpec described;
    described.projects = {{kUrl, "Proj", 12, non_cpu_intensive}};
    described.apps = {{"app", "App"}};
    described.app_versions = {{"app", version, "x86_64-pc-linux-gnu", "", {"app_exe"}}};
    for (int i = 1; i <= 6; ++i) {
      described.workunits.push_back({"wu" + std::to_string(i), "app", {}});
    }
    return described;
  }

  // An executing task of workunit wu<n>.
  static ResultFields task(int n) {
    ResultFields r;
    r.name = "wu" + std::to_string(n) + "_0";
    r.wu_name = "wu" + std::to_string(n);
    r.project_url = kUrl;
    r.version_num = 100;
    r.received_time = T - 100;
    r.report_deadline = T + 1000;
    r.state = 2;
    r.active_task = true;
    r.active_task_state = 1;
    r.slot = n;
    return r;
  }

  // A cycle's answer with the client state as client_state.xml or as the get_state answer.
  static ScenarioStep step(std::vector<ResultFields> active, const ClientStateSpec& described,
                           StateSource source = StateSource::kFile) {
    ScenarioStep s;
    s.active_results = results_xml(active);
    if (source == StateSource::kFile) {
      s.files["client_state.xml"] = described.xml();
    } else {
      s.state = described.xml();
      s.removed_files = {"client_state.xml"};
    }
    return s;
  }

  // One pass on the collector's own parts, in the cycle the collector is in.
  ActivePass pass() {
    Services s = services();
    return active_task_pass(s, c_->cycle_facts(c_->last_cycle_time), c_->tables);
  }
};

// ---- The resources text

struct ResourcesCase {
  const char* resources;
  const char* plan_class;
  bool non_cpu_intensive_project;
  const char* expected;
};

class ResourcesTest : public ActivePassTest,
                      public ::testing::WithParamInterface<std::tuple<ResourcesCase, StateSource>> {
};

TEST_P(ResourcesTest, EmptyResourcesAreWorkedOutFromPlanClassAndProject) {
  const auto& [k, source] = GetParam();
  ResultFields r = task(1);
  r.active_task = false;  // identified only
  r.resources = k.resources;
  r.plan_class = k.plan_class;
  serve({step({r}, state(k.non_cpu_intensive_project), source)});

  EXPECT_TRUE(pass().listed);
  EXPECT_EQ(out(), first_sight(T, "wu1_0", k.plan_class, k.expected));
  EXPECT_EQ(platform_.diagnostics_text(), "");
  EXPECT_EQ(c_->client.source(), source);
  EXPECT_EQ(c_->tables.Resources, (TextTable{{"wu1_0;" + identity(k.plan_class), k.expected}}));
}

INSTANTIATE_TEST_SUITE_P(
    PlanClassAndProject, ResourcesTest,
    ::testing::Combine(::testing::Values(ResourcesCase{"", "nci", false, "0.01 CPUs"},
                                         ResourcesCase{"", "NCI", false, "1 CPUs"},
                                         ResourcesCase{"", "nci2", false, "1 CPUs"},
                                         ResourcesCase{"", "", false, "1 CPUs"},
                                         ResourcesCase{"", "", true, "0.01 CPUs"},
                                         ResourcesCase{"", "mt", true, "0.01 CPUs"},
                                         ResourcesCase{"", "NCI", true, "0.01 CPUs"},
                                         ResourcesCase{"", "nci", true, "0.01 CPUs"},
                                         ResourcesCase{"2 CPUs", "", true, "2 CPUs"},
                                         ResourcesCase{"0.5 CPUs + 1 NVIDIA GPU", "nci", false,
                                                       "0.5 CPUs + 1 NVIDIA GPU"}),
                       ::testing::Values(StateSource::kFile, StateSource::kStateRpc)));

// ---- Processors claimed by the executing tasks

struct ClaimCase {
  std::string resources;
  double claim;
};

class ClaimTest : public ActivePassTest, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(ClaimTest, TheLeadingNumberOfTheResourcesIsClaimed) {
  const ClaimCase& k = GetParam();
  ResultFields r = task(1);
  r.resources = k.resources;
  serve({step({r}, state())});

  ActivePass p = pass();
  EXPECT_TRUE(p.listed);
  EXPECT_DOUBLE_EQ(p.claimed_cpus, k.claim);
  EXPECT_EQ(c_->tables.Active_tasks, (TextList{identity("") + ";" + k.resources}));
  EXPECT_EQ(c_->tables.Run, (RealTable{{"wu1_0;" + identity(""), 1.0}}));
}

INSTANTIATE_TEST_SUITE_P(ResourcesTexts, ClaimTest,
                         ::testing::Values(ClaimCase{"0.5 CPUs + 1 NVIDIA GPU", 0.5},
                                           ClaimCase{"2 CPUs", 2.0}, ClaimCase{".5 CPUs", 0.5},
                                           ClaimCase{"1.2.3 x", 1.2}, ClaimCase{"x", 0.0},
                                           ClaimCase{"x 2 CPUs", 0.0},
                                           ClaimCase{"999999 CPUs", 999999.0},
                                           ClaimCase{"99999999999999999999 CPUs", 1e6},
                                           // The longest resources text libboinc keeps.
                                           ClaimCase{std::string(255, '9'), 1e6}));

// A text longer than libboinc keeps, as a client of another make might send it: too many digits
// for a double, read as infinity.
TEST(ClaimedProcessors, DigitsBeyondADoubleClaimTheMost) {
  EXPECT_EQ(claimed_processors(std::string(400, '9') + " CPUs"), kMostClaimedProcessors);
  EXPECT_EQ(claimed_processors(std::string(400, '9') + "." + std::string(400, '9')),
            kMostClaimedProcessors);
}

TEST_F(ActivePassTest, ClaimsOfExecutingTasksAddUp) {
  ResultFields a = task(1);
  a.resources = "0.5 CPUs + 1 NVIDIA GPU";
  ResultFields b = task(2);  // empty resources: "1 CPUs"
  ResultFields idle = task(3);
  idle.resources = "4 CPUs";
  idle.active_task_state = 0;
  serve({step({a, b, idle}, state())});

  ActivePass p = pass();
  EXPECT_TRUE(p.listed);
  EXPECT_DOUBLE_EQ(p.claimed_cpus, 1.5);
  // The idle task claims nothing but is still active: the finished-task pass must not close it.
  EXPECT_EQ(p.active_names, (Names{"wu1_0", "wu2_0", "wu3_0"}));
  EXPECT_EQ(c_->tables.Active_tasks,
            (TextList{identity("") + ";0.5 CPUs + 1 NVIDIA GPU", identity("") + ";1 CPUs"}));
}

// Two tasks claiming 4 processors each on a host of 4 (standalone): from the second cycle on,
// each executing cycle weighs 0.5.
TEST_F(ActivePassTest, OverclaimedProcessorsScaleTheRunValue) {
  c_->host = HostFacts{};  // the standalone survey gives 4 processors
  ResultFields a = task(1);
  a.resources = "4 CPUs";
  ResultFields b = task(2);
  b.resources = "4 CPUs";
  serve({step({a, b}, state())});
  std::string key_a = "wu1_0;" + identity("");
  std::string key_b = "wu2_0;" + identity("");

  ASSERT_TRUE(run_one_cycle(*c_, platform_.clock));
  EXPECT_EQ(c_->tables.Run, (RealTable{{key_a, 1.0}, {key_b, 1.0}}));
  EXPECT_DOUBLE_EQ(c_->claimed_cpus, 8.0);
  EXPECT_EQ(platform_.diagnostics_text(), "");
  for (int cycle = 2; cycle <= 5; ++cycle) ASSERT_TRUE(run_one_cycle(*c_, platform_.clock));

  EXPECT_DOUBLE_EQ(c_->correction_factor, 0.5);
  EXPECT_EQ(c_->tables.Run, (RealTable{{key_a, 3.0}, {key_b, 3.0}}));
  std::string line = "PFX: facteur correction: 0.500000 (4/8.000000)\n";
  EXPECT_EQ(platform_.diagnostics_text(), line + line + line + line);
  EXPECT_EQ(out(), "PFX: cycle1\nhostid;1\np_model;cpu;5;4\n" +
                       first_sight(T, "wu1_0", "", "4 CPUs") + t(0) +
                       ";active_project;Proj;cpu;5;2400;12\n"
                       "projet;http://127.0.0.1/proj/;Proj\n" +
                       first_sight(T, "wu2_0", "", "4 CPUs") +
                       "PFX: cycle2\nPFX: cycle3\nPFX: cycle4\nPFX: cycle5\n");
}

// ---- Numbers of the client beyond any sense

// What the client says of a task, as libboinc reads it: "nan" and "inf" included.
struct HostileNumbersCase {
  const char* what;
  std::string resources;
  double received_time;
  double report_deadline;
  double working_set;
  const char* delai;               // "received;deadline" as the records write them
  const char* working_set_sample;  // taken at each of the two cycles
  int new_tasks;                   // the task's count in New wu
  double claim;
  double correction_factor;  // of the second cycle, which weighs the first cycle's claim
  const char* diagnostics;
};

// Lets gtest name the case in its messages.
void PrintTo(const HostileNumbersCase& k, std::ostream* os) { *os << k.what; }

class HostileNumbersTest : public ActivePassTest,
                           public ::testing::WithParamInterface<HostileNumbersCase> {};

// Two cycles of one executing task on a host of 4 processors (standalone): the records, the
// claim, the correction factor and the run value are exact whatever the client's numbers.
TEST_P(HostileNumbersTest, RecordsAndTheCorrectionFactorStayExact) {
  const HostileNumbersCase& k = GetParam();
  c_->host = HostFacts{};  // the standalone survey gives 4 processors
  ResultFields r = task(1);
  r.resources = k.resources;
  r.received_time = k.received_time;
  r.report_deadline = k.report_deadline;
  r.working_set_size_smoothed = k.working_set;
  serve({step({r}, state())});

  ASSERT_TRUE(run_one_cycle(*c_, platform_.clock));
  ASSERT_TRUE(run_one_cycle(*c_, platform_.clock));
  EXPECT_EQ(c_->claimed_cpus, k.claim);
  EXPECT_EQ(c_->correction_factor, k.correction_factor);
  std::string id = identity("");
  EXPECT_EQ(c_->tables.Run, (RealTable{{"wu1_0;" + id, 1.0 + k.correction_factor}}));
  EXPECT_EQ(c_->tables.Conso,
            (TextTable{{"wu1_0", id + ";" + k.working_set_sample + ";" + k.working_set_sample}}));
  EXPECT_EQ(platform_.diagnostics_text(), k.diagnostics);
  EXPECT_EQ(out(), "PFX: cycle1\nhostid;1\np_model;cpu;5;4\n" + t(0) + ";delai;Proj;app|App;;" +
                       k.delai + "\n" + t(0) + ";resources;wu1_0;" + id + ";" + k.resources + "\n" +
                       t(0) +
                       ";active_project;Proj;cpu;5;2400;12\n"
                       "projet;http://127.0.0.1/proj/;Proj\n"
                       "PFX: cycle2\n");
  EXPECT_EQ(c_->tables.New_wu,
            (k.new_tasks ? CountTable{{"Proj;app|App", k.new_tasks}} : CountTable{}));
}

INSTANTIATE_TEST_SUITE_P(
    Client, HostileNumbersTest,
    ::testing::Values(
        HostileNumbersCase{"20 digits of processors", "99999999999999999999 CPUs", T - 100,
                           T + 1000, 1048576, "1699999900;1700001000", "1048576", 1, 1e6, 4 / 1e6,
                           "PFX: facteur correction: 0.000004 (4/1000000.000000)\n"},
        // The longest resources text libboinc keeps.
        HostileNumbersCase{"255 digits of processors", std::string(255, '9'), T - 100, T + 1000,
                           1048576, "1699999900;1700001000", "1048576", 1, 1e6, 4 / 1e6,
                           "PFX: facteur correction: 0.000004 (4/1000000.000000)\n"},
        HostileNumbersCase{"received nan, deadline inf", "1 CPUs", NAN, INFINITY, NAN,
                           "0;9223372036854775807", "0", 0, 1.0, 1.0, ""},
        HostileNumbersCase{"received inf, deadline -inf", "8 CPUs", INFINITY, -INFINITY, INFINITY,
                           "9223372036854775807;-9223372036854775808", "9223372036854775807", 1,
                           8.0, 0.5, "PFX: facteur correction: 0.500000 (4/8.000000)\n"},
        // Only the integer part of the claim is weighed against the processors: 4.9 on 4 is
        // no overload, 9.5 on 4 weighs 4/9.
        HostileNumbersCase{"4.9 processors on 4", "4.9 CPUs", T - 100, T + 1000, 1048576,
                           "1699999900;1700001000", "1048576", 1, 4.9, 1.0, ""},
        HostileNumbersCase{"9.5 processors on 4", "9.5 CPUs", T - 100, T + 1000, 1048576,
                           "1699999900;1700001000", "1048576", 1, 9.5, 4.0 / 9.0,
                           "PFX: facteur correction: 0.444444 (4/9.500000)\n"}));

// ---- Samples of an executing task

// One cycle of a sampling case: the cycles are a minute apart, from T on.
struct SampledCycle {
  bool executing;
  double cpu_time;            // also the elapsed time
  double remaining;           // the client's estimate of the time left
  std::uintmax_t slot_bytes;  // what the task's slot folder holds then
};

struct SamplingCase {
  const char* what;
  std::vector<SampledCycle> cycles;
  const char* occupation;  // the samples after the identity
  const char* check;
  double interval;
};

// Lets gtest name the case in its messages.
void PrintTo(const SamplingCase& k, std::ostream* os) { *os << k.what; }

class SamplingTest : public ActivePassTest, public ::testing::WithParamInterface<SamplingCase> {};

TEST_P(SamplingTest, SamplesAreTakenWhenDueAndWrittenInTheirForms) {
  const SamplingCase& k = GetParam();
  std::vector<ScenarioStep> steps;
  for (const SampledCycle& cycle : k.cycles) {
    ResultFields r = task(1);
    r.active_task_state = cycle.executing ? 1 : 0;
    r.current_cpu_time = r.elapsed_time = cycle.cpu_time;
    r.estimated_cpu_time_remaining = cycle.remaining;
    steps.push_back(step({r}, state()));
  }
  serve(steps);
  // A sparse file: its size counts, not the blocks it takes.
  const std::string slot_file = data_ + "/slots/1/output";
  write_file(slot_file, "");
  for (size_t i = 0; i < k.cycles.size(); ++i) {
    std::filesystem::resize_file(slot_file, k.cycles[i].slot_bytes);
    c_->last_cycle_time = T + 60 * static_cast<int64_t>(i);
    ASSERT_TRUE(pass().listed);
  }
  const std::string id = identity("");
  EXPECT_EQ(c_->tables.Occupation, (TextTable{{"wu1_0", id + ";" + k.occupation}}));
  EXPECT_EQ(c_->tables.Check, (TextTable{{"wu1_0", id + ";" + k.check}}));
  EXPECT_EQ(c_->tables.Ecart_releve, (RealTable{{"wu1_0", k.interval}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, SamplingTest,
    ::testing::Values(
        // A second of expected run time: a sample every cycle, the slot in KiB in the streams'
        // %g form.
        SamplingCase{"occupation forms",
                     {{true, 1, 0, 256}, {true, 2, 0, 126464}, {true, 3, 0, 1073741824}},
                     "0.25;123.5;1.04858e+06",
                     "1|0;2|0;3|0",
                     0.001},
        // A sample is due only strictly after the interval: at an interval equal to the
        // period, every other cycle.
        SamplingCase{"interval equal to the period",
                     {{true, 1, 59999, 1024}, {true, 2, 59998, 2048}, {true, 3, 59997, 3072}},
                     "1;3",
                     "1|0;3|0",
                     60.0},
        // The interval is the first executing cycle's (100 s), whatever the client estimates
        // later; the sample that fell due during the pause is taken in the first executing cycle
        // after it, then the spacing goes on from there.
        SamplingCase{"pause",
                     {{true, 1, 99999, 1024},
                      {false, 2, 99999, 2048},
                      {false, 3, 99999, 3072},
                      {false, 4, 99999, 4096},
                      {true, 5, 6000000, 5120},
                      {true, 6, 6000000, 6144},
                      {true, 7, 6000000, 7168}},
                     "1;5;7",
                     "1|0;5|0;7|0",
                     100.0}));

// ---- The host's id at the project

// A project element whose host id is empty in client_state.xml: the active_project record ends
// with an empty field. The get_state answer gives libboinc's number, 0.
class EmptyHostIdTest : public ActivePassTest,
                        public ::testing::WithParamInterface<std::tuple<StateSource, const char*>> {
};

TEST_P(EmptyHostIdTest, TheActiveProjectRecordCarriesWhatTheSourceSays) {
  const auto& [source, host_id_field] = GetParam();
  ScenarioStep s = step({task(1)}, state(), source);
  std::string& xml = source == StateSource::kFile ? s.files["client_state.xml"] : s.state;
  const std::string numbered = "<hostid>12</hostid>";
  ASSERT_NE(xml.find(numbered), std::string::npos);
  xml.replace(xml.find(numbered), numbered.size(), "<hostid></hostid>");
  serve({s});
  ASSERT_TRUE(pass().listed);
  EXPECT_EQ(c_->client.source(), source);
  EXPECT_EQ(out(), first_sight(T, "wu1_0", "", "1 CPUs") + t(0) +
                       ";active_project;Proj;cpu;5;2400;" + host_id_field +
                       "\nprojet;http://127.0.0.1/proj/;Proj\n");
}

INSTANTIATE_TEST_SUITE_P(FileAndClient, EmptyHostIdTest,
                         ::testing::Values(std::make_tuple(StateSource::kFile, ""),
                                           std::make_tuple(StateSource::kStateRpc, "0")));

// ---- Tasks identified but not registered as executing

TEST_F(ActivePassTest, OnlyExecutingTasksAreRegistered) {
  ResultFields suspended = task(1);
  suspended.suspended_via_gui = true;
  ResultFields project_suspended = task(2);
  project_suspended.project_suspended_via_gui = true;
  ResultFields no_active_task = task(3);
  no_active_task.active_task = false;
  ResultFields not_executing = task(4);
  not_executing.active_task_state = 0;
  ResultFields downloading = task(5);
  downloading.state = 1;
  serve(
      {step({suspended, project_suspended, no_active_task, not_executing, downloading}, state())});
  c_->tables.Active_tasks = {"stale"};

  ActivePass p = pass();
  EXPECT_TRUE(p.listed);
  EXPECT_EQ(p.active_names, (Names{"wu1_0", "wu2_0", "wu3_0", "wu4_0", "wu5_0"}));
  EXPECT_EQ(out(), first_sight(T, "wu1_0", "", "1 CPUs") + first_sight(T, "wu2_0", "", "1 CPUs") +
                       first_sight(T, "wu3_0", "", "1 CPUs") +
                       first_sight(T, "wu4_0", "", "1 CPUs") +
                       first_sight(T, "wu5_0", "", "1 CPUs"));
  EXPECT_EQ(platform_.diagnostics_text(), "");
  const TrackingState& tables = c_->tables;
  EXPECT_EQ(tables.Result.size(), 5u);
  RealTable zero_runs;
  for (int n = 1; n <= 5; ++n) zero_runs["wu" + std::to_string(n) + "_0;" + identity("")] = 0.0;
  EXPECT_EQ(tables.Run, zero_runs);
  EXPECT_TRUE(tables.Active_tasks.empty());
  EXPECT_EQ(p.claimed_cpus, 0.0);
  EXPECT_TRUE(tables.Active_project.empty());
  EXPECT_TRUE(tables.Conso.empty());
  EXPECT_TRUE(tables.Check.empty());
  EXPECT_TRUE(tables.Occupation.empty());
  EXPECT_TRUE(tables.Ecart_releve.empty());
}

// ---- Known tasks

TEST_F(ActivePassTest, AKnownTaskIsReportedAgainOnlyWhenItsResourcesChange) {
  auto with = [](const std::string& resources) {
    ResultFields r = task(1);
    r.active_task = false;
    r.resources = resources;
    return r;
  };
  // An empty field that works out to the same text is no change.
  const std::vector<std::string> texts = {"1 CPUs", "", "2 CPUs", "2 CPUs", "1 CPUs"};
  std::vector<ScenarioStep> steps;
  for (const std::string& text : texts) steps.push_back(step({with(text)}, state()));
  serve(steps);

  for (size_t i = 0; i < texts.size(); ++i) {
    c_->last_cycle_time = T + 60 * static_cast<int32_t>(i);
    EXPECT_TRUE(pass().listed);
  }
  std::string id = identity("");
  EXPECT_EQ(out(), first_sight(T, "wu1_0", "", "1 CPUs") + t(120) + ";resources;wu1_0;" + id +
                       ";2 CPUs\n" + t(240) + ";resources;wu1_0;" + id + ";1 CPUs\n");
  EXPECT_EQ(c_->tables.Resources, (TextTable{{"wu1_0;" + id, "1 CPUs"}}));
  EXPECT_EQ(c_->tables.Run, (RealTable{{"wu1_0;" + id, 0.0}}));
}

// After a restart Resources is empty: each tracked task gets its resources record again, but
// none of the first-sight records.
TEST_F(ActivePassTest, AfterARestartKnownTasksAreReportedOnce) {
  ResultFields a = task(1);
  a.active_task = false;
  ResultFields b = task(2);
  b.active_task = false;
  b.resources = "2 CPUs";
  serve({step({a, b}, state()), step({a, b}, state())});
  for (const char* name : {"wu1_0", "wu2_0"}) {
    c_->tables.Result[name] = identity("");
    c_->tables.Delai[name] = t(-100) + ";" + t(1000);
    c_->tables.Run[std::string(name) + ";" + identity("")] = 4.0;
  }
  c_->tables.Project[kUrl] = "Proj";

  EXPECT_TRUE(pass().listed);
  c_->last_cycle_time = T + 60;
  EXPECT_TRUE(pass().listed);
  std::string id = identity("");
  EXPECT_EQ(out(), t(0) + ";resources;wu1_0;" + id + ";1 CPUs\n" + t(0) + ";resources;wu2_0;" + id +
                       ";2 CPUs\n");
  EXPECT_EQ(c_->tables.Run.at("wu1_0;" + id), 4.0);
  EXPECT_TRUE(c_->tables.Download.empty());
  EXPECT_TRUE(c_->tables.New_wu.empty());
}

// ---- Passes that write nothing

TEST_F(ActivePassTest, NoActiveTaskWritesNothing) {
  serve({step({}, state())});
  c_->tables.Active_tasks = {"stale"};
  c_->tables.Result["old_0"] = identity("");

  ActivePass p = pass();
  EXPECT_TRUE(p.listed);
  EXPECT_TRUE(p.active_names.empty());
  EXPECT_EQ(out(), "");
  EXPECT_EQ(platform_.diagnostics_text(), "");
  EXPECT_TRUE(c_->tables.Active_tasks.empty());
  EXPECT_EQ(p.claimed_cpus, 0.0);
  EXPECT_EQ(c_->tables.Result, (TextTable{{"old_0", identity("")}}));
  // Nothing to identify: the client state is not even fetched.
  EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{{RpcKind::kGetResults, true}}));
}

// The client_state.xml that cannot be loaded (none at all, or cut short), with get_state
// dropped by the client.
class StateUnavailableTest : public ActivePassTest,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(StateUnavailableTest, ThePassWritesNothing) {
  ScenarioStep s = step({task(1), task(2)}, state(), StateSource::kStateRpc);
  if (GetParam() != nullptr) {
    s.removed_files.clear();
    s.files["client_state.xml"] = GetParam();
  }
  s.dropped = {RpcKind::kGetState};
  serve({s});
  c_->tables.Active_tasks = {"stale"};

  ActivePass p = pass();
  EXPECT_TRUE(p.listed);
  // Unidentified, the tasks are still listed as active: the finished-task pass must leave them.
  EXPECT_EQ(p.active_names, (Names{"wu1_0", "wu2_0"}));
  EXPECT_EQ(out(), "");
  EXPECT_EQ(platform_.diagnostics_text(), "Erreur reception state (PFX:)\n");
  EXPECT_TRUE(c_->tables.Result.empty());
  EXPECT_TRUE(c_->tables.Dir.empty());
  EXPECT_TRUE(c_->tables.Active_tasks.empty());
  EXPECT_EQ(p.claimed_cpus, 0.0);
  EXPECT_FALSE(c_->client.loaded());
  EXPECT_EQ(c_->gateway.last_failure_time(), T);
  // One attempt for the whole pass, at its first task.
  EXPECT_EQ(client_->requests(),
            (std::vector<RpcRequest>{{RpcKind::kGetResults, true}, {RpcKind::kGetState, false}}));
}

INSTANTIATE_TEST_SUITE_P(NoFileOrCutShort, StateUnavailableTest,
                         ::testing::Values(nullptr, "<client_state>\n<project>\n"));

// ---- Names the client state does not know

TEST_F(ActivePassTest, TasksWithoutProjectOrApplicationNameAreSkipped) {
  ResultFields unknown_project = task(1);
  unknown_project.project_url = "http://127.0.0.1/other/";
  ResultFields unknown_app = task(2);
  unknown_app.wu_name = "no_such_wu";
  // Known from an earlier process run, but its project has left the client state.
  ResultFields known = task(3);
  known.project_url = "http://127.0.0.1/gone/";
  ResultFields fine = task(4);
  serve({step({unknown_project, unknown_app, known, fine}, state())});
  c_->tables.Result["wu3_0"] = identity("");
  c_->tables.Run["wu3_0;" + identity("")] = 2.0;

  ActivePass p = pass();
  EXPECT_TRUE(p.listed);
  EXPECT_DOUBLE_EQ(p.claimed_cpus, 1.0);
  EXPECT_EQ(p.active_names, (Names{"wu1_0", "wu2_0", "wu3_0", "wu4_0"}));
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: Erreur assignation project_name (node result) - project_url: "
            "http://127.0.0.1/other/\n"
            "PFX: Erreur assignation user_friendly_name (node app) - app_name: \n"
            "PFX: Erreur assignation project_name (node result)\n");
  EXPECT_EQ(out(), first_sight(T, "wu4_0", "", "1 CPUs") + t(0) +
                       ";active_project;Proj;cpu;5;2400;12\n"
                       "projet;http://127.0.0.1/proj/;Proj\n");
  EXPECT_EQ(c_->tables.Result, (TextTable{{"wu3_0", identity("")}, {"wu4_0", identity("")}}));
  EXPECT_EQ(c_->tables.Run,
            (RealTable{{"wu3_0;" + identity(""), 2.0}, {"wu4_0;" + identity(""), 1.0}}));
  EXPECT_EQ(c_->tables.Active_tasks, (TextList{identity("") + ";1 CPUs"}));
  EXPECT_EQ(c_->tables.Project, (TextTable{{kUrl, "Proj"}}));
  // The skipped first sight of wu2_0 got as far as its project.
  EXPECT_EQ(c_->tables.Dir.count("wu2_0"), 0u);
}

// ---- A new task whose application version is missing from the client state

TEST_F(ActivePassTest, AMissingPlatformIsReportedAtEveryAttempt) {
  ResultFields r = task(1);
  r.active_task = false;
  r.version_num = 200;
  serve({step({r}, state()), step({r}, state()), step({r}, state(false, 200))});
  std::string dir = project_dir_;
  std::string missing =
      "PFX: Erreur assignation taille application\n"
      "PFX: Erreur assignation platform (node app_version) - app_name: app - version_num: 200\n";

  EXPECT_TRUE(pass().listed);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(platform_.diagnostics_text(), missing);
  EXPECT_TRUE(c_->tables.Result.empty());
  EXPECT_TRUE(c_->tables.Version_platform.empty());
  EXPECT_EQ(c_->tables.Dir, (TextTable{{"wu1_0", dir}}));
  EXPECT_EQ(c_->tables.Nb_file_result, (CountTable{{"wu1_0", 0}}));

  c_->tables.Dir["wu1_0"] = "stale";
  c_->tables.Nb_file_result["wu1_0"] = 7;
  c_->last_cycle_time = T + 60;
  EXPECT_TRUE(pass().listed);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(platform_.diagnostics_text(), missing + missing);
  EXPECT_EQ(c_->tables.Dir, (TextTable{{"wu1_0", dir}}));
  EXPECT_EQ(c_->tables.Nb_file_result, (CountTable{{"wu1_0", 0}}));

  // The version has come: the task is identified.
  c_->last_cycle_time = T + 120;
  EXPECT_TRUE(pass().listed);
  EXPECT_EQ(out(), first_sight(T + 120, "wu1_0", "", "1 CPUs"));
  EXPECT_EQ(platform_.diagnostics_text(), missing + missing);
  EXPECT_EQ(c_->tables.Version_platform, (TextTable{{"app_200", "x86_64-pc-linux-gnu"}}));
}

// A first sight retried after a missing platform keeps the input size it measured the first
// time: the task's files are accounted by then, and measuring again would give 0.
TEST_F(ActivePassTest, ARetriedFirstSightKeepsItsInputSize) {
  write_file(project_dir_ + "/in_a", std::string(100, 'a'));
  write_file(project_dir_ + "/in_b", std::string(250, 'b'));
  ResultFields r = task(1);
  r.active_task = false;
  r.version_num = 200;
  ClientStateSpec without_version = state();
  without_version.workunits[0].files = {"in_a", "in_b"};
  ClientStateSpec with_version = state(false, 200);
  with_version.workunits[0].files = {"in_a", "in_b"};
  serve({step({r}, without_version), step({r}, with_version)});

  EXPECT_TRUE(pass().listed);
  EXPECT_EQ(download_fields(c_->tables.Download),
            (TextTable{{"wu1_0", "Proj;app|App;350.000000;"}}));
  EXPECT_TRUE(pass().listed);
  EXPECT_EQ(download_fields(c_->tables.Download),
            (TextTable{{"wu1_0", "Proj;app|App;350.000000;"}}));
  EXPECT_EQ(c_->tables.Result.count("wu1_0"), 1u);
}

// ---- The application's files

// Measured at the first sight of a version of the application, from the project folder, once
// per application: a second version brings other files, but the entry stays.
TEST_F(ActivePassTest, TheApplicationIsMeasuredOnceAcrossItsVersions) {
  project_file("app_lib", 24);
  project_file("app_exe_200", 5000);
  ClientStateSpec described = state();
  described.app_versions = {{"app", 100, "x86_64-pc-linux-gnu", "", {"app_exe", "app_lib"}},
                            {"app", 200, "aarch64-unknown-linux-gnu", "", {"app_exe_200"}}};
  ResultFields first = task(1);
  first.active_task = false;
  ResultFields second = task(2);
  second.active_task = false;
  second.version_num = 200;
  serve({step({first, second}, described)});

  EXPECT_TRUE(pass().listed);
  EXPECT_EQ(c_->tables.Dl_app, (TextTable{{"app", "Proj;app|App;1024.000000"}}));
  EXPECT_EQ(c_->tables.Version_platform, (TextTable{{"app_100", "x86_64-pc-linux-gnu"},
                                                    {"app_200", "aarch64-unknown-linux-gnu"}}));
  EXPECT_EQ(platform_.diagnostics_text(), "");
}

// Files that are not there sum to nothing: no entry and a diagnostic. The application is
// measured again at the first sight of a version not seen before; a task of a version already
// seen does not measure it.
TEST_F(ActivePassTest, AnApplicationWithoutFilesOnDiskIsMeasuredAtItsNextNewVersion) {
  ClientStateSpec described = state();
  described.app_versions = {{"app", 100, "x86_64-pc-linux-gnu", "", {"not_there"}},
                            {"app", 200, "x86_64-pc-linux-gnu", "", {"app_exe"}}};
  ResultFields first = task(1);
  first.active_task = false;
  ResultFields same_version = task(2);
  same_version.active_task = false;
  ResultFields new_version = task(3);
  new_version.active_task = false;
  new_version.version_num = 200;
  serve({step({first}, described), step({first, same_version, new_version}, described)});
  const std::string no_size = "PFX: Erreur assignation taille application\n";

  EXPECT_TRUE(pass().listed);
  EXPECT_EQ(out(), first_sight(T, "wu1_0", "", "1 CPUs"));
  EXPECT_EQ(platform_.diagnostics_text(), no_size);
  EXPECT_TRUE(c_->tables.Dl_app.empty());

  c_->last_cycle_time = T + 60;
  EXPECT_TRUE(pass().listed);
  EXPECT_EQ(c_->tables.Dl_app, (TextTable{{"app", "Proj;app|App;1000.000000"}}));
  EXPECT_EQ(platform_.diagnostics_text(), no_size);
  EXPECT_EQ(c_->tables.Result.size(), 3u);
}

// ---- The client's list of active tasks cannot be had

struct NoListCase {
  const char* what;
  bool client_up;  // the client is there but drops the request
  const char* diagnostics;
};

// Lets gtest name the case in its messages.
void PrintTo(const NoListCase& k, std::ostream* os) { *os << k.what; }

class NoActiveListTest : public ActivePassTest, public ::testing::WithParamInterface<NoListCase> {};

TEST_P(NoActiveListTest, ThePassChangesNothingAndDatesTheFailure) {
  const NoListCase& k = GetParam();
  if (k.client_up) {
    ScenarioStep s = step({task(1)}, state());
    s.dropped = {RpcKind::kGetResults};
    serve({s});
  } else {
    serve_nothing();
  }
  c_->tables.Active_tasks = {"identity;1 CPUs"};
  c_->tables.Result["wu1_0"] = identity("");

  ActivePass p = pass();
  EXPECT_FALSE(p.listed);
  EXPECT_TRUE(p.active_names.empty());
  EXPECT_EQ(p.claimed_cpus, 0.0);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(platform_.diagnostics_text(), k.diagnostics);
  EXPECT_EQ(c_->gateway.last_failure_time(), T);
  // The tasks of the last listed cycle stay for the end-of-run summary.
  EXPECT_EQ(c_->tables.Active_tasks, (TextList{"identity;1 CPUs"}));
  EXPECT_EQ(c_->tables.Result, (TextTable{{"wu1_0", identity("")}}));
}

INSTANTIATE_TEST_SUITE_P(
    ClientDownOrSilent, NoActiveListTest,
    ::testing::Values(
        NoListCase{"down", false,
                   "PFX: can't connect to localhostPFX: Erreur reception active_result\n"},
        NoListCase{"silent", true, "PFX: Erreur reception active_result\n"}));

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// ---- Names at the limits

// Whatever a task's names hold, each record stays on one line (control bytes blanked, the rest
// written as it is) and the pass goes on. A name of 200 KB is more than libboinc's GUI RPC
// record takes: the record comes back without its project, and the task is left unidentified
// with the documented diagnostic.
TEST_F(ActivePassTest, HostileNamesNeverBreakALine) {
  std::string every_byte;
  for (int b = 1; b <= 255; ++b) {
    if (b != '<' && b != '&') every_byte.push_back(static_cast<char>(b));
  }
  const std::string names[] = {"semi;colon|pipe\ttab'quote\"[bracket]", every_byte.substr(0, 200),
                               std::string(200 * 1024, 'n')};
  for (const std::string& wu : names) {
    SCOPED_TRACE(wu.size());
    SetUp();
    ClientStateSpec described = state();
    described.workunits.push_back({wu, "app", {}});
    ResultFields r = task(1);
    r.wu_name = wu;
    r.name = wu + "_0";
    serve({step({r}, described)});
    EXPECT_TRUE(pass().listed);
    std::string text = out();
    size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    if (wu.size() > 255) {
      EXPECT_EQ(text, "");
      EXPECT_EQ(platform_.diagnostics_text(),
                "PFX: Erreur assignation project_name (node result) - project_url: \n");
    } else {
      // delai, resources, active_project, projet
      EXPECT_EQ(lines, 4u) << text;
      EXPECT_NE(text.find(";resources;" + one_line(wu) + "_0;cpu;Proj;app|App;"), std::string::npos)
          << text;
      EXPECT_EQ(text.back(), '\n');
    }
  }
}

}  // namespace
}  // namespace collector
