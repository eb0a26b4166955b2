// The transfer-to-empty and share-and-split moves on collection models:
// the transfer refuses before any draw when no linked set is empty, and on
// random partitions keeps every value in exactly one set, a changed
// destination being the source's former content; the share-and-split keeps
// the size of the set it changes, gives it a value of its neighbour in
// exchange for one both held, and refuses two equal sets.
#include "localsearch/moves/set/SetTransferMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdint>
#include <random>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/moves/SetMoveHarness.h"

namespace vorlan {
namespace set_transfer_moves_test {

using testing_collections::CollectionModel;
using testing_collections::randomPartitionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;

// Counts how often each value occurs: a missing value leaves 0 and a shared one gives 2, and both
// fail. Values must lie in 0 to n - 1, as they index seen unchecked.
bool isPartition(const Contents& contents, std::uint32_t n) {
  std::vector<int> seen(n, 0);
  for (const std::vector<std::int64_t>& c : contents) {
    for (const std::int64_t v : c) ++seen[static_cast<std::size_t>(v)];
  }
  return std::all_of(seen.begin(), seen.end(), [](int s) { return s == 1; });
}

TEST(SetTransferMovesTest, WithoutAnEmptyLinkedSetTheTransferRefusesBeforeAnyDraw) {
  const CollectionModel model = tiedModel(3, 6, Tie::Partition);
  SetMoveHarness h(model, {{0, 1}, {2, 3}, {4, 5}});
  MoveSetTransferToEmpty move(10, 0, h.structure, h.tracker);
  // The generator state is taken after the move is constructed, so an equal state afterwards shows
  // that apply itself drew nothing.
  const std::uint32_t state = h.random.state();
  EXPECT_FALSE(move.apply(nullptr));
  EXPECT_EQ(h.random.state(), state);
  EXPECT_EQ(h.context.contents(), (Contents{{0, 1}, {2, 3}, {4, 5}}));
  EXPECT_TRUE(h.dag().collectionListeners().empty());
  EXPECT_EQ(move.ratio(), 0.5);
  EXPECT_TRUE(move.isSuspendable());
  EXPECT_EQ(move.minAttemptsToSuspend(), 503u);
}

TEST(SetTransferMovesTest, TheTransferEmptiesOneSetIntoAnEmptyOneOnRandomPartitions) {
  std::mt19937 rng(20261231);
  std::uint32_t changes = 0;
  for (int instance = 0; instance < 40; ++instance) {
    CollectionModel model = randomPartitionModel(rng, 5, 30, 3, 8);
    // At least one empty set to fill.
    model.feasible.front().insert(model.feasible.front().end(), model.feasible.back().begin(),
                                  model.feasible.back().end());
    // The last set's values were appended to the first one above, so clearing it loses none and
    // leaves an empty destination. This needs at least two sets, or front and back would be the
    // same one.
    model.feasible.back().clear();
    // The appended values broke the ascending order of the first set.
    std::sort(model.feasible.front().begin(), model.feasible.front().end());
    // One set class: every set of the collection group.
    testing_set_moves::Classes classes(1);
    for (std::uint32_t i = 0; i < model.nbCollections(); ++i) classes[0].push_back(i);
    SetMoveHarness h(model, model.feasible, classes, static_cast<std::uint32_t>(rng()));
    SCOPED_TRACE(testing::Message() << "instance " << instance << "\n" << model);
    MoveSetTransferToEmpty move(10, 0, h.structure, h.tracker);
    for (int step = 0; step < 200; ++step) {
      const Contents before = h.context.contents();
      const bool changed = move.apply(nullptr);
      const Contents after = h.context.contents();
      if (changed) {
        ++changes;
        ASSERT_TRUE(isPartition(after, model.nbValues)) << testing::PrintToString(after);
        // One set became empty, one empty set took exactly its content.
        std::uint32_t emptied = 0;
        std::uint32_t filled = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
          // Sets that did not change, including those empty before and after, count neither as
          // emptied nor as filled.
          if (before[i] == after[i]) continue;
          if (after[i].empty()) {
            ++emptied;
            // The source's old content must now sit whole in another set: {0, 1}, {2}, {} may
            // become {}, {2}, {0, 1}. In a partition no two non-empty sets are equal, so the match
            // is unique.
            const auto target = std::find_if(after.begin(), after.end(), [&](const std::vector<std::int64_t>& c) {
              return c == before[i];
            });
            ASSERT_NE(target, after.end());
            // The receiving set must have been empty before, so the move does not merge two
            // contents.
            EXPECT_TRUE(before[static_cast<std::size_t>(target - after.begin())].empty());
          } else {
            ++filled;
            EXPECT_TRUE(before[i].empty());
          }
        }
        EXPECT_EQ(emptied, 1u);
        EXPECT_EQ(filled, 1u);
      } else {
        ASSERT_EQ(after, before) << "gave up after a change";
      }
      // The move must leave no listener registered on the dag, whether it changed something or
      // refused.
      ASSERT_TRUE(h.dag().collectionListeners().empty());
      // About half the changes are kept and the rest undone, so later steps start from varied
      // partitions; a refusal is never kept.
      h.settle(move, changed && rng() % 2 == 0);
    }
  }
  // Guards against an empty test: the checks above run only on changes, so enough of the 8000
  // steps must produce one.
  EXPECT_GT(changes, 100u);
}

TEST(SetTransferMovesTest, TheShareAndSplitKeepsTheSizeOfTheSetItChanges) {
  std::mt19937 rng(7);
  std::uint32_t changes = 0;
  for (int instance = 0; instance < 20; ++instance) {
    const std::uint32_t k = 2 + static_cast<std::uint32_t>(rng() % 4);
    const std::uint32_t n = 4 + static_cast<std::uint32_t>(rng() % 8);
    // A cover lets a value lie in several sets, which this move needs, since it works on values
    // that two sets share.
    const CollectionModel model = tiedModel(k, n, Tie::Cover);
    // Every value somewhere, some in two sets.
    Contents start(k);
    for (std::uint32_t v = 0; v < n; ++v) {
      start[rng() % k].push_back(v);
      // The second draw may hit the same set again, which leaves a duplicate for the loop below to
      // remove.
      if (rng() % 2 == 0) start[rng() % k].push_back(v);
    }
    for (std::vector<std::int64_t>& c : start) {
      // Sorting comes first because unique drops only adjacent duplicates, and the set_difference
      // further down also needs ascending input.
      std::sort(c.begin(), c.end());
      c.erase(std::unique(c.begin(), c.end()), c.end());
    }
    SetMoveHarness h(model, start, {}, static_cast<std::uint32_t>(rng()));
    SCOPED_TRACE(testing::Message() << "instance " << instance << " start " << testing::PrintToString(start));
    MoveSetShareAndSplit move(10, 0, h.structure);
    EXPECT_EQ(move.ratio(), 0.5);
    for (int step = 0; step < 200; ++step) {
      const Contents before = h.context.contents();
      const bool changed = move.apply(nullptr);
      const Contents after = h.context.contents();
      if (!changed) {
        ASSERT_EQ(after, before);
      } else {
        ++changes;
        std::uint32_t differing = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
          if (before[i] == after[i]) continue;
          ++differing;
          // Equal size together with one gained value means exactly one value left, as when {0, 1,
          // 2} becomes {0, 1, 4}.
          EXPECT_EQ(after[i].size(), before[i].size());
          std::vector<std::int64_t> gained;
          std::set_difference(after[i].begin(), after[i].end(), before[i].begin(), before[i].end(),
                              std::back_inserter(gained));
          EXPECT_EQ(gained.size(), 1u);
        }
        // Only one set changes; the neighbour that supplies the value keeps its own content.
        EXPECT_EQ(differing, 1u);
      }
      h.settle(move, changed && rng() % 2 == 0);
    }
  }
  EXPECT_GT(changes, 100u);
}

// With equal contents neither set holds a value the other lacks, so there is nothing to bring in.
TEST(SetTransferMovesTest, TheShareAndSplitRefusesTwoEqualSets) {
  const CollectionModel model = tiedModel(2, 5, Tie::Cover);
  SetMoveHarness h(model, {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}});
  MoveSetShareAndSplit move(10, 0, h.structure);
  for (int step = 0; step < 20; ++step) {
    EXPECT_FALSE(move.apply(nullptr));
    EXPECT_EQ(h.context.contents(), (Contents{{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}));
    // Each refused attempt is settled too, as a rollback, before the next one begins.
    h.settle(move, false);
  }
}

}  // namespace set_transfer_moves_test
}  // namespace vorlan
