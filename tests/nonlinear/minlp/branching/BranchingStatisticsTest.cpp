/*
 * Pins the bookkeeping of BranchingStatistics: a violation is booked under the slot that
 * slotOfVariable names for its variable, so several variables can pool one sum, maximum and
 * minimum. The tests read and write these public vectors directly.
 */
#include "nonlinear/minlp/branching/BranchingStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vorlan {
namespace branching_statistics_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BranchingStatisticsTest, StartsWithOneEmptySlotPerVariable) {
  const BranchingStatistics statistics(3);
  EXPECT_EQ(statistics.slotOfVariable, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{0, 0, 0}));
  // An empty slot keeps its extremes at the opposite infinities, so the first finite violation
  // replaces both.
  EXPECT_EQ(statistics.maxViolation, (std::vector<double>{-kInf, -kInf, -kInf}));
  EXPECT_EQ(statistics.minViolation, (std::vector<double>{kInf, kInf, kInf}));
  EXPECT_EQ(statistics.scores, (std::vector<double>{0, 0, 0}));
}

TEST(BranchingStatisticsTest, AddViolationBooksOnTheVariablesSlot) {
  BranchingStatistics statistics(3);
  statistics.slotOfVariable = {2, 0, 2};  // variables 0 and 2 share slot 2
  statistics.addViolation(0, 0.5);
  statistics.addViolation(2, 2.0);
  statistics.addViolation(1, 1.0);
  // Slot 2 pools 0.5 + 2.0 = 2.5, variable 1 books 1.0 on slot 0, and slot 1, named by no
  // variable, stays empty.
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{1.0, 0.0, 2.5}));
  EXPECT_EQ(statistics.maxViolation[2], 2.0);
  EXPECT_EQ(statistics.minViolation[2], 0.5);
  EXPECT_EQ(statistics.maxViolation[0], 1.0);
  EXPECT_EQ(statistics.minViolation[0], 1.0);
  EXPECT_EQ(statistics.maxViolation[1], -kInf);
}

TEST(BranchingStatisticsTest, NanViolationReplacesBothExtremes) {
  BranchingStatistics statistics(1);
  statistics.addViolation(0, 3.0);
  statistics.addViolation(0, kNaN);
  // Ordered comparisons with NaN are false, so the form of the update's comparison decides whether
  // 3.0 survives; here the NaN must win.
  EXPECT_TRUE(std::isnan(statistics.maxViolation[0]));
  EXPECT_TRUE(std::isnan(statistics.minViolation[0]));
  EXPECT_TRUE(std::isnan(statistics.violationSum[0]));
}

}  // namespace branching_statistics_test
}  // namespace vorlan
