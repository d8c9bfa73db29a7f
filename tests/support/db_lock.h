// A second SQLite connection on a database file, as another process would open it: it holds a
// lock for as long as it lives, and runs statements of its own. Link SQLite::SQLite3.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace tav::test {

class OtherConnection {
 public:
  explicit OtherConnection(const std::filesystem::path& db) {
    if (sqlite3_open_v2(db.c_str(), &conn_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << db << ": " << sqlite3_errmsg(conn_);
    }
  }
  ~OtherConnection() {
    if (!sqlite3_get_autocommit(conn_)) sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(conn_);
  }
  OtherConnection(const OtherConnection&) = delete;
  OtherConnection& operator=(const OtherConnection&) = delete;

  // Runs `sql`; a failure fails the test. "BEGIN EXCLUSIVE" keeps readers and writers out,
  // "BEGIN IMMEDIATE" writers only, until "ROLLBACK" or the end of this object.
  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(conn_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << (message != nullptr ? message : "?");
    }
    sqlite3_free(message);
  }

  // The first column of the first row of `sql`, as text ("" when there is none).
  std::string scalar(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(conn_, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3* conn_ = nullptr;
};

}  // namespace tav::test
