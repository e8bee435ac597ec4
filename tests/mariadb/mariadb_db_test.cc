// The MariaDB wrapper against a real server (support/mariadb_server.h): values bound by name go
// in and come back out exactly, failures carry MariaDB's number and message, transactions undo
// what was not committed, and the password comes from an option file, never from the URL.
#include "tools/common/mariadb_db.h"

#include <gtest/gtest.h>
#include <mysqld_error.h>

#include <cfloat>
#include <cstdlib>
#include <limits>

#include "sandbox/file_text.h"
#include "support/mariadb_server.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace collector::mariadb {
namespace {

// Each test has a database of its own, named after it, made afresh; db is connected to it.
class MariadbDb : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_MARIADB();
    database_ = std::string("t_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::optional<Connection> admin;
    ASSERT_EQ(Connection::open(test_mariadb().url("mysql"), empty_options(), &admin), Status());
    ASSERT_EQ(admin->exec("DROP DATABASE IF EXISTS " + database_ + "; CREATE DATABASE " +
                          database_ + " CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"),
              Status());
    ASSERT_EQ(Connection::open(test_mariadb().url(database_), empty_options(), &db), Status());
  }

  // An option file that sets nothing, so that no option file of the machine's takes part.
  std::string empty_options() {
    write_file(folder_.file("empty.cnf"), "[client]\n");
    return folder_.file("empty.cnf");
  }

  // The rows of a query, each column as text ("NULL" for NULL), "|" between columns.
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> found;
    Statement query(*db, sql);
    int result;
    while ((result = query.step()) == Statement::kRow) {
      std::string row;
      for (int c = 0; c < query.columns(); ++c) {
        row += (c ? "|" : "") + query.optional_text(c).value_or("NULL");
      }
      found.push_back(row);
    }
    EXPECT_EQ(result, Statement::kDone) << query.error().message();
    return found;
  }

  TempDir folder_{false};
  std::string database_;
  std::optional<Connection> db;
};

TEST_F(MariadbDb, BindsANameAtEachPositionAndLeavesQuotedNamesAlone) {
  ASSERT_EQ(db->exec("CREATE TABLE t (a BIGINT, b TEXT, c TEXT)"), Status());
  Statement insert(*db, "INSERT INTO t (a, b, c) VALUES (:a, ':a', CONCAT(:name, '-', :name))");
  ASSERT_EQ(insert.prepared(), Status());
  ASSERT_EQ(insert.bind(":a", int64_t{7}).bind(":name", "x;y").run(), Status());
  ASSERT_EQ(insert.bind(":a", int64_t{8}).bind(":name", "z").run(), Status());
  EXPECT_EQ(rows("SELECT a, b, c FROM t ORDER BY a"),
            (std::vector<std::string>{"7|:a|x;y-x;y", "8|:a|z-z"}));

  Statement both(*db, "SELECT a FROM t WHERE a = :a OR b = :a ORDER BY a");
  both.bind(":a", int64_t{8});
  ASSERT_EQ(both.step(), Statement::kRow);
  EXPECT_EQ(both.integer(0), 8);
  EXPECT_EQ(both.step(), Statement::kDone);
}

TEST_F(MariadbDb, ValuesComeBackExactly) {
  ASSERT_EQ(db->exec("CREATE TABLE v (id BIGINT PRIMARY KEY, i BIGINT, r DOUBLE, t TEXT, "
                     "b BLOB)"),
            Status());
  // Every byte but 0, ";" among them, where no character set can change them; and UTF-8 text
  // up to four-byte characters, longer than a first fetch's buffer (and within TEXT's 65535
  // bytes).
  std::string bytes;
  for (int c = 1; c <= 255; ++c) bytes += static_cast<char>(c);
  std::string utf8 = "é;ü 日本 \xF0\x9F\x98\x80;";
  std::string long_text;
  for (int i = 0; i < 2000; ++i) long_text += utf8;
  struct Row {
    int64_t id;
    std::optional<int64_t> i;
    std::optional<double> r;
    std::optional<std::string> t;
    std::optional<std::string> b;
  };
  const Row written[] = {
      {1, (int64_t{1} << 53) + 1, 0.1, utf8, bytes},
      {2, std::numeric_limits<int64_t>::max(), DBL_MAX, long_text, std::string()},
      {3, std::numeric_limits<int64_t>::min(), -4.9e-324, std::string(), long_text},
      {4, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {5, -(int64_t{1} << 53) - 3, 1234567890.123456789, "NULL", ""},
  };
  Statement insert(*db, "INSERT INTO v (id, i, r, t, b) VALUES (:id, :i, :r, :t, :b)");
  for (const Row& w : written) {
    ASSERT_EQ(insert.bind(":id", w.id)
                  .bind(":i", w.i)
                  .bind(":r", w.r)
                  .bind(":t", w.t)
                  .bind(":b", w.b)
                  .run(),
              Status());
  }
  Statement select(*db, "SELECT id, i, r, t, b FROM v WHERE id = :id");
  for (const Row& w : written) {
    select.bind(":id", w.id);
    ASSERT_EQ(select.step(), Statement::kRow) << select.error().message();
    EXPECT_EQ(select.optional_integer(1), w.i) << w.id;
    EXPECT_EQ(select.optional_real(2), w.r) << w.id;
    EXPECT_EQ(select.optional_text(3), w.t) << w.id;
    EXPECT_EQ(select.optional_text(4), w.b) << w.id;
    EXPECT_EQ(select.is_null(1), !w.i.has_value()) << w.id;
    EXPECT_EQ(select.step(), Statement::kDone);
    select.reset();
  }
  // Numbers read as text keep every digit.
  EXPECT_EQ(rows("SELECT i, r FROM v WHERE id IN (1, 2, 5) ORDER BY id"),
            (std::vector<std::string>{"9007199254740993|0.1",
                                      "9223372036854775807|1.7976931348623157e+308",
                                      "-9007199254740995|1234567890.1234567"}));
}

TEST_F(MariadbDb, AFailedStatementSaysWhyInMariadbsWords) {
  ASSERT_EQ(db->exec("CREATE TABLE k (id BIGINT PRIMARY KEY, name VARCHAR(4) NOT NULL)"), Status());
  Statement insert(*db, "INSERT INTO k (id, name) VALUES (:id, :name)");
  ASSERT_EQ(insert.bind(":id", int64_t{1}).bind(":name", "ab").run(), Status());

  struct Case {
    const char* what;
    std::function<Status()> run;
    Status expected;
  };
  const std::string latin1 = "caf\xE9";  // not UTF-8
  const Case cases[] = {
      {"duplicate key", [&] { return insert.bind(":id", int64_t{1}).bind(":name", "cd").run(); },
       Status(ER_DUP_ENTRY, "Duplicate entry '1' for key 'PRIMARY'")},
      {"too long for its column (strict mode)",
       [&] { return insert.bind(":id", int64_t{2}).bind(":name", "abcde").run(); },
       Status(ER_DATA_TOO_LONG, "Data too long for column 'name' at row 1")},
      {"not UTF-8", [&] { return insert.bind(":id", int64_t{3}).bind(":name", latin1).run(); },
       Status(ER_TRUNCATED_WRONG_VALUE_FOR_FIELD, "Incorrect string value: '\\xE9' for column `" +
                                                      database_ + "`.`k`.`name` at row 1")},
      {"NULL in a NOT NULL column",
       [&] { return insert.bind(":id", int64_t{4}).bind_null(":name").run(); },
       Status(ER_BAD_NULL_ERROR, "Column 'name' cannot be null")},
      {"a name the SQL lacks",
       [&] { return insert.bind(":id", int64_t{5}).bind(":nmae", "x").run(); },
       Status(2034, "no parameter :nmae in the statement")},
      {"a name left unbound", [&] { return insert.bind(":id", int64_t{6}).run(); },
       Status(2034, "parameter :name is not bound")},
      {"a table that is not there", [&] { return Statement(*db, "SELECT * FROM nowhere").run(); },
       Status(ER_NO_SUCH_TABLE,
              "Table '" + database_ + ".nowhere' doesn't exist: SELECT * FROM nowhere")},
      {"SQL text",
       [&] {
         return db->exec("INSERT INTO k VALUES (7, 'x'); SELEC 1; INSERT INTO k VALUES (8, 'y')");
       },
       Status(ER_PARSE_ERROR,
              "You have an error in your SQL syntax; check the manual that corresponds to your "
              "MariaDB server version for the right syntax to use near 'SELEC 1; INSERT INTO k "
              "VALUES (8, 'y')' at line 1")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
  // Only the rows whose statement succeeded: the text's statements after its failure never ran.
  EXPECT_EQ(rows("SELECT id, name FROM k ORDER BY id"), (std::vector<std::string>{"1|ab", "7|x"}));
}

TEST_F(MariadbDb, WhatNoCommitMadeFinalIsRolledBack) {
  ASSERT_EQ(db->exec("CREATE TABLE r (id BIGINT PRIMARY KEY) ENGINE=InnoDB"), Status());
  Statement insert(*db, "INSERT INTO r (id) VALUES (:id)");
  {
    Transaction dropped = Transaction::begin(*db);
    ASSERT_EQ(dropped.began(), Status());
    ASSERT_EQ(insert.bind(":id", int64_t{1}).run(), Status());
  }
  {
    Transaction kept = Transaction::begin(*db);
    ASSERT_EQ(insert.bind(":id", int64_t{2}).run(), Status());
    {
      Transaction inner = Transaction::savepoint(*db, "one_file");
      ASSERT_EQ(inner.began(), Status());
      ASSERT_EQ(insert.bind(":id", int64_t{3}).run(), Status());
    }
    Transaction inner = Transaction::savepoint(*db, "one_file");
    ASSERT_EQ(insert.bind(":id", int64_t{4}).run(), Status());
    ASSERT_EQ(inner.commit(), Status());
    ASSERT_EQ(kept.commit(), Status());
    EXPECT_EQ(kept.commit(), Status(2014, "the transaction is over"));
  }
  EXPECT_EQ(rows("SELECT id FROM r ORDER BY id"), (std::vector<std::string>{"2", "4"}));
}

TEST_F(MariadbDb, ALockWaitTimeoutIsOneToRetry) {
  ASSERT_EQ(db->exec("CREATE TABLE l (id BIGINT PRIMARY KEY, n BIGINT) ENGINE=InnoDB; "
                     "INSERT INTO l VALUES (1, 0)"),
            Status());
  std::optional<Connection> other;
  ASSERT_EQ(Connection::open(test_mariadb().url(database_), empty_options(), &other), Status());
  ASSERT_EQ(other->exec("SET SESSION innodb_lock_wait_timeout = 1"), Status());
  Transaction holder = Transaction::begin(*db);
  ASSERT_EQ(db->exec("UPDATE l SET n = 1 WHERE id = 1"), Status());
  Status waited = other->exec("UPDATE l SET n = 2 WHERE id = 1");
  EXPECT_EQ(waited,
            Status(ER_LOCK_WAIT_TIMEOUT, "Lock wait timeout exceeded; try restarting transaction"));
  EXPECT_TRUE(is_retryable(waited));
  EXPECT_TRUE(is_retryable(Status(ER_LOCK_DEADLOCK, "Deadlock found")));
  EXPECT_FALSE(is_retryable(Status(ER_DUP_ENTRY, "Duplicate entry")));
  EXPECT_FALSE(is_retryable(Status()));
}

TEST_F(MariadbDb, ThePasswordComesFromTheOptionFile) {
  const std::string password = "s3cret;pw";
  std::optional<Connection> admin;
  ASSERT_EQ(Connection::open(test_mariadb().url("mysql"), empty_options(), &admin), Status());
  ASSERT_EQ(admin->exec("DROP USER IF EXISTS 'loader'@'localhost'; "
                        "CREATE USER 'loader'@'localhost' IDENTIFIED BY '" +
                        password +
                        "'; "
                        "GRANT ALL ON " +
                        database_ + ".* TO 'loader'@'localhost'"),
            Status());
  const std::string url =
      "mysql://loader@localhost/" + database_ + "?socket=" + test_mariadb().socket;
  write_file(folder_.file("loader.cnf"),
             "[mysqld]\npassword=wrong\n[client]\npassword=\"" + password + "\"\n");

  std::optional<Connection> loader;
  ASSERT_EQ(Connection::open(url, folder_.file("loader.cnf"), &loader), Status());
  Statement who(*loader, "SELECT CURRENT_USER()");
  ASSERT_EQ(who.step(), Statement::kRow);
  EXPECT_EQ(who.text(0), "loader@localhost");

  // Without a file, the connector reads ~/.my.cnf as MariaDB's clients do.
  write_file(folder_.file(".my.cnf"), "[client]\npassword=" + password + "\n");
  const char* home = getenv("HOME");
  const std::string saved_home = home ? home : "";
  setenv("HOME", folder_.path().c_str(), 1);
  std::optional<Connection> by_home;
  Status opened = Connection::open(url, "", &by_home);
  if (home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_EQ(opened, Status());
  EXPECT_TRUE(by_home.has_value());

  EXPECT_EQ(Connection::open(url, empty_options(), &loader),
            Status(1045, "cannot connect to " + url +
                             ": Access denied for user 'loader'@'localhost' (using password: NO)"));
  EXPECT_FALSE(loader.has_value());
  EXPECT_EQ(Connection::open(url, folder_.file("missing.cnf"), &loader),
            Status(ENOENT, "cannot read the option file " + folder_.file("missing.cnf") +
                               ": No such file or directory"));
}

TEST_F(MariadbDb, APasswordInTheUrlIsRefusedBeforeAnyConnection) {
  std::optional<Connection> refused;
  EXPECT_EQ(Connection::open("mysql://loader:pw@localhost/x?socket=" + test_mariadb().socket,
                             empty_options(), &refused)
                .message(),
            "bad MariaDB URL mysql://loader:*****@localhost/x?socket=" + test_mariadb().socket +
                ": a password in the URL is refused: put it in an option file (~/.my.cnf or "
                "--defaults-file FILE, group [client]) (mysql://USER@HOST[:PORT]/DATABASE or "
                "mysql://USER@localhost/DATABASE?socket=PATH)");
  EXPECT_FALSE(refused.has_value());
}

}  // namespace
}  // namespace collector::mariadb
