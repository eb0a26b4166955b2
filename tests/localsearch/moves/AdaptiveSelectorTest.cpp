#include "localsearch/moves/AdaptiveSelector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/TestPoolElement.h"

namespace vorlan {
namespace adaptive_selector_test {

std::uint32_t rate(PoolElement& element) { return element.statistics().rate; }

std::uint32_t rateSum(Pool& pool) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < pool.size(); ++i) sum += rate(pool.at(i));
  return sum;
}

// The state of a generator seeded with `seed` after `steps` steps.
std::uint32_t stateAfter(std::uint32_t seed, int steps) {
  RandomGenerator replay(seed);
  for (int i = 0; i < steps; ++i) replay.next();
  return replay.state();
}

TEST(AdaptiveSelectorTest, ImproverTakesOneUnitFromEachDecreaseCandidate) {
  constexpr std::uint32_t kSeed = 17;
  Pool pool;
  TestPoolElement& improver = addElement(pool, {.rate = 5});
  TestPoolElement& b = addElement(pool, {.rate = 5});
  TestPoolElement& c = addElement(pool, {.rate = 5});
  pool.rebuildDrawList();
  improver.play(MoveOutcome::Improved, 1);
  improver.play(MoveOutcome::Rejected, 99);
  b.play(MoveOutcome::Infeasible, 100);
  c.play(MoveOutcome::Infeasible, 100);
  RandomGenerator random(kSeed);
  AdaptiveSelector selector(pool, random, false);
  selector.reset();

  // Each transfer draws its donor among the two decrease candidates, the
  // single receiver is taken without a draw.
  RandomGenerator replay(kSeed);
  std::uint32_t expectedB = 5;
  std::uint32_t expectedC = 5;
  for (int transfer = 0; transfer < 2; ++transfer) --(replay.below(2) == 0 ? expectedB : expectedC);
  EXPECT_EQ(rate(improver), 7u);
  EXPECT_EQ(rate(b), expectedB);
  EXPECT_EQ(rate(c), expectedC);
  EXPECT_EQ(rateSum(pool), 15u);
  EXPECT_EQ(random.state(), replay.state());
  EXPECT_EQ(pool.drawList().size(), 15u);
  EXPECT_TRUE(selector.improvementSeen());
  EXPECT_EQ(improver.statistics().window.attempts, 0u);
}

// A disabled element drains into the single increase candidate, the single
// donor gives to it, and exploration revives the idle slow element from the
// richest: only the exploration's uniform draw advances the generator.
TEST(AdaptiveSelectorTest, DisabledElementDrainsAndStaysOutWhileExploring) {
  constexpr std::uint32_t kSeed = 123456789;
  Pool pool;
  TestPoolElement& improver = addElement(pool, {.rate = 5});
  TestPoolElement& donor = addElement(pool, {.rate = 5});
  TestPoolElement& hopeless = addElement(pool, {.rate = 5});
  TestPoolElement& idle = addElement(pool, {.rate = 0, .ratio = 0.5});
  pool.rebuildDrawList();
  improver.play(MoveOutcome::Improved, 10);
  donor.play(MoveOutcome::Rejected, 100);
  hopeless.play(MoveOutcome::Infeasible, 599);
  hopeless.play(MoveOutcome::Rejected, 1);
  RandomGenerator random(kSeed);
  AdaptiveSelector selector(pool, random, true);
  selector.reset();

  EXPECT_TRUE(hopeless.statistics().disabled);
  EXPECT_EQ(selector.disabledCount(), 1u);
  EXPECT_EQ(rate(improver), 10u);
  EXPECT_EQ(rate(donor), 4u);
  EXPECT_EQ(rate(hopeless), 0u);
  EXPECT_EQ(rate(idle), 1u);
  EXPECT_EQ(random.state(), stateAfter(kSeed, 1));

  improver.play(MoveOutcome::Improved, 1);
  selector.reset();
  EXPECT_EQ(rate(hopeless), 0u);
  EXPECT_EQ(rateSum(pool), 15u);
  pool.resetPeriods();
  EXPECT_EQ(rate(hopeless), 5u);
  EXPECT_FALSE(hopeless.statistics().disabled);
}

TEST(AdaptiveSelectorTest, NoTargetBelowOneBeforeAnyImprovement) {
  Pool pool;
  TestPoolElement& rejecting = addElement(pool, {.rate = 8});
  TestPoolElement& small = addElement(pool, {.rate = 1});
  TestPoolElement& other = addElement(pool, {.rate = 3});
  pool.rebuildDrawList();
  rejecting.play(MoveOutcome::Rejected, 100);
  small.play(MoveOutcome::Infeasible, 100);
  other.play(MoveOutcome::Infeasible, 100);
  RandomGenerator random(5);
  AdaptiveSelector selector(pool, random, false);
  selector.reset();
  EXPECT_FALSE(selector.improvementSeen());
  EXPECT_LT(selector.targets()[1], 1.0);
  // Its target is raised to 1, equal to its rate: no donor.
  EXPECT_EQ(rate(small), 1u);
  EXPECT_EQ(rateSum(pool), 12u);
}

TEST(AdaptiveSelectorTest, WithoutRewardsOnlyExplorationMovesRates) {
  Pool pool;
  TestPoolElement& first = addElement(pool, {.rate = 2});
  TestPoolElement& second = addElement(pool, {.rate = 2});
  TestPoolElement& idle = addElement(pool, {.rate = 0});
  pool.rebuildDrawList();
  first.play(MoveOutcome::Infeasible, 100);
  second.play(MoveOutcome::Accepted, 100);
  RandomGenerator random(9);

  AdaptiveSelector quiet(pool, random, false);
  quiet.reset();
  EXPECT_EQ(rate(first), 2u);
  EXPECT_EQ(rate(second), 2u);
  EXPECT_EQ(rate(idle), 0u);
  EXPECT_EQ(random.state(), 9u);
  EXPECT_EQ(second.statistics().window.attempts, 0u);

  // Tied richest elements: the first in pool order gives the unit.
  AdaptiveSelector exploring(pool, random, true);
  exploring.reset();
  EXPECT_EQ(rate(first), 1u);
  EXPECT_EQ(rate(second), 2u);
  EXPECT_EQ(rate(idle), 1u);
  EXPECT_EQ(random.state(), stateAfter(9, 1));
  EXPECT_EQ(pool.drawList(), (std::vector<PoolElement*>{&first, &second, &second, &idle}));
}

// Exploration compares the accumulated ratio shares with a uniform draw
// rounded to single precision: on a draw that rounds up, a first candidate
// whose share equals the unrounded draw is passed over.
TEST(AdaptiveSelectorTest, ExplorationDrawIsSinglePrecision) {
  std::uint32_t seed = 1;
  double draw = 0;
  for (;; ++seed) {
    RandomGenerator probe(seed);
    draw = probe.uniform(0.0, 1.0);
    if (static_cast<double>(static_cast<float>(draw)) > draw && draw > 0.1 && draw < 0.9) break;
  }
  Pool pool;
  TestPoolElement& rich = addElement(pool, {.rate = 3});
  TestPoolElement& first = addElement(pool, {.rate = 0, .ratio = draw});
  TestPoolElement& second = addElement(pool, {.rate = 0, .ratio = 1 - draw});
  ASSERT_EQ(first.ratio() / (first.ratio() + second.ratio()), draw);
  pool.rebuildDrawList();
  RandomGenerator random(seed);
  AdaptiveSelector selector(pool, random, true);
  selector.reset();
  EXPECT_EQ(rate(first), 0u);
  EXPECT_EQ(rate(second), 1u);
  EXPECT_EQ(rate(rich), 2u);
}

// Slow elements hold at most 40% of the draw list: with 4 of 10 entries
// already slow, fast donors give only to fast receivers.
TEST(AdaptiveSelectorTest, ExhaustedSlowBudgetKeepsFastUnitsFast) {
  constexpr std::uint32_t kSeed = 77;
  Pool pool;
  TestPoolElement& slow = addElement(pool, {.rate = 4, .ratio = 0.5, .bonus = 4});
  TestPoolElement& fast = addElement(pool, {.rate = 2});
  TestPoolElement& d1 = addElement(pool, {.rate = 2});
  TestPoolElement& d2 = addElement(pool, {.rate = 2});
  pool.rebuildDrawList();
  slow.play(MoveOutcome::Improved, 1);
  slow.play(MoveOutcome::Rejected, 99);
  fast.play(MoveOutcome::Improved, 1);
  fast.play(MoveOutcome::Rejected, 99);
  d1.play(MoveOutcome::Infeasible, 100);
  d2.play(MoveOutcome::Infeasible, 100);
  RandomGenerator random(kSeed);
  AdaptiveSelector selector(pool, random, false);
  selector.reset();
  EXPECT_EQ(rate(slow), 4u);
  EXPECT_EQ(rate(fast), 4u);
  EXPECT_EQ(rate(d1) + rate(d2), 2u);
  EXPECT_EQ(random.state(), stateAfter(kSeed, 2));
}

// With room for three more slow units and only a slow receiver, three fast
// donors give one unit each and the transfers stop.
TEST(AdaptiveSelectorTest, SlowBudgetBoundsFastToSlowTransfers) {
  Pool pool;
  TestPoolElement& slow = addElement(pool, {.rate = 1, .ratio = 0.5});
  std::vector<TestPoolElement*> donors;
  for (int i = 0; i < 5; ++i) donors.push_back(&addElement(pool, {.rate = 2}));
  pool.rebuildDrawList();
  slow.play(MoveOutcome::Improved, 1);
  slow.play(MoveOutcome::Rejected, 99);
  for (TestPoolElement* donor : donors) donor->play(MoveOutcome::Infeasible, 100);
  RandomGenerator random(3);
  AdaptiveSelector selector(pool, random, false);
  selector.reset();
  EXPECT_EQ(rate(slow), 4u);
  EXPECT_EQ(rateSum(pool), 11u);
  EXPECT_EQ(random.state(), stateAfter(3, 3));
}

TEST(AdaptiveSelectorTest, SuspendsElementWithoutUsableResults) {
  Pool pool;
  TestPoolElement& improver = addElement(pool, {.rate = 2});
  TestPoolElement& useless = addElement(pool, {.rate = 3, .suspendable = true, .minAttemptsToSuspend = 40});
  TestPoolElement& spare = addElement(pool, {.rate = 1});
  pool.rebuildDrawList();
  improver.play(MoveOutcome::Improved, 5);
  useless.play(MoveOutcome::Accepted, 10);
  useless.play(MoveOutcome::Infeasible, 30);
  spare.play(MoveOutcome::Rejected, 3);
  RandomGenerator random(11);
  AdaptiveSelector selector(pool, random, false);
  selector.reset();
  EXPECT_TRUE(useless.statistics().suspended);
  EXPECT_EQ(rate(useless), 0u);
  EXPECT_EQ(rate(improver), 5u);
  EXPECT_EQ(rate(spare), 1u);
}

// Elements added after the selector was built take part in the next
// adaptation.
TEST(AdaptiveSelectorTest, AdaptsElementsAddedAfterConstruction) {
  Pool pool;
  addElement(pool, {.rate = 3}).play(MoveOutcome::Infeasible, 100);
  RandomGenerator random(1);
  AdaptiveSelector selector(pool, random, false);
  TestPoolElement& late = addElement(pool, {.rate = 3});
  TestPoolElement& later = addElement(pool, {.rate = 3});
  pool.rebuildDrawList();
  late.play(MoveOutcome::Improved, 2);
  later.play(MoveOutcome::Improved, 1);
  later.play(MoveOutcome::Rejected, 60);
  selector.reset();
  ASSERT_EQ(selector.targets().size(), 3u);
  EXPECT_GT(selector.targets()[1], selector.targets()[2]);
  EXPECT_GT(late.statistics().score, 0.0);
  EXPECT_EQ(rateSum(pool), 9u);
  EXPECT_EQ(pool.drawList().size(), 9u);
}

// With no element below its target, a disabled element's units go to the
// decrease candidate: scores x 18 come out as 3.6, 4.8, 4.8 and 4.8 against
// rates of 4.
TEST(AdaptiveSelectorTest, DrainsIntoDecreaseCandidatesWithoutIncreaseCandidates) {
  Pool pool;
  TestPoolElement& hopeless = addElement(pool, {.rate = 2});
  hopeless.play(MoveOutcome::Infeasible, 600);
  std::vector<TestPoolElement*> active;
  for (double reward : {9.0, 13.0, 13.0, 13.0}) {
    TestPoolElement& element = addElement(pool, {.rate = 4});
    element.play(MoveOutcome::Infeasible, 100);
    element.statistics().reward = reward;
    active.push_back(&element);
  }
  pool.rebuildDrawList();
  RandomGenerator random(8);
  AdaptiveSelector selector(pool, random, false);
  selector.reset();
  EXPECT_TRUE(hopeless.statistics().disabled);
  EXPECT_EQ(rate(hopeless), 0u);
  EXPECT_EQ(rate(*active[0]), 6u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(rate(*active[i]), 4u);
  EXPECT_EQ(random.state(), 8u);
}

// Random pools and windows: whatever the adaptations do, the sum of the
// rates stays, the draw list holds every element rate times, and a
// disabled element gets no unit back within its period.
TEST(AdaptiveSelectorTest, RandomWindowsKeepTheRateSum) {
  RandomGenerator instances(4242);
  const double ratios[] = {0.1, 0.5, 1.0, 2.0};
  int disabledSeen = 0;
  for (int instance = 0; instance < 200; ++instance) {
    Pool pool;
    std::ostringstream description;
    description << "instance " << instance << ":";
    const std::uint32_t size = 1 + instances.below(8);
    std::vector<bool> hopeless(size);
    for (std::uint32_t i = 0; i < size; ++i) {
      TestElementSettings settings{.rate = instances.below(7),
                                   .ratio = ratios[instances.below(4)],
                                   .bonus = 1.0 + instances.below(4),
                                   .minAttemptsToDecrease = 10 * instances.below(10),
                                   .suspendable = instances.below(2) == 1,
                                   .minAttemptsToSuspend = 50 * instances.below(10)};
      hopeless[i] = instances.below(4) == 0;
      description << " {hopeless " << hopeless[i] << ", rate " << settings.rate << ", ratio " << settings.ratio
                  << ", bonus " << settings.bonus << ", decrease after " << settings.minAttemptsToDecrease
                  << ", suspend " << settings.suspendable << " after " << settings.minAttemptsToSuspend << "}";
      addElement(pool, settings);
    }
    pool.rebuildDrawList();
    const std::size_t rateTotal = pool.drawList().size();
    RandomGenerator random(instances.next());
    AdaptiveSelector selector(pool, random, instances.below(2) == 1);
    std::vector<bool> wasDisabled(size, false);
    for (int window = 0; window < 6; ++window) {
      SCOPED_TRACE(::testing::Message() << description.str() << ", window " << window);
      for (std::uint32_t i = 0; i < size; ++i) {
        // Odds of improvement, rejection and infeasibility vary by element.
        const std::uint32_t attempts = instances.below(400);
        const std::uint32_t improveOdds = instances.below(3);
        for (std::uint32_t a = 0; a < attempts; ++a) {
          const std::uint32_t roll = hopeless[i] ? 100 : instances.below(100);
          const MoveOutcome outcome = roll < improveOdds ? MoveOutcome::Improved
                                      : roll < 10        ? MoveOutcome::Accepted
                                      : roll < 40        ? MoveOutcome::Rejected
                                                         : MoveOutcome::Infeasible;
          pool.at(i).onOutcome(outcome, true);
        }
      }
      selector.reset();
      ASSERT_EQ(pool.drawList().size(), rateTotal);
      std::size_t entry = 0;
      for (std::uint32_t i = 0; i < size; ++i) {
        PoolElement& element = pool.at(i);
        for (std::uint32_t k = 0; k < element.statistics().rate; ++k) {
          ASSERT_EQ(pool.drawList()[entry++], &element);
        }
        if (wasDisabled[i]) {
          EXPECT_EQ(element.statistics().rate, 0u);
        }
        wasDisabled[i] = element.statistics().disabled && element.statistics().rate == 0;
        if (wasDisabled[i]) ++disabledSeen;
      }
    }
  }
  EXPECT_GT(disabledSeen, 0);
}

// A fixed run of windows over fast and slow elements, with exploration:
// the draws of every adaptation are part of a reproducible search, so the
// generator state and the rates after the run are pinned.
struct RunResult {
  std::vector<std::uint32_t> rates;
  std::uint32_t state;
};

RunResult runWindows() {
  Pool pool;
  std::vector<TestPoolElement*> elements;
  const double ratios[] = {1, 1, 0.5, 2, 0.2, 1};
  for (double ratio : ratios) elements.push_back(&addElement(pool, {.rate = 4, .ratio = ratio}));
  pool.rebuildDrawList();
  RandomGenerator random(2718);
  RandomGenerator outcomes(31415);
  AdaptiveSelector selector(pool, random, true);
  for (int window = 0; window < 8; ++window) {
    for (int attempt = 0; attempt < 300; ++attempt) {
      PoolElement& drawn = *pool.drawList()[outcomes.below(static_cast<std::uint32_t>(pool.drawList().size()))];
      // Element i improves with odds (i + 1) / 40, else is rejected or infeasible.
      const auto index = static_cast<std::uint32_t>(
          std::find(elements.begin(), elements.end(), &drawn) - elements.begin());
      const std::uint32_t roll = outcomes.below(40);
      const MoveOutcome outcome = roll <= index ? MoveOutcome::Improved
                                  : roll < 20   ? MoveOutcome::Rejected
                                                : MoveOutcome::Infeasible;
      drawn.onOutcome(outcome, true);
    }
    selector.reset();
  }
  RunResult result{{}, random.state()};
  for (TestPoolElement* element : elements) result.rates.push_back(element->statistics().rate);
  return result;
}

TEST(AdaptiveSelectorTest, FixedRunReplaysSameDraws) {
  const RunResult first = runWindows();
  const RunResult second = runWindows();
  EXPECT_EQ(first.rates, second.rates);
  EXPECT_EQ(first.state, second.state);
  EXPECT_EQ(first.rates, (std::vector<std::uint32_t>{3, 2, 2, 9, 1, 7}));
  EXPECT_EQ(first.state, 4019697903u);
}

}  // namespace
}  // namespace vorlan
