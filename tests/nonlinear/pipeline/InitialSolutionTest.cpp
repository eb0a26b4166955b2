/*
 * Checks how start points are derived from variable bounds and optional user values. Table-driven
 * cases cover the default value for one interval, then whole start vectors under the different
 * modes together with the returned status code, then seeded random starts and the message texts.
 * Most vector cases mix given and missing values, so they depend on the default rule that the
 * first test pins down.
 */
#include "nonlinear/pipeline/InitialSolution.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan {
namespace initial_solution_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(InitialSolutionTest, DefaultValuesSitInsideTheShrunkInterval) {
  struct Case {
    double lower, upper, expected;
  };
  // The expected values are the points nearest zero after pulling each finite bound inward: by 0.2
  // for a box of width 1, by 1 for a half-line. So [2, 3] gives 2.2 and [5, inf) gives 6, while
  // the fixed [1, 1] keeps 1.
  const Case cases[] = {
      {-10, 10, 0.0}, {2, 3, 2.2},   {-3, -2, -2.2}, {5, kInf, 6.0},  {-kInf, -3, -4.0},
      {-kInf, kInf, 0.0}, {0, 1, 0.2}, {1, 1, 1.0},   {-0.5, 0.5, 0.0}, {0, kInf, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(defaultStartValue(c.lower, c.upper), c.expected) << "[" << c.lower << ", " << c.upper << "]";
  }
}

TEST(InitialSolutionTest, WithoutASolutionEveryVariableGetsItsDefault) {
  const InitialSolution none;
  std::vector<double> start;
  EXPECT_EQ(none.computeStartPoint({-10, 2, 5}, {10, 3, kInf}, 0.01, 0, start), kStartDefault);
  // Vector comparison is exact, with no rounding tolerance, unlike the scalar check above.
  EXPECT_EQ(start, (std::vector<double>{0.0, 2.2, 6.0}));
}

TEST(InitialSolutionTest, ModeZeroMovesValuesNearABoundInsideAndReportsWhatItDid) {
  struct Case {
    std::vector<double> values;
    std::vector<bool> given;
    std::vector<double> expected;
    int code;
  };
  // Bounds [0, 1] and [-10, 10], margin 0.01.
  const Case cases[] = {
      {{0.5, 3.0}, {true, true}, {0.5, 3.0}, kStartUserGiven},
      {{0.005, 3.0}, {true, true}, {0.01, 3.0}, kStartUserShifted},
      {{0.995, 3.0}, {true, true}, {0.99, 3.0}, kStartUserShifted},
      {{-4.0, 12.0}, {true, true}, {0.01, 9.99}, kStartUserShifted},
      {{0.5, 3.0}, {true, false}, {0.5, 0.0}, kStartPartial},
      {{1.5, 3.0}, {true, false}, {0.99, 0.0}, kStartPartialShifted},
      {{0.5}, {true}, {0.5, 0.0}, kStartPartial},  // shorter records: the rest is not given
  };
  for (const Case& c : cases) {
    InitialSolution s;
    s.present = true;
    s.values = c.values;
    s.given = c.given;
    std::vector<double> start;
    EXPECT_EQ(s.computeStartPoint({0, -10}, {1, 10}, 0.01, 0, start), c.code) << "first value " << c.values[0];
    // Stops the test here on a wrong size, before the elements are indexed.
    ASSERT_EQ(start.size(), 2u);
    EXPECT_NEAR(start[0], c.expected[0], 1e-15) << "first value " << c.values[0];
    EXPECT_NEAR(start[1], c.expected[1], 1e-15) << "first value " << c.values[0];
  }
}

TEST(InitialSolutionTest, AMarginWiderThanTheBoxGivesTheMidpoint) {
  InitialSolution s;
  s.present = true;
  s.values = {0.0};
  s.given = {true};
  std::vector<double> start;
  // Pulling both ends in by 0.01 would cross them, to 0.01 and 0.0, so the middle of [0, 0.01] is
  // expected.
  EXPECT_EQ(s.computeStartPoint({0}, {0.01}, 0.01, 0, start), kStartUserShifted);
  EXPECT_DOUBLE_EQ(start[0], 0.005);
}

TEST(InitialSolutionTest, ModeOneClampsGivenValuesAndOtherModesWriteNothing) {
  InitialSolution s;
  s.present = true;
  s.values = {0.995, -5.0, 7.0};
  s.given = {true, true, false};
  std::vector<double> start;
  // Mode one ignores the margin: 0.995 stays, where mode zero would give 0.99. The code is
  // kStartUserGiven although -5 is clamped to 0 and the third value is a default.
  EXPECT_EQ(s.computeStartPoint({0, 0, 2}, {1, 1, 3}, 0.01, 1, start), kStartUserGiven);
  EXPECT_EQ(start, (std::vector<double>{0.995, 0.0, 2.2}));

  InitialSolution nothingGiven;
  nothingGiven.present = true;
  nothingGiven.values = {3.0};
  nothingGiven.given = {false};
  // A present solution with nothing given still reports kStartPartialShifted; only with no
  // variables does the code become kStartDefault. start held three values before, so the next
  // check also covers its resizing.
  EXPECT_EQ(nothingGiven.projectStartPoint({0}, {1}, start), kStartPartialShifted);
  EXPECT_EQ(start, std::vector<double>{0.2});
  EXPECT_EQ(nothingGiven.projectStartPoint({}, {}, start), kStartDefault);

  // The 42 is a marker: an unhandled mode must leave both size and content alone, so kStartDefault
  // does not prove that start was filled.
  std::vector<double> untouched = {42.0};
  EXPECT_EQ(s.computeStartPoint({0}, {1}, 0.01, 7, untouched), kStartDefault);
  EXPECT_EQ(untouched, std::vector<double>{42.0});
}

TEST(InitialSolutionTest, RandomStartsStayInTheirWindowsAndRepeatWithTheSeed) {
  struct Case {
    double lower, upper, lo, hi;
  };
  // The windows match [-1, 1] cut to the bounds, or, when the bounds miss it, at most one unit
  // from the bound nearest zero: [-0.2, 9] gives [-0.2, 1].
  const Case cases[] = {
      {5, kInf, 5, 6}, {-kInf, -3, -4, -3}, {-kInf, kInf, -1, 1}, {0.5, 0.7, 0.5, 0.7}, {1, 1.5, 1, 1.5}, {-0.2, 9, -0.2, 1},
  };
  // Both generators run in lockstep across all cases, so an unequal number of draws in one call
  // would upset later comparisons too.
  RandomGenerator first(17);
  RandomGenerator second(17);
  for (const Case& c : cases) {
    for (int draw = 0; draw < 200; ++draw) {
      const double x = randomStartValue(c.lower, c.upper, first);
      ASSERT_GE(x, c.lo) << "[" << c.lower << ", " << c.upper << "] draw " << draw;
      ASSERT_LE(x, c.hi) << "[" << c.lower << ", " << c.upper << "] draw " << draw;
      ASSERT_EQ(x, randomStartValue(c.lower, c.upper, second));
    }
  }
}

TEST(InitialSolutionTest, MessagesNameEveryOutcome) {
  // Plain numbers pin each text to its code independently of the named constants; 5 lies just past
  // the last known code.
  EXPECT_STREQ(startPointMessage(0), "Using default initialization");
  EXPECT_STREQ(startPointMessage(1), "Using user-provided initial solution");
  EXPECT_STREQ(startPointMessage(2), "Using user initial solution, shifted to fit in the bounds (with tolerance)");
  EXPECT_STREQ(startPointMessage(3),
               "Using user initial solution for provided variables, default initialization for other variables");
  EXPECT_STREQ(startPointMessage(4),
               "Using user initial solution for provided variables shifted to fit in the bounds (with tolerance), "
               "default initialization for other variables");
  EXPECT_STREQ(startPointMessage(5), "error");
}

}  // namespace initial_solution_test
}  // namespace vorlan
