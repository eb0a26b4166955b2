/*
 * Tests a single search task: its strategies and parameters, the solutions it receives and sends,
 * and the search it runs. Models are built first; the first call to firstTask() or secondTask()
 * closes the solver and creates two tasks, which the fixture then keeps for the rest of the test.
 * Solutions enter a task through receiveInitialSolution, through receiveSolution followed by
 * loadPendingSolution, or through synchronise, and the tests read the outcome from the decision
 * values and from ownPrimal(). Searches run on the calling thread and end through a StopAfter
 * callback at a given iteration count.
 */
#include "localsearch/LsSearchTask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "localsearch/LsSharedStructures.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "localsearch/search/AcceptanceStrategies.h"
#include "localsearch/search/AmplifyStrategy.h"
#include "localsearch/search/AnnealingStrategy.h"
#include "localsearch/search/FilterStrategy.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"
#include "localsearch/search/RestartStrategies.h"
#include "model/BDecisions.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "solver/parameters/BParameters.h"
#include "solver/attributes/BSolutionDescriptor.h"
#include "solver/messaging/MessageBus.h"
#include "solver/messaging/MessageClient.h"

namespace vorlan {
namespace ls_search_task_test {

using testing_ls::LsSolverFixture;
using testing_search::LsTrace;
using testing_search::StopAfter;

// Shares one solver and its tasks within a test. Models and parameters have to be complete before
// the first task is requested, because that request closes the solver.
class LsSearchTaskTest : public LsSolverFixture {
protected:
  // The first task of a solve over the model built so far.
  LsSearchTask& firstTask() {
    // Closing and creating happen once; later calls return the same task with whatever state it
    // has reached. Two tasks on two threads are planned, so that roles given to the second
    // position can be tested too.
    if (tasks_.empty()) {
      LsEnvironment& environment = close();
      tasks_ = createTasks(environment, 2, 2);
    }
    return searchTask(tasks_.front());
  }
  LsSearchTask& secondTask() {
    // Called for its effect of filling tasks_; the returned task is not needed. The at(1) then
    // throws if the plan produced fewer than two tasks.
    firstTask();
    return searchTask(tasks_.at(1));
  }
  // Runs the task's search for `iterations` iterations on this thread.
  static void search(LsSearchTask& task, std::uint64_t iterations) {
    // StopAfter is given a total and not a number of further iterations, hence the addition: a
    // task that already ran 500 iterations and is asked for 200 more stops at 700.
    StopAfter stop(task.heuristic(), task.heuristic().nbIterations() + iterations);
    task.heuristic().addCallback(&stop);
    task.run();
    // The callback is a local object registered by address, so it has to be removed before this
    // function returns. Otherwise the heuristic would keep a pointer to a destroyed object for its
    // next run.
    task.heuristic().removeCallback(&stop);
  }
  // Decisions of the model with the knapsack items taken as given.
  BDecisions choice(const Knapsack& k, const std::vector<int>& taken) {
    BDecisions decisions(model());
    for (std::size_t i = 0; i < k.items.size(); ++i) {
      // Addresses decisions by position and not by the expression numbers in k.items. This holds
      // as long as the knapsack items are the first decisions of the model, in the same order.
      // `taken` needs an entry for every item.
      decisions.setIntClamped(static_cast<std::uint32_t>(i), taken[i]);
    }
    return decisions;
  }
  // Bounds of a feasible solution whose first objective is `value`. Nothing computes the value
  // from a choice, so the caller has to pass the one that matches: items 0 and 1 go with 19, items
  // 1 and 2 with 22.
  BPrimalBounds feasible(std::int64_t value) {
    BPrimalBounds bounds(model());
    bounds.setInfeasibility(0);
    bounds.setInt(0, value);
    return bounds;
  }
  // Reads the task's best solution back by decision position, the same addressing as choice(), so
  // the result can be compared directly with the vector given there.
  std::vector<std::int64_t> bestItems(const LsSearchTask& task, const Knapsack& k) {
    BDecisions decisions(model());
    task.writeDecisionValues(decisions);
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < k.items.size(); ++i) out.push_back(decisions.intAt(static_cast<std::uint32_t>(i)));
    return out;
  }

  // A member of the derived fixture is destroyed before the members of its base, so the tasks go
  // away while the solver they were created from still exists.
  std::vector<std::unique_ptr<SolverTask>> tasks_;
};

TEST_F(LsSearchTaskTest, TheStrategiesAreConsultedInTheirOrderWithTheParametersApplied) {
  buildSmallKnapsack();
  // The settings are chosen so that the raw value and the applied one can be told apart:
  // restarting level 4 becomes a ratio of 40, annealing level 3 a window of 4, and the negative
  // filtering period is raised to 0.
  parameters().setInt("restartingLevel", 4);
  parameters().setInt("annealingLevel", 3);
  parameters().setInt("moveFilteringPeriod", -5);
  parameters().setLlong("minIterationsBeforeRestart", 777);
  parameters().setLlong("restartingSize", 9);
  LsSearchTask& task = firstTask();
  std::vector<std::string> order;
  // Dereferencing the base pointer makes typeid yield the dynamic type, so the comparison sees the
  // concrete strategies. The whole list is compared, which means an added, missing or moved
  // strategy fails the test.
  for (HeuristicStrategy* s : task.heuristic().strategies()) order.push_back(typeid(*s).name());
  EXPECT_EQ(order, (std::vector<std::string>{
                       typeid(AmplifyStrategy).name(), typeid(FilterStrategy).name(),
                       typeid(FeasRestartStrategy).name(), typeid(FeasibilityStrategy).name(),
                       typeid(PreviousObjectivesStrategy).name(), typeid(RestartStrategy).name(),
                       typeid(CurrentObjectiveStrategy).name(), typeid(AnnealingStrategy).name()}));
  EXPECT_EQ(task.restartStrategy().ratio(), 40u);
  EXPECT_EQ(task.feasRestartStrategy().ratio(), 40u);
  EXPECT_EQ(task.restartStrategy().restartingSize(), 9u);
  EXPECT_EQ(task.annealingStrategy().windowSize(), 4u);
  EXPECT_EQ(task.filterStrategy().period(), 0);
  EXPECT_EQ(task.fullRestartStrategy(), nullptr);
  // Without floats repair the task counts against the iteration limit.
  EXPECT_TRUE(task.countsIterations());
  EXPECT_FALSE(task.hasFloatsRepairer());
}

TEST_F(LsSearchTaskTest, TheCollectionThresholdsReachTheEvaluationContextInRecordOrder) {
  const struct {
    std::int32_t bitset, children, complexity;
    CollectionEvalThresholds expected;
  } cases[] = {
      {500000, 10, 300, {500000, 10, 300}},
      {7, 3, 11, {7, 3, 11}},
      // A negative setting is read as the unsigned 32-bit value it stands for.
      {-1, 0, 1, {4294967295u, 0, 1}},
  };
  for (const auto& c : cases) {
    // A parameter set without a solver. Its parameters have to be registered before the setInt
    // calls can find them by name.
    BParameters parameters(nullptr);
    parameters.registerParameters();
    parameters.setInt("maxSizeIterableBitSet", c.bitset);
    parameters.setInt("maxNbChildrenUnionContainsEval", c.children);
    parameters.setInt("containsComplexityThreshold", c.complexity);
    EXPECT_EQ(readCollectionEvalThresholds(parameters), c.expected) << c.bitset << " " << c.children;
  }
  // The second half follows the same three settings through a real solve, from the solver's
  // parameters to the dag of a created task. The three values differ, so two thresholds exchanged
  // on the way would show.
  buildSmallKnapsack();
  parameters().setInt("maxSizeIterableBitSet", 64);
  parameters().setInt("maxNbChildrenUnionContainsEval", 5);
  parameters().setInt("containsComplexityThreshold", 9);
  EXPECT_EQ(firstTask().dag().settings().collectionThresholds, (CollectionEvalThresholds{64, 5, 9}));
}

TEST_F(LsSearchTaskTest, TheAmplifierFollowsItsSwitchAndTheRestartLevelZeroOpensNoPhase) {
  buildSmallKnapsack();
  // With the switch off the strategy is not created at all, so the accessor returns null. The
  // restart strategies, by contrast, still exist at level 0 and merely have a ratio of 0.
  parameters().setBool("amplifierEnabled", false);
  parameters().setInt("restartingLevel", 0);
  parameters().setInt("fullRestartLevel", 1);
  LsSearchTask& task = firstTask();
  EXPECT_EQ(task.amplifyStrategy(), nullptr);
  EXPECT_EQ(task.restartStrategy().ratio(), 0u);
  EXPECT_EQ(task.feasRestartStrategy().ratio(), 0u);
  // The full restart is a role: the second task takes it, first in its list.
  EXPECT_EQ(task.fullRestartStrategy(), nullptr);
  LsSearchTask& second = secondTask();
  ASSERT_NE(second.fullRestartStrategy(), nullptr);
  EXPECT_EQ(second.heuristic().strategies().front(), second.fullRestartStrategy());
}

TEST_F(LsSearchTaskTest, TheProgressReportAppearsFromLsVerbosityThree) {
  buildSmallKnapsack();
  LsSearchTask& task = firstTask();
  {
    // The inner block ends this trace before the one at level 3 begins, so the two never overlap
    // and the empty text belongs to level 2 alone.
    LsTrace trace(2);
    task.display();
    EXPECT_EQ(trace.text(), "");
  }
  LsTrace trace(3);
  task.display();
  // Apart from the rules line these are just the starts of the report's lines, because the figures
  // after them depend on the state of the search.
  for (const char* line : {"No rules.\n", "Obj = ", "Measure = ", "NbIter = "}) {
    EXPECT_NE(trace.text().find(line), std::string::npos) << line << " in\n" << trace.text();
  }
  EXPECT_EQ(trace.text().find("Move stats"), std::string::npos) << trace.text();
}

TEST_F(LsSearchTaskTest, TheRunSearchesFromTheInitialSolutionToTheOptimum) {
  const Knapsack k = buildSmallKnapsack();
  LsSearchTask& task = firstTask();
  LsTrace trace(1);
  // Items 1 and 2 are the best choice, with value 22. The test expects the search to reach it
  // within 20000 iterations, so a change to the moves or to the seeding can affect this test.
  search(task, 20000);
  EXPECT_EQ(bestItems(task, k), (std::vector<std::int64_t>{0, 1, 1, 0, 0}));
  EXPECT_EQ(task.ownPrimal().infeasibility(), 0u);
  EXPECT_EQ(task.ownPrimal().intCell(0), 22);
  EXPECT_NE(trace.text().find("Task started\n"), std::string::npos) << trace.text();
  EXPECT_NE(trace.text().find("Task stopped\n"), std::string::npos) << trace.text();
}

TEST_F(LsSearchTaskTest, AnInitialSolutionIsLoadedWithItsBoundsAndAnOverCapacityOneIsRepaired) {
  const Knapsack k = buildSmallKnapsack();
  LsSearchTask& task = firstTask();
  BSolution initial(model());
  for (std::size_t i = 0; i < k.items.size(); ++i) initial.setIntChecked(k.items[i], i == 1 || i == 3 ? 1 : 0);
  // An initial solution is taken over at once, unlike one given to receiveSolution, which waits
  // for loadPendingSolution. That is why nothing is pending right afterwards and the bounds can be
  // read without running the search.
  task.receiveInitialSolution(initial);
  // Items 1 and 3: weight 7, value 14, feasible.
  EXPECT_FALSE(task.hasPendingSolution());
  EXPECT_EQ(task.ownPrimal().infeasibility(), 0u);
  EXPECT_EQ(task.ownPrimal().intCell(0), 14);
  EXPECT_EQ(bestItems(task, k), (std::vector<std::int64_t>{0, 1, 0, 1, 0}));
  EXPECT_FALSE(task.heuristic().startFromInitialSolution());

  // Every item: over capacity. The search starts from it and ends feasible.
  LsSearchTask& second = secondTask();
  BSolution full(model());
  for (const std::uint32_t item : k.items) full.setIntChecked(item, 1);
  second.receiveInitialSolution(full);
  // The infeasible start is kept with its violation recorded and not rejected. It also sets the
  // heuristic to start from this solution, which the feasible one above did not.
  EXPECT_EQ(second.ownPrimal().infeasibility(), 1u);
  EXPECT_TRUE(second.heuristic().startFromInitialSolution());
  search(second, 20000);
  EXPECT_EQ(second.ownPrimal().infeasibility(), 0u);
  EXPECT_EQ(second.ownPrimal().intCell(0), 22);
}

TEST_F(LsSearchTaskTest, AReceivedSolutionWaitsUntilItBeatsTheTaskAndOnlyABetterOneReplacesIt) {
  const Knapsack k = buildSmallKnapsack();
  LsSearchTask& task = firstTask();
  // The pending place holds one solution. The 22 occupies it, the 10 that follows is worse and is
  // dropped, and loading then moves the 22 into the task and frees the place.
  task.receiveSolution(choice(k, {0, 1, 1, 0, 0}), feasible(22));
  // A worse one does not replace the pending one.
  task.receiveSolution(choice(k, {1, 0, 0, 0, 0}), feasible(10));
  task.loadPendingSolution();
  EXPECT_FALSE(task.hasPendingSolution());
  EXPECT_EQ(bestItems(task, k), (std::vector<std::int64_t>{0, 1, 1, 0, 0}));
  EXPECT_EQ(task.ownPrimal().intCell(0), 22);

  // Not better than what the task holds: stays pending, never loaded.
  task.receiveSolution(choice(k, {1, 1, 0, 0, 0}), feasible(19));
  // The place was free, so the 19 could enter it, but loading compares it with the 22 the task
  // already holds and leaves both as they are.
  task.loadPendingSolution();
  EXPECT_TRUE(task.hasPendingSolution());
  EXPECT_EQ(task.ownPrimal().intCell(0), 22);
  EXPECT_EQ(bestItems(task, k), (std::vector<std::int64_t>{0, 1, 1, 0, 0}));
}

TEST_F(LsSearchTaskTest, OnlyTheLastPhaseAskedForIsAppliedOnce) {
  const std::uint32_t x = intDecision(0, 10);
  for (int i = 0; i < 3; ++i) model().addObjective(expression(op::kSum, {x, intConstant(i)}), ObjectiveDirection::Minimize);
  LsSearchTask& task = firstTask();
  task.setOptimizedObjective(1);
  task.setOptimizedObjective(2);
  // Two phases were requested and nothing was applied in between, so the later request has
  // replaced the earlier one and phase 2 is entered directly.
  task.applyPendingPhase();
  EXPECT_EQ(task.currentPhase(), 2);
  // Moves the target away by hand to show that the request was used up. Had it been kept, the
  // second applyPendingPhase() would set the phase back to 2 instead of leaving it at 0.
  task.heuristic().setTargetObjective(0);
  task.applyPendingPhase();
  EXPECT_EQ(task.currentPhase(), 0);
}

TEST_F(LsSearchTaskTest, APlainTaskAnnouncesItsBoundsButSendsNoSolutionToTheBox) {
  buildSmallKnapsack();
  LsSearchTask& task = firstTask();
  EXPECT_FALSE(task.sharesBestSolutions());
  // The listener subscribes before the search runs, so that the messages sent during the run are
  // there to be counted afterwards.
  MessageClient listener(solver.messageBus());
  listener.record().subscribe(messageTypeId<BPrimalBounds>());
  listener.record().subscribe(messageTypeId<SelfDestruct<BSolutionDescriptor>>());
  search(task, 20000);
  std::uint32_t bounds = 0;
  std::uint32_t solutions = 0;
  // Takes the messages out one by one until a null pointer reports that none is left; each popped
  // message is owned by the loop and released at the end of its turn.
  while (std::unique_ptr<Message> message = listener.popMessage()) {
    if (message->typeId() == messageTypeId<BPrimalBounds>()) ++bounds;
    if (message->typeId() == messageTypeId<SelfDestruct<BSolutionDescriptor>>()) ++solutions;
  }
  // The number of announcements depends on how many improvements the search makes on its way, so
  // just a minimum is required, while solutions must be absent altogether.
  EXPECT_GE(bounds, 1u);
  EXPECT_EQ(solutions, 0u);
}

TEST_F(LsSearchTaskTest, ASynchronisationHandsTheBestSolutionToTheOthersAndKeepsTies) {
  const Knapsack k = buildSmallKnapsack();
  LsSearchTask& best = firstTask();
  LsSearchTask& other = secondTask();
  best.receiveSolution(choice(k, {0, 1, 1, 0, 0}), feasible(22));
  best.loadPendingSolution();
  other.receiveSolution(choice(k, {1, 0, 0, 0, 0}), feasible(10));
  other.loadPendingSolution();
  // A positive result means that the task on the left holds the better solution. Both directions
  // are checked, so the comparison has to change sign when its sides are exchanged.
  EXPECT_GT(best.compare(other), 0);
  EXPECT_LT(other.compare(best), 0);

  // The best task is synchronised with itself as well, which must leave its solution in place; the
  // last line of the test confirms this.
  best.synchronise(best);
  other.synchronise(best);
  EXPECT_EQ(bestItems(other, k), (std::vector<std::int64_t>{0, 1, 1, 0, 0}));
  EXPECT_EQ(other.ownPrimal().intCell(0), 22);
  // Equal solutions found at the same iteration tie.
  EXPECT_EQ(best.compare(other), 0);
  EXPECT_EQ(bestItems(best, k), (std::vector<std::int64_t>{0, 1, 1, 0, 0}));
}

// Three sites opened by booleans ship a demand of 7: site k ships at most
// its capacity when open, at its unit cost, for its fixed cost. The best
// plan opens sites 0 and 1 and ships 2 + 5: 3 + 4 + 2 + 2.5 = 11.5.
TEST_F(LsSearchTaskTest, AFloatsRepairTaskLayersOnTheFloatsRepairRootSolution) {
  // No site can ship 7 alone, as the largest capacity is 6. Of the pairs, sites 1 and 2 cost 4 + 5
  // + 2.5 + 4 = 15.5 and sites 0 and 2 cost 3 + 5 + 4 + 6 = 18, so 11.5 for sites 0 and 1 is the
  // optimum by a clear margin.
  const double fixedCosts[] = {3, 4, 5};
  const double unitCosts[] = {1, 0.5, 2};
  const double capacities[] = {4, 5, 6};
  const std::uint32_t total = model().createExpression(op::kSum);
  const std::uint32_t cost = model().createExpression(op::kSum);
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t open = boolDecision();
    const std::uint32_t shipped = model().createExpression(op::kFloat);
    model().addOperand(shipped, model().doubleConstant(0));
    model().addOperand(shipped, model().doubleConstant(capacities[k]));
    // Ties the amount to the boolean: a closed site gives shipped <= 0, and an open one gives
    // shipped <= capacity, the same limit as the upper bound of the float.
    model().addConstraint(expression(
        op::kLeq, {shipped, expression(op::kProd, {model().doubleConstant(capacities[k]), open})}));
    model().addOperand(total, shipped);
    model().addOperand(cost, expression(op::kProd, {model().doubleConstant(fixedCosts[k]), open}));
    model().addOperand(cost, expression(op::kProd, {model().doubleConstant(unitCosts[k]), shipped}));
  }
  model().addConstraint(expression(op::kGeq, {total, intConstant(7)}));
  model().addObjective(cost, ObjectiveDirection::Minimize);
  LsEnvironment& environment = close();
  ASSERT_TRUE(environment.applicable());
  const LsSharedStructures& shared = environment.shared();
  ASSERT_NE(shared.floatsRepairRootSolution, nullptr);
  // The two roots have to be different objects, or the parent check in the loop below could not
  // tell which one a task was built on.
  ASSERT_NE(shared.floatsRepairRootSolution.get(), shared.rootSolution.get());
  const std::vector<std::unique_ptr<SolverTask>> tasks = createTasks(environment, 2, 2);
  ASSERT_EQ(tasks.size(), 2u);
  for (const std::unique_ptr<SolverTask>& t : tasks) {
    LsSearchTask& task = searchTask(t);
    const bool repairs = task.hasFloatsRepairer();
    SCOPED_TRACE(repairs ? "with floats repair" : "without floats repair");
    // The two root pointers are converted to the common base Solution so that both branches have
    // one type and the addresses can be compared with parent().
    const Solution* expected = repairs ? static_cast<const Solution*>(shared.floatsRepairRootSolution.get())
                                       : static_cast<const Solution*>(shared.rootSolution.get());
    EXPECT_EQ(static_cast<const Solution&>(task.bestSolution()).parent(), expected);
    EXPECT_EQ(&task.dag().kernel(), environment.kernel());
  }
  // The repair is a role, so the plan gives it to the second task and leaves the first one plain.
  // The rest of the test relies on this position.
  EXPECT_TRUE(searchTask(tasks[1]).hasFloatsRepairer());
  EXPECT_FALSE(searchTask(tasks[0]).hasFloatsRepairer());
  // The task with the repair reaches the optimum on its own root.
  LsSearchTask& repairing = searchTask(tasks[1]);
  // The task has not run yet, so the total of 3000 is also the number of iterations it performs.
  // As in search(), the callback is a local object and is removed after the run.
  StopAfter stopper(repairing.heuristic(), 3000);
  repairing.heuristic().addCallback(&stopper);
  repairing.run();
  repairing.heuristic().removeCallback(&stopper);
  const StateSnapshot& best = repairing.bestSolution().snapshot();
  EXPECT_EQ(best.summary.violatedConstraints, 0u);
  ASSERT_EQ(best.objectiveValues.size(), 1u);
  // Within the LP's feasibility tolerance on the shipped amounts.
  EXPECT_NEAR(best.objectiveValues[0], 11.5, 1e-4);
}

}  // namespace
}  // namespace vorlan
