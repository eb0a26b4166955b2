/*
 * Checks refinement, which splits nodes along a conflicting path so that the conflict disappears
 * while valid paths remain. Scripted integer programs pin down single splits, redirects and dead
 * ends; a routing program that deliberately forgets most of a route is refined until its paths
 * equal the feasible routes. The usual order is to compile a diagram, build paths on it with
 * pathOf or explore, call refine, and compare the graph with a snapshot or a hand-made arc set.
 * Paths refer to nodes, arcs and states of their diagram, so a change to the diagram can make them
 * stale.
 */
#include "diagrams/DecisionDiagramRefiner.h"

#include "diagrams/DecisionDiagramCompiler.h"
#include "diagrams/DiagramTestPrograms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vorlan::decision_diagram_refiner_test {

using diagram_test::IntState;
using diagram_test::IntStateEqual;
using diagram_test::IntStateHash;
using diagram_test::RouteLabel;
using diagram_test::RouteLabelKind;
using diagram_test::ScriptedProgram;

// A diagram that compiles and refines, with the store's operations open to
// the tests.
template <class State, class Hash, class Equal, class Label, class ConflictType>
class RefinableDiagram : public DecisionDiagramCompiler<State, Hash, Equal, Label>,
                         public DecisionDiagramRefiner<State, Hash, Equal, Label, ConflictType> {
  using Base = DecisionDiagramBase<State, Hash, Equal, Label>;
  using Compiler = DecisionDiagramCompiler<State, Hash, Equal, Label>;
  using Refiner = DecisionDiagramRefiner<State, Hash, Equal, Label, ConflictType>;

 public:
  using Path = DiagramPath<State, Label>;

  // Base is not a direct base of this class, so initialising it here requires a virtual base:
  // compiler and refiner work on one shared store, and this most derived class constructs it with
  // the flow program.
  RefinableDiagram(AbstractDynamicProgram<State, Label>* program, AbstractDynamicProgramFlow<State, Label>* flow,
                   AbstractDynamicProgramRefiner<State, Label, ConflictType>* refiner)
      : Base(flow), Compiler(program, flow), Refiner(refiner) {}

  // The tests build their paths by walking the graph, not from a flow solution, so this returns
  // false and leaves its output untouched.
  bool extractSolution(const FlowSolution<State, Label>&, DiagramSolution&) override { return false; }
  void solutionLabels(const std::vector<int32_t>&, unsigned, std::vector<Label>&) const override {}

  using Base::findOrCreateNode;
  using Base::removeArc;
};

// The path a label sequence takes from the root (as long as the labels lead).
template <class Diagram, class Label>
typename Diagram::Path pathOf(const Diagram& d, const std::vector<Label>& labels) {
  typename Diagram::Path path;
  int32_t node = d.root();
  for (const Label& l : labels) {
    const int32_t arc = d.findOutArcByLabel(node, l);
    // Stops at the first label without an arc instead of failing. A result shorter than the label
    // list is how the tests recognise that a route has been cut.
    if (arc < 0) break;
    const int32_t to = d.target(arc);
    // The step stores addresses of the diagram's own states beside the ids, so a path must not be
    // used after its diagram is gone.
    path.push_back({&d.state(node), &d.state(to), l, node, to, arc});
    node = to;
  }
  return path;
}

// Every live node's id and every live arc by ids, label and cost.
template <class Diagram>
std::string idSnapshot(const Diagram& d) {
  // Writes ids, not only values, so erasing a node and creating an equal one under another id
  // would show. An arc with id 1 between nodes 1 and 2, cost 2.25 and capacity 2 reads
  // a1:1->2/2.25/2.
  std::ostringstream out;
  for (lemon::ListDigraph::NodeIt n(d.graph()); n != lemon::INVALID; ++n) out << 'n' << d.graph().id(n) << ' ';
  for (lemon::ListDigraph::ArcIt a(d.graph()); a != lemon::INVALID; ++a) {
    const int32_t id = d.graph().id(a);
    out << 'a' << id << ':' << d.source(id) << "->" << d.target(id) << '/' << d.cost(id) << '/' << d.capacity(id) << ' ';
  }
  out << d.nbNodes() << ' ' << d.nbArcs();
  return out.str();
}

// ---- a scripted refinement program over integer states ------------------------

enum class Rule : uint32_t { Red = 0, Blue = 1 };
using IntConflict = Conflict<int, Rule>;
using IntPath = DiagramPath<IntState, int>;

// Taking `label` from state value `from` breaks `rule`, to be refined from
// path position `first`. Refined targets are listed per (from, label, to)
// value; unlisted ones keep the target's state. The exact successor is the
// target's state.
class ScriptedRefiner : public AbstractDynamicProgramRefiner<IntState, int, Rule> {
 public:
  struct Breach {
    int from;
    int label;
    Rule rule;
    uint32_t first;
  };

  IntConflict checkTransition(const IntState& s, int label, const IntPath&, const ConflictFilter<Rule>& filter) override {
    // Recorded before any decision, so calls that find nothing are listed too. The restricted flag
    // later tells checks of copied arcs from those of the replay.
    checks.emplace_back(s.value, label, filter.restricted);
    // The first matching breach in list order wins. An unrestricted filter accepts either rule, a
    // restricted one only its own.
    for (const Breach& b : breaches) {
      if (b.from == s.value && b.label == label && (!filter.restricted || filter.type == b.rule)) {
        IntConflict c;
        // Only type, first and found are set. The conflicting label and the position last are
        // filled in by findConflict, as its own test shows.
        c.type = b.rule;
        c.first = b.first;
        c.found = true;
        return c;
      }
    }
    return {};
  }
  IntState refinedTransition(const IntState& from, int label, const IntState& to, const IntConflict& c) override {
    // Without a conflict the caller wants the exact successor, which in these scripts is the
    // target itself. The refined table applies only while a conflict is being worked off.
    if (!c.found) return to;
    auto it = refined.find({from.value, label, to.value});
    return it == refined.end() ? to : IntState{it->second};
  }

  std::vector<Breach> breaches;
  // From (source value, label, old target value) to the value the target is to be split into.
  std::map<std::tuple<int, int, int>, int> refined;
  std::vector<std::tuple<int, int, bool>> checks;  // (state, label, restricted)
};

using IntDiagram = RefinableDiagram<IntState, IntStateHash, IntStateEqual, int, Rule>;

// Arcs by state values: (from, label, to).
std::set<std::tuple<int, int, int>> valueArcs(const IntDiagram& d) {
  // Ids are left out so that the expected arcs can be written by hand. Two arcs with the same ends
  // and label would collapse into one entry, which is why the arc count is checked against the
  // graph as well.
  std::set<std::tuple<int, int, int>> arcs;
  for (lemon::ListDigraph::ArcIt a(d.graph()); a != lemon::INVALID; ++a) {
    const int32_t id = d.graph().id(a);
    arcs.emplace(d.state(d.source(id)).value, d.label(id), d.state(d.target(id)).value);
  }
  return arcs;
}

std::map<int, int32_t> nodeIdsByValue(const IntDiagram& d) {
  std::map<int, int32_t> ids;
  // Relies on no two live nodes having the same value; otherwise the later one would overwrite the
  // earlier.
  for (lemon::ListDigraph::NodeIt n(d.graph()); n != lemon::INVALID; ++n) ids[d.state(d.graph().id(n)).value] = d.graph().id(n);
  return ids;
}

// Arcs compile from (from, label, to) with cost label + from / 4 and
// capacity label; state 9 is the terminal.
ScriptedProgram scriptedProgram(const std::vector<std::tuple<int, int, int>>& arcs) {
  ScriptedProgram program;
  program.layers = 6;
  program.terminals[9] = true;
  // The quarters make the cost depend on the source: label 4 costs 4.5 from state 2 and 4.75 from
  // state 3. A copied arc can thus be traced to a compiled one by label and cost even though its
  // source is new.
  for (const auto& [from, label, to] : arcs) program.moves[from].push_back({label, to, label + from / 4.0});
  return program;
}

TEST(DecisionDiagramRefiner, ScriptedSplits) {
  using Arcs = std::vector<std::tuple<int, int, int>>;
  using ArcSet = std::set<std::tuple<int, int, int>>;
  struct Case {
    std::string name;
    Arcs arcs;
    std::vector<int> labels;  // of the refined path from the root
    std::vector<ScriptedRefiner::Breach> breaches;
    std::map<std::tuple<int, int, int>, int> refined;
    // What refine returns: whether it altered the diagram.
    bool changed;
    ArcSet expected;
  };
  // Trace of the two splits in a row: state 3 breaks Red on label 5, to be refined from position
  // 1. The arc from 1 to 2 gets refined state 7, so node 7 is created with copies of 2's arcs,
  // labels 3 and 4, and 2, left without incoming arcs, goes. The copy with label 3 then gets
  // refined state 8. Node 8 receives label 6 but not label 5, which breaks Red there. State 3
  // stays because 7 still reaches it by label 4.
  const std::vector<Case> cases = {
      {"no conflict leaves the diagram as it is",
       {{0, 1, 1}, {1, 2, 2}, {2, 3, 9}},
       {1, 2, 3},
       {{7, 3, Rule::Red, 0}},
       {{{0, 1, 1}, 5}},
       false,
       {{0, 1, 1}, {1, 2, 2}, {2, 3, 9}}},
      {"a refined state equal to the target keeps it and the walk follows its arc",
       {{0, 1, 1}, {1, 2, 2}, {2, 3, 9}, {2, 4, 9}},
       {1, 2, 3},
       {{2, 3, Rule::Red, 0}, {7, 3, Rule::Red, 0}},
       {{{0, 1, 1}, 1}, {{1, 2, 2}, 7}},
       true,
       {{0, 1, 1}, {1, 2, 7}, {7, 4, 9}}},
      {"two splits in a row: the copy's arc is the next one split",
       {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {2, 4, 3}, {3, 5, 9}, {3, 6, 9}},
       {1, 2, 3, 5},
       {{3, 5, Rule::Red, 1}, {8, 5, Rule::Red, 0}},
       {{{1, 2, 2}, 7}, {{7, 3, 3}, 8}},
       true,
       {{0, 1, 1}, {1, 2, 7}, {7, 3, 8}, {7, 4, 3}, {8, 6, 9}, {3, 5, 9}, {3, 6, 9}}},
      {"a refined state equal to another node redirects the arc; the orphaned target goes",
       {{0, 1, 1}, {0, 2, 2}, {1, 3, 3}, {2, 3, 4}, {3, 5, 9}, {4, 5, 9}},
       {1, 3, 5},
       {{3, 5, Rule::Red, 1}},
       {{{1, 3, 3}, 4}},
       true,
       {{0, 1, 1}, {0, 2, 2}, {1, 3, 4}, {2, 3, 4}, {4, 5, 9}}},
      {"a redirected target with other incoming arcs stays",
       {{0, 1, 1}, {0, 2, 2}, {0, 6, 6}, {1, 3, 3}, {6, 3, 3}, {2, 3, 4}, {3, 5, 9}, {4, 5, 9}},
       {1, 3, 5},
       {{3, 5, Rule::Red, 1}},
       {{{1, 3, 3}, 4}},
       true,
       {{0, 1, 1}, {0, 2, 2}, {0, 6, 6}, {1, 3, 4}, {6, 3, 3}, {2, 3, 4}, {3, 5, 9}, {4, 5, 9}}},
      {"a dead end cuts the arc and its source when that was its last outgoing arc",
       {{0, 1, 1}, {0, 2, 2}, {1, 3, 3}, {2, 4, 3}, {3, 5, 9}, {3, 6, 9}},
       {1, 3, 5},
       {{3, 5, Rule::Red, 1}, {7, 5, Rule::Red, 0}, {7, 6, Rule::Red, 0}},
       {{{1, 3, 3}, 7}},
       true,
       {{0, 2, 2}, {2, 4, 3}, {3, 5, 9}, {3, 6, 9}}},
      {"a dead end removes the old target when the cut arc was its last incoming arc",
       {{0, 1, 1}, {1, 3, 3}, {1, 4, 4}, {3, 5, 9}, {4, 5, 9}},
       {1, 3, 5},
       {{3, 5, Rule::Red, 1}, {7, 5, Rule::Red, 0}},
       {{{1, 3, 3}, 7}},
       true,
       {{0, 1, 1}, {1, 4, 4}, {4, 5, 9}}},
      {"copies are checked against the conflict's rule only",
       {{0, 1, 1}, {1, 2, 2}, {2, 3, 9}, {2, 4, 9}, {2, 5, 9}},
       {1, 2, 3},
       {{2, 3, Rule::Red, 1}, {7, 3, Rule::Red, 0}, {7, 4, Rule::Blue, 0}},
       {{{1, 2, 2}, 7}},
       true,
       {{0, 1, 1}, {1, 2, 7}, {7, 4, 9}, {7, 5, 9}}},
      {"a conflict at the last arc copies every admissible arc and follows none",
       {{0, 1, 1}, {1, 2, 2}, {2, 0, 9}, {2, 2, 9}, {2, 3, 9}},
       {1, 2},
       {{1, 2, Rule::Blue, 1}},
       {{{1, 2, 2}, 7}},
       true,
       {{0, 1, 1}, {1, 2, 7}, {7, 0, 9}, {7, 2, 9}, {7, 3, 9}}},
  };
  // Trace of the dead end that cuts the source: the arc from 1 to 3 is to be refined to 7, but
  // both continuations, labels 5 and 6, break Red from 7. No node 7 appears and the arc is cut;
  // state 1 then has no outgoing arc and goes too, together with the root's arc to it. State 3
  // survives through state 2.
  for (const Case& c : cases) {
    ScriptedProgram program = scriptedProgram(c.arcs);
    ScriptedRefiner refiner;
    refiner.breaches = c.breaches;
    refiner.refined = c.refined;
    IntDiagram d(&program, &program, &refiner);
    ASSERT_EQ(d.compile(), kDiagramCompleted) << c.name;
    // Taken before refine, since surviving nodes can only be compared by id with a record made
    // beforehand.
    const std::map<int, int32_t> idsBefore = nodeIdsByValue(d);
    const std::string before = idSnapshot(d);
    std::vector<IntPath> paths{pathOf(d, c.labels)};
    // Guards the table itself: if a label led nowhere, pathOf would return a shorter path and the
    // case would test something else.
    ASSERT_EQ(paths[0].size(), c.labels.size()) << c.name;
    const IntPath original = paths[0];

    EXPECT_EQ(d.refine(paths), c.changed) << c.name;
    EXPECT_EQ(valueArcs(d), c.expected) << c.name;
    if (!c.changed) {
      EXPECT_EQ(idSnapshot(d), before) << c.name;
    }
    ASSERT_EQ(paths[0].size(), original.size()) << c.name;
    // Nodes that survive are never re-created; counts follow the graph.
    for (const auto& [value, id] : nodeIdsByValue(d)) {
      if (idsBefore.count(value) != 0) {
        EXPECT_EQ(id, idsBefore.at(value)) << c.name << ": node " << value;
      }
    }
    // The diagram keeps its own counts, which have to follow each node and arc that refinement
    // adds or erases; the graph is counted afresh to compare.
    EXPECT_EQ(d.nbNodes(), static_cast<unsigned>(lemon::countNodes(d.graph()))) << c.name;
    EXPECT_EQ(d.nbArcs(), static_cast<unsigned>(lemon::countArcs(d.graph()))) << c.name;
    // Copied arcs keep the cost of a compiled arc with their label and get
    // their capacity from the flow program (the label).
    for (lemon::ListDigraph::ArcIt a(d.graph()); a != lemon::INVALID; ++a) {
      const int32_t id = d.graph().id(a);
      bool compiledCost = false;
      // Exact comparison works because quarters and small integers are represented exactly in a
      // double. The source of the compiled arc may differ from the copy's, so only label and cost
      // are matched.
      for (const auto& [f, l, t] : c.arcs) compiledCost = compiledCost || (l == d.label(id) && d.cost(id) == l + f / 4.0);
      EXPECT_TRUE(compiledCost) << c.name << ": arc " << id;
      EXPECT_EQ(d.capacity(id), d.label(id)) << c.name;
    }
  }
}

// The path's arcs after a split follow the new nodes: the next arc starts at
// the split node and is its copy with the next label; label and target state
// stay. A conflict at the last arc leaves the path as it was.
TEST(DecisionDiagramRefiner, RewritesThePathAlongTheSplitNodes) {
  ScriptedProgram program = scriptedProgram({{0, 1, 1}, {1, 2, 2}, {2, 3, 3}, {2, 4, 3}, {3, 5, 9}, {3, 6, 9}});
  ScriptedRefiner refiner;
  refiner.breaches = {{3, 5, Rule::Red, 1}, {8, 5, Rule::Red, 0}};
  refiner.refined = {{{1, 2, 2}, 7}, {{7, 3, 3}, 8}};
  IntDiagram d(&program, &program, &refiner);
  ASSERT_EQ(d.compile(), kDiagramCompleted);
  std::vector<IntPath> paths{pathOf(d, std::vector<int>{1, 2, 3, 5})};
  const IntPath original = paths[0];
  ASSERT_TRUE(d.refine(paths));
  const IntPath& p = paths[0];
  const int32_t seven = d.findNode(IntState{7});
  ASSERT_GE(seven, 0);
  EXPECT_EQ(p[2].fromNode, seven);
  // Compares addresses, not values: the step must refer to the state stored with the new node,
  // since the old source node 2 is erased by the split.
  EXPECT_EQ(p[2].from, &d.state(seven));
  EXPECT_EQ(d.source(p[2].arc), seven);
  EXPECT_EQ(d.label(p[2].arc), 3);
  EXPECT_EQ(p[2].label, 3);
  // The arc of this step was redirected again, to state 8, while the step keeps pointing to state
  // 3. Only the source side of a step is rewritten when the node before it is split.
  EXPECT_EQ(p[2].to, original[2].to);
  // The walk ended at position 2 (the conflicting continuation was not
  // copied), so the last arc is untouched, and the first two are too.
  for (size_t i : {size_t{0}, size_t{1}, size_t{3}}) {
    EXPECT_EQ(p[i].arc, original[i].arc) << i;
    EXPECT_EQ(p[i].fromNode, original[i].fromNode) << i;
  }

  // Redirected into an existing node: the next arc becomes that node's arc
  // with the next label.
  ScriptedProgram redirectProgram = scriptedProgram({{0, 1, 1}, {0, 2, 2}, {1, 3, 3}, {2, 3, 4}, {3, 5, 9}, {4, 5, 9}});
  ScriptedRefiner redirectRefiner;
  redirectRefiner.breaches = {{3, 5, Rule::Red, 1}};
  redirectRefiner.refined = {{{1, 3, 3}, 4}};
  IntDiagram redirect(&redirectProgram, &redirectProgram, &redirectRefiner);
  ASSERT_EQ(redirect.compile(), kDiagramCompleted);
  // Node 4 and its outgoing arc are looked up before refining, so the later comparisons prove that
  // the existing ones are reused and not created anew.
  const int32_t four = redirect.findNode(IntState{4});
  const int32_t fourOut = redirect.findOutArcByLabel(four, 5);
  std::vector<IntPath> redirectPaths{pathOf(redirect, std::vector<int>{1, 3, 5})};
  ASSERT_TRUE(redirect.refine(redirectPaths));
  EXPECT_EQ(redirect.target(redirectPaths[0][1].arc), four);
  EXPECT_EQ(redirectPaths[0][2].fromNode, four);
  EXPECT_EQ(redirectPaths[0][2].from, &redirect.state(four));
  EXPECT_EQ(redirectPaths[0][2].arc, fourOut);
  EXPECT_EQ(redirectPaths[0][2].toNode, redirect.target(fourOut));

  // Conflict at the last arc: the copies are the only checks after the
  // replay, and the path keeps its size and arcs.
  ScriptedProgram lastProgram = scriptedProgram({{0, 1, 1}, {1, 2, 2}, {2, 0, 9}, {2, 3, 9}});
  ScriptedRefiner lastRefiner;
  lastRefiner.breaches = {{1, 2, Rule::Blue, 1}};
  lastRefiner.refined = {{{1, 2, 2}, 7}};
  IntDiagram last(&lastProgram, &lastProgram, &lastRefiner);
  ASSERT_EQ(last.compile(), kDiagramCompleted);
  std::vector<IntPath> lastPaths{pathOf(last, std::vector<int>{1, 2})};
  const IntPath lastOriginal = lastPaths[0];
  ASSERT_TRUE(last.refine(lastPaths));
  ASSERT_EQ(lastPaths[0].size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lastPaths[0][i].arc, lastOriginal[i].arc);
    EXPECT_EQ(lastPaths[0][i].fromNode, lastOriginal[i].fromNode);
  }
  using Check = std::tuple<int, int, bool>;
  // The first two checks are the replay over the path's two arcs. What follows are the checks of
  // state 2's outgoing arcs, labels 0 and 3, made from the split state 7 and restricted to the
  // conflict's rule. Sorting makes the comparison independent of the order in which arcs are
  // visited.
  std::vector<Check> copies(lastRefiner.checks.begin() + 2, lastRefiner.checks.end());
  std::sort(copies.begin(), copies.end());
  EXPECT_EQ(copies, (std::vector<Check>{{7, 0, true}, {7, 3, true}}));
}

TEST(DecisionDiagramRefiner, WalkingFromAfterTheConflictDoesNothing) {
  ScriptedProgram program = scriptedProgram({{0, 1, 1}, {1, 2, 9}});
  ScriptedRefiner refiner;
  // Both arcs would be split if the walk touched them, so an unchanged snapshot really means that
  // nothing was walked.
  refiner.refined = {{{0, 1, 1}, 5}, {{1, 2, 9}, 6}};
  IntDiagram d(&program, &program, &refiner);
  ASSERT_EQ(d.compile(), kDiagramCompleted);
  IntPath path = pathOf(d, std::vector<int>{1, 2});
  const std::string before = idSnapshot(d);
  IntConflict c;
  c.found = true;
  // Positions run from first to last, so 1 to 0 is an empty range and the call returns without a
  // change.
  c.first = 1;
  c.last = 0;
  d.refineAlongPath(path, c);
  EXPECT_EQ(idSnapshot(d), before);
  c.first = 0;
  // The path has two arcs, positions 0 and 1, so 2 lies past its end. The unchanged snapshot
  // afterwards shows that the position is refused before any splitting starts.
  c.last = 2;
  EXPECT_THROW(d.refineAlongPath(path, c), std::invalid_argument);
  EXPECT_EQ(idSnapshot(d), before);
}

// Every way a path can stop matching the diagram.
TEST(DecisionDiagramRefiner, StalePaths) {
  ScriptedProgram program = scriptedProgram({{0, 1, 1}, {0, 2, 2}, {1, 3, 3}, {2, 3, 3}, {3, 4, 9}});
  ScriptedRefiner refiner;
  IntDiagram d(&program, &program, &refiner);
  ASSERT_EQ(d.compile(), kDiagramCompleted);
  const IntPath valid = pathOf(d, std::vector<int>{1, 3, 4});
  ASSERT_EQ(valid.size(), 3u);
  // A live node that is simply not on the path, so the two cases using it fail on the arc's actual
  // ends and not on a missing node.
  const int32_t two = d.findNode(IntState{2});
  const IntState otherState{1};  // equal by value, stored elsewhere
  const IntState wrongState{8};
  struct Case {
    std::string name;
    std::function<void(IntPath&)> change;
    bool stale;
  };
  const std::vector<Case> cases = {
      {"as recorded", [](IntPath&) {}, false},
      {"empty", [](IntPath& p) { p.clear(); }, false},
      {"an equal state stored elsewhere", [&](IntPath& p) { p[1].from = &otherState; }, false},
      {"negative arc id", [](IntPath& p) { p[1].arc = -1; }, true},
      {"arc id beyond the graph", [&](IntPath& p) { p[1].arc = d.graph().maxArcId() + 1; }, true},
      {"negative node id", [](IntPath& p) { p[0].fromNode = -1; }, true},
      {"node id beyond the graph", [&](IntPath& p) { p[2].toNode = d.graph().maxNodeId() + 3; }, true},
      {"another source node", [&](IntPath& p) { p[1].fromNode = two; }, true},
      {"another target node", [&](IntPath& p) { p[0].toNode = two; }, true},
      {"another label", [](IntPath& p) { p[2].label = 5; }, true},
      {"source state differs", [&](IntPath& p) { p[1].from = &wrongState; }, true},
      {"target state differs", [&](IntPath& p) { p[2].to = &wrongState; }, true},
      {"no source state", [](IntPath& p) { p[0].from = nullptr; }, true},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one alteration cannot make the next case stale.
    IntPath path = valid;
    c.change(path);
    EXPECT_EQ(d.isStale(path), c.stale) << c.name;
  }
  // An erased arc.
  IntPath path = valid;
  // Comes last because it changes the diagram the cases above depend on. The erased id still lies
  // within maxArcId, so a range check alone would miss it.
  d.removeArc(valid[2].arc);
  EXPECT_TRUE(d.isStale(path));
}

TEST(DecisionDiagramRefiner, FindsTheFirstConflictWithExactStates) {
  ScriptedRefiner refiner;
  const IntState states[] = {{0}, {1}, {2}, {3}};
  IntPath path;
  // A step is from state, to state, label, from node, to node and arc. The ids are made up, since
  // the replay works on states and labels without a diagram; the labels are 10, 11 and 12.
  for (int i = 0; i < 3; ++i) path.push_back({&states[i], &states[i + 1], 10 + i, i, i + 1, i});
  EXPECT_FALSE(refiner.findConflict(IntPath{}).found);
  EXPECT_FALSE(refiner.findConflict(path).found);
  // Both breaches lie on the path, at positions 1 and 2. The replay stops at the earlier one, so
  // Blue with label 11 is reported and last is 1, while first is the 0 given by the breach.
  refiner.breaches = {{1, 11, Rule::Blue, 0}, {2, 12, Rule::Red, 1}};
  const IntConflict c = refiner.findConflict(path);
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.type, Rule::Blue);
  EXPECT_EQ(c.label, 11);
  EXPECT_EQ(c.first, 0u);
  EXPECT_EQ(c.last, 1u);
  // The replay tests every rule.
  for (const auto& check : refiner.checks) EXPECT_FALSE(std::get<2>(check));
  path[1].to = nullptr;
  // With the breaches in place the replay could return its conflict at position 1. Without them it
  // has to go on to the step's missing target state, and that must throw.
  refiner.breaches.clear();
  EXPECT_THROW(refiner.findConflict(path), std::invalid_argument);
}

TEST(DecisionDiagramRefiner, RefusesAMissingProgramAndStopsBetweenPaths) {
  ScriptedProgram program = scriptedProgram({{0, 1, 1}, {1, 2, 9}});
  EXPECT_THROW(IntDiagram(&program, &program, nullptr), std::invalid_argument);
  ScriptedRefiner refiner;
  refiner.breaches = {{1, 2, Rule::Red, 0}};
  refiner.refined = {{{0, 1, 1}, 5}};
  IntDiagram d(&program, &program, &refiner);
  ASSERT_EQ(d.compile(), kDiagramCompleted);
  diagram_test::CountingListener<IntState, int> listener;
  listener.stopAt = 1;
  listener.toStop = &d;
  // Added after compile, so its single tick is spent on refine. The stop raised in that tick takes
  // effect before the path is worked on: the path does conflict, yet refine returns false and the
  // diagram is unchanged. Compile differs, as it still expands the node whose tick raised the
  // stop.
  d.addListener(&listener);
  std::vector<IntPath> paths{pathOf(d, std::vector<int>{1, 2})};
  const std::string before = idSnapshot(d);
  EXPECT_FALSE(d.refine(paths));
  EXPECT_EQ(idSnapshot(d), before);
  EXPECT_EQ(listener.ticks, 1);
}

// ---- capacitated routing with a forgetful relaxation ---------------------------

enum class RouteRule : uint32_t { Repeat = 0, Capacity = 1 };

// What a node knows about every partial route reaching it: the customers
// they all visited (remembered) and a lower bound on their load. Compiled
// nodes know nothing beyond the number of customers and the last one, so
// compiled routes may repeat customers and overload the vehicle.
struct ForgetfulState {
  bool atEnd = false;
  int layer = 0;  // customers visited
  int last = 0;
  // Bit c stands for customer c and bit 0 is unused, so the 32 bits suffice for customers 1 to 31.
  uint32_t remembered = 0;
  int load = 0;
  // Equality covers all five fields, and nodes are merged by it. Two states that differ only in
  // what they remember thus stay separate nodes, which is what makes a split possible.
  bool operator==(const ForgetfulState&) const = default;
};
struct ForgetfulStateHash {
  // Mixes in the same five fields that equality compares. A field added to the state may be left
  // out here at the price of more collisions, but must not be hashed if equality ignores it.
  size_t operator()(const ForgetfulState& s) const {
    return ((static_cast<size_t>(s.remembered) * 131u + static_cast<size_t>(s.load)) * 17u +
            static_cast<size_t>(s.layer)) * 17u + static_cast<size_t>(s.last) * 2u + (s.atEnd ? 1u : 0u);
  }
};
struct ForgetfulStateEqual {
  bool operator()(const ForgetfulState& a, const ForgetfulState& b) const { return a == b; }
};
using RoutePath = DiagramPath<ForgetfulState, RouteLabel>;
using RouteConflict = Conflict<RouteLabel, RouteRule>;

// Plays all three roles for one diagram: program, flow program and refiner. Compilation uses
// transition, which discards the history, while the replay uses refinedTransition without a
// conflict, which keeps it in full. The gap between the two is what produces conflicts to refine.
class ForgetfulRouting : public AbstractDynamicProgram<ForgetfulState, RouteLabel>,
                         public AbstractDynamicProgramFlow<ForgetfulState, RouteLabel>,
                         public AbstractDynamicProgramRefiner<ForgetfulState, RouteLabel, RouteRule> {
 public:
  ForgetfulRouting(std::vector<int> demands, int capacity, std::vector<std::vector<double>> distance)
      : demands(std::move(demands)), capacity(capacity), distance(std::move(distance)) {}

  int customers() const { return static_cast<int>(demands.size()); }
  // Customers are numbered from 1 while the demands are stored from 0. Returning to the depot adds
  // no load.
  int demand(const RouteLabel& l) const { return l.kind == RouteLabelKind::Customer ? demands[l.value - 1] : 0; }

  ForgetfulState rootState() override { return {}; }
  bool isTerminal(const ForgetfulState& s) override { return s.atEnd; }
  void forEachLabel(const ForgetfulState& s, const std::function<void(RouteLabel)>& visit, unsigned) override {
    if (s.layer < customers()) {
      for (int c = 1; c <= customers(); ++c) {
        const RouteLabel l{RouteLabelKind::Customer, c};
        // With onlyRule false both rules are tested and the rule argument has no effect. Compiled
        // states remember nobody and carry load 0, so a customer is left out here only if its own
        // demand exceeds the capacity.
        if (!breaks(s, l, false, RouteRule::Repeat)) visit(l);
      }
    }
    // Not offered at the root, so each route visits at least one customer. Once all layers are
    // used up it is the only label left.
    if (s.layer >= 1) visit({RouteLabelKind::ToDepot, 0});
  }
  ForgetfulState transition(const ForgetfulState& s, RouteLabel l) override {
    if (l.kind == RouteLabelKind::ToDepot) return ForgetfulState{true, 0, 0, 0, 0};
    // Drops remembered customers and load, so histories merge: visiting 1 then 2 and visiting 3
    // then 2 both end in layer 2 with last 2, hence in one node.
    return ForgetfulState{false, s.layer + 1, l.value, 0, 0};
  }
  double cost(const ForgetfulState& from, RouteLabel l, const ForgetfulState&) override {
    // The root has last 0, which is also the depot's index, so the first leg needs no special
    // case.
    return distance[static_cast<size_t>(from.last)][static_cast<size_t>(l.kind == RouteLabelKind::ToDepot ? 0 : l.value)];
  }
  // One layer for each possible customer visit and one more for the return to the depot.
  unsigned nbLayers() override { return static_cast<unsigned>(customers() + 1); }

  int arcCapacity(const ForgetfulState&, RouteLabel, const ForgetfulState&) override { return 1; }
  void arcConstraints(const ForgetfulState&, RouteLabel l, const ForgetfulState&,
                      const std::function<void(unsigned)>& add) override {
    if (l.kind == RouteLabelKind::Customer) add(static_cast<unsigned>(l.value - 1));
  }
  unsigned createConstraints(
      const std::function<unsigned(std::unique_ptr<FlowConstraint<ForgetfulState, RouteLabel>>)>& registerConstraint)
      override {
    for (int c = 0; c < customers(); ++c) {
      // Registered in customer order, because arcConstraints refers to customer c by the number c
      // - 1.
      registerConstraint(std::make_unique<diagram_test::UnitConstraint<ForgetfulState, RouteLabel>>(1));
    }
    return static_cast<unsigned>(customers());
  }

  RouteConflict checkTransition(const ForgetfulState& s, RouteLabel l, const RoutePath& path,
                                const ConflictFilter<RouteRule>& filter) override {
    RouteConflict c;
    // Repeat comes before Capacity, so a step that breaks both is reported as a repeat unless the
    // filter asks for Capacity.
    for (RouteRule rule : {RouteRule::Repeat, RouteRule::Capacity}) {
      if (filter.restricted && filter.type != rule) continue;
      if (!breaks(s, l, true, rule)) continue;
      c.found = true;
      c.type = rule;
      // A repeat is refined from the earlier visit, the load from the root.
      if (rule == RouteRule::Repeat) {
        for (size_t i = 0; i < path.size(); ++i) {
          // Searches from the front, so the first visit to the customer is found. On the route 1 2
          // 1 the repeat occurs at position 2 and first becomes 0, the position from which the
          // nodes have to remember customer 1. A capacity conflict keeps the initial value of
          // first.
          if (path[i].label == l) {
            c.first = static_cast<uint32_t>(i);
            break;
          }
        }
      }
      return c;
    }
    return c;
  }

  ForgetfulState refinedTransition(const ForgetfulState& from, RouteLabel l, const ForgetfulState& to,
                                   const RouteConflict& c) override {
    if (!c.found) {
      if (l.kind == RouteLabelKind::ToDepot) return ForgetfulState{true, 0, 0, 0, 0};
      // The exact successor used by the replay: it remembers each customer visited so far and the
      // full load, so a violation shows up at the step where it happens.
      return ForgetfulState{false, from.layer + 1, l.value, from.remembered | (1u << l.value), from.load + demand(l)};
    }
    // The end state stays as it is, so refined paths still meet in one terminal.
    if (to.atEnd) return to;
    // Starts from what the old target already knew and adds only the fact this conflict needs.
    // Earlier refinements are kept, and nodes are not split further than necessary.
    ForgetfulState s = to;
    if (c.type == RouteRule::Repeat) {
      const uint32_t bit = 1u << c.label.value;
      // Customer c.label is remembered after this arc if the arc visits it or the source already
      // remembers it. On 1 2 1 the first arc sets the bit and the second carries it on, so the
      // copy made for customer 2 gets no arc back to 1.
      if (l == c.label || (from.remembered & bit) != 0) s.remembered |= bit;
    } else {
      // The source's load is a lower bound, so adding the demand gives another one, and the larger
      // of the two holds. With capacity 3 and two customers of demand 2, the first step records 2,
      // and the second customer, 2 + 2 > 3, is no longer copied.
      s.load = std::max(to.load, from.load + demand(l));
    }
    return s;
  }

  std::string describe() const {
    std::ostringstream out;
    out << "capacity " << capacity << " demands";
    for (int d : demands) out << ' ' << d;
    return out.str();
  }

  std::vector<int> demands;
  int capacity;
  std::vector<std::vector<double>> distance;

 private:
  // Whether label breaks the rule from what state knows; the compiler and
  // the copies see no repeat of a customer the state does not remember.
  bool breaks(const ForgetfulState& s, const RouteLabel& l, bool onlyRule, RouteRule rule) const {
    if (l.kind != RouteLabelKind::Customer) return false;
    const bool repeat = (s.remembered >> l.value & 1u) != 0;
    const bool overload = s.load + demand(l) > capacity;
    if (!onlyRule) return repeat || overload;
    // Testing a single rule lets an arc be copied even if it breaks the other rule; that conflict
    // is then left to a later refinement.
    return rule == RouteRule::Repeat ? repeat : overload;
  }
};

using RouteDiagram = RefinableDiagram<ForgetfulState, ForgetfulStateHash, ForgetfulStateEqual, RouteLabel, RouteRule>;

std::vector<RouteLabel> routeLabels(const std::vector<int>& route) {
  std::vector<RouteLabel> labels;
  for (int c : route) labels.push_back({RouteLabelKind::Customer, c});
  // Adds the return to the depot, so the route 1 2 1 has four labels and a complete path one step
  // more than its customers.
  labels.push_back({RouteLabelKind::ToDepot, 0});
  return labels;
}

// Every root-terminal path, with feasibility judged from the labels alone: a
// path whose prefix repeats a customer or overloads is recorded once, taking
// the first arcs from there to the terminal; feasible ones record their route.
struct Exploration {
  std::vector<RoutePath> paths;
  std::set<std::vector<int>> feasibleRoutes;
  // How many of the recorded paths are conflicting; paths holds the feasible ones as well.
  size_t conflicting = 0;
  bool brokenEnd = false;  // a non-terminal node without outgoing arcs
};

void explore(const RouteDiagram& d, const ForgetfulRouting& program, int32_t node, uint32_t visited, int load,
             std::vector<int>& route, RoutePath& prefix, Exploration& out) {
  d.forEachOutArc(node, [&](int32_t arc) {
    const RouteLabel l = d.label(arc);
    const int32_t to = d.target(arc);
    prefix.push_back({&d.state(node), &d.state(to), l, node, to, arc});
    if (l.kind == RouteLabelKind::ToDepot) {
      out.feasibleRoutes.insert(route);
      out.paths.push_back(prefix);
    } else if ((visited >> l.value & 1u) != 0 || load + program.demand(l) > program.capacity) {
      RoutePath path = prefix;
      int32_t at = to;
      // Any completion of a conflicting prefix shares its conflict, so one is enough. Following
      // first arcs instead of branching keeps the number of recorded paths down.
      while (at != d.terminal()) {
        int32_t first = -1;
        d.forEachOutArc(at, [&first](int32_t a) {
          first = a;
          return true;
        });
        // A dead end before the terminal. Leaving the loop here prevents a lookup with id -1, and
        // the flag lets the caller report that refinement left an incomplete path behind.
        if (first < 0) {
          out.brokenEnd = true;
          break;
        }
        path.push_back({&d.state(at), &d.state(d.target(first)), d.label(first), at, d.target(first), first});
        at = d.target(first);
      }
      out.paths.push_back(std::move(path));
      ++out.conflicting;
    } else {
      route.push_back(l.value);
      // Reached only for a customer not yet visited, so the depth is bounded by the number of
      // customers even if the diagram itself would allow repeats.
      explore(d, program, to, visited | (1u << l.value), load + program.demand(l), route, prefix, out);
      route.pop_back();
    }
    prefix.pop_back();
    return false;
  });
}

Exploration exploreAll(const RouteDiagram& d, const ForgetfulRouting& program) {
  Exploration out;
  std::vector<int> route;
  RoutePath prefix;
  // Refinement can cut a diagram down to nothing, including the root, and the result is then
  // empty.
  if (d.isLiveNode(d.root())) explore(d, program, d.root(), 0, 0, route, prefix, out);
  return out;
}

// Elementary routes whose demand fits, by brute force over orders.
void feasibleRoutes(const ForgetfulRouting& p, std::vector<int>& route, uint32_t used, int load,
                    std::set<std::vector<int>>& out) {
  // Each nonempty prefix of a feasible route is feasible itself, so every call records the route
  // it was given before extending it.
  if (!route.empty()) out.insert(route);
  for (int c = 1; c <= p.customers(); ++c) {
    if ((used >> c & 1u) != 0 || load + p.demands[c - 1] > p.capacity) continue;
    route.push_back(c);
    feasibleRoutes(p, route, used | (1u << c), load + p.demands[c - 1], out);
    route.pop_back();
  }
}

double routeDistance(const ForgetfulRouting& p, const std::vector<int>& route) {
  double total = 0.0;
  int at = 0;
  for (int c : route) {
    total += p.distance[static_cast<size_t>(at)][static_cast<size_t>(c)];
    at = c;
  }
  return total + p.distance[static_cast<size_t>(at)][0];
}

ForgetfulRouting randomRouting(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> demand(1, 4);
  std::vector<int> demands(static_cast<size_t>(n));
  int total = 0;
  int largest = 0;
  for (int& d : demands) {
    d = demand(rng);
    total += d;
    largest = std::max(largest, d);
  }
  // The lower bound lets each customer be served alone. For two or more customers the upper bound,
  // total - 1, keeps all of them from fitting together: demands 3, 1 and 2 give a capacity from 3
  // to 5. With one customer total - 1 is below largest, and the outer max keeps the range valid.
  std::uniform_int_distribution<int> capacity(largest, std::max(largest, total - 1));
  std::uniform_int_distribution<int> length(1, 9);
  std::vector<std::vector<double>> distance(static_cast<size_t>(n + 1), std::vector<double>(static_cast<size_t>(n + 1)));
  for (auto& row : distance) {
    for (double& x : row) x = length(rng);
  }
  return ForgetfulRouting(demands, capacity(rng), distance);
}

// Refining the compiled relaxation along its conflicting paths until none is
// left yields exactly the feasible routes, each at its own cost: refinement
// cuts every infeasible path and never a feasible one.
TEST(DecisionDiagramRefiner, RoutingRefinementOracle) {
  std::mt19937 rng(20261231);
  for (int instance = 0; instance < 40; ++instance) {
    const int n = 1 + instance % 6;
    ForgetfulRouting program = randomRouting(rng, n);
    const std::string name = "instance " + std::to_string(instance) + ": " + program.describe();
    std::set<std::vector<int>> expected;
    std::vector<int> route;
    feasibleRoutes(program, route, 0, 0, expected);

    RouteDiagram d(&program, &program, &program);
    ASSERT_EQ(d.compile(), kDiagramCompleted) << name;
    bool done = false;
    // The bound on rounds turns a refinement that makes no progress into a failed test instead of
    // an endless loop.
    for (int round = 0; round < 5000 && !done; ++round) {
      Exploration found = exploreAll(d, program);
      ASSERT_FALSE(found.brokenEnd) << name << " round " << round;
      // Every feasible route is still a path with its own cost.
      ASSERT_EQ(found.feasibleRoutes, expected) << name << " round " << round;
      const bool refined = d.refine(found.paths);
      // The list mixes feasible and conflicting paths. Feasible ones alter nothing, so the first
      // conflicting path still matches the diagram and is refined, and one such path is enough for
      // a true result. Paths it makes stale are found again by the next round's exploration.
      EXPECT_EQ(refined, found.conflicting > 0) << name << " round " << round;
      done = found.conflicting == 0;
    }
    ASSERT_TRUE(done) << name << ": conflicts left after every round";
    for (const std::vector<int>& r : expected) {
      const RoutePath path = pathOf(d, routeLabels(r));
      ASSERT_EQ(path.size(), r.size() + 1) << name;
      EXPECT_EQ(path.back().toNode, d.terminal()) << name;
      double cost = 0.0;
      // Adds up the costs stored on the arcs, many of them copies by now, to confirm that
      // splitting carried each leg's distance over unchanged.
      for (const auto& step : path) cost += d.cost(step.arc);
      EXPECT_DOUBLE_EQ(cost, routeDistance(program, r)) << name;
    }
    EXPECT_EQ(d.nbNodes(), static_cast<unsigned>(lemon::countNodes(d.graph()))) << name;
    EXPECT_EQ(d.nbArcs(), static_cast<unsigned>(lemon::countArcs(d.graph()))) << name;
  }
}

ForgetfulRouting threeCustomers() {
  // With unit demands and at most three visits the load never exceeds 3, so repeats are the only
  // conflicts this program can produce.
  return ForgetfulRouting({1, 1, 1}, 3, std::vector<std::vector<double>>(4, std::vector<double>(4, 1.0)));
}

TEST(DecisionDiagramRefiner, FeasiblePathsChangeNothing) {
  ForgetfulRouting program = threeCustomers();
  RouteDiagram d(&program, &program, &program);
  ASSERT_EQ(d.compile(), kDiagramCompleted);
  std::set<std::vector<int>> routes;
  std::vector<int> route;
  // All three customers fit, so this yields 3 + 6 + 6 = 15 routes.
  feasibleRoutes(program, route, 0, 0, routes);
  std::vector<RoutePath> paths;
  for (const std::vector<int>& r : routes) paths.push_back(pathOf(d, routeLabels(r)));
  const std::vector<RoutePath> original = paths;
  const std::string before = idSnapshot(d);
  EXPECT_FALSE(d.refine(paths));
  EXPECT_EQ(idSnapshot(d), before);
  ASSERT_EQ(paths.size(), original.size());
  for (size_t p = 0; p < paths.size(); ++p) {
    ASSERT_EQ(paths[p].size(), original[p].size());
    for (size_t i = 0; i < paths[p].size(); ++i) {
      EXPECT_EQ(paths[p][i].arc, original[p][i].arc);
      EXPECT_EQ(paths[p][i].fromNode, original[p][i].fromNode);
      // Addresses are compared, so the steps must still refer to the very same stored states.
      EXPECT_EQ(paths[p][i].from, original[p][i].from);
    }
  }
}

// Two conflicting paths sharing their first arc: refining the first
// redirects that arc, so the second no longer matches and is skipped; the
// result is that of refining the first alone. Built afresh on the refined
// diagram, the second path refines, keeping the split node the first made.
TEST(DecisionDiagramRefiner, SkipsPathsAnEarlierRefinementMadeStale) {
  ForgetfulRouting program = threeCustomers();
  RouteDiagram d(&program, &program, &program);
  // A second diagram over the same program. Both compile alike, so their ids can be compared after
  // the same refinement.
  RouteDiagram alone(&program, &program, &program);
  ASSERT_EQ(d.compile(), kDiagramCompleted);
  ASSERT_EQ(alone.compile(), kDiagramCompleted);
  const std::vector<RouteLabel> first = routeLabels({1, 2, 1});
  const std::vector<RouteLabel> second = routeLabels({1, 3, 1});
  std::vector<RoutePath> both{pathOf(d, first), pathOf(d, second)};
  ASSERT_FALSE(d.isStale(both[1]));
  // Makes sure the second path does conflict, so that its being skipped later can only come from
  // staleness.
  ASSERT_TRUE(program.findConflict(both[1]).found);
  std::vector<RoutePath> firstOnly{pathOf(alone, first)};
  ASSERT_TRUE(d.refine(both));
  ASSERT_TRUE(alone.refine(firstOnly));
  EXPECT_EQ(idSnapshot(d), idSnapshot(alone));
  EXPECT_TRUE(d.isStale(both[1]));
  // The route 1 2 1 is gone.
  EXPECT_LT(pathOf(d, first).size(), first.size());

  const int32_t split = d.target(d.findOutArcByLabel(d.root(), first[0]));
  // The node reached by customer 1 now remembers customer 1 and nothing else.
  EXPECT_EQ(d.state(split).remembered, 1u << 1);
  std::vector<RoutePath> again{pathOf(d, second)};
  ASSERT_EQ(again[0].size(), second.size());
  ASSERT_TRUE(d.refine(again));
  // Refining 1 3 1 asks this node to remember customer 1, which it already does. The refined state
  // equals the target's, so the first arc keeps its node and the split happens one step later, at
  // customer 3.
  EXPECT_EQ(d.target(d.findOutArcByLabel(d.root(), first[0])), split);
  EXPECT_LT(pathOf(d, second).size(), second.size());
  // Only the return to customer 1 was cut. Visiting 2 after 1 and 3 is feasible, and all four
  // labels, depot included, still lead on.
  EXPECT_EQ(pathOf(d, routeLabels({1, 3, 2})).size(), 4u);
}

}  // namespace vorlan::decision_diagram_refiner_test
