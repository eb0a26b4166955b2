/*
 * Replaces an objective that is a single variable x by the rest of a row that determines x, and
 * checks when this is allowed and what it leaves behind. The table test builds a small model per
 * case, applies the pivot once, and then uses the postsolve record to compare the old objective
 * with the new one at a mapped point. Cases that must be refused have to leave the row, the flags
 * and the postsolve stack untouched. The second test looks at the stored objective bounds, which
 * have to follow the new objective after a pivot.
 */
#include "nonlinear/minlp/presolve/substitution/ObjectivePivot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan::ObjectivePivotTest {

constexpr double kInf = std::numeric_limits<double>::infinity();
using State = presolve_test_support::PresolveState;
using Terms = std::vector<QuadraticExpression::LinearTerm>;

// The row reads "terms = 0" or "terms <= 0" with constant 0. The defaults describe a refused
// pivot, so only accepted cases spell out a new objective.
struct PivotCase {
  const char* name;
  Terms objective;
  double objectiveConstant;
  Terms row;
  bool equality;
  double xLower, xUpper;
  bool integer = false;
  bool secondRow = false;  // x also in x - y <= 0
  bool pivoted = false;
  Terms newObjective = {};
  double newConstant = 0.0;
};

// x0 = x, x1 = y, x2 = z; y and z in [0, 10].
TEST(ObjectivePivotTest, PivotTable) {
  // In the second case -x + y <= 0 means x >= y, and minimizing 2x + 5 pushes x down to y, which
  // gives 2y + 5. With x >= 1 the pivot would lose a bound, since y may be 0; with x <= 10
  // likewise, since y + z reaches 20.
  const PivotCase cases[] = {
      {"x = y + z, x free", {{0, 1.0}}, 0.0, {{0, 1.0}, {1, -1.0}, {2, -1.0}}, true, -kInf, kInf, false, false, true,
       {{1, 1.0}, {2, 1.0}}, 0.0},
      {"2x + 5 with x >= y", {{0, 2.0}}, 5.0, {{0, -1.0}, {1, 1.0}}, false, -kInf, kInf, false, false, true,
       {{1, 2.0}}, 5.0},
      {"x <= y: the row does not hold x down", {{0, 2.0}}, 5.0, {{0, 1.0}, {1, -1.0}}, false, -kInf, kInf},
      {"a lower bound above the row's least value", {{0, 2.0}}, 5.0, {{0, -1.0}, {1, 1.0}}, false, 1.0, kInf},
      {"an upper bound below the row's largest value", {{0, 1.0}}, 0.0, {{0, 1.0}, {1, -1.0}, {2, -1.0}}, true, -kInf,
       10.0},
      {"integer and not implied integer", {{0, 1.0}}, 0.0, {{0, 1.0}, {1, -1.0}}, true, -kInf, kInf, true},
      {"x in a second row", {{0, 1.0}}, 0.0, {{0, 1.0}, {1, -1.0}, {2, -1.0}}, true, -kInf, kInf, false, true},
      {"two objective terms", {{0, 1.0}, {1, 1.0}}, 0.0, {{0, 1.0}, {2, -1.0}}, true, -kInf, kInf},
      {"a pivot of 1e-12", {{0, 1.0}}, 0.0, {{0, 1e-12}, {1, -1.0}}, true, -kInf, kInf},
  };
  for (const PivotCase& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    if (c.integer) {
      s.model.addIntVariable(c.xLower, c.xUpper);
    } else {
      s.model.addFloatVariable(c.xLower, c.xUpper);
    }
    s.model.addFloatVariable(0.0, 10.0);
    s.model.addFloatVariable(0.0, 10.0);
    QuadraticExpression objective;
    objective.linearTerms = c.objective;
    objective.constant = c.objectiveConstant;
    s.model.objective = SparseQuadraticFunction(objective);
    if (c.equality) {
      s.model.linearEqs.emplace_back(LinearExpression{c.row, 0.0});
    } else {
      s.model.linearIneqs.emplace_back(LinearExpression{c.row, 0.0});
    }
    if (c.secondRow) s.model.linearIneqs.emplace_back(LinearExpression{{{0, 1.0}, {1, -1.0}}, 0.0});
    s.model.finalize();
    Presolver& p = s.start();
    // All flags start clear, so a set flag after apply comes from the pivot.
    p.determined.assign(3, false);
    ObjectivePivot pivot;
    pivot.apply(p, 0);
    // One pivot counts as two reductions, although it pushes one record and raises objvar by one.
    EXPECT_EQ(pivot.reductions, c.pivoted ? 2u : 0u);
    EXPECT_EQ(s.statistics.presolve.objvar, c.pivoted ? 1 : 0);
    EXPECT_EQ(p.determined[0], c.pivoted);
    ASSERT_EQ(s.postsolve.size(), c.pivoted ? 1u : 0u);
    // The pivoted row keeps its place in the vector and is marked by a NaN constant, so index 0
    // stays valid.
    const double rowConstant = c.equality ? s.model.linearEqs[0].constant : s.model.linearIneqs[0].constant;
    EXPECT_EQ(std::isnan(rowConstant), c.pivoted);
    if (!c.pivoted) continue;
    QuadraticExpression rewritten(s.model.objective, QuadraticExpression::FunctionTerms::All);
    rewritten.normalize();
    EXPECT_EQ(rewritten.linearTerms, c.newObjective);
    EXPECT_TRUE(rewritten.quadraticTerms.empty());
    EXPECT_DOUBLE_EQ(rewritten.constant, c.newConstant);
    // The record puts x back on the row: the original objective at the
    // mapped point equals the new objective at the point.
    std::vector<double> point{std::nan(""), 3.0, 4.5};
    // x is NaN in the point, so a new objective that still read x would fail the comparison. For x
    // = y + z the value is 3 + 4.5 = 7.5.
    const double value = rewritten.evaluate(point);
    s.postsolve.postsolve(s.model, point);
    double original = c.objectiveConstant;
    for (const auto& t : c.objective) original += t.coefficient * point[t.variable];
    EXPECT_DOUBLE_EQ(original, value);
    double activity = 0.0;
    for (const auto& t : c.row) activity += t.coefficient * point[t.variable];
    // Zero for the inequality too: the record puts x exactly on the row, not just on its feasible
    // side.
    EXPECT_DOUBLE_EQ(activity, 0.0);
  }
}

// minimize -904 x under y + 358 x <= 6.4e-6, y an integer in [1, 2], and x
// at most -0.0027932848849912274: that bound cuts the range the row gives
// x (up to -(1 - 6.4e-6) / 358) by 6.7e-9, which the pivot allows. The
// objective's bounds, read over x's box, must then widen to the new
// objective's range, or they keep the cut and, through it, y >= 1.0000064:
// y rounds up to 2 and the bound doubles.
TEST(ObjectivePivotTest, TheObjectivesBoundsWidenToTheRangeTheRowGives) {
  State s;
  const double upper = -0.0027932848849912274;
  const double c = 6.39999e-6;
  s.model.addFloatVariable(-1.25, upper);
  s.model.addIntVariable(1.0, 2.0);
  QuadraticExpression objective;
  objective.linearTerms = {{0, -904.0}};
  s.model.objective = SparseQuadraticFunction(objective);
  s.model.linearIneqs.emplace_back(LinearExpression{{{1, 1.0}, {0, 358.0}}, -c});
  s.model.finalize();
  // The coefficient is negative, so the upper bound of x gives the objective's lower bound, about
  // 2.5251295. At y = 1 the row lets the new objective fall to about 2.5251235, so a bound left as
  // it was would cut off y = 1.
  s.model.domain.objectiveLowerBound = -904.0 * upper;
  s.model.domain.objectiveUpperBound = -904.0 * -1.25;
  Presolver& p = s.start();
  p.determined.assign(2, false);
  ObjectivePivot pivot;
  pivot.apply(p, 0);
  ASSERT_EQ(pivot.reductions, 2u);
  QuadraticExpression rewritten(s.model.objective, QuadraticExpression::FunctionTerms::All);
  rewritten.normalize();
  // Both integer values of y must keep their objective value within the stored bounds.
  for (const double y : {1.0, 2.0}) {
    SCOPED_TRACE(y);
    const std::vector<double> point{std::nan(""), y};
    const double value = rewritten.evaluate(point);
    EXPECT_LE(s.model.domain.objectiveLowerBound, value);
    EXPECT_GE(s.model.domain.objectiveUpperBound, value);
  }
}

}  // namespace vorlan::ObjectivePivotTest
