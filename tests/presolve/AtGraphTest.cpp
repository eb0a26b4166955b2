/*
 * Exercises AtGraph, which stores constraints of the form a + k <= b as arcs, keeps an interval
 * for each node, and tells whether a < b is implied. Expressions are first reduced to a base node
 * and an offset; constraints on them then become arcs or bounds, commit or propagate spreads the
 * bounds, and isLess answers from offsets, bounds and paths. restore goes back to the last commit,
 * so trial constraints can be added and dropped. Hand-built graphs pin down each step, and random
 * systems are compared with an independent longest-path computation. Queries that may meet a
 * positive cycle mostly run under a time limit.
 */
#include "presolve/AtGraph.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "presolve/RelationGraph.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace at_graph_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Integer decisions x, y, z, a list l and helpers to wrap nodes around them.
struct Graph {
  // Must stay the first member: the nodes below are initialised in declaration order and each one
  // is created in this dag.
  PDag dag;
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode z = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode l = dag.addNode(kind::kList, subvalue::kInt);

  PNode constant(std::int64_t v) { return dag.addIntConstant(v); }
  // For sums, v is the constant term, so wrap(kSum, 3, {x}) stands for x + 3. The value is set on
  // the dag through the node's index.
  PNode wrap(NodeKind t, double v, std::initializer_list<PNode> ops) {
    PNode n = dag.addNode(t, subvalue::kInt);
    for (PNode o : ops) n.addOperand(o);
    dag.setValue(n.index, v);
    return n;
  }
  PNode sum(double v, std::initializer_list<PNode> ops) { return wrap(kind::kSum, v, ops); }
  PNode plus(PNode n, double v) { return sum(v, {n}); }
  // Stands for k * op + v. The coefficient is added after the operand it belongs to.
  PNode scalar(double v, double k, PNode op) {
    PNode n = wrap(kind::kScalarSum, v, {op});
    n.addCoefficient(k);
    return n;
  }
  PNode count(PNode op) { return wrap(kind::kCount, 0, {op}); }
};

// Runs f on another thread and ends the whole test program when it does
// not return within the limit: a hang is a failure, not a stuck run.
bool withinTimeLimit(const std::function<bool()>& f, int seconds = 10) {
  // The async policy matters: a deferred task would not start by itself, and wait_for would report
  // it as deferred instead of ready.
  std::future<bool> answer = std::async(std::launch::async, f);
  if (answer.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "AtGraph queries did not return within %d seconds\n", seconds);
    // A normal return would hang here, since the destructor of a future from std::async waits for
    // its task. _Exit ends the process without running destructors.
    std::_Exit(1);
  }
  return answer.get();
}

TEST(AtGraphTest, ResolveStripsConstantsAndStandsForSizes) {
  Graph g;
  struct Case {
    const char* what;
    std::function<PNode(Graph&)> build;
    std::function<PNode(Graph&)> base;  // empty handle for a constant
    double offset;
  };
  const auto none = [](Graph&) { return PNode{}; };
  // Offsets add up through nested wrappers: (x + 2) + 3 gives base x with offset 5, and (4 + 0) -
  // 1 gives no base with offset 3. The count and the length of l both resolve to l, so l's graph
  // node stands for its size.
  const Case cases[] = {
      {"constant", [](Graph& h) { return h.constant(7); }, none, 7},
      {"x", [](Graph& h) { return h.x; }, [](Graph& h) { return h.x; }, 0},
      {"sum(x) + 3", [](Graph& h) { return h.plus(h.x, 3); }, [](Graph& h) { return h.x; }, 3},
      {"scalar_sum(1 x) + 2", [](Graph& h) { return h.scalar(2, 1.0, h.x); }, [](Graph& h) { return h.x; }, 2},
      {"sum without operands", [](Graph& h) { return h.sum(4, {}); }, none, 4},
      {"scalar_sum without operands", [](Graph& h) { return h.wrap(kind::kScalarSum, 5, {}); }, none, 5},
      {"sum(scalar_sum(1 x) + 2) + 3", [](Graph& h) { return h.plus(h.scalar(2, 1.0, h.x), 3); },
       [](Graph& h) { return h.x; }, 5},
      {"sum(sum(constant 4)) - 1 folds to a constant", [](Graph& h) { return h.plus(h.plus(h.constant(4), 0), -1); },
       none, 3},
      {"count(l)", [](Graph& h) { return h.count(h.l); }, [](Graph& h) { return h.l; }, 0},
      {"sum(count(l)) + 1", [](Graph& h) { return h.plus(h.count(h.l), 1); }, [](Graph& h) { return h.l; }, 1},
      {"length(l)", [](Graph& h) { return h.wrap(kind::kLength, 0, {h.l}); }, [](Graph& h) { return h.l; }, 0},
  };
  for (const Case& c : cases) {
    const AtGraph::Resolved r = AtGraph::resolve(c.build(g));
    EXPECT_EQ(r.base, c.base(g)) << c.what;
    EXPECT_EQ(r.offset, c.offset) << c.what;
  }
  // Kinds that do not strip stay their own base.
  const PNode scaled = g.scalar(2, 2.0, g.x);
  const PNode twoOperands = g.sum(1, {g.x, g.y});
  for (PNode n : {scaled, twoOperands}) {
    EXPECT_EQ(AtGraph::resolve(n).base, n);
    // The constants 2 and 1 stay inside these nodes: a coefficient other than 1 or a second
    // operand stops the stripping, and the offset is then 0.
    EXPECT_EQ(AtGraph::resolve(n).offset, 0);
  }
}

TEST(AtGraphTest, DifferenceArcKeepsItsLargestLength) {
  Graph g;
  AtGraph at(g.dag);
  // Records x + 3 <= y as an arc from x to y of length 3. A longer arc is the stronger constraint,
  // so 5 replaces 3 below, while the later 1 is already implied and changes nothing.
  EXPECT_TRUE(at.addDifference(g.x, g.y, 3));
  ASSERT_EQ(at.nodeCount(), 2u);
  ASSERT_EQ(at.arcCount(), 1u);
  const std::uint32_t arc = at.arcBetween(at.graphNodeOf(g.x), at.graphNodeOf(g.y));
  ASSERT_NE(arc, AtGraph::kNoGraphNode);
  EXPECT_EQ(at.arc(arc).length(), 3);
  // Arcs are directed; the opposite direction has none until a constraint asks for it.
  EXPECT_EQ(at.arcBetween(at.graphNodeOf(g.y), at.graphNodeOf(g.x)), AtGraph::kNoGraphNode);
  EXPECT_TRUE(at.addDifference(g.x, g.y, 5));
  EXPECT_EQ(at.arc(arc).length(), 5);
  EXPECT_TRUE(at.addDifference(g.x, g.y, 1));
  EXPECT_EQ(at.arc(arc).length(), 5);
  // x + 1 + 2 <= y + 2 is x + 1 <= y: no longer.
  EXPECT_TRUE(at.addDifference(g.plus(g.x, 1), g.plus(g.y, 2), 2));
  EXPECT_EQ(at.arcCount(), 1u);
  EXPECT_EQ(at.arc(arc).length(), 5);
  EXPECT_EQ(at.arc(arc).toString(), "from 0 to 1 : 5.000000");
}

TEST(AtGraphTest, AddDifferenceWithConstantsAndSharedBases) {
  struct Case {
    const char* what;
    std::function<bool(Graph&, AtGraph&)> add;
    // The expected return value. False means that nothing was stored, not that the constraint is
    // violated: 1 <= 2 holds and still returns false.
    bool recorded;
    std::uint32_t nodes, arcs;
    double xLower, xUpper;  // bounds of x's graph node when there is one
  };
  // With one constant side the constraint becomes a bound on the other side's base, hence one node
  // and no arc: 7 - 4 - 0 = 3 is the upper bound and 2 + 1 - 1 = 2 the lower one. With a shared
  // base there is nothing to relate, and a NaN is refused before any node is made.
  const Case cases[] = {
      {"two constants", [](Graph& g, AtGraph& at) { return at.addDifference(g.constant(1), g.constant(2), 0); }, false,
       0, 0, 0, 0},
      {"x + 4 <= 7 bounds x above by 3",
       [](Graph& g, AtGraph& at) { return at.addDifference(g.plus(g.x, 4), g.constant(7), 0); }, true, 1, 0, -kInf, 3},
      {"2 + 1 <= x + 1 bounds x below by 2",
       [](Graph& g, AtGraph& at) { return at.addDifference(g.constant(2), g.plus(g.x, 1), 1); }, true, 1, 0, 2, kInf},
      {"x + 1 <= x + 5 shares its base",
       [](Graph& g, AtGraph& at) { return at.addDifference(g.plus(g.x, 1), g.plus(g.x, 5), 0); }, false, 0, 0, 0, 0},
      {"a NaN distance", [](Graph& g, AtGraph& at) { return at.addDifference(g.x, g.y, kNaN); }, false, 0, 0, 0, 0},
      {"a NaN bound", [](Graph& g, AtGraph& at) { return at.addDifference(g.x, g.constant(1), kNaN); }, false, 0, 0, 0,
       0},
  };
  for (const Case& c : cases) {
    Graph g;
    AtGraph at(g.dag);
    EXPECT_EQ(c.add(g, at), c.recorded) << c.what;
    EXPECT_EQ(at.nodeCount(), c.nodes) << c.what;
    EXPECT_EQ(at.arcCount(), c.arcs) << c.what;
    // No node means no bounds to read; the last two columns of such rows are only fillers.
    if (c.nodes == 0) continue;
    const std::uint32_t k = at.graphNodeOf(g.x);
    ASSERT_NE(k, AtGraph::kNoGraphNode) << c.what;
    EXPECT_EQ(at.node(k).lowerBound(), c.xLower) << c.what;
    EXPECT_EQ(at.node(k).upperBound(), c.xUpper) << c.what;
  }
}

TEST(AtGraphTest, NodeBoundsNarrowCountAndPrint) {
  Graph g;
  AtGraph at(g.dag);
  // An empty handle, a crossed interval and a NaN bound are each refused without leaving a node
  // behind.
  EXPECT_FALSE(at.nodeFor(PNode{}, {0, 1}));
  EXPECT_FALSE(at.nodeFor(g.x, {2, 1}));
  EXPECT_FALSE(at.nodeFor(g.x, {kNaN, 1}));
  EXPECT_EQ(at.nodeCount(), 0u);
  EXPECT_EQ(at.nodeFor(g.x, {0, 10}), 0u);
  // Creating a node with its first bounds does not count as an update.
  EXPECT_EQ(at.updateCount(), 0);
  EXPECT_EQ(at.nodeFor(g.x, {-5, 4}), 0u);  // only the upper bound narrows
  // The count moved by 2 although one bound narrowed, so it is not a count of changed bounds. Use
  // it to see that something changed.
  EXPECT_EQ(at.updateCount(), 2);
  EXPECT_EQ(at.node(0).lowerBound(), 0);
  EXPECT_EQ(at.node(0).upperBound(), 4);
  EXPECT_EQ(at.node(0).toString(), "0 : [0.000000 ; 4.000000] " + g.x.toString());
  EXPECT_TRUE(at.addBounds(g.plus(g.x, 3), {4, kInf}));  // x + 3 >= 4
  EXPECT_EQ(at.node(0).lowerBound(), 1);
  // A constant has no graph node to carry the interval, so nothing is recorded although 3 lies
  // inside it.
  EXPECT_FALSE(at.addBounds(g.constant(3), {0, 5}));
  EXPECT_FALSE(at.isInconsistent());
  // The new lower bound 6 passes the upper bound 4. The call still returns the node, and the
  // conflict shows only in the inconsistency flag.
  EXPECT_EQ(at.nodeFor(g.x, {6, kInf}), 0u);  // crossing bounds
  EXPECT_TRUE(at.isInconsistent());
}

TEST(AtGraphTest, IsLessByOffsetsBoundsAndPaths) {
  Graph g;
  AtGraph at(g.dag);
  ASSERT_TRUE(at.addBounds(g.x, {0, 5}));
  ASSERT_TRUE(at.addDifference(g.y, g.count(g.l), 1));  // y + 1 <= size of l
  ASSERT_TRUE(at.addDifference(g.x, g.z, 2));            // x + 2 <= z
  // Spreads the bounds along the arcs: x >= 0 and x + 2 <= z give z >= 2, which the case 1 < z
  // relies on.
  at.commit();
  struct Case {
    const char* what;
    std::function<PNode(Graph&)> a, b;
    bool less;
  };
  // The comparison is strict, so the proven gap must exceed the offset. From x + 2 <= z the gap is
  // 2: x + 1 < z follows, x + 2 < z does not. Against a constant the bounds decide: x <= 5 proves
  // x < 6 but not x < 5. False means not proven, which is weaker than disproven.
  const Case cases[] = {
      {"x + 1 < x + 2", [](Graph& h) { return h.plus(h.x, 1); }, [](Graph& h) { return h.plus(h.x, 2); }, true},
      {"x + 2 < x + 2", [](Graph& h) { return h.plus(h.x, 2); }, [](Graph& h) { return h.plus(h.x, 2); }, false},
      {"y + 1 < y + 2 without a graph node", [](Graph& h) { return h.plus(h.y, 1); },
       [](Graph& h) { return h.plus(h.y, 2); }, true},
      {"3 < 4", [](Graph& h) { return h.constant(3); }, [](Graph& h) { return h.constant(4); }, true},
      {"y < count(l)", [](Graph& h) { return h.y; }, [](Graph& h) { return h.count(h.l); }, true},
      {"y + 1 < count(l)", [](Graph& h) { return h.plus(h.y, 1); }, [](Graph& h) { return h.count(h.l); }, false},
      {"count(l) < y", [](Graph& h) { return h.count(h.l); }, [](Graph& h) { return h.y; }, false},
      {"x < 6", [](Graph& h) { return h.x; }, [](Graph& h) { return h.constant(6); }, true},
      {"x < 5", [](Graph& h) { return h.x; }, [](Graph& h) { return h.constant(5); }, false},
      {"-1 < x", [](Graph& h) { return h.constant(-1); }, [](Graph& h) { return h.x; }, true},
      {"0 < x", [](Graph& h) { return h.constant(0); }, [](Graph& h) { return h.x; }, false},
      {"1 < z by z's propagated bound", [](Graph& h) { return h.constant(1); }, [](Graph& h) { return h.z; }, true},
      {"x + 1 < z by the path", [](Graph& h) { return h.plus(h.x, 1); }, [](Graph& h) { return h.z; }, true},
      {"x + 2 < z", [](Graph& h) { return h.plus(h.x, 2); }, [](Graph& h) { return h.z; }, false},
      {"y < z: no path, y unbounded", [](Graph& h) { return h.y; }, [](Graph& h) { return h.z; }, false},
      {"z < x", [](Graph& h) { return h.z; }, [](Graph& h) { return h.x; }, false},
      {"x < l: bounds alone do not reach", [](Graph& h) { return h.x; }, [](Graph& h) { return h.l; }, false},
  };
  for (const Case& c : cases) EXPECT_EQ(at.isLess(c.a(g), c.b(g)), c.less) << c.what;
  // No graph node for l in a fresh graph: nothing is proven.
  AtGraph empty(g.dag);
  empty.commit();
  EXPECT_FALSE(empty.isLess(g.y, g.count(g.l)));
  // A query makes no graph nodes, even for operands the graph has not met.
  EXPECT_EQ(empty.nodeCount(), 0u);
}

TEST(AtGraphTest, ConstraintListAddsFourKinds) {
  Graph g;
  AtGraph at(g.dag);
  AtGraph::ConstraintList list;
  // Entries name the target before the source, the reverse of addDifference: {2, y, x} here is
  // addDifference(x, y, 2).
  list.inequalities.push_back({2, g.y, g.x});          // y >= x + 2
  // An equality becomes two arcs, y to z with length 1 and z to y with length -1. With the
  // inequality that makes the three arcs checked below.
  list.equalities.push_back({1, g.z, g.y});            // z == y + 1
  list.equalities.push_back({3, g.plus(g.x, 1), g.x});  // same base: nothing, no reverse
  list.lowerBounds.push_back({0, g.x});
  // A NaN bound is skipped entirely, so l gets no graph node.
  list.lowerBounds.push_back({kNaN, g.l});
  list.upperBounds.push_back({9, g.z});
  list.upperBounds.push_back({kNaN, g.l});
  at.addConstraintList(list);
  ASSERT_EQ(at.nodeCount(), 3u);
  EXPECT_EQ(at.graphNodeOf(g.l), AtGraph::kNoGraphNode);
  const std::uint32_t x = at.graphNodeOf(g.x), y = at.graphNodeOf(g.y), z = at.graphNodeOf(g.z);
  ASSERT_EQ(at.arcCount(), 3u);
  EXPECT_EQ(at.arc(at.arcBetween(x, y)).length(), 2);
  EXPECT_EQ(at.arc(at.arcBetween(y, z)).length(), 1);
  EXPECT_EQ(at.arc(at.arcBetween(z, y)).length(), -1);
  EXPECT_EQ(at.node(x).lowerBound(), 0);
  EXPECT_EQ(at.node(z).upperBound(), 9);
  at.commit();
  // Lower bounds travel forward along the arcs, 0 + 2 + 1 = 3, and upper bounds travel backward, 9
  // - 1 - 2 = 6.
  EXPECT_EQ(at.node(z).lowerBound(), 3);
  EXPECT_EQ(at.node(x).upperBound(), 6);
  EXPECT_TRUE(at.isLess(g.plus(g.x, 2), g.z));
}

TEST(AtGraphTest, RelationsFillInTheirOrder) {
  Graph g;
  RelationGraph relations;
  const auto term = [](PNode n) { return RelationTerm{RelationTerm::kValue, n}; };
  relations.equalities.push_back({term(g.x), term(g.y), 1, DifferenceRelation::kEqual});         // x + 1 == y
  relations.equalities.push_back({term(g.y), term(g.plus(g.y, 2)), 0, DifferenceRelation::kEqual});  // same base
  // A kSize term lands on the list's own node, the same one that count(l) resolves to in the
  // queries below.
  relations.inequalities.push_back({term(g.y), RelationTerm{RelationTerm::kSize, g.l}, 0, DifferenceRelation::kLessEq});
  relations.equalBounds.push_back({term(g.z), 4, BoundRelation::kEqual});
  // A bound on a constant makes no node, so the count below stays at four.
  relations.equalBounds.push_back({term(g.constant(2)), 4, BoundRelation::kEqual});
  relations.lowerBounds.push_back({term(g.x), 0, BoundRelation::kAtLeast});
  relations.lowerBounds.push_back({term(g.z), kNaN, BoundRelation::kAtLeast});
  relations.upperBounds.push_back({term(g.x), 7, BoundRelation::kAtMost});
  AtGraph at(g.dag);
  at.addRelations(relations);
  // Nodes in the order the relations met them.
  ASSERT_EQ(at.nodeCount(), 4u);
  // Numbering follows first use, with the equalities read first, then the inequalities, then the
  // equal bounds, which brings l in before z.
  EXPECT_EQ(at.graphNodeOf(g.x), 0u);
  EXPECT_EQ(at.graphNodeOf(g.y), 1u);
  EXPECT_EQ(at.graphNodeOf(g.l), 2u);
  EXPECT_EQ(at.graphNodeOf(g.z), 3u);
  ASSERT_EQ(at.arcCount(), 3u);
  EXPECT_EQ(at.arc(0).toString(), "from 0 to 1 : 1.000000");
  EXPECT_EQ(at.arc(1).toString(), "from 1 to 0 : -1.000000");
  EXPECT_EQ(at.arc(2).toString(), "from 1 to 2 : 0.000000");
  EXPECT_EQ(at.node(3).lowerBound(), 4);
  // An equal bound sets both ends of the interval.
  EXPECT_EQ(at.node(3).upperBound(), 4);
  EXPECT_EQ(at.node(0).lowerBound(), 0);
  EXPECT_EQ(at.node(0).upperBound(), 7);
  at.commit();
  // x + 1 == y and y <= size of l leave a gap of exactly 1, enough for x but not for x + 1.
  EXPECT_TRUE(at.isLess(g.x, g.count(g.l)));
  EXPECT_FALSE(at.isLess(g.plus(g.x, 1), g.count(g.l)));
}

TEST(AtGraphTest, RestoreReturnsToTheCommittedState) {
  Graph g;
  AtGraph at(g.dag);
  ASSERT_TRUE(at.addBounds(g.x, {0, 10}));
  ASSERT_TRUE(at.addDifference(g.x, g.y, 1));
  at.commit();
  // The 3 matches two nodes plus one arc.
  ASSERT_EQ(at.committedSize(), 3);
  const std::uint32_t x = at.graphNodeOf(g.x), y = at.graphNodeOf(g.y);
  const double yLower = at.node(y).lowerBound();
  ASSERT_EQ(yLower, 1);
  EXPECT_FALSE(at.isLess(g.plus(g.x, 2), g.y));
  // The second round repeats the same additions, so anything left over from the first restore
  // would upset its counts or bounds.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    AtGraph::ConstraintList context;
    context.inequalities.push_back({3, g.y, g.x});  // lengthens x -> y to 3
    context.inequalities.push_back({1, g.z, g.y});  // a new node and arc
    context.upperBounds.push_back({4, g.x});
    at.addConstraintList(context);
    // Read after the additions, so that the increase below comes from the propagation alone.
    const std::int64_t before = at.updateCount();
    // propagate, unlike commit, leaves the restore point where it was; committing here would make
    // the trial constraints permanent.
    ASSERT_TRUE(at.propagate());
    EXPECT_GT(at.updateCount(), before);
    EXPECT_EQ(at.nodeCount(), 3u);
    EXPECT_EQ(at.arcCount(), 2u);
    // x >= 0 with the lengthened arc gives y >= 3, and the new arc then gives z >= 4.
    EXPECT_EQ(at.node(y).lowerBound(), 3);
    EXPECT_EQ(at.node(at.graphNodeOf(g.z)).lowerBound(), 4);
    EXPECT_TRUE(at.isLess(g.plus(g.x, 2), g.y));
    EXPECT_TRUE(at.isLess(g.constant(3), g.z));
    at.restore();
    EXPECT_EQ(at.nodeCount(), 2u);
    EXPECT_EQ(at.arcCount(), 1u);
    // The lookup must forget z as well; a stale index would point past the two nodes that remain.
    EXPECT_EQ(at.graphNodeOf(g.z), AtGraph::kNoGraphNode);
    EXPECT_EQ(at.arcBetween(y, x), AtGraph::kNoGraphNode);
    EXPECT_EQ(at.arc(at.arcBetween(x, y)).length(), 1);
    EXPECT_EQ(at.node(x).upperBound(), 10);
    EXPECT_EQ(at.node(y).lowerBound(), yLower);
    // The underlying network has to shrink together with the graph's own nodes and arcs.
    EXPECT_EQ(at.network().nodes().size(), 2u);
    EXPECT_EQ(at.network().arcs().size(), 1u);
    EXPECT_FALSE(at.isLess(g.plus(g.x, 2), g.y));
    EXPECT_FALSE(at.isLess(g.constant(3), g.z));
  }
}

// A positive cycle answers "not proven" at once, wherever it is found: by
// the commit, by a propagation inside a check, or by the path search when no
// bound reaches the cycle; a restore to a sound commit answers again.
TEST(AtGraphTest, PositiveCycleProvesNothingAndEnds) {
  {
    Graph g;
    AtGraph at(g.dag);
    ASSERT_TRUE(at.addBounds(g.x, {0, 100}));
    ASSERT_TRUE(at.addDifference(g.x, g.y, 1));
    // With the arc above this closes a cycle of length 1 + 0 = 1, which demands x + 1 <= x. Each
    // lap would raise the lower bounds by 1, so propagation that simply followed the arcs would go
    // on until a bound crossed.
    ASSERT_TRUE(at.addDifference(g.y, g.x, 0));
    at.commit();
    EXPECT_TRUE(at.isInconsistent());
    EXPECT_FALSE(withinTimeLimit([&] { return at.isLess(g.x, g.plus(g.y, 5)); }));
    at.restore();
    // The cycle is part of the commit, so restoring cannot clear the flag.
    EXPECT_TRUE(at.isInconsistent());
    EXPECT_FALSE(withinTimeLimit([&] { return at.isLess(g.x, g.plus(g.y, 5)); }));
  }
  {
    Graph g;  // unbounded: propagation from infinite bounds sees nothing
    AtGraph at(g.dag);
    ASSERT_TRUE(at.addDifference(g.x, g.y, 1));
    ASSERT_TRUE(at.addDifference(g.y, g.x, 0));
    at.commit();
    EXPECT_FALSE(withinTimeLimit([&] { return at.isLess(g.x, g.plus(g.y, 5)); }));
    // Here the query itself found the cycle and set the flag, so it is read after isLess.
    EXPECT_TRUE(at.isInconsistent());
    at.restore();  // the cycle is committed: still nothing proven
    EXPECT_TRUE(at.isInconsistent());
    EXPECT_FALSE(at.isLess(g.x, g.plus(g.y, 5)));
  }
  {
    Graph g;  // sound commit, cycle closed inside a check
    AtGraph at(g.dag);
    ASSERT_TRUE(at.addBounds(g.x, {0, 100}));
    ASSERT_TRUE(at.addDifference(g.x, g.y, 1));
    at.commit();
    ASSERT_FALSE(at.isInconsistent());
    ASSERT_TRUE(at.isLess(g.x, g.y));
    // The cycle is closed once with an explicit propagate and once without, where the query has to
    // discover it alone.
    for (const bool propagate : {true, false}) {
      SCOPED_TRACE(propagate);
      ASSERT_TRUE(at.addDifference(g.y, g.x, 0));
      if (propagate) {
        EXPECT_FALSE(at.propagate());
      }
      EXPECT_FALSE(withinTimeLimit([&] { return at.isLess(g.x, g.y); }));
      EXPECT_TRUE(at.isInconsistent());
      at.restore();
      // The commit was sound, so restore clears the flag along with the added arc.
      EXPECT_FALSE(at.isInconsistent());
      EXPECT_TRUE(at.isLess(g.x, g.y));
    }
  }
}

// Random difference systems over four to six decisions, checked against
// the longest paths of Floyd-Warshall over the same constraints with the
// bounds as arcs to and from a zero node: a < b is implied exactly when
// b's base minus a's base has a longest path above a's offset minus b's.
struct Tally {
  // Totals over all instances, checked at the end to show that the random systems reached each
  // outcome often enough.
  int feasible = 0, infeasible = 0, proven = 0, unproven = 0;
};

void checkRandomSystems(std::mt19937& rng, Tally& tally) {
  int& feasible = tally.feasible;
  int& infeasible = tally.infeasible;
  int& proven = tally.proven;
  int& unproven = tally.unproven;
  for (int instance = 0; instance < 400; ++instance) {
    const int n = 4 + static_cast<int>(rng() % 3);
    // One extra index stands for the constant 0, so bounds can be written as arcs like any other
    // constraint.
    const int zero = n;
    PDag dag;
    std::vector<PNode> v;
    for (int i = 0; i < n; ++i) v.push_back(dag.addNode(kind::kInteger, subvalue::kInt));
    // d[i][j] is the largest k with x_i + k <= x_j stated directly, and minus infinity where there
    // is none. It is the reference model, kept apart from AtGraph.
    std::vector<std::vector<double>> d(n + 1, std::vector<double>(n + 1, -kInf));
    for (int i = 0; i <= n; ++i) d[i][i] = 0;
    std::ostringstream text;
    AtGraph at(dag);
    AtGraph::ConstraintList check;
    // Both ends are included: draw(-4, 4) takes a remainder modulo 9, 0 to 8, and shifts it by -4.
    const auto draw = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    // Adds one random constraint to the readable text, to AtGraph and to d, and the three must say
    // the same thing. Constraints for the check go into the list instead of straight into the
    // graph. A difference drawn with i == j adds nothing.
    const auto constrain = [&](bool inCheck) {
      const int kind = draw(0, 3);
      const int i = draw(0, n - 1), j = draw(0, n - 1);
      const double k = draw(-4, 4);
      if (kind <= 1 && i != j) {  // v[i] + k <= v[j]
        text << (inCheck ? "  check " : "  ") << "x" << i << " + " << k << " <= x" << j << "\n";
        if (inCheck) {
          check.inequalities.push_back({k, v[j], v[i]});
        } else {
          at.addDifference(v[i], v[j], k);
        }
        // Of several constraints on one pair the largest length is the strongest, the same rule as
        // for AtGraph's arcs.
        d[i][j] = std::max(d[i][j], k);
      } else if (kind == 2) {
        text << (inCheck ? "  check " : "  ") << "x" << i << " >= " << k << "\n";
        if (inCheck) {
          check.lowerBounds.push_back({k, v[i]});
        } else {
          at.addBounds(v[i], {k, kInf});
        }
        // x_i >= k is 0 + k <= x_i, an arc from the zero node.
        d[zero][i] = std::max(d[zero][i], k);
      } else if (kind == 3) {
        text << (inCheck ? "  check " : "  ") << "x" << i << " <= " << k + 6 << "\n";
        if (inCheck) {
          check.upperBounds.push_back({k + 6, v[i]});
        } else {
          at.addBounds(v[i], {-kInf, k + 6});
        }
        // An upper bound u is x_i - u <= 0, an arc to the zero node with negative length. Here u
        // lies between 2 and 10.
        d[i][zero] = std::max(d[i][zero], -(k + 6));
      }
    };
    // Takes the matrix by value, so d keeps the direct constraints and can receive more. The
    // intermediate node k must be the outermost loop for the longest paths to come out right.
    const auto closure = [&](std::vector<std::vector<double>> m) {
      for (int k = 0; k <= n; ++k)
        for (int i = 0; i <= n; ++i)
          for (int j = 0; j <= n; ++j)
            if (m[i][k] > -kInf && m[k][j] > -kInf) m[i][j] = std::max(m[i][j], m[i][k] + m[k][j]);
      return m;
    };
    // The diagonal starts at 0, so a larger entry after the closure is a path from a node back to
    // itself with positive length: no values can satisfy the system.
    const auto positiveCycle = [&](const std::vector<std::vector<double>>& m) {
      for (int i = 0; i <= n; ++i)
        if (m[i][i] > 0) return true;
      return false;
    };
    // Every node gets a graph node, so that queries between any two ask the
    // network.
    for (int i = 0; i < n; ++i) at.nodeFor(v[i], {-kInf, kInf});
    const int constraints = draw(2, 9);
    for (int c = 0; c < constraints; ++c) constrain(false);
    at.commit();
    // Asks isLess for every ordered pair, the zero node included, and stops at the first mismatch,
    // printing the constraints that led to it.
    const auto compare = [&](const std::vector<std::vector<double>>& m, const char* state) {
      const bool inconsistent = positiveCycle(m);
      for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
          if (i == j) continue;
          const int offset = draw(-3, 3);  // (x_i + offset) < x_j, or constants through the zero node
          // A nonzero offset is wrapped in a sum node, while offset 0 passes the decision itself,
          // so both forms of operand are queried.
          const PNode a = i == zero ? dag.addIntConstant(offset) : (offset == 0 ? v[i] : [&] {
            PNode s = dag.addNode(kind::kSum, subvalue::kInt);
            s.addOperand(v[i]);
            dag.setValue(s.index, offset);
            return s;
          }());
          const PNode b = j == zero ? dag.addIntConstant(0) : v[j];
          const bool answer = at.isLess(a, b);
          ++(answer ? proven : unproven);
          if (inconsistent) {
            // Longest paths mean nothing once there is a positive cycle, so the answer is checked
            // only when the graph has flagged it: then nothing may be proven.
            if (at.isInconsistent()) {
              EXPECT_FALSE(answer);
            }
            continue;
          }
          // With a longest path of 2, offset 1 is implied and offset 2 is not. A pair without a
          // path has minus infinity here and is never implied.
          const bool expected = offset < m[i][j];
          if (answer != expected) {
            ADD_FAILURE() << state << ": x" << (i == zero ? std::string("const") : std::to_string(i)) << " + " << offset
                          << " < x" << (j == zero ? std::string("const") : std::to_string(j)) << " answered " << answer
                          << ", longest path " << m[i][j] << "\n"
                          << text.str();
            return;
          }
        }
      }
    };
    const std::vector<std::vector<double>> committed = closure(d);
    (positiveCycle(committed) ? infeasible : feasible) += 1;
    // A positive cycle through the zero node means that the bounds contradict each other, which
    // commit must notice. Cycles no bound reaches may stay unflagged until a query, so the test
    // after this one checks only that a raised flag is justified.
    if (committed[zero][zero] > 0) {
      EXPECT_TRUE(at.isInconsistent()) << text.str();
    }
    if (at.isInconsistent()) {
      EXPECT_TRUE(positiveCycle(committed)) << text.str();
    }
    compare(committed, "committed");
    // Without a sound commit there is no state worth extending and restoring.
    if (positiveCycle(committed)) continue;
    const std::vector<std::vector<double>> saved = d;
    const int added = draw(1, 4);
    for (int c = 0; c < added; ++c) constrain(true);
    at.addConstraintList(check);
    const bool propagated = at.propagate();
    // d now holds the committed constraints and those of the check together.
    const std::vector<std::vector<double>> inCheck = closure(d);
    // Propagation sees every cycle its bounds reach (through the zero
    // node), and never one that is not there.
    if (!propagated || inCheck[zero][zero] > 0) {
      EXPECT_TRUE(positiveCycle(inCheck) && at.isInconsistent()) << text.str();
    }
    compare(inCheck, "in the check");
    at.restore();
    // Compares with the closure taken before the check, so any constraint that survived restore
    // shows up as a wrong answer.
    compare(committed, "restored");
    d = saved;
  }
}

TEST(AtGraphTest, IsLessAgreesWithLongestPathsOnRandomSystems) {
  // A fixed seed, with plain remainders in draw instead of a library distribution, whose results
  // may differ between standard libraries, repeats the same systems everywhere.
  std::mt19937 rng(20261217);
  Tally tally;
  // Infeasible systems hold positive cycles: every query must still end.
  withinTimeLimit([&] {
    checkRandomSystems(rng, tally);
    return true;
  }, 120);
  // The worker has finished by now, so its counts can be read here. These minimums keep the test
  // from passing on systems that are nearly all of one sort.
  EXPECT_GT(tally.feasible, 100);
  EXPECT_GT(tally.infeasible, 10);
  EXPECT_GT(tally.proven, 1000);
  EXPECT_GT(tally.unproven, 1000);
}

}  // namespace
}  // namespace vorlan
