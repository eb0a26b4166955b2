// The set chain move: on three singletons the chain empties its first set
// into the second while the second's own value goes on to the third (each
// value one step), and on random partitions with value groups every change
// keeps the partition and every group whole in one set.
#include "localsearch/moves/set/SetChainMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/moves/SetMoveHarness.h"

namespace vorlan {
namespace set_chain_moves_test {

using testing_collections::CollectionModel;
using testing_collections::randomPartitionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;

bool isPartition(const Contents& contents, std::uint32_t n) {
  std::vector<int> seen(n, 0);
  for (const std::vector<std::int64_t>& c : contents) {
    for (const std::int64_t v : c) ++seen[static_cast<std::size_t>(v)];
  }
  return std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; });
}

TEST(SetChainMovesTest, EachValueMovesOneStepAlongTheChain) {
  const CollectionModel model = tiedModel(3, 3, Tie::Partition);
  std::uint32_t changes = 0;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SetMoveHarness h(model, {{0}, {1}, {2}}, {}, seed);
    MoveSetChainK move("MoveSetChain3-1", 10, 3, 1, h.structure);
    EXPECT_EQ(move.name(), "MoveSetChain3-1");
    const Contents before = h.context.contents();
    if (!move.apply(nullptr)) {
      EXPECT_EQ(h.context.contents(), before);
      continue;
    }
    ++changes;
    const Contents after = h.context.contents();
    SCOPED_TRACE(testing::PrintToString(after));
    ASSERT_TRUE(isPartition(after, 3));
    // First set emptied, the second holds the first's value, the third
    // its own and the second's: every set changed.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(after[i], before[i]) << "set " << i;
    std::vector<std::size_t> sizes;
    for (const std::vector<std::int64_t>& c : after) sizes.push_back(c.size());
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1, 2}));
  }
  EXPECT_GT(changes, 10u);
}

TEST(SetChainMovesTest, RandomPartitionsStayPartitionsAndChangesStayWithinTheChain) {
  std::mt19937 rng(20261231);
  std::uint32_t changes = 0;
  for (int instance = 0; instance < 40; ++instance) {
    const CollectionModel model = randomPartitionModel(rng, 5, 30, 4, 10);
    SetMoveHarness h(model, model.feasible, {}, static_cast<std::uint32_t>(rng()));
    SCOPED_TRACE(testing::Message() << "instance " << instance << "\n" << model);
    for (const std::uint32_t k : {3u, 4u}) {
      MoveSetChainK move("chain", 10, k, 1, h.structure);
      for (int step = 0; step < 100; ++step) {
        const Contents before = h.context.contents();
        const bool changed = move.apply(nullptr);
        const Contents after = h.context.contents();
        if (changed) {
          ++changes;
          ASSERT_TRUE(isPartition(after, model.nbValues)) << testing::PrintToString(after);
          std::uint32_t differing = 0;
          for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i] ? 1 : 0;
          EXPECT_LE(differing, k);
        } else {
          ASSERT_EQ(after, before) << "gave up after a change";
        }
        h.settle(move, changed && rng() % 2 == 0);
      }
    }
  }
  EXPECT_GT(changes, 100u);
}

}  // namespace set_chain_moves_test
}  // namespace vorlan
