// The arc-flow bounder engine: its bounds against brute-force optima on
// random CVRPs and tours, its fixings against every optimal route set, the
// refusal of bounds from limited LPs, stops, the reading of known
// solutions and the probing loop's depths.
#include "routing/arcs/VrpArcsBounderEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "routing/arcs/ArcLpTestSupport.h"
#include "routing/arcs/SpanningTreeBounds.h"
#include "routing/arcs/VrpArcsLpSolver.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_arcs_bounder_engine_test {

using namespace arc_lp_test_support;

// What the engine reported, and a stop it can be given at a chosen tick.
class RecordingCallback final : public VrpCallback {
public:
  void tick() override {
    ++ticks;
    if (stopped) ++ticksAfterStop;
    if (stopAtTick != 0 && ticks == stopAtTick && engine != nullptr) {
      engine->stop();
      stopped = true;
    }
  }
  void onDualBounds(std::pair<double, double> b) override {
    bounds.push_back(b);
    if (stopped) ++reportsAfterStop;
  }
  void processMessages() override { ++messages; }
  void onSolution(const VrpSolution& solution) override {
    solutions.push_back(solution);
    if (stopped) ++reportsAfterStop;
  }
  bool getExternalSolution(VrpSolution& solution) override {
    if (!known) return false;
    solution = *known;
    return true;
  }

  // The distance bounds reported (the second component when finite).
  std::vector<double> distanceBounds() const {
    std::vector<double> out;
    for (const auto& b : bounds)
      if (b.second != -kInf) out.push_back(b.second);
    return out;
  }

  VrpArcsBounderEngine* engine = nullptr;
  std::uint64_t stopAtTick = 0;
  bool stopped = false;
  std::uint64_t ticks = 0;
  std::uint64_t ticksAfterStop = 0;
  std::uint64_t reportsAfterStop = 0;
  std::uint64_t messages = 0;
  std::vector<std::pair<double, double>> bounds;
  std::vector<VrpSolution> solutions;
  std::optional<VrpSolution> known;
};

struct Instance {
  std::unique_ptr<TableModel> table;
  std::string kind;
};

// A CVRP on symmetric or asymmetric costs with capacities that bind, or a
// tour of one truck without any capacity constraint.
Instance randomInstance(std::uint32_t n, bool tour, bool symmetric, std::mt19937& rng) {
  std::vector<double> demands(n);
  std::uniform_int_distribution<int> demand(1, 9);
  double total = 0;
  for (double& d : demands) total += d = demand(rng);
  if (tour) {
    auto table = std::make_unique<TableModel>(n, randomCosts(n, symmetric, rng), demands, total, 1);
    table->model.capacityConstraints.clear();
    table->model.truckFormats[0].capacities.clear();
    table->model.finalize();
    return {std::move(table), "tour"};
  }
  const std::uint32_t trucks = 2 + static_cast<std::uint32_t>(rng() % 2);
  const double largest = *std::max_element(demands.begin(), demands.end());
  const double capacity = std::max(largest, std::ceil(1.25 * total / trucks));
  return {std::make_unique<TableModel>(n, randomCosts(n, symmetric, rng), demands, capacity, trucks), "cvrp"};
}

double solutionCost(const VrpSolution& s, const VrpModel& m) { return computeRoutesCost(s, m); }

struct Run {
  std::unique_ptr<VrpArcsBounderEngine> engine;
  RecordingCallback callback;
  std::string trace;
};

// Runs an engine on the model, told of a known solution of `known`
// (trucks, distance) first when given.
std::unique_ptr<Run> runEngine(const VrpModel& model, std::optional<std::pair<std::int64_t, double>> known,
                               VrpArcsBounderOptions options = {}, std::uint64_t stopAtTick = 0) {
  auto run = std::make_unique<Run>();
  run->engine = std::make_unique<VrpArcsBounderEngine>(model, 17, std::move(options));
  run->callback.engine = run->engine.get();
  run->callback.stopAtTick = stopAtTick;
  run->engine->callbacks.push_back(&run->callback);
  if (known) run->engine->onExternalSolution(0, known->first, known->second);
  run->trace = vrp_instances::traceVrp(1, [&run] { run->engine->run(); });
  return run;
}

TEST(VrpArcsBounderEngineTest, ReportedBoundsNeverExceedTheBruteForceOptimum) {
  std::mt19937 rng(2027);
  int optimalFound = 0;
  for (int k = 0; k < 20; ++k) {
    const std::uint32_t n = 6 + static_cast<std::uint32_t>(k % 5);
    const bool tour = k % 4 == 3;
    Instance inst = randomInstance(n, tour, k % 2 == 0, rng);
    const VrpModel& m = inst.table->model;
    std::vector<VrpRoute> best;
    const double optimum = cvrp_oracles::bruteForceOptimum(m, &best);
    ASSERT_LT(optimum, kInf) << inst.table->text();
    for (const bool told : {false, true}) {
      SCOPED_TRACE(inst.kind + (told ? " told the optimum" : " alone") + "\n" + inst.table->text());
      const auto known = told ? std::optional(std::pair<std::int64_t, double>(best.size(), optimum)) : std::nullopt;
      const auto run = runEngine(m, known);
      ASSERT_FALSE(run->callback.bounds.empty());
      EXPECT_LE(run->callback.bounds.front().first, static_cast<double>(best.size()));
      for (const auto& b : run->callback.bounds) {
        EXPECT_LE(b.first, static_cast<double>(m.nbTrucks()));
        EXPECT_LE(b.second, optimum + 1e-6);
      }
      EXPECT_LE(run->engine->bound(), optimum + 1e-6);
      EXPECT_FALSE(run->engine->finished());
      for (const VrpSolution& s : run->callback.solutions) {
        EXPECT_TRUE(m.isFeasible(s));
        EXPECT_GE(solutionCost(s, m), optimum - 1e-6);
      }
      if (run->trace.find("Vrp solver found optimal solution") != std::string::npos) {
        ++optimalFound;
        ASSERT_FALSE(run->callback.solutions.empty());
        EXPECT_NEAR(solutionCost(run->callback.solutions.back(), m), optimum, 1e-6);
      }
    }
  }
  // Small instances close often: the optimality check is exercised.
  EXPECT_GT(optimalFound, 0);
}

// The route sets of least cost, arcs of each (depot legs included).
std::vector<std::vector<VrpArc>> optimalArcSets(const TableModel& t, const RouteSetEnumeration& all) {
  std::vector<std::vector<VrpArc>> sets;
  for (const RouteSet& routes : all.optimalSets()) {
    std::vector<VrpArc> arcs;
    for (const Route& r : routes) {
      std::uint32_t previous = t.n;
      for (std::size_t k = 0; k <= r.size(); ++k) {
        const std::uint32_t next = k < r.size() ? r[k] : t.n;
        arcs.push_back({previous, next});
        previous = next;
      }
    }
    sets.push_back(arcs);
  }
  return sets;
}

// Whether the LP's current restrictions admit the route set: no arc of it
// forbidden or fixed to 0, every arc fixed to 1 used, every cut and pair
// row within its bounds.
bool admits(VrpArcsLpSolver& lp, const std::vector<VrpArc>& arcs) {
  std::vector<double> x(lp.arcs().size(), 0.0);
  for (const VrpArc& a : arcs) x[lp.arcIndex(a.tail, a.head)] += 1;
  for (std::size_t a = 0; a < lp.arcs().size(); ++a) {
    const VrpArcEntry& arc = lp.arcs()[a];
    if (x[a] > 0 && (arc.forbidden || lp.isFixedTo(a, 0.0))) return false;
    if (x[a] == 0 && lp.isFixedTo(a, 1.0)) return false;
  }
  const auto value = [&](VrpArc a) { return x[lp.arcIndex(a.tail, a.head)]; };
  for (const VrpCutRow& row : lp.cutRows()) {
    const double v = row.cut->evaluate(value);
    if (v < lp.lp().getConstraintLower(row.row) - 1e-9 || v > lp.lp().getConstraintUpper(row.row) + 1e-9) return false;
  }
  for (const VrpPairRow& pair : lp.pairRows()) {
    const double v = value({pair.i, pair.j}) + value({pair.j, pair.i});
    if (v < lp.lp().getConstraintLower(pair.row) - 1e-9 || v > lp.lp().getConstraintUpper(pair.row) + 1e-9)
      return false;
  }
  return true;
}

// Told the optimum, the engine prunes with it: reduced-cost fixing and the
// root fixings of probing. On asymmetric costs every optimal route set must
// survive them; on symmetric costs probing may keep one orientation of a
// route, so at least one optimal route set must.
TEST(VrpArcsBounderEngineTest, FixingsKeepTheOptimalRouteSets) {
  std::mt19937 rng(4242);
  std::uint64_t fixings = 0;
  for (int k = 0; k < 24; ++k) {
    const std::uint32_t n = 5 + static_cast<std::uint32_t>(k % 3);
    const bool symmetric = k % 2 == 0;
    Instance inst = randomInstance(n, k % 6 == 5, symmetric, rng);
    const TableModel& t = *inst.table;
    const RouteSetEnumeration all(t);
    ASSERT_LT(all.optimum(), kInf) << t.text();
    SCOPED_TRACE(inst.kind + (symmetric ? " symmetric\n" : " asymmetric\n") + t.text());
    VrpArcsBounderOptions options;
    // A sparse first graph: many branch LPs lack arcs before pricing.
    options.lp.arcsPerNode = 1 + static_cast<std::uint32_t>(k % 3);
    const auto run = runEngine(t.model, std::pair<std::int64_t, double>(t.model.nbTrucks(), all.optimum()),
                               std::move(options));
    VrpArcsLpSolver* lp = run->engine->lp();
    ASSERT_NE(lp, nullptr);
    const auto& stats = run->engine->statistics();
    fixings += stats.fixedArcs + stats.reducedCostFixedArcs + stats.fixedCuts;
    const auto sets = optimalArcSets(t, all);
    std::size_t admitted = 0;
    for (const auto& arcs : sets) admitted += admits(*lp, arcs) ? 1 : 0;
    if (symmetric)
      EXPECT_GE(admitted, 1u);
    else
      EXPECT_EQ(admitted, sets.size());
    for (const double b : run->callback.distanceBounds()) EXPECT_LE(b, all.optimum() + 1e-6);
  }
  // The pruning is exercised, not only allowed.
  EXPECT_GT(fixings, 0u);
}

TEST(VrpArcsBounderEngineTest, AnLpEndedByItsIterationLimitPublishesNoBound) {
  std::mt19937 rng(7);
  Instance inst = randomInstance(8, false, true, rng);
  const VrpModel& m = inst.table->model;
  VrpArcsBounderOptions options;
  options.configureLp = [](VrpArcsLpSolver& lp) { lp.lp().setIntParameter(mipsolver::kParamIterationLimit, 1); };
  const auto run = runEngine(m, std::nullopt, std::move(options));
  // The truck bound and the forest bound come before the LP; nothing after.
  VrpForestBound forest(m, m.nbCustomers() + 1, m.minNbTrucks(), m.nbTrucks());
  const double treeBound = forest.compute();
  ASSERT_EQ(run->callback.bounds.size(), 2u);
  EXPECT_EQ(run->callback.bounds[0].second, -kInf);
  EXPECT_EQ(run->callback.bounds[1].second, treeBound);
  EXPECT_EQ(run->engine->bound(), treeBound);
  EXPECT_TRUE(run->engine->finished());
  EXPECT_EQ(run->engine->statistics().fixedArcs, 0u);
  EXPECT_EQ(run->engine->statistics().reducedCostFixedArcs, 0u);
  EXPECT_EQ(run->trace.find("Vrp solver found optimal solution"), std::string::npos);
}

// A stop at any tick of the run: the run ends after few more ticks, and
// nothing is reported after it.
TEST(VrpArcsBounderEngineTest, AStopEndsTheRunAndNothingIsReportedAfterIt) {
  std::mt19937 rng(99);
  Instance inst = randomInstance(9, false, true, rng);
  const VrpModel& m = inst.table->model;
  const double optimum = cvrp_oracles::bruteForceOptimum(m);
  const auto full = runEngine(m, std::pair<std::int64_t, double>(m.nbTrucks(), optimum));
  const std::uint64_t total = full->callback.ticks;
  ASSERT_GT(total, 10u);
  for (const std::uint64_t at : {std::uint64_t{1}, std::uint64_t{3}, total / 4, total / 2, total - 1}) {
    SCOPED_TRACE("stop at tick " + std::to_string(at) + " of " + std::to_string(total));
    const auto run = runEngine(m, std::pair<std::int64_t, double>(m.nbTrucks(), optimum), {}, at);
    EXPECT_TRUE(run->callback.stopped);
    EXPECT_EQ(run->callback.reportsAfterStop, 0u);
    EXPECT_LE(run->callback.ticksAfterStop, 20u);
    for (const double b : run->callback.distanceBounds()) EXPECT_LE(b, optimum + 1e-6);
  }
  // Stopped before the run: the truck bound alone.
  VrpArcsBounderEngine engine(m, 1);
  RecordingCallback callback;
  engine.callbacks.push_back(&callback);
  engine.stop();
  engine.run();
  ASSERT_EQ(callback.bounds.size(), 1u);
  EXPECT_EQ(callback.bounds[0].second, -kInf);
  EXPECT_EQ(engine.lp(), nullptr);
}

TEST(VrpArcsBounderEngineTest, KnownSolutionsLowerTheTruckAndDistanceUpperBounds) {
  std::mt19937 rng(5);
  Instance inst = randomInstance(6, false, true, rng);
  const VrpModel& m = inst.table->model;
  struct Step {
    double lateness;
    std::int64_t trucks;
    double distance;
    bool unchanged;
    std::int64_t truckUpperBound;
    double upperBound;
  };
  const std::int64_t fleet = m.nbTrucks();
  const std::vector<Step> steps = {
      // The first solution sets the truck limit to the fleet.
      {0, fleet, 300, false, fleet, 300},
      {0, fleet, 320, true, fleet, 300},
      {0, fleet, 280, true, fleet, 280},
      // Fewer trucks replace the distance, even a larger one.
      {0, fleet - 1, 400, false, fleet - 1, 400},
      // More trucks change nothing.
      {0, fleet, 100, true, fleet - 1, 400},
      // Lateness counts only with time windows.
      {5, fleet - 1, 390, true, fleet - 1, 390},
  };
  VrpArcsBounderEngine engine(m, 3);
  for (const Step& s : steps) {
    SCOPED_TRACE(std::to_string(s.trucks) + " trucks, " + std::to_string(s.distance));
    EXPECT_EQ(engine.onExternalSolution(s.lateness, s.trucks, s.distance), s.unchanged);
    EXPECT_EQ(engine.truckUpperBound(), s.truckUpperBound);
    EXPECT_EQ(engine.upperBound(), s.upperBound);
  }

  // Distance-only: every known distance may remove arcs.
  EXPECT_EQ(engine.fixingUpperBound(), engine.upperBound());

  // Trucks first: a solution with fewer trucks than the best known may
  // cost more, so nothing is removed until the truck bound is reached.
  TableModel priority(6, inst.table->cost, inst.table->demands, inst.table->capacity, 3);
  priority.model.nbTrucksPriority_ = true;
  VrpArcsBounderEngine first(priority.model, 3);
  RecordingCallback callback;
  first.callbacks.push_back(&callback);
  first.stop();
  first.run();  // the truck bound only
  ASSERT_GE(first.truckLowerBound(), 1);
  (void)first.onExternalSolution(0, first.truckLowerBound() + 1, 500);
  EXPECT_EQ(first.fixingUpperBound(), kInf);
  (void)first.onExternalSolution(0, first.truckLowerBound(), 600);
  EXPECT_EQ(first.fixingUpperBound(), 600);

  // With time windows a late solution changes nothing; the first one on
  // time allows the lateness elimination.
  std::mt19937 twRng(8);
  vrp_instances::VrpInstanceOptions o;
  o.nbCustomers = 6;
  o.timeWindows = true;
  auto tw = vrp_instances::makeVrpInstance(o, twRng);
  tw->model.noLatenessMode = true;
  VrpArcsBounderEngine timed(tw->model, 3);
  EXPECT_FALSE(timed.onExternalSolution(2.5, 2, 100));  // the fleet limit is set all the same
  EXPECT_EQ(timed.upperBound(), kInf);
  EXPECT_FALSE(timed.latenessCutsCanBeEnabled());
  EXPECT_FALSE(timed.onExternalSolution(0, 2, 100));
  EXPECT_TRUE(timed.latenessCutsCanBeEnabled());
  EXPECT_EQ(timed.upperBound(), 100);
}

TEST(VrpArcsBounderEngineTest, ADistanceBoundIsReportedOnlyWhenItGainsMoreThanTheTolerance) {
  std::mt19937 rng(12);
  Instance inst = randomInstance(5, false, true, rng);
  VrpArcsBounderEngine engine(inst.table->model, 1);
  RecordingCallback callback;
  engine.callbacks.push_back(&callback);
  engine.reportDistanceBound(100);
  engine.reportDistanceBound(100 + 1e-6);
  engine.reportDistanceBound(99);
  engine.reportDistanceBound(100 + 3e-6);
  EXPECT_EQ(callback.distanceBounds(), (std::vector<double>{100, 100 + 3e-6}));
  EXPECT_EQ(engine.bound(), 100 + 3e-6);
}

TEST(VrpArcsBounderEngineTest, ProbingDepthClimbsWithoutGainAndEndsAfterAGain) {
  // A tour of equal arcs: the 1-tree bound is already the tour length, so
  // the LP gains nothing and the depth climbs to its end.
  const std::uint32_t n = 6;
  std::vector<double> flat((n + 1) * (n + 1), 10.0);
  TableModel table(n, flat, std::vector<double>(n, 1.0), n, 1);
  const auto climb = runEngine(table.model, std::nullopt);
  EXPECT_EQ(climb->engine->probingDepths(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(climb->callback.distanceBounds(), (std::vector<double>{70}));

  // A CVRP whose LP beats the forest bound at once: one pass.
  std::mt19937 rng(31);
  for (int k = 0; k < 10; ++k) {
    Instance inst = randomInstance(8, false, true, rng);
    const auto run = runEngine(inst.table->model, std::nullopt);
    const std::vector<double> bounds = run->callback.distanceBounds();
    ASSERT_GE(bounds.size(), 1u);
    if (bounds.size() < 2) continue;  // the forest bound was the LP's
    EXPECT_EQ(run->engine->probingDepths(), (std::vector<std::uint32_t>{1})) << inst.table->text();
    return;
  }
  ADD_FAILURE() << "no instance where the LP beats the forest bound";
}

TEST(VrpArcsBounderEngineTest, TimeWindowsGetOneCutAndPriceAndNoProbing) {
  std::mt19937 rng(44);
  vrp_instances::VrpInstanceOptions o;
  o.nbCustomers = 7;
  o.timeWindows = true;
  o.trucksPerType = 3;
  auto inst = vrp_instances::makeVrpInstance(o, rng);
  inst->model.noLatenessMode = true;
  const auto run = runEngine(inst->model, std::nullopt);
  EXPECT_TRUE(run->engine->probingDepths().empty());
  EXPECT_EQ(run->engine->statistics().fixedArcs, 0u);
  EXPECT_FALSE(run->callback.bounds.empty());
}

TEST(VrpArcsBounderEngineTest, AModelWithoutCustomersReportsTheTruckBoundZeroFirst) {
  TableModel table(0, std::vector<double>(1, 0.0), {}, 10, 2);
  const auto run = runEngine(table.model, std::nullopt);
  ASSERT_FALSE(run->callback.bounds.empty());
  EXPECT_EQ(run->callback.bounds.front(), (std::pair<double, double>(0, -kInf)));
  for (const double b : run->callback.distanceBounds()) EXPECT_LE(b, 0.0);
  EXPECT_EQ(run->engine->lp(), nullptr);
}

}  // namespace vrp_arcs_bounder_engine_test
}  // namespace vorlan
