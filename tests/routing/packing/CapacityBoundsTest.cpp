/*
 * Checks two bounds, the most items one bin can hold and the fewest trucks that carry the total
 * demand, first on hand-made tables and then on random instances against exhaustive search. Both
 * random tests use fixed seeds and print the drawn input on failure, so a failing round can be
 * worked through by hand. The item search takes the same arguments as the bound it checks. The
 * truck search works on plain totals and fleet types, which fleetModel turns into a VrpModel for
 * the bound.
 */
#include "routing/packing/CapacityBounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace capacity_bounds_test {

// ---- the bin bound ------------------------------------------------------

struct BinCase {
  const char* name;
  std::uint32_t nbItems;
  // One inner vector per constraint with one weight per item; leaving it empty means that no
  // constraint applies.
  std::vector<std::vector<double>> weights;
  std::vector<PackingBinCapacities> types;
  std::uint32_t expected;
};

TEST(CapacityBoundsTest, MaxItemsPerBinCases) {
  // Each type is a list of capacities, one per constraint, followed by its forbidden items. For
  // the weights 4, 1, 3, 2, 9 a capacity of 10 takes 1 + 2 + 3 + 4 and gives 4 items, while a
  // capacity of 2 stops after the 1, so the better type decides. With two constraints the scarcer
  // one decides: the weights 5, 5, 1, 1 under capacity 6 allow only the two light items.
  const BinCase cases[] = {
      {"lightest item too heavy everywhere", 3, {{5, 6, 7}}, {{{4}, {}}, {{3}, {}}}, 0},
      {"no capacity constraint", 4, {}, {{{}, {0, 1, 2, 3}}}, 4},
      {"no bin type", 4, {{1, 1, 1, 1}}, {}, 0},
      {"lightest first", 5, {{4, 1, 3, 2, 9}}, {{{6}, {}}}, 3},
      {"best type counts", 5, {{4, 1, 3, 2, 9}}, {{{2}, {}}, {{10}, {}}}, 4},
      {"each constraint lowers the limit", 4, {{1, 1, 1, 1}, {5, 5, 1, 1}}, {{{10, 6}, {}}}, 2},
      // Equal weights in index order: the forbidden item 1 is passed over and
      // the walk goes on to items 2 and 3.
      {"forbidden item does not stop the walk", 4, {{2, 2, 2, 2}}, {{{6}, {1}}}, 3},
      {"forbidden item that would overflow stops the walk", 3, {{1, 5, 1}}, {{{3}, {1}}}, 2},
      {"overshoot within the tolerance fits", 2, {{1, 2 + 1e-7}}, {{{3}, {}}}, 2},
      {"overshoot beyond the tolerance does not", 2, {{1, 2 + 1e-4}}, {{{3}, {}}}, 1},
  };
  for (const BinCase& c : cases) EXPECT_EQ(maxItemsPerBin(c.nbItems, c.weights, c.types), c.expected) << c.name;
}

// Brute force: the largest subset of items whose weights fit every
// constraint of some bin type.
std::uint32_t bruteMaxItems(std::uint32_t nbItems, const std::vector<std::vector<double>>& weights,
                            const std::vector<PackingBinCapacities>& types) {
  std::uint32_t best = 0;
  for (const PackingBinCapacities& type : types) {
    std::uint32_t typeBest = 0;
    // Bit i of the mask says whether item i is in the subset. The shift needs fewer than 32 items,
    // and the work doubles with each one; the random test stays at 9 items, or 512 masks per type.
    for (std::uint32_t mask = 0; mask < (1u << nbItems); ++mask) {
      bool fits = true;
      for (std::size_t c = 0; c < weights.size() && fits; ++c) {
        double load = 0;
        for (std::uint32_t i = 0; i < nbItems; ++i)
          if ((mask >> i) & 1u) load += weights[c][i];
        // The comparison has no tolerance, which is exact here because the random weights and
        // capacities are whole numbers.
        fits = load <= type.capacities[c];
      }
      if (fits) typeBest = std::max<std::uint32_t>(typeBest, static_cast<std::uint32_t>(__builtin_popcount(mask)));
    }
    best = std::max(best, typeBest);
  }
  return best;
}

TEST(CapacityBoundsTest, MaxItemsPerBinIsTheLargestFittingSubsetForOneConstraint) {
  // With one constraint and no forbidden items the lightest-first walk is
  // exact; with several it can only count more than any single subset fits.
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t nbItems = 1 + rng() % 9;
    const std::uint32_t nbConstraints = 1 + rng() % 2;
    std::vector<std::vector<double>> weights(nbConstraints);
    for (auto& w : weights)
      for (std::uint32_t i = 0; i < nbItems; ++i) w.push_back(1 + rng() % 10);
    std::vector<PackingBinCapacities> types(1 + rng() % 3);
    // Capacities run from 0 to 29 and weights from 1 to 10, so some types hold no item and others
    // hold them all.
    for (auto& t : types)
      for (std::uint32_t c = 0; c < nbConstraints; ++c) t.capacities.push_back(rng() % 30);
    std::ostringstream text;
    for (const auto& w : weights) {
      for (const double x : w) text << x << " ";
      text << "| ";
    }
    for (const auto& t : types) {
      text << "[";
      for (const double x : t.capacities) text << x << " ";
      text << "]";
    }
    const std::uint32_t got = maxItemsPerBin(nbItems, weights, types);
    const std::uint32_t brute = bruteMaxItems(nbItems, weights, types);
    if (nbConstraints == 1) {
      EXPECT_EQ(got, brute) << text.str();
    } else {
      // The bound looks at each constraint by itself and may count different items for each. With
      // weights 1, 1, 5, 5 and 5, 5, 1, 1 and capacities 2 and 2, both constraints allow two
      // items, yet no single item fits both.
      EXPECT_GE(got, brute) << text.str();
    }
  }
}

// ---- the truck bound ----------------------------------------------------

struct FleetType {
  std::uint32_t nbTrucks;
  std::vector<double> capacities;  // one per constraint
};

// A model of `demands[k]` (one vector per constraint) and the given types,
// one capacity profile per type.
VrpModel fleetModel(const std::vector<std::vector<double>>& demands, const std::vector<FleetType>& types) {
  VrpModel m;
  // Without constraints there is no demand vector to take the customer count from, so three
  // customers stand in. Otherwise the first vector sets the count and the others must have the
  // same length.
  const auto n = static_cast<std::uint32_t>(demands.empty() ? 3 : demands[0].size());
  m.setNbCustomers(n);
  for (std::size_t t = 0; t < types.size(); ++t) {
    VrpModel::TruckType type;
    type.depotIndex = n;
    type.nbTrucks = types[t].nbTrucks;
    // Types and formats are appended in the same order, so index t links each type to its format
    // here and the format back to its type below.
    type.formatIndex = static_cast<std::uint32_t>(t);
    m.truckTypes.push_back(type);
    TruckFormat format;
    format.capacities = types[t].capacities;
    format.nbTrucks = types[t].nbTrucks;
    format.truckTypes.push_back(t);
    m.truckFormats.push_back(format);
    m.nbTrucks_ += types[t].nbTrucks;
  }
  for (const auto& d : demands) {
    CapacityConstraint cc;
    cc.demands = d;
    // The total has to be summed here because the constraint is filled field by field.
    for (const double x : d) cc.totalDemand += x;
    m.capacityConstraints.push_back(cc);
  }
  return m;
}

TEST(CapacityBoundsTest, MinNbTrucksCases) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> demands;
    std::vector<FleetType> types;
    std::uint32_t expected;
  };
  // The mixed fleet lists its small trucks first on purpose: for 130 the two trucks of 50 carry
  // 100 and three of 10 carry the rest, 5 in all, whereas starting with the small ones would use
  // all 7. A demand of 300 exceeds the fleet's 130, so the answer is the whole fleet of 5.
  const Case cases[] = {
      {"no capacity constraint", {}, {{4, {}}}, 1},
      {"all demands 0", {{0, 0, 0}}, {{4, {10}}}, 1},
      {"100 on 3 trucks of 40", {{50, 50}}, {{3, {40}}}, 3},
      {"exactly 80 on trucks of 40", {{40, 40}}, {{5, {40}}}, 2},
      {"2 of 50 and 5 of 10 for 130", {{65, 65}}, {{5, {10}}, {2, {50}}}, 5},
      {"demand above the fleet", {{300}}, {{2, {50}}, {3, {10}}}, 5},
      {"largest constraint wins", {{10, 10}, {90, 1}}, {{9, {40, 20}}}, 5},
      {"a type without capacity adds its trucks", {{30}}, {{2, {0}}, {1, {20}}}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(minNbTrucks(fleetModel(c.demands, c.types)), c.expected) << c.name;
}

// Brute force: the fewest trucks of any integer choice within the fleet
// whose capacities cover each total demand, constraint by constraint (the
// whole fleet when none covers it).
std::uint32_t bruteMinTrucks(const std::vector<double>& totals, const std::vector<FleetType>& types) {
  // Starting at 1 gives at least one truck even without constraints, with zero demand or with an
  // empty fleet.
  std::uint32_t result = 1;
  for (std::size_t k = 0; k < totals.size(); ++k) {
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t all = 0;
    for (const FleetType& t : types) all += t.nbTrucks;
    std::vector<std::uint32_t> x(types.size(), 0);
    while (true) {
      double carried = 0;
      std::uint32_t used = 0;
      for (std::size_t t = 0; t < types.size(); ++t) {
        carried += x[t] * types[t].capacities[k];
        used += x[t];
      }
      if (carried >= totals[k]) best = std::min(best, used);
      // Advances x like an odometer whose digit t runs from 0 to the truck count of type t: full
      // digits go back to 0 and the next one goes up. With counts 1 and 2 the order is 00, 10, 01,
      // 11, 02, 12, and running past the last digit ends the search.
      std::size_t t = 0;
      while (t < types.size() && x[t] == types[t].nbTrucks) x[t++] = 0;
      if (t == types.size()) break;
      ++x[t];
    }
    result = std::max(result, best == std::numeric_limits<std::uint32_t>::max() ? all : best);
  }
  return result;
}

TEST(CapacityBoundsTest, MinNbTrucksIsTheFewestCoveringTrucks) {
  std::mt19937 rng(77);
  for (int round = 0; round < 300; ++round) {
    const std::uint32_t nbConstraints = rng() % 3;
    const std::uint32_t nbTypes = 1 + rng() % 3;
    std::vector<FleetType> types(nbTypes);
    for (FleetType& t : types) {
      // A type may have no trucks at all, and small fleets often cannot cover the demand, so the
      // whole-fleet answer is exercised too.
      t.nbTrucks = rng() % 4;
      for (std::uint32_t k = 0; k < nbConstraints; ++k) t.capacities.push_back(1 + rng() % 40);
    }
    std::vector<std::vector<double>> demands(nbConstraints);
    std::vector<double> totals;
    for (auto& d : demands) {
      for (int i = 0; i < 4; ++i) d.push_back(rng() % 30);
      double total = 0;
      for (const double x : d) total += x;
      totals.push_back(total);
    }
    std::ostringstream text;
    for (const double t : totals) text << "D=" << t << " ";
    for (const FleetType& t : types) {
      text << t.nbTrucks << "x[";
      for (const double c : t.capacities) text << c << " ";
      text << "] ";
    }
    EXPECT_EQ(minNbTrucks(fleetModel(demands, types)), bruteMinTrucks(totals, types)) << text.str();
  }
}

}  // namespace capacity_bounds_test
}  // namespace vorlan
