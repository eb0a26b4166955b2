/*
 * Exercises a relation y = f(x) between two variables, where f is the exponential, the logarithm,
 * the square root, the square or a power, chosen by a numeric kind code. Nearly every test walks a
 * table: it builds a relation, overwrites its kind code and exponent, runs one method on a point
 * or on a small two-variable domain, and compares the outcome with the row. Index 0 is x and index
 * 1 is y in those points and domains. The lock tests share one model whose tracker must be reset
 * before each case. The last test replaces the table with random boxes and checks that no point of
 * the curve is cut off.
 */
#include "nonlinear/factored/relations/UnaryRelation.h"

#include <gtest/gtest.h>

#include <cfenv>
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
namespace unary_relation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Used both as exp(1) and as the argument whose logarithm is 1. It is a rounded value, so the rows
// that use it are compared with a tolerance.
constexpr double kE = 2.718281828459045;

using relation_test_support::Var;
using relation_test_support::boundsText;
using relation_test_support::makeDomain;
using relation_test_support::same;

// Equal within 2 units in the last place (NaN equal to NaN).
bool close(double a, double b) { return same(a, b) || std::fabs(a - b) <= 4.5e-16 * std::fabs(b); }

// y = x1, x = x0 throughout unless a case says otherwise.
UnaryRelation relation(UnaryKind kind) { return UnaryRelation(1, 0, kind); }
// An exponent of 2 comes out of this constructor as the square kind with exponent 0, so a case
// that needs a true power relation with exponent 2 has to go through withCode(4).
UnaryRelation power(double p) { return UnaryRelation(1, 0, p); }
// Writes the raw code after construction, which lets the tables use codes that no UnaryKind names,
// such as 7 or -1. The exponent is a separate field, so callers with a power case must set it
// afterwards.
UnaryRelation withCode(std::int16_t code) {
  UnaryRelation r(1, 0, UnaryKind::Exp);
  r.kind = code;
  return r;
}

// The equation is w + log(w) = t. At t = 0 the solution satisfies log(w) = -w, which gives
// 0.567...; at t = 1 it is exactly 1, because log(1) = 0.
TEST(UnaryRelationTest, WrightOmegaSolvesItsEquation) {
  EXPECT_DOUBLE_EQ(wrightOmega(0), 0.5671432904097838);
  EXPECT_NEAR(wrightOmega(10), 7.929420095, 1e-9);
  EXPECT_EQ(wrightOmega(1), 1.0);
  // The start value exp(-800) underflows to 0, which is returned.
  EXPECT_EQ(wrightOmega(-800), 0.0);
  EXPECT_TRUE(std::isnan(wrightOmega(kNaN)));

  // The fixed seed makes a failure repeatable. The range starts at -30, where w is about 1e-13,
  // far from the underflow case above, so w can be required to be strictly positive and its
  // logarithm is finite.
  std::mt19937_64 rng(31);
  for (int i = 0; i < 2000; ++i) {
    const double t = std::uniform_real_distribution<double>(-30, 700)(rng);
    const double w = wrightOmega(t);
    EXPECT_GT(w, 0) << "t = " << t;
    // The tolerance is relative to t but does not shrink below 4e-15: at t = 700 it is 2.8e-12,
    // and for t between -1 and 1 it stays at 4e-15.
    EXPECT_NEAR(w + std::log(w), t, 4e-15 * std::max(1.0, std::fabs(t))) << "t = " << t;
  }
}

TEST(UnaryRelationTest, GuardedFunctionsRoundToNearestAndRestoreTheMode) {
  // Taken before the guard exists, so it is the result under round-to-nearest. The comparisons
  // below are exact, and a single differing last bit fails them.
  const double nearest = std::exp(0.1);
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    EXPECT_EQ(guardedExp(0.1), nearest);
    EXPECT_EQ(UnaryRelation::forwardValue(0, 0.1, 0), nearest);
    EXPECT_EQ(wrightOmega(0), 0.5671432904097838);
    // The guarded calls must put back the mode they found, which is upward here, and not simply
    // leave round-to-nearest behind.
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
  }
  // The guard's scope has ended, so its destructor must have restored the mode that was active
  // before the block.
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

TEST(UnaryRelationTest, ConstructorsChooseTheKind) {
  // Exponent 2 is turned into the square kind, and the exponent field is then 0 instead of 2. Code
  // that reads the exponent must therefore look at the kind first.
  const UnaryRelation square = power(2);
  EXPECT_EQ(square.kind, 3);
  EXPECT_EQ(square.exponent, 0.0);
  const UnaryRelation p = power(2.5);
  EXPECT_EQ(p.kind, 4);
  EXPECT_EQ(p.exponent, 2.5);
  EXPECT_FALSE(p.inverted);
  EXPECT_EQ(p.argument, 0u);
  EXPECT_EQ(p.result, 1u);
  // The result index comes first and the argument index second: (7, 3) means x7 = log(x3).
  // Swapping them would still compile, since both are plain indices.
  const UnaryRelation e(7, 3, UnaryKind::Log);
  EXPECT_EQ(e.kind, 1);
  EXPECT_EQ(e.argument, 3u);
  EXPECT_EQ(e.result, 7u);
  EXPECT_EQ(e.exponent, 0.0);
}

TEST(UnaryRelationTest, ForwardValuesAndDerivatives) {
  struct Case {
    std::int16_t kind;
    double p, x, value, slope;
  };
  // Value and slope are judged separately. The logarithm at -1 has no value, yet its slope is
  // still 1 / x = -1. A power with a fractional exponent counts as 0 with slope 0 left of zero,
  // while integer exponents keep the sign: (-2)^3 = -8 with slope 3 * 4 = 12. For p = -1.5 at x =
  // 4 the value is 1 / 8 and the slope -1.5 / 32 = -0.046875. Unknown codes give NaN for both.
  const std::vector<Case> cases = {
      {0, 0, 1, kE, kE},
      {0, 0, 0, 1, 1},
      {1, 0, kE, 1, 1 / kE},
      {1, 0, -1, kNaN, -1},
      {2, 0, 4, 2, 0.25},
      {2, 0, -4, kNaN, kNaN},
      {3, 0, -3, 9, -6},
      {4, 2.5, 4, 32, 20},
      {4, 2.5, -1, 0, 0},
      {4, 2.5, 0, 0, 0},
      {4, 2, -2, 4, -4},
      {4, 3, -2, -8, 12},
      {4, -2, 2, 0.25, -0.25},
      {4, -1.5, 4, 0.125, -0.046875},
      {7, 0, 1, kNaN, kNaN},
      {-1, 0, 1, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    // forwardValue is static and receives kind and exponent as arguments, whereas derivative reads
    // them from the object, which is why the exponent is stored in r first.
    const double value = UnaryRelation::forwardValue(c.kind, c.x, c.p), slope = r.derivative(c.x);
    EXPECT_TRUE(close(value, c.value)) << "kind " << c.kind << " p " << c.p << " x " << c.x << ": " << value;
    EXPECT_TRUE(close(slope, c.slope)) << "kind " << c.kind << " p " << c.p << " x " << c.x << ": " << slope;
  }
}

// The square has two roots, so its inverse needs the bounds of x. For y = 4 the rows expect +2
// when it lies below the upper bound or exceeds it by a tiny amount such as 1e-9, and -2
// otherwise, even if -2 lies outside the bounds as well. The exponential has no inverse at y = 0,
// where the logarithm is minus infinity, so the lower bound of x is returned.
TEST(UnaryRelationTest, InverseValuesChooseInsideTheBounds) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double p, y, lower, upper, expected;
  };
  const std::vector<Case> cases = {
      {"exp", 0, 0, kE, -kInf, kInf, 1},
      {"exp of 0 gives the lower bound", 0, 0, 0, -kInf, 5, -kInf},
      {"exp of 0 gives the finite lower bound", 0, 0, 0, -3, 5, -3},
      {"log", 1, 0, 1, 0, kInf, kE},
      {"sqrt", 2, 0, 3, 0, kInf, 9},
      {"square, the positive root fits", 3, 0, 4, 0, 5, 2},
      {"square, only the negative root fits", 3, 0, 4, -3, 1, -2},
      {"square, neither fits: tolerance rule", 3, 0, 4, -1, 1, -2},
      {"square, the positive root within tolerance", 3, 0, 4, -1, 2 - 1e-9, 2},
      {"power with 1 / p = 2", 4, 0.5, 3, 0, kInf, 9},
      {"power", 4, 3, 8, -kInf, kInf, 2},
      {"power 2.5", 4, 2.5, 32, 0, kInf, 4},
      {"unknown kind", 9, 0, 1, -kInf, kInf, kNaN},
  };
  for (const Case& c : cases) {
    const double v = UnaryRelation::inverseValue(c.y, c.kind, c.p, c.lower, c.upper);
    // The test through same is needed for NaN and infinite expectations, because their difference
    // is NaN and would fail the relative comparison.
    EXPECT_TRUE(same(v, c.expected) || std::fabs(v - c.expected) <= 1e-15 * std::fabs(c.expected))
        << c.name << ": " << v;
  }
}

TEST(UnaryRelationTest, MonotonicityOverARange) {
  // Lies outside the range of a signed 64-bit integer, where converting a double is undefined in
  // C++. The parity of such an exponent cannot be found by a plain cast.
  const double big = 18446744073709551616.0;  // 2^64, an even integer
  struct Case {
    std::string name;
    std::int16_t kind;
    double p, lower, upper;
    bool expected;
  };
  // Only odd positive integer exponents stay monotone across 0 in the power rows. An exponent of
  // -3 is odd too, but its curve drops to minus infinity left of 0 and restarts from plus infinity
  // on the right, so the range [-1, 1] is refused. Logarithm and square root count as monotone
  // even where part of the range lies outside their domain.
  const std::vector<Case> cases = {
      {"exp", 0, 0, -kInf, kInf, true},
      {"log", 1, 0, -1, 1, true},
      {"sqrt", 2, 0, -1, 1, true},
      {"square across 0", 3, 0, -1, 2, false},
      {"square over [0, 2]", 3, 0, 0, 2, true},
      {"square over [0, inf]", 3, 0, 0, kInf, true},
      {"square over [-inf, 0]", 3, 0, -kInf, 0, true},
      {"power 4 across 0", 4, 4, -1, 1, false},
      {"power 4 over [1, 3]", 4, 4, 1, 3, true},
      {"power 3 across 0", 4, 3, -1, 1, true},
      {"power -3 across 0", 4, -3, -1, 1, false},
      {"power 2.5 across 0", 4, 2.5, -1, 1, false},
      {"power 2^64 across 0", 4, big, -1, 1, false},
      {"power 2^63 across 0", 4, 9223372036854775808.0, -1, 1, false},
      {"power -2^63 across 0", 4, -9223372036854775808.0, -1, 1, false},
      {"power +inf across 0", 4, kInf, -1, 1, false},
      {"power NaN across 0", 4, kNaN, -1, 1, false},
      {"power 10^15 + 1 is odd", 4, 1000000000000001.0, -1, 1, true},
      {"power 10^15 is even", 4, 1000000000000000.0, -1, 1, false},
      // p + 0.5 rounds to an even number beyond 2^52: not counted an integer.
      {"power 2^52 + 1 fails the integer test", 4, 4503599627370497.0, -1, 1, false},
      {"negative kind", -1, 0, 0, 1, false},
      {"unknown kind", 5, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    EXPECT_EQ(r.isMonotoneOn(c.lower, c.upper), c.expected) << c.name;
  }
}

// The answer for a domain differs from the one for an explicit range: a power of 2.5 over [-3, 3]
// is monotone here, while isMonotoneOn refuses 2.5 across 0. The square counts as an integer power
// although its exponent field is 0.
TEST(UnaryRelationTest, MonotonicityOverTheDomainAndIntegerPowers) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double p, lo, hi;
    bool monotone, integerPower;
  };
  const std::vector<Case> cases = {
      {"exp", 0, 0, -5, 5, true, false},
      {"log", 1, 0, -5, 5, true, false},
      {"sqrt", 2, 0, -5, 5, true, false},
      {"square across 0", 3, 0, -1, 2, false, true},
      {"square over [0, 2]", 3, 0, 0, 2, true, true},
      {"square over [-2, 0]", 3, 0, -2, 0, true, true},
      {"power 2.5", 4, 2.5, -3, 3, true, false},
      {"power 4 across 0", 4, 4, -3, 3, false, true},
      {"power 4 over [1, 3]", 4, 4, 1, 3, true, true},
      {"power -2 across 0", 4, -2, -3, 3, false, true},
      {"unknown kind", 8, 0, 1, 3, false, false},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    // Only the range of x matters for monotonicity, so y is left free.
    const auto domain = makeDomain({{c.lo, c.hi}, {-kInf, kInf}});
    EXPECT_EQ(r.isMonotone(*domain), c.monotone) << c.name;
    EXPECT_EQ(r.isIntegerPower(), c.integerPower) << c.name;
    // These two answers are the same in every row, including the unknown kind, so they carry no
    // information about whether a kind code is known.
    EXPECT_FALSE(r.isMilpRepresentable(*domain)) << c.name;
    EXPECT_TRUE(r.isValid()) << c.name;
  }
}

TEST(UnaryRelationTest, IntegerExponentTestIgnoresTheRoundingMode) {
  // Contains values whose sum with 0.5 depends on the rounding mode. For 2^52 + 1 the sum is a tie
  // and goes to the even 2^52 + 2 under round-to-nearest, so the value is not counted as an
  // integer; rounding downward would give 2^52 + 1 back and flip the answer. Positive infinity
  // equals its own floor and passes, NaN fails.
  const double values[] = {0, 3, -4, 2.5, -0.5, 0.49999999999999994, 1e15 + 1, 4503599627370497.0,
                           4503599627370498.0, -4503599627370497.0, 9007199254740993.0, 18446744073709551616.0,
                           1e300, kInf, -kInf, kNaN};
  for (const double p : values) {
    volatile double half = 0.5;  // evaluated at run time, under round-to-nearest
    const bool nearest = p == std::floor(p + half);
    EXPECT_EQ(UnaryRelation::isIntegerExponent(p), nearest) << p;
    for (const std::uint32_t mode : {RoundingModeGuard::kUpward, RoundingModeGuard::kDownward,
                                     RoundingModeGuard::kTowardZero}) {
      // Lives for one iteration only, so the reference for the next value is again computed under
      // round-to-nearest.
      RoundingModeGuard guard(mode);
      EXPECT_EQ(UnaryRelation::isIntegerExponent(p), nearest) << p << " in mode " << mode;
    }
  }
}

TEST(UnaryRelationTest, NormalizeInvertsLogAndSqrtOnce) {
  // Six variables, because the relations below refer to indices 2 and 5.
  const auto domain = makeDomain({{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}});
  UnaryRelation log(5, 2, UnaryKind::Log);
  EXPECT_EQ(log.toString(), "x5 = log(x2)");
  // x5 = log(x2) is rewritten as x2 = exp(x5): the kind changes, argument and result trade places,
  // and the inverted flag records it so that printing still shows the first form.
  log.normalize(*domain);
  EXPECT_EQ(log.kind, 0);
  EXPECT_TRUE(log.inverted);
  EXPECT_EQ(log.argument, 5u);
  EXPECT_EQ(log.result, 2u);
  EXPECT_EQ(log.toString(), "x5 = log(x2)");
  // A second call must change nothing. Were the indices swapped again while the kind stayed
  // exponential, the relation would state something else.
  log.normalize(*domain);
  EXPECT_EQ(log.kind, 0);
  EXPECT_EQ(log.argument, 5u);

  UnaryRelation sqrt(5, 2, UnaryKind::Sqrt);
  sqrt.normalize(*domain);
  EXPECT_EQ(sqrt.kind, 3);
  EXPECT_TRUE(sqrt.inverted);
  EXPECT_EQ(sqrt.argument, 5u);
  EXPECT_EQ(sqrt.result, 2u);
  EXPECT_EQ(sqrt.toString(), "x5 = sqrt(x2)");

  // These kinds are kept in their given direction, so neither the flag nor the printed text may
  // change.
  for (const UnaryKind kind : {UnaryKind::Exp, UnaryKind::Square, UnaryKind::Power}) {
    UnaryRelation r(5, 2, kind);
    const std::string before = r.toString();
    r.normalize(*domain);
    EXPECT_FALSE(r.inverted) << before;
    EXPECT_EQ(r.toString(), before);
  }
}

TEST(UnaryRelationTest, PrintedForms) {
  struct Case {
    std::int16_t kind;
    double p;
    bool inverted;
    std::string text;
  };
  // An inverted relation is printed with the inverse function and the variables exchanged, so an
  // exponent of 2.5 shows as 1 / 2.5 = 0.4 and 3 shows as 0.333333. Logarithm and square root have
  // no inverted form, since normalize turns them into exponential and square, and print as an
  // error.
  const std::vector<Case> cases = {
      {0, 0, false, "x1 = exp(x0)"},     {1, 0, false, "x1 = log(x0)"},
      {2, 0, false, "x1 = sqrt(x0)"},    {3, 0, false, "x1 = x0^2"},
      {4, 2.5, false, "x1 = pow(x0, 2.5)"}, {4, -2, false, "x1 = pow(x0, -2)"},
      {6, 0, false, "x1 = ERROR"},       {0, 0, true, "x0 = log(x1)"},
      {3, 0, true, "x0 = sqrt(x1)"},     {4, 3, true, "x0 = pow(x1, 0.333333)"},
      {4, 2.5, true, "x0 = pow(x1, 0.4)"}, {1, 0, true, "x0 = ERROR"},
      {2, 0, true, "x0 = ERROR"},        {-3, 0, true, "x0 = ERROR"},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    r.inverted = c.inverted;
    EXPECT_EQ(r.toString(), c.text);
  }
  // The index exceeds 2^32, so it would come out wrong if it were narrowed to 32 bits on the way
  // to the text.
  UnaryRelation big(12345678901ULL, 42, UnaryKind::Exp);
  EXPECT_EQ(big.toString(), "x12345678901 = exp(x42)");
}

TEST(UnaryRelationTest, EvaluateAndDerivatives) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double p, x, y;
    double cached, residual, gradX, gradY, hessXX, hessXY, hessYY;
  };
  // The residual is f(x) - y except for the exponential, which uses w - y with w = wrightOmega(x +
  // y), as y = exp(x) is the same as y + log(y) = x + y. At (0, 1) this gives w = 1 and residual
  // 0. The slope of w is w / (1 + w) = 0.5, so the gradient is (0.5, 0.5 - 1), and the second
  // derivative w / (1 + w)^3 = 0.125 fills all three Hessian entries. The other kinds are linear
  // in y, hence their -1 and zeros.
  const std::vector<Case> cases = {
      {"exp at (0, 1)", 0, 0, 0, 1, 1, 0, 0.5, -0.5, 0.125, 0.125, 0.125},
      {"log at (e, 0)", 1, 0, kE, 0, 1, 1, 1 / kE, -1, -1 / (kE * kE), 0, 0},
      {"sqrt at (4, 1)", 2, 0, 4, 1, 2, 1, 0.25, -1, -0.03125, 0, 0},
      {"square at (-3, 1)", 3, 0, -3, 1, 9, 8, -6, -1, 2, 0, 0},
      {"power 2.5 at (4, 0)", 4, 2.5, 4, 0, 32, 32, 20, -1, 7.5, 0, 0},
      {"power 2.5 at (-1, 0)", 4, 2.5, -1, 0, 0, 0, 0, -1, 0, 0, 0},
      {"power 2.5 at (0, 1)", 4, 2.5, 0, 1, 0, -1, 0, -1, 0, 0, 0},
      {"power 3 at (-2, 0)", 4, 3, -2, 0, -8, -8, 12, -1, -12, 0, 0},
      {"power 2 at (-2, 1)", 4, 2, -2, 1, 4, 3, -4, -1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    const std::vector<double> point = {c.x, c.y};
    EXPECT_DOUBLE_EQ(r.evaluate(point), c.residual) << c.name;
    EXPECT_DOUBLE_EQ(r.cachedValue, c.cached) << c.name;
    // Runs at the same point as evaluate just before it, the order in which the two are used
    // throughout this test.
    r.computeDerivatives(point);
    EXPECT_DOUBLE_EQ(r.gradX, c.gradX) << c.name;
    EXPECT_DOUBLE_EQ(r.gradY, c.gradY) << c.name;
    EXPECT_DOUBLE_EQ(r.hessXX, c.hessXX) << c.name;
    EXPECT_DOUBLE_EQ(r.hessXY, c.hessXY) << c.name;
    EXPECT_DOUBLE_EQ(r.hessYY, c.hessYY) << c.name;
  }
  // The omega form stays finite where exp(x) overflows.
  UnaryRelation e = relation(UnaryKind::Exp);
  // Here w solves w + log(w) = 1005, so it is about 998, and the slope w / (1 + w) stays just
  // below 1.
  const std::vector<double> far = {1000, 5};
  EXPECT_TRUE(std::isfinite(e.evaluate(far)));
  e.computeDerivatives(far);
  EXPECT_TRUE(std::isfinite(e.gradX) && e.gradX <= 1);
  // An unknown kind leaves what it does not compute.
  UnaryRelation u = withCode(11);
  // The three members are preset to recognisable numbers so that an overwrite would show. The
  // residual is then the old cached value minus y, 4 - 3 = 1, and the derivative in y is still set
  // to -1.
  u.cachedValue = 4;
  u.gradX = 7;
  u.hessXX = 8;
  EXPECT_EQ(u.evaluate({1, 3}), 1.0);
  u.computeDerivatives({1, 3});
  EXPECT_EQ(u.cachedValue, 4.0);
  EXPECT_EQ(u.gradX, 7.0);
  EXPECT_EQ(u.hessXX, 8.0);
  EXPECT_EQ(u.gradY, -1.0);
}

TEST(UnaryRelationTest, ComputeValueForEitherVariable) {
  const auto domain = makeDomain({{-3, 1}, {0, 10}});
  UnaryRelation square = relation(UnaryKind::Square);
  std::vector<double> point = {-1.5, 0};
  square.computeValue(point, 1, *domain);
  EXPECT_EQ(point[1], 2.25);
  point[1] = 4;
  // The inverse picks its root from the bounds of x, [-3, 1]: +2 is too large for them, so -2 is
  // stored.
  square.computeValue(point, 0, *domain);
  EXPECT_EQ(point[0], -2.0);

  UnaryRelation exp = relation(UnaryKind::Exp);
  point = {0, 0};
  exp.computeValue(point, 0, *domain);
  EXPECT_EQ(point[0], -3.0);  // y = 0: the lower bound of x
  point = {1, 0};
  exp.computeValue(point, 1, *domain);
  EXPECT_DOUBLE_EQ(point[1], kE);
}

TEST(UnaryRelationTest, IntegralityInference) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double p;
    // The optional third member of a Var marks the variable as integer.
    Var x, y;
    bool xAfter, yAfter;
  };
  // An integer x makes y = x^p integer for the integer exponents 2 and 3, but not for 2.5, since
  // 2^2.5 is no integer. The reverse needs x within [-1, 1] for the square: an integer y is then 0
  // or 1, so x is -1, 0 or 1. Over [-2, 2] y could be 2 and x its irrational root. The square root
  // follows the same rules with x and y exchanged. Flags already set have to survive.
  const std::vector<Case> cases = {
      {"sqrt: integer y makes x integer", 2, 0, {0, 9}, {0, 3, true}, true, true},
      {"sqrt: integer x in [0, 1] makes y integer", 2, 0, {0, 1, true}, {0, 1}, true, true},
      {"sqrt: integer x beyond 1 does not", 2, 0, {0, 4, true}, {0, 2}, true, false},
      {"square: integer x", 3, 0, {-2, 2, true}, {0, 4}, true, true},
      {"square: integer y in [-1, 1]", 3, 0, {-1, 1}, {0, 1, true}, true, true},
      {"square: integer y beyond 1", 3, 0, {-2, 2}, {0, 4, true}, false, true},
      {"power 3: integer x", 4, 3, {-2, 2, true}, {-8, 8}, true, true},
      {"power 2.5: integer x does nothing", 4, 2.5, {0, 2, true}, {0, 8}, true, false},
      {"power 2.5: integer y in [0, 1]", 4, 2.5, {0, 1}, {0, 1, true}, true, true},
      {"exp: nothing", 0, 0, {0, 1, true}, {1, 3}, true, false},
      {"log: nothing", 1, 0, {1, 3}, {0, 1, true}, false, true},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    const auto domain = makeDomain({c.x, c.y});
    r.inferIntegrality(*domain);
    EXPECT_EQ(domain->integer[0], c.xAfter) << c.name;
    EXPECT_EQ(domain->integer[1], c.yAfter) << c.name;
  }
}

TEST(UnaryRelationTest, SignPropagation) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double p;
    bool inverted;
    Var x, y;
    double xLo, yLo;
  };
  // Only lower bounds are raised, and only to 0. The inverted square stands for a square root, so
  // both variables must be non-negative, whereas a plain square says nothing about x. A fractional
  // power needs a non-negative base as well.
  const std::vector<Case> cases = {
      {"exp raises y", 0, 0, false, {-5, 5}, {-2, 9}, -5, 0},
      {"log raises x", 1, 0, false, {-5, 5}, {-2, 9}, 0, -2},
      {"sqrt raises both", 2, 0, false, {-5, 5}, {-2, 9}, 0, 0},
      {"square raises y", 3, 0, false, {-5, 5}, {-2, 9}, -5, 0},
      {"inverted square raises both", 3, 0, true, {-5, 5}, {-2, 9}, 0, 0},
      {"power 2.5 raises both", 4, 2.5, false, {-5, 5}, {-2, 9}, 0, 0},
      {"power 4 raises y", 4, 4, false, {-5, 5}, {-2, 9}, -5, 0},
      {"inverted power 4 raises both", 4, 4, true, {-5, 5}, {-2, 9}, 0, 0},
      // An odd power keeps the sign of its base: y = x^3 may be negative.
      {"power 3 keeps y", 4, 3, false, {-5, 5}, {-2, 9}, -5, -2},
      {"a NaN bound stays NaN", 2, 0, false, {kNaN, 5}, {kNaN, 9}, kNaN, kNaN},
      {"a positive bound stays", 0, 0, false, {-5, 5}, {2, 9}, -5, 2},
      {"unknown kind", 9, 0, false, {-5, 5}, {-2, 9}, -5, -2},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    r.inverted = c.inverted;
    const auto domain = makeDomain({c.x, c.y});
    r.propagateSigns(*domain);
    // Compared through same because a NaN bound is expected to stay NaN, and NaN is unequal to
    // itself.
    EXPECT_TRUE(same(domain->lowerBounds[0], c.xLo)) << c.name << ": " << boundsText(*domain);
    EXPECT_TRUE(same(domain->lowerBounds[1], c.yLo)) << c.name << ": " << boundsText(*domain);
    // Upper bounds must come through untouched, even in the rows where a lower bound moves.
    EXPECT_EQ(domain->upperBounds[0], c.x.hi) << c.name;
    EXPECT_EQ(domain->upperBounds[1], c.y.hi) << c.name;
  }
}

TEST(UnaryRelationTest, BoundPropagation) {
  const double big = 18446744073709551616.0;  // 2^64
  struct Case {
    std::string name;
    std::int16_t kind;
    double p;
    Var x, y;
    bool consistent;
    double xLo, xHi, yLo, yHi;  // expected within 1e-12 relative (outward)
  };
  // Each row is one pass, and each side is derived from the other side's range on entry. With an
  // integer y in [0, 4] and x in [-5, 0], y must be positive and at most 1, so it becomes 1, but x
  // keeps its -5. The square root is handled as x = y^2, which allows y down to -3 for x up to 9;
  // raising y to 0 is the work of propagateSigns. For p = -2 and y in [0.25, 1] the size of x lies
  // in [1, 2], and only a one-sided x can use the inner limit 1.
  const std::vector<Case> cases = {
      {"exp forward", 0, 0, {0, 1}, {-kInf, kInf}, true, 0, 1, 1, kE},
      {"exp backward", 0, 0, {-kInf, kInf}, {1, kE}, true, 0, 1, 1, kE},
      {"exp with y below 0", 0, 0, {0, 1}, {-3, -1}, false, 0, 0, 0, 0},
      {"exp with an integer y from 0", 0, 0, {-5, 0}, {0, 4, true}, true, -5, 0, 1, 1},
      {"log forward", 1, 0, {1, kE}, {-kInf, kInf}, true, 1, kE, 0, 1},
      {"log with x below 0", 1, 0, {-3, -1}, {-5, 5}, false, 0, 0, 0, 0},
      {"log with an integer x from 0", 1, 0, {0, 10, true}, {-kInf, 1}, true, 1, 2, -kInf, 1},
      // x from the y range read on entry: y^2 >= 0.
      {"sqrt", 2, 0, {-4, 9}, {-kInf, kInf}, true, 0, 9, -3, 3},
      {"sqrt backward", 2, 0, {-kInf, kInf}, {1, 2}, true, 1, 4, 1, 2},
      {"square", 3, 0, {-3, 2}, {-kInf, kInf}, true, -3, 2, 0, 9},
      {"square backward, x on one side", 3, 0, {-10, -0.5}, {1, 4}, true, -2, -1, 1, 4},
      {"square backward, x across 0", 3, 0, {-10, 10}, {1, 4}, true, -2, 2, 1, 4},
      {"power 2.5", 4, 2.5, {0, 4}, {-kInf, kInf}, true, 0, 4, 0, 32},
      {"power 2.5 with x below 0", 4, 2.5, {-3, -1}, {-5, 5}, false, 0, 0, 0, 0},
      {"power 4 backward", 4, 4, {-kInf, kInf}, {1, 16}, true, -2, 2, 1, 16},
      {"power 3 keeps signs", 4, 3, {-2, -1}, {-kInf, kInf}, true, -2, -1, -8, -1},
      {"power 3 backward", 4, 3, {-kInf, kInf}, {-8, 27}, true, -2, 3, -8, 27},
      {"power -2 forward", 4, -2, {1, 2}, {-kInf, kInf}, true, 1, 2, 0.25, 1},
      {"power -2 backward across 0", 4, -2, {-kInf, kInf}, {0.25, 1}, true, -2, 2, 0.25, 1},
      {"power -2 backward, x positive", 4, -2, {0, kInf}, {0.25, 1}, true, 1, 2, 0.25, 1},
      {"power -1 backward", 4, -1, {-kInf, kInf}, {0.5, 1}, true, 1, 2, 0.5, 1},
      {"power -1.5", 4, -1.5, {1, 4}, {-kInf, kInf}, true, 1, 4, 0.125, 1},
      {"power -1.5 backward", 4, -1.5, {0, kInf}, {0.125, 1}, true, 1, 4, 0.125, 1},
      // A huge even exponent: |x|^p is 0 below 1 and infinite above, never
      // an empty range.
      {"power 2^64", 4, big, {0.5, 2}, {-kInf, kInf}, true, 0.5, 2, 0, kInf},
      {"power NaN leaves the bounds", 4, kNaN, {0.5, 2}, {-1, 3}, true, 0.5, 2, -1, 3},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    const auto domain = makeDomain({c.x, c.y});
    {
      // Confined to its own block so that the tolerances below are computed under round-to-nearest
      // again.
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      r.tightenBounds(*domain);
    }
    ASSERT_EQ(domain->consistent, c.consistent) << c.name << ": " << boundsText(*domain);
    // The bounds of an infeasible domain carry no meaning, so the four numbers in those rows are
    // not read.
    if (!c.consistent) continue;
    // Lower and upper ends alternate, which is why an odd k denotes an upper end in the loop
    // below.
    const double got[4] = {domain->lowerBounds[0], domain->upperBounds[0], domain->lowerBounds[1],
                           domain->upperBounds[1]};
    const double expected[4] = {c.xLo, c.xHi, c.yLo, c.yHi};
    for (int k = 0; k < 4; ++k) {
      // Outward: lower ends at most, upper ends at least the exact value.
      const bool upper = k % 2 == 1;
      // An infinite end gets no slack and has to match exactly, since scaling the slack with it
      // would make the comparison meaningless.
      const double slack = std::isfinite(expected[k]) ? 1e-12 * std::max(1.0, std::fabs(expected[k])) : 0.0;
      if (upper) {
        EXPECT_TRUE(got[k] >= expected[k] && got[k] <= expected[k] + slack) << c.name << " end " << k << ": "
                                                                            << boundsText(*domain);
      } else {
        EXPECT_TRUE(got[k] <= expected[k] && got[k] >= expected[k] - slack) << c.name << " end " << k << ": "
                                                                            << boundsText(*domain);
      }
    }
  }
}

TEST(UnaryRelationTest, LockLinks) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double p;
    Var x;
    // The codes of x and y after the call, in that order.
    std::vector<std::uint16_t> after;
    // The variables whose code changed, in the order they were queued: y alone when a direction is
    // passed on, y and then x when both end up locked in both directions.
    std::deque<std::uint64_t> queue;
  };
  // x starts locked up (1), y unlocked (2): same gives y 1, opposite 0.
  const std::vector<Case> cases = {
      {"exp", 0, 0, {-1, 1}, {1, 1}, {1}},
      {"log", 1, 0, {1, 2}, {1, 1}, {1}},
      {"sqrt", 2, 0, {0, 2}, {1, 1}, {1}},
      {"power 2.5", 4, 2.5, {0, 2}, {1, 1}, {1}},
      {"power -1.5 decreases", 4, -1.5, {1, 2}, {1, 0}, {1}},
      {"square over x >= 0", 3, 0, {0, 2}, {1, 1}, {1}},
      {"square over x <= 0", 3, 0, {-2, 0}, {1, 0}, {1}},
      {"square across 0", 3, 0, {-2, 2}, {3, 3}, {1, 0}},
      {"power 4 over x <= 0", 4, 4, {-2, -1}, {1, 0}, {1}},
      {"power 3 increases everywhere", 4, 3, {-2, 2}, {1, 1}, {1}},
      {"power 3 over x <= 0", 4, 3, {-2, -1}, {1, 1}, {1}},
      {"power -2 over x >= 0", 4, -2, {1, 2}, {1, 0}, {1}},
      {"power -2 over x <= 0", 4, -2, {-2, -1}, {1, 1}, {1}},
      {"power -2 across 0", 4, -2, {-2, 2}, {3, 3}, {1, 0}},
      {"unknown kind", 9, 0, {0, 1}, {3, 3}, {1, 0}},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 2; ++v) model.addFloatVariable(0, 1);
  for (const Case& c : cases) {
    model.domain.lowerBounds[0] = c.x.lo;
    model.domain.upperBounds[0] = c.x.hi;
    DirectionTracker& tracker = *model.directionTracker;
    // The tracker belongs to the shared model, so codes and queue entries of the previous case
    // must be gone before the starting codes are written by hand.
    tracker.reset();
    tracker.codes = {DirectionTracker::kLockedUp, DirectionTracker::kNoLock};
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    r.propagateLocks(tracker, 0);
    EXPECT_EQ(tracker.codes, c.after) << c.name;
    EXPECT_EQ(tracker.queue, c.queue) << c.name;
  }
}

// Builds an expected row through the row type's own setter. The rows can then be compared bit for
// bit, as the same arithmetic produces both sides.
Relax2 secantOver(double a, double fa, double b, double fb) {
  Relax2 r;
  r.firstVar = 0;
  r.secondVar = 1;
  r.setSecantOver(a, fa, b, fb);
  return r;
}

// Takes the point of tangency, the function value there and the slope. For the square at 1 these
// are 1, 1 and 2.
Relax2 tangentUnder(double t, double ft, double s) {
  Relax2 r;
  r.firstVar = 0;
  r.secondVar = 1;
  r.setTangentUnder(t, ft, s);
  return r;
}

void expectRows(const RelaxationRowLists& lists, const std::vector<Relax2>& expected, const std::string& name) {
  // The size check aborts this helper before the loop could index past the end of a shorter list.
  ASSERT_EQ(lists.boundRelax2.size(), expected.size()) << name;
  EXPECT_EQ(lists.boundRelax2Count, expected.size()) << name;
  // All rows have to land in the bound-dependent two-variable list; one row in another list fails
  // the case.
  EXPECT_TRUE(lists.staticRelax2.empty() && lists.staticRelax3.empty() && lists.boundRelax3.empty()) << name;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const Relax2& row = lists.boundRelax2[k];
    EXPECT_EQ(row.firstVar, expected[k].firstVar) << name << " row " << k;
    EXPECT_EQ(row.secondVar, expected[k].secondVar) << name << " row " << k;
    EXPECT_EQ(row.firstCoef, expected[k].firstCoef) << name << " row " << k;
    EXPECT_EQ(row.secondCoef, expected[k].secondCoef) << name << " row " << k;
    EXPECT_EQ(row.constant, expected[k].constant) << name << " row " << k;
  }
}

TEST(UnaryRelationTest, RelaxationRows) {
  NlpParameters parameters;
  parameters.convexityCuts = 1;
  const double e = guardedExp(1), e2 = guardedExp(0.5);
  const Relax2 empty = secantOver(0, 0, 0, 0);  // a NaN secant: emptied
  struct Case {
    std::string name;
    std::int16_t kind;
    double p;
    Var x;
    bool tangents;
    std::vector<Relax2> rows;
  };
  // The order is the secant, then tangents at the lower end, the midpoint and the upper end. For
  // the square over [-2, 4] the midpoint is 1 and the secant runs from (-2, 4) to (4, 16). Where a
  // row cannot be built it is emptied but kept, so a case has one row without tangents and four
  // with them, whatever the bounds. Over [0, 1000] the exponential is infinite at the upper end,
  // which empties the secant and the last tangent only.
  const std::vector<Case> cases = {
      {"exp, secant only", 0, 0, {0, 1}, false, {secantOver(0, 1, 1, e)}},
      {"exp with tangents at both ends and the middle",
       0,
       0,
       {0, 1},
       true,
       {secantOver(0, 1, 1, e), tangentUnder(0, 1, 1), tangentUnder(0.5, e2, e2), tangentUnder(1, e, e)}},
      {"square", 3, 0, {-2, 4}, true,
       {secantOver(-2, 4, 4, 16), tangentUnder(-2, 4, -4), tangentUnder(1, 1, 2), tangentUnder(4, 16, 8)}},
      {"power 3 over x >= 0", 4, 3, {0, 2}, false, {secantOver(0, 0, 2, 8)}},
      {"a thin range writes empty rows", 0, 0, {1, 1 + 1e-9}, true, {empty, empty, empty, empty}},
      {"log is concave: empty rows", 1, 0, {1, 2}, true, {empty, empty, empty, empty}},
      {"power 0.5 is concave: empty rows", 4, 0.5, {1, 2}, false, {empty}},
      {"power -2 across its pole: empty rows", 4, -2, {-1, 2}, false, {empty}},
      {"exp overflowing: the infinite rows are emptied", 0, 0, {0, 1000}, true,
       {empty, tangentUnder(0, 1, 1), tangentUnder(500, guardedExp(500), guardedExp(500)), empty}},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    const auto domain = makeDomain({c.x, {-kInf, kInf}});
    RelaxationRowLists lists(&parameters);
    lists.tangentRows = c.tangents;
    // Room for the rows is reserved first, and the two writing calls follow in this order.
    r.reserveRelaxation(lists, *domain);
    r.addRelaxationRows(lists, *domain);
    r.addBoundRelaxationRows(lists, *domain);
    expectRows(lists, c.rows, c.name);
  }
}

TEST(UnaryRelationTest, ScalingFactors) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double p, lo, hi;
    int mode;
    double expected;
  };
  // The slope is taken at the point of the range closest to 0, so the square over [3, 5] uses 2 *
  // 3 = 6. Mode 1 gives 1 / 6, mode 2 gives 1 / sqrt(1 + 36), mode 3 the inverse square root of
  // the slope's size, and mode 7 gives 1. Logarithm and square root use the slopes of exponential
  // and square. A slope of 0 yields 1 instead of a division by zero, as for 2.5 over [-1, 4].
  const std::vector<Case> cases = {
      {"exp over [0, 10], mode 2", 0, 0, 0, 10, 2, 1 / std::sqrt(2.0)},
      {"exp over [0, 10], mode 7", 0, 0, 0, 10, 7, 1},
      {"exp over [0, 10], mode 1", 0, 0, 0, 10, 1, 1},
      {"exp over [2, 3], mode 3", 0, 0, 2, 3, 3, 1 / std::sqrt(guardedExp(2))},
      {"log uses the exp slope", 1, 0, 2, 3, 1, 1 / guardedExp(2)},
      {"square over [3, 5], mode 1", 3, 0, 3, 5, 1, 1.0 / 6},
      {"square over [3, 5], mode 2", 3, 0, 3, 5, 2, 1 / std::sqrt(37.0)},
      {"sqrt over [-5, -3], mode 3", 2, 0, -5, -3, 3, 1 / std::sqrt(6.0)},
      {"power 3 over [2, 4]", 4, 3, 2, 4, 1, 1.0 / 12},
      {"power 2.5 over [-1, 4]: the slope at 0", 4, 2.5, -1, 4, 1, 1},
      {"unknown kind", 9, 0, 2, 4, 1, 1},
      {"a NaN bound", 3, 0, kNaN, 4, 1, kNaN},
  };
  NlpParameters parameters;
  std::vector<double> work;
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    r.exponent = c.p;
    parameters.alNonlinearScaling = c.mode;
    const double f = r.scalingFactor(parameters, {c.lo, 0}, {c.hi, 0}, work);
    EXPECT_TRUE(same(f, c.expected) || std::fabs(f - c.expected) <= 1e-15) << c.name << ": " << f;
  }
}

TEST(UnaryRelationTest, ViolationsBookedOnTheBranchingVariables) {
  struct Case {
    std::string name;
    std::int16_t kind;
    double x, y, lo, hi;
    double onX, onY;
  };
  // In each row off the curve the residual is 1 and the slope is 1, so the booked amount is 1 /
  // sqrt(1 + 1). For the exponential at (0, 2) that is 2 - 1 with slope 1; for the square at (0.5,
  // 1.25) it is 1.25 - 0.25 with slope 2 * 0.5.
  const double v = 1 / std::sqrt(2.0);
  // The result y is charged only if the curve is monotone over the range of x. Across 0 the square
  // books the violation on x alone, while over [0, inf] both variables receive it.
  const std::vector<Case> cases = {
      {"exp: both", 0, 0, 2, -kInf, kInf, v, v},
      {"square across 0: x only", 3, 0.5, 1.25, -1, 2, 1 / std::sqrt(2.0), 0},
      {"square over [0, inf]: both", 3, 0.5, 1.25, 0, kInf, 1 / std::sqrt(2.0), 1 / std::sqrt(2.0)},
      {"on the curve", 3, 2, 4, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    UnaryRelation r = withCode(c.kind);
    BranchingStatistics statistics(2);
    r.recordViolation(statistics, {c.x, c.y}, {c.lo, 0}, {c.hi, 0});
    EXPECT_DOUBLE_EQ(statistics.violationSum[0], c.onX) << c.name;
    EXPECT_DOUBLE_EQ(statistics.violationSum[1], c.onY) << c.name;
  }
  // Without the bounds the argument's range is the whole line.
  BranchingStatistics square(2), exp(2);
  withCode(3).recordViolation(square, {0.5, 1.25});
  EXPECT_DOUBLE_EQ(square.violationSum[0], v);
  EXPECT_EQ(square.violationSum[1], 0.0);
  // A maximum still at minus infinity shows that nothing was booked on y at all, which a sum of 0
  // alone could not tell apart from a booked zero.
  EXPECT_EQ(square.maxViolation[1], -kInf);
  withCode(0).recordViolation(exp, {0, 2});
  EXPECT_DOUBLE_EQ(exp.violationSum[0], v);
  EXPECT_DOUBLE_EQ(exp.violationSum[1], v);
}

// Power exponents the model's routing never gives a power relation (odd,
// negative or beyond the 64-bit range) still propagate soundly, and their
// lock links follow the direction of the curve: random boxes, fixed seed,
// every feasible point drawn inside the box must survive propagation.
double draw(std::mt19937_64& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

// Half of the draws, the default branch, give a finite range; the rest are unbounded below,
// unbounded above, or start exactly at 0 with a width of at least 0.5. The swap keeps lo at or
// below hi.
void randomRange(std::mt19937_64& rng, double& lo, double& hi) {
  double a = draw(rng, -6, 6), b = draw(rng, -6, 6);
  if (a > b) std::swap(a, b);
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0:
      lo = -kInf, hi = b;
      break;
    case 1:
      lo = a, hi = kInf;
      break;
    case 2:
      lo = 0, hi = std::fabs(b) + 0.5;
      break;
    default:
      lo = a, hi = b;
      break;
  }
}

TEST(UnaryRelationTest, UnusualExponentsPropagateSoundly) {
  const double exponents[] = {3, 5, -1, -3, -4, -0.75, 0, 1, 18446744073709551616.0, 1e300};
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 2; ++v) model.addFloatVariable(0, 1);
  for (const double p : exponents) {
    // Restarted for each exponent, so every exponent begins from the same sequence and its result
    // does not depend on the entries before it.
    std::mt19937_64 rng(5150);
    const bool integer = p == std::floor(p + 0.5);
    std::uint64_t points = 0, tightened = 0;
    for (int b = 0; b < 300; ++b) {
      Var x{0, 0}, y{0, 0};
      randomRange(rng, x.lo, x.hi);
      // A fractional power has no real value left of 0. After the cut a range such as [-5, -2] is
      // empty and is skipped by the next line.
      if (!integer) x.lo = std::max(x.lo, 0.0);
      if (!(x.lo <= x.hi)) continue;
      // Even boxes draw y independently and may miss the curve. Odd boxes are placed around a
      // point of the curve, so that enough of them contain feasible points.
      if (b % 2 == 0) {
        randomRange(rng, y.lo, y.hi);
      } else {
        const double x0 = draw(rng, std::max(x.lo, -8.0), std::min(x.hi, 8.0));
        const double y0 = UnaryRelation::forwardValue(4, x0, p);
        // The width grows with the value: for y0 = 9 it is 10, and y lies within [4, 14]. If y0 is
        // infinite or NaN the box is placed around 0 with width 1.
        const double w = std::isfinite(y0) ? std::fabs(y0) + 1 : 1;
        const double c = std::isfinite(y0) ? y0 : 0;
        y = {c - draw(rng, 0, 0.5) * w, c + draw(rng, 0, 0.5) * w};
      }
      const UnaryRelation r = power(p);
      const auto bounds = makeDomain({x, y});
      const auto signs = makeDomain({x, y});
      {
        RoundingModeGuard upward(RoundingModeGuard::kUpward);
        UnaryRelation copy = r;
        // Repeated rounds work on bounds already tightened, so a slight inward error of one round
        // would be carried into the next.
        for (int round = 0; round < 3; ++round) copy.tightenBounds(*bounds);
      }
      // Works on its own domain, so a lost point can be traced to one of the two methods.
      UnaryRelation(r).propagateSigns(*signs);
      tightened += !bounds->consistent || bounds->lowerBounds[0] != x.lo || bounds->upperBounds[0] != x.hi ||
                   bounds->lowerBounds[1] != y.lo || bounds->upperBounds[1] != y.hi;
      const std::string where = "p = " + std::to_string(p) + ", box x [" + std::to_string(x.lo) + ", " +
                                std::to_string(x.hi) + "], y [" + std::to_string(y.lo) + ", " +
                                std::to_string(y.hi) + "]";
      for (int k = 0; k < 300; ++k) {
        const double xv = draw(rng, std::max(x.lo, -8.0), std::min(x.hi, 8.0));
        const double yv = UnaryRelation::forwardValue(4, xv, p);
        // Only finite curve points that satisfy the y range on entry are feasible, and only those
        // must survive.
        if (!(std::isfinite(yv) && y.lo <= yv && yv <= y.hi)) continue;
        ++points;
        for (const FactoredDomain* d : {bounds.get(), signs.get()}) {
          // There is no tolerance here: bounds must be rounded outward far enough to keep the
          // computed point itself. A domain declared inconsistent fails too once a feasible point
          // is found in its box.
          ASSERT_TRUE(d->consistent && d->lowerBounds[0] <= xv && xv <= d->upperBounds[0] &&
                      d->lowerBounds[1] <= yv && yv <= d->upperBounds[1])
              << where << ": the point (" << xv << ", " << yv << ") is cut off; after " << boundsText(*d);
        }
      }

      // Locks: a link says whether y grows or falls with x over the box.
      if (!(std::isfinite(x.lo) && std::isfinite(x.hi)) || x.lo == x.hi) continue;
      model.domain.lowerBounds[0] = x.lo;
      model.domain.upperBounds[0] = x.hi;
      DirectionTracker& tracker = *model.directionTracker;
      tracker.reset();
      tracker.codes = {DirectionTracker::kLockedUp, DirectionTracker::kNoLock};
      UnaryRelation(r).propagateLocks(tracker, 0);
      // Locking both ways makes no claim about a direction, so there is nothing to check.
      if (tracker.codes[1] == DirectionTracker::kLockedBoth) continue;
      const bool same = tracker.codes[1] == DirectionTracker::kLockedUp;
      for (int k = 0; k < 50; ++k) {
        double a = draw(rng, x.lo, x.hi), c = draw(rng, x.lo, x.hi);
        if (a > c) std::swap(a, c);
        const double fa = UnaryRelation::forwardValue(4, a, p), fc = UnaryRelation::forwardValue(4, c, p);
        if (!(std::isfinite(fa) && std::isfinite(fc)) || a == c) continue;
        // Equality is allowed because the curve can be flat in floating point: exponent 0 is
        // constant, and 0.5 to the power 2^64 underflows to 0.
        EXPECT_TRUE(same ? fa <= fc : fa >= fc) << where << ": linked " << (same ? "same" : "opposite")
                                                 << " but f(" << a << ") = " << fa << ", f(" << c << ") = " << fc;
      }
    }
    // Both counts keep the test from passing on skipped cases alone. At most 300 * 300 = 90000
    // points are possible for an exponent, and more than 5000 must have been feasible.
    EXPECT_GT(points, 5000u) << "p = " << p;
    EXPECT_GT(tightened, 30u) << "p = " << p;
  }
}

}  // namespace unary_relation_test
}  // namespace vorlan
