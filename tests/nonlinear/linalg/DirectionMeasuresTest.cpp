/*
 * Checks the slope, the product sum of gradient and direction, which updateDirectionMeasures
 * returns as a high and a low part, together with the squared norm and the twoSum step. The
 * function also writes the high part and the squared norm into the record it is given. Random
 * cases are built from integers, so exact sums in 128-bit arithmetic serve as the reference
 * without any rounding. Tables of small cases fix the results for empty, overflowing and
 * non-finite input, where the slope is reported as plus infinity and not as NaN.
 */
#include "nonlinear/linalg/DirectionMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan {
namespace direction_measures_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The __extension__ keyword keeps pedantic builds from warning about this non-standard type. 64
// bits would not do: a single product below reaches 2^20 * 2^69 = 2^89.
__extension__ typedef __int128 Int128;

// Every value below is an integer of magnitude below 2^100, and so is
// every rounded sum of them: exact sums fit an __int128.
Int128 exactInteger(double v) { return static_cast<Int128>(v); }

// May round, which is harmless because it is applied only to the finished residual and to the size
// of the bound.
long double toLongDouble(Int128 v) { return static_cast<long double>(v); }

std::string describe(const DirectionRecord& r) {
  std::ostringstream out;
  // 17 significant digits are enough to recover a double exactly.
  out.precision(17);
  for (std::size_t i = 0; i < r.direction.size(); ++i) out << " " << r.gradient[i] << "*" << r.direction[i];
  return out.str();
}

// Random ill-conditioned slopes: large products that cancel in shuffled
// order around a few small ones. Products are exact (p a power of two), so
// the exact slope is an integer sum.
TEST(DirectionMeasuresTest, CompensatedSlopeMatchesExactSumOnIllConditionedCases) {
  RandomGenerator rng(1234567);
  int plainFailures = 0;
  for (int round = 0; round < 200; ++round) {
    DirectionRecord record;
    const std::uint32_t pairs = 1 + rng.below(25);
    std::vector<double> products;
    for (std::uint32_t k = 0; k < pairs; ++k) {
      // At most 2^20 * 2^69. Its negative is added too, so the exact sum consists of the small
      // values alone, each from -1000 to 999.
      const double big = std::ldexp(static_cast<double>(1 + rng.below(1u << 20)), static_cast<int>(rng.below(70)));
      const double small = static_cast<double>(static_cast<std::int32_t>(rng.below(2000)) - 1000);
      products.push_back(big);
      products.push_back(-big);
      products.push_back(small);
    }
    // A Fisher-Yates shuffle. Without it each large value would stand next to its negative and
    // cancel at once, and the plain sum would be accurate as well.
    for (std::size_t k = products.size(); k > 1; --k) {
      std::swap(products[k - 1], products[rng.below(static_cast<std::uint32_t>(k))]);
    }
    Int128 exact = 0;
    long double magnitudes = 0;
    double plain = 0;
    for (double product : products) {
      // A signed power of two from 1/8 to 8, so the division is exact and gradient times direction
      // restores the product. For product 12 and p = -0.125 the gradient is -96, and -96 * -0.125
      // = 12.
      const double p = std::ldexp(1.0, static_cast<int>(rng.below(7)) - 3) * (rng.below(2) == 0 ? 1 : -1);
      record.gradient.push_back(product / p);
      record.direction.push_back(p);
      exact += exactInteger(product);
      magnitudes += std::fabs(product);
      plain += product;
    }
    const CompensatedValue slope = updateDirectionMeasures(record);
    ASSERT_EQ(record.slope, slope.high);
    // The subtraction is done in integers, so the residual itself carries no rounding error.
    const Int128 residual = exact - exactInteger(slope.high) - exactInteger(slope.low);
    const long double n = static_cast<long double>(products.size());
    const long double eps = std::ldexp(1.0L, -53);
    // The first term allows a rounding error relative to the result, the second an error of order
    // eps squared relative to the sum of magnitudes. Plain summation has an error of order eps in
    // those magnitudes and so does not fit under this bound when cancellation is heavy.
    const long double bound = 2 * eps * std::fabs(toLongDouble(exact)) + 4 * n * n * eps * eps * magnitudes;
    EXPECT_LE(std::fabs(toLongDouble(residual)), bound) << describe(record);
    if (exactInteger(plain) != exact) ++plainFailures;
  }
  // The cases are hard: plain summation misses most of them.
  EXPECT_GT(plainFailures, 100);
}

TEST(DirectionMeasuresTest, SquaredNormIsThePlainSum) {
  RandomGenerator rng(5);
  DirectionRecord record;
  double expected = 0;
  for (int i = 0; i < 40; ++i) {
    record.gradient.push_back(rng.uniform(-1, 1));
    record.direction.push_back(rng.uniform(-5, 5));
    expected += record.direction.back() * record.direction.back();
  }
  updateDirectionMeasures(record);
  // Exact equality holds only while the squares are added in index order without compensation;
  // another order could change the last bits.
  EXPECT_EQ(record.squaredNorm, expected);
}

TEST(DirectionMeasuresTest, EdgeCases) {
  struct Case {
    const char* name;
    std::vector<double> g, p;
    double slope, low, squaredNorm;
  };
  // In the cancellation row, 1e16 + 1 rounds back to 1e16 because doubles are 2 apart there, so a
  // plain sum gives 0 instead of 1. The NaN gradient turns the slope into infinity but leaves the
  // squared norm at 1 + 1 = 2, which depends on the direction alone.
  const std::vector<Case> cases = {
      {"empty", {}, {}, 0, 0, 0},
      {"cancellation kept", {1e16, 1, -1e16}, {1, 1, 1}, 1, 0, 3},
      {"infinite direction entry", {1, 2}, {kInf, 1}, kInf, 0, kInf},
      {"infinite times minus one", {-1}, {kInf}, kInf, 0, kInf},
      {"NaN gradient", {kNaN, 1}, {1, 1}, kInf, 0, 2},
      {"overflowing products", {1e300, 1e300}, {1e300, -1e300}, kInf, 0, kInf},
      {"zero times infinity", {0}, {kInf}, kInf, 0, kInf},
      {"a low part", {1, 1}, {1, std::ldexp(1.0, -60)}, 1, std::ldexp(1.0, -60), 1},
  };
  for (const Case& c : cases) {
    // The 17s are stale values that have to be overwritten, also for empty vectors, where both
    // become 0.
    DirectionRecord record{c.g, c.p, 17, 17};
    const CompensatedValue slope = updateDirectionMeasures(record);
    EXPECT_EQ(slope.high, c.slope) << c.name;
    EXPECT_EQ(slope.low, c.low) << c.name;
    EXPECT_EQ(record.slope, c.slope) << c.name;
    EXPECT_EQ(record.squaredNorm, c.squaredNorm) << c.name;
  }
}

TEST(DirectionMeasuresTest, TwoSumIsErrorFree) {
  struct Case {
    double a, b, high, low;
  };
  // The high part is the rounded sum and the low part what rounding lost. 1 + 2^-53 lies halfway
  // between two doubles and rounds to the even one, 1, leaving 2^-53. The same pair appears in
  // both orders, so the larger operand need not come first.
  const std::vector<Case> cases = {
      {1, std::ldexp(1.0, -60), 1, std::ldexp(1.0, -60)},
      {std::ldexp(1.0, 60), -1, std::ldexp(1.0, 60), -1},
      {1, std::ldexp(1.0, -53), 1, std::ldexp(1.0, -53)},
      {std::ldexp(1.0, -53), 1, 1, std::ldexp(1.0, -53)},
      {3, -3, 0, 0},
  };
  for (const Case& c : cases) {
    const CompensatedValue s = twoSum(c.a, c.b);
    EXPECT_EQ(s.high, c.high) << c.a << " + " << c.b;
    EXPECT_EQ(s.low, c.low) << c.a << " + " << c.b;
  }
  // Exactness on integers, checked in 128 bits.
  RandomGenerator rng(77);
  for (int i = 0; i < 500; ++i) {
    const double a = std::ldexp(static_cast<double>(rng.below(1u << 30)), static_cast<int>(rng.below(60)));
    // The sign is opposite to that of a, so cancellation is tested along with operands of very
    // different size.
    const double b = -std::ldexp(static_cast<double>(rng.below(1u << 30)), static_cast<int>(rng.below(60)));
    const CompensatedValue s = twoSum(a, b);
    EXPECT_EQ(exactInteger(a) + exactInteger(b), exactInteger(s.high) + exactInteger(s.low)) << a << " + " << b;
    EXPECT_EQ(s.high, a + b);
  }
}

}  // namespace direction_measures_test
}  // namespace vorlan
