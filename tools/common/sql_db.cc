/*
 * Chooses the adapter by the form of the database argument, and holds the helpers that trim SQL
 * from a message and test a query for rows.
 */
#include "tools/common/sql_db.h"

#include "tools/common/mariadb_url.h"
#include "tools/common/sql_adapters.h"

namespace collector::sql {

Status without_sql(const Status& status, std::string_view sql) {
  // For "SELECT 1" the suffix is 10 characters, so a 30-character message ending in it keeps its
  // first 20.
  const std::string suffix = ": " + std::string(sql);
  const std::string& message = status.message();
  if (message.size() > suffix.size() &&
      message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return Status(status.code(), message.substr(0, message.size() - suffix.size()));
  }
  return status;
}

// Steps on to the end, so a failure after the first row is still returned, with *found already
// true.
Status has_row(Statement& statement, bool* found) {
  *found = false;
  Statement::Step step;
  while ((step = statement.step()) == Statement::Step::kRow) *found = true;
  return step == Statement::Step::kDone ? Status() : statement.error();
}

Status open_database(const std::string& db_argument, const std::string& defaults_file,
                     bool read_only, std::unique_ptr<Connection>* connection) {
  connection->reset();
  if (mariadb::is_mariadb_url(db_argument)) {
    return open_mariadb(db_argument, defaults_file, connection);
  }
  return open_sqlite(db_argument, read_only, connection);
}

}  // namespace collector::sql
