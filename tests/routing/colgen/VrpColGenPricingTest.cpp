/*
 * Checks the pricing side of a column-generation solver for vehicle routing against brute force on
 * small random instances. Routes are listed exhaustively, and their reduced costs are computed
 * once from the master's rows and once from the pricing matrices and cut tables; the two must
 * agree. Further tests run the loop itself: solve the master, read its duals, price, add the
 * pending columns and repeat, checking bounds and convergence on the way. The rest covers integer
 * scaling, smoothing of the duals, route collection and column bounds. Duals must be read after a
 * solve and before new columns are added.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "routing/colgen/PricingCallback.h"
#include "routing/colgen/RankOneCut.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/VrpColGenSolver.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace colgen_pricing_test {

using vrp_instances::makeVrpInstance;
using vrp_instances::VrpInstanceOptions;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Every elementary route of every truck type whose loads fit its
// capacities (the brute-force side of the oracles).
std::vector<VrpColgenColumn> enumerateRoutes(const VrpModel& m) {
  // Depth-first search that records each prefix, so each order of each customer set that fits
  // appears as its own route. Four customers without a binding capacity give 4 + 12 + 24 + 24 = 64
  // routes per type. Only capacity is checked; forbidden customers and arcs are left to the
  // callers.
  std::vector<VrpColgenColumn> result;
  const std::uint32_t n = m.nbCustomers();
  for (std::uint32_t t = 0; t < m.nbTruckTypes(); ++t) {
    const auto& caps = m.truckFormats[m.truckTypes[t].formatIndex].capacities;
    std::vector<std::uint32_t> route;
    std::vector<bool> used(n, false);
    std::vector<double> load(m.capacityConstraints.size(), 0.0);
    const std::function<void()> extend = [&]() {
      // A bound of -infinity means that nothing is known about the column yet. The empty route is
      // not recorded.
      if (!route.empty()) result.push_back({static_cast<std::int32_t>(t), route, -kInf});
      for (std::uint32_t c = 0; c < n; ++c) {
        if (used[c]) continue;
        bool fits = true;
        for (std::size_t k = 0; k < load.size(); ++k)
          fits = fits && load[k] + m.capacityConstraints[k].demands[c] <= caps[k];
        if (!fits) continue;
        used[c] = true;
        route.push_back(c);
        for (std::size_t k = 0; k < load.size(); ++k) load[k] += m.capacityConstraints[k].demands[c];
        extend();
        // Undoes the three changes made before the recursion, so the next customer is tried from
        // the same state.
        for (std::size_t k = 0; k < load.size(); ++k) load[k] -= m.capacityConstraints[k].demands[c];
        route.pop_back();
        used[c] = false;
      }
    };
    extend();
  }
  return result;
}

// The LP reduced cost of a route column: its cost minus its coefficients
// times the row duals.
double masterReducedCost(const VrpColGenSolver& solver, const VrpColgenColumn& column,
                         const std::vector<double>& duals) {
  // The coefficient vector has one entry per master row, so the duals must cover at least that
  // many rows.
  const std::vector<double> a = solver.columnCoefficients(column);
  double rc = solver.routeCost(column);
  for (std::size_t i = 0; i < a.size(); ++i) rc -= a[i] * duals[i];
  return rc;
}

std::vector<double> masterDuals(const VrpColGenSolver& solver) {
  // Takes a copy, so the values stay usable after columns are added to the master. They mean
  // something only after a successful solve.
  std::vector<double> duals(static_cast<std::size_t>(solver.master.constraintCount()));
  for (std::size_t i = 0; i < duals.size(); ++i) duals[i] = solver.master.getConstraintDual(static_cast<std::int32_t>(i));
  return duals;
}

// The other side of the comparison: the same route priced through the arc matrix of its truck
// type, the cut tables and the lateness weight, without touching the master's rows.
double pathReducedCost(const VrpColGenSolver& solver, const ColgenPricingInput& input, const VrpColgenColumn& c) {
  return routeReducedCost(c.customers, *solver.model, RcspCostMatrix(input.matrices.matrix(c.truckType)),
                          input.cutTables, input.latenessWeight);
}

TEST(VrpColGenPricingTest, MatrixReducedCostOfEveryRouteIsItsMasterReducedCost) {
  std::mt19937 rng(501);
  std::uniform_real_distribution<double> dual(-40.0, 120.0);
  std::size_t compared = 0;
  for (int round = 0; round < 8; ++round) {
    VrpInstanceOptions o;
    // The rounds mix 4 to 6 customers with one or two types. Time windows occur in rounds 1 and 5
    // and incompatible pairs in rounds 2 and 5, so round 5 has both.
    o.nbCustomers = 4 + round % 3;
    o.nbTruckTypes = 1 + round % 2;
    o.timeWindows = round % 4 == 1;
    o.nbIncompatible = round % 3 == 2 ? 2 : 0;
    const auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    VrpColGenSolver solver(m, 1e-4, 0);
    std::vector<double> duals(static_cast<std::size_t>(solver.master.constraintCount()));
    // The identity must hold for any duals, not just optimal ones, so random values are enough and
    // no solve is needed.
    for (double& d : duals) d = dual(rng);
    for (const bool withCosts : {true, false}) {
      const ColgenPricingInput input = solver.buildPricingInput(duals, withCosts);
      // The matrices have two vertices more than there are customers: 0 and 1 are the route's
      // ends, and customer c is vertex c + 2.
      ASSERT_EQ(input.matrices.dimension(), static_cast<std::int32_t>(m.nbCustomers() + 2));
      EXPECT_DOUBLE_EQ(input.latenessWeight, m.hasTimeWindows() ? duals[static_cast<std::size_t>(solver.latenessRow())] : 0.0);
      for (const VrpColgenColumn& route : enumerateRoutes(m)) {
        const double viaMatrix = pathReducedCost(solver, input, route);
        bool admissible = true;
        for (const std::uint32_t c : route.customers)
          admissible = admissible && m.canServe(static_cast<std::uint32_t>(route.truckType), c);
        if (!admissible) {
          // A customer the truck type may not serve has to price at +infinity, so that the
          // labeling can never choose it.
          EXPECT_EQ(viaMatrix, kInf) << inst->text();
          continue;
        }
        if (viaMatrix == kInf) continue;  // a forbidden arc
        // Without costs the matrices carry only the dual part, so the route's own cost is taken
        // out of the master's figure as well.
        const double expected =
            masterReducedCost(solver, route, duals) - (withCosts ? 0.0 : solver.routeCost(route));
        EXPECT_NEAR(viaMatrix, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << inst->text();
        ++compared;
      }
    }
  }
  // Guards against a test that passes because nearly all routes were skipped as inadmissible or
  // forbidden.
  EXPECT_GT(compared, 500u);
}

TEST(VrpColGenPricingTest, DualObjectiveOfOptimalDualsIsTheMasterValue) {
  std::mt19937 rng(502);
  int solved = 0;
  for (int round = 0; round < 6; ++round) {
    VrpInstanceOptions o;
    o.nbCustomers = 4 + round % 3;
    o.nbTruckTypes = 1 + round % 2;
    o.trucksPerType = 2;
    o.timeWindows = round % 3 == 2;
    const auto inst = makeVrpInstance(o, rng);
    VrpColGenSolver solver(inst->model, 1e-4, 0);
    solver.pendingColumns = enumerateRoutes(inst->model);
    solver.addPendingColumns();
    solver.master.Optimize();
    // Too few trucks for the drawn demand can make the master infeasible. Such rounds are skipped,
    // and the count at the end makes sure enough of them remain.
    if (solver.master.getStatus() != mipsolver::SolveStatus::Optimal) continue;
    const std::vector<double> duals = masterDuals(solver);
    // Strong duality: the route columns sit at their lower bound 0 or are
    // basic and the truck columns are free, so only the rows contribute.
    const double z = solver.master.getObjectiveValue();
    EXPECT_NEAR(solver.dualObjective(duals), z, 1e-6 * std::max(1.0, std::fabs(z))) << inst->text();
    // The chosen bound follows the sign of the dual in ranged rows.
    const std::vector<double> rhs = solver.rowRhsForDuals(duals);
    const std::int32_t fleet = solver.fleetRow();
    EXPECT_EQ(rhs[static_cast<std::size_t>(fleet)], duals[static_cast<std::size_t>(fleet)] >= 0
                                                          ? solver.master.getConstraintLower(fleet)
                                                          : solver.master.getConstraintUpper(fleet));
    if (solver.latenessRow() >= 0) {
      // The lateness row's +infinity upper bound adds nothing.
      std::vector<double> probe = duals;
      // Raising the dual by 1 would add an infinite term if the row's open upper side were used.
      // The objective has to stay the same instead.
      probe[static_cast<std::size_t>(solver.latenessRow())] += 1.0;
      if (solver.master.getConstraintUpper(solver.latenessRow()) == kInf) {
        EXPECT_NEAR(solver.dualObjective(probe), solver.dualObjective(duals), 1e-9);
      }
    }
    ++solved;
  }
  EXPECT_GE(solved, 4);
}

TEST(VrpColGenPricingTest, HeuristicPricingConvergesToTheMasterOverAllRoutes) {
  std::mt19937 rng(503);
  int converged = 0;
  for (int round = 0; round < 6; ++round) {
    VrpInstanceOptions o;
    o.nbCustomers = 5 + round % 3;
    o.nbTruckTypes = 1 + round % 2;
    o.trucksPerType = 3;
    o.capacitySlack = 2.0;
    const auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    const VrpRouteGroups groups = buildInitialRoutes(m, false);
    // The loop needs a feasible start, so instances without valid initial routes are passed over.
    if (groups.empty() || !vrp_instances::checkRoutes(*inst, groups).empty()) continue;

    VrpColGenSolver full(m, 1e-4, 0);
    // This master holds all routes from the start. Its optimum is the value that the column
    // generation below has to reach.
    full.pendingColumns = enumerateRoutes(m);
    full.addPendingColumns();
    full.master.Optimize();
    ASSERT_EQ(full.master.getStatus(), mipsolver::SolveStatus::Optimal) << inst->text();
    const double lpOverAll = full.master.getObjectiveValue();
    // At the optimum over every route nothing improves.
    const ColgenPricingInput atOptimum = full.buildPricingInput(masterDuals(full), true);
    // A result of 0 means that no improving route was found, and no column may be left pending
    // then.
    EXPECT_EQ(full.runPricingHeuristics(atOptimum, nullptr), 0) << inst->text();
    EXPECT_TRUE(full.pendingColumns.empty());

    VrpColGenSolver solver(m, 1e-4, 0);
    // The initial routes cover all customers, which makes the first restricted master feasible and
    // gives it duals to price with.
    for (std::uint32_t t = 0; t < groups.size(); ++t)
      for (const VrpRoute& route : groups[t])
        if (!route.empty()) solver.pendingColumns.push_back({static_cast<std::int32_t>(t), route, -kInf});
    solver.addPendingColumns();
    bool done = false;
    for (int iteration = 0; iteration < 200 && !done; ++iteration) {
      solver.master.Optimize();
      ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal) << inst->text();
      const std::vector<double> duals = masterDuals(solver);
      const ColgenPricingInput x = solver.buildPricingInput(duals, true);
      const std::int32_t r = solver.runPricingHeuristics(x, nullptr);
      // The loop goes on while columns are found, ends on 0 and treats 2 as a failure of the test.
      ASSERT_NE(r, 2);
      done = r == 0;
      std::vector<std::int32_t> perType(m.nbTruckTypes(), 0);
      for (const VrpColgenColumn& c : solver.pendingColumns) {
        // Each reported column is priced again through the master's rows. It must improve by more
        // than the gap limit; otherwise it could be added again and again without progress.
        EXPECT_LT(masterReducedCost(solver, c, duals), -solver.gapLimit + 1e-9) << inst->text();
        ++perType[static_cast<std::size_t>(c.truckType)];
      }
      for (const std::int32_t count : perType) EXPECT_LE(count, solver.maxColumnsPerTruckType);
      EXPECT_EQ(done, solver.pendingColumns.empty());
      solver.addPendingColumns();
    }
    ASSERT_TRUE(done) << inst->text();
    const double value = solver.master.getObjectiveValue();
    // The restricted master knows only a subset of the routes, so its minimum cannot fall below
    // the one over all routes.
    EXPECT_GE(value, lpOverAll - 1e-6 * std::max(1.0, lpOverAll)) << inst->text();
    // The one-directional labelings are not exact, but on such small
    // instances they reach the optimum within the gap limit per type.
    EXPECT_NEAR(value, lpOverAll, 1e-3 * std::max(1.0, lpOverAll)) << inst->text();
    ++converged;
  }
  EXPECT_GE(converged, 4);
}

TEST(VrpColGenPricingTest, CutTablesHoldTheCutsWithDualsAndPriceTheirRows) {
  std::mt19937 rng(510);
  VrpInstanceOptions o;
  o.nbCustomers = 6;
  o.capacitySlack = 3.0;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  // With three members, numerator 1 and denominator 2, a route through two of the members gets the
  // coefficient floor(2/2) = 1 and a route through one of them gets floor(1/2) = 0.
  RankOnePattern half;
  half.size = 3;
  half.rhs = 1;
  half.denominator = 2;
  half.numerators = {1, 0, 0};
  half.classVectors = {{0, 0, 0, 0, 0}};
  RankOnePattern thirds;
  thirds.size = 4;
  thirds.rhs = 1;
  thirds.denominator = 3;
  thirds.numerators = {2, 1, 0};
  thirds.classVectors = {{0, 1, 1, 1, 1}};
  const auto addCut = [&](const RankOnePattern& pattern, std::vector<std::uint32_t> members, bool withRow,
                          std::vector<std::unique_ptr<VrpColgenRankOneCut>>& list) {
    auto cut = std::make_unique<VrpColgenRankOneCut>();
    cut->pattern = &pattern;
    // Cut members are stored as vertices, not as customers, hence the shift by the two depot
    // vertices.
    for (const std::uint32_t c : members) cut->members.push_back(c + 2);
    cut->memory = PricingBitset(solver.nbVertices);
    // The memory covers all customer vertices, so the cut's state is never forgotten along a path.
    // The price of a path then equals the coefficient in the master; a smaller memory could give a
    // lower one.
    for (std::uint32_t v = 2; v < solver.nbVertices; ++v) cut->memory.set(v);
    if (withRow) {
      // The row index is read before the row is added, because new rows go to the end.
      cut->row = solver.master.constraintCount();
      solver.master.addConstraint(0, nullptr, nullptr, mipsolver::BoundKind::Upper, -kInf, 1);
    }
    list.push_back(std::move(cut));
  };
  addCut(thirds, {0, 1, 3, 5}, true, solver.rankOneCuts);
  addCut(thirds, {1, 2, 3, 4}, true, solver.rankOneCuts);
  addCut(thirds, {0, 2, 4, 5}, false, solver.rankOneCuts);  // not in the master yet
  addCut(half, {0, 2, 4}, true, solver.subsetRowCuts);
  addCut(half, {1, 3, 5}, true, solver.subsetRowCuts);
  // The vector is sized only now, after the cut rows exist; otherwise their duals would lie past
  // its end.
  std::vector<double> duals(static_cast<std::size_t>(solver.master.constraintCount()), 0.0);
  for (std::uint32_t c = 0; c < 6; ++c) duals[c] = 150.0 + 10.0 * c;
  const auto rowOf = [](const std::unique_ptr<VrpColgenRankOneCut>& cut) { return static_cast<std::size_t>(cut->row); };
  duals[rowOf(solver.rankOneCuts[0])] = -6.5;
  duals[rowOf(solver.rankOneCuts[1])] = -5e-7;  // too small to price
  duals[rowOf(solver.subsetRowCuts[0])] = -2.0;
  duals[rowOf(solver.subsetRowCuts[1])] = -11.0;
  const ColgenPricingInput input = solver.buildPricingInput(duals, true);
  // Of the three rank-one cuts only the first is priced: the second has a dual too close to 0 and
  // the third has no row. The penalty is the negated dual, so -6.5 becomes 6.5.
  ASSERT_EQ(input.cutTables.rankOneCuts.size(), 1u);
  EXPECT_EQ(input.cutTables.rankOneCuts[0], solver.rankOneCuts[0].get());
  EXPECT_EQ(input.cutTables.rankOnePenalties, std::vector<double>{6.5});
  ASSERT_EQ(input.cutTables.subsetRowCuts.size(), 2u);
  EXPECT_EQ(input.cutTables.subsetRowPenalties, (std::vector<double>{2.0, 11.0}));
  // With the cuts' rows in the master, pricing a route through the tables
  // gives its master reduced cost (the unpriced cut's dual is below 1e-6).
  std::size_t compared = 0;
  for (const VrpColgenColumn& route : enumerateRoutes(inst->model)) {
    const double viaTables = pathReducedCost(solver, input, route);
    if (viaTables == kInf) continue;
    EXPECT_NEAR(viaTables, masterReducedCost(solver, route, duals), 1e-5) << inst->text();
    ++compared;
  }
  EXPECT_GT(compared, 100u);
  // A positive dual enters with penalty 0.
  duals[rowOf(solver.subsetRowCuts[0])] = 4.0;
  // A dual of the wrong sign would reward routes for using the cut, so it is clamped to 0. The cut
  // keeps its place in the list, and the penalties still line up with the cuts.
  EXPECT_EQ(solver.buildCutTables(duals).subsetRowPenalties, (std::vector<double>{0.0, 11.0}));
}

TEST(VrpColGenPricingTest, SubgradientSubtractsTheBestRoutesAtTheTruckCounts) {
  std::mt19937 rng(511);
  VrpInstanceOptions o;
  o.nbCustomers = 5;
  o.nbTruckTypes = 2;
  o.trucksPerType = 3;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  solver.pendingColumns = enumerateRoutes(inst->model);
  solver.addPendingColumns();
  solver.master.Optimize();
  ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal);
  const std::vector<double> duals = masterDuals(solver);
  const std::vector<double> rhs = solver.rowRhsForDuals(duals);
  // No best route: the subgradient is the row bounds alone.
  const std::vector<VrpColgenColumn> none = {{0, {}, -kInf}, {1, {}, -kInf}};
  EXPECT_EQ(solver.subgradient(duals, none), rhs);
  // Type 0 with a best route, type 1 without.
  const VrpColgenColumn best{0, {1, 3}, -kInf};
  const std::vector<double> gamma = solver.subgradient(duals, {best, none[1]});
  // Variable 0 is the truck-count column of type 0. The subgradient assumes that this many trucks
  // all drive the type's best route.
  const double y = solver.master.getVariableValue(0);
  ASSERT_EQ(gamma.size(), rhs.size());
  // The best route visits customers 1 and 3, so just these two rows fall by y. The others keep
  // their right-hand side.
  for (std::uint32_t c = 0; c < 5; ++c)
    EXPECT_NEAR(gamma[c], rhs[c] - (c == 1 || c == 3 ? y : 0.0), 1e-12) << c;
  EXPECT_NEAR(gamma[static_cast<std::size_t>(solver.fleetRow())], rhs[static_cast<std::size_t>(solver.fleetRow())] - y, 1e-12);
  // The route and the truck column cancel in the link row of type 0.
  EXPECT_NEAR(gamma[static_cast<std::size_t>(solver.linkRow(0))], rhs[static_cast<std::size_t>(solver.linkRow(0))], 1e-12);
  EXPECT_NEAR(gamma[static_cast<std::size_t>(solver.countRow(0))], rhs[static_cast<std::size_t>(solver.countRow(0))] - y, 1e-12);
  // Type 1 has no best route, so its count row keeps the bound exactly.
  EXPECT_EQ(gamma[static_cast<std::size_t>(solver.countRow(1))], rhs[static_cast<std::size_t>(solver.countRow(1))]);
}

// The cheapest partition of the customers into routes of the list with at
// most the fleet's trucks per type and in all (+infinity when none): with
// every elementary route listed, the optimum of the routing model.
double bestPartitionCost(const VrpModel& m, const std::vector<VrpColgenColumn>& routes) {
  const std::uint32_t n = m.nbCustomers();
  const std::uint32_t types = m.nbTruckTypes();
  // The tables are indexed by customer sets as bit masks, so memory doubles with each customer.
  // This is meant for a handful of customers and needs n below 32.
  std::vector<std::vector<double>> best(types, std::vector<double>(1u << n, kInf));
  for (const VrpColgenColumn& r : routes) {
    std::uint32_t mask = 0;
    for (const std::uint32_t c : r.customers) mask |= 1u << c;
    const auto t = static_cast<std::uint32_t>(r.truckType);
    // Only the cheapest order of visits counts for a customer set; an entry of +infinity means no
    // listed route covers exactly that set.
    best[t][mask] = std::min(best[t][mask], m.routeCost(r.customers, t));
  }
  std::vector<std::uint32_t> usedOfType(types, 0);
  double answer = kInf;
  const std::function<void(std::uint32_t, std::uint32_t, double)> search = [&](std::uint32_t covered,
                                                                               std::uint32_t used, double cost) {
    // Costs are not negative, so a partial solution that is already as dear as the best one cannot
    // improve on it.
    if (cost >= answer) return;
    if (covered == (1u << n) - 1) {
      answer = cost;
      return;
    }
    // The next route must contain the lowest customer not yet covered. This gives each partition
    // one order of its routes instead of all their permutations.
    std::uint32_t first = 0;
    while ((covered >> first) & 1u) ++first;
    const std::uint32_t rest = ((1u << n) - 1) & ~covered;
    // Steps through the non-empty subsets of the remaining customers from large to small. With
    // rest = 101 in binary, the values are 101, 100 and 001.
    for (std::uint32_t sub = rest; sub != 0; sub = (sub - 1) & rest) {
      if (!((sub >> first) & 1u)) continue;
      for (std::uint32_t t = 0; t < types; ++t) {
        // Skips sets without a route of this type and respects both limits, the trucks of the type
        // and the fleet as a whole.
        if (best[t][sub] == kInf || usedOfType[t] >= m.truckTypes[t].nbTrucks || used >= m.nbTrucks()) continue;
        ++usedOfType[t];
        search(covered | sub, used + 1, cost + best[t][sub]);
        --usedOfType[t];
      }
    }
  };
  search(0, 0, 0.0);
  return answer;
}

// One setting of the bound test; stabilize 1 turns on the smoothing of the duals and 0 leaves it
// off.
struct LagrangianCase {
  std::int32_t stabilize;
  std::uint32_t nbTypes;
  bool timeWindows;
};

TEST(VrpColGenPricingTest, LagrangianBoundsStayBelowTheMasterAndTheOptimum) {
  std::mt19937 rng(512);
  const std::vector<LagrangianCase> cases = {{0, 1, false}, {1, 1, false}, {0, 2, false},
                                             {1, 2, false}, {0, 1, true},  {1, 1, true}};
  int checked = 0;
  // Each of the six settings runs twice on fresh instances, and at least 8 of the 12 rounds must
  // get past the check for a feasible start.
  for (std::size_t round = 0; round < 2 * cases.size(); ++round) {
    const LagrangianCase& lc = cases[round % cases.size()];
    VrpInstanceOptions o;
    o.nbCustomers = 5 + static_cast<std::uint32_t>(round % 3);
    o.nbTruckTypes = lc.nbTypes;
    o.trucksPerType = 3;
    o.timeWindows = lc.timeWindows;
    o.capacitySlack = 1.8;
    const auto inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    const VrpRouteGroups groups = buildInitialRoutes(m, false);
    if (groups.empty() || !vrp_instances::checkRoutes(*inst, groups).empty()) continue;
    const double optimum = bestPartitionCost(m, enumerateRoutes(m));
    ASSERT_LT(optimum, kInf) << inst->text();

    VrpColGenSolver solver(m, 1e-4, 0);
    for (std::uint32_t t = 0; t < groups.size(); ++t)
      for (const VrpRoute& route : groups[t])
        if (!route.empty()) solver.pendingColumns.push_back({static_cast<std::int32_t>(t), route, -kInf});
    solver.addPendingColumns();
    // Costs are not negative: 0 is a valid first bound at zero duals.
    solver.stabilize = lc.stabilize;
    // Smoothing starts from its regular factor; without it the factor is 0 and has to stay 0
    // through the run.
    solver.alpha = lc.stabilize == 1 ? VrpColGenSolver::kSmoothingStart : 0.0;
    // The center and the bound belong together: zero duals give the bound 0. The center needs one
    // entry per master row.
    solver.stabilityCenter.assign(static_cast<std::size_t>(solver.master.constraintCount()), 0.0);
    solver.lowerBound = 0;
    solver.startBoundModel();

    std::vector<double> bounds;
    std::vector<double> published = {solver.lowerBound};
    bool converged = false;
    for (int iteration = 0; iteration < 150 && !converged; ++iteration) {
      solver.master.Optimize();
      ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal) << inst->text();
      const std::vector<double> pi = masterDuals(solver);
      const bool smooth = solver.stabilize == 1 && solver.alpha > 0;
      const std::vector<double> used = smooth ? solver.smoothDuals(pi) : pi;
      ColgenPricingInput x = solver.buildPricingInput(used, true);
      // The second input holds the master's unsmoothed duals. It is passed along only while
      // smoothing, so that routes found at the smoothed duals can also be judged at the real ones.
      ColgenPricingInput w = solver.buildPricingInput(pi, true);
      const VrpColGenSolver::ExactPricingResult r = solver.runExactPricing(x, smooth ? &w : nullptr, used, pi);
      ASSERT_NE(r.outcome, VrpColGenSolver::ExactPricingOutcome::boundFailed) << inst->text();
      ASSERT_NE(r.outcome, VrpColGenSolver::ExactPricingOutcome::stopped);
      ASSERT_EQ(r.values.size(), m.nbTruckTypes());
      if (solver.stabilize == 0) {
        EXPECT_EQ(solver.alpha, 0.0);
      }
      if (r.outcome == VrpColGenSolver::ExactPricingOutcome::bounded) {
        // The optimum comes from the exhaustive partition search, so any published bound above it
        // would cut off the best solution.
        EXPECT_LE(r.bound, optimum + 1e-6 * std::max(1.0, optimum)) << inst->text();
        bounds.push_back(r.bound);
        published.push_back(solver.lowerBound);
        EXPECT_EQ(r.bound, solver.lowerBound);
      }
      // The run's convergence test: the bound meets the master's value.
      // (Columns whose reduced cost is negative only by the rounding of the
      // integer scaling may still be reported then.)
      const double zNow = solver.master.getObjectiveValue();
      // Column generation may stop once the lower bound reaches the value of the restricted
      // master, because that value is an upper bound on the master over all routes.
      if (r.outcome == VrpColGenSolver::ExactPricingOutcome::bounded &&
          solver.lowerBound >= zNow - 1e-6 * std::max(1.0, std::fabs(zNow))) {
        converged = true;
        break;
      }
      // Smoothed duals may yield no improving route although the master's own duals still would.
      // Smoothing must then be switched off; otherwise the next round would start from the same
      // master and could stall.
      if (solver.pendingColumns.empty() && r.outcome == VrpColGenSolver::ExactPricingOutcome::bounded) {
        // A smoothed round without columns prices the master's duals next.
        EXPECT_EQ(solver.alpha, 0.0);
        // Unsmoothed, no column means the master's duals are optimal.
        EXPECT_TRUE(smooth) << inst->text();
      }
      solver.addPendingColumns();
    }
    ASSERT_TRUE(converged) << inst->text();
    ASSERT_FALSE(bounds.empty());
    const double z = solver.master.getObjectiveValue();
    const double tol = 1e-6 * std::max(1.0, std::fabs(z));
    // The expected chain is bound <= master value <= optimum: the linear master relaxes the
    // routing problem, and each Lagrangian bound lies below the linear master.
    for (const double b : bounds) EXPECT_LE(b, z + tol) << inst->text();
    EXPECT_LE(z, optimum + tol) << inst->text();
    for (std::size_t k = 1; k < published.size(); ++k) EXPECT_GE(published[k], published[k - 1]) << inst->text();
    // At the converged duals no route improves, so the bound meets the master.
    EXPECT_GE(bounds.back(), z - 1e-3 * std::max(1.0, std::fabs(z))) << inst->text();
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

// One call of collectRoutes(): whether the true-dual input is passed, how many routes may be
// taken, and which candidates should come out.
struct CollectCase {
  bool withTrueInput;
  std::int32_t limit;
  std::vector<std::size_t> expectedRouteIndices;  // into the candidate list
};

TEST(VrpColGenPricingTest, CollectRoutesStopsAtTheThresholdOrScansForTheTrueDuals) {
  std::mt19937 rng(504);
  VrpInstanceOptions o;
  o.nbCustomers = 4;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  std::vector<double> duals(static_cast<std::size_t>(solver.master.constraintCount()), 0.0);
  // True duals large enough that every single-customer route improves.
  for (std::uint32_t c = 0; c < 4; ++c) duals[c] = 1e6;
  const ColgenPricingInput trueInput = solver.buildPricingInput(duals, true);
  // Reported reduced costs (sorted): two improving, then two that are not.
  const std::vector<RcspRoute> routes = {
      {{0, 2, 1}, -5.0}, {{0, 3, 1}, -1.0}, {{0, 4, 1}, 0.0}, {{0, 5, 1}, 3.0}};
  // Without the true input the scan ends at the first reported value that does not improve, which
  // is enough because the list is sorted. With it all four routes improve by about 1e6 and only
  // the limit stops the scan: 30 takes all four and 3 takes the first three.
  const std::vector<CollectCase> cases = {
      {false, 30, {0, 1}}, {false, 1, {0}}, {true, 30, {0, 1, 2, 3}}, {true, 3, {0, 1, 2}}};
  for (const CollectCase& c : cases) {
    solver.pendingColumns.clear();
    const bool added = solver.collectRoutes(routes, 0, c.limit, c.withTrueInput ? &trueInput : nullptr);
    EXPECT_EQ(added, !c.expectedRouteIndices.empty());
    ASSERT_EQ(solver.pendingColumns.size(), c.expectedRouteIndices.size());
    for (std::size_t k = 0; k < c.expectedRouteIndices.size(); ++k) {
      const std::vector<std::int32_t>& path = routes[c.expectedRouteIndices[k]].vertices;
      EXPECT_EQ(solver.pendingColumns[k].truckType, 0);
      // The path 0, v, 1 becomes a column with the single customer v - 2.
      EXPECT_EQ(solver.pendingColumns[k].customers, std::vector<std::uint32_t>{static_cast<std::uint32_t>(path[1] - 2)});
      EXPECT_EQ(solver.pendingColumns[k].bound, -kInf);
    }
  }
  // With true duals of 0 nothing beyond the reported improving routes helps.
  solver.pendingColumns.clear();
  // At zero duals a route's reduced cost is its plain cost, which is not negative, so the true
  // input adds nothing to the two routes reported as improving.
  const ColgenPricingInput zero = solver.buildPricingInput(std::vector<double>(duals.size(), 0.0), true);
  EXPECT_TRUE(solver.collectRoutes(routes, 0, 30, &zero));
  EXPECT_EQ(solver.pendingColumns.size(), 2u);
}

// A pricing input with one truck type over a complete graph of `n` vertices
// with the given entries (+infinity on the diagonal).
ColgenPricingInput denseInput(std::int32_t n, const std::function<double(std::int32_t, std::int32_t)>& entry) {
  ColgenPricingInput input;
  // The matrix starts out at +infinity and the loops skip the diagonal, so a vertex has no arc to
  // itself.
  input.matrices = ReducedCostMatrices(1, n, kInf);
  for (std::int32_t a = 0; a < n; ++a)
    for (std::int32_t b = 0; b < n; ++b)
      if (a != b) input.matrices.at(0, a, b) = entry(a, b);
  return input;
}

TEST(VrpColGenPricingTest, IntegerScaleMakesEntriesExactIntegersWithinTheRoundingLoss) {
  std::mt19937 rng(505);
  std::uniform_real_distribution<double> value(-300.0, 900.0);
  const std::int32_t n = 9;
  // The lambda ignores its arguments and draws a new value for each arc, so the matrix is random
  // but repeatable for the fixed seed.
  ColgenPricingInput input = denseInput(n, [&](std::int32_t, std::int32_t) { return value(rng); });
  input.cutTables.rankOnePenalties = {3.25, 0.0};
  input.cutTables.subsetRowPenalties = {7.5};
  input.latenessWeight = -2.0;
  // applyScale() changes the input in place, so the comparison needs a copy taken before it.
  const ColgenPricingInput original = input;
  const double s = input.integerScale(50.0);
  double largest = 1;
  for (const double v : original.matrices.matrix(0))
    if (v != kInf) largest = std::max(largest, std::fabs(v));
  // The numerator is 2^52, a size at which doubles still hold each integer exactly. The
  // denominator bounds what a path can add up to: the penalties plus the largest entry on n arcs,
  // and the weight 2 times a lateness of 50. The largest entry counts as at least 1.
  EXPECT_DOUBLE_EQ(s, 4503599627370496.0 / ((3.25 + 7.5 + largest) * n + 2.0 * 50.0));
  input.applyScale(s);
  for (std::int32_t a = 0; a < n; ++a)
    for (std::int32_t b = 0; b < n; ++b) {
      const double v = input.matrices.at(0, a, b);
      if (a == b) {
        EXPECT_EQ(v, kInf);
        continue;
      }
      ASSERT_TRUE(std::isfinite(v));
      EXPECT_EQ(v, std::floor(v));
      const double back = v / s;
      // Entries are rounded down after a nudge of 1e-6, so going back they may be at most 1e-6 / s
      // too high and less than 1 / s too low. The nudge keeps a product just below an integer from
      // losing a whole unit.
      EXPECT_LE(back, original.matrices.at(0, a, b) + 1e-6 / s + 1e-12);
      EXPECT_GE(back, original.matrices.at(0, a, b) - 1.0 / s - 1e-12);
    }
  EXPECT_EQ(input.cutTables.rankOnePenalties[1], 0.0);
  EXPECT_EQ(input.latenessWeight, std::floor(-2.0 * s + 1e-6));
  // Sums along a path of n arcs stay exact integers in doubles.
  double sum = 0;
  for (std::int32_t a = 0; a + 1 < n; ++a) sum += input.matrices.at(0, a, a + 1);
  EXPECT_EQ(sum, std::floor(sum));
  EXPECT_LT(std::fabs(sum), 4503599627370496.0);
}

// An input that must not be scaled: the value put on arc 2 to 3, the weight on lateness and the
// lateness limit that enters the scale.
struct UnscalableCase {
  const char* what;
  double hugeEntry;
  double latenessWeight;
  double maxLateness;
};

TEST(VrpColGenPricingTest, InputsNoScaleKeepsFiniteArePricedInDoubles) {
  const std::vector<UnscalableCase> cases = {
      {"1e300 cost", 1e300, 0.0, 0.0},
      {"1e308 cost overflows the scale's denominator", 1e308, 0.0, 0.0},
      {"weighted unbounded lateness", 5.0, -1.5, kInf},
      {"-infinity entry", -kInf, 0.0, 0.0},
  };
  const std::int32_t n = 6;
  for (const UnscalableCase& c : cases) {
    ColgenPricingInput input = denseInput(n, [](std::int32_t a, std::int32_t b) { return 1.0 + a - 0.5 * b; });
    input.matrices.at(0, 2, 3) = c.hugeEntry;
    input.latenessWeight = c.latenessWeight;
    const ColgenPricingInput original = input;
    const double s = input.integerScale(c.maxLateness);
    // A scale of 1 is the signal to leave the input alone. Rounding must be skipped too: the entry
    // from 0 to 1 is 0.5 and would otherwise become 0.
    EXPECT_EQ(s, 1.0) << c.what;
    input.applyScale(s);
    EXPECT_EQ(input.matrices.matrix(0), original.matrices.matrix(0)) << c.what;
    EXPECT_EQ(input.latenessWeight, c.latenessWeight) << c.what;
    for (const double v : input.matrices.matrix(0)) EXPECT_FALSE(std::isnan(v)) << c.what;
  }
}

TEST(VrpColGenPricingTest, HugeCostStillPricesTheCheapestRoute) {
  // One arc costs 1e300: scaling would flatten every other entry to 0 or
  // -1, so the input stays in doubles and the labeling still finds the
  // cheapest route of the brute force.
  std::mt19937 rng(506);
  VrpInstanceOptions o;
  o.nbCustomers = 5;
  o.capacitySlack = 3.0;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  std::vector<double> duals(static_cast<std::size_t>(solver.master.constraintCount()), 0.0);
  for (std::uint32_t c = 0; c < 5; ++c) duals[c] = 400.0 + 37.0 * c;
  ColgenPricingInput x = solver.buildPricingInput(duals, true);
  // Vertices 2 and 3 are customers 0 and 1, so only routes that visit 1 directly after 0 become
  // useless.
  x.matrices.at(0, 2, 3) = 1e300;
  const ColgenPricingInput reference = x;
  const double s = x.integerScale(solver.maxLateness);
  EXPECT_EQ(s, 1.0);
  x.applyScale(s);
  double best = kInf;
  for (const VrpColgenColumn& route : enumerateRoutes(inst->model))
    best = std::min(best, pathReducedCost(solver, reference, route));
  // The customer duals have to leave a clearly improving route; otherwise the labeling would
  // rightly find nothing and the comparison would be empty.
  ASSERT_LT(best, -1e-4);
  ASSERT_EQ(solver.runPricingHeuristics(x, nullptr), 1) << inst->text();
  double found = kInf;
  for (const VrpColgenColumn& c : solver.pendingColumns) {
    const double rc = pathReducedCost(solver, reference, c);
    EXPECT_TRUE(std::isfinite(rc));
    found = std::min(found, rc);
  }
  // The found routes are priced again with the unchanged copy, so the check does not depend on the
  // value the labeling worked with.
  EXPECT_NEAR(found, best, 1e-6) << inst->text();
}

TEST(VrpColGenPricingTest, SmoothingMovesBetweenCenterAndMasterDuals) {
  std::mt19937 rng(507);
  VrpInstanceOptions o;
  o.nbCustomers = 4;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  const std::size_t rows = static_cast<std::size_t>(solver.master.constraintCount());
  std::vector<double> pi(rows), center(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    pi[i] = 10.0 * static_cast<double>(i);
    center[i] = -4.0;
  }
  solver.stabilityCenter = center;
  solver.alpha = 0.75;
  const std::vector<double> sigma = solver.smoothDuals(pi);
  ASSERT_EQ(sigma.size(), rows);
  // The factor weighs the center and the rest goes to the master's duals. In row 2 that is 0.75 *
  // -4 + 0.25 * 20 = 2.
  for (std::size_t i = 0; i < rows; ++i) EXPECT_DOUBLE_EQ(sigma[i], 0.75 * -4.0 + 0.25 * pi[i]);
  solver.alpha = 0;
  // Without smoothing the duals come back exactly, not merely close, so the comparison is for
  // equality.
  EXPECT_EQ(solver.smoothDuals(pi), pi);

  struct AlphaCase {
    double alpha;
    double gammaSign;  // +1: the subgradient points from the center to pi
    bool emptyGamma;
    double expected;
  };
  // A subgradient pointing from the center to the master's duals lowers the factor by 0.1 but not
  // below 0: 0.9 becomes 0.8 and 0.05 becomes 0. Otherwise a tenth of the distance to 1 is added:
  // 0.9 becomes 0.91. An empty subgradient counts as the second case, so 0.5 becomes 0.55.
  const std::vector<AlphaCase> cases = {
      {0.9, 1.0, false, 0.8}, {0.05, 1.0, false, 0.0}, {0.9, -1.0, false, 0.91}, {0.5, 0.0, true, 0.55}};
  for (const AlphaCase& c : cases) {
    solver.stabilityCenter = center;
    solver.alpha = c.alpha;
    std::vector<double> gamma;
    if (!c.emptyGamma)
      for (std::size_t i = 0; i < rows; ++i) gamma.push_back(c.gammaSign * (pi[i] - center[i]));
    solver.adaptSmoothing(pi, gamma);
    EXPECT_NEAR(solver.alpha, c.expected, 1e-12) << c.alpha << " " << c.gammaSign;
  }
}

TEST(VrpColGenPricingTest, PublishedBoundNeverDecreasesAndCenterFollowsEveryResult) {
  std::mt19937 rng(508);
  VrpInstanceOptions o;
  o.nbCustomers = 4;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  const std::size_t rows = static_cast<std::size_t>(solver.master.constraintCount());
  // Bounds of successive pricings under smoothing go up and down.
  const std::vector<double> bounds = {-kInf, 12.0, 15.5, 9.0, 15.5, 14.0, 21.0, -3.0};
  std::vector<double> published;
  for (std::size_t k = 0; k < bounds.size(); ++k) {
    // The result is deliberately one entry shorter than the number of rows. The center must still
    // have full length, with 0 in the last place.
    const std::vector<double> resultDuals(rows - 1, static_cast<double>(k));
    // The bound and the center follow different rules: after 12.0 and 15.5 the value 9.0 leaves
    // the bound at 15.5, yet the center moves to the duals that came with 9.0.
    published.push_back(solver.recordBound(bounds[k], resultDuals));
    EXPECT_EQ(published.back(), solver.lowerBound);
    ASSERT_EQ(solver.stabilityCenter.size(), rows);
    EXPECT_EQ(solver.stabilityCenter.front(), static_cast<double>(k));
    EXPECT_EQ(solver.stabilityCenter.back(), 0.0);
  }
  for (std::size_t k = 1; k < published.size(); ++k) EXPECT_GE(published[k], published[k - 1]);
  EXPECT_EQ(published.back(), 21.0);
}

TEST(VrpColGenPricingTest, ColumnBoundsRiseToMasterValuePlusReducedCost) {
  std::mt19937 rng(509);
  VrpInstanceOptions o;
  o.nbCustomers = 5;
  o.trucksPerType = 3;
  const auto inst = makeVrpInstance(o, rng);
  VrpColGenSolver solver(inst->model, 1e-4, 0);
  solver.pendingColumns = enumerateRoutes(inst->model);
  solver.addPendingColumns();
  solver.master.Optimize();
  ASSERT_EQ(solver.master.getStatus(), mipsolver::SolveStatus::Optimal);
  const double z = solver.master.getObjectiveValue();
  solver.columns[1]->bound = 1e9;  // a better bound known already stays
  // The argument is the first column to update, so column 0 keeps -infinity. A bound is only ever
  // raised, which is why the 1e9 in column 1 survives.
  solver.updateColumnBounds(1);
  EXPECT_EQ(solver.columns[0]->bound, -kInf);
  EXPECT_EQ(solver.columns[1]->bound, 1e9);
  const std::vector<double> duals = masterDuals(solver);
  for (std::uint32_t p = 2; p < solver.columns.size(); ++p) {
    const double rc = masterReducedCost(solver, *solver.columns[p], duals);
    // A solution that uses the route costs at least the master value plus the route's reduced
    // cost. At the optimum over all routes no reduced cost is negative, so no bound falls below
    // the master value.
    EXPECT_NEAR(solver.columns[p]->bound, z + rc, 1e-6 * std::max(1.0, std::fabs(z)));
    EXPECT_GE(solver.columns[p]->bound, z - 1e-6);
  }
}

}  // namespace colgen_pricing_test
}  // namespace vorlan
