/*
 * Checks the tallies taken from a graph in one pass at construction: nodes by kind, by value
 * class, by value type and by combined key, plus the largest operand and parent counts. The
 * vectors reach just as far as the largest entry present, so lookups beyond their end must give 0.
 * The tallies are a snapshot, and a graph that grows later needs a new one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PDagTypeCounts.h"

namespace vorlan {
namespace p_dag_type_counts_test {

using Counts = std::vector<std::int32_t>;

TEST(PDagTypeCountsTest, AGraphWithoutNodesCountsNothing) {
  const PDag dag;
  const PDagTypeCounts counts(dag);
  EXPECT_TRUE(counts.perType.empty() && counts.perValueType.empty() && counts.perSubValueType.empty() &&
              counts.perTypeKey.empty());
  EXPECT_EQ(counts.maxOperandCount, 0u);
  EXPECT_EQ(counts.maxParentCount, 0u);
  EXPECT_EQ(counts.typeCount(kind::kSum), 0);
  EXPECT_EQ(counts.typeKeyCount(typeKeyOf(kind::kSum, subvalue::kInt)), 0);
}

TEST(PDagTypeCountsTest, CountsEveryNodeByTypeValueClassSubValueTypeAndKey) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode y = dag.addNode(kind::kFloat, subvalue::kFloat);
  const PNode sum = dag.addNode(kind::kSum, subvalue::kFloat);
  sum.addOperand(x);
  sum.addOperand(y);
  // The repeated operand makes the maxima count slots, not distinct nodes.
  sum.addOperand(x);
  const PNode array = dag.addNode(kind::kArray, subvalue::kInt);
  array.addOperand(x);
  const PDagTypeCounts counts(dag);

  // kArray is the highest of the four kinds used, so the vector must end right there.
  Counts perType(kind::kArray + 1, 0);
  perType[kind::kInteger] = perType[kind::kFloat] = perType[kind::kSum] = perType[kind::kArray] = 1;
  EXPECT_EQ(counts.perType, perType);
  EXPECT_EQ(counts.perValueType, (Counts{3, 1}));  // scalar, array
  // The two integers are x and the array, the two floats y and the sum.
  EXPECT_EQ(counts.perSubValueType, (Counts{0, 2, 2}));
  EXPECT_EQ(counts.perTypeKey.size(), typeKeyOf(kind::kSum, subvalue::kFloat) + 1u);
  EXPECT_EQ(counts.typeKeyCount(typeKeyOf(kind::kSum, subvalue::kFloat)), 1);
  EXPECT_EQ(counts.typeKeyCount(typeKeyOf(kind::kSum, subvalue::kInt)), 0);
  EXPECT_EQ(counts.typeKeyCount(typeKeyOf(kind::kArray, subvalue::kInt)), 1);
  EXPECT_EQ(counts.typeCount(kind::kUnion), 0);  // past the end
  EXPECT_EQ(counts.maxOperandCount, 3u);
  EXPECT_EQ(counts.maxParentCount, 3u);  // x fills two slots of the sum and one of the array
}

TEST(PDagTypeCountsTest, CopiesAreIndependentOfTheGraph) {
  PDag dag;
  dag.addNode(kind::kBoolean, subvalue::kBool);
  // The node added further down must not show in this snapshot or in its copy.
  const PDagTypeCounts taken(dag);
  const PDagTypeCounts copy = taken;
  dag.addNode(kind::kBoolean, subvalue::kBool);
  EXPECT_EQ(copy.typeCount(kind::kBoolean), 1);
  EXPECT_EQ(PDagTypeCounts(dag).typeCount(kind::kBoolean), 2);
}

}  // namespace
}  // namespace vorlan
