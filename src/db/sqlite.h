// A thin wrapper over SQLite's C API: a connection, prepared statements, strict column reads.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tav::db {

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection();
  Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens with the given SQLITE_OPEN_* flags; the error is SQLite's message.
  static Result<Connection> open(const std::string& path, int flags);

  sqlite3* raw() const { return db_; }
  bool is_open() const { return db_ != nullptr; }

  // Runs one or more statements without parameters, stopping at the first failure.
  Result<void> exec(const char* sql);
  std::string last_error() const;
  int64_t last_insert_rowid() const;
  int changes() const;
  bool autocommit() const;

 private:
  sqlite3* db_ = nullptr;
};

enum class ColumnType { Integer, Real, Text, Blob, Null };
std::string_view column_type_name(ColumnType t);  // "Integer", "Real", "Text", "Blob", "Null"

class Statement {
 public:
  Statement() = default;
  ~Statement();
  Statement(Statement&& o) noexcept : stmt_(o.stmt_), db_(o.db_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Prepares one statement; the error is SQLite's message, and for a statement refused for its
  // text also " in <sql> at offset <n>".
  static Result<Statement> prepare(const Connection& conn, std::string_view sql);

  // Parameters are numbered from 1, as ?1, ?2 ...
  Result<void> bind(int index, int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, const std::string& text) {
    return bind(index, std::string_view(text));
  }
  Result<void> bind_null(int index);
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind_null(index);
    return bind(index, *value);
  }

  // true: a row is ready; false: done. The error is SQLite's message.
  Result<bool> step();
  // Steps a statement that returns no rows (or ignores them) to completion.
  Result<void> run();
  void reset();

  int column_count() const;
  std::string column_name(int index) const;
  ColumnType column_type(int index) const;

  // Strict reads: the column's stored type must match (a real also accepts an integer).
  // Errors name the column: "Invalid column type Text at index: 2, name: synced".
  Result<int64_t> get_i64(int index) const;
  Result<int32_t> get_i32(int index) const;  // also fails outside the 32-bit range
  Result<double> get_f64(int index) const;
  Result<std::string> get_text(int index) const;  // TEXT that is valid UTF-8
  Result<std::optional<int64_t>> get_opt_i64(int index) const;
  Result<std::optional<int32_t>> get_opt_i32(int index) const;
  Result<std::optional<double>> get_opt_f64(int index) const;
  Result<std::optional<std::string>> get_opt_text(int index) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  Error type_error(int index) const;
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
};

// One write transaction on a connection, begun IMMEDIATE so that the write lock is taken at
// the start rather than at the first write. Rolls back unless committed, also when an
// exception unwinds through it: the shared connection never stays inside a transaction.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& conn);
  Transaction(Transaction&& o) noexcept : conn_(o.conn_) { o.conn_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // On failure the transaction is rolled back and the error is the commit's.
  Result<void> commit();

 private:
  explicit Transaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

}  // namespace tav::db
