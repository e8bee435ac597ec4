// Damaged out files: each damaged line is reported with its number and skipped, the rest of the
// file loads; a file that is no out file loads nothing; a load that fails leaves the database as
// it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ingest/table_rows.h"
#include "outfile/out_reader.h"
#include "sandbox/file_text.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tools/ingest/csv_export.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"

namespace collector::ingest {
namespace {

constexpr int64_t kNow = 1800000000;

std::vector<std::string> column(Database& db, const std::string& sql) {
  Statement query(db.handle(), sql.c_str());
  std::vector<std::string> found;
  while (query.step() == SQLITE_ROW) found.push_back(query.text(0));
  return found;
}

// The demo run's file as another host's, with a first line of its own: another file.
std::string demo_of_host(const std::string& demo, int host) {
  std::string out = demo;
  out.replace(out.find("hostid;4242"), 11, "hostid;" + std::to_string(host));
  out.replace(0, 2, std::to_string(host).substr(2));
  return out;
}

// "FILE OUTCOME ERROR" for each file of a batch.
std::vector<std::string> outcomes_of(const std::vector<Loaded>& done) {
  std::vector<std::string> outcomes;
  for (const Loaded& loaded : done) {
    outcomes.push_back(loaded.path.substr(loaded.path.rfind('/') + 1) + " " +
                       std::to_string(static_cast<int>(loaded.report.outcome)) + " " +
                       loaded.report.error);
  }
  return outcomes;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

const std::vector<std::string> kAllTasks = {"observe_0", "sci_1_0", "sci_2_0", "sci_3_0", "sci_4_0",
                                            "sci_5_0",   "sci_6_0", "sci_7_0", "sci_8_0"};

// The demo run's file (95 lines; sci_3's closing records are lines 28-34, sci_6's first sight
// lines 40-41), damaged in one way each.
TEST(DamagedInput, EachDamagedLineIsReportedAndTheRestLoads) {
  const std::vector<std::string> demo = lines_of(read_file(fixtures_dir() + "/outfile/demo_out"));
  ASSERT_EQ(demo.size(), 95u);
  ASSERT_EQ(demo[39].substr(10), ";delai;Sandbox;science|Science;;1797514267;1798119066");
  auto with = [&](int line, std::vector<std::string> inserted, int replaced = 0) {
    std::vector<std::string> lines = demo;
    lines.erase(lines.begin() + line - 1, lines.begin() + line - 1 + replaced);
    lines.insert(lines.begin() + line - 1, inserted.begin(), inserted.end());
    return text_of(lines);
  };
  std::vector<std::string> sci_3_unnamed = kAllTasks;
  sci_3_unnamed.insert(sci_3_unnamed.begin() + 4, "sci_3_?");

  struct Case {
    const char* name;
    std::string out;
    std::vector<std::string> problems;
    std::vector<std::string> tasks;
  } cases[] = {
      {"a line cut short by a kill, the next process's first line written after it",
       with(28, {"1797514299;upload;AMD EP13:31:44 (6200): method 3;2447"}, 1),
       {"28: upload record: fields do not fit"},
       kAllTasks},
      {"binary garbage between two cycles",
       with(20, {std::string("\x7f"
                             "ELF\x02\x01\x01",
                             7),
                 std::string("\0\0\0\xff\xfe", 5), "\xc3\x28;;;\xa0\xa1"}),
       {"20: not text: control byte", "21: not text: control byte", "22: unknown record"},
       kAllTasks},
      {"a line of a megabyte, far from the bound on lines",
       with(40, {std::string(1 << 20, 'A')}),
       {"40: unknown record"},
       kAllTasks},
      {"a project name with \";\": its first sight cannot be read",
       with(40,
            {"1797514314;delai;Sand;box;science|Science;;1797514267;1798119066",
             "1797514314;resources;sci_6_0;AMD EPYC [Family 25 Model 1 Stepping 1];Sand;box;"
             "science|Science;x86_64-pc-linux-gnu;;1 CPUs"},
            2),
       {"40: delai record: fields do not fit", "41: resources record: fields do not fit"},
       kAllTasks},
      {"an outcome with a \";\" in a name, and an unseen record with a number that is none: "
       "neither adds to a task",
       with(35,
            {"1797514299;outcome;sci_3_0;AMD;EPYC;Sandbox;science|Science;x86_64-pc-linux-gnu;;3;"
             "-161;10.066280;37.313216;state",
             "1797514299;unseen;sci_9_0;AMD EPYC;Sandbox;science|Science;x86_64-pc-linux-gnu;;"
             "1797514254;1798119054;6;0;0.000000;0.000000;16384.000000;1 KB;state"}),
       {"35: outcome record: fields do not fit", "36: unseen record: fields do not fit"},
       kAllTasks},
      {"a closing record lost: the others still close the task",
       with(34, {}, 1),  // sci_3's run record
       {},
       sci_3_unnamed},
  };
  // In the last case the task's first sight (sci_3_0, seen) stays apart from its closing
  // records, which no longer name it; in the one before, the task is still closed by name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("out"), c.out);
    Database db = open_db(dir.file("db.sqlite"));
    LoadReport report = load_file(db, dir.file("out"), kNow);
    EXPECT_EQ(report.outcome, LoadReport::Outcome::kLoaded);
    EXPECT_EQ(report.problems, c.problems);
    EXPECT_EQ(report.rejected, c.problems.size());
    EXPECT_EQ(column(db, "SELECT name FROM task ORDER BY name"), c.tasks);
    EXPECT_EQ(column(db, "SELECT rejected_lines FROM source_file"),
              std::vector<std::string>{std::to_string(c.problems.size())});
  }
}

// A line past the bound on lines, in the middle of a task's closing records (sci_3's conso, line
// 30): reported and skipped alone, the task's other values load, its samples but the working set
// too.
TEST(DamagedInput, ALinePastTheBoundLosesNoneOfItsTasksOtherValues) {
  std::vector<std::string> lines = lines_of(read_file(fixtures_dir() + "/outfile/demo_out"));
  ASSERT_EQ(lines[29].substr(0, 23), "1797514299;conso|sci_3;");
  // The line's bytes past its head are a hole in the file: zeros that take no disk, never read
  // as a record once the line is too long.
  TempDir dir;
  const std::string head = text_of({lines.begin(), lines.begin() + 29}) + lines[29].substr(0, 23);
  write_file(dir.file("out"), head);
  std::filesystem::resize_file(dir.file("out"), outfile::kLongestRecord + head.size() - 23);
  std::ofstream(dir.file("out"), std::ios::app)
      << "\n" + text_of({lines.begin() + 30, lines.end()});
  Database db = open_db(dir.file("db.sqlite"));
  LoadReport report = load_file(db, dir.file("out"), kNow);
  EXPECT_EQ(report.outcome, LoadReport::Outcome::kLoaded);
  EXPECT_EQ(report.problems, std::vector<std::string>{"30: line of 67108864 bytes or more"});
  EXPECT_EQ(column(db,
                   "SELECT name || '|' || input_bytes || '|' || output_bytes || '|' || cpu_time || "
                   "'|' || elapsed_time || '|' || closing_records || '|' || "
                   "(SELECT COUNT(*) || ',' || COUNT(working_set) || ',' || COUNT(cpu_time) || ',' "
                   "|| COUNT(slot_disk_kib) FROM task_sample WHERE task_id = task.task_id) "
                   "FROM task WHERE name LIKE 'sci_3%'"),
            std::vector<std::string>{"sci_3_0|16384.0|26000.0|10.06628|37.313216|1|8,0,8,8"});
}

TEST(DamagedInput, AFileThatIsNoOutFileLoadsNothing) {
  struct Case {
    const char* name;
    std::string content;
    LoadReport::Outcome outcome;
    std::string error;
  } cases[] = {
      {"empty", "", LoadReport::Outcome::kNotOutFile, "no whole line in it"},
      {"a web page", "<html>\n<body>Not Found</body>\n</html>\n", LoadReport::Outcome::kNotOutFile,
       "line 1 is no process start record (unknown record)"},
      {"a program",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0\0\n\0\0",
                   15),
       LoadReport::Outcome::kNotOutFile,
       "line 1 is no process start record (not text: control byte)"},
      {"an out file without its first line",
       "Longueur_wu;120\nCredit_cycle;7.000000;24\n13:30:54 (6193): cycle1\n",
       LoadReport::Outcome::kNotOutFile, "line 1 is no process start record"},
      {"a megabyte without a line feed", std::string(1 << 20, 'x'),
       LoadReport::Outcome::kNotOutFile, "no whole line in it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir.file("file"), c.content);
    Database db = open_db(dir.file("db.sqlite"));
    LoadReport report = load_file(db, dir.file("file"), kNow);
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.error, c.error);
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM source_file"), std::vector<std::string>{"0"});
    EXPECT_EQ(column(db, "SELECT COUNT(*) FROM task"), std::vector<std::string>{"0"});
  }
}

// A write refused in the middle of a file (here by a trigger, as a full disk would): nothing of
// that file stays, and what earlier loads wrote is whole.
TEST(DamagedInput, AFailedLoadLeavesTheDatabaseAsItWas) {
  TempDir dir;
  const std::string demo = read_file(fixtures_dir() + "/outfile/demo_out");
  std::string other = demo;
  other.replace(other.find("hostid;4242"), 11, "hostid;4343");
  other.replace(0, 2, "14");  // another first line: another file
  write_file(dir.file("first"), demo);
  write_file(dir.file("second"), other);
  Database db = open_db(dir.file("db.sqlite"));
  ASSERT_EQ(load_file(db, dir.file("first"), kNow).outcome, LoadReport::Outcome::kLoaded);
  std::string error;
  ASSERT_TRUE(write_csv(db, dir.file("before"), &error)) << error;

  ASSERT_EQ(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON task_sample "
                    "WHEN (SELECT host_id FROM task WHERE task_id = NEW.task_id) = 4343 "
                    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"),
            SQLITE_OK);
  LoadReport report = load_file(db, dir.file("second"), kNow);
  EXPECT_EQ(report.outcome, LoadReport::Outcome::kFailed);
  EXPECT_EQ(report.error, "database or disk is full");
  ASSERT_TRUE(write_csv(db, dir.file("after"), &error)) << error;
  for (const char* table : {"source_file", "host", "collector_run", "task", "task_sample",
                            "new_tasks", "app_download", "project_host"}) {
    std::string name = std::string(table) + ".csv";
    EXPECT_EQ(read_file(dir.file("after/" + name)), read_file(dir.file("before/" + name))) << table;
  }

  // Once the disk has room again, the same file loads whole.
  ASSERT_EQ(db.exec("DROP TRIGGER refuse"), SQLITE_OK);
  EXPECT_EQ(load_file(db, dir.file("second"), kNow).outcome, LoadReport::Outcome::kLoaded);
  EXPECT_EQ(column(db, "SELECT host_id || ':' || COUNT(*) FROM task GROUP BY host_id"),
            (std::vector<std::string>{"4242:9", "4343:9"}));
}

// Files loaded in one batch share a commit, not their fate: the one whose load fails leaves
// nothing, the others are loaded.
TEST(DamagedInput, AFailedFileInABatchLeavesTheOthersLoaded) {
  TempDir dir;
  const std::string demo = read_file(fixtures_dir() + "/outfile/demo_out");
  std::vector<std::string> paths;
  for (int host : {4242, 4343, 4444}) {
    paths.push_back(dir.file("out_" + std::to_string(host)));
    write_file(paths.back(), demo_of_host(demo, host));
  }
  Database db = open_db(dir.file("db.sqlite"));
  ASSERT_EQ(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON task_sample "
                    "WHEN (SELECT host_id FROM task WHERE task_id = NEW.task_id) = 4343 "
                    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"),
            SQLITE_OK);
  std::vector<Loaded> done;
  {
    BatchLoader batch(db);
    for (const std::string& path : paths) {
      std::vector<Loaded> committed = batch.add(path, kNow);
      EXPECT_EQ(committed.size(), 0u) << "three small files fit in one batch";
    }
    done = batch.finish();
  }
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(outcomes_of(done),
            (std::vector<std::string>{"out_4242 0 ", "out_4343 3 database or disk is full",
                                      "out_4444 0 "}));
  EXPECT_EQ(column(db, "SELECT host_id || ':' || COUNT(*) FROM task GROUP BY host_id"),
            (std::vector<std::string>{"4242:9", "4444:9"}));
  EXPECT_EQ(column(db, "SELECT COUNT(*) FROM source_file"), std::vector<std::string>{"2"});
}

// A batch whose COMMIT fails (here a deferred constraint, as a full disk at the commit would):
// every file it loaded is reported not loaded with the reason, and the database keeps nothing
// of them; a batch never finished is rolled back, not committed behind the caller's back.
TEST(DamagedInput, AFailedCommitIsReportedAndABatchNotFinishedLeavesNothing) {
  TempDir dir;
  const std::string demo = read_file(fixtures_dir() + "/outfile/demo_out");
  write_file(dir.file("first"), demo);
  write_file(dir.file("second"), demo_of_host(demo, 4343));
  Database db = open_db(dir.file("db.sqlite"));
  ASSERT_EQ(db.exec("PRAGMA foreign_keys = ON; "
                    "CREATE TABLE refused_parent (id INTEGER PRIMARY KEY); "
                    "CREATE TABLE refused (parent INTEGER REFERENCES refused_parent (id) "
                    "DEFERRABLE INITIALLY DEFERRED); "
                    "CREATE TRIGGER refuse AFTER INSERT ON source_copy "
                    "BEGIN INSERT INTO refused VALUES (1); END;"),
            SQLITE_OK);
  std::vector<Loaded> done;
  {
    BatchLoader batch(db);
    EXPECT_EQ(batch.add(dir.file("first"), kNow).size(), 0u);
    EXPECT_EQ(batch.add(dir.file("second"), kNow).size(), 0u);
    done = batch.finish();
  }
  EXPECT_EQ(outcomes_of(done), (std::vector<std::string>{
                                   "first 3 the commit failed: FOREIGN KEY constraint failed",
                                   "second 3 the commit failed: FOREIGN KEY constraint failed"}));
  EXPECT_EQ(column(db, "SELECT COUNT(*) FROM source_file"), std::vector<std::string>{"0"});
  EXPECT_EQ(column(db, "SELECT COUNT(*) FROM task"), std::vector<std::string>{"0"});

  ASSERT_EQ(db.exec("DROP TRIGGER refuse"), SQLITE_OK);
  {
    BatchLoader batch(db);
    EXPECT_EQ(batch.add(dir.file("first"), kNow).size(), 0u);
  }
  EXPECT_EQ(column(db, "SELECT COUNT(*) FROM source_file"), std::vector<std::string>{"0"});
  // Nothing is left open either: the next load takes the database and loads the file.
  EXPECT_EQ(load_file(db, dir.file("first"), kNow).outcome, LoadReport::Outcome::kLoaded);
  EXPECT_EQ(column(db, "SELECT host_id || ':' || COUNT(*) FROM task GROUP BY host_id"),
            (std::vector<std::string>{"4242:9"}));
}

}  // namespace
}  // namespace collector::ingest
