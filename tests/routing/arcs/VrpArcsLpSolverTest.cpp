#include "routing/arcs/VrpArcsLpSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "routing/arcs/ArcLpTestSupport.h"
#include "routing/arcs/VrpCuts.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_arcs_lp_solver_test {

using namespace arc_lp_test_support;
using mipsolver::BoundKind;

// A bounder that records the solutions handed to it and stops on request:
// once `stopAtTick` ticks have passed (0: never).
class TestHost final : public VrpArcsLpHost {
public:
  bool isStopped() const override { return stopped; }
  void tick() override {
    ++ticks;
    if (stopAtTick != 0 && ticks >= stopAtTick) stopped = true;
  }
  void newSolution(const VrpSolution& solution) override { solutions.push_back(solution); }
  // Stops at the next tick.
  void stopSoon() { stopAtTick = ticks + 1; }

  bool stopped = false;
  std::uint64_t ticks = 0;
  std::uint64_t stopAtTick = 0;
  std::vector<VrpSolution> solutions;
};

struct Instance {
  std::unique_ptr<TableModel> table;
  std::string kind;
};

// A CVRP on symmetric distances with two or three trucks and capacities
// that bind, or a single-truck tour on asymmetric costs.
Instance randomInstance(std::uint32_t n, bool tour, std::mt19937& rng) {
  std::vector<double> demands(n);
  std::uniform_int_distribution<int> demand(1, 9);
  double total = 0;
  for (double& d : demands) total += d = demand(rng);
  if (tour) return {std::make_unique<TableModel>(n, randomCosts(n, false, rng), demands, total, 1), "tour"};
  const std::uint32_t trucks = 2 + static_cast<std::uint32_t>(rng() % 2);
  const double largest = *std::max_element(demands.begin(), demands.end());
  const double capacity = std::max(largest, std::ceil(1.25 * total / trucks));
  return {std::make_unique<TableModel>(n, randomCosts(n, true, rng), demands, capacity, trucks), "cvrp"};
}

// Solves and prices until no arc is proposed; returns the last pricing
// bound and checks each one against `ceiling`. An LP infeasible for lack of
// arcs gives no bound and proposes the arcs its infeasibility proof misses.
double solveToCompletion(VrpArcsLpSolver& lp, double ceiling, const std::string& context) {
  double bound = -kInf;
  for (int round = 0; round < 500; ++round) {
    EXPECT_EQ(lp.solve(), VrpLpSolveResult::Solved) << context;
    if (!lp.isOptimal()) {
      EXPECT_EQ(lp.status(), mipsolver::SolveStatus::Infeasible) << context;
      bound = lp.pricingBound();
      if (bound == kInf) return bound;
      EXPECT_EQ(bound, -kInf) << context;
      if (lp.arcsToAdd().empty()) {
        ADD_FAILURE() << "an infeasible LP proposes no arc\n" << context;
        return bound;
      }
      for (const VrpArc& a : lp.arcsToAdd()) lp.addColumn(lp.arcIndex(a.tail, a.head), true);
      continue;
    }
    bound = lp.pricingBound();
    EXPECT_LE(bound, ceiling + 1e-7) << "round " << round << "\n" << context;
    EXPECT_LE(bound, lp.objectiveValue() + 1e-9) << context;
    if (lp.arcsToAdd().empty()) return bound;
    for (const VrpArc& a : lp.arcsToAdd()) lp.addColumn(lp.arcIndex(a.tail, a.head), true);
  }
  ADD_FAILURE() << "pricing did not converge\n" << context;
  return bound;
}

// Every rounded capacity cut x(delta-(S)) >= ceil(d(S) / Q) over the
// customer subsets S; valid for every route set.
std::vector<std::unique_ptr<VrpCut>> capacityCuts(const TableModel& m) {
  std::vector<std::unique_ptr<VrpCut>> cuts;
  for (std::uint32_t s = 1; s < (1u << m.n); ++s) {
    std::vector<std::uint32_t> nodes;
    double load = 0;
    for (std::uint32_t c = 0; c < m.n; ++c)
      if (s & (1u << c)) {
        nodes.push_back(c);
        load += m.demands[c];
      }
    const double need = std::max(1.0, std::ceil(load / m.capacity - 1e-9));
    cuts.push_back(std::make_unique<VrpCapacityCut>(m.model, VrpCutOrigin::Capacity, nodes, need));
  }
  return cuts;
}

// The same LP written out in full: a column per arc of the graph (cost of
// truck type 0, bounds [0, 1]), the degree rows, and per cut the number of
// times each arc enters its sets, computed here from the sets themselves.
struct CutSpec {
  std::vector<std::vector<std::uint32_t>> sets;  // node sets (n stands for the depot); empty for arc lists
  std::vector<VrpArc> arcs;                      // arc list of a cover cut
  double lower = 0;
  double upper = kInf;
};

double independentLp(const TableModel& m, std::uint32_t depotUpper, const std::vector<CutSpec>& cuts,
                     mipsolver::SolveStatus* status) {
  const std::uint32_t n = m.n;
  const std::uint32_t N = n + 1;
  mipsolver::MipSolver lp;
  std::vector<std::int32_t> column(N * N, -1);
  std::int32_t count = 0;
  for (std::uint32_t i = 0; i < N; ++i)
    for (std::uint32_t j = 0; j < N; ++j) {
      if (i == j) continue;
      lp.addVariables(1);
      lp.setObjectiveCoefficient(count, m.arcCost(i, j));
      lp.setVariableKind(count, BoundKind::Ranged);
      lp.setVariableLower(count, 0.0);
      lp.setVariableUpper(count, 1.0);
      column[i * N + j] = count++;
    }
  const auto addRow = [&](const std::vector<double>& coefficient, double lower, double upper) {
    std::vector<std::int32_t> cols;
    std::vector<double> vals;
    for (std::size_t a = 0; a < coefficient.size(); ++a)
      if (coefficient[a] != 0) {
        cols.push_back(column[a]);
        vals.push_back(coefficient[a]);
      }
    lp.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), vals.data(), BoundKind::Ranged, lower, upper);
  };
  for (std::uint32_t v = 0; v < N; ++v)
    for (const bool outgoing : {true, false}) {
      std::vector<double> row(N * N, 0.0);
      for (std::uint32_t w = 0; w < N; ++w)
        if (w != v) row[outgoing ? v * N + w : w * N + v] = 1;
      const double lower = v == n ? m.model.minNbTrucks() : 1.0;
      addRow(row, lower, v == n ? depotUpper : 1.0);
    }
  for (const CutSpec& cut : cuts) {
    std::vector<double> row(N * N, 0.0);
    for (const VrpArc& a : cut.arcs) row[a.tail * N + a.head] += 1;
    for (const auto& set : cut.sets) {
      std::vector<bool> in(N, false);
      for (const std::uint32_t v : set) in[v] = true;
      for (std::uint32_t i = 0; i < N; ++i)
        for (std::uint32_t j = 0; j < N; ++j)
          if (i != j && !in[i] && in[j]) row[i * N + j] += 1;
    }
    addRow(row, cut.lower, cut.upper);
  }
  lp.setIntParameter(mipsolver::kParamPresolve, 0);
  lp.Optimize();
  *status = lp.getStatus();
  return lp.getObjectiveValue();
}

std::unique_ptr<VrpCut> cutOf(const TableModel& m, const CutSpec& spec) {
  if (!spec.arcs.empty()) return std::make_unique<VrpCoverCut>(VrpCutOrigin::Integrity, spec.arcs);
  if (spec.sets.size() == 1)
    return std::make_unique<VrpCapacityCut>(m.model, VrpCutOrigin::Capacity, spec.sets[0], spec.lower);
  std::vector<VrpNodeSet> sets;
  for (const auto& nodes : spec.sets) {
    VrpNodeSet s(m.n);
    for (const std::uint32_t v : nodes) s.add(v);
    sets.push_back(s);
  }
  return std::make_unique<VrpCombCut>(m.model, std::move(sets), spec.lower);
}

// ---------------------------------------------------------------------------
// The first graph.

TEST(VrpArcsLpSolverTest, FirstGraphTakesTheCheapestLayersOfEachNodeInNodeOrder) {
  // 80 customers: K = 5000 / 80 = 62 arcs per node out of 80; integer
  // costs 1 .. 10 leave many ties in the last layer.
  std::mt19937 rng(11);
  const std::uint32_t n = 80;
  const std::uint32_t N = n + 1;
  std::vector<double> cost(N * N, 0.0);
  std::uniform_int_distribution<int> value(1, 10);
  for (std::uint32_t i = 0; i < N; ++i)
    for (std::uint32_t j = 0; j < N; ++j)
      if (i != j) cost[i * N + j] = value(rng);
  TableModel m(n, cost, std::vector<double>(n, 1.0), n, 4);
  TestHost host;
  VrpArcsLpSolver lp(host, m.model);
  std::set<std::pair<std::uint32_t, std::uint32_t>> initial;
  for (const VrpArcEntry& arc : lp.arcs())
    if (arc.inInitialSolution) initial.emplace(arc.tail, arc.head);
  EXPECT_FALSE(initial.empty());
  for (std::uint32_t i = 0; i < N; ++i) {
    // The 62 first heads by (cost, head).
    std::vector<std::uint32_t> heads;
    for (std::uint32_t j = 0; j < N; ++j)
      if (j != i) heads.push_back(j);
    std::stable_sort(heads.begin(), heads.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return cost[i * N + a] < cost[i * N + b]; });
    const std::set<std::uint32_t> expected(heads.begin(), heads.begin() + 62);
    for (std::uint32_t j = 0; j < N; ++j) {
      if (j == i) continue;
      const bool wanted = expected.count(j) > 0 || initial.count({i, j}) > 0;
      EXPECT_EQ(lp.arc(i, j).inLp, wanted) << "arc (" << i << ", " << j << ") cost " << cost[i * N + j];
    }
  }
  EXPECT_EQ(lp.lp().variableCount(), lp.columnCount());
  EXPECT_EQ(lp.lp().constraintCount(), static_cast<std::int32_t>(2 * N));
}

TEST(VrpArcsLpSolverTest, SmallGraphStartsCompleteAndPricesNothing) {
  std::mt19937 rng(3);
  Instance inst = randomInstance(8, false, rng);
  TestHost host;
  VrpArcsLpSolver lp(host, inst.table->model);
  EXPECT_EQ(static_cast<std::size_t>(lp.columnCount()), lp.arcs().size());
  ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
  ASSERT_TRUE(lp.isOptimal());
  const double bound = lp.pricingBound();
  EXPECT_NEAR(bound, lp.objectiveValue(), 1e-9);
  EXPECT_LE(bound, lp.objectiveValue());
  EXPECT_TRUE(lp.arcsToAdd().empty());
}

TEST(VrpArcsLpSolverTest, HeuristicSolutionIsReportedWhenTheModelAcceptsIt) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 6; ++trial) {
    Instance inst = randomInstance(7, trial % 2 == 0, rng);
    TestHost host;
    VrpArcsLpSolver lp(host, inst.table->model);
    // The heuristic may open more routes than there are trucks; the degree
    // rows then admit them, and no solution is reported.
    const bool fits = lp.degreeTruckCount() == inst.table->model.nbTrucks();
    ASSERT_EQ(host.solutions.size(), fits ? 1u : 0u) << inst.table->text();
    if (!fits) continue;
    const VrpSolution& s = host.solutions[0];
    EXPECT_TRUE(inst.table->model.isFeasible(s));
    // Exactly the arcs of its routes are marked as initial, and they are columns.
    std::set<std::pair<std::uint32_t, std::uint32_t>> arcs;
    for (const VrpRoute& r : s.routes[0]) {
      std::uint32_t previous = 7;
      for (std::size_t k = 0; k <= r.size(); ++k) {
        const std::uint32_t next = k < r.size() ? r[k] : 7;
        arcs.emplace(previous, next);
        previous = next;
      }
    }
    for (const VrpArcEntry& arc : lp.arcs()) {
      EXPECT_EQ(arc.inInitialSolution, arcs.count({arc.tail, arc.head}) > 0);
      if (arc.inInitialSolution) {
        EXPECT_TRUE(arc.inLp);
      }
    }
  }
}

TEST(VrpArcsLpSolverTest, LateTimeModeRoutesFallBackToThePlainOnesAfterEnteringTheLp) {
  // Three customers whose windows keep them on routes of their own, two
  // trucks: the time mode needs three routes, one more than there are
  // trucks, so the plain routes are taken after the time mode's arcs.
  const std::uint32_t n = 3;
  std::vector<double> cost(16, 5.0);
  for (std::uint32_t i = 0; i < 4; ++i) cost[i * 4 + i] = 0;
  TableModel m(n, cost, std::vector<double>(n, 1.0), 10, 2);
  m.model.hasTimeWindows_ = true;
  m.model.noLatenessMode = true;
  m.model.travelMatrix = m.matrix.data();
  m.model.depotTravelTimes = m.out.data();
  m.model.returnTravelTimes = m.in.data();
  m.model.horizon = 1000;
  for (TimeWindow& w : m.model.timeWindows) w = TimeWindow{5, 15, 8};
  const VrpRouteGroups timed = buildInitialRoutes(m.model, true);
  ASSERT_FALSE(timed.empty());
  std::size_t timedRoutes = 0;
  for (const VrpRoute& r : timed[0]) timedRoutes += r.empty() ? 0 : 1;
  ASSERT_GT(timedRoutes, 2u) << "the time mode was expected to need a third truck";

  TestHost host;
  VrpArcsLpSolver lp(host, m.model, VrpArcsLpOptions{1});
  // The time mode's arcs (its first two routes) are columns, not marked as
  // the initial solution unless the plain routes use them too.
  std::size_t taken = 0;
  for (const VrpRoute& r : timed[0]) {
    if (r.empty() || taken++ == 2) continue;
    std::uint32_t previous = n;
    for (std::size_t k = 0; k <= r.size(); ++k) {
      const std::uint32_t next = k < r.size() ? r[k] : n;
      EXPECT_TRUE(lp.arc(previous, next).inLp) << previous << " -> " << next;
      previous = next;
    }
  }
  const VrpRouteGroups plain = buildInitialRoutes(m.model, false);
  ASSERT_FALSE(plain.empty());
  std::set<std::pair<std::uint32_t, std::uint32_t>> plainArcs;
  std::uint32_t plainRoutes = 0;
  for (const VrpRoute& r : plain[0]) {
    if (r.empty()) continue;
    ++plainRoutes;
    std::uint32_t previous = n;
    for (std::size_t k = 0; k <= r.size(); ++k) {
      const std::uint32_t next = k < r.size() ? r[k] : n;
      plainArcs.emplace(previous, next);
      previous = next;
    }
  }
  for (const VrpArcEntry& arc : lp.arcs())
    EXPECT_EQ(arc.inInitialSolution, plainArcs.count({arc.tail, arc.head}) > 0) << arc.tail << " -> " << arc.head;
  EXPECT_EQ(lp.degreeTruckCount(), std::max(2u, plainRoutes));
  for (const VrpSolution& s : host.solutions) EXPECT_TRUE(m.model.isFeasible(s));
}

// ---------------------------------------------------------------------------
// Bounds against the brute-force optimum and an independent LP.

TEST(VrpArcsLpSolverTest, BoundsNeverExceedTheBruteForceOptimum) {
  std::mt19937 rng(29);
  for (std::uint32_t n = 6; n <= 8; ++n)
    for (const bool tour : {false, true}) {
      Instance inst = randomInstance(n, tour, rng);
      const TableModel& m = *inst.table;
      const RouteSetEnumeration all(m);
      ASSERT_LT(all.optimum(), kInf) << m.text();
      const std::string context = inst.kind + "\n" + m.text();
      for (const std::uint32_t perNode : {1u, 3u, 0u}) {
        TestHost host;
        VrpArcsLpSolver lp(host, m.model, VrpArcsLpOptions{perNode});
        const double degreeBound = solveToCompletion(lp, all.optimum(), context);
        EXPECT_LE(degreeBound, all.optimum() + 1e-7) << context;
        const auto cuts = capacityCuts(m);
        for (const auto& cut : cuts) lp.addCutRow(*cut);
        const double cutBound = solveToCompletion(lp, all.optimum(), context);
        EXPECT_LE(cutBound, all.optimum() + 1e-7) << context;
        EXPECT_GE(cutBound, degreeBound - 1e-7) << context;
        EXPECT_LE(lp.safeBound(), all.optimum() + 1e-7) << context;
        if (!tour && lp.degreeTruckCount() == m.model.nbTrucks()) {
          // The symmetric two-index relaxation with the same rounded cuts is
          // never stronger than the directed one.
          EXPECT_GE(cutBound, cvrp_oracles::twoIndexLpBound(m.model, true) - 1e-6) << context;
        }
      }
    }
}

TEST(VrpArcsLpSolverTest, PricedLpWithCutsEqualsTheLpWrittenInFull) {
  std::mt19937 rng(41);
  for (int trial = 0; trial < 6; ++trial) {
    const std::uint32_t n = 6 + static_cast<std::uint32_t>(trial % 3);
    Instance inst = randomInstance(n, trial % 2 == 1, rng);
    const TableModel& m = *inst.table;
    TestHost host;
    VrpArcsLpSolver lp(host, m.model, VrpArcsLpOptions{2});
    ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
    std::vector<CutSpec> specs;
    // Capacity cuts over random sets, 2-cycle covers, and a comb whose
    // teeth overlap the handle (arcs entering both count twice). The comb's
    // bound is its value at the heuristic solution, whose arcs are columns:
    // the LP stays feasible and the comb binds where the first point falls
    // below it.
    for (int k = 0; k < 6; ++k) {
      std::vector<std::uint32_t> nodes;
      for (std::uint32_t c = 0; c < n; ++c)
        if (rng() % 2 == 0) nodes.push_back(c);
      if (nodes.empty()) nodes.push_back(0);
      double load = 0;
      for (const std::uint32_t c : nodes) load += m.demands[c];
      specs.push_back(CutSpec{{nodes}, {}, std::max(1.0, std::ceil(load / m.capacity)), kInf});
    }
    for (std::uint32_t c = 0; c + 1 < n; c += 2) specs.push_back(CutSpec{{}, {{c, c + 1}, {c + 1, c}}, 0, 1});
    CutSpec comb{{{0, 1, 2}, {0, 3}, {1, 4}, {2, 5}}, {}, 0, kInf};
    std::vector<std::unique_ptr<VrpCut>> cuts;
    for (const CutSpec& spec : specs) cuts.push_back(cutOf(m, spec));
    const std::unique_ptr<VrpCut> probe = cutOf(m, comb);
    comb.lower = probe->evaluate([&](VrpArc a) { return lp.arc(a.tail, a.head).inInitialSolution ? 1.0 : 0.0; });
    specs.push_back(comb);
    cuts.push_back(cutOf(m, comb));
    for (const auto& cut : cuts) lp.addCutRow(*cut);

    const std::string context = inst.kind + "\n" + m.text();
    mipsolver::SolveStatus status{};
    const double expected = independentLp(m, lp.degreeTruckCount(), specs, &status);
    ASSERT_EQ(status, mipsolver::SolveStatus::Optimal) << context;
    const double priced = solveToCompletion(lp, expected, context);
    EXPECT_NEAR(lp.objectiveValue(), expected, 1e-7) << context;
    EXPECT_NEAR(priced, expected, 1e-7) << context;
  }
}

TEST(VrpArcsLpSolverTest, ArcEnteringTwoSetsOfACombHasCoefficientTwo) {
  std::mt19937 rng(2);
  Instance inst = randomInstance(6, false, rng);
  const TableModel& m = *inst.table;
  TestHost host;
  VrpArcsLpSolver lp(host, m.model, VrpArcsLpOptions{1});
  std::vector<VrpNodeSet> sets;
  for (const std::vector<std::uint32_t>& nodes : {std::vector<std::uint32_t>{0, 1, 2}, {0, 3}, {1, 4}, {2, 5}}) {
    VrpNodeSet s(6);
    for (const std::uint32_t v : nodes) s.add(v);
    sets.push_back(s);
  }
  const VrpCombCut comb(m.model, sets, 3);
  lp.ensureArc(4, 0);  // enters the handle and the first tooth
  const std::int32_t row = lp.addCutRow(comb);
  EXPECT_EQ(lp.lp().getCoefficient(row, lp.arc(4, 0).column), std::optional<double>(2.0));
  // An arc into customer 1 from outside the handle and its tooth {1, 4},
  // added after the row: it enters the row through the cut's coefficient.
  std::uint32_t later = 0;
  for (const std::uint32_t tail : {3u, 5u, 6u})
    if (!lp.arc(tail, 1).inLp) later = tail;
  ASSERT_NE(later, 0u) << "every candidate arc is already a column";
  lp.ensureArc(later, 1);
  EXPECT_EQ(lp.lp().getCoefficient(row, lp.arc(later, 1).column), std::optional<double>(2.0));
  const VrpCutRow& cutRow = lp.cutRows().back();
  EXPECT_EQ(cutRow.row, row);
  EXPECT_EQ(cutRow.cut, &comb);
}

// ---------------------------------------------------------------------------
// Reduced-cost fixing.

TEST(VrpArcsLpSolverTest, ReducedCostFixingKeepsEveryArcOfEveryOptimalSolution) {
  std::mt19937 rng(57);
  std::size_t removedInAll = 0;
  for (int trial = 0; trial < 8; ++trial) {
    const std::uint32_t n = 6 + static_cast<std::uint32_t>(trial % 3);
    Instance inst = randomInstance(n, trial % 2 == 1, rng);
    const TableModel& m = *inst.table;
    const RouteSetEnumeration all(m);
    const std::string context = inst.kind + "\n" + m.text();
    for (const bool perturbed : {false, true}) {
      TestHost host;
      VrpArcsLpSolver lp(host, m.model, VrpArcsLpOptions{2});
      const auto cuts = capacityCuts(m);
      for (const auto& cut : cuts) lp.addCutRow(*cut);
      solveToCompletion(lp, all.optimum(), context);
      std::vector<VrpArc> removed;
      if (perturbed) {
        // Any multipliers give a valid bound: the LP's duals with noise.
        std::vector<double> y = lp.rowDuals();
        std::uniform_real_distribution<double> noise(-0.5, 0.5);
        for (double& v : y) v += noise(rng);
        EXPECT_LE(lp.lagrangianBound(y, true), all.optimum()) << context;
        EXPECT_LE(lp.lagrangianBound(y, false), all.optimum()) << context;
        removed = lp.fixArcsByReducedCost(y, all.optimum(), 0.0);
      } else {
        removed = lp.fixArcsByReducedCost(all.optimum(), 1e-9);
      }
      for (const VrpArc& a : removed) {
        EXPECT_FALSE(all.optimalArc(a.tail, a.head)) << "(" << a.tail << ", " << a.head << ")\n" << context;
        EXPECT_TRUE(lp.arc(a.tail, a.head).forbidden);
        if (lp.arc(a.tail, a.head).inLp) {
          EXPECT_TRUE(lp.isFixedTo(lp.arcIndex(a.tail, a.head), 0.0));
        }
      }
      removedInAll += removed.size();
      // The LP without the removed arcs still holds the optimum.
      EXPECT_EQ(lp.solve(), VrpLpSolveResult::Solved);
      EXPECT_LE(solveToCompletion(lp, all.optimum(), context), all.optimum() + 1e-7) << context;
    }
  }
  EXPECT_GT(removedInAll, 0u);  // the oracle saw removals to judge
}

// The customers lie on a ring served by one truck: depot -> 0 -> 1 -> ... ->
// n-1 -> depot costs 1 per arc, every other arc 50. The degree rows alone
// are integral at the ring, which is the optimum.
std::unique_ptr<TableModel> ringModel(std::uint32_t n) {
  const std::uint32_t N = n + 1;
  std::vector<double> cost(N * N, 50.0);
  for (std::uint32_t i = 0; i < N; ++i) cost[i * N + i] = 0;
  for (std::uint32_t i = 0; i + 1 < n; ++i) cost[i * N + i + 1] = 1;
  cost[n * N + 0] = 1;
  cost[(n - 1) * N + n] = 1;
  return std::make_unique<TableModel>(n, cost, std::vector<double>(n, 1.0), n, 1);
}

TEST(VrpArcsLpSolverTest, ObjectiveClaimedAboveTheLpValueFixesNoArcOfTheOptimum) {
  const std::uint32_t n = 6;
  const auto ring = ringModel(n);
  TestHost host;
  VrpArcsLpSolver lp(host, ring->model);
  ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
  ASSERT_TRUE(lp.isIntegral());
  const double optimum = n + 1;
  ASSERT_NEAR(lp.objectiveValue(), optimum, 1e-9);
  std::vector<VrpArc> ringArcs{{n, 0}, {n - 1, n}};
  for (std::uint32_t i = 0; i + 1 < n; ++i) ringArcs.push_back({i, i + 1});

  // Multipliers whose row part claims an objective 1e-7 above the LP value:
  // one customer's equality row priced 1e-7 higher.
  std::vector<double> y = lp.rowDuals();
  y[static_cast<std::size_t>(lp.outDegreeRow(0))] += 1e-7;
  // A rule reading that claimed objective plus the arcs' reduced costs
  // would find some ring arc above the incumbent.
  bool naiveWouldRemove = false;
  for (const VrpArc& a : ringArcs) {
    const double d = lp.lp().getReducedCost(lp.arc(a.tail, a.head).column) - (a.tail == 0 ? 1e-7 : 0.0);
    naiveWouldRemove = naiveWouldRemove || optimum + 1e-7 + std::max(0.0, d) > optimum;
  }
  EXPECT_TRUE(naiveWouldRemove);

  const std::vector<VrpArc> removed = lp.fixArcsByReducedCost(y, optimum, 0.0);
  for (const VrpArc& a : ringArcs)
    EXPECT_EQ(std::count(removed.begin(), removed.end(), a), 0) << "(" << a.tail << ", " << a.head << ")";
  EXPECT_FALSE(removed.empty());  // the cost-50 arcs go: any of them costs 49 more
  EXPECT_LE(lp.lagrangianBound(y, true), optimum);

  const std::vector<VrpArc> again = lp.fixArcsByReducedCost(optimum, 0.0);
  EXPECT_TRUE(again.empty());  // the fixings changed the LP: no point to read
  ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
  for (const VrpArc& a : lp.fixArcsByReducedCost(optimum, 0.0))
    EXPECT_EQ(std::count(ringArcs.begin(), ringArcs.end(), a), 0) << "(" << a.tail << ", " << a.head << ")";
  const std::optional<VrpSolution> solution = lp.extractSolution();
  ASSERT_TRUE(solution.has_value());
  ASSERT_EQ(solution->routes.size(), 1u);
  EXPECT_EQ(solution->routes[0], (std::vector<VrpRoute>{{0, 1, 2, 3, 4, 5}}));
  EXPECT_TRUE(ring->model.isFeasible(*solution));
}

// ---------------------------------------------------------------------------
// Stops and limits.

TEST(VrpArcsLpSolverTest, StoppedOrLimitedSolveGivesNoBound) {
  std::mt19937 rng(71);
  Instance inst = randomInstance(8, false, rng);
  const TableModel& m = *inst.table;
  const RouteSetEnumeration all(m);
  struct Case {
    const char* what;
    bool byHost;  // the bounder stops at the first tick of the solve; else one iteration at most
  };
  for (const Case& c : {Case{"stop at the first tick", true}, Case{"iteration limit 1", false}}) {
    SCOPED_TRACE(c.what);
    TestHost host;
    VrpArcsLpSolver lp(host, m.model);
    const auto cuts = capacityCuts(m);
    for (const auto& cut : cuts) lp.addCutRow(*cut);
    if (c.byHost)
      host.stopSoon();
    else
      lp.lp().setIntParameter(mipsolver::kParamIterationLimit, 1);
    const VrpLpSolveResult result = lp.solve();
    EXPECT_EQ(result, c.byHost ? VrpLpSolveResult::Stopped : VrpLpSolveResult::Failed);
    EXPECT_FALSE(lp.isOptimal());
    EXPECT_FALSE(lp.isIntegral());
    EXPECT_FALSE(lp.isProvenInfeasible());
    EXPECT_EQ(lp.pricingBound(), -kInf);
    EXPECT_TRUE(lp.arcsToAdd().empty());
    EXPECT_EQ(lp.safeBound(), -kInf);
    EXPECT_TRUE(lp.fixArcsByReducedCost(all.optimum(), 0.0).empty());
    EXPECT_FALSE(lp.extractSolution().has_value());

    // Once the stop or the limit is lifted, the LP solves again.
    host.stopped = false;
    host.stopAtTick = 0;
    lp.lp().setIntParameter(mipsolver::kParamIterationLimit, std::numeric_limits<std::int32_t>::max());
    ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
    EXPECT_TRUE(lp.isOptimal());
    EXPECT_LE(lp.pricingBound(), all.optimum() + 1e-7);

    // A stop while pricing walks the cut rows gives no bound either.
    host.stopSoon();
    EXPECT_EQ(lp.pricingBound(), -kInf);
  }
}

TEST(VrpArcsLpSolverTest, InfeasibleLpBoundsByInfinity) {
  std::mt19937 rng(9);
  Instance inst = randomInstance(6, false, rng);
  TestHost host;
  VrpArcsLpSolver lp(host, inst.table->model);
  // More trucks needed at the depot than the degree rows admit.
  std::vector<std::uint32_t> all{0, 1, 2, 3, 4, 5};
  const VrpCapacityCut cut(inst.table->model, VrpCutOrigin::Capacity, all, lp.degreeTruckCount() + 1.0);
  lp.addCutRow(cut);
  ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
  EXPECT_TRUE(lp.isProvenInfeasible());
  EXPECT_FALSE(lp.isOptimal());
  EXPECT_EQ(lp.pricingBound(), kInf);
}

// ---------------------------------------------------------------------------
// Fixings and bad input.

TEST(VrpArcsLpSolverTest, FixingsAndTheirUndo) {
  const auto ring = ringModel(5);
  TestHost host;
  VrpArcsLpSolver lp(host, ring->model, VrpArcsLpOptions{1});
  const std::size_t a = lp.arcIndex(2, 0);
  EXPECT_FALSE(lp.arcs()[a].inLp);
  EXPECT_TRUE(lp.isFixed(a));  // outside the LP it is 0
  lp.fixArc(2, 0, 1.0);
  EXPECT_TRUE(lp.arcs()[a].inLp);
  EXPECT_TRUE(lp.isFixedTo(a, 1.0));
  ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
  EXPECT_NEAR(lp.arcValue(a), 1.0, 1e-9);
  lp.unfixArc(2, 0);
  EXPECT_FALSE(lp.isFixed(a));
  ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
  EXPECT_NEAR(lp.arcValue(a), 0.0, 1e-9);

  // With one cheap arc per node, the pair row leaves the LP infeasible;
  // that proves nothing while arcs are missing, and pricing brings them in.
  const std::int32_t pair = lp.addPairRow(1, 3, 1, 1);
  EXPECT_TRUE(lp.arc(1, 3).inLp);
  EXPECT_TRUE(lp.arc(3, 1).inLp);
  ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
  ASSERT_EQ(lp.status(), mipsolver::SolveStatus::Infeasible);
  EXPECT_FALSE(lp.isProvenInfeasible());
  EXPECT_EQ(lp.pricingBound(), -kInf);
  EXPECT_FALSE(lp.arcsToAdd().empty());
  const double bound = solveToCompletion(lp, kInf, ring->text());
  mipsolver::SolveStatus status{};
  const double full = independentLp(*ring, lp.degreeTruckCount(), {CutSpec{{}, {{1, 3}, {3, 1}}, 1, 1}}, &status);
  ASSERT_EQ(status, mipsolver::SolveStatus::Optimal);
  EXPECT_NEAR(bound, full, 1e-7);
  ASSERT_TRUE(lp.isOptimal());
  EXPECT_NEAR(lp.arcValue(lp.arcIndex(1, 3)) + lp.arcValue(lp.arcIndex(3, 1)), 1.0, 1e-9);
  EXPECT_LE(lp.safeBound(), lp.objectiveValue() + 1e-9);
  EXPECT_EQ(lp.pairRows().back().row, pair);
  // The 2-cycle over the same pair carries exactly the pair row's unit.
  const VrpCoverCut cycle(VrpCutOrigin::Integrity, {{1, 3}, {3, 1}});
  lp.addCutRow(cycle);
  EXPECT_FALSE(lp.isCutRowIntegral(lp.cutRows().back()));  // no point since the row was added
  ASSERT_EQ(lp.solve(), VrpLpSolveResult::Solved);
  EXPECT_TRUE(lp.isCutRowIntegral(lp.cutRows().back()));
}

TEST(VrpArcsLpSolverTest, BadInputIsRefusedWithoutChange) {
  const auto ring = ringModel(4);
  TestHost host;
  VrpArcsLpSolver lp(host, ring->model);
  const std::int32_t rows = lp.lp().constraintCount();
  const VrpCoverCut outside(VrpCutOrigin::Integrity, {{0, 1}, {1, 9}});
  EXPECT_THROW(lp.addCutRow(outside), std::invalid_argument);
  EXPECT_EQ(lp.lp().constraintCount(), rows);
  EXPECT_THROW(lp.setCutRowBounds(0, 0, 1), std::invalid_argument);  // a degree row
  EXPECT_THROW(lp.fixArc(2, 2, 0), std::invalid_argument);
  EXPECT_THROW(lp.fixArc(0, 5, 0), std::invalid_argument);
  EXPECT_THROW(lp.fixArc(0, 1, 2), std::invalid_argument);
  EXPECT_THROW(lp.addPairRow(1, 1, 0, 1), std::invalid_argument);
  EXPECT_THROW(lp.lagrangianBound(std::vector<double>(3, 0.0), true), std::invalid_argument);
  VrpModel empty;
  empty.setNbCustomers(2);
  EXPECT_THROW(VrpArcsLpSolver(host, empty), std::invalid_argument);
}

}  // namespace vrp_arcs_lp_solver_test
}  // namespace vorlan
