// A process-wide budget for the memory that picture downloads and decodes in flight take.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

namespace tav::pictures {

// Each decode may need up to the decoder's limit of 512 MiB; concurrent print requests would
// add theirs up. A decode reserves what it needs before it allocates and waits while the
// decodes in flight leave too little; one that is alone always goes ahead, so no picture that
// fits the decoder's own limit is ever refused here. Requests are served in arrival order, so
// a large decode is not passed over for ever by small ones.
class DecodeBudget {
 public:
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
    size_t bytes() const { return bytes_; }

   private:
    friend class DecodeBudget;
    Reservation(DecodeBudget* budget, size_t bytes) : budget_(budget), bytes_(bytes) {}
    DecodeBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

  // Waits for room for `bytes`, then reserves them.
  Reservation reserve(size_t bytes);
  // The same, giving up at `deadline`: for a caller that already holds a share while it waits
  // (a download that grows), which could otherwise wait on itself.
  std::optional<Reservation> reserve_until(size_t bytes,
                                           std::chrono::steady_clock::time_point deadline);

  size_t capacity() const { return capacity_; }
  size_t in_flight() const;
  size_t waiting() const;

 private:
  void give_back(size_t bytes);
  // Moves past the tickets whose holders gave up.
  void next_in_line();

  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  size_t in_flight_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
  std::set<uint64_t> abandoned_;
};

inline constexpr size_t kDecodeBudgetBytes = size_t{1} << 30;

// The program's one budget, kDecodeBudgetBytes.
DecodeBudget& decode_budget();

}  // namespace tav::pictures
