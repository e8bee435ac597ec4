// The README's queries on the database collector_ingest's loader makes of a demo run's out file
// (tests/fixtures/outfile/demo_out): the first query gives the rows the README shows under it, and
// every other query runs, so that a renamed column or table fails here before a researcher
// copies the query.
//
// The first query is the first ```sql block after the line "The first query, on the demo's
// database:"; its output is the next fenced block, in the sqlite3 shell's default form: one line
// per row, the columns separated by "|", NULL as nothing, numbers as SQLite writes them as text.
// The other queries are every other ```sql block of the README.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "sandbox/file_text.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tests/readme/markdown.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"

namespace collector::readme {
namespace {

constexpr const char* kFirstQueryLine = "The first query, on the demo's database:";

// Runs every statement of sql, adding each row to *rows in the shell's form; returns SQLite's
// message for the first statement that fails, empty when none does.
std::string run_statements(sqlite3* db, const std::string& sql, std::vector<std::string>* rows) {
  const char* next = sql.c_str();
  while (*next != '\0') {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, next, -1, &statement, &next) != SQLITE_OK) {
      return sqlite3_errmsg(db);
    }
    if (statement == nullptr) continue;  // blanks and comments after the last statement
    int code;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
      std::string row;
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const unsigned char* text = sqlite3_column_text(statement, column);
        row += (column ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
      }
      rows->push_back(row);
    }
    sqlite3_finalize(statement);
    if (code != SQLITE_DONE) return sqlite3_errmsg(db);
  }
  return "";
}

class ReadmeQueries : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::optional<ingest::Database> opened =
        ingest::Database::open(dir_.file("demo.sqlite"), &error);
    ASSERT_TRUE(opened) << error;
    db_.emplace(std::move(*opened));
    ingest::LoadReport load =
        ingest::load_file(*db_, fixtures_dir() + "/outfile/demo_out", 1800000000);
    ASSERT_EQ(load.outcome, ingest::LoadReport::Outcome::kLoaded) << load.error;
    ASSERT_EQ(load.rejected, 0u);
  }

  TempDir dir_;
  std::optional<ingest::Database> db_;
  const std::vector<std::string> lines_ = lines_of(read_file(source_dir() + "/README.md"));
  const std::vector<FencedBlock> blocks_ = fenced_blocks(lines_);
};

// The first fenced block that opens after the line "The first query, ...", or blocks.size().
size_t first_query_block(const std::vector<std::string>& lines,
                         const std::vector<FencedBlock>& blocks) {
  size_t marker = 0;
  while (marker < lines.size() && lines[marker] != kFirstQueryLine) ++marker;
  size_t block = 0;
  while (block < blocks.size() && blocks[block].line <= marker + 1) ++block;
  return marker < lines.size() ? block : blocks.size();
}

TEST_F(ReadmeQueries, TheFirstQueryGivesTheRowsShownUnderIt) {
  size_t query = first_query_block(lines_, blocks_);
  ASSERT_LT(query + 1, blocks_.size())
      << "no query and output after \"" << kFirstQueryLine << "\" in README.md";
  ASSERT_EQ(blocks_[query].info, "sql") << "README.md line " << blocks_[query].line;
  std::vector<std::string> rows;
  EXPECT_EQ(run_statements(db_->handle(), blocks_[query].text, &rows), "");
  EXPECT_EQ(rows, lines_of(blocks_[query + 1].text))
      << "README.md line " << blocks_[query + 1].line << " shows another output";
}

TEST_F(ReadmeQueries, EveryOtherQueryRunsOnTheDemoDatabase) {
  size_t first = first_query_block(lines_, blocks_);
  int others = 0;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (i == first || blocks_[i].info != "sql") continue;
    ++others;
    std::vector<std::string> rows;
    EXPECT_EQ(run_statements(db_->handle(), blocks_[i].text, &rows), "")
        << "the query block of README.md line " << blocks_[i].line;
  }
  EXPECT_GT(others, 0) << "README.md shows no other query";
}

}  // namespace
}  // namespace collector::readme
