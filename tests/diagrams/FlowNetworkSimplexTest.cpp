// The network-simplex flow solver on diagrams: its statuses, its stop, and
// its optimum and paths against LEMON's own network simplex on random
// layered DAGs.
#include "diagrams/FlowNetworkSimplex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "diagrams/FlowTestSupport.h"

namespace vorlan {
namespace flow_network_simplex_test {

using flow_test::Built;
using flow_test::CountingListener;
using flow_test::Instance;

// Checks that the recorded paths are root-to-terminal walks whose flows add
// up, arc by arc, to the solver's arc flows, and to F in total.
void expectPathsMatchFlows(AbstractFlowSolver<flow_test::TestState, int>& solver, Built& built, int amount) {
  const auto& solution = solver.solution();
  std::map<int32_t, double> sum;
  double total = 0;
  for (size_t p = 0; p < solution.paths.size(); ++p) {
    const auto& path = solution.paths[p];
    // An empty path would make front() and back() below undefined. ASSERT leaves only this helper,
    // so the calling test carries on after a failure here.
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front().fromNode, built.instance.root);
    EXPECT_EQ(path.back().toNode, built.instance.terminal);
    // Consecutive arcs have to share a node. A path of a single arc skips the loop and is checked
    // by its two ends alone.
    for (size_t i = 1; i < path.size(); ++i) EXPECT_EQ(path[i].fromNode, path[i - 1].toNode);
    // Paths may share an arc, so their flows accumulate: two paths of flow 1 over one arc must
    // give an arcFlow of 2.
    for (const auto& arc : path) sum[arc.arc] += solution.pathFlows[p];
    total += solution.pathFlows[p];
  }
  EXPECT_NEAR(total, amount, 1e-6);
  for (int32_t id : built.diagram.arcIds) {
    // The lookup in sum creates a 0 entry for an arc on no path, so flow that the solver reports
    // but no path carries fails here too.
    EXPECT_NEAR(sum[id], solver.arcFlow(id), 1e-6) << "arc " << id;
    // Arc flows are doubles holding whole units, so half a unit separates used from unused without
    // depending on rounding.
    EXPECT_EQ(solution.usedArcs.count(id) != 0, solver.arcFlow(id) > 0.5) << "arc " << id;
  }
}

TEST(LemonFlowTest, AgreesWithLemonOnRandomLayeredDags) {
  std::mt19937 rng(20261231);
  int solved = 0;
  int infeasible = 0;
  for (int round = 0; round < 300; ++round) {
    // Layers cycle through 1 to 4, while the width grows by one every 100 rounds: round 0 gives 1
    // by 1, round 299 gives 4 layers of width 5.
    const int layers = 1 + round % 4;
    const int width = 1 + round % 3 + (round / 100);
    Built built(flow_test::randomLayered(rng, layers, width, 0));
    // F is 0 to 3, drawn from the same generator as the diagrams; an added or removed draw changes
    // all later instances and the two counts checked at the end.
    const int amount = static_cast<int>(rng() % 4);
    LemonFlow<flow_test::TestState, int> solver(built.diagram, amount);
    const FlowStatus status = solver.solve();
    const auto expected = flow_test::lemonMinCost(built.instance, amount, flow_test::instanceCosts(built.instance));
    SCOPED_TRACE("F = " + std::to_string(amount) + "\n" + built.instance.describe());
    if (!expected) {
      EXPECT_EQ(status, FlowStatus::Infeasible);
      ++infeasible;
      continue;
    }
    ASSERT_EQ(status, FlowStatus::Solved);
    ++solved;
    EXPECT_NEAR(solver.objectiveValue(), *expected, 1e-6);
    expectPathsMatchFlows(solver, built, amount);
    EXPECT_FALSE(solver.solution().fractional);
  }
  // Both outcomes were exercised.
  EXPECT_GT(solved, 50);
  EXPECT_GT(infeasible, 10);
}

TEST(LemonFlowTest, ZeroFlowIsSolvedWithoutPaths) {
  std::mt19937 rng(7);
  Built built(flow_test::randomLayered(rng, 3, 3, 0));
  LemonFlow<flow_test::TestState, int> solver(built.diagram, 0);
  EXPECT_EQ(solver.solve(), FlowStatus::Solved);
  EXPECT_EQ(solver.objectiveValue(), 0);
  EXPECT_TRUE(solver.solution().paths.empty());
  EXPECT_FALSE(solver.solution().fractional);
}

TEST(LemonFlowTest, FlowBeyondTheCapacitiesIsInfeasible) {
  // Two disjoint routes of capacity 1 and 1: two units fit, three do not.
  Instance instance;
  instance.nodes = 4;
  instance.root = 0;
  instance.terminal = 3;
  // The fields are from, to, cost, capacity and constraints. Each route is limited by its tighter
  // arc, min(1, 2) and min(2, 1), and costs 1 + 1 = 2 or 2 + 2 = 4 per unit, so two units cost 6.
  instance.arcs = {{0, 1, 1, 1, {}}, {1, 3, 1, 2, {}}, {0, 2, 2, 2, {}}, {2, 3, 2, 1, {}}};
  Built built(instance);
  LemonFlow<flow_test::TestState, int> solver(built.diagram, 2);
  EXPECT_EQ(solver.solve(), FlowStatus::Solved);
  EXPECT_DOUBLE_EQ(solver.objectiveValue(), 6);
  for (const int amount : {3, -1}) {
    // The solver that has just recorded paths for F = 2 is reused, so the empty path list below
    // also shows that a failed run drops the earlier solution.
    solver.setFlowAmount(amount);
    EXPECT_EQ(solver.solve(), FlowStatus::Infeasible) << amount;
    EXPECT_TRUE(solver.solution().paths.empty());
  }
}

TEST(LemonFlowTest, NewCostsGiveAnIndependentRun) {
  std::mt19937 rng(99);
  for (int round = 0; round < 20; ++round) {
    Built built(flow_test::randomLayered(rng, 3, 3, 0));
    LemonFlow<flow_test::TestState, int>::CostMap costs(built.diagram.graph());
    LemonFlow<flow_test::TestState, int> solver(built.diagram, 1);
    // The map is attached once and refilled before each run, so the second run matches only if
    // solve() reads the current costs through this pointer.
    solver.setCostMap(&costs);
    for (int run = 0; run < 2; ++run) {
      std::vector<double> values;
      for (size_t j = 0; j < built.instance.arcs.size(); ++j) {
        // The cast to int comes before the subtraction because rng() is unsigned and would wrap
        // below zero. Costs run from -2.5 to 4.75 in quarters, which doubles hold exactly: a
        // remainder of 3 gives -7 / 4 = -1.75.
        values.push_back(static_cast<double>(static_cast<int>(rng() % 30) - 10) / 4);
        costs[built.diagram.graph().arcFromId(built.diagram.arcIds[j])] = values.back();
      }
      const auto expected = flow_test::lemonMinCost(built.instance, 1, values);
      const FlowStatus status = solver.solve();
      ASSERT_EQ(status == FlowStatus::Solved, expected.has_value()) << built.instance.describe();
      if (expected) {
        EXPECT_NEAR(solver.objectiveValue(), *expected, 1e-6) << built.instance.describe();
      }
    }
  }
}

TEST(LemonFlowTest, StopFromTheFirstTickInterrupts) {
  // Find instances on which the simplex pivots in its main loop at all.
  std::mt19937 rng(5);
  int interrupted = 0;
  for (int round = 0; round < 50 && interrupted < 5; ++round) {
    Built built(flow_test::randomLayered(rng, 4, 4, 0));
    LemonFlow<flow_test::TestState, int> probe(built.diagram, 2);
    CountingListener counter;
    probe.addListener(&counter);
    // An instance whose probe never ticks would give the stopper no chance to act, so only
    // solvable instances with at least one tick count.
    if (probe.solve() != FlowStatus::Solved || counter.ticks == 0) continue;
    LemonFlow<flow_test::TestState, int> solver(built.diagram, 2);
    CountingListener stopper;
    stopper.stopAt = 1;
    stopper.solver = &solver;
    solver.addListener(&stopper);
    EXPECT_EQ(solver.solve(), FlowStatus::Interrupted);
    // No further tick may follow the one that raised the stop.
    EXPECT_EQ(stopper.ticks, 1);
    EXPECT_TRUE(solver.solution().paths.empty());
    // The flag stays raised: a later run records nothing either.
    solver.solve();
    EXPECT_TRUE(solver.solution().paths.empty());
    ++interrupted;
  }
  // The loop gives up after 50 rounds, so this fails if too few instances ticked.
  EXPECT_EQ(interrupted, 5);
}

TEST(LemonFlowTest, UncompiledDiagramIsInfeasible) {
  Instance instance;
  instance.nodes = 2;
  // With -1 for both ends there is no node to send flow from or to, and the solver has to report
  // that as a status even though F is positive.
  instance.root = -1;
  instance.terminal = -1;
  Built built(instance);
  LemonFlow<flow_test::TestState, int> solver(built.diagram, 1);
  EXPECT_EQ(solver.solve(), FlowStatus::Infeasible);
}

}  // namespace flow_network_simplex_test
}  // namespace vorlan
