// The probing actions of the presolve: a binary fixed by probing, the
// implications boolean probing puts to use, and the runs the rules skip.
#include "nonlinear/minlp/presolve/tightening/ProbingActions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/tightening/ProbingStructure.h"

#include "../PresolveTestSupport.h"

namespace vorlan::ProbingActionsTest {

using presolve_test_support::PresolveState;

LinearExpression expressionOf(double constant, const std::vector<std::pair<std::uint64_t, double>>& terms) {
  LinearExpression e;
  e.constant = constant;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  return e;
}

// x - z <= 0 and x + z - 1 <= 0 over binaries: bound propagation alone
// leaves x free, the probe x = 1 empties z's domain, so probing fixes x to
// 0 and counts it.
TEST(BooleanProbingTest, AProbeThatFailsFixesTheBinary) {
  PresolveState s;
  s.model.addIntVariable(0, 1);
  s.model.addIntVariable(0, 1);
  s.model.addLinearIneq(expressionOf(0, {{0, 1}, {1, -1}}));
  s.model.addLinearIneq(expressionOf(-1, {{0, 1}, {1, 1}}));
  QuadraticExpression objective;
  objective.linearTerms = {{0, -1.0}, {1, -1.0}};
  s.model.objective.assign(objective);
  s.model.finalize();
  BooleanProbing action;
  action.apply(s.start(), 0);
  ASSERT_TRUE(s.model.domain.consistent);
  EXPECT_EQ(s.model.domain.upperBounds[0], 0.0);
  EXPECT_GT(action.reductions, 0u);
  EXPECT_FALSE(action.fruitless);
}

// x (x0) binary and y (x1) in [0, 10]; the implication c = 0, d = 2, e = 5
// (y = 2 when x = 0, y = 5 when x = 1), with or without a two-term
// equality on the pair already.
struct ImplicationCase {
  const char* name;
  double xLow;                      // x's lower bound (1: fixed at its upper value)
  bool stored;                      // a two-term equality on (x, y) exists
  double sc, sx, sy;                // its constant and coefficients
  bool consistent;
  double yLow, yHigh, xLowAfter, xHighAfter;
  std::size_t equalities;           // live linear equalities afterwards
  std::int64_t nboolrel;
};

TEST(BooleanProbingTest, ImplicationsFixAddOrSolveTwoTermEqualities) {
  const ImplicationCase cases[] = {
      // y - 3x - 2 = 0.
      {"a free pair gets the equality", 0, false, 0, 0, 0, true, 0, 10, 0, 1, 1, 1},
      {"x fixed at its upper value fixes y", 1, false, 0, 0, 0, true, 5, 5, 1, 1, 0, 0},
      // y - x - 4 = 0 with y = 2 + 3x: x = 1, y = 5.
      {"another slope fixes both", 0, true, -4, -1, 1, true, 5, 5, 1, 1, 1, 1},
      // y - 3x - 1 = 0 and y - 3x - 2 = 0 contradict each other.
      {"the same slope with another intercept", 0, true, -1, -3, 1, false, 0, 10, 0, 1, 1, 0},
      {"the same equality changes nothing", 0, true, -2, -3, 1, true, 0, 10, 0, 1, 1, 0},
  };
  for (const ImplicationCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    s.model.addIntVariable(c.xLow, 1);
    s.model.addFloatVariable(0, 10);
    if (c.stored) s.model.addLinearEq(expressionOf(c.sc, {{0, c.sx}, {1, c.sy}}));
    s.model.finalize();
    Presolver& presolver = s.start();
    BooleanProbing action;
    ProbingImplication implication;
    implication.probed = 0;
    implication.probedLower = 0;
    implication.probedUpper = 1;
    implication.dependent = 1;
    implication.atLower = 2;
    implication.atUpper = 5;
    action.useImplications(presolver, {implication});
    EXPECT_EQ(s.model.domain.consistent, c.consistent);
    if (!c.consistent) continue;
    EXPECT_EQ(s.model.domain.lowerBounds[1], c.yLow);
    EXPECT_EQ(s.model.domain.upperBounds[1], c.yHigh);
    EXPECT_EQ(s.model.domain.lowerBounds[0], c.xLowAfter);
    EXPECT_EQ(s.model.domain.upperBounds[0], c.xHighAfter);
    std::size_t live = 0;
    for (const auto& row : s.model.linearEqs) live += std::isnan(row.constant) ? 0 : 1;
    EXPECT_EQ(live, c.equalities);
    EXPECT_EQ(s.statistics.presolve.nboolrel, c.nboolrel);
    if (!c.stored && c.equalities == 1) {
      // y - 3x - 2 = 0 holds at both values of x.
      const SparseLinearEq& row = s.model.linearEqs.back();
      EXPECT_NEAR(row.SparseLinearFunction::evaluate({0.0, 2.0}), 0.0, 1e-12);
      EXPECT_NEAR(row.SparseLinearFunction::evaluate({1.0, 5.0}), 0.0, 1e-12);
    }
  }
}

// An implication whose row the doubles would round states a relation
// neither branch holds: y = 1 at x = 0 and y = e^-50 at x = 1 gives the
// slope 1 - e^-50, which rounds to 1 (y = 0 at x = 1). No equality is added
// then, while an exactly representable one is.
TEST(BooleanProbingTest, AnImplicationIsAddedOnlyWithTheDoublesExactSlope) {
  struct Row {
    const char* name;
    double atLower, atUpper;
    std::size_t equalities;
  };
  const Row rows[] = {
      {"1 and e^-50: the slope rounds", 1.0, std::exp(-50.0), 0},
      {"1e16 and 1: the slope rounds", 1e16, 1.0, 0},
      {"1 and 0.25: exact", 1.0, 0.25, 1},
      {"2 and 5: exact", 2.0, 5.0, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PresolveState s;
    s.model.addIntVariable(0, 1);
    s.model.addFloatVariable(0, 1e17);
    s.model.finalize();
    Presolver& presolver = s.start();
    BooleanProbing action;
    ProbingImplication implication;
    implication.probed = 0;
    implication.probedLower = 0;
    implication.probedUpper = 1;
    implication.dependent = 1;
    implication.atLower = r.atLower;
    implication.atUpper = r.atUpper;
    action.useImplications(presolver, {implication});
    ASSERT_TRUE(s.model.domain.consistent);
    std::size_t live = 0;
    for (const auto& row : s.model.linearEqs) live += std::isnan(row.constant) ? 0 : 1;
    EXPECT_EQ(live, r.equalities);
    EXPECT_EQ(s.model.domain.lowerBounds[0], 0.0);
    EXPECT_EQ(s.model.domain.upperBounds[0], 1.0);
    if (live == 1) {
      const SparseLinearEq& row = s.model.linearEqs.back();
      EXPECT_EQ(row.SparseLinearFunction::evaluate({0.0, r.atLower}), 0.0);
      EXPECT_EQ(row.SparseLinearFunction::evaluate({1.0, r.atUpper}), 0.0);
    }
  }
}

// An implication over x of [c, c + 1] with y at 0 and at e: the row y = e
// (x - c) holds its coefficients exactly, yet far from 0 its terms cancel,
// its activity of about 2 e c rounding by 3 u 2 e c at the solvers' points.
// Such a row is not added once that rounding passes 1e-9 (the one of x =
// b + 3149091 beside y = 3149092 b rounded by 6.6e-3 and let CLP prove a
// feasible branch infeasible); a binary's, or a small slope's over a far
// shift, is.
TEST(BooleanProbingTest, AnImplicationWhoseRowCancelsPastTheToleranceIsNotAdded) {
  struct Shift {
    const char* name;
    double c, e;
    std::size_t equalities;
  };
  const Shift shifts[] = {
      {"a binary: y = 2 x", 0.0, 2.0, 1},
      {"a binary beside 1e9: y = 1e9 x", 0.0, 1e9, 1},
      {"c = 1000: 2e6 rounds by 6.7e-10", 1000.0, 1001.0, 1},
      {"c = 1e4: 2e8 rounds by 6.7e-8", 1e4, 1e4 + 1.0, 0},
      {"c = 1e5: 2e10 rounds by 6.7e-6", 1e5, 1e5 + 1.0, 0},
      {"c = 3149091: 2e13 rounds by 6.6e-3", 3149091.0, 3149092.0, 0},
      {"c = 1e8: 2e16 rounds by 6.7", 1e8, 1e8 + 1.0, 0},
      {"c = 3149091 with the slope 2^-20: 6 rounds by 2e-15", 3149091.0, 0x1p-20, 1},
  };
  for (const Shift& r : shifts) {
    SCOPED_TRACE(r.name);
    PresolveState s;
    s.model.addIntVariable(r.c, r.c + 1.0);
    s.model.addFloatVariable(0, 2e9);
    s.model.finalize();
    Presolver& presolver = s.start();
    BooleanProbing action;
    ProbingImplication implication;
    implication.probed = 0;
    implication.probedLower = r.c;
    implication.probedUpper = r.c + 1.0;
    implication.dependent = 1;
    implication.atLower = 0.0;
    implication.atUpper = r.e;
    action.useImplications(presolver, {implication});
    ASSERT_TRUE(s.model.domain.consistent);
    std::size_t live = 0;
    for (const auto& row : s.model.linearEqs) live += std::isnan(row.constant) ? 0 : 1;
    EXPECT_EQ(live, r.equalities);
    EXPECT_EQ(s.statistics.presolve.nboolrel, static_cast<std::int64_t>(r.equalities));
    // Either way both variables keep their ranges: the implication fixes
    // nothing while x is free.
    EXPECT_EQ(s.model.domain.lowerBounds[0], r.c);
    EXPECT_EQ(s.model.domain.upperBounds[0], r.c + 1.0);
    EXPECT_EQ(s.model.domain.lowerBounds[1], 0.0);
    EXPECT_EQ(s.model.domain.upperBounds[1], 2e9);
    if (live == 1) {
      const SparseLinearEq& row = s.model.linearEqs.back();
      EXPECT_EQ(row.SparseLinearFunction::evaluate({r.c, 0.0}), 0.0);
      EXPECT_EQ(row.SparseLinearFunction::evaluate({r.c + 1.0, r.e}), 0.0);
    }
  }
}

// The kinds a model does not hold are not probed; a linear model with a
// linear objective is not float-probed.
TEST(ProbingActionsTest, KindsTheModelLacksOrRepresentsExactlyAreSkipped) {
  PresolveState s;
  s.model.addIntVariable(0, 1);
  s.model.addFloatVariable(0, 10);
  s.model.addLinearIneq(expressionOf(-5, {{0, 3}, {1, 1}}));
  QuadraticExpression objective;
  objective.linearTerms = {{0, -1.0}, {1, -1.0}};
  s.model.objective.assign(objective);
  s.model.finalize();
  Presolver& presolver = s.start();
  IntegerProbing integers;
  integers.apply(presolver, 0);
  EXPECT_EQ(integers.reductions, 0u);
  EXPECT_FALSE(integers.exhausted);  // it did not run
  FloatProbing floats;
  floats.apply(presolver, 0);
  EXPECT_FALSE(floats.ranOnce);
  // With a quadratic objective the float is probed.
  QuadraticExpression quadratic;
  quadratic.linearTerms = {{0, -1.0}};
  quadratic.quadraticTerms = {{1, 1, 1.0}};
  s.model.objective.assign(quadratic);
  s.model.prepareQuadraticFunctions();
  presolver.objectivePositionsValid = false;
  floats.apply(presolver, 0);
  EXPECT_TRUE(floats.ranOnce);
}

// An integer probing run that finds nothing exhausts the action; a large
// model then skips it until "abbtFixPoint" is set.
TEST(ProbingActionsTest, AFruitlessIntegerRunIsNotRepeatedOnALargeModel) {
  PresolveState s;
  s.model.addIntVariable(0, 5);
  s.model.addIntVariable(0, 5);
  s.model.addLinearIneq(expressionOf(-8, {{0, 1}, {1, 1}}));
  s.model.finalize();
  Presolver& presolver = s.start();
  IntegerProbing action;
  action.apply(presolver, 0);
  EXPECT_EQ(action.reductions, 0u);
  EXPECT_TRUE(action.exhausted);
  // Bounds a probe would prove are not sought again on a large model.
  s.model.addLinearIneq(expressionOf(-3, {{0, 1}}));
  s.model.size = kLargeProbingModel + 1;
  presolver.linearInequalityIndexValid = false;
  action.apply(presolver, 0);
  EXPECT_EQ(s.model.domain.upperBounds[0], 5.0);
}

// Minimise x0 + x1 over integers in [0, 10] with x0 + 2 x1 >= 7, the
// objective bounded [0, 20]: objective probing raises the lower bound
// (no slice below 4 holds a point) and the run counts; a model of more
// than 10000 nonzeros is not probed at all.
TEST(ObjectiveProbingTest, RaisesTheObjectiveBoundExceptOnALargeModel) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large);
    PresolveState s;
    s.model.addIntVariable(0, 10);
    s.model.addIntVariable(0, 10);
    s.model.addLinearIneq(expressionOf(7, {{0, -1}, {1, -2}}));
    QuadraticExpression objective;
    objective.linearTerms = {{0, 1.0}, {1, 1.0}};
    s.model.objective.assign(objective);
    s.model.finalize();
    if (large) s.model.size = kLargeProbingModel + 1;
    // The objective's range over the box, as bound propagation leaves it.
    s.model.domain.objectiveLowerBound = 0.0;
    s.model.domain.objectiveUpperBound = 20.0;
    const double before = s.model.domain.objectiveLowerBound;
    ObjectiveProbing action;
    action.apply(s.start(), 0);
    ASSERT_TRUE(s.model.domain.consistent);
    if (large) {
      EXPECT_EQ(s.model.domain.objectiveLowerBound, before);
      EXPECT_EQ(action.reductions, 0u);
    } else {
      // The optimum is 4 (x1 = 3, x0 = 1): no bound above it.
      EXPECT_GT(s.model.domain.objectiveLowerBound, before);
      EXPECT_LE(s.model.domain.objectiveLowerBound, 4.0 + 1e-9);
      EXPECT_GT(action.reductions, 0u);
    }
  }
}

}  // namespace vorlan::ProbingActionsTest
