/*
 * Builds step functions by appending segments of a value and a length, then compares the stored
 * pairs, the running areas and the value range with tables worked out by hand. The tables cover
 * merging of equal neighbours, saturating integer areas, and infinite and NaN doubles. A
 * randomized test expands the same segments into one value per position and checks valueAt()
 * against it. Appends always go to the current end, so their order defines the function.
 */
#include "core/StepFunction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace vorlan {
namespace step_function_test {

using IntSteps = StepFunction<std::int64_t>;
using DoubleSteps = StepFunction<double>;

constexpr std::int64_t kPlus = kIntPlusInfinity;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename T>
struct Segment {
  T value;
  std::int64_t length;
};

template <typename T>
struct AppendCase {
  const char* name;
  std::vector<Segment<T>> segments;
  // Each pair is a start position and the value from there on. The last one marks the end with
  // value 0, so there is one more pair than there are merged segments.
  std::vector<typename StepFunction<T>::Pair> pairs;
  // The area to the left of each pair's start, hence a leading 0.
  std::vector<T> runningSums;
  typename StepFunction<T>::ValueRange range;
};

template <typename T>
void checkAppends(const AppendCase<T>& c) {
  StepFunction<T> f(T(0));
  for (const Segment<T>& s : c.segments) f.appendSegment(s.value, s.length);
  EXPECT_EQ(f.pairs(), c.pairs) << c.name;
  EXPECT_EQ(f.runningSums(), c.runningSums) << c.name;
  EXPECT_EQ(f.valueRange(), c.range) << c.name;
}

TEST(StepFunctionTest, ConstructionHoldsOnePairAndEmptyRange) {
  const IntSteps f(5);
  EXPECT_EQ(f.pairs(), (std::vector<IntSteps::Pair>{{0, 5}}));
  EXPECT_EQ(f.runningSums(), std::vector<std::int64_t>{0});
  // An empty range is held as a minimum above its maximum.
  EXPECT_EQ(f.valueRange(), (IntSteps::ValueRange{1, -1}));
  EXPECT_TRUE(f.valueRange().empty());
  EXPECT_EQ(f.valueAt(0), 5);
  EXPECT_EQ(f.valueAt(1000), 5);
  EXPECT_EQ(f.end(), 0);
}

TEST(StepFunctionTest, IntegerAppends) {
  // For the first case the areas are 7 * 2 = 14 and 14 + 9 * 3 = 41. An area beyond 64 bits sticks
  // at the infinity: 2^62 * 4 gives +oo, and adding 5 leaves it there. Appended zeros are kept
  // apart from the closing pair, so they count in the range.
  const AppendCase<std::int64_t> cases[] = {
      {"two segments", {{7, 2}, {9, 3}}, {{0, 7}, {2, 9}, {5, 0}}, {0, 14, 41}, {7, 9}},
      {"equal value extends", {{7, 2}, {7, 3}}, {{0, 7}, {5, 0}}, {0, 35}, {7, 7}},
      {"value seen two segments back", {{7, 2}, {9, 3}, {7, 1}}, {{0, 7}, {2, 9}, {5, 7}, {6, 0}},
       {0, 14, 41, 48}, {7, 9}},
      {"zero segments", {{-3, 4}, {0, 2}, {0, 5}}, {{0, -3}, {4, 0}, {11, 0}}, {0, -12, -12}, {-3, 0}},
      {"infinite value saturates the area", {{kPlus, 3}, {1, 1}}, {{0, kPlus}, {3, 1}, {4, 0}},
       {0, kPlus, kPlus}, {1, kPlus}},
      {"overflowing area saturates", {{std::int64_t{1} << 62, 4}, {5, 1}},
       {{0, std::int64_t{1} << 62}, {4, 5}, {5, 0}}, {0, kPlus, kPlus}, {5, std::int64_t{1} << 62}},
      {"negative overflow", {{-(std::int64_t{1} << 62), 4}}, {{0, -(std::int64_t{1} << 62)}, {4, 0}},
       {0, kIntMinusInfinity}, {-(std::int64_t{1} << 62), -(std::int64_t{1} << 62)}},
  };
  for (const auto& c : cases) checkAppends(c);
}

TEST(StepFunctionTest, DoubleAppends) {
  const AppendCase<double> cases[] = {
      {"two segments", {{0.5, 2}, {1.5, 2}}, {{0, 0.5}, {2, 1.5}, {4, 0.0}}, {0.0, 1.0, 4.0}, {0.5, 1.5}},
      {"equal value extends", {{-0.5, 2}, {-0.5, 6}}, {{0, -0.5}, {8, 0.0}}, {0.0, -4.0}, {-0.5, -0.5}},
      // The length's +inf code reads as an infinite length.
      {"infinite length", {{2.0, kPlus}}, {{0, 2.0}, {kPlus, 0.0}}, {0.0, kInf}, {2.0, 2.0}},
  };
  for (const auto& c : cases) checkAppends(c);
}

TEST(StepFunctionTest, NaNValueEmptiesTheRange) {
  DoubleSteps f(0.0);
  f.appendSegment(1.0, 1);
  f.appendSegment(kNaN, 1);
  EXPECT_TRUE(f.valueRange().empty());
  // Only the number of pairs is compared, because NaN is unequal even to itself.
  EXPECT_EQ(f.pairs().size(), 3u);
  f.appendSegment(3.0, 1);  // NaN never equals the previous value: a new pair
  EXPECT_EQ(f.pairs().size(), 4u);
  // The range restarts from 3.0 alone; the 1.0 from before the NaN is not recovered.
  EXPECT_EQ(f.valueRange(), (DoubleSteps::ValueRange{3.0, 3.0}));
}

TEST(StepFunctionTest, ValueAtMatchesExpansion) {
  // Lists shorter and longer than the linear-scan threshold.
  for (int segmentCount : {1, 5, 64, 65, 300}) {
    std::mt19937_64 random(segmentCount);
    IntSteps f(0);
    std::vector<std::int64_t> expanded;
    for (int k = 0; k < segmentCount; ++k) {
      // The cast precedes the subtraction, since unsigned arithmetic would wrap instead of giving
      // -3..3.
      const std::int64_t value = static_cast<std::int64_t>(random() % 7) - 3;
      const std::int64_t length = 1 + static_cast<std::int64_t>(random() % 4);
      f.appendSegment(value, length);
      // One element per unit of length, so the index is the position and the size must equal
      // end().
      expanded.insert(expanded.end(), static_cast<std::size_t>(length), value);
    }
    ASSERT_EQ(f.end(), static_cast<std::int64_t>(expanded.size()));
    for (std::size_t p = 0; p < expanded.size(); ++p) {
      ASSERT_EQ(f.valueAt(static_cast<std::int64_t>(p)), expanded[p]) << "segments " << segmentCount << " p " << p;
    }
    // Segments are half-open, so the end position itself already reads the closing 0.
    EXPECT_EQ(f.valueAt(f.end()), 0);
    EXPECT_EQ(f.valueAt(kPlus), 0);
  }
}

}  // namespace
}  // namespace vorlan
