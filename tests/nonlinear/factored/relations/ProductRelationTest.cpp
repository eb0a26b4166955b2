/*
 * Tests the relation x * y = c: its residual and derivatives, sign and bound tightening, lock
 * propagation, violation records and linear relaxation rows. The constant splits the behaviour:
 * for c != 0 the curve is a hyperbola with y = c / x, for c = 0 it is the pair of coordinate axes,
 * and a NaN constant tightens nothing. Tightening runs under a scoped upward rounding mode. Rows
 * are reserved first and then written by addBoundRelaxationRows into exactly the reserved number
 * of slots, with empty rows where no valid line exists.
 */
#include "nonlinear/factored/relations/ProductRelation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <random>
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
#include "presolve/Interval.h"

#include "../RelationTestSupport.h"

namespace vorlan {
namespace product_relation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using relation_test_support::Var;
using relation_test_support::boundsText;
using relation_test_support::makeDomain;
using relation_test_support::same;

// The residual is x * y - c, here 1.5 * -4 - 3 = -9, while cachedValue keeps the bare product -6.
// The derivative by one factor is the other factor, so gradX is -4 and gradY is 1.5, and the mixed
// second derivative is 1.
TEST(ProductRelationTest, ValuesDerivativesAndText) {
  ProductRelation r(1, 2, 3);
  EXPECT_EQ(r.toString(), "x1 * x2 = 3");
  EXPECT_EQ(ProductRelation(4, 0, -0.125).toString(), "x4 * x0 = -0.125");
  EXPECT_EQ(ProductRelation(0, 1, 1e20).toString(), "x0 * x1 = 1e+20");
  const std::vector<double> p{9, 1.5, -4};
  EXPECT_EQ(r.evaluate(p), -9.0);
  EXPECT_EQ(r.cachedValue, -6.0);
  r.computeDerivatives(p);
  EXPECT_EQ(r.gradX, -4.0);
  EXPECT_EQ(r.gradY, 1.5);
  EXPECT_EQ(r.hessXX, 0.0);
  EXPECT_EQ(r.hessXY, 1.0);
  EXPECT_EQ(r.hessYY, 0.0);
  EXPECT_FALSE(r.isLinear());
  EXPECT_FALSE(r.isConvex());
  EXPECT_TRUE(r.isValid());
  const auto domain = makeDomain({{0, 1}, {0, 1}, {0, 1}});
  EXPECT_FALSE(r.isMilpRepresentable(*domain));
  std::vector<double> work;
  EXPECT_EQ(r.scalingFactor(NlpParameters{}, domain->lowerBounds, domain->upperBounds, work), 1.0);
}

// The product is symmetric, so the factors can be swapped to put the smaller index first without
// changing the relation. A second call must change nothing.
TEST(ProductRelationTest, NormalizeOrdersTheFactors) {
  const auto domain = makeDomain({});
  ProductRelation r(5, 2, 1);
  r.normalize(*domain);
  EXPECT_EQ(r.argument, 2u);
  EXPECT_EQ(r.result, 5u);
  r.normalize(*domain);
  EXPECT_EQ(r.argument, 2u);
  EXPECT_EQ(r.result, 5u);
}

// On one side of 0, y = c / x moves in one direction, and x may touch 0 at an end. An x range
// crossing 0 covers both branches, and c = 0 ties y to no function of x, so both count as not
// monotone.
TEST(ProductRelationTest, MonotoneWhenTheArgumentKeepsOneSign) {
  struct Case {
    double c;
    Var x;
    bool monotone;
  };
  const std::vector<Case> cases = {
      {2, {0, 3}, true}, {2, {-3, 0}, true}, {-1, {1, 2}, true}, {2, {-1, 1}, false}, {0, {1, 2}, false},
  };
  for (const Case& c : cases) {
    const auto domain = makeDomain({c.x, {-kInf, kInf}});
    EXPECT_EQ(ProductRelation(0, 1, c.c).isMonotone(*domain), c.monotone) << c.c << " [" << c.x.lo << ", " << c.x.hi;
  }
}

// A zero divisor leaves the factor undefined, which the residual reports
// as a violation (NaN), instead of an infinity.
TEST(ProductRelationTest, ComputeValueDividesTheConstantAndGuardsZero) {
  const auto domain = makeDomain({{-kInf, kInf}, {-kInf, kInf}});
  ProductRelation r(0, 1, 6);
  std::vector<double> p{4, 0};
  // The second argument selects the factor to compute from the other one: p[1] = 6 / 4 = 1.5.
  r.computeValue(p, 1, *domain);
  EXPECT_EQ(p[1], 1.5);
  p = {0, -3};
  r.computeValue(p, 0, *domain);
  EXPECT_EQ(p[0], -2.0);
  p = {0, 7};
  r.computeValue(p, 1, *domain);
  EXPECT_TRUE(std::isnan(p[1]));
  EXPECT_TRUE(std::isnan(r.evaluate(p)));
  // Negative zero has to be caught as well; a plain 6 / -0.0 would give -infinity.
  p = {7, -0.0};
  r.computeValue(p, 0, *domain);
  EXPECT_TRUE(std::isnan(p[0]));
}

// For c > 0 the factors share a sign, for c < 0 they have opposite signs. Once one factor is known
// not to change sign, the other is cut at 0: with c = 2 and x in [0, 3], y goes from [-1, 4] to
// [0, 4]. Magnitudes play no part, and the only new bound is an exact 0, so no rounding guard is
// needed.
TEST(ProductRelationTest, SignRules) {
  struct Case {
    std::string name;
    double c;
    Var x, y, xAfter, yAfter;
  };
  const std::vector<Case> cases = {
      {"c > 0, x >= 0", 2, {0, 3}, {-1, 4}, {0, 3}, {0, 4}},
      {"c > 0, x <= 0", 2, {-3, 0}, {-1, 4}, {-3, 0}, {-1, 0}},
      {"c > 0, y >= 0", 2, {-2, 3}, {1, 4}, {0, 3}, {1, 4}},
      {"c > 0, y <= 0", 2, {-2, 3}, {-4, -1}, {-2, 0}, {-4, -1}},
      {"c < 0, x >= 0", -2, {1, 3}, {-1, 4}, {1, 3}, {-1, 0}},
      {"c < 0, x <= 0", -2, {-3, -1}, {-1, 4}, {-3, -1}, {0, 4}},
      {"c < 0, y >= 0", -2, {-2, 3}, {0, 4}, {-2, 0}, {0, 4}},
      {"c < 0, y <= 0", -2, {-2, 3}, {-4, 0}, {0, 3}, {-4, 0}},
      {"both cross 0", 2, {-2, 3}, {-4, 1}, {-2, 3}, {-4, 1}},
      {"c = 0", 0, {1, 3}, {-4, 1}, {1, 3}, {-4, 1}},
      {"c NaN", kNaN, {1, 3}, {-4, 1}, {1, 3}, {-4, 1}},
      {"NaN bound stays", 2, {0, 3}, {kNaN, 4}, {0, 3}, {kNaN, 4}},
  };
  for (const Case& c : cases) {
    auto domain = makeDomain({c.x, c.y});
    // The relation is a temporary; its effect is left in the domain passed by reference.
    ProductRelation(0, 1, c.c).propagateSigns(*domain);
    EXPECT_TRUE(same(domain->lowerBounds[0], c.xAfter.lo)) << c.name << ": " << boundsText(*domain);
    EXPECT_TRUE(same(domain->upperBounds[0], c.xAfter.hi)) << c.name << ": " << boundsText(*domain);
    EXPECT_TRUE(same(domain->lowerBounds[1], c.yAfter.lo)) << c.name << ": " << boundsText(*domain);
    EXPECT_TRUE(same(domain->upperBounds[1], c.yAfter.hi)) << c.name << ": " << boundsText(*domain);
  }
}

// A factor whose range excludes 0 bounds the other by division: y in [2, 4] with c = 6 gives x in
// [1.5, 3]. If both ranges contain 0, the reachable products decide. For c = 1 and both in [-1,
// 0.5], two positive factors reach at most 0.25 and two negative ones reach 1, so both must be
// negative.
TEST(ProductRelationTest, BoundPropagation) {
  struct Case {
    std::string name;
    double c;
    Var x, y;
    bool consistent;
    Var xAfter, yAfter;
  };
  // When a sign is decided, the new end is a tiny nonzero number instead of 0, because x = 0 can't
  // satisfy x * y = c for c != 0. The call goes no further in those rows: with x in [-1, -5e-32],
  // y keeps its lower bound -1. The fourth Var member marks x as nonzero, which for c = 0 forces y
  // to 0 although x spans 0.
  const std::vector<Case> cases = {
      {"integer x excludes 0, y from [0, 10]", 6, {1, 4, true}, {0, 10}, true, {1, 4}, {1.5, 6}},
      {"y excludes 0: x = c / y, then y = c / x", 6, {-10, 10}, {2, 4}, true, {1.5, 3}, {2, 4}},
      {"negative c", -6, {-10, 10}, {2, 4}, true, {-3, -1.5}, {2, 4}},
      {"y = c / x trims y", 6, {1, 2}, {-10, 10}, true, {1, 2}, {3, 6}},
      {"both contain 0, no sign decided", 1, {-1, 1}, {-1, 1}, true, {-1, 1}, {-1, 1}},
      {"both contain 0, both negative", 1, {-1, 0.5}, {-1, 0.5}, true, {-1, -5e-32}, {-1, -5e-32}},
      {"both contain 0, both positive", 1, {-0.5, 2}, {-0.5, 2}, true, {5e-32, 2}, {5e-32, 2}},
      {"c < 0, x negative and y positive", -1, {-2, 0.5}, {-0.5, 2}, true, {-2, -5e-32}, {5e-32, 2}},
      {"c < 0, x positive and y negative", -1, {-0.5, 2}, {-2, 0.5}, true, {5e-32, 2}, {-2, -5e-32}},
      {"x fixed at 0 with c != 0", 3, {0, 0}, {-1, 1}, false, {0, 0}, {-1, 1}},
      {"c = 0 with x nonzero", 0, {-1, 1, false, true}, {-2, 2}, true, {-1, 1}, {0, 0}},
      {"c = 0 with x positive", 0, {1, 3}, {-2, 2}, true, {1, 3}, {0, 0}},
      {"c = 0 with y negative", 0, {-1, 3}, {-2, -1}, true, {0, 0}, {-2, -1}},
      {"c = 0, both may be 0", 0, {-1, 3}, {-2, 1}, true, {-1, 3}, {-2, 1}},
      {"c NaN", kNaN, {1, 3}, {-2, 1}, true, {1, 3}, {-2, 1}},
      {"y unbounded: x in [0, 1] bounds nothing of y", 1, {-1, 1}, {1, kInf}, true, {0, 1}, {1, kInf}},
  };
  for (const Case& c : cases) {
    auto domain = makeDomain({c.x, c.y});
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      ProductRelation(0, 1, c.c).tightenBounds(*domain);
    }
    EXPECT_EQ(domain->consistent, c.consistent) << c.name << ": " << boundsText(*domain);
    if (!c.consistent) continue;
    // Exact comparison works despite the outward rounding because the quotients in the table, such
    // as 6 / 4 and 6 / 2, are representable.
    EXPECT_EQ(domain->lowerBounds[0], c.xAfter.lo) << c.name << ": " << boundsText(*domain);
    EXPECT_EQ(domain->upperBounds[0], c.xAfter.hi) << c.name << ": " << boundsText(*domain);
    EXPECT_EQ(domain->lowerBounds[1], c.yAfter.lo) << c.name << ": " << boundsText(*domain);
    EXPECT_EQ(domain->upperBounds[1], c.yAfter.hi) << c.name << ": " << boundsText(*domain);
  }
}

// y <= -1 bounds x to [-1, 0]; x's range then reaches 0, so dividing c by
// it bounds nothing of y. A plain division by [-1, 0] would take 1 / 0 as
// +infinity and give y a lower bound of +infinity, declaring the box empty
// while x = -1e-6, y = -1e6 satisfies the relation.
TEST(ProductRelationTest, DivisorRangeReachingZeroLeavesTheBoundsAlone) {
  auto domain = makeDomain({{-1, 1}, {-kInf, -1}});
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    ProductRelation(0, 1, 1).tightenBounds(*domain);
  }
  EXPECT_TRUE(domain->consistent) << boundsText(*domain);
  EXPECT_EQ(domain->lowerBounds[0], -1.0) << boundsText(*domain);
  EXPECT_EQ(domain->upperBounds[0], 0.0) << boundsText(*domain);
  EXPECT_EQ(domain->lowerBounds[1], -kInf) << boundsText(*domain);
  EXPECT_EQ(domain->upperBounds[1], -1.0) << boundsText(*domain);
}

TEST(ProductRelationTest, BoundsRoundOutward) {
  auto domain = makeDomain({{3, 3}, {-kInf, kInf}});
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    ProductRelation(0, 1, 1).tightenBounds(*domain);
  }
  // 1 / 3 is not a double: the ends enclose it and are neighbours.
  const double lo = domain->lowerBounds[1], hi = domain->upperBounds[1];
  // fma rounds once, after computing 3 * lo - 1 exactly, so its sign tells on which side of 1/3
  // the bound lies. A separate product could round to 1 and hide the difference.
  EXPECT_LT(std::fma(lo, 3.0, -1.0), 0.0) << boundsText(*domain);
  EXPECT_GT(std::fma(hi, 3.0, -1.0), 0.0) << boundsText(*domain);
  EXPECT_EQ(hi, nextUp(lo)) << boundsText(*domain);
}

// For c > 0, y = c / x falls as x rises, so a lock up on x becomes a lock down on y; for c < 0 the
// directions agree. If x crosses 0, both variables are locked both ways. With c = 0, a lock down
// on x is kept alone if its upper bound is 0, and a lock up on y if its lower bound is 0; an upper
// bound of 1 on x already locks both.
TEST(ProductRelationTest, LockPropagation) {
  struct Case {
    std::string name;
    double c;
    Var x, y;
    std::vector<std::uint16_t> before, after;
    std::deque<std::uint64_t> queue;
  };
  const std::vector<Case> cases = {
      {"c > 0, fixed signs: opposite", 2, {1, 2}, {1, 2}, {1, 2}, {1, 0}, {1}},
      {"c < 0, fixed signs: same", -2, {1, 2}, {-2, -1}, {1, 2}, {1, 1}, {1}},
      {"c > 0, x crosses 0", 2, {-1, 2}, {1, 2}, {2, 2}, {3, 3}, {0, 1}},
      {"c = 0, x down to its upper bound 0", 0, {-1, 0}, {-1, 2}, {0, 2}, {0, 2}, {}},
      {"c = 0, y up to its lower bound 0", 0, {-1, 2}, {0, 2}, {2, 1}, {2, 1}, {}},
      {"c = 0, x down but upper bound above 0", 0, {-1, 1}, {-1, 2}, {0, 2}, {3, 3}, {0, 1}},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 2; ++v) model.addFloatVariable(0, 1);
  for (const Case& c : cases) {
    // propagateLocks receives just the tracker, so the signs of x and y have to reach it through
    // the bounds of the model that owns the tracker.
    model.domain.lowerBounds = {c.x.lo, c.y.lo};
    model.domain.upperBounds = {c.x.hi, c.y.hi};
    DirectionTracker& tracker = *model.directionTracker;
    tracker.reset();
    tracker.codes = c.before;
    // The permission byte is 0 throughout, and one-sided locks still pass between the factors:
    // this relation does not need the bits.
    ProductRelation(0, 1, c.c).propagateLocks(tracker, 0);
    EXPECT_EQ(tracker.codes, c.after) << c.name;
    EXPECT_EQ(tracker.queue, c.queue) << c.name;
  }
}

// The violation |x * y - c| is 8 - 6 = 2 at the first point and is added in full to each factor,
// not split between them. The second point satisfies the relation, so the sums stay and the
// minimum drops to 0.
TEST(ProductRelationTest, RecordViolationBooksOnBothFactors) {
  BranchingStatistics statistics(3);
  const ProductRelation r(1, 2, 6);
  r.recordViolation(statistics, {0, 2, 4});
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{0, 2, 2}));
  r.recordViolation(statistics, {0, 2, 3});
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{0, 2, 2}));
  EXPECT_EQ(statistics.minViolation[1], 0.0);
  EXPECT_EQ(statistics.maxViolation[2], 2.0);
}

// Stands for first * x + second * y + constant <= 0.
struct Line {
  double first, second, constant;
};

void expectRows(const RelaxationRowLists& lists, const std::vector<Line>& expected, const std::string& name) {
  ASSERT_EQ(lists.boundRelax2.size(), expected.size()) << name;
  EXPECT_EQ(lists.boundRelax2Count, expected.size()) << name;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const Relax2& row = lists.boundRelax2[k];
    EXPECT_EQ(row.firstVar, 0u) << name << " row " << k;
    EXPECT_EQ(row.secondVar, 1u) << name << " row " << k;
    // Coefficients like 2/3 come from rounded divisions, so they are compared within a few units
    // in the last place instead of exactly.
    EXPECT_DOUBLE_EQ(row.firstCoef, expected[k].first) << name << " row " << k;
    EXPECT_DOUBLE_EQ(row.secondCoef, expected[k].second) << name << " row " << k;
    EXPECT_DOUBLE_EQ(row.constant, expected[k].constant) << name << " row " << k;
  }
}

// Without tangents there are four slots. For c != 0 the first holds the secant, provided x stays
// on one branch; over [-1, 4] the line joining (-1, -4) and (4, 1) doesn't bound the curve 4 / x.
// For c = 0 the solutions lie on the axes, and the four rows are the sides of the diamond through
// the points where the box meets them.
TEST(ProductRelationTest, RelaxationRows) {
  const Line empty{0, 0, 0};
  struct Case {
    std::string name;
    double c;
    Var x, y;
    std::vector<Line> rows;
  };
  const std::vector<Case> cases = {
      // The secant of y = 4 / x over [1, 4]: y <= 5 - x.
      {"convex branch: the secant", 4, {1, 4}, {1, 4}, {{1, 1, -5}, empty, empty, empty}},
      // y = -4 / x over [1, 4]: y >= x - 5.
      {"concave branch: the secant", -4, {1, 4}, {-4, -1}, {{1, -1, -5}, empty, empty, empty}},
      {"x practically fixed", 4, {2, 2 + 1e-9}, {1, 4}, {empty, empty, empty, empty}},
      {"secant across the two branches is left out", 4, {-1, 4}, {1, 4}, {empty, empty, empty, empty}},
      // The diamond through (0, 2), (3, 0), (0, -1), (-1, 0).
      {"c = 0: the diamond", 0, {-1, 3}, {-1, 2}, {{2.0 / 3, 1, -2}, {-1, -1, -1}, {1.0 / 3, -1, -1}, {-2, 1, -2}}},
      // A box beside the axis x = 0 is relaxed by the diamond of the box
      // grown to reach it: through (0, 2), (3, 0), (0, -1); the line
      // through (0, 0) and (0, 2) is undefined.
      {"c = 0: box beside an axis", 0, {1, 3}, {-1, 2}, {{2.0 / 3, 1, -2}, empty, {1.0 / 3, -1, -1}, empty}},
  };
  for (const Case& c : cases) {
    const auto domain = makeDomain({c.x, c.y});
    ProductRelation r(0, 1, c.c);
    RelaxationRowLists lists;
    r.reserveRelaxation(lists, *domain);
    r.addRelaxationRows(lists, *domain);
    // addRelaxationRows contributes nothing for this relation: its rows depend on the current
    // bounds and are written by the next call.
    EXPECT_EQ(lists.boundRelax2Count, 0u) << c.name;
    r.addBoundRelaxationRows(lists, *domain);
    expectRows(lists, c.rows, c.name);
    EXPECT_TRUE(lists.staticRelax2.empty() && lists.staticRelax3.empty() && lists.boundRelax3.empty()) << c.name;
  }
}

// With tangents asked for: convexityCuts + 2 intervals give cuts + 3
// tangent points, then the secant, cuts + 4 rows in all.
TEST(ProductRelationTest, TangentRowsFollowTheParameter) {
  NlpParameters parameters;
  parameters.convexityCuts = 2;
  RelaxationRowLists lists(&parameters);
  lists.tangentRows = true;
  EXPECT_EQ(ProductRelation::relaxationRowCount(lists), 6u);
  const auto domain = makeDomain({{1, 5}, {0.5, 4}});
  ProductRelation r(0, 1, 4);
  r.reserveRelaxation(lists, *domain);
  r.addBoundRelaxationRows(lists, *domain);
  ASSERT_EQ(lists.boundRelax2.size(), 6u);
  EXPECT_EQ(lists.boundRelax2Count, 6u);
  // The tangent points divide [1, 5] evenly. At w = 2 the tangent of 4 / x is y >= 4 - x, stored
  // as {-1, -1, 4}, and it touches the curve at (2, 2). As 4 / x is convex for x > 0, each tangent
  // lies below it.
  for (int i = 0; i <= 4; ++i) {
    const double w = 1 + i;  // 1, 2, 3, 4, 5
    const Relax2& row = lists.boundRelax2[i];
    // -4 / w^2 x - y + 8 / w <= 0.
    EXPECT_DOUBLE_EQ(row.firstCoef, -4 / (w * w)) << i;
    EXPECT_EQ(row.secondCoef, -1.0) << i;
    EXPECT_DOUBLE_EQ(row.constant, 8 / w) << i;
  }
  // The secant through (1, 4) and (5, 0.8): y <= 4.8 - 0.8 x.
  EXPECT_DOUBLE_EQ(lists.boundRelax2[5].firstCoef, 0.8);
  EXPECT_EQ(lists.boundRelax2[5].secondCoef, 1.0);
  EXPECT_DOUBLE_EQ(lists.boundRelax2[5].constant, -4.8);

  RelaxationRowLists plain;
  EXPECT_EQ(ProductRelation::relaxationRowCount(plain), 4u);
  // The lists keep a pointer to the parameters, so a later change is seen at the next count, and
  // the parameters must outlive the lists. A negative setting counts as 0, which leaves 4 rows.
  parameters.convexityCuts = -3;
  EXPECT_EQ(ProductRelation::relaxationRowCount(lists), 4u);
}

// The tangent rows are left out of the shared relation oracle (its row
// lists ask for none): every row written with tangents holds at points of
// the hyperbola inside random boxes, for constants of both signs.
TEST(ProductRelationTest, RowsWithTangentsHoldOnTheCurve) {
  std::mt19937_64 rng(314159);
  std::uniform_real_distribution<double> end(-6, 6), unit(0, 1);
  NlpParameters parameters;
  parameters.convexityCuts = 3;
  std::uint64_t checked = 0;
  for (const double c : {4.0, -1.5, 0.3}) {
    for (int b = 0; b < 300; ++b) {
      double lx = end(rng), ux = end(rng), ly = end(rng), uy = end(rng);
      if (lx > ux) std::swap(lx, ux);
      if (ly > uy) std::swap(ly, uy);
      // Half of the boxes get a y range that excludes 0, and half of those are mirrored to the
      // negative side. The remaining boxes keep arbitrary ends and may contain 0 in either factor.
      if (b % 2 == 0) {
        // y on one side of 0, as propagation leaves it for x of one sign.
        ly = std::fabs(ly) + 0.1;
        uy = ly + std::fabs(uy) + 0.1;
        if (b % 4 == 0) {
          const double mirrored = -uy;
          uy = -ly;
          ly = mirrored;
        }
      }
      const auto domain = makeDomain({{lx, ux}, {ly, uy}});
      RelaxationRowLists lists(&parameters);
      lists.tangentRows = true;
      ProductRelation r(0, 1, c);
      r.reserveRelaxation(lists, *domain);
      r.addBoundRelaxationRows(lists, *domain);
      // The count is 3 + 4 = 7 even for boxes that allow no tangent or secant, since empty rows
      // take up slots too.
      ASSERT_EQ(lists.boundRelax2Count, 7u);
      for (int k = 0; k < 1000; ++k) {
        const double x = lx + (ux - lx) * unit(rng);
        const double y = c / x;
        // The negated form also skips samples where y is infinite or NaN, as happens when x is 0.
        if (!(ly <= y && y <= uy)) continue;
        ++checked;
        for (std::size_t i = 0; i < lists.boundRelax2.size(); ++i) {
          const Relax2& row = lists.boundRelax2[i];
          const double a1 = row.firstCoef * x, a2 = row.secondCoef * y;
          // Near x = 0 the terms become large and nearly cancel, so the tolerance grows with the
          // largest of them but does not drop below 1e-9.
          const double magnitude = std::max({1.0, std::fabs(a1), std::fabs(a2), std::fabs(row.constant)});
          ASSERT_LE(a1 + a2 + row.constant, 1e-9 * magnitude)
              << "c = " << c << ", box x [" << lx << ", " << ux << "] y [" << ly << ", " << uy << "], row " << i
              << " at x = " << x;
        }
      }
    }
  }
  // Up to 900000 points are sampled, and those outside the box are skipped. This floor keeps the
  // test from passing because hardly any point was compared.
  EXPECT_GT(checked, 100000u);
}

}  // namespace product_relation_test
}  // namespace vorlan
