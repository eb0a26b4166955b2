/*
 * Checks two numeric helpers against small hand-worked tables and a plain reference loop. The
 * minimum is tried with NaN operands, infinities and signed zeros, where an ordinary comparison
 * chain can go wrong. The distance is compared exactly, so a sum taken in another order can fail
 * even when it is just as accurate.
 */
#include "nonlinear/solvers/NumericUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan {
namespace numeric_utilities_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(NumericUtilitiesTest, NanMin4) {
  struct Case {
    double a, b, c, d, expected;
  };
  const std::vector<Case> cases = {
      {1, kNaN, 0, 2, kNaN}, {3, 1, 2, 5, 1},      {kInf, -kInf, kInf, -kInf, -kInf},
      {4, 3, 2, 1, 1},       {kNaN, kNaN, kNaN, kNaN, kNaN}, {0, 0, 0, kNaN, kNaN},
      {-1, 7, -1, 7, -1},    {kInf, kInf, kInf, kInf, kInf},
  };
  for (const Case& c : cases) {
    const double got = nanMin4(c.a, c.b, c.c, c.d);
    // NaN is unequal to itself, so EXPECT_EQ would fail even on a right answer.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.a << " " << c.b << " " << c.c << " " << c.d;
    } else {
      EXPECT_EQ(got, c.expected) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
  }
  // Equal members: the second of each pair, then the second partial result.
  EXPECT_TRUE(std::signbit(nanMin4(0.0, -0.0, 1, 2)));
  EXPECT_FALSE(std::signbit(nanMin4(-0.0, 0.0, 1, 2)));
  // The pairs give -0.0 and 0.0; on that tie the second partial result wins, so the sign bit is
  // clear.
  EXPECT_FALSE(std::signbit(nanMin4(-0.0, 1, 0.0, 2)));
}

TEST(NumericUtilitiesTest, EuclideanDistance) {
  EXPECT_EQ(euclideanDistance({}, {}), 0.0);
  EXPECT_EQ(euclideanDistance({0, 0}, {3, 4}), 5.0);
  EXPECT_EQ(euclideanDistance({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}), 0.0);
  // q may be longer: only p's positions count.
  EXPECT_EQ(euclideanDistance({0, 0}, {3, 4, 100}), 5.0);
  // Nine ones sum to 9: two blocks of four and one leftover position.
  EXPECT_EQ(euclideanDistance({0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1}), 3.0);
  EXPECT_EQ(euclideanDistance({kInf}, {0}), kInf);
  EXPECT_TRUE(std::isnan(euclideanDistance({kNaN, 0}, {0, 0})));
}

// Against the plain index-order sum with one accumulator: bit for bit, for
// every length around the blocks of four.
TEST(NumericUtilitiesTest, EuclideanDistanceSumsInIndexOrder) {
  RandomGenerator random(17);
  for (int length = 0; length < 40; ++length) {
    std::vector<double> p, q;
    for (int i = 0; i < length; ++i) {
      p.push_back(random.uniform(-5e2, 5e2));
      // Terms of very different size make rounding depend on the order of the additions.
      q.push_back(random.uniform(0, 1e-3));
    }
    double sum = 0.0;
    for (int i = 0; i < length; ++i) sum += (p[i] - q[i]) * (p[i] - q[i]);
    EXPECT_EQ(euclideanDistance(p, q), std::sqrt(sum)) << "length " << length;
  }
}

}  // namespace numeric_utilities_test
}  // namespace vorlan
