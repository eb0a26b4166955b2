/*
 * Drives a three-block partition of node indices through resets and moves, and compares each
 * node's block with the expected list. Reading the blocks also checks that position and element
 * lookups stay inverse, so a move that updates one side alone fails.
 */
#include "localsearch/kernel/evaluation/ViolationPartition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorlan {
namespace violation_partition_test {

// Every node's block, and elements and positions still inverse.
std::vector<std::uint32_t> blocksOf(const ViolationPartition& p) {
  std::vector<std::uint32_t> blocks;
  for (NodeIndex n = 0; n < p.size(); ++n) {
    EXPECT_EQ(p.at(p.positionOf(n)), n);
    blocks.push_back(p.blockOf(n));
  }
  return blocks;
}

TEST(ViolationPartitionTest, MovesCrossOneBoundaryAtATime) {
  ViolationPartition p;
  p.reset(5);
  EXPECT_EQ(blocksOf(p), (std::vector<std::uint32_t>{2, 2, 2, 2, 2}));
  p.moveToBlock(3, 0);
  p.moveToBlock(1, 1);
  p.moveToBlock(4, 0);
  EXPECT_EQ(blocksOf(p), (std::vector<std::uint32_t>{2, 1, 2, 0, 0}));
  EXPECT_EQ(p.blockSize(0), 2u);
  EXPECT_EQ(p.blockSize(1), 1u);
  // Blocks lie one after another: sizes 2 and 1 put the start of block 2 at 3.
  EXPECT_EQ(p.blockStart(2), 3u);
  p.moveToBlock(3, 2);
  p.moveToBlock(1, 0);
  p.moveToBlock(4, 1);
  EXPECT_EQ(blocksOf(p), (std::vector<std::uint32_t>{2, 0, 2, 2, 1}));
  EXPECT_EQ(p.blockEnd(1), 2u);
  p.moveToBlock(1, 0);  // already there
  EXPECT_EQ(p.blockSize(0), 1u);
  p.reset(5);
  EXPECT_EQ(p.blockStart(2), 0u);
  // A reset restores the identity order as well as the blocks, whatever moves came before.
  for (NodeIndex n = 0; n < 5; ++n) EXPECT_EQ(p.at(n), n);
}

}  // namespace
}  // namespace vorlan
