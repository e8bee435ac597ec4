// The built collector_report: its exit status and one-line message for each way it can fail,
// a page written from a database in WAL mode while its writer still holds it open.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tests/report/report_fixture.h"

namespace collector {
namespace {

using report_test::count_of;
using report_test::execute_sql;
using report_test::read_file;
using report_test::run_status;
using report_test::schema_sql;

// The usage errors print this text right after their own one-line message, and the cases below
// compare stderr whole, so a changed word, space or line break in the program's usage must be
// repeated here.
const std::string kUsage =
    "usage: collector_report --db FILE.sqlite|mysql://USER@HOST[:PORT]/DATABASE "
    "[--defaults-file FILE] --html report.html\n"
    "Draws the database collector_ingest fills as one self-contained HTML page.\n"
    "--db names a SQLite file, or a MariaDB database: mysql://USER@HOST[:PORT]/DATABASE, or\n"
    "mysql://USER@localhost/DATABASE?socket=PATH. The URL holds no password: it comes from the\n"
    "group [client] of the option file --defaults-file names, or else of MariaDB's clients'\n"
    "own (~/.my.cnf).\n"
    "Exit status: 0 the page written, 1 the page cannot be written, 2 a usage error or a\n"
    "database it cannot read.\n";

struct FailureCase {
  // It becomes the last part of the test's name, so it has to be unique in the suite and made of
  // letters, digits and underscores.
  const char* name;
  std::string arguments;  // DIR stands for the test's folder
  int status;
  std::string message;  // the whole of stderr, DIR as above
};

class ReportCommand : public testing::TestWithParam<FailureCase> {};

// Works on its own copy of the text and searches from the start again after each replacement, so
// dir must not itself contain DIR. With /tmp/a, "--db DIR/x --html DIR/r.html" becomes "--db
// /tmp/a/x --html /tmp/a/r.html".
std::string with_dir(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
  return text;
}

// The same three input files are made for each case, though a case names at most one of them; the
// folder is new each time, so no page or message of another case can be read by mistake.
TEST_P(ReportCommand, FailsWithOneLine) {
  TempDir dir;
  // A valid database that lacks the task table, so opening works and the first query fails.
  ASSERT_EQ("", execute_sql(dir.file("other.sqlite"), "CREATE TABLE t (x);"));
  // Here the task table exists but has only two columns, so the query stops at the missing
  // host_id.
  ASSERT_EQ("", execute_sql(dir.file("old.sqlite"),
                            "CREATE TABLE task (task_id INTEGER PRIMARY KEY, name TEXT);"));
  {
    // The inner block closes the stream, which puts the text on disk before the program runs.
    // SQLite looks at a file's content only when it first reads it, hence the expected message is
    // about reading the tasks and not about opening.
    std::ofstream text(dir.file("text.sqlite"));
    text << "this is not a database, only a text file long enough to have a header....\n";
  }
  // The shell takes the redirection out of the command, so an option at the end of the arguments
  // really is the last one and has no value. The paths are not quoted and must hold no spaces.
  int status = run_status(report_program() + " " + with_dir(GetParam().arguments, dir.path()) +
                          " 2> " + dir.file("stderr.txt"));
  EXPECT_EQ(GetParam().status, status);
  EXPECT_EQ(with_dir(GetParam().message, dir.path()), read_file(dir.file("stderr.txt")));
  // read_file gives "" for a file that does not exist, so this holds when no page was created and
  // fails as soon as one has content.
  EXPECT_EQ("", read_file(dir.file("r.html")));
}

// The first six cases are usage errors and end with the usage text; the last four concern the
// database and print their message alone. An unknown option is named even though --html is missing
// too, so it is reported before the check for the two needed options.
INSTANTIATE_TEST_SUITE_P(
    Report, ReportCommand,
    testing::Values(
        FailureCase{"no_arguments", "", 2,
                    "collector_report: --db and --html are both needed\n" + kUsage},
        FailureCase{"no_html", "--db DIR/other.sqlite", 2,
                    "collector_report: --db and --html are both needed\n" + kUsage},
        FailureCase{"unknown_option", "--db DIR/x --pdf DIR/r.html", 2,
                    "collector_report: unknown option --pdf\n" + kUsage},
        FailureCase{"missing_value", "--html DIR/r.html --db", 2,
                    "collector_report: --db needs a file\n" + kUsage},
        FailureCase{"defaults_file_without_value", "--db DIR/x --html DIR/r.html --defaults-file",
                    2, "collector_report: --defaults-file needs a file\n" + kUsage},
        FailureCase{"defaults_file_of_sqlite",
                    "--db DIR/other.sqlite --defaults-file DIR/my.cnf --html DIR/r.html", 2,
                    "collector_report: --defaults-file is for a mysql:// database\n" + kUsage},
        FailureCase{"missing_database", "--db DIR/missing.sqlite --html DIR/r.html", 2,
                    "collector_report: cannot open DIR/missing.sqlite read-only: unable to open "
                    "database file\n"},
        FailureCase{"no_tables", "--db DIR/other.sqlite --html DIR/r.html", 2,
                    "collector_report: DIR/other.sqlite: cannot read the tasks (no such table: "
                    "task)\n"},
        FailureCase{"missing_columns", "--db DIR/old.sqlite --html DIR/r.html", 2,
                    "collector_report: DIR/old.sqlite: cannot read the tasks (no such column: "
                    "host_id)\n"},
        FailureCase{"not_a_database", "--db DIR/text.sqlite --html DIR/r.html", 2,
                    "collector_report: DIR/text.sqlite: cannot read the tasks (file is not a "
                    "database)\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(ReportCommand, UnwritablePageIsExitOne) {
  TempDir dir;
  ASSERT_EQ("", execute_sql(dir.file("p.sqlite"), schema_sql()));
  // The database is good and merely has no rows, which leaves the missing folder as the one reason
  // to fail: status 1, not 2, and no usage text.
  int status = run_status(report_program() + " --db " + dir.file("p.sqlite") + " --html " +
                          dir.file("no/such/folder/r.html") + " 2> " + dir.file("stderr.txt"));
  EXPECT_EQ(1, status);
  EXPECT_EQ(read_file(dir.file("stderr.txt")), "collector_report: cannot write " +
                                                   dir.file("no/such/folder/r.html") +
                                                   ": No such file or directory\n");
}

TEST(ReportCommand, ReadsWalDatabaseItsWriterHoldsOpen) {
  TempDir dir;
  std::string db_path = dir.file("live.sqlite");
  sqlite3* writer = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db_path.c_str(), &writer));
  // The journal mode is switched first, so the tables as well as the rows go through the WAL file.
  std::string sql = "PRAGMA journal_mode=WAL;" + schema_sql() +
                    "INSERT INTO host (host_id, p_model) VALUES (4, 'Live CPU');"
                    "INSERT INTO task (host_id, project, name, status) VALUES "
                    "(4, 'P', 'a_0', 'running');";
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(writer, sql.c_str(), nullptr, nullptr, nullptr));
  // The rows are in the WAL file only until a checkpoint: the report must read them there.
  std::string wal = read_file(db_path + "-wal");
  // Checks the premise: without the row in the WAL file, the run below would prove nothing about
  // reading it there.
  EXPECT_NE(std::string::npos, wal.find("Live CPU"));
  int status = run_status(report_program() + " --db " + db_path + " --html " + dir.file("r.html") +
                          " 2> " + dir.file("stderr.txt"));
  // Closing the last connection checkpoints the WAL and deletes it, so the writer may be closed
  // only after the report has run.
  sqlite3_close(writer);
  EXPECT_EQ(0, status);
  EXPECT_EQ("", read_file(dir.file("stderr.txt")));
  std::string page = read_file(dir.file("r.html"));
  EXPECT_EQ(1u, count_of(page,
                         "<p id=\"overview\">1 host. 1 task observed, and 0 of the collector "
                         "itself. The tasks observed: 0 closed, 1 running, 0 seen.</p>"));
  EXPECT_EQ(1u, count_of(page, "<td>Live CPU</td>"));
  // The header names the database as given and the time the page was drawn, in UTC.
  std::vector<std::string> header = report_test::table_rows(page, "page-header");
  ASSERT_EQ(header.size(), 4u);
  std::string generated = header[0];
  // The time comes from the clock, so each digit is turned into N and just the layout is compared.
  std::replace_if(generated.begin(), generated.end(), ::isdigit, 'N');
  EXPECT_EQ(generated, "Generated|NNNN-NN-NN NN:NN:NN UTC");
  EXPECT_EQ(header[1], "Database|" + db_path);
}

// A project's database, left in WAL mode by collector_ingest, read by an account that cannot
// write its folder: SQLite cannot make the shared-memory file a WAL reader needs, and the page
// is drawn all the same. Run as nobody when the test runs as root (root writes everywhere).
TEST(ReportCommand, ReadsAWalDatabaseInAFolderItCannotWrite) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("db"));
  std::filesystem::create_directories(dir.file("page"));
  // In a SQLite file: URI the characters %, ? and # have meanings of their own, so a path put into
  // one unescaped would name another file.
  std::string db_path = dir.file("db/p%?#.sqlite");
  // execute_sql closes its connection, which removes the -wal and -shm files, while WAL mode
  // itself stays recorded in the database file.
  ASSERT_EQ("", execute_sql(db_path, "PRAGMA journal_mode=WAL;" + schema_sql() +
                                         "INSERT INTO host (host_id, p_model) VALUES (7, 'Kept "
                                         "CPU');"));
  ASSERT_FALSE(std::filesystem::exists(db_path + "-shm"));
  namespace fs = std::filesystem;
  // Other accounts need to pass through the top folder to reach the two below it.
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // The owner loses write permission as well, for when the test does not run as root and the
  // program runs as the owner.
  fs::permissions(dir.file("db"), fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir.file("page"), fs::perms::all);
  std::string as = getuid() == 0 ? "runuser -u nobody -- " : "";
  // The quotes keep the shell from treating the ? in the name as a pattern. The shell opens
  // stderr.txt itself, before runuser changes the account.
  int status = run_status(as + report_program() + " --db '" + db_path + "' --html " +
                          dir.file("page/r.html") + " 2> " + dir.file("page/stderr.txt"));
  // Deleting a file needs write permission on its folder, so it is given back before the test
  // ends.
  fs::permissions(dir.file("db"), fs::perms::owner_all);
  EXPECT_EQ(0, status);
  EXPECT_EQ("", read_file(dir.file("page/stderr.txt")));
  EXPECT_EQ(1u, count_of(read_file(dir.file("page/r.html")), "<td>Kept CPU</td>"));
  EXPECT_FALSE(std::filesystem::exists(db_path + "-shm"));
}

TEST(ReportCommand, ReplacesAnOlderPageWhole) {
  TempDir dir;
  ASSERT_EQ("", execute_sql(dir.file("p.sqlite"), schema_sql()));
  {
    std::ofstream old(dir.file("r.html"));
    old << "an older page, longer than nothing at all";
  }
  EXPECT_EQ(0, run_status(report_program() + " --db " + dir.file("p.sqlite") + " --html " +
                          dir.file("r.html")));
  std::string page = read_file(dir.file("r.html"));
  EXPECT_EQ(0u, page.find("<!DOCTYPE html>\n"));
  // The closing text is 16 characters long, so its last occurrence has to end exactly where the
  // page ends, with nothing of the older file after it.
  EXPECT_EQ(page.size() - 16, page.rfind("</body>\n</html>\n"));
  EXPECT_EQ(0u, count_of(page, "an older page"));
}

}  // namespace
}  // namespace collector
