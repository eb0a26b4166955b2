#include "localsearch/tracking/ConstraintTracking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/Subset.h"
#include "localsearch/tracking/AndOrTrackers.h"
#include "localsearch/tracking/StaticConstraintNodeFactory.h"
#include "localsearch/tracking/SumTrackerFrame.h"
#include "localsearch/tracking/TrackingFixture.h"

namespace vorlan {
namespace constraint_tracking_test {

using testing_tracking::booleanRow;
using testing_tracking::comparisonRow;
using testing_tracking::constantRow;
using testing_tracking::kB;
using testing_tracking::kF;
using testing_tracking::kI;
using testing_tracking::TrackingFixture;
using testing_tracking::withConstraints;

TEST(ConstraintTrackingTest, DoublesEnterTheValueSpaceTruncatedAndSaturated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    std::int64_t expected;
  };
  const Case cases[] = {
      {nan, kIntUndefined},         {inf, kIntPlusInfinity},   {9223372036854775808.0, kIntPlusInfinity},
      {-inf, kIntMinusInfinity},    {-9223372036854775808.0, kIntMinusInfinity},
      {2.9, 2},                     {-2.9, -2},                {-0.0, 0},
      {9007199254740993.0, 9007199254740992},
  };
  for (const Case& c : cases) EXPECT_EQ(toTrackedValue(c.x), c.expected) << c.x;
}

// A tracker that only exposes the shared helpers.
class Probe final : public DynamicConstraintNode {
public:
  using DynamicConstraintNode::DynamicConstraintNode;
  using DynamicConstraintNode::childDoubleValue;
  using DynamicConstraintNode::childIntValue;
  using DynamicConstraintNode::childTrackerIndex;
  using DynamicConstraintNode::drawBelow;
  using DynamicConstraintNode::failCheck;
  using DynamicConstraintNode::sampleCommonIndices;
  using DynamicConstraintNode::sortedContains;
  std::int64_t intValue() const override { return 0; }
  bool flipRandom(std::uint32_t&, bool) override { return false; }
  bool increase(std::uint32_t&, bool) override { return false; }
  bool decrease(std::uint32_t&, bool) override { return false; }
  std::uint32_t nbIncreasing() const override { return 0; }
  std::uint32_t nbDecreasing() const override { return 0; }
  void check() const override {}
  void childChanged(std::uint32_t, std::int64_t, std::int64_t, bool, bool) override {}
};

TEST(ConstraintTrackingTest, SharedIndicesAreTheCommonValuesInIncreasingOrder) {
  struct Case {
    std::vector<std::uint32_t> children, list;
    std::uint32_t max;
    std::vector<std::uint32_t> expectedPrefix;  // the first appended values
    bool draws;
  };
  const Case cases[] = {
      {{}, {1, 2}, 5, {}, false},
      {{4}, {1, 4, 9}, 0, {4}, false},
      {{1, 3}, {3}, 0, {3}, true},
      {{1, 3, 5, 7}, {3, 7}, 1, {3, 7}, true},  // max 1: two values appended
      {{1, 3, 5, 7}, {0, 2, 4, 6}, 1, {}, true},
      {{2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, {0, 1, 2, 19, 20, 21}, 5, {2, 20}, true},
  };
  for (const Case& c : cases) {
    std::uint32_t state = 17;
    std::vector<std::uint32_t> out;
    Probe::sampleCommonIndices(c.children, state, c.list, out, c.max);
    EXPECT_EQ(state != 17u, c.draws);
    ASSERT_GE(out.size(), c.expectedPrefix.size());
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + c.expectedPrefix.size()), c.expectedPrefix);
    for (const std::uint32_t x : out) {
      EXPECT_TRUE(Probe::sortedContains(c.children, x));
      EXPECT_TRUE(Probe::sortedContains(c.list, x));
    }
  }
}

// The galloping merge against a plain intersection on random sorted lists.
TEST(ConstraintTrackingTest, SharedIndicesMatchAPlainIntersection) {
  RandomGenerator rng(2024);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint32_t> a, b, common;
    const std::uint32_t range = 1 + rng.below(200);
    for (std::uint32_t x = 0; x < range; ++x) {
      const bool inA = rng.below(3) == 0;
      const bool inB = rng.below(4) == 0;
      if (inA) a.push_back(x);
      if (inB) b.push_back(x);
      if (inA && inB) common.push_back(x);
    }
    std::uint32_t state = rng.next();
    std::vector<std::uint32_t> out;
    const std::uint32_t max = 1000;
    Probe::sampleCommonIndices(a, state, b, out, max);
    ASSERT_GE(out.size(), common.size()) << "round " << round;
    EXPECT_EQ(std::vector<std::uint32_t>(out.begin(), out.begin() + common.size()), common) << "round " << round;
  }
}

TEST(ConstraintTrackingTest, SelfTestMessagesNameTheTrackerAndThePosition) {
  TrackingFixture f(withConstraints({booleanRow(), booleanRow(), comparisonRow(kind::kLeq, 0, 1)}, {2}));
  const Probe probe(f.structure, f.table.node(2));
  try {
    probe.failCheck("DynamicConstraintNodeSum::check() : 1 ", 3);
    ADD_FAILURE();
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "DynamicConstraintNodeSum::check() : 1 2 3");
  }
  try {
    probe.failCheck("DynamicConstraintNodeOr::check() : 4 ");
    ADD_FAILURE();
  } catch (const KernelError& e) {
    EXPECT_EQ(std::string(e.what()), "DynamicConstraintNodeOr::check() : 4 2");
  }
  std::uint32_t state = 9;
  EXPECT_EQ(Probe::drawBelow(state, 1), 0u);
  EXPECT_EQ(state, 9u);
  RandomGenerator rng(9);
  EXPECT_EQ(Probe::drawBelow(state, 5), rng.below(5));
  EXPECT_EQ(state, rng.state());
}

// A change that leaves the value alone reaches neither the parents nor the
// violated set.
TEST(ConstraintTrackingTest, AnUnchangedValueStopsThePropagation) {
  // 0, 1 booleans; 2 = leq(0, 1), a constraint; 3 = eq(2, 1).
  TrackingFixture f(withConstraints(
      {booleanRow(), booleanRow(), comparisonRow(kind::kLeq, 0, 1), comparisonRow(kind::kEq, 2, 1)}, {2, 3}));
  DynamicConstraintNode& leq = f.trackerOf(2);
  const std::set<std::uint32_t> before = f.violated();
  EXPECT_EQ(before, std::set<std::uint32_t>{f.indexOf(3)});  // eq(1, 0) is false
  leq.propagateChange(2, f.indexOf(2), 1, 1, false, true);
  EXPECT_EQ(f.violated(), before);
  EXPECT_NO_THROW(f.trackerOf(3).check());
  // A real change of the leq reaches the eq and the violated set.
  leq.propagateChange(2, f.indexOf(2), 1, 0, true, false);
  EXPECT_EQ(f.violated(), (std::set<std::uint32_t>{f.indexOf(2)}));  // eq(0, 0) holds
}

TEST(ConstraintTrackingTest, HelpersReadUntrackedChildrenFromTheCommittedValues) {
  // 0 constant 2.75 (float), 1 boolean, 2 = double_leq(0, 1).
  TrackingFixture f(withConstraints({constantRow(2.75, testing_tracking::kF), booleanRow(),
                                     comparisonRow(kind::kDoubleLeq, 0, 1)},
                                    {2}));
  const Probe probe(f.structure, f.table.node(f.indexOf(2)));
  EXPECT_EQ(f.table.indexOfNode(0), -1);
  EXPECT_EQ(createStaticConstraintNode(f.kernel, 0, 0), nullptr);
  EXPECT_EQ(static_cast<const DynamicConstraintNode&>(probe).staticNode().node(), 2u);
  EXPECT_EQ(probe.childTrackerIndex(0), kNoTracker);
  EXPECT_EQ(probe.childTrackerIndex(1), f.indexOf(1));
  EXPECT_EQ(probe.childDoubleValue(0), 2.75);
  EXPECT_EQ(probe.childIntValue(0), 2);
  EXPECT_EQ(probe.childIntValue(1), 0);
  ASSERT_TRUE(f.flip(1));
  EXPECT_EQ(probe.childIntValue(1), 1);
  EXPECT_EQ(probe.childDoubleValue(1), 1.0);
}

// Whether `parent` keeps child position pos in the subset through which it
// is raised (raising) or lowered: the two subsets of a sum, the raising one
// of an and, the lowering one of an or (the models here are small enough
// for one byte mask).
bool isMember(const DynamicConstraintNode& parent, std::uint32_t pos, bool raising) {
  using Mask = SubsetMask<unsigned char>;
  if (const auto* sum = dynamic_cast<const SumLikeTracker*>(&parent)) {
    return raising ? sum->raisesThrough(pos) : sum->lowersThrough(pos);
  }
  if (const auto* andT = dynamic_cast<const DynamicConstraintNodeAnd<Mask>*>(&parent)) {
    return raising && andT->childrenPosToIncrease().contains(pos);
  }
  if (const auto* orT = dynamic_cast<const DynamicConstraintNodeOr<Mask>*>(&parent)) {
    return !raising && orT->childrenPosToDecrease().contains(pos);
  }
  throw KernelError("not an n-ary tracker");
}

// A move on the fixture's structure, then what the parent must hold.
struct AbilityStep {
  enum Action { kFlip, kUnflipAll, kCommitFlips, kCommitValue } action;
  NodeIndex decision;  // kFlip, kCommitValue
  double value;        // kCommitValue
  std::int64_t childValue;
  bool raising;   // the child's position in the parent's raising subset
  bool lowering;  // ... and in its lowering subset
};

struct AbilityCase {
  const char* name;
  std::vector<testing_moves::Row> rows;
  std::vector<NodeIndex> constraints;
  std::vector<std::pair<NodeIndex, double>> start;  // committed first
  NodeIndex parent;
  NodeIndex child;  // a child of the parent
  bool raising;     // the memberships after the start
  bool lowering;
  std::vector<AbilityStep> steps;
};

testing_moves::Row orRow(std::vector<NodeIndex> c) { return {kind::kOr, kB, 0, 1, std::move(c)}; }
testing_moves::Row andRow(std::vector<NodeIndex> c) { return {kind::kAnd, kB, 0, 1, std::move(c)}; }
testing_moves::Row sumRow(std::uint8_t type, std::vector<NodeIndex> c) {
  return {kind::kSum, type, 0, static_cast<double>(c.size()), std::move(c)};
}

// A child gains or loses a way to move with its value unchanged (or, in
// the last case, with a change climbing from a commit outside the flips):
// its parent's subsets follow, every check passes, the parent's value and
// the violated constraints stay.
TEST(ConstraintTrackingTest, AbilitiesThatChangeWithoutTheValueReachTheParents) {
  using S = AbilityStep;
  const AbilityCase cases[] = {
      {"an or with a constant 1 gains and loses its way down under a sum",
       // 0 x, 1 y, 2 true, 3 = or(x, true), 4 = sum(3, y), 5 = 1, 6 = (4 >= 5)
       {booleanRow(), booleanRow(), constantRow(1, kB), orRow({0, 2}), sumRow(kI, {3, 1}), constantRow(1),
        comparisonRow(kind::kGeq, 4, 5)},
       {6},
       {},
       4,
       3,
       false,
       false,
       {{S::kFlip, 0, 0, 1, false, true},
        {S::kUnflipAll, 0, 0, 1, false, false},
        {S::kFlip, 0, 0, 1, false, true},
        {S::kCommitFlips, 0, 0, 1, false, true},
        {S::kCommitValue, 0, 0, 1, false, false}}},
      {"an and with a constant 0 loses and regains its way up under a sum",
       // 0 x, 1 y, 2 false, 3 = and(x, false), 4 = sum(3, y), 5 = 0, 6 = (4 >= 5)
       {booleanRow(), booleanRow(), constantRow(0, kB), andRow({0, 2}), sumRow(kI, {3, 1}), constantRow(0),
        comparisonRow(kind::kGeq, 4, 5)},
       {6},
       {},
       4,
       3,
       true,
       false,
       {{S::kFlip, 0, 0, 0, false, false},
        {S::kUnflipAll, 0, 0, 0, true, false},
        {S::kCommitValue, 0, 1, 0, false, false},
        {S::kCommitValue, 0, 0, 0, true, false}}},
      {"a comparison that stays true gains and loses its way down under an or",
       // 0 x, 1 y, 2 = x + y, 3 = 2, 4 = (2 <= 3), 5 z, 6 = or(4, z)
       {booleanRow(), booleanRow(), sumRow(kI, {0, 1}), constantRow(2), comparisonRow(kind::kLeq, 2, 3), booleanRow(),
        orRow({4, 5})},
       {6},
       {{0, 1}, {1, 1}},
       6,
       4,
       false,
       false,
       {{S::kFlip, 0, 0, 1, false, true},
        {S::kFlip, 1, 0, 1, false, true},
        {S::kUnflipAll, 0, 0, 1, false, false}}},
      {"a comparison that stays false gains and loses its way up under an and",
       // 0 x, 1 y, 2 = x + y, 3 = -1, 4 = (2 <= 3), 5 z, 6 = and(4, z)
       {booleanRow(), booleanRow(), sumRow(kI, {0, 1}), constantRow(-1), comparisonRow(kind::kLeq, 2, 3),
        booleanRow(), andRow({4, 5})},
       {6},
       {},
       6,
       4,
       false,
       false,
       {{S::kFlip, 0, 0, 0, true, false},
        {S::kUnflipAll, 0, 0, 0, false, false},
        {S::kCommitValue, 1, 1, 0, true, false}}},
      {"a gain climbs from an or through a double sum and a double comparison to an and",
       // 0 x, 1 true, 2 = or(x, true), 3 = 0.5, 4 = 2 + 3 (double), 5 = 1.0,
       // 6 = (5 >= 4) (double), 7 z, 8 = and(6, z)
       {booleanRow(), constantRow(1, kB), orRow({0, 1}), constantRow(0.5, kF), sumRow(kF, {2, 3}),
        constantRow(1, kF), comparisonRow(kind::kDoubleGeq, 5, 4), booleanRow(), andRow({6, 7})},
       {8},
       {},
       8,
       6,
       false,
       false,
       {{S::kFlip, 0, 0, 0, true, false}, {S::kUnflipAll, 0, 0, 0, false, false}}},
      {"a decision committed outside the flips shows its new abilities to a comparison above it",
       // 0 x, 1 = 0, 2 = (x <= 0), 3 z, 4 = and(2, z)
       {booleanRow(), constantRow(0), comparisonRow(kind::kLeq, 0, 1), booleanRow(), andRow({2, 3})},
       {4},
       {},
       4,
       2,
       false,
       false,
       {{S::kCommitValue, 0, 1, 0, true, false}, {S::kCommitValue, 0, 0, 1, false, false}}},
  };
  for (const AbilityCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackingFixture f(withConstraints(c.rows, c.constraints));
    if (!c.start.empty()) f.commitValues(c.start);
    const DynamicConstraintNode& parent = f.trackerOf(c.parent);
    const DynamicConstraintNode& child = f.trackerOf(c.child);
    const auto children = f.kernel.childrenOf(c.parent);
    const auto position = static_cast<std::uint32_t>(std::find(children.begin(), children.end(), c.child) -
                                                     children.begin());
    ASSERT_LT(position, children.size());
    const double parentValue = parent.doubleValue();
    const std::set<std::uint32_t> violated = f.violated();
    const auto verify = [&](bool raising, bool lowering) {
      EXPECT_EQ(isMember(parent, position, true), raising);
      EXPECT_EQ(isMember(parent, position, false), lowering);
      EXPECT_EQ(parent.doubleValue(), parentValue);
      EXPECT_EQ(f.violated(), violated);
      for (std::uint32_t i = 0; i < f.structure.nbTrackers(); ++i) {
        const DynamicConstraintNode& t = f.structure.tracker(i);
        EXPECT_NO_THROW(t.check()) << "tracker " << i;
        EXPECT_EQ(t.sentCanIncrease(), t.nbIncreasing() != 0) << "tracker " << i;
        EXPECT_EQ(t.sentCanDecrease(), t.nbDecreasing() != 0) << "tracker " << i;
      }
    };
    verify(c.raising, c.lowering);
    for (std::size_t k = 0; k < c.steps.size(); ++k) {
      const AbilityStep& step = c.steps[k];
      SCOPED_TRACE("step " + std::to_string(k));
      switch (step.action) {
        case AbilityStep::kFlip: ASSERT_TRUE(f.flip(step.decision)); break;
        case AbilityStep::kUnflipAll: f.structure.unflipAll(); break;
        case AbilityStep::kCommitFlips:
          f.structure.applyFlips();
          f.dag.commit();
          break;
        case AbilityStep::kCommitValue: f.commitValues({{step.decision, step.value}}); break;
      }
      EXPECT_EQ(child.intValue(), step.childValue);
      verify(step.raising, step.lowering);
    }
  }
}

// Called by hand: equal values with the abilities last sent stop at once;
// equal values with new abilities reach the parents, which update the
// membership only, and leave the violated set alone.
TEST(ConstraintTrackingTest, NewAbilitiesAloneReachTheParentsButNotTheViolatedSet) {
  // 0, 1 booleans; 2 = leq(0, 1), a constraint; 3 = or(2, 1), a constraint.
  TrackingFixture f(withConstraints({booleanRow(), booleanRow(), comparisonRow(kind::kLeq, 0, 1), orRow({2, 1})},
                                    {2, 3}));
  DynamicConstraintNode& leq = f.trackerOf(2);
  const auto& orT = dynamic_cast<const DynamicConstraintNodeOr<SubsetMask<unsigned char>>&>(f.trackerOf(3));
  const auto children = f.kernel.childrenOf(3);
  const auto at = static_cast<std::uint32_t>(std::find(children.begin(), children.end(), 2) - children.begin());
  ASSERT_LT(at, children.size());
  // leq(0, 0) holds and can be broken by raising x; the or holds through it.
  EXPECT_FALSE(leq.sentCanIncrease());
  EXPECT_TRUE(leq.sentCanDecrease());
  EXPECT_TRUE(orT.childrenPosToDecrease().contains(at));
  EXPECT_EQ(orT.truesCount(), 1u);
  EXPECT_TRUE(f.violated().empty());
  leq.propagateChange(2, f.indexOf(2), 1, 1, false, false);
  EXPECT_FALSE(leq.sentCanDecrease());
  EXPECT_FALSE(orT.childrenPosToDecrease().contains(at));
  EXPECT_EQ(orT.truesCount(), 1u);
  EXPECT_TRUE(f.violated().empty());
  // A value of 0 announced with equal values enters no violated set.
  leq.propagateChange(2, f.indexOf(2), 0, 0, false, true);
  EXPECT_TRUE(leq.sentCanDecrease());
  EXPECT_TRUE(orT.childrenPosToDecrease().contains(at));
  EXPECT_EQ(orT.truesCount(), 1u);
  EXPECT_TRUE(f.violated().empty());
  EXPECT_NO_THROW(orT.check());
}

}  // namespace constraint_tracking_test
}  // namespace vorlan
