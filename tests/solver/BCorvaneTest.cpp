/*
 * Checks a solver on which no search has run: what it holds when new, and what stop() and open()
 * do to its task group, tasks, bus clients, counters and state. The solve objects are put in by
 * hand through installTaskGroup, tasks() and addClient, so the tests reach the situation of a
 * solve without starting one. Statistics lookups begin at the solver's own counters and can go on
 * to its tasks, which is why one of the two helper tasks publishes statistics and the other does
 * not.
 */
#include "solver/BCorvane.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/DecisionTestModel.h"
#include "solver/BMapAttributes.h"
#include "solver/BParameters.h"
#include "solver/MessageBus.h"
#include "solver/SolverTestSupport.h"
#include "solver/StatsAction.h"
#include "solver/Task.h"
#include "solver/TaskGroup.h"

namespace vorlan {

class BSolutionDescriptor;

namespace {

// A task that only publishes statistics.
class CountingTask final : public Task, public StatsAction {
public:
  explicit CountingTask(std::int64_t moves) : stats_(nullptr) {
    stats_.addStatistic("nbMoves");
    stats_.setLlong("nbMoves", moves);
    // Declared without a value, so a lookup that finds it reads 0.
    stats_.addStatistic("lsOwnCounter");
  }
  void run() override {}
  void stop() override {}
  BAttributes& statistics() override { return stats_; }

private:
  BMapAttributes stats_;
};

// Does not implement StatsAction, so a statistics lookup has to pass over it.
class SilentTask final : public Task {
public:
  void run() override {}
  void stop() override {}
};

TEST(BCorvaneTest, ANewSolverHasEverythingASolveNeedsButTheSolveObjects) {
  BCorvane solver;
  EXPECT_EQ(solver.state(), VnState::Modeling);
  EXPECT_EQ(solver.model().expressionCount(), 0u);
  EXPECT_FALSE(solver.model().closed());
  EXPECT_EQ(solver.statistics(), &solver.stats());
  EXPECT_EQ(solver.stats().getOwner(), &solver);
  EXPECT_EQ(solver.parameters().getOwner(), &solver);
  EXPECT_EQ(solver.taskGroup(), nullptr);
  EXPECT_TRUE(solver.tasks().empty());
  EXPECT_TRUE(solver.monitors().empty());
  EXPECT_EQ(solver.warningsShare(), 10u);
  EXPECT_EQ(solver.messageBus().clientCount(), 0u);

  // The whole vectors are compared, so both the set of reducers and their order on the bus count.
  const std::vector<std::uint32_t> expected = {
      messageTypeId<BPrimalBounds>(), messageTypeId<BDualBounds>(),
      messageTypeId<SelfDestruct<BSolutionDescriptor>>(), messageTypeId<Request<BPrimalBounds>>()};
  std::vector<std::uint32_t> reducers;
  for (const auto& r : solver.messageBus().reducers()) reducers.push_back(r->typeId());
  EXPECT_EQ(reducers, expected);
}

TEST(BCorvaneTest, TheSolverWorksOnACopyOfTheGivenModel) {
  DecisionTestModel t;
  t.objective(ExprType::Int, ObjectiveDirection::Minimize);
  BCorvane solver(nullptr, &t.model);
  EXPECT_EQ(solver.model().expressionCount(), t.model.expressionCount());
  // Equal expression counts at different addresses show that the content was copied and the model
  // object is not shared.
  EXPECT_NE(&solver.model(), &t.model);
  EXPECT_EQ(solver.model().objectives().size(), 1u);
}

TEST(BCorvaneTest, DefaultParametersComeFromTheConfiguration) {
  BCorvane solver(configFromText("[DEFAULT_PARAMETERS]\nnbThreads = 3\n"));
  EXPECT_EQ(solver.parameters().getInt("nbThreads"), 3);
}

TEST(BCorvaneTest, StatisticsBeforeAnySolveAreZero) {
  BCorvane solver;
  EXPECT_EQ(solver.stats().getInt("runningTime"), 0);
  EXPECT_EQ(solver.stats().getLlong("nbMoves"), 0);
  EXPECT_EQ(solver.stats().getDouble("percentAcceptedMoves"), 0.0);
}

TEST(BCorvaneTest, StatisticsReachTheTasksThatPublishThem) {
  BCorvane solver;
  // The silent task comes first, so the lookup has to go on past a task without statistics before
  // it finds lsOwnCounter in the second.
  solver.tasks().push_back(std::make_unique<SilentTask>());
  solver.tasks().push_back(std::make_unique<CountingTask>(5));
  EXPECT_TRUE(solver.stats().isDefined("lsOwnCounter"));
  EXPECT_EQ(solver.stats().getLlong("lsOwnCounter"), 0);
  // A counter's name is answered by the solver's own counter.
  EXPECT_EQ(solver.stats().getLlong("nbMoves"), 0);
}

TEST(BCorvaneTest, StopWithoutATaskGroupDoesNothing) {
  BCorvane solver;
  EXPECT_NO_THROW(solver.stop());
  EXPECT_EQ(solver.state(), VnState::Modeling);
}

TEST(BCorvaneTest, StopRaisesTheStopFlagOfTheTaskGroup) {
  BCorvane solver;
  solver.installTaskGroup(std::make_unique<TaskGroup>(1, SchedulerKind::TickSlices, 0));
  ASSERT_NE(solver.taskGroup(), nullptr);
  EXPECT_FALSE(solver.taskGroup()->stopRequested());
  solver.stop();
  EXPECT_TRUE(solver.taskGroup()->stopRequested());
  EXPECT_EQ(solver.stats().getInt("runningTime"), 0);  // the group never ran
}

TEST(BCorvaneTest, OpenDeletesTheSolveObjectsAndReturnsToModeling) {
  BCorvane solver;
  solver.installTaskGroup(std::make_unique<TaskGroup>(1, SchedulerKind::TickSlices, 0));
  solver.tasks().push_back(std::make_unique<CountingTask>(1));
  // Everything open() should reset gets a value other than its initial one first; otherwise the
  // checks below would hold even if open() did nothing.
  solver.messageBus().addClient();
  solver.stats().raiseCounter("nbMoves", 12);
  solver.exchangeState(VnState::Stopped);

  solver.open();

  EXPECT_EQ(solver.state(), VnState::Modeling);
  EXPECT_EQ(solver.taskGroup(), nullptr);
  EXPECT_TRUE(solver.tasks().empty());
  EXPECT_EQ(solver.messageBus().clientCount(), 0u);
  // Just the clients are dropped; the four reducers present since construction are still
  // registered.
  EXPECT_EQ(solver.messageBus().reducers().size(), 4u);
  EXPECT_EQ(solver.stats().getLlong("nbMoves"), 12);  // statistics stay
  // With the group deleted, stop() must take the same path as on a solver that never had one.
  EXPECT_NO_THROW(solver.stop());
}

TEST(BCorvaneTest, TheOperationsOfLaterStagesRefuseRatherThanPretend) {
  BCorvane solver;
  EXPECT_THROW(solver.close(), std::logic_error);
  EXPECT_THROW(solver.solve(), std::logic_error);
  EXPECT_THROW(solver.computeInconsistency(), std::logic_error);
  // A refused operation must leave the state alone, so three failed calls in a row still end in
  // Modeling.
  EXPECT_EQ(solver.state(), VnState::Modeling);
}

}  // namespace
}  // namespace vorlan
