/*
 * Builds the structure over a small model and checks its starting state: it hands back the very
 * objects it was given, its marks are clear, and the current stock is -1.
 */
#include "localsearch/moves/StockMoveStructure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/moves/BuiltKernel.h"
#include "localsearch/moves/StockSumIndex.h"
#include "localsearch/moves/TargetingIndex.h"
#include "localsearch/moves/TargetingManager.h"

namespace vorlan {
namespace stock_move_structure_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;

// 33 booleans and their sum as the objective: 34 nodes over two words.
KernelSpec wideModel() {
  KernelSpec spec;
  std::vector<NodeIndex> all;
  for (NodeIndex i = 0; i < 33; ++i) {
    spec.rows.push_back({kind::kBoolean, KernelDag::kBooleanType, 0, 1});
    all.push_back(i);
  }
  // Pushed after the 33 booleans, the sum gets index 33, the one the objective list names.
  spec.rows.push_back({kind::kSum, KernelDag::kIntegerType, 0, 33, all});
  spec.objectives = {33};
  spec.directions = {1};
  spec.nbPriorities = 1;
  return spec;
}

TEST(StockMoveStructureTest, StartsWithClearMarksAndNoCurrentStock) {
  const KernelDag kernel = buildKernel(wideModel());
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator random(3);
  TargetingManager targeting(dag, random);
  const TargetingIndex targetingIndex(kernel);
  const StockSumIndex index(kernel, targetingIndex);
  // The four collaborators are declared first, so they outlive the structure. Comparing addresses
  // below proves that it refers to these objects and not to copies.
  const StockMoveStructure structure(dag, index, targeting, random);
  EXPECT_EQ(&structure.dag(), &dag);
  EXPECT_EQ(&structure.index(), &index);
  EXPECT_EQ(&structure.targeting(), &targeting);
  EXPECT_EQ(&structure.random(), &random);
  // One bit per node: 34 bits overflow a single 32-bit word, so two zero words are expected.
  EXPECT_EQ(structure.marks().bitCount, 34u);
  EXPECT_EQ(structure.marks().words, (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(structure.currentStock(), -1);
}

}  // namespace
}  // namespace vorlan
