// A process-wide budget for the memory that print bodies, picture downloads and decodes in
// flight take.
#include "pictures/decode_budget.h"

#include <algorithm>
#include <utility>

namespace tav::pictures {
namespace {

constexpr const char* kNoBudget = "no picture memory budget";
constexpr const char* kNoRoomInTime = "no room in the picture memory budget in time";
constexpr const char* kNeverRoom =
    "no room in the picture memory budget: all of it is held by pictures that wait for more";

}  // namespace

DecodeBudget::Share::Share(Share&& o) noexcept
    : budget_(std::exchange(o.budget_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}

DecodeBudget::Share& DecodeBudget::Share::operator=(Share&& o) noexcept {
  if (this != &o) {
    give_back_to(0);
    budget_ = std::exchange(o.budget_, nullptr);
    bytes_ = std::exchange(o.bytes_, 0);
  }
  return *this;
}

bool DecodeBudget::Share::grow_now(size_t more) {
  return budget_ != nullptr && budget_->grow_now(*this, more);
}

Result<void> DecodeBudget::Share::grow(size_t more, Clock::time_point deadline, Waiting waiting) {
  if (budget_ == nullptr) return Error(kNoBudget);
  return budget_->wait_to_grow(*this, more, deadline, waiting);
}

void DecodeBudget::Share::give_back_to(size_t bytes) {
  if (budget_ != nullptr && bytes < bytes_) budget_->give_back(*this, bytes);
}

bool DecodeBudget::grow_now(Share& share, size_t more) {
  std::lock_guard lock(mutex_);
  // It would wait behind every waiter of its kind and of the kind before it.
  const bool growing = share.bytes_ > 0;
  const bool passes = std::any_of(line_.begin(), line_.end(), [growing](const Waiter& w) {
    return w.verdict == Waiter::Verdict::Waits && (w.growing || !growing);
  });
  if (passes || !can_go(Waiter{share.bytes_, more, growing})) return false;
  in_flight_ += more;
  share.bytes_ += more;
  return true;
}

Result<void> DecodeBudget::wait_to_grow(Share& share, size_t more, Clock::time_point deadline,
                                        Waiting waiting) {
  std::unique_lock lock(mutex_);
  if (waiting == Waiting::LettingGo) {
    in_flight_ -= share.bytes_;
    more += std::exchange(share.bytes_, 0);
  }
  const Waiter w{share.bytes_, more, share.bytes_ > 0 || waiting == Waiting::LettingGo};
  const auto at = w.growing ? std::find_if(line_.begin(), line_.end(),
                                           [](const Waiter& x) { return !x.growing; })
                            : line_.end();
  const auto me = line_.insert(at, w);
  held_by_waiters_ += w.held;
  serve_line();
  cv_.notify_all();
  auto decided = [&] { return me->verdict != Waiter::Verdict::Waits; };
  if (deadline == Clock::time_point::max()) {
    cv_.wait(lock, decided);
  } else {
    cv_.wait_until(lock, deadline, decided);
  }
  const Waiter::Verdict verdict = me->verdict;
  line_.erase(me);
  if (verdict == Waiter::Verdict::Goes) {
    share.bytes_ += more;
    return success();
  }
  if (verdict == Waiter::Verdict::Refused) return Error(kNeverRoom);
  // Out of time: without it the next in line may go, or the rest be stuck.
  held_by_waiters_ -= w.held;
  serve_line();
  lock.unlock();
  cv_.notify_all();
  return Error(kNoRoomInTime);
}

void DecodeBudget::give_back(Share& share, size_t keep) {
  {
    std::lock_guard lock(mutex_);
    in_flight_ -= share.bytes_ - keep;
    share.bytes_ = keep;
    if (line_.empty()) return;
    serve_line();
  }
  cv_.notify_all();
}

bool DecodeBudget::can_go(const Waiter& w) const {
  const bool fits = in_flight_ <= capacity_ && w.more <= capacity_ - in_flight_;
  return fits || in_flight_ == w.held;
}

void DecodeBudget::grant(Waiter& w) {
  in_flight_ += w.more;
  held_by_waiters_ -= w.held;
  w.verdict = Waiter::Verdict::Goes;
}

void DecodeBudget::serve_line() {
  auto first_that = [this](auto&& holds) -> Waiter* {
    for (Waiter& w : line_) {
      if (w.verdict == Waiter::Verdict::Waits && holds(w)) return &w;
    }
    return nullptr;
  };
  for (;;) {
    Waiter* first = first_that([](const Waiter&) { return true; });
    if (first == nullptr) return;
    if (can_go(*first)) {
      grant(*first);
      continue;
    }
    // Memory that no waiter holds comes back in time: the line keeps its order.
    if (in_flight_ != held_by_waiters_) return;
    // Only the waiters hold memory, so the first can go only once one of them has. One that
    // can go now passes nobody who could, and what it gives back when done lets the others on.
    if (Waiter* goes = first_that([this](const Waiter& w) { return can_go(w); })) {
      grant(*goes);
      continue;
    }
    // None of them ever can. Only what a holder gives back can let the others on; until the
    // refused one has given it back the others wait, as its share is no waiter's any more.
    if (Waiter* refused = first_that([](const Waiter& w) { return w.held > 0; })) {
      refused->verdict = Waiter::Verdict::Refused;
      held_by_waiters_ -= refused->held;
    }
    return;
  }
}

size_t DecodeBudget::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

size_t DecodeBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(line_.begin(), line_.end(), [](const Waiter& w) {
    return w.verdict == Waiter::Verdict::Waits;
  }));
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(kDecodeBudgetBytes);
  return budget;
}

}  // namespace tav::pictures
