// Reading the marks of a stored open order over and over from a connection of the watch's own.
#include "stored_marks.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "db/database.h"
#include "db/sqlite.h"

namespace tav::test {
namespace {

using Clock = std::chrono::steady_clock;

// Gives an empty map for a table with no record, for text that does not parse (the parse returns a
// discarded value instead of throwing) and for an order without a cart array. Marks are keyed by
// name, so of two cart lines with one name the later one's mark stays.
std::map<std::string, std::string> marks_of(const std::optional<std::string>& record) {
  std::map<std::string, std::string> marks;
  if (!record) return marks;
  const nlohmann::json order = nlohmann::json::parse(*record, nullptr, false);
  if (!order.is_object() || !order.contains("cart") || !order["cart"].is_array()) return marks;
  for (const nlohmann::json& line : order["cart"]) {
    marks[line.value("name", std::string("?"))] = stored_mark(line.dump());
  }
  return marks;
}

// Narrower than the test in wait_decided and first_decided, which take every mark but "awaiting".
bool decided(const std::string& mark) { return mark == "printed" || mark == "not printed"; }

}  // namespace

// The order of the tests matters: a line with kitchenPending is awaiting whatever its value and
// whatever other flags it holds, and a line with none of the three keys counts as printed.
std::string stored_mark(const std::string& line_json) {
  const nlohmann::json line = nlohmann::json::parse(line_json, nullptr, false);
  if (!line.is_object()) return "?";
  if (line.contains("kitchenPending")) return "awaiting";
  if (line.value("kitchenFailed", false)) return "not printed";
  if (line.value("kitchenUnconfirmed", false)) return "unconfirmed";
  return "printed";
}

std::vector<std::string> marks_gone_back(const std::vector<StoredMarks>& changes) {
  std::vector<std::string> back;
  std::map<std::string, std::string> decided_marks;
  const Clock::time_point start = changes.empty() ? Clock::now() : changes.front().seen;
  for (const StoredMarks& change : changes) {
    // Compared before this change's own marks are taken in. A line printed at 0 ms, awaiting at
    // 120 and printed at 300 gives one entry, "printed -> awaiting at 120 ms". An undecided mark
    // does not replace the remembered one, so it is reported again at each further change that
    // still shows it.
    for (const auto& [line, mark] : decided_marks) {
      auto now = change.marks.find(line);
      // A line that left the record (paid, say) has gone, not gone back.
      if (now == change.marks.end() || now->second == mark) continue;
      const double at = std::chrono::duration<double, std::milli>(change.seen - start).count();
      back.push_back(line + ": " + mark + " -> " + now->second + " at " +
                     std::to_string(static_cast<int>(at)) + " ms");
    }
    for (const auto& [line, mark] : change.marks) {
      if (decided(mark)) decided_marks[line] = mark;
    }
  }
  return back;
}

// The thread starts in the initialiser list and uses the other members at once, so thread_ must
// stay the last one declared in the class.
StoredMarksWatch::StoredMarksWatch(std::filesystem::path file, std::string table_id)
    : file_(std::move(file)), table_id_(std::move(table_id)), thread_([this] { watch(); }) {}

StoredMarksWatch::~StoredMarksWatch() {
  stop_ = true;
  thread_.join();
}

std::vector<StoredMarks> StoredMarksWatch::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

// Polls every 5 ms and drops the lock before sleeping, so that the watching thread can append. A
// line missing from the latest record keeps the wait going.
bool StoredMarksWatch::wait_decided(const std::vector<std::string>& lines,
                                    std::chrono::milliseconds limit) const {
  for (auto until = Clock::now() + limit; Clock::now() < until;) {
    {
      std::lock_guard lock(mutex_);
      if (!changes_.empty()) {
        const auto& marks = changes_.back().marks;
        bool all = true;
        for (const std::string& line : lines) {
          auto mark = marks.find(line);
          all = all && mark != marks.end() && mark->second != "awaiting";
        }
        if (all) return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// If the database cannot be opened or the query prepared, the thread ends with no reads and no
// changes, and wait_decided runs to its limit.
void StoredMarksWatch::watch() {
  auto conn = db::open_database_file(file_);
  if (!conn.ok()) return;
  auto st = db::Statement::prepare(*conn, "SELECT order_data FROM open_orders WHERE table_id = ?1");
  if (!st.ok()) return;
  // The outer optional is empty until the first read, the inner one when the table has no row, so
  // a first read that finds no record is still kept as a change.
  std::optional<std::optional<std::string>> last;
  while (!stop_) {
    // A reset clears the binding too.
    if (!st->bind(1, table_id_).ok()) return;
    // Each read is a transaction of its own, so it sees the latest commit of the program's
    // write-ahead log; a pause of a fifth of a millisecond leaves the machine its cores.
    auto row = st->step();
    const Clock::time_point seen = Clock::now();
    if (row.ok()) {
      std::optional<std::string> text;
      if (*row) {
        if (auto t = st->get_text(0); t.ok()) text = *t;
      }
      ++reads_;
      // The whole text is compared, so two successive changes may carry the same marks.
      if (!last || *last != text) {
        last = text;
        std::lock_guard lock(mutex_);
        changes_.push_back({seen, marks_of(text)});
      }
    }
    st->reset();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

WatchedSend watch_send(TillRun& run, const KillRun& kills, std::chrono::milliseconds cocina_hold,
                       std::chrono::milliseconds barra_hold, std::chrono::milliseconds after) {
  using namespace std::chrono_literals;
  WatchedSend sent;
  for (const TillStep& s : kills.order) {
    if (sent.failure = run.play(s); !sent.failure.empty()) return sent;
  }
  // Counted before the click, so that a ticket is waited for below only if this send started one.
  const int cocina_started = run.cocina().started(), barra_started = run.barra().started();
  // Held from before the click, so that the program finds the hold; timed from it.
  if (cocina_hold > 0ms) run.cocina().hold_connections(30s);
  if (barra_hold > 0ms) run.barra().hold_connections(30s);
  {
    // This block ends the watch before the record is deleted, or the deletion would show as a
    // change.
    StoredMarksWatch watch(run.database(), kills.table_id);
    Clock::time_point clicked;
    if (sent.failure = run.play(kills.send, &clicked); !sent.failure.empty()) return sent;
    // Replaces the 30 s hold with one timed from the click; a hold of zero ends at the click
    // itself.
    run.cocina().hold_connections_until(clicked + cocina_hold);
    run.barra().hold_connections_until(clicked + barra_hold);
    if (!watch.wait_decided({kCocinaItem, kBarraItem}, 15s)) {
      sent.failure = "the lines were not stored decided within 15 s of the click (" +
                     std::to_string(watch.reads()) + " reads)";
      // On a timeout the stored orders are added to the message, and the run still goes on to the
      // clean-up below.
      auto conn = db::open_database_file(run.database());
      if (conn.ok()) {
        auto st = db::Statement::prepare(*conn, "SELECT table_id, order_data FROM open_orders");
        while (st.ok()) {
          auto row = st->step();
          if (!row.ok() || !*row) break;
          sent.failure += "; " + *st->get_text(0) + ": " + *st->get_text(1);
        }
      }
    }
    std::this_thread::sleep_for(after);
    sent.changes = watch.changes();
    sent.reads = watch.reads();
  }
  if (run.cocina().started() > cocina_started) sent.cocina = run.cocina().next_timed_ticket(5s);
  if (run.barra().started() > barra_started) sent.barra = run.barra().next_timed_ticket(5s);
  // Drops further tickets, so that the next send does not take them for its own.
  while (run.cocina().next_timed_ticket(0ms)) {
  }
  while (run.barra().next_timed_ticket(0ms)) {
  }
  // Stopped before the delete, so that the program cannot write the record back.
  run.kill_program();
  {
    auto conn = db::open_database_file(run.database());
    if (!conn.ok() || !conn->exec("DELETE FROM open_orders").ok()) {
      if (sent.failure.empty()) sent.failure = "the table's record could not be removed";
      return sent;
    }
  }
  // Started again even after a failure, whose message is kept over a later one.
  if (std::string started = run.start_program(); !started.empty() && sent.failure.empty()) {
    sent.failure = started;
  }
  return sent;
}

std::optional<Clock::time_point> first_decided(const std::vector<StoredMarks>& changes,
                                               const std::string& line) {
  for (const StoredMarks& change : changes) {
    auto mark = change.marks.find(line);
    if (mark != change.marks.end() && mark->second != "awaiting") return change.seen;
  }
  return std::nullopt;
}

}  // namespace tav::test
