/*
 * Checks how comparison nodes (less-or-equal, greater-or-equal, equal, and their double forms) and
 * the boolean decisions below them are tracked during local search. The tests build a small graph
 * in a TrackingFixture, move it by flips or committed values, and read the trackers back. A
 * comparison keeps a slack, right side minus left side; a flipped boolean moves the slack of the
 * comparisons above it, which settles their truth value and the set of violated constraints.
 * Random choices go through a caller-owned generator state, so comparing that state before and
 * after a call shows whether a coin was drawn.
 */
#include "localsearch/tracking/ComparisonTrackers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/tracking/TrackingFixture.h"

namespace vorlan {
namespace comparison_trackers_test {

using testing_tracking::booleanRow;
using testing_tracking::comparisonRow;
using testing_tracking::constantRow;
using testing_tracking::integerRow;
using testing_tracking::kF;
using testing_tracking::TrackingFixture;
using testing_tracking::withConstraints;

// The first coin a state draws.
std::uint32_t firstCoin(std::uint32_t state) {
  // The state arrives by value, so drawing here leaves the caller's copy where it was and the
  // tracker under test can draw the same coin again.
  RandomGenerator rng(state);
  return rng.below(2);
}

// A state whose first coin is c.
std::uint32_t stateWithCoin(std::uint32_t c) {
  // Searches upwards from 1, so the result is the same on every run. c must be 0 or 1: below(2)
  // yields nothing else, and the loop would not end for another value.
  std::uint32_t state = 1;
  while (firstCoin(state) != c) ++state;
  return state;
}

// Booleans 0 and 1, node 2 = comparison k over (0, 1), a constraint.
TrackingFixture overTwoBooleans(NodeKind k) {
  // Node numbers are row positions, so the comparison refers to its sides as 0 and 1. Both
  // booleans start at 0, which makes the slack 0 and any of the three integer comparisons true at
  // first.
  return TrackingFixture(withConstraints({booleanRow(), booleanRow(), comparisonRow(k, 0, 1)}, {2}));
}

TEST(ComparisonTrackersTest, TrueLeqWithOnlyRepairingRefusesToIncreaseWithoutDrawing) {
  TrackingFixture f = overTwoBooleans(kind::kLeq);
  DynamicConstraintNode& leq = f.trackerOf(2);
  ASSERT_EQ(leq.intValue(), 1);
  // Coin 1 matters for the second call below, where it selects the right side. The first call must
  // refuse before touching the generator, so the same state still serves afterwards.
  const std::uint32_t start = stateWithCoin(1);
  std::uint32_t state = start;
  EXPECT_FALSE(leq.increase(state, true));
  EXPECT_EQ(state, start);
  EXPECT_TRUE(f.flipped().empty());
  // Without the flag the coin is drawn and a flip that keeps it true is
  // made: coin 1 raises b first.
  EXPECT_TRUE(leq.increase(state, false));
  EXPECT_NE(state, start);
  // The flipped set holds decision positions, while the violated set holds tracker indices; hence
  // positionOf here and indexOf in the checks of violated constraints. Raising b takes the slack
  // from 0 to 1, so the comparison stays true.
  EXPECT_EQ(f.flipped(), std::set<std::uint32_t>{f.positionOf(1)});
  EXPECT_EQ(leq.intValue(), 1);
}

TEST(ComparisonTrackersTest, TrueEqRefusesToIncreaseWhateverTheFlagAndDecreasesThroughAnySide) {
  for (const std::uint32_t c : {0u, 1u}) {
    TrackingFixture f = overTwoBooleans(kind::kEq);
    DynamicConstraintNode& eq = f.trackerOf(2);
    ASSERT_EQ(eq.intValue(), 1);
    for (const bool onlyRepairing : {false, true}) {
      std::uint32_t state = 99;
      // An equality that holds already has its highest value, so there is nothing to raise; the
      // refusal comes before any draw, which the unchanged 99 proves.
      EXPECT_FALSE(eq.increase(state, onlyRepairing));
      EXPECT_EQ(state, 99u);
    }
    std::uint32_t state = stateWithCoin(c);
    EXPECT_TRUE(eq.decrease(state, true));
    // Both sides are 0 and can only rise, so the coin alone decides which one flips. With c = 0, a
    // becomes 1 and the slack is 0 - 1 = -1; with c = 1 it is 1. Either way the equality breaks.
    EXPECT_EQ(f.flipped(), std::set<std::uint32_t>{f.positionOf(c)}) << c;
    EXPECT_EQ(eq.intValue(), 0);
    EXPECT_EQ(f.violated(), std::set<std::uint32_t>{f.indexOf(2)});
    // A false eq refuses to decrease, whatever the flag.
    EXPECT_FALSE(eq.decrease(state, false));
  }
}

// Leq(constant 1, x) with x = 0 is false. Coin 0 tries the left side only
// (a constant, which cannot move), even though the right side could.
TEST(ComparisonTrackersTest, TheCoinChoosesTheSideTriedFirst) {
  for (const std::uint32_t c : {0u, 1u}) {
    TrackingFixture f(withConstraints({constantRow(1), booleanRow(), comparisonRow(kind::kLeq, 0, 1)}, {2}));
    DynamicConstraintNode& leq = f.trackerOf(2);
    ASSERT_EQ(leq.intValue(), 0);
    // The slack starts at 0 - 1 = -1. Coin 1 raises x and brings it to 0, so the constraint holds;
    // coin 0 lands on the constant and the call returns false without falling back to x.
    std::uint32_t state = stateWithCoin(c);
    EXPECT_EQ(leq.increase(state, true), c == 1);
    EXPECT_EQ(leq.intValue(), c == 1 ? 1 : 0);
    EXPECT_EQ(f.violated().empty(), c == 1);
  }
}

TEST(ComparisonTrackersTest, CountsFollowTheSlackAndTheSidesCounts) {
  struct Case {
    NodeKind kind;
    double a, b;
    std::int64_t value;
    std::uint32_t nbIncreasing, nbDecreasing;
  };
  // The counts add up the sides' own ways to move in the helpful direction; they do not promise
  // that one move changes the truth. For leq with a = 0 and b = 1 the slack is 1 and two ways down
  // are counted, a rising and b falling, yet either alone leaves a slack of 0, which still holds.
  const Case cases[] = {
      {kind::kLeq, 1, 0, 0, 2, 0},  // a can fall, b can rise
      {kind::kLeq, 0, 0, 1, 0, 1},  // only a rising makes it false
      {kind::kLeq, 0, 1, 1, 0, 2},
      {kind::kGeq, 0, 1, 0, 2, 0},
      {kind::kGeq, 1, 1, 1, 0, 1},
      {kind::kEq, 1, 0, 0, 2, 0},
      {kind::kEq, 0, 0, 1, 0, 2},  // any flip: all four counts
      {kind::kEq, 1, 1, 1, 0, 2},
  };
  for (const Case& c : cases) {
    TrackingFixture f = overTwoBooleans(c.kind);
    f.commitValues({{0, c.a}, {1, c.b}});
    const DynamicConstraintNode& t = f.trackerOf(2);
    EXPECT_EQ(t.intValue(), c.value) << int(c.kind) << c.a << c.b;
    EXPECT_EQ(t.nbIncreasing(), c.nbIncreasing) << int(c.kind) << c.a << c.b;
    EXPECT_EQ(t.nbDecreasing(), c.nbDecreasing) << int(c.kind) << c.a << c.b;
    EXPECT_NO_THROW(t.check());
  }
}

TEST(ComparisonTrackersTest, PickRepairChildNamesTheSideAndItsDirection) {
  struct Case {
    NodeKind kind;
    double a, b;
    bool increase;
    std::uint32_t coin;
    bool found;
    std::uint32_t side;
    bool childIncrease;
  };
  // For an equality asked to become true, the sign of the slack gives the direction. With a = 0
  // and b = 1 the slack is 1, so the right side has to fall; with a = 1 and b = 0 it is -1, so the
  // right side has to rise. Geq mirrors leq.
  const Case cases[] = {
      {kind::kLeq, 1, 0, true, 1, true, 1, true},    {kind::kLeq, 1, 0, true, 0, true, 0, false},
      {kind::kLeq, 0, 0, true, 1, false, 0, false},  {kind::kLeq, 0, 0, false, 0, true, 0, true},
      {kind::kGeq, 0, 1, true, 1, true, 1, false},   {kind::kGeq, 0, 1, true, 0, true, 0, true},
      {kind::kEq, 0, 1, true, 1, true, 1, false},    {kind::kEq, 1, 0, true, 1, true, 1, true},
      {kind::kEq, 1, 0, false, 0, false, 0, false},
  };
  for (const Case& c : cases) {
    TrackingFixture f = overTwoBooleans(c.kind);
    f.commitValues({{0, c.a}, {1, c.b}});
    DynamicConstraintNode& t = f.trackerOf(2);
    const std::uint32_t start = stateWithCoin(c.coin);
    std::uint32_t state = start;
    std::uint32_t index = 77;
    bool childIncrease = false;
    ASSERT_EQ(t.pickRepairChild(state, c.increase, index, childIncrease), c.found) << int(c.kind) << c.a << c.b;
    if (!c.found) {
      // A request for the value the comparison already has is turned down without a draw, so the
      // output arguments are not looked at in this case.
      EXPECT_EQ(state, start);
      continue;
    }
    EXPECT_EQ(index, f.indexOf(c.side));
    EXPECT_EQ(childIncrease, c.childIncrease) << int(c.kind) << c.a << c.b;
  }
  // A true eq asked to become false draws a second coin for the direction.
  TrackingFixture f = overTwoBooleans(kind::kEq);
  std::uint32_t state = 5;
  std::uint32_t index = 77;
  bool childIncrease = false;
  // A second generator with the same seed replays the expected draws: the side first, then the
  // direction, where 1 means raise. Swapping the two draws in the tracker would change the outcome
  // for a given seed, and the final state comparison also rules out a third draw.
  RandomGenerator twice(5);
  const std::uint32_t side = twice.below(2);
  const bool direction = twice.below(2) == 1;
  ASSERT_TRUE(f.trackerOf(2).pickRepairChild(state, false, index, childIncrease));
  EXPECT_EQ(index, f.indexOf(side));
  EXPECT_EQ(childIncrease, direction);
  EXPECT_EQ(state, twice.state());
}

TEST(ComparisonTrackersTest, ComparisonsOverConstantsCannotMove) {
  // The comparison gets a tracker although neither side can move. Its slack is 0 - 1 = -1, so it
  // is violated from the start and no request can repair it.
  TrackingFixture f(withConstraints({constantRow(1), constantRow(0), comparisonRow(kind::kLeq, 0, 1)}, {2}));
  DynamicConstraintNode& leq = f.trackerOf(2);
  std::uint32_t state = 3;
  std::uint32_t index = 0;
  bool childIncrease = false;
  EXPECT_EQ(leq.intValue(), 0);
  EXPECT_FALSE(leq.increase(state, false));
  EXPECT_FALSE(leq.decrease(state, false));
  EXPECT_FALSE(leq.flipRandom(state, false));
  EXPECT_FALSE(leq.pickRepairChild(state, true, index, childIncrease));
  EXPECT_EQ(leq.nbIncreasing(), 0u);
  EXPECT_EQ(f.violated(), std::set<std::uint32_t>{f.indexOf(2)});
}

// Double comparisons over two float constants a and b: slack = b - a.
TEST(ComparisonTrackersTest, DoubleComparisonsHoldWithinTheTolerance) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double slack;
    bool leq, geq, eq;
  };
  // The bound itself counts as holding: a slack of 2e-6 or -2e-6 passes all three kinds, while
  // 2.5e-6 already breaks geq and eq. A NaN slack makes every kind false, since ordered
  // comparisons with NaN are false.
  const Case cases[] = {
      {0, true, true, true},           {-1.5e-6, true, true, true},    {-3e-6, false, true, false},
      {3e-6, true, false, false},      {2e-6, true, true, true},       {-2e-6, true, true, true},
      {2.5e-6, true, false, false},    {nan, false, false, false},
  };
  const NodeKind kinds[] = {kind::kDoubleLeq, kind::kDoubleGeq, kind::kDoubleEq};
  for (const Case& c : cases) {
    for (const NodeKind k : kinds) {
      // With 0 on the left, the subtraction b - a gives exactly the listed slack, so rounding
      // cannot push a case across the bound.
      TrackingFixture f(withConstraints({constantRow(0, kF), constantRow(c.slack, kF), comparisonRow(k, 0, 1)}, {2}));
      const DynamicConstraintNode& t = f.trackerOf(2);
      const bool expected = k == kind::kDoubleLeq ? c.leq : k == kind::kDoubleGeq ? c.geq : c.eq;
      EXPECT_EQ(t.intValue(), expected ? 1 : 0) << int(k) << " " << c.slack;
      EXPECT_EQ(t.doubleValue(), expected ? 1.0 : 0.0);
      EXPECT_EQ(f.violated().empty(), expected);
    }
  }
}

TEST(ComparisonTrackersTest, CheckComparesTheSlackWithARecomputation) {
  struct Case {
    NodeKind kind;
    std::uint8_t type;
    double newValue;
    const char* message;  // empty: passes
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The slack is 3 - 0 = 3 when the tracker is built, and check() must notice when the committed
  // values now give something else. The NaN row needs care: a plain test for a difference above
  // the tolerance would be false for NaN and let it through. A drift of 1e-7 is accepted for
  // doubles.
  const Case cases[] = {
      {kind::kLeq, testing_tracking::kI, 4, "DynamicConstraintNodeLeq::check : 1"},
      {kind::kGeq, testing_tracking::kI, 4, "DynamicConstraintNodeGeq::check : 1"},
      {kind::kEq, testing_tracking::kI, 4, "DynamicConstraintNodeEq::check : 1"},
      {kind::kLeq, testing_tracking::kI, 3, ""},
      {kind::kDoubleLeq, kF, 3.5, "DynamicConstraintNodeDoubleLeq::check : 1"},
      {kind::kDoubleGeq, kF, nan, "DynamicConstraintNodeDoubleGeq::check : 1"},
      {kind::kDoubleEq, kF, 3.5, "DynamicConstraintNodeDoubleEq::check : 1"},
      {kind::kDoubleEq, kF, 3 + 1e-7, ""},
  };
  for (const Case& c : cases) {
    // Two booleans keep the indices 0 and 1; the constant is untracked.
    TrackingFixture f(
        withConstraints({booleanRow(), constantRow(3, c.type), comparisonRow(c.kind, 0, 1)}, {2}));
    // The constant takes no tracker index, so the boolean has 0 and the comparison has 1.
    ASSERT_EQ(f.indexOf(2), 1u);
    // Changing the committed value of the constant behind the tracker's
    // back leaves a stale slack.
    f.dag.values(1).value = c.newValue;
    const DynamicConstraintNode& t = f.trackerOf(2);
    if (std::string(c.message).empty()) {
      EXPECT_NO_THROW(t.check()) << int(c.kind);
      continue;
    }
    try {
      t.check();
      ADD_FAILURE() << "no failure for kind " << int(c.kind);
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Integer sides move the slack in wrap-around arithmetic: an integer child
// change is propagated as the difference of the values.
TEST(ComparisonTrackersTest, ChildChangesMoveTheSlackAndTheTruthTravelsUp) {
  // 0, 1 booleans; 2 = leq(0, 1); 3 = eq(2, 0): a comparison over a
  // comparison, both constraints.
  TrackingFixture f(withConstraints(
      {booleanRow(), booleanRow(), comparisonRow(kind::kLeq, 0, 1), comparisonRow(kind::kEq, 2, 0)}, {2, 3}));
  // The slack is read through the concrete classes. These casts are unchecked, so the types must
  // match the node kinds in the rows above.
  auto& leq = static_cast<DynamicConstraintNodeLeq&>(f.trackerOf(2));
  auto& eq = static_cast<DynamicConstraintNodeEq&>(f.trackerOf(3));
  EXPECT_EQ(leq.slack(), 0);
  EXPECT_EQ(eq.slack(), 0 - 1);
  EXPECT_EQ(f.violated(), std::set<std::uint32_t>{f.indexOf(3)});
  // Node 0 reaches the equality twice, directly as its right side and through the leq as its left
  // side. The leq falling from 1 to 0 adds 1 to the slack and x0 rising adds another 1, so it goes
  // from -1 to 1. Losing either change would leave it at 0 and the equality would wrongly seem to
  // hold.
  ASSERT_TRUE(f.flip(0));  // x0 = 1: leq false, eq(0, 1) false
  EXPECT_EQ(leq.slack(), -1);
  EXPECT_EQ(leq.intValue(), 0);
  EXPECT_EQ(eq.slack(), 1);
  EXPECT_EQ(f.violated(), (std::set<std::uint32_t>{f.indexOf(2), f.indexOf(3)}));
  // Here just the left side of the equality moves: the leq returns to 1, which takes the
  // equality's slack from 1 to 0.
  ASSERT_TRUE(f.flip(1));  // x1 = 1: leq true, eq(1, 1) true
  EXPECT_EQ(leq.slack(), 0);
  EXPECT_EQ(eq.slack(), 0);
  EXPECT_TRUE(f.violated().empty());
  leq.check();
  eq.check();
}

// --- Boolean decisions ------------------------------------------------------

TEST(ComparisonTrackersTest, ADecisionFlipsAtMostOncePerMoveAndStillCounts) {
  TrackingFixture f = overTwoBooleans(kind::kLeq);
  DynamicConstraintNode& x = f.trackerOf(0);
  EXPECT_EQ(x.intValue(), 0);
  EXPECT_EQ(x.nbIncreasing(), 1u);
  EXPECT_EQ(x.nbDecreasing(), 0u);
  std::uint32_t state = 8;
  EXPECT_FALSE(x.decrease(state, false));
  ASSERT_TRUE(x.increase(state, false));
  // A boolean has a single way to move, so neither the refused nor the accepted request consumes a
  // random number.
  EXPECT_EQ(state, 8u);
  EXPECT_EQ(x.intValue(), 1);
  EXPECT_EQ(f.flipped(), std::set<std::uint32_t>{f.positionOf(0)});
  // Flipped already: refuses to flip back, but counts the way down.
  EXPECT_FALSE(x.flipRandom(state, false));
  EXPECT_FALSE(x.decrease(state, true));
  EXPECT_EQ(x.intValue(), 1);
  // The counts follow the current value and ignore that the decision is used up for this move, so
  // a nonzero count does not mean that a request will succeed.
  EXPECT_EQ(x.nbDecreasing(), 1u);
  EXPECT_EQ(x.nbIncreasing(), 0u);
  // The context never saw the flip.
  EXPECT_EQ(f.dag.value(0), 0.0);
  EXPECT_EQ(f.dag.tValue(0), 0.0);
}

TEST(ComparisonTrackersTest, ACommittedNanBooleanReadsAsTrue) {
  TrackingFixture f = overTwoBooleans(kind::kLeq);
  // Written straight into the committed values after the trackers exist. The boolean tracker sees
  // it at once, so it reads the committed value when asked instead of keeping a copy; NaN differs
  // from 0 and therefore counts as true, and a flip turns it into 0.
  f.dag.values(0).value = std::numeric_limits<double>::quiet_NaN();
  auto& x = static_cast<DynamicConstraintNodeBool&>(f.trackerOf(0));
  EXPECT_TRUE(x.committedValue());
  EXPECT_EQ(x.intValue(), 1);
  EXPECT_EQ(x.nbDecreasing(), 1u);
  ASSERT_TRUE(f.flip(0));
  EXPECT_EQ(x.intValue(), 0);
}

TEST(ComparisonTrackersTest, BooleansOfferThemselvesWhenMovableAndListed) {
  TrackingFixture f = overTwoBooleans(kind::kLeq);
  f.commitValues({{1, 1}});
  const DynamicConstraintNode& x0 = f.trackerOf(0);  // value 0, index 0
  const DynamicConstraintNode& x1 = f.trackerOf(1);  // value 1, index 1
  struct Case {
    const DynamicConstraintNode* tracker;
    bool increase;
    std::vector<std::uint32_t> list;
    std::vector<std::uint32_t> expected;
  };
  // Two conditions must hold together: the boolean can move in the requested direction, and its
  // own index is in the list. Foreign indices such as 5 are not copied to the output.
  const Case cases[] = {
      {&x0, true, {0, 5}, {0}}, {&x0, true, {1, 2}, {}}, {&x0, false, {0}, {}},
      {&x1, false, {0, 1}, {1}}, {&x1, true, {1}, {}},   {&x1, false, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> out;
    c.tracker->collectMovableDecisions(c.increase, c.list, out);
    EXPECT_EQ(out, c.expected);
  }
  // Shared decisions: its own index when listed; the generator is untouched.
  std::uint32_t state = 4;
  std::vector<std::uint32_t> out;
  // The two calls share one output: x1 appends its index 1, and x0, whose index 0 is not listed,
  // adds nothing and keeps what is there. Unlike the collection above, no direction is asked for.
  // The last argument of 0 still lets one index through.
  x1.sampleSharedDecisions(state, std::vector<std::uint32_t>{1, 3}, out, 0);
  x0.sampleSharedDecisions(state, std::vector<std::uint32_t>{1, 3}, out, 0);
  EXPECT_EQ(out, std::vector<std::uint32_t>{1});
  EXPECT_EQ(state, 4u);
}

// An integer side that is no decision keeps the comparison untracked.
TEST(ComparisonTrackersTest, AComparisonOverAnIntegerDecisionIsNotTracked) {
  TrackingFixture f(withConstraints({booleanRow(), integerRow(0, 5), comparisonRow(kind::kLeq, 0, 1)}, {2}));
  // An index of -1 means that a node has no tracker. The boolean loses its place too, as its one
  // parent is untracked, and the table stays empty.
  EXPECT_EQ(f.table.indexOfNode(2), -1);
  EXPECT_EQ(f.table.indexOfNode(0), -1);
  EXPECT_EQ(f.table.nbNodes(), 0u);
}

}  // namespace comparison_trackers_test
}  // namespace vorlan
