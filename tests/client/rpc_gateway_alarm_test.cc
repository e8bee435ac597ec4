// The gateway under a real BOINC runtime, whose timer raises SIGALRM ten times a second: a reply
// that takes longer than one tick must still be read. boinc_init changes the whole process (it
// redirects stderr and starts the timer), so each case runs in a child process of its own, in a
// fresh temporary folder, and reports by its exit code.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "boinc_api.h"
#include "client/rpc_gateway.h"
#include "error_numbers.h"
#include "gui_rpc_client.h"
#include "support/fake_platform.h"
#include "support/scripted_client.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

constexpr int kSlowReplyMs = 300;

enum Outcome { kAnswered = 0, kNoRuntime = 10, kNoStandIn, kRequestFailed, kWrongAnswer };

ScenarioStep one_active_task() {
  ScenarioStep step;
  step.active_results = results_xml({{.name = "slow_0", .active_task = true, .slot = 2}});
  return step;
}

// Runs `ask` against a stand-in that answers get_results after kSlowReplyMs, once the BOINC
// runtime is up in this process, and returns how it went.
template <typename Ask>
Outcome ask_slow_client_under_runtime(Ask ask) {
  TempDir dir;
  if (boinc_init() != 0) return kNoRuntime;
  ScriptedClient client({one_active_task()});
  if (client.start() != 0) return kNoStandIn;
  client.set_reply_delay(RpcKind::kGetResults, kSlowReplyMs);
  return ask(client.port());
}

void run_in_child(Outcome (*body)(), Outcome expected) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(body()), ::testing::ExitedWithCode(expected), "");
}

Outcome gateway_asks() {
  return ask_slow_client_under_runtime([](int port) {
    FakePlatform platform;
    RpcGateway gateway(platform, port);
    RESULTS results;
    int status = gateway.active_results(results);
    bool answered = status == 0 && results.results.size() == 1 &&
                    strcmp(results.results[0]->name, "slow_0") == 0 &&
                    results.results[0]->slot == 2;
    results.clear();
    if (status != 0) return kRequestFailed;
    if (!answered) return kWrongAnswer;
    // The calling thread's signal mask is given back as it was.
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, SIGALRM) ? kWrongAnswer : kAnswered;
  });
}

// Without SIGALRM held, the same slow reply is lost to the runtime's tick: this is what the
// gateway guards against, and shows that the case above really spans ticks.
Outcome bare_library_call_asks() {
  return ask_slow_client_under_runtime([](int port) {
    RPC_CLIENT rpc;
    if (rpc.init("127.0.0.1", port) != 0) return kNoStandIn;
    RESULTS results;
    int status = rpc.get_results(results, true);
    results.clear();
    return status == ERR_READ ? kRequestFailed : kAnswered;
  });
}

TEST(RpcGatewayUnderBoincRuntime, SlowReplyIsStillAnswered) {
  run_in_child(gateway_asks, kAnswered);
}

TEST(RpcGatewayUnderBoincRuntime, SlowReplyIsLostWithoutHoldingSigalrm) {
  run_in_child(bare_library_call_asks, kRequestFailed);
}

}  // namespace
}  // namespace collector
