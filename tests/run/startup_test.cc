/*
 * Checks how a collector starts up, against a scripted clock and platform but real files in a
 * temporary folder. A case lays down "out", "checkpoint" and "cache" as an earlier process would
 * have left them, calls start_up with a command line, then compares the exit code, the restored
 * counters and tables, and the exact bytes of the output. The files must be written before the
 * start, because that is when they are read. Output is buffered, so it has to be flushed before
 * "out" is read back. The last test goes through collector_main instead, to follow a run from its
 * first record to a restart after its end.
 */
#include "run/startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "run/collector_main.h"
#include "sandbox/real_client.h"
#include "support/run_fixture.h"
#include "support/status_printer.h"

namespace collector {
namespace {

// Later than the times in the checkpoints and marks below, so a value taken from the clock can't
// be mistaken for one restored from a file.
constexpr int32_t T = 1700000000;
// What a start writes with "-n 3" and no other option that changes the records: the length 180 is
// 3 cycles of the default 60 s.
constexpr const char* kOpening = "PFX: method 3;2400\nLongueur_wu;180\nCredit_cycle;7.000000;3\n";

// A collector of its own in a fresh folder, for the tables of cases: each case writes its files
// there, then starts it up as "collector -t /d -n 3" would.
struct FreshFolderStart {
  // The clock must be set before start(), since the start time of the run is read from it.
  FreshFolderStart() { platform.clock = T; }
  int start() {
    const char* argv[] = {"collector", "-t", "/d", "-n", "3"};
    return start_up(c, 5, argv);
  }
  // Relative names such as "out" resolve inside this folder. It is declared first, so it is built
  // before the other members and destroyed after them.
  TempDir folder;
  FakePlatform platform;
  SystemDisk disk;
  // Declared after platform and disk, which its initialiser uses: members are built in declaration
  // order.
  Collector c{platform, disk};
};

// Serves the tests that need one start only. A collector keeps what a start loaded into it, so the
// tables of cases build a FreshFolderStart per case instead of reusing this one.
class StartUpTest : public ::testing::Test {
 protected:
  void SetUp() override { platform_.clock = T; }
  int start(std::vector<const char*> words) {
    // The program name takes argv[0], so a test lists only the options. The vector holds bare
    // pointers, and the strings behind them must outlive the call.
    std::vector<const char*> argv = {"collector"};
    argv.insert(argv.end(), words.begin(), words.end());
    return start_up(c_, static_cast<int>(argv.size()), argv.data());
  }
  std::string out() {
    // Without the flush the file could lack records that are still in the collector's buffer.
    EXPECT_EQ(c_.out.flush(), Status());
    return read_file("out");
  }

  TempDir dir_;
  FakePlatform platform_;
  SystemDisk disk_;
  Collector c_{platform_, disk_};
};

TEST_F(StartUpTest, FreshStartWritesExactlyTheThreeOpeningRecords) {
  // With neither a checkpoint nor a cache beside it, this content belongs to no run being
  // continued, and the start replaces it.
  write_file("out", "left from an earlier task\n");
  ASSERT_EQ(start({"-t", "/data", "-n", "3"}), kStartedUp);
  EXPECT_EQ(out(), kOpening);
  EXPECT_EQ(c_.cycle_count, 0);
  EXPECT_EQ(c_.last_cycle_time, 0);
  EXPECT_EQ(c_.run_start_time, T);
  // No cache supplies a time here, so the current clock is used; the restart test below gets
  // 1690000000 from its cache instead.
  EXPECT_EQ(c_.tables.Last_new_wu, T);
  EXPECT_EQ(c_.settings.boinc_dir, "/data");
  EXPECT_EQ(c_.settings.cache_path, "cache");
  EXPECT_EQ(c_.settings.coproc_path, "coproc.txt");
  EXPECT_EQ(c_.settings.output_path, "out");
  EXPECT_EQ(c_.settings.checkpoint_path, "checkpoint");
  EXPECT_EQ(platform_.diagnostics_text(), "PFX: initialisation\n");
}

TEST_F(StartUpTest, RestartAppendsAndContinuesTheCycleCount) {
  write_file("out", "earlier records\n");
  // The first line is the cycle count and the second the time of the last cycle. The run's start
  // time is not restored: it is expected to be the clock's T.
  write_file("checkpoint", "5\n1699999000\n1699990000\n");
  write_file("cache", "Active_project\tP\nLast_new_wu\t1690000000\n");
  ASSERT_EQ(start({"-t", "", "-n", "3"}), kStartedUp);
  EXPECT_EQ(out(), std::string("earlier records\n") + kOpening);
  EXPECT_EQ(c_.cycle_count, 5);
  EXPECT_EQ(c_.last_cycle_time, 1699999000);
  EXPECT_EQ(c_.run_start_time, T);
  EXPECT_EQ(c_.tables.Last_new_wu, 1690000000);
  // A restart keeps the run's own tables.
  EXPECT_EQ(c_.tables.Active_project, (TextList{"P"}));
}

// A cache without a checkpoint or a commit mark means a new task. Delai, Result, Run and
// Last_new_wu outlive the task, while the tables that describe the finished run are emptied.
TEST_F(StartUpTest, NewTaskOverAnOldCacheEmptiesTheSixRunTablesOnly) {
  write_file("cache",
             "Delai\tt1\t1;2\n"
             "Result\tt1\tid\n"
             "Dl_app\tapp\tP;app|A;1.000000\n"
             "Project\thttp://p/\tP\n"
             "New wu\tP;app|A\t2\n"
             "Last_new_wu\t1690000000\n"
             "App\tapp\tA\n"
             "Platform\tapp_1\tx86\n"
             "Active_project\tP\n"
             "Run\tt1;id\t3.000000\n");
  ASSERT_EQ(start({"-t", "/d", "-n", "3"}), kStartedUp);
  EXPECT_EQ(c_.tables.Delai, (TextTable{{"t1", "1;2"}}));
  EXPECT_EQ(c_.tables.Result, (TextTable{{"t1", "id"}}));
  EXPECT_EQ(c_.tables.Run, (RealTable{{"t1;id", 3.0}}));
  EXPECT_TRUE(c_.tables.Dl_app.empty());
  EXPECT_TRUE(c_.tables.Project.empty());
  EXPECT_TRUE(c_.tables.New_wu.empty());
  EXPECT_TRUE(c_.tables.App.empty());
  EXPECT_TRUE(c_.tables.Version_platform.empty());
  EXPECT_TRUE(c_.tables.Active_project.empty());
  EXPECT_EQ(c_.tables.Last_new_wu, 1690000000);
}

TEST_F(StartUpTest, DamagedCheckpointGivesFreshCountersButKeepsTheOutput) {
  // In turn: an empty file, too few lines, a first line that is no number, and a number behind a
  // tab, which a parser that skips blanks would accept. "7\n" must give 0 cycles, not 7: a
  // checkpoint is taken whole or not at all.
  const char* damaged[] = {"", "7\n", "abc\n1\n2\n", "\t5\n1\n2\n"};
  for (const char* content : damaged) {
    SCOPED_TRACE(content);
    FreshFolderStart fresh;
    Collector& c = fresh.c;
    // The mere presence of a checkpoint, even a damaged one, makes this a restart for the output,
    // so the text stays. Without the file, "out" would be written anew.
    write_file("out", "kept\n");
    write_file("checkpoint", content);
    write_file("cache", "Project\thttp://p/\tP\n");
    ASSERT_EQ(fresh.start(), kStartedUp);
    EXPECT_EQ(c.out.flush(), Status());
    EXPECT_EQ(read_file("out"), std::string("kept\n") +
                                    "PFX: method 3;2400\nLongueur_wu;180\n"
                                    "Credit_cycle;7.000000;3\n");
    EXPECT_EQ(c.cycle_count, 0);
    EXPECT_EQ(c.last_cycle_time, 0);
    // The run's own tables follow the counters, not the output: once the counters start from zero,
    // the tables are emptied too.
    EXPECT_TRUE(c.tables.Project.empty());
  }
}

// A kill inside a flush of "out" leaves the start of a record after its last whole line; the
// restart cuts it away before appending its opening records, and leaves whole lines as they are.
TEST_F(StartUpTest, RestartCutsAPartialLastRecordBeforeAppending) {
  // 10022 bytes without a line feed (10 digits, 12 characters, 10000 sevens), so the search for
  // the last whole line has to go back a long way from the end of the file.
  const std::string long_record = std::to_string(T) + ";occupation;" + std::string(10000, '7');
  struct Case {
    const char* name;
    bool out_exists;
    std::string before;
    // What must be left of "out" just before the opening records are appended.
    std::string kept;
  };
  const Case cases[] = {
      {"ends with a line feed", true, "PFX: cycle4\nhostid;1\n", "PFX: cycle4\nhostid;1\n"},
      {"ends mid-line", true, "PFX: cycle4\nhostid;1\np_mod", "PFX: cycle4\nhostid;1\n"},
      {"ends inside a long record", true, "PFX: cycle4\n" + long_record, "PFX: cycle4\n"},
      {"a long record whole", true, "PFX: cycle4\n" + long_record + "\n",
       "PFX: cycle4\n" + long_record + "\n"},
      {"no line feed at all", true, "PFX: meth", ""},
      {"empty", true, "", ""},
      {"not there", false, "", ""},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    FreshFolderStart fresh;
    Collector& c = fresh.c;
    if (one.out_exists) write_file("out", one.before);
    // A sound checkpoint makes every case a restart; without it "out" would be emptied and nothing
    // would be cut.
    write_file("checkpoint", "5\n1699999000\n1699990000\n");
    ASSERT_EQ(fresh.start(), kStartedUp);
    EXPECT_EQ(c.out.flush(), Status());
    EXPECT_EQ(read_file("out"), one.kept + kOpening);
    EXPECT_EQ(c.cycle_count, 5);
    // The cut is silent: no diagnostic beyond the usual first line.
    EXPECT_EQ(fresh.platform.diagnostics_text(), "PFX: initialisation\n");
  }
}

TEST_F(StartUpTest, OpeningRecordsCarryTheCommandLineValues) {
  platform_.cpu_mhz = 0;  // no time-stamp counter
  // The length is 4 * 30 = 120, and the credit is printed with six decimals whatever was typed.
  ASSERT_EQ(start({"-t", "/d", "-n", "4", "-c", "30", "-g", "2.5"}), kStartedUp);
  EXPECT_EQ(out(), "PFX: method 3;0\nLongueur_wu;120\nCredit_cycle;2.500000;4\n");
}

// The planned length is the product of two 32-bit values from the command line: past the 32-bit
// range it saturates, as every other number of the records does, instead of wrapping to a
// meaningless (even negative) length.
TEST_F(StartUpTest, RunLengthSaturatesAtTheThirtyTwoBitLimits) {
  // 100000 * 100000 is 10000000000. Wrapped to 32 bits it would be 1410065408, a believable but
  // false length, hence the exact check for 2147483647.
  ASSERT_EQ(start({"-t", "/d", "-n", "100000", "-c", "100000"}), kStartedUp);
  EXPECT_EQ(out(), "PFX: method 3;2400\nLongueur_wu;2147483647\nCredit_cycle;7.000000;100000\n");
}

// The platform's own code becomes the exit code. Initialisation comes before the output is opened,
// so a failure there leaves no "out" behind.
TEST_F(StartUpTest, FailingBoincInitExitsWithItsCode) {
  platform_.init_status = 5;
  EXPECT_EQ(start({"-t", "/d"}), 5);
  EXPECT_EQ(platform_.diagnostics_text(), "PFX: initialisation\nPFX: boinc_init returned 5\n");
  EXPECT_FALSE(file_exists("out"));
}

TEST_F(StartUpTest, OutputThatCannotBeOpenedExitsWithOne) {
  // A folder under that name can't be opened for writing by any user, so the failure doesn't
  // depend on permissions.
  mkdir("out", 0755);
  EXPECT_EQ(start({"-t", "/d"}), 1);
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: initialisation\nPFX: output open failed:\n"
            "PFX: resolved name out, retval Unknown error -108\n");
}

TEST_F(StartUpTest, UnderAClientThePathsComeFromTheInitialisationData) {
  std::string slot = dir_.path() + "/data/slots/3";
  std::filesystem::create_directories(slot);
  std::filesystem::create_directories(dir_.path() + "/data/projects/p");
  // The client runs a task inside its slot folder, so the relative names below, "out" among them,
  // must resolve there.
  ASSERT_EQ(chdir(slot.c_str()), 0);
  // In the slot "out" is only a link file naming the real one. The start has to resolve it and
  // write to the target, not over the link.
  write_file("out", "<soft_link>../../projects/p/task_0</soft_link>\n");
  strcpy(platform_.init_data.project_dir, (dir_.path() + "/data/projects/p").c_str());
  // Differs on purpose from the real data folder, to show which path comes from where: only
  // coproc_path is built on this value, while boinc_dir is the folder above projects/ and slots/.
  strcpy(platform_.init_data.boinc_dir, "/elsewhere");
  platform_.init_data.slot = 3;
  ASSERT_EQ(start({"-n", "3"}), kStartedUp);
  EXPECT_EQ(c_.settings.boinc_dir, dir_.path() + "/data");
  EXPECT_EQ(c_.settings.cache_path, dir_.path() + "/data/projects/p/cache");
  EXPECT_EQ(c_.settings.coproc_path, "/elsewhere/slots/3/coproc.txt");
  EXPECT_EQ(c_.settings.output_path, "../../projects/p/task_0");
  EXPECT_EQ(c_.out.flush(), Status());
  EXPECT_EQ(read_file(dir_.path() + "/data/projects/p/task_0"), kOpening);
  EXPECT_FALSE(c_.settings.standalone);
}

// Where a start takes the run up: the cache's commit mark for this output file first, the
// checkpoint otherwise, a fresh start when neither is there.
TEST_F(StartUpTest, AStartResumesAfterTheLastCommittedCycle) {
  const std::string committed = "PFX: cycle5\nrecords of cycle 5\n";  // 31 bytes
  const std::string later = "PFX: cycle6\nrecords of cyc";
  // The fields are the output's name, the cycles done, the time of the last one, the length of
  // "out" at the commit, and whether a cycle or the whole run ended. Here "out" is cut back to 31
  // bytes, which drops even the whole line "PFX: cycle6".
  const std::string mark = "Commit\tout\t5 1699999500 31 cycle\n";
  struct Case {
    const char* name;
    std::string out, checkpoint, cache;
    std::string kept;  // of "out", before this start's opening records
    int32_t cycles;
    int64_t cycle_time;
    bool tables_kept;  // the run's own tables (Active_project) are kept
  };
  // A mark counts only if it names this output, parses completely and lies within the file: 900
  // bytes are refused when "out" has 31. Otherwise the checkpoint decides, and only the partial
  // last line is cut, so "PFX: cycle6" stays.
  const Case cases[] = {
      {"killed between the cache and the checkpoint", committed + later,
       "4\n1699999400\n1699990000\n", mark, committed, 5, 1699999500, true},
      {"killed before the first checkpoint", committed + later, "", mark, committed, 5, 1699999500,
       true},
      {"killed after the commit", committed + later, "5\n1699999500\n1699990000\n", mark, committed,
       5, 1699999500, true},
      {"a mark of another task's output", committed + later, "", "Commit\tother\t5 1 31 cycle\n",
       "", 0, 0, false},
      {"a mark of another task's output, with a checkpoint", committed + later,
       "4\n1699999400\n1699990000\n", "Commit\tother\t5 1 31 cycle\n", committed + "PFX: cycle6\n",
       4, 1699999400, true},
      {"a mark beyond the output file", committed, "4\n1699999400\n1699990000\n",
       "Commit\tout\t5 1699999500 900 cycle\n", committed, 4, 1699999400, true},
      {"a damaged mark", committed + later, "4\n1699999400\n1699990000\n",
       "Commit\tout\t5 1699999500 3x cycle\n", committed + "PFX: cycle6\n", 4, 1699999400, true},
      {"a cache of an older collector", committed + later, "4\n1699999400\n1699990000\n", "",
       committed + "PFX: cycle6\n", 4, 1699999400, true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    FreshFolderStart fresh;
    Collector& c = fresh.c;
    write_file("out", one.out);
    // An empty text stands for no file at all. Writing an empty file would test a damaged
    // checkpoint instead, which keeps the output.
    if (!one.checkpoint.empty()) write_file("checkpoint", one.checkpoint);
    // The table row is there in every case, so whether it survives shows if the start was taken as
    // a restart or as a new task.
    write_file("cache", "Active_project\tP\n" + one.cache);
    ASSERT_EQ(fresh.start(), kStartedUp);
    EXPECT_EQ(c.out.flush(), Status());
    EXPECT_EQ(read_file("out"), one.kept + kOpening);
    EXPECT_EQ(c.cycle_count, one.cycles);
    EXPECT_EQ(c.last_cycle_time, one.cycle_time);
    EXPECT_EQ(c.run_start_time, T);
    EXPECT_EQ(c.tables.Active_project, one.tables_kept ? TextList{"P"} : TextList{});
    // These marks close with "cycle"; one closing with "end" would mean there is nothing left to
    // run.
    EXPECT_FALSE(c.run_ended);
    EXPECT_EQ(fresh.platform.diagnostics_text(), "PFX: initialisation\n");
  }
}

// The whole life on the fake platform: a run of two cycles commits its end; a restart of the
// task, even with more cycles planned, writes nothing more and finishes at once, where it used to
// write the summary again.
TEST_F(StartUpTest, ARestartAfterTheRunsEndOnlyFinishes) {
  ScriptedClient client({ScenarioStep{}});
  ASSERT_EQ(client.start(), 0);
  std::string port = std::to_string(client.port());
  // A data folder that passes the standalone checks; the run asks the client alone.
  std::filesystem::create_directories("d");
  write_file("d/client_state.xml", "");
  // With "-c 0" the planned length is 2 * 0 = 0. The count 9 passed below must match this list.
  const char* first[] = {"collector", "-t", "d", "-p", port.c_str(), "-n", "2", "-c", "0"};
  EXPECT_EQ(collector_main(platform_, disk_, 9, first), 0);
  const std::string whole_run =
      "PFX: method 3;2400\nLongueur_wu;0\nCredit_cycle;7.000000;2\n"
      "PFX: cycle1\nhostid;1\np_model;cpu;5;4\nPFX: cycle2\n";
  EXPECT_EQ(read_file("out"), whole_run);
  const std::string checkpoint = "2\n" + std::to_string(T) + "\n" + std::to_string(T) + "\n";
  EXPECT_EQ(read_file("checkpoint"), checkpoint);
  const std::string cache = read_file("cache");
  // Comparing the rest of the file from "Commit" on also checks that the mark is the last entry of
  // the cache. Its length is that of the whole output.
  EXPECT_EQ(cache.substr(cache.find("Commit")), "Commit\tout\t2 " + std::to_string(T) + " " +
                                                    std::to_string(whole_run.size()) + " end\n");

  const char* second[] = {"collector", "-t", "d", "-p", port.c_str(), "-n", "3", "-c", "0"};
  // A new platform, so the terminal text and the finished flag can only come from the second
  // start.
  FakePlatform again;
  // A moved clock makes a rewritten checkpoint or cache differ from the first run's, so the
  // comparisons below would notice it.
  again.clock = T + 100;
  // Counted before the restart, to show at the end that the client was not asked anything more.
  size_t requests = client.requests().size();
  EXPECT_EQ(collector_main(again, disk_, 9, second), 0);
  EXPECT_TRUE(again.finished);
  // Standalone, the person who started it reads why nothing happened, and what to do.
  EXPECT_EQ(platform_.terminal_text(), "");
  EXPECT_EQ(again.terminal_text(),
            "collector: the run in \"" + dir_.path() +
                "\" has already ended: remove \"cache\" and \"checkpoint\" there to start a "
                "new one (it writes \"out\" anew), or run in another folder\n");
  EXPECT_EQ(read_file("out"), whole_run);
  EXPECT_EQ(read_file("checkpoint"), checkpoint);
  EXPECT_EQ(read_file("cache"), cache);
  EXPECT_EQ(client.requests().size(), requests);
}

}  // namespace
}  // namespace collector
