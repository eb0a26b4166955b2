// The packing model's operations on packings: feasibility against every
// constraint the model carries (each broken alone), precedences between the
// positions the bins are written to, the conversions from and to the
// user's bins, bin costs at their edges and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "routing/packing/PackingModel.h"
#include "routing/packing/PackingTestInstances.h"

namespace vorlan {
namespace packing_operations_test {

using namespace packing_test;

VrpSolution packing(std::vector<std::vector<VrpRoute>> routes) {
  VrpSolution s;
  s.nbTruckTypes = static_cast<std::uint32_t>(routes.size());
  s.routes = std::move(routes);
  s.valid = true;
  return s;
}

std::string show(const VrpSolution& s) {
  std::ostringstream out;
  for (std::size_t t = 0; t < s.routes.size(); ++t) {
    out << "type " << t << ":";
    for (const VrpRoute& bin : s.routes[t]) {
      out << " [";
      for (const std::uint32_t i : bin) out << i << " ";
      out << "]";
    }
    out << "\n";
  }
  return out.str();
}

// Six items, two bin types (ids 0, 1, 2 of type 0, id 3 of type 1):
// - capacity: weights 4 4 3 3 1 1, capacity 8 (type 0) and 6 (type 1);
// - the conflict of item 0 with items 1 and 4, as the export writes it:
//   item 0 weighs 2, items 1 and 4 weigh 1, capacity 2;
// - colours 0 0 1 1 2 2, at most two per bin;
// - item 5 forbidden in type 1;
// - item 3 never in a bin before item 2's.
PackingModel constrainedModel() {
  Instance inst;
  inst.nbItems = 6;
  inst.nbBins = 4;
  inst.weights = {{4, 4, 3, 3, 1, 1}, {2, 1, 0, 0, 1, 0}};
  inst.nbColors = 3;
  inst.colors = {{{0}, {0}, {1}, {1}, {2}, {2}}};
  TypeSpec large = simpleType({8, 2}, 3, {0, 1, 2}, 1);
  large.maxColors = {2};
  TypeSpec small = simpleType({6, 2}, 1, {3}, 1);
  small.maxColors = {2};
  small.forbidden = {5};
  inst.types = {large, small};
  PackingModel model = build(inst);
  model.itemPrecedences = {{3, 2}};
  model.assignBinTypesToBins({0, 1, 2, 3});
  return model;
}

struct BrokenCase {
  const char* name;
  VrpSolution solution;
};

TEST(PackingOperationsTest, EachConstraintBrokenAloneMakesThePackingInfeasible) {
  const PackingModel model = constrainedModel();
  // Loads 7, 7 and 2 in type 0 (at most two colours each), then type 1
  // empty: every constraint holds.
  const VrpSolution feasible = packing({{{0, 2}, {1, 3}, {4, 5}}, {}});
  ASSERT_TRUE(model.isFeasible(feasible)) << show(feasible);
  const std::vector<BrokenCase> cases = {
      // Loads 10, 4 and 2: the first bin is over its capacity.
      {"capacity", packing({{{1, 2, 3}, {0}, {4, 5}}, {}})},
      // Loads 5, 7 and 4, colours fine; items 0 and 4 share a bin.
      {"conflict", packing({{{0, 4}, {1, 2}, {3, 5}}, {}})},
      // Loads 8, 4 and 4; the first bin holds colours 0, 1 and 2.
      {"colour limit", packing({{{1, 2, 5}, {0}, {3, 4}}, {}})},
      // Item 5 in the bin of type 1, where it is forbidden.
      {"forbidden item", packing({{{0, 2}, {1, 3}, {4}}, {{5}}})},
      // Item 2 in the bin of type 1 (id 3), which stands after every bin
      // of type 0, item 3 in one of them.
      {"precedence", packing({{{0, 3}, {1}, {4, 5}}, {{2}}})},
      // Four bins of type 0, which has three.
      {"bins of a type", packing({{{0}, {1}, {2, 3}, {4, 5}}, {}})},
      // Item 5 left out, items are not optional.
      {"item left out", packing({{{0, 2}, {1, 3}, {4}}, {}})},
      // Item 4 twice.
      {"item packed twice", packing({{{0, 2}, {1, 3}, {4, 5}}, {{4}}})},
      // Item 6 does not exist.
      {"unknown item", packing({{{0, 2}, {1, 3}, {4, 5, 6}}, {}})},
      // A bin in a group without a bin type.
      {"group without type", packing({{{0, 2}, {1, 3}, {4}}, {}, {{5}}})},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "\n" << show(c.solution));
    EXPECT_FALSE(model.isFeasible(c.solution));
    // A feasible packing beats it whatever the costs; two broken ones tie.
    EXPECT_EQ(model.compareSolutions(feasible, c.solution), 1);
    EXPECT_EQ(model.compareSolutions(c.solution, feasible), -1);
    EXPECT_EQ(model.compareSolutions(c.solution, c.solution), 0);
  }
}

TEST(PackingOperationsTest, PrecedencesHoldAtTheBinsWrittenPositions) {
  const PackingModel model = constrainedModel();
  // Item 2's bin listed after item 3's: written in the other order, the
  // precedence holds.
  const VrpSolution swapped = packing({{{1, 3}, {0, 2}, {4, 5}}, {}});
  ASSERT_TRUE(model.isFeasible(swapped)) << show(swapped);
  VrpListValues lists;
  PackingModel withMaps = model;
  std::unordered_map<std::uint32_t, std::uint32_t> itemOf;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> elementsOf;
  for (std::uint32_t i = 0; i < 6; ++i) {
    itemOf[i] = i;
    elementsOf[i] = {i};
  }
  withMaps.setElementMaps(itemOf, elementsOf);
  withMaps.solutionToLists(swapped, lists);
  EXPECT_EQ(lists.at(0), (std::vector<std::uint32_t>{0, 2}));
  EXPECT_EQ(lists.at(1), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(lists.at(2), (std::vector<std::uint32_t>{4, 5}));
  EXPECT_TRUE(lists.at(3).empty());

  // Two precedences forming a cycle between two bins: no order works.
  PackingModel cyclic = model;
  cyclic.itemPrecedences = {{3, 2}, {0, 1}};
  EXPECT_FALSE(cyclic.isFeasible(packing({{{0, 2}, {1, 3}, {4, 5}}, {}})));
  // Items 2 and 3 each no later than the other: only one bin holds both.
  PackingModel together = model;
  together.itemPrecedences = {{3, 2}, {2, 3}};
  EXPECT_FALSE(together.isFeasible(packing({{{0, 2}, {1, 3}, {4, 5}}, {}})));
  EXPECT_TRUE(together.isFeasible(packing({{{2, 3}, {1}, {4, 5}}, {{0}}})));

  // The positions are those of the user's bins: with the ids in the order
  // 2, 1, 0, 3 the first bin of type 0 stands last among them, and only
  // the reverse order of the bins lets item 2 come first.
  PackingModel reversed = model;
  reversed.assignBinTypesToBins({2, 1, 0, 3});
  const VrpSolution inOrder = packing({{{0, 2}, {1, 3}, {4, 5}}, {}});
  EXPECT_TRUE(reversed.isFeasible(inOrder));
  VrpListValues reversedLists;
  PackingModel reversedWithMaps = reversed;
  reversedWithMaps.setElementMaps(itemOf, elementsOf);
  reversedWithMaps.solutionToLists(inOrder, reversedLists);
  // Item 2's bin is written to id 2, which stands first.
  EXPECT_EQ(reversedLists.at(2), (std::vector<std::uint32_t>{0, 2}));

  // Optional items: an unpacked item stands before every bin, as a find
  // of a value no bin holds (-1).
  PackingModel optional = model;
  optional.itemsOptional = 1;
  EXPECT_TRUE(optional.isFeasible(packing({{{0}, {1, 3}, {4, 5}}, {}})));   // item 2 unpacked
  EXPECT_FALSE(optional.isFeasible(packing({{{0, 2}, {1}, {4, 5}}, {}})));  // item 3 unpacked

  // A pair naming an item outside the model is not read.
  PackingModel outside = model;
  outside.itemPrecedences.emplace_back(9, 0);
  EXPECT_TRUE(outside.isFeasible(swapped));
}

// The existence of positions, one distinct id of its type per non-empty
// bin, under which every precedence holds (unpacked items at -1).
bool someOrderWorks(const PackingModel& model, const VrpSolution& s) {
  std::vector<std::pair<std::size_t, std::size_t>> bins;
  for (std::size_t t = 0; t < s.routes.size(); ++t)
    for (std::size_t b = 0; b < s.routes[t].size(); ++b)
      if (!s.routes[t][b].empty()) bins.emplace_back(t, b);
  std::vector<std::int64_t> position(bins.size(), -1);
  std::vector<char> taken(model.binOrder.size(), 0);
  const auto holds = [&] {
    std::vector<std::int64_t> of(model.nbItems, -1);
    for (std::size_t f = 0; f < bins.size(); ++f)
      for (const std::uint32_t i : s.routes[bins[f].first][bins[f].second]) of[i] = position[f];
    for (const auto& [later, earlier] : model.itemPrecedences)
      if (of[later] < of[earlier]) return false;
    return true;
  };
  const std::function<bool(std::size_t)> place = [&](std::size_t f) {
    if (f == bins.size()) return holds();
    for (std::size_t p = 0; p < model.binOrder.size(); ++p) {
      if (taken[p] != 0) continue;
      const std::vector<std::uint32_t>& types = model.binTypesOfBin.at(model.binOrder[p]);
      if (std::find(types.begin(), types.end(), bins[f].first) == types.end()) continue;
      taken[p] = 1;
      position[f] = static_cast<std::int64_t>(p);
      const bool ok = place(f + 1);
      taken[p] = 0;
      if (ok) return true;
    }
    return false;
  };
  return place(0);
}

TEST(PackingOperationsTest, PrecedenceFeasibilityAgreesWithEveryOrderOfTheBins) {
  std::mt19937 rng(4517);
  int feasible = 0, refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    // Up to seven items of weight 1 to 4 in up to five bins of capacity 6,
    // one type (or two sharing nothing), a few random precedences.
    std::uniform_int_distribution<std::uint32_t> nbItemsDist(2, 7), nbBinsDist(2, 5), twoTypes(0, 1);
    std::uniform_int_distribution<int> weight(1, 4);
    Instance inst;
    inst.nbItems = nbItemsDist(rng);
    const std::uint32_t nbBins = nbBinsDist(rng);
    inst.nbBins = nbBins;
    inst.optional = twoTypes(rng) == 1 && twoTypes(rng) == 1;
    inst.weights.assign(1, std::vector<double>(inst.nbItems));
    for (double& w : inst.weights[0]) w = weight(rng);
    const bool split = twoTypes(rng) == 1 && nbBins > 2;
    const std::uint32_t first = split ? nbBins / 2 : nbBins;
    std::vector<std::uint32_t> ids0, ids1;
    for (std::uint32_t b = 0; b < nbBins; ++b) (b < first ? ids0 : ids1).push_back(b);
    inst.types.push_back(simpleType({6}, static_cast<std::uint32_t>(ids0.size()), ids0));
    if (split) inst.types.push_back(simpleType({7}, static_cast<std::uint32_t>(ids1.size()), ids1));
    PackingModel model = build(inst);
    std::vector<std::uint32_t> order(nbBins);
    for (std::uint32_t b = 0; b < nbBins; ++b) order[b] = b;
    std::shuffle(order.begin(), order.end(), rng);
    model.assignBinTypesToBins(order);
    std::uniform_int_distribution<std::uint32_t> item(0, inst.nbItems - 1), nbPairs(1, 4);
    for (std::uint32_t k = nbPairs(rng); k > 0; --k) {
      const std::uint32_t a = item(rng), b = item(rng);
      if (a != b) model.itemPrecedences.emplace_back(a, b);
    }
    std::unordered_map<std::uint32_t, std::uint32_t> itemOf;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> elementsOf;
    for (std::uint32_t i = 0; i < inst.nbItems; ++i) {
      itemOf[100 + i] = i;
      elementsOf[i] = {100 + i};
    }
    model.setElementMaps(itemOf, elementsOf);

    for (int draw = 0; draw < 10; ++draw) {
      // Items dealt into random bins of random types, the loads kept
      // within the capacities so that only the order can fail.
      const std::uint32_t nbTypes = static_cast<std::uint32_t>(inst.types.size());
      VrpSolution s = packing(std::vector<std::vector<VrpRoute>>(nbTypes));
      for (std::uint32_t t = 0; t < nbTypes; ++t) s.routes[t].resize(inst.types[t].nbBins);
      std::uniform_int_distribution<std::uint32_t> typeDist(0, nbTypes - 1), leave(0, 5);
      std::vector<std::vector<double>> load(nbTypes);
      for (std::uint32_t t = 0; t < nbTypes; ++t) load[t].assign(inst.types[t].nbBins, 0);
      for (std::uint32_t i = 0; i < inst.nbItems; ++i) {
        if (inst.optional && leave(rng) == 0) continue;
        const std::uint32_t t = typeDist(rng);
        std::uniform_int_distribution<std::size_t> binDist(0, s.routes[t].size() - 1);
        std::size_t b = binDist(rng);
        for (std::size_t k = 0; k < s.routes[t].size() && load[t][b] + inst.weights[0][i] > 6; ++k)
          b = (b + 1) % s.routes[t].size();
        if (load[t][b] + inst.weights[0][i] > 6) {
          if (!inst.optional) break;
          continue;
        }
        load[t][b] += inst.weights[0][i];
        s.routes[t][b].push_back(i);
      }
      std::uint32_t packed = 0;
      for (const auto& group : s.routes)
        for (const VrpRoute& bin : group) packed += static_cast<std::uint32_t>(bin.size());
      if (!inst.optional && packed != inst.nbItems) continue;

      std::ostringstream precedences;
      for (const auto& [later, earlier] : model.itemPrecedences) precedences << "(" << later << " after " << earlier << ") ";
      for (const std::uint32_t id : model.binOrder) precedences << "#" << id;
      SCOPED_TRACE(testing::Message() << toString(inst) << precedences.str() << "\n" << show(s));
      const bool exists = someOrderWorks(model, s);
      const bool accepted = model.isFeasible(s);
      // Never accepted without an order; with one bin type, always.
      if (accepted) {
        EXPECT_TRUE(exists);
      }
      if (!split) {
        EXPECT_EQ(accepted, exists);
      }
      if (!accepted) {
        ++refused;
        continue;
      }
      ++feasible;
      // What is written holds every precedence, read as the user's model
      // reads it: the position in the bin order of the list holding it.
      VrpListValues lists;
      model.solutionToLists(s, lists);
      std::vector<std::int64_t> positionOf(inst.nbItems, -1);
      for (std::size_t p = 0; p < model.binOrder.size(); ++p)
        for (const std::uint32_t e : lists.at(model.binOrder[p])) positionOf[itemOf.at(e)] = static_cast<std::int64_t>(p);
      for (const auto& [later, earlier] : model.itemPrecedences) EXPECT_GE(positionOf[later], positionOf[earlier]);
      // Read back, the bins of one type come in the order of their ids.
      if (!split) {
        const VrpSolution back = model.solutionFromLists(lists);
        EXPECT_TRUE(model.isFeasible(back)) << show(back);
      }
    }
  }
  EXPECT_GT(feasible, 200);
  EXPECT_GT(refused, 100);
}

TEST(PackingOperationsTest, ValuesToPackingKeepsEachItemInTheFirstBinHoldingIt) {
  Instance inst;
  inst.nbItems = 3;
  inst.nbBins = 3;
  inst.weights = {{2, 3, 4}};
  inst.types = {simpleType({10}, 3, {10, 11, 12}, 1)};
  PackingModel model = build(inst);
  model.setElementMaps({{100, 0}, {101, 1}, {102, 2}}, {{0, {100}}, {1, {101}}, {2, {102}}});
  // Item 1 is in bins 10 and 11; bin 12 holds only item 0, already placed.
  const VrpSolution s = model.solutionFromLists({{10, {100, 101}}, {11, {101, 102}}, {12, {100}}});
  ASSERT_TRUE(s.valid);
  EXPECT_EQ(s.routes[0], (std::vector<VrpRoute>{{0, 1}, {2}, {}})) << show(s);
  EXPECT_TRUE(model.isFeasible(s));
}

TEST(PackingOperationsTest, BinCostsAtTheirEdges) {
  Instance inst;
  inst.nbItems = 3;
  inst.nbBins = 2;
  inst.weights = {{5, 5, 1}, {1, 1, 1}};
  TypeSpec t = simpleType({10, 3}, 2, {}, 7);
  t.allocationBase = {1, 2, 3};
  t.allocationFactor = 2;
  t.allocationOffset = 0.5;
  t.wasteCosts = {0.25};  // none on the second constraint
  t.forbidden = {2};
  TypeSpec plain = simpleType({10, 3}, 1, {}, 1);
  inst.types = {t, plain};
  const PackingModel model = build(inst);
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(model.routeCost({}, 0), 0);   // no opening cost for an empty bin
  EXPECT_EQ(model.routeCost({2}, 0), inf);
  EXPECT_EQ(model.routeCost({0, 2}, 0), inf);
  // 7 + (1*2 + 0.5) + (2*2 + 0.5) + waste (10 - 10) * 0.25.
  EXPECT_DOUBLE_EQ(model.routeCost({0, 1}, 0), 14);
  // 7 + 2.5 + waste (10 - 5) * 0.25.
  EXPECT_DOUBLE_EQ(model.routeCost({0}, 0), 10.75);
  // No allocation costs, no waste costs on this type.
  EXPECT_DOUBLE_EQ(model.routeCost({0, 1}, 1), 1);
  // Listed twice: counted twice (load 15 > 10) in the cost, refused as a packing.
  EXPECT_EQ(model.routeCost({0, 0, 0}, 1), inf);
  EXPECT_DOUBLE_EQ(model.routeCost({2, 2}, 1), 1);
  EXPECT_FALSE(model.isFeasible(packing({{{0}}, {{1, 2, 2}}})));

  // A load at the capacity fits, its waste 0; one past it does not, by a
  // relative 1.5e-6 or by one step of the doubles: the capacity is already
  // the model's own edge, window included.
  Instance tight;
  tight.nbItems = 1;
  tight.nbBins = 1;
  tight.weights = {{10}};
  TypeSpec w = simpleType({10}, 1, {}, 0);
  w.wasteCosts = {1};
  tight.types = {w};
  EXPECT_EQ(build(tight).routeCost({0}, 0), 0);
  for (const double over : {10 * (1 + 1.5e-6), std::nextafter(10.0, 11.0), 10 * (1 + 3e-6)}) {
    tight.weights = {{over}};
    EXPECT_EQ(build(tight).routeCost({0}, 0), inf) << over;
  }
}

TEST(PackingOperationsTest, ReportListsTheModel) {
  Instance inst;
  inst.nbItems = 2;
  inst.nbBins = 3;
  inst.weights = {{4, 2.5}};
  inst.nbColors = 3;
  inst.colors = {{{2, 1}, {}}};
  TypeSpec a = simpleType({10}, 2, {}, 3);
  a.maxColors = {2};
  a.allocationBase = {1, 2};
  a.allocationFactor = 1.5;
  TypeSpec b = simpleType({8}, 1, {}, 0.5);
  b.maxColors = {1};
  inst.types = {a, b};
  EXPECT_EQ(build(inst).describe(),
            "  2 items using at most 3 bin(s)\n"
            "  bin types detected: 2\n"
            "  capacity constraints detected: 1\n"
            "    weights [4, 2.5, ...] | capacity: 10\n"
            "  color constraints detected: 1\n"
            "    colors [1, -1, ...] | maxColors: 2\n"
            "  bin opening costs: [3, 0.5, ...]\n"
            "  item allocation costs:\n"
            "    [\n"
            "     [1.5, 3, ...],\n"
            "     [0, 0, ...],\n"
            "     ...\n"
            "    ]\n"
            "  waste costs not found\n");

  Instance bare;
  bare.nbItems = 4;
  bare.nbBins = 1;
  TypeSpec w = simpleType({}, 1, {}, 1);
  w.allocationBase = {1, 2, 3, 4};
  w.allocationFactor = 1;
  w.allocationOffset = 1.0 / 3;
  bare.types = {w};
  EXPECT_EQ(build(bare).describe(),
            "  4 items using at most 1 bin(s)\n"
            "  bin types detected: 1\n"
            "  capacity constraints detected: 0\n"
            "  color constraints detected: 0\n"
            "  bin opening costs: [1, ...]\n"
            "  item allocation costs:\n"
            "    [\n"
            "     [1.33333, 2.33333, 3.33333, ...],\n"
            "     ...\n"
            "    ]\n"
            "  waste costs not found\n");
}

}  // namespace packing_operations_test
}  // namespace vorlan
