// Room in the database file for the pages a big transaction adds, taken before it commits.
#pragma once

#include <cstdint>

#include "db/sqlite.h"
#include "platform/result.h"

namespace tav::db {

// What a transaction took of the disk for its file; given back should the transaction fail.
struct FileRoom {
  int64_t size_before = -1;  // the file's size before; -1 when nothing was taken
};

// Inside a write transaction, just before its COMMIT: grows the database file to the size the
// transaction leaves it at. The commit puts the transaction's pages in the log, and the
// checkpoint after it copies them into the file: a disk with room for the log but not for the
// file's growth would take the commit and then stop the checkpoint half-way, and a log that can
// neither empty nor grow refuses every later write, paid bills included, until the disk grows.
// Fails with SQLite's text for a full disk ("database or disk is full") when the file system
// cannot give the file its size; the caller then rolls back and gives the room back.
Result<void> take_file_room(Connection& conn, FileRoom& room);

// take_file_room, then COMMIT: the commit's error, or the disk's when the file has no room.
Result<void> commit_with_file_room(Connection& conn, FileRoom& room);

// After the transaction that took `room` has been rolled back: the file back to its size
// before, or to the pages of a commit since, whichever is larger.
void give_back_file_room(Connection& conn, const FileRoom& room);

}  // namespace tav::db
