/*
 * Pins how violation summaries are ranked, summed and printed, and what a new snapshot starts
 * from. The ranking cases run through one table in two modes, where 1 means the first state is
 * better, -1 the second and 0 a tie.
 */
#include "localsearch/kernel/evaluation/ViolationSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "localsearch/kernel/EngineFixture.h"
#include "model/ExactSum.h"

namespace vorlan {
namespace violation_summary_test {

ViolationSummary summary(std::int32_t constraints, std::int32_t count, double intViolation) {
  ViolationSummary s;
  s.violatedConstraints = constraints;
  s.violatedCount = count;
  s.intViolation = intViolation;
  return s;
}

TEST(ViolationSummaryTest, CompareRanksStatesByMode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Partition-like and equality-like counts are set by hand where a case needs them, since the
  // helper fills in just the two general counts and the integer amount.
  ViolationSummary equalityA = summary(2, 2, 1);
  equalityA.violatedEqualityLike = 2;
  ViolationSummary equalityB = summary(2, 2, 9);
  equalityB.violatedEqualityLike = 2;
  ViolationSummary partitionFew = summary(5, 5, 9);
  partitionFew.violatedPartitionLike = 1;
  ViolationSummary partitionMany = summary(0, 1, 0);
  partitionMany.violatedPartitionLike = 2;
  struct Case {
    const char* name;
    ViolationSummary a;
    ViolationSummary b;
    int mode0;
    int mode1;
  };
  const Case cases[] = {
      {"3 constraints, int 1 against 1 constraint, int 5", summary(3, 3, 1), summary(1, 1, 5), 1, -1},
      {"violated equality-like are not ranked further", equalityA, equalityB, 0, 0},
      {"feasible beats infeasible whatever the amounts", summary(0, 0, 7), summary(1, 1, 0), 1, 1},
      {"NaN loses against a number", summary(1, 1, nan), summary(1, 1, 100), -1, -1},
      {"both feasible", summary(0, 0, 3), summary(0, 0, 1), 0, 0},
      {"partition-like first", partitionFew, partitionMany, 1, 1},
      {"equal", summary(2, 3, 4), summary(2, 3, 4), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViolationSummary::compare(c.a, c.b, 0), c.mode0) << c.name;
    // Swapping the operands must flip the sign, and a tie stays 0.
    EXPECT_EQ(ViolationSummary::compare(c.b, c.a, 0), -c.mode0) << c.name;
    EXPECT_EQ(ViolationSummary::compare(c.a, c.b, 1), c.mode1) << c.name;
  }
}

TEST(ViolationSummaryTest, TheDoubleAmountsAreSummedExactly) {
  ExactSum sum;
  // Doubles near 1e16 are 2 apart, so plain addition would lose the 1.0 and end at 0.
  sum.add(1e16);
  sum.add(1.0);
  sum.add(-1e16);
  EXPECT_EQ(sum.value(), 1.0);
  EXPECT_FALSE(isCompensatedSumUnstable(sum));
  ExactSum infinite;
  infinite.add(std::numeric_limits<double>::infinity());
  EXPECT_TRUE(isCompensatedSumUnstable(infinite));
}

TEST(ViolationSummaryTest, Texts) {
  ViolationSummary s = summary(3, 4, 5);
  s.violatedPartitionLike = 1;
  s.partitionViolation = 2;
  s.doubleViolation.add(0.5);
  // The partition count and amount come first; 3, 4, 5 and 0.5 close the tuple. The short text
  // shows the violated count 4, not the 3 constraints.
  EXPECT_EQ(s.toString(), "(1, 2, 0, 0, 0, 3, 4, 5, 0.5)");
  EXPECT_EQ(formatStateSummary(s), "(infeas = 4)");
}

TEST(ViolationSummaryTest, ANewSnapshotHoldsTheWorstState) {
  const KernelDag kernel = testing_engine::buildKernel(
      {{kind::kInteger, KernelDag::kIntegerType, 0, 1}, {kind::kInteger, KernelDag::kIntegerType, 0, 1}},
      {{0, 0}, {1, 1}}, 2);
  const StateSnapshot snapshot(kernel);
  // The counts start at the largest 32-bit signed value and the amounts at infinity, so a default
  // summary without violations beats the new snapshot.
  EXPECT_EQ(snapshot.summary.violatedCount, 2147483647);
  EXPECT_EQ(snapshot.summary.violatedEqualityLike, 2147483647);
  EXPECT_EQ(snapshot.summary.intViolation, std::numeric_limits<double>::infinity());
  EXPECT_EQ(snapshot.summary.doubleViolation.value(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(snapshot.objectiveValues.size(), 2u);
  EXPECT_EQ(ViolationSummary::compare(ViolationSummary(), snapshot.summary, 0), 1);
}

}  // namespace
}  // namespace vorlan
