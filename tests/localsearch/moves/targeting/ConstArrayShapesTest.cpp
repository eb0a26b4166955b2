/*
 * Checks how an array is classified as rising, falling, a valley or a peak. Two parameterized
 * suites feed plain values to shapeOfValues and runs to shapeOfRuns, comparing the whole
 * ConstArrayShape each time. A last test builds a three-node model and reads the shapes back by
 * node index.
 */
#include "localsearch/moves/targeting/ConstArrayShapes.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "localsearch/kernel/AtModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace const_array_shapes_test {

using testing_at::kInt;
using testing_at::Row;

struct ShapeCase {
  const char* label;
  std::vector<double> values;
  // Rising flag, falling flag, valley position, peak position; -1 means there is no such position.
  ConstArrayShape expected;
};

class ShapeOfValuesTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeOfValuesTest, FollowsTheStrictMoves) {
  EXPECT_EQ(shapeOfValues(GetParam().values), GetParam().expected);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Equal neighbours are not a move, so {1, 2, 2, 5} still rises while {2, 2, 2} has no shape. A
// turn on a plateau is reported at its last position: the valley of {5, 3, 3, 4} is 2, not 1. A
// second turn, as in {1, 3, 2, 4}, leaves no shape. The labels become test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeOfValuesTest,
    ::testing::Values(ShapeCase{"empty", {}, {false, false, -1, -1}},
                      ShapeCase{"equal", {2, 2, 2}, {false, false, -1, -1}},
                      ShapeCase{"rising", {1, 2, 2, 5}, {true, false, -1, -1}},
                      ShapeCase{"falling", {5, 5, 1}, {false, true, -1, -1}},
                      ShapeCase{"valley", {9, 3, 1, 4, 8}, {false, false, 2, -1}},
                      ShapeCase{"valleyPlateau", {5, 3, 3, 4}, {false, false, 2, -1}},
                      ShapeCase{"peak", {0, 1, 2, 9, 4, 3, 2}, {false, false, -1, 3}},
                      ShapeCase{"twoTurns", {1, 3, 2, 4}, {false, false, -1, -1}},
                      ShapeCase{"shortPeak", {1, 3, 2}, {false, false, -1, 1}},
                      ShapeCase{"fallRiseFall", {4, 1, 2, 0}, {false, false, -1, -1}},
                      ShapeCase{"threeEqual", {3, 3, 3}, {false, false, -1, -1}},
                      ShapeCase{"undefinedSkipped", {1, kNaN, 3}, {true, false, -1, -1}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.label); });

struct RunsCase {
  const char* label;
  // A run is a start position and a value, and it reaches up to the start of the next run.
  std::vector<NodeCompactArrayStructure::Run> runs;
  ConstArrayShape expected;
};

class ShapeOfRunsTest : public ::testing::TestWithParam<RunsCase> {};

// The closing entry's value takes no part: the runs 1, 4, 6 closed by a 0 are rising, not a peak.
// Two runs before the closing entry give no shape, even when the second is higher.
TEST_P(ShapeOfRunsTest, NeedsThreeRunsBesideTheClosingEntry) {
  EXPECT_EQ(shapeOfRuns(GetParam().runs), GetParam().expected);
}

// The last run of each array closes it (its start is the length).
INSTANTIATE_TEST_SUITE_P(
    Cases, ShapeOfRunsTest,
    ::testing::Values(RunsCase{"closingOnly", {{0, 0}}, {false, false, -1, -1}},
                      RunsCase{"oneRun", {{0, 2}, {3, 0}}, {false, false, -1, -1}},
                      RunsCase{"threeEntriesRising", {{0, 1}, {2, 4}, {5, 0}}, {false, false, -1, -1}},
                      RunsCase{"threeEntriesFalling", {{0, 4}, {3, 1}, {5, 9}}, {false, false, -1, -1}},
                      RunsCase{"fourEntriesRising", {{0, 1}, {2, 4}, {5, 6}, {7, 0}}, {true, false, -1, -1}},
                      RunsCase{"fourEntriesFalling", {{0, 6}, {1, 4}, {5, 4.5}, {7, 9}}, {false, false, 4, -1}},
                      RunsCase{"fourEntriesPeak", {{0, 1}, {2, 4}, {5, 2}, {6, 0}}, {false, false, -1, 4}}),
    [](const ::testing::TestParamInfo<RunsCase>& info) { return std::string(info.param.label); });

TEST(ConstArrayShapesTest, CoversTheConstantAndCompactArraysOfAModel) {
  const std::vector<Row> rows = {
      {kind::kConstArray, kInt, 0, 10, {}, {3, 1, 2}},
      {kind::kInteger, kInt, 0, 3},
      {kind::kCompactArray, kInt, 0, 10, {}, {}, testing_at::compactRuns({{0, 1}, {2, 4}, {5, 2}, {6, 0}})},
  };
  auto kernel = testing_at::kernelOf(rows);
  ConstArrayShapes shapes(*kernel);
  // Constructing the shapes also registers them in the kernel.
  EXPECT_EQ(kernel->constArrayShapes, &shapes);
  ASSERT_NE(shapes.shapeOf(0), nullptr);
  // 3 1 2 falls, then rises: a valley at position 1.
  EXPECT_EQ(*shapes.shapeOf(0), (ConstArrayShape{false, false, 1, -1}));
  EXPECT_EQ(shapes.shapeOf(1), nullptr);
  ASSERT_NE(shapes.shapeOf(2), nullptr);
  // 1 1 4 4 4 2: the peak is the last position of the run of 4.
  EXPECT_EQ(*shapes.shapeOf(2), (ConstArrayShape{false, false, -1, 4}));
}

}  // namespace const_array_shapes_test
}  // namespace vorlan
