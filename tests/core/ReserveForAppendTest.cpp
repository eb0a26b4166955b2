#include "core/ReserveForAppend.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace vorlan {
namespace reserve_for_append_test {

// Reserving before every append leaves room for the append, keeps the
// elements, and moves the storage only a logarithmic number of times.
TEST(ReserveForAppendTest, AppendsNeverFindTheVectorFullAndRarelyMoveIt) {
  std::vector<int> v;
  int moves = 0;
  const int* storage = nullptr;
  for (int i = 0; i < 100000; ++i) {
    reserveForAppend(v);
    ASSERT_LT(v.size(), v.capacity());
    if (v.data() != storage) {
      ++moves;
      storage = v.data();
    }
    v.push_back(i);
    ASSERT_EQ(v.data(), storage);  // the append itself never reallocates
  }
  EXPECT_LE(moves, 20);  // about log2(100000 / 8) + 1
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(v[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace vorlan
