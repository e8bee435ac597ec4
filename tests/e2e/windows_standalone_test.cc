// The Windows build under wine, standalone, against the scripted stand-in of the client and
// against Debian's real client on loopback: the same scenario run with the Linux build and with
// the Windows one gives the same records, the same messages and the same requests, but for the
// host's own display devices (wine's adapter on Windows; none the Linux tests can count on) and
// the line ends of the messages.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "sandbox/real_client.h"
#include "support/observed_out.h"
#include "support/process.h"
#include "support/scripted_client.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/wine.h"

namespace collector {
namespace {

constexpr const char* kOpening = "PFX: method 3;N\nLongueur_wu;3\nCredit_cycle;7.000000;3\n";
constexpr const char* kSurvey = "PFX: cycle1\nhostid;1\np_model;cpu;5;4\n";
constexpr const char* kLaterCycles = "PFX: cycle2\nPFX: cycle3\n";
constexpr const char* kStandaloneMessages =
    "PFX: Can't open init data file - running in standalone mode\n"
    "PFX: called boinc_finish(0)\n";
// wine's one display adapter, as EnumDisplayDevicesA gives it.
constexpr const char* kWineAdapter =
    "edd;PCI\\VEN_0000&DEV_0000&SUBSYS_00000000&REV_00;Wine Adapter\n";

struct StandaloneRun {
  int status = -1;
  std::string raw_out;
  std::string out;       // masked
  std::string messages;  // stderr.txt, masked
};

// One standalone run of three one-second cycles in a fresh folder, with the Linux collector or,
// under wine, the Windows one.
StandaloneRun run_standalone(bool windows, int port, const std::string& data_dir) {
  TempDir work(false);
  std::vector<std::string> args = {"-p", std::to_string(port), "-t", data_dir, "-c", "1", "-n",
                                   "3"};
  StandaloneRun run;
  if (windows) {
    WineCommand wine = under_wine(windows_program("collector.exe"), args);
    ChildProcess collector(wine.program, wine.arguments, work.path(), wine.environment);
    run.status = collector.wait(120000);
  } else {
    ChildProcess collector(collector_program(), args, work.path());
    run.status = collector.wait(60000);
  }
  run.raw_out = read_file(work.file("out"));
  run.out = mask_varying(run.raw_out);
  run.messages = mask_varying(read_file(work.file("stderr.txt")));
  return run;
}

// stderr.txt is a text file that BOINC's runtime opens in text mode: on Windows its lines end in
// "\r\n", as in every Windows application's. The out file is binary and ends its lines in "\n".
std::string windows_lines(const std::string& text) {
  return std::regex_replace(text, std::regex("\n"), "\r\n");
}

// The records without the display devices of the host they ran on.
std::string without_display_devices(const std::string& out) {
  return std::regex_replace(out, std::regex("(^|\\n)edd;[^\\n]*\\n"), "$1");
}

TEST(WindowsStandalone, AgainstTheScriptedClientAsTheLinuxBuild) {
  if (windows_program("collector.exe").empty()) GTEST_SKIP() << kNoWindowsBuild;
  std::vector<StandaloneRun> runs;
  std::vector<std::vector<RpcRequest>> requests;
  for (bool windows : {false, true}) {
    TempDir data(false);
    // A data folder holds client_state.xml; empty, the collector asks the client for everything.
    write_file(data.path() + "/client_state.xml", "");
    ScriptedClient client({ScenarioStep{}}, data.path());
    ASSERT_EQ(client.start(), 0);
    runs.push_back(run_standalone(windows, client.port(), data.path()));
    requests.push_back(client.requests());
  }
  const StandaloneRun& linux_run = runs[0];
  const StandaloneRun& windows_run = runs[1];
  EXPECT_EQ(windows_run.status, 0);
  EXPECT_EQ(windows_run.out, std::string(kOpening) + kSurvey + kWineAdapter + kLaterCycles);
  EXPECT_EQ(without_display_devices(windows_run.out), without_display_devices(linux_run.out));
  EXPECT_EQ(windows_run.messages, windows_lines(kStandaloneMessages));
  EXPECT_EQ(requests[1], requests[0]);
}

TEST(WindowsStandalone, AgainstDebiansRealClientAsTheLinuxBuild) {
  if (windows_program("collector.exe").empty()) GTEST_SKIP() << kNoWindowsBuild;
  TempDir data(false);
  RealClient client;
  std::string error;
  ASSERT_TRUE(client.start(data.path(), &error)) << error;
  StandaloneRun linux_run = run_standalone(false, client.port(), data.path());
  StandaloneRun windows_run = run_standalone(true, client.port(), data.path());
  EXPECT_EQ(windows_run.status, 0);
  EXPECT_EQ(without_display_devices(windows_run.out),
            std::string(kOpening) + kSurvey + kLaterCycles);
  EXPECT_EQ(without_display_devices(windows_run.out), without_display_devices(linux_run.out));
  EXPECT_EQ(rejected_lines(windows_run.raw_out), std::vector<std::string>{});
  EXPECT_EQ(windows_run.messages, windows_lines(linux_run.messages));
}

}  // namespace
}  // namespace collector
