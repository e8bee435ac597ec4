#include "run/cycle_driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <numeric>
#include <ostream>

#include "run/end_of_run.h"
#include "sandbox/real_client.h"
#include "support/fake_disk.h"
#include "support/run_fixture.h"
#include "support/status_printer.h"

namespace collector {

namespace {

constexpr int32_t T = 1700000000;

int64_t total_sleep_ms(const FakePlatform& p) {
  return std::accumulate(p.sleeps_ms.begin(), p.sleeps_ms.end(), int64_t{0});
}

class CycleDriverTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    platform_.clock = T;
  }
};

TEST_F(CycleDriverTest, FreshStartRunsThePlannedCyclesOnTime) {
  serve({ScenarioStep{}});
  c_->settings.cycle_target = 3;
  c_->settings.cycle_period = 60;
  run_cycles(*c_);
  EXPECT_EQ(out(), "PFX: cycle1\nhostid;1\np_model;cpu;5;4\nPFX: cycle2\nPFX: cycle3\n");
  EXPECT_EQ(c_->cycle_count, 3);
  EXPECT_EQ(c_->last_cycle_time, T + 120);  // cycles at T, T+60, T+120
  EXPECT_EQ(platform_.checkpoints_completed, 3);
  EXPECT_EQ(platform_.fractions, (std::vector<double>{0.25, 0.5, 0.75}));
  EXPECT_EQ(read_file("checkpoint"), "3\n" + std::to_string(T + 120) + "\n0\n");
  // The wait after each cycle polls once a second: only one-second sleeps, ending each cycle's
  // wait at the next cycle's start.
  for (int64_t ms : platform_.sleeps_ms) EXPECT_EQ(ms, 1000);
  EXPECT_EQ(platform_.clock, T + 180);
  EXPECT_EQ(platform_.diagnostics_text(), "");
  // One host description, then per cycle the active tasks, and the finish gate's status.
  std::vector<RpcRequest> expected = {{RpcKind::kGetHostInfo},
                                      {RpcKind::kGetResults, true},
                                      {RpcKind::kGetResults, true},
                                      {RpcKind::kGetResults, true},
                                      {RpcKind::kGetCcStatus}};
  EXPECT_EQ(client_->requests(), expected);
}

// With "-a" a cycle asks, after its passes, for the client's history of reported tasks; the
// state comes from the task list here, client_state.xml being out of reach.
TEST_F(CycleDriverTest, WithEveryTaskACycleAsksForTheHistoryAfterItsPasses) {
  ScenarioStep step;
  step.old_results = old_results_xml({{"http://p/", "h_0", "app", 0, 2, 1, T - 20, T - 10}});
  serve({step});
  c_->settings.all_tasks = true;
  c_->settings.cycle_target = 1;
  c_->settings.cycle_period = 60;
  run_cycles(*c_);
  EXPECT_EQ(out(),
            "PFX: cycle1\nhostid;1\np_model;cpu;5;4\n"
            "1700000000;unseen;h_0;cpu;;app|;;;;;;0;1.000000;2.000000;;;history\n");
  EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{{RpcKind::kGetHostInfo},
                                                          {RpcKind::kGetResults, true},
                                                          {RpcKind::kGetResults, false},
                                                          {RpcKind::kGetOldResults},
                                                          {RpcKind::kGetCcStatus}}));
  EXPECT_EQ(c_->tables.Accounted.at("h_0"), T);
}

TEST_F(CycleDriverTest, RestartInTheMiddleOfAPeriodWaitsForTheRestOfIt) {
  serve({ScenarioStep{}});
  c_->cycle_count = 5;
  c_->last_cycle_time = T - 20;
  c_->settings.cycle_target = 6;
  c_->settings.cycle_period = 60;
  run_cycles(*c_);
  ASSERT_FALSE(platform_.sleeps_ms.empty());
  EXPECT_EQ(platform_.sleeps_ms[0], 40000);
  EXPECT_EQ(c_->last_cycle_time, T + 40);
  EXPECT_EQ(out(), "PFX: cycle6\nhostid;1\np_model;cpu;5;4\n");
}

TEST_F(CycleDriverTest, PeriodZeroRunsCyclesBackToBackWithoutSleeping) {
  serve({ScenarioStep{}});
  c_->settings.cycle_target = 4;
  c_->settings.cycle_period = 0;
  run_cycles(*c_);
  EXPECT_TRUE(platform_.sleeps_ms.empty());
  EXPECT_EQ(c_->cycle_count, 4);
}

TEST_F(CycleDriverTest, PeriodOneSleepsASecondBetweenCyclesAndNeverPolls) {
  serve({ScenarioStep{}});
  c_->settings.cycle_target = 3;
  c_->settings.cycle_period = 1;
  run_cycles(*c_);
  EXPECT_EQ(platform_.sleeps_ms, (std::vector<int64_t>{1000, 1000}));
  EXPECT_EQ(c_->last_cycle_time, T + 2);
}

TEST_F(CycleDriverTest, FractionDoneNeverReachesOneBeforeTheEnd) {
  serve({ScenarioStep{}});
  c_->settings.cycle_target = 180;
  c_->settings.cycle_period = 0;
  run_cycles(*c_);
  ASSERT_EQ(platform_.fractions.size(), 180u);
  EXPECT_EQ(platform_.fractions[89], static_cast<double>(90.0f / 181.0f));
  EXPECT_EQ(platform_.fractions[179], static_cast<double>(180.0f / 181.0f));
}

TEST_F(CycleDriverTest, StartUpGateEndsAtOnceWhenTheClientCanTakeTheResults) {
  serve({ScenarioStep{}});
  c_->cycle_count = 3;
  c_->settings.cycle_target = 3;
  // The start-up gate does not look at Run.
  c_->tables.Run["only;task"] = 1.0;
  run_cycles(*c_);
  EXPECT_EQ(out(), "");
  EXPECT_EQ(c_->cycle_count, 3);
  EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{{RpcKind::kGetCcStatus}}));
}

// A restart after the last planned cycle while the client's network activity is suspended: the
// start-up gate adds a cycle (the stand-in moves to its next step only at the second request for
// the active tasks, so the finish gate after that cycle adds one more), and the run ends once the
// network activity is allowed.
TEST_F(CycleDriverTest, StartUpGateAddsACycleWhileTheNetworkIsSuspended) {
  ScenarioStep suspended;
  suspended.cc_status = cc_status_xml(1);
  ScenarioStep allowed;
  serve({suspended, allowed});
  c_->cycle_count = 3;
  c_->settings.cycle_target = 3;
  c_->settings.cycle_period = 0;
  run_cycles(*c_);
  EXPECT_EQ(c_->cycle_count, 5);
  EXPECT_EQ(c_->settings.cycle_target, 5);
  EXPECT_EQ(out(), "PFX: cycle4\nhostid;1\np_model;cpu;5;4\nPFX: cycle5\n");
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: Activite reseau suspendue\nPFX: Activite reseau suspendue\n");
  EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{{RpcKind::kGetCcStatus},
                                                          {RpcKind::kGetHostInfo},
                                                          {RpcKind::kGetResults, true},
                                                          {RpcKind::kGetCcStatus},
                                                          {RpcKind::kGetResults, true},
                                                          {RpcKind::kGetCcStatus}}));
}

TEST_F(CycleDriverTest, FinishGateExtendsTheRunWhileTheNetworkIsSuspended) {
  ScenarioStep suspended;
  suspended.cc_status = cc_status_xml(1);
  ScenarioStep allowed;
  serve({suspended, suspended, allowed});
  c_->settings.cycle_target = 1;
  c_->settings.cycle_period = 0;
  run_cycles(*c_);
  // Cycle 1 and 2 answered from the suspended steps, cycle 3 from the allowed one.
  EXPECT_EQ(c_->cycle_count, 3);
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: Activite reseau suspendue\nPFX: Activite reseau suspendue\n");
  // The fraction uses the raised target.
  EXPECT_EQ(platform_.fractions, (std::vector<double>{0.5, static_cast<double>(2.0f / 3.0f),
                                                      static_cast<double>(3.0f / 4.0f)}));
}

TEST_F(CycleDriverTest, FinishGateExtendsTheRunWhileRunHoldsExactlyOneEntry) {
  serve({ScenarioStep{}});
  c_->settings.cycle_target = 1;
  c_->settings.cycle_period = 0;
  c_->tables.Run["a;x"] = 0.0;
  run_one_cycle(*c_, platform_.clock);
  finish_gate(*c_, false);
  EXPECT_EQ(c_->settings.cycle_target, 2);
  c_->tables.Run["b;y"] = 0.0;
  run_one_cycle(*c_, platform_.clock);
  finish_gate(*c_, false);
  EXPECT_EQ(c_->settings.cycle_target, 2);
  EXPECT_EQ(platform_.diagnostics_text(), "PFX: Aucun projet actif\n");
}

TEST_F(CycleDriverTest, FinishGateExtendsTheRunWhileTheClientIsDown) {
  serve_nothing();
  // A task of the client: a standalone run that never reached it is not held back (below).
  c_->settings.standalone = false;
  c_->settings.cycle_target = 0;
  c_->cycle_count = 0;
  // Start-up gate with the client down: one cycle is added; it cannot reach the client either.
  c_->settings.cycle_period = 0;
  c_->host.host_id = 1;
  c_->host.p_model = "cpu";
  finish_gate(*c_, true);
  EXPECT_EQ(c_->settings.cycle_target, 1);
  EXPECT_EQ(c_->gateway.last_failure_time(), T);
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: can't connect to localhostPFX: Erreur reception cc_status\n");
}

// Standalone, a client that never answered holds nothing the run must wait for: the gate lets
// the run end as planned. Once the client has answered, its going down holds the run back as it
// holds a task of the client.
TEST_F(CycleDriverTest, FinishGateHoldsAStandaloneRunOnlyForAClientItOnceReached) {
  for (bool reached_before : {false, true}) {
    SCOPED_TRACE(reached_before ? "reached before" : "never reached");
    FakePlatform platform;
    platform.clock = T;
    Collector c(platform, disk_);
    c.settings.standalone = true;
    c.gateway.set_port(closed_port());
    if (reached_before) c.gateway.note_success();
    c.settings.cycle_target = 3;
    c.cycle_count = 3;
    finish_gate(c, false);
    EXPECT_EQ(c.settings.cycle_target, reached_before ? 4 : 3);
    EXPECT_EQ(c.gateway.never_reached(), !reached_before);
    EXPECT_EQ(platform.diagnostics_text(),
              "PFX: can't connect to localhostPFX: Erreur reception cc_status\n");
  }
}

// The exit status: 3 only for a standalone run that asked the client and never had an answer,
// said on the terminal; a task of the client ends with 0 whatever happened, as it always did,
// and says nothing there.
TEST_F(CycleDriverTest, EndOfRunFinishesWithThreeOnlyForAStandaloneRunThatNeverReachedTheClient) {
  const int closed = closed_port();
  const std::string port = std::to_string(closed);
  const std::string cannot_connect =
      "collector: cannot connect to the BOINC client at 127.0.0.1 port " + port +
      "; trying again each cycle\n";
  struct Case {
    const char* what;
    bool standalone;
    bool asked;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {"standalone, never reached", true, true, kClientNeverReached,
       cannot_connect +
           "collector: the run ended without ever reaching the BOINC client at 127.0.0.1 port " +
           port + "\n"},
      {"standalone, nothing asked (the end was committed before)", true, false, 0, ""},
      {"a task of the client, never reached", false, true, 0, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    FakePlatform platform;
    platform.clock = T;
    Collector c(platform, disk_);
    c.settings.standalone = test.standalone;
    c.settings.cache_path = "cache";
    c.gateway.set_port(closed);
    // As start-up does.
    if (test.standalone) c.gateway.say_first_failure_on_terminal();
    ASSERT_EQ(c.out.open(disk_, "out", true), Status());
    c.run_ended = !test.asked;
    if (test.asked) finish_gate(c, true);
    EXPECT_EQ(end_of_run(c), test.status);
    EXPECT_EQ(platform.finish_status, test.status);
    EXPECT_EQ(platform.terminal_text(), test.said);
  }
}

TEST_F(CycleDriverTest, ACycleWithTheClientDownStillFlushesReportsAndCheckpoints) {
  serve_nothing();
  c_->settings.cycle_target = 5;
  c_->settings.cycle_period = 60;
  ASSERT_TRUE(run_one_cycle(*c_, platform_.clock));
  EXPECT_EQ(out(), "PFX: cycle1\nhostid;1\np_model;cpu;5;4\n");
  // The host description fails at T; the request for the active tasks waits out the 31 s.
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: can't connect to localhostPFX: Erreur reception host_info\n"
            "PFX: Mise en veille (derniere requete date de moins de 30 secondes\n"
            "PFX: can't connect to localhostPFX: Erreur reception active_result\n");
  ASSERT_FALSE(platform_.sleeps_ms.empty());
  EXPECT_EQ(platform_.sleeps_ms[0], 31000);
  EXPECT_EQ(c_->gateway.last_failure_time(), T + 31);
  EXPECT_EQ(platform_.fractions, (std::vector<double>{static_cast<double>(1.0f / 6.0f)}));
  EXPECT_EQ(platform_.checkpoints_completed, 1);
  EXPECT_EQ(read_file("checkpoint"), "1\n" + std::to_string(T) + "\n0\n");
  // The polling wait still ends one second before the next cycle is due.
  EXPECT_EQ(platform_.clock, T + 60);
}

TEST_F(CycleDriverTest, IncompleteHostFactsCutEveryCycleShort) {
  serve({ScenarioStep{}});
  c_->settings.standalone = false;
  c_->init_data.hostid = 0;
  strcpy(c_->init_data.host_info.p_model, "Model");
  c_->settings.cycle_target = 2;
  c_->settings.cycle_period = 10;
  run_cycles(*c_);
  EXPECT_EQ(out(), "PFX: cycle1\nPFX: cycle2\n");
  EXPECT_EQ(platform_.checkpoints_completed, 0);
  EXPECT_TRUE(platform_.fractions.empty());
  EXPECT_FALSE(file_exists("checkpoint"));
  // No finish gate after the last cycle, no request at all.
  EXPECT_TRUE(client_->requests().empty());
  EXPECT_EQ(platform_.sleeps_ms, (std::vector<int64_t>{10000}));
}

TEST_F(CycleDriverTest, NoExtensionWithinADayOfTheDeadline) {
  ScenarioStep suspended;
  suspended.cc_status = cc_status_xml(1);
  serve({suspended});
  c_->settings.standalone = false;
  c_->init_data.hostid = 7;
  strcpy(c_->init_data.host_info.p_model, "Model");
  c_->init_data.computation_deadline = T + 86400;
  c_->settings.cycle_target = 1;
  c_->settings.cycle_period = 0;
  run_cycles(*c_);
  EXPECT_EQ(c_->cycle_count, 1);
  EXPECT_EQ(platform_.diagnostics_text(), "");

  // A day and a second before the deadline the gate still extends the run.
  c_->cycle_count = 0;
  c_->init_data.computation_deadline = static_cast<double>(T) + 86401 + 1;
  c_->settings.cycle_target = 1;
  run_one_cycle(*c_, platform_.clock);
  finish_gate(*c_, false);
  EXPECT_EQ(c_->settings.cycle_target, 2);
}

// The deadline bound in 2023 and past 2038: within a day of the deadline (or past it) the gate
// leaves the run to end, a day and a second before it the gate still extends it.
struct DeadlineCase {
  const char* what;
  int64_t clock;
  int64_t deadline_after;  // seconds from the clock to the deadline
  bool extended;
};

// Lets gtest name the case in its messages.
void PrintTo(const DeadlineCase& k, std::ostream* os) { *os << k.what; }

class DeadlineBoundTest : public CycleDriverTest,
                          public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(DeadlineBoundTest, TheGateExtendsTheRunOnlyMoreThanADayBeforeTheDeadline) {
  const DeadlineCase& k = GetParam();
  ScenarioStep suspended;
  suspended.cc_status = cc_status_xml(1);
  serve({suspended});
  platform_.clock = k.clock;
  c_->settings.standalone = false;
  c_->init_data.hostid = 7;
  strcpy(c_->init_data.host_info.p_model, "Model");
  c_->init_data.computation_deadline = static_cast<double>(k.clock + k.deadline_after);
  c_->settings.cycle_target = 1;
  c_->settings.cycle_period = 0;

  ASSERT_TRUE(run_one_cycle(*c_, platform_.clock));
  finish_gate(*c_, false);
  EXPECT_EQ(c_->settings.cycle_target, k.extended ? 2 : 1);
  EXPECT_EQ(platform_.diagnostics_text(), k.extended ? "PFX: Activite reseau suspendue\n" : "");
  EXPECT_EQ(read_file("checkpoint"), "1\n" + std::to_string(k.clock) + "\n0\n");
}

constexpr int64_t k2040 = 2208988800;  // 2040-01-01

INSTANTIATE_TEST_SUITE_P(
    Years, DeadlineBoundTest,
    ::testing::Values(DeadlineCase{"2023, a day before", T, 86400, false},
                      DeadlineCase{"2023, past the deadline", T, -10, false},
                      DeadlineCase{"2023, a day and a second before", T, 86401, true},
                      DeadlineCase{"2040, a day before", k2040, 86400, false},
                      DeadlineCase{"2040, past the deadline", k2040, -10, false},
                      DeadlineCase{"2040, a day and a second before", k2040, 86401, true}));

// A checkpoint damaged into a cycle start at either end of the 64-bit range: one far in the past
// is a cycle long due, one far ahead is a clock set back; neither overflows the time since it.
TEST_F(CycleDriverTest, ACycleStartAtTheEndsOfTheRangeIsTakenAsLongDueOrSetBack) {
  const struct {
    const char* what;
    int64_t last_cycle_time;
    int64_t next_cycle_time;
  } cases[] = {{"far in the past", std::numeric_limits<int64_t>::min(), T},
               {"far ahead", std::numeric_limits<int64_t>::max(), T + 60}};
  serve({ScenarioStep{}});
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    platform_.clock = T;
    c_->cycle_count = 0;
    c_->last_cycle_time = k.last_cycle_time;
    c_->settings.cycle_target = 1;
    c_->settings.cycle_period = 60;
    run_cycles(*c_);
    EXPECT_EQ(c_->cycle_count, 1);
    EXPECT_EQ(c_->last_cycle_time, k.next_cycle_time);
  }
}

TEST_F(CycleDriverTest, ClockSetBackDoesNotStallTheNextCycle) {
  serve({ScenarioStep{}});
  c_->settings.cycle_target = 2;
  c_->settings.cycle_period = 60;
  bool jumped = false;
  platform_.on_sleep = [&] {
    if (!jumped && platform_.clock == T + 10) {
      platform_.clock = T - 3600;
      jumped = true;
    }
  };
  run_cycles(*c_);
  EXPECT_TRUE(jumped);
  EXPECT_EQ(c_->cycle_count, 2);
  // The second cycle starts at most a period after the jump, not an hour and a period later.
  EXPECT_LE(c_->last_cycle_time, T - 3600 + 60);
  // Ten seconds before the jump, a period after it, and the wait after the last cycle.
  EXPECT_LE(total_sleep_ms(platform_), (10 + 60 + 60) * 1000);
}

TEST_F(CycleDriverTest, EndOfRunWritesSummaryCheckpointsAndFinishes) {
  serve({ScenarioStep{}});
  c_->last_cycle_time = T;
  c_->cycle_count = 3;
  c_->tables.Dl_app["app"] = "P;app|App;350.000000";
  c_->tables.Run["t1;id"] = 2.9;
  c_->tables.Run["t2;id"] = -0.5;
  c_->tables.Resources["t1;id"] = "1 CPUs";
  c_->tables.Active_tasks = {"id;1 CPUs"};
  c_->tables.File["/nonexistent/input"] = 10.0;
  end_of_run(*c_);
  EXPECT_EQ(out(),
            "1700000000;Dl_app;P;app|App;350.000000;\n"
            "1700000000;run;t1;id;2;1 CPUs\n"
            "1700000000;run;t2;id;0\n"
            "Activetask\tid;1 CPUs\n");
  EXPECT_TRUE(platform_.finished);
  EXPECT_EQ(platform_.finish_status, 0);
  EXPECT_TRUE(c_->tables.Run.empty());
  EXPECT_TRUE(c_->tables.File.empty());
  EXPECT_EQ(read_file("checkpoint"), "3\n1700000000\n0\n");
  // The report time of new tasks moves to the end of the run.
  // The summary is committed with the tables it emptied and the mark of the run's end; the
  // tasks still running keep their resources for their closing records in a later run.
  EXPECT_EQ(read_file("cache"),
            "Dl_app\tapp\tP;app|App;350.000000\nLast_new_wu\t1700000000\n"
            "Resources\tt1;id\t1 CPUs\nActive_task\tid;1 CPUs\n"
            "Commit\tout\t3 1700000000 114 end\n");
  EXPECT_EQ(client_->requests(),
            (std::vector<RpcRequest>{{RpcKind::kGetResults, false}, {RpcKind::kGetState}}));
}

// The disk refuses the final commit (the cache cannot be written) for good. With a deadline the
// collector waits for it until a day before the deadline, as long as the results can still reach
// the project; without one (standalone, or a deadline of 0) it waits an hour of its waits, says
// so once, and finishes all the same.
struct RefusedEndCase {
  const char* what;
  bool standalone;
  int64_t deadline_after;  // seconds from T; 0 for no deadline
  int32_t cycle_period;
  size_t waits;
  const char* last_message;
};

// Lets gtest name the case in its messages.
void PrintTo(const RefusedEndCase& k, std::ostream* os) { *os << k.what; }

class RefusedEndTest : public ::testing::TestWithParam<RefusedEndCase> {};

TEST_P(RefusedEndTest, AFinalCommitRefusedForGoodStillFinishesTheTask) {
  const RefusedEndCase& k = GetParam();
  ScriptedClient client({ScenarioStep{}});
  ASSERT_EQ(client.start(), 0);
  FakePlatform platform;
  platform.clock = T;
  // In memory: a real disk would sync "out" at every try.
  FakeDisk disk;
  disk.fail(FakeDisk::Call::kCreate, "/p/cache.tmp." + std::to_string(getpid()), ENOSPC);
  Collector c(platform, disk);
  c.gateway.set_port(client.port());
  c.settings.standalone = k.standalone;
  c.init_data.computation_deadline =
      k.deadline_after == 0 ? 0.0 : static_cast<double>(T + k.deadline_after);
  c.settings.cycle_period = k.cycle_period;
  c.settings.cache_path = "/p/cache";
  c.cycle_count = 3;
  c.last_cycle_time = T;
  c.tables.Run["t1;id"] = 2.0;
  ASSERT_EQ(c.out.open(disk, "out", true), Status());
  // An end that waits for ever is ended far past every bound by a deadline come, so that the
  // test fails with its comparisons rather than by its time limit.
  platform.on_sleep = [&] {
    if (platform.sleeps_ms.size() < 10000) return;
    c.settings.standalone = false;
    c.init_data.computation_deadline = 1;
  };
  end_of_run(c);
  EXPECT_EQ(disk.files["out"], "1700000000;run;t1;id;2\n");
  EXPECT_TRUE(platform.finished);
  EXPECT_EQ(platform.sleeps_ms,
            std::vector<int64_t>(k.waits, std::max(k.cycle_period, 1) * int64_t{1000}));
  EXPECT_EQ(platform.diagnostics_text(),
            std::string("PFX: checkpoint failed No space left on device\n") + k.last_message);
  EXPECT_EQ(disk.files.count("/p/cache"), 0u);
}

constexpr const char* kEndNotCommitted = "PFX: Validation finale impossible, fin du calcul\n";

INSTANTIATE_TEST_SUITE_P(
    Deadlines, RefusedEndTest,
    ::testing::Values(
        RefusedEndCase{"standalone", true, 0, 60, 60, kEndNotCommitted},
        RefusedEndCase{"standalone, cycles back to back", true, 0, 0, 3600, kEndNotCommitted},
        RefusedEndCase{"under a client, no deadline", false, 0, 60, 60, kEndNotCommitted},
        RefusedEndCase{"under a client, deadline in two days", false, 2 * 86400, 3600, 24, ""}));

}  // namespace
}  // namespace collector
