// A process-wide budget for the memory that print bodies, picture downloads and decodes in
// flight take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <mutex>

#include "platform/result.h"

namespace tav::pictures {

// Each decode may need up to the decoder's limit of 512 MiB; concurrent print requests would
// add theirs up. What one owner holds of the budget is one share (a print's: its body while it
// is read, then its pictures' text until its job ends, grown by each picture's download, bytes
// and raster while that picture is made). A share grows before its owner allocates. When there
// is no room it waits in one of two ways:
//  - holding: what it holds stays counted while it waits, as it stays in memory (a body or a
//    download that has part of its bytes);
//  - letting go: it gives back all it holds while it waits (its owner keeps that memory outside
//    the budget meanwhile) and takes it back with the growth (a picture that waits for room for
//    its bytes or its raster).
//
// The line: shares that hold some or let go are served before new ones, since only they give
// back what they hold, each kind in arrival order, so a large request is not passed over for
// ever by small ones. The first goes when it fits, or when it is alone (nothing in flight but
// its own share), so no picture within the decoder's own limit is ever refused for its size.
// When all that is in flight is held by waiters, nothing comes back unless one of them goes:
// the first of the line that can go now goes out of turn; when none can, none ever will, and
// the first that holds some is refused at once rather than left to wait for its time limit.
class DecodeBudget {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Waiting { Holding, LettingGo };

  explicit DecodeBudget(size_t bytes) : capacity_(bytes) {}
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  // What one owner holds of a budget; all of it is given back when the share is dropped.
  class Share {
   public:
    Share() = default;  // of no budget: it holds nothing and cannot grow
    Share(Share&& o) noexcept;
    Share& operator=(Share&& o) noexcept;
    ~Share() { give_back_to(0); }
    size_t bytes() const { return bytes_; }

    // Grows by `more` if that needs no wait and passes nobody who waits.
    bool grow_now(size_t more);
    // Grows by `more`, waiting for room until `deadline` in the way `waiting` says. Fails at the
    // deadline (a share that let go then holds nothing), and at once when it holds some and it
    // can never be served.
    Result<void> grow(size_t more, Clock::time_point deadline, Waiting waiting);
    // Keeps at most `bytes`, giving back the rest.
    void give_back_to(size_t bytes);

   private:
    friend class DecodeBudget;
    explicit Share(DecodeBudget* budget) : budget_(budget) {}
    DecodeBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

  // A share of this budget that holds nothing yet.
  Share share() { return Share(this); }

  size_t capacity() const { return capacity_; }
  size_t in_flight() const;
  // How many shares wait for room now.
  size_t waiting() const;

 private:
  struct Waiter {
    size_t held;  // counted while it waits
    size_t more;
    bool growing;  // it holds some or lets go: served before new shares
    enum class Verdict { Waits, Goes, Refused } verdict = Verdict::Waits;
  };

  bool grow_now(Share& share, size_t more);
  Result<void> wait_to_grow(Share& share, size_t more, Clock::time_point deadline, Waiting waiting);
  void give_back(Share& share, size_t keep);
  // Gives every waiter that can be decided now its verdict; under the lock.
  void serve_line();
  bool can_go(const Waiter& w) const;
  void grant(Waiter& w);

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  size_t in_flight_ = 0;
  // Growing shares, then new ones, each in arrival order. A waiter stays in the line until its
  // own thread takes its verdict; only those without one wait.
  std::list<Waiter> line_;
  size_t held_by_waiters_ = 0;  // by those without a verdict
};

inline constexpr size_t kDecodeBudgetBytes = size_t{1} << 30;

// The program's one budget, kDecodeBudgetBytes.
DecodeBudget& decode_budget();

}  // namespace tav::pictures
