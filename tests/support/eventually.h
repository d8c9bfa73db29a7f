// Waiting, bounded, for something another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace tav::test {

// Whether `holds()` comes true within `limit`, asked every 5 ms.
template <class Predicate>
bool within(std::chrono::milliseconds limit, Predicate holds) {
  for (auto until = std::chrono::steady_clock::now() + limit; !holds();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace tav::test
