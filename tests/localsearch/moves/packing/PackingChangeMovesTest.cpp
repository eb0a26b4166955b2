#include "localsearch/moves/packing/PackingChangeMoves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "localsearch/moves/PackingMoveHarness.h"
#include "localsearch/moves/set/SetSharingMoves.h"

namespace vorlan::packing_change_moves_test {

using testing_packing_moves::binModel;
using testing_packing_moves::Contents;
using testing_packing_moves::PackingMoveHarness;

constexpr int kAttempts = 60;

// The heavier bin is full: the change for the lighter bin's heaviest item
// must weigh exactly as much, or the move is refused.
TEST(PackingChangeMovesTest, FullHeavierBinPaysExactChange) {
  struct Case {
    const char* name;
    std::vector<double> weights;
    Contents start;
    bool applies;
  };
  const Case cases[] = {
      // Bin 0 (5 + 3 + 2) is full; bin 1's 5 is paid back by 5 or 3 + 2.
      {"exact change exists", {5, 3, 2, 5}, {{0, 1, 2}, {3}}, true},
      // Bin 0 (4 + 4 + 2) is full; bin 1's 3 finds only the 2 below it.
      {"no exact change", {4, 4, 2, 3}, {{0, 1, 2}, {3}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PackingMoveHarness h(binModel(c.weights, {10, 10}, false), c.start);
    MoveSetPackingMakeChange move(10, 10, h.ctx.packing());
    int applied = 0;
    h.attempt(move, kAttempts, [&](bool ok) {
      if (!ok) {
        EXPECT_EQ(h.ctx.contents(), c.start);
        return;
      }
      ++applied;
      EXPECT_EQ(h.load(0), 10.0);
      EXPECT_EQ(h.load(1), 5.0);
      EXPECT_EQ(h.ctx.content(0).back(), 3);  // the light bin's item arrived
    });
    EXPECT_EQ(applied > 0, c.applies);
  }
}

TEST(PackingChangeMovesTest, FreeRoomLowersTheChangeNeeded) {
  // Bin 0 (6) has room 4; bin 1's 5 needs change of at least 1: the 1.
  PackingMoveHarness h(binModel({3, 2, 1, 5}, {10, 10}, false), {{0, 1, 2}, {3}});
  MoveSetPackingMakeChange move(10, 10, h.ctx.packing());
  int applied = 0;
  h.attempt(move, kAttempts, [&](bool ok) {
    if (!ok) return;
    ++applied;
    // The best change within [1, 5] is 3 + 2.
    EXPECT_EQ(h.ctx.contents(), (Contents{{2, 3}, {0, 1}}));
  });
  EXPECT_GT(applied, 0);
}

TEST(PackingChangeMovesTest, OneNonEmptyBinRefusesBothMoves) {
  PackingMoveHarness h(binModel({3, 4, 2}, {10, 10, 10}, false), {{0, 1, 2}, {}, {}});
  MoveSetPackingMakeChange change(10, 10, h.ctx.packing());
  MoveSetPackingClear clear(10, 10, h.ctx.packing());
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(change.apply(nullptr));
    EXPECT_FALSE(clear.apply(nullptr));
  }
  EXPECT_EQ(h.ctx.contents(), (Contents{{0, 1, 2}, {}, {}}));
}

TEST(PackingChangeMovesTest, ClearingEmptiesALightBinIntoTheFullestBinsWithRoom) {
  // Bin 2 (1 + 1) empties into bin 0 (room 1) then bin 1 (room 3).
  PackingMoveHarness h(binModel({9, 7, 1, 1}, {10, 10, 10}, false), {{0}, {1}, {2, 3}});
  MoveSetPackingClear move(10, 10, h.ctx.packing());
  int cleared = 0;
  h.attempt(move, kAttempts, [&](bool ok) {
    if (h.ctx.content(2).empty()) {
      EXPECT_TRUE(ok);
      ++cleared;
      EXPECT_EQ(h.ctx.contents(), (Contents{{0, 2}, {1, 3}, {}}));
    }
    for (std::uint32_t b = 0; b < 3; ++b) EXPECT_LE(h.load(b), 10.0);
  });
  EXPECT_GT(cleared, 0);
}

TEST(PackingChangeMovesTest, ClearingABinOfRequiredItemsCompletesWithoutMoving) {
  PackingMoveHarness h(binModel({5, 1, 1}, {10, 10}, false), {{0}, {1, 2}});
  h.ctx.record().fixValue(h.ctx.bin(1), 1, true);
  h.ctx.record().fixValue(h.ctx.bin(1), 2, true);
  h.ctx.record().fixValue(h.ctx.bin(0), 0, true);
  MoveSetPackingClear move(10, 10, h.ctx.packing());
  int applied = 0;
  h.attempt(move, kAttempts, [&](bool ok) {
    EXPECT_EQ(h.ctx.contents(), (Contents{{0}, {1, 2}}));
    applied += ok ? 1 : 0;
  });
  EXPECT_EQ(applied, kAttempts);
}

// Every sharing and change-making move on random bin-packing models, with
// commits and rollbacks: after every applied move each item lies in exactly
// one bin and no bin within its capacity has gone over it.
void checkMovesOnRandomModels(bool floatWeights, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (int model = 0; model < 12; ++model) {
    testing_packing::BinPackingModel m = testing_packing::randomBinPacking(rng, floatWeights);
    // Each item in a random bin (some bins start over their capacity).
    Contents start(m.nbBins());
    for (std::uint32_t v = 0; v < m.nbItems(); ++v) start[rng() % m.nbBins()].push_back(v);
    PackingMoveHarness h(m, start, seed + static_cast<std::uint32_t>(model));
    SCOPED_TRACE(m.describe());
    CollectionPackingStructure& packing = h.ctx.packing();
    std::vector<std::unique_ptr<Move>> moves;
    for (const auto& [give, take] : {std::pair{1, 0}, std::pair{2, 1}, std::pair{1, 1}, std::pair{2, 2}}) {
      moves.push_back(std::make_unique<MoveSetSharing>("MoveSetSharing", 10, give, take, packing, h.bigTargeter));
    }
    moves.push_back(std::make_unique<MoveSetSharing>("MoveSetSharingR10", 10, 1, 0, packing, h.randomTargeter));
    moves.push_back(std::make_unique<MoveSetSharing>("MoveSetSharingR11", 10, 1, 1, packing, h.randomTargeter));
    moves.push_back(std::make_unique<MoveSetSharingSplit>(10, 100, packing));
    moves.push_back(std::make_unique<MoveSetPackingMakeChange>(10, 10, packing));
    moves.push_back(std::make_unique<MoveSetPackingClear>(10, 10, packing));
    int applied = 0;
    for (int step = 0; step < 800; ++step) {
      Move& move = *moves[rng() % moves.size()];
      std::vector<bool> wasOver;
      for (std::uint32_t b = 0; b < m.nbBins(); ++b) wasOver.push_back(h.over(b));
      if (!move.apply(nullptr)) {
        h.ctx.rollback();
        continue;
      }
      ++applied;
      SCOPED_TRACE(move.name() + " at step " + std::to_string(step));
      std::vector<int> seen(m.nbItems(), 0);
      for (std::uint32_t b = 0; b < m.nbBins(); ++b) {
        for (std::int64_t v : h.ctx.content(b)) ++seen[static_cast<std::size_t>(v)];
        if (!wasOver[b]) {
          EXPECT_FALSE(h.over(b)) << "bin " << b << " load " << h.load(b);
        }
      }
      for (std::uint32_t v = 0; v < m.nbItems(); ++v) ASSERT_EQ(seen[v], 1) << "item " << v;
      if (rng() % 2 == 0) {
        h.ctx.commit();
      } else {
        h.ctx.rollback();
      }
    }
    EXPECT_GT(applied, 0);
  }
}

TEST(PackingChangeMovesTest, RandomModelsKeepThePartitionAndTheCapacities) { checkMovesOnRandomModels(false, 17); }

TEST(PackingChangeMovesTest, RandomFloatModelsKeepThePartitionAndTheCapacities) {
  checkMovesOnRandomModels(true, 23);
}

}  // namespace vorlan::packing_change_moves_test
