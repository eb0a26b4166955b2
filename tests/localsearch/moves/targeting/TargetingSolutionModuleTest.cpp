/*
 * Checks how the solution module picks an objective to improve and which target it sets for it.
 * Three objectives of different direction and type are driven by committing a flag and a factor
 * each, and requests go through the manager, which owns the module. The walk stops at the
 * objective's product, so the returned value exposes the target itself. Requests answer only above
 * optimization level 0, which is why the tests set the level first.
 */
#include "localsearch/moves/targeting/TargetingSolutionModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/targeting/TargetingContext.h"
#include "localsearch/moves/targeting/TargetingIndex.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace targeting_solution_module_test {

using testing_engine::ModelRow;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// Each objective is a product of a boolean and a factor, a node the walk
// stops at while shortcuts are on: the target the module sets is then
// reported back as the value (a product is no decision, so chooseValue
// answers the low end of the reported range, which is the target).
enum Node : NodeIndex {
  kFlag0,
  kFactor0,
  kObjective0,  // minimised, integer, in [0, 200]
  kFlag1,
  kFactor1,
  kObjective1,  // maximised, integer, in [0, 200]
  kFlag2,
  kFactor2,
  kObjective2,  // minimised, float, in [0, 1000]
};

KernelDag moduleKernel() {
  // Rows follow the order of the enum, since a row's position is its node index. The trailing 1 of
  // a product is its constant factor, so an objective equals flag times factor.
  const std::vector<ModelRow> rows = {
      {kind::kBoolean, kBool, 0, 1},
      {kind::kInteger, kInt, 0, 200},
      {kind::kProduct, kInt, 0, 200, {kFlag0, kFactor0}, {}, 1},
      {kind::kBoolean, kBool, 0, 1},
      {kind::kInteger, kInt, 0, 200},
      {kind::kProduct, kInt, 0, 200, {kFlag1, kFactor1}, {}, 1},
      {kind::kBoolean, kBool, 0, 1},
      {kind::kFloat, kFloat, 0, 1000},
      {kind::kProduct, kFloat, 0, 1000, {kFlag2, kFactor2}, {}, 1},
  };
  // The second member of each pair is the direction: 0 minimises, 1 maximises.
  return testing_engine::buildKernel(rows, {{kObjective0, 0}, {kObjective1, 1}, {kObjective2, 0}}, 3);
}

class TargetingSolutionModuleTest : public ::testing::Test {
protected:
  KernelDag kernel_ = moduleKernel();
  TargetingIndex index_{kernel_};
  Dag dag_{kernel_, nullptr, DagSettings{}};
  RandomGenerator random_{11};
  // Index of the last objective the module may examine. The callback given in SetUp reads this
  // member through the fixture.
  std::uint32_t last_ = 2;
  TargetingManager manager_{dag_, random_, &index_};

  void SetUp() override {
    // Adds one feasibility and one optimization module, which the size checks below confirm;
    // module() relies on the latter being first in its list.
    manager_.addSolutionModules([this] { return last_; });
    manager_.context().shortcutsEnabled = true;
    ASSERT_EQ(manager_.weightedFeasibility().size(), 1u);
    ASSERT_EQ(manager_.weightedOptim().size(), 1u);
  }
  TargetingSolutionModule& module() { return *dynamic_cast<TargetingSolutionModule*>(manager_.weightedOptim()[0]); }
  void commit(const std::vector<std::pair<NodeIndex, double>>& values) {
    for (const auto& [node, x] : values) dag_.setScalarValue(node, x);
    dag_.commit();
  }
};

// Objectives are examined in order up to `last`, and one already at its best bound is skipped.
// With flag 0 and flag 1 at zero, objective 0 is at its minimum, but objective 1 is maximised and
// can still rise, so 1 is returned. With last = 0 the search ends before reaching it and fails. A
// float objective at 1e-7 counts as being at its bound 0.
TEST_F(TargetingSolutionModuleTest, TheFirstObjectiveThatCanStillMoveIsChosen) {
  struct Case {
    const char* label;
    std::vector<std::pair<NodeIndex, double>> values;
    std::uint32_t last;
    bool found;
    std::uint32_t objective;
  };
  const Case cases[] = {
      {"minimisedAtItsBoundIsSkipped", {{kFlag0, 0}, {kFlag1, 0}}, 2, true, 1},
      {"onlyObjectiveZeroExamined", {{kFlag0, 0}, {kFlag1, 0}}, 0, false, 0},
      {"minimisedAboveItsBound", {{kFlag0, 1}, {kFactor0, 5}}, 2, true, 0},
      {"maximisedAtItsBound", {{kFlag0, 0}, {kFlag1, 1}, {kFactor1, 200}, {kFlag2, 1}, {kFactor2, 3}}, 2, true, 2},
      {"floatWithinToleranceOfItsBound",
       {{kFlag0, 0}, {kFlag1, 1}, {kFactor1, 200}, {kFlag2, 1}, {kFactor2, 1e-7}},
       2,
       false,
       0},
  };
  for (const Case& c : cases) {
    // Resets the decisions, so a case lists just the values it needs and nothing carries over from
    // the case before.
    commit({{kFlag0, 0}, {kFactor0, 0}, {kFlag1, 0}, {kFactor1, 0}, {kFlag2, 0}, {kFactor2, 0}});
    commit(c.values);
    // No objective has index 99, so a match below means the call wrote its result.
    std::uint32_t objective = 99;
    EXPECT_EQ(module().findImprovableObjective(c.last, objective), c.found) << c.label;
    if (c.found) {
      EXPECT_EQ(objective, c.objective) << c.label;
    }
  }
}

// The target is either one unit or five percent better than the current value. At 100 that gives
// 101 or 105 when maximising and 99 or 95 when minimising; at 20 both choices give 21. At 0 five
// percent would be no move, so the target is 1. The float objective at 40 aims at 39 or 38.
TEST_F(TargetingSolutionModuleTest, ObjectiveTargetsStepOneOrAFractionOfTheValue) {
  struct Case {
    const char* label;
    std::vector<std::pair<NodeIndex, double>> values;
    std::set<double> targets;
  };
  // Objective 0 sits at its lower bound (flag 0) unless a case raises it.
  const Case cases[] = {
      {"maximisedIntegerAtZero", {{kFlag1, 0}}, {1}},
      {"maximisedIntegerAt100", {{kFlag1, 1}, {kFactor1, 100}}, {101, 105}},
      {"maximisedIntegerAt20", {{kFlag1, 1}, {kFactor1, 20}}, {21}},
      {"minimisedIntegerAt100", {{kFlag0, 1}, {kFactor0, 100}}, {99, 95}},
      {"minimisedFloatAt40", {{kFlag1, 1}, {kFactor1, 200}, {kFlag2, 1}, {kFactor2, 40}}, {39, 38}},
  };
  for (const Case& c : cases) {
    commit({{kFlag0, 0}, {kFactor0, 0}, {kFlag1, 0}, {kFactor1, 0}, {kFlag2, 0}, {kFactor2, 0}});
    commit(c.values);
    // Level 1 does not limit the objective chosen: last_ stays 2, so the float case still reaches
    // objective 2.
    dag_.setOptimizedPriority(1);
    std::set<double> seen;
    // Many seeds are needed because the size of the step is random; the set must end up holding
    // exactly the expected targets, so each one has to be drawn at least once.
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
      random_.setState(seed * 0x9E3779B9u);
      NodeIndex decision = 0;
      double value = 0;
      ASSERT_TRUE(manager_.targetValue(decision, &value)) << c.label;
      seen.insert(value);
    }
    EXPECT_EQ(seen, c.targets) << c.label;
  }
}

TEST_F(TargetingSolutionModuleTest, FeasibleAtLevelZeroNothingAnswersAndNothingIsDrawn) {
  // Objective 1 could still improve from 100, so the refusals below come from the level and not
  // from a lack of anything to improve.
  commit({{kFlag1, 1}, {kFactor1, 100}});
  dag_.setOptimizedPriority(0);
  const std::uint32_t state = random_.state();
  NodeIndex decision = 0;
  double value = 0;
  std::int64_t element = 0;
  IntervalPart part = IntervalPart::None;
  EXPECT_FALSE(manager_.targetValue(decision, &value));
  EXPECT_FALSE(manager_.targetValue(decision, nullptr));
  EXPECT_FALSE(manager_.targetDecision(decision));
  EXPECT_FALSE(manager_.targetCollectionValue(decision, element));
  EXPECT_FALSE(manager_.targetIntervalValue(decision, value, part));
  EXPECT_EQ(random_.state(), state);
}

TEST_F(TargetingSolutionModuleTest, CollectionRequestsRefuseOtherDecisions) {
  commit({{kFlag1, 1}, {kFactor1, 100}});
  dag_.setOptimizedPriority(1);
  NodeIndex decision = 0;
  double value = 0;
  // The walk succeeds (it reaches the objective's product), which is no
  // list or set.
  ASSERT_TRUE(manager_.targetValue(decision, &value));
  std::int64_t element = 0;
  EXPECT_FALSE(manager_.targetCollectionValue(decision, element));
}

TEST_F(TargetingSolutionModuleTest, IntervalRequestsOpenTheRangeAndNameNoPartForScalars) {
  commit({{kFlag1, 1}, {kFactor1, 100}});
  dag_.setOptimizedPriority(1);
  random_.setState(3);
  NodeIndex decision = 0;
  double value = 0;
  // Starts from another part, so None below must have been written by the request.
  IntervalPart part = IntervalPart::Length;
  ASSERT_TRUE(manager_.targetIntervalValue(decision, value, part));
  EXPECT_EQ(decision, kObjective1);
  EXPECT_EQ(part, IntervalPart::None);
  // Both step sizes are accepted, so the test does not depend on which one this state draws.
  EXPECT_TRUE(value == 101 || value == 105) << value;
}

}  // namespace targeting_solution_module_test
}  // namespace vorlan
