/*
 * Checks moves that shift or exchange items between two bins, the block selection beneath them,
 * and the factory rows that build them. The move tests set up a harness from weights, capacities
 * and start contents, build a move over its packing structure, and let attempt run it repeatedly
 * while a callback compares contents or loads with the expected result. Those callbacks judge each
 * attempt against the same start, so they rely on the harness returning to it in between. Block
 * selection is called directly and compared with an enumeration of subsets. The factory test
 * assembles the structures by hand and compares the built names and rates with a table of gates.
 */
#include "localsearch/moves/set/SetSharingMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/packing/PackingChangeMoves.h"
#include "localsearch/moves/PackingMoveHarness.h"
#include "localsearch/moves/Pool.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::set_sharing_moves_test {

using testing_packing_moves::binModel;
using testing_packing_moves::Contents;
using testing_packing_moves::PackingMoveHarness;

// One attempt may refuse even where the move is possible, so the tests ask for at least one
// success among this many, and for none where it is impossible.
constexpr int kAttempts = 60;

// Both bins get the same capacity, and start lists item indices into weights, bin by bin.
struct SharingCase {
  const char* name;
  std::vector<double> weights;
  double capacity;
  Contents start;  // two bins
  bool floatWeights;
  bool moves;  // whether bin 0's single item may go to bin 1
};

// Bin 0 holds one item, bin 1 the rest; the item goes over when it fits
// bin 1's free room, an exact fit included.
TEST(SetSharingMovesTest, OneItemGoesToTheLighterBinWhenItFitsItsRoom) {
  // Bin 1's free room is its capacity less the other item: 10 - 4 = 6 takes the 6 but not the 7,
  // and 10 - 3.5 = 6.5 takes 6.5 but not 6.51.
  const SharingCase cases[] = {
      {"exact fit", {6, 4}, 10, {{0}, {1}}, false, true},
      {"one too heavy", {7, 4}, 10, {{0}, {1}}, false, false},
      {"float exact fit", {6.5, 3.5}, 10, {{0}, {1}}, true, true},
      {"float just too heavy", {6.51, 3.5}, 10, {{0}, {1}}, true, false},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.name);
    PackingMoveHarness h(binModel(c.weights, {c.capacity, c.capacity}, c.floatWeights), c.start);
    // The 1 and 0 are the items given and taken: one item leaves the heavier bin and none comes
    // back.
    MoveSetSharing move("MoveSetSharing10", 10, 1, 0, h.ctx.packing(), h.bigTargeter);
    int moved = 0;
    h.attempt(move, kAttempts, [&](bool applied) {
      const Contents after = h.ctx.contents();
      if (after == Contents{{}, {0, 1}}) {
        EXPECT_TRUE(applied);
        ++moved;
      } else {
        EXPECT_EQ(after, c.start);
      }
    });
    // Checked both ways: a possible move must occur at least once, and an impossible one must not
    // occur in any attempt.
    EXPECT_EQ(moved > 0, c.moves);
  }
}

TEST(SetSharingMovesTest, ExchangesKeepTheLighterBinWithinItsRoom) {
  // Loads 12 and 6 of capacity 12: the light bin takes at most 6 net.
  PackingMoveHarness h(binModel({5, 4, 3, 3, 2, 1}, {12, 12}, false), {{0, 1, 2}, {3, 4, 5}});
  MoveSetSharing move("MoveSetSharing11", 10, 1, 1, h.ctx.packing(), h.bigTargeter);
  int changed = 0;
  h.attempt(move, kAttempts, [&](bool applied) {
    // Attempts that leave the start contents in place are not judged; the checks below concern
    // changed contents only.
    if (h.ctx.contents() == Contents{{0, 1, 2}, {3, 4, 5}}) return;
    EXPECT_TRUE(applied);
    ++changed;
    // Bin 0 starts at exactly 12, so any gain would show here. Swapping items 2 and 3, both of
    // weight 3, keeps the loads at 12 and 6 and still passes.
    EXPECT_LE(h.load(0), 12.0);  // the heavier bin never gains
    EXPECT_LE(h.load(1), 12.0);
  });
  EXPECT_GT(changed, 0);
}

// Bin 1 starts with an item in each case, so an empty lightAfter cannot be mistaken for a real
// outcome.
struct SplitCase {
  const char* name;
  std::vector<double> weights;
  Contents start;
  // What bin 1 holds after an applied move; empty when no attempt applies.
  std::vector<std::int64_t> lightAfter;
};

TEST(SetSharingMovesTest, SplitMovesTheBestBlocksUpToHalfTheDifference) {
  const SplitCase cases[] = {
      // Loads 5 and 4: half is 0.
      {"difference of one", {5, 4}, {{0}, {1}}, {}},
      // Items 1, 2, 9 against 4: half 4, the 9 stops the scan, 1 + 2 move.
      {"heavier items stop the scan", {1, 2, 9, 4}, {{0, 1, 2}, {3}}, {0, 1, 3}},
      // Loads 6 and 2: half 2, the item of weight 2 moves.
      {"one item of half", {4, 2, 2}, {{0, 1}, {2}}, {1, 2}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Capacities of 100 lie far above the loads, so half the load difference is the only limit at
    // work here.
    PackingMoveHarness h(binModel(c.weights, {100, 100}, false), c.start);
    MoveSetSharingSplit move(10, 100, h.ctx.packing());
    int applied = 0;
    h.attempt(move, kAttempts, [&](bool ok) {
      if (!ok) return;
      ++applied;
      // The vectors are compared element by element, so lightAfter must list its items in the
      // order content gives them, which is ascending here.
      EXPECT_EQ(h.ctx.content(1), c.lightAfter);
    });
    EXPECT_EQ(applied > 0, !c.lightAfter.empty());
  }
}

TEST(SetSharingMovesTest, SplitNeverPushesTheLighterBinOverItsCapacity) {
  // Loads 40 (capacity 100) and 4 (capacity 10): half 18, room 6.
  PackingMoveHarness h(binModel({20, 10, 6, 4, 4}, {100, 10}, false), {{0, 1, 2, 3}, {4}});
  // Half the difference is (40 - 4) / 2 = 18 but the room is 10 - 4 = 6, so the room decides: of
  // bin 0's items only the 6 or the 4 fits, and not both.
  MoveSetSharingSplit move(10, 100, h.ctx.packing());
  int applied = 0;
  h.attempt(move, kAttempts, [&](bool ok) {
    if (!ok) return;
    ++applied;
    // Equality also rules out the poorer choice: moving the 4 instead would leave bin 1 at 8.
    EXPECT_EQ(h.load(1), 10.0);  // the 6 fills the room exactly
  });
  EXPECT_GT(applied, 0);
}

// Both moves need a second bin to give to, so with one bin each call must return false and leave
// the contents alone.
TEST(SetSharingMovesTest, SingleBinGroupRefusesEveryMove) {
  PackingMoveHarness h(binModel({3, 4}, {10}, false), {{0, 1}});
  MoveSetSharing sharing("MoveSetSharing10", 10, 1, 0, h.ctx.packing(), h.bigTargeter);
  MoveSetSharingSplit split(10, 100, h.ctx.packing());
  for (int i = 0; i < 10; ++i) {
    EXPECT_FALSE(sharing.apply(nullptr));
    EXPECT_FALSE(split.apply(nullptr));
  }
  EXPECT_EQ(h.ctx.contents(), (Contents{{0, 1}}));
}

// selectBlocks against the best subset found by enumeration: with at most
// six blocks the search is exact, so it succeeds exactly when the best
// total within the upper bound reaches the lower bound, and then returns
// that total.
template <class T>
void checkSelectBlocks(bool floatWeights, std::uint32_t seed) {
  // T and floatWeights must agree, long long with false and double with true, because the downcast
  // of the utils below is unchecked.
  std::mt19937 rng(seed);
  for (int round = 0; round < 150; ++round) {
    // Six items at most keep the enumeration to 64 subsets and stay within the size for which the
    // search is exact.
    const std::uint32_t n = 1 + rng() % 6;
    std::vector<double> weights;
    for (std::uint32_t i = 0; i < n; ++i) {
      weights.push_back(floatWeights ? 0.5 + static_cast<double>(rng() % 20000) / 1000.0
                                     : static_cast<double>(1 + rng() % 20));
    }
    std::vector<std::int64_t> all;
    for (std::uint32_t i = 0; i < n; ++i) all.push_back(i);
    // Every item starts in bin 0, the source passed to selectBlocks. The weights sum to less than
    // 1000, so capacity plays no part.
    PackingMoveHarness h(binModel(weights, {1000, 1000}, floatWeights), {all, {}}, seed + round);
    auto& utils = static_cast<CollectionPackingUtils<T>&>(h.ctx.utils());
    std::vector<std::uint32_t> candidates;
    // Each item is a candidate with probability 3/4. The list may end up empty, and then only a
    // lower bound of 0 can be met.
    for (std::uint32_t i = 0; i < n; ++i) {
      if (rng() % 4 != 0) candidates.push_back(i);
    }
    const double sum = [&] {
      double s = 0;
      for (std::uint32_t c : candidates) s += h.ctx.weight(c);
      return s;
    }();
    // The integer bound runs from 0 to sum + 1, which covers both no room at all and room for
    // every candidate.
    const T upper = static_cast<T>(floatWeights ? static_cast<double>(rng() % 40000) / 1000.0
                                                : static_cast<double>(rng() % static_cast<std::uint32_t>(sum + 2)));
    // Lower is none, half or all of upper. The integer cast truncates, so upper 7 gives 0, 3 or 7;
    // a lower equal to upper asks for an exact fill.
    const T lower = static_cast<T>(static_cast<double>(upper) * static_cast<double>(rng() % 3) / 2.0);
    // In about one round in five no block may be taken; best then stays 0 and success requires a
    // lower bound of 0.
    const std::int32_t maxBlocks = rng() % 5 == 0 ? 0 : 10;

    double best = 0;
    if (maxBlocks > 0) {
      // Bit j of mask stands for candidates[j]. Mask 0 is the empty selection, so best is at least
      // 0 even when nothing fits.
      for (std::uint32_t mask = 0; mask < (1u << candidates.size()); ++mask) {
        double s = 0;
        for (std::uint32_t j = 0; j < candidates.size(); ++j) {
          if ((mask >> j) & 1u) s += h.ctx.weight(candidates[j]);
        }
        // The small slack keeps a floating-point sum that rounds just above upper from being
        // dropped; integer totals are unaffected.
        if (s <= static_cast<double>(upper) + 1e-9) best = std::max(best, s);
      }
    }
    std::ostringstream instance;
    instance << h.ctx.model() << "  candidates";
    for (std::uint32_t c : candidates) instance << " " << c;
    instance << "\n  lower " << lower << " upper " << upper << " maxBlocks " << maxBlocks;
    SCOPED_TRACE(instance.str());

    std::vector<std::uint32_t> out;
    const bool ok = h.ctx.packing().selectBlocks<T>(utils, 0, candidates, lower, upper, maxBlocks, out);
    // Floating-point totals may be added in a different order, so they are compared relative to
    // best; integers must match exactly.
    const double tolerance = floatWeights ? 1e-6 * std::max(1.0, best) : 0.0;
    EXPECT_EQ(ok, best + tolerance >= static_cast<double>(lower));
    if (!ok) continue;
    double total = 0;
    for (std::uint32_t x : out) total += h.ctx.weight(x);
    EXPECT_NEAR(total, best, tolerance);
    std::set<std::uint32_t> distinct(out.begin(), out.end());
    // A block returned twice could still produce the right total, so uniqueness is checked
    // separately.
    EXPECT_EQ(distinct.size(), out.size());
    for (std::uint32_t x : out) EXPECT_NE(std::find(candidates.begin(), candidates.end(), x), candidates.end());
  }
}

TEST(SetSharingMovesTest, SelectBlocksMatchesTheBestSubsetOnIntegers) { checkSelectBlocks<long long>(false, 3); }

TEST(SetSharingMovesTest, SelectBlocksMatchesTheBestSubsetOnDoubles) { checkSelectBlocks<double>(true, 5); }

TEST(SetSharingMovesTest, SelectBlocksSkipsItemsRequiredInTheSource) {
  PackingMoveHarness h(binModel({2, 3, 4}, {100, 100}, false), {{0, 1, 2}, {}});
  // Item 2 is made required in bin 0 before the selection runs. All three weights total 9, well
  // under the bound of 100, so only this requirement can keep item 2 out of the result.
  h.ctx.record().fixValue(h.ctx.bin(0), 2, true);
  std::vector<std::uint32_t> out;
  const std::vector<std::uint32_t> candidates{0, 1, 2};
  EXPECT_TRUE(h.ctx.packing().selectBlocks<long long>(h.ctx.intUtils(), 0, candidates, 0, 100, 10, out));
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 1}));
}

}  // namespace vorlan::set_sharing_moves_test

namespace vorlan::set_sharing_moves_test {

// A task's factory over a bin-packing model: the light move structures
// completed with the tracker, the collection move structure, the packing
// structure and its targeters.
struct PackingTask {
  // Each structure is built from the one before it: the move structure takes the tracker, the
  // packing structure takes the move structure, and the targeters take the packing structure's
  // targets.
  explicit PackingTask(testing_packing::BinPackingModel model) : ctx(std::move(model)) {
    parameters.registerParameters();
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(ctx.record(), ctx.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        ctx.dag(), ctx.record(), *structures.occurrenceTracker, &structures.targeting, random);
    structures.collectionPacking = std::make_unique<CollectionPackingStructure>(*structures.collectionMoveStructure, 5);
    PackingTargetList& targets = structures.collectionPacking->targets();
    structures.randomTargeter = std::make_unique<RandomPackingTargeter>(targets);
    structures.bigNonEmptyTargeter = std::make_unique<BigNonEmptyPackingTargeter>(targets);
  }
  // The names of the built moves among `of`, in build order, with their
  // initial rates.
  std::vector<std::pair<std::string, std::uint64_t>> built(const std::vector<std::string>& of) {
    std::vector<std::pair<std::string, std::uint64_t>> out;
    // The factory is created on each call, after the test has set its parameters, and shares this
    // task's pool, random generator and structures.
    MoveFactory factory{parameters, pool, ctx.dag(), random, structures};
    for (const std::unique_ptr<Move>& move : factory.buildSetMoves()) {
      if (std::find(of.begin(), of.end(), move->name()) != of.end()) {
        out.emplace_back(move->name(), move->statistics().initialRate);
      }
    }
    return out;
  }

  // Declaration order matters: basicFields and structures are initialised from ctx, and structures
  // also from basicFields and random, so those must come first.
  testing_packing::PackingContext ctx;
  BasicMoveFixedFields basicFields{ctx.kernel()};
  RandomGenerator random{11};
  MoveStructures structures{ctx.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// The sharing and change-making rows: each move is built, in this order and
// with the default set-move weight, exactly when its gates and its check of
// the packing structure hold.
TEST(SetSharingMovesTest, FactoryRowsFollowTheirGatesAndChecks) {
  struct Row {
    const char* name;
    bool sharing;  // under "moveSetSharingEnabled"
    std::function<bool(const CollectionPackingStructure&)> check;
  };
  const auto share = [](std::int32_t give, std::int32_t take) {
    // Captured by value, since the returned check outlives the parameters of share.
    return [=](const CollectionPackingStructure& p) { return p.canShare(give, take); };
  };
  const auto split = [](const CollectionPackingStructure& p) { return p.canSplit(); };
  const Row rows[] = {
      {"MoveSetPackingMakeChange", false, split}, {"MoveSetPackingClear", false, split},
      {"MoveSetSharing10", true, share(1, 0)},    {"MoveSetSharing21", true, share(2, 1)},
      {"MoveSetSharing11", true, share(1, 1)},    {"MoveSetSharing22", true, share(2, 2)},
      {"MoveSetSharingR10", true, share(1, 0)},   {"MoveSetSharingR11", true, share(1, 1)},
      {"MoveSetSharingSplit", true, split},
  };
  std::vector<std::string> names;
  for (const Row& r : rows) names.push_back(r.name);
  struct Gates {
    bool packing;
    bool sharing;
  };
  // The packing gate governs every row, so with it off the expected list is empty even though
  // sharing is on.
  for (const Gates gates : {Gates{true, true}, Gates{true, false}, Gates{false, true}}) {
    SCOPED_TRACE(std::string("packing ") + (gates.packing ? "on" : "off") + ", sharing " +
                 (gates.sharing ? "on" : "off"));
    PackingTask task(testing_packing::uniformBinPacking({4, 5, 6, 7}, 3, 12));
    // A rate set here must reappear in each built move, which ties the moves' initial rate to this
    // parameter.
    task.parameters.setInt("moveSetDefaultUtilRate", 7);
    task.parameters.setBool("moveSetPackingEnabled", gates.packing);
    task.parameters.setBool("moveSetSharingEnabled", gates.sharing);
    std::vector<std::pair<std::string, std::uint64_t>> expected;
    for (const Row& r : rows) {
      // The structural check is asked of the task's own packing structure, so the table states
      // which check guards a row, not its outcome.
      if (gates.packing && (!r.sharing || gates.sharing) && r.check(*task.structures.collectionPacking)) {
        expected.emplace_back(r.name, 7);
      }
    }
    EXPECT_EQ(task.built(names), expected);
  }
}

}  // namespace vorlan::set_sharing_moves_test
