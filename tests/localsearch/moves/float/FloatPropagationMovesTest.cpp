#include "localsearch/moves/float/FloatPropagationMoves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/moves/IntegerMoveFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace float_propagation_test {

using testing_intmoves::kInf;
using testing_intmoves::ModelRow;
using testing_intmoves::MoveContext;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
using Layer = FloatDeltaPropagator::Layer;
constexpr double kAnyDelta = std::numeric_limits<double>::quiet_NaN();

ModelRow floatDecision(double lo, double hi) { return {kind::kFloat, kFloat, lo, hi}; }
ModelRow floatConstant(double x) { return {kind::kConstant, kFloat, x, x, {}, {}, x}; }
ModelRow scalarSum(std::vector<NodeIndex> children, std::vector<double> coefficients) {
  return {kind::kScalarSum, kFloat, -kInf, kInf, std::move(children), std::move(coefficients)};
}
ModelRow comparison(NodeKind k, NodeIndex a, NodeIndex b) { return {k, kBool, 0, 1, {a, b}, {}, 0, true}; }

// A context with its starting values committed, the propagator and a
// minimized objective over the given node.
struct Fixture {
  Fixture(std::vector<ModelRow> rows, const std::vector<std::pair<NodeIndex, double>>& start, NodeIndex objective,
          std::uint32_t seed = 5)
      : context(rows, {{objective, 0}}, 1, seed), propagator(context.structure(), context.targeting()) {
    context.commitValues(start);
  }
  Dag& dag() { return context.dag(); }
  // The tentative values of the attempt, then the outcome that rolls it
  // back (which also clears the propagator): the fixture serves the next
  // attempt from the same committed state.
  std::vector<double> finish(Move& move, std::uint32_t nbDecisions) {
    std::vector<double> values;
    for (NodeIndex d = 0; d < nbDecisions; ++d) values.push_back(dag().tValue(d));
    move.onOutcome(MoveOutcome::Rejected, false);
    return values;
  }

  MoveContext context;
  FloatDeltaPropagator propagator;
};

// x0 and x1 in [0, 10]; s = 2 x0 + 3 x1 (node 2); p = 0.5 s (node 3);
// c = double_leq(p, 100) (node 5); the objective is s.
std::vector<ModelRow> chainModel() {
  return {floatDecision(0, 10),
          floatDecision(0, 10),
          scalarSum({0, 1}, {2, 3}),
          {kind::kProduct, kFloat, -kInf, kInf, {2}, {}, 0.5},
          floatConstant(100),
          comparison(kind::kDoubleLeq, 3, 4)};
}

TEST(FloatPropagationTest, ADeltaSpreadsThroughSumsProductsAndIntoTheGapOfComparisons) {
  struct Case {
    const char* description;
    NodeIndex decision;
    double x;
    std::vector<double> expected;  // direction of nodes 0 to 5
  };
  const std::vector<Case> cases = {
      {"first operand upwards", 0, 1, {1, 0, 2, 1, 0, 1}},
      {"second operand downwards", 1, -2, {0, -2, -6, -3, 0, -3}},
  };
  for (const Case& c : cases) {
    Fixture f(chainModel(), {{0, 1}, {1, 1}}, 2);
    f.propagator.addAndPropagate(c.decision, c.x);
    for (NodeIndex n = 0; n < 6; ++n) {
      EXPECT_DOUBLE_EQ(f.propagator.direction(n), c.expected[n]) << c.description << " node " << n;
      EXPECT_EQ(f.propagator.directionSet().contains(n), c.expected[n] != 0) << c.description << " node " << n;
    }
    // The comparison, a constraint, is the one touched node.
    EXPECT_EQ(f.propagator.touched(), std::vector<NodeIndex>{5}) << c.description;
    EXPECT_FALSE(f.propagator.hasPending());
  }
}

TEST(FloatPropagationTest, DeltasThatCancelLeaveTheSetAndNearZeroOnesAreIgnored) {
  Fixture f(chainModel(), {{0, 1}, {1, 1}}, 2);
  f.propagator.addDelta(0, 1e-8, Layer::Direction);
  EXPECT_FALSE(f.propagator.directionSet().contains(0));
  f.propagator.addDelta(0, 0.5, Layer::Trial);
  EXPECT_TRUE(f.propagator.trialSet().contains(0));
  EXPECT_FALSE(f.propagator.directionSet().contains(0));
  f.propagator.addDelta(0, -0.5, Layer::Trial);
  EXPECT_FALSE(f.propagator.trialSet().contains(0));
  EXPECT_EQ(f.propagator.trial(0), 0.0);
}

// x0 in [0, 10], x1 in [0, 10]; t = 0.5 x1 (node 2); s = x0 + 4 x1 + 2 t
// (node 3, so x1 is reached at depth 2 through s and at depth 3 through
// t); c = double_leq(s, 50) (node 5).
std::vector<ModelRow> depthModel() {
  return {floatDecision(0, 10),      floatDecision(0, 10), scalarSum({1}, {0.5}), scalarSum({0, 1, 2}, {1, 4, 2}),
          floatConstant(50),         comparison(kind::kDoubleLeq, 3, 4)};
}

TEST(FloatPropagationTest, TheSearchKeepsTheSmallestDeltaOrInStrictModeTheDeepestCandidate) {
  struct Case {
    const char* description;
    std::vector<std::pair<NodeIndex, double>> start;
    double x;
    bool strict;
    std::optional<std::pair<NodeIndex, double>> expected;
  };
  const std::vector<Case> cases = {
      {"smallest |delta|: x1 through the coefficient 4", {{0, 5}, {1, 5}}, -1, false, std::pair<NodeIndex, double>{1, -0.25}},
      // x1 wins at depth 2 by its delta or, reached again through t, at
      // depth 3 by its depth (delta -1): the delta depends on the draw.
      {"strict: the deepest candidate", {{0, 5}, {1, 5}}, -1, true, std::pair<NodeIndex, double>{1, kAnyDelta}},
      {"x1 at its lower bound cannot go down: x0", {{0, 5}, {1, 0}}, -1, false, std::pair<NodeIndex, double>{0, -1.0}},
      {"both at their upper bound cannot go up", {{0, 10}, {1, 10}}, 1, false, std::nullopt},
  };
  for (const Case& c : cases) {
    Fixture f(depthModel(), c.start, 3);
    const std::optional<FloatPropagationCandidate> found = f.propagator.findDecision(5, c.x, c.strict);
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.description;
    if (found) {
      EXPECT_EQ(found->decision, c.expected->first) << c.description;
      if (!std::isnan(c.expected->second)) {
        EXPECT_DOUBLE_EQ(found->delta, c.expected->second) << c.description;
      }
    }
  }
}

TEST(FloatPropagationTest, ADecisionOfTheDirectionIsNoCandidate) {
  Fixture f(depthModel(), {{0, 5}, {1, 5}}, 3);
  f.propagator.addAndPropagate(1, 1);
  const std::optional<FloatPropagationCandidate> found = f.propagator.findDecision(5, -1, false);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->decision, 0u);
}

// x0 and x1 in [0, 10]; d = x0 - x1 (node 2); c = kind(d, k) (node 4).
std::vector<ModelRow> differenceModel(NodeKind k, double limit) {
  return {floatDecision(0, 10), floatDecision(0, 10), scalarSum({0, 1}, {1, -1}), floatConstant(limit),
          comparison(k, 2, 3)};
}

struct PropagationCase {
  const char* description;
  NodeKind comparisonKind;
  double limit;
  std::vector<std::pair<NodeIndex, double>> start;
  bool strict;
  std::set<std::vector<double>> outcomes;  // x0, x1 after the attempt, whichever decision was drawn
};

// MoveFloatPropagation draws x0 or x1; both start at the same bound, so
// that either draw moves away from it.
TEST(FloatPropagationTest, MovesRepairWhatTheDirectionBreaksAndStepAsFarAsTheBoundsAllow) {
  const std::vector<PropagationCase> cases = {
      {"leq at its limit: x1 follows x0 up; x1 alone may rise", kind::kDoubleLeq, 0, {{0, 0}, {1, 0}}, false,
       {{10, 10}, {0, 10}}},
      {"geq at its limit: x1 follows x0 down; x1 alone may fall", kind::kDoubleGeq, 0, {{0, 10}, {1, 10}}, false,
       {{0, 0}, {10, 0}}},
      {"eq: the partner always follows", kind::kDoubleEq, 0, {{0, 0}, {1, 0}}, false, {{10, 10}}},
      {"far from its limit: only the drawn decision moves", kind::kDoubleLeq, 100, {{0, 0}, {1, 0}}, false,
       {{10, 0}, {0, 10}}},
      {"strict: any change of a comparison is repaired", kind::kDoubleLeq, 100, {{0, 0}, {1, 0}}, true, {{10, 10}}},
  };
  for (const PropagationCase& c : cases) {
    std::set<std::vector<double>> reached;
    Fixture f(differenceModel(c.comparisonKind, c.limit), c.start, 2);
    for (std::uint32_t attempt = 1; attempt <= 12; ++attempt) {
      MoveFloatPropagation move(1, f.propagator, 0, c.strict);
      EXPECT_TRUE(move.apply(nullptr)) << c.description << " attempt " << attempt;
      reached.insert(f.finish(move, 2));
      EXPECT_EQ(f.propagator.directionSet().top(), 0u);
      EXPECT_EQ(f.propagator.violated().top(), 0u);
    }
    EXPECT_EQ(reached, c.outcomes) << c.description;
  }
}

TEST(FloatPropagationTest, ADecisionStartsUpAtItsLowerBoundDownAtItsUpperAndEitherWayInside) {
  struct Case {
    const char* description;
    double start;
    std::set<double> reached;
  };
  const std::vector<Case> cases = {
      {"at the lower bound", 0, {10}}, {"at the upper bound", 10, {0}}, {"inside", 4, {0, 10}}};
  for (const Case& c : cases) {
    std::set<double> reached;
    Fixture f({floatDecision(0, 10), scalarSum({0}, {1})}, {{0, c.start}}, 1);
    for (std::uint32_t attempt = 1; attempt <= 40; ++attempt) {
      MoveFloatPropagation move(1, f.propagator, 0, false);
      ASSERT_TRUE(move.apply(nullptr)) << c.description;
      reached.insert(f.finish(move, 1)[0]);
    }
    EXPECT_EQ(reached, c.reached) << c.description;
  }
}

TEST(FloatPropagationTest, AttemptsThatCannotRepairOrStepFailAndChangeNothing) {
  struct Case {
    const char* description;
    std::vector<ModelRow> rows;
    std::vector<std::pair<NodeIndex, double>> start;
  };
  // x1 in [0, 0]: the partner cannot follow x0.
  std::vector<ModelRow> pinned = differenceModel(kind::kDoubleEq, 0);
  pinned[1] = floatDecision(0, 0);
  // x0 fixed: the step is 0.
  std::vector<ModelRow> fixed = {floatDecision(3, 3), scalarSum({0}, {1})};
  const std::vector<Case> cases = {
      {"the only repairing decision is pinned", pinned, {{0, 0}, {1, 0}}},
      {"a fixed decision has no room", fixed, {{0, 3}}},
  };
  for (const Case& c : cases) {
    Fixture f(c.rows, c.start, 1);
    for (std::uint32_t attempt = 1; attempt <= 6; ++attempt) {
      MoveFloatPropagation move(1, f.propagator, 0, false);
      // The draw may pick x1, which cannot move at all either.
      EXPECT_FALSE(move.apply(nullptr)) << c.description << " attempt " << attempt;
      EXPECT_TRUE(f.dag().commitEngine().modifiedDecisions().empty()) << c.description;
      move.onOutcome(MoveOutcome::Infeasible, false);
    }
  }
}

// A satisfied comparison whose gap moves away from its limit does not cut
// the step: x0 in [0, 10] at 0, s = -x0, c = double_leq(s, 3).
TEST(FloatPropagationTest, AComparisonMovingAwayFromItsLimitDoesNotReverseTheStep) {
  Fixture f({floatDecision(0, 10), scalarSum({0}, {-1}), floatConstant(3), comparison(kind::kDoubleLeq, 1, 2)},
            {{0, 0}}, 1);
  MoveFloatPropagation move(1, f.propagator, 0, false);
  ASSERT_TRUE(move.apply(nullptr));
  EXPECT_EQ(f.finish(move, 1), std::vector<double>{10});
}

TEST(FloatPropagationTest, RatioTestStopsWhereAGapReachesZero) {
  // c = double_leq(x0 - x1, -4) with x0 = 1, x1 = 8: gap 3 below; moving x0
  // up closes it after 3 units.
  Fixture f(differenceModel(kind::kDoubleLeq, -4), {{0, 1}, {1, 8}}, 2);
  f.propagator.addAndPropagate(0, 1);
  EXPECT_DOUBLE_EQ(f.propagator.ratioTest(), 3.0);
  f.propagator.clear();
  f.propagator.addAndPropagate(1, -1);
  EXPECT_DOUBLE_EQ(f.propagator.ratioTest(), 3.0);
  f.propagator.clear();
  // Downwards from x1 = 8: its bound allows 8, the gap moves away.
  f.propagator.addAndPropagate(1, 1);
  EXPECT_DOUBLE_EQ(f.propagator.ratioTest(), 2.0);  // x1's upper bound

  // At its limit (x0 = x1 = 5, limit 0) the gap blocks only the side it
  // would cross.
  Fixture g(differenceModel(kind::kDoubleLeq, 0), {{0, 5}, {1, 5}}, 2);
  g.propagator.addAndPropagate(0, 1);
  EXPECT_EQ(g.propagator.ratioTest(), 0.0);
  g.propagator.clear();
  g.propagator.addAndPropagate(1, 1);
  EXPECT_DOUBLE_EQ(g.propagator.ratioTest(), 5.0);
}

TEST(FloatPropagationTest, ThePropagationFromAComparisonMovesItsGapEitherWay) {
  // c = double_leq(x0 - x1, 0) with x0 = 2, x1 = 6 (gap -4): raising the gap
  // closes it (step 4), lowering it steps to a bound.
  std::set<std::vector<double>> reached;
  Fixture f(differenceModel(kind::kDoubleLeq, 0), {{0, 2}, {1, 6}}, 2);
  for (std::uint32_t attempt = 1; attempt <= 40; ++attempt) {
    MoveFloatPropagation2 move(1, f.propagator, 0, false);
    ASSERT_TRUE(move.apply(nullptr)) << attempt;
    const std::vector<double> values = f.finish(move, 2);
    EXPECT_LE(values[0] - values[1], 1e-9) << attempt;
    reached.insert(values);
  }
  EXPECT_GE(reached.size(), 3u);  // up or down, through x0 or x1
  EXPECT_TRUE(reached.count({6, 6}) == 1 || reached.count({2, 2}) == 1);
}

TEST(FloatPropagationTest, NamesRatiosAndRates) {
  Fixture f(chainModel(), {{0, 1}, {1, 1}}, 2);
  MoveFloatPropagation a(1, f.propagator, 50, true);
  MoveFloatPropagation2 b(1, f.propagator, 50, false);
  MoveFloatTight t(10, 100, f.context.structure(), f.context.targeting());
  EXPECT_EQ(a.name(), "MoveFloatPropagation");
  EXPECT_EQ(b.name(), "MoveFloatPropagation2");
  EXPECT_EQ(t.name(), "MoveFloatTight");
  EXPECT_DOUBLE_EQ(a.ratio(), 0.1);
  EXPECT_DOUBLE_EQ(b.ratio(), 0.1);
  EXPECT_DOUBLE_EQ(t.ratio(), 1.0);
  EXPECT_TRUE(a.strict());
  EXPECT_FALSE(b.strict());
  EXPECT_TRUE(a.isAmplifiable());
  EXPECT_EQ(t.statistics().initialRate, 10u);
}

TEST(FloatTightTest, OneSideTakesTheValueOfTheOther) {
  struct Case {
    const char* description;
    std::vector<ModelRow> rows;
    std::vector<std::pair<NodeIndex, double>> start;
    std::set<std::vector<double>> expected;  // empty: the move fails
  };
  const std::vector<Case> cases = {
      {"two decisions: either side moves",
       {floatDecision(0, 10), floatDecision(0, 10), comparison(kind::kDoubleLeq, 0, 1)},
       {{0, 2}, {1, 7}},
       {{7, 7}, {2, 2}}},
      {"a constant side never moves",
       {floatDecision(0, 10), floatConstant(5), comparison(kind::kDoubleGeq, 0, 1)},
       {{0, 2}},
       {{5}}},
      {"sides already equal", {floatDecision(0, 10), floatDecision(0, 10), comparison(kind::kDoubleLeq, 0, 1)},
       {{0, 3}, {1, 3}}, {}},
      {"a fixed side with a constant", {floatDecision(4, 4), floatConstant(5), comparison(kind::kDoubleLeq, 0, 1)},
       {{0, 4}}, {}},
  };
  for (const Case& c : cases) {
    std::set<std::vector<double>> reached;
    const auto nbDecisions = static_cast<std::uint32_t>(c.start.size());
    Fixture f(c.rows, c.start, 0);
    for (std::uint32_t attempt = 1; attempt <= 20; ++attempt) {
      MoveFloatTight move(1, 0, f.context.structure(), f.context.targeting());
      const bool applied = move.apply(nullptr);
      EXPECT_EQ(applied, !c.expected.empty()) << c.description << " attempt " << attempt;
      if (applied) {
        reached.insert(f.finish(move, nbDecisions));
      } else {
        move.onOutcome(MoveOutcome::Infeasible, false);
      }
    }
    EXPECT_EQ(reached, c.expected) << c.description;
  }
}

}  // namespace float_propagation_test
}  // namespace vorlan
