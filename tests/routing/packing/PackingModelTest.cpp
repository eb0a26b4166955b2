#include "routing/packing/PackingModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "routing/packing/PackingTestInstances.h"

namespace vorlan {
namespace packing_model_test {

using namespace packing_test;

// The fewest bins of one capacity that hold every item of one constraint
// (max when some item alone does not fit).
std::uint32_t bruteForceMinBins(const std::vector<double>& weights, double capacity) {
  std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
  forEachPartition(static_cast<std::uint32_t>(weights.size()), [&](const std::vector<std::vector<std::uint32_t>>& blocks) {
    if (blocks.size() >= best) return;
    for (const auto& block : blocks) {
      double load = 0;
      for (const std::uint32_t i : block) load += weights[i];
      if (load > capacity && !approxEqual(load, capacity, 1e-6)) return;
    }
    best = static_cast<std::uint32_t>(blocks.size());
  });
  return weights.empty() ? 0 : best;
}

// ---- the bin-count bound ------------------------------------------------

struct BoundCase {
  const char* name;
  std::vector<double> weights;
  double capacity;
  std::uint32_t expected;
};

TEST(PackingModelTest, BinPackingLowerBoundCases) {
  const double halfUp = 5 * (1 + 1e-7);
  const double halfFar = 5 * (1 + 1e-5);
  const BoundCase cases[] = {
      {"three items above half", {6, 6, 6}, 10, 3},
      {"items of exactly half pair up", {5, 5, 5, 5}, 10, 2},
      {"no item", {}, 10, 0},
      // Three items a hair above C/2 pair up (a load within the tolerance of
      // the capacity fits); clearly above C/2 they need a bin each.
      {"within 1e-7 of C/2 is C/2", {halfUp, halfUp, halfUp}, 10, 2},
      {"1e-5 above C/2 is above", {halfFar, halfFar, halfFar}, 10, 3},
      {"a pair a hair above C fills one bin", {halfUp, halfUp}, 10, 1},
      // With K = 4, a 6 a hair above C - K still takes a 4, so the 5.5 and
      // the other 4 share a bin; clearly above C - K it needs a bin alone.
      {"within 1e-7 of C - K is C - K", {6 * (1 + 1e-7), 5.5, 4, 4}, 10, 2},
      {"1e-5 above C - K is above", {6 * (1 + 1e-5), 5.5, 4, 4}, 10, 3},
      {"small items beyond the volume", {3, 3, 3, 3, 3, 3, 3}, 10, 3},
      {"zero weights need no bin", {0, 0, 0}, 10, 0},
      {"items above the capacity count one each", {12, 11, 1}, 10, 3},
      {"zero capacity", {3, 4}, 0, 2},
      {"infinite capacity", {3, 4}, std::numeric_limits<double>::infinity(), 0},
  };
  for (const BoundCase& c : cases)
    EXPECT_EQ(PackingModel::binPackingLowerBound(c.weights, c.capacity), c.expected) << c.name;
}

TEST(PackingModelTest, BinPackingLowerBoundRejectsBadInput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(PackingModel::binPackingLowerBound({1, nan}, 10), std::invalid_argument);
  EXPECT_THROW(PackingModel::binPackingLowerBound({1, -2}, 10), std::invalid_argument);
  EXPECT_THROW(PackingModel::binPackingLowerBound({1, 2}, nan), std::invalid_argument);
}

// ---- building -----------------------------------------------------------

Instance twoTypeInstance() {
  Instance inst;
  inst.nbItems = 3;
  inst.nbBins = 3;
  inst.weights = {{6, 6, 6}, {1, 2, 3}};
  inst.types = {simpleType({10, 5}, 2, {7, 8}), simpleType({8, 9}, 1, {9})};
  return inst;
}

TEST(PackingModelTest, BuildingAssignsBinTypesAndRaisesCapacities) {
  PackingModel model = build(twoTypeInstance());
  EXPECT_EQ(model.kind(), 1);
  EXPECT_EQ(model.nbTruckTypes(), 2u);
  EXPECT_EQ(model.nbTrucksOfType(0), 2u);
  EXPECT_EQ(model.nbTrucksOfType(1), 1u);
  EXPECT_THROW(model.nbTrucksOfType(2), std::invalid_argument);
  // The second type raises the second constraint only.
  EXPECT_EQ(model.capacityConstraints[0].capacity, 10);
  EXPECT_EQ(model.capacityConstraints[1].capacity, 9);
  EXPECT_EQ(model.capacityConstraints[1].totalWeight, 6);
  EXPECT_EQ(model.minNbBins, 3u);

  model.assignBinTypesToBins({7, 8, 9});
  EXPECT_EQ(model.binTypeOfBin, (std::vector<std::uint32_t>{0, 0, 1}));
  model.assignBinTypesToBins({7, 5});  // 5 is no bin of any type
  EXPECT_TRUE(model.binTypeOfBin.empty());

  Instance shared = twoTypeInstance();
  shared.types[1].binIds = {8, 9};  // bin 8 may take either type
  PackingModel ambiguous = build(shared);
  EXPECT_EQ(ambiguous.binTypesOfBin.at(8), (std::vector<std::uint32_t>{0, 1}));
  ambiguous.assignBinTypesToBins({7, 8, 9});
  EXPECT_TRUE(ambiguous.binTypeOfBin.empty());
}

TEST(PackingModelTest, OptionalItemsNeedNoBinAndCountingBinsCostsOnePerBin) {
  Instance inst = twoTypeInstance();
  inst.optional = true;
  EXPECT_EQ(build(inst).minNbBins, 0u);
  EXPECT_EQ(build(inst).minNbTrucks(), 0);

  inst = twoTypeInstance();
  inst.countsBins = true;
  inst.types[0].openingCost = 7;
  inst.types[1].openingCost = 0;
  const PackingModel model = build(inst);
  for (const PackingModel::BinType& t : model.binTypes) EXPECT_EQ(t.openingCost, 1.0);
  EXPECT_TRUE(model.hasOpeningCosts);
  EXPECT_TRUE(model.secondPriority());
}

TEST(PackingModelTest, BuildingRejectsBadInputAndKeepsTheModel) {
  PackingModel model = build(twoTypeInstance());
  const std::size_t nbTypes = model.binTypes.size();
  const struct {
    const char* name;
    std::function<void(PackingModel::BinType&)> filler;
  } bad[] = {
      {"too few capacities", [](PackingModel::BinType& t) { t.capacities = {1}; }},
      {"a colour limit without colour constraint",
       [](PackingModel::BinType& t) {
         t.capacities = {1, 1};
         t.maxColors = {2};
       }},
      {"allocation bases of the wrong length",
       [](PackingModel::BinType& t) {
         t.capacities = {1, 1};
         t.allocationCostBase = {1, 2};
       }},
      {"more waste costs than constraints",
       [](PackingModel::BinType& t) {
         t.capacities = {1, 1};
         t.wasteCosts = {1, 1, 1};
       }},
      {"forbidden item out of range",
       [](PackingModel::BinType& t) {
         t.capacities = {1, 1};
         t.forbiddenItems = {3};
         t.binIds = {99};
       }},
  };
  for (const auto& b : bad) {
    EXPECT_THROW(model.addBinType(b.filler), std::invalid_argument) << b.name;
    EXPECT_EQ(model.binTypes.size(), nbTypes) << b.name;
    EXPECT_EQ(model.binTypesOfBin.count(99), 0u) << b.name;
  }
  EXPECT_THROW(model.setWeight(3, 0, 1.0), std::invalid_argument);
  EXPECT_THROW(model.setWeight(0, 2, 1.0), std::invalid_argument);
  EXPECT_THROW(model.setColor(0, 0, 4, 1), std::invalid_argument);  // no colour constraint
  EXPECT_THROW(model.isItemAllowed(3, 0), std::invalid_argument);
  EXPECT_THROW(model.binCost({0}, 2), std::invalid_argument);
  EXPECT_THROW(model.binCost({5}, 0), std::invalid_argument);
  model.addColorConstraint();
  EXPECT_THROW(model.setColor(0, 0, 4, 4), std::invalid_argument);  // colour not below nbColors
}

TEST(PackingModelTest, SetColorResizesKeepingTheLowerBits) {
  PackingModel model;
  model.nbItems = 2;
  model.addColorConstraint();
  model.setColor(0, 0, 40, 35);
  model.setColor(0, 0, 40, 3);
  EXPECT_EQ(model.colorConstraints[0].itemColors[0].size(), 40u);
  EXPECT_TRUE(model.colorConstraints[0].itemColors[0].test(35));
  model.setColor(0, 0, 8, 1);  // shrinking drops colour 35, keeps colour 3
  const VrpBitset& colors = model.colorConstraints[0].itemColors[0];
  EXPECT_EQ(colors.size(), 8u);
  EXPECT_EQ(colors.words(), (std::vector<std::uint32_t>{(1u << 1) | (1u << 3)}));
  EXPECT_EQ(model.colorConstraints[0].nbColors, 8u);
}

// ---- costs, conversions, comparison, copy -------------------------------

TEST(PackingModelTest, BinCostAddsOpeningAllocationAndWaste) {
  Instance inst;
  inst.nbItems = 3;
  inst.nbBins = 2;
  inst.weights = {{2, 3, 9}};
  inst.types = {TypeSpec{{10}, {}, {2}, 2, {0, 1}, 4, {1, 2, 3}, 10, 0.5, {2}},
                TypeSpec{{10}, {}, {}, 1, {2}, 1, {}, 0, 0.5, {}}};
  const PackingModel model = build(inst);
  EXPECT_TRUE(model.hasWasteCosts);
  EXPECT_TRUE(model.hasAllocationOffsets);
  // 4 to open, 10.5 + 20.5 to allocate, (10 - 5) * 2 of waste.
  EXPECT_DOUBLE_EQ(model.binCost({0, 1}, 0), 4 + 10.5 + 20.5 + 10);
  EXPECT_EQ(model.binCost({2}, 0), std::numeric_limits<double>::infinity());  // forbidden
  EXPECT_EQ(model.binCost({1, 2}, 1), std::numeric_limits<double>::infinity());  // 12 > 10
  EXPECT_EQ(model.binCost({}, 0), 0);
  // Without allocation bases the offset is not paid; the type has no waste.
  EXPECT_DOUBLE_EQ(model.binCost({2}, 1), 1);
  EXPECT_DOUBLE_EQ(model.routeCost({0, 1}, 0), model.binCost({0, 1}, 0));
  EXPECT_FALSE(model.isItemAllowed(2, 0));
  EXPECT_TRUE(model.isItemAllowed(2, 1));
}

TEST(PackingModelTest, UserSolutionsConvertBothWays) {
  Instance inst;
  inst.nbItems = 3;
  inst.nbBins = 3;
  inst.weights = {{2, 3, 4}};
  // Bin 11 may take either type; the second is cheaper.
  inst.types = {simpleType({10}, 2, {11, 10}, 5), simpleType({10}, 2, {11, 12}, 1)};
  PackingModel model = build(inst);
  model.setElementMaps({{100, 0}, {101, 0}, {102, 1}, {103, 2}}, {{0, {100, 101}}, {1, {102}}, {2, {103}}});

  const VrpListValues user = {{10, {100, 101, 100}}, {11, {102, 103}}, {12, {}}};
  const VrpSolution packing = model.solutionFromLists(user);
  ASSERT_TRUE(packing.valid);
  ASSERT_EQ(packing.routes.size(), 2u);
  EXPECT_EQ(packing.routes[0], (std::vector<VrpRoute>{{0}}));
  EXPECT_EQ(packing.routes[1], (std::vector<VrpRoute>{{1, 2}}));
  EXPECT_TRUE(model.isFeasible(packing));

  // Type 0's bin takes its first id, 11, so type 1's goes to 12; the stale
  // value of 10 is cleared.
  VrpListValues back = {{10, {999}}};
  model.solutionToLists(packing, back);
  EXPECT_EQ(back.at(11), (std::vector<std::uint32_t>{100, 101}));
  EXPECT_EQ(back.at(12), (std::vector<std::uint32_t>{102, 103}));
  EXPECT_TRUE(back.at(10).empty());

  // Two bins of type 1 need both 11 and 12: type 0's bin moves to 10.
  VrpSolution crowded = packing;
  crowded.routes[0] = {{0}};
  crowded.routes[1] = {{1}, {}, {2}};  // the empty bin needs no id
  ASSERT_TRUE(model.isFeasible(crowded));
  VrpListValues lists;
  model.solutionToLists(crowded, lists);
  EXPECT_EQ(lists.at(10), (std::vector<std::uint32_t>{100, 101}));
  EXPECT_EQ(lists.at(12), (std::vector<std::uint32_t>{102}));
  EXPECT_EQ(lists.at(11), (std::vector<std::uint32_t>{103}));

  // A type with two bins but a single id cannot hold two non-empty bins.
  inst.types[1].binIds = {11};
  const PackingModel oneId = build(inst);
  EXPECT_FALSE(oneId.isFeasible(crowded));
  EXPECT_THROW(oneId.solutionToLists(crowded, lists), std::invalid_argument);

  EXPECT_FALSE(model.solutionFromLists({{10, {555}}}).valid);  // element of no item
}

TEST(PackingModelTest, CompareOrdersFeasibilityBinsAndCost) {
  Instance inst;
  inst.nbItems = 2;
  inst.nbBins = 2;
  inst.weights = {{4, 4}};
  inst.types = {simpleType({10}, 2, {}, 3)};
  VrpSolution one;
  one.routes = {{{0, 1}}};
  one.nbTruckTypes = 1;
  one.valid = true;
  VrpSolution two = one;
  two.routes = {{{0}, {1}}};
  VrpSolution broken = one;
  broken.routes = {{{0}}};  // item 1 left out

  PackingModel model = build(inst);
  EXPECT_EQ(model.compareSolutions(one, two), 1);  // cost 3 against 6
  EXPECT_EQ(model.compareSolutions(two, one), -1);
  EXPECT_EQ(model.compareSolutions(broken, two), -1);
  EXPECT_EQ(model.compareSolutions(broken, broken), 0);
  EXPECT_EQ(model.compareSolutions(one, one), 0);

  inst.types[0].openingCost = 0;
  inst.types[0].allocationBase = {1, 1};
  inst.types[0].allocationFactor = 1;
  model = build(inst);
  EXPECT_EQ(model.compareSolutions(one, two), 0);  // both cost 2
  inst.fewerBinsFirst = true;
  model = build(inst);
  EXPECT_EQ(model.compareSolutions(two, one), -1);
  inst.fewerBinsFirst = false;
  inst.countsBins = true;
  inst.types[0].allocationBase = {1, 100};
  model = build(inst);
  EXPECT_EQ(model.compareSolutions(one, two), 0);  // counting bins alone, ties without priority
}

TEST(PackingModelTest, CloneIsADeepCopyAndDescribeSummarises) {
  Instance inst = twoTypeInstance();
  inst.colors = {{{0}, {}, {2, 1}}};
  inst.nbColors = 3;
  for (TypeSpec& t : inst.types) t.maxColors = {2};
  const PackingModel model = build(inst);
  std::unique_ptr<AbstractVrpModel> copy = model.clone();
  auto& packingCopy = dynamic_cast<PackingModel&>(*copy);
  packingCopy.binTypes[0].capacities[0] = 1;
  packingCopy.capacityConstraints[0].weights[0] = 0;
  packingCopy.binTypesOfBin[7].push_back(1);
  EXPECT_EQ(model.binTypes[0].capacities[0], 10);
  EXPECT_EQ(model.capacityConstraints[0].weights[0], 6);
  EXPECT_EQ(model.binTypesOfBin.at(7).size(), 1u);

  const std::string text = model.describe();
  EXPECT_EQ(text.rfind("  3 items using at most 3 bin(s)\n", 0), 0u) << text;
  EXPECT_NE(text.find("    weights [6, 6, 6, ...] | capacity: 10"), std::string::npos) << text;
  EXPECT_NE(text.find("    colors [0, -1, 1, ...] | maxColors: 2"), std::string::npos) << text;
  EXPECT_NE(text.find(" waste costs not found"), std::string::npos) << text;
}


TEST(PackingModelTest, LowerBoundNeverExceedsTheBruteForceMinimum) {
  std::mt19937 rng(20261231);
  int tight = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Instance inst = randomInstance(rng);
    inst.optional = false;
    SCOPED_TRACE(toString(inst));
    const PackingModel model = build(inst);
    for (std::size_t j = 0; j < inst.weights.size(); ++j) {
      const double C = model.capacityConstraints[j].capacity;
      const std::uint32_t bound = PackingModel::binPackingLowerBound(inst.weights[j], C);
      const std::uint32_t best = bruteForceMinBins(inst.weights[j], C);
      EXPECT_LE(bound, best) << "constraint " << j << " capacity " << C;
      // The routing model's bound walks every K and adds the volume bound;
      // both are the same L2 when no item exceeds the capacity.
      if (std::all_of(inst.weights[j].begin(), inst.weights[j].end(), [&](double w) { return w <= C; })) {
        EXPECT_EQ(bound, vorlan::binPackingLowerBound(inst.weights[j], C)) << "constraint " << j << " capacity " << C;
      }
      if (bound == best && best > 1) ++tight;
    }
    // The model's bound holds against the fewest bins of any feasible types,
    // whatever the numbers of bins.
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    forEachPartition(inst.nbItems, [&](const std::vector<std::vector<std::uint32_t>>& blocks) {
      for (const auto& block : blocks) {
        bool some = false;
        for (std::size_t t = 0; t < inst.types.size() && !some; ++t) some = binFits(inst, block, t);
        if (!some) return;
      }
      best = std::min(best, static_cast<std::uint32_t>(blocks.size()));
    });
    if (best != std::numeric_limits<std::uint32_t>::max()) {
      EXPECT_LE(model.minNbBins, best);
    }
  }
  // The bound is not trivially small: it often meets the optimum.
  EXPECT_GT(tight, 50);
}

TEST(PackingModelTest, IsFeasibleAgreesWithABruteForceCheckOfRandomPackings) {
  std::mt19937 rng(77);
  int nbFeasible = 0, nbInfeasible = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const Instance inst = randomInstance(rng);
    const PackingModel model = build(inst);
    const std::uint32_t nbTypes = static_cast<std::uint32_t>(inst.types.size());
    for (int draw = 0; draw < 20; ++draw) {
      // A random packing: each item goes to one of a few bins of random
      // types or stays out; rarely an item is packed twice, or a bin is put
      // into a group without a bin type.
      std::uniform_int_distribution<std::uint32_t> typeDist(0, nbTypes - 1), slotDist(0, 3), rare(0, 30);
      VrpSolution packing;
      packing.routes.resize(nbTypes + (rare(rng) == 0 ? 1 : 0));
      packing.nbTruckTypes = nbTypes;
      packing.valid = true;
      std::vector<std::pair<std::uint32_t, std::uint32_t>> slots;  // (group, bin)
      const std::uint32_t nbSlots = 1 + slotDist(rng);
      for (std::uint32_t s = 0; s < nbSlots; ++s) {
        std::uint32_t g = typeDist(rng);
        if (packing.routes.size() > nbTypes && s == 0) g = nbTypes;
        slots.emplace_back(g, static_cast<std::uint32_t>(packing.routes[g].size()));
        packing.routes[g].emplace_back();
      }
      std::uniform_int_distribution<std::uint32_t> pick(0, nbSlots);
      for (std::uint32_t i = 0; i < inst.nbItems; ++i) {
        const std::uint32_t s = pick(rng);
        if (s == nbSlots && rare(rng) > 3) continue;  // left out
        const auto& slot = slots[s % nbSlots];
        packing.routes[slot.first][slot.second].push_back(i);
        if (rare(rng) == 0) packing.routes[slots[0].first][slots[0].second].push_back(i);
      }

      // The expected answer, from the instance alone.
      bool expected = true;
      std::vector<int> times(inst.nbItems, 0);
      std::uint32_t used = 0;
      for (std::size_t g = 0; g < packing.routes.size(); ++g) {
        std::uint32_t usedHere = 0;
        for (const VrpRoute& bin : packing.routes[g]) {
          if (bin.empty()) continue;
          ++usedHere;
          for (const std::uint32_t i : bin) ++times[i];
          if (g >= nbTypes || !binFits(inst, bin, g)) expected = false;
        }
        if (g < nbTypes && usedHere > inst.types[g].nbBins) expected = false;
        used += usedHere;
      }
      if (used > inst.nbBins) expected = false;
      for (const int k : times)
        if (k > 1 || (k == 0 && !inst.optional)) expected = false;

      std::ostringstream shown;
      for (std::size_t g = 0; g < packing.routes.size(); ++g) {
        shown << "group " << g << ":";
        for (const VrpRoute& bin : packing.routes[g]) {
          shown << " [";
          for (const std::uint32_t i : bin) shown << i << " ";
          shown << "]";
        }
        shown << "\n";
      }
      ASSERT_EQ(model.isFeasible(packing), expected) << toString(inst) << shown.str();
      (expected ? nbFeasible : nbInfeasible) += 1;
      if (expected && !model.binTypesOfBin.empty()) {
        // A feasible packing goes to the user's bins and comes back with the
        // same cost (bins may change their order or their type on ties).
        PackingModel withMaps = model;
        std::unordered_map<std::uint32_t, std::uint32_t> itemOf;
        std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> elementsOf;
        for (std::uint32_t i = 0; i < inst.nbItems; ++i) {
          itemOf[1000 + i] = i;
          elementsOf[i] = {1000 + i};
        }
        withMaps.setElementMaps(itemOf, elementsOf);
        VrpListValues lists;
        withMaps.solutionToLists(packing, lists);
        const VrpSolution back = withMaps.solutionFromLists(lists);
        EXPECT_TRUE(withMaps.isFeasible(back)) << toString(inst) << shown.str();
        EXPECT_EQ(withMaps.compareSolutions(packing, back), 0) << toString(inst) << shown.str();
      }
    }
  }
  EXPECT_GT(nbFeasible, 300);
  EXPECT_GT(nbInfeasible, 300);
}

// First fit on random instances, checked by the tests' own reading: every
// bin it fills fits its type, no type gets more bins than it has nor the
// model more than its count, every item is packed once (an optional one at
// most once), and when first fit finds nothing the items are mandatory.
// An item too heavy for every type leaves no packing, or stays out when
// items are optional.
TEST(PackingModelTest, FirstFitPackingsFitEveryBinAndPackEveryMandatoryItem) {
  std::mt19937 rng(2027);
  int packed = 0;
  for (int round = 0; round < 400; ++round) {
    const packing_test::Instance inst = packing_test::randomInstance(rng);
    const PackingModel model = packing_test::build(inst);
    const VrpSolution s = model.firstFitPacking();
    SCOPED_TRACE(packing_test::toString(inst));
    if (!s.valid) {
      EXPECT_FALSE(inst.optional);
      continue;
    }
    ++packed;
    ASSERT_EQ(s.routes.size(), inst.types.size());
    std::vector<int> seen(inst.nbItems, 0);
    std::size_t bins = 0;
    for (std::size_t t = 0; t < s.routes.size(); ++t) {
      EXPECT_LE(s.routes[t].size(), inst.types[t].nbBins);
      bins += s.routes[t].size();
      for (const VrpRoute& bin : s.routes[t]) {
        EXPECT_FALSE(bin.empty());
        EXPECT_TRUE(packing_test::binFits(inst, bin, t));
        for (const std::uint32_t i : bin) ++seen[i];
      }
    }
    EXPECT_LE(bins, inst.nbBins);
    for (std::uint32_t i = 0; i < inst.nbItems; ++i) {
      if (inst.optional) {
        EXPECT_LE(seen[i], 1) << "item " << i;
      } else {
        EXPECT_EQ(seen[i], 1) << "item " << i;
      }
    }
  }
  EXPECT_GT(packed, 150);

  packing_test::Instance heavy;
  heavy.nbItems = 3;
  heavy.nbBins = 3;
  heavy.weights = {{4, 12, 5}};
  heavy.types = {packing_test::simpleType({10}, 3, {})};
  EXPECT_FALSE(packing_test::build(heavy).firstFitPacking().valid);
  heavy.optional = true;
  const VrpSolution left = packing_test::build(heavy).firstFitPacking();
  ASSERT_TRUE(left.valid);
  EXPECT_EQ(left.routes, (std::vector<std::vector<VrpRoute>>{{{2, 0}}}));
}

}  // namespace packing_model_test
}  // namespace vorlan
