// A process-wide budget for the memory that picture downloads and decodes in flight take.
#include "pictures/decode_budget.h"

#include <functional>
#include <utility>

namespace tav::pictures {
namespace {

constexpr const char* kNoRoomInTime = "no room in the picture memory budget in time";
constexpr const char* kNeverRoom =
    "no room in the picture memory budget: all of it is held by pictures that wait for more";

}  // namespace

DecodeBudget::Reservation::Reservation(Reservation&& o) noexcept
    : budget_(std::exchange(o.budget_, nullptr)), bytes_(std::exchange(o.bytes_, 0)) {}

DecodeBudget::Reservation& DecodeBudget::Reservation::operator=(Reservation&& o) noexcept {
  if (this != &o) {
    release();
    budget_ = std::exchange(o.budget_, nullptr);
    bytes_ = std::exchange(o.bytes_, 0);
  }
  return *this;
}

void DecodeBudget::Reservation::release() {
  if (budget_ != nullptr) std::exchange(budget_, nullptr)->give_back(std::exchange(bytes_, 0));
}

void DecodeBudget::Reservation::shrink_to(size_t bytes) {
  if (budget_ == nullptr || bytes >= bytes_) return;
  budget_->give_back(bytes_ - bytes);
  bytes_ = bytes;
}

DecodeBudget::Reservation DecodeBudget::reserve(size_t bytes) {
  Reservation share;
  // A new share is never refused: alone, it goes ahead whatever its size.
  (void)wait_to_grow(share, bytes, Clock::time_point::max());
  return share;
}

std::optional<DecodeBudget::Reservation> DecodeBudget::reserve_until(size_t bytes,
                                                                     Clock::time_point deadline) {
  Reservation share;
  if (!wait_to_grow(share, bytes, deadline).ok()) return std::nullopt;
  return share;
}

Result<void> DecodeBudget::grow_until(Reservation& share, size_t more, Clock::time_point deadline) {
  return wait_to_grow(share, more, deadline);
}

bool DecodeBudget::try_grow(Reservation& share, size_t more) {
  std::lock_guard lock(mutex_);
  // Those already waiting come first.
  if (!growing_.empty() || (share.bytes_ == 0 && !fresh_.empty())) return false;
  const Waiter w{share.bytes_, more};
  if (!fits(w) && in_flight_ != w.held) return false;
  in_flight_ += more;
  share.budget_ = this;
  share.bytes_ += more;
  return true;
}

Result<void> DecodeBudget::grow_letting_go_until(Reservation& share, size_t more,
                                                 Clock::time_point deadline) {
  if (try_grow(share, more)) return success();
  const size_t whole = share.bytes_ + more;
  share.release();
  return wait_to_grow(share, whole, deadline, true);
}

Result<void> DecodeBudget::wait_to_grow(Reservation& share, size_t more, Clock::time_point deadline,
                                        bool with_growing) {
  std::unique_lock lock(mutex_);
  const size_t held = share.bytes_;
  std::list<Waiter>& line = held > 0 || with_growing ? growing_ : fresh_;
  const auto me = line.insert(line.end(), Waiter{held, more});
  held_by_waiters_ += held;
  Turn turn = Turn::Wait;
  auto decided = [&] {
    turn = turn_of(*me);
    return turn != Turn::Wait;
  };
  // A share that waits to grow may leave the first in line with nothing that will come back.
  if (held > 0) cv_.notify_all();
  bool in_time = true;
  if (deadline == Clock::time_point::max()) {
    cv_.wait(lock, decided);
  } else {
    in_time = cv_.wait_until(lock, deadline, decided);
  }
  line.erase(me);
  held_by_waiters_ -= held;
  if (in_time && turn == Turn::Go) {
    in_flight_ += more;
    share.budget_ = this;
    share.bytes_ += more;
  }
  lock.unlock();
  // The next in line may fit beside this one, or now be the one that can never be served.
  cv_.notify_all();
  if (!in_time) return Error(kNoRoomInTime);
  if (turn == Turn::Never) return Error(kNeverRoom);
  return success();
}

const DecodeBudget::Waiter* DecodeBudget::first_in_line(
    const std::function<bool(const Waiter&)>& which) const {
  for (const std::list<Waiter>* line : {&growing_, &fresh_}) {
    for (const Waiter& w : *line) {
      if (which(w)) return &w;
    }
  }
  return nullptr;
}

bool DecodeBudget::fits(const Waiter& w) const {
  return in_flight_ <= capacity_ && w.more <= capacity_ - in_flight_;
}

// Alone: nothing in flight but its own share.
bool DecodeBudget::can_go(const Waiter& w) const { return fits(w) || in_flight_ == w.held; }

DecodeBudget::Turn DecodeBudget::turn_of(const Waiter& w) const {
  const Waiter* first = first_in_line([](const Waiter&) { return true; });
  if (first == &w && can_go(w)) return Turn::Go;
  // Memory that no waiter holds comes back in time: the line keeps its order.
  if (in_flight_ != held_by_waiters_) return Turn::Wait;
  // Only the waiters hold memory, so the first can go only once one of them has. One that
  // can go now passes nobody who could, and what it gives back when done lets the others on.
  const Waiter* goes = first_in_line([this](const Waiter& x) { return can_go(x); });
  if (goes != nullptr) return goes == &w ? Turn::Go : Turn::Wait;
  // None of them ever can: the first that holds some is refused, since only what it gives
  // back can let the others on.
  const Waiter* refused = first_in_line([](const Waiter& x) { return x.held > 0; });
  return refused == &w ? Turn::Never : Turn::Wait;
}

void DecodeBudget::give_back(size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_flight_ -= bytes;
  }
  cv_.notify_all();
}

size_t DecodeBudget::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

size_t DecodeBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return growing_.size() + fresh_.size();
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(kDecodeBudgetBytes);
  return budget;
}

}  // namespace tav::pictures
