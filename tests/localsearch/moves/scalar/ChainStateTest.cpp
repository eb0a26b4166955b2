/*
 * Checks the arithmetic behind a chain step on a model small enough to work out by hand. The
 * change of the first decision is propagated along the links as deltas per unit of step, the
 * interval [lower, upper] is narrowed by bounds and comparisons, and `finaliseStep` picks the end
 * that fits the direction. The shift tests then cover how an amount is written to a decision as a
 * tentative value. NaN stands for "no step" or "no compensator" in several results, so those
 * checks use isnan instead of equality. Tests that reuse one state reset the interval or roll back
 * between cases.
 */
#include "localsearch/moves/scalar/ChainState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/moves/IntegerMoveFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace chain_state_test {

using namespace testing_intmoves;

constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// 0, 1: integers of [0, 10]; 2: a float of [0, 5]; 3, 4: integers without
// bounds; 5 = x0 + x1; 6 = x3 + x4; 7 = x2 + x0 (float); 8: the minimized
// total.
std::vector<ModelRow> stateRows() {
  return {
      {kind::kInteger, kInt, 0, 10},
      {kind::kInteger, kInt, 0, 10},
      {kind::kFloat, kFloat, 0, 5},
      {kind::kInteger, kInt, -kInf, kInf},
      {kind::kInteger, kInt, -kInf, kInf},
      {kind::kSum, kInt, -kInf, kInf, {0, 1}},
      {kind::kSum, kInt, -kInf, kInf, {3, 4}},
      {kind::kSum, kFloat, -kInf, kInf, {0, 2}},
      {kind::kSum, kFloat, -kInf, kInf, {0, 1, 2, 3, 4}},
  };
}

// x0 = 5, x1 = 5, x2 = 4 committed.
struct StateModel : MoveContext {
  // x3 and x4 are not given values here; node 8 is the objective.
  StateModel() : MoveContext(stateRows(), {{8, 0}}, 1, 5) { commitValues({{0, 5}, {1, 5}, {2, 4}}); }
};

// decision moves through `sum` and `compensator` absorbs it there.
ChainLink linkOf(NodeIndex decision, ChainDirection direction, NodeIndex sum, NodeIndex compensator) {
  ChainLink link;
  link.decision = decision;
  link.coefficient = 1;
  link.direction = direction;
  link.sumDirection = direction;
  link.sum = sum;
  link.inequality = true;
  link.compensator = compensator;
  link.compensatorCoefficient = 1;
  link.compensatorDirection = flipDirection(direction);
  return link;
}

TEST(ChainStateTest, PickAdmissibleLinkDrawsOnlyOverSeveralPositions) {
  StateModel c;
  // Node 6 appears twice in a row, so excluding it has to skip both positions; over the full range
  // that leaves positions 0 and 3.
  const std::vector<std::int32_t> list = {5, 6, 6, 7};
  RandomGenerator& random = c.random();
  struct Case {
    std::uint32_t from, to;
    std::int32_t excluded;
    std::int32_t expected;  // -2: any position of [from, to) but the excluded node's
    std::uint32_t steps;    // generator steps taken
  };
  // An excluded value of -1 matches no entry of the list, so nothing is skipped in those cases.
  const Case cases[] = {
      {1, 1, -1, -1, 0},  // empty range
      {2, 1, -1, -1, 0},
      {3, 4, -1, 3, 0},   // one position: no draw
      {1, 3, 6, -1, 1},   // every node excluded, after one circle
      {0, 4, 6, -2, 1},
  };
  for (const Case& t : cases) {
    const std::uint32_t before = random.state();
    const std::int32_t p = c.dag().pickAdmissibleLink(random, list, t.from, t.to, t.excluded);
    // A generator seeded with the saved state and advanced by the expected number of steps must
    // end in the same state. This counts the draws without depending on the values drawn.
    RandomGenerator replay(before);
    for (std::uint32_t i = 0; i < t.steps; ++i) replay.next();
    EXPECT_EQ(random.state(), replay.state()) << t.from << ".." << t.to;
    if (t.expected == -2) {
      ASSERT_GE(p, 0);
      EXPECT_NE(list[p], t.excluded);
    } else {
      EXPECT_EQ(p, t.expected) << t.from << ".." << t.to;
    }
  }
}

TEST(ChainStateTest, OpenIntervalGivesUnitStepOfTheFirstDirection) {
  StateModel c;
  ChainState s(c.structure(), ChainValueType::Int);
  for (const ChainDirection d : {ChainDirection::Increase, ChainDirection::Decrease}) {
    ChainLinks links = {linkOf(3, d, 6, 4)};
    // The interval has to be reset, because `finaliseStep` leaves [-1, 1] behind and the second
    // direction would start from that.
    s.lower = -kInf;
    s.upper = kInf;
    propagateChainDeltas(links, 1.0);
    s.narrowByLinks(links);
    s.narrowByComparisons(links.front());
    const double step = s.finaliseStep(links);
    EXPECT_EQ(s.lower, -1);
    EXPECT_EQ(s.upper, 1);
    EXPECT_EQ(step, d == ChainDirection::Increase ? 1.0 : -1.0);
    // Deltas are per unit of step, so the compensator shows -1 in both directions; the direction
    // appears in the sign of the step.
    EXPECT_EQ(links[0].compensatorDelta, -1.0);
  }
}

TEST(ChainStateTest, FinaliseStepTable) {
  StateModel c;
  ChainState s(c.structure(), ChainValueType::Float);
  struct Case {
    NodeIndex first;  // 0 integral, 2 float
    ChainDirection direction;
    double lower, upper;
    double expected;  // NaN: no step
  };
  // An increase takes its step from the upper end and a decrease from the lower end. An integral
  // first decision rounds that end towards zero, so 0.4 becomes 0 and -2.5 becomes -2, while a
  // float keeps 0.4.
  const Case cases[] = {
      {0, ChainDirection::Increase, -kInf, 0.4, 0},      // floor(0.4): the attempt is dropped
      {2, ChainDirection::Increase, -kInf, 0.4, 0.4},
      {0, ChainDirection::Decrease, 0, 5, kNaN},         // already at the lower end
      {0, ChainDirection::Decrease, -2.5, kInf, -2},     // ceil
      {0, ChainDirection::Increase, 3, 2, kNaN},         // empty interval
      {0, ChainDirection::Increase, kNaN, 2, 2},         // NaN survives the emptiness test
      {0, ChainDirection::Decrease, kNaN, 2, kNaN},      // but fails the sign test
      {2, ChainDirection::Decrease, -kInf, kInf, -1},
  };
  for (const Case& t : cases) {
    ChainLinks links = {linkOf(t.first, t.direction, 7, kNoChainNode)};
    s.lower = t.lower;
    s.upper = t.upper;
    const double step = s.finaliseStep(links);
    if (std::isnan(t.expected)) {
      EXPECT_TRUE(std::isnan(step)) << t.lower << " " << t.upper;
    } else {
      EXPECT_EQ(step, t.expected) << t.lower << " " << t.upper;
    }
    // NaN never compares equal to itself, so a stored NaN needs the second half of the condition.
    EXPECT_TRUE(s.step == step || (std::isnan(s.step) && std::isnan(step))) << "stored";
  }
}

TEST(ChainStateTest, NarrowByDecisionTable) {
  StateModel c;  // x0 = 5 in [0, 10], x3 = 0 unbounded
  ChainState s(c.structure(), ChainValueType::Int);
  struct Case {
    NodeIndex decision;
    double delta;
    double lower, upper;  // after narrowing [-inf, inf]
  };
  // The ends are the room to each bound divided by the delta. With x0 = 5 and delta 2 they are (0
  // - 5) / 2 = -2.5 and (10 - 5) / 2 = 2.5. A negative delta swaps the sides: (10 - 5) / -0.5 =
  // -10 is then the lower end.
  const Case cases[] = {
      {0, 1, -5, 5},
      {0, 2, -2.5, 2.5},
      {0, -0.5, -10, 10},
      {0, 0, -kInf, kInf},  // a zero delta does not narrow
      {3, 1, -kInf, kInf},  // infinite bounds leave both sides open
  };
  for (const Case& t : cases) {
    s.lower = -kInf;
    s.upper = kInf;
    s.narrowByDecision(t.decision, t.delta);
    EXPECT_EQ(s.lower, t.lower) << t.decision << " " << t.delta;
    EXPECT_EQ(s.upper, t.upper) << t.decision << " " << t.delta;
  }
}

TEST(ChainStateTest, ShiftsRoundIntegralAmountsWithTolerance) {
  StateModel c;
  ChainState s(c.structure(), ChainValueType::Float);
  struct Case {
    NodeIndex decision;
    bool up;
    double x;
    double expected;
  };
  // `shiftDown` takes a signed amount, hence the negative numbers. For x0 = 5, a shift of 7 would
  // reach 12 and stops at 10; for x2 = 4, a shift of 3 would reach 7 and stops at 5.
  const Case cases[] = {
      {0, false, -0.9999995, 4},  // within 1e-6 of a unit
      {0, false, -0.5, 5},        // truncated to nothing
      {0, true, 0.9999995, 6},
      {0, true, 7, 10},           // clamped
      {2, true, 3, 5},            // a float beyond its bound gets exactly the bound
      {2, false, -0.25, 3.75},
  };
  for (const Case& t : cases) {
    if (t.up) s.shiftUp(t.decision, t.x);
    else s.shiftDown(t.decision, t.x);
    EXPECT_EQ(c.dag().tValue(t.decision), t.expected) << t.decision << " by " << t.x;
    const auto& modified = c.dag().commitEngine().modifiedDecisions();
    // A shift that ends on the committed value must not register the decision as modified, as with
    // -0.5 on x0.
    EXPECT_EQ(modified.size(), t.expected == c.dag().value(t.decision) ? 0u : 1u) << t.decision << " by " << t.x;
    // Restores the committed values, so that the next case again starts from x0 = 5 and x2 = 4.
    c.dag().rollback();
  }
}

TEST(ChainStateTest, UnitStepMovesOneUnitWhateverTheAmount) {
  StateModel c;
  ChainState s(c.structure(), ChainValueType::Float);
  s.unitStep = true;
  // The amount 0.01 still moves x2 from 4 to 5, and -4 moves x0 from 5 to 4: the size is ignored
  // and the method called gives the direction.
  s.shiftUp(2, 0.01);
  s.shiftDown(0, -4);
  EXPECT_EQ(c.dag().tValue(2), 5);
  EXPECT_EQ(c.dag().tValue(0), 4);
  c.dag().rollback();
}

TEST(ChainStateTest, PropagationChainsCompensatorDeltas) {
  StateModel c;
  // The compensator of the first link, x1, is the decision of the second, which is how a delta
  // passes from link to link.
  ChainLinks links = {linkOf(0, ChainDirection::Increase, 5, 1), linkOf(1, ChainDirection::Decrease, 7, 2)};
  links[0].coefficient = 2;
  links[0].compensatorCoefficient = 4;
  links[1].coefficient = 3;
  links[1].compensator = kNoChainNode;
  // Traced: 1 * 2 changes the first sum by 2, x1 answers with -2 / 4 = -0.5, and -0.5 * 3 changes
  // the second sum by -1.5. The chain ends there, so the last compensator delta is NaN.
  propagateChainDeltas(links, 1.0);
  EXPECT_EQ(links[0].sumChange, 2);
  EXPECT_EQ(links[0].compensatorDelta, -0.5);
  EXPECT_EQ(links[1].delta, -0.5);
  EXPECT_EQ(links[1].sumChange, -1.5);
  EXPECT_TRUE(std::isnan(links[1].compensatorDelta));
}

// x0 + x1 <= c with c = 12: the link sum (10 now) may rise by at most 2.
TEST(ChainStateTest, ComparisonsBoundTheLinkSum) {
  // The NaN case runs the same model with an undefined right-hand side.
  const double limits[] = {12, kNaN};
  for (const double limit : limits) {
    std::vector<ModelRow> rows = {
        {kind::kInteger, kInt, 0, 10},
        {kind::kInteger, kInt, 0, 10},
        {kind::kSum, kInt, -kInf, kInf, {0, 1}},
        {kind::kFloat, kFloat, limit, limit},
        {kind::kDoubleLeq, KernelDag::kBooleanType, 0, 1, {2, 3}, {}, 0, true},
        {kind::kSum, kInt, -kInf, kInf, {0, 1}},
    };
    MoveContext c(rows, {{5, 0}}, 1, 3);
    // Node 3 is the right-hand side of the comparison and needs its value committed like a
    // decision.
    c.commitValues({{0, 5}, {1, 5}, {3, limit}});
    ChainState s(c.structure(), ChainValueType::Int);
    ChainLink link = linkOf(0, ChainDirection::Increase, 2, kNoChainNode);
    // Set by hand because no propagation runs here. With a change of 1 per unit of step, the room
    // 12 - 10 = 2 is also the largest step.
    link.sumChange = 1;
    s.lower = -kInf;
    s.upper = kInf;
    s.narrowByComparisons(link);
    if (std::isnan(limit)) {
      EXPECT_EQ(s.upper, kInf) << "a NaN operand stops the narrowing";
    } else {
      EXPECT_EQ(s.upper, 2);
    }
  }
}

}  // namespace chain_state_test
}  // namespace vorlan
