#include "presolve/graph/BitsetQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorlan {
namespace bitset_queue_test {

using Bits = std::vector<std::uint64_t>;

TEST(BitsetQueueTest, ABitIsPushedOnceUntilCleared) {
  BitsetQueue queue(64);
  EXPECT_TRUE(queue.pushIfAbsent(5));
  EXPECT_FALSE(queue.pushIfAbsent(5));
  EXPECT_TRUE(queue.pushIfAbsent(40));
  EXPECT_EQ(queue.touched(), (Bits{5, 40}));
  EXPECT_EQ(queue.minTouched(), 5u);
  EXPECT_EQ(queue.maxTouched(), 40u);
  queue.clear();
  EXPECT_TRUE(queue.touched().empty());
  EXPECT_EQ(queue.minTouched(), 64u);
  EXPECT_EQ(queue.maxTouched(), 0u);
  EXPECT_TRUE(queue.pushIfAbsent(5));
}

// Sparse touches are cleared one by one, dense ones word by word; either
// way every bit ends clear and no other bit is disturbed.
TEST(BitsetQueueTest, ClearEmptiesSparseAndDenseTouches) {
  const std::vector<Bits> cases = {
      {3, 99'000},                 // sparse: 2 bits over a range of ~99,000
      {31, 32, 33, 64, 95, 200},   // dense, partial words at both ends
      {7, 9},                      // one word
      {0, 31, 32, 63},             // whole words
  };
  for (const Bits& bits : cases) {
    BitsetQueue queue(100'000);
    for (std::uint64_t b : bits) ASSERT_TRUE(queue.pushIfAbsent(b));
    queue.clear();
    for (std::uint64_t b : bits) EXPECT_FALSE(queue.test(b)) << b;
    for (std::uint64_t b : bits) EXPECT_TRUE(queue.pushIfAbsent(b)) << b;
  }
}

TEST(BitsetQueueTest, ShrinkingForgetsTheBitsCut) {
  BitsetQueue queue(100);
  for (std::uint64_t b : {70, 10, 90, 20}) queue.pushIfAbsent(b);
  queue.resize(50);
  EXPECT_EQ(queue.touched(), (Bits{10, 20}));
  EXPECT_EQ(queue.minTouched(), 10u);
  EXPECT_EQ(queue.maxTouched(), 49u);
  queue.resize(100);
  EXPECT_FALSE(queue.test(70));
  EXPECT_FALSE(queue.test(90));
  EXPECT_TRUE(queue.test(10));

  queue.resize(5);  // below every touched bit
  EXPECT_TRUE(queue.touched().empty());
  EXPECT_EQ(queue.minTouched(), 5u);
  EXPECT_EQ(queue.maxTouched(), 0u);
  queue.resize(64);
  EXPECT_FALSE(queue.test(10));
  EXPECT_TRUE(queue.pushIfAbsent(10));
}

}  // namespace
}  // namespace vorlan
