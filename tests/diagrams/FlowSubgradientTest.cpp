// The Lagrangian flow solver: the target of its step, the signs of its
// multipliers, its statuses and stop, the constraints it refuses, and on
// random layered DAGs every iteration's flow against LEMON's own network
// simplex over the penalised costs and every bound against a brute-force
// constrained optimum.
#include "diagrams/FlowSubgradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "diagrams/FlowTestSupport.h"

namespace vorlan {
namespace flow_subgradient_test {

using flow_test::Built;
using flow_test::ConstraintSpec;
using flow_test::CountingListener;
using flow_test::Instance;

TEST(SubgradientMethodTest, TargetValueStartsAboveTheBestBoundAndMeetsTheUpperBound) {
  struct Case {
    double bestBound;
    uint32_t iteration;
    std::optional<double> upper;
    double target;
  };
  const Case cases[] = {
      {-200, 0, std::nullopt, -190},
      {-200, 0, -195, -197.5},
      {-200, 0, -150, -170},
      {100, 0, std::nullopt, 105},
      {100, 100, std::nullopt, 102.5},
      {0, 0, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(subgradientTarget(c.bestBound, c.iteration, c.upper), c.target)
        << c.bestBound << " at " << c.iteration;
  }
}

// 0 -> 1 -> 3 (cost 4 + 6) and 0 -> 2 -> 3 (cost 1 + 1); node 1 is a
// customer with the given constraint on its entering arc.
Instance twoRoutes(FlowConstraintKind kind, int32_t k, double initial) {
  Instance instance;
  instance.nodes = 4;
  instance.root = 0;
  instance.terminal = 3;
  instance.arcs = {{0, 1, 4, 1, {0}}, {1, 3, 6, 1, {}}, {0, 2, 1, 1, {}}, {2, 3, 1, 1, {}}};
  instance.constraints = {ConstraintSpec{kind, k, initial}};
  return instance;
}

TEST(SubgradientMethodTest, ExactlyMultiplierStartsNegatedAndLowersItsArcs) {
  Built built(twoRoutes(FlowConstraintKind::Exactly, 1, 3));
  SubgradientMethod<flow_test::TestState, int> solver(built.diagram, 1);
  EXPECT_EQ(solver.solve(), FlowStatus::InProgress);
  EXPECT_DOUBLE_EQ(solver.constantTerm(), 3);
  const auto& graph = built.diagram.graph();
  EXPECT_DOUBLE_EQ(solver.lagrangianCosts()[graph.arcFromId(built.diagram.arcIds[0])], 1);
  EXPECT_DOUBLE_EQ(solver.lagrangianCosts()[graph.arcFromId(built.diagram.arcIds[1])], 6);
  // Route 0 -> 1 -> 3 now costs 7 against 2: the flow avoids the customer,
  // whose equality fails, and the bound is 2 + 3.
  EXPECT_DOUBLE_EQ(solver.lastBound(), 5);
  ASSERT_EQ(solver.subgradient().size(), 1u);
  EXPECT_DOUBLE_EQ(solver.subgradient()[0], -1);
  // The step lowers the multiplier further (target above the bound), which
  // makes the customer cheaper.
  EXPECT_LT(solver.multipliers()[0], -3);
}

TEST(SubgradientMethodTest, AtMostMultiplierNeverGoesNegative) {
  // The relaxed flow skips the customer, so its subgradient is -1 and every
  // step would push the multiplier below 0; it stays at 0, and the run never
  // claims Solved although the constraint holds.
  Built built(twoRoutes(FlowConstraintKind::LessEqual, 1, 0));
  SubgradientMethod<flow_test::TestState, int> solver(built.diagram, 1);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(solver.solve(), FlowStatus::InProgress);
    EXPECT_DOUBLE_EQ(solver.subgradient()[0], -1);
    EXPECT_EQ(solver.multipliers()[0], 0);
    EXPECT_DOUBLE_EQ(solver.objectiveValue(), 2);
  }
  EXPECT_EQ(solver.iteration(), 10u);
  EXPECT_DOUBLE_EQ(solver.bestBound(), 2);
}

TEST(SubgradientMethodTest, WithoutConstraintsTheFirstRunIsTheMinCostFlow) {
  std::mt19937 rng(31);
  for (int round = 0; round < 40; ++round) {
    Built built(flow_test::randomLayered(rng, 3, 3, 0));
    SubgradientMethod<flow_test::TestState, int> solver(built.diagram, 2);
    const FlowStatus status = solver.solve();
    const auto expected = flow_test::lemonMinCost(built.instance, 2, flow_test::instanceCosts(built.instance));
    ASSERT_EQ(status, expected ? FlowStatus::Solved : FlowStatus::Infeasible) << built.instance.describe();
    if (expected) {
      EXPECT_NEAR(solver.objectiveValue(), *expected, 1e-6) << built.instance.describe();
    }
  }
}

TEST(SubgradientMethodTest, ConstraintWithoutBoundIsRefused) {
  // Min-max constraints bound nothing the relaxation can divide by: every
  // run ends Interrupted and reports nothing.
  for (const ConstraintSpec& spec : {ConstraintSpec{FlowConstraintKind::Makespan, 0, 0},
                                    ConstraintSpec{FlowConstraintKind::Exactly, 0, 1}}) {
    Instance instance = twoRoutes(FlowConstraintKind::Exactly, 1, 0);
    instance.constraints.push_back(spec);
    instance.arcs[2].constraints.push_back(1);
    Built built(instance);
    SubgradientMethod<flow_test::TestState, int> solver(built.diagram, 1);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(solver.solve(), FlowStatus::Interrupted);
      EXPECT_TRUE(solver.solution().paths.empty());
      EXPECT_TRUE(solver.multipliers().empty());
      EXPECT_EQ(solver.bestBound(), -std::numeric_limits<double>::infinity());
      EXPECT_EQ(solver.iteration(), 0u);
    }
  }
}

TEST(SubgradientMethodTest, CapacityTooSmallIsInfeasible) {
  Built built(twoRoutes(FlowConstraintKind::LessEqual, 1, 0));
  SubgradientMethod<flow_test::TestState, int> solver(built.diagram, 3);
  EXPECT_EQ(solver.solve(), FlowStatus::Infeasible);
  EXPECT_TRUE(solver.solution().paths.empty());
  // Two units take both routes and visit the customer once: the subgradient
  // vanishes.
  solver.setFlowAmount(2);
  EXPECT_EQ(solver.solve(), FlowStatus::Solved);
  EXPECT_DOUBLE_EQ(solver.objectiveValue(), 12);
}

TEST(SubgradientMethodTest, StopInterrupts) {
  // Before a run.
  {
    Built built(twoRoutes(FlowConstraintKind::Exactly, 1, 0));
    SubgradientMethod<flow_test::TestState, int> solver(built.diagram, 1);
    solver.stop();
    EXPECT_EQ(solver.solve(), FlowStatus::Interrupted);
    EXPECT_TRUE(solver.solution().paths.empty());
  }
  // From a listener during the inner network simplex: the listener reaches
  // the inner solver through the outer one.
  std::mt19937 rng(11);
  int interrupted = 0;
  for (int round = 0; round < 50 && interrupted < 3; ++round) {
    Built built(flow_test::randomLayered(rng, 4, 4, 3));
    SubgradientMethod<flow_test::TestState, int> probe(built.diagram, 2);
    CountingListener counter;
    probe.addListener(&counter);
    if (probe.solve() == FlowStatus::Infeasible || counter.ticks == 0) continue;
    SubgradientMethod<flow_test::TestState, int> solver(built.diagram, 2);
    CountingListener stopper;
    stopper.stopAt = 1;
    stopper.solver = &solver;
    solver.addListener(&stopper);
    EXPECT_EQ(solver.solve(), FlowStatus::Interrupted);
    EXPECT_TRUE(solver.solution().paths.empty());
    EXPECT_EQ(solver.solve(), FlowStatus::Interrupted);
    ++interrupted;
  }
  EXPECT_EQ(interrupted, 3);
}

// The least cost of an integral flow of `amount` units that meets every
// constraint, by enumerating all arc flows within the capacities; empty
// when there is none.
std::optional<double> bruteForce(const Instance& instance, int amount) {
  const size_t m = instance.arcs.size();
  std::vector<int> flow(m, 0);
  std::optional<double> best;
  std::function<void(size_t)> visit = [&](size_t j) {
    if (j < m) {
      for (int x = 0; x <= instance.arcs[j].capacity; ++x) {
        flow[j] = x;
        visit(j + 1);
      }
      return;
    }
    std::vector<int> balance(static_cast<size_t>(instance.nodes), 0);
    std::vector<int> lhs(instance.constraints.size(), 0);
    double cost = 0;
    for (size_t a = 0; a < m; ++a) {
      balance[static_cast<size_t>(instance.arcs[a].from)] += flow[a];
      balance[static_cast<size_t>(instance.arcs[a].to)] -= flow[a];
      for (unsigned c : instance.arcs[a].constraints) lhs[c] += flow[a];
      cost += instance.arcs[a].cost * flow[a];
    }
    for (int v = 0; v < instance.nodes; ++v) {
      const int want = v == instance.root ? amount : v == instance.terminal ? -amount : 0;
      if (balance[static_cast<size_t>(v)] != want) return;
    }
    for (size_t c = 0; c < lhs.size(); ++c) {
      const ConstraintSpec& spec = instance.constraints[c];
      if (spec.kind == FlowConstraintKind::Exactly ? lhs[c] != spec.k : lhs[c] > spec.k) return;
    }
    if (!best || cost < *best) best = cost;
  };
  visit(0);
  return best;
}

TEST(SubgradientMethodTest, IterationsSolveThePenalisedFlowAndBoundTheConstrainedOptimum) {
  std::mt19937 rng(424242);
  int checkedBounds = 0;
  int iterations = 0;
  for (int round = 0; round < 60; ++round) {
    Built built(flow_test::randomLayered(rng, 2, 2 + round % 2, 2));
    // Capacities 0 .. 3 on at most 10 arcs: small enough to enumerate.
    if (built.instance.arcs.size() > 9) continue;
    const int amount = 1 + round % 2;
    const auto optimum = bruteForce(built.instance, amount);
    SubgradientMethod<flow_test::TestState, int> solver(built.diagram, amount);
    if (round % 3 == 0 && optimum) solver.setUpperBound(*optimum + 1);
    const auto& graph = built.diagram.graph();
    for (int it = 0; it < 25; ++it) {
      SCOPED_TRACE("F = " + std::to_string(amount) + ", iteration " + std::to_string(it) + "\n" +
                   built.instance.describe());
      const FlowStatus status = solver.solve();
      std::vector<double> penalised;
      for (int32_t id : built.diagram.arcIds) penalised.push_back(solver.lagrangianCosts()[graph.arcFromId(id)]);
      const auto expected = flow_test::lemonMinCost(built.instance, amount, penalised);
      if (status == FlowStatus::Infeasible) {
        EXPECT_FALSE(expected.has_value());
        break;
      }
      ASSERT_TRUE(status == FlowStatus::InProgress || status == FlowStatus::Solved);
      ASSERT_TRUE(expected.has_value());
      ++iterations;
      EXPECT_NEAR(solver.objectiveValue() - solver.constantTerm(), *expected, 1e-6);
      EXPECT_GE(solver.bestBound(), solver.objectiveValue());
      for (size_t c = 0; c < built.instance.constraints.size(); ++c) {
        if (built.instance.constraints[c].kind == FlowConstraintKind::LessEqual) {
          EXPECT_GE(solver.multipliers()[c], 0);
        }
      }
      if (optimum) {
        EXPECT_LE(solver.objectiveValue(), *optimum + 1e-6);
        ++checkedBounds;
      }
      if (status == FlowStatus::Solved) break;
    }
  }
  EXPECT_GT(iterations, 200);
  EXPECT_GT(checkedBounds, 100);
}

}  // namespace flow_subgradient_test
}  // namespace vorlan
