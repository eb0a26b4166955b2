/*
 * Checks the relation y = |x| against hand-computed cases, with x as variable 0 and y as variable
 * 1 in the numeric tests. A typical case builds a small domain or point, runs one operation of the
 * relation that changes its argument in place, and compares the outcome. Bounds, signs,
 * integrality and locks can pass between x and y in either direction, and NaN input has a fixed
 * expected outcome in several tests. The relaxation test reserves its rows first and then fills
 * them, an order the row counts depend on.
 */
#include "nonlinear/factored/relations/AbsRelation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

#include "../RelationTestSupport.h"

namespace vorlan {
namespace abs_relation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using relation_test_support::Var;
using relation_test_support::boundsText;
using relation_test_support::makeDomain;
using relation_test_support::same;

// With x in [-3, 1] and y in [-5, 2], |x| lies in [0, 3], so y shrinks to [0, 2], and |x| <= 2
// then lifts x's lower end to -2. A gap inside x cannot be stored: y in [1, 2] leaves a free x at
// [-2, 2], although values between -1 and 1 are impossible.
TEST(AbsRelationTest, TightenBounds) {
  struct Case {
    std::string name;
    Var x, y;
    double xLo, xHi, yLo, yHi;
    bool consistent = true;
  };
  const std::vector<Case> cases = {
      {"x across 0", {-3, 1}, {-5, 2}, -2, 1, 0, 2},
      {"x nonnegative", {1, 6}, {-1, 4}, 1, 4, 1, 4},
      {"x nonpositive", {-6, -1}, {2, 9}, -6, -2, 2, 6},
      {"y free", {-3, 1}, {-kInf, kInf}, -3, 1, 0, 3},
      {"x free, y bounded", {-kInf, kInf}, {1, 2}, -2, 2, 1, 2},
      {"NaN upper end of x keeps y's upper end", {-3, kNaN}, {-kInf, 7}, -3, kNaN, 0, 7},
      {"NaN bounds stay NaN", {-3, 4}, {kNaN, kNaN}, -3, 4, kNaN, kNaN},
      {"y below x", {2, 3}, {0, 1}, 2, 3, 0, 1, false},
  };
  for (const Case& c : cases) {
    const auto d = makeDomain(c.x, c.y);
    {
      // Tightening runs under upward rounding, and the inner scope ends the guard before the
      // results are compared.
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      AbsRelation(1, 0).tightenBounds(*d);
    }
    EXPECT_EQ(d->consistent, c.consistent) << c.name << ": " << boundsText(*d);
    // After a contradiction only the flag counts; the ends listed for that case are its unchanged
    // input.
    if (!c.consistent) continue;
    // NaN is an expected end here and EXPECT_EQ fails on NaN, hence the helper.
    EXPECT_TRUE(same(d->lowerBounds[0], c.xLo) && same(d->upperBounds[0], c.xHi) && same(d->lowerBounds[1], c.yLo) &&
                same(d->upperBounds[1], c.yHi))
        << c.name << ": " << boundsText(*d);
  }
}

// Solving for y is unique, but solving for x has the two roots y and -y, and x's bounds choose.
// For y = 2, [-5, -1] gives -2 and [0, 5] gives 2; [3, 5] holds neither root, and the negative one
// is the expected fallback.
TEST(AbsRelationTest, ComputeValue) {
  struct Case {
    std::string name;
    std::uint64_t variable;
    Var bounds;  // of the variable computed
    double x, y, expected;
  };
  const std::vector<Case> cases = {
      {"result of a negative x", 1, {0, 10}, -2.5, 0, 2.5},
      {"result of NaN", 1, {0, 10}, kNaN, 0, kNaN},
      {"x with negative bounds", 0, {-5, -1}, 0, 2, -2},
      {"x with bounds holding y", 0, {0, 5}, 0, 2, 2},
      {"x with bounds holding neither", 0, {3, 5}, 0, 2, -2},
  };
  for (const Case& c : cases) {
    // The case's bounds go on the variable being computed; the other one just gets a wide
    // interval.
    const auto d = c.variable == 0 ? makeDomain(c.bounds, {0, 10}) : makeDomain({-10, 10}, c.bounds);
    std::vector<double> point{c.x, c.y};
    AbsRelation(1, 0).computeValue(point, c.variable, *d);
    EXPECT_TRUE(same(point[c.variable], c.expected)) << c.name << ": " << point[c.variable];
    // The coordinate that was not asked for must keep its input value.
    EXPECT_TRUE(same(point[1 - c.variable], c.variable == 0 ? c.y : c.x)) << c.name;
  }
}

TEST(AbsRelationTest, SignsAndIntegrality) {
  const auto d = makeDomain({-4, 3, true}, {-5, 2});
  AbsRelation relation(1, 0);
  relation.propagateSigns(*d);
  EXPECT_EQ(d->lowerBounds[1], 0.0);
  EXPECT_EQ(d->upperBounds[1], 2.0);
  // Sign propagation leaves x alone: y <= 2 would allow -2 here, but that step belongs to
  // tightenBounds.
  EXPECT_EQ(d->lowerBounds[0], -4.0);
  // A NaN lower end of y must survive instead of being raised to 0.
  const auto nan = makeDomain({-4, 3}, {kNaN, 2});
  relation.propagateSigns(*nan);
  EXPECT_TRUE(std::isnan(nan->lowerBounds[1]));

  // Integrality passes both ways, from x to y and from y to x, but nothing is inferred when
  // neither is integer.
  relation.inferIntegrality(*d);
  EXPECT_TRUE(d->integer[1]);
  const auto fromResult = makeDomain({-4, 3}, {0, 2, true});
  relation.inferIntegrality(*fromResult);
  EXPECT_TRUE(fromResult->integer[0]);
  const auto neither = makeDomain({-4, 3}, {0, 2});
  relation.inferIntegrality(*neither);
  EXPECT_FALSE(neither->integer[0]);
  EXPECT_FALSE(neither->integer[1]);
}

// In these cases 0 and 1 act as opposite directions, 2 gives way to whatever is propagated, and 3
// is a lock both ways. The queue lists just the variables whose code changed.
TEST(AbsRelationTest, LockPropagation) {
  struct Case {
    std::string name;
    Var x;
    std::vector<std::uint16_t> before, after;
    std::deque<std::uint64_t> queue;
  };
  const std::vector<Case> cases = {
      {"x >= 0 links the same direction", {0, 3}, {1, 2}, {1, 1}, {1}},
      {"x <= 0 links opposite directions", {-3, 0}, {1, 2}, {1, 0}, {1}},
      {"x across 0 locks both", {-3, 1}, {2, 2}, {3, 3}, {0, 1}},
      {"NaN bound locks both", {kNaN, 1}, {2, 2}, {3, 3}, {0, 1}},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 2; ++v) model.addFloatVariable(0, 1);
  for (const Case& c : cases) {
    // Only x's bounds vary between cases, since the sign of x decides how the two directions are
    // linked.
    model.domain.lowerBounds[0] = c.x.lo;
    model.domain.upperBounds[0] = c.x.hi;
    DirectionTracker& tracker = *model.directionTracker;
    // The tracker is shared by the cases, so it is reset before each one; the queue comparison
    // would otherwise see earlier entries.
    tracker.reset();
    tracker.codes = c.before;
    AbsRelation(1, 0).propagateLocks(tracker, 0);
    EXPECT_EQ(tracker.codes, c.after) << c.name;
    EXPECT_EQ(tracker.queue, c.queue) << c.name;
  }
}

// The two rows y >= x and y >= -x hold for any x and are static. The secant above |x| depends on
// x's bounds: over [-1, 3] its slope is (3 - 1) / 4 = 0.5, so y <= 0.5 x + 1.5, stored as -0.5 x +
// y - 1.5 <= 0.
TEST(AbsRelationTest, RelaxationRows) {
  NlpParameters parameters;
  struct Case {
    std::string name;
    Var x;
    double c1, c2, c0;
  };
  const std::vector<Case> cases = {
      {"secant over [-1, 3]", {-1, 3}, -0.5, 1, -1.5},
      {"secant over [2, 6] is y <= x", {2, 6}, -1, 1, 0},
      {"x fixed within epsilonFeas", {2, 2 + 1e-7}, 0, 0, 0},
      {"x unbounded above", {-1, kInf}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto d = makeDomain(c.x, {0, 10});
    RelaxationRowLists rows(&parameters);
    AbsRelation relation(1, 0);
    relation.reserveRelaxation(rows, *d);
    ASSERT_EQ(rows.staticRelax2.size(), 2u);
    ASSERT_EQ(rows.boundRelax2.size(), 1u);
    relation.addRelaxationRows(rows, *d);
    relation.addBoundRelaxationRows(rows, *d);
    ASSERT_EQ(rows.staticRelax2Count, 2u);
    // A fixed or unbounded x has no usable secant, yet its reserved slot is still filled and
    // counted, with the row 0 <= 0.
    ASSERT_EQ(rows.boundRelax2Count, 1u);
    const Relax2& bound = rows.boundRelax2[0];
    // The secant row puts x first, while the static rows put y first.
    EXPECT_EQ(bound.firstVar, 0u) << c.name;
    EXPECT_EQ(bound.secondVar, 1u) << c.name;
    EXPECT_EQ(bound.firstCoef, c.c1) << c.name;
    EXPECT_EQ(bound.secondCoef, c.c2) << c.name;
    EXPECT_EQ(bound.constant, c.c0) << c.name;
    // x - y <= 0 and -x - y <= 0, first variable y.
    const double staticRows[2][2] = {{-1, 1}, {-1, -1}};
    for (int k = 0; k < 2; ++k) {
      const Relax2& row = rows.staticRelax2[k];
      EXPECT_EQ(row.firstVar, 1u);
      EXPECT_EQ(row.secondVar, 0u);
      EXPECT_EQ(row.firstCoef, staticRows[k][0]);
      EXPECT_EQ(row.secondCoef, staticRows[k][1]);
      EXPECT_EQ(row.constant, 0.0);
    }
  }
}

// The residual is |x| - y, so its slope in y is -1. At the kink, for 0 and -0.0 alike, the slope
// in x is taken as 0. A NaN x gives a NaN residual but the slope -1, so a finite slope does not
// show that x was finite.
TEST(AbsRelationTest, ValuesAndDerivatives) {
  struct Case {
    double x, y, residual, gradX;
  };
  const std::vector<Case> cases = {
      {-3, 1, 2, -1}, {2.5, 2.5, 0, 1}, {0, 1, -1, 0}, {-0.0, 0, 0, 0}, {kNaN, 1, kNaN, -1},
  };
  for (const Case& c : cases) {
    AbsRelation relation(1, 0);
    const std::vector<double> point{c.x, c.y};
    EXPECT_TRUE(same(relation.evaluate(point), c.residual)) << "x = " << c.x;
    // evaluate caches |x| and not the residual: for x = -3, y = 1 it keeps 3 and returns 2.
    EXPECT_TRUE(same(relation.cachedValue, std::fabs(c.x))) << "x = " << c.x;
    relation.computeDerivatives(point);
    EXPECT_EQ(relation.gradX, c.gradX) << "x = " << c.x;
    EXPECT_EQ(relation.gradY, -1.0);
    EXPECT_EQ(relation.hessXX, 0.0);
    EXPECT_EQ(relation.hessXY, 0.0);
    EXPECT_EQ(relation.hessYY, 0.0);
  }
}

// The violation is the absolute residual: |3 - 1| = 2 and |2 - 2.5| = 0.5, which add up to 2.5 on
// x, while y's sum stays 0.
TEST(AbsRelationTest, ViolationIsBookedOnTheArgumentOnly) {
  BranchingStatistics statistics(2);
  const AbsRelation relation(1, 0);
  relation.recordViolation(statistics, {-3, 1});
  relation.recordViolation(statistics, {2, 2.5});
  EXPECT_EQ(statistics.violationSum[0], 2.5);
  EXPECT_EQ(statistics.maxViolation[0], 2.0);
  EXPECT_EQ(statistics.minViolation[0], 0.5);
  EXPECT_EQ(statistics.violationSum[1], 0.0);
}

TEST(AbsRelationTest, TextAndFixedAnswers) {
  const AbsRelation relation(4, 7);
  EXPECT_EQ(relation.toString(), "x4 = |x7|");
  // The domain has two variables while the relation names 4 and 7, so these answers must come
  // without reading bounds at those indices.
  const auto d = makeDomain({0, 1}, {0, 1});
  EXPECT_TRUE(relation.isMilpRepresentable(*d));
  EXPECT_FALSE(relation.isMonotone(*d));
  EXPECT_TRUE(relation.isValid());
  EXPECT_EQ(relation.size(), 2u);
}

}  // namespace abs_relation_test
}  // namespace vorlan
