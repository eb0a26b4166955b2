/*
 * Checks the text of search decisions, when the start and end decisions of an interval count as
 * fixed and which kind they report, and that a job shop with a makespan builds with one objective
 * term.
 */
#include "scheduling/search/SDec.h"

#include <gtest/gtest.h>

#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SJobShopHarness.h"

namespace vorlan::scheduling {
namespace sdec_test {

TEST(SDecTest, TextAlignsIndicesUpToTheLargest) {
  SModel model;
  SIntervalVar* a = model.createIntervalVar(false, 0, 10, 0, 20, 1, 5);
  SIntervalSDec start(a);
  const std::string name = a->print(false);
  start.index = 0;
  EXPECT_EQ(start.toString(false, 1000000), "d0");
  // Digits and spaces together fill one column more than the digits of the largest index: 1000000
  // has 7, so index 0 takes 1 digit and 7 spaces, and index 12 takes 2 digits and 6 spaces.
  EXPECT_EQ(start.toString(true, 1000000), "d0" + std::string(7, ' ') + "S_" + name);
  start.index = 12;
  EXPECT_EQ(start.toString(true, 1000000), "d12" + std::string(6, ' ') + "S_" + name);
  start.fixesEnd = 1;
  EXPECT_EQ(start.toString(true, 1000000), "d12" + std::string(6, ' ') + "SE_" + name);
  // A width below the index's digits writes no space.
  EXPECT_EQ(start.toString(true, 5), "d12SE_" + name);
  SFixSoftDec soft;
  soft.index = 3;
  EXPECT_EQ(soft.toString(true, 9), "d3 FS");
  EXPECT_EQ(soft.intervalVar(), nullptr);
  EXPECT_EQ(soft.integerVar(), nullptr);
}

TEST(SDecTest, StartDecisionOfAnOptionalIntervalIsNotFixedBeforeItsPresence) {
  SModel model;
  // The start range is the single value 4, so a false isFixed() on the start decision has to come
  // from the undecided presence.
  SIntervalVar* a = model.createIntervalVar(true, 4, 4, 0, 20, 1, 5);
  SIntervalSDec start(a);
  SIntervalEDec end(a);
  EXPECT_FALSE(start.isFixed());
  EXPECT_FALSE(end.isFixed());
  EXPECT_TRUE(start.isStart());
  EXPECT_TRUE(start.isInterval());
  EXPECT_FALSE(start.isEnd());
  EXPECT_TRUE(end.isEnd());
  EXPECT_FALSE(end.isStartEnd());
}

TEST(SDecTest, JobShopWithMakespanClosesWithItsObjective) {
  sjobshop::JobShopEngineModel js(sjobshop::jobShopFt06(), 1000, sjobshop::JobShopPropagation::kDisjointConstraint,
                                  true);
  ASSERT_TRUE(js.rootConsistent);
  ASSERT_NE(js.makespan, nullptr);
  EXPECT_EQ(js.model.objective->terms.size(), 1u);
  EXPECT_GE(js.makespan->getMin(), 43);  // the longest job
}

}  // namespace sdec_test
}  // namespace vorlan::scheduling
