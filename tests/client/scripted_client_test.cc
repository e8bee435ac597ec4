// The scripted stand-in of the client itself: its wire format, its scenario steps and data-dir
// files, and the faults it can play (drops, delays, unknown requests, stopping mid-request).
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
#include <string>
#include <thread>
#include <vector>

#include "error_numbers.h"
#include "gui_rpc_client.h"
#include "support/temp_dir.h"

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
constexpr int kNoSignal = MSG_NOSIGNAL;
void close_raw(RawSocket fd) { close(fd); }
#endif

// A plain loopback connection, to see the bytes the stand-in sends.
class RawConnection {
 public:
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
    ASSERT_EQ(send(fd_, text.data(), text.size(), kNoSignal), static_cast<ssize_t>(text.size()));
  }
  // Reads up to and including the next \003, or until the peer closes.
  std::string read_reply() {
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

std::string request(const std::string& body) {
  return "<boinc_gui_rpc_request>\n" + body + "</boinc_gui_rpc_request>\n\003";
}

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

  EXPECT_EQ(client.requests(), (std::vector<RpcRequest>{{RpcKind::kExchangeVersions, false},
                                                        {RpcKind::kGetResults, false},
                                                        {RpcKind::kOther, false}}));
}

TEST(ScriptedClient, TextsAreEscapedAndReadBackByTheLibrary) {
  ScenarioStep step;
  step.active_results =
      results_xml({{.name = "a&b<c>_0", .project_url = "http://x/?a=1&b=2", .wu_name = "a&b<c>"}});
  ScriptedClient client({step});
  ASSERT_EQ(client.start(), 0);
  RPC_CLIENT rpc;
  ASSERT_EQ(rpc.init("127.0.0.1", client.port()), 0);
  RESULTS results;
  ASSERT_EQ(rpc.get_results(results, true), 0);
  ASSERT_EQ(results.results.size(), 1u);
  EXPECT_STREQ(results.results[0]->name, "a&b<c>_0");
  EXPECT_STREQ(results.results[0]->project_url, "http://x/?a=1&b=2");
  EXPECT_STREQ(results.results[0]->wu_name, "a&b<c>");
  results.clear();
}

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
  EXPECT_EQ(read_file(data.file("client_state.xml")), "one\n");
  EXPECT_FALSE(file_exists(data.file("projects/127.0.0.1_sbx/wu_a_0_0")));

  ask_active();
  EXPECT_EQ(client.step_index(), 2u);
  EXPECT_FALSE(file_exists(data.file("client_state.xml")));

  // The last step repeats without touching the data dir again.
  write_file(data.file("client_state.xml"), "written by the test\n");
  ask_active();
  EXPECT_EQ(client.step_index(), 2u);
  EXPECT_EQ(read_file(data.file("client_state.xml")), "written by the test\n");
}

TEST(ScriptedClient, DropNextDropsThatManyRequestsOfTheKind) {
  ScriptedClient client({ScenarioStep{}});
  ASSERT_EQ(client.start(), 0);
  client.drop_next(RpcKind::kGetCcStatus, 2);
  std::vector<int> statuses;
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
  client.set_reply_delay(RpcKind::kGetState, 600000);
  RawConnection raw(client.port());
  raw.send_text(request("<get_state/>\n"));
  while (client.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  client.stop();
  EXPECT_EQ(raw.read_reply(), "") << "closed unanswered";
}

TEST(ScriptedClient, RefusesAndAcceptsAgainOnTheSamePort) {
  ScriptedClient client({ScenarioStep{}});
  ASSERT_EQ(client.start(), 0);
  const int port = client.port();
  client.refuse_connections();
  EXPECT_FALSE(RawConnection(port).connected());
  ASSERT_EQ(client.accept_connections(), 0);
  EXPECT_EQ(client.port(), port);
  RawConnection raw(port);
  ASSERT_TRUE(raw.connected());
  raw.send_text(request("<get_cc_status/>\n"));
  EXPECT_EQ(raw.read_reply(),
            "<boinc_gui_rpc_reply>\n" + cc_status_xml(0) + "</boinc_gui_rpc_reply>\n\003");
}

}  // namespace
}  // namespace collector
