// Loading out files into the database: the rows a demo run's file gives, restarts and repeated
// closing records, files loaded again or continued, damaged input, and failed loads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/table_rows.h"
#include "sandbox/file_text.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tools/ingest/csv_export.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"
#include "tools/ingest/sha256.h"

namespace collector::ingest {
namespace {

constexpr int64_t kNow = 1800000000;

// Every table but the files' own, as CSV: what the records said, whatever files said it.
std::string observations(Database& db, const std::string& dir) {
  std::string error;
  EXPECT_TRUE(write_csv(db, dir, &error)) << error;
  std::string text;
  for (const char* table : {"host", "display_device", "gpu", "collector_run", "project_host",
                            "task", "task_sample", "new_tasks", "app_download"}) {
    text += std::string("== ") + table + "\n" + read_file(dir + "/" + table + ".csv");
  }
  return text;
}

std::string demo_out() { return read_file(fixtures_dir() + "/outfile/demo_out"); }

std::string first_lines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

constexpr const char* kTaskColumns =
    "SELECT host_id, project, name, workunit, application, friendly_name, platform, plan_class, "
    "resources, received, deadline, input_bytes, output_bytes, cpu_time, elapsed_time, "
    "peak_working_set, peak_slot_disk_kib, cycles_run, first_seen, last_seen, status, "
    "closing_records FROM task ORDER BY name";

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (Sha256::Engine engine : {Sha256::Engine::kBest, Sha256::Engine::kPortable}) {
    for (const Case& c : cases) {
      for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(1000)}) {
        Sha256 hash(engine);
        for (size_t at = 0; at < c.input.size(); at += piece) {
          hash.update(std::string_view(c.input).substr(at, piece));
        }
        EXPECT_EQ(hash.hex(), c.digest) << c.input.size() << " bytes in pieces of " << piece
                                        << (engine == Sha256::Engine::kBest ? "" : ", portable");
      }
    }
  }
}

// The out file of a demo run: eight science tasks and the collector's own, each one row with
// the values of its records.
TEST(Load, ADemoRunGivesOneRowPerTaskWithTheValuesOfItsRecords) {
  TempDir dir;
  write_file(dir.file("out"), demo_out());
  Database db = open_db(dir.file("db.sqlite"));
  LoadReport report = load_file(db, dir.file("out"), kNow);
  EXPECT_EQ(report.outcome, LoadReport::Outcome::kLoaded);
  EXPECT_EQ(report.first_line, 1u);
  EXPECT_EQ(report.last_line, 95u);
  EXPECT_EQ(report.rejected, 0u);

  const std::string sci = "Sandbox|science|Science|x86_64-pc-linux-gnu|";
  std::vector<std::string> expected = {
      "4242|Sandbox|observe_0|-|collector|Collector|x86_64-pc-linux-gnu||0.01 CPUs|1797514254|"
      "1797773454|-|-|-|-|-|-|12|1797514254|1797514369|running|0",
      "4242|sci_1_0|sci_1|" + sci +
          "|1 CPUs|1797514254|1798119054|8192.0|24000.0|14.86836|57.395833|29000064.0|6.51562|6|"
          "1797514254|1797514349|closed|1",
      "4242|sci_2_0|sci_2|" + sci +
          "|1 CPUs|1797514254|1798119054|12288.0|25000.0|20.07666|65.487641|36977472.0|6.48242|"
          "7|1797514254|1797514329|closed|1",
      "4242|sci_3_0|sci_3|" + sci +
          "|1 CPUs|1797514254|1798119054|16384.0|26000.0|10.06628|37.313216|18332160.0|6.44141|"
          "4|1797514254|1797514299|closed|1",
      "4242|sci_4_0|sci_4|" + sci +
          "mt|2 CPUs|1797514255|1798119054|4096.0|27000.0|15.05231|53.420391|28315648.0|"
          "6.44824|5|1797514259|1797514319|closed|1",
      "4242|sci_5_0|-|" + sci +
          "|1 CPUs|1797514261|1798119060|-|-|-|-|-|-|6|1797514314|1797514369|running|0",
      "4242|sci_6_0|sci_6|" + sci +
          "|1 CPUs|1797514267|1798119066|12288.0|29000.0|10.07588|41.288345|19422720.0|6.48242|"
          "4|1797514314|1797514359|closed|1",
      "4242|sci_7_0|-|" + sci +
          "|1 CPUs|1797514273|1798119072|-|-|-|-|-|-|3|1797514324|1797514369|running|0",
      "4242|sci_8_0|-|" + sci +
          "mt|2 CPUs|1797514279|1798119078|-|-|-|-|-|-|3|1797514344|1797514369|running|0",
  };
  // The task rows put the project after the host; the expected rows of science tasks say it
  // with the application.
  std::vector<std::string> found = rows(db, kTaskColumns);
  for (std::string& row : found) {
    size_t project = row.find("|Sandbox|");
    size_t name_end = row.find('|', project + 9);
    size_t workunit_end = row.find('|', name_end + 1);
    if (row.find("|sci_") != std::string::npos) {
      row = row.substr(0, project) + row.substr(project + 8, workunit_end - project - 8) +
            "|Sandbox" + row.substr(workunit_end);
    }
  }
  EXPECT_EQ(found, expected);

  // The samples of sci_3 as its conso, check and occupation records list them.
  EXPECT_EQ(
      rows(db,
           "SELECT seq, working_set, task_sample.cpu_time, checkpoint_cpu_time, slot_disk_kib "
           "FROM task_sample JOIN task USING (task_id) WHERE name = 'sci_3_0' ORDER BY seq"),
      (std::vector<std::string>{"0|0.0|0.0|0.0|5.95312", "1|0.0|1.0|0.0|6.42676",
                                "2|10475520.0|2.0|2.0|6.44141", "3|10475520.0|3.0|3.0|6.44141",
                                "4|10475520.0|4.0|4.0|6.44141", "5|15713280.0|6.0|5.0|6.44141",
                                "6|15713280.0|7.0|7.0|6.44141", "7|18332160.0|9.0|9.0|6.44141"}));
  EXPECT_EQ(rows(db, "SELECT * FROM host"),
            (std::vector<std::string>{
                "4242|AMD EPYC [Family 25 Model 1 Stepping 1]|4|2|2447|1797514254|1797514374|0"}));
  EXPECT_EQ(rows(db, "SELECT * FROM collector_run"),
            (std::vector<std::string>{
                "1|1|1|4242|6193|13:30:54|2447|120|7.0|24|1|24|24|1797514254|1797514374|1"}));
  EXPECT_EQ(rows(db, "SELECT * FROM project_host"),
            (std::vector<std::string>{
                "4242|Sandbox|http://127.0.0.1:57171/sbx/|4242|2446|1797514254|1797514254"}));
  EXPECT_EQ(rows(db, "SELECT * FROM new_tasks"),
            (std::vector<std::string>{"4242|Sandbox|science|Science|1797514374|16"}));
  EXPECT_EQ(rows(db, "SELECT * FROM app_download"),
            (std::vector<std::string>{"4242|Sandbox|collector|Collector|8870704.0|1797514369",
                                      "4242|Sandbox|science|Science|302368.0|1797514369"}));
  EXPECT_EQ(rows(db, "SELECT path, size, lines, rejected_lines, host_id FROM source_file"),
            (std::vector<std::string>{dir.file("out") + "|8541|95|0|4242"}));
}

// A process killed and started again: the opening block again, a cycle run twice, and the
// closing records of a task written by both processes (a collector older than the commit mark
// did so). One task row, its closing records counted twice; two runs of the collector.
TEST(Load, ARestartRepeatsACycleAndATaskClosingButTheTaskIsOneRow) {
  const std::string identity = "cpu;Proj;app|App;x86_64-pc-linux-gnu;";
  const std::string closing = "1700000120;upload;" + identity + ";100.000000;5.000000\n" +
                              "1700000120;duree|wu1;" + identity + ";5.000000;6.000000;\n" +
                              "1700000120;run;wu1_0;" + identity + ";2;1 CPUs;\n";
  const std::string out =
      "10:00:00 (100): method 3;2400\nLongueur_wu;600\nCredit_cycle;7.000000;10\n"
      "10:00:00 (100): cycle1\nhostid;7\np_model;cpu;4;4\n"
      "1700000000;delai;Proj;app|App;;1699999000;1700900000\n"
      "1700000000;resources;wu1_0;" +
      identity +
      ";1 CPUs\n"
      "10:01:00 (100): cycle2\n10:02:00 (100): cycle3\n" +
      closing +
      // Killed before the cycle was committed: the new process runs cycle 3 again.
      "10:02:30 (200): method 3;2401\nLongueur_wu;600\nCredit_cycle;7.000000;10\n"
      "10:02:30 (200): cycle3\nhostid;7\np_model;cpu;4;4\n" +
      closing + "10:03:30 (200): cycle4\n";
  TempDir dir;
  write_file(dir.file("out"), out);
  Database db = open_db(dir.file("db.sqlite"));
  EXPECT_EQ(load_file(db, dir.file("out"), kNow).outcome, LoadReport::Outcome::kLoaded);
  EXPECT_EQ(rows(db, kTaskColumns),
            (std::vector<std::string>{
                "7|Proj|wu1_0|wu1|app|App|x86_64-pc-linux-gnu||1 CPUs|1699999000|1700900000|-|"
                "100.0|5.0|6.0|-|-|2|1700000000|1700000120|closed|2"}));
  EXPECT_EQ(rows(db,
                 "SELECT start_line, host_id, pid, measured_mhz, first_cycle, last_cycle, "
                 "cycles, ended FROM collector_run ORDER BY start_line"),
            (std::vector<std::string>{"1|7|100|2400|1|3|3|0", "14|7|200|2401|3|4|2|0"}));
}

// A file loaded again, or a longer copy of it loaded after a shorter one, wherever the copies
// lie: the database ends as one load of the whole file leaves it.
TEST(Load, AFileLoadedAgainOrContinuedEndsAsOneLoadOfTheWholeFile) {
  TempDir dir;
  const std::string whole = demo_out();
  write_file(dir.file("whole"), whole);
  Database once = open_db(dir.file("once.sqlite"));
  ASSERT_EQ(load_file(once, dir.file("whole"), kNow).outcome, LoadReport::Outcome::kLoaded);
  const std::string expected = observations(once, dir.file("once_csv"));

  // Cut at a cycle; in the middle of a task's closing records, which wait for the rest of them;
  // and just before the end.
  struct Cut {
    int lines;
    uint64_t loaded;
    uint64_t deferred_first, deferred_last;
  } cuts[] = {
      {20, 20, 0, 0},
      {33, 27, 28, 33},
      {94, 94, 0, 0},
  };
  for (const Cut& cut : cuts) {
    const int lines = cut.lines;
    SCOPED_TRACE(lines);
    std::string db_path = dir.file("parts" + std::to_string(lines) + ".sqlite");
    Database parts = open_db(db_path);
    write_file(dir.file("early_copy"), first_lines(whole, lines));
    LoadReport first = load_file(parts, dir.file("early_copy"), kNow);
    EXPECT_EQ(first.outcome, LoadReport::Outcome::kLoaded);
    EXPECT_EQ(first.last_line, cut.loaded);
    EXPECT_EQ(first.rejected, 0u);
    EXPECT_EQ(first.problems, std::vector<std::string>{});
    EXPECT_EQ(first.deferred_first, cut.deferred_first);
    EXPECT_EQ(first.deferred_last, cut.deferred_last);

    LoadReport rest = load_file(parts, dir.file("whole"), kNow + 1);
    EXPECT_EQ(rest.outcome, LoadReport::Outcome::kLoaded);
    EXPECT_EQ(rest.first_line, cut.loaded + 1);
    EXPECT_EQ(rest.last_line, 95u);
    EXPECT_EQ(load_file(parts, dir.file("whole"), kNow + 2).outcome,
              LoadReport::Outcome::kUnchanged);
    EXPECT_EQ(load_file(parts, dir.file("early_copy"), kNow + 2).outcome,
              LoadReport::Outcome::kUnchanged);
    EXPECT_EQ(rows(parts, "SELECT file_id, path, size FROM source_file"),
              (std::vector<std::string>{"1|" + dir.file("whole") + "|8541"}));
    EXPECT_EQ(observations(parts, dir.file("parts_csv")), expected);
  }
}

// The records of every task with its outcome (a collector run with "-a"): a tracked task closed
// in a compute error and one gone without its final values, each with its outcome after its
// closing records; a task known only from the client's state and one only from its history
// (unseen). A restart repeats a cycle with an outcome and an unseen record in it.
const std::string kOutcomeIdentity = "cpu;Proj;app|App;x86_64-pc-linux-gnu;";
std::string outcome_out() {
  const std::string& id = kOutcomeIdentity;
  const std::string cycle3 =
      "1700000120;upload;" + id + ";100.000000;5.000000\n" + "1700000120;duree|wu1;" + id +
      ";5.000000;6.000000;\n" + "1700000120;run;wu1_0;" + id + ";2;1 CPUs;\n" +
      "1700000120;outcome;wu1_0;" + id + ";3;1;5.000000;6.000000;state\n" +
      "1700000120;unseen;wu2_0;" + id +
      ";1699999100;1700900100;3;-161;12.345678;40.500000;4096.000000;;state\n";
  return "10:00:00 (100): method 3;2400\nLongueur_wu;600\nCredit_cycle;7.000000;10\n"
         "10:00:00 (100): cycle1\nhostid;7\np_model;cpu;4;4\n"
         "1700000000;delai;Proj;app|App;;1699999000;1700900000\n"
         "1700000000;resources;wu1_0;" +
         id + ";1 CPUs\n" + "1700000000;resources;wu4_0;" + id + ";1 CPUs\n" +
         "10:01:00 (100): cycle2\n"
         "1700000060;download;Proj;app|App;16384.000000;\n"
         "1700000060;run;wu4_0;" +
         id + ";1;\n" + "1700000060;outcome;wu4_0;" + id + ";;;;;none\n" +
         "1700000060;unseen;wu3_0;cpu;Proj;app|App;;;;;;203;1.500000;2.250000;;;history\n" +
         "10:02:00 (100): cycle3\n" + cycle3 +
         // Killed before the cycle was committed: the new process runs cycle 3 again.
         "10:02:30 (200): method 3;2401\nLongueur_wu;600\nCredit_cycle;7.000000;10\n"
         "10:02:30 (200): cycle3\nhostid;7\np_model;cpu;4;4\n" +
         cycle3 + "10:03:30 (200): cycle4\n";
}

constexpr const char* kOutcomeColumns =
    "SELECT name, status, closing_records, workunit, application, friendly_name, platform, "
    "plan_class, p_model, resources, received, deadline, input_bytes, output_bytes, cpu_time, "
    "elapsed_time, first_seen, last_seen, outcome_state, exit_status, outcome_cpu_time, "
    "outcome_elapsed_time, outcome_source FROM task ORDER BY name";

const std::vector<std::string> kOutcomeRows = {
    // closed in a compute error: its closing records (repeated by the restart) and its outcome
    "wu1_0|closed|2|wu1|app|App|x86_64-pc-linux-gnu||cpu|1 CPUs|1699999000|1700900000|-|100.0|"
    "5.0|6.0|1700000000|1700000120|3|1|5.0|6.0|state",
    // never tracked, from the client's state: its times and sizes, no final times of its own
    "wu2_0|unseen|0|-|app|App|x86_64-pc-linux-gnu||cpu|-|1699999100|1700900100|4096.0|-|-|-|"
    "1700000120|1700000120|3|-161|12.345678|40.5|state",
    // never tracked, from the client's history: no platform, plan class, times nor sizes
    "wu3_0|unseen|0|-|app|App|-|-|cpu|-|-|-|-|-|-|-|1700000060|1700000060|-|203|1.5|2.25|"
    "history",
    // closed without its final capture, and the client no longer knew it
    "wu4_0|closed|1|-|app|App|x86_64-pc-linux-gnu||cpu|1 CPUs|-|-|16384.0|-|-|-|1700000000|"
    "1700000060|-|-|-|-|none",
};

TEST(Load, OutcomeAndUnseenRecordsGiveOneRowPerTaskWithHowItEnded) {
  TempDir dir;
  const std::string whole = outcome_out();
  write_file(dir.file("out"), whole);
  Database db = open_db(dir.file("db.sqlite"));
  LoadReport report = load_file(db, dir.file("out"), kNow);
  EXPECT_EQ(report.outcome, LoadReport::Outcome::kLoaded);
  EXPECT_EQ(report.rejected, 0u);
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  EXPECT_EQ(rows(db, kOutcomeColumns), kOutcomeRows);
  EXPECT_EQ(
      rows(db,
           "SELECT start_line, first_time, last_time, cycles, ended FROM collector_run "
           "ORDER BY start_line"),
      (std::vector<std::string>{"1|1700000000|1700000120|3|0", "21|1700000120|1700000120|2|0"}));
  // Loaded again: nothing changes.
  EXPECT_EQ(load_file(db, dir.file("out"), kNow + 1).outcome, LoadReport::Outcome::kUnchanged);
  EXPECT_EQ(rows(db, kOutcomeColumns), kOutcomeRows);
  const std::string expected = observations(db, dir.file("once_csv"));
  // The CSV export carries the outcome columns at the end of the task table.
  std::string header = read_file(dir.file("once_csv") + "/task.csv");
  header = header.substr(0, header.find('\n'));
  EXPECT_EQ(header.substr(header.find(",closing_records")),
            ",closing_records,outcome_state,exit_status,outcome_cpu_time,outcome_elapsed_time,"
            "outcome_source");

  // Shorter copies loaded first, then the whole file: cut between a run record and its outcome,
  // before an unseen record from the history, in the middle of closing records (which wait for
  // the rest of them), before an unseen record from the state, and in the cycle the restart
  // repeats.
  for (int lines : {12, 13, 17, 19, 24}) {
    SCOPED_TRACE(lines);
    Database parts = open_db(dir.file("parts" + std::to_string(lines) + ".sqlite"));
    write_file(dir.file("early_copy"), first_lines(whole, lines));
    EXPECT_EQ(load_file(parts, dir.file("early_copy"), kNow).outcome, LoadReport::Outcome::kLoaded);
    LoadReport rest = load_file(parts, dir.file("out"), kNow + 1);
    EXPECT_EQ(rest.outcome, LoadReport::Outcome::kLoaded);
    EXPECT_EQ(rest.problems, std::vector<std::string>{});
    EXPECT_EQ(rows(parts, kOutcomeColumns), kOutcomeRows);
    EXPECT_EQ(observations(parts, dir.file("parts_csv")), expected);
  }
}

// A database made before the outcome columns (schema version 1) gets them when opened, and then
// loads outcome and unseen records as a new one does.
TEST(Load, ADatabaseOfTheFirstSchemaGetsTheOutcomeColumns) {
  TempDir dir;
  {
    // Rows loaded, then the columns the first schema did not have taken away.
    Database old = open_db(dir.file("db.sqlite"));
    write_file(dir.file("demo"), demo_out());
    ASSERT_EQ(load_file(old, dir.file("demo"), kNow).outcome, LoadReport::Outcome::kLoaded);
    for (const char* column : {"outcome_state", "exit_status", "outcome_cpu_time",
                               "outcome_elapsed_time", "outcome_source"}) {
      ASSERT_EQ(old.exec((std::string("ALTER TABLE task DROP COLUMN ") + column).c_str()),
                SQLITE_OK)
          << old.message();
    }
    ASSERT_EQ(old.exec("PRAGMA user_version = 1"), SQLITE_OK);
  }
  Database db = open_db(dir.file("db.sqlite"));
  EXPECT_EQ(rows(db, "PRAGMA user_version"), std::vector<std::string>{"3"});
  // The rows loaded before hold no outcome.
  EXPECT_EQ(rows(db, "SELECT COUNT(*), COUNT(outcome_source) FROM task"),
            std::vector<std::string>{"9|0"});
  write_file(dir.file("out"), outcome_out());
  EXPECT_EQ(load_file(db, dir.file("out"), kNow).outcome, LoadReport::Outcome::kLoaded);
  EXPECT_EQ(rows(db, std::string(kOutcomeColumns)
                         .replace(std::string(kOutcomeColumns).find(" FROM task"), 10,
                                  " FROM task WHERE host_id = 7")),
            kOutcomeRows);
}

}  // namespace
}  // namespace collector::ingest
