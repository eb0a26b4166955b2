// The collection decreasing strategy in the tasks of a solve: which tasks
// build it (the task planned for it, over a model whose collections it can
// work on), and, in a run over a bin model that counts its non-empty bins,
// the enabling once the best solution is feasible, the first restart with
// nothing closed, the target change and the closed bins kept empty.
#include "localsearch/search/CollectionDecreasingStrategy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/LsSolverFixture.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicCallback.h"
#include "localsearch/search/HeuristicFixture.h"

namespace vorlan {
namespace collection_decreasing_strategy_test {

using testing_ls::LsSolverFixture;
using testing_search::LsTrace;
using testing_search::StopAfter;

// `bins` sets over `values` values under a partition, each holding at most
// `maxSize`; the objective counts the non-empty bins when `countUsed`, else
// it is the size of the first bin.
std::vector<std::uint32_t> buildBins(testing_ls::LsSolver& m, int bins, int values, int maxSize, bool countUsed) {
  std::vector<std::uint32_t> sets;
  for (int b = 0; b < bins; ++b) sets.push_back(m.expression(op::kSet, {m.intConstant(values)}));
  const std::uint32_t partition = m.model().createExpression(op::kPartition);
  for (const std::uint32_t s : sets) m.model().addOperand(partition, s);
  m.model().addConstraint(partition);
  const std::uint32_t used = m.model().createExpression(op::kSum);
  for (const std::uint32_t s : sets) {
    m.model().addConstraint(m.expression(op::kLeq, {m.expression(op::kCount, {s}), m.intConstant(maxSize)}));
    m.model().addOperand(used, m.expression(op::kGt, {m.expression(op::kCount, {s}), m.intConstant(0)}));
  }
  if (countUsed) {
    m.model().addObjective(used, ObjectiveDirection::Minimize);
  } else {
    m.model().addObjective(m.expression(op::kCount, {sets[0]}), ObjectiveDirection::Minimize);
  }
  return sets;
}

// Runs an action after every iteration of the loop.
class AfterIteration final : public HeuristicCallback {
public:
  explicit AfterIteration(std::function<void()> action) : action_(std::move(action)) {}
  void onIteration() override { action_(); }

private:
  std::function<void()> action_;
};

class CollectionDecreasingStrategyTest : public LsSolverFixture {
protected:
  static void search(LsSearchTask& task, std::uint64_t iterations) {
    StopAfter stop(task.heuristic(), task.heuristic().nbIterations() + iterations);
    task.heuristic().addCallback(&stop);
    task.run();
    task.heuristic().removeCallback(&stop);
  }
};

TEST_F(CollectionDecreasingStrategyTest, OnlyThePlannedTaskBuildsItWhenItHasCollectionsToWorkOn) {
  struct Case {
    const char* name;
    bool countUsed;
    int level;
    bool expected;  // the second task (the one planned for it) has the strategy
  };
  const Case cases[] = {
      {"used bins counted, level 1", true, 1, true},
      {"used bins counted, level 2", true, 2, true},
      {"used bins counted, level 0", true, 0, false},
      {"no count of used bins, level 1", false, 1, false},
      {"no count of used bins, level 2 takes every collection", false, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_ls::LsSolver solver;
    solver.parameters().setInt("collectionDecreasingLevel", c.level);
    const std::vector<std::uint32_t> sets = buildBins(solver, 4, 6, 3, c.countUsed);
    LsEnvironment& environment = solver.close();
    const auto tasks = solver.createTasks(environment, 4, 4);
    ASSERT_EQ(tasks.size(), 4u);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      LsSearchTask& task = searchTask(tasks[i]);
      const bool has = task.collectionDecreasingStrategy() != nullptr;
      EXPECT_EQ(has, c.expected && i == 1) << "task " << i;
      if (!has) continue;
      CollectionDecreasingStrategy& strategy = *task.collectionDecreasingStrategy();
      EXPECT_EQ(task.heuristic().strategies().front(), &strategy);
      EXPECT_TRUE(strategy.registered());
      EXPECT_FALSE(strategy.enabled());
      EXPECT_EQ(strategy.collections().size(), sets.size());
      // Under a partition one bin at least stays in use.
      EXPECT_EQ(strategy.maxTarget(), sets.size() - 1);
      EXPECT_EQ(strategy.objectiveChecks(), 0u);
    }
  }
}

TEST_F(CollectionDecreasingStrategyTest, ARunEnablesItThenClosesBinsThatTheMovesLeaveEmpty) {
  buildBins(*this, 5, 6, 3, true);
  parameters().setInt("collectionDecreasingLevel", 1);
  LsEnvironment& environment = close();
  const auto tasks = createTasks(environment, 2, 2);
  ASSERT_EQ(tasks.size(), 2u);
  LsSearchTask& task = searchTask(tasks[1]);
  ASSERT_NE(task.collectionDecreasingStrategy(), nullptr);
  CollectionDecreasingStrategy& strategy = *task.collectionDecreasingStrategy();
  strategy.setBaseWindow(200);
  strategy.setWindowIncrement(100);
  CollectionVarMoveStructure& structure = *task.moveStructures().collectionMoveStructure;
  Dag& dag = task.dag();
  // After every iteration: the count of empty bins the strategy follows is the
  // committed one, and every closed bin is empty.
  std::uint32_t ticksWithClosedBins = 0;
  std::uint32_t mismatches = 0;
  AfterIteration watch([&] {
    std::int32_t empty = 0;
    for (const NodeIndex c : strategy.collections()) {
      if (committedCollectionSize(dag, c) == 0) ++empty;
    }
    if (empty != strategy.emptyNow()) ++mismatches;
    if (structure.closedCount() == 0) return;
    ++ticksWithClosedBins;
    for (const NodeIndex c : strategy.collections()) {
      if (structure.isClosedCollection(c)) {
        EXPECT_EQ(committedCollectionSize(dag, c), 0u) << "closed bin " << c;
      }
    }
  });
  task.heuristic().addCallback(&watch);
  LsTrace trace(2);
  search(task, 4000);
  task.heuristic().removeCallback(&watch);
  EXPECT_EQ(mismatches, 0u);
  const std::string& text = trace.text();
  for (const char* line : {"CollectionDecreasingStrategy: enabled\n", "CollectionDecreasingStrategy: restart (5)\n",
                           "CollectionDecreasingStrategy: clear ignored collections\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  // The restart right after the enabling closes nothing (target 0); the
  // next move raises the target and closes at least one bin.
  const std::size_t enabled = text.find("CollectionDecreasingStrategy: enabled\n");
  const std::size_t first = text.find("CollectionDecreasingStrategy: restart (5)\n", enabled);
  const std::size_t change = text.find("CollectionDecreasingStrategy: change target to ", first);
  EXPECT_LT(enabled, first);
  EXPECT_NE(change, std::string::npos) << text;
  EXPECT_GE(strategy.restartCount(), 2u);
  EXPECT_GT(ticksWithClosedBins, 0u) << text;
  // Six values in bins of at most three: two bins, three empty, the most
  // the partition allows being four.
  EXPECT_EQ(strategy.maxTarget(), 4u);
  EXPECT_GE(strategy.bestEmpty(), 3);
}

}  // namespace collection_decreasing_strategy_test
}  // namespace vorlan
