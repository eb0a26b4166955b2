// Task families of job-shops written with interval decisions, through the
// real presolve: one list per machine kept in order by a loop over the
// list, each operation an interval whose length is its duration.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/tasks/IntervalJobShopModel.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskTestModels.h"
#include "localsearch/tasks/TaskView.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace interval_chain_detection_test {

using testing_ls::LsSolverFixture;

using namespace testing_interval_job_shop;
using task_test_models::TextHandler;

class IntervalChainDetectionTest : public LsSolverFixture, public ::testing::WithParamInterface<Form> {};

// Whatever the loop's shape, each machine is one family of one resource
// over its intervals, in the order of the machine's array, with the
// loop's setup as separation; pinned lengths give fixed durations, and
// the report counts the families under their pattern.
TEST_P(IntervalChainDetectionTest, EachMachineIsOneFamilyOverItsIntervals) {
  const Form form = GetParam();
  const Built built = buildJobShop(*this, kJobShop3x3, 3, form);
  LsEnvironment& environment = close();
  const KernelDag& kernel = *environment.kernel();
  const task_test_models::Detection detection(kernel, 2);
  const TextHandler& handler = detection.handler;
  const SchedulingFixedFields* fields = detection.fields.get();
  const std::string pattern = form.fixedLengths ? " * fixed_duration_task_family = 3\n"
                                                : " * variable_duration_task_family = 3\n";
  EXPECT_EQ(fields->report(), "[SchedulingFixedFields]\n- Nb taskFamilies detected: 3\n" + pattern +
                                  "- Nb batchFamilies detected: 0\n");
  EXPECT_NE(handler.text().find("- Nb taskFamilies detected: 3"), std::string::npos) << handler.text();
  ASSERT_EQ(fields->families().size(), 3u);
  std::vector<bool> machineSeen(3, false);
  for (const auto& family : fields->families()) {
    ASSERT_EQ(family->nbResources(), 1u);
    ASSERT_EQ(family->nbTasks(), 3u);
    EXPECT_EQ(family->durationKind(), form.fixedLengths ? kFixedDurations : kVariableDurations);
    EXPECT_EQ(family->resourceKind(), kOneResource);
    EXPECT_DOUBLE_EQ(family->resource(0).offset(), static_cast<double>(form.setup));
    EXPECT_TRUE(fields->containsNode(family->resource(0).listNode()));
    std::vector<std::int64_t> durations;
    for (const auto& task : family->tasks()) {
      const NodeIndex interval = form.fixedLengths
                                     ? dynamic_cast<const TaskFixedTimeInterval&>(*task).intervalNode()
                                     : dynamic_cast<const TaskVariableTimeInterval&>(*task).intervalNode();
      EXPECT_EQ(kernel.kind[interval], kind::kInterval);
      EXPECT_TRUE(fields->containsNode(interval));
      if (form.fixedLengths) {
        durations.push_back(static_cast<std::int64_t>(dynamic_cast<const TaskFixedTime&>(*task).durations().front()));
      }
    }
    if (!form.fixedLengths) continue;
    // The machine is the one whose operations have these durations.
    for (std::uint32_t m = 0; m < 3; ++m) {
      if (built.durationsOn[m] == durations) machineSeen[m] = true;
    }
  }
  if (form.fixedLengths) {
    EXPECT_EQ(machineSeen, std::vector<bool>(3, true));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, IntervalChainDetectionTest, ::testing::ValuesIn(kLoopForms),
                         [](const ::testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// Loops that do not keep every consecutive pair of the list in order
// describe no resource: one starting past the first pair, one reading two
// different lists, one comparing starts only. The same loop over every
// pair of one list is the resource.
struct Miss {
  const char* name;
  std::int64_t rangeStart;
  bool secondList;
  bool startsOnly;
  std::size_t families;
};

class IntervalChainMissTest : public LsSolverFixture, public ::testing::WithParamInterface<Miss> {};

TEST_P(IntervalChainMissTest, GivesAFamilyOnlyForTheWholeList) {
  const Miss miss = GetParam();
  ListLoop loop;
  loop.rangeStart = miss.rangeStart;
  loop.secondList = miss.secondList;
  loop.startsOnly = miss.startsOnly;
  buildListLoop(*this, loop);
  LsEnvironment& environment = close();
  const RulesNetworkParameters parameters = testing_rules::defaultParameters();
  RulesNetworkFixedFields rules(*environment.kernel(), parameters, DetectedRules{});
  const SchedulingFixedFields fields(*environment.kernel(), rules);
  EXPECT_EQ(fields.families().size(), miss.families) << fields.report();
}

const Miss kMisses[] = {
    {"WholeList", 1, false, false, 1},
    {"LoopFromTheSecondPair", 2, false, false, 0},
    {"TwoLists", 1, true, false, 0},
    {"StartsOnly", 1, false, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Misses, IntervalChainMissTest, ::testing::ValuesIn(kMisses),
                         [](const ::testing::TestParamInfo<Miss>& info) { return std::string(info.param.name); });

}  // namespace interval_chain_detection_test
}  // namespace vorlan
