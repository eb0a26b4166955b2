/*
 * Tests a relation y = f(x) with f piecewise linear and possibly jumping, using small tables of
 * worked results and two randomized runs. Most tests build the relation as (1, 0, breakpoints,
 * values), so x0 is the argument and x1 the result. Bound tightening and enclosing ranges run
 * inside a RoundingModeGuard scope set to upward rounding, while reference values are computed
 * outside it. Relaxation rows depend on call order: reserveRelaxation makes the slots,
 * addRelaxationRows leaves the row count at 0, and addBoundRelaxationRows fills the slots with the
 * edges of the convex hull of the graph.
 */
#include "nonlinear/factored/relations/PiecewiseRelation.h"

#include <gtest/gtest.h>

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

#include "../RelationTestSupport.h"

namespace vorlan {
namespace piecewise_relation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using relation_test_support::Var;
using relation_test_support::boundsText;
using relation_test_support::makeDomain;
using relation_test_support::same;

// Seventeen significant digits identify a double uniquely, so a breakpoint list printed by a
// failing check can be pasted back as a new case without losing bits.
std::string listText(const std::vector<double>& values) {
  std::ostringstream out;
  out.precision(17);
  for (const double v : values) out << v << ' ';
  return out.str();
}

// The function with a jump at 1: 0 -> 1 rising on [0, 1), 3 on [1, 2].
PiecewiseRelation jumpRelation() { return PiecewiseRelation(1, 0, {0, 1, 1, 2}, {0, 1, 3, 3}); }

// The constructor takes the result's index before the argument's: (1, 0) means x1 = f(x0). Slopes
// exist at once, one fewer than the breakpoints. The shape flags stay false until an analysis has
// run, so isMonotone answers no although this function never falls.
TEST(PiecewiseRelationTest, ConstructionComputesTheSlopesAndClearsTheShape) {
  const PiecewiseRelation r = jumpRelation();
  EXPECT_EQ(r.argument, 0u);
  EXPECT_EQ(r.result, 1u);
  EXPECT_EQ(r.breakpoints, (std::vector<double>{0, 1, 1, 2}));
  EXPECT_EQ(r.values, (std::vector<double>{0, 1, 3, 3}));
  EXPECT_TRUE(r.slopesReady);
  EXPECT_FALSE(r.shapeAnalyzed);
  EXPECT_EQ(r.slopes, (std::vector<double>{1, -kInf, 0}));
  EXPECT_FALSE(r.linearOnDomain || r.nondecreasingOnDomain || r.nonincreasingOnDomain || r.convexOnDomain ||
               r.concaveOnDomain);
  EXPECT_EQ(r.size(), 2u);
  EXPECT_EQ(r.nbVariables(), 2u);
  FactoredDomain none;
  EXPECT_FALSE(r.isLinear() || r.isConvex() || r.isMilpRepresentable(none) || r.isMonotone(none));
  EXPECT_TRUE(r.isValid());
}

// The slope of a vertical segment has the opposite sign of its jump: a rise from 1 to 3 gives
// -infinity, a fall from 5 to 1 gives +infinity. A repeated point gives 0 instead of the NaN of 0
// / 0. A list of one or no breakpoints has no segment and therefore no slope.
TEST(PiecewiseRelationTest, SlopesOfVerticalSegments) {
  struct Case {
    std::vector<double> breakpoints, values, slopes;
  };
  const std::vector<Case> cases = {
      {{0, 1, 1, 2}, {0, 1, 3, 3}, {1, -kInf, 0}},  // rising jump
      {{0, 0, 2}, {5, 1, 2}, {kInf, 0.5}},          // falling jump
      {{-1, 0, 0, 4}, {2, 2, 2, 0}, {0, 0, -0.5}},   // a repeated value
      {{3}, {7}, {}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    PiecewiseLinearFunction f(c.breakpoints, c.values);
    EXPECT_EQ(f.slopes, c.slopes) << listText(c.breakpoints);
    // The constructor has already filled the slopes. Clearing both the flag and the vector forces
    // computeSlopes to rebuild them from the breakpoints and values, so the second comparison
    // doesn't merely see the old result.
    f.slopesReady = false;
    f.slopes.clear();
    f.computeSlopes();
    EXPECT_TRUE(f.slopesReady);
    EXPECT_EQ(f.slopes, c.slopes) << listText(c.breakpoints);
  }
}

// Finite x outside the breakpoints gives NaN, whereas infinite x comes back unchanged. At a jump
// the function continues from the second value: for breakpoints 0, 0, 1 with values 1, 2, 4, f(0)
// is 2 and f(0.25) is 2 + 0.25 * 2 = 2.5. A single breakpoint defines f at that point alone.
TEST(PiecewiseRelationTest, EvaluationTable) {
  struct Case {
    std::vector<double> breakpoints, values;
    double x, fx;
  };
  const std::vector<Case> cases = {
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 1, 3},  // at a jump: the second value
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 0.5, 0.5},
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 0, 0},
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 2, 3},
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 1.5, 3},
      {{0, 1, 1, 2}, {0, 1, 3, 3}, -0.25, kNaN},  // below the first breakpoint
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 2.25, kNaN},   // above the last one
      {{0, 1, 1, 2}, {0, 1, 3, 3}, kNaN, kNaN},
      {{0, 1, 1, 2}, {0, 1, 3, 3}, kInf, kInf},  // infinite x is returned as it is
      {{0, 1, 1, 2}, {0, 1, 3, 3}, -kInf, -kInf},
      {{0, 0, 1}, {1, 2, 4}, 0, 2},  // a jump at the first breakpoint
      {{0, 0, 1}, {1, 2, 4}, 0.25, 2.5},
      {{-2, 2}, {6, -2}, -1, 4},
      {{-2, 2}, {6, -2}, 2, -2},
      {{5}, {7}, 5, 7},
      {{5}, {7}, 5.5, kNaN},
      {{}, {}, 0, kNaN},
  };
  for (const Case& c : cases) {
    const PiecewiseRelation r(1, 0, c.breakpoints, c.values);
    // Several expected values are NaN, which compares unequal to itself, so the check goes through
    // same() instead of EXPECT_EQ.
    EXPECT_TRUE(same(r.evaluate(c.x), c.fx)) << listText(c.breakpoints) << "at " << c.x << ": " << r.evaluate(c.x);
    // The residual f(x) - y; cachedValue is left alone.
    PiecewiseRelation copy = r;
    copy.cachedValue = 42;
    // Subtracting 0.5 leaves NaN and the infinities as they are, so one expected formula serves
    // the finite and the special cases alike.
    EXPECT_TRUE(same(copy.evaluate(std::vector<double>{c.x, 0.5}), c.fx - 0.5)) << c.x;
    EXPECT_EQ(copy.cachedValue, 42);
    // computeValue fills y and leaves x alone.
    std::vector<double> point{c.x, 9};
    FactoredDomain none;
    // The second argument names the variable to compute. Index 1 is the result, so point[1] is
    // overwritten with f(x), including NaN where f is undefined.
    copy.computeValue(point, 1, none);
    EXPECT_TRUE(same(point[1], c.fx)) << c.x;
    point[1] = 9;
    // Index 0 is the argument. A piecewise linear function can be flat or take a value several
    // times, so y = 9 need not determine an x, and the point stays as it was.
    copy.computeValue(point, 0, none);
    EXPECT_TRUE(same(point[0], c.x));
    EXPECT_EQ(point[1], 9);
  }
}

// The range is spanned by f(lo), f(hi) and the values at breakpoints between them. For values 4,
// 1, 0, 1, 4 over [0.5, 3], f(0.5) = 2.5 and f(3) = 1, and the breakpoint at 2 contributes 0,
// which gives [0, 2.5]. Looking at the ends alone would miss that minimum.
TEST(PiecewiseRelationTest, RangeTable) {
  struct Case {
    std::vector<double> breakpoints, values;
    double lo, hi;
    DoubleInterval range;
  };
  const std::vector<Case> cases = {
      // The first of the two breakpoints at lo = 1 is left out.
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 1, 2, {3, 3}},
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 0, 2, {0, 3}},
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 0.5, 1, {0.5, 3}},
      {{0, 1, 1, 2}, {0, 1, 3, 3}, 0.25, 0.75, {0.25, 0.75}},
      {{0, 1, 2, 3, 4}, {4, 1, 0, 1, 4}, 0.5, 3, {0, 2.5}},
      // NaN end values are left out; nothing at all leaves the range empty.
      {{0, 1, 2}, {0, 5, 1}, -1, 1.5, {0, 5}},
      {{0, 1, 2}, {0, 5, 1}, 3, 4, {kInf, -kInf}},
  };
  for (const Case& c : cases) {
    const PiecewiseLinearFunction f(c.breakpoints, c.values);
    const DoubleInterval r = f.computeRange(c.lo, c.hi);
    EXPECT_EQ(r.lo, c.range.lo) << listText(c.breakpoints) << "over [" << c.lo << ", " << c.hi << "]";
    EXPECT_EQ(r.hi, c.range.hi) << listText(c.breakpoints) << "over [" << c.lo << ", " << c.hi << "]";
    // The plain range above is computed before the guard exists, hence rounded to nearest. The
    // enclosing range is computed under upward rounding and may be wider than the plain one, but
    // not narrower.
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    const DoubleInterval e = f.computeEnclosingRange(c.lo, c.hi);
    EXPECT_LE(e.lo, r.lo) << listText(c.breakpoints);
    EXPECT_GE(e.hi, r.hi) << listText(c.breakpoints);
  }
}

// The enclosures of f at points of non-representable interpolation hold
// the value computed to nearest and are a few units of the last place
// wide.
TEST(PiecewiseRelationTest, EnclosingRangeIsOutwardAndNarrow) {
  // The fixed seed makes a failure repeat with the same x. The breakpoints and values are mostly
  // decimals without an exact binary form, so interpolation really has to round.
  std::mt19937_64 rng(314);
  std::uniform_real_distribution<double> u(0.0, 3.0);
  const PiecewiseLinearFunction f({0, 0.3, 1.7, 3}, {0.1, 2.9, -1.3, 0.7});
  for (int t = 0; t < 2000; ++t) {
    const double x = u(rng);
    // This reference has to be taken before the guard switches the rounding mode; otherwise it
    // would no longer be the value rounded to nearest.
    const double nearest = f.evaluate(x);
    DoubleInterval e;
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      e = f.computeEnclosingRange(x, x);
    }
    EXPECT_LE(e.lo, nearest) << "x = " << x;
    EXPECT_GE(e.hi, nearest) << "x = " << x;
    // The allowed width is relative for large values and absolute near 0. The segment from 2.9
    // down to -1.3 crosses 0, where a purely relative limit would shrink to nothing.
    EXPECT_LE(e.hi - e.lo, 1e-14 * (1 + std::fabs(nearest))) << "x = " << x;
  }
}

// Tightening cuts x to the breakpoint range, cuts y to the range of f over x, and cuts x to the
// interval spanning the preimage of y. In the convex case with y in [1, 2], the left piece y = 4 -
// 4x gives x in [0.5, 0.75] and the right piece gives [3.25, 3.5]. Bounds can't express the gap
// between them, so x becomes [0.5, 3.5].
TEST(PiecewiseRelationTest, BoundPropagationTable) {
  struct Case {
    std::string name;
    std::vector<double> breakpoints, values;
    Var x, y;
    double xlo, xhi, ylo, yhi;
    bool consistent;
  };
  // Two rows depend on which value f takes at a jump. In "band below the jump", x ends at 1, where
  // f is 3, so the upper bound 2 of y can't be lowered. In "jump only", f(1) is the second value
  // 4, so y shrinks to [4, 4] and the first value 2 plays no part.
  const std::vector<Case> cases = {
      {"x into the breakpoint range", {0, 2}, {0, 2}, {-5, 10}, {-kInf, kInf}, 0, 2, 0, 2, true},
      {"preimage of a band on the identity", {0, 2}, {0, 2}, {0, 2}, {0.5, 1}, 0.5, 1, 0.5, 1, true},
      {"forward over the jump", {0, 1, 1, 2}, {0, 1, 3, 3}, {1, 2}, {-10, 10}, 1, 2, 3, 3, true},
      // y in [0.5, 2]: x in [0.5, 1) on the rising piece, and the jump's
      // left end 1.
      {"band below the jump", {0, 1, 1, 2}, {0, 1, 3, 3}, {-1, 3}, {0.5, 2}, 0.5, 1, 0.5, 2, true},
      {"band on the flat piece", {0, 1, 1, 2}, {0, 1, 3, 3}, {-1, 3}, {2.5, 4}, 1, 2, 2.5, 3, true},
      {"convex: two preimage pieces", {0, 1, 2, 3, 4}, {4, 0, 0, 0, 4}, {-kInf, kInf}, {1, 2},
       0.5, 3.5, 1, 2, true},
      {"falling segment", {-2, 2}, {6, -2}, {-kInf, kInf}, {0, 1}, 0.5, 1, 0, 1, true},
      {"band beyond the range", {0, 1, 2}, {0, 5, 1}, {0, 2}, {6, 7}, 0, 2, 6, 7, false},
      {"x outside the breakpoints", {0, 1}, {0, 1}, {2, 3}, {0, 1}, 2, 3, 0, 1, false},
      // A single breakpoint is a point of the graph.
      {"single breakpoint", {3}, {5}, {-kInf, kInf}, {-kInf, kInf}, 3, 3, 5, 5, true},
      {"jump only", {1, 1}, {2, 4}, {0, 2}, {3, 5}, 1, 1, 4, 4, true},
      {"a NaN bound of y tightens nothing backward", {0, 4}, {0, 4}, {-1, 5}, {kNaN, 2}, 0, 4, kNaN, 2, true},
  };
  for (const Case& c : cases) {
    auto d = makeDomain(c.x, c.y);
    PiecewiseRelation r(1, 0, c.breakpoints, c.values);
    {
      // The inner scope limits upward rounding to the tightening call; the comparisons and
      // messages after it run in the previous mode.
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      r.tightenBounds(*d);
    }
    EXPECT_EQ(d->consistent, c.consistent) << c.name << ": " << boundsText(*d);
    // Once the domain is found inconsistent its bounds carry no meaning, so for those rows the
    // four expected numbers are not compared.
    if (!c.consistent) continue;
    // One case keeps a NaN lower bound on y, which EXPECT_EQ could not match even when it is left
    // untouched.
    EXPECT_TRUE(same(d->lowerBounds[0], c.xlo)) << c.name << ": " << boundsText(*d);
    EXPECT_TRUE(same(d->upperBounds[0], c.xhi)) << c.name << ": " << boundsText(*d);
    EXPECT_TRUE(same(d->lowerBounds[1], c.ylo)) << c.name << ": " << boundsText(*d);
    EXPECT_TRUE(same(d->upperBounds[1], c.yhi)) << c.name << ": " << boundsText(*d);
  }
}

// Crossings that are not representable are rounded outward: the
// preimage of y in [1/3 rounded, 2/3 rounded] under y = x on [0, 1]
// contains both ends, within a few units of the last place.
TEST(PiecewiseRelationTest, CrossingsAreRoundedOutward) {
  // The crossings are at 7c / 3: for the pair 0.1 and 0.7 about 0.2333 and 1.6333, neither of
  // which a double can hold exactly. Each end must therefore be moved outward, or points
  // satisfying the relation would be cut off.
  const std::vector<std::pair<double, double>> cases = {{1.0 / 3, 2.0 / 3}, {0.1, 0.7}, {1e-3, 0.999}};
  for (const auto& [a, b] : cases) {
    // y = 3 x / 7 on [0, 7]: the crossing at c is 7 c / 3.
    auto d = makeDomain({0, 7}, {a, b});
    PiecewiseRelation r(1, 0, {0, 7}, {0, 3});
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      r.tightenBounds(*d);
    }
    // The reference crossings are evaluated in long double after the guard has ended, so they
    // don't share the directed rounding of the bounds they are compared with.
    const long double lo = 7.0L * a / 3.0L, hi = 7.0L * b / 3.0L;
    EXPECT_LE(static_cast<long double>(d->lowerBounds[0]), lo) << a;
    EXPECT_GE(static_cast<long double>(d->upperBounds[0]), hi) << b;
    // The containment checks alone would also accept the untouched bounds 0 and 7. These two
    // limits prove that the bounds were moved and landed close to the crossings.
    EXPECT_LE(lo - d->lowerBounds[0], 1e-14L) << a;
    EXPECT_LE(d->upperBounds[0] - hi, 1e-14L) << b;
  }
}

// The result becomes integer when x is integer and the breakpoints, the values and the
// non-vertical slopes are integral. The rule is sufficient, not necessary: with breakpoints 0,
// 1.5, 3 and values 0, 3, 0, f is 0, 2, 2, 0 at the integers, yet y stays continuous. A slope of
// 0.5 fails because f(1) would be 0.5.
TEST(PiecewiseRelationTest, IntegralityTable) {
  struct Case {
    std::string name;
    std::vector<double> breakpoints, values;
    bool xInteger, yInteger;
  };
  const std::vector<Case> cases = {
      {"integral data", {0, 1, 3}, {0, 2, 0}, true, true},
      {"x continuous", {0, 1, 3}, {0, 2, 0}, false, false},
      {"fractional breakpoint", {0, 1.5, 3}, {0, 3, 0}, true, false},
      {"fractional value", {0, 1, 3}, {0, 2.5, 0}, true, false},
      {"fractional slope", {0, 2, 3}, {0, 1, 0}, true, false},
      {"a jump's slope does not count", {0, 1, 1, 2}, {0, 1, 3, 3}, true, true},
  };
  for (const Case& c : cases) {
    // The third member of the first Var marks x as integer. Nothing marks y, so a true flag on
    // variable 1 can come from inferIntegrality alone.
    auto d = makeDomain({0, 3, c.xInteger}, {-10, 10});
    PiecewiseRelation r(1, 0, c.breakpoints, c.values);
    r.inferIntegrality(*d);
    EXPECT_EQ(d->integer[1], c.yInteger) << c.name;
  }
}

// The residual is f(x) - y, so gradY is -1 and gradX is the slope of the segment holding x. The
// second derivatives are 0 because each segment is a straight line.
TEST(PiecewiseRelationTest, DerivativesAreTheSlopeOfTheSegment) {
  PiecewiseRelation r = jumpRelation();
  struct Case {
    double x, gradX;
  };
  // At x = 2 no segment [b_i, b_{i+1}) holds x: gradX keeps the previous
  // value. The vertical segment never matches.
  const std::vector<Case> cases = {{0.5, 1}, {0, 1}, {1, 0}, {1.5, 0}, {0.25, 1}, {2, 1}, {-1, 1}};
  // The order of the cases matters because they share one relation. x = 2 and x = -1 match no
  // segment and expect the slope 1 left by x = 0.25; placed right after x = 1.5 they would see 0.
  for (const Case& c : cases) {
    r.computeDerivatives({c.x, 0});
    EXPECT_EQ(r.gradX, c.gradX) << c.x;
    EXPECT_EQ(r.gradY, -1);
    EXPECT_EQ(r.hessXX, 0);
    EXPECT_EQ(r.hessXY, 0);
    EXPECT_EQ(r.hessYY, 0);
  }
  // Slopes are recomputed when they were marked stale.
  r.values = {0, 2, 3, 3};
  // Assigning to values leaves the old slopes in place, so the flag has to be cleared by hand. The
  // next derivative call then recomputes the first slope as (2 - 0) / (1 - 0) = 2.
  r.slopesReady = false;
  r.computeDerivatives({0.5, 0});
  EXPECT_TRUE(r.slopesReady);
  EXPECT_EQ(r.gradX, 2);
  // The vectors start with one entry each to show that getHessian empties them instead of
  // appending. Null pointers are accepted as well.
  std::vector<std::uint64_t> rows{1}, columns{2};
  std::vector<double> entries{3};
  r.getHessian(&rows, &columns, &entries);
  EXPECT_TRUE(rows.empty() && columns.empty() && entries.empty());
  r.getHessian(nullptr, nullptr, nullptr);
}

// Here the result is x0 and the argument is x2, so the amount |f(x) - y| lands on entry 2, and the
// entries of x0 and the uninvolved x1 stay 0.
TEST(PiecewiseRelationTest, ViolationIsBookedOnTheArgument) {
  const PiecewiseRelation r(0, 2, {0, 1, 1, 2}, {0, 1, 3, 3});
  BranchingStatistics statistics(3);
  r.recordViolation(statistics, {1, 0, 0.5});  // y = 1, f(0.5) = 0.5
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{0, 0, 0.5}));
  // f(1.5) is 3 and so is y: a satisfied relation adds nothing to the sum but is still recorded,
  // which brings the minimum down to 0.
  r.recordViolation(statistics, {3, 0, 1.5});
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{0, 0, 0.5}));
  EXPECT_EQ(statistics.minViolation[2], 0.0);
  EXPECT_EQ(statistics.maxViolation[2], 0.5);
  // f(5) is undefined, so the violation is NaN and turns the running sum into NaN. This record
  // comes last because no finite sum could be checked after it.
  r.recordViolation(statistics, {3, 0, 5});  // outside the breakpoints
  EXPECT_TRUE(std::isnan(statistics.violationSum[2]));
  // The scale is |y| but at least 1: y = -4 gives 4 and y = 0.5 gives 1.
  EXPECT_EQ(r.violationScale({-4, 0, 0}), 4);
  EXPECT_EQ(r.violationScale({0.5, 0, 0}), 1);
}

// The text lists breakpoints, values and the argument's index, with a comma after each number, the
// last one included. Empty lists print as empty brackets.
TEST(PiecewiseRelationTest, Printing) {
  EXPECT_EQ(PiecewiseRelation(4, 3, {0, 1, 2}, {0, 1, 4}).toString(), "x4 = piecewise([0,1,2,], [0,1,4,], 3)");
  EXPECT_EQ(PiecewiseRelation(0, 12, {-1.5, 2.25}, {1e+20, -0.125}).toString(),
            "x0 = piecewise([-1.5,2.25,], [1e+20,-0.125,], 12)");
  EXPECT_EQ(PiecewiseRelation(1, 0, {}, {}).toString(), "x1 = piecewise([], [], 0)");
}

// The maps are indexed by the old variable number, so each must reach the largest index in use.
// The argument goes 0 to 5 to 2 to 7, and the result goes 1 to 3 to 1 to 0.
TEST(PiecewiseRelationTest, RenumberingMapsBothVariables) {
  PiecewiseRelation r(1, 0, {0, 1}, {0, 1});
  r.renumberVariables({5, 3});
  EXPECT_EQ(r.argument, 5u);
  EXPECT_EQ(r.result, 3u);
  r.permuteVariables({0, 0, 0, 1, 0, 2});
  EXPECT_EQ(r.argument, 2u);
  EXPECT_EQ(r.result, 1u);
  r.mergeVariables({0, 0, 7}, 1e-9);
  EXPECT_EQ(r.argument, 7u);
  EXPECT_EQ(r.result, 0u);
}

// Locks pass between x and y along the direction in which f is known to be monotone; where no
// direction is known or permitted, both variables end up locked both ways. As the tables show,
// code 0 is locked down, 1 locked up, 2 no lock and 3 locked both ways.
TEST(PiecewiseRelationTest, LockPropagation) {
  using DT = DirectionTracker;
  struct Case {
    std::string name;
    bool nondecreasing, nonincreasing;
    // Bit 1 permits the one-sided rule when y is locked up, bit 2 when y is locked down. With the
    // needed bit missing, an increasing f gives {3, 3} just as a function of unknown shape does.
    std::uint8_t permissions;
    std::vector<std::uint16_t> before, after;  // codes of x, y
    // Holds the variables whose code changed, in order of change. When y is already locked down
    // and x follows, the queue is {0}; y is queued as well when its own code turns into 3.
    std::deque<std::uint64_t> queue;
  };
  const std::vector<Case> cases = {
      {"not analysed: y locked down", false, false, 3, {DT::kNoLock, DT::kLockedDown}, {3, 3}, {1, 0}},
      {"not analysed: x locked up", false, false, 3, {DT::kLockedUp, DT::kNoLock}, {3, 3}, {1, 0}},
      {"nothing locked", false, false, 0, {DT::kNoLock, DT::kNoLock}, {2, 2}, {}},
      {"increasing: y down gives x down", true, false, 3, {DT::kNoLock, DT::kLockedDown}, {0, 0}, {0}},
      {"increasing: y up gives x up", true, false, 3, {DT::kNoLock, DT::kLockedUp}, {1, 1}, {0}},
      {"decreasing: y down gives x up", false, true, 3, {DT::kNoLock, DT::kLockedDown}, {1, 0}, {0}},
      {"decreasing: y up gives x down", false, true, 3, {DT::kNoLock, DT::kLockedUp}, {0, 1}, {0}},
      {"increasing: x down gives y down", true, false, 3, {DT::kLockedDown, DT::kNoLock}, {0, 0}, {1}},
      {"decreasing: x up gives y down", false, true, 3, {DT::kLockedUp, DT::kNoLock}, {1, 0}, {1}},
      {"conflict makes both ways", true, false, 3, {DT::kLockedUp, DT::kLockedDown}, {3, 3}, {0, 1}},
      {"y locked both ways", true, false, 3, {DT::kNoLock, DT::kLockedBoth}, {3, 3}, {0}},
      {"x locked both ways", true, false, 3, {DT::kLockedBoth, DT::kNoLock}, {3, 3}, {1}},
      {"y down without bit 2", true, false, 1, {DT::kNoLock, DT::kLockedDown}, {3, 3}, {0, 1}},
      {"y up without bit 1", true, false, 2, {DT::kNoLock, DT::kLockedUp}, {3, 3}, {0, 1}},
      {"y down with bit 2 only", true, false, 2, {DT::kNoLock, DT::kLockedDown}, {0, 0}, {0}},
      {"constant, y down: the nondecreasing rule first", true, true, 3, {DT::kNoLock, DT::kLockedDown}, {0, 0}, {0}},
      {"constant, y up: the nonincreasing rule first", true, true, 3, {DT::kNoLock, DT::kLockedUp}, {0, 1}, {0}},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 2; ++v) model.addFloatVariable(0, 1);
  for (const Case& c : cases) {
    DirectionTracker& tracker = *model.directionTracker;
    // The cases share the model's tracker. Without the reset, queue entries of one case would show
    // up in the exact comparison of the next.
    tracker.reset();
    tracker.codes = c.before;
    PiecewiseRelation r(1, 0, {0, 1}, {0, 1});
    // The flags are set by hand and decide the outcome, not the data: the function built here
    // rises, yet it is treated as falling, constant or not analysed when the flags say so.
    r.nondecreasingOnDomain = c.nondecreasing;
    r.nonincreasingOnDomain = c.nonincreasing;
    r.propagateLocks(tracker, c.permissions);
    EXPECT_EQ(tracker.codes, c.after) << c.name;
    EXPECT_EQ(tracker.queue, c.queue) << c.name;
  }
}

// Stands for c1 * x + c2 * y + c0 <= 0.
struct Row {
  double c1, c2, c0;
};

void expectRows(const RelaxationRowLists& lists, const std::vector<Row>& expected, const std::string& name) {
  // This must be an ASSERT because the loop below indexes the list up to the expected size. It
  // leaves this helper alone; the calling test carries on with its next case.
  ASSERT_EQ(lists.boundRelax2.size(), expected.size()) << name;
  EXPECT_EQ(lists.boundRelax2Count, expected.size()) << name;
  EXPECT_TRUE(lists.staticRelax2.empty() && lists.staticRelax3.empty() && lists.boundRelax3.empty()) << name;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const Relax2& row = lists.boundRelax2[k];
    EXPECT_EQ(row.firstVar, 0u) << name << " row " << k;
    EXPECT_EQ(row.secondVar, 1u) << name << " row " << k;
    // Coefficients are compared exactly, which the chosen data allow. The -0.0 entries in the
    // table equal 0.0 in this comparison, so the sign of a zero is not tested.
    EXPECT_EQ(row.firstCoef, expected[k].c1) << name << " row " << k;
    EXPECT_EQ(row.secondCoef, expected[k].c2) << name << " row " << k;
    EXPECT_EQ(row.constant, expected[k].c0) << name << " row " << k;
  }
}

TEST(PiecewiseRelationTest, RelaxationRowsAreTheHullEdges) {
  // Marks a reserved slot without a constraint. Its inequality reads 0 <= 0, so it excludes no
  // point.
  const Row none{0, 0, 0};
  struct Case {
    std::string name;
    std::vector<double> breakpoints, values;
    Var x;
    std::int32_t cuts;
    std::vector<Row> rows;
  };
  // (x - 2)^2 at the integers 0..4: the upper edge y <= 4, then the lower
  // edges right to left.
  const std::vector<double> bp{0, 1, 2, 3, 4}, parabola{4, 1, 0, 1, 4};
  // Upper hull edges come first from left to right, then lower edges from right to left. For the
  // parabola the edge from (4, 4) to (3, 1) is y >= 3x - 8, stored as {3, -1, -8}. In the concave
  // case f(3.5) = -2.5, and the single lower edge from (3.5, -2.5) back to (1, -1) has slope -0.6.
  // Edges beyond the cut limit are dropped, which loosens the relaxation but keeps it valid.
  const std::vector<Case> cases = {
      {"convex, all breakpoints", bp, parabola, {0, 4}, 10,
       {{-0.0, 1, -4}, {3, -1, -8}, {1, -1, -2}, {-1, -1, 2}, {-3, -1, 4}, none, none, none, none, none}},
      {"at most convexityCuts rows", bp, parabola, {0, 4}, 3, {{-0.0, 1, -4}, {3, -1, -8}, {1, -1, -2}}},
      {"bounds beyond the breakpoints are clipped", bp, parabola, {-10, 10}, 5,
       {{-0.0, 1, -4}, {3, -1, -8}, {1, -1, -2}, {-1, -1, 2}, {-3, -1, 4}}},
      // Concave: -(x - 2)^2 on [1, 3.5]: upper edges over the points, one
      // lower edge back.
      {"concave inside the domain", bp, {-4, -1, 0, -1, -4}, {1, 3.5}, 4,
       {{-1, 1, 2}, {1, 1, -2}, {3, 1, -8}, {-0.6, -1, -0.4}}},
      {"a linear piece gives y = line", {0, 4}, {1, 9}, {1, 2}, 3, {{-2, 1, -1}, {2, -1, 1}, none}},
      {"a linear piece with one row", {0, 4}, {1, 9}, {1, 2}, 1, {{-2, 1, -1}}},
      {"fixed x", {0, 4}, {1, 9}, {1, 1}, 2, {none, none}},
      {"no rows", bp, parabola, {0, 4}, 0, {}},
      {"x beyond the breakpoints", bp, parabola, {5, 6}, 2, {none, none}},
      // Three equal breakpoints at lo: f(lo) is the middle value, the
      // graph just right of lo starts at the third; no hull is written.
      {"three equal breakpoints at lo", {0, 1, 1, 1, 2}, {0, 0, 5, 7, 7}, {1, 2}, 3, {none, none, none}},
      // Overflowing numbers constrain nothing.
      {"an overflowing value", {0, 1}, {-1e308, 1e308}, {0, 0.5}, 2, {none, none}},
      {"an overflowing slope", {0, 1}, {-1e308, 1e308}, {0, 1}, 3, {none, none, none}},
      {"three equal breakpoints inside", {0, 1, 1, 1, 2}, {0, 0, 5, 7, 7}, {0, 2}, 4,
       {{-7, 1, -0.0}, {-0.0, 1, -7}, {7, -1, -7}, {-0.0, -1, -0.0}}},
  };
  for (const Case& c : cases) {
    NlpParameters parameters;
    parameters.convexityCuts = c.cuts;
    RelaxationRowLists lists(&parameters);
    auto d = makeDomain(c.x, {-kInf, kInf});
    PiecewiseRelation r(1, 0, c.breakpoints, c.values);
    // The reservation fixes the number of slots at convexityCuts. Rows the hull doesn't need are
    // still counted as used, but remain empty.
    r.reserveRelaxation(lists, *d);
    r.addRelaxationRows(lists, *d);
    EXPECT_EQ(lists.boundRelax2Count, 0u) << c.name;
    r.addBoundRelaxationRows(lists, *d);
    expectRows(lists, c.rows, c.name);
  }
}

// The rows follow the rows of other constraints and overwrite whatever
// the reserved slots held.
TEST(PiecewiseRelationTest, RelaxationRowsStartAtTheListCount) {
  NlpParameters parameters;
  parameters.convexityCuts = 2;
  RelaxationRowLists lists(&parameters);
  lists.reserveBoundRelax2(1);
  // Takes slot 0 for another constraint, so the count is 1 when the relation starts writing; its
  // rows must go to slots 1 and 2.
  lists.nextBoundRelax2().constant = 7;
  auto d = makeDomain({0, 3}, {-kInf, kInf});
  PiecewiseRelation r(1, 0, {0, 4}, {1, 9});
  r.reserveRelaxation(lists, *d);
  // Stale numbers are planted in both reserved slots. They must be gone afterwards, replaced by
  // the two rows of y = 2x + 1: {-2, 1, -1} and {2, -1, 1}.
  lists.boundRelax2[1].firstVar = 9;
  lists.boundRelax2[2].firstCoef = 5;
  r.addBoundRelaxationRows(lists, *d);
  ASSERT_EQ(lists.boundRelax2.size(), 3u);
  EXPECT_EQ(lists.boundRelax2Count, 3u);
  EXPECT_EQ(lists.boundRelax2[0].constant, 7);
  EXPECT_EQ(lists.boundRelax2[1].firstVar, 0u);
  EXPECT_EQ(lists.boundRelax2[1].firstCoef, -2);
  EXPECT_EQ(lists.boundRelax2[2].firstCoef, 2);
  // Without parameters the default number of rows is reserved.
  RelaxationRowLists plain;
  r.reserveRelaxation(plain, *d);
  EXPECT_EQ(plain.boundRelax2.size(), static_cast<std::size_t>(NlpParameters{}.convexityCuts));
}

// Brute-force check of the hull: on random functions and domains every
// written row holds at every vertex of the graph over the domain and
// touches it at two points at least (a supporting line), and the number
// of rows written is the number of non-vertical hull edges (capped).
TEST(PiecewiseRelationTest, HullRowsSupportTheGraph) {
  std::mt19937_64 rng(8080);
  std::uniform_int_distribution<int> count(1, 9), small(-6, 6);
  for (int t = 0; t < 500; ++t) {
    std::vector<double> bp(count(rng)), values(bp.size());
    double b = small(rng);
    // The position grows by 1 to 3 or, with probability 1/4, stays put to form a jump. Positions
    // therefore never decrease, as the breakpoint list requires.
    for (std::size_t i = 0; i < bp.size(); ++i) {
      // Now and then a jump (never three equal breakpoints).
      const bool jump = i > 0 && !(i > 1 && bp[i - 1] == bp[i - 2]) && std::uniform_int_distribution<int>(0, 3)(rng) == 0;
      b += jump ? 0 : std::uniform_int_distribution<int>(1, 3)(rng);
      bp[i] = b;
      values[i] = small(rng);
    }
    // Shifting each end by up to 3 either way yields domains that cut into the breakpoint range,
    // extend past it or miss it altogether.
    double lo = bp.front() + small(rng) / 2.0, hi = bp.back() + small(rng) / 2.0;
    if (lo > hi) std::swap(lo, hi);
    NlpParameters parameters;
    // There are at most nine breakpoints, so the hull has fewer than twelve edges and no row is
    // lost to the limit.
    parameters.convexityCuts = 12;
    RelaxationRowLists lists(&parameters);
    auto d = makeDomain({lo, hi}, {-kInf, kInf});
    PiecewiseRelation r(1, 0, bp, values);
    r.reserveRelaxation(lists, *d);
    r.addBoundRelaxationRows(lists, *d);
    // The graph's vertices over the clipped domain.
    const double a = std::max(lo, bp.front()), z = std::min(hi, bp.back());
    std::vector<std::pair<double, double>> vertices;
    if (a <= z) {
      vertices.push_back({a, r.evaluate(a)});
      vertices.push_back({z, r.evaluate(z)});
      for (std::size_t i = 0; i < bp.size(); ++i) {
        // The strict comparison at a skips the first value of a jump located there, because f(a)
        // is already the second one. At z both values belong to the graph.
        if (a < bp[i] && bp[i] <= z) vertices.push_back({bp[i], values[i]});
      }
    }
    const std::string instance = "breakpoints " + listText(bp) + "values " + listText(values) + "x in [" +
                                 std::to_string(lo) + ", " + std::to_string(hi) + "]";
    std::size_t written = 0;
    for (const Relax2& row : lists.boundRelax2) {
      if (row.isEmpty()) continue;
      ++written;
      int touching = 0;
      for (const auto& [x, y] : vertices) {
        const double s = row.firstCoef * x + row.secondCoef * y + row.constant;
        EXPECT_LE(s, 1e-12) << instance;
        touching += std::fabs(s) <= 1e-12;
      }
      // If the domain misses the breakpoints, the vertex list is empty and this check fails for
      // any row written, so it also proves that no row is produced in that case.
      EXPECT_GE(touching, 2) << instance;
    }
    // A domain of positive width needs at least one row above the graph and one below. A straight
    // graph gets the same line in both directions.
    if (a < z) {
      EXPECT_GE(written, 2u) << instance;
    }
    // Stops at the first failing instance, so the log shows one reproducible function instead of
    // hundreds.
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace piecewise_relation_test
}  // namespace vorlan
