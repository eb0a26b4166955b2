/*
 * Checks single steps of the column generation solver on small random instances: solving the
 * master through its feasibility phase, fetching an external solution, forwarding ticks, stopping,
 * and initializing the duals. Most tests attach recording callbacks that write to one log, call
 * one solver step directly, and compare the log, the captured trace and the solver's public fields
 * with what that step should leave behind. Callbacks are attached before the step they observe,
 * because the log is the only evidence of who was called and in what order. A last test needs no
 * solver: it checks the two bound oracles against each other. The random generators have fixed
 * seeds, so the instances repeat from run to run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/TraceContext.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/colgen/DualInitialization.h"
#include "routing/colgen/PricingCallback.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {
namespace colgen_loop_test {

using vrp_instances::checkRoutes;
using vrp_instances::makeVrpInstance;
using vrp_instances::routesText;
using vrp_instances::traceVrp;
using vrp_instances::VrpInstance;
using vrp_instances::VrpInstanceOptions;

// Records every call, tagged with its own name, into a shared log; offers
// a solution when it holds one; may raise the solver's stop flag from its
// tick.
class LoopRecordingCallback : public VrpColgenCallback {
public:
  // The log is borrowed, not owned, so it must outlive the callback. Two callbacks given the same
  // log record their calls in one sequence, which is how the tests see the order across callbacks.
  LoopRecordingCallback(std::string tag, std::vector<std::string>* sharedLog) : name(std::move(tag)), log(sharedLog) {}
  void tick() override {
    ++ticks;
    log->push_back(name + ":tick");
    // Raised after the tick is counted and logged, so the tick that stops the solver is itself
    // part of the record.
    if (stopOnTick != nullptr) stopOnTick->stopRequested = true;
  }
  void onDualBounds(std::pair<double, double> b) override {
    bounds.push_back(b);
    log->push_back(name + ":bounds");
  }
  void processMessages() override { log->push_back(name + ":messages"); }
  void onSolution(const VrpSolution& /*solution*/) override { log->push_back(name + ":solution"); }
  bool getExternalSolution(VrpSolution& solution) override {
    // Logged before the offer is looked at, so being asked shows up even for a callback that has
    // nothing to give.
    log->push_back(name + ":external");
    if (!offer.valid) return false;
    solution = offer;
    return true;
  }
  void onNodeInfeasible() override { log->push_back(name + ":infeasible"); }
  void onError() override { log->push_back(name + ":error"); }

  std::string name;
  std::vector<std::string>* log;
  VrpSolution offer;
  VrpColGenSolver* stopOnTick = nullptr;
  std::int32_t ticks = 0;
  std::vector<std::pair<double, double>> bounds;
};

// Customers in index order, a new route whenever the next one would exceed
// a capacity; all on truck type 0. Valid only when the model accepts it.
VrpSolution greedyLoopSolution(const VrpInstance& inst) {
  const VrpModel& m = inst.model;
  VrpSolution s;
  s.nbTruckTypes = m.nbTruckTypes();
  s.routes.assign(m.nbTruckTypes(), {});
  const TruckFormat& format = m.truckFormats[m.truckTypes[0].formatIndex];
  // One running load per capacity constraint; a customer has to fit under all of them to join the
  // current route.
  std::vector<double> load(m.capacityConstraints.size(), 0.0);
  VrpRoute route;
  for (std::uint32_t c = 0; c < inst.n; ++c) {
    bool fits = true;
    for (std::size_t k = 0; k < load.size(); ++k)
      fits = fits && load[k] + m.capacityConstraints[k].demands[c] <= format.capacities[k];
    // With one capacity of 10 and demands 4, 5, 3, the third customer would bring the load to 12,
    // so {0, 1} is closed and customer 2 opens the next route with load 3. The customer is then
    // placed without a second test, even if it is too big for an empty truck, which is why
    // validity is decided only at the end.
    if (!fits) {
      s.routes[0].push_back(route);
      route.clear();
      load.assign(load.size(), 0.0);
    }
    route.push_back(c);
    for (std::size_t k = 0; k < load.size(); ++k) load[k] += m.capacityConstraints[k].demands[c];
  }
  // The loop stores a route only when the next customer overflows it, so the last one is still
  // open here.
  if (!route.empty()) s.routes[0].push_back(route);
  // The check returns a text of complaints; an empty text means the routes are accepted.
  s.valid = checkRoutes(inst, s.routes).empty();
  return s;
}

// Counts occurrences of a text. The search resumes one character after each hit, so overlapping
// hits count too: "aa" is found three times in "aaaa".
std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(ColumnGenerationLoopTest, PhaseOneTurnsAMasterWithoutColumnsFeasibleOnceTheRoutesArrive) {
  std::mt19937 rng(811);
  std::int32_t checked = 0;
  for (std::int32_t trial = 0; trial < 12; ++trial) {
    VrpInstanceOptions o;
    // Cycles through 5, 6, 7 and 8 customers, three trials of each size.
    o.nbCustomers = 5 + static_cast<std::uint32_t>(trial % 4);
    o.trucksPerType = 8;
    o.capacitySlack = 3.0;
    const auto inst = makeVrpInstance(o, rng);
    const VrpSolution solution = greedyLoopSolution(*inst);
    // A greedy plan the model rejects is skipped, not failed; the count checked after the loop
    // keeps the test from passing on skips alone.
    if (!solution.valid) continue;
    ++checked;
    SCOPED_TRACE(routesText(solution.routes));

    VrpColGenSolver solver(inst->model, 1e-6, 0);
    // Row count, column count and objective offset are read before the first solve, while the
    // master is still free of anything the feasibility phase adds.
    const std::int32_t rows = solver.master.constraintCount();
    const std::int32_t columnsBefore = solver.master.variableCount();
    const double offsetBefore = solver.master.getObjectiveOffset();
    MasterSolveOutcome first;
    MasterSolveOutcome second;
    MasterSolveOutcome third;
    const std::string text = traceVrp(3, [&] {
      // No route column: no customer row can hold, whatever the truck counts.
      first = solver.solveMaster();
      // The routes are loaded between the first and second solve, so they arrive while the
      // feasibility phase is already running and have to end it.
      solver.loadSolutionColumns(solution);
      second = solver.solveMaster();
      third = solver.solveMaster();
    });

    EXPECT_TRUE(first.infeasible);
    EXPECT_FALSE(first.stopped);
    EXPECT_TRUE(first.duals.empty());
    // An infeasible outcome carries its prices in the Farkas vector and leaves the ordinary duals
    // empty. There is one price per row, and the loop below relies on the customer rows coming
    // first. The size is asserted because that loop indexes into it.
    ASSERT_EQ(first.farkasDuals.size(), static_cast<std::size_t>(rows));
    // Only the positive slack of a customer row can cover it, at cost 1.
    for (std::uint32_t c = 0; c < inst->n; ++c) EXPECT_NEAR(first.farkasDuals[c], 1.0, 1e-9) << "customer " << c;

    // The second solve goes straight to the phase-one LP, which now reaches
    // zero: still reported infeasible, but the phase is over.
    EXPECT_TRUE(second.infeasible);
    EXPECT_FALSE(solver.phaseOneActive);
    EXPECT_TRUE(solver.justFeasible || !third.duals.empty());

    // These are assertions because the sizes and values below mean something only for a solved
    // master.
    ASSERT_FALSE(third.infeasible);
    ASSERT_FALSE(third.error);
    ASSERT_EQ(third.duals.size(), static_cast<std::size_t>(rows));
    EXPECT_TRUE(solver.feasibleReached);
    // The basis of the feasibility phase is dropped once the real costs are back.
    EXPECT_TRUE(solver.phaseOneBasis.rowStatuses.empty());
    // The artificial columns are gone and the costs are back: each customer
    // row is covered by exactly one route, so the master's only point is the
    // given solution and its value the solution's cost.
    EXPECT_EQ(solver.master.variableCount(), columnsBefore + static_cast<std::int32_t>(countRoutes(solution)));
    // The feasibility phase works with a different objective, so the constant term must return to
    // exactly the value it had before.
    EXPECT_DOUBLE_EQ(solver.master.getObjectiveOffset(), offsetBefore);
    EXPECT_NEAR(solver.master.getObjectiveValue(), computeRoutesCost(solution, inst->model), 1e-6);

    // The trace spans the three solves, so a count of one also shows that the third solve does not
    // announce the end of the phase again. The texts are matched literally: rewording a message in
    // the solver needs the same change here.
    EXPECT_EQ(countOf(text, "Feasibility phase ended"), 1u) << text;
    EXPECT_EQ(countOf(text, "External feasible solution recieved"), 1u) << text;
  }
  // At least a third of the twelve trials must have produced a usable plan.
  EXPECT_GE(checked, 4);
}

TEST(ColumnGenerationLoopTest, ResyncWithoutAnExternalSolutionFails) {
  std::mt19937 rng(17);
  VrpInstanceOptions o;
  o.nbCustomers = 5;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  std::vector<std::string> log;
  LoopRecordingCallback a("a", &log);
  LoopRecordingCallback b("b", &log);
  solver.callbacks = {&a, &b};
  // A leftover column, there only to show that a failed fetch empties the pending list instead of
  // keeping what was in it.
  solver.pendingColumns.push_back(VrpColgenColumn{0, {0}, 0.0});
  const std::string text = traceVrp(3, [&] { solver.fetchExternalSolution(); });
  // Both callbacks are asked before either is told of the error: one refusal is not a failure
  // while another callback may still have a solution.
  EXPECT_EQ(log, (std::vector<std::string>{"a:external", "b:external", "a:error", "b:error"}));
  EXPECT_TRUE(solver.pendingColumns.empty());
  EXPECT_NE(text.find("No solution received\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Colgensolver failed\n"), std::string::npos) << text;
}

TEST(ColumnGenerationLoopTest, TheBestExternalSolutionBecomesThePendingColumns) {
  std::mt19937 rng(29);
  for (std::int32_t trial = 0; trial < 20; ++trial) {
    VrpInstanceOptions o;
    o.nbCustomers = 6;
    o.trucksPerType = 8;
    o.capacitySlack = 3.0;
    const auto inst = makeVrpInstance(o, rng);
    const VrpSolution greedy = greedyLoopSolution(*inst);
    // One route per customer: a second valid solution, of another cost.
    VrpSolution singles;
    singles.nbTruckTypes = inst->model.nbTruckTypes();
    singles.routes.assign(singles.nbTruckTypes, {});
    for (std::uint32_t c = 0; c < inst->n; ++c) singles.routes[0].push_back({c});
    singles.valid = checkRoutes(*inst, singles.routes).empty();
    // Both plans must be valid and differ in cost, or there would be no single better one to
    // expect. The first trial that qualifies runs the checks and returns, so the failure at the
    // end is reached only if none of the twenty does.
    if (!greedy.valid || !singles.valid) continue;
    const double greedyCost = computeRoutesCost(greedy, inst->model);
    const double singlesCost = computeRoutesCost(singles, inst->model);
    if (std::fabs(greedyCost - singlesCost) < 1e-6) continue;
    const VrpSolution& better = greedyCost < singlesCost ? greedy : singles;

    // The better plan is offered first and then last, so a solver that simply kept the first or
    // the last offer would fail one of the two rounds.
    for (const bool betterFirst : {true, false}) {
      VrpColGenSolver solver(inst->model, 1e-6, 0);
      std::vector<std::string> log;
      LoopRecordingCallback none("none", &log);
      LoopRecordingCallback a("a", &log);
      LoopRecordingCallback b("b", &log);
      a.offer = betterFirst ? better : (&better == &greedy ? singles : greedy);
      b.offer = betterFirst ? (&better == &greedy ? singles : greedy) : better;
      solver.callbacks = {&none, &a, &b};
      // Marks the master as already feasible, the case in which the fetch must not print the
      // message about an external feasible solution.
      solver.feasibleReached = true;
      const std::string text = traceVrp(3, [&] { solver.fetchExternalSolution(); });
      EXPECT_TRUE(text.find("External feasible solution recieved") == std::string::npos) << text;
      // The callback without an offer comes first, which shows that its refusal does not end the
      // search.
      EXPECT_EQ(log, (std::vector<std::string>{"none:external", "a:external", "b:external"}));
      std::vector<VrpRoute> pending;
      for (const VrpColgenColumn& col : solver.pendingColumns) {
        EXPECT_EQ(col.truckType, 0);
        // Minus infinity means the column carries no bound of its own.
        EXPECT_EQ(col.bound, -std::numeric_limits<double>::infinity());
        pending.push_back(col.customers);
      }
      // Compares order as well as content: the pending columns follow the routes of the chosen
      // solution.
      EXPECT_EQ(pending, better.routes[0]);
    }
    return;
  }
  FAIL() << "no instance with two valid solutions of different costs";
}

TEST(ColumnGenerationLoopTest, TicksReachEveryCallbackFromTheSolverTheLpAndThePricing) {
  std::mt19937 rng(5);
  VrpInstanceOptions o;
  o.nbCustomers = 6;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  std::vector<std::string> log;
  LoopRecordingCallback a("a", &log);
  LoopRecordingCallback b("b", &log);
  solver.callbacks = {&a, &b};

  solver.tick();
  EXPECT_EQ(log, (std::vector<std::string>{"a:tick", "b:tick"}));

  VrpColgenPricingCallback pricing(&solver, 0, nullptr);
  EXPECT_FALSE(pricing.tick());
  // One tick came from the solver directly and one through the pricing callback.
  EXPECT_EQ(a.ticks, 2);
  EXPECT_EQ(b.ticks, 2);
  solver.resyncRequested = true;
  // A pending resynchronisation makes the pricing tick return true, which tells the pricing to
  // break off, yet the tick is still passed on to the callbacks.
  EXPECT_TRUE(pricing.tick());
  EXPECT_EQ(a.ticks, 3);
  // Cleared so that the dual initialization below starts without a pending request.
  solver.resyncRequested = false;

  // The dual initializer's LP ticks through the solver too.
  VrpColgenDualInitializer init(solver);
  const InitialDuals flow = init.solveFlowModel();
  EXPECT_NE(flow.bound, -std::numeric_limits<double>::infinity());
  // How often the LP ticks is not fixed, so the count is only required to grow; equal counts show
  // that no tick reached just one callback.
  EXPECT_GT(a.ticks, 3);
  EXPECT_EQ(a.ticks, b.ticks);
}

TEST(ColumnGenerationLoopTest, AStopRaisedDuringTheMasterSolveEndsItAsStopped) {
  std::mt19937 rng(71);
  VrpInstanceOptions o;
  o.nbCustomers = 8;
  o.trucksPerType = 8;
  o.capacitySlack = 3.0;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  std::vector<std::string> log;
  LoopRecordingCallback a("a", &log);
  solver.callbacks = {&a};
  // Every single and every pair of customers: enough choice for the
  // simplex to iterate.
  for (std::uint32_t c = 0; c < inst->n; ++c) {
    // With 8 customers this gives 8 single and 28 pair columns, 36 in total.
    solver.pendingColumns.push_back(VrpColgenColumn{0, {c}, 0.0});
    for (std::uint32_t d = c + 1; d < inst->n; ++d) solver.pendingColumns.push_back(VrpColgenColumn{0, {c, d}, 0.0});
  }
  a.stopOnTick = &solver;
  const MasterSolveOutcome outcome = solver.solveMaster();
  EXPECT_EQ(a.ticks, 1) << "the LP stops at the first tick";
  EXPECT_TRUE(outcome.stopped);
  EXPECT_FALSE(outcome.error);
  EXPECT_FALSE(outcome.infeasible);
  EXPECT_TRUE(outcome.duals.empty());
  // A stop is kept apart from failure: it sets neither the error flag nor the mark that a feasible
  // master was reached.
  EXPECT_FALSE(solver.masterError);
  EXPECT_FALSE(solver.feasibleReached);

  // A stop already set before the solve: the solve's result is not used.
  a.stopOnTick = nullptr;
  // Set by hand with the callback's stop disabled, so this case does not depend on what the first
  // solve left in the flag.
  solver.stopRequested = true;
  const MasterSolveOutcome again = solver.solveMaster();
  EXPECT_TRUE(again.stopped);
  EXPECT_TRUE(again.duals.empty());
  EXPECT_FALSE(solver.feasibleReached);
}

TEST(ColumnGenerationLoopTest, DualInitializationReportsItsBoundToEveryCallback) {
  std::mt19937 rng(91);
  for (const std::int32_t stabilize : {0, 1}) {
    VrpInstanceOptions o;
    o.nbCustomers = 6;
    const auto inst = makeVrpInstance(o, rng);
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    // Selects where the duals come from: 0 uses the direct estimate, 1 the flow model. It has to
    // be set before the initialization reads it.
    solver.stabilize = stabilize;
    std::vector<std::string> log;
    LoopRecordingCallback a("a", &log);
    LoopRecordingCallback b("b", &log);
    solver.callbacks = {&a, &b};
    const std::string text = traceVrp(3, [&] { solver.initializeDuals(); });
    EXPECT_NE(text.find("Dual solution initialization\n"), std::string::npos) << text;
    ASSERT_EQ(a.bounds.size(), 1u);
    ASSERT_EQ(b.bounds.size(), 1u);
    EXPECT_EQ(a.bounds[0].first, 0.0);
    // Compared exactly, since the reported number is the solver's own bound and not a
    // recomputation.
    EXPECT_EQ(a.bounds[0].second, solver.lowerBound);
    EXPECT_EQ(b.bounds[0], a.bounds[0]);
    // A second method: the same initializer asked directly.
    VrpColgenDualInitializer init(solver);
    InitialDuals direct = stabilize == 1 ? init.solveFlowModel() : init.estimateDuals();
    // Mirrors the fallback: a flow bound of minus infinity means the flow model gave no bound, and
    // the estimate takes its place.
    if (stabilize == 1 && direct.bound == -std::numeric_limits<double>::infinity()) direct = init.estimateDuals();
    // The tolerance grows with the bound: 5e-4 for a bound of 500, but never below 1e-6 for bounds
    // near zero.
    EXPECT_NEAR(solver.lowerBound, direct.bound, 1e-6 * std::max(1.0, std::fabs(direct.bound)));
    ASSERT_EQ(solver.stabilityCenter.size(), direct.duals.size());
  }
}

// The two bounds the root bound is checked between: the brute-force
// optimum is a solution the model accepts, of its own cost, and the
// two-index relaxation never exceeds it.
TEST(ColumnGenerationLoopTest, TheBoundOraclesBracketTheOptimum) {
  std::mt19937 rng(4501);
  for (std::int32_t trial = 0; trial < 10; ++trial) {
    // Runs through 6 to 10 customers, each size twice.
    const std::uint32_t n = 6 + static_cast<std::uint32_t>(trial % 5);
    const auto inst = cvrp_oracles::makeOracleCvrp(n, rng);
    ASSERT_TRUE(inst->model.symmetricCosts);
    std::vector<VrpRoute> routes;
    const double optimum = cvrp_oracles::bruteForceOptimum(inst->model, &routes);
    ASSERT_LT(optimum, std::numeric_limits<double>::infinity());
    // Routes are grouped by truck type, and the oracle instances use one type, so there is a
    // single group.
    const std::vector<std::vector<VrpRoute>> groups{routes};
    SCOPED_TRACE(routesText(groups));
    EXPECT_EQ(checkRoutes(*inst, groups), "");
    VrpSolution solution;
    solution.routes = groups;
    solution.nbTruckTypes = 1;
    solution.valid = true;
    EXPECT_NEAR(computeRoutesCost(solution, inst->model), optimum, 1e-9);
    const double fractional = cvrp_oracles::twoIndexLpBound(inst->model, false);
    const double rounded = cvrp_oracles::twoIndexLpBound(inst->model, true);
    // The flag asks for the stronger variant of the relaxation. Together the two checks state the
    // chain fractional, then rounded, then optimum, each at most the next up to 1e-6.
    EXPECT_LE(rounded, optimum + 1e-6) << "n=" << n;
    EXPECT_LE(fractional, rounded + 1e-6) << "n=" << n;
    EXPECT_GT(fractional, 0.0);
  }
}

}  // namespace colgen_loop_test
}  // namespace vorlan
