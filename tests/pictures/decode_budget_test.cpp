// The decode budget: decodes that fit go together, one that would pass it waits for the others,
// one alone always goes ahead, waiting decodes are served in arrival order, growing shares
// before new ones, and when all that is in flight waits to grow the first in line is refused
// at once; a holder that lets go while it waits holds nothing meanwhile and is served with the
// growing shares.
#include "pictures/decode_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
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

TEST(DecodeBudget, AGrowingShareGoesBeforeNewOnesAndAGrowThatFitsNeedsNoWait) {
  DecodeBudget budget(100);
  DecodeBudget::Reservation growing = budget.reserve(50);
  ASSERT_TRUE(budget.try_grow(growing, 30));
  EXPECT_EQ(growing.bytes(), 80u);
  auto other = budget.reserve(15);
  EXPECT_FALSE(budget.try_grow(growing, 10)) << "it would pass the budget";

  std::mutex mutex;
  std::vector<std::string> served;
  std::thread fresh([&] {
    auto r = budget.reserve(20);
    std::lock_guard lock(mutex);
    served.push_back("new");
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  std::thread grower([&] {
    const auto grown =
        budget.grow_until(growing, 10, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    std::lock_guard lock(mutex);
    served.push_back(grown.ok() ? "grown" : grown.error().message());
    growing.release();
  });
  ASSERT_TRUE(wait_for_waiting(budget, 2));
  EXPECT_FALSE(budget.try_grow(other, 1)) << "others are waiting";
  other.release();
  grower.join();
  fresh.join();
  EXPECT_EQ(served, (std::vector<std::string>{"grown", "new"}));
  EXPECT_EQ(budget.in_flight(), 0u);
}

// Four bodies of unknown size, each holding a quarter of the budget and asking for another:
// none could ever go on, so the first is refused at once and the other three are served.
TEST(DecodeBudget, WhenAllThatIsInFlightWaitsToGrowTheFirstInLineIsRefusedAtOnce) {
  DecodeBudget budget(100);
  std::vector<DecodeBudget::Reservation> shares;
  for (int i = 0; i < 4; ++i) shares.push_back(budget.reserve(25));
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::seconds(20);
  std::vector<std::string> outcomes(4);
  std::vector<std::thread> growers;
  for (size_t i = 0; i < 4; ++i) {
    // One at a time, so that the first in line is known.
    if (i > 0) {
      ASSERT_TRUE(wait_for_waiting(budget, i));
    }
    growers.emplace_back([&, i] {
      const auto grown = budget.grow_until(shares[i], 25, deadline);
      outcomes[i] = grown.ok() ? "grown" : grown.error().message();
      shares[i].release();
    });
  }
  for (auto& t : growers) t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "no room in the picture memory budget: all of it is held by pictures "
                          "that wait for more",
                          "grown", "grown", "grown"}));
  EXPECT_EQ(budget.in_flight(), 0u);
  EXPECT_EQ(budget.waiting(), 0u);
}

// A share that holds nothing waits first in line for more than there is beside the one holder
// behind it. Alone that holder would be served, and what it gives back then lets the first go:
// nothing here can never be served, and nobody is refused.
TEST(DecodeBudget, TheFirstInLineWaitsWhileTheOneHolderBehindItIsServed) {
  DecodeBudget budget(100);
  auto holder = budget.reserve(30);
  auto other = budget.reserve(60);
  DecodeBudget::Reservation first;
  std::string first_outcome;
  std::thread first_waiter([&] {
    const auto grown =
        budget.grow_letting_go_until(first, 80, std::chrono::steady_clock::now() + 20s);
    first_outcome = grown.ok() ? "grown" : grown.error().message();
    first.release();
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  std::string holder_outcome;
  std::thread holder_waiter([&] {
    const auto grown = budget.grow_until(holder, 10, std::chrono::steady_clock::now() + 20s);
    holder_outcome = grown.ok() ? "grown" : grown.error().message();
    holder.release();
  });
  ASSERT_TRUE(wait_for_waiting(budget, 2));
  other.release();
  first_waiter.join();
  holder_waiter.join();
  EXPECT_EQ(first_outcome, "grown");
  EXPECT_EQ(holder_outcome, "grown");
  EXPECT_EQ(budget.in_flight(), 0u);
}

// When no waiter can ever be served, the one refused is a holder: refusing a share that holds
// nothing gives nothing back. One refusal is enough here; the others are served.
TEST(DecodeBudget, WhenNoWaiterCanBeServedTheFirstHolderInLineIsRefused) {
  DecodeBudget budget(100);
  std::vector<DecodeBudget::Reservation> holders;
  holders.push_back(budget.reserve(50));
  holders.push_back(budget.reserve(50));
  DecodeBudget::Reservation empty;
  std::vector<std::string> outcomes(3);
  std::vector<std::thread> waiters;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  waiters.emplace_back([&] {
    const auto grown = budget.grow_letting_go_until(empty, 10, deadline);
    outcomes[0] = grown.ok() ? "grown" : grown.error().message();
    empty.release();
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  for (size_t i = 0; i < 2; ++i) {
    // One at a time, so that the first holder in line is known.
    if (i > 0) {
      ASSERT_TRUE(wait_for_waiting(budget, 2));
    }
    waiters.emplace_back([&, i] {
      const auto grown = budget.grow_until(holders[i], 60, deadline);
      outcomes[i + 1] = grown.ok() ? "grown" : grown.error().message();
      holders[i].release();
    });
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          "grown",
                          "no room in the picture memory budget: all of it is held by pictures "
                          "that wait for more",
                          "grown"}));
  EXPECT_EQ(budget.in_flight(), 0u);
}

TEST(DecodeBudget, AWaitGivesUpAtItsDeadlineAndAShareGivesBackWhatItNoLongerNeeds) {
  DecodeBudget budget(100);
  auto running = budget.reserve(90);
  DecodeBudget::Reservation growing = budget.reserve(5);
  const auto grown = budget.grow_until(
      growing, 20, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error().message(), "no room in the picture memory budget in time");
  EXPECT_EQ(growing.bytes(), 5u);
  EXPECT_EQ(budget.waiting(), 0u);
  running.shrink_to(40);
  EXPECT_EQ(budget.in_flight(), 45u);
  ASSERT_TRUE(budget.grow_until(growing, 20, std::chrono::steady_clock::now()).ok());
  EXPECT_EQ(budget.in_flight(), 65u);
}

// A print's text waits outside the budget while its picture waits for room: a holder that
// lets go holds nothing while it waits, is served ahead of a new share that would fit
// beside what is in flight, and gets back all it held with what it asked for.
TEST(DecodeBudget, AHolderThatLetsGoWaitsWithNothingAheadOfNewShares) {
  DecodeBudget budget(100);
  auto text = budget.reserve(40);
  auto other = budget.reserve(50);
  std::thread waiter([&] {
    EXPECT_TRUE(
        budget.grow_letting_go_until(text, 40, std::chrono::steady_clock::now() + 20s).ok());
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  EXPECT_EQ(budget.in_flight(), 50u) << "the waiting holder kept its share";
  std::atomic<bool> fresh_served{false};
  std::thread fresh([&] {
    auto share = budget.reserve_until(30, std::chrono::steady_clock::now() + 20s);
    EXPECT_TRUE(share.has_value());
    fresh_served = true;
  });
  ASSERT_TRUE(wait_for_waiting(budget, 2));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fresh_served) << "a new share went ahead of a holder that let go";
  other.release();
  waiter.join();
  EXPECT_EQ(text.bytes(), 80u);
  EXPECT_FALSE(fresh_served);
  text.release();
  fresh.join();
  EXPECT_TRUE(fresh_served);
}

// With room at once it simply grows, letting go of nothing.
TEST(DecodeBudget, AHolderThatLetsGoGrowsAtOnceWhenThereIsRoom) {
  DecodeBudget budget(100);
  auto text = budget.reserve(40);
  EXPECT_TRUE(budget.grow_letting_go_until(text, 40, std::chrono::steady_clock::now()).ok());
  EXPECT_EQ(text.bytes(), 80u);
  EXPECT_EQ(budget.in_flight(), 80u);
}

}  // namespace
}  // namespace tav::pictures
