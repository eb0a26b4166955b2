#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "localsearch/tracking/TrackingFixture.h"

namespace vorlan {
namespace constraint_node_table_test {

using testing_tracking::booleanRow;
using testing_tracking::buildKernel;
using testing_tracking::comparisonRow;
using testing_tracking::constantRow;
using testing_tracking::integerRow;
using testing_tracking::KernelSpec;
using testing_tracking::Row;
using testing_tracking::withConstraints;

// The tracked kernel nodes in index order.
std::vector<NodeIndex> trackedNodes(const ConstraintNodeTable& table) {
  std::vector<NodeIndex> nodes;
  for (std::uint32_t i = 0; i < table.nbNodes(); ++i) nodes.push_back(table.node(i).node());
  return nodes;
}

TEST(ConstraintNodeTableTest, ADisabledTableStaysEmpty) {
  const KernelDag kernel =
      buildKernel(withConstraints({booleanRow(), booleanRow(), comparisonRow(kind::kLeq, 0, 1)}, {2}));
  const ConstraintNodeTable table(kernel);
  EXPECT_FALSE(table.enabled());
  EXPECT_EQ(table.nbNodes(), 0u);
  EXPECT_EQ(table.indexOfNode(2), -1);
  EXPECT_EQ(table.boolNode(0), nullptr);
}

// 0, 1 booleans; 2 constant; 3 = eq(1, 0) constraint; 4 = leq(2, 3)
// constraint; 5 = geq(0, 1), neither constraint nor under a tracked node;
// 6 integer; 7 = leq(0, 6) constraint over an integer decision.
TEST(ConstraintNodeTableTest, TracksConstraintsOverTrackedChildrenInRankOrder) {
  const KernelDag kernel = buildKernel(withConstraints(
      {booleanRow(), booleanRow(), constantRow(1), comparisonRow(kind::kEq, 1, 0), comparisonRow(kind::kLeq, 2, 3),
       comparisonRow(kind::kGeq, 0, 1), integerRow(0, 3), comparisonRow(kind::kLeq, 0, 6)},
      {3, 4, 7}));
  const ConstraintNodeTable table(kernel, true);
  EXPECT_TRUE(table.enabled());
  EXPECT_EQ(trackedNodes(table), (std::vector<NodeIndex>{0, 1, 3, 4}));
  const std::int32_t expected[] = {0, 1, -1, 2, 3, -1, -1, -1};
  for (NodeIndex node = 0; node < 8; ++node) EXPECT_EQ(table.indexOfNode(node), expected[node]) << node;
  ASSERT_EQ(table.nbBoolPositions(), 2u);
  ASSERT_NE(table.boolNode(1), nullptr);
  EXPECT_EQ(table.boolNode(1)->node(), 1u);
  EXPECT_EQ(table.boolNode(1)->decision(), 1u);
  EXPECT_EQ(table.boolNode(1)->index(), 1u);
  // Decisions list no children (they have none); comparisons keep none.
  for (std::uint32_t i = 0; i < table.nbNodes(); ++i) EXPECT_TRUE(table.node(i).childIndices().empty()) << i;
  EXPECT_TRUE(table.node(0).listsChildren(table));
  EXPECT_FALSE(table.node(2).listsChildren(table));
  EXPECT_NE(dynamic_cast<const StaticConstraintNodeEq*>(&table.node(2)), nullptr);
  EXPECT_NE(dynamic_cast<const StaticConstraintNodeLeq*>(&table.node(3)), nullptr);
}

// A chain of eq constraints: node k + 1 = eq(node k, x) for k = 1 .. 5, so
// node k + 1 has rank k. Rank 5 and above are never tracked, and neither is
// anything above them.
TEST(ConstraintNodeTableTest, NodesOfRankFiveAndAboveAreNeverTracked) {
  std::vector<Row> rows = {booleanRow(), booleanRow()};
  std::vector<NodeIndex> constraints;
  for (NodeIndex k = 1; k <= 6; ++k) {
    rows.push_back(comparisonRow(kind::kEq, k, 0));
    constraints.push_back(k + 1);
  }
  const KernelDag kernel = buildKernel(withConstraints(rows, constraints));
  ASSERT_EQ(kernel.rank[6], 5u);
  const ConstraintNodeTable table(kernel, true);
  EXPECT_EQ(trackedNodes(table), (std::vector<NodeIndex>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(table.indexOfNode(6), -1);
  EXPECT_EQ(table.indexOfNode(7), -1);
}

// 0, 1, 2 booleans; 3 integer; 4 = sum(0, 1, 2, 3); 5 = sum(0, 1, 2);
// 6 constant 1; 7 = geq(4, 6) and 8 = geq(5, 6) constraints.
TEST(ConstraintNodeTableTest, ASumOverAnIntegerDecisionIsNotTracked) {
  auto sum = [](std::vector<NodeIndex> children) {
    return Row{kind::kSum, testing_tracking::kI, 0, 4, std::move(children)};
  };
  const KernelDag kernel = buildKernel(withConstraints(
      {booleanRow(), booleanRow(), booleanRow(), integerRow(0, 5), sum({0, 1, 2, 3}), sum({0, 1, 2}), constantRow(1),
       comparisonRow(kind::kGeq, 4, 6), comparisonRow(kind::kGeq, 5, 6)},
      {7, 8}));
  const ConstraintNodeTable table(kernel, true);
  EXPECT_EQ(trackedNodes(table), (std::vector<NodeIndex>{0, 1, 2, 5, 8}));
  EXPECT_EQ(table.indexOfNode(4), -1);
  EXPECT_EQ(table.indexOfNode(7), -1);
  // A sum over leaves lists its tracked children.
  const StaticConstraintNode& sum5 = table.node(3);
  EXPECT_TRUE(sum5.listsChildren(table));
  EXPECT_EQ(std::vector<std::uint32_t>(sum5.childIndices().begin(), sum5.childIndices().end()),
            (std::vector<std::uint32_t>{0, 1, 2}));
}

// Below a dropped node, a node that is no constraint is dropped as well.
TEST(ConstraintNodeTableTest, TheTopDownPassKeepsOnlyConstraintsAndWhatLiesUnderTrackedNodes) {
  // 0, 1 booleans; 2 = leq(0, 1); 3 = eq(2, 0), neither a constraint: 1, 2
  // and 3 are dropped. 4 boolean; 5 = geq(4, 0), a constraint, keeps 4 and
  // 0.
  const KernelDag kernel = buildKernel(withConstraints({booleanRow(), booleanRow(), comparisonRow(kind::kLeq, 0, 1),
                                                        comparisonRow(kind::kEq, 2, 0), booleanRow(),
                                                        comparisonRow(kind::kGeq, 4, 0)},
                                                       {5}));
  const ConstraintNodeTable table(kernel, true);
  EXPECT_EQ(trackedNodes(table), (std::vector<NodeIndex>{0, 4, 5}));
  EXPECT_EQ(table.boolNode(1), nullptr);
  ASSERT_NE(table.boolNode(2), nullptr);
  EXPECT_EQ(table.boolNode(2)->node(), 4u);
}

// An and over two tracked decisions that is neither a constraint nor under
// a tracked node is dropped; the same and under a constraint stays.
TEST(ConstraintNodeTableTest, AnAndOutsideEveryConstraintIsDropped) {
  // 0, 1 booleans; 2 = and(0, 1); 3 = and(0, 1); 4 constant 1; 5 = eq(3, 4)
  // constraint; 6 = leq(0, 1) constraint.
  const Row andRow{kind::kAnd, testing_tracking::kB, 0, 1, {0, 1}};
  const KernelDag kernel = buildKernel(withConstraints({booleanRow(), booleanRow(), andRow, andRow, constantRow(1),
                                                        comparisonRow(kind::kEq, 3, 4),
                                                        comparisonRow(kind::kLeq, 0, 1)},
                                                       {5, 6}));
  const ConstraintNodeTable table(kernel, true);
  EXPECT_EQ(table.indexOfNode(2), -1);
  EXPECT_GE(table.indexOfNode(3), 0);
  EXPECT_EQ(trackedNodes(table), (std::vector<NodeIndex>{0, 1, 3, 6, 5}));  // by rank
}

}  // namespace constraint_node_table_test
}  // namespace vorlan
