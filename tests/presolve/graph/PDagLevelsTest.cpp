/*
 * Builds small graphs by hand and compares two ways of levelling them with exact results. In the
 * first part a node's level follows from its operands. In the second, levels express which
 * objective or constraint a node serves. Both expose the same three arrays: a level per node, the
 * nodes grouped by level, and the offsets that cut the groups apart. Nodes are numbered in
 * creation order, so the expected arrays depend on the order of the calls in a test.
 */
#include "presolve/graph/PDagLevels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "presolve/graph/GraphTestSupport.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace p_dag_levels_test {

using Indices = std::vector<std::uint32_t>;

PNode add(PDag& dag, NodeKind type, std::initializer_list<std::uint32_t> operands = {}) {
  const PNode n = dag.addNode(type, subvalue::kInt);
  n.appendOperands(std::span<const std::uint32_t>(operands.begin(), operands.size()));
  return n;
}

// The index groups nodes by the levels found in the call before it, so the two calls keep this
// order.
PDagLevels levelsOf(PDag& dag) {
  PDagLevels levels(dag);
  levels.computeLevels();
  levels.buildLevelIndex();
  return levels;
}

TEST(PDagLevelsTest, EachNodeSitsOneAboveItsHighestOperand) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode y = add(dag, kind::kInteger);
  const PNode s = add(dag, kind::kSum, {x.index, y.index});
  const PNode k = dag.addIntConstant(10);
  add(dag, kind::kLeq, {s.index, k.index});
  const PDagLevels levels = levelsOf(dag);
  EXPECT_EQ(levels.levels(), (Indices{0, 0, 1, 0, 2}));
  EXPECT_EQ(levels.levelCount(), 3u);
  // Level 0 holds #0, #1 and #3, level 1 holds #2, level 2 holds #4. Level l fills the positions
  // from offsets[l] up to offsets[l + 1], so level 1 is position 3.
  EXPECT_EQ(levels.order(), (Indices{0, 1, 3, 2, 4}));
  EXPECT_EQ(levels.offsets(), (Indices{0, 3, 4, 5}));
}

TEST(PDagLevelsTest, ARepeatedOperandRaisesTheNodeOnce) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode p = add(dag, kind::kProduct, {x.index, x.index});
  add(dag, kind::kSum, {p.index, x.index, p.index});
  const PDagLevels levels = levelsOf(dag);
  EXPECT_EQ(levels.levels(), (Indices{0, 1, 2}));
  EXPECT_EQ(levels.levelCount(), 3u);
}

TEST(PDagLevelsTest, AnEmptyGraphHasNoLevel) {
  PDag dag;
  const PDagLevels levels = levelsOf(dag);
  EXPECT_EQ(levels.levelCount(), 0u);
  EXPECT_TRUE(levels.order().empty());
  EXPECT_EQ(levels.offsets(), (Indices{0}));
}

TEST(PDagLevelsTest, StaleParentListsAreRebuiltFirst) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode y = add(dag, kind::kInteger);
  const PNode s = add(dag, kind::kSum, {x.index});
  s.clearOperands();  // x keeps s in its stale parent list
  const std::uint32_t operand = y.index;
  s.appendOperands(std::span<const std::uint32_t>(&operand, 1));
  const PDagLevels levels = levelsOf(dag);
  // A walk along the stale lists would reach s from both x and y, although s has one operand slot.
  EXPECT_EQ(levels.levels(), (Indices{0, 0, 1}));
}

TEST(PDagLevelsTest, AChainOfTwoMillionNodesNeedsNoDeepStack) {
  PDag dag;
  constexpr std::uint32_t kDepth = 2'000'000;
  PNode last = add(dag, kind::kInteger);
  for (std::uint32_t i = 1; i < kDepth; ++i) last = add(dag, kind::kSum, {last.index});
  graph_test::runOnSmallStack([&] {
    const PDagLevels levels = levelsOf(dag);
    EXPECT_EQ(levels.levelCount(), kDepth);
    EXPECT_EQ(levels.level(last.index), kDepth - 1);
  });
}

// Objective 0 is the decision x; objective 1 the sum s of y and z; z also
// feeds a constraint.
TEST(PDagObjectiveLevelsTest, NodesTakeTheMostImportantRoleTheyServe) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  const PNode y = add(dag, kind::kInteger);
  const PNode z = add(dag, kind::kInteger);
  const PNode s = add(dag, kind::kSum, {y.index, z.index});
  const PNode k = dag.addIntConstant(3);
  const PNode c = add(dag, kind::kLeq, {z.index, k.index});
  // New nodes start failable and with restriction marks 7. Clearing both leaves the objective and
  // constraint roles to decide the levels expected below.
  for (PNode n : {x, y, z, s}) {
    dag.setFailableFlag(n.index, false);
    dag.setRestrictionMarks(n.index, 0);
  }
  dag.addConstraint(c);
  dag.addObjective(x, 0);
  dag.addObjective(s, 1);
  const PDagObjectiveLevels levels(dag);
  EXPECT_EQ(levels.levelCount(), 3u);
  EXPECT_EQ(levels.objectiveCount(), 2u);
  // z serves objective 1 through s, which would give level 2, and the constraint, which gives
  // level 0; the constraint wins.
  EXPECT_EQ(levels.levels(), (Indices{1, 2, 0, 2, 0, 0}));
  // Highest level first, each level in the order its nodes were reached.
  EXPECT_EQ(levels.order(), (Indices{3, 1, 0, 5, 2, 4}));
  // The offsets fall because the highest level comes first: level l fills offsets[l + 1] up to
  // offsets[l], so level 0 is positions 3 to 5.
  EXPECT_EQ(levels.offsets(), (Indices{6, 3, 2, 0}));
}

TEST(PDagObjectiveLevelsTest, WithoutObjectivesEveryNodeIsAtLevelZero) {
  PDag dag;
  const PNode x = add(dag, kind::kInteger);
  add(dag, kind::kSum, {x.index});
  const PDagObjectiveLevels levels(dag);
  EXPECT_EQ(levels.levelCount(), 1u);
  EXPECT_EQ(levels.levels(), (Indices{0, 0}));
  EXPECT_EQ(levels.offsets(), (Indices{2, 0}));
}

}  // namespace
}  // namespace vorlan
