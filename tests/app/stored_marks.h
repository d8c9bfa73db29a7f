// The kitchen marks of one table's stored open order as they change: a thread of its own reads
// the record back to back from the database file, while the program writes it, and keeps each
// line's mark every time the record changes, with the moment it was seen.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_printer.h"
#include "till_run.h"

namespace tav::test {

// What a stored line says of its kitchen ticket: "awaiting", "printed", "not printed" or
// "unconfirmed".
std::string stored_mark(const std::string& line_json);

// One read of the record that differed from the read before it: each line's mark by its name
// (empty when the table had no record).
struct StoredMarks {
  std::chrono::steady_clock::time_point seen;
  std::map<std::string, std::string> marks;
};

// The changes in which a line that was stored printed or not printed came back with another
// mark, each as "<line>: <mark> -> <mark> at <ms> ms"; empty when none did.
std::vector<std::string> marks_gone_back(const std::vector<StoredMarks>& changes);

class StoredMarksWatch {
 public:
  StoredMarksWatch(std::filesystem::path file, std::string table_id);
  ~StoredMarksWatch();
  StoredMarksWatch(const StoredMarksWatch&) = delete;
  StoredMarksWatch& operator=(const StoredMarksWatch&) = delete;

  // Every change seen so far, the first read included; a read that failed (the file being
  // created, say) counts as none.
  std::vector<StoredMarks> changes() const;
  // Waits until the latest read holds every one of `lines` and none of them awaits its ticket;
  // false after `limit`.
  bool wait_decided(const std::vector<std::string>& lines, std::chrono::milliseconds limit) const;
  // How many reads were made, to tell how finely the record was watched.
  long reads() const { return reads_.load(); }

 private:
  void watch();

  std::filesystem::path file_;
  std::string table_id_;
  mutable std::mutex mutex_;
  std::vector<StoredMarks> changes_;
  std::atomic<bool> stop_{false};
  std::atomic<long> reads_{0};
  std::thread thread_;
};

// One send of the two lines of `kills` watched from before the click on "Enviar": each printer
// answers no connection until its hold after the click (its ticket then comes at the program's
// next try, a second after its first), and the watch goes on `after` both lines are stored
// decided, so that a write that puts an older copy back is seen. The program is then stopped
// and the table's record removed, so that the next send starts on a free table.
struct WatchedSend {
  std::string failure;  // empty when the send ran its course
  std::vector<StoredMarks> changes;
  std::optional<FakePrinter::Ticket> cocina, barra;
  long reads = 0;
};
WatchedSend watch_send(TillRun& run, const KillRun& kills, std::chrono::milliseconds cocina_hold,
                       std::chrono::milliseconds barra_hold,
                       std::chrono::milliseconds after = std::chrono::milliseconds(600));

// When the line first shows in `changes` with a mark other than "awaiting".
std::optional<std::chrono::steady_clock::time_point> first_decided(
    const std::vector<StoredMarks>& changes, const std::string& line);

}  // namespace tav::test
