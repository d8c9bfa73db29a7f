// A process-wide budget for the memory that picture downloads and decodes in flight take.
#include "pictures/decode_budget.h"

#include <utility>

namespace tav::pictures {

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

DecodeBudget::Reservation DecodeBudget::reserve(size_t bytes) {
  return *reserve_until(bytes, std::chrono::steady_clock::time_point::max());
}

std::optional<DecodeBudget::Reservation> DecodeBudget::reserve_until(
    size_t bytes, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  const uint64_t ticket = next_ticket_++;
  auto ready = [&] {
    const bool fits = in_flight_ <= capacity_ && bytes <= capacity_ - in_flight_;
    return serving_ == ticket && (in_flight_ == 0 || fits);
  };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    cv_.wait(lock, ready);
  } else if (!cv_.wait_until(lock, deadline, ready)) {
    if (serving_ == ticket) {
      next_in_line();
    } else {
      abandoned_.insert(ticket);
    }
    lock.unlock();
    cv_.notify_all();
    return std::nullopt;
  }
  in_flight_ += bytes;
  next_in_line();
  lock.unlock();
  // The next in line may fit beside this one.
  cv_.notify_all();
  return Reservation(this, bytes);
}

void DecodeBudget::next_in_line() {
  ++serving_;
  while (abandoned_.erase(serving_) > 0) ++serving_;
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
  return static_cast<size_t>(next_ticket_ - serving_) - abandoned_.size();
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(kDecodeBudgetBytes);
  return budget;
}

}  // namespace tav::pictures
