// SQLite wrapper.
#include "db/sqlite.h"

#include <limits>
#include <utility>

#include "platform/utf8.h"

namespace tav::db {

// Owns SQLite's raw handles and turns its return codes into Results carrying SQLite's message. A
// Connection opens the database, and a Statement prepared on it is bound, stepped and read column
// by column. The Statement keeps the raw connection handle, without owning it, to fetch error
// texts. A Transaction points at its Connection, which must stay in place until the Transaction
// ends. Closing uses sqlite3_close_v2, which puts off the real close until the remaining
// statements are finalized.
Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

Connection& Connection::operator=(Connection&& o) noexcept {
  // Without this test, a self-assignment would close the handle and then lose it.
  if (this != &o) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. Its message lives in that
    // handle, so it is copied before the close; without a handle only the code's general text is
    // left.
    std::string msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (db != nullptr) sqlite3_close_v2(db);
    return Error(msg);
  }
  return Connection(db);
}

// Statements that ran before the failing one keep their effect unless the caller has a transaction
// open.
Result<void> Connection::exec(const char* sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err != nullptr ? err : sqlite3_errmsg(db_);
    // The message was allocated by SQLite and is freed once copied; freeing null does nothing.
    sqlite3_free(err);
    return Error(msg);
  }
  return {};
}

std::string Connection::last_error() const { return sqlite3_errmsg(db_); }
int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }
// True when no transaction is open. The rollback paths test it, since SQLite may already have
// ended the transaction after an error.
bool Connection::autocommit() const { return sqlite3_get_autocommit(db_) != 0; }

std::string_view column_type_name(ColumnType t) {
  switch (t) {
    case ColumnType::Integer:
      return "Integer";
    case ColumnType::Real:
      return "Real";
    case ColumnType::Text:
      return "Text";
    case ColumnType::Blob:
      return "Blob";
    case ColumnType::Null:
      return "Null";
  }
  return "Null";
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// Finalizes the statement held so far, so assigning an empty Statement is a way to release a query
// early.
Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    stmt_ = o.stmt_;
    db_ = o.db_;
    o.stmt_ = nullptr;
  }
  return *this;
}

Result<Statement> Statement::prepare(const Connection& conn, std::string_view sql) {
  Statement s;
  s.db_ = conn.raw();
  int rc =
      sqlite3_prepare_v2(conn.raw(), sql.data(), static_cast<int>(sql.size()), &s.stmt_, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(conn.raw());
    // A statement refused for its text (missing table or column, syntax) names where.
    int offset = sqlite3_error_offset(conn.raw());
    // The low byte of an extended code is the primary code, and the offset is -1 when no place in
    // the text is known. "SELECT x FROM items" without a column x gives "no such column: x in
    // SELECT x FROM items at offset 7".
    if ((sqlite3_extended_errcode(conn.raw()) & 0xFF) == SQLITE_ERROR && offset >= 0) {
      msg += " in " + std::string(sql) + " at offset " + std::to_string(offset);
    }
    return Error(msg);
  }
  return s;
}

namespace {
// Must follow the bind directly: the next SQLite call on the connection may replace the message.
Result<void> check_bind(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) return Error(sqlite3_errmsg(db));
  return {};
}
}  // namespace

Result<void> Statement::bind(int index, int64_t value) {
  return check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
}
Result<void> Statement::bind(int index, double value) {
  return check_bind(db_, sqlite3_bind_double(stmt_, index, value));
}
Result<void> Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away before
  // the step.
  return check_bind(db_, sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                                             SQLITE_TRANSIENT, SQLITE_UTF8));
}
Result<void> Statement::bind_null(int index) {
  return check_bind(db_, sqlite3_bind_null(stmt_, index));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error(sqlite3_errmsg(db_));
}

Result<void> Statement::run() {
  for (;;) {
    bool row = TRY(step());
    if (!row) return {};
  }
}

// sqlite3_reset keeps the bound values, so they are cleared separately and any parameter not bound
// again is NULL. Its return code only repeats the error of the last step.
void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
  const char* n = sqlite3_column_name(stmt_, index);
  return n != nullptr ? n : "";
}

// The getters ask for the type before reading the value, because SQLite leaves the type undefined
// after a read has converted it.
ColumnType Statement::column_type(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Real;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

Error Statement::type_error(int index) const {
  return Error("Invalid column type " + std::string(column_type_name(column_type(index))) +
               " at index: " + std::to_string(index) + ", name: " + column_name(index));
}

Result<int64_t> Statement::get_i64(int index) const {
  // SQLite itself would convert silently, reading NULL as 0 and the text '12abc' as 12.
  if (column_type(index) != ColumnType::Integer) return type_error(index);
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, index));
}

Result<int32_t> Statement::get_i32(int index) const {
  int64_t v = TRY(get_i64(index));
  // 2147483647 passes, while 2147483648 is an error instead of wrapping to a negative number.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    return Error("Integer " + std::to_string(v) + " out of range at index " +
                 std::to_string(index));
  }
  return static_cast<int32_t>(v);
}

Result<double> Statement::get_f64(int index) const {
  ColumnType t = column_type(index);
  if (t == ColumnType::Real) return sqlite3_column_double(stmt_, index);
  // Integers beyond 2^53 may be rounded here, as a double cannot hold each of them.
  if (t == ColumnType::Integer) return static_cast<double>(sqlite3_column_int64(stmt_, index));
  return type_error(index);
}

Result<std::string> Statement::get_text(int index) const {
  if (column_type(index) != ColumnType::Text) return type_error(index);
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The byte count is asked for after sqlite3_column_text, so that it measures the UTF-8 form just
  // produced; using it also keeps zero bytes inside the text.
  std::string s(p != nullptr ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, index)));
  // SQLite stores text without checking its encoding, so bad bytes can come back from a TEXT
  // column.
  if (!platform::is_valid_utf8(s)) {
    return Error("Conversion error from type Text at index: " + std::to_string(index) +
                 ", invalid utf-8 sequence");
  }
  return s;
}

// NULL is a success holding an empty optional, while any other wrong type is still an error. The
// three reads below follow the same rule.
Result<std::optional<int64_t>> Statement::get_opt_i64(int index) const {
  if (column_type(index) == ColumnType::Null) return std::optional<int64_t>();
  return std::optional<int64_t>(TRY(get_i64(index)));
}
Result<std::optional<int32_t>> Statement::get_opt_i32(int index) const {
  if (column_type(index) == ColumnType::Null) return std::optional<int32_t>();
  return std::optional<int32_t>(TRY(get_i32(index)));
}
Result<std::optional<double>> Statement::get_opt_f64(int index) const {
  if (column_type(index) == ColumnType::Null) return std::optional<double>();
  return std::optional<double>(TRY(get_f64(index)));
}
Result<std::optional<std::string>> Statement::get_opt_text(int index) const {
  if (column_type(index) == ColumnType::Null) return std::optional<std::string>();
  return std::optional<std::string>(TRY(get_text(index)));
}

// SQLite does not nest transactions, so this fails when one is already open on the connection.
Result<Transaction> Transaction::begin(Connection& conn) {
  TRY(conn.exec("BEGIN IMMEDIATE"));
  return Transaction(conn);
}

Transaction::~Transaction() {
  // conn_ is null after commit or a move, which leaves nothing to undo here.
  if (conn_ != nullptr && !conn_->autocommit()) (void)conn_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
  // Cleared first, so the destructor stays out whatever the outcome; commit may therefore be
  // called only once.
  Connection* conn = std::exchange(conn_, nullptr);
  if (auto r = conn->exec("COMMIT"); !r) {
    // A busy database can refuse the COMMIT and keep the transaction open. r already holds its own
    // copy of the message, so the ROLLBACK cannot overwrite it.
    if (!conn->autocommit()) (void)conn->exec("ROLLBACK");
    return r;
  }
  return {};
}

}  // namespace tav::db
