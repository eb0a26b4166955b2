/*
 * Pins down the behaviour of a relation y = x^(2m + 1) with table-driven cases worked out by hand,
 * mostly for the cube, plus one randomized sweep. The central quantity is a ratio r tabulated per
 * m: the line through the curve at an end U of the range touches the curve again at r U. The row
 * and envelope tests both build on it, so the table is checked first, against its defining
 * polynomial. Bounds, signs, integrality and locks are then checked in both directions, since an
 * increasing curve carries facts from x to y and back.
 */
#include "nonlinear/factored/relations/OddPowerRelation.h"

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
#include <utility>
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
namespace odd_power_relation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using relation_test_support::Var;
using relation_test_support::boundsText;
using relation_test_support::makeDomain;
using relation_test_support::same;

// y = x1 = x0^(2m + 1).
OddPowerRelation cube() { return OddPowerRelation(1, 0, 1); }

// With k = 2m + 1, the tangent at r U passes through (U, U^k) when U^k - (r U)^k = k (r U)^(k - 1)
// (U - r U). Dividing by U^k gives (k - 1) r^k - k r^(k - 1) + 1 = 0. For k = 3 this is (r - 1)^2
// (2r + 1), hence -0.5; the root 1 is the point U itself.
TEST(OddPowerRelationTest, TangentRatiosAreTheRootsOfTheirPolynomials) {
  // Ratios exist for m = 1 to 62 only. The entries on both sides are NaN, so a relation with such
  // an m gets no usable line, as the row and envelope cases below confirm.
  EXPECT_TRUE(std::isnan(oddPowerTangentRatio[0]));
  EXPECT_TRUE(std::isnan(oddPowerTangentRatio[63]));
  EXPECT_EQ(oddPowerTangentRatio[1], -0.5);
  const struct {
    int m;
    double r;
  } telling[] = {{2, -0.6058295861880652}, {3, -0.6703320476029452}, {10, -0.8340533675504502},
                 {62, -0.9566481855167766}};
  for (const auto& t : telling) EXPECT_NEAR(oddPowerTangentRatio[t.m], t.r, 1e-12) << "m = " << t.m;
  for (int m = 1; m <= 62; ++m) {
    const long double k = 2 * m + 1;
    const long double r = oddPowerTangentRatio[m];
    const long double residual = (k - 1) * std::pow(r, k) - k * std::pow(r, k - 1) + 1;
    // The derivative of the polynomial at r scales the residual of a root
    // rounded to a double.
    const long double slope = k * (k - 1) * (std::pow(r, k - 1) - std::pow(r, k - 2));
    // Moving r by a relative 4e-16, about two rounding units of a double, changes the residual by
    // roughly 4e-16 |slope r|. A fixed tolerance would not fit, because the slope varies with k.
    // The small absolute term leaves room for rounding in the evaluation itself.
    EXPECT_LE(std::fabs(residual), 4e-16L * std::fabs(slope * r) + 1e-18L) << "m = " << m;
    EXPECT_GT(r, -1) << "m = " << m;
    EXPECT_LT(r, 0) << "m = " << m;
    // The ratios fall strictly towards -1 as m grows, so an entry swapped with its neighbour is
    // caught here.
    if (m > 1) {
      EXPECT_LT(r, oddPowerTangentRatio[m - 1]) << "m = " << m;
    }
  }
}

TEST(OddPowerRelationTest, StructureAndPrinting) {
  // The constructor takes the result first, then the argument, then m, so this is x4 = x9^5.
  OddPowerRelation r(4, 9, 2);
  // This domain is shorter than the indices 4 and 9, so the queries below and normalize have to
  // answer without reading the bounds of the relation's variables.
  const auto domain = makeDomain({{-1, 1}});
  EXPECT_EQ(r.argument, 9u);
  EXPECT_EQ(r.result, 4u);
  EXPECT_EQ(r.halfExponent, 2u);
  EXPECT_EQ(r.oddExponent(), 5.0);
  EXPECT_FALSE(r.inverted);
  EXPECT_TRUE(r.isMonotone(*domain));
  EXPECT_FALSE(r.isMilpRepresentable(*domain));
  EXPECT_TRUE(r.isValid());
  std::vector<double> work;
  EXPECT_EQ(r.scalingFactor(NlpParameters{}, {}, {}, work), 1.0);
  EXPECT_EQ(r.toString(), "x4 = pow(x9, 5)");
  r.normalize(*domain);
  EXPECT_EQ(r.toString(), "x4 = pow(x9, 5)");
  // The flag swaps the two sides and prints the reciprocal exponent: 1/5 appears as 0.2, and 1/3
  // is cut to six digits as 0.333333.
  r.inverted = true;
  EXPECT_EQ(r.toString(), "x9 = pow(x4, 0.2)");
  EXPECT_EQ(cube().toString(), "x1 = pow(x0, 3)");
  OddPowerRelation inverseCube = cube();
  inverseCube.inverted = true;
  EXPECT_EQ(inverseCube.toString(), "x0 = pow(x1, 0.333333)");
}

// computeValue overwrites the coordinate named by the variable index from the other one: index 1
// gets the power, index 0 the real odd root, which exists for negative values too (-8 gives -2).
// The starting value of the overwritten coordinate must not matter, as with x = 5 for y = 0.
TEST(OddPowerRelationTest, ValuesOfEitherVariable) {
  struct Case {
    std::string name;
    std::uint64_t m;
    std::uint64_t variable;
    double x, y, expected;
  };
  const std::vector<Case> cases = {
      {"the result", 1, 1, -2, 0, -8},
      {"the result, m = 2", 2, 1, 2, 0, 32},
      {"the argument of -8", 1, 0, 0, -8, -2},
      {"the argument of 0", 1, 0, 5, 0, 0},
      {"the argument of 32, m = 2", 2, 0, 0, 32, 2},
      {"the argument of NaN", 1, 0, 0, kNaN, kNaN},
  };
  const auto domain = makeDomain({{-kInf, kInf}, {-kInf, kInf}});
  for (const Case& c : cases) {
    OddPowerRelation r(1, 0, c.m);
    std::vector<double> point = {c.x, c.y};
    r.computeValue(point, c.variable, *domain);
    // The exact comparison comes first because NaN fails the tolerance test; the relative
    // tolerance then allows for rounding in the root.
    EXPECT_TRUE(same(point[c.variable], c.expected) ||
                std::fabs(point[c.variable] - c.expected) <= 1e-15 * std::fabs(c.expected))
        << c.name << ": " << point[c.variable];
  }
  // The derivative is (2m + 1) x^(2m): 3 * 4 = 12 and 5 * 16 = 80.
  EXPECT_EQ(OddPowerRelation::derivative(1, -2), 12.0);
  EXPECT_EQ(OddPowerRelation::derivative(2, 2), 80.0);
}

// The residual is x^k - y, and evaluate also leaves x^k in cachedValue. For m = 2, x = -1.5: x^5 =
// -7.59375, the gradient is 5 * 5.0625 = 25.3125 and the second derivative 20 * -3.375 = -67.5.
// All inputs are exactly representable, so the comparisons are exact.
TEST(OddPowerRelationTest, EvaluateAndDerivatives) {
  struct Case {
    std::uint64_t m;
    double x, y, cached, residual, gradX, hessXX;
  };
  const std::vector<Case> cases = {
      {1, 2, 1, 8, 7, 12, 12},
      {1, -2, -8, -8, 0, 12, -12},
      {2, -1.5, 0, -7.59375, -7.59375, 25.3125, -67.5},
      {1, 0, 3, 0, -3, 0, 0},
      {3, 1, 1, 1, 0, 7, 42},
  };
  for (const Case& c : cases) {
    OddPowerRelation r(1, 0, c.m);
    const std::vector<double> point = {c.x, c.y};
    EXPECT_EQ(r.evaluate(point), c.residual) << "m " << c.m << " x " << c.x;
    EXPECT_EQ(r.cachedValue, c.cached) << "m " << c.m << " x " << c.x;
    r.computeDerivatives(point);
    EXPECT_EQ(r.gradX, c.gradX) << "m " << c.m << " x " << c.x;
    EXPECT_EQ(r.gradY, -1.0);
    EXPECT_EQ(r.hessXX, c.hessXX) << "m " << c.m << " x " << c.x;
    EXPECT_EQ(r.hessXY, 0.0);
    EXPECT_EQ(r.hessYY, 0.0);
  }
}

TEST(OddPowerRelationTest, SignsIntegralityBoundsAndLocks) {
  struct SignCase {
    std::string name;
    Var x, y;
    double xLo, xHi, yLo, yHi;
  };
  // Only the sign is carried over, not the magnitude: y in [1, 5] lifts the lower bound of x to 0,
  // although the cube root would allow 1. Sharper bounds are the job of tightenBounds.
  const std::vector<SignCase> signs = {
      {"x >= 0 raises y", {0, 2}, {-5, 5}, 0, 2, 0, 5},
      {"x <= 0 lowers y", {-2, 0}, {-5, 5}, -2, 0, -5, 0},
      {"y >= 0 raises x", {-2, 2}, {1, 5}, 0, 2, 1, 5},
      {"y <= 0 lowers x", {-2, 2}, {-5, -1}, -2, 0, -5, -1},
      {"nothing known", {-2, 2}, {-5, 5}, -2, 2, -5, 5},
  };
  for (const SignCase& c : signs) {
    const auto domain = makeDomain({c.x, c.y});
    cube().propagateSigns(*domain);
    const double got[4] = {domain->lowerBounds[0], domain->upperBounds[0], domain->lowerBounds[1],
                           domain->upperBounds[1]};
    const double expected[4] = {c.xLo, c.xHi, c.yLo, c.yHi};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], expected[k]) << c.name << ": " << boundsText(*domain);
  }

  struct IntegerCase {
    std::string name;
    Var x, y;
    bool xAfter, yAfter;
  };
  // An integer x has an integer cube. The converse holds only while y is limited to -1, 0 and 1,
  // whose roots are integers; y = 2 already has an irrational root, so a wider y says nothing
  // about x.
  const std::vector<IntegerCase> integers = {
      {"integer x", {-2, 2, true}, {-8, 8}, true, true},
      {"integer y in [-1, 1]", {-1, 1}, {-1, 1, true}, true, true},
      {"integer y beyond 1", {-2, 2}, {-8, 8, true}, false, true},
  };
  for (const IntegerCase& c : integers) {
    const auto domain = makeDomain({c.x, c.y});
    cube().inferIntegrality(*domain);
    EXPECT_EQ(domain->integer[0], c.xAfter) << c.name;
    EXPECT_EQ(domain->integer[1], c.yAfter) << c.name;
  }

  // y from x, then x from the y read on entry, both outward.
  const auto domain = makeDomain({{-2, 3}, {-1, 8}});
  {
    // Upward rounding is in force only for the tightening call; the scope ends before the results
    // are compared.
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    cube().tightenBounds(*domain);
  }
  ASSERT_TRUE(domain->consistent);
  // Cubing x in [-2, 3] gives [-8, 27], which contains [-1, 8], so y stays exactly as it was. The
  // roots of -1 and 8 then cut x to about [-1, 2], where only an outward error is accepted, since
  // an inward one could cut off a solution.
  EXPECT_EQ(domain->lowerBounds[1], -1.0) << boundsText(*domain);
  EXPECT_EQ(domain->upperBounds[1], 8.0) << boundsText(*domain);
  EXPECT_TRUE(domain->lowerBounds[0] <= -1 && domain->lowerBounds[0] >= -1 - 1e-12) << boundsText(*domain);
  EXPECT_TRUE(domain->upperBounds[0] >= 2 && domain->upperBounds[0] <= 2 + 1e-12) << boundsText(*domain);
  // x in [1, 2] forces y into [1, 8], which misses [-5, -1], so the domain must be marked
  // inconsistent.
  const auto apart = makeDomain({{1, 2}, {-5, -1}});
  cube().tightenBounds(*apart);
  EXPECT_FALSE(apart->consistent);

  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 2; ++v) model.addFloatVariable(-1, 1);
  DirectionTracker& tracker = *model.directionTracker;
  tracker.reset();
  // The curve is increasing, so a downward lock on y becomes the same lock on x. Because the code
  // of x changes, variable 0 is also queued.
  tracker.codes = {DirectionTracker::kNoLock, DirectionTracker::kLockedDown};
  cube().propagateLocks(tracker, 0);
  EXPECT_EQ(tracker.codes, (std::vector<std::uint16_t>{DirectionTracker::kLockedDown, DirectionTracker::kLockedDown}));
  EXPECT_EQ(tracker.queue, (std::deque<std::uint64_t>{0}));
}

// Builds expected rows with the setters of Relax2, which lets expectRows compare coefficients
// exactly. Lower case kinds are tangents at (a, fa) with slope b and ignore fb; upper case kinds
// are secants through (a, fa) and (b, fb).
Relax2 makeRow(char kind, double a, double fa, double b, double fb) {
  Relax2 r;
  r.firstVar = 0;
  r.secondVar = 1;
  switch (kind) {
    case 'u':  // tangent under at a with slope b
      r.setTangentUnder(a, fa, b);
      break;
    case 'o':
      r.setTangentOver(a, fa, b);
      break;
    case 'U':
      r.setSecantUnder(a, fa, b, fb);
      break;
    default:
      r.setSecantOver(a, fa, b, fb);
      break;
  }
  return r;
}

void expectRows(const RelaxationRowLists& lists, const std::vector<Relax2>& expected, const std::string& name) {
  // A size mismatch leaves this function at once, so the loop cannot index past the end of the
  // list.
  ASSERT_EQ(lists.boundRelax2.size(), expected.size()) << name;
  EXPECT_EQ(lists.boundRelax2Count, expected.size()) << name;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const Relax2& row = lists.boundRelax2[k];
    // The variables are checked even where the expected row is empty: an unused row keeps its
    // variable indices and has default coefficients.
    EXPECT_EQ(row.firstVar, 0u) << name << " row " << k;
    EXPECT_EQ(row.secondVar, 1u) << name << " row " << k;
    EXPECT_EQ(row.firstCoef, expected[k].firstCoef) << name << " row " << k;
    EXPECT_EQ(row.secondCoef, expected[k].secondCoef) << name << " row " << k;
    EXPECT_EQ(row.constant, expected[k].constant) << name << " row " << k;
  }
}

TEST(OddPowerRelationTest, RelaxationRowsByCase) {
  NlpParameters parameters;
  parameters.convexityCuts = 1;
  const Relax2 empty;
  struct Case {
    std::string name;
    std::uint64_t m;
    Var x;
    bool tangents;
    std::vector<Relax2> rows;
  };
  // On [-2, 2] the touching points are -0.5 * -2 = 1 and -0.5 * 2 = -1, both inside, so each side
  // gets an end tangent and a secant to its touching point. That secant, from (-2, -8) to (1, 1),
  // has slope 3 and is therefore also the tangent at 1. If a touching point falls outside the
  // range, the secant over the whole range replaces it.
  const std::vector<Case> cases = {
      {"both touching points inside", 1, {-2, 2}, true,
       {makeRow('u', 2, 8, 12, 0), makeRow('U', -2, -8, 1, 1), makeRow('o', -2, -8, 12, 0),
        makeRow('O', -1, -1, 2, 8)}},
      // rU = -0.25, rL = 1 >= U: tangents over at L and (L + q) / 2.
      {"the concave part dominates", 1, {-2, 0.5}, true,
       {makeRow('o', -2, -8, 12, 0), makeRow('o', -1.125, -1.423828125, 3.796875, 0),
        makeRow('O', -0.25, -0.015625, 0.5, 0.125), makeRow('U', -2, -8, 0.5, 0.125)}},
      // rU = -1 <= L: tangents under at (q + U) / 2 and U, q = rL = 0.25.
      {"the convex part dominates", 1, {-0.5, 2}, true,
       {makeRow('U', -0.5, -0.125, 0.25, 0.015625), makeRow('u', 1.125, 1.423828125, 3.796875, 0),
        makeRow('u', 2, 8, 12, 0), makeRow('O', -0.5, -0.125, 2, 8)}},
      {"a thin range", 1, {1, 1 + 1e-9}, true, {empty, empty, empty, empty}},
      {"no ratio for m = 63", 63, {-2, 2}, true, {empty, empty, empty, empty}},
      {"no tangents asked: no rows", 1, {-2, 2}, false, {}},
  };
  for (const Case& c : cases) {
    OddPowerRelation r(1, 0, c.m);
    const auto domain = makeDomain({c.x, {-kInf, kInf}});
    RelaxationRowLists lists(&parameters);
    // Without tangent rows the list stays empty, whereas a range or m that allows no line still
    // yields four empty rows.
    lists.tangentRows = c.tangents;
    r.reserveRelaxation(lists, *domain);
    r.addRelaxationRows(lists, *domain);
    r.addBoundRelaxationRows(lists, *domain);
    expectRows(lists, c.rows, c.name);
  }
}

TEST(OddPowerRelationTest, Envelopes) {
  struct Case {
    std::string name;
    std::uint64_t m;
    double lo, hi;
    OddPowerEnvelope under, over;
  };
  // Each envelope is {breakpoint, slope, intercept}. The underestimator is the line up to its
  // breakpoint and the curve after it; the overestimator is the curve first and the line after. An
  // infinite breakpoint makes the line span the range: on [-2, 0.5] the secant has slope 8.125 /
  // 2.5 = 3.25. A NaN breakpoint marks a line not to be used, even where slope and intercept are
  // filled in.
  const std::vector<Case> cases = {
      {"across 0, both touching points inside", 1, -2, 2, {1, 3, -2}, {-1, 3, 2}},
      {"convex range", 1, 1, 2, {1, 3, -2}, {-kInf, 7, -6}},
      {"concave range", 1, -2, -1, {kInf, 7, 6}, {-1, 3, 2}},
      {"the under touching point beyond U", 1, -2, 0.5, {kInf, 3.25, -1.5}, {-0.25, 0.1875, 0.03125}},
      {"the over touching point below L", 1, -0.5, 2, {0.25, 0.1875, -0.03125}, {-kInf, 3.25, 1.5}},
      {"a thin range", 1, 1, 1, {kNaN, 0, 0}, {kNaN, 0, 0}},
      {"no ratio for m = 0", 0, -1, 1, {kNaN, 0, 0}, {kNaN, 0, 0}},
      {"too steep", 1, 1e8, 2e8, {kNaN, 3e16, -2e24}, {kNaN, 7e16, -6e24}},
      // The secant from -inf is undefined; the tangent at r U stays usable.
      {"an infinite lower bound", 1, -kInf, 2, {kNaN, kNaN, kNaN}, {-1, 3, 2}},
  };
  for (const Case& c : cases) {
    OddPowerRelation r(1, 0, c.m);
    OddPowerEnvelope under, over;
    r.computeEnvelopes(under, over, {c.lo, 0}, {c.hi, 0});
    EXPECT_TRUE(same(under.breakpoint, c.under.breakpoint)) << c.name << ": " << under.breakpoint;
    EXPECT_TRUE(same(over.breakpoint, c.over.breakpoint)) << c.name << ": " << over.breakpoint;
    // NaN with slope 0 in the table stands for no line on either side, so the coefficients are not
    // compared.
    if (std::isnan(c.under.breakpoint) && c.under.slope == 0) continue;
    // NaN never compares equal, so an undefined under line is skipped while the over line is still
    // checked.
    if (!std::isnan(c.under.slope)) {
      EXPECT_DOUBLE_EQ(under.slope, c.under.slope) << c.name;
      EXPECT_DOUBLE_EQ(under.intercept, c.under.intercept) << c.name;
    }
    EXPECT_DOUBLE_EQ(over.slope, c.over.slope) << c.name;
    EXPECT_DOUBLE_EQ(over.intercept, c.over.intercept) << c.name;
  }
}

// The envelopes enclose the curve: over random ranges (fixed seed) the
// underestimator stays below x^k and the overestimator above it at random
// points of the range, and each line meets the curve at its breakpoint.
TEST(OddPowerRelationTest, EnvelopesEncloseTheCurve) {
  std::mt19937_64 rng(8086);
  const auto draw = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  std::uint64_t checked = 0;
  // 62 is the largest m with a ratio, which covers the steepest curves.
  for (const std::uint64_t m : {1, 2, 5, 62}) {
    const double k = 2.0 * static_cast<double>(m) + 1;
    const auto f = [k](double x) { return (x < 0 ? -1.0 : 1.0) * std::pow(std::fabs(x), k); };
    for (int b = 0; b < 400; ++b) {
      double L = draw(-2, 2), U = draw(-2, 2);
      if (L > U) std::swap(L, U);
      OddPowerRelation r(1, 0, m);
      OddPowerEnvelope under, over;
      r.computeEnvelopes(under, over, {L, 0}, {U, 0});
      std::ostringstream where;
      where.precision(17);
      where << "m = " << m << " over [" << L << ", " << U << "]";
      // A NaN breakpoint (a thin range, a line too steep) is not to be used.
      const bool useUnder = !std::isnan(under.breakpoint), useOver = !std::isnan(over.breakpoint);
      // The curve is increasing, so its largest magnitude on the range sits at an end; the
      // tolerance scales with it but never drops below that for 1.
      const double scale = std::max({1.0, std::fabs(f(L)), std::fabs(f(U))});
      for (const OddPowerEnvelope* e : {&under, &over}) {
        // Infinite breakpoints belong to lines spanning the range and have no touching point to
        // test.
        if (std::isfinite(e->breakpoint)) {
          EXPECT_NEAR(e->slope * e->breakpoint + e->intercept, f(e->breakpoint), 1e-12 * scale) << where.str();
        }
      }
      for (int i = 0; i < 200; ++i) {
        const double x = draw(L, U);
        const double low = x <= under.breakpoint ? under.slope * x + under.intercept : f(x);
        const double high = x <= over.breakpoint ? f(x) : over.slope * x + over.intercept;
        checked += useUnder + useOver;
        if (useUnder) {
          ASSERT_LE(low, f(x) + 1e-12 * scale) << where.str() << " at " << x;
        }
        if (useOver) {
          ASSERT_GE(high, f(x) - 1e-12 * scale) << where.str() << " at " << x;
        }
      }
    }
  }
  // At most 4 * 400 * 200 * 2 = 640000 checks are possible. The floor keeps the test from passing
  // merely because most envelopes came back as NaN.
  EXPECT_GT(checked, 500000u);
}

// The amount booked is the residual divided by the gradient length, an estimate of the distance to
// the curve. At (1, 2) the residual is 1 - 2 = -1 and the gradient (3, -1), giving 1 / sqrt(10)
// for both variables; a point on the curve books 0.
TEST(OddPowerRelationTest, ViolationBookedOnBothVariables) {
  BranchingStatistics statistics(2);
  cube().recordViolation(statistics, {1, 2});
  EXPECT_DOUBLE_EQ(statistics.violationSum[0], 1 / std::sqrt(10.0));
  EXPECT_DOUBLE_EQ(statistics.violationSum[1], 1 / std::sqrt(10.0));
  BranchingStatistics onCurve(2);
  cube().recordViolation(onCurve, {-2, -8});
  EXPECT_EQ(onCurve.violationSum[0], 0.0);
  EXPECT_EQ(onCurve.maxViolation[1], 0.0);
}

}  // namespace odd_power_relation_test
}  // namespace vorlan
