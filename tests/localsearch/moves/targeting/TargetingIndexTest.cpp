/*
 * Builds kernels made of boolean nodes alone and checks that the index marks none of them and
 * sizes its bitset to the node count.
 */
#include "localsearch/moves/targeting/TargetingIndex.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "localsearch/moves/BuiltKernel.h"

namespace vorlan {
namespace targeting_index_test {

using testing_moves::buildKernel;
using testing_moves::KernelSpec;

TEST(TargetingIndexTest, NoNodeIsMarkedAndTheBitsetCoversEveryNode) {
  struct Case {
    std::uint32_t nbNodes;
    std::size_t nbWords;
  };
  // Words hold 32 bits and the count rounds up: 32 nodes fit in one word, 33 need a second and 70
  // need three.
  for (const Case c : {Case{1, 1}, Case{32, 1}, Case{33, 2}, Case{70, 3}}) {
    KernelSpec spec;
    spec.rows.assign(c.nbNodes, {kind::kBoolean, KernelDag::kBooleanType, 0, 1});
    const KernelDag kernel = buildKernel(spec);
    const TargetingIndex index(kernel);
    EXPECT_EQ(&index.kernel(), &kernel);
    EXPECT_EQ(index.markedNodes().bitCount, c.nbNodes);
    EXPECT_EQ(index.markedNodes().words, std::vector<std::uint32_t>(c.nbWords, 0)) << c.nbNodes;
    EXPECT_FALSE(index.isMarked(c.nbNodes - 1));
  }
}

}  // namespace
}  // namespace vorlan
