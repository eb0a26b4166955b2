/*
 * Builds small expression graphs and checks which function arguments PNodeArgumentMap reports as
 * free at a node. The map is computed from the graph at construction and again by build(); a
 * function node takes its own arguments out of the set that its body hands up. Two queries are
 * compared, freeArguments with the set itself and dependsOnArgument with a yes or no, and they can
 * disagree on function nodes.
 */
#include "presolve/graph/PNodeArgumentMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "presolve/graph/PDag.h"

namespace vorlan {
namespace p_node_argument_map_test {

using Indices = std::vector<std::uint32_t>;

PNode add(PDag& dag, NodeKind type, std::initializer_list<PNode> operands = {}) {
  const PNode n = dag.addNode(type, subvalue::kInt);
  for (PNode o : operands) n.addOperand(o);
  return n;
}

// Turns a missing set into an empty list, so the caller cannot tell the two apart. Sorting makes
// the comparison independent of the iteration order of the set.
Indices sorted(const PNodeArgumentMap& map, PNode node) {
  const PNodeArgumentMap::ArgumentSet* set = map.freeArguments(node.index);
  if (set == nullptr) return {};
  Indices out(set->begin(), set->end());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PNodeArgumentMapTest, AGraphWithoutLambdasHasNoEntry) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode s = add(dag, kind::kSum, {x, dag.addIntConstant(1)});
  const PNodeArgumentMap map(dag);
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    EXPECT_FALSE(map.dependsOnArgument(dag.node(i))) << i;
    EXPECT_EQ(map.freeArguments(i), nullptr) << i;
  }
  EXPECT_FALSE(map.dependsOnArgument(s));
}

// fun_sum(c, function(x, x + 1)).
TEST(PNodeArgumentMapTest, AFunctionBindsItsOwnArguments) {
  PDag dag;
  const PNode x = add(dag, kind::kFunArg);
  const PNode body = add(dag, kind::kSum, {x, dag.addIntConstant(1)});
  // The argument comes first among the operands of a function, the body last.
  const PNode f = add(dag, kind::kFunction, {x, body});
  const PNode c = add(dag, kind::kInteger);
  const PNode total = add(dag, kind::kFunSum, {c, f});
  const PNodeArgumentMap map(dag);
  EXPECT_EQ(sorted(map, x), (Indices{x.index}));
  EXPECT_EQ(sorted(map, body), (Indices{x.index}));
  EXPECT_EQ(sorted(map, f), Indices{});
  EXPECT_TRUE(map.dependsOnArgument(f));  // a function always does
  EXPECT_TRUE(map.dependsOnArgument(body));
  // f answers true above, yet its user does not: f has no free argument left to pass on.
  EXPECT_FALSE(map.dependsOnArgument(total));
  EXPECT_FALSE(map.dependsOnArgument(c));
}

// function(y, fun_sum(c, function(x, x + y))): the inner body keeps y past
// the inner function, the outer function binds it.
TEST(PNodeArgumentMapTest, AnInnerBodyKeepsTheOuterArgument) {
  PDag dag;
  const PNode y = add(dag, kind::kFunArg);
  const PNode x = add(dag, kind::kFunArg);
  const PNode innerBody = add(dag, kind::kSum, {x, y});
  const PNode inner = add(dag, kind::kFunction, {x, innerBody});
  const PNode outerBody = add(dag, kind::kFunSum, {add(dag, kind::kInteger), inner});
  const PNode outer = add(dag, kind::kFunction, {y, outerBody});
  PNodeArgumentMap map(dag);
  // y was created before x, so its index comes first in the sorted list.
  EXPECT_EQ(sorted(map, innerBody), (Indices{y.index, x.index}));
  EXPECT_EQ(sorted(map, inner), (Indices{y.index}));
  EXPECT_EQ(sorted(map, outerBody), (Indices{y.index}));
  EXPECT_EQ(sorted(map, outer), Indices{});
  EXPECT_TRUE(map.dependsOnArgument(outerBody));

  // A rebuild sees the graph as it is now.
  outerBody.clearOperands();
  map.build();
  EXPECT_FALSE(map.dependsOnArgument(outerBody));
}

}  // namespace
}  // namespace vorlan
