// The margins of the tolerant comparisons' rows: the window a row reaches
// out by keeps its vertices inside what the model accepts, the reach
// covers everything the model accepts, both against the model's own
// comparison on points along the row's normal.
#include "nonlinear/factored/relations/ComparisonWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"

namespace vorlan {
namespace comparison_window_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Case {
  std::string name;
  double scale;
  double left;   // magnitude of the side that moves (a)
  double right;  // the constant side b, its own magnitude
};

// a <= b and a >= b at b = right, a on either side of b.
TEST(ComparisonWindowTest, WindowVerticesAreAcceptedAndTheReachCoversEveryAcceptedPoint) {
  const std::vector<Case> cases = {
      {"small constant", 1.0, kInf, 0.25}, {"unit constant", 1.0, 10.0, 1.0},
      {"constant 3", 3.0, kInf, 3.0},      {"constant 1e6", 1e6, kInf, 1e6},
      {"sum scale 1000", 1003.0, 1004.0, 1003.0}, {"negative constant", 7.0, kInf, -7.0},
      {"zero", 1.0, 5.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double b = c.right;
    const double window = comparisonWindow(c.scale, c.left, std::fabs(b));
    const double reach = comparisonReach(c.scale, c.left, std::fabs(b));
    ASSERT_GT(window, 0.0);
    ASSERT_LT(window, reach);
    for (const double sign : {1.0, -1.0}) {
      // The widened row's vertex b + sign * window: the model accepts it.
      EXPECT_TRUE(nearlyEqual(b + sign * window, b, c.scale)) << "sign " << sign;
      // The last point the model accepts along the normal lies within the
      // reach: bisect between the exact row and far beyond it.
      double lo = 0.0;
      double hi = 1e-3 * std::max(1.0, std::fabs(b)) + 1e-3;
      for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (nearlyEqual(b + sign * mid, b, c.scale) ? lo : hi) = mid;
      }
      EXPECT_LE(lo, reach) << "sign " << sign;
      // What the window leaves out is the LP solver's room and, where a
      // outgrows b, the 2e-6 of the window by which the model's scale grows
      // with it.
      const double room = 1e-7 + 1e-12 * std::max({1.0, c.scale, std::fabs(b)});
      EXPECT_LE(lo - window, room + 2.1e-6 * window) << "sign " << sign;
    }
  }
}

TEST(ComparisonWindowTest, NanScalesAndUnboundedSides) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(comparisonWindow(nan, 1.0, 1.0), 0.0);
  EXPECT_EQ(comparisonReach(nan, 1.0, 1.0), 0.0);
  EXPECT_EQ(comparisonWindow(1.0, kInf, kInf), kInf);
  EXPECT_EQ(comparisonReach(1.0, kInf, kInf), kInf);
  // The smaller magnitude decides: x <= y over ranges 4 and 1e9.
  EXPECT_DOUBLE_EQ(comparisonWindow(1.0, 4.0, 1e9), 8e-6 - (1e-7 + 4e-12));
  // The room never takes more than a twentieth of a small window.
  EXPECT_DOUBLE_EQ(comparisonWindow(1.0, 0.0, 0.0), 0.95 * 2e-6);
}

}  // namespace comparison_window_test
}  // namespace vorlan
