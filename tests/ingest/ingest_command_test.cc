// The collector_ingest program: a project's upload tree loaded in one call, what it prints and
// its exit status, the CSV it writes, and two loads into one database at once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sandbox/file_text.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tools/ingest/database.h"

namespace collector::ingest {
namespace {

// Runs the built program on files written into a temporary folder and checks what a caller sees:
// exit status, standard output and standard error, compared as whole texts. Input comes from the
// demo run's file, rewritten per host so that each host gives a separate file with nine tasks.
// After a run the test opens the database itself and queries it, so stored rows are checked apart
// from what the program printed. Within one test the runs share a database and build on each
// other, so their order matters.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs collector_ingest with the arguments (paths made by the test, without blanks).
Outcome ingest(const TempDir& dir, const std::string& arguments) {
  // The shell truncates both capture files on each run, so a result holds the output of its own
  // run only. They lie at the top of the temporary folder, so a test should load a subfolder or a
  // named file, not that folder itself.
  std::string command = ingest_program() + " " + arguments + " > " + dir.file("stdout.txt") +
                        " 2> " + dir.file("stderr.txt");
  int status = system(command.c_str());
  // Anything but a normal exit becomes -1, which equals none of the statuses expected here (0, 1
  // and 2).
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir.file("stdout.txt")),
          read_file(dir.file("stderr.txt"))};
}

std::string demo_for_host(int host_id) {
  std::string out = read_file(fixtures_dir() + "/outfile/demo_out");
  // Only the first match of each pattern is changed. If the fixture no longer held one, find would
  // give npos and replace would throw, so the test fails instead of loading an unchanged file. The
  // new number may be shorter: host 11 makes the text 2 bytes shorter here and 2 more below.
  out.replace(out.find("hostid;4242"), 11, "hostid;" + std::to_string(host_id));
  // Another process start: another file.
  out.replace(out.find(" (6193)"), 7, " (" + std::to_string(host_id) + ")");
  return out;
}

std::string count(const std::string& db_path, const std::string& sql) {
  std::string error;
  std::optional<Database> db = Database::open(db_path, &error);
  EXPECT_TRUE(db) << error;
  Statement query(db->handle(), sql.c_str());
  return query.step() == SQLITE_ROW ? query.text(0) : "none";
}

// As a project server lays out its uploads: result files in hashed folders, among them one that
// is no out file and one damaged.
TEST(IngestCommand, LoadsAnUploadTreeAndSaysWhatItRejected) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("upload/1a3"));
  fs::create_directories(dir.file("upload/27f"));
  write_file(dir.file("upload/1a3/observe_0_0"), demo_for_host(11));
  write_file(dir.file("upload/27f/observe_1_0"), demo_for_host(12) + "hostid;x\n");
  write_file(dir.file("upload/27f/science_9_0"), "42.0\n");

  Outcome first = ingest(dir, "--db " + dir.file("p.sqlite") + " " + dir.file("upload"));
  EXPECT_EQ(first.status, 1);
  // Files must come in path order, 1a3 before 27f. The file that is no out file appears on
  // standard error only.
  EXPECT_EQ(first.out, dir.file("upload/1a3/observe_0_0") + ": loaded lines 1 to 95, 0 rejected\n" +
                           dir.file("upload/27f/observe_1_0") +
                           ": loaded lines 1 to 96, 1 rejected\n");
  EXPECT_EQ(first.err, dir.file("upload/27f/observe_1_0") +
                           ":96: hostid record: fields do not fit\n" +
                           dir.file("upload/27f/science_9_0") +
                           ": not an out file: line 1 is no process start record "
                           "(unknown record)\n");
  EXPECT_EQ(count(dir.file("p.sqlite"), "SELECT COUNT(*) FROM task"), "18");

  // Again, with one file given by its path: nothing new; the other file is still no out file.
  Outcome again = ingest(dir, "--db " + dir.file("p.sqlite") + " " + dir.file("upload") + " " +
                                  dir.file("upload/1a3/observe_0_0"));
  EXPECT_EQ(again.status, 1);
  // The file found in the folder and also named by its path is reported twice, yet the count below
  // stays at 18.
  EXPECT_EQ(again.out, dir.file("upload/1a3/observe_0_0") + ": already loaded\n" +
                           dir.file("upload/27f/observe_1_0") + ": already loaded\n" +
                           dir.file("upload/1a3/observe_0_0") + ": already loaded\n");
  EXPECT_EQ(count(dir.file("p.sqlite"), "SELECT COUNT(*) FROM task"), "18");

  // As an assimilator runs it: the damage is reported, the status says only whether the
  // files that could be loaded were.
  write_file(dir.file("upload/27f/observe_3_0"), demo_for_host(14) + "hostid;y\n");
  Outcome lenient = ingest(dir, "--db " + dir.file("p.sqlite") + " --accept-damaged " +
                                    dir.file("upload/27f/observe_3_0") + " " +
                                    dir.file("upload/27f/science_9_0"));
  // The option changes the status only: both complaints are still printed in full.
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.err, dir.file("upload/27f/observe_3_0") +
                             ":96: hostid record: fields do not fit\n" +
                             dir.file("upload/27f/science_9_0") +
                             ": not an out file: line 1 is no process start record "
                             "(unknown record)\n");

  // A result's own file, as an assimilator passes it: loaded, exit status 0.
  write_file(dir.file("upload/1a3/observe_2_0"), demo_for_host(13));
  Outcome one =
      ingest(dir, "--db " + dir.file("p.sqlite") + " " + dir.file("upload/1a3/observe_2_0"));
  // No --accept-damaged here: the status speaks for the files of this call, not for damage that
  // earlier calls left recorded in the database.
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.err, "");
}

// A copy taken while the collector wrote a task's closing records (sci_3's, lines 28-34 of the
// demo run): they are no damage and wait for a longer copy, which loads them and the task once.
TEST(IngestCommand, ATaskCutShortAtTheEndWaitsForALongerCopy) {
  TempDir dir;
  const std::string whole = demo_for_host(11);
  size_t end_of_33 = 0;
  for (int i = 0; i < 33; ++i) end_of_33 = whole.find('\n', end_of_33) + 1;
  write_file(dir.file("early"), whole.substr(0, end_of_33));
  write_file(dir.file("whole"), whole);
  const std::string db = "--db " + dir.file("p.sqlite") + " ";

  Outcome first = ingest(dir, db + dir.file("early"));
  EXPECT_EQ(first.status, 0);
  // Loading stops before the first closing record: 27 lines are stored and the six after them are
  // left out, neither rejected nor counted as damage.
  EXPECT_EQ(first.out, dir.file("early") +
                           ": loaded lines 1 to 27, 0 rejected, lines 28 to 33 deferred (a task's "
                           "records cut short at the end wait for a longer copy)\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(count(dir.file("p.sqlite"), "SELECT rejected_lines FROM source_file"), "0");

  Outcome again = ingest(dir, db + dir.file("early"));
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, dir.file("early") + ": already loaded\n");
  EXPECT_EQ(again.err, "");

  Outcome rest = ingest(dir, db + dir.file("whole"));
  EXPECT_EQ(rest.status, 0);
  EXPECT_EQ(rest.out, dir.file("whole") + ": loaded lines 28 to 95, 0 rejected\n");
  EXPECT_EQ(rest.err, "");
  EXPECT_EQ(count(dir.file("p.sqlite"),
                  "SELECT COUNT(*) || ' ' || MAX(closing_records) || ' ' || MAX(status) FROM task "
                  "WHERE name = 'sci_3_0'"),
            "1 1 closed");
}

TEST(IngestCommand, WritesEachTableAsCsv) {
  TempDir dir;
  std::string out = demo_for_host(11);
  // A name with the CSV's own separators and quotes.
  const std::string plain = "science|Science", quoted = "science|Science, \"beta\"";
  // The quoted name begins with the plain one, so the search must resume after the replacement;
  // from the same place it would find the same match forever.
  for (size_t at = 0; (at = out.find(plain, at)) != std::string::npos; at += quoted.size()) {
    out.replace(at, plain.size(), quoted);
  }
  write_file(dir.file("out"), out);
  Outcome run = ingest(
      dir, "--db " + dir.file("p.sqlite") + " --csv " + dir.file("csv") + " " + dir.file("out"));
  EXPECT_EQ(run.status, 0) << run.err;
  // A field with a comma or quotes is wrapped in quotes and its inner quotes are doubled. Times
  // are stored as Unix seconds and written in UTC: 1797514374 becomes 13:32:54.
  EXPECT_EQ(read_file(dir.file("csv/new_tasks.csv")),
            "host_id,project,application,friendly_name,reported,count\n"
            "11,Sandbox,science,\"Science, \"\"beta\"\"\",2026-12-17T13:32:54Z,16\n");
  EXPECT_EQ(read_file(dir.file("csv/app_download.csv")),
            "host_id,project,application,friendly_name,bytes,seen\n"
            "11,Sandbox,collector,Collector,8870704,2026-12-17T13:32:49Z\n"
            "11,Sandbox,science,\"Science, \"\"beta\"\"\",302368,2026-12-17T13:32:49Z\n");
  // A closed task with its sizes, times and resources, and the first samples of another.
  std::string task = read_file(dir.file("csv/task.csv"));
  // Finds the line feed before the row, so the row starts one further on; the length taken below
  // includes the row's own line feed. The five empty fields at its end are the outcome columns,
  // which this run has no records for.
  size_t sci_4 = task.rfind('\n', task.find(",sci_4_0,"));
  EXPECT_EQ(task.substr(sci_4 + 1, task.find('\n', sci_4 + 1) - sci_4),
            "5,11,Sandbox,sci_4_0,sci_4,science,\"Science, \"\"beta\"\"\",x86_64-pc-linux-gnu,mt,"
            "AMD EPYC [Family 25 Model 1 Stepping 1],2 CPUs,2,0,,2026-12-17T13:30:55Z,"
            "2026-12-24T13:30:54Z,4096,27000,15.05231,53.420391,28315648,6.44824,5,"
            "2026-12-17T13:30:59Z,2026-12-17T13:31:59Z,closed,1,,,,,\n");
  std::string samples = read_file(dir.file("csv/task_sample.csv"));
  EXPECT_EQ(samples.substr(0, samples.find("\n2,3,")),
            "task_id,seq,working_set,cpu_time,checkpoint_cpu_time,slot_disk_kib\n"
            "2,0,0,0.0,0.0,5.9873\n2,1,0,1.0,0.0,6.42676\n2,2,18782208,2.0,1.0,6.44141");
  // The size follows from the edits: 8541 bytes, less 4 for the shorter host and process numbers,
  // plus 8 for each of 59 longer names, is 9009. The load time depends on the clock, so it is read
  // back from the database.
  EXPECT_EQ(read_file(dir.file("csv/source_copy.csv")),
            "file_id,path,size,sha256,loaded_at\n1," + dir.file("out") + ",9009," +
                count(dir.file("p.sqlite"), "SELECT sha256 FROM source_file") + "," +
                count(dir.file("p.sqlite"),
                      "SELECT strftime('%Y-%m-%dT%H:%M:%SZ', loaded_at, 'unixepoch') "
                      "FROM source_file") +
                "\n");

  // Every table of the schema, and nothing else.
  std::vector<std::string> files, tables;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("csv"))) {
    files.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting by bytes matches SQLite's default ORDER BY for text.
  std::sort(files.begin(), files.end());
  std::string error;
  // Opening a new path creates the schema, which gives the list of tables to expect without any
  // loaded data.
  std::optional<Database> db = Database::open(dir.file("schema_only.sqlite"), &error);
  ASSERT_TRUE(db) << error;
  Statement query(db->handle(),
                  "SELECT name || '.csv' FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (query.step() == SQLITE_ROW) tables.push_back(query.text(0));
  EXPECT_EQ(files, tables);
  // Fixes the number as well, so a table added to the schema needs this line changed even when the
  // export already covers it.
  EXPECT_EQ(files.size(), 11u);
}

// Compared word for word with the program's output, so a change to its usage text must be made
// here too.
const std::string kIngestUsage =
    "usage: collector_ingest --db FILE.sqlite [--csv DIR] [--accept-damaged] [PATH...]\n"
    "Loads the collector's out files into a SQLite database (made if missing); a file loaded\n"
    "before adds nothing.\n"
    "  PATH   an out file, or a folder searched for them (as a project's upload tree)\n"
    "  --csv  write each table of the database as DIR/<table>.csv after loading\n"
    "  --accept-damaged  exit status 0 for damaged lines and files that are no out files\n"
    "Exit status: 0 all loaded, 1 a file or line rejected (the rest loaded), 2 a usage error\n"
    "or a database that cannot be opened.\n";

TEST(IngestCommand, AWrongCommandLineOrAnUnusableDatabaseIsStatusTwo) {
  TempDir dir;
  write_file(dir.file("out"), demo_for_host(11));
  // The first five are command line errors and end with the usage text; the last two are databases
  // that cannot be opened, where only the reason is printed. The very last passes an out file as
  // the database.
  struct Case {
    std::string arguments;
    std::string err;
  } cases[] = {
      {dir.file("out"), "collector_ingest: --db FILE.sqlite is needed\n" + kIngestUsage},
      {dir.file("out") + " --db", "collector_ingest: --db needs a file\n" + kIngestUsage},
      {"--db " + dir.file("p.sqlite"), "collector_ingest: nothing to load\n" + kIngestUsage},
      {"--db " + dir.file("p.sqlite") + " --csv",
       "collector_ingest: --csv needs a folder\n" + kIngestUsage},
      {"--db " + dir.file("p.sqlite") + " --all " + dir.file("out"),
       "collector_ingest: unknown option --all\n" + kIngestUsage},
      {"--db " + dir.file("no/such/folder/p.sqlite") + " " + dir.file("out"),
       "collector_ingest: " + dir.file("no/such/folder/p.sqlite") +
           ": unable to open database file\n"},
      {"--db " + dir.file("out") + " " + dir.file("out"),
       "collector_ingest: " + dir.file("out") + ": file is not a database\n"},
  };
  for (const Case& c : cases) {
    Outcome run = ingest(dir, c.arguments);
    EXPECT_EQ(run.status, 2) << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
  }
}

// Several loads into one database at once, as a project server's assimilators may run: each
// waits its turn for each file and both load everything.
TEST(IngestCommand, TwoLoadsIntoOneDatabaseAtOnceBothSucceed) {
  TempDir dir;
  namespace fs = std::filesystem;
  for (int batch = 0; batch < 2; ++batch) {
    fs::create_directories(dir.file("batch" + std::to_string(batch)));
    for (int i = 0; i < 40; ++i) {
      // Batch 0 gets hosts 1000 to 1039 and batch 1 gets 1100 to 1139, so no file or host is
      // shared and the totals below are plain sums.
      int host = 1000 + batch * 100 + i;
      write_file(dir.file("batch" + std::to_string(batch) + "/out_" + std::to_string(i)),
                 demo_for_host(host));
    }
  }
  // Both processes are created before either is waited for; ingest() would not do, as it returns
  // only when its run has ended.
  ChildProcess first(ingest_program(), {"--db", dir.file("p.sqlite"), dir.file("batch0")},
                     dir.path());
  ChildProcess second(ingest_program(), {"--db", dir.file("p.sqlite"), dir.file("batch1")},
                      dir.path());
  EXPECT_EQ(first.wait(120000), 0);
  EXPECT_EQ(second.wait(120000), 0);
  EXPECT_EQ(count(dir.file("p.sqlite"), "SELECT COUNT(*) FROM source_file"), "80");
  EXPECT_EQ(count(dir.file("p.sqlite"), "SELECT COUNT(DISTINCT host_id) FROM task"), "80");
  // 80 files with nine tasks each: a file lost or loaded in part by either process would lower the
  // sum.
  EXPECT_EQ(count(dir.file("p.sqlite"), "SELECT COUNT(*) FROM task"), "720");
  // Write-ahead logging lets readers work beside a writer but still allows one writer at a time,
  // hence the waiting between loads.
  EXPECT_EQ(count(dir.file("p.sqlite"), "PRAGMA journal_mode"), "wal");
}

}  // namespace
}  // namespace collector::ingest
