#include "localsearch/moves/Pool.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "localsearch/moves/TestPoolElement.h"

namespace vorlan {
namespace pool_test {

TEST(PoolTest, AtRejectsIndexBeyondElements) {
  Pool pool;
  for (int i = 0; i < 7; ++i) addElement(pool, {.name = "m" + std::to_string(i)});
  EXPECT_EQ(pool.at(6).name(), "m6");
  try {
    (void)pool.at(7);
    FAIL() << "no exception";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "The asked element (idx 7) is not in the pool");
  }
}

TEST(PoolTest, DrawListHoldsEachElementRateTimesInOrder) {
  Pool pool;
  PoolElement& a = addElement(pool, {.rate = 2});
  addElement(pool, {.rate = 0});
  PoolElement& c = addElement(pool, {.rate = 3});
  EXPECT_TRUE(pool.drawList().empty());
  pool.rebuildDrawList();
  EXPECT_EQ(pool.drawList(), (std::vector<PoolElement*>{&a, &a, &c, &c, &c}));
  addElement(pool, {.rate = 1});
  EXPECT_TRUE(pool.drawList().empty());
}

TEST(PoolTest, ResetPeriodsRestoresInitialRates) {
  Pool pool;
  TestPoolElement& a = addElement(pool, {.rate = 2});
  TestPoolElement& b = addElement(pool, {.rate = 1});
  a.statistics().rate = 0;
  b.statistics().rate = 4;
  b.statistics().disabled = true;
  pool.resetPeriods();
  EXPECT_EQ(a.statistics().rate, 2u);
  EXPECT_EQ(b.statistics().rate, 1u);
  EXPECT_FALSE(b.statistics().disabled);
  EXPECT_EQ(pool.drawList(), (std::vector<PoolElement*>{&a, &a, &b}));
}

TEST(PoolTest, TotalsSumClosedAndCurrentPeriods) {
  Pool pool;
  TestPoolElement& a = addElement(pool, {});
  TestPoolElement& b = addElement(pool, {});
  a.play(MoveOutcome::Improved, 2);
  a.play(MoveOutcome::Rejected, 1);
  pool.resetPeriods();
  a.play(MoveOutcome::Accepted, 1);
  b.play(MoveOutcome::Infeasible, 4);
  b.play(static_cast<MoveOutcome>(7), 1);
  EXPECT_EQ(pool.totalAttempts(), 9u);
  EXPECT_EQ(pool.totalAccepted(), 3u);
  EXPECT_EQ(pool.totalImproved(), 2u);
  EXPECT_EQ(pool.totalRejected(), 1u);
  EXPECT_EQ(pool.totalInfeasible(), 4u);
}

TEST(PoolTest, PrintsMoveStatsTable) {
  Pool pool;
  TestPoolElement& flip = addElement(pool, {.name = "2-Flip", .rate = 3, .ratio = 0.5, .bonus = 2});
  addElement(pool, {.name = "1-Change", .rate = 1});
  flip.play(MoveOutcome::Improved, 2);
  flip.play(MoveOutcome::Infeasible, 10);
  flip.statistics().score = 0.125;
  std::ostringstream os;
  pool.printStatistics(os);
  const std::string expected =
      "  Move stats                          moves   accepted   improved     infeas      ratio      bonus      "
      "score     rate\n"
      "  2-Flip                                 12          2          2         10        0.5          2       "
      "12.5        3\n"
      "  1-Change                                0          0          0          0          1          1          "
      "0        1\n";
  EXPECT_EQ(os.str(), expected);
}

}  // namespace
}  // namespace vorlan
