// The shared handle's lock and poisoned mark.
#include "db/db_handle.h"

namespace tav::db {

DbHandle::DbHandle(Connection conn) : state_(std::make_shared<DbHandleState>(std::move(conn))) {}

DbHandle::Guard::Guard(std::shared_ptr<DbHandleState> s)
    : state_(std::move(s)), lock_(state_->mutex), uncaught_at_lock_(std::uncaught_exceptions()) {}

DbHandle::Guard::Guard(Guard&& o) noexcept
    : state_(std::move(o.state_)),
      lock_(std::move(o.lock_)),
      uncaught_at_lock_(o.uncaught_at_lock_) {}

DbHandle::Guard::~Guard() {
  // Unwinding through a held lock means the operation was aborted half-way.
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_lock_) state_->poisoned = true;
}

Result<DbHandle::Guard> DbHandle::lock() const {
  Guard g(state_);
  if (state_->poisoned) return Error(kPoisonedLock);
  return g;
}

bool DbHandle::poisoned() const {
  std::lock_guard lock(state_->mutex);
  return state_->poisoned;
}

}  // namespace tav::db
