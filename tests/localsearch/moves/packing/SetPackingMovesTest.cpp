#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/PackingFixture.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/packing/PackingTargeters.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/moves/packing/SetPackingMoves.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace set_packing_moves_test {

using testing_packing::BinPackingModel;
using testing_packing::PackingContext;
using Contents = std::vector<std::vector<std::int64_t>>;

// The total weight of a content, as the tables hold the weights.
double loadOf(const PackingContext& context, const std::vector<std::int64_t>& content) {
  double total = 0;
  for (std::int64_t v : content) total += context.weight(static_cast<std::uint32_t>(v));
  return total;
}

bool withinCapacity(double load, double capacity) { return load <= capacity || approxEqual(load, capacity, 1e-6); }

std::string describe(const PackingContext& context, const Contents& contents) {
  std::string s = context.model().describe() + "  contents:";
  for (std::size_t b = 0; b < contents.size(); ++b) {
    s += " [";
    for (std::int64_t v : contents[b]) s += " " + std::to_string(v);
    s += " ]";
  }
  return s;
}

// A two-bin model whose bins start with the given items.
BinPackingModel twoBins(std::vector<double> weights, double capacity, Contents start, bool floatWeights) {
  BinPackingModel m = testing_packing::uniformBinPacking(std::move(weights), 2, capacity, floatWeights);
  m.start = std::move(start);
  return m;
}

// Applies the move up to `attempts` times, dropping every change; returns
// the contents after the first apply that reported a change (empty when
// none did) and leaves that change tentative.
struct ApplyResult {
  bool changed = false;
  Contents contents;
};
ApplyResult applyUntilChange(PackingContext& context, Move& move, int attempts) {
  for (int i = 0; i < attempts; ++i) {
    if (move.apply(nullptr)) return {true, context.contents()};
    context.rollback();
  }
  return {false, context.contents()};
}

struct OneToFuller {
  const char* label;
  bool floatWeights;
  double fullerItem;   // item 0, in bin 0
  double lighterItem;  // item 1, in bin 1
  double capacity;
  bool moves;  // item 1 ends in bin 0
};

class MoveSetPacking01Test : public ::testing::TestWithParam<OneToFuller> {};

// The lighter bin's item enters the fuller bin only when it fits the fuller
// bin's free room (for float weights within the tolerance).
TEST_P(MoveSetPacking01Test, MovesAnItemOnlyWhenItFitsTheFullerBin) {
  const OneToFuller& c = GetParam();
  PackingContext context(twoBins({c.fullerItem, c.lighterItem}, c.capacity, {{0}, {1}}, c.floatWeights));
  SmallestNonEmptyPackingTargeter targeter(context.packing().targets());
  MoveSetPacking move("MoveSetPacking01", 10, 0, 1, context.packing(), targeter);
  const Contents before = context.contents();
  const ApplyResult r = applyUntilChange(context, move, 60);
  EXPECT_EQ(r.changed, c.moves) << c.label;
  if (c.moves) {
    EXPECT_EQ(r.contents, (Contents{{0, 1}, {}})) << c.label;
    EXPECT_NEAR(move.lastGain(), context.weight(1), 1e-12) << c.label;
  } else {
    EXPECT_EQ(r.contents, before) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveSetPacking01Test,
                         ::testing::Values(OneToFuller{"exact fill", false, 8, 2, 10, true},
                                           OneToFuller{"room to spare", false, 8, 1, 10, true},
                                           OneToFuller{"one over", false, 8, 3, 10, false},
                                           OneToFuller{"float within tolerance", true, 8, 2.000001, 10, true},
                                           OneToFuller{"float beyond tolerance", true, 8, 2.0001, 10, false}));

// Swapping one item each way would make the fuller bin lighter: refused,
// although both bins would stay within their capacity.
TEST(MoveSetPackingTest, RefusesANegativeNetGain) {
  for (const bool floatWeights : {false, true}) {
    PackingContext context(twoBins({6, 5}, 10, {{0}, {1}}, floatWeights));
    SmallestNonEmptyPackingTargeter smallest(context.packing().targets());
    NonEmptyPackingTargeter nonEmpty(context.packing().targets());
    MoveSetPacking swap("MoveSetPacking11", 10, 1, 1, context.packing(), smallest);
    MoveSetPacking swapR("MoveSetPackingR11", 10, 1, 1, context.packing(), nonEmpty);
    const Contents before = context.contents();
    for (MoveSetPacking* move : {&swap, &swapR}) {
      const ApplyResult r = applyUntilChange(context, *move, 60);
      EXPECT_FALSE(r.changed) << move->name() << (floatWeights ? " float" : " integer");
      EXPECT_EQ(r.contents, before) << move->name();
    }
  }
}

// A swap whose gain fits is made: the fuller bin takes the heavier item.
TEST(MoveSetPackingTest, SwapsWhenTheGainFits) {
  // Bin 0: 6 + 3 = 9 of 12, bin 1: 4 + 1 = 5. Only (give 3, take 4)
  // gains within the room of 3.
  PackingContext context(twoBins({6, 3, 4, 1}, 12, {{0, 1}, {2, 3}}, false));
  SmallestNonEmptyPackingTargeter targeter(context.packing().targets());
  MoveSetPacking move("MoveSetPacking11", 10, 1, 1, context.packing(), targeter);
  const ApplyResult r = applyUntilChange(context, move, 200);
  ASSERT_TRUE(r.changed);
  EXPECT_EQ(r.contents, (Contents{{0, 2}, {1, 3}}));
  EXPECT_EQ(move.lastGain(), 1.0);
}

// With only two non-empty bins the chain never starts.
TEST(MoveSetPackingChainTest, DoesNothingWithTwoNonEmptyBins) {
  BinPackingModel m = testing_packing::uniformBinPacking({3, 4, 5, 2}, 4, 20);
  m.start = {{0, 1}, {}, {2, 3}, {}};
  PackingContext context(m);
  const Contents before = context.contents();
  for (const std::int32_t relocate : {0, 1}) {
    MoveSetPackingChain move("MoveSetPackingChain", 10, context.packing(), 20, 10, relocate, 0);
    for (int i = 0; i < 30; ++i) {
      EXPECT_FALSE(move.apply(nullptr)) << move.name();
      EXPECT_EQ(context.contents(), before) << move.name();
    }
  }
}

// Three light bins with room: the chain moves the least loaded bin's items
// away and empties a bin.
TEST(MoveSetPackingChainTest, EmptiesABinWhenTheOthersHaveRoom) {
  for (const std::int32_t relocate : {0, 1}) {
    BinPackingModel m = testing_packing::uniformBinPacking({5, 5, 1, 4}, 3, 12);
    m.start = {{0}, {1}, {2, 3}};
    PackingContext context(m);
    MoveSetPackingChain move("MoveSetPackingChain", 10, context.packing(), 20, 10, relocate, 0);
    const ApplyResult r = applyUntilChange(context, move, 50);
    ASSERT_TRUE(r.changed) << move.name();
    const auto empty = std::count_if(r.contents.begin(), r.contents.end(), [](const auto& c) { return c.empty(); });
    EXPECT_GE(empty, 1) << move.name() << "\n" << describe(context, r.contents);
    for (const auto& c : r.contents) EXPECT_LE(loadOf(context, c), 12.0) << move.name();
  }
}

TEST(MoveSetPackingChainTest, ComposesItsName) {
  PackingContext context(testing_packing::uniformBinPacking({1, 2, 3}, 3, 10));
  const struct {
    std::int32_t size, relocate, window;
    const char* name;
  } cases[] = {{10, 0, 0, "10-MoveSetPackingChain-ej"},
               {40, 1, 0, "40-MoveSetPackingChain-hr"},
               {20, 1, 1, "20-MoveSetPackingChain-hr-pp"}};
  for (const auto& c : cases) {
    EXPECT_EQ(MoveSetPackingChain("MoveSetPackingChain", 10, context.packing(), 20, c.size, c.relocate, c.window)
                  .name(),
              c.name);
  }
}

// Random bin-packing models under random applications of every packing
// move, each change committed or rolled back at random: after every change
// each item lies in exactly one bin, no bin exceeds its capacity unless it
// did before, the exchange's gain is the change of the fuller bin's load,
// and after every commit the utility's loads equal the recomputed ones.
TEST(SetPackingMovesOracleTest, KeepsThePartitionAndTheCapacities) {
  std::mt19937 rng(20240611);
  int exchangeChanges = 0;
  int chainChanges = 0;
  for (int round = 0; round < 40; ++round) {
    const bool floatWeights = round % 2 == 1;
    BinPackingModel m = testing_packing::randomBinPacking(rng, floatWeights);
    // A start that fills bins greedily in random order, the last bin taking
    // whatever is left (it may start above its capacity).
    m.start.assign(m.nbBins(), {});
    std::vector<double> loads(m.nbBins(), 0);
    for (std::uint32_t v = 0; v < m.nbItems(); ++v) {
      std::uint32_t b = static_cast<std::uint32_t>(rng() % m.nbBins());
      for (std::uint32_t t = 0; t < m.nbBins() && loads[b] + m.weights[v] > m.capacities[b]; ++t) {
        b = (b + 1) % m.nbBins();
      }
      m.start[b].push_back(v);
      loads[b] += m.weights[v];
    }
    PackingContext context(m, static_cast<std::uint32_t>(round) + 3);
    CollectionPackingStructure& packing = context.packing();
    SmallestNonEmptyPackingTargeter smallest(packing.targets());
    NonEmptyPackingTargeter nonEmpty(packing.targets());
    std::vector<std::unique_ptr<Move>> moves;
    const struct {
      const char* name;
      std::int32_t give, take;
      bool random;
    } exchanges[] = {{"MoveSetPacking01", 0, 1, false}, {"MoveSetPacking12", 1, 2, false},
                     {"MoveSetPacking11", 1, 1, false}, {"MoveSetPacking22", 2, 2, false},
                     {"MoveSetPackingR01", 0, 1, true}, {"MoveSetPackingR11", 1, 1, true}};
    for (const auto& e : exchanges) {
      moves.push_back(std::make_unique<MoveSetPacking>(e.name, 10, e.give, e.take, packing,
                                                       e.random ? static_cast<CollectionPackingTargeter&>(nonEmpty)
                                                                : static_cast<CollectionPackingTargeter&>(smallest)));
    }
    for (const std::int32_t size : {10, 20, 30, 40}) {
      for (const std::int32_t relocate : {0, 1}) {
        moves.push_back(std::make_unique<MoveSetPackingChain>("MoveSetPackingChain", 10, packing, 20, size,
                                                              relocate, 0));
      }
    }

    for (int step = 0; step < 500; ++step) {
      Move& move = *moves[rng() % moves.size()];
      const Contents before = context.contents();
      if (!move.apply(nullptr)) {
        context.rollback();
        ASSERT_EQ(context.contents(), before) << move.name() << "\n" << describe(context, before);
        continue;
      }
      ++(dynamic_cast<MoveSetPacking*>(&move) != nullptr ? exchangeChanges : chainChanges);
      const Contents after = context.contents();
      const std::string where = move.name() + " at step " + std::to_string(step) + "\n" + describe(context, before);
      std::vector<int> seen(m.nbItems(), 0);
      for (const auto& c : after) {
        for (std::int64_t v : c) ++seen[static_cast<std::size_t>(v)];
      }
      for (std::uint32_t v = 0; v < m.nbItems(); ++v) ASSERT_EQ(seen[v], 1) << "item " << v << ": " << where;
      std::vector<double> changeOfLoad;
      for (std::uint32_t b = 0; b < m.nbBins(); ++b) {
        const double was = loadOf(context, before[b]);
        const double now = loadOf(context, after[b]);
        changeOfLoad.push_back(now - was);
        if (withinCapacity(was, m.capacities[b])) {
          ASSERT_TRUE(withinCapacity(now, m.capacities[b])) << "bin " << b << ": " << where;
        }
      }
      if (auto* exchange = dynamic_cast<MoveSetPacking*>(&move)) {
        // The fuller bin's load changes by the gain, the other one's by its
        // opposite, nothing else changes.
        const double gain = exchange->lastGain();
        EXPECT_GE(gain, floatWeights ? -1e-9 : 0.0) << where;
        int changed = 0;
        for (double d : changeOfLoad) {
          if (std::abs(d) > 1e-9) ++changed;
        }
        EXPECT_LE(changed, 2) << where;
        const double top = *std::max_element(changeOfLoad.begin(), changeOfLoad.end());
        const double bottom = *std::min_element(changeOfLoad.begin(), changeOfLoad.end());
        EXPECT_NEAR(top, gain, 1e-6) << where;
        EXPECT_NEAR(bottom, std::min(0.0, -gain), 1e-6) << where;
      }
      if (rng() % 2 == 0) {
        context.commit();
        AbstractCollectionPackingUtils& utils = context.utils();
        for (std::uint32_t i = 0; i < utils.nbCollections(); ++i) {
          const NodeIndex bin = utils.collectionAt(i);
          const double load = floatWeights ? context.floatUtils().load(i)
                                           : static_cast<double>(context.intUtils().load(i));
          ASSERT_NEAR(load, loadOf(context, after[bin]), 1e-6) << where;
        }
      } else {
        context.rollback();
        ASSERT_EQ(context.contents(), before) << where;
      }
    }
  }
  // The oracle saw real work of both moves.
  EXPECT_GT(exchangeChanges, 100);
  EXPECT_GT(chainChanges, 300);
}

// A task's factory over a bin-packing model: the light move structures
// completed with the tracker, the collection move structure, the packing
// structure over it and its targeters.
struct FactoryTask {
  explicit FactoryTask(BinPackingModel model, bool withPacking = true) : context(std::move(model)) {
    parameters.registerParameters();
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(context.record(), context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), context.record(), *structures.occurrenceTracker, &structures.targeting, random);
    if (!withPacking) return;
    structures.collectionPacking =
        std::make_unique<CollectionPackingStructure>(*structures.collectionMoveStructure, 5);
    PackingTargetList& targets = structures.collectionPacking->targets();
    structures.nonEmptyTargeter = std::make_unique<NonEmptyPackingTargeter>(targets);
    structures.smallestNonEmptyTargeter = std::make_unique<SmallestNonEmptyPackingTargeter>(targets);
  }
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }
  // The names of the packing moves the factory builds, in order, with
  // their weights checked against "moveSetDefaultUtilRate".
  std::vector<std::string> packingMoveNames() {
    std::vector<std::string> names;
    const auto weight = static_cast<std::uint32_t>(parameters.get(param::moveSetDefaultUtilRate));
    for (const std::unique_ptr<Move>& move : factory().buildSetMoves()) {
      const bool packing = dynamic_cast<MoveSetPacking*>(move.get()) != nullptr ||
                           dynamic_cast<MoveSetPackingChain*>(move.get()) != nullptr;
      if (!packing) continue;
      names.push_back(move->name());
      EXPECT_EQ(move->statistics().initialRate, weight) << move->name();
    }
    return names;
  }

  PackingContext context;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random{5};
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

const std::vector<std::string> kChainNames = {
    "10-MoveSetPackingChain-ej", "10-MoveSetPackingChain-hr", "20-MoveSetPackingChain-ej",
    "20-MoveSetPackingChain-hr", "30-MoveSetPackingChain-ej", "30-MoveSetPackingChain-hr",
    "40-MoveSetPackingChain-ej", "40-MoveSetPackingChain-hr"};

// The exchange rows of a structure, in build order: those whose counts the
// structure's sharing check accepts.
std::vector<std::string> expectedExchanges(const CollectionPackingStructure& packing) {
  const struct {
    const char* name;
    std::int32_t give, take;
  } rows[] = {{"MoveSetPacking01", 0, 1},  {"MoveSetPacking12", 1, 2},  {"MoveSetPacking11", 1, 1},
              {"MoveSetPacking22", 2, 2},  {"MoveSetPackingR01", 0, 1}, {"MoveSetPackingR11", 1, 1}};
  std::vector<std::string> names;
  for (const auto& r : rows) {
    if (packing.canShare(r.give, r.take)) names.push_back(r.name);
  }
  return names;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A bin-packing model that counts its used bins gets the exchanges its
// structure accepts, then the eight chains, in order and with the default
// weight; the switches and the absence of a packing structure remove them.
TEST(SetPackingMoveFactoryTest, BuildsTheRowsWhenTheStructureApplies) {
  const BinPackingModel model = testing_packing::uniformBinPacking({4, 7, 2, 5, 3, 6}, 4, 12);
  {
    FactoryTask t(model);
    EXPECT_TRUE(MoveSetPackingChain::countsUsedCollections(t.context.kernel()));
    ASSERT_TRUE(MoveSetPackingChain::isApplicable(*t.structures.collectionPacking, false, 0));
    EXPECT_FALSE(MoveSetPackingChain::isApplicable(*t.structures.collectionPacking, true, 1));
    EXPECT_EQ(t.packingMoveNames(), joined(expectedExchanges(*t.structures.collectionPacking), kChainNames));
  }
  {
    FactoryTask t(model);
    t.parameters.setInt("moveSetDefaultUtilRate", 3);
    EXPECT_EQ(t.packingMoveNames(), joined(expectedExchanges(*t.structures.collectionPacking), kChainNames));
  }
  {
    // The chains do not depend on the exchange switch.
    FactoryTask t(model);
    t.parameters.setBool("moveSetPackingEnabled", false);
    EXPECT_EQ(t.packingMoveNames(), kChainNames);
  }
  {
    FactoryTask t(model, false);
    EXPECT_TRUE(t.packingMoveNames().empty());
  }
}

// A single bin: no exchange and no chain.
TEST(SetPackingMoveFactoryTest, OneBinGetsNoPackingMove) {
  FactoryTask t(testing_packing::uniformBinPacking({4, 7}, 1, 12));
  EXPECT_FALSE(MoveSetPackingChain::isApplicable(*t.structures.collectionPacking, true, 0));
  EXPECT_TRUE(t.packingMoveNames().empty());
}

}  // namespace set_packing_moves_test
}  // namespace vorlan
