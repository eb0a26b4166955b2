// The routing task over detected models: what it publishes is always a
// solution the user's model accepts (random route plans against an
// independent checker, and planted plans that break a constraint the
// routing model does not see), its greedy routes are published, the
// solutions of the other tasks become model solutions, and its statistics
// describe the first routing model. With an engine: the engine chosen, the
// bounds it proves published on the objective (never lowered, never an
// unproven one), the bounds of known solutions fed back to it, its stop
// once its bound meets the best solution, and the run loop around it.
#include "routing/VrpRoutingTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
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
#include "routing/VrpBcpBounderEngine.h"
#include "routing/VrpEnvironment.h"
#include "routing/ObjectiveBoundGraph.h"
#include "routing/arcs/VrpArcsBounderEngine.h"
#include "solver/attributes/BAttributes.h"
#include "solver/messaging/MessageBus.h"
#include "solver/messaging/MessageClient.h"
#include "solver/reports/BSolutionSynchronizer.h"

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

// The arc relaxation only.
void arcsOnly(BParameters& p) { p.setInt("vrpBounderEngineChoice", 1); }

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
    TaskUnderTest t(writing(inst, written), arcsOnly);
    ASSERT_NE(t.task, nullptr);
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
        const Routes out = t.routesIn(t.task->outbox().decisions(), written.lists);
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
    TaskUnderTest t(writing(inst, written), arcsOnly);
    ASSERT_NE(t.task, nullptr);
    const VrpSolution greedy = t.task->initialRoutes(0);
    ASSERT_TRUE(greedy.valid);
    const std::vector<std::string> lines = [&t] {
      routing_environment_support::ChannelLines lines(1);
      ScopedTraceContext scope(lines.context());
      t.task->run();
      return lines.vrp();
    }();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Task started");
    EXPECT_EQ(lines.back(), "Task stopped");
    if (!t.model().isFeasible(greedy)) continue;
    ++feasibleGreedy;
    // The greedy routes first, then whatever the arc engine finds better.
    ASSERT_GE(t.task->publishedCount(), 1u);
    EXPECT_LE(t.task->ownPrimal().intCell(0), std::llround(computeRoutesCost(greedy, t.model())));
    const Routes out = t.routesIn(t.task->outbox().decisions(), written.lists);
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
  EXPECT_EQ(t.routesIn(t.task->outbox().decisions(), written.lists), allowed);
  // A violating plan, cheaper or not, never replaces it.
  EXPECT_NE(t.task->offerSolution(0, violating), VrpRoutingTask::Offer::Published);
  EXPECT_EQ(t.routesIn(t.task->outbox().decisions(), written.lists), allowed);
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
  // One routing model and no packing model: the eleven routing statistics.
  std::vector<std::string> names;
  stats.getNames(names);
  EXPECT_EQ(names.size(), 11u);
  EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("vrp", 0) == 0; }));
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

// --- with an engine ------------------------------------------------------------------

TEST(VrpRoutingTaskTest, ACvrpGetsTheTreeUnlessOnlyTheArcRelaxationIsAsked) {
  std::mt19937 rng(404);
  const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 7, 3);
  WrittenRouting written;
  {
    TaskUnderTest t(writing(inst, written));
    ASSERT_NE(t.task, nullptr);
    EXPECT_TRUE(t.task->engineCreated());
    const VrpRoutingTask::ModelSlot& slot = *t.task->slots()[0];
    auto* engine = dynamic_cast<VrpBcpBounderEngine*>(slot.engine.get());
    ASSERT_NE(engine, nullptr);
    auto* callback = dynamic_cast<VrpRoutingTask::CallbackToColgenSolver*>(slot.callback.get());
    ASSERT_NE(callback, nullptr);
    // The task's callback goes to the tree itself, once.
    const std::vector<VrpCallback*>& callbacks = engine->solver().callbacks;
    EXPECT_EQ(std::count(callbacks.begin(), callbacks.end(), static_cast<VrpCallback*>(callback)), 1);
    // The tree's proofs take the whole slice of a worker the task shares.
    EXPECT_EQ(t.task->timeShare(), 1.0);
  }
  routing_environment_support::ClosedRouting closed(writing(inst, written), arcsOnly);
  closed.preprocess();
  routing_environment_support::ChannelLines lines(2);
  std::vector<std::unique_ptr<SolverTask>> tasks;
  {
    ScopedTraceContext scope(lines.context());
    tasks = closed.createTasks();
  }
  ASSERT_EQ(tasks.size(), 1u);
  auto* task = dynamic_cast<VrpRoutingTask*>(tasks[0].get());
  ASSERT_NE(task, nullptr);
  EXPECT_TRUE(task->engineCreated());
  const VrpRoutingTask::ModelSlot& slot = *task->slots()[0];
  auto* engine = dynamic_cast<VrpArcsBounderEngine*>(slot.engine.get());
  ASSERT_NE(engine, nullptr);
  auto* callback = dynamic_cast<VrpRoutingTask::CallbackToSolver*>(slot.callback.get());
  ASSERT_NE(callback, nullptr);
  EXPECT_EQ(std::count(engine->callbacks.begin(), engine->callbacks.end(), static_cast<VrpCallback*>(callback)), 1);
  // The arc relaxation takes a part of the slice only.
  EXPECT_GT(task->timeShare(), 0.0);
  EXPECT_LT(task->timeShare(), 1.0);
  for (const std::string& line : lines.vrp()) EXPECT_EQ(line.find("not part of this build"), std::string::npos) << line;
}

// Without a capacity the tree and the column elimination refuse a model;
// the arc relaxation takes it, with a capacity of one unit per customer.
TEST(VrpRoutingTaskTest, AModelWithoutCapacityGetsTheArcRelaxationWithUnitDemands) {
  std::mt19937 rng(405);
  CvrpInstance uncapacitated = cvrp_instances::randomCvrp(rng, 7, 2);
  uncapacitated.capacity = 0;
  uncapacitated.demands.clear();
  for (const CvrpInstance& inst : {uncapacitated}) {
    SCOPED_TRACE(inst.toString());
    WrittenRouting written;
    TaskUnderTest t(writing(inst, written));
    ASSERT_NE(t.task, nullptr);
    const VrpRoutingTask::ModelSlot& slot = *t.task->slots()[0];
    ASSERT_NE(dynamic_cast<VrpArcsBounderEngine*>(slot.engine.get()), nullptr);
    const VrpModel& model = t.model();
    EXPECT_EQ(model.nbTruckTypes(), 1u);
    ASSERT_EQ(model.capacityConstraints.size(), 1u);
    EXPECT_EQ(model.capacityConstraints[0].demands, std::vector<double>(model.nbCustomers(), 1.0));
    EXPECT_TRUE(model.isFeasible(t.task->initialRoutes(0)));
  }
}

// What a stand-in engine saw and did; outlives the engine, which the run
// destroys.
struct EngineRecord {
  struct Call {
    double lateness;
    std::int64_t trucks;
    double cost;
  };
  std::vector<Call> calls;
  int runs = 0;
  std::atomic<int> stops{0};
  std::atomic<bool> running{false};
  bool unchanged = true;
  std::function<void()> onRun;
};

class StandInEngine final : public VrpBounderEngine {
public:
  explicit StandInEngine(EngineRecord& record) : record_(record) {}
  void run() override {
    ++record_.runs;
    record_.running = true;
    if (record_.onRun) record_.onRun();
    record_.running = false;
  }
  void stop() override { ++record_.stops; }
  bool onExternalSolution(double lateness, std::int64_t trucks, double cost) override {
    record_.calls.push_back({lateness, trucks, cost});
    return record_.unchanged;
  }

private:
  EngineRecord& record_;
};

// A task whose first slot runs a stand-in engine reporting through the
// task's callback, and a second client of the bus that hears what the task
// publishes.
struct StandInUnderTest {
  explicit StandInUnderTest(const CvrpInstance& inst,
                            const std::function<void(BParameters&)>& configure = {})
      : t(writing(inst, written), configure), observer(t.closed.solver.messageBus()) {
    observer.subscribe<BDualBounds>([this](BDualBounds& b) { published.push_back(b.intCell(0)); });
    observer.subscribe<BPrimalBounds>([](BPrimalBounds&) {});
    if (t.task == nullptr) return;
    VrpRoutingTask::ModelSlot& slot = *t.task->slots()[0];
    slot.engine = std::make_unique<StandInEngine>(record);
    slot.callback = std::make_unique<VrpRoutingTask::CallbackToSolver>(*t.task, slot);
  }
  VrpCallback& callback() { return *t.task->slots()[0]->callback; }
  // The greedy routes of the model, which every test instance accepts.
  VrpSolution greedy() const {
    const VrpSolution solution = t.task->initialRoutes(0);
    EXPECT_TRUE(solution.valid && t.model().isFeasible(solution));
    return solution;
  }
  // The bounds of `solution`, which the user's model must accept.
  BPrimalBounds boundsOf(const VrpSolution& solution) {
    BPrimalBounds bounds(t.closed.solver.model());
    EXPECT_TRUE(t.task->checkDecisions(t.task->assembleDecisions(0, solution), bounds));
    return bounds;
  }
  // Announces `bounds` as the best of the solve, the solution the
  // synchronizer holds (a correction of it when `correction`), and lets the
  // task hear it.
  void announce(const BPrimalBounds& bounds, bool correction = false) {
    observer.broadcast(TypedMessage<PublishedPrimalBounds>(PublishedPrimalBounds{bounds, correction}));
    t.task->processMessages();
  }
  // Announces `bounds` as another task's own, before the synchronizer
  // judged its point, and lets the task hear it.
  void announceByTask(const BPrimalBounds& bounds) {
    observer.broadcast(TypedMessage<BPrimalBounds>(bounds));
    t.task->processMessages();
  }

  WrittenRouting written;
  TaskUnderTest t;
  MessageClient observer;
  EngineRecord record;
  std::vector<std::int64_t> published;
};

// Capacities that bind (a capacity no route can exceed is no constraint
// at all, and the model would get no engine).
CvrpInstance boundCvrp(std::uint32_t seed) {
  std::mt19937 rng(seed);
  return cvrp_instances::randomCvrp(rng, 7, 3);
}

TEST(VrpRoutingTaskTest, ProvenCostBoundsReachTheObjectiveRoundedUpAndNeverFall) {
  const CvrpInstance inst = boundCvrp(61);
  StandInUnderTest s(inst);
  ASSERT_NE(s.t.task, nullptr);
  ASSERT_TRUE(s.t.task->slots()[0]->costNode.has_value());
  struct Step {
    double cost;
    std::int64_t expected;  // the objective's proven bound afterwards
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Step> steps = {
      {100.2, 101},  // an integer objective: the bound rounds up
      {90, 101},     // a weaker bound changes nothing
      {nan, 101},    // no number, no bound
      {1e32, 101},   // what an engine without solution reports: no proof
      {-1e40, 101},
      {120, 120},
      {120.0000001, 120},  // within the tolerance of 120
  };
  std::vector<std::int64_t> expectedPublications;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.cost);
    s.callback().onDualBounds({0.0, step.cost});
    EXPECT_EQ(s.t.task->provenBounds().intCell(0), step.expected);
    EXPECT_EQ(s.t.task->provenBounds().infeasibility(), 0u);
    if (expectedPublications.empty() || expectedPublications.back() != step.expected) {
      expectedPublications.push_back(step.expected);
    }
    // Published once per improvement, and only then.
    s.observer.processMessages();
    EXPECT_EQ(s.published, expectedPublications);
  }
  // The bound never passes a solution the user's model accepts.
  EXPECT_FALSE(s.t.task->stopRequested());
}

TEST(VrpRoutingTaskTest, KnownSolutionsBoundTheEngineWhichStopsOnceItsBoundMeetsTheBest) {
  const CvrpInstance inst = boundCvrp(62);
  StandInUnderTest s(inst);
  ASSERT_NE(s.t.task, nullptr);
  const BPrimalBounds bounds = s.boundsOf(s.greedy());
  const std::int64_t cost = bounds.intCell(0);
  ASSERT_EQ(double(cost), computeRoutesCost(s.greedy(), s.t.model()));

  // Without a lateness or used-count node the engine hears no limit on
  // either: +infinity and the largest 32-bit count.
  ASSERT_FALSE(s.t.task->slots()[0]->latenessNode.has_value());
  ASSERT_FALSE(s.t.task->slots()[0]->usedCountNode.has_value());
  s.t.task->feedBounds(bounds);
  ASSERT_EQ(s.record.calls.size(), 1u);
  EXPECT_EQ(s.record.calls[0].lateness, std::numeric_limits<double>::infinity());
  EXPECT_EQ(s.record.calls[0].trucks, 2147483647);
  EXPECT_EQ(s.record.calls[0].cost, double(cost));
  EXPECT_FALSE(s.t.task->slots()[0]->pendingRun.load());
  // An engine whose limits moved must run again.
  s.record.unchanged = false;
  s.t.task->feedBounds(bounds);
  EXPECT_TRUE(s.t.task->slots()[0]->pendingRun.load());
  // A record of no solution says nothing.
  s.t.task->feedBounds(BPrimalBounds(s.t.closed.solver.model()));
  EXPECT_EQ(s.record.calls.size(), 2u);

  // The solve's best known solution arrives from the bus and is fed too.
  s.announce(bounds);
  EXPECT_EQ(s.t.task->bestKnownPrimal().intCell(0), cost);
  EXPECT_EQ(s.record.calls.size(), 3u);
  EXPECT_EQ(s.record.stops.load(), 0);
  // A bound below the best solution leaves the engine running; one that
  // meets it stops the engine.
  s.callback().onDualBounds({0.0, double(cost) - 3});
  EXPECT_EQ(s.record.stops.load(), 0);
  s.callback().onDualBounds({0.0, double(cost)});
  EXPECT_EQ(s.record.stops.load(), 1);
  EXPECT_EQ(s.t.task->provenBounds().intCell(0), cost);
  EXPECT_FALSE(s.t.task->stopRequested());
}

// Another task's announcement of its own point, which the model may still
// refuse (a local search's value its own evaluation reached), is no cutoff
// of the engine: it was fed to the engine as the solve's best, cost - 10
// below the engine's own proven bound cost - 3 among them, and cut off
// every route plan reaching its value. Only the solutions the synchronizer
// took are fed, their corrections by the model among them, which stand
// even where they are worse.
TEST(VrpRoutingTaskTest, OnlyTheSolutionsTheSynchronizerTookBoundTheEngine) {
  const CvrpInstance inst = boundCvrp(62);
  StandInUnderTest s(inst);
  ASSERT_NE(s.t.task, nullptr);
  const BPrimalBounds bounds = s.boundsOf(s.greedy());
  const std::int64_t cost = bounds.intCell(0);
  s.callback().onDualBounds({0.0, double(cost) - 3});
  ASSERT_EQ(s.t.task->provenBounds().intCell(0), cost - 3);
  const std::size_t calls = s.record.calls.size();
  const std::uint32_t before = s.t.task->bestKnownPrimal().infeasibility();
  ASSERT_NE(before, 0u);
  for (const std::int64_t claimed : {cost - 10, cost - 3, cost - 1}) {
    SCOPED_TRACE(claimed);
    BPrimalBounds refused = bounds;
    refused.setInt(0, claimed);
    s.announceByTask(refused);
    EXPECT_EQ(s.t.task->bestKnownPrimal().infeasibility(), before);
    EXPECT_EQ(s.record.calls.size(), calls);
    EXPECT_EQ(s.record.stops.load(), 0);
    EXPECT_FALSE(s.t.task->stopRequested());
    EXPECT_EQ(s.t.task->provenBounds().infeasibility(), 0u);
  }
  // The synchronizer's held solution is fed, a better one replaces it, and
  // the model's correction of it, worse, stands.
  BPrimalBounds better = bounds;
  better.setInt(0, cost - 2);
  s.announce(bounds);
  EXPECT_EQ(s.t.task->bestKnownPrimal().intCell(0), cost);
  s.announce(better);
  EXPECT_EQ(s.t.task->bestKnownPrimal().intCell(0), cost - 2);
  s.announce(bounds);
  EXPECT_EQ(s.t.task->bestKnownPrimal().intCell(0), cost - 2);
  s.announce(bounds, true);
  EXPECT_EQ(s.t.task->bestKnownPrimal().intCell(0), cost);
  ASSERT_EQ(s.record.calls.size(), calls + 3);
  EXPECT_EQ(s.record.calls.back().cost, double(cost));
  EXPECT_EQ(s.record.stops.load(), 0);
  EXPECT_FALSE(s.t.task->stopRequested());
}

TEST(VrpRoutingTaskTest, AnEngineBoundBeyondWhatTheModelAllowsIsAnInconsistencyThatProvesNothingBesideASolution) {
  for (const bool solutionKnown : {false, true}) {
    SCOPED_TRACE(solutionKnown);
    const CvrpInstance inst = boundCvrp(63);
    StandInUnderTest s(inst, [](BParameters& p) { p.setBool("stopOnInconsistency", true); });
    ASSERT_NE(s.t.task, nullptr);
    const VrpRoutingTask::ModelSlot& slot = *s.t.task->slots()[0];
    const DoubleInterval initial = s.t.task->boundGraph()->rootBounds(*slot.costNode);
    ASSERT_LT(initial.hi, 1e30) << "the cost node needs a finite upper end";
    if (solutionKnown) {
      ASSERT_EQ(s.t.task->offerSolution(0, s.greedy()), VrpRoutingTask::Offer::Published);
    }
    routing_environment_support::ChannelLines lines(1);
    {
      ScopedTraceContext scope(lines.context());
      s.callback().onDualBounds({0.0, initial.hi + 1000});
    }
    EXPECT_TRUE(routing_environment_support::holds(lines.vrp(), "Inconsistency on vrptask."));
    EXPECT_TRUE(s.t.task->stopRequested());
    EXPECT_EQ(s.record.stops.load(), 1);
    // Infeasibility is claimed only when no solution contradicts it.
    EXPECT_EQ(s.t.task->provenBounds().infeasibility(), solutionKnown ? 0u : 1u);
  }
}

TEST(VrpRoutingTaskTest, TheEngineIsOfferedOnlyExternalSolutionsItsModelAccepts) {
  const CvrpInstance inst = boundCvrp(64);
  StandInUnderTest s(inst);
  ASSERT_NE(s.t.task, nullptr);
  VrpSolution out;
  routing_environment_support::ChannelLines lines(3);
  {
    ScopedTraceContext scope(lines.context());
    // The slot's first external solution has no route: not offered.
    EXPECT_FALSE(s.callback().getExternalSolution(out));
  }
  EXPECT_TRUE(routing_environment_support::holds(lines.vrp(), "External solution provided is not valid"));
  EXPECT_FALSE(out.valid);

  const VrpSolution plan = s.greedy();
  const BPrimalBounds bounds = s.boundsOf(plan);
  lines.clear();
  {
    ScopedTraceContext scope(lines.context());
    s.t.task->receiveSolution(s.t.task->assembleDecisions(0, plan), bounds);
  }
  const std::string accepted = "new solution accepted " + std::to_string(countRoutes(plan)) + " " +
                               std::to_string(bounds.intCell(0));
  EXPECT_TRUE(routing_environment_support::holds(lines.vrp(), accepted)) << testing::PrintToString(lines.vrp());
  ASSERT_TRUE(s.callback().getExternalSolution(out));
  EXPECT_TRUE(s.t.model().isFeasible(out));
  EXPECT_NEAR(computeRoutesCost(out, s.t.model()), double(bounds.intCell(0)), 1e-9);
}

// The solve's best solution lags behind the task's own publications: the
// engine is offered the slot's best when the solve has nothing usable.
TEST(VrpRoutingTaskTest, TheEngineIsOfferedTheSlotsBestWhileTheSolveHoldsNothingBetter) {
  const CvrpInstance inst = boundCvrp(67);
  StandInUnderTest s(inst);
  ASSERT_NE(s.t.task, nullptr);
  VrpSolution out;
  EXPECT_FALSE(s.callback().getExternalSolution(out));
  const VrpSolution greedy = s.greedy();
  ASSERT_EQ(s.t.task->offerSolution(0, greedy), VrpRoutingTask::Offer::Published);
  ASSERT_TRUE(s.callback().getExternalSolution(out));
  EXPECT_EQ(out.routes, greedy.routes);
}

TEST(VrpRoutingTaskTest, TheRunRunsThePendingEngineReportsWhatItFindsAndDestroysIt) {
  const CvrpInstance inst = boundCvrp(65);
  StandInUnderTest s(inst);
  ASSERT_NE(s.t.task, nullptr);
  const VrpSolution solution = s.greedy();
  const std::int64_t cost = s.boundsOf(solution).intCell(0);
  s.record.onRun = [&s, &solution, cost] {
    s.callback().onDualBounds({0.0, double(cost) - 10.5});
    s.callback().onSolution(solution);
  };
  routing_environment_support::ChannelLines lines(1);
  {
    ScopedTraceContext scope(lines.context());
    s.t.task->run();
  }
  const std::vector<std::string> vrp = lines.vrp();
  ASSERT_FALSE(vrp.empty());
  EXPECT_EQ(vrp.front(), "Task started");
  EXPECT_EQ(vrp.back(), "Task stopped");
  EXPECT_FALSE(routing_environment_support::holds(vrp, "VRP models found but cannot be treated"));
  EXPECT_EQ(s.record.runs, 1);
  EXPECT_EQ(s.t.task->slots()[0]->engine, nullptr);
  EXPECT_EQ(s.t.task->slots()[0]->callback, nullptr);
  EXPECT_EQ(s.t.task->provenBounds().intCell(0), cost - 10);
  // The greedy routes, published by the run before the engine started.
  EXPECT_EQ(s.t.task->ownPrimal().infeasibility(), 0u);
  EXPECT_EQ(s.t.task->ownPrimal().intCell(0), cost);
  EXPECT_EQ(s.t.task->publishedCount(), 1u);
}

TEST(VrpRoutingTaskTest, AStopFromAnotherThreadEndsTheRunningEngineOnceAndKeepsTheBound) {
  const CvrpInstance inst = boundCvrp(66);
  StandInUnderTest s(inst);
  ASSERT_NE(s.t.task, nullptr);
  s.record.onRun = [&s] {
    s.callback().onDualBounds({0.0, 42.0});
    while (s.record.stops.load() == 0) {
      s.callback().tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  ASSERT_TRUE(s.t.task->engineCreated());
  std::atomic<bool> returned{false};
  std::thread runner([&s, &returned] {
    s.t.task->run();
    returned = true;
  });
  while (!s.record.running.load() && !returned.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(s.record.running.load());
  // Stop is polled again and again once stopped: the engine hears it once.
  s.t.task->stop();
  s.t.task->stop();
  runner.join();
  EXPECT_EQ(s.record.stops.load(), 1);
  EXPECT_TRUE(s.t.task->stopRequested());
  EXPECT_EQ(s.t.task->provenBounds().intCell(0), 42);
  EXPECT_EQ(s.t.task->slots()[0]->engine, nullptr);
}

}  // namespace vrp_routing_task_test
}  // namespace vorlan
