/*
 * Checks the relation x1 = cos, sin or tan of x0 from both sides: values, inverses and
 * derivatives, and the linear rows, bound changes and lock codes a solver derives from it. Tests
 * with a table of cases build a relation for each entry and compare its answer with numbers worked
 * out by hand, while the random tests use fixed seeds and compare with brute force or with the
 * curve itself. The envelope tests share one helper that runs the relaxation calls in order and
 * hands back four rows, each read as firstCoef * x0 + secondCoef * x1 + constant <= 0.
 */
#include "nonlinear/factored/relations/TrigoRelation.h"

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

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

#include "../RelationTestSupport.h"

namespace vorlan {
namespace trigo_relation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr std::int16_t kCos = TrigoRelation::kCos;
constexpr std::int16_t kSin = TrigoRelation::kSin;
constexpr std::int16_t kTan = TrigoRelation::kTan;

const char* kindName(std::int16_t kind) { return kind == kCos ? "cos" : kind == kSin ? "sin" : kind == kTan ? "tan" : "?"; }

// Any kind other than cosine and sine falls through to the tangent, so callers must pass one of
// the three known kinds. The tables with unknown kinds do not use this function.
double f(std::int16_t kind, double x) {
  return kind == kCos ? std::cos(x) : kind == kSin ? std::sin(x) : std::tan(x);
}

// Variables x0 (the argument) and x1 (the result).
std::unique_ptr<FactoredDomain> makeDomain(double xLo, double xHi, double yLo, double yHi) {
  auto d = std::make_unique<FactoredDomain>();
  d->lowerBounds = {xLo, yLo};
  d->upperBounds = {xHi, yHi};
  d->integer = {false, false};
  d->nonzero = {false, false};
  return d;
}

using relation_test_support::boundsText;
using relation_test_support::same;

// The answer must solve f(x) = y, lying in [lower, upper] if possible and otherwise on a nearby
// branch. A y without a solution (2 for the sine) or a NaN y gives 0, while an unknown kind gives
// NaN.
TEST(TrigoRelationTest, InverseValue) {
  struct Case {
    double y;
    std::int16_t kind;
    double lower, upper, expected;
  };
  // For y = 0.5 on [2, 3], asin gives 0.524, which is outside, so the second family is used: pi -
  // 0.524 = 2.618. For the cosine of 0.25 on [10, inf), both 11.25 and 13.88 lie inside, and the
  // expected one is 13.88, from the +acos family, not the solution closest to the lower end.
  const std::vector<Case> cases = {
      {0.5, kSin, 2, 3, kPi - std::asin(0.5)},
      {1, kCos, -1, 1, 0},
      // No solution inside: pi lies 0.27 periods below, 2 pi 0.41 above.
      {0, kTan, 4, 5, kPi},
      {1, kTan, 3, 5, std::atan(1.0) + kPi},
      {0, kTan, -5, -3, -kPi},
      {2, kTan, -kInf, kInf, std::atan(2.0)},
      {0.5, kSin, -7, -5, std::asin(0.5) - 2 * kPi},
      {0.5, kSin, 5, 7, std::asin(0.5) + 2 * kPi},
      {0.5, kCos, -2, -0.5, -std::acos(0.5)},
      // Outside on both families: family A below wins the tie.
      {1, kSin, 2, 3, kPi / 2},
      {0.25, kCos, 10, kInf, std::acos(0.25) + 2 * kPi * 2},
      {2, kSin, 0, 1, 0},
      {kNaN, kCos, 0, 1, 0},
      {kNaN, kTan, 0, 1, 0},
      {0.5, 7, 0, 1, kNaN},
  };
  for (const Case& c : cases) {
    const double x = TrigoRelation::inverseValue(c.y, c.kind, c.lower, c.upper);
    // NaN needs its own path because EXPECT_NEAR fails whenever an operand is NaN. Answers of 0 go
    // the same way, so they get no 1e-12 tolerance.
    if (std::isnan(c.expected) || c.expected == 0) {
      EXPECT_TRUE(same(x, c.expected)) << kindName(c.kind) << " y = " << c.y << ": " << x;
    } else {
      EXPECT_NEAR(x, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected)))
          << kindName(c.kind) << " y = " << c.y << " in [" << c.lower << ", " << c.upper << "]";
    }
  }
}

// Random values and intervals: the answer solves f(x) = y, and lies inside
// the interval whenever one of the solutions enumerated by brute force does.
TEST(TrigoRelationTest, InverseValueOracle) {
  std::mt19937_64 rng(31337);
  std::uniform_real_distribution<double> unit(-1, 1);
  int inside = 0;
  for (int t = 0; t < 20000; ++t) {
    // The kinds are drawn as the numbers 0, 1 and 2. The three constants must hold exactly these
    // values, in some order, or a kind would go untested.
    const std::int16_t kind = static_cast<std::int16_t>(t % 3);
    // Sine and cosine reach only [-1, 1], so y stays there and a solution always exists. The
    // tangent reaches every value and gets y from [-5, 5].
    const double y = kind == kTan ? 5 * unit(rng) : unit(rng);
    // The interval is at most 4 wide, less than the period 2 pi of sine and cosine, so some draws
    // hold no solution and exercise the fallback outside the interval.
    double lower = 12 * unit(rng), upper = lower + 4 * std::fabs(unit(rng));
    const double x = TrigoRelation::inverseValue(y, kind, lower, upper);
    std::ostringstream instance;
    instance.precision(17);
    instance << kindName(kind) << " y = " << y << " in [" << lower << ", " << upper << "]: x = " << x;
    // This must hold even when no solution lies inside the interval: the fallback has to be a true
    // solution, not a clamped end.
    ASSERT_NEAR(f(kind, x), y, 1e-9 * std::max(1.0, std::fabs(y))) << instance.str();
    bool exists = false;
    // The intervals stay within [-12, 16], and ten periods either way reach beyond 28 even for the
    // tangent with its period pi, so no solution inside can be missed.
    for (int k = -10; k <= 10 && !exists; ++k) {
      double candidates[2];
      if (kind == kTan) {
        candidates[0] = candidates[1] = std::atan(y) + k * kPi;
      } else if (kind == kSin) {
        candidates[0] = std::asin(y) + 2 * k * kPi;
        candidates[1] = kPi - std::asin(y) + 2 * k * kPi;
      } else {
        candidates[0] = std::acos(y) + 2 * k * kPi;
        candidates[1] = -std::acos(y) + 2 * k * kPi;
      }
      // A candidate counts only if it is more than 1e-9 inside. One that sits on an end could fall
      // on either side through rounding, and the check on x below would then demand too much.
      for (const double s : candidates) exists = exists || (lower + 1e-9 < s && s < upper - 1e-9);
    }
    if (exists) {
      ++inside;
      ASSERT_TRUE(lower - 1e-12 <= x && x <= upper + 1e-12) << instance.str();
    }
  }
  // Without this count the test could pass while the interval check hardly ever ran.
  EXPECT_GT(inside, 5000);
}

// The answer is the first inflection at or after t: multiples of pi for the sine, pi/2 plus
// multiples of pi for the cosine. A t that is itself an inflection is returned, so the cosine at
// pi/2 stays there, while t = 2 moves on to 3 pi/2 = 4.71. Tangent and unknown kinds give 0.
TEST(TrigoRelationTest, NextInflection) {
  struct Case {
    std::int16_t kind;
    double t, expected;
  };
  // In the last two entries t is NaN or far beyond the range of a 64-bit integer, and the expected
  // multiple of pi is then the smallest 64-bit integer.
  const std::vector<Case> cases = {
      {kSin, 0, 0},
      {kSin, 0.1, kPi},
      {kSin, -0.1, 0},
      {kSin, kPi - 1e-7, kPi},
      {kSin, -3 * kPi - 0.5, -3 * kPi},
      {kCos, 0, kPi / 2},
      {kCos, kPi / 2, kPi / 2},
      {kCos, 2, kPi + kPi / 2},
      {kTan, 1, 0},
      {5, 1, 0},
      {kSin, kNaN, static_cast<double>(std::numeric_limits<std::int64_t>::min()) * kPi},
      {kCos, 1e300, static_cast<double>(std::numeric_limits<std::int64_t>::min()) * kPi + kPi / 2},
  };
  for (const Case& c : cases) {
    const TrigoRelation relation(1, 0, c.kind);
    EXPECT_NEAR(relation.nextInflection(c.t), c.expected, 1e-15 * std::max(1.0, std::fabs(c.expected)))
        << kindName(c.kind) << " at " << c.t;
  }
}

// Looks for t in [lo, hi] whose tangent line passes through the curve's point at the anchor a.
// Such a line starts at the end of an interval and touches the curve further on, as an envelope
// needs.
TEST(TrigoRelationTest, FindTangentPoint) {
  struct Case {
    std::int16_t kind;
    double a, lo, hi;
  };
  const std::vector<Case> cases = {
      {kSin, 0.3, 0.3 + kPi / 2, 0.3 + 1.5 * kPi},
      {kSin, 2.0, 2.0 + kPi, 2.0 + 2 * kPi},
      {kCos, -1.0, -1.0 + kPi / 2, -1.0 + 1.5 * kPi},
      {kCos, 4.0, 4.0 + kPi, 4.0 + 2 * kPi},
      {kTan, -1.2, -1.1, 1.5},
  };
  for (const Case& c : cases) {
    const TrigoRelation relation(1, 0, c.kind);
    const double t = relation.findTangentPoint(c.a, c.lo, c.hi);
    const double slope = c.kind == kCos ? -std::sin(t) : c.kind == kSin ? std::cos(t) : 1 + std::tan(t) * std::tan(t);
    EXPECT_TRUE(c.lo <= t && t <= c.hi) << kindName(c.kind) << " a = " << c.a << ": t = " << t;
    // The tangent at t, evaluated at a, must give f(a). This tests the defining equation, so no
    // tangent points have to be tabulated.
    EXPECT_NEAR((c.a - t) * slope + f(c.kind, t), f(c.kind, c.a), 1e-10)
        << kindName(c.kind) << " a = " << c.a << ": t = " << t;
  }
  // The calls below cannot bisect, and each falls back to the third argument: 2.0 for the empty
  // and the reversed bracket, 0.5 without a sign change, and NaN when that end is itself NaN.
  const TrigoRelation sine(1, 0, kSin);
  EXPECT_EQ(sine.findTangentPoint(0.3, 2.0, 2.0), 2.0);
  EXPECT_EQ(sine.findTangentPoint(0.3, 3.0, 2.0), 2.0);
  // Both ends on the same side of the anchor's value: no bracket.
  EXPECT_EQ(sine.findTangentPoint(0.3, 0.4, 0.5), 0.5);
  // A NaN end returns at once instead of bisecting forever.
  EXPECT_TRUE(std::isnan(sine.findTangentPoint(0.3, 2.0, kNaN)));
  EXPECT_EQ(sine.findTangentPoint(kNaN, 2.0, 3.0), 3.0);
}

// Empty rows are checked here too, so a row with zero coefficients must still name variables 0 and
// 1. A NaN coefficient fails, because EXPECT_NEAR never accepts NaN.
void expectRow(const Relax2& row, double c1, double c2, double c0, const std::string& what) {
  EXPECT_EQ(row.firstVar, 0u) << what;
  EXPECT_EQ(row.secondVar, 1u) << what;
  EXPECT_NEAR(row.firstCoef, c1, 1e-15) << what;
  EXPECT_NEAR(row.secondCoef, c2, 1e-15) << what;
  EXPECT_NEAR(row.constant, c0, 1e-15) << what;
}

// Returns the four rows for x0 in [lo, hi]. Rows 0 and 1 are anchored at lo, rows 2 and 3 at hi,
// and several tests rely on this order. The result is a copy, so it outlives the local row lists.
std::vector<Relax2> boundRows(std::int16_t kind, double lo, double hi) {
  NlpParameters parameters;
  // x1 is left free, so the rows can depend only on the interval of x0.
  const auto d = makeDomain(lo, hi, -kInf, kInf);
  RelaxationRowLists rows(&parameters);
  TrigoRelation relation(1, 0, kind);
  // Space is reserved before any row is added, and the static rows come before the bound rows.
  // Keep this order when changing the helper.
  relation.reserveRelaxation(rows, *d);
  relation.addRelaxationRows(rows, *d);
  relation.addBoundRelaxationRows(rows, *d);
  // The relation has no static rows, and its four bound slots are there even when nothing useful
  // can be written. Callers may therefore index rows 0 to 3 without checking the size.
  EXPECT_EQ(rows.staticRelax2.size(), 0u);
  EXPECT_EQ(rows.boundRelax2.size(), 4u);
  EXPECT_EQ(rows.boundRelax2Count, 4u);
  return rows.boundRelax2;
}

TEST(TrigoRelationTest, EmptyRows) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double lo, hi;
  };
  // An empty row reads 0 <= 0 and cuts off nothing. The anchor limit 1 / 1.5e-8 is about 6.7e7,
  // and both ends near -1e9 exceed it. One NaN end empties all four rows, whereas one infinite end
  // empties only the two anchored there.
  const std::vector<Case> cases = {
      {"tan", kTan, 0, 1},
      {"tan, wide", kTan, -10, 10},
      {"sin over [1, 1 + 1e-9]", kSin, 1, 1 + 1e-9},
      {"cos with x fixed", kCos, 2, 2},
      {"cos anchored beyond 1 / 1.5e-8", kCos, -1e9, -1e9 + 10},
      {"an unknown kind", 9, 0, 1},
      {"sin with a NaN lower bound", kSin, kNaN, 1},
      {"cos with a NaN upper bound", kCos, 0, kNaN},
  };
  for (const Case& c : cases) {
    const std::vector<Relax2> rows = boundRows(c.kind, c.lo, c.hi);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      expectRow(rows[k], 0, 0, 0, c.name + ", row " + std::to_string(k));
      EXPECT_TRUE(rows[k].isEmpty()) << c.name;
    }
  }
}

// sin over [0, pi/2]: y >= 2x/pi and y <= x anchored at 0; mirrored
// (anchored at -pi/2), y <= 1 + cos(pi/2) x and again y >= 2x/pi.
TEST(TrigoRelationTest, SineRowsOverAQuarterPeriod) {
  const double half = kPi / 2;
  // Row 0 reads 2x/pi - y <= 0, the chord from below; row 1 reads y - x <= 0, the tangent at 0.
  // For the upper end the curve is mirrored, and since sin(-u) = -sin(u) this swaps under and
  // over, so row 2 is the upper one.
  const std::vector<Relax2> rows = boundRows(kSin, 0, half);
  expectRow(rows[0], 1 / half, -1, 0, "under, anchored at 0");
  expectRow(rows[1], -1, 1, 0, "over, anchored at 0");
  // The slope is the cosine of the rounded pi/2, about 6e-17 and not exactly 0, so this row is
  // practically y <= 1.
  expectRow(rows[2], -std::cos(-half), 1, -1, "over, anchored at pi/2");
  expectRow(rows[3], 1 / half, -1, 0, "under, anchored at pi/2");
}

// Every row holds on a dense grid of [lo, hi], and the four rows are not all
// empty.
TEST(TrigoRelationTest, EnvelopeRowsHoldOverTheirInterval) {
  struct Case {
    std::int16_t kind;
    double lo, hi;
  };
  // The intervals cover a single bend, inflections inside or just past an end, exactly one and two
  // periods, many periods, a width of only 1e-5, and arguments in the thousands.
  const std::vector<Case> cases = {
      {kCos, -1, 2},        {kCos, 0, 10},          {kCos, -20, -3},     {kCos, 1.5, 1.7},
      {kCos, -kPi / 2, 0},  {kCos, 3, 3 + 2 * kPi}, {kSin, 2, 2.5},      {kSin, -100, 100},
      {kSin, kPi - 1e-9, 4}, {kSin, 4, 5.5},        {kSin, -0.2, 0.2},   {kSin, 1e-3, 1e-3 + 1e-5},
      {kSin, 7, 9},         {kCos, 5000, 5003},     {kSin, -2.5, -2.2},  {kCos, 0.5, 0.5 + 4 * kPi},
  };
  for (const Case& c : cases) {
    const std::vector<Relax2> rows = boundRows(c.kind, c.lo, c.hi);
    int written = 0;
    // All four rows must be written here; an empty row would pass the inequality below without
    // proving anything.
    for (const Relax2& row : rows) written += !row.isEmpty();
    EXPECT_EQ(written, 4) << kindName(c.kind) << " over [" << c.lo << ", " << c.hi << "]";
    double worst = -kInf;
    for (int i = 0; i <= 20000; ++i) {
      const double x = c.lo + (c.hi - c.lo) * i / 20000.0;
      const double y = f(c.kind, x);
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const Relax2& row = rows[k];
        const double value = row.firstCoef * x + row.secondCoef * y + row.constant;
        // The tolerance grows with the terms of the row. Near x = 5000, slope times x and the
        // constant can both be in the thousands and nearly cancel, so the rounding error is far
        // larger than that of y alone.
        const double magnitude = std::max({1.0, std::fabs(row.firstCoef * x), std::fabs(row.constant)});
        worst = std::max(worst, value / magnitude);
        ASSERT_LE(value, 1e-9 * magnitude) << kindName(c.kind) << " over [" << c.lo << ", " << c.hi << "], row "
                                            << k << " at x = " << x;
      }
    }
    // Some row touches the curve.
    EXPECT_GT(worst, -1e-6) << kindName(c.kind) << " over [" << c.lo << ", " << c.hi << "]";
  }
}

// Random intervals of every width from 1e-6 to 40 periods' worth, anchors
// in every part of the period: each row holds on a grid of the interval
// with its ends.
TEST(TrigoRelationTest, EnvelopeRowsOracle) {
  std::mt19937_64 rng(8675309);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int t = 0; t < 3000; ++t) {
    const std::int16_t kind = t % 2 == 0 ? kCos : kSin;
    const double lo = -30 + 60 * unit(rng);
    // The exponent is uniform, so every decade of widths gets the same share. It ends at 2.4, and
    // 10^2.4 is about 251, or 40 times 2 pi.
    const double hi = lo + std::pow(10.0, -6 + 8.4 * unit(rng));
    const std::vector<Relax2> rows = boundRows(kind, lo, hi);
    for (int i = 0; i <= 2000; ++i) {
      // lo + (hi - lo) may round to a number other than hi, so the last point is hi itself, where
      // two of the rows are anchored.
      const double x = i == 2000 ? hi : lo + (hi - lo) * i / 2000.0;
      const double y = f(kind, x);
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const Relax2& row = rows[k];
        const double value = row.firstCoef * x + row.secondCoef * y + row.constant;
        const double magnitude = std::max({1.0, std::fabs(row.firstCoef * x), std::fabs(row.constant)});
        ASSERT_LE(value, 1e-9 * magnitude) << std::setprecision(17) << kindName(kind) << " over [" << lo << ", "
                                            << hi << "], row " << k << " at x = " << x;
      }
    }
  }
}

// With one infinite end only the rows anchored at the finite end are
// written, and they hold on the whole half-line (checked on 60 units).
TEST(TrigoRelationTest, EnvelopeRowsOverAHalfLine) {
  struct Case {
    std::int16_t kind;
    double lo, hi;
  };
  const std::vector<Case> cases = {
      {kSin, 0.3, kInf}, {kCos, 2, kInf}, {kSin, -kInf, -1}, {kCos, -kInf, 4}, {kSin, 3.5, kInf}, {kCos, -kInf, -6},
  };
  for (const Case& c : cases) {
    const std::vector<Relax2> rows = boundRows(c.kind, c.lo, c.hi);
    // Each case has exactly one finite end, so testing lo is enough to know where the rows are
    // anchored.
    const bool fromBelow = std::isfinite(c.lo);
    for (std::size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(rows[k].isEmpty(), fromBelow ? k >= 2 : k < 2) << kindName(c.kind) << ", row " << k;
    }
    for (int i = 0; i <= 60000; ++i) {
      // Steps of 0.001 walk away from the finite end for 60 units, about 9.5 periods. Empty rows
      // evaluate to 0 and pass, so they need no special treatment.
      const double x = fromBelow ? c.lo + i / 1000.0 : c.hi - i / 1000.0;
      const double y = f(c.kind, x);
      for (std::size_t k = 0; k < rows.size(); ++k) {
        const Relax2& row = rows[k];
        const double value = row.firstCoef * x + row.secondCoef * y + row.constant;
        const double magnitude = std::max({1.0, std::fabs(row.firstCoef * x), std::fabs(row.constant)});
        ASSERT_LE(value, 1e-9 * magnitude) << kindName(c.kind) << " over [" << c.lo << ", " << c.hi << "], row "
                                            << k << " at x = " << x;
      }
    }
  }
}

// Sine and cosine cut the bounds of x1 to [-1, 1], so [0.2, 7] becomes [0.2, 1]; the tangent
// changes nothing. NaN bounds stay NaN, and the interval of x0 plays no part.
TEST(TrigoRelationTest, PropagateSigns) {
  struct Case {
    std::int16_t kind;
    double lo, hi, expectedLo, expectedHi;
  };
  const std::vector<Case> cases = {
      {kCos, -3, 0.5, -1, 0.5}, {kSin, -3, 0.5, -1, 0.5}, {kTan, -3, 0.5, -3, 0.5},
      {kSin, 0.2, 7, 0.2, 1},   {kCos, kNaN, kNaN, kNaN, kNaN}, {kSin, -kInf, kInf, -1, 1},
  };
  for (const Case& c : cases) {
    const auto d = makeDomain(-5, 5, c.lo, c.hi);
    TrigoRelation(1, 0, c.kind).propagateSigns(*d);
    EXPECT_TRUE(same(d->lowerBounds[1], c.expectedLo) && same(d->upperBounds[1], c.expectedHi))
        << kindName(c.kind) << ": " << boundsText(*d);
    EXPECT_EQ(d->lowerBounds[0], -5.0);
  }
}

// Bounds flow both ways: x1 is cut to the values reached over x0, and x0 to the arguments that can
// give x1. With x0 in [0, 3] and x1 >= 0.5, the sine leaves x0 in [0.524, 2.618] and x1 in [0.5,
// 1].
TEST(TrigoRelationTest, TightenBounds) {
  const double s6 = std::asin(0.5), c3 = std::acos(0.5);
  struct Case {
    std::string name;
    std::int16_t kind;
    double xLo, xHi, yLo, yHi;
    // Expected bounds within `slack` outward (and never inward).
    double exLo, exHi, eyLo, eyHi;
    bool consistent = true;
  };
  // The tangent passes bounds only from x0 to x1, and only without a pole inside; pi/2 lies in [1,
  // 2], so that entry keeps x1. In the last entry the cosine over [0, 1] never drops below 0.54,
  // so x1 <= 0.2 is a contradiction.
  const std::vector<Case> cases = {
      {"sin: x through y >= 0.5", kSin, 0, 3, 0.5, 2, s6, kPi - s6, 0.5, 1},
      {"sin: y through x", kSin, 0.5, 1, -kInf, kInf, 0.5, 1, std::sin(0.5), std::sin(1.0)},
      {"cos: x through y >= 0.5", kCos, 0, 3, 0.5, 2, 0, c3, 0.5, 1},
      {"cos: y through x across its maximum", kCos, -1, 2, -kInf, kInf, -1, 2, std::cos(2.0), 1},
      {"cos: y through x across its minimum", kCos, 3, 3.5, -kInf, kInf, 3, 3.5, -1, std::cos(3.5)},
      {"tan: y through x", kTan, -1, 1, -kInf, kInf, -1, 1, std::tan(-1.0), std::tan(1.0)},
      {"tan: a pole inside keeps y", kTan, 1, 2, -5, 5, 1, 2, -5, 5},
      {"tan: y never narrows x", kTan, -1, 1, 0, 0.5, -1, 1, 0, 0.5},
      {"sin: NaN bound of x tightens nothing", kSin, kNaN, 1, -3, 3, kNaN, 1, -1, 1},
      {"cos: NaN bounds of y count as free", kCos, 0, 1, kNaN, kNaN, 0, 1, kNaN, kNaN},
      {"sin: y above 1", kSin, -10, 10, 1.5, 3, 0, 0, 0, 0, false},
      {"cos: y out of reach of x", kCos, 0, 1, -1, 0.2, 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const auto d = makeDomain(c.xLo, c.xHi, c.yLo, c.yHi);
    {
      // The relation is called with upward rounding in force. The inner braces end the guard
      // before the checks, which do their own arithmetic.
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      TrigoRelation(1, 0, c.kind).tightenBounds(*d);
    }
    ASSERT_EQ(d->consistent, c.consistent) << c.name << ": " << boundsText(*d);
    // After a contradiction the bounds carry no meaning, and the zeros in those table entries are
    // never compared.
    if (!c.consistent) continue;
    const double expected[4] = {c.exLo, c.exHi, c.eyLo, c.eyHi};
    const double actual[4] = {d->lowerBounds[0], d->upperBounds[0], d->lowerBounds[1], d->upperBounds[1]};
    for (int k = 0; k < 4; ++k) {
      if (std::isnan(expected[k])) {
        EXPECT_TRUE(std::isnan(actual[k])) << c.name << ": " << boundsText(*d);
        continue;
      }
      // Lower ends at or below the exact value, upper ends at or above it,
      // each within 1e-7.
      const double outward = k % 2 == 0 ? expected[k] - actual[k] : actual[k] - expected[k];
      // A bound even slightly inside the exact value fails, because it would cut off feasible
      // points. Being up to 1e-7 too wide only costs precision.
      EXPECT_TRUE(outward >= 0 && outward <= 1e-7) << c.name << ", end " << k << ": " << boundsText(*d);
    }
  }
}

// y's bounds beyond the range of the sine by less than the domain's
// tolerance: y becomes a point, x the points where the sine is 1.
TEST(TrigoRelationTest, BoundsJustAboveTheRangeOfTheSine) {
  // The lower bound of x1 exceeds 1 by only 1e-12 and must be accepted, while the table above
  // expects 1.5 to be a contradiction.
  const auto d = makeDomain(0, 3, 1 + 1e-12, 2);
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    TrigoRelation(1, 0, kSin).tightenBounds(*d);
  }
  ASSERT_TRUE(d->consistent) << boundsText(*d);
  // Near its maximum the sine is flat, sin(pi/2 + d) being about 1 - d * d / 2, so an error of
  // 1e-16 in x1 already moves x0 by about 1.4e-8. Hence the wide tolerance here and the exact
  // comparison for x1.
  EXPECT_NEAR(d->lowerBounds[0], kPi / 2, 1e-6) << boundsText(*d);
  EXPECT_NEAR(d->upperBounds[0], kPi / 2, 1e-6) << boundsText(*d);
  EXPECT_EQ(d->lowerBounds[1], d->upperBounds[1]) << boundsText(*d);
}

// On an increasing piece x1 takes over the code of x0; on a decreasing one 0 and 1 are swapped, so
// code 1 of x0 gives 0. Where the function is not monotone, or a bound is NaN, both variables end
// at 3. The queue lists the variables whose code changed, x1 first.
TEST(TrigoRelationTest, LockPropagation) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double lo, hi;
    std::vector<std::uint16_t> before, after;
    std::deque<std::uint64_t> queue;
  };
  const std::vector<Case> cases = {
      {"cos decreasing", kCos, 0.5, 2.5, {1, 2}, {1, 0}, {1}},
      {"cos increasing", kCos, -2, -0.5, {1, 2}, {1, 1}, {1}},
      {"cos across its maximum", kCos, -1, 1, {2, 2}, {3, 3}, {1, 0}},
      {"sin increasing", kSin, -1, 1, {0, 2}, {0, 0}, {1}},
      {"sin decreasing", kSin, 2, 4, {0, 2}, {0, 1}, {1}},
      {"sin over a period", kSin, 0, 7, {2, 2}, {3, 3}, {1, 0}},
      {"tan always increasing", kTan, 1, 2, {1, 2}, {1, 1}, {1}},
      {"sin with a NaN bound", kSin, kNaN, 1, {2, 2}, {3, 3}, {1, 0}},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 2; ++v) model.addFloatVariable(0, 1);
  for (const Case& c : cases) {
    // propagateLocks receives no domain, so the interval has to be set in the model that owns the
    // tracker, before the call.
    model.domain.lowerBounds[0] = c.lo;
    model.domain.upperBounds[0] = c.hi;
    DirectionTracker& tracker = *model.directionTracker;
    // One tracker serves all cases. The reset clears what the previous case queued, and it must
    // come before the codes are set.
    tracker.reset();
    tracker.codes = c.before;
    TrigoRelation(1, 0, c.kind).propagateLocks(tracker, 0);
    EXPECT_EQ(tracker.codes, c.after) << c.name;
    EXPECT_EQ(tracker.queue, c.queue) << c.name;
  }
}

TEST(TrigoRelationTest, ValuesAndDerivatives) {
  TrigoRelation cosine(1, 0, kCos);
  EXPECT_EQ(cosine.evaluate({0, 0.25}), 0.75);
  struct Case {
    std::int16_t kind;
    double x, y;
    double residual, gradX, hessXX;
  };
  const double x = 0.7, c = std::cos(x), s = std::sin(x), t = std::tan(x);
  // The residual is f(x0) - x1. Comparisons are exact, so the expected terms must keep their form:
  // writing the tangent's slope as 1 / cos^2 instead of t * t + 1 could differ in the last bit.
  const std::vector<Case> cases = {
      {kCos, x, 0.5, c - 0.5, -s, -c},
      {kSin, x, -1, s + 1, c, -s},
      {kTan, x, 2, t - 2, t * t + 1, 2 * t * (t * t + 1)},
  };
  for (const Case& k : cases) {
    TrigoRelation relation(1, 0, k.kind);
    const std::vector<double> point{k.x, k.y};
    EXPECT_EQ(relation.evaluate(point), k.residual) << kindName(k.kind);
    relation.computeDerivatives(point);
    EXPECT_EQ(relation.gradX, k.gradX) << kindName(k.kind);
    EXPECT_EQ(relation.hessXX, k.hessXX) << kindName(k.kind);
    EXPECT_EQ(relation.gradY, -1.0);
    EXPECT_EQ(relation.hessXY, 0.0);
    EXPECT_EQ(relation.hessYY, 0.0);
  }
  // An unknown kind keeps the previous value.
  TrigoRelation unknown(1, 0, 4);
  // evaluate subtracts x1 from the cached function value. An unknown kind does not refresh the
  // cache, so 3 - 1 = 2 comes out, while the static forwardValue has no cache and gives NaN.
  unknown.cachedValue = 3;
  EXPECT_EQ(unknown.evaluate({0.7, 1}), 2.0);
  EXPECT_TRUE(std::isnan(TrigoRelation::forwardValue(4, 0.7)));
  EXPECT_EQ(TrigoRelation::forwardValue(kSin, 0.7), s);
}

// Library functions may return a different last bit under directed rounding. The results must be
// identical in every mode, hence EXPECT_EQ and no tolerance.
TEST(TrigoRelationTest, ForwardValueIgnoresTheCallersRounding) {
  for (const std::int16_t kind : {kCos, kSin, kTan}) {
    for (const double x : {0.1, 1.3, -2.7, 40.0}) {
      const double nearest = TrigoRelation::forwardValue(kind, x);
      for (const std::uint32_t mode : {RoundingModeGuard::kUpward, RoundingModeGuard::kDownward}) {
        double value = 0;
        {
          RoundingModeGuard guard(mode);
          value = TrigoRelation::forwardValue(kind, x);
        }
        EXPECT_EQ(value, nearest) << kindName(kind) << " at " << x;
      }
    }
  }
}

// The index picks the variable to compute from the other one. Index 0 inverts the sine and uses
// the domain [2, 3] to choose 2.618 over 0.524; index 1 evaluates forward.
TEST(TrigoRelationTest, ComputeValue) {
  const auto d = makeDomain(2, 3, -1, 1);
  TrigoRelation relation(1, 0, kSin);
  std::vector<double> point{2.5, 0.5};
  relation.computeValue(point, 0, *d);
  EXPECT_NEAR(point[0], kPi - std::asin(0.5), 1e-15);
  EXPECT_EQ(point[1], 0.5);
  // This uses the x0 written by the call above, so the order of the two calls matters.
  relation.computeValue(point, 1, *d);
  EXPECT_EQ(point[1], std::sin(point[0]));
}

// The residuals are 1 - 0.25 = 0.75 and 1 - 1.5 = -0.5, recorded by magnitude, so the sum is 1.25.
// These values are exact in binary, which permits exact comparison.
TEST(TrigoRelationTest, ViolationIsBookedOnTheArgumentOnly) {
  BranchingStatistics statistics(2);
  const TrigoRelation relation(1, 0, kCos);
  relation.recordViolation(statistics, {0, 0.25});
  relation.recordViolation(statistics, {0, 1.5});
  EXPECT_EQ(statistics.violationSum[0], 1.25);
  EXPECT_EQ(statistics.maxViolation[0], 0.75);
  EXPECT_EQ(statistics.minViolation[0], 0.5);
  EXPECT_EQ(statistics.violationSum[1], 0.0);
}

TEST(TrigoRelationTest, TextAndFixedAnswers) {
  struct Case {
    std::int16_t kind;
    std::string text;
  };
  // The constructor takes the result first and the argument second. An unknown kind prints without
  // a function name.
  const std::vector<Case> cases = {
      {kCos, "x3 = cos(x8)"}, {kSin, "x3 = sin(x8)"}, {kTan, "x3 = tan(x8)"}, {6, "x3 = (x8)"}};
  for (const Case& c : cases) EXPECT_EQ(TrigoRelation(3, 8, c.kind).toString(), c.text);
  const TrigoRelation relation(1, 0, kSin);
  const auto d = makeDomain(0, 1, 0, 1);
  EXPECT_FALSE(relation.isMilpRepresentable(*d));
  // The sine is increasing over [0, 1], yet the answer is still false: it is fixed and does not
  // depend on the bounds, unlike lock propagation, which looks at the interval.
  EXPECT_FALSE(relation.isMonotone(*d));
  EXPECT_TRUE(relation.isValid());
}

}  // namespace trigo_relation_test
}  // namespace vorlan
