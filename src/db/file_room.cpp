// Growing the database file ahead of a commit, and shrinking it back when the commit fails.
#include "db/file_room.h"

#include <algorithm>

namespace tav::db {
namespace {

sqlite3_file* main_file(Connection& conn) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(conn.raw(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK) {
    return nullptr;
  }
  return file != nullptr && file->pMethods != nullptr ? file : nullptr;
}

Result<int64_t> pragma_number(Connection& conn, const char* sql) {
  auto stmt = TRY(Statement::prepare(conn, sql));
  if (!TRY(stmt.step())) return Error(std::string(sql) + " returned no row");
  return stmt.get_i64(0);
}

// The database's pages as this connection sees them: inside a transaction, with what it has
// written.
struct Pages {
  int64_t count = 0;
  int64_t size = 0;
  int64_t bytes() const { return count * size; }
};

Result<Pages> read_pages(Connection& conn) {
  return Pages{TRY(pragma_number(conn, "PRAGMA main.page_count")),
               TRY(pragma_number(conn, "PRAGMA main.page_size"))};
}

}  // namespace

Result<void> take_file_room(Connection& conn, FileRoom& room) {
  sqlite3_file* file = main_file(conn);
  if (file == nullptr) return {};  // an in-memory database has no file to grow
  sqlite3_int64 size = 0;
  if (int rc = file->pMethods->xFileSize(file, &size); rc != SQLITE_OK) {
    return Error(sqlite3_errstr(rc));
  }
  const Pages pages = TRY(read_pages(conn));
  sqlite3_int64 needed = pages.bytes();
  if (needed <= size) return {};
  room.size_before = size;
  // The size hint allocates the file's blocks only for a file given a chunk size; one page for a
  // chunk grows it to the transaction's pages exactly. Set back at once: SQLite rounds every
  // later truncation of the file up to the chunk.
  int chunk = static_cast<int>(pages.size);
  sqlite3_file_control(conn.raw(), "main", SQLITE_FCNTL_CHUNK_SIZE, &chunk);
  const int rc = sqlite3_file_control(conn.raw(), "main", SQLITE_FCNTL_SIZE_HINT, &needed);
  int no_chunk = 0;
  sqlite3_file_control(conn.raw(), "main", SQLITE_FCNTL_CHUNK_SIZE, &no_chunk);
  if (rc == SQLITE_OK) return {};
  // The hint fails on a write of the file's blocks: the file system had no room for them.
  return Error(sqlite3_errstr(rc == SQLITE_IOERR_WRITE ? SQLITE_FULL : rc));
}

Result<void> commit_with_file_room(Connection& conn, FileRoom& room) {
  TRY(take_file_room(conn, room));
  return conn.exec("COMMIT");
}

void give_back_file_room(Connection& conn, const FileRoom& room) {
  sqlite3_file* file = main_file(conn);
  if (room.size_before < 0 || file == nullptr || !conn.autocommit()) return;
  // Under a write lock of its own: no other process can commit meanwhile, and a checkpoint of
  // another process writes no page past the last commit's, which the file keeps.
  if (!conn.exec("BEGIN IMMEDIATE")) return;
  auto committed = read_pages(conn);
  sqlite3_int64 size = 0;
  if (committed && file->pMethods->xFileSize(file, &size) == SQLITE_OK) {
    const int64_t kept = std::max(room.size_before, committed->bytes());
    if (size > kept) (void)file->pMethods->xTruncate(file, kept);
  }
  (void)conn.exec("ROLLBACK");
}

}  // namespace tav::db
