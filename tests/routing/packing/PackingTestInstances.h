// Small bin-packing instances for the packing tests: a description, the
// model built from it, the tests' own reading of a bin's feasibility, set
// partitions for brute force and a random instance generator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "routing/packing/PackingModel.h"

namespace vorlan {
namespace packing_test {

// ---- a small instance description and the model built from it -----------

struct TypeSpec {
  // Runs parallel to Instance::weights: entry j is the limit for weight row j, and binFits indexes
  // it without a size check, so it needs one entry per row.
  std::vector<double> capacities;
  // One limit on distinct colours per colour constraint, indexed like Instance::colors. It may
  // stay empty only when the instance has no colour constraint.
  std::vector<std::uint32_t> maxColors;
  std::vector<std::uint32_t> forbidden;
  std::uint32_t nbBins = 1;
  std::vector<std::uint32_t> binIds;
  double openingCost = 0;
  std::vector<double> allocationBase;
  double allocationFactor = 0;
  double allocationOffset = 0;
  std::vector<double> wasteCosts;
};

// Leaves maxColors, forbidden and the remaining cost fields at their defaults. An instance with
// colours must fill in maxColors before binFits reads it.
inline TypeSpec simpleType(std::vector<double> capacities, std::uint32_t nbBins, std::vector<std::uint32_t> binIds,
                    double openingCost = 0) {
  TypeSpec t;
  t.capacities = std::move(capacities);
  t.nbBins = nbBins;
  t.binIds = std::move(binIds);
  t.openingCost = openingCost;
  return t;
}

struct Instance {
  std::uint32_t nbItems = 0;
  // Set apart from the types' own nbBins and not derived from them in build; randomInstance can
  // make it one smaller than their sum.
  std::uint32_t nbBins = 0;
  bool optional = false;
  bool countsBins = false;
  bool fewerBinsFirst = false;
  std::vector<std::vector<double>> weights;  // [constraint][item]
  std::uint32_t nbColors = 0;
  // An item may list no colour or several, and a colour shared by several items of a bin counts
  // once there.
  std::vector<std::vector<std::vector<std::uint32_t>>> colors;  // [constraint][item] -> colours
  std::vector<TypeSpec> types;
};

// Prints the item and bin counts and the data binFits reads, enough to redo a feasibility check by
// hand from a failure message.
inline std::string toString(const Instance& inst) {
  std::ostringstream out;
  out << inst.nbItems << " items, " << inst.nbBins << " bins, optional " << inst.optional << "\n";
  for (const auto& w : inst.weights) {
    out << "  weights";
    for (const double x : w) out << " " << x;
    out << "\n";
  }
  for (const auto& cc : inst.colors) {
    out << "  colours";
    for (const auto& item : cc) {
      out << " {";
      for (const std::uint32_t c : item) out << c << ",";
      out << "}";
    }
    out << "\n";
  }
  for (const TypeSpec& t : inst.types) {
    out << "  type: nbBins " << t.nbBins << " capacities";
    for (const double c : t.capacities) out << " " << c;
    out << " maxColors";
    for (const std::uint32_t m : t.maxColors) out << " " << m;
    out << " forbidden";
    for (const std::uint32_t f : t.forbidden) out << " " << f;
    out << "\n";
  }
  return out.str();
}

inline PackingModel build(const Instance& inst) {
  PackingModel model;
  model.nbItems = inst.nbItems;
  model.nbBins = inst.nbBins;
  model.itemsOptional = inst.optional ? 1 : 0;
  model.countsBins = inst.countsBins;
  model.fewerBinsFirst = inst.fewerBinsFirst;
  // Only the lengths of the outer vectors fix the number of constraints, so a row exists in the
  // model even when there are no items.
  for (std::size_t j = 0; j < inst.weights.size(); ++j) model.addCapacityConstraint();
  for (std::size_t k = 0; k < inst.colors.size(); ++k) model.addColorConstraint();
  for (std::size_t j = 0; j < inst.weights.size(); ++j)
    for (std::uint32_t i = 0; i < inst.nbItems; ++i)
      model.setWeight(i, static_cast<std::uint32_t>(j), inst.weights[j][i]);
  for (std::size_t k = 0; k < inst.colors.size(); ++k)
    for (std::uint32_t i = 0; i < inst.nbItems; ++i)
      for (const std::uint32_t c : inst.colors[k][i]) model.setColor(i, static_cast<std::uint32_t>(k), inst.nbColors, c);
  for (const TypeSpec& spec : inst.types) {
    model.addBinType([&](PackingModel::BinType& t) {
      t.capacities = spec.capacities;
      t.maxColors = spec.maxColors;
      t.forbiddenItems.insert(spec.forbidden.begin(), spec.forbidden.end());
      t.nbBins = spec.nbBins;
      t.binIds = spec.binIds;
      t.openingCost = spec.openingCost;
      t.allocationCostBase = spec.allocationBase;
      t.allocationCostFactor = spec.allocationFactor;
      t.allocationCostOffset = spec.allocationOffset;
      t.wasteCosts = spec.wasteCosts;
    });
  }
  // Comes last, once the items, weights, colours and types it may depend on are all in the model.
  model.computeMinNbBins();
  return model;
}

// The test's own reading of a bin's feasibility, from the instance alone.
inline bool binFits(const Instance& inst, const std::vector<std::uint32_t>& items, std::size_t t) {
  const TypeSpec& type = inst.types[t];
  for (const std::uint32_t i : items)
    if (std::find(type.forbidden.begin(), type.forbidden.end(), i) != type.forbidden.end()) return false;
  for (std::size_t j = 0; j < inst.weights.size(); ++j) {
    double load = 0;
    for (const std::uint32_t i : items) load += inst.weights[j][i];
    // The tolerance accepts a load that passes the capacity only by rounding: 10.5 against 10 is
    // refused, 10 plus a rounding error is not.
    if (load > type.capacities[j] && !approxEqual(load, type.capacities[j], 1e-6)) return false;
  }
  for (std::size_t k = 0; k < inst.colors.size(); ++k) {
    // Collects distinct colours: items coloured {0}, {0} and {3} give two entries, which pass a
    // limit of 2 and fail a limit of 1.
    std::vector<std::uint32_t> seen;
    for (const std::uint32_t i : items)
      for (const std::uint32_t c : inst.colors[k][i])
        if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
    if (seen.size() > type.maxColors[k]) return false;
  }
  return true;
}

// Calls f(blocks) for every partition of items 0 .. n-1 into blocks.
template <class F>
void forEachPartition(std::uint32_t n, F f) {
  // One working vector is changed in place and handed to f, so f must leave it unmodified and copy
  // whatever it keeps. With n = 0, f is called once with no blocks.
  std::vector<std::vector<std::uint32_t>> blocks;
  // The lambda receives itself as self because a lambda held in an auto variable cannot name
  // itself in its own body.
  const auto rec = [&](auto&& self, std::uint32_t i) -> void {
    if (i == n) {
      f(blocks);
      return;
    }
    // Blocks are indexed afresh rather than held by reference, since deeper calls append to the
    // outer vector and may move its elements. Each call restores the size before returning, which
    // keeps the loop bound valid.
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      blocks[b].push_back(i);
      self(self, i + 1);
      blocks[b].pop_back();
    }
    // Item i opens a block only after joining each existing one. Blocks are thus ordered by their
    // smallest item and no partition comes twice: n = 3 gives 5 calls, n = 8 gives 4140.
    blocks.push_back({i});
    self(self, i + 1);
    blocks.pop_back();
  };
  rec(rec, 0);
}

// A random instance: up to 8 items, 1 to 3 bin types, one or two capacity
// constraints, sometimes colours, forbidden items, bin ids and optional items.
inline Instance randomInstance(std::mt19937& rng) {
  // All draws come from one generator, so adding, removing or reordering a draw changes every
  // instance that follows for a given seed.
  std::uniform_int_distribution<std::uint32_t> nbItemsDist(0, 8), nbTypesDist(1, 3), nbCapDist(1, 2),
      colourDist(0, 1);
  Instance inst;
  inst.nbItems = nbItemsDist(rng);
  const std::uint32_t nbTypes = nbTypesDist(rng);
  const std::uint32_t nbCaps = nbCapDist(rng);
  const double C = 10;
  // Weights on a coarse grid so that loads hit capacities, halves and their
  // differences exactly.
  std::uniform_int_distribution<int> grid(0, 24);
  inst.weights.assign(nbCaps, std::vector<double>(inst.nbItems));
  // Weights are multiples of 0.5 from 0 to 12, which doubles hold exactly. Capacities below run
  // from 4 to 12 on the same grid, so an item can be too heavy for a bin type.
  for (auto& w : inst.weights)
    for (double& x : w) x = grid(rng) * C / 20;
  const bool colours = colourDist(rng) == 1;
  if (colours) {
    inst.nbColors = 4;
    inst.colors.assign(1, std::vector<std::vector<std::uint32_t>>(inst.nbItems));
    std::uniform_int_distribution<std::uint32_t> colour(0, 3);
    for (auto& item : inst.colors[0]) item = {colour(rng)};
  }
  std::uniform_int_distribution<int> capGrid(8, 24), binsDist(1, 3), forbidDist(0, 5);
  std::uniform_int_distribution<std::uint32_t> maxColours(1, 3);
  // Shared by all types so that ids never repeat: types of 2 and 3 bins get 0, 1 and 2, 3, 4.
  std::uint32_t nextId = 0;
  // Of the 25 grid values, 7 are multiples of 4, so about 28% of the instances have no bin ids.
  const bool withIds = grid(rng) % 4 != 0;
  for (std::uint32_t t = 0; t < nbTypes; ++t) {
    TypeSpec spec;
    for (std::uint32_t j = 0; j < nbCaps; ++j) spec.capacities.push_back(capGrid(rng) * C / 20);
    if (colours) spec.maxColors = {maxColours(rng)};
    for (std::uint32_t i = 0; i < inst.nbItems; ++i)
      if (forbidDist(rng) == 0) spec.forbidden.push_back(i);
    spec.nbBins = static_cast<std::uint32_t>(binsDist(rng));
    // Without bin ids only the numbers of bins limit a packing.
    if (withIds)
      for (std::uint32_t b = 0; b < spec.nbBins; ++b) spec.binIds.push_back(nextId++);
    inst.nbBins += spec.nbBins;
    inst.types.push_back(spec);
  }
  // Takes two successful coin flips, so one instance in four is optional; the second flip is drawn
  // only when the first succeeds.
  inst.optional = colourDist(rng) == 1 && colourDist(rng) == 1;
  if (colourDist(rng) == 1 && inst.nbBins > 1) inst.nbBins -= 1;  // fewer bins than the types have
  return inst;
}

}  // namespace packing_test
}  // namespace vorlan
