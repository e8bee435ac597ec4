// What a loader asks of the database interface (tools/common/sql_db.h), asked of a SQLite file
// and of a MariaDB database alike: SQL text of several statements, a writing transaction with
// savepoints inside it, the key of the row an INSERT made, a write that met another
// connection's lock told apart as one to run again, and the columns of a query's rows by name. Only
// the texts each database words its own way (its messages, a table whose key it numbers) differ, by
// dialect().
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sandbox/file_text.h"
#include "support/mariadb_server.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"
#include "tools/common/mariadb_db.h"
#include "tools/common/sql_db.h"

namespace collector {
namespace {

// Each test has a MariaDB database of its own, named after it, made afresh and empty, and a
// SQLite file of its own.
class WritingInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_MARIADB();
    write_file(dir_.file("empty.cnf"), "[client]\n");
    const std::string database =
        std::string("w_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::optional<mariadb::Connection> admin;
    ASSERT_EQ(mariadb::Connection::open(test_mariadb().url("mysql"), options(), &admin), Status());
    ASSERT_EQ(admin->exec("DROP DATABASE IF EXISTS " + database + "; CREATE DATABASE " + database +
                          " CHARACTER SET utf8mb4 COLLATE utf8mb4_nopad_bin"),
              Status());
    url_ = test_mariadb().url(database);
  }

  // An option file that sets nothing, so that no option file of the machine's takes part.
  std::string options() const { return dir_.file("empty.cnf"); }
  // The SQLite file, then the MariaDB database.
  std::vector<std::string> databases() const { return {dir_.file("w.sqlite"), url_}; }

  std::unique_ptr<sql::Connection> open(const std::string& name) {
    std::unique_ptr<sql::Connection> connection;
    EXPECT_EQ(sql::open_database(name, name == url_ ? options() : "", false, &connection),
              Status());
    EXPECT_EQ(connection->dialect(), name == url_ ? sql::Dialect::kMariadb : sql::Dialect::kSqlite);
    return connection;
  }

  // The rows of a query, its first `columns` columns as text, "|" between them.
  static std::vector<std::string> rows(sql::Connection& db, const std::string& query, int columns) {
    std::vector<std::string> found;
    std::unique_ptr<sql::Statement> s = db.prepare(query);
    sql::Statement::Step step;
    while ((step = s->step()) == sql::Statement::Step::kRow) {
      std::string row;
      for (int c = 0; c < columns; ++c) row += (c ? "|" : "") + s->text(c);
      found.push_back(row);
    }
    EXPECT_EQ(step, sql::Statement::Step::kDone) << s->error().message();
    return found;
  }

  TempDir dir_{false};
  std::string url_;
};

TEST_F(WritingInterface, ExecRunsItsStatementsInOrderUntilTheFirstFailure) {
  for (const std::string& name : databases()) {
    SCOPED_TRACE(name);
    std::unique_ptr<sql::Connection> db = open(name);
    ASSERT_EQ(
        db->exec("CREATE TABLE t (k BIGINT PRIMARY KEY, v TEXT); "
                 "INSERT INTO t (k, v) VALUES (1, 'a'); INSERT INTO t (k, v) VALUES (2, 'b;c')"),
        Status());
    const Status failed = db->exec(
        "INSERT INTO t (k, v) VALUES (3, 'd'); INSERT INTO t (k, v) VALUES (1, 'again'); "
        "INSERT INTO t (k, v) VALUES (4, 'never')");
    EXPECT_EQ(failed.message(), db->dialect() == sql::Dialect::kSqlite
                                    ? "UNIQUE constraint failed: t.k"
                                    : "Duplicate entry '1' for key 'PRIMARY'");
    EXPECT_FALSE(db->is_retryable(failed));
    EXPECT_EQ(rows(*db, "SELECT k, v FROM t ORDER BY k", 2),
              (std::vector<std::string>{"1|a", "2|b;c", "3|d"}));
  }
}

// A batch of files is one writing transaction, each file a savepoint inside it: a file that fails
// is undone alone, a batch that ends without its commit is undone whole.
TEST_F(WritingInterface, SavepointsInsideAWritingTransactionKeepWhatWasCommitted) {
  for (const std::string& name : databases()) {
    SCOPED_TRACE(name);
    std::unique_ptr<sql::Connection> db = open(name);
    ASSERT_EQ(db->exec("CREATE TABLE t (k BIGINT PRIMARY KEY)"), Status());
    auto insert = [&](int64_t k) {
      std::unique_ptr<sql::Statement> s = db->prepare("INSERT INTO t (k) VALUES (:k)");
      s->bind(":k", k);
      EXPECT_EQ(s->step(), sql::Statement::Step::kDone) << s->error().message();
    };
    {
      std::unique_ptr<sql::Transaction> batch = db->begin_writing();
      ASSERT_EQ(batch->began(), Status());
      insert(1);
      {
        std::unique_ptr<sql::Transaction> file = db->savepoint("load_file");
        ASSERT_EQ(file->began(), Status());
        insert(2);
        EXPECT_EQ(file->commit(), Status());
      }
      {
        std::unique_ptr<sql::Transaction> file = db->savepoint("load_file");
        ASSERT_EQ(file->began(), Status());
        insert(3);
        file->rollback();
      }
      {
        std::unique_ptr<sql::Transaction> file = db->savepoint("load_file");
        ASSERT_EQ(file->began(), Status());
        insert(4);
      }
      insert(5);
      EXPECT_EQ(batch->commit(), Status());
    }
    {
      std::unique_ptr<sql::Transaction> batch = db->begin_writing();
      ASSERT_EQ(batch->began(), Status());
      insert(6);
    }
    EXPECT_EQ(rows(*db, "SELECT k FROM t ORDER BY k", 1),
              (std::vector<std::string>{"1", "2", "5"}));
  }
}

TEST_F(WritingInterface, LastInsertIdIsTheKeyTheDatabaseGaveTheRow) {
  for (const std::string& name : databases()) {
    SCOPED_TRACE(name);
    std::unique_ptr<sql::Connection> db = open(name);
    ASSERT_EQ(db->exec(db->dialect() == sql::Dialect::kSqlite
                           ? "CREATE TABLE f (file_id INTEGER PRIMARY KEY, path TEXT)"
                           : "CREATE TABLE f (file_id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                             "path TEXT)"),
              Status());
    std::unique_ptr<sql::Statement> insert = db->prepare("INSERT INTO f (path) VALUES (:path)");
    std::vector<std::string> keys;
    for (const char* path : {"a/out", "b/out", "c/out"}) {
      insert->bind(":path", path);
      ASSERT_EQ(insert->step(), sql::Statement::Step::kDone) << insert->error().message();
      insert->reset();
      keys.push_back(std::to_string(db->last_insert_id()) + "|" + path);
    }
    EXPECT_EQ(keys, rows(*db, "SELECT file_id, path FROM f ORDER BY file_id", 2));
    EXPECT_EQ(keys, (std::vector<std::string>{"1|a/out", "2|b/out", "3|c/out"}));
  }
}

// Two loads at once: the second's write waits for the first's lock, gives up, and says it may
// be run again; run again once the first is over, it succeeds.
TEST_F(WritingInterface, AWriteThatMetAnothersLockMayRunAgain) {
  for (const std::string& name : databases()) {
    SCOPED_TRACE(name);
    std::unique_ptr<sql::Connection> first = open(name);
    std::unique_ptr<sql::Connection> second = open(name);
    ASSERT_EQ(first->exec("CREATE TABLE t (k BIGINT PRIMARY KEY)"), Status());
    // The shortest waits each database takes, in its own words.
    ASSERT_EQ(second->exec(second->dialect() == sql::Dialect::kSqlite
                               ? "PRAGMA busy_timeout = 50"
                               : "SET SESSION innodb_lock_wait_timeout = 1"),
              Status());
    auto write = [&] {
      std::unique_ptr<sql::Transaction> writing = second->begin_writing();
      Status written = writing->began();
      if (written.ok()) written = second->exec("INSERT INTO t (k) VALUES (1)");
      if (written.ok()) written = writing->commit();
      return written;
    };

    std::unique_ptr<sql::Transaction> holding = first->begin_writing();
    ASSERT_EQ(holding->began(), Status());
    ASSERT_EQ(first->exec("INSERT INTO t (k) VALUES (1)"), Status());
    const Status waited = write();
    EXPECT_EQ(waited.message(), second->dialect() == sql::Dialect::kSqlite
                                    ? "database is locked"
                                    : "Lock wait timeout exceeded; try restarting transaction");
    EXPECT_TRUE(second->is_retryable(waited));

    holding->rollback();
    EXPECT_EQ(write(), Status());
    EXPECT_EQ(rows(*first, "SELECT k FROM t", 1), (std::vector<std::string>{"1"}));
  }
}

// What an export of a whole table needs: its columns' names, known after the first step even
// when the table has no row.
TEST_F(WritingInterface, AQueryNamesItsColumnsOnceItHasRunWithOrWithoutRows) {
  for (const std::string& name : databases()) {
    SCOPED_TRACE(name);
    std::unique_ptr<sql::Connection> db = open(name);
    ASSERT_EQ(db->exec("CREATE TABLE empty_table (k BIGINT PRIMARY KEY, v TEXT); "
                       "CREATE TABLE full_table (host_id BIGINT, p_model TEXT, seen BIGINT); "
                       "INSERT INTO full_table (host_id, p_model, seen) VALUES (7, 'x', 9)"),
              Status());
    auto columns = [&](const std::string& table, sql::Statement::Step first) {
      std::unique_ptr<sql::Statement> s = db->prepare("SELECT * FROM " + table);
      EXPECT_EQ(s->step(), first) << s->error().message();
      std::vector<std::string> names;
      for (int c = 0; c < s->columns(); ++c) names.push_back(s->column_name(c));
      return names;
    };
    EXPECT_EQ(columns("empty_table", sql::Statement::Step::kDone),
              (std::vector<std::string>{"k", "v"}));
    EXPECT_EQ(columns("full_table", sql::Statement::Step::kRow),
              (std::vector<std::string>{"host_id", "p_model", "seen"}));
  }
}

}  // namespace
}  // namespace collector
