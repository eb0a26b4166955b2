#include "scheduling/SchedulingEnvironment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/NodeKinds.h"
#include "solver/BCorvane.h"
#include "solver/BParameters.h"

namespace vorlan {
namespace scheduling_environment_test {

TEST(SchedulingEnvironmentKindsTest, TheIntervalKindsAreTheSevenKindsOfIntervalValueInAscendingOrder) {
  const std::vector<NodeKind> expected{60, 81, 113, 118, 125, 126, 127};
  EXPECT_EQ(SchedulingEnvironment::intervalValueKinds(), expected);
}

TEST(SchedulingEnvironmentKindsTest, AConversionSwitchedOffExcludesTheKindsItWouldRewrite) {
  BCorvane solver;
  SchedulingEnvironment environment(solver);
  const std::vector<NodeKind> intervals{60, 81, 113, 118, 125, 126, 127};
  const std::vector<NodeKind> collections{kind::kSet, kind::kList};
  // Every conversion is off by default: every list is filled.
  SchedulingEnvironment::ConversionExclusions lists = environment.conversionExclusions();
  EXPECT_EQ(lists.intervalStart, intervals);
  EXPECT_EQ(lists.intervalEnd, intervals);
  EXPECT_EQ(lists.intervalLength, intervals);
  EXPECT_EQ(lists.intervalPresence, intervals);
  EXPECT_EQ(lists.contains, collections);
  EXPECT_EQ(lists.count, collections);
  solver.parameters().setBool("schedulingConvertIntervalEnd", true);
  solver.parameters().setBool("schedulingConvertCount", true);
  lists = environment.conversionExclusions();
  EXPECT_EQ(lists.intervalStart, intervals);
  EXPECT_TRUE(lists.intervalEnd.empty());
  EXPECT_EQ(lists.intervalLength, intervals);
  EXPECT_EQ(lists.contains, collections);
  EXPECT_TRUE(lists.count.empty());
}

}  // namespace scheduling_environment_test
}  // namespace vorlan
