// The decode budget: decodes that fit go together, one that would pass it waits for the others,
// one alone always goes ahead, and waiting decodes are served in arrival order.
#include "pictures/decode_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tav::pictures {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until `n` reservations are queued behind the one being served.
bool wait_for_waiting(const DecodeBudget& budget, size_t n) {
  for (int i = 0; i < 500 && budget.waiting() < n; ++i) std::this_thread::sleep_for(2ms);
  return budget.waiting() >= n;
}

TEST(DecodeBudget, FittingDecodesGoTogetherAndOneThatWouldPassWaits) {
  DecodeBudget budget(100);
  auto a = budget.reserve(60);
  auto b = budget.reserve(40);  // exactly full
  EXPECT_EQ(budget.in_flight(), 100u);
  std::atomic<bool> granted{false};
  std::thread c([&] {
    auto r = budget.reserve(30);
    granted = true;
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  EXPECT_FALSE(granted);
  a.release();
  c.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(budget.in_flight(), 40u);
}

TEST(DecodeBudget, ADecodeLargerThanTheBudgetGoesAheadAlone) {
  DecodeBudget budget(100);
  auto small = budget.reserve(10);
  std::atomic<bool> granted{false};
  std::thread big([&] {
    auto r = budget.reserve(250);
    granted = true;
    EXPECT_EQ(budget.in_flight(), 250u);
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  EXPECT_FALSE(granted) << "it waits while another decode runs";
  small.release();
  big.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(budget.in_flight(), 0u);
}

TEST(DecodeBudget, WaitingDecodesAreServedInArrivalOrder) {
  DecodeBudget budget(100);
  auto first = budget.reserve(90);
  std::atomic<bool> large_granted{false};
  std::atomic<bool> small_granted{false};
  std::thread large([&] {
    auto r = budget.reserve(80);
    large_granted = true;
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  std::thread small([&] {
    auto r = budget.reserve(5);  // would fit beside the first, but came after the large one
    small_granted = true;
  });
  ASSERT_TRUE(wait_for_waiting(budget, 2));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(small_granted) << "a small decode passed a large one that waits";
  first.release();
  large.join();
  small.join();
  EXPECT_TRUE(large_granted);
  EXPECT_TRUE(small_granted);
}

}  // namespace
}  // namespace tav::pictures
