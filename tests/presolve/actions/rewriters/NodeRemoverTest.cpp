/*
 * Checks a pass that deletes the nodes of a presolve graph that nothing needs and that carry no
 * information of their own. A case builds a graph, removeDeadNodes runs the pass with a recording
 * listener attached, and the removal notices are compared in order with the expected ones. The
 * notices name nodes by index, and indices follow the order of creation from 0, so adding a node
 * to a case in another place changes its expected text.
 */
#include "presolve/actions/rewriters/NodeRemover.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace node_remover_test {

using graph_test::RecordingNodeListener;
using Strings = std::vector<std::string>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A non-failable integer decision in [lo, hi].
PNode integer(PDag& dag, double lo, double hi) {
  const PNode n = dag.addNode(kind::kInteger, subvalue::kInt);
  n.setBounds({lo, hi});
  n.setFailable(false);
  return n;
}

// A non-failable node over `operands` with the given bounds.
PNode node(PDag& dag, NodeKind type, std::initializer_list<PNode> operands, DoubleInterval bounds = {-kInf, kInf},
           SubValueType s = subvalue::kInt) {
  const PNode n = dag.addNode(type, s);
  for (const PNode x : operands) n.addOperand(x);
  // The default infinite bounds state nothing, so bounds keep a node alive only in the cases that
  // pass narrower or empty ones.
  n.setBounds(bounds);
  n.setFailable(false);
  return n;
}

// Runs the remover and returns the removal notices, in order.
Strings removeDeadNodes(PDag& dag) {
  RecordingNodeListener heard;
  dag.addListener(&heard);
  NodeRemover remover(dag);
  remover.run();
  // The listener is a local object, so it has to be detached before the function returns;
  // otherwise the graph would keep a dangling pointer.
  dag.removeListener(&heard);
  Strings removed;
  for (const std::string& e : heard.events)
    if (e.rfind("removed ", 0) == 0) removed.push_back(e);
  return removed;
}

TEST(NodeRemoverTest, RemovesWhatNothingNeedsAndKeepsWhatCarriesInformation) {
  struct Case {
    const char* name;
    std::function<void(PDag&)> build;
    Strings removed;  // in the order removed, by index before the removal
  };
  const Case cases[] = {
      {"a chain goes whole in one run, parents first",
       [](PDag& dag) {
         const PNode c = integer(dag, 0, 5);
         const PNode b = node(dag, kind::kAbs, {c});
         // Only #2 has no parent at first. Its removal leaves #1 without one, and that of #1
         // leaves #0 without one, all within one run.
         node(dag, kind::kAbs, {b});
       },
       {"removed #2", "removed #1", "removed #0"}},
      {"an unused decision goes unless it has a keep mark",
       [](PDag& dag) {
         integer(dag, 0, 5);
         const PNode kept = integer(dag, 0, 5);
         dag.setKeepMarks(kept.index, kMarkLower);
       },
       {"removed #0"}},
      {"an objective stays with everything below it",
       [](PDag& dag) {
         const PNode x = integer(dag, 0, 5);
         dag.addObjective(node(dag, kind::kAbs, {x}), 0);
       },
       {}},
      {"a constraint its operands imply goes with them",
       [](PDag& dag) {
         const PNode x = integer(dag, 0, 3);
         const PNode five = dag.addIntConstant(5);
         // x is at most 3, so x <= 5 holds everywhere and the constraint excludes nothing. It goes
         // first, as #2, and then its operands have no reader left.
         dag.addConstraint(node(dag, kind::kLeq, {x, five}, {0, 1}, subvalue::kBool));
       },
       {"removed #2", "removed #0", "removed #1"}},
      {"a constraint that restricts its operands stays",
       [](PDag& dag) {
         const PNode x = integer(dag, 0, 10);
         const PNode five = dag.addIntConstant(5);
         // Here x can reach 10, and the constraint is what excludes 6 to 10.
         dag.addConstraint(node(dag, kind::kLeq, {x, five}, {0, 1}, subvalue::kBool));
       },
       {}},
      {"an infeasible constraint stays",
       [](PDag& dag) {
         const PNode x = integer(dag, 0, 3);
         const PNode five = dag.addIntConstant(5);
         const PNode c = node(dag, kind::kGt, {x, five}, {0, 1}, subvalue::kBool);
         dag.addConstraint(c);
         // The empty bounds record that the constraint cannot hold. Removing it would turn an
         // infeasible model into a feasible one.
         c.setBounds(DoubleInterval::empty());
       },
       {}},
      {"a non-failable node with empty bounds stays with its operands",
       [](PDag& dag) {
         const PNode x = integer(dag, 0, 3);
         node(dag, kind::kAbs, {x}, DoubleInterval::empty());
       },
       {}},
      {"a failable node whose bounds its operands imply goes",
       [](PDag& dag) {
         const PNode x = integer(dag, 0, 3);
         // The absolute value of [0, 3] is [0, 3] again, so the bounds add nothing to what the
         // operand says.
         node(dag, kind::kAbs, {x}, {0, 3}).setFailable(true);
       },
       {"removed #1", "removed #0"}},
      {"a node with bounds narrower than implied stays, its decision too",
       [](PDag& dag) {
         const PNode x = integer(dag, -3, 3);
         // The operand implies only [0, 3]. The lower bound 1 excludes x = 0, and that would be
         // lost with the node.
         node(dag, kind::kAbs, {x}, {1, 3});
       },
       {}},
      {"a tagged node stays",
       [](PDag& dag) {
         const PNode x = integer(dag, 0, 3);
         dag.setFlag(node(dag, kind::kAbs, {x}).index, PNodeFlag::Tagged);
       },
       {}},
      {"a list decision goes only when it can hold no element",
       [](PDag& dag) {
         dag.addNode(kind::kList, subvalue::kInt);  // count [0, 0]
         const PNode sized = dag.addNode(kind::kList, subvalue::kInt);
         // With three possible values the list stays although nothing reads it, unlike an unused
         // integer decision.
         static_cast<ListDomain*>(sized.domain())->init(3);
       },
       {"removed #0"}},
      {"a shared operand goes after its last parent",
       [](PDag& dag) {
         const PNode x = integer(dag, 0, 3);
         const PNode a = node(dag, kind::kAbs, {x});
         // x is read by #2 and by #1. After #2 is gone it still has a parent, so it has to wait
         // for #1.
         node(dag, kind::kSum, {a, x});
       },
       {"removed #2", "removed #1", "removed #0"}},
      {"an empty graph", [](PDag&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    c.build(dag);
    const std::uint32_t before = dag.nodeCount();
    EXPECT_EQ(removeDeadNodes(dag), c.removed);
    EXPECT_EQ(dag.nodeCount(), before - c.removed.size());
    dag.checkInvariants();
  }
}

TEST(NodeRemoverTest, ASecondRunFindsNothingMore) {
  PDag dag;
  const PNode x = integer(dag, 0, 10);
  const PNode y = integer(dag, 0, 10);
  const PNode five = dag.addIntConstant(5);
  dag.addConstraint(node(dag, kind::kLeq, {x, five}, {0, 1}, subvalue::kBool));
  node(dag, kind::kAbs, {node(dag, kind::kAbs, {y})});
  // Of six nodes the two nested absolute values and y go. x, the constant and the constraint x <=
  // 5 stay, since x can reach 10.
  EXPECT_EQ(removeDeadNodes(dag).size(), 3u);
  EXPECT_TRUE(removeDeadNodes(dag).empty());
  EXPECT_EQ(dag.nodeCount(), 3u);
  EXPECT_EQ(dag.constraints().size(), 1u);
}

}  // namespace node_remover_test
}  // namespace vorlan
