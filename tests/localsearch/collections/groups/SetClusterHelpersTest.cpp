/*
 * Tests three helpers that append cluster counts, append random coefficients, and trim a vector
 * from its back by weight. The first two write to an output vector that the caller owns, so the
 * tests seed or clear it before each call. Trimming changes the vector in place and learns weights
 * and groups through callables, which weightOf and groupOf supply for integer amounts and lambdas
 * for a double amount.
 */
#include "localsearch/collections/groups/SetClusterHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan::set_cluster_helpers_test {

TEST(SetClusterHelpersTest, ClusterCountsGoToFourThenJumpToTheLargest) {
  struct Case {
    std::uint32_t maxArrays;
    std::vector<std::uint32_t> counts;
  };
  const Case cases[] = {{0, {}}, {1, {1}}, {3, {1, 2, 3}}, {4, {1, 2, 3, 4}}, {6, {1, 2, 3, 4, 6}}};
  for (const Case& c : cases) {
    // The leading 99 must survive: clusterCounts appends to the vector and does not clear it.
    std::vector<std::uint32_t> out{99};
    clusterCounts(c.maxArrays, out);
    std::vector<std::uint32_t> expected{99};
    expected.insert(expected.end(), c.counts.begin(), c.counts.end());
    EXPECT_EQ(out, expected) << "maxArrays " << c.maxArrays;
  }
}

TEST(SetClusterHelpersTest, RandomCoefficientsAreOneAloneOrSingleRoundedDrawsInMinusOneOne) {
  RandomGenerator random(5);
  std::vector<double> out;
  randomCoefficients(1, random, out);
  EXPECT_EQ(out, std::vector<double>{1.0});
  RandomGenerator replay(11);
  // Both generators start from seed 11, so replay yields the very draws that randomCoefficients
  // takes from random2, provided it makes one draw per coefficient, in order.
  RandomGenerator random2(11);
  out.clear();
  randomCoefficients(5, random2, out);
  ASSERT_EQ(out.size(), 5u);
  for (const double x : out) {
    // The draw is narrowed to float before it is scaled. Scaling the double directly would differ
    // in the low bits and fail the exact comparison below.
    const double expected = static_cast<double>(static_cast<float>(replay.uniform(0.0, 1.0))) * 2.0 - 1.0;
    EXPECT_EQ(x, expected);
    EXPECT_GE(x, -1.0);
    // The upper bound is inclusive because narrowing to float can round a draw just below 1 up to
    // 1.0.
    EXPECT_LE(x, 1.0);
  }
  out.clear();
  randomCoefficients(0, random, out);
  EXPECT_TRUE(out.empty());
}

// Values 0 .. 9 weigh their own value plus one; 4, 5 and 6 form group 0,
// 8 and 9 group 1, the others stand alone.
std::int64_t weightOf(std::uint32_t v) { return static_cast<std::int64_t>(v) + 1; }
// A result of -1 marks a value without a group, which trimming may remove alone and put back
// later.
std::int64_t groupOf(std::uint32_t v) {
  if (v >= 4 && v <= 6) return 0;
  if (v >= 8) return 1;
  return -1;
}

TEST(SetClusterHelpersTest, TrimByWeightTakesGroupsWholeAndPutsSinglesBack) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> values;
    std::int64_t amount;
    bool putBack;
    std::vector<std::uint32_t> left;
  };
  // In the last case 6 and 5 go together, 13 off for an amount of 1. Returning 5 would still leave
  // 7 off, yet it stays out because it belongs to a group.
  const Case cases[] = {
      {"an amount of 0 removes nothing", {0, 1, 8, 9}, 0, false, {0, 1, 8, 9}},
      {"a negative amount removes nothing", {0, 1, 2}, -3, true, {0, 1, 2}},
      {"a group at the end goes whole though its last value covers the amount", {0, 1, 8, 9}, 2, false, {0, 1}},
      {"the group ends at a value of another group once the amount is reached", {4, 5, 8, 9}, 5, false, {4, 5}},
      {"single values go one by one", {0, 1, 2, 3}, 5, false, {0, 1}},
      {"the amount not reached: the whole vector goes", {0, 1}, 50, false, {}},
      // Pops 3 (4), 2 (3), 7 (8): 15 off for 9, 6 over. Back: 3 would leave
      // 11 off (still >= 9), so it returns; then 2 would leave 8: skipped;
      // then 7 would leave 3: skipped.
      {"put back: a single that keeps the amount returns, the others are skipped", {1, 7, 2, 3}, 9, true, {1, 3}},
      // Pops 1 (2), 0 (1), 2 (3): 6 off for 4, 2 over; 1 back leaves exactly
      // 4 off and the step stops.
      {"put back stops at an exact match", {2, 0, 1}, 4, true, {1}},
      {"put back leaves group members out", {0, 5, 6}, 1, true, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> values = c.values;
    trimByWeight(c.amount, values, weightOf, groupOf, c.putBack);
    EXPECT_EQ(values, c.left);
  }
}

TEST(SetClusterHelpersTest, TheDoubleTrimmingStopsAtAnExactMatch) {
  // Weights 1.5, 0.5, 1.0: pops 1, 0 and 2 (3.0 off for 2.0); 1 back
  // leaves exactly 2.0 off.
  std::vector<std::uint32_t> values{2, 0, 1};
  // Halves are exact in binary, so the running sum can equal 2.0 exactly and the stop at an exact
  // match does not hang on rounding.
  trimByWeight(2.0, values, [](std::uint32_t v) { return 0.5 * (v + 1); }, [](std::uint32_t) { return -1; }, true);
  EXPECT_EQ(values, (std::vector<std::uint32_t>{1}));
}

}  // namespace vorlan::set_cluster_helpers_test
