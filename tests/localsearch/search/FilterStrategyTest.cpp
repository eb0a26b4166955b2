/*
 * Checks when the pool's move weights are recomputed and what a new run resets. The tests drive
 * the strategy by hand: startRun builds the selector, then startIteration and a tick of the
 * heuristic alternate, the tick advancing the iteration count on which the period is measured. A
 * re-weighting is detected through its side effect on the pool element's window counters. The
 * remaining tests cover the printed settings and the answer to a priority change.
 */
#include "localsearch/search/FilterStrategy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "localsearch/moves/Pool.h"
#include "localsearch/moves/TestPoolElement.h"
#include "localsearch/search/AnnealingFixture.h"

namespace vorlan {
namespace filter_strategy_test {

using namespace testing_annealing;

// The iteration counts at which the strategy re-weighted the pool over
// `iterations` iterations of the loop: a re-weighting empties the window
// counters of the pool's element, which records one attempt per iteration.
std::vector<std::uint64_t> filteringIterations(std::int32_t period, std::uint64_t iterations) {
  SearchContext context;
  Heuristic& heuristic = context.heuristic();
  // The reference stays in use throughout the loop, to play the element and to read its counters.
  // The draw list is rebuilt after the addition so that it includes the element.
  TestPoolElement& element = addElement(heuristic.pool(), {.rate = 3});
  heuristic.pool().rebuildDrawList();
  FilterStrategy strategy(heuristic, heuristic.pool(), period, true);
  strategy.startRun();
  std::vector<std::uint64_t> filtered;
  for (std::uint64_t i = 0; i < iterations; ++i) {
    // The attempt must be recorded before startIteration: a zero afterwards can then only mean
    // that the window was emptied in this iteration.
    element.play(MoveOutcome::Rejected, 1);
    strategy.startIteration();
    if (element.statistics().window.attempts == 0) {
      filtered.push_back(heuristic.nbIterations());
      EXPECT_EQ(strategy.lastFilterIteration(), heuristic.nbIterations());
    }
    // The tick comes last, so the first startIteration sees count 0 and the recorded numbers are
    // those the strategy itself saw.
    heuristic.tick();
  }
  return filtered;
}

TEST(FilterStrategyTest, FiltersOncePerPeriodOfIterations) {
  EXPECT_EQ(filteringIterations(1000, 2500), (std::vector<std::uint64_t>{1000, 2000}));
  // Ten iterations see the counts 0 to 9. Filtering happens once the distance to the last
  // filtering reaches the period, so 3 - 0, 6 - 3 and 9 - 6 trigger it, and count 0 does not.
  EXPECT_EQ(filteringIterations(3, 10), (std::vector<std::uint64_t>{3, 6, 9}));
}

TEST(FilterStrategyTest, PeriodZeroOrNegativeFiltersAtEveryIteration) {
  for (const std::int32_t period : {0, -5}) {
    // With period 0 even the distance 0 - 0 is enough, so the very first iteration filters too. A
    // negative period behaves the same because it is stored as 0.
    EXPECT_EQ(filteringIterations(period, 5), (std::vector<std::uint64_t>{0, 1, 2, 3, 4})) << period;
  }
  SearchContext context;
  EXPECT_EQ(FilterStrategy(context.heuristic(), context.heuristic().pool(), -5, true).period(), 0);
}

TEST(FilterStrategyTest, EveryRunBuildsANewSelectorAndRestartsTheCount) {
  SearchContext context;
  Heuristic& heuristic = context.heuristic();
  addElement(heuristic.pool(), {.rate = 2});
  heuristic.pool().rebuildDrawList();
  FilterStrategy strategy(heuristic, heuristic.pool(), 2, false);
  EXPECT_EQ(strategy.selector(), nullptr);
  strategy.startRun();
  ASSERT_NE(strategy.selector(), nullptr);
  // The counts run from 0 to 4 with period 2, so filtering happens at 2 and at 4.
  for (int i = 0; i < 5; ++i) {
    strategy.startIteration();
    heuristic.tick();
  }
  EXPECT_EQ(strategy.lastFilterIteration(), 4u);
  // Kept for comparing addresses only; it must not be dereferenced after the next startRun, which
  // replaces the selector.
  const AdaptiveSelector* first = strategy.selector();
  strategy.startRun();
  EXPECT_EQ(strategy.lastFilterIteration(), 0u);
  EXPECT_NE(strategy.selector(), nullptr);
  EXPECT_NE(strategy.selector(), first);
}

TEST(FilterStrategyTest, PrintsThePeriodAndOnceRunTheExplorationSwitch) {
  SearchContext context;
  for (const bool exploration : {true, false}) {
    FilterStrategy strategy(context.heuristic(), context.heuristic().pool(), 1000, exploration);
    std::ostringstream before;
    strategy.print(before);
    EXPECT_EQ(before.str(), "filtering period: 1000\n");
    // The exploration line is printed only once this call has built the selector.
    strategy.startRun();
    std::ostringstream after;
    strategy.print(after);
    EXPECT_EQ(after.str(), std::string("filtering period: 1000\nmove filter exploration enabled: ") +
                               (exploration ? "yes" : "no") + "\n");
  }
}

TEST(FilterStrategyTest, AnswersAPriorityChangeTheStandardWay) {
  SearchContext context;
  FilterStrategy strategy(context.heuristic(), context.heuristic().pool(), 1000, true);
  // Preset to the other answer, so the check below proves that the strategy wrote its own.
  PriorityAnswer answer = PriorityAnswer::ChangeOnly;
  EXPECT_TRUE(strategy.decidePriorityChange(2, 0, answer));
  EXPECT_EQ(answer, PriorityAnswer::ChangeAndReload);
}

}  // namespace
}  // namespace vorlan
