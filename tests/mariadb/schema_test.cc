// The MariaDB schema (tools/ingest/schema_mariadb.sql) kept the same as the SQLite one
// (tools/ingest/schema.sql): both are made, SQLite's in memory and MariaDB's in the test server,
// and each table is described the same way from each database's own catalogue, so that a column,
// a key or a default that one side lacks shows as a line of difference.
//
// The types compared are their classes: SQLite's INTEGER and MariaDB's BIGINT are "integer",
// REAL and DOUBLE "real", TEXT and VARCHAR or LONGTEXT "text". A primary key's columns count as
// NOT NULL on both sides (SQLite's INTEGER PRIMARY KEY is, without saying so). Defaults compare
// as the catalogues write them, a default of NULL as none.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "sandbox/file_text.h"
#include "support/mariadb_server.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tools/common/mariadb_db.h"
#include "tools/common/sqlite_db.h"

namespace collector {
namespace {

// A table as both sides describe it: one line per column, then its keys.
struct TableShape {
  std::vector<std::string> columns;  // "name class[ not null][ default X]"
  std::string primary_key;           // "(a, b)"
  std::set<std::string> unique_keys;
  std::set<std::string> indexes;  // "name (a, b)"
};

std::string text_of(const TableShape& table) {
  std::string text;
  for (const std::string& column : table.columns) text += "column " + column + "\n";
  text += "primary key " + table.primary_key + "\n";
  for (const std::string& key : table.unique_keys) text += "unique " + key + "\n";
  for (const std::string& index : table.indexes) text += "index " + index + "\n";
  return text;
}

std::string column_line(const std::string& name, const std::string& type_class, bool not_null,
                        const std::optional<std::string>& default_value) {
  std::string line = name + " " + type_class;
  if (not_null) line += " not null";
  if (default_value && *default_value != "NULL") line += " default " + *default_value;
  return line;
}

std::string column_list(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return "(" + list + ")";
}

std::string sqlite_class(const std::string& type) {
  if (type == "INTEGER") return "integer";
  if (type == "REAL") return "real";
  if (type == "TEXT") return "text";
  return "unmapped " + type;
}

std::string mariadb_class(const std::string& type) {
  if (type == "bigint") return "integer";
  if (type == "double") return "real";
  if (type == "varchar" || type == "longtext") return "text";
  return "unmapped " + type;
}

std::map<std::string, std::string> sqlite_shapes(sqlite::Connection& db) {
  std::map<std::string, std::string> shapes;
  sqlite::Statement tables(db.handle(),
                           "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (tables.step() == SQLITE_ROW) {
    const std::string table = tables.text(0);
    TableShape shape;
    std::map<int64_t, std::string> primary;
    sqlite::Statement columns(db.handle(), "PRAGMA table_info(" + table + ")");
    while (columns.step() == SQLITE_ROW) {
      const int64_t pk = columns.integer(5);
      if (pk > 0) primary[pk] = columns.text(1);
      shape.columns.push_back(column_line(columns.text(1), sqlite_class(columns.text(2)),
                                          columns.integer(3) != 0 || pk > 0,
                                          columns.optional_text(4)));
    }
    std::vector<std::string> key;
    for (const auto& [order, name] : primary) key.push_back(name);
    shape.primary_key = column_list(key);
    sqlite::Statement indexes(db.handle(), "PRAGMA index_list(" + table + ")");
    while (indexes.step() == SQLITE_ROW) {
      const std::string name = indexes.text(1);
      const std::string origin = indexes.text(3);
      if (origin == "pk") continue;
      std::vector<std::string> names;
      sqlite::Statement index_columns(db.handle(), "PRAGMA index_info(" + name + ")");
      while (index_columns.step() == SQLITE_ROW) names.push_back(index_columns.text(2));
      if (indexes.integer(2) != 0) {
        shape.unique_keys.insert(column_list(names));
      } else {
        shape.indexes.insert(name + " " + column_list(names));
      }
    }
    shapes[table] = text_of(shape);
  }
  return shapes;
}

std::map<std::string, std::string> mariadb_shapes(mariadb::Connection& db,
                                                  const std::string& database) {
  std::map<std::string, std::string> shapes;
  std::map<std::string, TableShape> tables;
  mariadb::Statement columns(
      db,
      "SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, IS_NULLABLE, "
      "COLUMN_DEFAULT FROM information_schema.COLUMNS "
      "WHERE TABLE_SCHEMA = :database ORDER BY TABLE_NAME, ORDINAL_POSITION");
  columns.bind(":database", database);
  while (columns.step() == mariadb::Statement::kRow) {
    tables[columns.text(0)].columns.push_back(
        column_line(columns.text(1), mariadb_class(columns.text(2)), columns.text(3) == "NO",
                    columns.optional_text(4)));
  }
  EXPECT_EQ(columns.error(), Status());
  // Each key's columns in their order in the key.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> keys;
  std::map<std::pair<std::string, std::string>, bool> unique;
  mariadb::Statement statistics(db,
                                "SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, COLUMN_NAME "
                                "FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                                ":database ORDER BY TABLE_NAME, INDEX_NAME, SEQ_IN_INDEX");
  statistics.bind(":database", database);
  while (statistics.step() == mariadb::Statement::kRow) {
    const auto key = std::make_pair(statistics.text(0), statistics.text(1));
    keys[key].push_back(statistics.text(3));
    unique[key] = statistics.integer(2) == 0;
  }
  EXPECT_EQ(statistics.error(), Status());
  for (const auto& [key, names] : keys) {
    TableShape& shape = tables[key.first];
    if (key.second == "PRIMARY") {
      shape.primary_key = column_list(names);
    } else if (unique[key]) {
      shape.unique_keys.insert(column_list(names));
    } else {
      shape.indexes.insert(key.second + " " + column_list(names));
    }
  }
  for (const auto& [name, shape] : tables) shapes[name] = text_of(shape);
  return shapes;
}

class MariadbSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_MARIADB();
    ASSERT_EQ(sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE, &sqlite_db), Status());
    ASSERT_EQ(
        sqlite::status_of(sqlite_db->handle(),
                          sqlite_db->exec(read_file(source_dir() + "/tools/ingest/schema.sql"))),
        Status());
    write_file(folder_.file("empty.cnf"), "[client]\n");
    std::optional<mariadb::Connection> admin;
    ASSERT_EQ(
        mariadb::Connection::open(test_mariadb().url("mysql"), folder_.file("empty.cnf"), &admin),
        Status());
    ASSERT_EQ(
        admin->exec("DROP DATABASE IF EXISTS " + database_ + "; CREATE DATABASE " + database_),
        Status());
    ASSERT_EQ(mariadb::Connection::open(test_mariadb().url(database_), folder_.file("empty.cnf"),
                                        &mariadb_db),
              Status());
    ASSERT_EQ(mariadb_db->exec(read_file(source_dir() + "/tools/ingest/schema_mariadb.sql")),
              Status());
  }

  TempDir folder_{false};
  const std::string database_ =
      std::string("s_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::optional<sqlite::Connection> sqlite_db;
  std::optional<mariadb::Connection> mariadb_db;
};

TEST_F(MariadbSchema, HasTheTablesColumnsAndKeysOfTheSqliteSchema) {
  const std::map<std::string, std::string> sqlite = sqlite_shapes(*sqlite_db);
  const std::map<std::string, std::string> mariadb = mariadb_shapes(*mariadb_db, database_);
  std::set<std::string> sqlite_tables, mariadb_tables;
  for (const auto& [name, shape] : sqlite) sqlite_tables.insert(name);
  for (const auto& [name, shape] : mariadb) mariadb_tables.insert(name);
  EXPECT_EQ(mariadb_tables, sqlite_tables);
  EXPECT_EQ(sqlite_tables.size(), 11u);
  for (const auto& [name, shape] : sqlite) {
    auto found = mariadb.find(name);
    if (found != mariadb.end()) {
      EXPECT_EQ(found->second, shape) << "table " << name;
    }
  }
  // A made schema again changes nothing: it is run on every open.
  EXPECT_EQ(mariadb_db->exec(read_file(source_dir() + "/tools/ingest/schema_mariadb.sql")),
            Status());
  EXPECT_EQ(mariadb_shapes(*mariadb_db, database_), mariadb);
}

TEST_F(MariadbSchema, EveryTableIsInnodbComparingTextByteForByte) {
  mariadb::Statement tables(*mariadb_db,
                            "SELECT TABLE_NAME, ENGINE, TABLE_COLLATION FROM "
                            "information_schema.TABLES WHERE TABLE_SCHEMA = :database");
  tables.bind(":database", database_);
  int count = 0;
  while (tables.step() == mariadb::Statement::kRow) {
    ++count;
    EXPECT_EQ(tables.text(1) + " " + tables.text(2), "InnoDB utf8mb4_nopad_bin") << tables.text(0);
  }
  EXPECT_EQ(count, 11);
  // Keys that SQLite tells apart MariaDB does too: case, and trailing spaces.
  mariadb::Statement insert(*mariadb_db,
                            "INSERT INTO project_host (host_id, project) VALUES (1, :project)");
  for (const char* project : {"einstein", "Einstein", "einstein ", "einstein  "}) {
    EXPECT_EQ(insert.bind(":project", project).run(), Status()) << project;
  }
}

// The comparison itself: a column missing on either side shows as the line of that column.
TEST_F(MariadbSchema, AColumnMissingOnOneSideShows) {
  const std::string sqlite_gpu = sqlite_shapes(*sqlite_db).at("gpu");
  const std::string line = "column clock_mhz integer\n";
  const size_t at = sqlite_gpu.find(line);
  ASSERT_NE(at, std::string::npos) << sqlite_gpu;
  const std::string without = sqlite_gpu.substr(0, at) + sqlite_gpu.substr(at + line.size());

  ASSERT_EQ(mariadb_db->exec("ALTER TABLE gpu DROP COLUMN clock_mhz"), Status());
  EXPECT_EQ(mariadb_shapes(*mariadb_db, database_).at("gpu"), without);
  ASSERT_EQ(sqlite_db->exec("ALTER TABLE gpu DROP COLUMN clock_mhz"), SQLITE_OK);
  EXPECT_EQ(sqlite_shapes(*sqlite_db).at("gpu"), without);
}

}  // namespace
}  // namespace collector
