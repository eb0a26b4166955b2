/*
 * Checks an indicator relation b = (x op c), with op one of >=, <= and == read within a tolerance,
 * from its arithmetic up to the rows it adds to a relaxation. The first tests fix where the
 * tolerance band around c ends, and later expectations for bounds and rows are built from the same
 * offsets. Apart from the printing test, the others place b at index 0 and x at index 1, call the
 * relation and compare what it wrote. Unknown kinds appear in several tables because the methods
 * answer them differently, with NaN, an empty text or no change.
 */
#include "nonlinear/factored/relations/ComparisonRelation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <iomanip>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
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
namespace comparison_relation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint16_t kGe = ComparisonRelation::kGreaterEqual;
constexpr std::uint16_t kLe = ComparisonRelation::kLessEqual;
constexpr std::uint16_t kEq = ComparisonRelation::kEqual;

using relation_test_support::Var;
using relation_test_support::boundsText;
using relation_test_support::same;

// Variables: x0 = b (integer), x1 = x.
std::unique_ptr<FactoredDomain> makeIndicatorDomain(Var b, Var x) {
  // The vectors run in parallel and are indexed by variable. b is flagged integer whatever the
  // caller passes, so a test that wants to see the flag inferred has to clear it first.
  auto d = std::make_unique<FactoredDomain>();
  d->lowerBounds = {b.lo, x.lo};
  d->upperBounds = {b.hi, x.hi};
  d->integer = {true, x.integer};
  d->nonzero = {false, false};
  return d;
}

TEST(ComparisonRelationTest, EvaluateComparisonHoldsWithinTheTolerance) {
  struct Case {
    std::uint16_t kind;
    double a, c, truth;
  };
  // The band grows with the size of c: 7e-6 away from 4 still counts as equal, while 3e-6 below 1
  // does not. For >= and <= the band extends the true side. A NaN argument makes the comparison
  // false, and an unknown kind gives NaN instead of a truth value.
  const std::vector<Case> cases = {
      {kGe, 3, 2.5, 1}, {kGe, 2, 2.5, 0}, {kGe, 0.9999995, 1, 1}, {kGe, 0.999997, 1, 0},
      {kLe, 2, 2.5, 1}, {kLe, 3, 2.5, 0}, {kLe, 1.0000015, 1, 1}, {kLe, 1.000003, 1, 0},
      {kEq, 4, 4, 1},   {kEq, 4.000007, 4, 1}, {kEq, 4.00001, 4, 0}, {kEq, -1e-6, 0, 1},
      {kGe, kNaN, 1, 0}, {kEq, kInf, kInf, 1}, {3, 1, 1, kNaN},      {7, 0, 5, kNaN},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same(evaluateComparison(c.kind, c.a, c.c), c.truth)) << c.kind << " " << c.a << " " << c.c;
  }
}

// toleranceSlack is the largest offset still within the band and
// toleranceGap the smallest one beyond it, on both sides of c.
TEST(ComparisonRelationTest, ToleranceOffsetsBracketTheBand) {
  for (const double c : {0.0, 1.0, -1.0, 2.5, -2.5, 0.3, -0.7, 1e6, -3e9, 1e-9}) {
    const double s = toleranceSlack(c, 1e-6), g = toleranceGap(c, 1e-6);
    EXPECT_GT(s, 0.0) << c;
    EXPECT_LT(s, g) << c;
    EXPECT_LT(g - s, 1e-10 * std::max(1.0, std::fabs(c))) << c;
    EXPECT_TRUE(approxEqual(c + s, c, 1e-6)) << c;
    EXPECT_TRUE(approxEqual(c - s, c, 1e-6)) << c;
    EXPECT_FALSE(approxEqual(c + g, c, 1e-6)) << c;
    EXPECT_FALSE(approxEqual(c - g, c, 1e-6)) << c;
  }
  // Together these two lines place the gap at 1 between 2e-6 and 2.00001e-6. They pin the absolute
  // width of the band, which the loop above checks only against approxEqual.
  EXPECT_LT(1 - toleranceGap(1, 1e-6), 1 - 2e-6);
  EXPECT_GT(1 - toleranceGap(1, 1e-6), 1 - 2.00001e-6);
  EXPECT_TRUE(std::isnan(toleranceSlack(kNaN, 1e-6)));
  EXPECT_TRUE(std::isnan(toleranceGap(kNaN, 1e-6)));
}

// The offsets of one side end at that side's band within a few roundings:
// c + side s still compares equal, c + side g does not, and nothing but
// the points' rounding lies between them, on the side toward 0 and on the
// one away from it, whose band is wider by 2e-6 of its width (4.8e-6 at
// 1.2e6, where toleranceSlack falls short of it by that much).
TEST(ComparisonRelationTest, OneSidedOffsetsEndAtThatSidesBand) {
  std::mt19937_64 random(20270103);
  std::vector<double> centers = {0.0, 1.0, -1.0, 0.9999995, -0.9999995, 2.5, -2.5, 1191502.316501125, -3e9, 1e-9};
  std::uniform_real_distribution<double> exponent(-3.0, 12.0);
  for (int k = 0; k < 200; ++k) centers.push_back((k % 2 == 0 ? 1 : -1) * std::pow(10.0, exponent(random)));
  for (const double c : centers) {
    for (const double side : {-1.0, 1.0}) {
      const double s = toleranceSlackOn(c, side, 1e-6), g = toleranceGapOn(c, side, 1e-6);
      const double inner = c + side * s, outer = c + side * g;
      EXPECT_TRUE(approxEqual(inner, c, 1e-6)) << std::setprecision(17) << c << " side " << side;
      EXPECT_FALSE(approxEqual(outer, c, 1e-6)) << std::setprecision(17) << c << " side " << side;
      // At most a few doubles between the last point in and the first out.
      double p = inner;
      // The walk moves one double at a time from the inner point outwards and must meet the outer
      // point within 7 steps. An outer point on the wrong side is never met and also ends at 8.
      // The 1e300 only gives nextafter a direction.
      int steps = 0;
      while (p != outer && steps < 8) {
        p = std::nextafter(p, side > 0 ? 1e300 : -1e300);
        ++steps;
      }
      EXPECT_LT(steps, 8) << std::setprecision(17) << c << " side " << side << ": " << inner << " to " << outer;
    }
  }
  // The band's last point on each side and the first past it are adjacent
  // doubles, the same under the presolve's upward rounding.
  for (const double c : centers) {
    for (const double side : {-1.0, 1.0}) {
      const double in = lastPointWithin(c, side, 1e-6), out = firstPointBeyond(c, side, 1e-6);
      EXPECT_TRUE(approxEqual(in, c, 1e-6)) << std::setprecision(17) << c << " side " << side;
      EXPECT_FALSE(approxEqual(out, c, 1e-6)) << std::setprecision(17) << c << " side " << side;
      EXPECT_EQ(out, std::nextafter(in, side > 0 ? 1e300 : -1e300)) << std::setprecision(17) << c;
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      EXPECT_EQ(lastPointWithin(c, side, 1e-6), in) << std::setprecision(17) << c << " side " << side;
    }
  }
  EXPECT_TRUE(std::isnan(lastPointWithin(kNaN, 1.0, 1e-6)));
  // Moved into their own sides, the ends keep the side's reading.
  for (const double c : {1.0, -2.5, 1191502.316501125, -3e9}) {
    for (const double side : {-1.0, 1.0}) {
      // The inset pulls the inner point toward c and pushes the outer one away from it.
      // Multiplying by side turns both directions into one test: for side -1 the inner point is
      // larger than the band's end, so the difference is negative and the product positive.
      const double in = pointWithinBy(c, side, 1e-6, kBandEndInset);
      const double out = pointBeyondBy(c, side, 1e-6, kBandEndInset);
      EXPECT_TRUE(approxEqual(in, c, 1e-6)) << c;
      EXPECT_FALSE(approxEqual(out, c, 1e-6)) << c;
      EXPECT_TRUE(side * (lastPointWithin(c, side, 1e-6) - in) > 0) << c;
      EXPECT_TRUE(side * (out - firstPointBeyond(c, side, 1e-6)) > 0) << c;
    }
  }
  // Away from 0 at 1.2e6 the band passes toleranceSlack by 4.8e-6.
  const double c = 1191502.316501125;
  // The symmetric offsets have to suit both sides, so toleranceSlack follows the narrower side of
  // the band and toleranceGap the wider one. As c is positive, the one-sided slack is larger away
  // from 0 and the one-sided gap is smaller toward 0.
  EXPECT_GT(toleranceSlackOn(c, 1.0, 1e-6) - toleranceSlack(c, 1e-6), 4.7e-6);
  EXPECT_LT(toleranceGapOn(c, -1.0, 1e-6), toleranceGap(c, 1e-6) - 4.7e-6);
  EXPECT_TRUE(std::isnan(toleranceGapOn(kNaN, 1.0, 1e-6)));
}

TEST(ComparisonRelationTest, Text) {
  struct Case {
    std::uint16_t kind;
    double c;
    std::string text;
  };
  const std::vector<Case> cases = {
      {kGe, 2.5, "x3 = (x1 >= 2.5)"},
      {kLe, -1e-7, "x3 = (x1 <= -1e-07)"},
      {kEq, 4, "x3 = (x1 == 4)"},
      {9, 4, "x3 = ()"},
  };
  for (const Case& c : cases) EXPECT_EQ(ComparisonRelation(3, 1, c.kind, c.c).toString(), c.text);
}

TEST(ComparisonRelationTest, ValuesAndDerivatives) {
  // evaluate returns the truth value minus b: at b = 1, x = 1 this is 0 - 1 = -1, and at b = 0, x
  // = 3 it is 1 - 0 = 1. cachedValue keeps the truth value, not this residual.
  ComparisonRelation r(0, 1, kGe, 2);
  EXPECT_EQ(r.argument, 1u);
  EXPECT_EQ(r.result, 0u);
  EXPECT_TRUE(r.integralThreshold);
  EXPECT_FALSE(ComparisonRelation(0, 1, kGe, 2.5).integralThreshold);
  EXPECT_EQ(r.evaluate({1, 3}), 0.0);
  EXPECT_EQ(r.cachedValue, 1.0);
  EXPECT_EQ(r.evaluate({1, 1}), -1.0);
  EXPECT_EQ(r.evaluate({0, 3}), 1.0);
  // The fields start at 5 so that the zeros below can only come from computeDerivatives. The
  // indicator is constant on either side of the threshold, so its derivatives there are 0.
  r.gradX = r.gradY = r.hessXX = r.hessXY = r.hessYY = 5;
  r.computeDerivatives({0, 3});
  EXPECT_EQ(r.gradX, 0.0);
  EXPECT_EQ(r.gradY, 0.0);
  EXPECT_EQ(r.hessXX, 0.0);
  EXPECT_EQ(r.hessXY, 0.0);
  EXPECT_EQ(r.hessYY, 0.0);
  const auto domain = makeIndicatorDomain({0, 1}, {0, 5});
  EXPECT_TRUE(r.isMilpRepresentable(*domain));
  EXPECT_FALSE(r.isMonotone(*domain));
  EXPECT_FALSE(r.isLinear());
  EXPECT_FALSE(r.isConvex());
  EXPECT_TRUE(r.isValid());
  domain->integer[0] = false;
  r.inferIntegrality(*domain);
  EXPECT_TRUE(domain->integer[0]);
}

TEST(ComparisonRelationTest, NormalizeMovesTheThresholdOfAnIntegerArgument) {
  struct Case {
    std::uint16_t kind;
    double c;
    bool integer;
    double after;
    bool integral;
  };
  // For an integer argument the threshold moves to the integer at which the comparison switches: x
  // >= 2.5 becomes x >= 3 and x <= 2.5 becomes x <= 2. The tolerance comes before the rounding, so
  // 3.0000001 goes to 3 and not up to 4. An equality with 2.5 has no integer solution and keeps
  // its threshold, as do a continuous argument and an unknown kind.
  const std::vector<Case> cases = {
      {kGe, 2.5, true, 3, true},         {kGe, 3.0000001, true, 3, true}, {kLe, 2.5, true, 2, true},
      {kLe, 1.9999999, true, 2, true},   {kEq, 4.0000001, true, 4, true}, {kEq, 2.5, true, 2.5, false},
      {kGe, 2.5, false, 2.5, false},     {9, 2.5, true, 2.5, false},
  };
  for (const Case& c : cases) {
    const auto domain = makeIndicatorDomain({0, 1}, {0, 10, c.integer});
    ComparisonRelation r(0, 1, c.kind, c.c);
    r.normalize(*domain);
    EXPECT_EQ(r.threshold, c.after) << c.kind << " " << c.c;
    EXPECT_EQ(r.integralThreshold, c.integral) << c.kind << " " << c.c;
  }
}

// Bounds propagated over an integer argument before any normalization
// read the threshold within the comparison tolerance: x in [0, 1]
// integer, x == 1e-7 holds at x = 0 and x >= 1 + 1e-7 at x = 1, so the
// indicator stays free; x == 0.5 never holds.
TEST(ComparisonRelationTest, AnUnnormalizedIntegerArgumentKeepsThePointsWithinTheTolerance) {
  struct Case {
    std::uint16_t kind;
    double c;
    double lower, upper;  // the indicator's bounds after the propagation
  };
  // Plain rounding would go wrong here: for x <= -1e-7 it would lower the threshold to -1 and fix
  // b at 0, although x = 0 satisfies the comparison within the tolerance.
  const std::vector<Case> cases = {
      {kEq, 1e-7, 0, 1}, {kGe, 1 + 1e-7, 0, 1}, {kLe, -1e-7, 0, 1}, {kEq, 0.5, 0, 0},
  };
  for (const Case& c : cases) {
    const auto domain = makeIndicatorDomain({0, 1}, {0, 1, true});
    ComparisonRelation r(0, 1, c.kind, c.c);
    r.tightenBounds(*domain);
    EXPECT_TRUE(domain->consistent) << c.kind << " " << c.c;
    EXPECT_EQ(domain->lowerBounds[0], c.lower) << c.kind << " " << c.c;
    EXPECT_EQ(domain->upperBounds[0], c.upper) << c.kind << " " << c.c;
  }
}

TEST(ComparisonRelationTest, ComputeValue) {
  struct Case {
    std::uint16_t kind;
    double t;
    double expected;  // x after computeValue on x, x's range [1, 5], c = 3
  };
  // x starts at -7, so an expected -7 means that nothing was written, as for b = 0.5 or NaN. With
  // b = 1 the witness is c itself. With b = 0 it is an end of [1, 5] where the comparison fails:
  // the lower one for >=, the upper one for <=. A b of 2 or an unknown kind writes NaN.
  const std::vector<Case> cases = {
      {kGe, 1, 3}, {kLe, 1, 3}, {kEq, 1, 3}, {kGe, 0, 1}, {kLe, 0, 5}, {kEq, 0, 1},
      {kGe, 2, kNaN}, {9, 0, kNaN}, {kGe, 0.5, -7}, {kGe, kNaN, -7},
  };
  const auto domain = makeIndicatorDomain({0, 1}, {1, 5});
  for (const Case& c : cases) {
    ComparisonRelation r(0, 1, c.kind, 3);
    std::vector<double> point{c.t, -7};
    r.computeValue(point, 1, *domain);
    EXPECT_TRUE(same(point[1], c.expected)) << c.kind << " t = " << c.t << ": " << point[1];
  }
  // An equality whose lower end is c: the witness of false is the upper end.
  const auto atC = makeIndicatorDomain({0, 1}, {3, 5});
  ComparisonRelation equal(0, 1, kEq, 3);
  std::vector<double> point{0, 0};
  equal.computeValue(point, 1, *atC);
  EXPECT_EQ(point[1], 5.0);
  point = {0.25, 2.9999995};
  equal.computeValue(point, 0, *atC);
  EXPECT_EQ(point[0], 1.0);
}

TEST(ComparisonRelationTest, SignsKeepTheResultWithinZeroAndOne) {
  auto domain = makeIndicatorDomain({-3, 7}, {0, 1});
  ComparisonRelation r(0, 1, kGe, 0.5);
  r.propagateSigns(*domain);
  EXPECT_EQ(domain->lowerBounds[0], 0.0);
  EXPECT_EQ(domain->upperBounds[0], 1.0);
  domain->lowerBounds[0] = kNaN;
  domain->upperBounds[0] = kNaN;
  r.propagateSigns(*domain);
  EXPECT_TRUE(std::isnan(domain->lowerBounds[0]));
  EXPECT_TRUE(std::isnan(domain->upperBounds[0]));
}

TEST(ComparisonRelationTest, BoundPropagation) {
  // With b false x may go up to 1 - s1, and with b true it starts at 1 - g1, which is lower. The
  // two ranges overlap by a sliver, so a point near the band's end is not cut off from both of
  // them.
  const double s1 = toleranceSlack(1, 1e-6), g1 = toleranceGap(1, 1e-6);
  struct Case {
    std::string name;
    std::uint16_t kind;
    double c;
    Var b, x;
    Var bAfter, xAfter;
  };
  // With an integer x the bounds are sharp: for x >= 3 on [0, 10], b true gives [3, 10] and b
  // false gives [0, 2]. A false equality rules out a single value, which tightens an integer range
  // only when c is one of its ends, as when [4, 10] becomes [5, 10].
  const std::vector<Case> cases = {
      {"integer x below c: b false", kGe, 3, {0, 1}, {0, 2, true}, {0, 0}, {0, 2}},
      {"integer x above c: b true", kGe, 3, {0, 1}, {3, 8, true}, {1, 1}, {3, 8}},
      {"b true restricts x", kGe, 3, {1, 1}, {0, 10, true}, {1, 1}, {3, 10}},
      {"b false restricts x", kGe, 3, {0, 0}, {0, 10, true}, {0, 0}, {0, 2}},
      {"<=, b true", kLe, 3, {1, 1}, {0, 10, true}, {1, 1}, {0, 3}},
      {"<=, b false", kLe, 3, {0, 0}, {0, 10, true}, {0, 0}, {4, 10}},
      {"<=, x below c: b true", kLe, 3, {0, 1}, {0, 3, true}, {1, 1}, {0, 3}},
      {"== non-integral c: b false", kEq, 2.5, {0, 1}, {0, 10, true}, {0, 0}, {0, 10}},
      {"== b true", kEq, 4, {1, 1}, {0, 10, true}, {1, 1}, {4, 4}},
      {"== b false at the lower end", kEq, 4, {0, 0}, {4, 10, true}, {0, 0}, {5, 10}},
      {"== b false at the upper end", kEq, 4, {0, 0}, {0, 4, true}, {0, 0}, {0, 3}},
      {"== x fixed at c: b true", kEq, 4, {0, 1}, {4, 4, true}, {1, 1}, {4, 4}},
      {"continuous >=, b false", kGe, 1, {0, 0}, {-5, 5}, {0, 0}, {-5, 1 - s1}},
      {"continuous >=, b true", kGe, 1, {1, 1}, {-5, 5}, {1, 1}, {1 - g1, 5}},
      {"continuous >=, x within the band: b true", kGe, 1, {0, 1}, {0.9999995, 5}, {1, 1}, {0.9999995, 5}},
      {"continuous >=, x below the band: b false", kGe, 1, {0, 1}, {-5, 0.99999}, {0, 0}, {-5, 0.99999}},
      {"continuous <=, b true", kLe, 1, {1, 1}, {-5, 5}, {1, 1}, {-5, 1 + g1}},
      {"continuous <=, b false", kLe, 1, {0, 0}, {-5, 5}, {0, 0}, {1 + s1, 5}},
      {"continuous ==, b true", kEq, 1, {1, 1}, {-5, 5}, {1, 1}, {1 - g1, 1 + g1}},
      {"continuous ==, b false, x from c", kEq, 1, {0, 0}, {1, 5}, {0, 0}, {1 + s1, 5}},
      {"continuous ==, b false, x up to c", kEq, 1, {0, 0}, {-5, 1}, {0, 0}, {-5, 1 - s1}},
      {"continuous ==, x away from c: b false", kEq, 1, {0, 1}, {2, 5}, {0, 0}, {2, 5}},
      {"unknown kind", 5, 1, {0, 1}, {2, 5}, {0, 1}, {2, 5}},
  };
  for (const Case& c : cases) {
    auto domain = makeIndicatorDomain(c.b, c.x);
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      ComparisonRelation(0, 1, c.kind, c.c).tightenBounds(*domain);
    }
    ASSERT_TRUE(domain->consistent) << c.name << ": " << boundsText(*domain);
    EXPECT_EQ(domain->lowerBounds[0], c.bAfter.lo) << c.name << ": " << boundsText(*domain);
    EXPECT_EQ(domain->upperBounds[0], c.bAfter.hi) << c.name << ": " << boundsText(*domain);
    // The bounds of b are exactly 0 or 1, but those of x may differ from 1 - s1 or 1 + g1 by a
    // rounding, since the propagation ran in another rounding mode. 1e-15 allows a few doubles
    // near 1.
    EXPECT_NEAR(domain->lowerBounds[1], c.xAfter.lo, 1e-15) << c.name << ": " << boundsText(*domain);
    EXPECT_NEAR(domain->upperBounds[1], c.xAfter.hi, 1e-15) << c.name << ": " << boundsText(*domain);
  }
}

// b = (x >= 1) with b false: x stays at or below the inner end of the band.
// x = 1 - 2.000002e-6 is not approximately equal to 1 (the band is 2e-6
// wide below 1), so b = 0 is right there and the point must survive.
TEST(ComparisonRelationTest, FalseSideKeepsEveryPointOutsideTheBand) {
  auto domain = makeIndicatorDomain({0, 0}, {-5, 5});
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    ComparisonRelation(0, 1, kGe, 1).tightenBounds(*domain);
  }
  const double x = 1 - 2.000002e-6;
  ASSERT_EQ(evaluateComparison(kGe, x, 1), 0.0);
  EXPECT_LE(x, domain->upperBounds[1]) << boundsText(*domain);
  // The upper bound lies just inside the band, where the comparison reads true although b is 0. It
  // is an outer bound: a point within the domain need not satisfy the relation.
  EXPECT_GT(domain->upperBounds[1], 1 - 2e-6) << boundsText(*domain);
  EXPECT_EQ(evaluateComparison(kGe, domain->upperBounds[1], 1), 1.0) << boundsText(*domain);
}

TEST(ComparisonRelationTest, InconsistentWhenBCannotHold) {
  // b = 1 needs x >= 3 while x ends at 2. The conflict is reported through the consistent flag, so
  // a caller has to test it before using the bounds.
  auto domain = makeIndicatorDomain({1, 1}, {0, 2, true});
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    ComparisonRelation(0, 1, kGe, 3).tightenBounds(*domain);
  }
  EXPECT_FALSE(domain->consistent);
}

// In the codes 1 stands for up, 0 for down, 2 for nothing known and 3 for locked both ways. x
// starts as up: for >= b follows with up, for <= it gets the opposite, down, and for == both
// variables are locked. The queue lists the variables whose code changed.
TEST(ComparisonRelationTest, LockPropagation) {
  struct Case {
    std::uint16_t kind;
    std::vector<std::uint16_t> before, after;
    std::deque<std::uint64_t> queue;
  };
  // Variables: x0 = b, x1 = x.
  const std::vector<Case> cases = {
      {kGe, {2, 1}, {1, 1}, {0}},
      {kLe, {2, 1}, {0, 1}, {0}},
      {kEq, {2, 1}, {3, 3}, {1, 0}},
      {9, {2, 1}, {2, 1}, {}},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 2; ++v) model.addFloatVariable(0, 1);
  for (const Case& c : cases) {
    DirectionTracker& tracker = *model.directionTracker;
    tracker.reset();
    tracker.codes = c.before;
    ComparisonRelation(0, 1, c.kind, 0.5).propagateLocks(tracker, 0);
    EXPECT_EQ(tracker.codes, c.after) << c.kind;
    EXPECT_EQ(tracker.queue, c.queue) << c.kind;
  }
}

TEST(ComparisonRelationTest, RecordViolation) {
  // The sums build up over the three calls. For >= the violation 1 is booked on b alone; for the
  // violated equality it is booked on both b and x, giving {2, 1}. The satisfied call leaves the
  // sums alone but is still recorded, which pulls the minimum of b down to 0.
  BranchingStatistics statistics(2);
  ComparisonRelation(0, 1, kGe, 2).recordViolation(statistics, {0, 3});
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{1, 0}));
  ComparisonRelation(0, 1, kEq, 2).recordViolation(statistics, {0, 2});
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{2, 1}));
  ComparisonRelation(0, 1, kEq, 2).recordViolation(statistics, {1, 2});
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{2, 1}));
  EXPECT_EQ(statistics.minViolation[0], 0.0);
}

// A row reads first * x + second * b + constant <= 0; with three zeros it is 0 <= 0, which
// restricts nothing.
struct Line {
  double first, second, constant;
};

// Each row that is not empty is a line through two points (x, b). For x >= 2 over the integers 0
// to 4 the first passes through (0, 0) and (2, 1), so b <= x / 2, and the second through (1, 0)
// and (4, 1), so b >= (x - 1) / 3.
TEST(ComparisonRelationTest, RelaxationRows) {
  const Line empty{0, 0, 0};
  // For a continuous x the ends of the band replace the integer neighbours: the first line reaches
  // b = 1 at 2 - g and the second leaves b = 0 at 2 - s.
  const double g = toleranceGap(2, 1e-6), s = toleranceSlack(2, 1e-6);
  struct Case {
    std::string name;
    std::uint16_t kind;
    double c;
    Var b, x;
    Line row1, row2;
  };
  // b <= (x - lo) / (c - lo) is  -x / (c - lo) + b + lo / (c - lo) <= 0.
  const std::vector<Case> cases = {
      {">= integer", kGe, 2, {0, 1}, {0, 4, true}, {-0.5, 1, 0}, {1.0 / 3, -1, -1.0 / 3}},
      {"<= integer", kLe, 2, {0, 1}, {0, 4, true}, {-1.0 / 3, -1, 1}, {0.5, 1, -2}},
      {"== integer, c inside", kEq, 2, {0, 1}, {0, 4, true}, {-0.5, 1, 0}, {0.5, 1, -2}},
      {"== integer, x from c", kEq, 2, {0, 1}, {2, 4, true}, {-1, -1, 3}, {0.5, 1, -2}},
      {"b fixed", kGe, 2, {1, 1}, {0, 4, true}, empty, empty},
      {">= integer, x above c", kGe, 2, {0, 1}, {3, 4, true}, empty, {1.0 / 3, -1, -1.0 / 3}},
      {">= continuous", kGe, 2, {0, 1}, {0, 4},
       {-1 / (2 - g), 1, 0}, {1 / (2 + s), -1, -(2 - s) / (2 + s)}},
  };
  for (const Case& c : cases) {
    const auto domain = makeIndicatorDomain(c.b, c.x);
    ComparisonRelation r(0, 1, c.kind, c.c);
    RelaxationRowLists lists;
    r.reserveRelaxation(lists, *domain);
    r.addRelaxationRows(lists, *domain);
    // These rows depend on the current bounds, so addRelaxationRows writes none of them and the
    // count stays 0 until addBoundRelaxationRows runs. A row that does not apply is then still
    // written as an empty one, which keeps the count at two.
    EXPECT_EQ(lists.boundRelax2Count, 0u) << c.name;
    r.addBoundRelaxationRows(lists, *domain);
    ASSERT_EQ(lists.boundRelax2.size(), 2u) << c.name;
    EXPECT_EQ(lists.boundRelax2Count, 2u) << c.name;
    const Line expected[2] = {c.row1, c.row2};
    for (int k = 0; k < 2; ++k) {
      const Relax2& row = lists.boundRelax2[k];
      EXPECT_EQ(row.firstVar, 1u) << c.name;
      EXPECT_EQ(row.secondVar, 0u) << c.name;
      EXPECT_NEAR(row.firstCoef, expected[k].first, 1e-12) << c.name << " row " << k + 1;
      EXPECT_NEAR(row.secondCoef, expected[k].second, 1e-12) << c.name << " row " << k + 1;
      EXPECT_NEAR(row.constant, expected[k].constant, 1e-12) << c.name << " row " << k + 1;
    }
  }
  // An unknown kind writes nothing and leaves the count alone.
  const auto domain = makeIndicatorDomain({0, 1}, {0, 4});
  RelaxationRowLists lists;
  ComparisonRelation r(0, 1, 4, 2);
  r.reserveRelaxation(lists, *domain);
  r.addBoundRelaxationRows(lists, *domain);
  EXPECT_EQ(lists.boundRelax2.size(), 2u);
  EXPECT_EQ(lists.boundRelax2Count, 0u);
}

}  // namespace comparison_relation_test
}  // namespace vorlan
