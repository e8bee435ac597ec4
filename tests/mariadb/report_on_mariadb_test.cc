// collector_report on MariaDB: the same rows in a SQLite file and in a MariaDB database made from
// schema_mariadb.sql draw byte-identical pages (the header's database text given alike, or its
// row masked where the program writes it), the built program reads a mysql:// URL, and it says
// in one line why it cannot. The reading interface (tools/common/sql_db.h) answers alike on both:
// its columns from each catalogue, and a read that keeps one state of the database while another
// connection commits.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/file_text.h"
#include "support/mariadb_server.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tests/report/report_fixture.h"
#include "tools/common/mariadb_db.h"
#include "tools/common/sql_db.h"
#include "tools/common/sqlite_db.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"
#include "tools/report/report_data.h"
#include "tools/report/report_page.h"

namespace collector {
namespace {

using report_test::execute_sql;
using report_test::fixture_rows;
using report_test::kHeader;
using report_test::read_file;
using report_test::run_status;
using report_test::schema_sql;
using report_test::table_rows;

// What MariaDB reads otherwise than SQLite in the rows the report tests write: a backslash in a
// quoted string is an escape to MariaDB unless NO_BACKSLASH_ESCAPES ("PCI\VEN_10DE...").
std::string in_mariadb_dialect(const std::string& sqlite_rows) {
  return "SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES');\n" +
         sqlite_rows;
}

// A page's row of the header, as page_header.cc writes it, masked: the time the page was
// generated and the database it names are the only texts that differ between two runs.
std::string masked(std::string page) {
  for (const std::string th : {"<tr><th>Generated</th><td>", "<tr><th>Database</th><td>"}) {
    size_t at = page.find(th);
    if (at == std::string::npos) continue;
    at += th.size();
    page.replace(at, page.find("</td>", at) - at, "MASKED");
  }
  return page;
}

// Copies every table of the SQLite database at path into db, row by row, each value with the
// type SQLite holds it in (read through SQLite's own API: the wrapper does not say a value's type).
Status copy_tables(const std::string& path, mariadb::Connection& db) {
  std::optional<sqlite::Connection> from;
  if (Status opened = sqlite::Connection::open(path, SQLITE_OPEN_READONLY, &from); !opened.ok()) {
    return opened;
  }
  mariadb::Transaction copying = mariadb::Transaction::begin(db);
  if (!copying.began().ok()) return copying.began();
  sqlite::Statement tables(from->handle(),
                           "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (tables.step() == SQLITE_ROW) {
    sqlite3_stmt* rows = nullptr;
    const std::string select = "SELECT * FROM " + tables.text(0);
    if (sqlite3_prepare_v2(from->handle(), select.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
      return Status(1, from->message());
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalized(rows, sqlite3_finalize);
    std::string columns, values;
    for (int c = 0; c < sqlite3_column_count(rows); ++c) {
      columns += (c ? ", `" : "`") + std::string(sqlite3_column_name(rows, c)) + "`";
      values += (c ? ", :c" : ":c") + std::to_string(c);
    }
    mariadb::Statement insert(
        db, "INSERT INTO " + tables.text(0) + " (" + columns + ") VALUES (" + values + ")");
    if (!insert.prepared().ok()) return insert.prepared();
    while (sqlite3_step(rows) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(rows); ++c) {
        const std::string name = ":c" + std::to_string(c);
        switch (sqlite3_column_type(rows, c)) {
          case SQLITE_INTEGER:
            insert.bind(name.c_str(), static_cast<int64_t>(sqlite3_column_int64(rows, c)));
            break;
          case SQLITE_FLOAT:
            insert.bind(name.c_str(), sqlite3_column_double(rows, c));
            break;
          case SQLITE_NULL:
            insert.bind_null(name.c_str());
            break;
          default:
            insert.bind(
                name.c_str(),
                std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(rows, c)),
                                 sqlite3_column_bytes(rows, c)));
        }
      }
      if (Status inserted = insert.run(); !inserted.ok()) return inserted;
    }
  }
  return copying.commit();
}

// Each test has a database of its own, named after it, made afresh from schema_mariadb.sql.
class ReportOnMariadb : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_MARIADB();
    write_file(dir_.file("empty.cnf"), "[client]\n");
    database_ = std::string("r_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::optional<mariadb::Connection> admin;
    ASSERT_EQ(mariadb::Connection::open(test_mariadb().url("mysql"), options(), &admin), Status());
    ASSERT_EQ(admin->exec("DROP DATABASE IF EXISTS " + database_ + "; CREATE DATABASE " +
                          database_ + " CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin"),
              Status());
    ASSERT_EQ(mariadb::Connection::open(url(), options(), &db_), Status());
    ASSERT_EQ(db_->exec(read_file(source_dir() + "/tools/ingest/schema_mariadb.sql")), Status());
  }

  std::string url() const { return test_mariadb().url(database_); }
  // An option file that sets nothing, so that no option file of the machine's takes part.
  std::string options() const { return dir_.file("empty.cnf"); }

  std::string page_of_mariadb(const report::PageHeader& header) {
    report::ReportData data;
    std::string error;
    EXPECT_TRUE(report::load_report_data(url(), options(), &data, &error)) << error;
    return report::render_report_page(data, header);
  }

  TempDir dir_{false};
  std::string database_;
  std::optional<mariadb::Connection> db_;
};

TEST_F(ReportOnMariadb, TheFixtureRowsDrawTheSamePageFromBothDatabases) {
  ASSERT_EQ(db_->exec(in_mariadb_dialect(fixture_rows())), Status());
  const std::string from_sqlite = report_test::page_of(fixture_rows());
  const std::string from_mariadb = page_of_mariadb(kHeader);
  EXPECT_EQ(from_mariadb, from_sqlite);
  // Both pages hold the rows, not two empty pages alike.
  EXPECT_EQ(table_rows(from_mariadb, "hosts-table").size(), 3u);
}

// Names that differ only in case, in a trailing space or in an accent, and NULLs among them:
// the tasks' order follows the bytes and puts NULL first in both databases.
TEST_F(ReportOnMariadb, NamesOrderByteForByteInBothDatabases) {
  const std::string rows = R"SQL(
INSERT INTO host VALUES (1, 'CPU', 4, 4, NULL, 1765000000, 1765003600, 0);
INSERT INTO task (task_id, host_id, project, name, application, friendly_name, resources,
                  first_seen, last_seen, status, cpu_time, elapsed_time) VALUES
 (1, 1, 'beta', 't_1', 'app', NULL, '1 CPUs', 1765000060, 1765000600, 'closed', 10, 20),
 (2, 1, 'Beta', 't_2', 'app', 'App', '1 CPUs', 1765000060, 1765000600, 'closed', 11, 20),
 (3, 1, 'Éclair', 't_3', NULL, NULL, NULL, 1765000060, 1765000600, 'running', NULL, NULL),
 (4, 1, 'alpha ', 't_4', 'app', 'App', '1 CPUs', 1765000060, 1765000600, 'closed', 12, 20),
 (5, 1, 'alpha', 't_5', 'app', 'App', '1 CPUs', 1765000060, 1765000600, 'closed', 13, 20),
 (6, 1, 'alpha', 'T_6', 'App', 'app', '1 CPUs', 1765000060, 1765000600, 'closed', 14, 20),
 (7, 1, 'alpha', 't_7', 'app', 'App', '1 CPUs', 1765000060, 1765000600, 'closed', 15, 20),
 (8, 1, 'eclair', 't_8', NULL, 'Eclair', '1 CPUs', 1765000060, 1765000600, 'closed', 16, 20);
)SQL";
  ASSERT_EQ(db_->exec(in_mariadb_dialect(rows)), Status());
  const std::string from_mariadb = page_of_mariadb(kHeader);
  EXPECT_EQ(from_mariadb, report_test::page_of(rows));
  EXPECT_EQ(table_rows(from_mariadb, "figures-cpu-efficiency").size(), 8u);
}

TEST_F(ReportOnMariadb, AnIngestedDemoRunCopiedIntoMariadbDrawsTheSamePage) {
  const std::string sqlite_path = dir_.file("demo.sqlite");
  {
    std::string error;
    std::optional<ingest::Database> loaded = ingest::Database::open(sqlite_path, &error);
    ASSERT_TRUE(loaded) << error;
    ingest::LoadReport load =
        ingest::load_file(*loaded, fixtures_dir() + "/outfile/demo_out", 1800000000);
    ASSERT_EQ(load.outcome, ingest::LoadReport::Outcome::kLoaded) << load.error;
  }
  ASSERT_EQ(copy_tables(sqlite_path, *db_), Status());
  const report::PageHeader header{"demo", 1800000000};
  report::ReportData data;
  std::string error;
  ASSERT_TRUE(report::load_report_data(sqlite_path, &data, &error)) << error;
  const std::string from_mariadb = page_of_mariadb(header);
  EXPECT_EQ(from_mariadb, report::render_report_page(data, header));
  EXPECT_EQ(table_rows(from_mariadb, "figures-cpu-efficiency").size(), 6u);
}

TEST_F(ReportOnMariadb, TheProgramDrawsTheSamePageFromAUrl) {
  ASSERT_EQ(db_->exec(in_mariadb_dialect(fixture_rows())), Status());
  ASSERT_EQ("", execute_sql(dir_.file("p.sqlite"), schema_sql() + fixture_rows()));
  const std::string command = report_program() + " --db '" + url() + "' --defaults-file " +
                              options() + " --html " + dir_.file("m.html") + " 2> " +
                              dir_.file("stderr.txt");
  EXPECT_EQ(run_status(command), 0);
  EXPECT_EQ(read_file(dir_.file("stderr.txt")), "");
  EXPECT_EQ(run_status(report_program() + " --db " + dir_.file("p.sqlite") + " --html " +
                       dir_.file("s.html")),
            0);
  const std::string from_mariadb = read_file(dir_.file("m.html"));
  EXPECT_EQ(masked(from_mariadb), masked(read_file(dir_.file("s.html"))));
  EXPECT_NE(from_mariadb.find("<tr><th>Database</th><td>" + url() + "</td></tr>"),
            std::string::npos);
}

TEST_F(ReportOnMariadb, TheProgramSaysInOneLineWhyItCannotRead) {
  struct Case {
    std::string db;
    std::string options;
    std::string message;  // the whole of stderr
  };
  const std::string socket = test_mariadb().socket;
  const std::string user = test_mariadb().user;
  const std::string absent = dir_.file("absent.sock");
  const std::string no_tables = "r_no_tables";
  {
    std::optional<mariadb::Connection> admin;
    ASSERT_EQ(mariadb::Connection::open(test_mariadb().url("mysql"), options(), &admin), Status());
    ASSERT_EQ(
        admin->exec("DROP DATABASE IF EXISTS " + no_tables + "; CREATE DATABASE " + no_tables),
        Status());
  }
  const std::vector<Case> cases = {
      {"mysql://" + user + "@localhost/x?socket=" + absent, options(),
       "collector_report: cannot connect to mysql://" + user + "@localhost/x?socket=" + absent +
           ": Can't connect to local server through socket '" + absent + "' (2)\n"},
      {"mysql://" + user + ":pw@localhost/x?socket=" + socket, options(),
       "collector_report: bad MariaDB URL mysql://" + user + ":*****@localhost/x?socket=" + socket +
           ": a password in the URL is refused: put it in an option file (~/.my.cnf or "
           "--defaults-file FILE, group [client]) (mysql://USER@HOST[:PORT]/DATABASE or "
           "mysql://USER@localhost/DATABASE?socket=PATH)\n"},
      {url(), dir_.file("missing.cnf"),
       "collector_report: cannot read the option file " + dir_.file("missing.cnf") +
           ": No such file or directory\n"},
      {test_mariadb().url("r_unknown"), options(),
       "collector_report: cannot connect to " + test_mariadb().url("r_unknown") +
           ": Unknown database 'r_unknown'\n"},
      {test_mariadb().url(no_tables), options(),
       "collector_report: " + test_mariadb().url(no_tables) +
           ": cannot read the tasks (Table 'r_no_tables.task' doesn't exist)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.db);
    EXPECT_EQ(run_status(report_program() + " --db '" + c.db + "' --defaults-file " + c.options +
                         " --html " + dir_.file("r.html") + " 2> " + dir_.file("stderr.txt")),
              2);
    EXPECT_EQ(read_file(dir_.file("stderr.txt")), c.message);
    EXPECT_EQ(read_file(dir_.file("r.html")), "");
  }
}

// The interface over both databases: the same answers from each catalogue, and a read
// transaction that keeps the state it began with while another connection commits.
TEST_F(ReportOnMariadb, TheInterfaceAnswersAlikeOnBothDatabases) {
  const std::string sqlite_path = dir_.file("p.sqlite");
  // WAL, as collector_ingest writes it: a reader does not hold a writer back.
  ASSERT_EQ("", execute_sql(sqlite_path, "PRAGMA journal_mode=WAL;" + schema_sql()));
  for (const std::string& name : {sqlite_path, url()}) {
    SCOPED_TRACE(name);
    std::unique_ptr<sql::Connection> reader;
    ASSERT_EQ(sql::open_database(name, name == url() ? options() : "", true, &reader), Status());
    std::vector<std::string> answers;
    for (const auto& [table, column] :
         std::vector<std::pair<std::string, std::string>>{{"task", "outcome_source"},
                                                          {"host", "standalone"},
                                                          {"host", "absent"},
                                                          {"absent", "host_id"}}) {
      bool found = true;
      ASSERT_EQ(reader->has_column(table, column, &found), Status());
      answers.push_back(table + "." + column + (found ? " yes" : " no"));
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"task.outcome_source yes", "host.standalone yes",
                                                 "host.absent no", "absent.host_id no"}));

    std::unique_ptr<sql::Transaction> reading = reader->begin_reading();
    ASSERT_EQ(reading->began(), Status());
    auto hosts = [&] {
      std::unique_ptr<sql::Statement> s = reader->prepare("SELECT count(*) FROM host");
      EXPECT_EQ(s->step(), sql::Statement::Step::kRow) << s->error().message();
      return s->integer(0);
    };
    EXPECT_EQ(hosts(), 0);
    {
      std::unique_ptr<sql::Connection> writer;
      ASSERT_EQ(sql::open_database(name, name == url() ? options() : "", false, &writer), Status());
      std::unique_ptr<sql::Statement> insert =
          writer->prepare("INSERT INTO host (host_id, p_model) VALUES (:host, :model)");
      insert->bind(":host", int64_t{7}).bind(":model", std::optional<std::string>());
      EXPECT_EQ(insert->step(), sql::Statement::Step::kDone) << insert->error().message();
    }
    EXPECT_EQ(hosts(), 0);
    reading->rollback();
    EXPECT_EQ(hosts(), 1);

    std::unique_ptr<sql::Statement> wrong = reader->prepare("SELECT absent_column FROM host");
    EXPECT_NE(wrong->prepared(), Status());
    EXPECT_EQ(wrong->step(), sql::Statement::Step::kError);
    EXPECT_EQ(wrong->error().message(), name == url() ? "Unknown column 'absent_column' in 'SELECT'"
                                                      : "no such column: absent_column");
  }
}

}  // namespace
}  // namespace collector
