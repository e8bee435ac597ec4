// The built collector started standalone by a person at a terminal: what its own standard output
// and standard error say, its exit status, and what it leaves in its working folder, when it is
// asked for help, given a value or a folder it cannot use, or cannot reach the client.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "run/command_line.h"
#include "sandbox/real_client.h"
#include "support/process.h"
#include "support/scripted_client.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/tmpfs_mount.h"

namespace collector {
namespace {

struct TerminalRun {
  int status = -1;
  std::string output;  // standard output
  std::string error;   // standard error, masked as mask_varying does
};

TerminalRun run_at_terminal(const std::vector<std::string>& args, const std::string& work,
                            int timeout_ms = 30000) {
  TempDir streams(false);
  OutputFiles files{streams.file("stdout"), streams.file("stderr")};
  TerminalRun run;
  {
    ChildProcess collector(collector_program(), args, work, {}, files);
    run.status = collector.wait(timeout_ms);
  }
  run.output = read_file(files.standard_output);
  run.error = mask_varying(read_file(files.standard_error));
  return run;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// A client's data folder as far as the standalone checks look: it holds a client_state.xml. The
// file is empty, so the collector cannot load it and asks the client for everything.
void make_data_folder(const std::string& folder) { write_file(folder + "/client_state.xml", ""); }

TEST(StandaloneTerminal, HelpPrintsTheUsageAndDoesNothingElse) {
  const std::vector<std::vector<std::string>> asked = {
      {"--help"},
      {"-h"},
      // Anywhere on the line, and before any check of the other words.
      {"-t", "/no/such/folder", "-c", "abc", "-h"},
      {"-n", "3", "--help", "-p"},
  };
  for (const std::vector<std::string>& args : asked) {
    SCOPED_TRACE(args.back());
    TempDir work(false);
    TerminalRun run = run_at_terminal(args, work.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(
        run.output.substr(0, run.output.find('\n')),
        "usage: collector [-p port] [-c seconds] [-n cycles] [-g credit] [-t boinc_data_dir] [-a]");
    EXPECT_EQ(run.output, kUsage);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(names_in(work.path()), std::vector<std::string>{});
  }
}

// Each refusal is one line naming what is refused, status 2, and nothing in the working folder:
// not even the runtime's stderr.txt.
TEST(StandaloneTerminal, AValueOrDataFolderThatCannotServeIsRefusedAtOnce) {
  TempDir data(false), empty(false);
  make_data_folder(data.path());
  const std::string missing = empty.path() + "/missing";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"-t", missing}, "collector: the BOINC data folder \"" + missing + "\" does not exist\n"},
      {{"-t", empty.path()},
       "collector: \"" + empty.path() +
           "\" holds no client_state.xml: it is not a BOINC data folder\n"},
      {{"-t", data.path(), "-c", "abc"},
       "collector: -c needs a whole number of seconds from 0 to 2147483647, not \"abc\"\n"},
      {{"-t", data.path(), "-n", "-900"},
       "collector: -n needs a whole number of cycles from 0 to 2147483647, not \"-900\"\n"},
      {{"-p", "65536", "-t", data.path()},
       "collector: -p needs a port number from 0 to 65535, not \"65536\"\n"},
      {{"-t", data.path(), "-g", "1,5"}, "collector: -g needs a number of credits, not \"1,5\"\n"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.error);
    TempDir work(false);
    TerminalRun run = run_at_terminal(one.args, work.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.error, one.error);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(names_in(work.path()), std::vector<std::string>{});
  }
}

// Root writes into a folder whatever its permissions: for root the working folder is a read-only
// file system, for anyone else a folder without write permission. Either way BOINC's runtime
// could not open its stderr.txt there.
TEST(StandaloneTerminal, AWorkingFolderThatCannotBeWrittenIsNamed) {
  TempDir data(false), work(false);
  make_data_folder(data.path());
  std::optional<TmpfsMount> read_only;
  int expected_error = EACCES;
  if (geteuid() == 0) {
    read_only.emplace(work.path(), MS_RDONLY, "size=64k");
    if (!read_only->mounted) {
      GTEST_SKIP() << "cannot mount a read-only tmpfs on " << work.path() << " ("
                   << strerror(read_only->error) << ")";
    }
    expected_error = EROFS;
  } else {
    ASSERT_EQ(chmod(work.path().c_str(), 0555), 0);
  }
  TerminalRun run = run_at_terminal({"-t", data.path(), "-n", "1"}, work.path());
  if (!read_only) chmod(work.path().c_str(), 0755);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.error, "collector: cannot write in the working folder \"" + work.path() +
                           "\": " + strerror(expected_error) + "\n");
  EXPECT_EQ(names_in(work.path()), std::vector<std::string>{});
}

// Nothing listens on the port. The first failed request is said at once; the run does not wait
// for the client beyond its planned cycles (none here), and ends with status 3. The spacing of
// requests after a failure makes the summary's request wait 31 s.
TEST(StandaloneTerminal, AClientNeverReachedIsSaidAndEndsTheRunWithStatusThree) {
  TempDir data(false), work(false);
  make_data_folder(data.path());
  const std::string port = std::to_string(free_loopback_port());
  TerminalRun run =
      run_at_terminal({"-t", data.path(), "-p", port, "-n", "0", "-c", "0"}, work.path(), 90000);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.error,
            "PFX: initialisation\n"
            "collector: cannot connect to the BOINC client at 127.0.0.1 port " +
                port +
                "; trying again each cycle\n"
                "collector: the run ended without ever reaching the BOINC client at 127.0.0.1 "
                "port " +
                port + "\n");
  EXPECT_EQ(mask_varying(read_file(work.file("out"))),
            "PFX: method 3;N\nLongueur_wu;0\nCredit_cycle;7.000000;0\n");
  EXPECT_EQ(mask_varying(read_file(work.file("stderr.txt"))),
            "PFX: Can't open init data file - running in standalone mode\n"
            "PFX: can't connect to localhostPFX: Erreur reception cc_status\n"
            "PFX: Mise en veille (derniere requete date de moins de 30 secondes\n"
            "PFX: can't connect to localhost\n"
            "PFX: Erreur reception result (new WU)\n"
            "PFX: called boinc_finish(3)\n");
}

// A run whose end is committed: a start in its folder says so and how to begin anew, and leaves
// its files as they were (exit 0: the run's output is whole). Doing what it says starts a fresh
// run with the same records.
TEST(StandaloneTerminal, AnEndedRunsFolderSaysHowToStartANewRun) {
  TempDir data(false), work(false);
  make_data_folder(data.path());
  ScriptedClient client({ScenarioStep{}}, data.path());
  ASSERT_EQ(client.start(), 0);
  const std::vector<std::string> args = {"-t", data.path(), "-p", std::to_string(client.port()),
                                         "-n", "1",         "-c", "0"};
  TerminalRun first = run_at_terminal(args, work.path());
  ASSERT_EQ(first.status, 0);
  // A run that went well says nothing more than it always did.
  EXPECT_EQ(first.error, "PFX: initialisation\n");
  const std::string out = read_file(work.file("out"));
  const std::string cache = read_file(work.file("cache"));
  const std::string checkpoint = read_file(work.file("checkpoint"));
  ASSERT_NE(cache.find(" end\n"), std::string::npos) << cache;

  TerminalRun again = run_at_terminal(args, work.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.error,
            "PFX: initialisation\n"
            "collector: the run in \"" +
                work.path() +
                "\" has already ended: remove \"cache\" and \"checkpoint\" there to "
                "start a new one (it writes \"out\" anew), or run in another folder\n");
  EXPECT_EQ(read_file(work.file("out")), out);
  EXPECT_EQ(read_file(work.file("cache")), cache);
  EXPECT_EQ(read_file(work.file("checkpoint")), checkpoint);

  std::filesystem::remove(work.file("cache"));
  std::filesystem::remove(work.file("checkpoint"));
  TerminalRun anew = run_at_terminal(args, work.path());
  EXPECT_EQ(anew.status, 0);
  EXPECT_EQ(anew.error, "PFX: initialisation\n");
  EXPECT_EQ(mask_varying(read_file(work.file("out"))), mask_varying(out));
}

}  // namespace
}  // namespace collector
