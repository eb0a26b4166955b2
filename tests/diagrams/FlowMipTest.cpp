// The LP/MIP flow solver: on random layered DAGs with random Exactly and
// LessEqual constraints, integer runs against a brute-force constrained
// optimum, relaxations bounding it from below and matching the network
// simplex without constraints; the min-max objective against brute force;
// columns of zero-capacity arcs, infeasible capacities, start solutions, the
// bound reports and their trace line, the merging of fractional paths, and
// stops before and during Optimize.
#include "diagrams/FlowMip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/TraceContext.h"
#include "diagrams/FlowNetworkSimplex.h"
#include "diagrams/FlowTestSupport.h"

namespace vorlan {
namespace flow_mip_test {

using flow_test::Built;
using flow_test::ConstraintSpec;
using flow_test::CountingListener;
using flow_test::Instance;
using flow_test::TestState;
using Solver = MipFlow<TestState, int>;

// The best integral flow of `amount` units meeting every constraint, by
// enumerating all arc flows within the capacities: the least total cost, or
// with minMax the least largest cost over the Makespan constraints' arcs.
// Empty when there is none.
std::optional<double> bruteForce(const Instance& instance, int amount, bool minMax = false) {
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
    std::vector<double> lhs(instance.constraints.size(), 0);
    double cost = 0;
    for (size_t a = 0; a < m; ++a) {
      balance[static_cast<size_t>(instance.arcs[a].from)] += flow[a];
      balance[static_cast<size_t>(instance.arcs[a].to)] -= flow[a];
      for (unsigned c : instance.arcs[a].constraints) {
        const bool makespan = instance.constraints[c].kind == FlowConstraintKind::Makespan;
        lhs[c] += (makespan ? instance.arcs[a].cost : 1.0) * flow[a];
      }
      cost += instance.arcs[a].cost * flow[a];
    }
    for (int v = 0; v < instance.nodes; ++v) {
      const int want = v == instance.root ? amount : v == instance.terminal ? -amount : 0;
      if (balance[static_cast<size_t>(v)] != want) return;
    }
    double value = minMax ? -std::numeric_limits<double>::infinity() : cost;
    for (size_t c = 0; c < lhs.size(); ++c) {
      const ConstraintSpec& spec = instance.constraints[c];
      switch (spec.kind) {
        case FlowConstraintKind::Exactly:
          if (lhs[c] != spec.k) return;
          break;
        case FlowConstraintKind::LessEqual:
          if (lhs[c] > spec.k) return;
          break;
        case FlowConstraintKind::Makespan:
          if (minMax) {
            value = std::max(value, lhs[c]);
          } else if (lhs[c] > 0) {
            return;
          }
          break;
      }
    }
    if (!best || value < *best) best = value;
  };
  visit(0);
  return best;
}

// Random K bounds (1 or 2) on the generated constraints, so that LessEqual
// and Exactly rows bind at different levels.
Instance randomInstance(std::mt19937& rng, int layers, int width, int constraints) {
  Instance instance = flow_test::randomLayered(rng, layers, width, constraints);
  std::uniform_int_distribution<int> k(1, 2);
  for (ConstraintSpec& spec : instance.constraints) spec.k = k(rng);
  return instance;
}

// Every recorded path walks from the root to the terminal, the flows sum to
// F, and the arc flows are those the paths carry.
void expectPathsCarryTheFlow(const Built& built, Solver& solver, int amount) {
  const auto& solution = solver.solution();
  double total = 0;
  std::vector<double> carried(static_cast<size_t>(built.diagram.graph().maxArcId() + 1), 0.0);
  for (size_t p = 0; p < solution.paths.size(); ++p) {
    const auto& path = solution.paths[p];
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front().fromNode, built.diagram.root());
    EXPECT_EQ(path.back().toNode, built.diagram.terminal());
    for (size_t s = 0; s + 1 < path.size(); ++s) EXPECT_EQ(path[s].toNode, path[s + 1].fromNode);
    for (const auto& step : path) carried[static_cast<size_t>(step.arc)] += solution.pathFlows[p];
    total += solution.pathFlows[p];
  }
  EXPECT_NEAR(total, amount, 1e-6);
  if (!solution.fractional) {
    for (int32_t id : built.diagram.arcIds) {
      EXPECT_NEAR(carried[static_cast<size_t>(id)], solver.arcFlow(id), 1e-6) << "arc " << id;
    }
  }
}

TEST(MipFlowTest, IntegerRunsReachTheBruteForceOptimumAndRelaxationsBoundIt) {
  std::mt19937 rng(20261231);
  int integerSolved = 0;
  int integerInfeasible = 0;
  int relaxedSolved = 0;
  for (int round = 0; round < 400; ++round) {
    Built built(randomInstance(rng, 2 + round % 2, 2, 1 + round % 3));
    // Capacities 0 .. 3: at most 10 arcs keeps the enumeration small.
    if (built.instance.arcs.size() > 10) continue;
    const int amount = 1 + round % 3;
    const auto optimum = bruteForce(built.instance, amount);
    SCOPED_TRACE("F = " + std::to_string(amount) + "\n" + built.instance.describe());

    Solver integer(built.diagram, amount, 0, MipFlowOptions{true, false, -1});
    const FlowStatus status = integer.solve();
    ASSERT_EQ(status, optimum ? FlowStatus::Solved : FlowStatus::Infeasible);
    if (optimum) {
      EXPECT_NEAR(integer.objectiveValue(), *optimum, 1e-6);
      EXPECT_FALSE(integer.solution().fractional);
      expectPathsCarryTheFlow(built, integer, amount);
      double pathCost = 0;
      for (size_t p = 0; p < integer.solution().paths.size(); ++p) {
        for (const auto& step : integer.solution().paths[p]) {
          pathCost += built.diagram.cost(step.arc) * integer.solution().pathFlows[p];
        }
      }
      EXPECT_NEAR(pathCost, *optimum, 1e-6);
      ++integerSolved;
    } else {
      EXPECT_TRUE(integer.solution().paths.empty());
      ++integerInfeasible;
    }

    Solver relaxed(built.diagram, amount, 0, MipFlowOptions{});
    const FlowStatus relaxedStatus = relaxed.solve();
    if (optimum) {
      ASSERT_EQ(relaxedStatus, FlowStatus::Solved);
    }
    if (relaxedStatus == FlowStatus::Solved) {
      if (optimum) {
        EXPECT_LE(relaxed.objectiveValue(), *optimum + 1e-6);
      }
      expectPathsCarryTheFlow(built, relaxed, amount);
      ++relaxedSolved;
    } else {
      EXPECT_EQ(relaxedStatus, FlowStatus::Infeasible);
    }
  }
  EXPECT_GT(integerSolved, 50);
  EXPECT_GT(integerInfeasible, 100);
  EXPECT_GT(relaxedSolved, 50);
}

TEST(MipFlowTest, WithoutConstraintsBothModesMatchTheNetworkSimplex) {
  std::mt19937 rng(77);
  int solved = 0;
  for (int round = 0; round < 40; ++round) {
    Built built(flow_test::randomLayered(rng, 3, 3, 0));
    const int amount = 1 + round % 4;
    SCOPED_TRACE("F = " + std::to_string(amount) + "\n" + built.instance.describe());
    LemonFlow<TestState, int> lemon(built.diagram, amount);
    const FlowStatus expected = lemon.solve();
    for (bool integer : {false, true}) {
      Solver solver(built.diagram, amount, 0, MipFlowOptions{integer, false, -1});
      ASSERT_EQ(solver.solve(), expected) << "integer " << integer;
      if (expected != FlowStatus::Solved) continue;
      EXPECT_NEAR(solver.objectiveValue(), lemon.objectiveValue(), 1e-6) << "integer " << integer;
      // The constraint matrix is a network matrix: the vertex CLP returns is
      // integral, so no path is fractional.
      EXPECT_FALSE(solver.solution().fractional);
      expectPathsCarryTheFlow(built, solver, amount);
      ++solved;
    }
  }
  EXPECT_GT(solved, 30);
}

TEST(MipFlowTest, MinMaxObjectiveMatchesTheBruteForceMakespan) {
  std::mt19937 rng(5150);
  int checked = 0;
  for (int round = 0; round < 60; ++round) {
    Instance instance = randomInstance(rng, 2, 2, 1);
    if (instance.arcs.size() > 9) continue;
    // Two Makespan constraints: the root's arcs to the first and to the
    // second node of the first layer, with the arcs leaving them.
    const unsigned first = static_cast<unsigned>(instance.constraints.size());
    instance.constraints.push_back(ConstraintSpec{FlowConstraintKind::Makespan, 0, 0});
    instance.constraints.push_back(ConstraintSpec{FlowConstraintKind::Makespan, 0, 0});
    for (Instance::ArcData& arc : instance.arcs) {
      for (int side = 0; side < 2; ++side) {
        if (arc.to == 1 + side || arc.from == 1 + side) arc.constraints.push_back(first + static_cast<unsigned>(side));
      }
    }
    Built built(instance);
    const int amount = 1 + round % 2;
    const auto optimum = bruteForce(built.instance, amount, true);
    SCOPED_TRACE("F = " + std::to_string(amount) + "\n" + built.instance.describe());
    Solver solver(built.diagram, amount, 0, MipFlowOptions{true, true, -1});
    ASSERT_EQ(solver.solve(), optimum ? FlowStatus::Solved : FlowStatus::Infeasible);
    if (!optimum) continue;
    EXPECT_NEAR(solver.objectiveValue(), *optimum, 1e-6);
    // The arc columns carry no cost; the last column is z, free, cost 1,
    // with -1 in both Makespan rows.
    auto& mip = solver.mip();
    const int32_t z = mip.variableCount() - 1;
    for (int32_t c = 0; c < z; ++c) EXPECT_EQ(mip.getObjectiveCoefficient(c), 0.0);
    EXPECT_EQ(mip.getObjectiveCoefficient(z), 1.0);
    EXPECT_EQ(mip.getVariableKind(z), mipsolver::BoundKind::Free);
    const int32_t rows = mip.constraintCount();
    EXPECT_EQ(mip.getCoefficient(rows - 2, z), std::optional<double>(-1.0));
    EXPECT_EQ(mip.getCoefficient(rows - 1, z), std::optional<double>(-1.0));
    expectPathsCarryTheFlow(built, solver, amount);
    ++checked;
  }
  EXPECT_GT(checked, 15);
}

// 0 -> 1 -> 3 (cost 4 + 6) and 0 -> 2 -> 3 (cost 1 + 1), capacities 1, and
// a parallel arc 0 -> 2 of capacity 0 and cost -100.
Instance twoRoutes() {
  Instance instance;
  instance.nodes = 4;
  instance.root = 0;
  instance.terminal = 3;
  instance.arcs = {{0, 1, 4, 1, {}}, {1, 3, 6, 1, {}}, {0, 2, 1, 1, {}}, {2, 3, 1, 1, {}}, {0, 2, -100, 0, {}}};
  return instance;
}

TEST(MipFlowTest, ZeroCapacityArcHasNoColumnAndNoFlow) {
  Built built(twoRoutes());
  Solver solver(built.diagram, 2, 0, MipFlowOptions{});
  ASSERT_EQ(solver.solve(), FlowStatus::Solved);
  EXPECT_DOUBLE_EQ(solver.objectiveValue(), 12);
  EXPECT_EQ(solver.mip().variableCount(), 4);
  EXPECT_EQ(solver.columnOf(built.diagram.arcIds[4]), -1);
  EXPECT_EQ(solver.arcFlow(built.diagram.arcIds[4]), 0.0);
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(solver.arcFlow(built.diagram.arcIds[static_cast<size_t>(j)]), 1, 1e-9);
  EXPECT_EQ(solver.solution().paths.size(), 2u);
}

TEST(MipFlowTest, InfeasibleCapacitiesAndConstraints) {
  struct Case {
    const char* name;
    int amount;
    std::vector<ConstraintSpec> constraints;
    std::vector<unsigned> onFirstArc;
    FlowStatus expected;
  };
  const Case cases[] = {
      {"capacity", 3, {}, {}, FlowStatus::Infeasible},
      {"exactly 2 over a capacity-1 arc", 1, {{FlowConstraintKind::Exactly, 2, 0}}, {0}, FlowStatus::Infeasible},
      {"at most 0 with both routes needed", 2, {{FlowConstraintKind::LessEqual, 0, 0}}, {0}, FlowStatus::Infeasible},
      {"exactly 1 forces the dear route", 1, {{FlowConstraintKind::Exactly, 1, 0}}, {0}, FlowStatus::Solved},
  };
  for (const Case& c : cases) {
    Instance instance = twoRoutes();
    instance.constraints = c.constraints;
    instance.arcs[0].constraints = c.onFirstArc;
    Built built(instance);
    for (bool integer : {false, true}) {
      Solver solver(built.diagram, c.amount, 0, MipFlowOptions{integer, false, -1});
      EXPECT_EQ(solver.solve(), c.expected) << c.name << ", integer " << integer;
      if (c.expected == FlowStatus::Solved) {
        EXPECT_DOUBLE_EQ(solver.objectiveValue(), 10) << c.name;
      } else {
        EXPECT_TRUE(solver.solution().paths.empty()) << c.name;
      }
    }
  }
}

// Answers incumbentFlow with a fixed solution, or not at all.
class StartListener : public CountingListener {
 public:
  void incumbentFlow(std::optional<FlowSolution<TestState, int>>& solution) override {
    ++asked;
    if (answer) solution = answer;
  }

  std::optional<FlowSolution<TestState, int>> answer;
  int asked = 0;
};

TEST(MipFlowTest, StartSolutionComesFromTheFirstListenerThatAnswers) {
  Built built(twoRoutes());
  const auto& d = built.diagram;
  auto step = [&](int j) {
    const Instance::ArcData& a = built.instance.arcs[static_cast<size_t>(j)];
    const int32_t id = d.arcIds[static_cast<size_t>(j)];
    return PathArc<TestState, int>{&d.state(a.from), &d.state(a.to), j, a.from, a.to, id};
  };
  // The dear route; and the cheap one through the zero-capacity arc, which
  // has no column to count in.
  FlowSolution<TestState, int> dear;
  dear.addPath({step(0), step(1)}, 1);
  FlowSolution<TestState, int> throughZero;
  throughZero.addPath({step(4), step(3)}, 1);
  struct Case {
    const char* name;
    std::optional<FlowSolution<TestState, int>> first;
    std::optional<FlowSolution<TestState, int>> second;
    int secondAsked;
  };
  const Case cases[] = {
      {"no answer", std::nullopt, std::nullopt, 1},
      {"first answers", dear, throughZero, 0},
      {"second answers", std::nullopt, dear, 1},
      {"path over an arc without column", throughZero, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    Solver solver(built.diagram, 1, 7, MipFlowOptions{true, false, -1});
    StartListener first;
    StartListener second;
    first.answer = c.first;
    second.answer = c.second;
    solver.addListener(&first);
    solver.addListener(&second);
    ASSERT_EQ(solver.solve(), FlowStatus::Solved) << c.name;
    EXPECT_DOUBLE_EQ(solver.objectiveValue(), 2) << c.name;
    EXPECT_EQ(first.asked, 1) << c.name;
    EXPECT_EQ(second.asked, c.secondAsked) << c.name;
    EXPECT_GT(first.ticks, 0);
  }
  // An LP run asks nobody.
  Solver relaxed(built.diagram, 1, 0, MipFlowOptions{});
  StartListener listener;
  listener.answer = dear;
  relaxed.addListener(&listener);
  EXPECT_EQ(relaxed.solve(), FlowStatus::Solved);
  EXPECT_EQ(listener.asked, 0);
}

// Three customers a, b, c (Exactly-1 constraints 0, 1, 2), F = 2: routes
// over the pairs ab, bc, ac cost 1, routes over a single customer 10, the
// empty route 0. The integer optimum is a pair and a single (11); the
// relaxation takes every pair and the empty route half (1.5), so CBC has to
// cut or branch and reports bounds as it goes.
Instance triangle() {
  Instance instance;
  instance.nodes = 9;
  instance.root = 0;
  instance.terminal = 8;
  for (int c = 0; c < 3; ++c) instance.constraints.push_back({FlowConstraintKind::Exactly, 1, 0});
  const std::vector<std::pair<std::vector<unsigned>, double>> routes = {
      {{0, 1}, 1}, {{1, 2}, 1}, {{0, 2}, 1}, {{0}, 10}, {{1}, 10}, {{2}, 10}, {{}, 0}};
  for (size_t r = 0; r < routes.size(); ++r) {
    const int inner = 1 + static_cast<int>(r);
    instance.arcs.push_back({0, inner, routes[r].second, 2, routes[r].first});
    instance.arcs.push_back({inner, 8, 0, 2, {}});
  }
  return instance;
}

class BoundListener : public CountingListener {
 public:
  void newBound(std::pair<double, double> bound) override { bounds.push_back(bound); }
  std::vector<std::pair<double, double>> bounds;
};

class CapturingHandler : public TraceHandler {
 public:
  void write(const char* text, int32_t length) override { captured.append(text, static_cast<size_t>(length)); }
  std::string captured;
};

TEST(MipFlowTest, IntegralityGapClosesAndEveryBoundReachesTheListenersAndTheTrace) {
  Built built(triangle());
  {
    Solver relaxed(built.diagram, 2, 0, MipFlowOptions{});
    ASSERT_EQ(relaxed.solve(), FlowStatus::Solved);
    EXPECT_NEAR(relaxed.objectiveValue(), 1.5, 1e-6);
    EXPECT_TRUE(relaxed.solution().fractional);
    expectPathsCarryTheFlow(built, relaxed, 2);
  }
  struct Case {
    int32_t channel;
    TraceChannel traced;
    int32_t verbosity;
    bool written;
  };
  const Case cases[] = {
      {0, TraceChannel::Vrp, 2, true},        {0, TraceChannel::Vrp, 1, false},
      {1, TraceChannel::Scheduling, 5, true}, {1, TraceChannel::Scheduling, 4, false},
      {2, TraceChannel::Vrp, 9, false},       {0, TraceChannel::Scheduling, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("channel " + std::to_string(c.channel) + ", verbosity " + std::to_string(c.verbosity));
    CapturingHandler handler;
    TraceContext context;
    context.channel(c.traced).verbosity = c.verbosity;
    context.channel(c.traced).handler = &handler;
    const ScopedTraceContext scope(&context);
    Solver solver(built.diagram, 2, 3, MipFlowOptions{true, false, c.channel});
    BoundListener first;
    BoundListener second;
    solver.addListener(&first);
    solver.addListener(&second);
    ASSERT_EQ(solver.solve(), FlowStatus::Solved);
    EXPECT_NEAR(solver.objectiveValue(), 11, 1e-6);
    EXPECT_FALSE(solver.solution().fractional);
    expectPathsCarryTheFlow(built, solver, 2);
    // Every bound reaches both listeners, the collection bound first; none
    // lies above the optimum.
    ASSERT_FALSE(first.bounds.empty());
    EXPECT_EQ(first.bounds, second.bounds);
    std::string expectedTrace;
    for (const auto& [collections, bound] : first.bounds) {
      EXPECT_EQ(collections, 3.0);
      EXPECT_LE(bound, 11 + 1e-6);
      char text[64];
      std::snprintf(text, sizeof text, "%f", bound);
      const char* tag = c.traced == TraceChannel::Vrp ? "<vrp..> " : "<sched> ";
      expectedTrace += std::string(tag) + "Column elimination: Sending MIP bound: " + text + "\n";
    }
    EXPECT_EQ(handler.captured, c.written ? expectedTrace : std::string()) << handler.captured;
  }
}

// Exposes the merging of fractional paths on a hand-made solution.
class MergeProbe : public Solver {
 public:
  using Solver::Solver;
  void mergeInto(FlowSolution<TestState, int> given) {
    solution_ = std::move(given);
    mergeFractionalPaths();
  }
};

TEST(MipFlowTest, FractionalPathsMergeOntoPathsOfTheSameConstraints) {
  // Five routes 0 -> v -> 6 through the inner nodes 1 .. 5, keyed by the
  // non-Makespan constraints on their arcs: route 1 {0} cost 2, route 2 {0}
  // cost 2 (its Makespan constraint is no key), route 3 {0, 1} cost 1,
  // route 4 {} cost 1, route 5 {0, 1} cost 6.
  Instance instance;
  instance.nodes = 7;
  instance.root = 0;
  instance.terminal = 6;
  instance.constraints = {{FlowConstraintKind::Exactly, 1, 0},
                          {FlowConstraintKind::LessEqual, 1, 0},
                          {FlowConstraintKind::Makespan, 0, 0}};
  instance.arcs = {{0, 1, 1, 1, {0}},    {1, 6, 1, 1, {}}, {0, 2, 1, 1, {0, 2}}, {2, 6, 1, 1, {}},
                   {0, 3, 1, 1, {0, 1}}, {3, 6, 0, 1, {}}, {0, 4, 1, 1, {}},     {4, 6, 0, 1, {}},
                   {0, 5, 1, 1, {1}},    {5, 6, 5, 1, {0}}};
  Built built(instance);
  const auto& d = built.diagram;
  auto route = [&](int inner) {
    std::vector<PathArc<TestState, int>> path;
    for (int j = 0; j < static_cast<int>(built.instance.arcs.size()); ++j) {
      const Instance::ArcData& a = built.instance.arcs[static_cast<size_t>(j)];
      if (a.to == inner || a.from == inner) {
        path.push_back({&d.state(a.from), &d.state(a.to), j, a.from, a.to, d.arcIds[static_cast<size_t>(j)]});
      }
    }
    return path;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> paths;  // inner node, flow
    std::vector<std::pair<int, double>> expected;
    bool fractional;
  };
  const Case cases[] = {
      // Equal keys and equal costs: the later path moves onto the earlier.
      {"equal keys", {{1, 0.5}, {2, 0.5}}, {{1, 1.0}}, false},
      // A cheaper path over a strict superset of the keys absorbs an earlier
      // path, and takes in a later one.
      {"superset absorbs earlier", {{1, 0.5}, {3, 0.5}}, {{3, 1.0}}, false},
      {"subset moves onto earlier", {{3, 0.5}, {1, 0.5}}, {{3, 1.0}}, false},
      // A dearer superset leaves the subset alone, in either order.
      {"dear superset later", {{1, 0.5}, {5, 0.5}}, {{1, 0.5}, {5, 0.5}}, true},
      {"dear superset earlier", {{5, 0.5}, {1, 0.5}}, {{5, 0.5}, {1, 0.5}}, true},
      // Integral flows are never merged; unrelated keys neither.
      {"integral", {{1, 1.0}, {2, 1.0}}, {{1, 1.0}, {2, 1.0}}, false},
      {"unrelated", {{1, 0.25}, {4, 0.75}, {2, 0.25}}, {{1, 0.5}, {4, 0.75}}, true},
  };
  for (const Case& c : cases) {
    MergeProbe probe(built.diagram, 1, 0, MipFlowOptions{});
    FlowSolution<TestState, int> given;
    for (const auto& [inner, flow] : c.paths) given.addPath(route(inner), flow);
    probe.mergeInto(given);
    const auto& solution = probe.solution();
    ASSERT_EQ(solution.paths.size(), c.expected.size()) << c.name;
    for (size_t p = 0; p < c.expected.size(); ++p) {
      EXPECT_EQ(solution.paths[p][0].toNode, c.expected[p].first) << c.name;
      EXPECT_NEAR(solution.pathFlows[p], c.expected[p].second, 1e-12) << c.name;
    }
    EXPECT_EQ(solution.fractional, c.fractional) << c.name;
  }
}

TEST(MipFlowTest, StopInterruptsBuildingAndOptimize) {
  // Before a run, and every run after.
  {
    Built built(twoRoutes());
    Solver solver(built.diagram, 1, 0, MipFlowOptions{});
    solver.stop();
    EXPECT_EQ(solver.solve(), FlowStatus::Interrupted);
    EXPECT_EQ(solver.solve(), FlowStatus::Interrupted);
    EXPECT_TRUE(solver.solution().paths.empty());
  }
  // From a listener: at the first column of the building, and at the first
  // tick of Optimize (the building ticks once per column), for the LP and
  // the integer program.
  std::mt19937 rng(99);
  int duringOptimize = 0;
  for (int round = 0; round < 40 && duringOptimize < 6; ++round) {
    Built built(randomInstance(rng, 4, 4, 4));
    for (bool integer : {false, true}) {
      const MipFlowOptions options{integer, false, -1};
      Solver probe(built.diagram, 2, 0, options);
      CountingListener counter;
      probe.addListener(&counter);
      if (probe.solve() != FlowStatus::Solved) continue;
      const int columns = probe.mip().variableCount();
      if (counter.ticks <= columns) continue;  // Optimize never ticked
      for (int stopAt : {1, columns + 1}) {
        Solver solver(built.diagram, 2, 0, options);
        CountingListener stopper;
        stopper.stopAt = stopAt;
        stopper.solver = &solver;
        solver.addListener(&stopper);
        EXPECT_EQ(solver.solve(), FlowStatus::Interrupted) << "stop at tick " << stopAt << "\n"
                                                           << built.instance.describe();
        EXPECT_TRUE(solver.solution().paths.empty());
        if (stopAt == 1) {
          EXPECT_EQ(stopper.ticks, 1);
        } else {
          EXPECT_GE(stopper.ticks, columns + 1);
          ++duringOptimize;
        }
        EXPECT_EQ(solver.solve(), FlowStatus::Interrupted);
      }
    }
  }
  EXPECT_GE(duringOptimize, 6);
}

// At the first tick after the building (the first one inside Optimize) the
// listener signals and waits until the other thread has called stop, so
// that the stop arrives from another thread while CLP or CBC runs.
class HandshakeListener : public CountingListener {
 public:
  void tick() override {
    ++ticks;
    if (ticks != waitAt) return;
    std::unique_lock lock(mutex);
    reached = true;
    changed.notify_all();
    changed.wait(lock, [this] { return stopped; });
  }
  int waitAt = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool stopped = false;
};

TEST(MipFlowTest, StopFromAnotherThreadEndsARunningOptimize) {
  Built built(triangle());
  for (bool integer : {false, true}) {
    const MipFlowOptions options{integer, false, -1};
    Solver probe(built.diagram, 2, 0, options);
    ASSERT_EQ(probe.solve(), FlowStatus::Solved);
    Solver solver(built.diagram, 2, 0, options);
    HandshakeListener listener;
    listener.waitAt = probe.mip().variableCount() + 1;
    solver.addListener(&listener);
    FlowStatus status = FlowStatus::Solved;
    std::thread runner([&] { status = solver.solve(); });
    {
      std::unique_lock lock(listener.mutex);
      listener.changed.wait(lock, [&] { return listener.reached; });
    }
    solver.stop();
    {
      const std::lock_guard lock(listener.mutex);
      listener.stopped = true;
    }
    listener.changed.notify_all();
    runner.join();
    EXPECT_EQ(status, FlowStatus::Interrupted) << "integer " << integer;
    EXPECT_TRUE(solver.solution().paths.empty());
  }
}

TEST(MipFlowTest, UncompiledDiagramOrNegativeAmountIsInfeasible) {
  Instance instance = twoRoutes();
  instance.terminal = -1;
  Built uncompiled(instance);
  Solver noTerminal(uncompiled.diagram, 1, 0, MipFlowOptions{});
  EXPECT_EQ(noTerminal.solve(), FlowStatus::Infeasible);
  Built built(twoRoutes());
  Solver negative(built.diagram, -1, 0, MipFlowOptions{});
  EXPECT_EQ(negative.solve(), FlowStatus::Infeasible);
}

}  // namespace flow_mip_test
}  // namespace vorlan
