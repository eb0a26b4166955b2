// The task and presence-chain families of the move factory, read off the
// pool of a search task built through the real presolve over an interval
// job-shop or over chains of optional intervals: which moves a model gets,
// in which order, with which weights and targeting rates.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/tasks/IntervalJobShopModel.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskMove.h"
#include "localsearch/tasks/TaskStructures.h"
#include "localsearch/tasks/TaskSynchroMoves.h"
#include "localsearch/tasks/TaskView.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace task_move_factory_test {

using testing_interval_job_shop::Form;
using testing_ls::LsSolverFixture;

// A task move of the pool: its name, initial weight and targeting rate.
struct PooledMove {
  std::string name;
  std::uint32_t weight;
  std::int32_t rate;
  bool operator==(const PooledMove&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PooledMove& m) {
  return os << m.name << " (weight " << m.weight << ", rate " << m.rate << ")";
}

struct Case {
  const char* name;
  bool fixedLengths;
  // Parameters set before the model is closed: the targeting level, and
  // switches turned off.
  std::int32_t targetingLevel;
  std::vector<const char*> switchesOff;
  std::vector<PooledMove> expected;
};

// The rows every family shape gets, at targeting rate t; the span moves
// take t as their weight and target at 10.
std::vector<PooledMove> swapStarts(std::int32_t t) {
  return {{"MoveTask2SwapStart", 100, t}, {"MoveTask3SwapStart", 100, t}, {"MoveTask4SwapStart", 50, t},
          {"MoveTask5SwapStart", 50, t}};
}
std::vector<PooledMove> shifts(std::int32_t t) {
  return {{"MoveTaskShiftSmallLeft", 10, t}, {"MoveTaskShiftRandomLeft", 10, t},
          {"MoveTaskShiftSmallRight", 10, t}, {"MoveTaskShiftRandomRight", 10, t}};
}
std::vector<PooledMove> tail(std::int32_t t) {
  return {{"MoveTaskLongShiftLeft", 10, t},
          {"MoveTaskLongShiftRight", 10, t},
          {"MoveTaskResourceSpanLeft", static_cast<std::uint32_t>(t), 10},
          {"MoveTaskResourceSpanRight", static_cast<std::uint32_t>(t), 10},
          {"MoveTaskBlockSwapLengthLeft", 10, t},
          {"MoveTaskBlockSwapLengthRight", 10, t},
          {"MoveTaskBlockSwapRandomLeft", 10, t},
          {"MoveTaskBlockSwapRandomRight", 10, t}};
}
std::vector<PooledMove> concat(std::initializer_list<std::vector<PooledMove>> parts) {
  std::vector<PooledMove> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The variable-duration rows between the start swaps and the shifts.
std::vector<PooledMove> variableRows(std::int32_t t) {
  return {{"MoveTask2SwapDuration", 100, t}, {"MoveTask3SwapDuration", 100, t}, {"MoveTask4SwapDuration", 50, t},
          {"MoveTask5SwapDuration", 50, t},  {"MoveTaskSlideGap", 100, t},      {"MoveTaskChangeStartSmall", 10, t},
          {"MoveTaskChangeStartRandom", 10, t}};
}

class TaskMoveFactoryTest : public LsSolverFixture, public ::testing::WithParamInterface<Case> {};

// A job-shop's families have one resource each and every task in its
// list: no resource switch, insertion, split or merge row, no overlap row
// (no resource lets tasks overlap) and no synchronisation move (no batch
// family).
TEST_P(TaskMoveFactoryTest, ThePoolHoldsTheRowsTheFamiliesAllow) {
  const Case& c = GetParam();
  parameters().setInt("targetingLevel", c.targetingLevel);
  for (const char* name : c.switchesOff) parameters().setBool(name, false);
  testing_interval_job_shop::buildJobShop(*this, testing_interval_job_shop::kJobShop3x3, 3,
                                          Form{"", 0, false, c.fixedLengths});
  LsEnvironment& environment = close();
  std::vector<std::unique_ptr<SolverTask>> tasks = createTasks(environment, 1, 0);
  ASSERT_EQ(tasks.size(), 1u);
  Pool& pool = searchTask(tasks.front()).heuristic().pool();
  std::vector<PooledMove> taskMoves;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    PoolElement& element = pool.at(i);
    const std::string name = element.name();
    if (name.rfind("MoveTask", 0) != 0) continue;
    const auto* move = dynamic_cast<const TaskMove*>(&element);
    ASSERT_NE(move, nullptr) << name;
    taskMoves.push_back({name, element.statistics().initialRate, move->targetingRate()});
  }
  EXPECT_EQ(taskMoves, c.expected);
}

const Case kCases[] = {
    {"FixedDurations", true, 5, {}, concat({swapStarts(50), shifts(50), tail(50)})},
    {"TargetingLevel3", true, 3, {}, concat({swapStarts(30), shifts(30), tail(30)})},
    {"TaskMovesOff", true, 5, {"moveTaskEnabled"}, {}},
    {"ShiftsOff", true, 5, {"moveTaskShiftEnabled"}, concat({swapStarts(50), tail(50)})},
    {"SynchroOff", true, 5, {"MoveTaskSynchroEnabled"}, concat({swapStarts(50), shifts(50), tail(50)})},
    {"VariableDurations", false, 5, {}, concat({swapStarts(50), variableRows(50), shifts(50), tail(50)})},
};

INSTANTIATE_TEST_SUITE_P(Cases, TaskMoveFactoryTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Chains of optional intervals: each occurrence present only if its
// predecessor is, and then after its end.
struct ChainCase {
  const char* name;
  std::uint32_t nbChains;
  // length == 3 for every occurrence, or length >= 2 (variable lengths).
  bool fixedLengths;
  std::vector<const char*> expected;
};

class PresenceChainFactoryTest : public LsSolverFixture, public ::testing::WithParamInterface<ChainCase> {
protected:
  void buildChains(std::uint32_t nbChains, std::uint32_t length, bool fixedLengths) {
    const std::uint32_t one = intConstant(1);
    const std::uint32_t presences = model().createExpression(op::kSum);
    for (std::uint32_t c = 0; c < nbChains; ++c) {
      std::uint32_t previous = 0;
      for (std::uint32_t k = 0; k < length; ++k) {
        const std::uint32_t x = expression(op::kOptionalInterval, {intConstant(0), intConstant(100)});
        const std::uint32_t present = expression(op::kPresence, {x});
        const std::uint32_t size = expression(op::kLength, {x});
        const std::uint32_t lengthRule = fixedLengths ? expression(op::kEq, {size, intConstant(3)})
                                                      : expression(op::kGeq, {size, intConstant(2)});
        model().addConstraint(expression(op::kIf, {present, lengthRule, one}));
        if (k > 0) {
          model().addConstraint(expression(op::kLeq, {present, expression(op::kPresence, {previous})}));
          const std::uint32_t after =
              expression(op::kLeq, {expression(op::kEnd, {previous}), expression(op::kStart, {x})});
          model().addConstraint(expression(op::kIf, {present, after, one}));
        }
        model().addOperand(presences, present);
        previous = x;
      }
    }
    model().addObjective(presences, ObjectiveDirection::Maximize);
  }
};

// The rows follow the chain groups: variable-length chains get the
// occurrence, window and resource rows, equal fixed lengths only the
// inserts, the removal and the flips, and the presence swap needs two
// chains.
TEST_P(PresenceChainFactoryTest, ThePoolHoldsTheRowsTheChainsAllow) {
  const ChainCase& c = GetParam();
  buildChains(c.nbChains, 3, c.fixedLengths);
  LsEnvironment& environment = close();
  std::vector<std::unique_ptr<SolverTask>> tasks = createTasks(environment, 1, 0);
  ASSERT_EQ(tasks.size(), 1u);
  Pool& pool = searchTask(tasks.front()).heuristic().pool();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    PoolElement& element = pool.at(i);
    const std::string name = element.name();
    if (name.find("MovePresenceChain") == std::string::npos) continue;
    EXPECT_EQ(element.statistics().initialRate, 100u) << name;
    names.push_back(name);
  }
  EXPECT_EQ(names, std::vector<std::string>(c.expected.begin(), c.expected.end()));
}

const ChainCase kChainCases[] = {
    {"OneFixedLengthChain",
     1,
     true,
     {"MovePresenceChainInsertLeft", "MovePresenceChainInsertRight", "MovePresenceChainInsertRandom",
      "MovePresenceChainRemove", "MovePresenceChainFlipPresent", "MovePresenceChainFlipAbsent"}},
    {"TwoFixedLengthChains",
     2,
     true,
     {"MovePresenceChainInsertLeft", "MovePresenceChainInsertRight", "MovePresenceChainInsertRandom",
      "MovePresenceChainRemove", "MovePresenceChainFlipPresent", "MovePresenceChainFlipAbsent",
      "MovePresenceChainSwapPresence"}},
    {"OneVariableLengthChain",
     1,
     false,
     {"MovePresenceChainInsertLeft",
      "MovePresenceChainInsertRight",
      "MovePresenceChainInsertRandom",
      "MovePresenceChainRemove",
      "MovePresenceChainFlipPresent",
      "MovePresenceChainFlipAbsent",
      "MovePresenceChainSplit",
      "MovePresenceChainSlide",
      "MovePresenceChainChangeStartSmall",
      "MovePresenceChainChangeStartRandom",
      "MovePresenceChainResourceSpanLeft",
      "MovePresenceChainResourceSpanLeftPop",
      "MovePresenceChainResourceSpanRight",
      "MovePresenceChainResourceSpanRightPop",
      "3-MovePresenceChainSmallWindowFlip",
      "4-MovePresenceChainSmallWindowFlip",
      "5-MovePresenceChainSmallWindowFlip",
      "6-MovePresenceChainSmallWindowFlip",
      "MovePresenceChainMergeLeft",
      "MovePresenceChainMergeRight",
      "MovePresenceChainMergeFull"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PresenceChainFactoryTest, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A job-shop has no optional interval: no presence-chain move.
TEST_F(PresenceChainFactoryTest, AModelWithoutOptionalIntervalsGetsNone) {
  testing_interval_job_shop::buildJobShop(*this, testing_interval_job_shop::kJobShop3x3, 3, Form{"", 0, false, true});
  LsEnvironment& environment = close();
  std::vector<std::unique_ptr<SolverTask>> tasks = createTasks(environment, 1, 0);
  ASSERT_EQ(tasks.size(), 1u);
  Pool& pool = searchTask(tasks.front()).heuristic().pool();
  ASSERT_GT(pool.size(), 0u);
  for (std::size_t i = 0; i < pool.size(); ++i) {
    EXPECT_EQ(pool.at(i).name().find("MovePresenceChain"), std::string::npos) << pool.at(i).name();
  }
}

// A batch family filed beside the job-shop's families: the fourteen
// synchronisation moves, the bounded ones reaching 10 positions and the
// others as many as the model has interval decisions (9); no batch family,
// or either switch off, gives none.
struct SynchroCase {
  const char* name;
  bool batchFamily;
  const char* switchOff;
  bool expected;
};

class SynchroFactoryTest : public LsSolverFixture, public ::testing::WithParamInterface<SynchroCase> {};

TEST_P(SynchroFactoryTest, AddsTheFourteenMovesOverBatchFamilies) {
  const SynchroCase& c = GetParam();
  if (c.switchOff != nullptr) parameters().setBool(c.switchOff, false);
  testing_interval_job_shop::buildJobShop(*this, testing_interval_job_shop::kJobShop3x3, 3, Form{"", 0, false, true});
  LsEnvironment& environment = close();
  std::vector<std::unique_ptr<SolverTask>> tasks = createTasks(environment, 1, 0);
  ASSERT_EQ(tasks.size(), 1u);
  LsSearchTask& task = searchTask(tasks.front());
  MoveStructures& structures = task.moveStructures();
  ASSERT_NE(structures.taskStructures, nullptr);
  SchedulingFixedFields& fields = structures.taskStructures->fixedFields();
  if (c.batchFamily) {
    // Machine 0's tasks again, as a family whose tasks may share a place.
    const TaskFamily& machine = *fields.families().front();
    auto batch = std::make_unique<TaskFamily>(kFixedDurations, kOneResource, kBatchChain);
    for (const auto& view : machine.tasks()) {
      const auto& interval = dynamic_cast<const TaskFixedTimeInterval&>(*view);
      const NodeIndex node = interval.intervalNode();
      batch->addTask(std::make_unique<TaskFixedTimeInterval>(view->index(), *batch, interval.durations(), node),
                     std::span<const NodeIndex>(&node, 1));
    }
    batch->addResource(machine.resource(0).listNode(), 0, nullptr);
    batch->collectMovableTasks(task.dag().kernel());
    fields.addFamily(std::move(batch));
  }
  Pool pool;
  RandomGenerator random(1);
  MoveFactory{parameters(), pool, task.dag(), random, structures}.addSynchroMoves(pool);
  if (!c.expected) {
    EXPECT_EQ(pool.size(), 0u);
    return;
  }
  const std::vector<std::string> names = {
      "MoveTaskSynchroSwap10",     "MoveTaskSynchroSwap",         "MoveTaskSynchroInter11_10",
      "MoveTaskSynchroInter11C_10", "MoveTaskSynchroInter11",     "MoveTaskSynchroInter11C",
      "MoveTaskSynchroInter12_10", "MoveTaskSynchroInter12C_10", "MoveTaskSynchroInter12",
      "MoveTaskSynchroInter12C",   "MoveTaskSynchroInter22_10", "MoveTaskSynchroInter22C_10",
      "MoveTaskSynchroInter22",    "MoveTaskSynchroInter22C"};
  ASSERT_EQ(pool.size(), names.size());
  for (std::size_t i = 0; i < pool.size(); ++i) {
    PoolElement& element = pool.at(i);
    EXPECT_EQ(element.name(), names[i]);
    EXPECT_EQ(element.statistics().initialRate, 10u) << names[i];
    const auto* move = dynamic_cast<const TaskMove*>(&element);
    ASSERT_NE(move, nullptr) << names[i];
    EXPECT_EQ(move->targetingRate(), 50) << names[i];
    if (const auto* inter = dynamic_cast<const MoveTaskSynchroInter*>(&element)) {
      const bool bounded = names[i].ends_with("_10");
      EXPECT_EQ(inter->range(), bounded ? 10 : 9) << names[i];
    }
  }
}

const SynchroCase kSynchroCases[] = {
    {"BatchFamily", true, nullptr, true},
    {"NoBatchFamily", false, nullptr, false},
    {"SynchroOff", true, "MoveTaskSynchroEnabled", false},
    {"TaskMovesOff", true, "moveTaskEnabled", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, SynchroFactoryTest, ::testing::ValuesIn(kSynchroCases),
                         [](const ::testing::TestParamInfo<SynchroCase>& info) { return std::string(info.param.name); });

}  // namespace task_move_factory_test
}  // namespace vorlan
