// The routing task over detected models: what it publishes is always a
// solution the user's model accepts (random route plans against an
// independent checker, and planted plans that break a constraint the
// routing model does not see), its greedy routes are published, the
// solutions of the other tasks become model solutions, and its statistics
// describe the first routing model.
#include "routing/VrpRoutingTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/BCollection.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "routing/CvrpInstances.h"
#include "routing/CvrpModelWriter.h"
#include "routing/RoutingEnvironmentSupport.h"
#include "routing/VrpEnvironment.h"
#include "solver/BAttributes.h"

namespace vorlan {
namespace vrp_routing_task_test {

using cvrp_instances::CvrpInstance;
using cvrp_instances::Routes;
using cvrp_model_writer::WrittenRouting;
using routing_environment_support::ClosedRouting;
using routing_environment_support::writing;

// A closed routing model, its environment preprocessed and its one task.
struct TaskUnderTest {
  TaskUnderTest(const std::function<void(BModel&)>& write, const std::function<void(BParameters&)>& configure = {})
      : closed(write, configure) {
    closed.preprocess();
    tasks = closed.createTasks();
    if (tasks.size() == 1) task = dynamic_cast<VrpRoutingTask*>(tasks.front().get());
  }
  const VrpModel& model() const { return static_cast<const VrpModel&>(*task->slots()[0]->model); }
  // The model solution of one route per list.
  VrpSolution solutionOf(const std::vector<std::uint32_t>& lists, const Routes& routes) const {
    VrpListValues values;
    for (std::size_t k = 0; k < lists.size(); ++k) values[lists[k]] = {routes[k].begin(), routes[k].end()};
    return model().solutionFromLists(values);
  }
  // The routes the user's list decisions hold in `decisions`.
  Routes routesIn(const BDecisions& decisions, const std::vector<std::uint32_t>& lists) const {
    const std::vector<std::uint32_t>& order = closed.solver.model().decisions();
    Routes routes;
    for (const std::uint32_t list : lists) {
      const auto p = static_cast<std::uint32_t>(std::find(order.begin(), order.end(), list) - order.begin());
      const std::vector<std::int64_t>& values = decisions.collectionAt(p).values();
      if (!values.empty()) routes.push_back(values);
    }
    return routes;
  }

  ClosedRouting closed;
  std::vector<std::unique_ptr<SolverTask>> tasks;
  VrpRoutingTask* task = nullptr;
};

Routes randomPlan(std::mt19937& rng, std::int64_t n, std::int64_t trucks) {
  Routes routes(static_cast<std::size_t>(trucks));
  std::vector<std::int64_t> customers(static_cast<std::size_t>(n));
  for (std::int64_t c = 0; c < n; ++c) customers[static_cast<std::size_t>(c)] = c;
  std::shuffle(customers.begin(), customers.end(), rng);
  std::uniform_int_distribution<std::int64_t> pick(0, trucks - 1);
  for (const std::int64_t c : customers) routes[static_cast<std::size_t>(pick(rng))].push_back(c);
  return routes;
}

Routes withoutEmptyRoutes(Routes routes) {
  routes.erase(std::remove_if(routes.begin(), routes.end(), [](const auto& r) { return r.empty(); }), routes.end());
  return routes;
}

TEST(VrpRoutingTaskTest, OnlyPlansTheUsersModelAcceptsArePublishedAndEachImproves) {
  std::mt19937 rng(3141);
  for (int instance = 0; instance < 4; ++instance) {
    const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 8, 3);
    SCOPED_TRACE(inst.toString());
    WrittenRouting written;
    TaskUnderTest t(writing(inst, written));
    ASSERT_NE(t.task, nullptr);
    EXPECT_FALSE(t.task->engineCreated());
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    std::uint64_t published = 0;
    for (int round = 0; round < 40; ++round) {
      const Routes plan = randomPlan(rng, inst.n, inst.trucks);
      const bool feasible = cvrp_instances::checkRoutes(inst, withoutEmptyRoutes(plan)).empty();
      const std::int64_t cost = cvrp_instances::routesCost(inst, plan);
      const VrpRoutingTask::Offer offer = t.task->offerSolution(0, t.solutionOf(written.lists, plan));
      // Published exactly when the checker accepts the plan and it beats
      // every plan published before.
      const bool improves = feasible && cost < best;
      EXPECT_EQ(offer == VrpRoutingTask::Offer::Published, improves) << cvrp_instances::routesText(plan);
      if (improves) {
        best = cost;
        ++published;
        EXPECT_EQ(t.task->ownPrimal().infeasibility(), 0u);
        EXPECT_EQ(t.task->ownPrimal().intCell(0), cost);
        // The outbox holds the plan, read back from the user's lists.
        const Routes out = t.routesIn(t.task->outbox().decisions, written.lists);
        EXPECT_EQ(cvrp_instances::checkRoutes(inst, out), "") << cvrp_instances::routesText(out);
        EXPECT_EQ(cvrp_instances::routesCost(inst, out), cost);
      }
    }
    EXPECT_EQ(t.task->publishedCount(), published);
  }
}

TEST(VrpRoutingTaskTest, TheRunPublishesTheGreedyRoutesOfTheModel) {
  std::mt19937 rng(2718);
  int feasibleGreedy = 0;
  for (int instance = 0; instance < 5; ++instance) {
    const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 9, 3);
    SCOPED_TRACE(inst.toString());
    WrittenRouting written;
    TaskUnderTest t(writing(inst, written));
    ASSERT_NE(t.task, nullptr);
    const VrpSolution greedy = t.task->initialRoutes(0);
    ASSERT_TRUE(greedy.valid);
    const std::vector<std::string> lines = [&t] {
      routing_environment_support::ChannelLines lines(1);
      ScopedTraceContext scope(lines.context());
      t.task->run();
      return lines.vrp();
    }();
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Task started", "VRP models found but cannot be treated", "Task stopped"}));
    if (!t.model().isFeasible(greedy)) {
      // Nothing the model refuses reaches the user.
      EXPECT_EQ(t.task->publishedCount(), 0u);
      continue;
    }
    ++feasibleGreedy;
    ASSERT_EQ(t.task->publishedCount(), 1u);
    const Routes out = t.routesIn(t.task->outbox().decisions, written.lists);
    EXPECT_EQ(cvrp_instances::checkRoutes(inst, out), "") << cvrp_instances::routesText(out);
    EXPECT_EQ(t.task->ownPrimal().intCell(0), cvrp_instances::routesCost(inst, out));
    EXPECT_NEAR(computeRoutesCost(*t.task->slots()[0]->bestSolution, t.model()),
                double(cvrp_instances::routesCost(inst, out)), 1e-9);
  }
  // The capacities leave room: the greedy insertion serves everyone.
  EXPECT_EQ(feasibleGreedy, 5);
}

// The user forbids customer 2 on the first truck with a constraint the
// routing model does not hold: a plan that puts it there is refused by the
// final check, although the routing model accepts it.
TEST(VrpRoutingTaskTest, APlantedPlanBreakingAConstraintOfTheUserIsNeverPublished) {
  std::mt19937 rng(17);
  CvrpInstance inst = cvrp_instances::randomCvrp(rng, 6, 2);
  inst.capacity = 1000;
  WrittenRouting written;
  const auto write = [&inst, &written](BModel& model) {
    cvrp_model_writer::RoutingWriter w(model);
    written = w.write(inst);
    model.addConstraint(w.expr(op::kNot, {w.expr(op::kContains, {written.lists[0], w.constant(2)})}));
  };
  TaskUnderTest t(write);
  ASSERT_NE(t.task, nullptr);
  const Routes planted{{2, 0}, {1, 3, 4, 5}};
  const VrpSolution violating = t.solutionOf(written.lists, planted);
  ASSERT_TRUE(violating.valid);
  EXPECT_TRUE(t.model().isFeasible(violating));
  BPrimalBounds bounds(t.closed.solver.model());
  EXPECT_FALSE(t.task->checkDecisions(t.task->assembleDecisions(0, violating), bounds));
  EXPECT_NE(t.task->offerSolution(0, violating), VrpRoutingTask::Offer::Published);
  EXPECT_EQ(t.task->publishedCount(), 0u);
  EXPECT_NE(t.task->ownPrimal().infeasibility(), 0u);
  // Nothing published, nothing republished after the run.
  t.task->publishSolution();
  EXPECT_EQ(t.task->publishedCount(), 0u);
  EXPECT_NE(t.task->outbox().bounds.infeasibility(), 0u);

  const Routes allowed{{0, 1}, {2, 3, 4, 5}};
  EXPECT_EQ(t.task->offerSolution(0, t.solutionOf(written.lists, allowed)), VrpRoutingTask::Offer::Published);
  EXPECT_EQ(t.routesIn(t.task->outbox().decisions, written.lists), allowed);
  // A violating plan, cheaper or not, never replaces it.
  EXPECT_NE(t.task->offerSolution(0, violating), VrpRoutingTask::Offer::Published);
  EXPECT_EQ(t.routesIn(t.task->outbox().decisions, written.lists), allowed);
  EXPECT_EQ(t.task->publishedCount(), 1u);
}

TEST(VrpRoutingTaskTest, SolutionsOfOtherTasksBecomeTheExternalModelSolution) {
  std::mt19937 rng(99);
  CvrpInstance inst = cvrp_instances::randomCvrp(rng, 6, 2);
  inst.capacity = 1000;
  WrittenRouting written;
  TaskUnderTest t(writing(inst, written));
  ASSERT_NE(t.task, nullptr);
  const BModel& model = t.closed.solver.model();
  const Routes plan{{3, 1, 0}, {5, 2, 4}};
  BDecisions decisions = t.task->assembleDecisions(0, t.solutionOf(written.lists, plan));
  BPrimalBounds bounds(model);
  ASSERT_TRUE(t.task->checkDecisions(decisions, bounds));

  // A solution with a nonzero status is ignored.
  BPrimalBounds infeasible = bounds;
  infeasible.setInfeasibility(1);
  t.task->receiveSolution(decisions, infeasible);
  EXPECT_EQ(t.task->receivedBounds().infeasibility(), BPrimalBounds(model).infeasibility());

  t.task->receiveSolution(decisions, bounds);
  EXPECT_EQ(t.task->receivedBounds().infeasibility(), 0u);
  const std::optional<VrpSolution>& external = t.task->slots()[0]->externalSolution;
  ASSERT_TRUE(external.has_value());
  ASSERT_TRUE(external->valid);
  EXPECT_NEAR(computeRoutesCost(*external, t.model()), double(cvrp_instances::routesCost(inst, plan)), 1e-9);

  // One no better than the last one taken in is ignored.
  const Routes other{{0, 1, 2}, {3, 4, 5}};
  BDecisions second = t.task->assembleDecisions(0, t.solutionOf(written.lists, other));
  BPrimalBounds secondBounds(model);
  ASSERT_TRUE(t.task->checkDecisions(second, secondBounds));
  t.task->receiveSolution(second, secondBounds);
  const double kept = computeRoutesCost(*t.task->slots()[0]->externalSolution, t.model());
  if (secondBounds.intCell(0) >= bounds.intCell(0)) {
    EXPECT_NEAR(kept, double(cvrp_instances::routesCost(inst, plan)), 1e-9);
  } else {
    EXPECT_NEAR(kept, double(cvrp_instances::routesCost(inst, other)), 1e-9);
  }
}

TEST(VrpRoutingTaskTest, StatisticsDescribeTheFirstRoutingModelWhenAdvancedStatisticsAreOn) {
  std::mt19937 rng(5);
  const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 7, 3);
  WrittenRouting written;
  {
    TaskUnderTest t(writing(inst, written));
    ASSERT_NE(t.task, nullptr);
    std::vector<std::string> names;
    t.task->statistics().getNames(names);
    EXPECT_TRUE(names.empty());
  }
  TaskUnderTest t(writing(inst, written), [](BParameters& p) { p.setBool("advancedStatsEnabled", true); });
  ASSERT_NE(t.task, nullptr);
  BAttributes& stats = t.task->statistics();
  EXPECT_FALSE(stats.getBool("vrpIsTsp"));
  EXPECT_TRUE(stats.getBool("vrpIsCvrp"));
  EXPECT_FALSE(stats.getBool("vrpHasTimeWindows"));
  EXPECT_TRUE(stats.getBool("vrpHasFromDepotDistances"));
  EXPECT_TRUE(stats.getBool("vrpHasToDepotDistances"));
  EXPECT_EQ(stats.getLlong("vrpNbTrucks"), 3);
  EXPECT_EQ(stats.getLlong("vrpNbCustomers"), 7);
  EXPECT_EQ(stats.getLlong("vrpNbCapacityConstraints"), 1);
  EXPECT_FALSE(stats.getBool("vrpNbTrucksPriority"));
  EXPECT_EQ(stats.getLlong("vrpNbTruckTypes"), 1);
  EXPECT_EQ(stats.getLlong("vrpNbTruckFormats"), 1);
}

}  // namespace vrp_routing_task_test
}  // namespace vorlan
