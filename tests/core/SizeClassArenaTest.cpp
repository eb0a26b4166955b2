/*
 * Drives an arena that serves each request from a pool indexed by object size in bytes, and reads
 * the pool table through pools() to see how blocks were opened. The tests count requests against
 * block capacity, collect the returned addresses to show that slots are disjoint, and check that
 * releaseAll() leaves an arena that can allocate again. Block counts follow from the exact number
 * of earlier requests, so the order of calls within a test matters.
 */
#include "core/SizeClassArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

namespace vorlan {
namespace size_class_arena_test {

TEST(SizeClassArenaTest, BlocksGrowFrom128To8192Objects) {
  SizeClassArena arena;
  arena.allocate(40);
  ASSERT_EQ(arena.pools().size(), 41u);
  const SizeClassArena::Pool& pool = arena.pools()[40];
  EXPECT_EQ(pool.objectSize, 40u);
  EXPECT_EQ(pool.blocks.size(), 1u);
  EXPECT_EQ(pool.blockCapacity, 128u);

  for (int i = 1; i < 128; ++i) arena.allocate(40);
  EXPECT_EQ(pool.blocks.size(), 1u);
  arena.allocate(40);  // the 129th opens a block of 256
  EXPECT_EQ(pool.blocks.size(), 2u);
  EXPECT_EQ(pool.blockCapacity, 256u);

  // 128 + 256 + ... + 8192 fill six blocks; from the seventh on, 8192 each.
  const std::uint64_t firstSix = 128 + 256 + 512 + 1024 + 2048 + 4096;
  // 129 objects exist already, so the 7937 added here make 8066: 8064 fill six blocks and two land
  // in the seventh.
  for (std::uint64_t i = 129; i <= firstSix + 1; ++i) arena.allocate(40);
  EXPECT_EQ(pool.blocks.size(), 7u);
  EXPECT_EQ(pool.blockCapacity, 8192u);
  for (std::uint64_t i = 0; i < 8192; ++i) arena.allocate(40);
  EXPECT_EQ(pool.blocks.size(), 8u);
  EXPECT_EQ(pool.blockCapacity, 8192u);
}

TEST(SizeClassArenaTest, SlotsAreDistinctAlignedAndNeverShareBlocksAcrossSizes) {
  SizeClassArena arena;
  std::set<std::uintptr_t> seen;
  for (int round = 0; round < 300; ++round) {
    for (std::size_t size : {8u, 16u, 24u, 40u}) {
      auto* p = static_cast<unsigned char*>(arena.allocate(size));
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
      std::memset(p, 0xAB, size);  // ASan flags any overlap with the block end
      // Byte addresses from all sizes go into one set, so a failed insert means that two slots
      // overlap. 300 rounds also go past the 128 slots of a first block.
      for (std::size_t b = 0; b < size; ++b) EXPECT_TRUE(seen.insert(reinterpret_cast<std::uintptr_t>(p) + b).second);
    }
  }
  for (std::size_t size : {8u, 16u, 24u, 40u}) {
    const auto& blocks = arena.pools()[size].blocks;
    for (std::size_t other : {8u, 16u, 24u, 40u}) {
      if (other == size) continue;
      for (unsigned char* b : blocks) {
        for (unsigned char* o : arena.pools()[other].blocks) EXPECT_NE(b, o);
      }
    }
  }
}

TEST(SizeClassArenaTest, TinySizesUseTheOneBytePoolAndReleaseAllResets) {
  SizeClassArena arena;
  void* a = arena.allocate(0);
  void* b = arena.allocate(1);
  EXPECT_NE(a, b);
  // Sizes 0 and 1 share pool 1, so a zero-byte request still gets an address of its own.
  EXPECT_EQ(arena.pools()[1].blocks.size(), 1u);
  EXPECT_TRUE(arena.pools()[0].blocks.empty());
  arena.releaseAll();
  EXPECT_TRUE(arena.pools().empty());
  EXPECT_NE(arena.allocate(16), nullptr);
  EXPECT_EQ(arena.pools()[16].blocks.size(), 1u);
}

struct Node {
  explicit Node(int v) : value(v) {}
  std::int64_t value;
  Node* next = nullptr;
};

TEST(SizeClassArenaTest, PlacementNewConstructsInTheArena) {
  SizeClassArena arena;
  Node* first = new (arena) Node(1);
  Node* second = new (arena) Node(2);
  second->next = first;
  EXPECT_EQ(second->next->value, 1);
  EXPECT_EQ(arena.pools()[sizeof(Node)].blocks.size(), 1u);
}

}  // namespace
}  // namespace vorlan
