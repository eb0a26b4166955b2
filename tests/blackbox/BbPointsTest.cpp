// Points: their text forms and the 1e-6 rule that makes two points the same.
#include "blackbox/BbPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vorlan {
namespace bb_points_test {

// Eight coordinates print in full; a ninth turns the rest into a single "...". Numbers keep six
// significant digits, so 1234567 reads 1.23457e+06 and 0.1 + 0.2 reads 0.3: two different points
// can share one text.
TEST(BbPointsTest, TextShowsAtMostEightCoordinates) {
  struct Case {
    std::vector<double> coordinates;
    const char* text;
  };
  const Case cases[] = {
      {{}, "()"},
      {{1.5}, "(1.5)"},
      {{1, 2, 3, 4, 5, 6, 7, 8}, "(1, 2, 3, 4, 5, 6, 7, 8)"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "(1, 2, 3, 4, 5, 6, 7, 8, ...)"},
      {{1234567.0, 0.0000001, -2.5, 100000.0, 0.1 + 0.2}, "(1.23457e+06, 1e-07, -2.5, 100000, 0.3)"},
      {{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}, "(inf, -inf)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Point(c.coordinates).toString(), c.text);
  }
}

// The cut at eight applies to the return values too: ten go in, eight are shown. Without return
// values the second line still appears, with empty parentheses.
TEST(BbPointsTest, FunctionPointTextHasCoordinatesAndReturnValues) {
  const FunctionPoint p({0.5, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(p.toString(), "  Point: (0.5, 3)\n  returnValues: (1, 2, 3, 4, 5, 6, 7, 8, ...)");
  EXPECT_EQ(FunctionPoint({1}).toString(), "  Point: (1)\n  returnValues: ()");
}

TEST(BbPointsTest, ConstructionFromAPointAndOneValue) {
  const SolutionPoint s({2, 4.5}, kPointFeasible);
  const FunctionPoint f(s, 7.25);
  EXPECT_EQ(f.coordinates, (std::vector<double>{2, 4.5}));
  EXPECT_EQ(f.returnValues, (std::vector<double>{7.25}));
  EXPECT_EQ(SolutionPoint().status, kPointNotAssessed);
}

// The tolerance is absolute: at 1000.25 a step of 2e-6 already separates two points, tiny as it is
// relative to the value. Points of different lengths do not match, and NaN does not match itself.
TEST(BbPointsTest, PointsWithinOneMillionthPerCoordinateAreTheSame) {
  struct Case {
    std::vector<double> a;
    std::vector<double> b;
    bool same;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{0.5, -3, 10}, {0.5 + 1e-6, -3 - 1e-6, 10 + 1e-6}, true},
      {{0.5, -3, 10}, {0.5 + 1e-6, -3 + 2e-6, 10}, false},
      {{0.5, -3, 10}, {0.5, -3, 10}, true},
      {{1000.25}, {1000.25 + 1e-6}, true},
      {{1000.25}, {1000.25 + 2e-6}, false},
      {{1, 2}, {1, 2, 3}, false},
      {{nan}, {nan}, false},
      {{}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Point(c.a).toString() + " vs " + Point(c.b).toString());
    EXPECT_EQ(isSamePoint(Point(c.a), Point(c.b)), c.same);
    // The swapped call checks that the order of the two points does not matter.
    EXPECT_EQ(isSamePoint(Point(c.b), Point(c.a)), c.same);
  }
}

TEST(BbPointsTest, FindSamePointReturnsTheFirstMatch) {
  FunctionPointStore store;
  store.push_back(std::make_unique<FunctionPoint>(std::vector<double>{0, 0}, std::vector<double>{1}));
  store.push_back(std::make_unique<FunctionPoint>(std::vector<double>{1, 1}, std::vector<double>{2}));
  store.push_back(std::make_unique<FunctionPoint>(std::vector<double>{1, 1 + 5e-7}, std::vector<double>{3}));
  // Both store[1] and store[2] lie within the tolerance of this point, so the result shows that
  // the earlier one wins and that the pointer refers to the stored object, not to a copy.
  EXPECT_EQ(findSamePoint(store, Point({1 + 1e-6, 1})), store[1].get());
  EXPECT_EQ(findSamePoint(store, Point({0.5, 0.5})), nullptr);
  EXPECT_EQ(findSamePoint(FunctionPointStore{}, Point({0, 0})), nullptr);
}

}  // namespace bb_points_test
}  // namespace vorlan
