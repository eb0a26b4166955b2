/*
 * Checks which module list the manager consults for a request and how it picks a module from it.
 * Violated constraints lead to the feasibility list, a feasible state above level 0 to the
 * optimization list, and a feasible state at level 0 to neither. Scripted modules count their
 * calls and answer with a fixed node, while the generator's state shows whether a random draw was
 * spent.
 */
#include "localsearch/moves/targeting/TargetingManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/BooleanMoveModel.h"

namespace vorlan {
namespace targeting_manager_test {

using namespace testing_moves;

constexpr std::uint32_t kSeed = 99;

// One step of the linear congruential generator, computed apart from it so that a test can predict
// its next state. The unsigned arithmetic wraps modulo 2^32.
std::uint32_t oneStep(std::uint32_t state) {
  return state * RandomGenerator::kMultiplier + RandomGenerator::kIncrement;
}

// Every request of the manager; true when one of them answered.
bool anyRequestAnswers(TargetingManager& manager) {
  NodeIndex decision = 0;
  double value = 0;
  std::int64_t element = 0;
  IntervalPart part = IntervalPart::None;
  // In the lines below the call stands left of the ||, so a request is still made after an earlier
  // one has answered.
  bool answered = manager.targetValue(decision, &value);
  answered = manager.targetValue(decision, nullptr) || answered;
  answered = manager.targetDecision(decision) || answered;
  answered = manager.targetCollectionValue(decision, element) || answered;
  answered = manager.targetIntervalValue(decision, value, part) || answered;
  return answered;
}

class TargetingManagerTest : public ::testing::Test {
protected:
  // The declaration order matters: the dag is built on the kernel, and the manager on the dag and
  // the generator.
  KernelDag kernel_ = booleanModel();
  Dag dag_{kernel_, nullptr, DagSettings{}};
  RandomGenerator random_{kSeed};
  TargetingManager manager_{dag_, random_};

  // Commits b2 = 1, which satisfies the unit sum: nothing is violated.
  void makeFeasible() {
    dag_.setScalarValue(kB2, 1);
    dag_.commit();
    ASSERT_EQ(dag_.commitEngine().nbViolatedConstraints(), 0u);
  }
  template <class Module>
  Module& add(std::unique_ptr<Module> module) {
    // The reference is taken before the pointer is moved into the manager, so a test can still
    // read the module's counters afterwards. The base class decides which of the two lists
    // receives it.
    Module& held = *module;
    if constexpr (std::is_base_of_v<TargetingFeasibilityModule, Module>) {
      manager_.addFeasibilityModule(std::move(module));
    } else {
      manager_.addOptimModule(std::move(module));
    }
    return held;
  }
};

TEST_F(TargetingManagerTest, WithoutModulesNoRequestAnswersOrDraws) {
  // The initial values violate a constraint, so the first round of requests takes the feasibility
  // path and the later ones the feasible path.
  ASSERT_GT(dag_.commitEngine().nbViolatedConstraints(), 0u);
  EXPECT_FALSE(anyRequestAnswers(manager_));
  makeFeasible();
  for (std::uint32_t level : {0u, 1u}) {
    dag_.setOptimizedPriority(level);
    EXPECT_FALSE(anyRequestAnswers(manager_));
  }
  EXPECT_EQ(random_.state(), kSeed);
}

TEST_F(TargetingManagerTest, FeasibleAtLevelZeroNoModuleIsAskedAndNothingIsDrawn) {
  // The weights 2 and 3 put several entries in each list, so a pick would cost a draw; the
  // unchanged state below therefore shows that no pick took place.
  auto& feasibility = add(std::make_unique<ScriptedFeasibility>(kB3, 2));
  auto& optim = add(std::make_unique<ScriptedOptim>(kB4, 3));
  makeFeasible();
  dag_.setOptimizedPriority(0);
  EXPECT_FALSE(anyRequestAnswers(manager_));
  EXPECT_EQ(feasibility.calls + optim.calls, 0);
  EXPECT_EQ(random_.state(), kSeed);
}

TEST_F(TargetingManagerTest, ViolatedConstraintsGoToTheFeasibilityModuleAtAnyLevel) {
  auto& feasibility = add(std::make_unique<ScriptedFeasibility>(kB3, 1));
  auto& optim = add(std::make_unique<ScriptedOptim>(kB4, 1));
  for (std::uint32_t level : {0u, 1u}) {
    dag_.setOptimizedPriority(level);
    // Starts from a node the module does not answer with, so the check below proves that the
    // decision was written.
    NodeIndex decision = kObjective;
    EXPECT_TRUE(manager_.targetDecision(decision));
    EXPECT_EQ(decision, kB3);
  }
  EXPECT_EQ(feasibility.calls, 2);
  EXPECT_EQ(optim.calls, 0);
  EXPECT_EQ(random_.state(), kSeed);  // one module per list: no pick draw
}

TEST_F(TargetingManagerTest, FeasibleAboveLevelZeroTheOptimizationModuleAnswers) {
  auto& feasibility = add(std::make_unique<ScriptedFeasibility>(kB3, 1));
  auto& optim = add(std::make_unique<ScriptedOptim>(kB4, 1));
  makeFeasible();
  dag_.setOptimizedPriority(1);
  NodeIndex decision = 0;
  double value = 0;
  std::int64_t element = 0;
  IntervalPart part = IntervalPart::None;
  ASSERT_TRUE(manager_.targetValue(decision, &value));
  EXPECT_EQ(decision, kB4);
  EXPECT_EQ(value, ScriptedOptim::kValue);
  EXPECT_TRUE(manager_.targetValue(decision, nullptr));  // the value may be left out
  EXPECT_EQ(optim.callsWithoutValue, 1);
  EXPECT_TRUE(manager_.targetCollectionValue(decision, element));
  EXPECT_EQ(element, 0);
  EXPECT_TRUE(manager_.targetIntervalValue(decision, value, part));
  EXPECT_EQ(part, IntervalPart::End);
  EXPECT_EQ(feasibility.calls, 0);
  // Two value requests, one collection request and one interval request.
  EXPECT_EQ(optim.calls, 4);
}

TEST_F(TargetingManagerTest, AModuleThatFindsNothingMakesTheRequestFail) {
  // The last argument makes the scripted module report that it found nothing.
  add(std::make_unique<ScriptedFeasibility>(kB3, 1, false));
  NodeIndex decision = 0;
  EXPECT_FALSE(manager_.targetDecision(decision));
}

TEST_F(TargetingManagerTest, ModulesRepeatByWeightAndOneDrawPicksAmongThem) {
  auto& first = add(std::make_unique<ScriptedFeasibility>(kB3, 1));
  auto& second = add(std::make_unique<ScriptedFeasibility>(kB4, 2));
  add(std::make_unique<ScriptedFeasibility>(kB5, 0));  // weight 0: never listed
  const std::vector<TargetingFeasibilityModule*> expected = {&first, &second, &second};
  EXPECT_EQ(manager_.weightedFeasibility(), expected);
  EXPECT_TRUE(manager_.weightedOptim().empty());
  for (int request = 0; request < 20; ++request) {
    const std::uint32_t next = oneStep(random_.state());
    // Scales the 32-bit state to an index in the list of three: the top 32 bits of 3 * next are 0,
    // 1 or 2. Index 0 is the first module; 1 and 2 are both the second, which has weight 2.
    const auto drawn = static_cast<std::uint32_t>((std::uint64_t{3} * next) >> 32);
    NodeIndex decision = 0;
    ASSERT_TRUE(manager_.targetDecision(decision));
    EXPECT_EQ(decision, drawn == 0 ? kB3 : kB4);
    // Exactly one generator step was spent on the request.
    EXPECT_EQ(random_.state(), next);
  }
  EXPECT_GT(first.calls, 0);
  // The fixed seed makes these counts repeatable.
  EXPECT_GT(second.calls, first.calls);
}

}  // namespace
}  // namespace vorlan
