#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "core/TraceContext.h"
#include "routing/capcuts/CutPool.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {
namespace colgen_strengthen_test {

using mipsolver::BoundKind;
using vrp_instances::traceVrp;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps the bounds the run reports, and the largest one reported while the
// master still had its first rows and ng-neighbourhoods: the bound of the
// column generation without any strengthening.
class StrengthenRecorder : public VrpColgenCallback {
public:
  explicit StrengthenRecorder(const VrpColGenSolver* watched)
      : solver(watched), baseRows(watched->master.constraintCount()), initialNg(watched->ngNeighbourhoods) {}
  void tick() override {}
  void onDualBounds(std::pair<double, double> bounds) override {
    last = bounds.second;
    if (solver->master.constraintCount() == baseRows && solver->ngNeighbourhoods == initialNg)
      unstrengthened = std::max(unstrengthened, bounds.second);
  }
  void processMessages() override {}
  void onSolution(const VrpSolution& solution) override { solutions.push_back(solution); }
  bool getExternalSolution(VrpSolution& /*solution*/) override { return false; }
  void onNodeInfeasible() override { ++infeasible; }
  void onError() override { ++errors; }

  const VrpColGenSolver* solver;
  std::int32_t baseRows;
  std::vector<PricingBitset> initialNg;
  double last = -kInf;
  double unstrengthened = -kInf;
  std::vector<VrpSolution> solutions;
  std::int32_t infeasible = 0;
  std::int32_t errors = 0;
};

std::string describe(const vrp_instances::VrpInstance& inst) { return inst.text(); }

// The arcs of the route with both ends in the set, and with its depot arcs
// counted as well when depotCounts is set (the route's first and last
// customer in the set).
double routeEdgesInside(const VrpRoute& r, const std::vector<bool>& in, bool depotCounts) {
  double count = 0;
  for (std::size_t k = 0; k + 1 < r.size(); ++k)
    if (in[r[k]] && in[r[k + 1]]) count += 1;
  if (depotCounts && !r.empty()) count += (in[r.front()] ? 1 : 0) + (in[r.back()] ? 1 : 0);
  return count;
}

// |S| - ceil(d(S) / Q) on integers.
std::int64_t roundedCapacityRhs(const VrpModel& m, const std::vector<std::uint32_t>& set) {
  std::int64_t demand = 0;
  for (const std::uint32_t c : set) demand += static_cast<std::int64_t>(m.capacityConstraints[0].demands[c]);
  const auto q = static_cast<std::int64_t>(m.capacityConstraints[0].truckCapacity);
  return static_cast<std::int64_t>(set.size()) - std::max<std::int64_t>(1, (demand + q - 1) / q);
}

// Checks the master row of every capacity cut against its set: the route
// columns count their edges inside S (or inside the complement T with the
// depot edges, truck columns -1), and the bound is |S| - k(S) written over
// the stored side. The optimum routes satisfy every row. Counts the cuts
// stored as complements into complemented.
void expectCapacityRowsMatchTheirSets(const VrpColGenSolver& solver, const std::vector<VrpRoute>& optimum,
                                      const std::string& context, std::int32_t& complemented) {
  const VrpModel& m = *solver.model;
  const std::uint32_t n = m.nbCustomers();
  const CutPool* pool = solver.capacityCutPool;
  ASSERT_EQ(static_cast<std::size_t>(pool->size), solver.capacityCuts.size()) << context;
  for (std::size_t i = 0; i < solver.capacityCuts.size(); ++i) {
    const VrpColgenCapacityCut& cut = solver.capacityCuts[i];
    const CutRecord* record = pool->slots[i];
    ASSERT_NE(record, nullptr);
    std::vector<std::uint32_t> set;
    for (std::int32_t e = 1; e <= record->nodeListSize; ++e)
      set.push_back(static_cast<std::uint32_t>(record->nodeList[e] - 1));
    const auto size = static_cast<std::int64_t>(set.size());
    const bool complement = 2 * size > static_cast<std::int64_t>(n);
    EXPECT_EQ(cut.storedAsGiven, !complement) << context;
    if (complement) ++complemented;
    std::vector<bool> stored(n, complement);
    for (const std::uint32_t c : set) stored[c] = !complement;
    const std::int64_t rhs = roundedCapacityRhs(m, set) + (complement ? static_cast<std::int64_t>(n) - 2 * size : 0);
    EXPECT_EQ(cut.rhs, static_cast<double>(rhs)) << context;
    EXPECT_EQ(solver.master.getConstraintKind(cut.row), BoundKind::Upper) << context;
    EXPECT_EQ(solver.master.getConstraintUpper(cut.row), static_cast<double>(rhs)) << context;
    for (std::uint32_t t = 0; t < solver.nbTruckTypes; ++t)
      EXPECT_EQ(solver.master.getCoefficient(cut.row, static_cast<std::int32_t>(t)).value_or(0.0), complement ? -1.0 : 0.0);
    for (std::size_t p = 0; p < solver.columns.size(); ++p) {
      const double expected = routeEdgesInside(solver.columns[p]->customers, stored, complement);
      EXPECT_EQ(solver.master.getCoefficient(cut.row, solver.masterColumn(static_cast<std::uint32_t>(p))).value_or(0.0),
                expected)
          << context;
    }
    double lhs = complement ? -static_cast<double>(optimum.size()) : 0.0;
    for (const VrpRoute& r : optimum) lhs += routeEdgesInside(r, stored, complement);
    EXPECT_LE(lhs, static_cast<double>(rhs) + 1e-9) << "the optimum violates a cut; " << context;
  }
}

// Column generation to convergence on generated CVRPs: with the
// strengthening the root bound stays below the optimum, is never below
// the bound of the plain column generation, and is above it somewhere.
struct RootBoundCase {
  std::uint32_t seed;
  std::uint32_t smallest;  // customers: smallest + trial % spread
  std::uint32_t spread;
  std::int32_t trials;
  std::uint32_t largest;  // larger instances are drawn and skipped
};

class StrengthenedRootBoundTest : public ::testing::TestWithParam<RootBoundCase> {};

TEST_P(StrengthenedRootBoundTest, LiesBetweenThePlainBoundAndTheOptimum) {
  const RootBoundCase rc = GetParam();
  std::mt19937 rng(rc.seed);
  std::int32_t improved = 0;
  std::int32_t withCuts = 0;
  std::int32_t withRankOne = 0;
  std::int32_t complemented = 0;
  for (std::int32_t trial = 0; trial < rc.trials; ++trial) {
    const auto inst =
        cvrp_oracles::makeOracleCvrp(rc.smallest + static_cast<std::uint32_t>(trial) % rc.spread, rng);
    if (inst->n > rc.largest) continue;
    std::vector<VrpRoute> optimumRoutes;
    const double optimum = cvrp_oracles::bruteForceOptimum(inst->model, &optimumRoutes);
    if (optimum == kInf) continue;
    const std::string context = describe(*inst);
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    StrengthenRecorder cb(&solver);
    solver.callbacks = {&cb};
    const std::string text = traceVrp(4, [&] {
      solver.initializeDuals();
      solver.run();
    });
    ASSERT_EQ(cb.errors, 0) << context << text;
    ASSERT_EQ(cb.infeasible, 0) << context;
    ASSERT_GT(cb.unstrengthened, -kInf) << context;
    const double tol = 1e-6 * std::max(1.0, optimum);
    EXPECT_LE(solver.lowerBound, optimum + tol) << context << text;
    EXPECT_LE(cb.last, optimum + tol) << context;
    EXPECT_GE(solver.lowerBound, cb.unstrengthened - tol) << context;
    // The master ends converged, and its value (a relaxation with valid
    // cuts) cannot exceed the optimum either.
    EXPECT_LE(solver.master.getObjectiveValue(), optimum + tol) << context << text;
    EXPECT_NE(text.find("VRP colgen ended with final lower bound"), std::string::npos) << text;
    if (solver.lowerBound > cb.unstrengthened + tol) ++improved;
    if (!solver.capacityCuts.empty()) ++withCuts;
    if (!solver.rankOneCuts.empty() || !solver.subsetRowCuts.empty()) ++withRankOne;
    expectCapacityRowsMatchTheirSets(solver, optimumRoutes, context, complemented);
    // An integral end is handed over, and only then.
    for (const VrpSolution& s : cb.solutions) EXPECT_TRUE(inst->model.isFeasible(s));
  }
  EXPECT_GT(improved, 0);
  EXPECT_GT(withCuts, 0);
  EXPECT_GT(complemented, 0);
  if (rc.seed == 77) {
    EXPECT_GT(withRankOne, 0);
  }
}

// The second set holds instances on which rank-one cuts are separated.
INSTANTIATE_TEST_SUITE_P(Generated, StrengthenedRootBoundTest,
                         ::testing::Values(RootBoundCase{2024, 6, 5, 10, 10}, RootBoundCase{77, 12, 6, 9, 14}));

// Capacity rows written by hand from cut records: one set of at most n/2
// customers, one larger set stored as its complement.
TEST(ColgenStrengthenTest, AddCapacityCutWritesTheEdgesOfTheStoredSide) {
  std::mt19937 rng(7);
  const auto inst = cvrp_oracles::makeOracleCvrp(9, rng);
  const std::uint32_t n = inst->n;
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  // Routes: a few fixed ones, with repeated customers and depot-only ends.
  const std::vector<VrpRoute> routes = {{0, 1, 2}, {2, 1, 0, 3}, {4}, {5, 6, 7, 8}, {8, 0, 8}, {3, 4, 5}, {1, 7}};
  VrpSolution s;
  s.nbTruckTypes = 1;
  s.routes = {routes};
  s.valid = true;
  solver.loadSolutionColumns(s);
  solver.addPendingColumns();

  const std::vector<std::vector<std::int32_t>> sets = {{1, 2, 3}, {1, 2, 3, 4, 5, 8}};
  for (const std::vector<std::int32_t>& nodes : sets) {
    std::vector<std::int32_t> list = {0};
    list.insert(list.end(), nodes.begin(), nodes.end());
    CutPool* pool = nullptr;
    CUTPOOL_Create(&pool, 1);
    CUTPOOL_Add(pool, kCutRoundedCapacity, 0, static_cast<std::int32_t>(nodes.size()), list.data(), 1.0);
    const CutRecord& record = *pool->slots[0];
    const auto size = static_cast<std::int32_t>(nodes.size());
    VrpColgenCapacityCut cut;
    cut.storedAsGiven = static_cast<std::int32_t>(n) / 2 >= size;
    cut.fillFromCutRecord(record, static_cast<std::int32_t>(n));
    cut.listMembers(static_cast<std::int32_t>(n));
    cut.rhs = record.rightHandSide + (cut.storedAsGiven ? 0 : static_cast<double>(n) - 2.0 * size);
    cut.row = solver.master.constraintCount();
    solver.addCapacityCut(cut);
    CUTPOOL_Free(&pool);

    const bool complement = 2 * size > static_cast<std::int32_t>(n);
    std::vector<bool> stored(n, complement);
    for (const std::int32_t v : nodes) stored[static_cast<std::size_t>(v - 1)] = !complement;
    ASSERT_EQ(solver.capacityCuts.back().row, cut.row);
    EXPECT_EQ(solver.master.getConstraintUpper(cut.row), complement ? 1.0 + n - 2.0 * size : 1.0);
    EXPECT_EQ(solver.master.getCoefficient(cut.row, 0).value_or(0.0), complement ? -1.0 : 0.0);
    for (std::size_t p = 0; p < routes.size(); ++p)
      EXPECT_EQ(solver.master.getCoefficient(cut.row, solver.masterColumn(static_cast<std::uint32_t>(p))).value_or(0.0),
                routeEdgesInside(routes[p], stored, complement))
          << "set of " << size << ", route " << p;
    // A column added later gets the same coefficient from the pool's
    // column coefficients.
    const std::vector<double> dense = solver.columnCoefficients(*solver.columns[3]);
    EXPECT_EQ(dense[static_cast<std::size_t>(cut.row)], routeEdgesInside(routes[3], stored, complement));
  }
}

// Overloaded routes in the flows: the separation adds cuts, every one
// with the right-hand side |S| - ceil(d(S) / Q) on integers, also for the
// sets whose demand is an exact multiple of the capacity.
TEST(ColgenStrengthenTest, CapacityCutsOnOverloadedRoutesRoundExactMultiplesDown) {
  std::mt19937 rng(13);
  auto inst = cvrp_oracles::makeOracleCvrp(6, rng);
  VrpModel& m = inst->model;
  const double q = 10;
  m.truckFormats[m.truckTypes[0].formatIndex].capacities[0] = q;
  CapacityConstraint& cc = m.capacityConstraints[0];
  cc.demands.assign(6, 5.0);
  cc.totalDemand = 30;
  cc.truckCapacity = q;
  m.truckTypes[0].nbTrucks = 3;
  m.truckFormats[m.truckTypes[0].formatIndex].nbTrucks = 3;
  m.nbTrucks_ = 3;
  VrpColGenSolver solver(m, 1e-6, 0);
  // Depot 0, customer c at c + 1: routes 0-1-2-3 (load 20) and 4-5.
  const std::vector<std::vector<std::uint32_t>> routes = {{1, 2, 3, 4}, {5, 6}};
  for (const auto& r : routes) {
    solver.arcFlows[0][r.front()] += 1;
    for (std::size_t k = 0; k + 1 < r.size(); ++k) solver.arcFlows[r[k]][r[k + 1]] += 1;
    solver.arcFlows[r.back()][0] += 1;
  }
  const std::int32_t rows = solver.master.constraintCount();
  ASSERT_TRUE(solver.separateCapacityCuts());
  ASSERT_FALSE(solver.capacityCuts.empty());
  EXPECT_EQ(solver.master.constraintCount(), rows + static_cast<std::int32_t>(solver.capacityCuts.size()));
  bool exactMultiple = false;
  for (std::size_t i = 0; i < solver.capacityCuts.size(); ++i) {
    const CutRecord& record = *solver.capacityCutPool->slots[i];
    std::vector<std::uint32_t> set;
    for (std::int32_t e = 1; e <= record.nodeListSize; ++e) set.push_back(static_cast<std::uint32_t>(record.nodeList[e] - 1));
    const std::int64_t rhs = roundedCapacityRhs(m, set);
    EXPECT_EQ(record.rightHandSide, static_cast<double>(rhs));
    const auto size = static_cast<std::int64_t>(set.size());
    EXPECT_EQ(solver.capacityCuts[i].rhs, static_cast<double>(rhs + (2 * size > 6 ? 6 - 2 * size : 0)));
    if (set.size() % 2 == 0) exactMultiple = true;
    // The overloaded route breaks the cut, inside S or across it.
    std::vector<bool> in(6, false);
    for (const std::uint32_t c : set) in[c] = true;
    double inside = 0;
    for (const auto& r : routes)
      for (std::size_t k = 0; k + 1 < r.size(); ++k)
        if (in[r[k] - 1] && in[r[k + 1] - 1]) inside += 1;
    EXPECT_GT(inside, static_cast<double>(rhs));
  }
  EXPECT_TRUE(exactMultiple);
}

// An optimal integral master: the separation finds the flows integral and
// feasible, nothing is added, no cycle changes the ng-neighbourhoods, no
// rank-one cut is violated, and the solution is sent.
TEST(ColgenStrengthenTest, AnIntegralFeasibleMasterEndsTheNodeAndIsSent) {
  std::mt19937 rng(8);
  for (std::int32_t trial = 0; trial < 3; ++trial) {
    const auto inst = cvrp_oracles::makeOracleCvrp(7 + static_cast<std::uint32_t>(trial), rng);
    std::vector<VrpRoute> optimum;
    ASSERT_LT(cvrp_oracles::bruteForceOptimum(inst->model, &optimum), kInf);
    VrpColGenSolver solver(inst->model, 1e-6, 0);
    StrengthenRecorder cb(&solver);
    solver.callbacks = {&cb};
    VrpSolution s;
    s.nbTruckTypes = 1;
    s.routes = {optimum};
    s.valid = true;
    solver.loadSolutionColumns(s);
    solver.addPendingColumns();
    solver.master.Optimize();
    ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal);
    const std::int32_t rows = solver.master.constraintCount();
    solver.computeArcFlows();
    EXPECT_FALSE(solver.separateCapacityCuts());
    EXPECT_TRUE(solver.capacityCuts.empty());
    EXPECT_EQ(solver.master.constraintCount(), rows);
    bool more = true;
    const std::string text = traceVrp(4, [&] { more = solver.strengthen(); });
    EXPECT_FALSE(more);
    EXPECT_EQ(solver.master.constraintCount(), rows);
    EXPECT_EQ(text.find("RCCs added"), std::string::npos) << text;
    EXPECT_EQ(text.find("Ng paths updated"), std::string::npos) << text;
    EXPECT_EQ(text.find("R1Cs added"), std::string::npos) << text;
    EXPECT_NE(text.find("VRP colgen ended with final lower bound "), std::string::npos) << text;
    ASSERT_EQ(cb.solutions.size(), 1u);
    EXPECT_EQ(cb.solutions[0].routes[0], optimum);
  }
}

TEST(ColgenStrengthenTest, ComputeArcFlowsAddsTheValuesOfTheRoutesInUse) {
  std::mt19937 rng(9);
  const auto inst = cvrp_oracles::makeOracleCvrp(6, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  VrpSolution s;
  s.nbTruckTypes = 1;
  s.routes = {{{0, 1, 2}, {2, 1}, {3, 4, 5}, {0}, {5, 4, 3}}};
  s.valid = true;
  solver.loadSolutionColumns(s);
  solver.addPendingColumns();
  const std::vector<double> values = {0.5, 0.5, 0.25, 0.5, 0.75};
  for (std::uint32_t c = 0; c < 6; ++c) solver.master.setConstraintKind(static_cast<std::int32_t>(c), BoundKind::Free);
  solver.master.setConstraintKind(solver.fleetRow(), BoundKind::Free);
  solver.master.setConstraintKind(solver.countRow(0), BoundKind::Free);
  solver.master.setConstraintKind(solver.capacityRow(0), BoundKind::Free);
  for (std::size_t p = 0; p < values.size(); ++p) {
    const std::int32_t col = solver.masterColumn(static_cast<std::uint32_t>(p));
    solver.master.setVariableKind(col, BoundKind::Fixed);
    solver.master.setVariableLower(col, values[p]);
    solver.master.setVariableUpper(col, values[p]);
  }
  solver.master.Optimize();
  ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal);
  solver.computeArcFlows();
  std::vector<std::vector<double>> expected(7, std::vector<double>(7, 0.0));
  // Depot 0, customer c at c + 1.
  const auto add = [&expected](std::uint32_t from, std::uint32_t to, double v) { expected[from][to] += v; };
  add(0, 1, 0.5), add(1, 2, 0.5), add(2, 3, 0.5), add(3, 0, 0.5);
  add(0, 3, 0.5), add(3, 2, 0.5), add(2, 0, 0.5);
  add(0, 4, 0.25), add(4, 5, 0.25), add(5, 6, 0.25), add(6, 0, 0.25);
  add(0, 1, 0.5), add(1, 0, 0.5);
  add(0, 6, 0.75), add(6, 5, 0.75), add(5, 4, 0.75), add(4, 0, 0.75);
  for (std::uint32_t i = 0; i < 7; ++i)
    for (std::uint32_t j = 0; j < 7; ++j) EXPECT_NEAR(solver.arcFlows[i][j], expected[i][j], 1e-12) << i << " " << j;
}

// A route in use that returns to a customer inside a short cycle: the
// customers inside the cycle learn the repeated one, and the route, no
// longer an ng-route, leaves the pool with every other non-ng route.
TEST(ColgenStrengthenTest, ACycleInUseEnlargesTheNgNeighbourhoodsAndRemovesTheRoute) {
  std::mt19937 rng(10);
  const auto inst = cvrp_oracles::makeOracleCvrp(12, rng);
  VrpColGenSolver solver(inst->model, 1e-6, 0);
  // Two customers a, b with a not remembered at b.
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  bool found = false;
  for (std::uint32_t i = 0; i < inst->n && !found; ++i)
    for (std::uint32_t j = 0; j < inst->n && !found; ++j)
      if (i != j && !solver.ngNeighbourhoods[j + 2].test(i + 2)) {
        a = i;
        b = j;
        found = true;
      }
  ASSERT_TRUE(found);
  // Pool: every single-customer route, then a -> b -> a, then b -> a -> b,
  // which stays an ng-route only while b is not remembered at a.
  std::vector<VrpRoute> routes;
  for (std::uint32_t c = 0; c < inst->n; ++c) routes.push_back({c});
  routes.push_back({a, b, a});
  const bool otherKept = !solver.ngNeighbourhoods[a + 2].test(b + 2);
  routes.push_back({b, a, b});
  VrpSolution s;
  s.nbTruckTypes = 1;
  s.routes = {routes};
  s.valid = true;
  solver.loadSolutionColumns(s);
  solver.addPendingColumns();
  // The single route of a cannot be used: a -> b -> a serves a (value 1/2).
  solver.master.setConstraintKind(solver.fleetRow(), BoundKind::Free);
  solver.master.setConstraintKind(solver.countRow(0), BoundKind::Free);
  solver.master.setConstraintKind(solver.capacityRow(0), BoundKind::Free);
  for (const std::uint32_t p : {a, static_cast<std::uint32_t>(inst->n + 1)}) {
    const std::int32_t col = solver.masterColumn(p);
    solver.master.setVariableKind(col, BoundKind::Fixed);
    solver.master.setVariableLower(col, 0.0);
    solver.master.setVariableUpper(col, 0.0);
  }
  solver.master.Optimize();
  ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal);
  ASSERT_NEAR(solver.master.getVariableValue(solver.masterColumn(inst->n)), 0.5, 1e-9);

  const std::size_t before = solver.columns.size();
  EXPECT_TRUE(solver.updateNgNeighbourhoods());
  EXPECT_TRUE(solver.ngNeighbourhoods[b + 2].test(a + 2));
  // b -> a -> b was not in use: its cycle taught nothing.
  EXPECT_EQ(solver.ngNeighbourhoods[a + 2].test(b + 2), !otherKept);
  // a -> b -> a is gone; b -> a -> b stays only while b is not remembered at a.
  ASSERT_EQ(solver.columns.size(), before - (otherKept ? 1 : 2));
  for (std::uint32_t c = 0; c < inst->n; ++c) EXPECT_EQ(solver.columns[c]->customers, VrpRoute{c});
  if (otherKept) {
    EXPECT_EQ(solver.columns.back()->customers, (VrpRoute{b, a, b}));
  }
  EXPECT_EQ(solver.master.variableCount(), static_cast<std::int32_t>(1 + solver.columns.size()));

  // Nothing in use repeats a customer now: no further change.
  solver.master.setVariableKind(solver.masterColumn(a), BoundKind::Lower);
  solver.master.setVariableLower(solver.masterColumn(a), 0.0);
  solver.master.Optimize();
  ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal);
  EXPECT_FALSE(solver.updateNgNeighbourhoods());
}

}  // namespace colgen_strengthen_test
}  // namespace vorlan
