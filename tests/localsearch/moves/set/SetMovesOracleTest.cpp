// The set moves against recomputation on random partition models (5 to 60
// items, 2 to 12 sets of fixed or variable size, two set classes): every
// move is applied at random, evaluated, then committed or rolled back.
// After each commit (and each rollback) the active prefix of every slot of
// the move structure is the set of its non-empty members, recomputed from
// the committed sets, and the context's feasibility is the recount's. Whenever a move that
// returned true starts from a committed partition, each item is in exactly
// one set of its tentative solution.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/moves/SetMoveHarness.h"
#include "localsearch/moves/set/SetMoves.h"

namespace vorlan {
namespace set_moves_oracle_test {

using testing_collections::CollectionModel;
using testing_collections::randomPartitionModel;
using testing_set_moves::Classes;
using testing_set_moves::Contents;
using testing_set_moves::SetMoveHarness;
using testing_set_moves::slotMismatch;

// Each item in exactly one set.
bool isPartition(const Contents& contents, std::uint32_t items) {
  std::vector<std::uint32_t> seen(items, 0);
  for (const std::vector<std::int64_t>& set : contents) {
    for (const std::int64_t v : set) ++seen[static_cast<std::size_t>(v)];
  }
  for (const std::uint32_t s : seen) {
    if (s != 1) return false;
  }
  return true;
}

std::vector<std::unique_ptr<Move>> everySetMove(SetMoveHarness& h) {
  std::vector<std::unique_ptr<Move>> moves;
  CollectionVarMoveStructure& s = h.structure;
  for (std::int32_t k = 1; k <= 4; ++k) moves.push_back(std::make_unique<MoveSetAdd>("add", 10, 50, k, s));
  const std::int32_t counts[][2] = {{1, 0}, {0, 1}, {2, 0}, {0, 2}, {1, 1}, {2, 1}, {2, 2}};
  for (const auto& c : counts) {
    moves.push_back(std::make_unique<MoveKLInterSet>(
        "MoveKLInterSet" + std::to_string(c[0]) + std::to_string(c[1]), 10, 50, c[0], c[1], s));
  }
  moves.push_back(std::make_unique<MoveSetExchange>(10, 50, s, h.tracker));
  moves.push_back(std::make_unique<MoveSetCycleK>("cycle3", 10, 3, 1, s));
  moves.push_back(std::make_unique<MoveSetCycleK>("cycle4", 10, 4, 1, s));
  return moves;
}

struct Tally {
  std::uint64_t attempts = 0;
  std::uint64_t changes = 0;
  std::uint64_t partitionChecks = 0;
};

TEST(SetMovesOracleTest, RandomPartitionModels) {
  std::mt19937 rng(20261228);
  constexpr int kInstances = 75;
  constexpr int kApplications = 2000;
  std::vector<Tally> tallies;
  for (int instance = 0; instance < kInstances; ++instance) {
    const CollectionModel model = randomPartitionModel(rng);
    const std::uint32_t k = model.nbCollections();
    Classes classes(2);
    for (std::uint32_t i = 0; i < k; ++i) classes[i % 2].push_back(i);
    SetMoveHarness h(model, model.feasible, classes, static_cast<std::uint32_t>(rng()));
    SCOPED_TRACE(testing::Message() << "instance " << instance << "\n" << model);
    ASSERT_TRUE(h.dag().isFeasible());
    ASSERT_EQ(slotMismatch(h.structure, h.dag()), "");
    std::vector<std::unique_ptr<Move>> moves = everySetMove(h);
    tallies.resize(moves.size());
    for (int step = 0; step < kApplications; ++step) {
      const std::size_t which = rng() % moves.size();
      Move& move = *moves[which];
      Tally& tally = tallies[which];
      const Contents before = h.context.contents();
      const bool startsAsPartition = isPartition(before, model.nbValues);
      ++tally.attempts;
      const bool changed = move.apply(nullptr);
      if (changed) {
        ++tally.changes;
        if (startsAsPartition) {
          ++tally.partitionChecks;
          ASSERT_TRUE(isPartition(h.context.contents(), model.nbValues))
              << "step " << step << ", " << move.name() << " from " << testing::PrintToString(before) << " to "
              << testing::PrintToString(h.context.contents());
        }
      } else {
        ASSERT_EQ(h.context.contents(), before) << "step " << step << ", " << move.name() << " gave up after a change";
      }
      ASSERT_TRUE(h.dag().collectionListeners().empty()) << move.name();
      const bool keep = changed && rng() % 2 == 0;
      h.settle(move, keep);
      if (!keep) {
        ASSERT_EQ(h.context.contents(), before) << "step " << step << ", " << move.name() << " rolled back";
      }
      ASSERT_EQ(slotMismatch(h.structure, h.dag()), "")
          << "step " << step << ", " << move.name() << (keep ? " committed " : " rolled back to ")
          << testing::PrintToString(h.context.contents());
      ASSERT_EQ(h.dag().isFeasible(), h.context.feasibleByRecount()) << "step " << step;
    }
  }
  // Every move but the additions (no set is outside the partition) changed
  // something and was checked from a partition.
  for (std::size_t m = 0; m < tallies.size(); ++m) {
    SCOPED_TRACE(testing::Message() << "move " << m);
    if (m < 4) {
      EXPECT_EQ(tallies[m].changes, 0u);
    } else {
      EXPECT_GT(tallies[m].changes, 100u);
      EXPECT_GT(tallies[m].partitionChecks, 100u);
    }
  }
}

}  // namespace set_moves_oracle_test
}  // namespace vorlan
