/*
 * Checks three chain rules over a list of intervals: the plain precedence chain, the one that also
 * accepts two intervals in one batch, and the one whose delay counts only unsuspended time. Each
 * bench commits a placement and a list order first, then gets its rules through start, which
 * builds the network; after that a test makes a tentative move and calls evaluate, which runs the
 * repair. Tests that skip the move ask isSatisfied about the committed state, and a few query a
 * rule directly. Repairs draw at random, so some tests loop over seeds, check what must hold for
 * every draw and require each kind of repair to turn up.
 */
#include "localsearch/rules/intervals/RuleIntervalLeqChain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/rules/scalar/RuleChainRule.h"
#include "localsearch/rules/intervals/RuleIntervalLeqBench.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_interval_leq_chain_test {

using testing_interval::Domain;
using testing_interval_leq::Bench;
using testing_interval_leq::fixedLength;
using testing_interval_leq::ModelSpec;
using testing_interval_leq::orderFields;
using testing_interval_leq::Placement;
using testing_interval_leq::text;

constexpr std::uint8_t kS = kind::kStart;
constexpr std::uint8_t kE = kind::kEnd;

// Starts may range over [-100, 95], far beyond the placements used with it, so the domain bounds
// do not get in the way of a repair.
Domain wide() { return fixedLength(-100, 100, 5); }

// Term t relates positions t and t + 1.
std::vector<std::uint32_t> prevOf(std::uint32_t terms) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t t = 0; t < terms; ++t) v.push_back(t);
  return v;
}
// For three intervals there are two terms: prevOf(2) is {0, 1} and nextOf(2) is {1, 2}.
std::vector<std::uint32_t> nextOf(std::uint32_t terms) {
  std::vector<std::uint32_t> v;
  for (std::uint32_t t = 0; t < terms; ++t) v.push_back(t + 1);
  return v;
}
// Interval i is node i, because the bench numbers its intervals before the list and everything
// else. List element i can therefore stand for node i.
std::vector<NodeIndex> intervalsOf(std::size_t n) {
  std::vector<NodeIndex> v;
  for (std::size_t i = 0; i < n; ++i) v.push_back(static_cast<NodeIndex>(i));
  return v;
}

// end(list[t]) - start(list[t + 1]) <= setup over the bench's list.
std::unique_ptr<Rule> plainChain(const Bench& bench, double setup, bool useOffsets = true) {
  // At least one interval is needed, since n - 1 is unsigned. A negative setup asks for a gap: -3
  // means that the next interval starts 3 or more after the previous one ends.
  const auto n = static_cast<std::uint32_t>(bench.nbIntervals);
  return std::make_unique<RuleIntervalLeqChain>(intervalsOf(n), prevOf(n - 1), nextOf(n - 1), kE, kS,
                                                orderFields(bench.list(), n), setup, useOffsets);
}

// Start and end are compared for absent intervals too, so a test can tell that a failed repair
// left even those untouched.
bool same(const Placement& a, const Placement& b) {
  return a.start == b.start && a.end == b.end && a.present == b.present;
}

// Seeds spread over the generator's range: neighbouring small seeds start
// with similar draws.
std::uint32_t seedOf(std::uint32_t k) { return k * 2654435761u; }

TEST(RuleIntervalLeqChainTest, AShiftedIntervalPushesItsSuccessorsOrTheyChangePlaces) {
  // a was moved right by the move into b: a may not go back. Over many
  // draws the chain ends satisfied, a no earlier than the move put it and
  // every interval of its length; b and c are pushed right when no
  // exchange is drawn.
  bool pushed = false;
  bool exchanged = false;
  for (std::uint32_t k = 1; k <= 40; ++k) {
    // The three intervals touch without any slack, so a shift of the first by 3 has to travel
    // through the whole chain.
    Bench bench(ModelSpec({wide(), wide(), wide()}, true), {{0, 5}, {5, 10}, {10, 15}}, {0, 1, 2}, seedOf(k));
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(plainChain(bench, 0));
    bench.start(std::move(rules));
    // The end of a is now 8 while b starts at 5, so the first term is exceeded by 3.
    bench.place(0, {3, 8});
    bench.evaluate();
    SCOPED_TRACE("seed " + std::to_string(seedOf(k)) + ": " + text(bench.tentative(0)) + " " +
                 text(bench.tentative(1)) + " " + text(bench.tentative(2)));
    EXPECT_GE(bench.tentative(0).start, 3);
    for (NodeIndex i = 0; i < 3; ++i) EXPECT_EQ(bench.tentative(i).end - bench.tentative(i).start, 5);
    EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
    EXPECT_EQ(bench.network->totalNbFailures(), 0);
    // The list order tells which repair was drawn. If it is unchanged, the result is fully
    // determined: b must start at 8, where a ends, and c at 13, where b ends.
    if (bench.tentativeList() == std::vector<std::int64_t>{0, 1, 2}) {
      pushed = true;
      EXPECT_TRUE(same(bench.tentative(0), {3, 8}));
      EXPECT_TRUE(same(bench.tentative(1), {8, 13}));
      EXPECT_TRUE(same(bench.tentative(2), {13, 18}));
    } else {
      // With another order the placements depend on the draws, so only the general checks above
      // apply.
      exchanged = true;
    }
  }
  // Both repairs have to occur among the 40 draws; otherwise the loop has exercised only one of
  // them. A change in how the rule draws numbers can affect this.
  EXPECT_TRUE(pushed);
  EXPECT_TRUE(exchanged);
}

TEST(RuleIntervalLeqChainTest, AnExchangeAloneRepairsAReversedPair) {
  Bench bench(ModelSpec({wide(), wide()}, true), {{0, 5}, {5, 10}}, {0, 1});
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(plainChain(bench, 0));
  bench.start(std::move(rules));
  // The term now compares the end of interval 1, which is 10, with the start of interval 0, which
  // is 0. Swapping the two list entries back repairs this without moving either interval, hence
  // the unchanged placements below.
  bench.setList({1, 0});
  bench.evaluate();
  EXPECT_EQ(bench.tentativeList(), (std::vector<std::int64_t>{0, 1}));
  EXPECT_TRUE(same(bench.tentative(0), {0, 5}));
  EXPECT_TRUE(same(bench.tentative(1), {5, 10}));
}

TEST(RuleIntervalLeqChainTest, OnlyTheIntervalsOfListedElementsAreWatched) {
  // Capacity 3, list [0, 1]: interval 2 belongs to no listed element, and
  // term 1 (positions 1 and 2) is inactive.
  Bench bench(ModelSpec({wide(), wide(), wide()}, true), {{0, 5}, {5, 10}, {20, 25}}, {0, 1});
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(plainChain(bench, 0));
  bench.start(std::move(rules));
  // This lands right on top of interval 0. If interval 2 were watched, the rule would be queued
  // and the count below would not stay 0.
  bench.place(2, {0, 5});
  bench.evaluate();
  EXPECT_EQ(bench.network->totalNbPropagatedRules(), 0);
  EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
  // The discarded move puts interval 2 back at [20, 25), so the next move starts from the
  // committed state.
  bench.dag.rollback();
  // Once the element enters the list, its interval is watched.
  bench.setList({0, 1, 2});
  // Interval 1 ends at 10, so term 1, active since the list grew, is exceeded by 3. The list and
  // the interval change in the same move, so the rule must notice an interval that was attached
  // only a moment ago.
  bench.place(2, {7, 12});
  bench.evaluate();
  EXPECT_GT(bench.network->totalNbPropagatedRules(), 0);
  EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
}

TEST(RuleIntervalLeqChainTest, SatisfiedWithNoRangeQueuedReadsEveryActiveTerm) {
  struct Case {
    const char* name;
    std::vector<Placement> placements;
    std::vector<std::int64_t> list;
    double setup;
    bool useOffsets;
    bool satisfied;
  };
  // Worked out for the first placements: the terms give 5 - 5 = 0 and 10 - 12 = -2. Both are
  // within a setup of 0 and both exceed -3. In the second case term 1 gives 10 - 8 = 2, which
  // counts only while element 2 is listed.
  const std::vector<Case> cases = {
      {"every term holds", {{0, 5}, {5, 10}, {12, 17}}, {0, 1, 2}, 0, true, true},
      {"term 1 overlaps", {{0, 5}, {5, 10}, {8, 13}}, {0, 1, 2}, 0, true, false},
      {"the overlapping element is not listed", {{0, 5}, {5, 10}, {8, 13}}, {0, 1}, 0, true, true},
      {"a setup time of 3 breaks the terms", {{0, 5}, {5, 10}, {12, 17}}, {0, 1, 2}, -3, true, false},
      {"without offsets the setup is ignored", {{0, 5}, {5, 10}, {12, 17}}, {0, 1, 2}, -3, false, true},
      {"an absent interval breaks its terms", {{0, 5}, {5, 10, false}, {12, 17}}, {0, 1, 2}, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(ModelSpec({wide(), wide(), wide()}, true), c.placements, c.list);
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(plainChain(bench, c.setup, c.useOffsets));
    // No move follows, so nothing is queued and the answer has to come from reading the terms
    // themselves.
    bench.start(std::move(rules));
    EXPECT_EQ(bench.rule().isSatisfied(*bench.network), c.satisfied);
  }
}

TEST(RuleIntervalLeqChainTest, WithoutOffsetsElementConstantsAndSetupAreIgnored) {
  // Element constants of -3 (a setup time of 3 after every task) break
  // end(a) = start(b) only when the offsets count.
  for (const bool useOffsets : {false, true}) {
    SCOPED_TRACE(useOffsets ? "offsets" : "no offsets");
    Bench bench(ModelSpec({wide(), wide()}, true), {{0, 5}, {5, 10}}, {0, 1});
    RuleChainFields fields = orderFields(bench.list(), 2);
    // There is one constant per element, and the single term reads its constant at position 0,
    // that of the previous interval. The term's left side is 5 - 5 = 0, so a negative right-hand
    // side is enough to break it.
    fields.data = {-3, -3};
    fields.indicesData = {0};
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(
        std::make_unique<RuleIntervalLeqChain>(intervalsOf(2), prevOf(1), nextOf(1), kE, kS, fields, -1, useOffsets));
    bench.start(std::move(rules));
    EXPECT_EQ(bench.rule().isSatisfied(*bench.network), !useOffsets);
  }
}

TEST(RuleIntervalLeqChainTest, ATermOverAbsentIntervalsFails) {
  // The move makes both intervals of the term absent: the term is violated
  // and no shift can repair it; the propagation fails and moves nothing.
  Bench bench(ModelSpec({wide(), wide()}, true), {{0, 5}, {5, 10}}, {0, 1});
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(plainChain(bench, 0));
  bench.start(std::move(rules));
  // The bounds stay as committed, and by them alone the term would hold, since 5 <= 5. The failure
  // therefore comes from the absence.
  bench.place(0, {0, 5, false});
  bench.place(1, {5, 10, false});
  bench.evaluate();
  EXPECT_EQ(bench.network->totalNbFailures(), 1);
  EXPECT_TRUE(same(bench.tentative(0), {0, 5, false}));
  EXPECT_TRUE(same(bench.tentative(1), {5, 10, false}));
  EXPECT_EQ(bench.tentativeList(), (std::vector<std::int64_t>{0, 1}));
  EXPECT_FALSE(bench.rule().isSatisfied(*bench.network));
}

TEST(RuleIntervalLeqChainTest, TrivialIndices) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> prev, next, indicesData;
    bool trivial;
  };
  // In the gap case term 1 starts at position 2 instead of 1. In the last case the positions
  // themselves are regular, but term 0 reads its constant at 2 instead of 0.
  const std::vector<Case> cases = {
      {"positions t and t + 1", {0, 1}, {1, 2}, {}, true},
      {"the last term is not examined", {0, 2}, {1, 0}, {}, true},
      {"a gap", {0, 2, 3}, {1, 3, 4}, {}, false},
      {"element constants read at the previous positions", {0, 1}, {1, 2}, {0, 1}, true},
      {"element constants read elsewhere", {0, 1}, {1, 2}, {2, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RuleChainFields fields = orderFields(5, 4);
    if (!c.indicesData.empty()) fields.data = {1, 2, 3, 4};
    fields.indicesData = c.indicesData;
    // The rule is built without a bench or network, because the test depends on the index vectors
    // alone.
    const RuleIntervalLeqChain chain({0, 1, 2, 3}, c.prev, c.next, kE, kS, fields, 0, true);
    EXPECT_EQ(chain.hasTrivialIndices(), c.trivial);
  }
}

TEST(RuleIntervalLeqChainTest, TextForm) {
  RuleIntervalLeqChain chain({0, 1, 2}, {0, 1}, {1, 2}, kE, kS, orderFields(3, 3), -2, true);
  // The structure id is part of the text, so it has to be set before the comparison.
  chain.setStructureId(4);
  EXPECT_EQ(chain.toString(),
            "   S  rule_interval_leq_chain: structureId_: 4, prevType: end, nextType : start, listId: 3, domainSize: 3, setup: -2, "
            "hasTrivialIndices: 1, data2DId: -, data [], indicesPrev [0 1 ], indicesNext [1 2 ], indicesData2D0 [], "
            "indicesData2D1 [], indicesData [], decisions: [0 1 2 ]");
  // The rule names just the list as its own node. Its scope counts 4, the list and the three
  // intervals, which are reached through the list as the attaching collection.
  EXPECT_EQ(chain.nbNodes(), 1);
  EXPECT_EQ(chain.node(0), 3u);
  EXPECT_EQ(chain.nbScopeNodes(), 4);
  EXPECT_EQ(chain.nbAttachingCollections(), 1);
  EXPECT_EQ(chain.attachingCollection(0), 3u);
}

// --- the or-equal chain ---

TEST(RuleIntervalLeqOrEqChainTest, OneBatchSatisfiesTheTermWhateverThePrecedence) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint32_t>> keys;
    std::vector<Placement> placements;
    bool satisfied;
  };
  // Two intervals at [0, 5) break the precedence by 5, so only the batch can save the term. That
  // takes the same start and end, both intervals present, and equal keys if there are keys at all.
  // Equal keys do not help [0, 5) and [1, 6), while intervals in sequence need no batch.
  const std::vector<Case> cases = {
      {"identical intervals, equal keys", std::vector<std::uint32_t>{4, 4}, {{0, 5}, {0, 5}}, true},
      {"identical intervals, no keys", std::nullopt, {{0, 5}, {0, 5}}, true},
      {"identical intervals, other keys", std::vector<std::uint32_t>{4, 5}, {{0, 5}, {0, 5}}, false},
      {"identical but absent", std::vector<std::uint32_t>{4, 4}, {{0, 5, false}, {0, 5, false}}, false},
      {"overlapping, equal keys", std::vector<std::uint32_t>{4, 4}, {{0, 5}, {1, 6}}, false},
      {"in sequence, other keys", std::vector<std::uint32_t>{4, 5}, {{0, 5}, {5, 10}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench(ModelSpec({wide(), wide()}, true), c.placements, {0, 1});
    std::vector<std::unique_ptr<Rule>> rules;
    // The two extra position vectors say where the term reads the keys: at position 0 for the
    // previous interval and at position 1 for the next.
    rules.push_back(std::make_unique<RuleIntervalLeqOrEqChain>(
        intervalsOf(2), prevOf(1), nextOf(1), kE, kS,
        orderFields(bench.list(), 2, {0}, {1}), 0, c.keys));
    bench.start(std::move(rules));
    EXPECT_EQ(bench.rule().isSatisfied(*bench.network), c.satisfied);
  }
}

TEST(RuleIntervalLeqOrEqChainTest, ARepairEndsInSequenceOrInOneBatch) {
  // a moved right into b: over many draws the term ends repaired, by the
  // precedence or by one interval taking the other's placement, and both
  // ways occur.
  bool batched = false;
  bool sequenced = false;
  for (std::uint32_t k = 1; k <= 40; ++k) {
    const std::uint32_t seed = seedOf(k);
    Bench bench(ModelSpec({wide(), wide()}, true), {{0, 5}, {5, 10}}, {0, 1}, seed);
    std::vector<std::unique_ptr<Rule>> rules;
    rules.push_back(std::make_unique<RuleIntervalLeqOrEqChain>(
        intervalsOf(2), prevOf(1), nextOf(1), kE, kS,
        orderFields(bench.list(), 2, {0}, {1}), 0,
        std::vector<std::uint32_t>{1, 1}));
    bench.start(std::move(rules));
    // The end of a, 7, passes the start of b, 5, by 2. The equal keys leave both repairs open.
    bench.place(0, {2, 7});
    bench.evaluate();
    const Placement a = bench.tentative(0);
    const Placement b = bench.tentative(1);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": a " + text(a) + ", b " + text(b));
    EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
    EXPECT_EQ(a.end - a.start, 5);
    EXPECT_EQ(b.end - b.start, 5);
    // The flags gather over all seeds. Since the rule is satisfied at this point, two different
    // placements can only mean that the precedence holds.
    batched |= same(a, b);
    sequenced |= !same(a, b);
  }
  EXPECT_TRUE(batched);
  EXPECT_TRUE(sequenced);
}

// --- the suspended chain ---

// 0 over [10, 20), 1 elsewhere on [0, 40).
std::vector<std::int64_t> suspendedSteps() {
  // The index is the time, so an interval of time is worth the sum of its entries: [5, 12) counts
  // 5, from the times 5 to 9.
  std::vector<std::int64_t> steps(40, 1);
  for (int t = 10; t < 20; ++t) steps[static_cast<std::size_t>(t)] = 0;
  return steps;
}

TEST(RuleIntervalLeqSuspendedChainTest, ADelayOfThreeUnsuspendedUnitsAfterTheSuspension) {
  // end(A) = 10 after a move that took A right (A may not go back), setup
  // -3 and no offsets: B must start at 23 or later. B may not start before
  // 12 nor A end after 10, so that exchanging the two is no repair.
  struct Case {
    double startB;
    double expected;
  };
  // Counting from 10, nothing accrues before 20, and the third unit is complete at 23. A start at
  // 12 has gathered 0 units and one at 21 has gathered 1, so both move to 23. Starts at 23 and 25
  // already satisfy the delay and stay.
  for (const Case& c : std::vector<Case>{{12, 23}, {21, 23}, {23, 23}, {25, 25}}) {
    SCOPED_TRACE("B starts at " + std::to_string(c.startB));
    Bench bench(ModelSpec({fixedLength(0, 10, 5), fixedLength(12, 40, 3)}, true, suspendedSteps()),
                {{0, 5}, {c.startB, c.startB + 3}}, {0, 1});
    std::vector<std::unique_ptr<Rule>> rules;
    // The setup counts here although offsets are switched off, whereas the plain chain ignores its
    // setup in that case.
    rules.push_back(std::make_unique<RuleIntervalLeqSuspendedChain>(
        intervalsOf(2), prevOf(1), nextOf(1), kE, kS, orderFields(bench.list(), 2), -3, bench.stepSum(), false));
    bench.start(std::move(rules));
    // Before the move the delay is met in all cases, as [5, 12) already holds 5 units. The move
    // puts A at the far right of its domain, so B is the one that has to give way.
    bench.place(0, {5, 10});
    bench.evaluate();
    EXPECT_TRUE(same(bench.tentative(0), {5, 10})) << text(bench.tentative(0));
    EXPECT_TRUE(same(bench.tentative(1), {c.expected, c.expected + 3})) << text(bench.tentative(1));
    EXPECT_TRUE(bench.rule().isSatisfied(*bench.network));
  }
}

TEST(RuleIntervalLeqSuspendedChainTest, SumsAndGapsOfTheDelay) {
  Bench bench(ModelSpec({fixedLength(0, 40, 5), fixedLength(0, 40, 3)}, true, suspendedSteps()), {{0, 5}, {12, 15}},
              {0, 1});
  std::vector<std::unique_ptr<Rule>> rules;
  rules.push_back(std::make_unique<RuleIntervalLeqSuspendedChain>(
      intervalsOf(2), prevOf(1), nextOf(1), kE, kS, orderFields(bench.list(), 2), -3, bench.stepSum(), false));
  bench.start(std::move(rules));
  const auto& chain = static_cast<const RuleIntervalLeqSuspendedChain&>(bench.rule());
  const RulesNetwork& n = *bench.network;
  // The units come from [5, 10) and [20, 25), 5 each. Reversed bounds give 0, not a negative sum.
  EXPECT_EQ(chain.stepSum(n, 5, 25), 10);
  EXPECT_EQ(chain.stepSum(n, 25, 5), 0);
  // Forward gives the earliest time by which the units have accrued, backward the latest time from
  // which they still fit. Going back from 23, three units reach to 20; a fourth has to jump over
  // the whole suspension and is found at [9, 10), hence 9.
  EXPECT_EQ(chain.stepForward(n, 10, 3), 23);
  EXPECT_EQ(chain.stepBackward(n, 23, 3), 20);
  EXPECT_EQ(chain.stepBackward(n, 23, 4), 9);
  // end(A) = 5, start(B) = 12: S = 5 of the 3 units asked.
  EXPECT_TRUE(chain.suspendedHolds(n, 0, 1, -3));
  // The gap is the units asked minus the units present, 3 - 5 = -2, so a negative value is slack
  // and a positive one is what is missing.
  EXPECT_EQ(chain.suspendedGap(n, 0, 1, -3), -2);
  // The setup is taken from the argument and not from the chain's own -3: asking for 6 units with
  // 5 present leaves 1 missing.
  EXPECT_FALSE(chain.suspendedHolds(n, 0, 1, -6));
  EXPECT_EQ(chain.suspendedGap(n, 0, 1, -6), 1);
}

}  // namespace rule_interval_leq_chain_test
}  // namespace vorlan
