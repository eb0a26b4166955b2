/*
 * Runs the solver's main loop on small instances and checks the ways it can end: convergence,
 * proven infeasibility, failure or a requested stop. The tests prepare the master or the
 * callbacks, call the run, and judge it by the callback counters, the captured trace and the
 * solver's final fields. Where a bound is checked, a brute-force optimum computed apart from the
 * solver limits it from above, and one test also limits it from below by an edge relaxation.
 * Callbacks must be attached before the run, since errors, infeasibility and bounds are reported
 * through them. One test calls the handler for an infeasible master directly, to reach a state set
 * up by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {
namespace colgen_run_test {

using vrp_instances::traceVrp;

// Counts what the run reports and keeps the last cost bound.
class RunRecordingCallback : public VrpColgenCallback {
public:
  void tick() override {}
  void onDualBounds(std::pair<double, double> b) override {
    ++boundReports;
    lastBound = b.second;
    // Checked inside the callback, so it covers each report of a run and not only the last.
    EXPECT_EQ(b.first, 0.0);
  }
  void processMessages() override {}
  void onSolution(const VrpSolution& /*solution*/) override {}
  bool getExternalSolution(VrpSolution& /*solution*/) override { return false; }
  void onNodeInfeasible() override { ++infeasible; }
  void onError() override { ++errors; }

  std::int32_t boundReports = 0;
  // Stays at minus infinity until a bound is reported.
  double lastBound = -std::numeric_limits<double>::infinity();
  std::int32_t infeasible = 0;
  std::int32_t errors = 0;
};

std::size_t runCountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(ColumnGenerationRunTest, AnInfeasibleMasterWithoutPhaseOneDualsIsAFailureNotAPrunedNode) {
  std::mt19937 rng(3);
  const auto inst = cvrp_oracles::makeOracleCvrp(6, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  RunRecordingCallback a;
  RunRecordingCallback b;
  solver.callbacks = {&a, &b};
  MasterSolveOutcome outcome;
  // The outcome claims infeasibility but its Farkas vector is left empty, so it gives the pricing
  // nothing to search with and proves nothing by itself.
  outcome.infeasible = true;
  // Starts as true so that the false expected below must come from the call.
  bool again = true;
  const std::string text = traceVrp(3, [&] { again = solver.handleInfeasibleMaster(outcome); });
  EXPECT_FALSE(again);
  // Telling the callbacks that the node is infeasible would let it be discarded without proof, so
  // the handler must report an error instead.
  EXPECT_EQ(a.infeasible + b.infeasible, 0);
  EXPECT_EQ(a.errors, 1);
  EXPECT_EQ(b.errors, 1);
  EXPECT_NE(text.find("VRP Colgen solver has stopped since no farkas ray was found\n"), std::string::npos) << text;

  // Bounds that cross hold whatever columns come: that is a proof.
  solver.master.setConstraintLower(solver.countRow(0), static_cast<double>(inst->model.nbTrucks()) + 1);
  // The same outcome is passed again; only the lower limit of the truck-count row has changed.
  // With 3 trucks it is now 4, which no column can repair, so the answer turns from failure into
  // proof.
  const std::string proved = traceVrp(3, [&] { again = solver.handleInfeasibleMaster(outcome); });
  EXPECT_FALSE(again);
  EXPECT_EQ(a.infeasible, 1);
  EXPECT_EQ(b.infeasible, 1);
  // The counters add up over both calls, so an unchanged 1 means the second call raised no further
  // error.
  EXPECT_EQ(a.errors, 1);
  EXPECT_NE(proved.find("VRP Colgen solver has stopped due to LP infeasibility\n"), std::string::npos) << proved;
}

TEST(ColumnGenerationRunTest, AMasterWithTooFewTrucksForItsColumnsBecomesFeasible) {
  std::mt19937 rng(45);
  for (std::int32_t trial = 0; trial < 4; ++trial) {
    const auto inst = cvrp_oracles::makeOracleCvrp(7 + static_cast<std::uint32_t>(trial % 3), rng);
    const double optimum = cvrp_oracles::bruteForceOptimum(inst->model);
    ASSERT_LT(optimum, std::numeric_limits<double>::infinity());
    // The premise of the test: with at least as many trucks as customers, one route per customer
    // would already be a feasible start.
    ASSERT_LT(inst->model.nbTrucks(), inst->n);
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    RunRecordingCallback cb;
    solver.callbacks = {&cb};
    // One route per customer: more routes than trucks.
    VrpSolution singles;
    singles.nbTruckTypes = 1;
    singles.routes.assign(1, {});
    for (std::uint32_t c = 0; c < inst->n; ++c) singles.routes[0].push_back({c});
    // Set by hand. The routes serve only as starting columns, and together they need more trucks
    // than the fleet has.
    singles.valid = true;
    // Loaded before the run, so the first master has a column for each customer and is infeasible
    // only through the truck count. The run has to price longer routes to get out of that.
    solver.loadSolutionColumns(singles);
    const std::string text = traceVrp(3, [&] { solver.run(); });
    EXPECT_EQ(cb.errors, 0) << text;
    EXPECT_EQ(cb.infeasible, 0) << text;
    EXPECT_TRUE(solver.feasibleReached);
    // The feasibility phase must end once and must not be entered and left again.
    EXPECT_EQ(runCountOf(text, "Feasibility phase ended"), 1u) << text;
    EXPECT_NE(text.find("Colgen convergence"), std::string::npos) << text;
    // More columns only make the master feasible; the reported bound must still not pass the true
    // optimum.
    EXPECT_LE(cb.lastBound, optimum + 1e-6);
  }
}

TEST(ColumnGenerationRunTest, ADemandAboveEveryCapacityIsProvedInfeasible) {
  std::mt19937 rng(61);
  std::int32_t byPricing = 0;
  std::int32_t byBounds = 0;
  for (std::int32_t trial = 0; trial < 6; ++trial) {
    auto inst = cvrp_oracles::makeOracleCvrp(6 + static_cast<std::uint32_t>(trial), rng);
    CapacityConstraint& cc = inst->model.capacityConstraints[0];
    const double capacity = inst->model.truckFormats[0].capacities[0];
    // The total is moved by the difference between the new and old demand, before the old one is
    // overwritten. With capacity 100 and demand 20 the total grows by 81 and the demand becomes
    // 101, so the two stay consistent.
    cc.totalDemand += capacity + 1 - cc.demands[0];
    cc.demands[0] = capacity + 1;
    // Built after the demand is changed, so the solver sees the impossible customer from the
    // start.
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    RunRecordingCallback cb;
    solver.callbacks = {&cb};
    // When the demand also lifts the truck-count bound above the fleet, the
    // bounds prove it at once; otherwise the pricing must.
    ++(solver.masterBoundsCross() ? byBounds : byPricing);
    const std::string text = traceVrp(3, [&] { solver.run(); });
    // The verdict must be the same whichever of the two ways proves it: one infeasibility report
    // and no error.
    EXPECT_EQ(cb.infeasible, 1) << text;
    EXPECT_EQ(cb.errors, 0) << text;
    EXPECT_NE(text.find("VRP Colgen solver has stopped due to LP infeasibility\n"), std::string::npos) << text;
  }
  // Both ways must occur among the six trials, or one of them would go untested.
  EXPECT_GE(byPricing, 1);
  EXPECT_GE(byBounds, 1);
}

// Logs the slots the run calls; raises the stop flag at the given tick.
class RunStoppingCallback : public VrpColgenCallback {
public:
  void tick() override {
    log.push_back("tick");
    // The counter is raised before the comparison, so ticks are numbered from 1 and the default of
    // 0 stops nothing.
    if (++ticks == stopAtTick) solver->stopRequested = true;
  }
  void onDualBounds(std::pair<double, double> /*bounds*/) override { log.push_back("bounds"); }
  void processMessages() override { log.push_back("messages"); }
  void onSolution(const VrpSolution& /*solution*/) override { log.push_back("solution"); }
  bool getExternalSolution(VrpSolution& /*solution*/) override { return false; }
  void onNodeInfeasible() override { log.push_back("infeasible"); }
  void onError() override { log.push_back("error"); }

  VrpColGenSolver* solver = nullptr;
  std::int32_t ticks = 0;
  std::int32_t stopAtTick = 0;
  std::vector<std::string> log;
};

TEST(ColumnGenerationRunTest, AStopDuringASolveEndsTheRunAtTheNextLoopTop) {
  std::mt19937 rng(77);
  const auto inst = cvrp_oracles::makeOracleCvrp(8, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  RunStoppingCallback cb;
  // The callback writes the stop flag through this pointer, so it must be set before the run
  // starts.
  cb.solver = &solver;
  // The first tick is the loop top's; the second comes from a running LP.
  cb.stopAtTick = 2;
  solver.callbacks = {&cb};
  solver.run();
  // The five entries are tick and messages from the first loop top, the tick that stops the LP,
  // then tick and messages from the next loop top. Asserted first because the checks below index
  // into the log.
  ASSERT_GE(cb.log.size(), 5u);
  EXPECT_EQ(cb.log[0], "tick");
  EXPECT_EQ(cb.log[1], "messages");
  EXPECT_EQ(cb.log[2], "tick");
  // After the stop: the next loop top, and nothing else.
  EXPECT_EQ(std::vector<std::string>(cb.log.begin() + 3, cb.log.end()), (std::vector<std::string>{"tick", "messages"}));
  EXPECT_TRUE(solver.stopRequested);
  // The bound model is gone after a stopped run as well.
  EXPECT_EQ(solver.boundModel, nullptr);
}

// Requests a resynchronisation at the first loop top and offers a solution.
class RunResyncCallback : public RunRecordingCallback {
public:
  void processMessages() override {
    // Only the first call makes the request; later loop tops leave the run alone so that it can
    // converge.
    if (++messages == 1) solver->resyncRequested = true;
  }
  bool getExternalSolution(VrpSolution& solution) override {
    ++offers;
    solution = offer;
    return true;
  }
  VrpColGenSolver* solver = nullptr;
  VrpSolution offer;
  std::int32_t messages = 0;
  std::int32_t offers = 0;
};

TEST(ColumnGenerationRunTest, AResyncLoadsTheOfferedSolutionAndTheRunStillConverges) {
  std::mt19937 rng(2024);
  for (std::int32_t trial = 0; trial < 3; ++trial) {
    const auto inst = cvrp_oracles::makeOracleCvrp(7 + static_cast<std::uint32_t>(trial), rng);
    std::vector<VrpRoute> routes;
    const double optimum = cvrp_oracles::bruteForceOptimum(inst->model, &routes);
    ASSERT_LT(optimum, std::numeric_limits<double>::infinity());
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    RunResyncCallback cb;
    cb.solver = &solver;
    // The oracle's optimal routes form the group of the single truck type.
    cb.offer.routes = {routes};
    cb.offer.nbTruckTypes = 1;
    cb.offer.valid = true;
    solver.callbacks = {&cb};
    const std::string text = traceVrp(3, [&] { solver.run(); });
    // One request leads to one fetch; the flag must not stay set and trigger another.
    EXPECT_EQ(cb.offers, 1);
    EXPECT_EQ(cb.errors, 0) << text;
    EXPECT_EQ(cb.infeasible, 0) << text;
    // The optimal routes reached the master before its first solve.
    EXPECT_NE(text.find("External feasible solution recieved\n"), std::string::npos) << text;
    for (const VrpRoute& r : routes) {
      // Looks for a column with the same customers in the same order, since the route is compared
      // as a sequence.
      const bool inPool = std::any_of(solver.columns.begin(), solver.columns.end(),
                                      [&r](const auto& column) { return column->customers == r; });
      EXPECT_TRUE(inPool);
    }
    // The optimal routes are themselves a feasible choice of columns, so the minimized master
    // cannot cost more than they do.
    EXPECT_LE(solver.master.getObjectiveValue(), optimum + 1e-6);
    EXPECT_LE(solver.lowerBound, optimum + 1e-6);
    EXPECT_NE(text.find("Colgen convergence"), std::string::npos) << text;
  }
}

// The root bound is a proven lower bound (at most the brute-force optimum)
// and at least the two-index relaxation with every subtour and capacity
// constraint, up to the convergence gap.
TEST(ColumnGenerationRunTest, TheRootBoundLiesBetweenTheEdgeRelaxationAndTheOptimum) {
  std::mt19937 rng(4511);
  constexpr double gap = 1e-6;
  for (std::int32_t trial = 0; trial < 10; ++trial) {
    const std::uint32_t n = 6 + static_cast<std::uint32_t>(trial % 5);
    const auto inst = cvrp_oracles::makeOracleCvrp(n, rng);
    const double optimum = cvrp_oracles::bruteForceOptimum(inst->model);
    // Uses the weaker variant of the relaxation as the floor.
    const double relaxation = cvrp_oracles::twoIndexLpBound(inst->model, false);
    ASSERT_LT(optimum, std::numeric_limits<double>::infinity());
    // With and without dual smoothing.
    for (const std::int32_t stabilize : {0, 1}) {
      // A fresh solver for each setting, so the second run does not profit from columns or duals
      // found by the first.
      VrpColGenSolver solver(inst->model, gap, 0);
      solver.stabilize = stabilize;
      RunRecordingCallback cb;
      solver.callbacks = {&cb};
      // Comes before the run, which then starts from these duals and this first bound.
      solver.initializeDuals();
      solver.run();
      SCOPED_TRACE(testing::Message() << "trial " << trial << " n=" << n << " stabilize=" << stabilize
                                      << " trucks=" << inst->model.nbTrucks()
                                      << " capacity=" << inst->model.truckFormats[0].capacities[0]);
      ASSERT_EQ(cb.errors, 0);
      ASSERT_EQ(cb.infeasible, 0);
      // The last report and the solver's final bound must be the same number, so a listener never
      // ends up with an outdated one.
      EXPECT_EQ(cb.lastBound, solver.lowerBound);
      EXPECT_LE(solver.lowerBound, optimum + 1e-6);
      // The run may stop within the relative gap, so the floor is lowered by that much plus a
      // rounding margin. For an optimum of 400 the allowance is 4e-4 + 1e-6 = 4.01e-4; for optima
      // below 1 it is 2e-6.
      EXPECT_GE(solver.lowerBound, relaxation - gap * std::max(1.0, std::fabs(optimum)) - 1e-6);
    }
  }
}

}  // namespace colgen_run_test
}  // namespace vorlan
