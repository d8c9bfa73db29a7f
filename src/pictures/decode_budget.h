// A process-wide budget for the memory that picture downloads and decodes in flight take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

#include "platform/result.h"

namespace tav::pictures {

// Each decode may need up to the decoder's limit of 512 MiB; concurrent print requests would
// add theirs up. A download or decode reserves what it needs before it allocates and waits
// while those in flight leave too little; one that is alone always goes ahead, so no picture
// that fits the decoder's own limit is ever refused here for its size.
//
// A share that grows (a body of unknown length, a decode beside the file it reads) waits
// while it holds memory. Growing shares are served before new ones, since only they can give
// back what they hold, each kind in arrival order, so a large request is not passed over for
// ever by small ones. When everything in flight is held by shares that wait, nothing comes
// back unless one of them goes: the first of the line that can go now goes out of turn, and
// when none can, none ever will, and the first that holds some is refused at once rather than
// left to wait for its time limit; what it gives back lets the others on.
class DecodeBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit DecodeBudget(size_t bytes) : capacity_(bytes) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // Holds its share of the budget until dropped (or released).
  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& o) noexcept;
    Reservation& operator=(Reservation&& o) noexcept;
    ~Reservation() { release(); }
    void release();
    // Gives back what it holds beyond `bytes`.
    void shrink_to(size_t bytes);
    size_t bytes() const { return bytes_; }

   private:
    friend class DecodeBudget;
    Reservation(DecodeBudget* budget, size_t bytes) : budget_(budget), bytes_(bytes) {}
    DecodeBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

  // Waits for room for `bytes`, then reserves them.
  Reservation reserve(size_t bytes);
  // The same, giving up at `deadline`.
  std::optional<Reservation> reserve_until(size_t bytes, Clock::time_point deadline);

  // Adds `more` to `share` (empty, or one of this budget's), waiting for room until
  // `deadline`. Fails at once when it can never be served, and at the deadline.
  Result<void> grow_until(Reservation& share, size_t more, Clock::time_point deadline);
  // Adds `more` to `share` only if that needs no wait.
  bool try_grow(Reservation& share, size_t more);
  // Adds `more` to `share`. When that needs a wait, `share` gives back what it holds while it
  // waits (its owner still keeps that memory, outside the budget meanwhile) and waits for all
  // of it, served with the growing shares ahead of new ones: a holder that waits so can never
  // keep another waiting for it, nor be refused for what it holds. Fails at the deadline.
  Result<void> grow_letting_go_until(Reservation& share, size_t more, Clock::time_point deadline);

  size_t capacity() const { return capacity_; }
  size_t in_flight() const;
  size_t waiting() const;

 private:
  struct Waiter {
    size_t held;
    size_t more;
  };
  enum class Turn { Wait, Go, Never };

  // `with_growing`: in the growing shares' line whatever `share` holds.
  Result<void> wait_to_grow(Reservation& share, size_t more, Clock::time_point deadline,
                            bool with_growing = false);
  // Judged over the whole line; under the lock.
  Turn turn_of(const Waiter& w) const;
  bool fits(const Waiter& w) const;
  bool can_go(const Waiter& w) const;
  // The first waiter, in the order they are served, for which `which` holds.
  const Waiter* first_in_line(const std::function<bool(const Waiter&)>& which) const;
  void give_back(size_t bytes);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  size_t in_flight_ = 0;
  // Growing shares and new ones, each in arrival order; a waiter stays at its place in the
  // list until it leaves.
  std::list<Waiter> growing_;
  std::list<Waiter> fresh_;
  size_t held_by_waiters_ = 0;
};

inline constexpr size_t kDecodeBudgetBytes = size_t{1} << 30;

// The program's one budget, kDecodeBudgetBytes.
DecodeBudget& decode_budget();

}  // namespace tav::pictures
