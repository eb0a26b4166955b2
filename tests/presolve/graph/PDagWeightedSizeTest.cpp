/*
 * Checks weightedSize, which multiplies a weight by the size of a graph, counted over its nodes,
 * operand slots, coefficients and the universes of its collection families.
 */
#include "presolve/graph/PDagWeightedSize.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace p_dag_weighted_size_test {

TEST(PDagWeightedSizeTest, NodesOperandsAndCoefficientsCount) {
  PDag dag;
  EXPECT_EQ(weightedSize(dag, 7), 0u);
  const PNode k = dag.addIntConstant(4);
  EXPECT_EQ(weightedSize(dag, 7), 7u);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode s = dag.addNode(kind::kSum, subvalue::kInt);
  // x fills two slots and both count, so s contributes 1 + 3 = 4.
  for (PNode o : {k, x, x}) s.addOperand(o);
  EXPECT_EQ(weightedSize(dag, 1), 1u + 1u + 4u);
  const PNode t = dag.addNode(kind::kScalarSum, subvalue::kInt);
  t.addOperand(x);
  t.addCoefficient(2);
  EXPECT_EQ(weightedSize(dag, 2), 2u * (6u + 3u));
}

TEST(PDagWeightedSizeTest, ACollectionFamilyCountsItsUniversePerCollection) {
  PDag dag;
  const PNode family = dag.addNode(kind::kCollectionFamily, subvalue::kInt);
  static_cast<DomainSizeDataSet*>(family.dataSet())->domainSize = 10;
  for (int i = 0; i < 3; ++i) family.addOperand(dag.addNode(kind::kSet, subvalue::kInt));
  // The family gives 1 + 3 * 10 = 31 and the three sets one each; its operand slots add nothing on
  // top.
  EXPECT_EQ(weightedSize(dag, 1), 31u + 3u);
}

}  // namespace
}  // namespace vorlan
