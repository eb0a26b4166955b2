// The piecewise presolver: the function operations it uses, the relations
// it rewrites, and the postsolve of a relaxation.
#include "nonlinear/minlp/presolve/reformulations/PiecewisePresolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"

#include "../PresolveTestSupport.h"

namespace vorlan::PiecewisePresolverTest {

using presolve_test_support::PresolveState;

std::uint64_t addPiecewise(FactoredModel& model, std::uint64_t y, std::uint64_t x, std::vector<double> breakpoints,
                           std::vector<double> values) {
  model.piecewiseRelations.emplace_back(y, x, std::move(breakpoints), std::move(values));
  model.size += 2;
  return model.piecewiseRelations.size() - 1;
}

// Restriction and the removal of redundant breakpoints keep f on the
// domain: random functions with jumps, compared at many points.
TEST(PiecewiseFunctionTest, RestrictionAndCleaningKeepTheFunctionOnTheDomain) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<double> breakpoints{static_cast<double>(rng() % 3)};
    std::vector<double> values{static_cast<double>(rng() % 5)};
    const int n = 2 + static_cast<int>(rng() % 6);
    for (int k = 1; k < n; ++k) {
      const bool jump = rng() % 5 == 0 && breakpoints.size() > 1 && breakpoints.back() != breakpoints[breakpoints.size() - 2];
      breakpoints.push_back(breakpoints.back() + (jump ? 0.0 : 1.0 + static_cast<double>(rng() % 2)));
      // Often on the line through the last two points: a redundant breakpoint.
      const std::size_t m = values.size();
      const bool collinear = m >= 2 && rng() % 2 == 0 && !jump && breakpoints[m - 1] != breakpoints[m - 2];
      values.push_back(collinear ? values[m - 1] + (values[m - 1] - values[m - 2]) /
                                                       (breakpoints[m - 1] - breakpoints[m - 2]) *
                                                       (breakpoints[m] - breakpoints[m - 1])
                                 : static_cast<double>(rng() % 7) - 3);
    }
    const PiecewiseLinearFunction original(breakpoints, values);
    const double span = breakpoints.back() - breakpoints.front();
    double lo = breakpoints.front() + span * static_cast<double>(rng() % 5) / 8;
    double hi = breakpoints.back() - span * static_cast<double>(rng() % 5) / 8;
    if (rng() % 4 == 0) lo = breakpoints[rng() % breakpoints.size()];
    if (lo > hi) std::swap(lo, hi);
    PiecewiseLinearFunction f = original;
    restrictToDomain(f, lo, hi);
    removeRedundantBreakpoints(f);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << " lo " << lo << " hi " << hi);
    EXPECT_EQ(f.breakpoints.front(), lo);
    EXPECT_EQ(f.breakpoints.back(), hi);
    for (int k = 0; k <= 64; ++k) {
      const double t = lo + (hi - lo) * k / 64.0;
      EXPECT_NEAR(f.evaluate(t), original.evaluate(t), 1e-12) << "at " << t;
    }
    for (const double t : breakpoints) {
      if (lo <= t && t <= hi) {
        EXPECT_NEAR(f.evaluate(t), original.evaluate(t), 1e-12) << "at " << t;
      }
    }
    // No inner breakpoint left with the same slope on both sides.
    for (std::size_t k = 1; k + 1 < f.breakpoints.size(); ++k) {
      if (f.breakpoints[k] == f.breakpoints[k - 1] || f.breakpoints[k] == f.breakpoints[k + 1]) continue;
      EXPECT_NE(f.slopes[k - 1], f.slopes[k]) << "redundant breakpoint at " << f.breakpoints[k];
    }
  }
}

TEST(PiecewiseFunctionTest, ShapeFlags) {
  struct Case {
    std::vector<double> breakpoints, values;
    double lo, hi;
    bool linear, nondecreasing, nonincreasing, convex, concave;
  };
  const Case cases[] = {
      {{0, 1, 2}, {0, 1, 2}, 0, 2, true, true, false, true, true},
      {{0, 1, 2}, {1, 0, 1}, 0, 2, false, false, false, true, false},
      {{0, 1, 2}, {0, 1, 0}, 0, 2, false, false, false, false, true},
      {{0, 1, 2}, {1, 0, 1}, 0, 1, true, false, true, true, true},  // one segment met
      {{0, 1, 1, 2}, {0, 1, 3, 4}, 0, 2, false, false, false, false, false},  // a jump inside
  };
  for (const Case& c : cases) {
    PiecewiseLinearFunction f(c.breakpoints, c.values);
    analyzeShape(f, c.lo, c.hi);
    EXPECT_TRUE(f.shapeAnalyzed);
    EXPECT_EQ(f.linearOnDomain, c.linear);
    EXPECT_EQ(f.nondecreasingOnDomain, c.nondecreasing);
    EXPECT_EQ(f.nonincreasingOnDomain, c.nonincreasing);
    EXPECT_EQ(f.convexOnDomain, c.convex);
    EXPECT_EQ(f.concaveOnDomain, c.concave);
  }
}

// (0,0), (1,1), (2,2), (3,5) with x in [0, 2]: cut to (0,0), (1,1), (2,2),
// the middle breakpoint is redundant and y = x is added.
TEST(PiecewisePresolverTest, RedundantBreakpointRemovedAndSegmentLinearized) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(0, 2);
  const std::uint64_t y = s.model.addFloatVariable(-10, 10);
  s.model.addLinearIneq(LinearExpression{{{y, 1.0}, {x, 1.0}}, -3});
  addPiecewise(s.model, y, x, {0, 1, 2, 3}, {0, 1, 2, 5});
  s.model.finalize();
  PiecewisePresolver action;
  action.apply(s.start(), 0);
  EXPECT_EQ(action.reductions, 1u);
  EXPECT_EQ(s.model.piecewiseRelations.front().result, kDeletedIndex);
  ASSERT_EQ(s.model.linearEqs.size(), 1u);
  const SparseLinearEq& row = s.model.linearEqs.front();
  EXPECT_EQ(row.indices, (std::vector<std::uint64_t>{x, y}));
  EXPECT_EQ(row.coefficients, (std::vector<double>{-1.0, 1.0}));
  EXPECT_EQ(row.constant, 0.0);
}

// A kept relation is cut to x's domain, its redundant breakpoints gone.
TEST(PiecewisePresolverTest, KeptRelationIsRestricted) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(1, 4);
  const std::uint64_t y = s.model.addFloatVariable(-10, 10);
  s.model.addLinearEq2(1, y, 1, x, -3);  // y locked both ways
  addPiecewise(s.model, y, x, {0, 1, 2, 3, 5}, {0, 2, 0, -2, 2});
  s.model.finalize();
  PiecewisePresolver action;
  action.apply(s.start(), 0);
  const PiecewiseRelation& r = s.model.piecewiseRelations.front();
  EXPECT_EQ(r.result, y);
  EXPECT_EQ(r.breakpoints, (std::vector<double>{1, 3, 4}));
  EXPECT_EQ(r.values, (std::vector<double>{2, -2, 0}));
}

// A convex function, y only pushed down (by its row, and by the objective
// when it minimises y): one row per segment, the flat one a bound; with
// lo(y) above the minimum, or y maximised, it stays.
TEST(PiecewisePresolverTest, ConvexFunctionRelaxedToSegments) {
  struct Case {
    const char* name;
    double yLo;
    double cost;  // of y in the minimised objective
    bool relaxed;
  };
  const Case cases[] = {
      {"relaxed", -5, 0, true},
      {"lo(y) above the minimum", 1.5, 0, false},
      {"y minimised", -5, 1, true},
      {"y minimised, lo(y) above the minimum", 1.5, 1, false},
      {"y maximised", -5, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresolveState s;
    const std::uint64_t x = s.model.addFloatVariable(0, 4);
    const std::uint64_t y = s.model.addFloatVariable(c.yLo, 10);
    // y <= 6 and x >= 0.5 elsewhere.
    s.model.addLinearIneq(LinearExpression{{{y, 1.0}}, -6});
    s.model.addLinearIneq(LinearExpression{{{x, -1.0}}, 0.5});
    if (c.cost != 0) {
      QuadraticExpression objective;
      objective.addTerm(y, c.cost);
      s.model.objective.assign(objective);
    }
    // f: 2 - x on [0, 1], 1 on [1, 2], x - 1 on [2, 4].
    addPiecewise(s.model, y, x, {0, 1, 2, 4}, {2, 1, 1, 3});
    s.model.finalize();
    const auto original = s.model.clone([] { return false; });
    PiecewisePresolver action;
    action.apply(s.start(), 0);
    const bool deleted = s.model.piecewiseRelations.front().result == kDeletedIndex;
    EXPECT_EQ(deleted, c.relaxed);
    if (!c.relaxed) continue;
    EXPECT_EQ(s.model.linearIneqs.size(), 4u);
    EXPECT_EQ(s.model.domain.lowerBounds[y], 1.0);
    s.presolver->cleanUpModel();
    // A point of the relaxation above f maps back onto f.
    std::vector<double> point{3.0, 5.0};
    ASSERT_TRUE(isFeasiblePoint(s.model, point, 1e-9));
    ASSERT_TRUE(s.postsolve.postsolveChecked(s.model, *original, point, 1e-9));
    EXPECT_DOUBLE_EQ(point[y], 2.0);
  }
}

// x fixed: y takes f(x).
TEST(PiecewisePresolverTest, FixedArgumentFixesResult) {
  PresolveState s;
  const std::uint64_t x = s.model.addFloatVariable(1.5, 1.5);
  const std::uint64_t y = s.model.addFloatVariable(-10, 10);
  addPiecewise(s.model, y, x, {0, 1, 2}, {0, 2, 0});
  s.model.finalize();
  PiecewisePresolver action;
  action.apply(s.start(), 0);
  EXPECT_EQ(s.model.piecewiseRelations.front().result, kDeletedIndex);
  EXPECT_EQ(s.model.domain.lowerBounds[y], 1.0);
  EXPECT_EQ(s.model.domain.upperBounds[y], 1.0);
}

}  // namespace vorlan::PiecewisePresolverTest
