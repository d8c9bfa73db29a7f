// DbHandle: the one shared database connection behind one lock with a poisoned mark.
#pragma once

#include <exception>
#include <memory>
#include <mutex>

#include "db/sqlite.h"
#include "platform/result.h"

namespace tav::db {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

struct DbHandleState {
  explicit DbHandleState(Connection c) : conn(std::move(c)) {}
  std::mutex mutex;
  bool poisoned = false;  // guarded by mutex
  Connection conn;
};

// Copies are cheap and share the connection and the lock. The connection is opened without
// SQLite's own mutex, so this lock is the only serialisation of its use.
class DbHandle {
 public:
  explicit DbHandle(Connection conn);

  // Exclusive use of the connection for as long as the guard lives. An exception that leaves
  // the guard's scope marks the handle poisoned; from then on every lock() fails at once.
  class Guard {
   public:
    Guard(Guard&& o) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    Connection& conn() { return state_->conn; }
    Connection* operator->() { return &state_->conn; }

   private:
    friend class DbHandle;
    explicit Guard(std::shared_ptr<DbHandleState> s);
    std::shared_ptr<DbHandleState> state_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_at_lock_;
  };

  // Waits without time-out for the lock. Fails with kPoisonedLock when the mark is set.
  Result<Guard> lock() const;

  bool poisoned() const;

 private:
  std::shared_ptr<DbHandleState> state_;
};

// Runs a locked operation and turns a fault thrown inside it into its error here, outside the
// guard's scope, so the guard still sees the unwinding and marks the handle poisoned.
template <class F>
auto within_boundary(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

}  // namespace tav::db
