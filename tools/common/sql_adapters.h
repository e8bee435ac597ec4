// What the two adapters of sql_db.h share: the opening of each kind of database, a transaction
// of either wrapper behind the one interface, and a failure's message without its SQL.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "tools/common/sql_db.h"

namespace collector::sql {

Status open_sqlite(const std::string& path, bool read_only,
                   std::unique_ptr<Connection>* connection);
Status open_mariadb(const std::string& url, const std::string& defaults_file,
                    std::unique_ptr<Connection>* connection);

// The wrappers say which SQL failed to prepare after the database's message: a reader's message
// is the database's alone, one short line.
Status without_sql(const Status& status, std::string_view sql);

// Whether the statement returns a row: ok, or why it failed.
Status has_row(Statement& statement, bool* found);

// Either wrapper's Statement (sqlite::Statement, mariadb::Statement), alike in their binding by
// name and their columns; each adapter says how a step ends.
template <typename WrappedStatement>
class StatementOf : public Statement {
 public:
  template <typename... Arguments>
  explicit StatementOf(Arguments&&... arguments)
      : statement_(std::forward<Arguments>(arguments)...) {}

  using Statement::bind;
  Statement& bind(const char* name, int64_t value) override {
    statement_.bind(name, value);
    return *this;
  }
  Statement& bind(const char* name, double value) override {
    statement_.bind(name, value);
    return *this;
  }
  Statement& bind(const char* name, std::string_view value) override {
    statement_.bind(name, value);
    return *this;
  }
  Statement& bind_null(const char* name) override {
    statement_.bind_null(name);
    return *this;
  }
  const Status& error() const override { return error_; }
  void reset() override {
    statement_.reset();
    error_ = Status();
  }

  int64_t integer(int column) const override { return statement_.integer(column); }
  double real(int column) const override { return statement_.real(column); }
  std::string text(int column) const override { return statement_.text(column); }
  bool is_null(int column) const override { return statement_.is_null(column); }
  int columns() const override { return statement_.columns(); }
  std::string column_name(int column) const override { return statement_.column_name(column); }
  const Status& prepared() const override { return statement_.prepared(); }

 protected:
  Step fail(Status why) {
    error_ = std::move(why);
    return Step::kError;
  }

  WrappedStatement statement_;
  Status error_;
};

// Either wrapper's Transaction (sqlite::Transaction, mariadb::Transaction), alike in shape.
template <typename WrappedTransaction>
class TransactionOf : public Transaction {
 public:
  explicit TransactionOf(WrappedTransaction transaction) : transaction_(std::move(transaction)) {}
  const Status& began() const override { return transaction_.began(); }
  Status commit() override { return transaction_.commit(); }
  void rollback() override { transaction_.rollback(); }

 private:
  WrappedTransaction transaction_;
};

}  // namespace collector::sql
