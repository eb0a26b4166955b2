/*
 * Exercises a learner that picks items by weight and learns from shared rewards. choose() records
 * the index of its pick in pending; reward() splits one amount over those picks, moves their
 * weights and empties the list. The first picks run through shuffled rounds, after which a
 * weighted roulette takes over with an occasional round-robin pick. The tests read and overwrite
 * the learner's fields directly and rely on items, weights, rewardSums and rewardCounts running in
 * parallel, with order holding indices into them.
 */
#include "scheduling/search/strategies/SLearner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan::scheduling {

// Every item type the searches use must compile in full.
template class SLearner<unsigned>;
template class SLearner<double>;
template class SLearner<bool>;

namespace slearner_test {

// The expected numbers rest on these settings: a weight moves 3% of the way to its reward share,
// about one choice in a hundred after warm-up is round robin, weights all under 1e-12 are rebuilt
// with 1e-9 added, and warm-up lasts 5 rounds. The learner draws from the caller's rng, which must
// outlive it.
SLearner<unsigned> makeLearner(RandomGenerator& rng, std::vector<unsigned> items) {
  return SLearner<unsigned>(&rng, std::move(items), 0.03, 0.01, 1e-12, 1e-9, 5);
}

bool isPermutation(const std::vector<std::uint32_t>& order) {
  std::vector<std::uint32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i] != i) return false;
  }
  return true;
}

TEST(SLearnerTest, WarmupIsFiveShuffledRoundsReshuffledAtEachRoundStart) {
  for (std::uint32_t seed : {1u, 7u, 12345u, 987654321u}) {
    RandomGenerator rng(seed);
    auto learner = makeLearner(rng, {10, 20, 30});
    std::vector<unsigned> picks;
    for (int c = 0; c < 15; ++c) {
      // A shuffle of three positions takes two steps of the generator and
      // happens exactly at the counts 0, 3, 6, 9 and 12.
      RandomGenerator expected(seed);
      // Choice 3 opens the second round, so 2 * (3 / 3 + 1) = 4 steps are due by then; choices 4
      // and 5 add none, since a round-robin pick itself draws no number.
      for (int k = 0; k < 2 * (c / 3 + 1); ++k) expected.next();
      picks.push_back(learner.choose());
      EXPECT_EQ(rng.state(), expected.state()) << "seed " << seed << " choice " << c;
    }
    for (int round = 0; round < 5; ++round) {
      std::vector<unsigned> r(picks.begin() + 3 * round, picks.begin() + 3 * round + 3);
      std::sort(r.begin(), r.end());
      EXPECT_EQ(r, (std::vector<unsigned>{10, 20, 30})) << "seed " << seed << " round " << round;
    }
    EXPECT_EQ(learner.roundRobinCount, 15u);
    EXPECT_EQ(learner.pending.size(), 15u);
    EXPECT_EQ(learner.explorationAccumulator, 0.0);
    // The sixteenth choice is the first roulette: one step, no round robin.
    const std::uint32_t before = rng.state();
    learner.choose();
    RandomGenerator one(before);
    one.next();
    EXPECT_EQ(rng.state(), one.state());
    EXPECT_EQ(learner.roundRobinCount, 15u);
  }
}

TEST(SLearnerTest, ExplorationPicksFallOnTheHundredthChoicesAfterWarmup) {
  RandomGenerator rng(3);
  auto learner = makeLearner(rng, {0, 1, 2, 3});
  // 4 items times 5 rounds use up the warm-up, so c below counts from the first choice after it.
  for (int c = 0; c < 20; ++c) learner.choose();
  learner.clearPending();
  std::vector<int> roundRobin;
  for (int c = 1; c <= 500; ++c) {
    const std::uint32_t before = learner.roundRobinCount;
    learner.choose();
    learner.clearPending();
    if (learner.roundRobinCount != before) roundRobin.push_back(c);
  }
  EXPECT_EQ(roundRobin, (std::vector<int>{99, 199, 300, 400, 500}));
}

// The items equal their own indices, so a and b index the arrays directly and 3 - a - b is the
// item not picked. The reward of 1.0 gives each of the two picks 0.5, and their weights go 3% of
// the way from 1.0 to 0.5, which is 0.985.
TEST(SLearnerTest, RewardSpreadsOverPendingChoices) {
  RandomGenerator rng(5);
  auto learner = makeLearner(rng, {0, 1, 2});
  const unsigned a = learner.choose();
  const unsigned b = learner.choose();
  ASSERT_NE(a, b);
  learner.reward(1.0);
  EXPECT_TRUE(learner.pending.empty());
  for (unsigned i = 0; i < 3; ++i) {
    const bool chosen = i == a || i == b;
    EXPECT_DOUBLE_EQ(learner.rewardSums[i], chosen ? 0.5 : 0.0);
    EXPECT_DOUBLE_EQ(learner.rewardCounts[i], chosen ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(learner.weights[i], chosen ? 1.0 + (0.5 - 1.0) * 0.03 : 1.0);
  }
  // The untouched item now holds the best weight.
  const unsigned other = 3 - a - b;
  EXPECT_EQ(learner.bestIndex, static_cast<std::int32_t>(other));
  EXPECT_DOUBLE_EQ(learner.bestWeight, 1.0);
}

TEST(SLearnerTest, AnItemChosenTwiceMovesTwice) {
  RandomGenerator rng(5);
  auto learner = makeLearner(rng, {42});
  EXPECT_EQ(learner.choose(), 42u);
  EXPECT_EQ(learner.choose(), 42u);
  learner.reward(3.0);
  // Each of the two picks gets 3.0 / 2 = 1.5, and the moves are applied one after the other: 1.0
  // to 1.015, then 1.015 to 1.02955.
  const double w1 = 1.0 + (1.5 - 1.0) * 0.03;
  const double w2 = w1 + (1.5 - w1) * 0.03;
  EXPECT_DOUBLE_EQ(learner.weights[0], w2);
  EXPECT_DOUBLE_EQ(learner.rewardCounts[0], 2.0);
  EXPECT_DOUBLE_EQ(learner.rewardSums[0], 3.0);
  EXPECT_DOUBLE_EQ(learner.bestWeight, w2);
  EXPECT_EQ(learner.bestIndex, 0);
}

TEST(SLearnerTest, RewardWithNothingPendingChangesNothing) {
  RandomGenerator rng(5);
  auto learner = makeLearner(rng, {0, 1});
  // Both weights lie under the 1e-12 threshold, so a reward() that went on to the rebuild with
  // nothing pending would change them.
  learner.weights = {1e-13, 1e-14};
  learner.bestWeight = 1e-13;
  learner.reward(1.0);
  EXPECT_EQ(learner.weights, (std::vector<double>{1e-13, 1e-14}));
  EXPECT_EQ(learner.bestWeight, 1e-13);
  EXPECT_EQ(learner.rewardCounts, (std::vector<double>{0.0, 0.0}));
}

TEST(SLearnerTest, ZeroRewardsDecayUntilTheWeightsAreRebuiltFromAverageShares) {
  RandomGenerator rng(11);
  auto learner = makeLearner(rng, {0, 1, 2});
  const unsigned lucky = learner.choose();
  learner.reward(0.6);
  bool rebuilt = false;
  // A zero reward scales the picked weight by 0.97, so an item needs some 907 of them to fall from
  // 1.0 to under 1e-12; the limit only stops a run that does not rebuild.
  for (int step = 0; step < 200000 && !rebuilt; ++step) {
    learner.choose();
    const double before = learner.bestWeight;
    std::vector<double> decayed = learner.weights;
    const std::uint32_t p = learner.pending[0];
    decayed[p] += (0.0 - decayed[p]) * 0.03;
    learner.reward(0.0);
    ASSERT_LE(learner.bestWeight, 1.0);
    // Zero rewards can only lower a weight, so a best weight that rises is the mark of a rebuild.
    if (learner.bestWeight > before) {
      rebuilt = true;
      // Only a decay that takes every weight below the threshold rebuilds.
      EXPECT_LT(*std::max_element(decayed.begin(), decayed.end()), 1e-12);
    } else {
      EXPECT_EQ(learner.weights, decayed);
    }
  }
  ASSERT_TRUE(rebuilt);
  double best = 0.0;
  for (unsigned i = 0; i < 3; ++i) {
    if (i == lucky) {
      // The lucky item was rewarded once with 0.6, so its rebuilt weight is that sum over its
      // count plus 1e-9; the others have a sum of 0 and end at exactly 1e-9.
      EXPECT_DOUBLE_EQ(learner.weights[i], 0.6 / learner.rewardCounts[i] + 1e-9);
    } else {
      EXPECT_EQ(learner.weights[i], 1e-9) << "item " << i;
    }
    best = std::max(best, learner.weights[i]);
  }
  EXPECT_EQ(learner.bestIndex, static_cast<std::int32_t>(lucky));
  EXPECT_EQ(learner.bestWeight, best);
}

TEST(SLearnerTest, AddTakesTheMeanWeightAndExtendsTheOrder) {
  RandomGenerator rng(1);
  SLearner<unsigned> learner(&rng, {}, 0.03, 0.01, 1e-12, 1e-9, 5);
  EXPECT_TRUE(learner.empty());
  learner.add(8);
  // With no weights to average, the first item gets 1.0; the third one later gets (0.2 + 0.6) / 2
  // = 0.4.
  EXPECT_EQ(learner.weights, (std::vector<double>{1.0}));
  EXPECT_EQ(learner.bestIndex, 0);
  learner.add(9);
  learner.weights = {0.2, 0.6};
  learner.add(10);
  EXPECT_DOUBLE_EQ(learner.weights[2], 0.4);
  EXPECT_EQ(learner.order, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(learner.items, (std::vector<unsigned>{8, 9, 10}));
  EXPECT_EQ(learner.rewardCounts.size(), 3u);
  EXPECT_EQ(learner.rewardSums.size(), 3u);
}

TEST(SLearnerTest, RemoveDropsEveryCopyAndRenumbersTheOrder) {
  RandomGenerator rng(21);
  auto learner = makeLearner(rng, {4, 7, 4, 9, 4, 2});
  learner.choose();  // shuffles the order
  learner.clearPending();
  // The largest weight, 5.0, belongs to a copy of 4, so the best item has to be found anew after
  // the removal: 0.5, now at index 2.
  learner.weights = {0.1, 0.2, 5.0, 0.3, 0.4, 0.5};
  std::vector<unsigned> walkBefore;
  // The walk through order without the 4s must survive the removal: indices are renumbered, but
  // the remaining items keep their relative sequence.
  for (std::uint32_t o : learner.order) {
    if (learner.items[o] != 4) walkBefore.push_back(learner.items[o]);
  }
  learner.remove(4);
  EXPECT_EQ(learner.items, (std::vector<unsigned>{7, 9, 2}));
  EXPECT_EQ(learner.weights, (std::vector<double>{0.2, 0.3, 0.5}));
  EXPECT_EQ(learner.rewardCounts.size(), 3u);
  ASSERT_TRUE(isPermutation(learner.order));
  std::vector<unsigned> walkAfter;
  for (std::uint32_t o : learner.order) walkAfter.push_back(learner.items[o]);
  EXPECT_EQ(walkAfter, walkBefore);
  EXPECT_EQ(learner.bestIndex, 2);
  EXPECT_DOUBLE_EQ(learner.bestWeight, 0.5);
  learner.remove(7);
  learner.remove(9);
  learner.remove(2);
  EXPECT_TRUE(learner.empty());
  EXPECT_EQ(learner.bestIndex, -1);
  EXPECT_EQ(learner.bestWeight, 0.0);
}

TEST(SLearnerTest, ShortTextShowsThePendingItems) {
  RandomGenerator rng(2);
  SLearner<unsigned> learner(&rng, {3, 5}, 0.03, 0.01, 1e-12, 1e-9, 5);
  EXPECT_EQ(learner.toString(false), "-");
  // pending holds indices, not items, so 1 stands for the item 5.
  learner.pending = {1};
  EXPECT_EQ(learner.toString(false), "5");
  learner.pending = {0, 1};
  EXPECT_EQ(learner.toString(false), "{ 3 5 }");

  SLearner<bool> flags(&rng, {false, true}, 0.03, 0.01, 1e-12, 1e-9, 5);
  flags.pending = {1, 0, 1};
  EXPECT_EQ(flags.toString(false), "{ 1 0 1 }");

  SLearner<double> values(&rng, {0.25, 2.0}, 0.03, 0.01, 1e-12, 1e-9, 5);
  values.pending = {0};
  EXPECT_EQ(values.toString(false), "0.25");
}

TEST(SLearnerTest, VerboseTextShowsNormalisedWeightsAndPendingCounts) {
  RandomGenerator rng(2);
  SLearner<unsigned> learner(&rng, {3, 5}, 0.03, 0.01, 1e-12, 1e-9, 5);
  learner.pending = {0};
  EXPECT_EQ(learner.toString(true), "Weights = [  1  5.00000e-01,      5.00000e-01]");
  // Weights are shown divided by their sum, here 1 / 4 and 3 / 4, and a pending count stands
  // before its weight, left blank when it is zero.
  learner.weights = {1.0, 3.0};
  learner.pending = {1, 1};
  EXPECT_EQ(learner.toString(true), "Weights = [     2.50000e-01,   2  7.50000e-01]");
}

}  // namespace slearner_test
}  // namespace vorlan::scheduling
