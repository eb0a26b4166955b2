/*
 * Exercises the plain and weighted sum trackers, in integer and double form, on small kernel
 * models. A test describes its model as rows that refer to one another by row index, puts the sum
 * under a comparison listed as a constraint, and builds a TrackedModel from that. It then flips
 * decisions through the model or calls the tracker directly, and compares the value, the counts of
 * children that can move it up or down, and the self-test with figures worked out by hand. The
 * random state is passed in by the caller, so comparing it before and after a call shows how many
 * draws the call spent.
 */
#include "localsearch/tracking/SumTrackers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/Subset.h"
#include "localsearch/tracking/SumTrackerModel.h"

namespace vorlan::sum_trackers_test {

using namespace testing_sum_trackers;

// The first seed from `from` whose next three draws among two members all
// give `wanted` (0 or 1).
std::uint32_t seedDrawingThrice(std::uint32_t wanted, std::uint32_t from) {
  // The caller passes the seed on as a tracker's state, so this works only while a generator built
  // from a seed and a tracker starting from that state produce the same draws. The search has no
  // upper bound and ends at the first match.
  for (std::uint32_t seed = from;; ++seed) {
    RandomGenerator rng(seed);
    bool all = true;
    for (int i = 0; i < 3 && all; ++i) all = rng.below(2) == wanted;
    if (all) return seed;
  }
}

TEST(SumTrackerTest, AllConstantChildrenGiveEmptySubsetsAndNoRepair) {
  // 2 = sum(2, 3); 4 = (2 <= 10).
  KernelSpec spec{{constant(2), constant(3), sum({0, 1}), constant(10), leq(2, 3)}};
  spec.constraints = {4};
  TrackedModel m(spec);
  ASSERT_TRUE(m.tracked(2));
  DynamicConstraintNode& s = m.tracker(2);
  EXPECT_EQ(s.intValue(), 5);
  EXPECT_EQ(s.nbIncreasing(), 0u);
  EXPECT_EQ(s.nbDecreasing(), 0u);
  std::uint32_t state = 123;
  // With onlyRepairing set, the choice is limited to children that can move the sum the wanted
  // way. Both sets are empty here, so the calls must return before drawing, and a failed pick must
  // leave its output arguments as they were.
  EXPECT_FALSE(s.increase(state, true));
  EXPECT_FALSE(s.decrease(state, true));
  std::uint32_t index = 77;
  bool childIncrease = true;
  EXPECT_FALSE(s.pickRepairChild(state, true, index, childIncrease));
  EXPECT_FALSE(s.pickRepairChild(state, false, index, childIncrease));
  EXPECT_EQ(state, 123u);
  EXPECT_EQ(index, 77u);
  // Without onlyRepairing one child is drawn; a constant cannot move.
  EXPECT_FALSE(s.increase(state, false));
  // Two children are candidates, so the fallback spends one draw even though neither constant can
  // move.
  EXPECT_EQ(state, oneStep(123));
  EXPECT_NO_THROW(s.check());
}

TEST(SumTrackerTest, ThreeFailedTriesGiveFalseEvenWhenALaterDrawWouldSucceed) {
  // 2 = x0 + x1 with x1 committed true; 4 = (2 >= 0).
  KernelSpec spec{{boolean(), boolean(), sum({0, 1}), constant(0), geq(2, 3)}};
  spec.constraints = {4};
  TrackedModel m(spec, {1});
  // Flipping x0 takes the sum from 1 to 2. Both children are now true and both count as ways down,
  // yet x0 has used up its flip, so membership alone does not guarantee that a move succeeds.
  ASSERT_TRUE(m.flip(0));
  DynamicConstraintNode& s = m.tracker(2);
  ASSERT_EQ(s.intValue(), 2);
  ASSERT_EQ(s.nbDecreasing(), 2u);
  // x0 is already flipped: lowering it fails, lowering x1 would succeed.
  std::uint32_t seed = seedDrawingThrice(0, 1);
  std::uint32_t state = seed;
  EXPECT_FALSE(s.decrease(state, true));
  // Three steps mean that the tracker drew x0 three times and then gave up, without turning to x1.
  EXPECT_EQ(state, oneStep(oneStep(oneStep(seed))));
  EXPECT_EQ(s.intValue(), 2);
  seed = seedDrawingThrice(1, 1);
  state = seed;
  EXPECT_TRUE(s.decrease(state, true));
  // A seed that draws x1 first succeeds at once, so the two remaining tries are not spent.
  EXPECT_EQ(state, oneStep(seed));
  EXPECT_EQ(s.intValue(), 1);
  EXPECT_TRUE(m.flipped(1));
  EXPECT_NO_THROW(s.check());
}

TEST(SumTrackerTest, AChildRisingFromZeroToOneThatStillMovesBothWaysRaisesByOne) {
  // 3 = x + y - z, 4 = sum(3), 6 = (4 <= 5).
  KernelSpec spec{{boolean(), boolean(), boolean(), scalarSum({0, 1, 2}, {1, 1, -1}), sum({3}), constant(5),
                   leq(4, 5)}};
  spec.constraints = {6};
  TrackedModel m(spec);
  SumLikeTracker& s = m.sumTracker(4);
  ASSERT_EQ(s.intValue(), 0);
  ASSERT_TRUE(s.raisesThrough(0));
  ASSERT_TRUE(s.lowersThrough(0));
  // Before the flip node 3 is 0: x or y can raise it and z can lower it. Afterwards it is 1: y can
  // still raise it, while x or z can lower it. Its abilities are the same on both sides of the
  // change, so only the value passed up to node 4 differs.
  ASSERT_TRUE(m.flip(0));
  EXPECT_EQ(m.tracker(3).intValue(), 1);
  EXPECT_EQ(s.intValue(), 1);
  EXPECT_TRUE(s.raisesThrough(0));
  EXPECT_TRUE(s.lowersThrough(0));
  // The counts are of node 4's own children, not of the decisions below them. Node 3 is the single
  // child, so each count is 1 although two decisions can now lower it.
  EXPECT_EQ(s.nbIncreasing(), 1u);
  EXPECT_EQ(s.nbDecreasing(), 1u);
  EXPECT_NO_THROW(s.check());
}

// A sum over n booleans, all false, under (sum <= n).
KernelSpec wideSum(std::uint32_t n) {
  KernelSpec spec;
  std::vector<NodeIndex> children;
  for (NodeIndex i = 0; i < n; ++i) {
    spec.rows.push_back(boolean());
    children.push_back(i);
  }
  // Later rows rely on this position: the booleans fill 0 to n - 1, so the sum is row n, its bound
  // n + 1 and the comparison n + 2. For n = 1024 these are 1024, 1025 and 1026.
  spec.rows.push_back(sum(children));
  spec.rows.push_back(constant(n));
  spec.rows.push_back(leq(n, n + 1));
  spec.constraints = {n + 2};
  return spec;
}

template <typename S>
bool usesSubset(DynamicConstraintNode& tracker) {
  // The cast is made on a pointer so that another subset type gives null instead of an exception.
  return dynamic_cast<DynamicConstraintNodeSum<S>*>(&tracker) != nullptr;
}

TEST(SumTrackerTest, TheLastBitArrayAndTheFirstIndexListBehaveAlike) {
  // The subset type depends on the number of children and changes between these two sizes.
  // Everything after the type test is the same for both, so a difference in behaviour shows up
  // under the traced n.
  for (const std::uint32_t n : {1024u, 1025u}) {
    SCOPED_TRACE(n);
    TrackedModel m(wideSum(n));
    DynamicConstraintNode& s = m.tracker(n);
    if (n == 1024) {
      EXPECT_TRUE(usesSubset<SubsetBits<16>>(s));
    } else {
      EXPECT_TRUE(usesSubset<Subset<unsigned short>>(s));
    }
    EXPECT_EQ(s.intValue(), 0);
    EXPECT_EQ(s.nbIncreasing(), n);
    EXPECT_EQ(s.nbDecreasing(), 0u);
    std::uint32_t state = 7;
    // A raised child leaves the raising subset, so a later draw cannot land on a decision that is
    // already flipped. That is why all five calls must succeed, leaving 1019 or 1020 ways up.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(s.increase(state, true));
    EXPECT_EQ(s.intValue(), 5);
    EXPECT_EQ(s.nbIncreasing(), n - 5);
    EXPECT_EQ(s.nbDecreasing(), 5u);
    EXPECT_EQ(m.owner().flippedDecisions().top(), 5u);
    for (int i = 0; i < 20; ++i) {
      std::uint32_t index = 0;
      // Starts at the opposite of the expected answer, so the test below also shows that the pick
      // wrote it.
      bool childIncrease = true;
      ASSERT_TRUE(s.pickRepairChild(state, false, index, childIncrease));
      EXPECT_FALSE(childIncrease);
      EXPECT_EQ(m.owner().tracker(index).intValue(), 1);
      // The pick returns a tracker index, which the table turns back into a kernel node. The
      // children were listed as 0 to n - 1, so that node number is also the child's position, as
      // lowersThrough needs.
      const NodeIndex decision = m.table().node(index).node();
      EXPECT_TRUE(m.flipped(decision));
      EXPECT_TRUE(dynamic_cast<const SumLikeTracker&>(s).lowersThrough(decision));
    }
    EXPECT_NO_THROW(s.check());
    m.owner().unflipAll();
    EXPECT_EQ(s.intValue(), 0);
    EXPECT_EQ(s.nbIncreasing(), n);
    EXPECT_EQ(s.nbDecreasing(), 0u);
    EXPECT_NO_THROW(s.check());
  }
}

// A tracked node without children (kind, value type, constant term) under
// a comparison with 0.
struct ChildlessCase {
  NodeKind kind;
  std::uint8_t type;
};

TEST(SumTrackerTest, ANodeWithoutChildrenRefusesEveryMoveWithoutDrawing) {
  const ChildlessCase cases[] = {
      {kind::kSum, kInt}, {kind::kScalarSum, kInt}, {kind::kSum, kFloat}, {kind::kScalarSum, kFloat}};
  for (const ChildlessCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.kind} << " " << int{c.type});
    const bool isDouble = c.type == kFloat;
    // With no children, the constant term 4 is the whole value of row 0, and the comparison reads
    // 4 <= 9.
    KernelSpec spec{{{c.kind, c.type, -kInf, kInf, {}, {}, 4}, constant(9, c.type), leq(0, 1, isDouble)}};
    spec.constraints = {2};
    TrackedModel m(spec, BareContext{});
    ASSERT_TRUE(m.tracked(0));
    DynamicConstraintNode& s = m.tracker(0);
    EXPECT_EQ(s.doubleValue(), 4);
    std::uint32_t state = 99;
    for (const bool onlyRepairing : {false, true}) {
      EXPECT_FALSE(s.flipRandom(state, onlyRepairing));
      EXPECT_FALSE(s.increase(state, onlyRepairing));
      EXPECT_FALSE(s.decrease(state, onlyRepairing));
    }
    std::uint32_t index = 5;
    bool childIncrease = false;
    EXPECT_FALSE(s.pickRepairChild(state, true, index, childIncrease));
    EXPECT_FALSE(s.pickRepairChild(state, false, index, childIncrease));
    // Six move calls and two picks have run by now. Unlike a sum over constants, a node without
    // children has nothing to draw from even when onlyRepairing is false.
    EXPECT_EQ(state, 99u);
    EXPECT_NO_THROW(s.check());
  }
}

TEST(SumTrackerTest, SumsWrapAroundInSixtyFourBits) {
  // A power of two is exact as a double, so the constants and coefficients reach the integer
  // trackers without rounding.
  constexpr double kTwoPow62 = 4611686018427387904.0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // 4 = 2^62 + 2^62 + x (a sum), 5 = 2^62 x + 2^62 y (a scalar sum);
  // 7 = (4 <= 0), 8 = (5 <= 0).
  KernelSpec spec{{boolean(), boolean(), constant(kTwoPow62), constant(kTwoPow62), sum({2, 3, 0}),
                   scalarSum({0, 1}, {kTwoPow62, kTwoPow62}), constant(0), leq(4, 6), leq(5, 6)}};
  spec.constraints = {7, 8};
  TrackedModel m(spec);
  DynamicConstraintNode& s = m.tracker(4);
  DynamicConstraintNode& w = m.tracker(5);
  // 2^62 + 2^62 is 2^63, one past the largest signed value, and wraps to -2^63.
  EXPECT_EQ(s.intValue(), kMin);
  EXPECT_EQ(w.intValue(), 0);
  ASSERT_TRUE(m.flip(0));
  EXPECT_EQ(s.intValue(), kMin + 1);
  EXPECT_EQ(w.intValue(), std::int64_t{1} << 62);
  ASSERT_TRUE(m.flip(1));
  EXPECT_EQ(w.intValue(), kMin);
  EXPECT_NO_THROW(s.check());
  EXPECT_NO_THROW(w.check());
  // Undoing the flips must wrap back the same way: w returns from -2^63 to exactly 0, and s from
  // kMin + 1 to kMin.
  m.owner().unflipAll();
  EXPECT_EQ(s.intValue(), kMin);
  EXPECT_EQ(w.intValue(), 0);
  EXPECT_NO_THROW(w.check());
}

TEST(ScalarSumTrackerTest, CoefficientSignsSortTheChildrenIntoTheSubsets) {
  // 2 = 2x - 3y, 4 = (2 >= 0).
  KernelSpec spec{{boolean(), boolean(), scalarSum({0, 1}, {2, -3}), constant(0), geq(2, 3)}};
  spec.constraints = {4};
  TrackedModel m(spec);
  SumLikeTracker& s = m.sumTracker(2);
  EXPECT_EQ(s.intValue(), 0);
  EXPECT_TRUE(s.raisesThrough(0));
  EXPECT_FALSE(s.lowersThrough(0));
  EXPECT_FALSE(s.raisesThrough(1));
  EXPECT_TRUE(s.lowersThrough(1));
  // With y true its term is -3, and lowering y would add 3, so y changes from a way down to a way
  // up. No way down is left, since x is already 0 and y already 1.
  ASSERT_TRUE(m.flip(1));
  EXPECT_EQ(s.intValue(), -3);
  EXPECT_TRUE(s.raisesThrough(1));
  EXPECT_FALSE(s.lowersThrough(1));
  EXPECT_TRUE(s.raisesThrough(0));
  EXPECT_EQ(s.nbDecreasing(), 0u);
  EXPECT_NO_THROW(s.check());
  // Raising the sum now lowers y or raises x, whichever is drawn.
  std::uint32_t state = 3;
  std::uint32_t index = 0;
  bool childIncrease = false;
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(s.pickRepairChild(state, true, index, childIncrease));
    // The sign of the coefficient decides the direction asked of the child: x with weight 2 has to
    // rise, y with weight -3 has to fall.
    EXPECT_EQ(childIncrease, index == m.indexOf(0));
  }
}

TEST(ScalarSumTrackerTest, AZeroCoefficientContributesNothingAndNeverJoins) {
  // 2 = 0 x + y, 4 = (2 >= 1).
  KernelSpec spec{{boolean(), boolean(), scalarSum({0, 1}, {0, 1}), constant(1), geq(2, 3)}};
  spec.constraints = {4};
  TrackedModel m(spec);
  SumLikeTracker& s = m.sumTracker(2);
  EXPECT_FALSE(s.raisesThrough(0));
  EXPECT_FALSE(s.lowersThrough(0));
  // The constraint 0 >= 1 fails from the start. Flipping x leaves the sum at 0, so the number of
  // violated constraints must neither grow nor shrink.
  const std::uint32_t violatedBefore = m.owner().violatedConstraints().top();
  ASSERT_TRUE(m.flip(0));
  EXPECT_EQ(s.intValue(), 0);
  EXPECT_FALSE(s.raisesThrough(0));
  EXPECT_FALSE(s.lowersThrough(0));
  EXPECT_EQ(m.owner().violatedConstraints().top(), violatedBefore);
  EXPECT_NO_THROW(s.check());
  EXPECT_NO_THROW(m.tracker(4).check());
}

TEST(SumTrackerTest, ASingleMemberAndASingleChildDrawNothing) {
  // 1 = sum(x), 3 = (1 <= 1).
  KernelSpec spec{{boolean(), sum({0}), constant(1), leq(1, 2)}};
  spec.constraints = {3};
  TrackedModel m(spec);
  DynamicConstraintNode& s = m.tracker(1);
  std::uint32_t state = 41;
  std::uint32_t index = 0;
  bool childIncrease = false;
  ASSERT_TRUE(s.pickRepairChild(state, true, index, childIncrease));
  EXPECT_EQ(index, m.indexOf(0));
  EXPECT_TRUE(childIncrease);
  ASSERT_TRUE(s.increase(state, true));
  EXPECT_EQ(s.intValue(), 1);
  // A flipped decision refuses a second flip, so x has to be restored before flipRandom can move
  // it again.
  m.owner().unflipAll();
  ASSERT_TRUE(s.flipRandom(state, false));
  EXPECT_EQ(s.intValue(), 1);
  // The pick, the increase and the random flip each had one candidate, so none of them advanced
  // the state.
  EXPECT_EQ(state, 41u);
}

TEST(SumTrackerTest, OnlySumsOverLeavesListTheirChildrenAndShareThem) {
  // 2 = x + y, 3 = sum(2, y) under (2 <= 3) and (3 <= 4).
  KernelSpec spec{{boolean(), boolean(), sum({0, 1}), sum({2, 1}), constant(4), leq(2, 4), leq(3, 4)}};
  spec.constraints = {5, 6};
  TrackedModel m(spec);
  const std::vector<std::uint32_t> listed(m.table().node(m.indexOf(2)).childIndices().begin(),
                                          m.table().node(m.indexOf(2)).childIndices().end());
  std::vector<std::uint32_t> expected{m.indexOf(0), m.indexOf(1)};
  // The listed child indices are in increasing order, so the expected ones are sorted before the
  // comparison.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(m.table().node(m.indexOf(3)).childIndices().empty());
  // The decisions of the first sum shared with a list holding y only.
  const std::vector<std::uint32_t> sortedList{m.indexOf(1)};
  std::vector<std::uint32_t> out;
  std::uint32_t state = 8;
  m.tracker(2).sampleSharedDecisions(state, sortedList, out, 1);
  EXPECT_EQ(out, sortedList);
  EXPECT_EQ(state, oneStep(8));
  out.clear();
  state = 8;
  // Node 3 has y as a direct child, but its other child is a sum, so it keeps no list. The call
  // therefore shares nothing and spends no draw.
  m.tracker(3).sampleSharedDecisions(state, sortedList, out, 1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(state, 8u);
}

TEST(ScalarSumTrackerTest, TheFallbackAsksAZeroCoefficientChildToFall) {
  // Integer and double forms of 0 x with x true, under (. <= 1).
  for (const std::uint8_t type : {kInt, kFloat}) {
    SCOPED_TRACE(int{type});
    KernelSpec spec{{boolean(), scalarSum({0}, {0}, type), constant(1, type), leq(1, 2, type == kFloat)}};
    spec.constraints = {3};
    TrackedModel m(spec, {0});
    DynamicConstraintNode& s = m.tracker(1);
    std::uint32_t state = 5;
    EXPECT_FALSE(s.increase(state, true));
    EXPECT_FALSE(m.flipped(0));
    // The fallback draws nothing from a single child and lowers it.
    EXPECT_TRUE(s.increase(state, false));
    EXPECT_TRUE(m.flipped(0));
    EXPECT_EQ(m.tracker(0).intValue(), 0);
    // The true result above says that the child moved, not that the sum did: x went from 1 to 0
    // while 0 x stayed 0.
    EXPECT_EQ(s.doubleValue(), 0);
    EXPECT_EQ(state, 5u);
    // Restores x to true, so that the refusal below comes from x being true already and not from
    // its flip being used up.
    m.owner().unflipAll();
    // The decrease fallback raises it, which a true decision refuses.
    EXPECT_FALSE(s.decrease(state, false));
    EXPECT_FALSE(m.flipped(0));
  }
}

// A sum of one kind over x (false) and y (true) under a comparison, and the
// messages of its self-test.
struct CheckCase {
  NodeKind kind;
  std::uint8_t type;
  const char* missingIncrease;  // followed by the tracker index (and " 0")
  // Whether the message ends with the child's position, which is 0 for x.
  bool withPosition;
  const char* missingDecrease;  // followed by the tracker index
  const char* wrongValue;       // alone
};

TEST(SumTrackerTest, SelfTestsNameTheFailedTest) {
  // The messages are compared whole, so prefix, number and spaces all count. The prefix differs
  // between the trackers and, for the double sum, even between its own tests.
  const CheckCase cases[] = {
      {kind::kSum, kInt, "DynamicConstraintNodeSum::check() : 1 ", true, "DynamicConstraintNodeSum::check() : 2 ",
       "DynamicConstraintNodeSum::check() : 2"},
      {kind::kScalarSum, kInt, "check() : 1 ", false, "check() : 2 ", "check() : 2"},
      {kind::kSum, kFloat, "check() : 1 ", true, "check() : 2 ", "DynamicConstraintNodeSum::check() : 2"},
      {kind::kScalarSum, kFloat, "DynamicConstraintNodeDoubleScalarSum::check() : 1 ", false,
       "DynamicConstraintNodeDoubleScalarSum::check() : 2 ", "DynamicConstraintNodeDoubleScalarSum::check() : 2"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.kind} << " " << int{c.type});
    const bool isDouble = c.type == kFloat;
    const std::vector<double> coefficients = c.kind == kind::kScalarSum ? std::vector<double>{2, 2}
                                                                        : std::vector<double>{};
    KernelSpec spec{{boolean(), boolean(), {c.kind, c.type, -kInf, kInf, {0, 1}, coefficients, 0},
                     constant(9, c.type), leq(2, 3, isDouble)}};
    spec.constraints = {4};
    // Returns an empty string when the self-test passes. An exception other than KernelError is
    // not caught here and fails the test.
    auto messageOf = [](DynamicConstraintNode& t) -> std::string {
      try {
        t.check();
      } catch (const KernelError& e) {
        return e.what();
      }
      return "";
    };
    {
      // x can rise, but the report of an unchanged value took that away.
      TrackedModel m(spec, {1});
      DynamicConstraintNode& s = m.tracker(2);
      const std::string index = std::to_string(m.indexOf(2));
      EXPECT_EQ(messageOf(s), "");
      // The arguments are the child's position, its old and new value, and whether it can still
      // rise and fall. The sum drops x from its raising subset while x itself can still rise, and
      // the self-test must notice that mismatch.
      s.childChanged(0, 0, 0, false, false);
      EXPECT_EQ(messageOf(s), c.missingIncrease + index + (c.withPosition ? " 0" : ""));
    }
    {
      // The false report has left the previous tracker inconsistent, so each case starts from a
      // fresh model.
      TrackedModel m(spec, {1});
      DynamicConstraintNode& s = m.tracker(2);
      const std::string index = std::to_string(m.indexOf(2));
      s.childChanged(1, 1, 1, false, false);
      EXPECT_EQ(messageOf(s), c.missingDecrease + index);
    }
    {
      TrackedModel m(spec, {1});
      DynamicConstraintNode& s = m.tracker(2);
      // Claims that x went from 0 to 5 but keeps its true abilities, so the subsets stay right and
      // only the value is off: 6 instead of 1 for a plain sum, 12 instead of 2 with weights of 2.
      s.childChanged(0, 0, 5, true, false);
      EXPECT_EQ(messageOf(s), c.wrongValue);
    }
  }
}

}  // namespace vorlan::sum_trackers_test
