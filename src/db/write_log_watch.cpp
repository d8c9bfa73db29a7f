// A timer on the runtime that empties a log left past its limit.
#include "db/write_log_watch.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "db/write_log.h"

namespace tav::db {
namespace {

class Watch : public std::enable_shared_from_this<Watch> {
 public:
  Watch(platform::Runtime& runtime, DbHandle db, std::filesystem::path log)
      : runtime_(runtime), timer_(runtime.io()), db_(std::move(db)), log_(std::move(log)) {}

  void arm() {
    timer_.expires_after(kWriteLogWatchPeriod);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->look();
    });
  }

 private:
  void look() {
    std::error_code ec;
    const auto size = std::filesystem::file_size(log_, ec);
    if (ec || static_cast<int64_t>(size) <= kWriteLogLimit) return arm();
    // The lock may be held for a whole catalogue push: waited for off the io threads.
    runtime_.blocking().submit([self = shared_from_this()] {
      if (auto guard = self->db_.lock(); guard.ok()) (void)empty_write_log(guard->conn());
      boost::asio::post(self->timer_.get_executor(), [self] { self->arm(); });
    });
  }

  platform::Runtime& runtime_;
  boost::asio::steady_timer timer_;
  DbHandle db_;
  std::filesystem::path log_;
};

}  // namespace

void watch_write_log(platform::Runtime& runtime, const DbHandle& db) {
  std::string log;
  {
    auto guard = db.lock();
    if (!guard.ok()) return;
    const char* file = sqlite3_db_filename(guard->conn().raw(), "main");
    if (file == nullptr || *file == '\0') return;  // in memory: no log
    log = sqlite3_filename_wal(file);
  }
  std::make_shared<Watch>(runtime, db, std::move(log))->arm();
}

}  // namespace tav::db
