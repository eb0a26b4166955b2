// Interval evaluation and bound tightening of quadratic functions and rows:
// the univariate pieces case by case, the activity bounds and the
// propagation of the rows on worked examples, and an oracle over random
// rows and boxes (every feasible point of the original box stays in the
// propagated box; the activity bounds enclose every value).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "presolve/Interval.h"

#include "../RelationTestSupport.h"

namespace vorlan {
namespace sparse_quadratic_bounds_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Rng = std::mt19937_64;

using relation_test_support::fillDomain;
using relation_test_support::make;
using relation_test_support::prepareFor;

std::string text(DoubleInterval x) {
  std::ostringstream out;
  out.precision(17);
  out << "[" << x.lo << ", " << x.hi << "]";
  return out.str();
}

#define EXPECT_INTERVAL(actual, lo_, hi_)                        \
  do {                                                           \
    const DoubleInterval got_ = (actual);                        \
    EXPECT_EQ(got_.lo, (lo_)) << "got " << text(got_);           \
    EXPECT_EQ(got_.hi, (hi_)) << "got " << text(got_);           \
  } while (false)

TEST(SparseQuadraticBoundsTest, UnivariateRangeCases) {
  struct Case {
    const char* name;
    DoubleInterval x;
    bool integer;
    double u, l;
    DoubleInterval expected;
  };
  const Case cases[] = {
      {"binary: hull of 0 and u + l", {0, 1}, true, 2, -3, {-1, 0}},
      {"binary, positive sum", {0, 1}, true, 2, 1, {0, 3}},
      {"continuous [0, 1]: the vertex at 3/4 counts", {0, 1}, false, 2, -3, {-1.125, 0}},
      {"vertex inside", {-1, 2}, false, 1, -2, {-1, 3}},
      {"vertex outside", {2, 4}, false, 1, 2, {8, 24}},
      {"concave", {1, 2}, false, -1, 0, {-4, -1}},
      {"concave with its vertex inside", {-1, 3}, false, -1, 2, {-3, 1}},
      {"linear, positive", {-3, 1}, false, 0, 2, {-6, 2}},
      {"linear, negative", {-3, 1}, false, 0, -2, {-2, 6}},
      {"nothing", {-2, 3}, false, 0, 0, {0, 0}},
      {"half-infinite", {-kInf, 0}, false, 1, 0, {0, kInf}},
      {"free, concave", {-kInf, kInf}, false, -2, 4, {-kInf, 2}},
      {"integer but not [0, 1]", {0, 2}, true, 1, -1, {-0.25, 2}},
      {"overflowing ends of opposite signs", {1e300, 2e300}, false, 1e300, -1e300, {-kInf, kInf}},
  };
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_INTERVAL(univariateQuadraticRange(c.x, c.integer, c.u, c.l), c.expected.lo, c.expected.hi);
  }
  const DoubleInterval nan = univariateQuadraticRange({kNaN, 1}, false, 1, 1);
  EXPECT_TRUE(std::isnan(nan.lo) && std::isnan(nan.hi)) << text(nan);
}

TEST(SparseQuadraticBoundsTest, ShiftedSquareCases) {
  struct Case {
    const char* name;
    DoubleInterval X;
    double b;
    DoubleInterval R;
    DoubleInterval expected;
  };
  const Case cases[] = {
      {"both signs", {-10, 10}, 0, {-kInf, 4}, {-2, 2}},
      {"positive side, lower root of exactly 1 kept", {0.5, 3}, 0, {1, kInf}, {1, kInf}},
      {"positive side, shifted", {1, 5}, 2, {-kInf, 8}, {-1, 2}},
      {"negative side, lower root rounded down", {-5, -2}, 0, {4, 9}, {-3, -std::nextafter(2.0, 0.0)}},
      {"no square below 0", {0, 5}, 0, {-kInf, -1}, {kInf, -kInf}},
      {"an infinite coefficient tells nothing", {0, 5}, kInf, {-kInf, 1}, {-kInf, kInf}},
  };
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_INTERVAL(solveShiftedSquare(c.X, c.b, c.R), c.expected.lo, c.expected.hi);
  }
}

TEST(SparseQuadraticBoundsTest, QuadraticSolvesOverIntervalCoefficients) {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  // x >= 0, x^2 + b x <= 0 for some b in [1, 2]: only 0.
  EXPECT_INTERVAL(solveQuadraticNonnegative({0, 5}, false, {1, 2}, {-kInf, 0}), -0.5, 0);
  // x <= 0, x^2 + b x <= 0 for some b in [1, 2]: x in [-2, 0].
  EXPECT_INTERVAL(solveQuadraticNonpositive({-5, 0}, {1, 2}, {-kInf, 0}), -2, 0);
  // An integer x in [0, 1] decided value by value: x^2 + b x in [1, 4]
  // leaves out 0 and keeps 1 (1 + b reaches [2, 3]).
  EXPECT_INTERVAL(solveQuadraticNonnegative({0, 1}, true, {1, 2}, {1, 4}), 1, 1);
  // ... and in [5, 6] neither value: (1, 0), empty.
  EXPECT_INTERVAL(solveQuadraticNonnegative({0, 1}, true, {1, 2}, {5, 6}), 1, 0);
  // ... and in [-1, 0.5] only 0.
  EXPECT_INTERVAL(solveQuadraticNonnegative({0, 1}, true, {1, 2}, {-1, 0.5}), 0, 0);
}

TEST(SparseQuadraticBoundsTest, UnivariateSolveOverTheDomain) {
  FactoredDomain d;
  fillDomain(d, {-5, 0, 0, 0.5}, {5, 1, 1, 3}, {false, true, false, false});
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  // u = 0: the quotient R / B.
  EXPECT_INTERVAL(solveUnivariateQuadratic(d, 0, 0, {2, 4}, {-kInf, 4}), -5, 2);
  // Both signs: x^2 + [1, 2] x <= 0 leaves [-2, 0].
  EXPECT_INTERVAL(solveUnivariateQuadratic(d, 0, 1, {1, 2}, {-kInf, 0}), -2, 0);
  // Binary: at 1 the value 1 + 3 lies above 1, so only 0 remains.
  EXPECT_INTERVAL(solveUnivariateQuadratic(d, 1, 1, {3, 3}, {-kInf, 1}), 0, 0);
  // Binary, 0 left out: R = [2, 5] keeps 1 only.
  EXPECT_INTERVAL(solveUnivariateQuadratic(d, 1, 1, {3, 3}, {2, 5}), 1, 1);
  // Binary, neither value: (1, 0).
  EXPECT_INTERVAL(solveUnivariateQuadratic(d, 1, 1, {3, 3}, {7, 9}), 1, 0);
  // The same box without the integer flag is solved as a square, on the
  // side x >= 0 only.
  EXPECT_INTERVAL(solveUnivariateQuadratic(d, 2, 1, {0, 0}, {-kInf, 0.25}), 0, 0.5);
  // u < 0: -x^2 <= -1 becomes x^2 >= 1.
  EXPECT_INTERVAL(solveUnivariateQuadratic(d, 3, -1, {0, 0}, {-kInf, -1}), 1, kInf);
}

TEST(SparseQuadraticBoundsTest, ActivityBoundsOfTheWorkedExamples) {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  {
    SparseQuadraticFunction f(make(-4, {}, {{0, 0, 1}}));
    prepareFor(f, 1);
    FactoredDomain d;
    fillDomain(d, {-10}, {10});
    EXPECT_INTERVAL(f.computeActivityBounds(d), -4, 96);
  }
  {
    // -x y with x in [0, 2], y in [-1, 3]: corners 0, 0, -2 and 6.
    SparseQuadraticFunction f(make(0, {}, {{0, 1, -1}}));
    prepareFor(f, 2);
    FactoredDomain d;
    fillDomain(d, {0, -1}, {2, 3});
    EXPECT_INTERVAL(f.computeActivityBounds(d), -6, 2);
  }
  {
    // (x - y)^2 over [0, 1]^2: the terms one by one give [-2, 2], grouped
    // per variable [-1, 2].
    SparseQuadraticFunction f(make(0, {}, {{0, 0, 1}, {0, 1, -2}, {1, 1, 1}}));
    prepareFor(f, 2);
    FactoredDomain d;
    fillDomain(d, {0, 0}, {1, 1});
    EXPECT_INTERVAL(f.computeActivityBounds(d), -2, 2);
    EXPECT_INTERVAL(f.computeGroupedActivityBounds(d), -1, 2);
  }
  {
    // x^2 + 3 y - z with y, z linear only; without y: [0, 4] - [0, 1].
    SparseQuadraticFunction f(make(0, {{1, 3}, {2, -1}}, {{0, 0, 1}}));
    prepareFor(f, 3);
    FactoredDomain d;
    fillDomain(d, {-1, 0, 0}, {2, 1, 1});
    EXPECT_INTERVAL(f.computeActivityBounds(d), -1, 7);
    EXPECT_INTERVAL(f.computeActivityBoundsWithout(d, 1), -1, 4);
    EXPECT_INTERVAL(f.computeActivityBoundsWithout(d, 2), 0, 7);
    // Not a linear-only variable: the grouped bounds themselves.
    EXPECT_INTERVAL(f.computeActivityBoundsWithout(d, 0), -1, 7);
  }
  {
    // x y with x in [0, +inf) and y in (-inf, 1]: 0 times an infinite end
    // does not poison the bounds.
    SparseQuadraticFunction f(make(0, {}, {{0, 1, 1}}));
    prepareFor(f, 2);
    FactoredDomain d;
    fillDomain(d, {0, -kInf}, {kInf, 1});
    EXPECT_INTERVAL(f.computeActivityBounds(d), -kInf, kInf);
  }
}

TEST(SparseQuadraticBoundsTest, RemovingAVariableLeavesTheRestOfTheFunction) {
  // x^2 + x y over x in [-5, 5], y in [1, 2]: without x's terms the rest is
  // [0, 0] and x's coefficient is B = [1, 2].
  SparseQuadraticFunction f(make(0, {}, {{0, 0, 1}, {0, 1, 1}}));
  prepareFor(f, 2);
  FactoredDomain d;
  fillDomain(d, {-5, 1}, {5, 2});
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  const DoubleInterval activity = f.computeActivityBounds(d);
  EXPECT_INTERVAL(activity, -10, 35);
  DoubleInterval rest = activity;
  EXPECT_INTERVAL(f.removeVariableContribution(d, rest, 0, 0), 1, 2);
  EXPECT_INTERVAL(rest, 0, 0);
}

struct RowCase {
  const char* name;
  QuadraticExpression e;
  bool equality;
  std::vector<double> lower, upper;
  std::vector<bool> integer;
  bool consistent;
  std::vector<double> expectedLower, expectedUpper;
};

TEST(SparseQuadraticBoundsTest, RowPropagationExamples) {
  const RowCase cases[] = {
      {"x^2 - 4 <= 0", make(-4, {}, {{0, 0, 1}}), false, {-10}, {10}, {false}, true, {-2}, {2}},
      {"-x^2 + 1 <= 0", make(1, {}, {{0, 0, -1}}), false, {0.5}, {3}, {false}, true, {1}, {3}},
      {"x^2 + x y <= 0", make(0, {}, {{0, 0, 1}, {0, 1, 1}}), false, {-5, 1}, {5, 2}, {false, false}, true,
       {-2, 1}, {0, 2}},
      {"binary x in x^2 + 3 x + y <= 0", make(0, {{0, 3}, {1, 1}}, {{0, 0, 1}}), false, {0, -1}, {1, 0},
       {true, false}, true, {0, -1}, {0, 0}},
      {"y = 0 with activity [1e-9, 5] passes and fixes y", make(0, {{0, 1}}), true, {1e-9}, {5}, {false}, true,
       {1e-9}, {1e-9}},
      {"y = 0 with activity [1, 5] fails", make(0, {{0, 1}}), true, {1}, {5}, {false}, false, {1}, {5}},
      {"x^2 + y = 0 with a positive y has no solution", make(0, {{1, 1}}, {{0, 0, 1}}), true, {0, 1e-9}, {2, 1},
       {false, false}, false, {0, 1e-9}, {2, 1}},
      {"x^2 + y <= 0 with activity [1, 5] fails", make(0, {{1, 1}}, {{0, 0, 1}}), false, {0, 1}, {2, 1},
       {false, false}, false, {0, 1}, {2, 1}},
      {"x^2 - y = 0 bounds y by the square", make(0, {{1, -1}}, {{0, 0, 1}}), true, {-3, -100}, {2, 100},
       {false, false}, true, {-3, 0}, {2, 9}},
      {"x^2 - y = 0 bounds x by the root", make(0, {{1, -1}}, {{0, 0, 1}}), true, {-kInf, -1}, {kInf, 4},
       {false, false}, true, {-2, 0}, {2, 4}},
      {"a NaN bound makes the row infeasible", make(-4, {}, {{0, 0, 1}}), false, {kNaN}, {10}, {false}, false,
       {kNaN}, {10}},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    FactoredDomain d;
    fillDomain(d, c.lower, c.upper, c.integer);
    const std::uint64_t n = c.lower.size();
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      if (c.equality) {
        SparseQuadraticEq row(c.e);
        prepareFor(row, n);
        row.tightenBounds(d);
      } else {
        SparseQuadraticIneq row(c.e);
        prepareFor(row, n);
        row.tightenBounds(d);
      }
    }
    EXPECT_EQ(d.consistent, c.consistent);
    for (std::uint64_t v = 0; v < n; ++v) {
      SCOPED_TRACE(v);
      if (std::isnan(c.expectedLower[v])) {
        EXPECT_TRUE(std::isnan(d.lowerBounds[v]));
      } else {
        EXPECT_EQ(d.lowerBounds[v], c.expectedLower[v]);
      }
      EXPECT_EQ(d.upperBounds[v], c.expectedUpper[v]);
    }
  }
}

TEST(SparseQuadraticBoundsTest, ObjectiveBoundRowsKeepTheTolerance) {
  // x - 1 <= tol: with tolerance 1e-3 the bound of x is 1 + 1e-3.
  SparseQuadraticIneq row(make(-1, {{0, 1}}, {{1, 1, 1}}));
  prepareFor(row, 2);
  row.isObjectiveBound = true;
  FactoredDomain d(1e-3);
  fillDomain(d, {0, 0}, {5, 0});
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    row.tightenBounds(d);
  }
  EXPECT_TRUE(d.consistent);
  EXPECT_NEAR(d.upperBounds[0], 1.001, 1e-12);
  EXPECT_GE(d.upperBounds[0], 1.001);
}

TEST(SparseQuadraticBoundsTest, AZeroLinearCoefficientGivesNoBound) {
  // x^2 + 0 y with x in [0, 1]: y (free) is left as it is.
  SparseQuadraticFunction f(make(0, {{1, 0}}, {{0, 0, 1}}));
  prepareFor(f, 2);
  ASSERT_EQ(f.nbVariables, 2u);
  FactoredDomain d;
  fillDomain(d, {0, -kInf}, {1, kInf});
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  f.tightenVariableBounds(d, {-kInf, 0}, f.computeActivityBounds(d));
  EXPECT_TRUE(d.consistent);
  EXPECT_EQ(d.lowerBounds, (std::vector<double>{0, -kInf}));
  EXPECT_EQ(d.upperBounds, (std::vector<double>{0, kInf}));
}

// Bounds at irrational or inexact ends are rounded outward: checked exactly
// with fused multiply-adds.
TEST(SparseQuadraticBoundsTest, BoundsRoundOutward) {
  struct Case {
    const char* name;
    QuadraticExpression e;
    double lower, upper;
    // Exact residual at a bound, >= 0 when the bound keeps the solutions.
    std::function<double(double lo, double hi)> loSlack, hiSlack;
  };
  const Case cases[] = {
      {"x^2 <= 2", make(-2, {}, {{0, 0, 1}}), -10, 10,
       [](double lo, double) { return std::fma(lo, lo, -2.0); },
       [](double, double hi) { return std::fma(hi, hi, -2.0); }},
      {"x^2 >= 2 on x >= 0", make(2, {}, {{0, 0, -1}}), 0, 10,
       [](double lo, double) { return -std::fma(lo, lo, -2.0); }, [](double, double hi) { return 10 - hi; }},
      {"x^2 <= 3, shifted: (x + 1/2)^2 <= 3 + 1/4", make(-3, {{0, 1}}, {{0, 0, 1}}), 0, 10,
       [](double lo, double) { return -lo; },
       [](double, double hi) { return std::fma(hi, hi, hi - 3.0); }},
      {"3 x + y^2 <= 1 with y = 0", make(-1, {{0, 3}}, {{1, 1, 1}}), -5, 5,
       [](double lo, double) { return lo + 5; }, [](double, double hi) { return std::fma(3.0, hi, -1.0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SparseQuadraticIneq row(c.e);
    prepareFor(row, 2);
    FactoredDomain d;
    fillDomain(d, {c.lower, 0}, {c.upper, 0});
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      row.tightenBounds(d);
    }
    ASSERT_TRUE(d.consistent);
    const double lo = d.lowerBounds[0], hi = d.upperBounds[0];
    EXPECT_TRUE(lo != c.lower || hi != c.upper) << "nothing tightened";
    EXPECT_GE(c.loSlack(lo, hi), 0.0) << text({lo, hi});
    EXPECT_GE(c.hiSlack(lo, hi), 0.0) << text({lo, hi});
  }
}

// --- oracle ---------------------------------------------------------------
//
// Coefficients are multiples of 1/4 in [-4, 4] and drawn values multiples of
// 1/1024 in [-8, 8] (integers for integer variables), so that every value of
// a row of a few terms is computed exactly and "feasible" is exact.

struct Instance {
  QuadraticExpression e;
  bool equality = false;
  std::vector<double> lower, upper;
  std::vector<bool> integer;
};

std::string instanceText(const Instance& in) {
  std::ostringstream out;
  out.precision(17);
  out << (in.equality ? "equality " : "inequality ") << in.e.constant;
  for (const auto& t : in.e.linearTerms) out << " + " << t.coefficient << " x" << t.variable;
  for (const auto& t : in.e.quadraticTerms) out << " + " << t.coefficient << " x" << t.i << " x" << t.j;
  out << "; box";
  for (std::size_t v = 0; v < in.lower.size(); ++v) {
    out << " x" << v << " [" << in.lower[v] << ", " << in.upper[v] << "]" << (in.integer[v] ? " int" : "");
  }
  return out.str();
}

double uniform(Rng& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
int uniformInt(Rng& rng, int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
double coefficient(Rng& rng) {
  const int k = uniformInt(rng, -16, 15);
  return (k >= 0 ? k + 1 : k) / 4.0;  // never 0
}
double onGrid(double x) { return std::round(x * 1024.0) / 1024.0; }

// Terms without the constant at x, exact on the grid.
double termsValue(const QuadraticExpression& e, const std::vector<double>& x) {
  double s = 0;
  for (const auto& t : e.linearTerms) s += t.coefficient * x[t.variable];
  for (const auto& t : e.quadraticTerms) s += t.coefficient * x[t.i] * x[t.j];
  return s;
}

Instance randomInstance(Rng& rng, bool integerOnly, bool smallIntegers) {
  Instance in;
  const std::uint64_t n = static_cast<std::uint64_t>(uniformInt(rng, 1, 4));
  in.lower.resize(n);
  in.upper.resize(n);
  in.integer.resize(n);
  for (std::uint64_t v = 0; v < n; ++v) {
    in.integer[v] = integerOnly || uniformInt(rng, 0, 2) == 0;
    const int kind = uniformInt(rng, 0, 9);
    double a = onGrid(uniform(rng, -6, 6)), b = onGrid(uniform(rng, -6, 6));
    if (a > b) std::swap(a, b);
    if (smallIntegers) {
      a = uniformInt(rng, -3, 1);
      b = a + uniformInt(rng, 0, 3);
    } else if (kind == 0) {
      a = 0, b = 1;
    } else if (kind == 1) {
      a = -kInf;
    } else if (kind == 2) {
      b = kInf;
    } else if (kind == 3) {
      a = 0;
      b = std::max(b, 0.5);
    }
    if (in.integer[v]) {
      a = std::ceil(a);
      b = std::max(a, std::floor(b));
    }
    in.lower[v] = a;
    in.upper[v] = b;
  }
  // Sorted terms without duplicates: each pair (i <= j) and each variable
  // taken with some probability.
  for (std::uint64_t v = 0; v < n; ++v) {
    if (uniformInt(rng, 0, 2) > 0) in.e.linearTerms.push_back({v, coefficient(rng)});
  }
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = i; j < n; ++j) {
      if (uniformInt(rng, 0, 2) == 0) in.e.quadraticTerms.push_back({i, j, coefficient(rng)});
    }
  }
  if (in.e.quadraticTerms.empty()) in.e.quadraticTerms.push_back({0, n - 1, coefficient(rng)});
  in.equality = uniformInt(rng, 0, 2) == 0;
  return in;
}

std::vector<double> drawPoint(const Instance& in, Rng& rng) {
  std::vector<double> x(in.lower.size());
  for (std::size_t v = 0; v < x.size(); ++v) {
    const double a = std::max(in.lower[v], -8.0), b = std::min(in.upper[v], 8.0);
    const int pick = uniformInt(rng, 0, 9);
    double value = pick == 0 ? a : pick == 1 ? b : uniform(rng, a, b);
    value = in.integer[v] ? std::round(value) : onGrid(value);
    x[v] = std::clamp(value, in.lower[v], in.upper[v]);
  }
  return x;
}

bool inBox(const std::vector<double>& lower, const std::vector<double>& upper, const std::vector<double>& x) {
  for (std::size_t v = 0; v < x.size(); ++v) {
    if (!(lower[v] <= x[v] && x[v] <= upper[v])) return false;
  }
  return true;
}

std::string pointText(const std::vector<double>& x) {
  std::ostringstream out;
  out.precision(17);
  for (std::size_t v = 0; v < x.size(); ++v) out << " x" << v << " = " << x[v];
  return out.str();
}

// Propagates the instance (four rounds under upward rounding) and checks
// that every given feasible point is kept; returns false on the first
// failure.
bool propagationKeeps(const Instance& in, const std::vector<std::vector<double>>& feasible, bool& tightened) {
  FactoredDomain d;
  fillDomain(d, in.lower, in.upper, in.integer);
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    for (int round = 0; round < 4 && d.consistent; ++round) {
      if (in.equality) {
        SparseQuadraticEq row(in.e);
        prepareFor(row, in.lower.size());
        row.tightenBounds(d);
      } else {
        SparseQuadraticIneq row(in.e);
        prepareFor(row, in.lower.size());
        row.tightenBounds(d);
      }
    }
  }
  tightened = !d.consistent || d.lowerBounds != in.lower || d.upperBounds != in.upper;
  for (const std::vector<double>& x : feasible) {
    if (!d.consistent || !inBox(d.lowerBounds, d.upperBounds, x)) {
      std::ostringstream after;
      for (std::size_t v = 0; v < x.size(); ++v) {
        after << " x" << v << " " << text({d.lowerBounds[v], d.upperBounds[v]});
      }
      ADD_FAILURE() << instanceText(in) << "\n  feasible point" << pointText(x) << " cut off\n  after"
                    << after.str() << (d.consistent ? "" : " (inconsistent)");
      return false;
    }
  }
  return true;
}

// Every activity bound encloses the value at every point of the box.
bool activityEncloses(const Instance& in, const std::vector<std::vector<double>>& points) {
  SparseQuadraticFunction f(in.e);
  prepareFor(f, in.lower.size());
  FactoredDomain d;
  fillDomain(d, in.lower, in.upper, in.integer);
  DoubleInterval plain, grouped;
  std::vector<DoubleInterval> without(in.lower.size());
  {
    RoundingModeGuard upward(RoundingModeGuard::kUpward);
    plain = f.computeActivityBounds(d);
    grouped = f.computeGroupedActivityBounds(d);
    for (std::uint64_t p = f.nbQuadraticVariables; p < f.nbVariables; ++p) {
      without[f.variables[p]] = f.computeActivityBoundsWithout(d, f.variables[p]);
    }
  }
  for (const std::vector<double>& x : points) {
    const double value = in.e.constant + termsValue(in.e, x);
    const auto fails = [&](DoubleInterval bounds, double y, const std::string& what) {
      if (bounds.lo <= y && y <= bounds.hi) return false;
      ADD_FAILURE() << instanceText(in) << "\n  " << what << " " << text(bounds) << " misses " << y << " at"
                    << pointText(x);
      return true;
    };
    if (fails(plain, value, "activity") || fails(grouped, value, "grouped activity")) return false;
    for (std::uint64_t p = f.nbQuadraticVariables; p < f.nbVariables; ++p) {
      const std::uint64_t v = f.variables[p];
      const double y = value - f.variableLinearCoefficients[p] * x[v];
      if (fails(without[v], y, "activity without x" + std::to_string(v))) return false;
    }
    if (!(grouped.lo >= plain.lo && grouped.hi <= plain.hi)) {
      ADD_FAILURE() << instanceText(in) << "\n  grouped " << text(grouped) << " wider than " << text(plain);
      return false;
    }
  }
  return true;
}

TEST(SparseQuadraticBoundsTest, OracleOverSampledPoints) {
  Rng rng(20261220);
  int checked = 0, tightenedCount = 0, withPoints = 0;
  for (int k = 0; k < 3000; ++k) {
    Instance in = randomInstance(rng, false, false);
    std::vector<std::vector<double>> points;
    for (int s = 0; s < 300; ++s) points.push_back(drawPoint(in, rng));
    // The constant puts a drawn point on the boundary f = 0, so that the
    // row cuts into the box; the feasible points are then those with
    // f <= 0, or f = 0 for an equality.
    const double c = -termsValue(in.e, points[static_cast<std::size_t>(uniformInt(rng, 0, 299))]);
    in.e.constant = c;
    std::vector<std::vector<double>> feasible;
    for (const auto& x : points) {
      const double value = c + termsValue(in.e, x);
      if (in.equality ? value == 0 : value <= 0) feasible.push_back(x);
    }
    if (!activityEncloses(in, points)) break;
    bool tightened = false;
    if (!propagationKeeps(in, feasible, tightened)) break;
    ++checked;
    withPoints += !feasible.empty();
    tightenedCount += tightened;
  }
  EXPECT_EQ(checked, 3000);
  EXPECT_EQ(withPoints, 3000);
  EXPECT_GT(tightenedCount, 1000);
}

TEST(SparseQuadraticBoundsTest, OracleOverEveryPointOfSmallIntegerBoxes) {
  Rng rng(4711);
  int checked = 0, tightenedCount = 0, inconsistentBoxes = 0;
  for (int k = 0; k < 2000; ++k) {
    Instance in = randomInstance(rng, true, true);
    const std::size_t n = in.lower.size();
    // Every point of the box.
    std::vector<std::vector<double>> points(1, in.lower);
    for (std::size_t v = 0; v < n; ++v) {
      std::vector<std::vector<double>> next;
      for (const auto& x : points) {
        for (double value = in.lower[v]; value <= in.upper[v]; ++value) {
          next.push_back(x);
          next.back()[v] = value;
        }
      }
      points = std::move(next);
    }
    // A constant from one of the points, or now and then one that no point
    // satisfies for an equality (shifted by 1/2).
    const std::size_t chosen = static_cast<std::size_t>(uniformInt(rng, 0, static_cast<int>(points.size()) - 1));
    const double c = -termsValue(in.e, points[chosen]) + (uniformInt(rng, 0, 9) == 0 ? 0.5 : 0.0);
    in.e.constant = c;
    std::vector<std::vector<double>> feasible;
    for (const auto& x : points) {
      const double value = c + termsValue(in.e, x);
      if (in.equality ? value == 0 : value <= 0) feasible.push_back(x);
    }
    if (!activityEncloses(in, points)) break;
    bool tightened = false;
    if (!propagationKeeps(in, feasible, tightened)) break;
    ++checked;
    tightenedCount += tightened;
    inconsistentBoxes += feasible.empty();
  }
  EXPECT_EQ(checked, 2000);
  EXPECT_GT(tightenedCount, 500);
  EXPECT_GT(inconsistentBoxes, 20);
}

#undef EXPECT_INTERVAL

}  // namespace sparse_quadratic_bounds_test
}  // namespace vorlan
