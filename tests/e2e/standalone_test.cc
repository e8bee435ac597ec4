// The built collector in a fresh folder, run standalone against the scripted stand-in of the
// client and against Debian's real BOINC client on loopback.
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

namespace collector {
namespace {

constexpr const char* kThreeCycles =
    "PFX: method 3;N\nLongueur_wu;3\nCredit_cycle;7.000000;3\n"
    "PFX: cycle1\nhostid;1\np_model;cpu;5;4\nPFX: cycle2\nPFX: cycle3\n";

// The checkpoint is three decimal lines; the times are this run's.
void expect_checkpoint(const std::string& path, int cycles) {
  std::string text = read_file(path);
  EXPECT_TRUE(std::regex_match(text, std::regex(std::to_string(cycles) + "\n\\d{10}\n\\d{10}\n")))
      << text;
}

// A standalone run needs a data folder that holds client_state.xml; an empty one, that the
// collector cannot load, has it ask the scripted client for everything.
void make_data_folder(const std::string& folder) { write_file(folder + "/client_state.xml", ""); }

std::vector<std::string> collector_args(int port, const std::string& data_dir, int period,
                                        int cycles) {
  return {"-p", std::to_string(port),   "-t", data_dir,
          "-c", std::to_string(period), "-n", std::to_string(cycles)};
}

TEST(Standalone, AgainstTheScriptedClient) {
  TempDir work(false), data(false);
  make_data_folder(data.path());
  ScriptedClient client({ScenarioStep{}}, data.path());
  ASSERT_EQ(client.start(), 0);
  ChildProcess collector(collector_program(), collector_args(client.port(), data.path(), 1, 3),
                         work.path());
  ASSERT_TRUE(collector.started());
  EXPECT_EQ(collector.wait(30000), 0);
  EXPECT_EQ(mask_varying(read_file(work.file("out"))), kThreeCycles);
  EXPECT_EQ(mask_varying(read_file(work.file("stderr.txt"))),
            "PFX: Can't open init data file - running in standalone mode\n"
            "PFX: called boinc_finish(0)\n");
  expect_checkpoint(work.file("checkpoint"), 3);
  // The end of the run is committed with the whole output file.
  EXPECT_TRUE(
      std::regex_match(read_file(work.file("cache")),
                       std::regex("Last_new_wu\t\\d{10}\nCommit\tout\t3 \\d{10} " +
                                  std::to_string(read_file(work.file("out")).size()) + " end\n")));
  std::vector<RpcRequest> expected = {{RpcKind::kGetHostInfo},      {RpcKind::kGetResults, true},
                                      {RpcKind::kGetResults, true}, {RpcKind::kGetResults, true},
                                      {RpcKind::kGetCcStatus},      {RpcKind::kGetResults, false},
                                      {RpcKind::kGetState}};
  EXPECT_EQ(client.requests(), expected);
  EXPECT_TRUE(file_exists(work.file("boinc_finish_called")));
}

TEST(Standalone, AgainstDebiansRealClient) {
  TempDir work(false), data(false);
  RealClient client;
  std::string error;
  ASSERT_TRUE(client.start(data.path(), &error)) << error;
  ChildProcess collector(collector_program(), collector_args(client.port(), data.path(), 1, 3),
                         work.path());
  EXPECT_EQ(collector.wait(60000), 0);
  EXPECT_EQ(mask_varying(read_file(work.file("out"))), kThreeCycles);
  EXPECT_EQ(rejected_lines(read_file(work.file("out"))), std::vector<std::string>{});
  EXPECT_EQ(mask_varying(read_file(work.file("stderr.txt"))),
            "PFX: Can't open init data file - running in standalone mode\n"
            "PFX: called boinc_finish(0)\n");
  expect_checkpoint(work.file("checkpoint"), 3);
}

// Killed with SIGKILL in the middle of the run, then started again: the output is cut back to
// the last committed cycle and appended to, the cycle count goes on from that cycle, and
// checkpoint and cache are whole.
TEST(Standalone, KilledMidRunAndRestarted) {
  TempDir work(false), data(false);
  make_data_folder(data.path());
  ScriptedClient client({ScenarioStep{}}, data.path());
  ASSERT_EQ(client.start(), 0);
  auto args = collector_args(client.port(), data.path(), 1, 6);
  {
    ChildProcess first(collector_program(), args, work.path());
    ASSERT_TRUE(wait_for_text(work.file("out"), "cycle3\n", 30000));
    first.kill_now();
  }
  std::string cache = read_file(work.file("cache"));
  std::smatch mark;
  ASSERT_TRUE(std::regex_match(
      cache, mark, std::regex("Last_new_wu\t\\d{10}\nCommit\tout\t(\\d) \\d{10} (\\d+) cycle\n")))
      << cache;
  int done = std::stoi(mark[1]);
  ASSERT_GE(done, 2);
  // The checkpoint is the committed cycle's, or one behind when the kill fell between the two.
  std::string checkpoint = read_file(work.file("checkpoint"));
  std::smatch counted;
  ASSERT_TRUE(std::regex_match(checkpoint, counted, std::regex("(\\d)\n\\d{10}\n\\d{10}\n")))
      << checkpoint;
  EXPECT_GE(std::stoi(counted[1]), done - 1);
  std::string before =
      mask_varying(read_file(work.file("out")).substr(0, std::stoul(mark[2].str())));

  ChildProcess second(collector_program(), args, work.path());
  EXPECT_EQ(second.wait(30000), 0);
  std::string expected_tail = "PFX: method 3;N\nLongueur_wu;6\nCredit_cycle;7.000000;6\n";
  for (int cycle = done + 1; cycle <= 6; ++cycle) {
    expected_tail += "PFX: cycle" + std::to_string(cycle) + "\n";
    if (cycle == done + 1) expected_tail += "hostid;1\np_model;cpu;5;4\n";
  }
  EXPECT_EQ(mask_varying(read_file(work.file("out"))), before + expected_tail);
  expect_checkpoint(work.file("checkpoint"), 6);
}

}  // namespace
}  // namespace collector
