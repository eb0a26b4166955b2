/*
 * Checks diagram compilation in two ways: against scripted integer programs whose nodes, arcs and
 * expansions are worked out by hand, and against random knapsack and routing programs whose paths
 * are compared with a brute-force list. A typical test sets up a program, hands its address to a
 * diagram, calls compile and reads the graph afterwards, so the program is declared first and
 * outlives the diagram. The scripted program counts its own expansions, which lets the tests match
 * them with listener ticks and stop requests. The random generators have fixed seeds, so a failing
 * instance comes back on the next run.
 */
#include "diagrams/DecisionDiagramCompiler.h"

#include "diagrams/DiagramTestPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vorlan::decision_diagram_compiler_test {

using diagram_test::CountingListener;
using diagram_test::IntDiagram;
using diagram_test::IntState;
using diagram_test::KnapsackDiagram;
using diagram_test::KnapsackProgram;
using diagram_test::KnapsackState;
using diagram_test::RouteLabel;
using diagram_test::RouteLabelKind;
using diagram_test::RoutingDiagram;
using diagram_test::RoutingProgram;
using diagram_test::ScriptedProgram;

// Iterates the graph rather than an id range, so erased ids do not show up. Being a set, the
// result would hide two nodes with one value; the arc and expansion counts are compared
// separately.
std::set<int> liveValues(const IntDiagram& d) {
  std::set<int> values;
  for (lemon::ListDigraph::NodeIt n(d.graph()); n != lemon::INVALID; ++n) values.insert(d.state(d.graph().id(n)).value);
  return values;
}

// Scripted programs over integer states: what compile returns, which states
// get nodes, how many arcs and nodes are expanded, and where the terminal is.
TEST(DecisionDiagramCompiler, ScriptedPrograms) {
  using Move = ScriptedProgram::Move;
  struct Case {
    std::string name;
    unsigned layers;
    // Keyed by the source state's value; a move is label, target value and cost, in that order. A
    // value without an entry has no outgoing arcs.
    std::map<int, std::vector<Move>> moves;
    std::set<int> terminals;
    std::set<int> nodes;
    unsigned arcs;
    // Nodes asked for their moves, including those that have none: in the case with the empty
    // layer, state 1 is expanded without result, which gives two expansions for one arc.
    int expansions;
    int terminal;  // state value of the terminal node, -1 for none
  };
  // Trace of the arc back to an existing node: layer 0 expands 0 and adds two arcs, to 1 and 2.
  // Layer 1 expands 1 (arcs to 2 and 3) and 2 (arc to 3), five arcs so far; the arc from 1 to 2
  // finds node 2 present and does not queue it again. Layer 2 expands 3, whose arc to 9 is the
  // sixth. That makes four expansions: 0, 1, 2 and 3.
  const std::vector<Case> cases = {
      {"no layers: the root only", 0, {{0, {{1, 1, 0.0}}}}, {}, {0}, 0, 0, -1},
      {"a terminal root is still expanded", 1, {{0, {{1, 1, 0.0}}}}, {0}, {0, 1}, 1, 1, -1},
      {"terminal targets are never expanded", 3, {{0, {{1, 1, 0.0}, {2, 2, 0.0}}}, {1, {{1, 3, 0.0}}}, {2, {{1, 4, 0.0}}}},
       {1}, {0, 1, 2, 4}, 3, 3, 1},
      {"an empty layer ends compilation", 5, {{0, {{1, 1, 0.0}}}}, {}, {0, 1}, 1, 2, -1},
      {"nodes of the last layer stay unexpanded", 2,
       {{0, {{1, 1, 0.0}}}, {1, {{1, 2, 0.0}}}, {2, {{1, 3, 0.0}}}}, {}, {0, 1, 2}, 2, 2, -1},
      {"an arc back to an existing node adds no expansion", 3,
       {{0, {{1, 1, 0.0}, {2, 2, 0.0}}}, {1, {{1, 2, 0.0}, {2, 3, 0.0}}}, {2, {{1, 3, 0.0}}}, {3, {{1, 9, 0.0}}}},
       {9}, {0, 1, 2, 3, 9}, 6, 4, 9},
      {"the last terminal reached is the terminal node", 2, {{0, {{1, 7, 0.0}, {2, 8, 0.0}}}}, {7, 8}, {0, 7, 8}, 2, 1, 8},
  };
  for (const Case& c : cases) {
    ScriptedProgram program;
    program.layers = c.layers;
    program.moves = c.moves;
    for (int t : c.terminals) program.terminals[t] = true;
    // A null second argument means no flow program, and compile must complete without one; a null
    // first argument is refused, as the next test shows.
    IntDiagram d(&program, nullptr);
    EXPECT_EQ(d.compile(), kDiagramCompleted) << c.name;
    EXPECT_EQ(d.status, 0) << c.name << ": compile leaves status to its caller";
    EXPECT_EQ(liveValues(d), c.nodes) << c.name;
    EXPECT_EQ(d.nbArcs(), c.arcs) << c.name;
    EXPECT_EQ(program.expansions, c.expansions) << c.name;
    // Asserted rather than expected, because the next line uses the root id to look up a state and
    // a negative id would not name a node.
    ASSERT_GE(d.root(), 0) << c.name;
    EXPECT_EQ(d.state(d.root()).value, 0) << c.name;
    EXPECT_EQ(d.terminal() < 0 ? -1 : d.state(d.terminal()).value, c.terminal) << c.name;
    // Depths count layers from 0 and never reach nbLayers.
    for (unsigned depth : program.depths) EXPECT_LT(depth, c.layers) << c.name;
  }
}

TEST(DecisionDiagramCompiler, RefusesAMissingProgram) {
  // The constructor itself throws, so a diagram without a program never gets as far as compile.
  EXPECT_THROW(IntDiagram(nullptr, nullptr), std::invalid_argument);
}

TEST(DecisionDiagramCompiler, TwoLabelsReachingOneStateGiveParallelArcs) {
  ScriptedProgram program;
  program.layers = 1;
  // Labels 4 and 6 both lead to state 1. Nodes are merged by state but arcs are not merged by
  // target, so the result is two nodes joined by two arcs, each with its own cost.
  program.moves = {{0, {{4, 1, 2.5}, {6, 1, -1.0}}}};
  IntDiagram d(&program, nullptr);
  ASSERT_EQ(d.compile(), kDiagramCompleted);
  EXPECT_EQ(d.nbNodes(), 2u);
  ASSERT_EQ(d.nbArcs(), 2u);
  const int32_t to = d.findNode(IntState{1});
  std::map<int, double> costOfLabel;
  d.forEachOutArc(d.root(), [&](int32_t arc) {
    EXPECT_EQ(d.target(arc), to);
    costOfLabel[d.label(arc)] = d.cost(arc);
    // Returning false continues the enumeration. Returning true would end it after the first arc,
    // and costOfLabel would hold one entry instead of two.
    return false;
  });
  EXPECT_EQ(costOfLabel, (std::map<int, double>{{4, 2.5}, {6, -1.0}}));
}

TEST(DecisionDiagramCompiler, StopRaisedBeforeCompileLeavesTheRootOnly) {
  ScriptedProgram program;
  program.layers = 3;
  program.moves = {{0, {{1, 1, 0.0}}}, {1, {{1, 2, 0.0}}}};
  IntDiagram d(&program, nullptr);
  CountingListener<IntState, int> listener;
  d.addListener(&listener);
  // Raised before compile, which must honour the request instead of clearing it on entry. The root
  // is still created, but the stop is seen before the first node is announced to the listener or
  // expanded, hence one node, no arcs and no tick.
  d.stop();
  EXPECT_EQ(d.compile(), kDiagramStopped);
  EXPECT_EQ(d.nbNodes(), 1u);
  EXPECT_EQ(d.nbArcs(), 0u);
  EXPECT_GE(d.root(), 0);
  EXPECT_EQ(listener.ticks, 0);
}

// A chain of states 0 -> 1 -> ... -> 20 with two parallel arcs per step.
ScriptedProgram chainProgram(int length) {
  ScriptedProgram program;
  program.layers = static_cast<unsigned>(length);
  // State v leads to v + 1 under labels 1 and 2, so a complete chain has 2 * length arcs. There
  // are as many layers as steps, which leaves the last state, length, unexpanded.
  for (int v = 0; v < length; ++v) program.moves[v] = {{1, v + 1, 1.0}, {2, v + 1, 2.0}};
  return program;
}

TEST(DecisionDiagramCompiler, ListenersTickOncePerExpandedNodeAndCanStopIt) {
  // stopAt 0: never stop.
  for (int stopAt : {0, 1, 5, 20}) {
    ScriptedProgram program = chainProgram(20);
    IntDiagram d(&program, nullptr);
    CountingListener<IntState, int> first;
    CountingListener<IntState, int> second;
    first.stopAt = stopAt;
    first.toStop = &d;
    d.addListener(&first);
    // Registered after the listener that raises the stop, so equal tick counts show that the stop
    // does not cut short the round of notifications. With stopAt 5 both listeners tick five times,
    // the fifth node is still expanded, and the diagram ends with 10 arcs.
    d.addListener(&second);
    const int status = d.compile();
    EXPECT_EQ(first.ticks, program.expansions) << "stop at " << stopAt;
    EXPECT_EQ(second.ticks, program.expansions) << "stop at " << stopAt;
    if (stopAt == 0 || stopAt == 20) {
      // The twentieth tick comes before the last expansion; the stop is only
      // seen before the next node, and there is none.
      EXPECT_EQ(status, kDiagramCompleted);
      EXPECT_EQ(program.expansions, 20);
      EXPECT_EQ(d.nbArcs(), 40u);
    } else {
      EXPECT_EQ(status, kDiagramStopped) << "stop at " << stopAt;
      EXPECT_EQ(program.expansions, stopAt);
      EXPECT_EQ(d.nbArcs(), 2u * static_cast<unsigned>(stopAt));
    }
  }
}

// The arc limit is checked before each node: compilation stops once the arc
// count exceeds it, having added at most one node's arcs beyond.
TEST(DecisionDiagramCompiler, ExceedingTheArcLimitReturnsThree) {
  EXPECT_EQ(IntDiagram::kDefaultArcLimit, 80'000'000u);
  struct Case {
    uint64_t limit;
    int status;
    unsigned arcs;
  };
  // Two arcs per node along a chain of 10 nodes: 20 arcs when complete.
  const Case cases[] = {{0, kDiagramTooLarge, 2}, {1, kDiagramTooLarge, 2}, {2, kDiagramTooLarge, 4},
                        {7, kDiagramTooLarge, 8}, {19, kDiagramCompleted, 20}, {20, kDiagramCompleted, 20}};
  // The test is strictly greater, made with the arcs present before a node is expanded. Limit 0
  // therefore still lets the root through (0 > 0 is false) and stops at 2. Limit 7 passes at 0, 2,
  // 4 and 6 and stops at 8. Limit 19 passes at 18 before the tenth and last node, and the final 20
  // arcs are not compared with it again.
  for (const Case& c : cases) {
    ScriptedProgram program = chainProgram(10);
    IntDiagram d(&program, nullptr);
    d.setArcLimit(c.limit);
    EXPECT_EQ(d.compile(), c.status) << "limit " << c.limit;
    EXPECT_EQ(d.nbArcs(), c.arcs) << "limit " << c.limit;
  }
}

TEST(DecisionDiagramCompiler, ArcsGetCapacitiesAndConstraintsOfTheFlowProgram) {
  KnapsackProgram program({2, 3}, {5, 4}, 4);
  // One object serves as both the dynamic program and the flow program. Weights 2 and 3 exceed the
  // capacity of 4 together, so no path takes both items.
  KnapsackDiagram d(&program, &program);
  ASSERT_EQ(d.compile(), kDiagramCompleted);
  ASSERT_EQ(d.flowConstraints().constraints.size(), 2u);
  for (lemon::ListDigraph::ArcIt a(d.graph()); a != lemon::INVALID; ++a) {
    const int32_t arc = d.graph().id(a);
    const auto& list = d.flowConstraints().constraintsOf(arc);
    EXPECT_EQ(d.capacity(arc), 1);
    if (d.label(arc) == 1u) {
      ASSERT_EQ(list.size(), 1u);
      // Layer i decides item i, so the layer of the arc's source is also the number of the item's
      // constraint. Skipping arcs, label 0, belong to no constraint.
      EXPECT_EQ(list[0], d.state(d.source(arc)).layer);
    } else {
      EXPECT_TRUE(list.empty());
    }
  }
}

// Oracle: on random knapsack programs the root-to-terminal paths of the
// compiled diagram are exactly the feasible take/skip sequences (brute force
// over all subsets), each with minus its value as cost, and no two nodes
// share a state.
TEST(DecisionDiagramCompiler, KnapsackPathsAreTheFeasibleSelections) {
  std::mt19937 rng(4242);
  for (int instance = 0; instance < 60; ++instance) {
    const int n = 1 + static_cast<int>(rng() % 8);
    std::vector<int> weights(n);
    std::vector<int> values(n);
    for (int i = 0; i < n; ++i) {
      weights[i] = 1 + static_cast<int>(rng() % 6);
      values[i] = static_cast<int>(rng() % 10);
    }
    // The capacity runs from 0 to 14 and the weights from 1 to 6, so some instances admit nothing
    // but skipping every item and others may admit every subset.
    KnapsackProgram program(weights, values, static_cast<int>(rng() % 15));
    KnapsackDiagram d(&program, &program);
    ASSERT_EQ(d.compile(), kDiagramCompleted) << program.describe();

    std::map<std::vector<unsigned>, double> expected;
    // Bit i of mask decides item i, and labels are pushed in item order, matching the order of the
    // layers. With n = 3, mask 5 gives the labels 1, 0, 1.
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
      int weight = 0;
      double cost = 0.0;
      std::vector<unsigned> labels;
      for (int i = 0; i < n; ++i) {
        const bool take = (mask >> i & 1u) != 0;
        labels.push_back(take ? 1u : 0u);
        if (take) {
          weight += weights[i];
          cost -= values[i];
        }
      }
      if (weight <= program.capacity) expected[labels] = cost;
    }
    // Skipping every item weighs 0 and fits each capacity, so a terminal must exist here, unlike
    // in the routing test below.
    ASSERT_GE(d.terminal(), 0) << program.describe();
    std::vector<std::pair<std::vector<unsigned>, double>> paths;
    std::vector<unsigned> prefix;
    diagram_test::enumeratePaths(d, d.root(), d.terminal(), prefix, 0.0, paths);
    // The map drops repeated label sequences, so its size is compared with the vector's first.
    // Comparing costs exactly is sound because they are sums of small integers.
    std::map<std::vector<unsigned>, double> found(paths.begin(), paths.end());
    EXPECT_EQ(found.size(), paths.size()) << "a label sequence occurs twice; " << program.describe();
    EXPECT_EQ(found, expected) << program.describe();

    std::set<std::pair<unsigned, int>> states;
    for (lemon::ListDigraph::NodeIt v(d.graph()); v != lemon::INVALID; ++v) {
      const KnapsackState& s = d.state(d.graph().id(v));
      EXPECT_TRUE(states.insert({s.layer, s.weight}).second) << "state repeated; " << program.describe();
      EXPECT_LE(s.weight, program.capacity);
    }
    EXPECT_EQ(states.size(), d.nbNodes());
    // Every node lies on a root-to-terminal path: each is reached, and each
    // but the terminal has a successor.
    for (lemon::ListDigraph::NodeIt v(d.graph()); v != lemon::INVALID; ++v) {
      if (d.graph().id(v) != d.terminal()) {
        EXPECT_NE(lemon::ListDigraph::OutArcIt(d.graph(), v), lemon::INVALID);
      }
    }
  }
}

// Oracle: on random single-vehicle programs the paths of the compiled diagram
// are the elementary routes within capacity (brute force over orderings of
// customer subsets), with their route lengths as costs.
TEST(DecisionDiagramCompiler, RoutingPathsAreTheRoutesWithinCapacity) {
  std::mt19937 rng(77);
  for (int instance = 0; instance < 25; ++instance) {
    const int n = 1 + static_cast<int>(rng() % 5);
    std::vector<int> demands(n);
    for (int& q : demands) q = 1 + static_cast<int>(rng() % 4);
    // Index 0 is the depot and 1 to n are the customers. Entries are drawn independently, so the
    // matrix is not symmetric in general and two orders of the same customers can differ in
    // length.
    std::vector<std::vector<double>> distance(n + 1, std::vector<double>(n + 1, 0.0));
    for (auto& row : distance) {
      for (double& x : row) x = static_cast<double>(rng() % 20);
    }
    const int capacity = static_cast<int>(rng() % 10);
    RoutingProgram program(demands, capacity, distance);
    RoutingDiagram d(&program, &program);
    std::ostringstream instanceText;
    instanceText << "capacity " << capacity << " demands";
    for (int q : demands) instanceText << ' ' << q;

    ASSERT_EQ(d.compile(), kDiagramCompleted) << instanceText.str();
    std::map<std::vector<int>, double> expected;
    std::vector<int> order(n);
    // Starts at 1 because the empty route is not a path: a vehicle has to visit a customer before
    // it can return to the depot.
    for (uint32_t mask = 1; mask < (1u << n); ++mask) {
      order.clear();
      int load = 0;
      for (int c = 1; c <= n; ++c) {
        if ((mask >> (c - 1) & 1u) != 0) {
          // Customers are appended in ascending order, which next_permutation needs as its
          // starting point to reach every order of the subset. The do-while handles that first
          // order before permuting.
          order.push_back(c);
          load += demands[c - 1];
        }
      }
      if (load > capacity) continue;
      do {
        double length = 0.0;
        int at = 0;
        for (int c : order) {
          length += distance[at][c];
          at = c;
        }
        expected[order] = length + distance[at][0];
      } while (std::next_permutation(order.begin(), order.end()));
    }
    std::map<std::vector<int>, double> found;
    // When the capacity is below each demand no route exists and the terminal id is negative. Path
    // enumeration is then left out, and found must equal an empty expected map.
    if (d.terminal() >= 0) {
      std::vector<std::pair<std::vector<RouteLabel>, double>> paths;
      std::vector<RouteLabel> prefix;
      diagram_test::enumeratePaths(d, d.root(), d.terminal(), prefix, 0.0, paths);
      for (const auto& [labels, cost] : paths) {
        ASSERT_FALSE(labels.empty());
        EXPECT_EQ(labels.back().kind, RouteLabelKind::ToDepot);
        std::vector<int> route;
        // Leaves out the last label, the return to the depot, since the expected routes list
        // customers only.
        for (size_t i = 0; i + 1 < labels.size(); ++i) route.push_back(labels[i].value);
        EXPECT_TRUE(found.emplace(route, cost).second) << "route twice; " << instanceText.str();
      }
    }
    EXPECT_EQ(found, expected) << instanceText.str();
    EXPECT_EQ(d.terminal() >= 0, !expected.empty()) << instanceText.str();
  }
}

}  // namespace vorlan::decision_diagram_compiler_test
