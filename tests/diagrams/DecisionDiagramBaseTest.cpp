/*
 * Exercises a decision diagram as a graph whose nodes are keyed by state value: sharing of equal
 * states, arc data, cascading removal, visit order and topological order. Each test builds its own
 * ScriptedProgram and diagrams, so no state passes between tests. Nodes are usually addressed by
 * their int value through node(), which turns it into the current id. Expected results are mostly
 * small tables of cases, checked both through the diagram's accessors and directly on the
 * underlying LEMON graph.
 */
#include "diagrams/DecisionDiagram.h"

#include "diagrams/DiagramTestPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace vorlan::decision_diagram_base_test {

using diagram_test::IntDiagram;
using diagram_test::IntState;
using diagram_test::ScriptedProgram;

// Finds or creates, and drops the flag that tells which. Tests use it as a lookup too, but a value
// that is absent gets added as a new node and raises nbNodes(); use findNode() where a miss must
// stay a miss.
int32_t node(IntDiagram& d, int value) {
  bool created = false;
  return d.findOrCreateNode(IntState{value}, created);
}

TEST(DecisionDiagramBase, EqualStatesShareOneNode) {
  ScriptedProgram program;
  IntDiagram d(&program, nullptr);
  struct Case {
    int value;
    bool created;
    unsigned nodesAfter;
  };
  // 3, 5 and 3 again (the existing node), 5 again, then a new 7.
  const Case cases[] = {{3, true, 1}, {5, true, 2}, {3, false, 2}, {5, false, 2}, {7, true, 3}};
  // Holds the id returned when each value was first created. at() throws for an unknown value, so
  // in the table a value's creating row must come before its repeats.
  std::map<int, int32_t> idOf;
  for (const Case& c : cases) {
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails in both directions.
    bool created = !c.created;
    const int32_t id = d.findOrCreateNode(IntState{c.value}, created);
    EXPECT_EQ(created, c.created) << "value " << c.value;
    EXPECT_EQ(d.nbNodes(), c.nodesAfter) << "value " << c.value;
    if (c.created) idOf[c.value] = id;
    EXPECT_EQ(id, idOf.at(c.value));
    EXPECT_EQ(d.state(id).value, c.value);
    EXPECT_EQ(d.findNode(IntState{c.value}), id);
  }
  EXPECT_EQ(d.findNode(IntState{4}), -1);
}

TEST(DecisionDiagramBase, RemovedNodeIdIsReusedForTheNewState) {
  ScriptedProgram program;
  IntDiagram d(&program, nullptr);
  const int32_t a = node(d, 10);
  const int32_t b = node(d, 20);
  // The address is kept to check later that references returned by state() survive growth of the
  // store.
  const IntState* stored = &d.state(a);
  d.removeNodeCascade(b);
  EXPECT_EQ(d.nbNodes(), 1u);
  EXPECT_EQ(d.findNode(IntState{20}), -1);
  // The freed id goes to the next new state. Its old state must be fully replaced: looking up 30
  // gives this id, while 20 stays unknown.
  const int32_t c = node(d, 30);
  EXPECT_EQ(c, b);
  EXPECT_EQ(d.state(c).value, 30);
  EXPECT_EQ(d.findNode(IntState{30}), c);
  EXPECT_EQ(d.findNode(IntState{20}), -1);
  bool created = false;
  EXPECT_EQ(d.findOrCreateNode(IntState{20}, created), 2);  // a fresh id: 20 is gone for good
  EXPECT_TRUE(created);
  // Growing the store never moved the first state.
  for (int v = 100; v < 2000; ++v) node(d, v);
  EXPECT_EQ(&d.state(a), stored);
  EXPECT_EQ(stored->value, 10);
}

TEST(DecisionDiagramBase, ArcsTakeCapacityAndConstraintsFromTheFlowProgram) {
  ScriptedProgram program;
  program.constraintCount = 3;
  // Depends on the label, so the flow capacities (40, 0, 70 and 50 for the labels below) can't be
  // confused with the 1 expected when there is no flow program.
  program.capacityOfLabel = [](int label) { return 10 * label; };
  IntDiagram withFlow(&program, &program);
  IntDiagram withoutFlow(&program, nullptr);
  // Two diagrams exist but only one has a flow program, so constraints are created once.
  EXPECT_EQ(program.createCalls, 1);
  ASSERT_EQ(withFlow.flowConstraints().constraints.size(), 3u);
  EXPECT_EQ(withFlow.flowConstraints().constraints[2]->bound(), 3);
  EXPECT_TRUE(withoutFlow.flowConstraints().constraints.empty());
  EXPECT_EQ(withFlow.flowConstraints().owner, &withFlow);
  EXPECT_EQ(withFlow.flowConstraints().graph, &withFlow.graph());
  EXPECT_EQ(withFlow.flowConstraints().flowProgram, &program);
  EXPECT_EQ(withoutFlow.flowConstraints().flowProgram, nullptr);

  struct Case {
    int from, to, label;
    double cost;
    std::vector<unsigned> constraints;  // (from + to + c) even
  };
  // With constraints 0 to 2, arc 1 -> 3 gives the sums 4, 5 and 6, hence {0, 2}; arc 2 -> 3 gives
  // 5, 6 and 7, hence {1}.
  const Case cases[] = {{1, 2, 4, 1.5, {1}}, {1, 3, 0, -2.0, {0, 2}}, {2, 3, 7, 0.0, {1}}, {1, 2, 5, 3.0, {1}}};
  for (IntDiagram* d : {&withFlow, &withoutFlow}) {
    const bool flow = d == &withFlow;
    for (const Case& c : cases) {
      // C++ leaves the evaluation order of the two node() arguments open, so either end may be
      // created first. The checks therefore use arc ids and values, not node ids.
      const int32_t arc = d->addArc(node(*d, c.from), node(*d, c.to), c.label, c.cost);
      EXPECT_EQ(d->label(arc), c.label);
      EXPECT_EQ(d->cost(arc), c.cost);
      EXPECT_EQ(d->capacity(arc), flow ? 10 * c.label : 1);
      EXPECT_EQ(d->capacityMap()[d->graph().arcFromId(arc)], d->capacity(arc));
      const auto& list = d->flowConstraints().constraintsOf(arc);
      EXPECT_EQ(std::vector<unsigned>(list.begin(), list.end()), flow ? c.constraints : std::vector<unsigned>{})
          << "arc " << c.from << "->" << c.to;
    }
    // Parallel arcs (1 -> 2 with labels 4 and 5) stay two arcs.
    EXPECT_EQ(d->nbArcs(), 4u);
    EXPECT_EQ(d->nbNodes(), 3u);
  }
  // A removed arc's list is emptied; the reused id gets the new arc's list.
  const int32_t first = 0;
  withFlow.removeArc(first);
  EXPECT_EQ(withFlow.nbArcs(), 3u);
  EXPECT_TRUE(withFlow.flowConstraints().constraintsOf(first).empty());
  // Arc 2 -> 4 has the sums 6, 7 and 8, so its list is {0, 2}. The removed arc had {1}, so a
  // leftover entry would show.
  const int32_t again = withFlow.addArc(node(withFlow, 2), node(withFlow, 4), 2, 0.0);
  EXPECT_EQ(again, first);
  const auto& list = withFlow.flowConstraints().constraintsOf(again);
  EXPECT_EQ(std::vector<unsigned>(list.begin(), list.end()), (std::vector<unsigned>{0, 2}));
  EXPECT_EQ(withFlow.capacity(again), 20);
}

TEST(DecisionDiagramBase, RedirectedArcKeepsItsDataAndMovesItsHead) {
  ScriptedProgram program;
  program.constraintCount = 2;
  program.capacityOfLabel = [](int label) { return label + 1; };
  IntDiagram d(&program, &program);
  const int32_t arc = d.addArc(node(d, 1), node(d, 2), 3, 4.5);  // constraint 1
  const int32_t other = node(d, 6);
  d.changeArcTarget(arc, other);
  EXPECT_EQ(d.target(arc), other);
  EXPECT_EQ(d.source(arc), node(d, 1));
  EXPECT_EQ(d.label(arc), 3);
  EXPECT_EQ(d.cost(arc), 4.5);
  EXPECT_EQ(d.capacity(arc), 4);
  const auto& list = d.flowConstraints().constraintsOf(arc);
  EXPECT_EQ(std::vector<unsigned>(list.begin(), list.end()), std::vector<unsigned>{1});
  // The arc must also have left the old head's incoming list, not merely report a new target.
  EXPECT_EQ(lemon::countInArcs(d.graph(), d.graph().nodeFromId(node(d, 2))), 0);
  EXPECT_EQ(d.nbArcs(), 1u);
}

// Builds arcs between state values, then removes one node with its cascade.
TEST(DecisionDiagramBase, RemoveNodeCascadeClimbsAndDescendsToOrphanedNodes) {
  // Arcs, removed and survivors all hold state values, not node ids.
  struct Case {
    std::string name;
    std::vector<std::pair<int, int>> arcs;
    int removed;
    std::set<int> survivors;
  };
  // A neighbour goes when it loses its last incoming or last outgoing arc; one that never had arcs
  // in that direction is not orphaned by it. In the case that climbs, removing 3 strips 2 of its
  // only successor, then 1 of its own, and stops at 0, which still leads to 5.
  const std::vector<Case> cases = {
      {"chain from below", {{0, 1}, {1, 2}, {2, 3}}, 3, {}},
      {"chain from above", {{0, 1}, {1, 2}, {2, 3}}, 0, {}},
      {"chain from the middle", {{0, 1}, {1, 2}, {2, 3}}, 1, {}},
      {"diamond side", {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, 1, {0, 2, 3}},
      {"diamond bottom", {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, 3, {}},
      {"predecessor keeps another successor", {{0, 1}, {1, 2}, {1, 3}, {3, 4}}, 2, {0, 1, 3, 4}},
      {"climbs until a node with another successor", {{0, 1}, {0, 5}, {1, 2}, {2, 3}}, 3, {0, 5}},
      {"parallel arcs orphan their source once", {{0, 1}, {0, 1}, {1, 2}}, 1, {}},
      {"successor keeps another predecessor", {{0, 1}, {1, 2}, {4, 2}}, 1, {4, 2}},
      // In a DAG a node loses its last arc of one direction only once; on
      // the cycle 0 -> 1 -> 2 -> 0 removing 0 queues node 1 twice (first
      // without incoming arcs, then without outgoing ones).
      {"cycle reaches a node twice", {{0, 1}, {1, 2}, {2, 0}}, 0, {}},
      {"isolated node", {{0, 1}}, 7, {0, 1}},
  };
  for (const Case& c : cases) {
    ScriptedProgram program;
    IntDiagram d(&program, nullptr);
    for (const auto& [u, v] : c.arcs) d.addArc(node(d, u), node(d, v), u * 10 + v, 0.0);
    // Creates the node when no arc mentions the value, which is how the isolated 7 comes into
    // being.
    const int32_t target = node(d, c.removed);
    d.removeNodeCascade(target);
    std::set<int> live;
    // Survivors are read from the graph itself, so the counters and the state lookup below are
    // checked against an independent source.
    for (lemon::ListDigraph::NodeIt n(d.graph()); n != lemon::INVALID; ++n) live.insert(d.state(d.graph().id(n)).value);
    EXPECT_EQ(live, c.survivors) << c.name;
    EXPECT_EQ(d.nbNodes(), c.survivors.size()) << c.name;
    EXPECT_EQ(d.nbArcs(), static_cast<unsigned>(lemon::countArcs(d.graph()))) << c.name;
    for (int v = 0; v < 10; ++v) {
      EXPECT_EQ(d.findNode(IntState{v}) >= 0, c.survivors.count(v) != 0) << c.name << " state " << v;
    }
  }
}

TEST(DecisionDiagramBase, OutArcsAreVisitedMostRecentFirst) {
  struct Case {
    std::string name;
    std::vector<int> labels;  // arcs 0 -> 1 in this order
    int sought;
    int expectedIndex;  // which added arc is found, -1 for none
  };
  const std::vector<Case> cases = {
      {"no arcs", {}, 4, -1},
      {"missing label", {1, 2}, 4, -1},
      {"single match", {1, 4, 2}, 4, 1},
      {"two equal labels: the last added", {4, 1, 4, 2}, 4, 2},
  };
  for (const Case& c : cases) {
    ScriptedProgram program;
    IntDiagram d(&program, nullptr);
    const int32_t from = node(d, 0);
    std::vector<int32_t> added;
    for (int label : c.labels) added.push_back(d.addArc(from, node(d, 1), label, 0.0));
    // The index is tested first because -1 must not be used on the vector. For labels 4, 1, 4, 2
    // the search meets 2, then the second 4 at index 2, and stops.
    EXPECT_EQ(d.findOutArcByLabel(from, c.sought), c.expectedIndex < 0 ? -1 : added[c.expectedIndex]) << c.name;
    std::vector<int32_t> visited;
    d.forEachOutArc(from, [&](int32_t arc) {
      visited.push_back(arc);
      return false;
    });
    EXPECT_EQ(visited, std::vector<int32_t>(added.rbegin(), added.rend())) << c.name;
  }
  // Returning true ends the visit.
  ScriptedProgram program;
  IntDiagram d(&program, nullptr);
  for (int label = 0; label < 5; ++label) d.addArc(node(d, 0), node(d, 1), label, 0.0);
  int calls = 0;
  // Five arcs are available, but the callback returns true on its second call.
  d.forEachOutArc(node(d, 0), [&](int32_t) { return ++calls == 2; });
  EXPECT_EQ(calls, 2);
}

// Random DAGs over shuffled state values (arcs from lower to higher values),
// with some nodes removed so that ids have gaps.
TEST(DecisionDiagramBase, TopologicalOrderListsLiveNodesArcsForward) {
  // The fixed seed makes runs repeatable with one standard library; std::shuffle may permute
  // differently in another, so a failing instance number need not carry over.
  std::mt19937 rng(20261231);
  for (int instance = 0; instance < 40; ++instance) {
    ScriptedProgram program;
    IntDiagram d(&program, nullptr);
    const int n = 2 + static_cast<int>(rng() % 12);
    std::vector<int> values(n);
    for (int i = 0; i < n; ++i) values[i] = i;
    std::shuffle(values.begin(), values.end(), rng);
    // Inserting in shuffled order keeps ids from following values, so listing nodes by id would
    // not pass as a topological order.
    for (int v : values) node(d, v);
    for (int u = 0; u < n; ++u) {
      for (int v = u + 1; v < n; ++v) {
        if (rng() % 3 == 0) d.addArc(node(d, u), node(d, v), 0, 0.0);
      }
    }
    // The cascade may take more than the chosen node, even the whole diagram; the order must then
    // be empty.
    if (rng() % 2 == 0) d.removeNodeCascade(node(d, static_cast<int>(rng() % n)));
    const std::vector<int32_t> order = d.topologicalOrder();
    ASSERT_EQ(order.size(), d.nbNodes());
    std::map<int32_t, size_t> position;
    for (size_t p = 0; p < order.size(); ++p) {
      ASSERT_TRUE(d.isLiveNode(order[p]));
      position[order[p]] = p;
    }
    // Equal sizes mean no id is repeated. Together with the count and liveness checks, this shows
    // that each live node appears exactly once.
    EXPECT_EQ(position.size(), order.size()) << "instance " << instance;
    for (lemon::ListDigraph::ArcIt a(d.graph()); a != lemon::INVALID; ++a) {
      const int32_t arc = d.graph().id(a);
      EXPECT_LT(position.at(d.source(arc)), position.at(d.target(arc))) << "instance " << instance;
    }
  }
}

TEST(DecisionDiagramBase, TopologicalOrderRefusesACycle) {
  ScriptedProgram program;
  IntDiagram d(&program, nullptr);
  d.addArc(node(d, 0), node(d, 1), 0, 0.0);
  d.addArc(node(d, 1), node(d, 2), 0, 0.0);
  // Closes the cycle 1 -> 2 -> 1. Node 0 has no incoming arc, so an order can begin but never be
  // completed.
  d.addArc(node(d, 2), node(d, 1), 0, 0.0);
  EXPECT_THROW(d.topologicalOrder(), std::logic_error);
}

TEST(DecisionDiagramBase, StartsEmptyAndStopStaysRaised) {
  ScriptedProgram program;
  IntDiagram d(&program, nullptr);
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.root(), -1);
  EXPECT_EQ(d.terminal(), -1);
  EXPECT_EQ(d.nbNodes(), 0u);
  EXPECT_EQ(d.nbArcs(), 0u);
  // An empty diagram yields an empty order rather than an exception.
  EXPECT_TRUE(d.topologicalOrder().empty());
  EXPECT_FALSE(d.stopRequested());
  d.stop();
  d.stop();
  EXPECT_TRUE(d.stopRequested());
  diagram_test::CountingListener<IntState, int> first;
  diagram_test::CountingListener<IntState, int> second;
  d.addListener(&first);
  d.addListener(&second);
  // Listeners are held as plain pointers in the order they were added; here they are local
  // objects, so the diagram must not delete them.
  EXPECT_EQ(d.listeners, (std::vector<VrpColElimCallback<IntState, int>*>{&first, &second}));
}

}  // namespace vorlan::decision_diagram_base_test
