/*
 * Checks logVolume, intersectInterval and spanSum, each in two ways: a table of chosen cases with
 * infinite, NaN, crossed or point intervals, then seeded random input compared with a plain
 * recomputation written here. Bound vectors run in parallel, entry i of lower and upper describing
 * one variable. The tests keep no state between them, so they can run in any order. Failure
 * messages carry the case or the drawn intervals, which shows the input that broke.
 */
#include "nonlinear/factored/model/DomainMeasures.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RoundingModeGuard.h"

namespace vorlan {
namespace domain_measures_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The exact sum of the terms, as a long double accumulation of correctly
// rounded logarithms: a second method for the compensated sum.
long double directLogVolume(const std::vector<double>& lower, const std::vector<double>& upper) {
  long double s = 0.0L;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // The width is floored at 1e-9 before the logarithm, so a point or crossed interval
    // contributes log(1e-9), about -20.72, instead of minus infinity or NaN.
    const double w = upper[i] - lower[i];
    s += static_cast<long double>(std::log(std::max(1e-9, w)));
  }
  return s;
}

TEST(DomainMeasuresTest, LogVolumeCases) {
  struct Case {
    std::vector<double> lower;
    std::vector<double> upper;
    double expected;
  };
  const std::vector<Case> cases = {
      {{}, {}, 0.0},
      {{0.0, 0.0}, {1.0, 1e-12}, std::log(1e-9)},
      {{0.0}, {kInf}, kInf},
      {{-kInf, 0.0}, {0.0, 1.0}, kInf},
      {{kNaN}, {1.0}, kInf},
      {{0.0}, {kNaN}, kInf},
      {{3.0}, {3.0}, std::log(1e-9)},
      {{2.0}, {1.0}, std::log(1e-9)},  // crossed bounds count as a point
      {{-1.0, 0.0, 5.0}, {1.0, std::exp(1.0), 5.5}, std::log(2.0) + 1.0 + std::log(0.5)},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const double v = logVolume(cases[k].lower, cases[k].upper);
    // An infinite result needs EXPECT_EQ: EXPECT_NEAR would subtract infinity from infinity, get
    // NaN and fail even on a correct value.
    if (std::isinf(cases[k].expected)) {
      EXPECT_EQ(v, kInf) << "case " << k;
    } else {
      EXPECT_NEAR(v, cases[k].expected, 1e-12) << "case " << k;
    }
  }
  // The same floor seen as a number: the width 1 adds log(1) = 0 and the width 1e-12 counts as
  // 1e-9, whose logarithm is -9 * 2.302585 = -20.7233.
  EXPECT_NEAR(logVolume({0.0, 0.0}, {1.0, 1e-12}), -20.7233, 1e-4);
}

TEST(DomainMeasuresTest, LogVolumeMatchesDirectSumAndIgnoresRoundingMode) {
  std::mt19937_64 rng(20261220);
  std::uniform_real_distribution<double> lo(-1e6, 1e6);
  // Widths run from exp(-25), about 1.4e-11, to exp(25), about 7.2e10, so some fall under the 1e-9
  // floor. Next to a lower bound near 1e6 such a tiny width can even round away to 0.
  std::uniform_real_distribution<double> logWidth(-25.0, 25.0);
  for (int trial = 0; trial < 200; ++trial) {
    const std::size_t n = 1 + rng() % 300;
    std::vector<double> lower(n);
    std::vector<double> upper(n);
    for (std::size_t i = 0; i < n; ++i) {
      lower[i] = lo(rng);
      upper[i] = lower[i] + std::exp(logWidth(rng));
    }
    const double v = logVolume(lower, upper);
    const long double direct = directLogVolume(lower, upper);
    std::ostringstream instance;
    instance.precision(17);
    for (std::size_t i = 0; i < n; ++i) instance << "[" << lower[i] << ", " << upper[i] << "] ";
    EXPECT_NEAR(static_cast<long double>(v), direct, 1e-9L * std::max(1.0L, std::fabs(direct)))
        << "trial " << trial << ": " << instance.str();
    {
      // The guard covers just this block. Inside it logVolume has to return the very bits it gave
      // under the mode outside, and has to leave the caller's upward mode in force.
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      const double inUpward = logVolume(lower, upper);
      EXPECT_EQ(std::fegetround(), FE_UPWARD);
      EXPECT_EQ(inUpward, v) << "trial " << trial << ": " << instance.str();
    }
  }
}

TEST(DomainMeasuresTest, IntersectIntervalCases) {
  struct Case {
    double first, second, lo, hi;
    double expectedFirst, expectedSecond;
  };
  const std::vector<Case> cases = {
      {0.0, 10.0, 5.0, 20.0, 5.0, 10.0},
      {0.0, 10.0, 20.0, 30.0, 10.0, 10.0},
      {0.0, 10.0, kNaN, 1.0, kNaN, 1.0},
      {0.0, 10.0, 2.0, kNaN, kNaN, kNaN},
      {kNaN, 10.0, 2.0, 3.0, kNaN, 3.0},
      {-kInf, kInf, -3.0, 4.0, -3.0, 4.0},
      {-kInf, kInf, 4.0, -3.0, -3.0, -3.0},
      {1.0, 2.0, -kInf, kInf, 1.0, 2.0},
      {-5.0, -1.0, -2.0, 7.0, -2.0, -1.0},
  };
  // NaN compares unequal to itself, so an expected NaN has to be matched by a test of its own.
  auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    std::pair<double, double> interval(c.first, c.second);
    intersectInterval(interval, c.lo, c.hi);
    EXPECT_TRUE(same(interval.first, c.expectedFirst)) << "case " << k << ": first " << interval.first;
    EXPECT_TRUE(same(interval.second, c.expectedSecond)) << "case " << k << ": second " << interval.second;
  }
}

TEST(DomainMeasuresTest, IntersectIntervalMatchesSetIntersection) {
  // Small integer ends keep max and min exact and make touching and equal ends frequent.
  std::mt19937 rng(63);
  std::uniform_int_distribution<int> end(-20, 20);
  for (int trial = 0; trial < 2000; ++trial) {
    double a = end(rng), b = end(rng), lo = end(rng), hi = end(rng);
    if (a > b) std::swap(a, b);
    if (lo > hi) std::swap(lo, hi);
    std::pair<double, double> interval(a, b);
    intersectInterval(interval, lo, hi);
    const double l = std::max(a, lo);
    const double u = std::min(b, hi);
    // A disjoint pair collapses to the point at the smaller upper end: [0, 3] with [5, 9] gives l
    // = 5 and u = 3, so (3, 3) is expected.
    if (l <= u) {
      EXPECT_EQ(interval, std::make_pair(l, u)) << "[" << a << ", " << b << "] and [" << lo << ", " << hi << "]";
    } else {
      EXPECT_EQ(interval, std::make_pair(u, u)) << "[" << a << ", " << b << "] and [" << lo << ", " << hi << "]";
    }
  }
}

TEST(DomainMeasuresTest, SpanSumCases) {
  struct Case {
    std::string name;
    std::vector<double> lower, upper;
    double expected;  // NaN: the sum is NaN
  };
  const std::vector<Case> cases = {
      {"no variables", {}, {}, 0.0},
      {"two finite widths", {0.0, 1.0}, {2.0, 4.0}, 5.0},
      {"an infinite upper bound adds nothing", {0.0, 1.0, 3.0}, {2.0, 4.0, kInf}, 5.0},
      {"an infinite lower bound adds nothing", {-kInf, 1.0}, {7.0, 4.0}, 3.0},
      {"a free variable adds nothing", {-kInf, 0.0}, {kInf, 0.5}, 0.5},
      {"a fixed variable adds 0", {2.0, 0.0}, {2.0, 1.0}, 1.0},
      {"a crossed pair adds its negative width", {3.0, 0.0}, {1.0, 4.0}, 2.0},
      {"a NaN bound makes the sum NaN", {0.0, kNaN, 0.0}, {1.0, 2.0, kInf}, kNaN},
      {"both ends infinite on one side", {kInf}, {kInf}, kNaN},  // inf - inf is NaN
  };
  for (const Case& c : cases) {
    const std::pair<double, double> sum = spanSum(c.lower, c.upper);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(sum.first)) << c.name;
    } else {
      EXPECT_EQ(sum.first, c.expected) << c.name;
    }
    // The second component is expected to be exactly 0 in each case, the NaN sums included.
    EXPECT_EQ(sum.second, 0.0) << c.name;
  }
}

// A second method on random boxes: the finite widths summed in order.
TEST(DomainMeasuresTest, SpanSumMatchesTheFiniteWidthsOnRandomBoxes) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  for (int round = 0; round < 200; ++round) {
    const std::size_t n = rng() % 8;
    std::vector<double> lower, upper;
    double expected = 0.0;
    std::ostringstream instance;
    for (std::size_t i = 0; i < n; ++i) {
      double lo = value(rng);
      double hi = lo + std::fabs(value(rng));
      // Each end turns infinite with chance 1/4, independently, so half-infinite and free
      // variables both occur. The reference sum skips them.
      if (rng() % 4 == 0) lo = -kInf;
      if (rng() % 4 == 0) hi = kInf;
      lower.push_back(lo);
      upper.push_back(hi);
      if (std::isfinite(lo) && std::isfinite(hi)) expected += hi - lo;
      instance << " [" << lo << ", " << hi << "]";
    }
    // Exact equality holds spanSum to the plain double sum of the finite widths taken in index
    // order; summing in another order could differ in the last bit.
    EXPECT_EQ(spanSum(lower, upper).first, expected) << "round " << round << instance.str();
  }
}

}  // namespace domain_measures_test
}  // namespace vorlan
