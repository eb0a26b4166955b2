/*
 * Merges continuous variables whose columns are proportional over the rows and the objective into
 * one new variable, and checks the rewritten model and the way back. Each table case builds the
 * same small model, with at most one condition for merging broken, and applies the aggregator
 * once. After a merge the rows and the objective must read y = x0 + r x1, and postsolve must split
 * values of y into members within their own bounds.
 */
#include "nonlinear/minlp/presolve/substitution/SubSumAggregator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/Presolver.h"

#include "../PresolveTestSupport.h"

namespace vorlan::SubSumAggregatorTest {

using State = presolve_test_support::PresolveState;

// Each value other than None breaks one condition for merging x0 and x1.
enum class Twist { None, ObjectiveOnlyFirst, OffByRelative1e12, Integer, InRelation, QuadraticObjective, Unused };

struct GroupCase {
  const char* name;
  double ratio;  // column(x1) = ratio * column(x0)
  Twist twist;
  bool merged;
};

// x0 in [0, 1], x1 in [-1, 3] and x2 in [0, 4] (with x3 for the relation):
// rows x0 + r x1 + x2 - 2 = 0 and 3 x0 + 3 r x1 - x2 <= 0, objective
// 2 x0 + 2 r x1.
void build(State& s, const GroupCase& c) {
  s.model.addFloatVariable(0.0, 1.0);
  if (c.twist == Twist::Integer) {
    s.model.addIntVariable(-1.0, 3.0);
  } else {
    s.model.addFloatVariable(-1.0, 3.0);
  }
  s.model.addFloatVariable(0.0, 4.0);
  // x3 is added in every case, though only the relation uses it, so the new variable always gets
  // index 4.
  s.model.addFloatVariable(0.0, 4.0);
  const double r = c.ratio;
  // Scales the coefficient of x1 in the second row only, so the two rows give ratios that differ
  // by a relative 1e-12, and even that must prevent the merge.
  const double off = c.twist == Twist::OffByRelative1e12 ? 1.0 + 1e-12 : 1.0;
  // x1 then appears in no row and not in the objective, so its column is empty and has no ratio to
  // that of x0.
  if (c.twist == Twist::Unused) {
    s.model.linearEqs.emplace_back(LinearExpression{{{0, 1.0}, {2, 1.0}}, -2.0});
    s.model.linearIneqs.emplace_back(LinearExpression{{{0, 3.0}, {2, -1.0}}, 0.0});
  } else {
    s.model.linearEqs.emplace_back(LinearExpression{{{0, 1.0}, {1, r}, {2, 1.0}}, -2.0});
    s.model.linearIneqs.emplace_back(LinearExpression{{{0, 3.0}, {1, 3 * r * off}, {2, -1.0}}, 0.0});
  }
  QuadraticExpression objective;
  objective.addTerm(0, 2.0);
  // The objective coefficient belongs to the column as well, so it has to follow the same ratio as
  // the rows.
  if (c.twist != Twist::ObjectiveOnlyFirst && c.twist != Twist::Unused) objective.addTerm(1, 2 * r);
  if (c.twist == Twist::QuadraticObjective) objective.quadraticTerms.push_back({1, 1, 1.0});
  objective.addTerm(2, 1.0);
  s.model.objective = SparseQuadraticFunction(objective);
  if (c.twist == Twist::InRelation) s.model.addUnaryRelation(3, 1, UnaryKind::Exp);
  s.model.finalize();
}

TEST(SubSumAggregatorTest, GroupTable) {
  const GroupCase cases[] = {
      {"identical columns", 1.0, Twist::None, true},
      {"column(x1) = 2 column(x0)", 2.0, Twist::None, true},
      {"column(x1) = -0.5 column(x0)", -0.5, Twist::None, true},
      {"x0 in the objective and x1 not", 1.0, Twist::ObjectiveOnlyFirst, false},
      {"one coefficient off by a relative 1e-12", 1.0, Twist::OffByRelative1e12, false},
      {"an integer x1", 1.0, Twist::Integer, false},
      {"x1 in a relation", 1.0, Twist::InRelation, false},
      {"x1 in a quadratic objective term", 1.0, Twist::QuadraticObjective, false},
      {"x1 occurs nowhere", 1.0, Twist::Unused, false},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    State s;
    build(s, c);
    Presolver& p = s.start();
    p.determined.assign(4, false);
    // Also the index of the merged variable, which is appended after the existing ones.
    const std::uint64_t before = s.model.nbVariables;
    SubSumAggregator aggregator;
    aggregator.apply(p, 0);
    // The groups are working data of one pass and must be empty afterwards, whether or not
    // something was merged.
    EXPECT_TRUE(aggregator.groups.empty());
    EXPECT_EQ(aggregator.reductions, c.merged ? 1u : 0u);
    EXPECT_EQ(s.model.nbVariables, before + (c.merged ? 1 : 0));
    EXPECT_EQ(s.postsolve.size(), c.merged ? 2u : 0u);  // the new variable and the split
    if (!c.merged) continue;
    const std::uint64_t y = before;
    EXPECT_TRUE(p.determined[0]);
    EXPECT_TRUE(p.determined[1]);
    // y = x0 + r x1 over [0, 1] and [-1, 3].
    const double r = c.ratio;
    // The minimum and maximum cover both signs of r: for r = -0.5 the term r x1 spans [-1.5, 0.5],
    // so y spans [-1.5, 1.5].
    EXPECT_DOUBLE_EQ(s.model.domain.lowerBounds[y], 0.0 + std::min(-r, 3 * r));
    EXPECT_DOUBLE_EQ(s.model.domain.upperBounds[y], 1.0 + std::max(-r, 3 * r));
    // Every row reads y in place of the sum; x0 and x1 are gone.
    const SparseLinearEq& eq = s.model.linearEqs[0];
    EXPECT_EQ(eq.indices, (std::vector<std::uint64_t>{2, y}));
    // y takes over the coefficient of x0, since r is already inside y; the expected numbers are
    // therefore the same for every ratio.
    EXPECT_EQ(eq.coefficients, (std::vector<double>{1.0, 1.0}));
    const SparseLinearIneq& ineq = s.model.linearIneqs[0];
    EXPECT_EQ(ineq.indices, (std::vector<std::uint64_t>{2, y}));
    EXPECT_EQ(ineq.coefficients, (std::vector<double>{-1.0, 3.0}));
    EXPECT_EQ(s.model.objective.linearVariables, (std::vector<std::uint64_t>{2, y}));
    EXPECT_EQ(s.model.objective.linearCoefficients, (std::vector<double>{1.0, 2.0}));
    // Values of y split back into members within their bounds that sum to it.
    for (const double value : {s.model.domain.lowerBounds[y], 0.75, s.model.domain.upperBounds[y]}) {
      std::vector<double> point(s.model.nbVariables, 0.5);
      point[y] = value;
      s.postsolve.postsolve(s.model, point);
      // Postsolve also removes y from the point, after the split has read its value.
      ASSERT_EQ(point.size(), before);
      EXPECT_GE(point[0], 0.0);
      EXPECT_LE(point[0], 1.0);
      EXPECT_GE(point[1], -1.0);
      EXPECT_LE(point[1], 3.0);
      // At the ends of y's range only one split exists: for r = 2, y = 7 needs x0 = 1 and x1 = 3,
      // and y = -2 needs x0 = 0 and x1 = -1.
      EXPECT_NEAR(point[0] + r * point[1], value, 1e-12) << "y = " << value;
    }
  }
}

}  // namespace vorlan::SubSumAggregatorTest
