// The GUI RPC gateway against the scripted stand-in of the client: spacing after a failure,
// connection failures, the default port, what the requests it reads itself fill, dropped
// replies, a client that never answers, and answers without their list. (What the library reads
// of the other answers is in scripted_client_test.cc.)
#include "client/rpc_gateway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/listed_results.h"
#include "error_numbers.h"
#include "sandbox/file_text.h"
#include "support/fake_platform.h"
#include "support/scripted_client.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {
namespace {

// Expected once per wait whatever its length: a 1 s sleep and a 31 s sleep are both announced with
// this same text. It ends in a newline, so a connection message that follows starts on its own
// line.
constexpr const char* kSleepLine =
    "PFX: Mise en veille (derniere requete date de moins de 30 secondes\n";

// The caller's holders of the answers.
struct Holders {
  // Declaring the copy constructor below suppresses the implicit default constructor, so it has to
  // be asked for again.
  Holders() = default;
  // RESULTS holds raw pointers to its records; a copied holder would free the same records a
  // second time in its destructor.
  Holders(const Holders&) = delete;
  Holders& operator=(const Holders&) = delete;
  // libboinc's RESULTS and CC_STATE do not free their records themselves.
  ~Holders() {
    active.clear();
    state.clear();
  }

  CC_STATUS status;
  HOST_INFO host_info;
  RESULTS active;
  ListedResults all;
  CC_STATE state;
};

// One gateway call together with what it should send and write. The lambdas of the table capture
// nothing, so they convert to plain function pointers, and the holder to fill is passed in as an
// argument.
struct Operation {
  const char* name;
  int (*call)(RpcGateway&, Holders&);
  RpcRequest request;
  // Compared exactly, trailing newline included: the text for all_results ends in one, the texts
  // of the other operations do not.
  const char* cant_connect;  // what a refused connection writes
};

// The operations that wait after a failure. client_major_version is left out because it goes out
// without waiting and returns a number, so it has tests of its own. Two entries share kGetResults
// and differ in the flag alone, true for active tasks.
const Operation kSpacedOperations[] = {
    {"cc_status",
     [](RpcGateway& gateway, Holders& held) { return gateway.cc_status(held.status); },
     {RpcKind::kGetCcStatus, false},
     "PFX: can't connect to localhost"},
    {"host_info",
     [](RpcGateway& gateway, Holders& held) { return gateway.host_info(held.host_info); },
     {RpcKind::kGetHostInfo, false},
     "PFX: can't connect to localhost"},
    {"active_results",
     [](RpcGateway& gateway, Holders& held) { return gateway.active_results(held.active); },
     {RpcKind::kGetResults, true},
     "PFX: can't connect to localhost"},
    {"all_results",
     [](RpcGateway& gateway, Holders& held) { return gateway.all_results(held.all); },
     {RpcKind::kGetResults, false},
     "PFX: can't connect to localhost\n"},
    {"state",
     [](RpcGateway& gateway, Holders& held) { return gateway.state(held.state); },
     {RpcKind::kGetState, false},
     "PFX: can't connect to localhost"},
};

// Members are built in declaration order, so platform must stay above gateway, which is
// constructed from it. Tests that loop over operations mostly build a local platform and gateway
// instead, to start without diagnostics or a noted failure.
class RpcGatewayTest : public ::testing::Test {
 protected:
  void serve(std::vector<ScenarioStep> steps) {
    client_ = std::make_unique<ScriptedClient>(std::move(steps));
    ASSERT_EQ(client_->start(), 0);
    // The port is read after start() has succeeded; if it fails, the gateway keeps the port it
    // had.
    gateway.set_port(client_->port());
  }

  FakePlatform platform;
  RpcGateway gateway{platform, 0};  // pointed at the scripted client by serve()
  Holders held;
  std::unique_ptr<ScriptedClient> client_;
};

// ---- Spacing after a failed request

struct SpacingCase {
  // The expected wait is 31 s minus the age of the failure, limited to the range from 0 to 31 s.
  const char* what;
  bool failed;                  // false: no failure noted
  int64_t failure_age;          // clock - failure time (negative: clock set back)
  // Empty means that no sleep may be asked for at all; a sleep of 0 ms would fail the comparison.
  std::vector<int64_t> sleeps;  // sleeps asked for, in ms
};

// The same spacing in every year: 2023, the last second a 32-bit time can count, and 2040.
TEST_F(RpcGatewayTest, SpacedOperationsWaitOutThirtyOneSecondsAfterAFailure) {
  // A failure 10 s old leaves 31 - 10 = 21 s, hence 21000 ms, and one 31 s old leaves nothing.
  // With the clock set back 1000 s the plain subtraction would give 1031 s; the wait must stay at
  // 31 s.
  const SpacingCase cases[] = {
      {"no failure", false, 0, {}},
      {"failure 10 s ago", true, 10, {21000}},
      {"failure 30 s ago", true, 30, {1000}},
      {"failure exactly 31 s ago", true, 31, {}},
      {"failure 500 s ago", true, 500, {}},
      {"failure just now", true, 0, {31000}},
      {"clock set back 1000 s", true, -1000, {31000}},
  };
  serve({ScenarioStep{}});
  // At 2147483647 a failure 10 s old dates from 2147483637, and adding 31 gives 2147483668, past
  // the signed 32-bit range. The wait must still come out as 21000 ms, so the sum needs a wider
  // type.
  for (int64_t clock : {int64_t{1700000000}, int64_t{2147483647}, int64_t{2208988800}}) {
    for (const Operation& op : kSpacedOperations) {
      for (const SpacingCase& test : cases) {
        SCOPED_TRACE(std::string(op.name) + ": " + test.what + " at " + std::to_string(clock));
        FakePlatform fake;
        fake.clock = clock;
        RpcGateway spaced(fake, client_->port());
        Holders answers;
        // Zero is what last_failure_time() gives when no failure is noted. A negative age puts the
        // failure after the clock: -1000 gives clock + 1000.
        const int64_t failure_time = test.failed ? clock - test.failure_age : 0;
        if (test.failed) spaced.note_failure_at(failure_time);
        client_->clear_requests();
        std::vector<size_t> requests_during_sleep;
        // Called while the gateway sleeps, this records how many requests have arrived so far. One
        // 0 per sleep shows that nothing was sent before the wait ended.
        fake.on_sleep = [&] { requests_during_sleep.push_back(client_->requests().size()); };

        EXPECT_EQ(op.call(spaced, answers), 0);

        EXPECT_EQ(fake.sleeps_ms, test.sleeps);
        // The request goes out only after the wait.
        EXPECT_EQ(requests_during_sleep, std::vector<size_t>(test.sleeps.size(), 0));
        // Comparing the whole log also catches a repeated or additional request, and tells the
        // active list from the full one by the flag.
        EXPECT_EQ(client_->requests(), std::vector<RpcRequest>{op.request});
        EXPECT_EQ(fake.diagnostics_text(), test.sleeps.empty() ? "" : kSleepLine);
        EXPECT_EQ(spaced.last_failure_time(), failure_time) << "only callers note failures";
      }
    }
  }
}

TEST_F(RpcGatewayTest, AFailureIsDatedByTheClockAndASuccessEndsTheSpacing) {
  serve({ScenarioStep{}});
  gateway.note_failure();
  EXPECT_EQ(gateway.last_failure_time(), platform.clock);
  // Ten seconds after the failure 21 of the 31 s remain, which is the sleep expected next.
  platform.clock += 10;
  EXPECT_EQ(gateway.cc_status(held.status), 0);
  EXPECT_EQ(platform.sleeps_ms, std::vector<int64_t>{21000});

  // The successful call above did not end the spacing by itself; the caller has to report it.
  // After this the failure time is 0, so the second request adds neither a sleep nor a line to
  // what the first one left.
  gateway.note_success();
  EXPECT_EQ(gateway.last_failure_time(), 0);
  EXPECT_EQ(gateway.cc_status(held.status), 0);
  EXPECT_EQ(platform.sleeps_ms, std::vector<int64_t>{21000});
  EXPECT_EQ(platform.diagnostics_text(), kSleepLine);
}

TEST_F(RpcGatewayTest, FailureTimeNearTheEndOfTheIntRangeDoesNotOverflow) {
  serve({ScenarioStep{}});
  // The clock is 5 s past the failure noted next, so 31 - 5 = 26 s remain. Both times fit in 32
  // bits; their sum with the spacing does not.
  platform.clock = INT32_MAX - 5;
  gateway.note_failure_at(INT32_MAX - 10);  // + 31 overflows 32 bits
  EXPECT_EQ(gateway.cc_status(held.status), 0);
  EXPECT_EQ(platform.sleeps_ms, std::vector<int64_t>{26000});
  EXPECT_EQ(platform.diagnostics_text(), kSleepLine);
}

TEST_F(RpcGatewayTest, ClientMajorVersionIsNotSpaced) {
  serve({ScenarioStep{}});
  // A failure 1 s old would make a spaced operation wait 30 s, so an empty sleep list shows that
  // the exchange skips the spacing altogether.
  gateway.note_failure_at(platform.clock - 1);
  EXPECT_EQ(gateway.client_major_version(), 7);
  EXPECT_TRUE(platform.sleeps_ms.empty());
  EXPECT_EQ(platform.diagnostics_text(), "");
  EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{{RpcKind::kExchangeVersions, false}}));
}

// ---- Connection failures

TEST_F(RpcGatewayTest, NothingListeningWritesTheConnectionMessageAndReturnsMinusOne) {
  serve({ScenarioStep{}});
  client_->refuse_connections();
  for (const Operation& op : kSpacedOperations) {
    SCOPED_TRACE(op.name);
    FakePlatform fake;
    RpcGateway refused(fake, client_->port());
    Holders answers;
    // Recognisable content in the holders: a gateway that cleared or filled them before connecting
    // would change these values. The RESULT is freed by the destructor of Holders.
    answers.status.network_suspend_reason = 9;
    answers.active.results.push_back(new RESULT());
    answers.all.results.push_back(new ListedResult());

    // A refused connection gives -1, whereas a connection that was made but brought no answer
    // gives ERR_READ, as the tests of dropped replies show.
    EXPECT_EQ(op.call(refused, answers), -1);

    EXPECT_EQ(fake.diagnostics_text(), op.cant_connect);
    // The holders keep what they had.
    EXPECT_EQ(answers.status.network_suspend_reason, 9);
    EXPECT_EQ(answers.active.results.size(), 1u);
    EXPECT_EQ(answers.all.results.size(), 1u);
    EXPECT_EQ(refused.last_failure_time(), 0) << "only callers note failures";
  }
  // This goes through the fixture's gateway and platform, so the diagnostics checked next hold the
  // text of this one call and nothing from the loop.
  EXPECT_EQ(gateway.client_major_version(), -1);
  EXPECT_EQ(platform.diagnostics_text(), "PFX: can't connect to localhost");
  EXPECT_TRUE(client_->requests().empty());

  // Once the client listens again the same port is answered.
  ASSERT_EQ(client_->accept_connections(), 0);
  EXPECT_EQ(gateway.client_major_version(), 7);
}

TEST_F(RpcGatewayTest, SpacingLineThenConnectionMessageWhenTheClientIsStillDown) {
  serve({ScenarioStep{}});
  client_->refuse_connections();
  gateway.note_failure_at(platform.clock - 10);
  EXPECT_EQ(gateway.active_results(held.active), -1);
  EXPECT_EQ(platform.sleeps_ms, std::vector<int64_t>{21000});
  // The order matters: the wait comes before the connection attempt, so its line is written first
  // even though the attempt then fails.
  EXPECT_EQ(platform.diagnostics_text(),
            std::string(kSleepLine) + "PFX: can't connect to localhost");
}

// ---- What a standalone run says on the terminal

// Asked to (a standalone run), the gateway says the first failed request on the terminal, once,
// naming address and port and whether a connection could be made; the later failures are in
// stderr.txt alone. The client counts as reached once a request of it succeeded.
TEST_F(RpcGatewayTest, TheFirstFailedRequestIsSaidOnTheTerminalOnceWhenAsked) {
  serve({ScenarioStep{}});
  const std::string at = "127.0.0.1 port " + std::to_string(client_->port());
  struct Case {
    const char* what;
    // Whether say_first_failure_on_terminal() is called. Without it nothing may reach the
    // terminal, yet never_reached() is still tracked.
    bool asked;
    bool answered_first;
    bool refused;  // false: the connection is made, the answer dropped
    std::string said;
  };
  const Case cases[] = {
      {"refused", true, false, true,
       "collector: cannot connect to the BOINC client at " + at + "; trying again each cycle\n"},
      {"dropped", true, false, false,
       "collector: the BOINC client at " + at +
           " gave no usable answer; trying again each cycle\n"},
      {"refused after an answer", true, true, true,
       "collector: cannot connect to the BOINC client at " + at + "; trying again each cycle\n"},
      {"not asked: a task of the client", false, false, true, ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    FakePlatform fake;
    RpcGateway told(fake, client_->port());
    Holders answers;
    // Has to come before the first request, since the failure to be announced may be that one.
    if (test.asked) told.say_first_failure_on_terminal();
    EXPECT_FALSE(told.never_reached()) << "nothing asked yet";
    if (test.answered_first) {
      // The caller's side of the protocol: a request, then note_success() or note_failure()
      // according to its status. The gateway learns the outcome from these notes, and an earlier
      // success must not suppress the terminal line of a later first failure.
      ASSERT_EQ(told.cc_status(answers.status), 0);
      told.note_success();
    }
    if (test.refused) {
      client_->refuse_connections();
    } else {
      // The count of 2 matches the two requests of the loop below, so the request after it is
      // answered again.
      client_->drop_next(RpcKind::kGetCcStatus, 2);
    }
    // Two failures in a row, while the expected text holds the line once: a second announcement
    // would double it.
    for (int request = 0; request < 2; ++request) {
      // Just non-zero, because the status differs by case: -1 when refused, ERR_READ when dropped.
      EXPECT_NE(told.cc_status(answers.status), 0);
      told.note_failure();
    }
    EXPECT_EQ(fake.terminal_text(), test.said);
    // True after failures alone, false once an answer has been noted. It does not depend on the
    // terminal line having been asked for.
    EXPECT_EQ(told.never_reached(), !test.answered_first);
    if (test.refused) ASSERT_EQ(client_->accept_connections(), 0);
    EXPECT_EQ(told.cc_status(answers.status), 0);
    told.note_success();
    EXPECT_FALSE(told.never_reached());
  }
}

TEST_F(RpcGatewayTest, PortZeroIsNamedAsTheStandardGuiRpcPort) {
  // port_tried() gives the port that will really be used, not the stored 0, so that messages can
  // name it; no client is needed for this.
  gateway.set_port(0);
  EXPECT_EQ(gateway.port_tried(), 31416);
  gateway.set_port(1043);
  EXPECT_EQ(gateway.port_tried(), 1043);
}

TEST_F(RpcGatewayTest, PortZeroGoesToTheStandardGuiRpcPort) {
  ScriptedClient standard({ScenarioStep{}});
  // serve() cannot be used, as this test needs one fixed port. A BOINC client running on the
  // machine may hold it, so a failed start skips the test instead of failing it. start() returns a
  // negated errno, hence the minus sign in the message.
  int status = standard.start(31416);
  if (status != 0) GTEST_SKIP() << "port 31416 is taken on this machine (errno " << -status << ")";
  gateway.set_port(0);
  EXPECT_EQ(gateway.client_major_version(), 7);
  EXPECT_EQ(gateway.cc_status(held.status), 0);
  EXPECT_EQ(standard.requests(), (std::vector<RpcRequest>{{RpcKind::kExchangeVersions, false},
                                                          {RpcKind::kGetCcStatus, false}}));
}

// ---- What each request fills

TEST_F(RpcGatewayTest, ClientMajorVersionReturnsTheMajorNumber) {
  // The other two numbers of the version stay the same and must not influence the result.
  for (int major : {6, 7, 8}) {
    SCOPED_TRACE(major);
    ScenarioStep step;
    step.version = version_xml(major, 10, 58);
    serve({step});
    EXPECT_EQ(gateway.client_major_version(), major);
  }
}

TEST_F(RpcGatewayTest, ClientMajorVersionOfAClientThatDropsTheExchangeIsNeitherSixNorSeven) {
  serve({ScenarioStep{}});
  client_->drop_next(RpcKind::kExchangeVersions);
  // The library's error codes are negative, so a failed exchange cannot be mistaken for a major
  // version. No connection message is written, because the connection was made.
  EXPECT_EQ(gateway.client_major_version(), ERR_READ);
  EXPECT_EQ(platform.diagnostics_text(), "");
}

const ResultFields kExecuting{
    .name = "wu_a_0",
    .project_url = "http://127.0.0.1:8080/sbx/",
    .wu_name = "wu_a",
    .version_num = 102,
    .plan_class = "mt",
    .resources = "2 CPUs",
    .report_deadline = 1700604800,
    .received_time = 1700000123.5,
    .state = 2,
    .suspended_via_gui = true,
    .project_suspended_via_gui = true,
    .active_task = true,
    .active_task_state = 1,
    .slot = 3,
    .checkpoint_cpu_time = 12.25,
    .current_cpu_time = 14.5,
    .elapsed_time = 15.75,
    .working_set_size_smoothed = 123456789,
    .estimated_cpu_time_remaining = 42.125,
};

// The counterpart of kExecuting: it sets the final times and ready_to_report, and leaves the
// running-task fields, plan_class and resources at their defaults, so that empty values are
// checked as well.
const ResultFields kUploaded{
    .name = "wu_b_1",
    .project_url = "http://127.0.0.1:8080/other/",
    .wu_name = "wu_b",
    .version_num = 7,
    .report_deadline = 1700700000,
    .received_time = 1700000200,
    .state = 5,
    .ready_to_report = true,
    .final_cpu_time = 8.5,
    .final_elapsed_time = 9.25,
};

// Of the full task list only what new-task detection and the final capture read is kept.
void expect_listed(const ListedResult& got, const ResultFields& want) {
  SCOPED_TRACE(want.name);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.project_url, want.project_url);
  EXPECT_EQ(got.wu_name, want.wu_name);
  EXPECT_EQ(got.plan_class, want.plan_class);
  EXPECT_EQ(got.received_time, want.received_time);
  EXPECT_EQ(got.state, want.state);
  EXPECT_EQ(got.ready_to_report, want.ready_to_report);
  EXPECT_EQ(got.final_cpu_time, want.final_cpu_time);
  EXPECT_EQ(got.final_elapsed_time, want.final_elapsed_time);
}

void expect_result(const RESULT& got, const ResultFields& want) {
  SCOPED_TRACE(want.name);
  // The names in RESULT are character arrays, so their text is compared; EXPECT_EQ would compare
  // addresses.
  EXPECT_STREQ(got.name, want.name.c_str());
  EXPECT_STREQ(got.project_url, want.project_url.c_str());
  EXPECT_STREQ(got.wu_name, want.wu_name.c_str());
  EXPECT_EQ(got.version_num, want.version_num);
  EXPECT_STREQ(got.plan_class, want.plan_class.c_str());
  EXPECT_STREQ(got.resources, want.resources.c_str());
  EXPECT_EQ(got.report_deadline, want.report_deadline);
  EXPECT_EQ(got.received_time, want.received_time);
  EXPECT_EQ(got.state, want.state);
  EXPECT_EQ(got.ready_to_report, want.ready_to_report);
  EXPECT_EQ(got.final_cpu_time, want.final_cpu_time);
  EXPECT_EQ(got.final_elapsed_time, want.final_elapsed_time);
  EXPECT_EQ(got.suspended_via_gui, want.suspended_via_gui);
  EXPECT_EQ(got.project_suspended_via_gui, want.project_suspended_via_gui);
  EXPECT_EQ(got.active_task, want.active_task);
  // These fields describe a running task and are compared for one alone, so kUploaded skips them.
  // The remaining-time estimate below lies outside the block and is checked for both tasks.
  if (want.active_task) {
    EXPECT_EQ(got.active_task_state, want.active_task_state);
    EXPECT_EQ(got.slot, want.slot);
    EXPECT_EQ(got.checkpoint_cpu_time, want.checkpoint_cpu_time);
    EXPECT_EQ(got.current_cpu_time, want.current_cpu_time);
    EXPECT_EQ(got.elapsed_time, want.elapsed_time);
    EXPECT_EQ(got.working_set_size_smoothed, want.working_set_size_smoothed);
  }
  EXPECT_EQ(got.estimated_cpu_time_remaining, want.estimated_cpu_time_remaining);
}

TEST_F(RpcGatewayTest, ActiveResultsFillsEveryFieldInOrder) {
  ScenarioStep step;
  step.active_results = results_xml({kExecuting, kUploaded});
  // Deliberately different from the active list: if the gateway asked for the full list by
  // mistake, the size check would see 0 instead of 2.
  step.all_results = results_xml({});
  serve({step});
  ASSERT_EQ(gateway.active_results(held.active), 0);
  ASSERT_EQ(held.active.results.size(), 2u);
  expect_result(*held.active.results[0], kExecuting);
  expect_result(*held.active.results[1], kUploaded);
  EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{{RpcKind::kGetResults, true}}));

  // The next answer replaces the holder's content rather than adding to it.
  ASSERT_EQ(gateway.active_results(held.active), 0);
  EXPECT_EQ(held.active.results.size(), 2u);
}

TEST_F(RpcGatewayTest, AllResultsFillsTheListOfEveryTask) {
  ScenarioStep step;
  step.active_results = results_xml({kExecuting});
  // Two tasks in the reverse of their usual order here, against one in the active list, so that
  // both a wrong list and a changed order are noticed.
  step.all_results = results_xml({kUploaded, kExecuting});
  serve({step});
  ASSERT_EQ(gateway.all_results(held.all), 0);
  ASSERT_EQ(held.all.results.size(), 2u);
  expect_listed(*held.all.results[0], kUploaded);
  expect_listed(*held.all.results[1], kExecuting);
  EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{{RpcKind::kGetResults, false}}));

  // The next answer replaces the list rather than adding to it.
  ASSERT_EQ(gateway.all_results(held.all), 0);
  EXPECT_EQ(held.all.results.size(), 2u);
}

// ---- A client that closes the connection without answering

TEST_F(RpcGatewayTest, DroppedConnectionReturnsTheLibraryReadError) {
  serve({ScenarioStep{}});
  for (const Operation& op : kSpacedOperations) {
    SCOPED_TRACE(op.name);
    // One drop per call, used up by the request that follows, so nothing is left over for the next
    // operation.
    client_->drop_next(op.request.kind);
    EXPECT_EQ(op.call(gateway, held), ERR_READ);
  }
  EXPECT_EQ(platform.diagnostics_text(), "") << "a failed request is reported by its caller";
  // A dropped request is still logged. One entry per operation therefore shows that the gateway
  // did not try again by itself.
  EXPECT_EQ(client_->requests().size(), std::size(kSpacedOperations));
  EXPECT_EQ(gateway.last_failure_time(), 0) << "only callers note failures";
}

TEST_F(RpcGatewayTest, OneScenarioStepPerActiveResultsRequest) {
  TempDir data;
  std::vector<ScenarioStep> steps(3);
  for (int i = 0; i < 3; ++i) {
    steps[i].active_results = results_xml({{.name = "active" + std::to_string(i)}});
    steps[i].all_results = results_xml({{.name = "all" + std::to_string(i)}});
    steps[i].files["client_state.xml"] = "<client_state>" + std::to_string(i) + "</client_state>\n";
  }
  // The middle step answers both lists but drops cc_status, which shows that a drop belongs to its
  // step and ends with it.
  steps[1].dropped = {RpcKind::kGetCcStatus};
  ScriptedClient client(steps, data.path());
  ASSERT_EQ(client.start(), 0);
  gateway.set_port(client.port());
  // The files of the first step are in place once start() returns, before any request.
  EXPECT_EQ(read_file(data.file("client_state.xml")), "<client_state>0</client_state>\n");

  struct Cycle {
    std::string active_name;
    std::string all_name;
    int cc_status;
  };
  const Cycle cycles[] = {
      {"active0", "all0", 0},
      {"active1", "all1", ERR_READ},
      {"active2", "all2", 0},
      {"active2", "all2", 0},  // the last step repeats
  };
  for (size_t i = 0; i < std::size(cycles); ++i) {
    SCOPED_TRACE(i);
    // The active request is what moves the scenario on: the first one stays at step 0, the second
    // goes to step 1. The two requests after it are answered from the same step, so a cycle must
    // begin with this one.
    ASSERT_EQ(gateway.active_results(held.active), 0);
    // Four cycles run over three steps, so the last cycle, i = 3, stays at step 2.
    size_t step = std::min<size_t>(i, 2);
    EXPECT_EQ(client.step_index(), step);
    EXPECT_EQ(read_file(data.file("client_state.xml")),
              "<client_state>" + std::to_string(step) + "</client_state>\n");
    ASSERT_EQ(held.active.results.size(), 1u);
    EXPECT_STREQ(held.active.results[0]->name, cycles[i].active_name.c_str());
    ASSERT_EQ(gateway.all_results(held.all), 0);
    ASSERT_EQ(held.all.results.size(), 1u);
    EXPECT_EQ(held.all.results[0]->name, cycles[i].all_name);
    EXPECT_EQ(gateway.cc_status(held.status), cycles[i].cc_status);
  }
  const RpcRequest active{RpcKind::kGetResults, true}, all{RpcKind::kGetResults, false},
      status{RpcKind::kGetCcStatus, false};
  EXPECT_EQ(client.requests(), (std::vector<RpcRequest>{active, all, status, active, all, status,
                                                        active, all, status, active, all, status}));
}

// ---- A client that takes the connection and the request but never answers

// Each request gives up after the timeout as a failed read, without the "can't connect" line
// (the connection was made).
TEST_F(RpcGatewayTest, AClientThatNeverAnswersIsGivenUpAfterTheTimeout) {
  // Set once on the gateway; it stays in force although serve() changes the port in each round.
  gateway.set_request_timeout(1);
  for (const Operation& op : kSpacedOperations) {
    SCOPED_TRACE(op.name);
    serve({ScenarioStep{}});
    // Far longer than the timeout, so within this test the reply cannot arrive in time and the
    // gateway has to end the wait.
    client_->set_reply_delay(op.request.kind, 20000);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(op.call(gateway, held), ERR_READ);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
    // Measured in real time, not on the fake clock. The lower bound leaves some slack below one
    // second; the upper one is well under the 20 s reply delay, so waiting for the reply would
    // fail.
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(platform.diagnostics_text(), "");
    EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{op.request}));
  }
}

// ---- Answers without their list

// An answer without its list is no list: taken as empty it would close every tracked task.
TEST_F(RpcGatewayTest, AnAnswerWithoutItsResultsElementIsAFailedRequest) {
  struct Case {
    const char* what;
    int (*call)(RpcGateway&, Holders&);
    size_t (*held)(const Holders&);
  };
  const Case cases[] = {
      {"active",
       [](RpcGateway& gateway, Holders& held) { return gateway.active_results(held.active); },
       [](const Holders& held) { return held.active.results.size(); }},
      {"all", [](RpcGateway& gateway, Holders& held) { return gateway.all_results(held.all); },
       [](const Holders& held) { return held.all.results.size(); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ScenarioStep garbage;
    // It holds a well-formed result record but no results element around it, so a reader that
    // merely looked for records would accept x as a task.
    garbage.active_results = "<html>\n<result>\n<name>x</name>\n</result>\n</html>\n";
    garbage.all_results = garbage.active_results;
    ScenarioStep empty;  // a well-formed empty list
    serve({garbage, empty});
    EXPECT_EQ(test.call(gateway, held), ERR_XML_PARSE);
    // The holder must not be left with the stray record: a failed request may not deliver part of
    // a list.
    EXPECT_EQ(test.held(held), 0u);
    EXPECT_EQ(platform.diagnostics_text(), "");
  }
  // A well-formed empty answer is an empty list.
  serve({ScenarioStep{}});
  // The same size of 0 now comes with status 0. The status alone tells a client without tasks from
  // an unusable answer, so callers must check it before they trust an empty list.
  EXPECT_EQ(gateway.active_results(held.active), 0);
  EXPECT_EQ(gateway.all_results(held.all), 0);
}

}  // namespace
}  // namespace collector
