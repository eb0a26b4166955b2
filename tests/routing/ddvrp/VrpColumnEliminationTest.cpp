// Column elimination over the routing diagram against brute force on
// generated routing models of 6 to 9 customers: every bound the engine
// publishes is at most the optimum, and once refinement has removed every
// conflict of the optimal flow the bound is the optimum and the flow's
// routes an optimal solution; Lagrangian bounds hold too. Rounded resources give weaker diagrams, never
// invalid ones: the first bound with rounded loads or times is at most the
// one with exact resources, which is at most the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "diagrams/ColumnElimination.h"
#include "routing/VrpColElimBounderEngine.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/ddvrp/VrpDecisionDiagram.h"
#include "routing/ddvrp/VrpDynamicProgram.h"
#include "routing/vrp/VrpInstances.h"

namespace vorlan {
namespace vrp_column_elimination_test {

using vrp_instances::VrpInstance;
using vrp_instances::VrpInstanceOptions;
using RoutingEngine = VrpColElimBounderEngineInstance<VrpState, VrpStateHash, VrpStateEqual, VrpLabel, VrpConflictType>;

constexpr double kInf = std::numeric_limits<double>::infinity();

class Recorder final : public VrpCallback {
public:
  void tick() override {}
  void onDualBounds(std::pair<double, double> b) override { bounds.push_back(b.second); }
  void processMessages() override {}
  void onSolution(const VrpSolution& s) override { solutions.push_back(s); }
  bool getExternalSolution(VrpSolution&) override { return false; }
  std::vector<double> bounds;
  std::vector<VrpSolution> solutions;
};

// The cheapest feasible route of every customer subset for truck type 0
// (capacities, and in the no-lateness mode the windows and the return
// deadline), by enumeration of the orders, then the best cover by at most
// the fleet's routes; +infinity when none.
double enumeratedOptimum(const VrpModel& m) {
  const std::uint32_t n = m.nbCustomers();
  const std::uint32_t full = (1u << n) - 1;
  const TruckFormat& format = m.truckFormats[m.truckTypes[0].formatIndex];
  std::vector<double> tour(full + 1, kInf);
  std::vector<std::uint32_t> order;
  const std::function<void(std::uint32_t, double)> extend = [&](std::uint32_t set, double cost) {
    if (!order.empty()) {
      std::vector<std::uint32_t> nodes{n};
      nodes.insert(nodes.end(), order.begin(), order.end());
      const bool windows = m.hasTimeWindows() && m.noLatenessMode;
      // A late customer stays late in every extension; a late return may
      // not (another last customer can be closer to the depot).
      if (windows && sequenceTiming(nodes, m).second > 1e-6) return;
      nodes.push_back(n);
      if (!windows || sequenceTiming(nodes, m).second <= 1e-6)
        tour[set] = std::min(tour[set], cost + m.returnArcCost(0, order.back()));
    }
    for (std::uint32_t c = 0; c < n; ++c) {
      if (set & (1u << c)) continue;
      bool fits = true;
      for (std::size_t k = 0; k < m.capacityConstraints.size(); ++k) {
        double load = m.capacityConstraints[k].demands[c];
        for (std::uint32_t j = 0; j < n; ++j)
          if (set & (1u << j)) load += m.capacityConstraints[k].demands[j];
        fits = fits && load <= format.capacities[k] + 1e-9;
      }
      if (!fits) continue;
      const double leg = order.empty() ? m.depotArcCost(0, c) : m.arcCost(0, order.back(), c);
      order.push_back(c);
      extend(set | (1u << c), cost + leg);
      order.pop_back();
    }
  };
  extend(0, 0);
  std::vector<double> best(full + 1, kInf);
  best[0] = 0;
  for (std::uint32_t truck = 0; truck < m.nbTrucks(); ++truck) {
    std::vector<double> next = best;
    for (std::uint32_t s = 1; s <= full; ++s)
      for (std::uint32_t sub = s; sub != 0; sub = (sub - 1) & s)
        if (tour[sub] < kInf && best[s ^ sub] < kInf) next[s] = std::min(next[s], best[s ^ sub] + tour[sub]);
    best = std::move(next);
  }
  return best[full];
}

struct RunResult {
  std::vector<double> bounds;
  std::vector<VrpSolution> solutions;
  LoopState state = LoopState::Initial;
  std::uint32_t iterations = 0;
};

RunResult runEngine(VrpColElimBounderEngine& engine) {
  RunResult result;
  Recorder recorder;
  engine.addCallback(&recorder);
  engine.run();
  result.bounds = recorder.bounds;
  result.solutions = recorder.solutions;
  const RoutingEngine& routing = static_cast<RoutingEngine&>(engine);
  result.state = routing.loop.state;
  result.iterations = routing.loop.iteration;
  return result;
}

RunResult runEngine(const VrpModel& m) {
  std::unique_ptr<VrpColElimBounderEngine> engine = createRoutingColumnElimination(m, false);
  if (engine == nullptr) return {};
  return runEngine(*engine);
}

// The engine over a diagram whose loads are rounded to multiples of q.
std::unique_ptr<VrpColElimBounderEngine> engineWithQuantityRounder(const VrpModel& m, std::int32_t q) {
  auto program = std::make_unique<VrpDynamicProgram>(m);
  program->quantityRounder = q;
  auto diagram = std::make_unique<VrpDecisionDiagram>(std::move(program));
  return std::make_unique<RoutingEngine>(m, std::move(diagram), 4, false);
}

void expectOptimalRun(const RunResult& run, const VrpInstance& inst, double optimum) {
  const VrpModel& m = inst.model;
  const double tolerance = 1e-6 * std::max(1.0, optimum);
  ASSERT_FALSE(run.bounds.empty());
  for (const double b : run.bounds) EXPECT_LE(b, optimum + tolerance);
  ASSERT_EQ(run.state, LoopState::Optimal) << loopStateName(run.state);
  ASSERT_EQ(run.solutions.size(), 1u);
  EXPECT_TRUE(m.isFeasible(run.solutions[0]));
  EXPECT_EQ(vrp_instances::checkRoutes(inst, run.solutions[0].routes), "");
  EXPECT_NEAR(computeRoutesCost(run.solutions[0], m), optimum, tolerance);
  EXPECT_NEAR(run.bounds.back(), optimum, tolerance);
}

// With loads exact in the diagram (demands of gcd 1 keep the rounder at
// 1), an integral flow that serves every customer once is a set of routes
// already, so the MIP flow proves the optimum in one solve. With loads
// rounded to multiples of 10 the first flows overload trucks, and
// refinement has to restore the exact loads along them.
TEST(VrpColumnEliminationTest, RefinedBoundsStayBelowTheOptimumAndReachIt) {
  std::mt19937 rng(2027);
  int refinedRuns = 0;  // coarse runs that needed more than one flow
  for (std::uint32_t n = 6; n <= 9; ++n) {
    for (int k = 0; k < 2; ++k) {
      auto inst = cvrp_oracles::makeOracleCvrp(n, rng);
      const VrpModel& m = inst->model;
      SCOPED_TRACE(inst->text());
      const double optimum = cvrp_oracles::bruteForceOptimum(m);
      ASSERT_LT(optimum, kInf);
      {
        SCOPED_TRACE("as set up");
        expectOptimalRun(runEngine(m), *inst, optimum);
      }
      // Refinement takes a MIP flow per conflict, each longer as the
      // diagram grows (tens of flows on some 6-customer models): the
      // coarse diagrams of the 7-customer models only.
      if (n != 7) continue;
      SCOPED_TRACE("loads rounded to multiples of 10");
      const RunResult coarse = runEngine(*engineWithQuantityRounder(m, 10));
      expectOptimalRun(coarse, *inst, optimum);
      if (coarse.iterations > 1) ++refinedRuns;
    }
  }
  EXPECT_GE(refinedRuns, 2);
}

// The subgradient method (the flow solver of diagrams above 10,000 arcs)
// gives Lagrangian bounds: each at most the optimum.
TEST(VrpColumnEliminationTest, LagrangianBoundsStayBelowTheOptimum) {
  std::mt19937 rng(31);
  for (int k = 0; k < 3; ++k) {
    auto inst = cvrp_oracles::makeOracleCvrp(8, rng);
    const VrpModel& m = inst->model;
    SCOPED_TRACE(inst->text());
    const double optimum = cvrp_oracles::bruteForceOptimum(m);
    std::unique_ptr<VrpColElimBounderEngine> engine = engineWithQuantityRounder(m, 10);
    RoutingEngine& routing = static_cast<RoutingEngine&>(*engine);
    routing.loop.flowSolverKind = 0;
    Recorder recorder;
    engine->addCallback(&recorder);
    for (int step = 0; step < 300 && !isFinal(routing.loop.state); ++step) routing.loop.step();
    EXPECT_GT(routing.loop.bestBound, 0);
    EXPECT_LE(routing.loop.bestBound, optimum + 1e-6 * optimum);
    for (const double b : recorder.bounds) EXPECT_LE(b, optimum + 1e-6 * optimum);
  }
}

// Customers without demand move no resource: the diagram keeps what their
// states remember, so it stays acyclic, and the bound still reaches the
// optimum.
TEST(VrpColumnEliminationTest, CustomersWithoutDemandKeepTheDiagramAcyclic) {
  std::mt19937 rng(555);
  for (int k = 0; k < 3; ++k) {
    auto inst = cvrp_oracles::makeOracleCvrp(7, rng);
    VrpModel& m = inst->model;
    CapacityConstraint& cc = m.capacityConstraints[0];
    for (const std::uint32_t c : {1u, 4u, 5u}) {
      cc.totalDemand -= cc.demands[c];
      cc.demands[c] = 0;
    }
    m.finalize();
    SCOPED_TRACE(inst->text());
    const double optimum = cvrp_oracles::bruteForceOptimum(m);
    ASSERT_LT(optimum, kInf);
    const RunResult run = runEngine(m);
    ASSERT_EQ(run.state, LoopState::Optimal) << loopStateName(run.state);
    for (const double b : run.bounds) EXPECT_LE(b, optimum + 1e-6 * std::max(1.0, optimum));
    EXPECT_NEAR(run.bounds.back(), optimum, 1e-6 * std::max(1.0, optimum));
  }
}

TEST(VrpColumnEliminationTest, TimeWindowModelsReachTheEnumeratedOptimum) {
  std::mt19937 rng(4044);
  int solved = 0;
  for (int k = 0; k < 8; ++k) {
    VrpInstanceOptions o;
    o.nbCustomers = 6 + static_cast<std::uint32_t>(k % 2);
    o.nbTruckTypes = 1;
    o.trucksPerType = 3;
    o.timeWindows = true;
    o.noLateness = true;
    auto inst = vrp_instances::makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    SCOPED_TRACE(inst->text());
    const double optimum = enumeratedOptimum(m);
    if (optimum == kInf) continue;
    ++solved;
    // Bounds of a model with windows go out once a punctual solution is
    // known: the engine is told of one right away.
    std::unique_ptr<VrpColElimBounderEngine> engine = createRoutingColumnElimination(m, false);
    ASSERT_NE(engine, nullptr);
    Recorder recorder;
    engine->addCallback(&recorder);
    engine->onExternalSolution(0.0, static_cast<std::int64_t>(m.nbTrucks()), optimum + 1000);
    engine->run();
    ASSERT_FALSE(recorder.bounds.empty());
    for (const double b : recorder.bounds) EXPECT_LE(b, optimum + 1e-6 * std::max(1.0, optimum));
    ASSERT_EQ(static_cast<RoutingEngine&>(*engine).loop.state, LoopState::Optimal);
    EXPECT_NEAR(recorder.bounds.back(), optimum, 1e-6 * std::max(1.0, optimum));
    ASSERT_EQ(recorder.solutions.size(), 1u);
    EXPECT_EQ(vrp_instances::checkRoutes(*inst, recorder.solutions[0].routes), "");
  }
  EXPECT_GE(solved, 4);
}

// The first flow bound of a diagram whose rounders are set by hand.
double firstBound(const VrpModel& m, std::int32_t quantityRounder, std::int64_t timeRounder) {
  auto program = std::make_unique<VrpDynamicProgram>(m);
  if (program->hasCapacities() && !program->ignoreCapacity) program->quantityRounder = quantityRounder;
  if (program->hasTimeWindows() && !program->ignoreTime) program->timeRounder = timeRounder;
  VrpDecisionDiagram diagram(std::move(program));
  ColumnEliminationLoop<VrpState, VrpLabel> loop(&diagram);
  loop.flowAmount = m.nbTrucks();
  loop.flowSolverKind = 1;  // the integer MIP flow whatever the size
  const LoopState state = loop.step();
  EXPECT_TRUE(state == LoopState::Refined || state == LoopState::Optimal) << loopStateName(state);
  return loop.bestBound;
}

TEST(VrpColumnEliminationTest, RoundedResourcesBoundBelowExactOnes) {
  struct Case {
    const char* what;
    bool timeWindows;
    std::int32_t quantity;
    std::int64_t time;
  };
  const std::vector<Case> cases = {
      {"loads by 2", false, 2, 1},   {"loads by 5", false, 5, 1},   {"loads by 10", false, 10, 1},
      {"loads by 40", false, 40, 1}, {"times by 10", true, 1, 10},  {"times by 60", true, 1, 60},
      {"times by 250", true, 1, 250}, {"both coarse", true, 7, 90},
  };
  std::mt19937 rng(99);
  int weaker = 0;
  for (const Case& c : cases) {
    for (int k = 0; k < 3; ++k) {
      VrpInstanceOptions o;
      o.nbCustomers = 6 + static_cast<std::uint32_t>(k);
      o.trucksPerType = 3;
      o.timeWindows = c.timeWindows;
      o.noLateness = c.timeWindows;
      o.capacitySlack = 1.3;
      auto inst = vrp_instances::makeVrpInstance(o, rng);
      const VrpModel& m = inst->model;
      SCOPED_TRACE(std::string(c.what) + "\n" + inst->text());
      const double optimum = enumeratedOptimum(m);
      if (optimum == kInf) continue;
      const double exact = firstBound(m, 1, 1);
      const double rounded = firstBound(m, c.quantity, c.time);
      EXPECT_LE(exact, optimum + 1e-6 * std::max(1.0, optimum));
      EXPECT_LE(rounded, exact + 1e-6 * std::max(1.0, std::fabs(exact)));
      if (rounded < exact - 1e-6 * std::max(1.0, std::fabs(exact))) ++weaker;
    }
  }
  // Coarse rounders do give weaker diagrams on some of these models.
  EXPECT_GE(weaker, 3);
}

TEST(VrpColumnEliminationTest, AStopEndsTheRunWithoutASolution) {
  std::mt19937 rng(7);
  auto inst = cvrp_oracles::makeOracleCvrp(9, rng);
  std::unique_ptr<VrpColElimBounderEngine> engine = createRoutingColumnElimination(inst->model, false);
  ASSERT_NE(engine, nullptr);
  Recorder recorder;
  engine->addCallback(&recorder);
  engine->stop();
  engine->run();
  EXPECT_EQ(static_cast<RoutingEngine&>(*engine).loop.state, LoopState::Stopped);
  EXPECT_TRUE(recorder.solutions.empty());
  // Only the initial bound (no cost bound) went out.
  ASSERT_EQ(recorder.bounds.size(), 1u);
  EXPECT_EQ(recorder.bounds[0], -kInf);
}

TEST(VrpColumnEliminationTest, ModelsWithNegativeDemandsGetNoEngine) {
  std::mt19937 rng(8);
  auto inst = cvrp_oracles::makeOracleCvrp(6, rng);
  inst->model.capacityConstraints[0].demands[2] = -3;
  std::unique_ptr<VrpColElimBounderEngine> engine;
  const std::string traced = vrp_instances::traceVrp(2, [&] { engine = createRoutingColumnElimination(inst->model, false); });
  EXPECT_EQ(engine, nullptr);
  EXPECT_NE(traced.find("Column elimination: Will not be launched, some demand is negative or not a number"),
            std::string::npos)
      << traced;
}

TEST(VrpColumnEliminationTest, TheSetUpTracesItsSizeEstimate) {
  std::mt19937 rng(9);
  auto inst = cvrp_oracles::makeOracleCvrp(7, rng);
  std::unique_ptr<VrpColElimBounderEngine> engine;
  const std::string traced = vrp_instances::traceVrp(2, [&] { engine = createRoutingColumnElimination(inst->model, false); });
  EXPECT_NE(engine, nullptr);
  EXPECT_NE(traced.find("Column elimination: DD size estimate: "), std::string::npos) << traced;
  EXPECT_EQ(traced.find("Will not be launched"), std::string::npos) << traced;
}

}  // namespace vrp_column_elimination_test
}  // namespace vorlan
