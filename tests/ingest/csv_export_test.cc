// The CSV files of the database's tables: each is replaced whole or left as it was, so that a
// full disk or a folder in the way never leaves half a table for pandas or R to read.
#include "tools/ingest/csv_export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sandbox/file_text.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"

namespace collector::ingest {
namespace {

// The tables in the order the export writes them.
constexpr const char* kTables[] = {"source_file", "source_copy",   "host",         "display_device",
                                   "gpu",         "collector_run", "project_host", "task",
                                   "task_sample", "new_tasks",     "app_download"};

// The folder's files and their bytes.
std::map<std::string, std::string> files_in(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    files[name] = entry.is_regular_file() ? read_file(entry.path().string()) : "(folder)";
  }
  return files;
}

// Each failure lets the export run into it at one table: that table's file and those after it
// keep their older bytes, no temporary file stays, and the error names the file.
struct FailedExport {
  const char* name;
  // Sets the failure up in the export's folder, given the bytes a whole export writes; returns
  // the table it stops at.
  std::function<std::string(const std::string& dir,
                            const std::map<std::string, std::string>& whole)>
      arrange;
  const char* reason;
  std::function<void()> undo;
};

class CsvExportFailure : public testing::TestWithParam<FailedExport> {};

TEST_P(CsvExportFailure, LeavesNoPartialFileAndSaysWhy) {
  TempDir dir;
  std::string error;
  std::optional<Database> db = Database::open(dir.file("db.sqlite"), &error);
  ASSERT_TRUE(db) << error;
  write_file(dir.file("out"), read_file(fixtures_dir() + "/outfile/demo_out"));
  ASSERT_EQ(load_file(*db, dir.file("out"), 1800000000).outcome, LoadReport::Outcome::kLoaded);
  ASSERT_TRUE(write_csv(*db, dir.file("whole"), &error)) << error;
  const std::map<std::string, std::string> whole = files_in(dir.file("whole"));

  // An older export, to be replaced.
  std::filesystem::create_directory(dir.file("csv"));
  for (const char* table : kTables) write_file(dir.file("csv/") + table + ".csv", "older\n");
  std::string stopped_at = GetParam().arrange(dir.file("csv"), whole);
  bool exported = write_csv(*db, dir.file("csv"), &error);
  if (GetParam().undo) GetParam().undo();
  ASSERT_FALSE(exported);
  EXPECT_EQ(error, dir.file("csv/") + stopped_at + ".csv: " + GetParam().reason);

  std::map<std::string, std::string> expected;
  bool before = true;
  for (const char* table : kTables) {
    std::string name = std::string(table) + ".csv";
    if (table == stopped_at) before = false;
    expected[name] = before ? whole.at(name) : "older\n";
  }
  if (std::filesystem::is_directory(dir.file("csv/" + stopped_at + ".csv"))) {
    expected[stopped_at + ".csv"] = "(folder)";
  }
  EXPECT_EQ(files_in(dir.file("csv")), expected);
}

rlimit file_size_before;

INSTANTIATE_TEST_SUITE_P(
    Failures, CsvExportFailure,
    testing::Values(
        // A full disk in the middle of a table, as the file size limit makes it.
        FailedExport{"DiskFullMidTable",
                     [](const std::string&, const std::map<std::string, std::string>& whole) {
                       constexpr rlim_t kLimit = 2000;
                       std::string first_over;
                       for (const char* table : kTables) {
                         if (whole.at(std::string(table) + ".csv").size() > kLimit) {
                           first_over = table;
                           break;
                         }
                       }
                       EXPECT_EQ(first_over, "task");
                       signal(SIGXFSZ, SIG_IGN);
                       getrlimit(RLIMIT_FSIZE, &file_size_before);
                       rlimit limit = file_size_before;
                       limit.rlim_cur = kLimit;
                       setrlimit(RLIMIT_FSIZE, &limit);
                       return first_over;
                     },
                     "File too large", [] { setrlimit(RLIMIT_FSIZE, &file_size_before); }},
        // A folder where the table's file goes: its bytes are written, the rename fails.
        FailedExport{"FolderInTheWay",
                     [](const std::string& dir, const std::map<std::string, std::string>&) {
                       std::filesystem::remove(dir + "/gpu.csv");
                       std::filesystem::create_directory(dir + "/gpu.csv");
                       return std::string("gpu");
                     },
                     "Is a directory", nullptr}),
    [](const testing::TestParamInfo<FailedExport>& info) { return info.param.name; });

// The tables are read in one transaction so that they agree with each other: when it cannot
// begin, nothing is written and the reason is SQLite's.
TEST(CsvExport, WritesNothingWhenItsReadTransactionCannotBegin) {
  TempDir dir;
  std::string error;
  std::optional<Database> db = Database::open(dir.file("db.sqlite"), &error);
  ASSERT_TRUE(db) << error;
  ASSERT_EQ(db->exec("BEGIN"), SQLITE_OK);
  EXPECT_FALSE(write_csv(*db, dir.file("csv"), &error));
  EXPECT_EQ(error, "cannot start a transaction within a transaction");
  EXPECT_EQ(files_in(dir.file("csv")), (std::map<std::string, std::string>{}));
}

}  // namespace
}  // namespace collector::ingest
