/*
 * Tests a pattern built around one node handle, which accepts that node or a node of the same
 * graph with the same kind and operands. One table tries it alone, and another uses it below an
 * operand pattern to pin both arguments of a read. The graph fixture builds all its nodes through
 * member initializers, so the order of its members matters.
 */
#include "presolve/patterns/PNodePattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {
namespace pnode_pattern_test {

// at(l, x) twice and at(x, l) over a list l and an integer x, and a copy
// of the graph.
struct Graph {
  // This must stay the first member, since the initializers below add nodes to it.
  PDag dag;
  PNode l = dag.addNode(kind::kList, subvalue::kInt);
  PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  PNode read = at(l, x);
  PNode swapped = at(x, l);
  PNode readAgain = at(l, x);
  // Declared last so that the copy holds all five nodes under the same indices.
  PDag copy{dag};

  PNode at(PNode a, PNode b) {
    const PNode n = dag.addNode(kind::kAt, subvalue::kInt);
    n.addOperands(std::vector<PNode>{a, b});
    return n;
  }
};

TEST(PNodePatternTest, MatchesTheStoredHandleOrACopyOfIt) {
  Graph g;
  const PNode inCopy{&g.copy, g.l.index};
  struct Case {
    const char* what;
    PNode stored;
    PNode candidate;
    bool matches;
  };
  // read and readAgain are separate nodes with equal operands, so the comparison looks at
  // structure, while swapped shows that operand order counts.
  const Case cases[] = {
      {"the node itself", g.l, g.l, true},
      {"another node of the graph", g.l, g.x, false},
      {"the same read written again", g.read, g.readAgain, true},
      {"a read of other operands", g.read, g.swapped, false},
      {"the same index in a copy of the graph", g.l, inCopy, false},
      {"the copy's node against its own handle", inCopy, inCopy, true},
      {"the empty handle", PNode{}, g.l, false},
  };
  for (const Case& c : cases) {
    PMatcherContext context;
    context.root = g.read;
    // A capture is set beforehand so that an unwanted write would be noticed.
    context.captures = {g.x};
    EXPECT_EQ(PNodePattern(c.stored).match(c.candidate, context), c.matches) << c.what;
    // The context is never written.
    EXPECT_EQ(context.root, g.read) << c.what;
    ASSERT_EQ(context.captures.size(), 1u) << c.what;
    EXPECT_EQ(context.capture(0), g.x) << c.what;
    EXPECT_TRUE(PNodePattern(c.stored).canOccur(PDagTypeCounts()));
  }
}

// Under an operand pattern it pins the operands of a read: at(l, x) only.
TEST(PNodePatternTest, PinsTheOperandsOfARead) {
  Graph g;
  const PNode other = g.dag.addNode(kind::kList, subvalue::kInt);
  const PNode readOther = g.at(other, g.x);
  // The type test comes first, then operand 0 is compared with l and operand 1 with x. at(other,
  // x) passes the type test and fails on operand 0.
  const PAndPattern access(PTypePattern({kind::kAt}), PChildrenPattern(PNodePattern(g.l), PNodePattern(g.x)));
  struct Case {
    const char* what;
    PNode candidate;
    bool matches;
  };
  const Case cases[] = {
      {"at(l, x)", g.read, true},
      {"at(x, l)", g.swapped, false},
      {"at(other, x)", readOther, false},
      {"the list itself", g.l, false},
  };
  for (const Case& c : cases) {
    PMatcherContext context;
    context.root = c.candidate;
    EXPECT_EQ(access.match(c.candidate, context), c.matches) << c.what;
  }
}

}  // namespace pnode_pattern_test
}  // namespace vorlan
