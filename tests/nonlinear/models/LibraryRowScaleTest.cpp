// The power of two by which a row goes to the LP/MIP library: a row whose
// largest coefficient reaches 2^10 is divided until it lies in [1, 2), the
// least staying at 1e-6 or more (a unit, for a row of integers below 2^31)
// and the constant a normal double; the
// scaled row is exact (divided back, every number is what it was). Smaller
// rows stay as written.
#include "nonlinear/models/LibraryRowScale.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vorlan {
namespace library_row_scale_test {

constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kHuge = std::numeric_limits<double>::max();

struct ScaleCase {
  const char* name;
  std::vector<double> coefficients;
  double constant;
  double scale;
};

TEST(LibraryRowScaleTest, EachRowGetsThePowerOfTwoOfItsMagnitude) {
  const ScaleCase cases[] = {
      {"a row already in [1, 2)", {1.0, -1.5}, 3.0, 1.0},
      {"a row of 1000 stays as written", {1000.0, -3.0}, 7.0, 1.0},
      {"a row of 1e-3 stays as written", {1e-3}, 0.0, 1.0},
      {"a row of 1024 is scaled", {1024.0, 3.0}, 0.0, std::ldexp(1.0, -10)},
      {"rows of 1e7", {2e7, 3e7, -1e7}, 1.375e7 + 0.5, std::ldexp(1.0, -24)},
      {"rows of 1e7 beside a fraction", {2e7, 3e7, -1e7 - 0.25}, 1.375e7, std::ldexp(1.0, -24)},
      // Integral rows keep their unit at 2^-19 >= 1e-6: a knapsack of 4e7
      // beside 28 is not taken to 2^-24 by its least, nor to 2^-25 by its
      // largest.
      {"an integral row of 1e7 keeps its unit", {2e7, 3e7, -1e7}, 1.375e7, std::ldexp(1.0, -19)},
      {"a knapsack of 4e7 beside 28 keeps its unit", {38398573, 28, 99965279 / 4, 486}, -41350109,
       std::ldexp(1.0, -19)},
      {"an integral row of 1e9 keeps its unit", {974220452, 604}, 545584025, std::ldexp(1.0, -19)},
      {"an integral row below 2^19 goes to [1, 2)", {4e5, 3e5}, 7e5, std::ldexp(1.0, -18)},
      {"an integral row of 2^31 goes to [1, 2)", {0x1p31, 6040}, 0.0, std::ldexp(1.0, -31)},
      {"a row of 1e13 down to [1, 2)", {-7e13}, 0.0, std::ldexp(1.0, -45)},
      {"a row of small coefficients stays as written", {1e-5, -3e-5}, 1e-4, 1.0},
      {"zeros are not coefficients", {0.0, 5e4, 0.0}, 1.0, std::ldexp(1.0, -15)},
      // 1e9 and 1: down by 2^-19 only, which leaves the 1 at 2^-19 >= 1e-6.
      {"a span of 1e9 is scaled down as far as its least allows", {1e9, 1.0}, 0.0, std::ldexp(1.0, -19)},
      {"a least coefficient below 1e-6 keeps a large row as it is", {1e9, 1e-7}, 0.0, 1.0},
      {"a row of subnormal coefficients stays as written", {kTiny * 8, kTiny}, 0.0, 1.0},
      {"a small row beside a huge constant stays as written", {1e-10}, kHuge / 2, 1.0},
      {"a huge constant is scaled with its row", {1e10}, kHuge / 2, std::ldexp(1.0, -33)},
      {"a constant that would become subnormal keeps the row", {1e10}, 1e-300, 1.0},
      {"an empty row stays", {}, 4.0, 1.0},
      {"an infinite coefficient stays", {1e10, std::numeric_limits<double>::infinity()}, 0.0, 1.0},
      {"a NaN constant stays", {1e10}, std::numeric_limits<double>::quiet_NaN(), 1.0},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double s = libraryRowScale(c.coefficients, c.constant);
    EXPECT_EQ(s, c.scale);
    int exponent = 0;
    EXPECT_EQ(std::frexp(s, &exponent), 0.5);  // a power of two
    for (const double a : c.coefficients) {
      if (!std::isfinite(a)) continue;
      EXPECT_EQ(a * s / s, a);
    }
    if (std::isfinite(c.constant)) {
      EXPECT_EQ(c.constant * s / s, c.constant);
    }
  }
}

// Random rows over magnitudes from 1e-12 to 1e14 and spans up to 1e8: a
// row of 2^10 or more gets its largest scaled coefficient into [1, 2)
// unless the least held it back, and then the least sits at 1e-6 within a
// factor of two (or was below 1e-6 already, the row left as it is); a
// smaller row stays; every number comes back exactly.
TEST(LibraryRowScaleTest, RandomRowsAreScaledExactlyToTheirMagnitude) {
  unsigned state = 20270102u;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / static_cast<double>(1u << 24);
  };
  for (int k = 0; k < 2000; ++k) {
    std::vector<double> row(1 + k % 5);
    const double center = std::pow(10.0, -12 + 26 * next());
    const double spread = std::pow(10.0, 8 * next());
    for (double& a : row) a = (next() < 0.5 ? -1 : 1) * center * std::pow(spread, next() - 0.5);
    const double constant = center * (next() - 0.5) * 10;
    SCOPED_TRACE(::testing::Message() << "row " << k << ", center " << center << ", spread " << spread);
    const double s = libraryRowScale(row, constant);
    double largest = 0.0;
    double least = std::numeric_limits<double>::infinity();
    double ownLeast = std::numeric_limits<double>::infinity();
    double ownLargest = 0.0;
    for (const double a : row) {
      EXPECT_EQ(a * s / s, a);
      largest = std::max(largest, std::fabs(a * s));
      least = std::min(least, std::fabs(a * s));
      ownLeast = std::min(ownLeast, std::fabs(a));
      ownLargest = std::max(ownLargest, std::fabs(a));
    }
    EXPECT_EQ(constant * s / s, constant);
    if (ownLargest < 1024) {
      EXPECT_EQ(s, 1.0);
    } else if (largest >= 2.0) {
      if (s == 1.0 && ownLeast <= 1e-6) continue;
      EXPECT_GE(least, 1e-6);
      EXPECT_LT(least, 2e-6);
    } else {
      EXPECT_GE(largest, 1.0);
    }
    EXPECT_EQ(libraryRowLargest(row, constant), largest);
  }
}

}  // namespace library_row_scale_test
}  // namespace vorlan
