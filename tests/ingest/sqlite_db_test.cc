// The tools' SQLite wrapper where a mistake would give wrong rows rather than an error: a
// parameter name the SQL lacks, and transactions that end without a commit.
#include "tools/common/sqlite_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace collector::sqlite {
namespace {

Connection memory_db() {
  std::optional<Connection> db;
  Status opened = Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db);
  EXPECT_TRUE(opened.ok() && db) << opened.message();
  EXPECT_EQ(db->exec("CREATE TABLE t (name TEXT, size INTEGER)"), SQLITE_OK);
  return std::move(*db);
}

std::vector<std::string> rows(Connection& db) {
  Statement query(db.handle(), "SELECT name || ':' || COALESCE(size, 'NULL') FROM t ORDER BY 1");
  std::vector<std::string> found;
  while (query.step() == SQLITE_ROW) found.push_back(query.text(0));
  return found;
}

// A misspelt name would otherwise leave its column NULL and the row written.
TEST(SqliteDb, ANameTheStatementLacksFailsTheStepAndWritesNothing) {
  Connection db = memory_db();
  Statement insert(db.handle(), "INSERT INTO t (name, size) VALUES (:name, :size)");
  EXPECT_EQ(insert.bind(":name", std::string_view("a")).bind(":bytes", int64_t{1}).run(),
            SQLITE_RANGE);
  EXPECT_EQ(insert.bind(":name", std::string_view("b")).bind(":size", int64_t{2}).run(),
            SQLITE_DONE);
  EXPECT_EQ(rows(db), std::vector<std::string>{"b:2"});
}

// What a transaction or savepoint wrote stays only once committed; a failed commit leaves it
// open, and it is rolled back when it goes.
TEST(SqliteDb, OnlyACommittedTransactionKeepsItsRows) {
  Connection db = memory_db();
  {
    Transaction outer = Transaction::begin(db);
    ASSERT_TRUE(outer.began().ok()) << outer.began().message();
    {
      Transaction kept = Transaction::savepoint(db, "kept");
      ASSERT_EQ(db.exec("INSERT INTO t VALUES ('kept', 1)"), SQLITE_OK);
      EXPECT_EQ(kept.commit(), Status());
    }
    {
      Transaction dropped = Transaction::savepoint(db, "dropped");
      ASSERT_EQ(db.exec("INSERT INTO t VALUES ('dropped', 2)"), SQLITE_OK);
    }
    EXPECT_EQ(outer.commit(), Status());
  }
  EXPECT_EQ(rows(db), std::vector<std::string>{"kept:1"});

  ASSERT_EQ(db.exec("PRAGMA foreign_keys = ON; CREATE TABLE parent (id INTEGER PRIMARY KEY); "
                    "CREATE TABLE child (parent INTEGER REFERENCES parent (id) "
                    "DEFERRABLE INITIALLY DEFERRED)"),
            SQLITE_OK);
  {
    Transaction refused = Transaction::begin(db);
    ASSERT_EQ(db.exec("INSERT INTO t VALUES ('refused', 3); INSERT INTO child VALUES (7)"),
              SQLITE_OK);
    EXPECT_EQ(refused.commit(), Status(SQLITE_CONSTRAINT, "FOREIGN KEY constraint failed"));
    EXPECT_EQ(db.message(), "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(rows(db), std::vector<std::string>{"kept:1"});
  EXPECT_EQ(Transaction::begin(db).began(), Status()) << "nothing is left open";
}

}  // namespace
}  // namespace collector::sqlite
