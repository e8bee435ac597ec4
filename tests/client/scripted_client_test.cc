// The scripted stand-in of the client itself: its wire format, what the library reads of its
// answers, its scenario steps and data-dir files, and the faults it can play (drops, delays,
// unknown requests, stopping mid-request).
#include "support/scripted_client.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "error_numbers.h"
#include "gui_rpc_client.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {
namespace {

// Winsock (started by the stand-in) names its socket type and its close apart, and has no SIGPIPE
// to hold off.
#ifdef _WIN32
using RawSocket = SOCKET;
constexpr int kNoSignal = 0;
void close_raw(RawSocket fd) { closesocket(fd); }
#else
using RawSocket = int;
// With this flag a send to a peer that has already closed fails with an error, where the default
// on POSIX would be a SIGPIPE that kills the whole test process.
constexpr int kNoSignal = MSG_NOSIGNAL;
void close_raw(RawSocket fd) { close(fd); }
#endif

// A plain loopback connection, to see the bytes the stand-in sends.
class RawConnection {
 public:
  // A failed connect is kept in connected_ and not asserted here, because the test of refused
  // connections needs it as an ordinary result. Other tests check connected() themselves before
  // they send.
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { close_raw(fd_); }
  bool connected() const { return connected_; }
  void send_text(const std::string& text) {
    // ASSERT_EQ returns only from this function, so it must stay void, and after a failure the
    // calling test goes on. A short send counts as a failure too; there is no loop for the rest of
    // the text.
    ASSERT_EQ(send(fd_, text.data(), text.size(), kNoSignal), static_cast<ssize_t>(text.size()));
  }
  // Reads up to and including the next \003, or until the peer closes.
  std::string read_reply() {
    // Reading one byte at a time leaves anything after the \003 in the socket for the next call,
    // so several replies on one connection can be read in turn. A close or an error ends the loop
    // as well: the result is then what had arrived, without a final \003, and "" if nothing had.
    std::string reply;
    char ch;
    while (recv(fd_, &ch, 1, 0) == 1) {
      reply += ch;
      if (ch == '\003') break;
    }
    return reply;
  }

 private:
  RawSocket fd_;
  bool connected_ = false;
};

// The body must bring its own final newline. For example, "<quit/>\n" becomes
// "<boinc_gui_rpc_request>\n<quit/>\n</boinc_gui_rpc_request>\n\003", the \003 marking the end of
// the message.
std::string request(const std::string& body) {
  return "<boinc_gui_rpc_request>\n" + body + "</boinc_gui_rpc_request>\n\003";
}

// Goes through a bare socket so that replies are compared byte for byte, indentation and
// terminator included, which a parsing library would hide.
TEST(ScriptedClient, RepliesInTheGuiRpcWireFormat) {
  ScriptedClient client({ScenarioStep{}});
  ASSERT_EQ(client.start(), 0);
  RawConnection raw(client.port());
  ASSERT_TRUE(raw.connected());

  // Two requests on one connection, then an unknown one.
  raw.send_text(request("<exchange_versions>\n<major>7</major>\n</exchange_versions>\n"));
  EXPECT_EQ(raw.read_reply(),
            "<boinc_gui_rpc_reply>\n<server_version>\n    <major>7</major>\n"
            "    <minor>20</minor>\n    <release>5</release>\n</server_version>\n"
            "</boinc_gui_rpc_reply>\n\003");
  raw.send_text(request("<get_results>\n<active_only>0</active_only>\n</get_results>\n"));
  EXPECT_EQ(raw.read_reply(),
            "<boinc_gui_rpc_reply>\n<results>\n</results>\n</boinc_gui_rpc_reply>\n\003");
  raw.send_text(request("<quit/>\n"));
  EXPECT_EQ(raw.read_reply(),
            "<boinc_gui_rpc_reply>\n<error>unrecognized op</error>\n</boinc_gui_rpc_reply>\n\003");

  // Requests are logged in order of arrival, and one answered with an error is logged like the
  // others, as kOther.
  EXPECT_EQ(client.requests(), (std::vector<RpcRequest>{{RpcKind::kExchangeVersions, false},
                                                        {RpcKind::kGetResults, false},
                                                        {RpcKind::kOther, false}}));
}

// The texts hold & and <c>, which would break the XML or be taken for a tag if they were written
// raw. Getting the same strings back shows that the escaping matches what the library undoes.
TEST(ScriptedClient, TextsAreEscapedAndReadBackByTheLibrary) {
  ScenarioStep step;
  step.active_results =
      results_xml({{.name = "a&b<c>_0", .project_url = "http://x/?a=1&b=2", .wu_name = "a&b<c>"}});
  ScriptedClient client({step});
  ASSERT_EQ(client.start(), 0);
  RPC_CLIENT rpc;
  ASSERT_EQ(rpc.init("127.0.0.1", client.port()), 0);
  RESULTS results;
  // Asking with true selects the active tasks, the list that the step fills through
  // active_results.
  ASSERT_EQ(rpc.get_results(results, true), 0);
  ASSERT_EQ(results.results.size(), 1u);
  EXPECT_STREQ(results.results[0]->name, "a&b<c>_0");
  EXPECT_STREQ(results.results[0]->project_url, "http://x/?a=1&b=2");
  EXPECT_STREQ(results.results[0]->wu_name, "a&b<c>");
  results.clear();
}

// What the library itself reads of the stand-in's answer to one request, over a connection of
// its own: the collector's gateway hands these answers on as the library read them.
template <typename Call>
int ask_library(const ScenarioStep& step, Call call) {
  ScriptedClient client({step});
  if (client.start() != 0) return -1;
  RPC_CLIENT rpc;
  if (rpc.init("127.0.0.1", client.port()) != 0) return -1;
  return call(rpc);
}

TEST(ScriptedClient, CcStatusFillsNetworkSuspendReason) {
  for (int reason : {0, 4}) {
    SCOPED_TRACE(reason);
    ScenarioStep step;
    step.cc_status = cc_status_xml(reason);
    CC_STATUS status;
    // Neither case expects 77, so the check for reason 0 cannot pass merely because the field was
    // left untouched.
    status.network_suspend_reason = 77;
    EXPECT_EQ(ask_library(step, [&](RPC_CLIENT& rpc) { return rpc.get_cc_status(status); }), 0);
    EXPECT_EQ(status.network_suspend_reason, reason);
  }
}

TEST(ScriptedClient, HostInfoFillsTheCoprocessors) {
  ScenarioStep step;
  step.host_info = host_info_xml(HostInfoFields{
      .p_ncpus = 12,
      .p_model = "AMD Ryzen 5 3600 6-Core Processor",
      .nvidia = NvidiaGpu{.count = 2,
                          .name = "NVIDIA GeForce GTX 1080",
                          .clock_rate = 1733500,
                          .multiprocessor_count = 20},
      .ati =
          AtiGpu{
              .count = 1, .name = "Tahiti", .target = 21, .simd_count = 32, .engine_clock = 1000},
  });
  HOST_INFO host;
  ASSERT_EQ(ask_library(step, [&](RPC_CLIENT& rpc) { return rpc.get_host_info(host); }), 0);
  EXPECT_EQ(host.p_ncpus, 12);
  EXPECT_STREQ(host.p_model, "AMD Ryzen 5 3600 6-Core Processor");
  // Counts kinds of resource and not cards: the CPU, NVIDIA and ATI make 3, although there are
  // three GPUs besides the CPU.
  EXPECT_EQ(host.coprocs.n_rsc, 3);
  EXPECT_EQ(host.coprocs.nvidia.count, 2);
  EXPECT_STREQ(host.coprocs.nvidia.prop.name, "NVIDIA GeForce GTX 1080");
  EXPECT_EQ(host.coprocs.nvidia.prop.clockRate, 1733500);
  EXPECT_EQ(host.coprocs.nvidia.prop.multiProcessorCount, 20);
  EXPECT_EQ(host.coprocs.ati.count, 1);
  EXPECT_STREQ(host.coprocs.ati.name, "Tahiti");
  int target;  // stored as an int in an enum that does not list every family
  // Copying the bytes avoids reading the enum with a value it may not be able to represent.
  memcpy(&target, &host.coprocs.ati.attribs.target, sizeof target);
  EXPECT_EQ(target, 21);
  EXPECT_EQ(host.coprocs.ati.attribs.numberOfSIMD, 32u);
  EXPECT_EQ(host.coprocs.ati.attribs.engineClock, 1000u);
}

TEST(ScriptedClient, HostInfoCountsOneResourcePerGpuKind) {
  struct Case {
    const char* what;
    HostInfoFields host;
    int n_rsc;
    int nvidia_count;
    int ati_count;
  };
  // The CPU is always one resource and each GPU kind adds one, however many cards it has: three
  // Cypress cards give n_rsc 2 with an ATI count of 3.
  const Case cases[] = {
      {"CPU only", {}, 1, 0, 0},
      {"NVIDIA only", {.nvidia = NvidiaGpu{.count = 1, .name = "GT 710"}}, 2, 1, 0},
      {"ATI only", {.ati = AtiGpu{.count = 3, .name = "Cypress"}}, 2, 0, 3},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    ScenarioStep step;
    step.host_info = host_info_xml(test.host);
    HOST_INFO host;
    ASSERT_EQ(ask_library(step, [&](RPC_CLIENT& rpc) { return rpc.get_host_info(host); }), 0);
    EXPECT_EQ(host.coprocs.n_rsc, test.n_rsc);
    EXPECT_EQ(host.coprocs.nvidia.count, test.nvidia_count);
    EXPECT_EQ(host.coprocs.ati.count, test.ati_count);
  }
}

TEST(ScriptedClient, StateFillsProjectsAppsVersionsAndWorkunits) {
  ScenarioStep step;
  step.state = read_file(fixtures_dir() + "/client/get_state_reply.xml");
  CC_STATE state;
  auto get_state = [&](RPC_CLIENT& rpc) { return rpc.get_state(state); };
  ASSERT_EQ(ask_library(step, get_state), 0);
  ASSERT_EQ(state.projects.size(), 1u);
  EXPECT_STREQ(state.projects[0]->master_url, "http://127.0.0.1:8080/sbx/");
  EXPECT_EQ(state.projects[0]->project_name, "Sandbox & Co");
  ASSERT_EQ(state.apps.size(), 1u);
  EXPECT_STREQ(state.apps[0]->name, "sleeper");
  EXPECT_STREQ(state.apps[0]->user_friendly_name, "Sleeper task");
  // Compares pointers: the app must be linked to the very project record held in this state, not
  // to an equal copy.
  EXPECT_EQ(state.apps[0]->project, state.projects[0]);
  ASSERT_EQ(state.app_versions.size(), 1u);
  EXPECT_STREQ(state.app_versions[0]->app_name, "sleeper");
  EXPECT_EQ(state.app_versions[0]->version_num, 102);
  EXPECT_STREQ(state.app_versions[0]->platform, "x86_64-pc-linux-gnu");
  EXPECT_STREQ(state.app_versions[0]->plan_class, "mt");
  ASSERT_EQ(state.wus.size(), 1u);
  EXPECT_STREQ(state.wus[0]->name, "wu_a");
  EXPECT_STREQ(state.wus[0]->app_name, "sleeper");
  ASSERT_EQ(state.results.size(), 1u);
  EXPECT_STREQ(state.results[0]->name, "wu_a_0");

  // A second answer replaces the first (get_state clears the holder).
  ASSERT_EQ(ask_library(step, get_state), 0);
  // Had the second answer been appended to the first, the sizes would be 2.
  EXPECT_EQ(state.projects.size(), 1u);
  EXPECT_EQ(state.results.size(), 1u);
  state.clear();  // libboinc's CC_STATE does not free its records itself
}

// Only queries for active tasks move the scenario. The first is answered from step 0, the next two
// make steps 1 and 2 current, and a fourth stays on step 2.
TEST(ScriptedClient, StepFilesAreWrittenWhenTheStepBecomesCurrent) {
  TempDir data;
  std::vector<ScenarioStep> steps(3);
  steps[0].files["client_state.xml"] = "zero\n";
  steps[0].files["projects/127.0.0.1_sbx/wu_a_0_0"] = "output";
  steps[1].files["client_state.xml"] = "one\n";
  steps[1].removed_files = {"projects/127.0.0.1_sbx/wu_a_0_0"};
  steps[2].removed_files = {"client_state.xml"};
  ScriptedClient client(steps, data.path());
  ASSERT_EQ(client.start(), 0);
  // Step 0 is in force once start() returns, before any request has come in.
  EXPECT_EQ(read_file(data.file("client_state.xml")), "zero\n");
  EXPECT_EQ(read_file(data.file("projects/127.0.0.1_sbx/wu_a_0_0")), "output");

  auto ask_active = [&] {
    RPC_CLIENT rpc;
    ASSERT_EQ(rpc.init("127.0.0.1", client.port()), 0);
    RESULTS results;
    EXPECT_EQ(rpc.get_results(results, true), 0);
    results.clear();
  };
  auto ask_all = [&] {
    RPC_CLIENT rpc;
    ASSERT_EQ(rpc.init("127.0.0.1", client.port()), 0);
    RESULTS results;
    EXPECT_EQ(rpc.get_results(results, false), 0);
    results.clear();
  };

  ask_active();  // answered from step 0
  ask_all();     // does not move the scenario
  EXPECT_EQ(client.step_index(), 0u);
  EXPECT_EQ(read_file(data.file("client_state.xml")), "zero\n");

  ask_active();
  EXPECT_EQ(client.step_index(), 1u);
  // Checked straight after the reply, so the step's files must be written and removed before the
  // answer goes out.
  EXPECT_EQ(read_file(data.file("client_state.xml")), "one\n");
  EXPECT_FALSE(file_exists(data.file("projects/127.0.0.1_sbx/wu_a_0_0")));

  ask_active();
  EXPECT_EQ(client.step_index(), 2u);
  EXPECT_FALSE(file_exists(data.file("client_state.xml")));

  // The last step repeats without touching the data dir again.
  write_file(data.file("client_state.xml"), "written by the test\n");
  ask_active();
  EXPECT_EQ(client.step_index(), 2u);
  // Step 2 removes client_state.xml, so applying it a second time would have deleted the file just
  // written.
  EXPECT_EQ(read_file(data.file("client_state.xml")), "written by the test\n");
}

TEST(ScriptedClient, DropNextDropsThatManyRequestsOfTheKind) {
  ScriptedClient client({ScenarioStep{}});
  ASSERT_EQ(client.start(), 0);
  client.drop_next(RpcKind::kGetCcStatus, 2);
  std::vector<int> statuses;
  // Each round needs a new connection because a drop closes the old one. The version request is
  // not of the dropped kind: it fails in rounds 0 and 1 only because its connection is gone, and
  // succeeds in round 2.
  for (int i = 0; i < 3; ++i) {
    RPC_CLIENT rpc;
    ASSERT_EQ(rpc.init("127.0.0.1", client.port()), 0);
    CC_STATUS status;
    statuses.push_back(rpc.get_cc_status(status));
    VERSION_INFO version;
    EXPECT_EQ(rpc.exchange_versions("test", version), i < 2 ? ERR_READ : 0)
        << "a dropped request closes its connection";
  }
  EXPECT_EQ(statuses, (std::vector<int>{ERR_READ, ERR_READ, 0}));
}

TEST(ScriptedClient, DelayedReplyComesAfterTheDelay) {
  ScriptedClient client({ScenarioStep{}});
  ASSERT_EQ(client.start(), 0);
  client.set_reply_delay(RpcKind::kExchangeVersions, 200);
  RPC_CLIENT rpc;
  ASSERT_EQ(rpc.init("127.0.0.1", client.port()), 0);
  // Timing starts after the connection is made, and only a lower bound is checked, so a slow
  // machine cannot fail the test.
  auto begin = std::chrono::steady_clock::now();
  VERSION_INFO version;
  EXPECT_EQ(rpc.exchange_versions("test", version), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(200));
  EXPECT_EQ(version.major, 7);
  CC_STATUS status;
  EXPECT_EQ(rpc.get_cc_status(status), 0) << "other kinds keep their own (zero) delay";
}

TEST(ScriptedClient, StopEndsARequestThatIsStillBeingDelayed) {
  ScriptedClient client({ScenarioStep{}});
  ASSERT_EQ(client.start(), 0);
  // Ten minutes: if stop() waited for the delay to run out, the test would visibly hang.
  client.set_reply_delay(RpcKind::kGetState, 600000);
  RawConnection raw(client.port());
  raw.send_text(request("<get_state/>\n"));
  while (client.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait above ensures the request has been received and logged, so stop() meets it during its
  // delay and not before it arrives.
  client.stop();
  EXPECT_EQ(raw.read_reply(), "") << "closed unanswered";
}

TEST(ScriptedClient, RefusesAndAcceptsAgainOnTheSamePort) {
  ScriptedClient client({ScenarioStep{}});
  ASSERT_EQ(client.start(), 0);
  const int port = client.port();
  client.refuse_connections();
  // The temporary connection is closed at the end of this statement.
  EXPECT_FALSE(RawConnection(port).connected());
  ASSERT_EQ(client.accept_connections(), 0);
  EXPECT_EQ(client.port(), port);
  RawConnection raw(port);
  ASSERT_TRUE(raw.connected());
  raw.send_text(request("<get_cc_status/>\n"));
  // A real exchange shows that the reopened port is served again, beyond merely accepting. The
  // default step answers with suspend reason 0.
  EXPECT_EQ(raw.read_reply(),
            "<boinc_gui_rpc_reply>\n" + cc_status_xml(0) + "</boinc_gui_rpc_reply>\n\003");
}

}  // namespace
}  // namespace collector
