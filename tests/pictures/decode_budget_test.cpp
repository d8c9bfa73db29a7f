// The decode budget: shares that fit go together, one that would pass it waits for the others,
// one alone always goes ahead, waiting shares are served in arrival order, growing shares before
// new ones; when only waiters hold memory one that can go goes out of turn, and when none can,
// the first holder in line is refused at once; a share that lets go while it waits holds
// nothing meanwhile and is served with the growing shares.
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
using Share = DecodeBudget::Share;
using Waiting = DecodeBudget::Waiting;
constexpr auto kForever = DecodeBudget::Clock::time_point::max();

// A share of `bytes`, waited for as long as it takes.
Share taken(DecodeBudget& budget, size_t bytes) {
  Share share = budget.share();
  EXPECT_TRUE(share.grow(bytes, kForever, Waiting::Holding).ok());
  return share;
}

std::string outcome(const Result<void>& grown) {
  return grown.ok() ? "grown" : grown.error().message();
}

DecodeBudget::Clock::time_point in_20s() { return DecodeBudget::Clock::now() + 20s; }

// Waits (bounded) until `n` shares wait for room.
bool wait_for_waiting(const DecodeBudget& budget, size_t n) {
  for (int i = 0; i < 500 && budget.waiting() < n; ++i) std::this_thread::sleep_for(2ms);
  return budget.waiting() >= n;
}

TEST(DecodeBudget, FittingSharesGoTogetherAndOneThatWouldPassWaits) {
  DecodeBudget budget(100);
  Share a = taken(budget, 60);
  Share b = taken(budget, 40);  // exactly full
  EXPECT_EQ(budget.in_flight(), 100u);
  std::atomic<bool> granted{false};
  std::thread c([&] {
    Share r = taken(budget, 30);
    granted = true;
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  EXPECT_FALSE(granted);
  a.give_back_to(0);
  c.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(budget.in_flight(), 40u);
}

TEST(DecodeBudget, AShareLargerThanTheBudgetGoesAheadAlone) {
  DecodeBudget budget(100);
  Share small = taken(budget, 10);
  std::atomic<bool> granted{false};
  std::thread big([&] {
    Share r = taken(budget, 250);
    granted = true;
    EXPECT_EQ(budget.in_flight(), 250u);
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  EXPECT_FALSE(granted) << "it waits while another share is held";
  small.give_back_to(0);
  big.join();
  EXPECT_TRUE(granted);
  EXPECT_EQ(budget.in_flight(), 0u);
}

TEST(DecodeBudget, WaitingSharesAreServedInArrivalOrder) {
  DecodeBudget budget(100);
  Share first = taken(budget, 90);
  std::atomic<bool> large_granted{false};
  std::atomic<bool> small_granted{false};
  std::thread large([&] {
    Share r = taken(budget, 80);
    large_granted = true;
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  std::thread small([&] {
    Share r = taken(budget, 5);  // would fit beside the first, but came after the large one
    small_granted = true;
  });
  ASSERT_TRUE(wait_for_waiting(budget, 2));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(small_granted) << "a small share passed a large one that waits";
  first.give_back_to(0);
  large.join();
  small.join();
  EXPECT_TRUE(large_granted);
  EXPECT_TRUE(small_granted);
}

TEST(DecodeBudget, AGrowingShareGoesBeforeNewOnesAndAGrowThatFitsNeedsNoWait) {
  DecodeBudget budget(100);
  Share growing = taken(budget, 50);
  ASSERT_TRUE(growing.grow_now(30));
  EXPECT_EQ(growing.bytes(), 80u);
  Share other = taken(budget, 15);
  EXPECT_FALSE(growing.grow_now(10)) << "it would pass the budget";

  std::mutex mutex;
  std::vector<std::string> served;
  std::thread fresh([&] {
    Share r = taken(budget, 20);
    std::lock_guard lock(mutex);
    served.push_back("new");
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  std::thread grower([&] {
    const std::string grown = outcome(growing.grow(10, in_20s(), Waiting::Holding));
    std::lock_guard lock(mutex);
    served.push_back(grown);
    growing.give_back_to(0);
  });
  ASSERT_TRUE(wait_for_waiting(budget, 2));
  EXPECT_FALSE(other.grow_now(1)) << "others are waiting";
  other.give_back_to(0);
  grower.join();
  fresh.join();
  EXPECT_EQ(served, (std::vector<std::string>{"grown", "new"}));
  EXPECT_EQ(budget.in_flight(), 0u);
}

// Four bodies of unknown size, each holding a quarter of the budget and asking for another:
// none could ever go on, so the first is refused at once and the other three are served.
TEST(DecodeBudget, WhenAllThatIsInFlightWaitsToGrowTheFirstInLineIsRefusedAtOnce) {
  DecodeBudget budget(100);
  std::vector<Share> shares;
  for (int i = 0; i < 4; ++i) shares.push_back(taken(budget, 25));
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = in_20s();
  std::vector<std::string> outcomes(4);
  std::vector<std::thread> growers;
  for (size_t i = 0; i < 4; ++i) {
    // One at a time, so that the first in line is known.
    if (i > 0) {
      ASSERT_TRUE(wait_for_waiting(budget, i));
    }
    growers.emplace_back([&, i] {
      outcomes[i] = outcome(shares[i].grow(25, deadline, Waiting::Holding));
      shares[i].give_back_to(0);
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
  Share holder = taken(budget, 30);
  Share other = taken(budget, 60);
  Share first = budget.share();
  std::string first_outcome;
  std::thread first_waiter([&] {
    first_outcome = outcome(first.grow(80, in_20s(), Waiting::LettingGo));
    first.give_back_to(0);
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  std::string holder_outcome;
  std::thread holder_waiter([&] {
    holder_outcome = outcome(holder.grow(10, in_20s(), Waiting::Holding));
    holder.give_back_to(0);
  });
  ASSERT_TRUE(wait_for_waiting(budget, 2));
  other.give_back_to(0);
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
  std::vector<Share> holders;
  holders.push_back(taken(budget, 50));
  holders.push_back(taken(budget, 50));
  Share empty = budget.share();
  std::vector<std::string> outcomes(3);
  std::vector<std::thread> waiters;
  const auto deadline = in_20s();
  waiters.emplace_back([&] {
    outcomes[0] = outcome(empty.grow(10, deadline, Waiting::LettingGo));
    empty.give_back_to(0);
  });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  for (size_t i = 0; i < 2; ++i) {
    // One at a time, so that the first holder in line is known.
    if (i > 0) {
      ASSERT_TRUE(wait_for_waiting(budget, 2));
    }
    waiters.emplace_back([&, i] {
      outcomes[i + 1] = outcome(holders[i].grow(60, deadline, Waiting::Holding));
      holders[i].give_back_to(0);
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
  Share running = taken(budget, 90);
  Share growing = taken(budget, 5);
  EXPECT_EQ(outcome(growing.grow(20, DecodeBudget::Clock::now() + 100ms, Waiting::Holding)),
            "no room in the picture memory budget in time");
  EXPECT_EQ(growing.bytes(), 5u);
  EXPECT_EQ(budget.waiting(), 0u);
  running.give_back_to(40);
  EXPECT_EQ(budget.in_flight(), 45u);
  ASSERT_TRUE(growing.grow(20, DecodeBudget::Clock::now(), Waiting::Holding).ok());
  EXPECT_EQ(budget.in_flight(), 65u);
  // Dropped, a share gives back all it holds.
  { Share moved = std::move(growing); }
  EXPECT_EQ(budget.in_flight(), 40u);
}

// A print's text waits outside the budget while its picture waits for room: a share that lets
// go holds nothing while it waits, is served ahead of a new share that would fit beside what
// is in flight, and gets back all it held with what it asked for.
TEST(DecodeBudget, AShareThatLetsGoWaitsWithNothingAheadOfNewShares) {
  DecodeBudget budget(100);
  Share text = taken(budget, 40);
  Share other = taken(budget, 50);
  std::thread waiter(
      [&] { EXPECT_EQ(outcome(text.grow(40, in_20s(), Waiting::LettingGo)), "grown"); });
  ASSERT_TRUE(wait_for_waiting(budget, 1));
  EXPECT_EQ(budget.in_flight(), 50u) << "the waiting share kept what it held";
  std::atomic<bool> fresh_served{false};
  std::thread fresh([&] {
    Share share = budget.share();
    EXPECT_EQ(outcome(share.grow(30, in_20s(), Waiting::Holding)), "grown");
    fresh_served = true;
  });
  ASSERT_TRUE(wait_for_waiting(budget, 2));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fresh_served) << "a new share went ahead of one that let go";
  other.give_back_to(0);
  waiter.join();
  EXPECT_EQ(text.bytes(), 80u);
  EXPECT_FALSE(fresh_served);
  text.give_back_to(0);
  fresh.join();
  EXPECT_TRUE(fresh_served);
}

// With room at once it simply grows, letting go of nothing; a share of no budget cannot grow.
TEST(DecodeBudget, AShareThatLetsGoGrowsAtOnceWhenThereIsRoom) {
  DecodeBudget budget(100);
  Share text = taken(budget, 40);
  EXPECT_TRUE(text.grow(40, DecodeBudget::Clock::now(), Waiting::LettingGo).ok());
  EXPECT_EQ(text.bytes(), 80u);
  EXPECT_EQ(budget.in_flight(), 80u);
  Share none;
  EXPECT_FALSE(none.grow_now(1));
  EXPECT_FALSE(none.grow(1, kForever, Waiting::Holding).ok());
  EXPECT_EQ(none.bytes(), 0u);
}

}  // namespace
}  // namespace tav::pictures
