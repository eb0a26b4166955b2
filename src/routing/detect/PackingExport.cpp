// The export of a packing candidate into the input of a packing model. The
// model's items are the candidate's item groups: a group weighs the sum of
// its items' weights and is priced as the sum of its items' costs.
//
// Capacity dimensions, in order: one per capacity record; one for the
// per-bin count limits (every item weighs 1); one for the unconstrained
// items (each weighs 1, the others 0); one per conflict entry (item k
// weighs the size of its conflict set, the items of that set 1); one per
// item-class limit (its items weigh 1); one per colour shared by at least
// two items under an all-different rule (its items weigh 1).
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "presolve/graph/PDag.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_export_detail {

// The weight of `item` in each dimension, one function per dimension.
std::vector<std::function<double(std::uint32_t)>> dimensionWeights(const PackingCandidate& c) {
  std::vector<std::function<double(std::uint32_t)>> dims;
  for (const PackingCapacity& capacity : c.capacities) {
    const PNode weights = capacity.weights;
    dims.emplace_back([weights](std::uint32_t i) { return weights.valueAt(i); });
  }
  if (!c.maxCounts.empty()) dims.emplace_back([](std::uint32_t) { return 1.0; });
  if (c.unconstrainedItems.any()) {
    const ItemBitset* bits = &c.unconstrainedItems;
    dims.emplace_back([bits](std::uint32_t i) { return bits->test(i) ? 1.0 : 0.0; });
  }
  for (const auto& [k, others] : c.conflicts) {
    const std::uint32_t item = k;
    const std::unordered_set<std::uint32_t>* set = &others;
    dims.emplace_back([item, set](std::uint32_t i) {
      if (i == item) return static_cast<double>(set->size());
      return set->contains(i) ? 1.0 : 0.0;
    });
  }
  for (const ItemClassLimit& limit : c.itemClassLimits) {
    const std::unordered_set<std::uint32_t>* items = &limit.items;
    dims.emplace_back([items](std::uint32_t i) { return items->contains(i) ? 1.0 : 0.0; });
  }
  for (const AllDifferentColors& rule : c.allDifferentColors) {
    for (const std::int32_t color : rule.sharedColors(c.nbItems)) {
      const std::unordered_set<std::uint32_t>* items = &rule.itemsOfColor.at(color);
      dims.emplace_back([items](std::uint32_t i) { return items->contains(i) ? 1.0 : 0.0; });
    }
  }
  return dims;
}

}  // namespace packing_export_detail

std::uint32_t PackingDetector::dimensionCount(std::uint32_t candidate) const {
  const PackingCandidate& c = candidates_.at(candidate);
  std::size_t n = c.capacities.size() + (c.maxCounts.empty() ? 0 : 1) + (c.unconstrainedItems.any() ? 1 : 0) +
                  c.conflicts.size() + c.itemClassLimits.size();
  for (const AllDifferentColors& rule : c.allDifferentColors) n += rule.sharedColors(c.nbItems).size();
  return static_cast<std::uint32_t>(n);
}

void PackingDetector::forEachGroupWeight(std::uint32_t candidate,
                                         const std::function<void(std::uint32_t, std::uint32_t, double)>& callback) const {
  const PackingCandidate& c = candidates_.at(candidate);
  const auto dims = packing_export_detail::dimensionWeights(c);
  for (std::uint32_t d = 0; d < dims.size(); ++d) {
    for (std::uint32_t g = 0; g < c.itemGroups.size(); ++g) {
      double weight = 0.0;
      for (const std::uint32_t i : c.itemGroups[g]) weight += dims[d](i);
      callback(g, d, weight);
    }
  }
}

void PackingDetector::forEachItemColor(
    std::uint32_t candidate,
    const std::function<void(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)>& callback) const {
  const PackingCandidate& c = candidates_.at(candidate);
  for (std::uint32_t r = 0; r < c.maxColorsLimits.size(); ++r) {
    const MaxColorsLimit& limit = c.maxColorsLimits[r];
    for (std::uint32_t g = 0; g < c.itemGroups.size(); ++g) {
      for (const std::uint32_t i : c.itemGroups[g]) {
        callback(g, r, static_cast<std::uint32_t>(limit.nbColors), static_cast<std::uint32_t>(limit.colorOfItem.at(i)));
      }
    }
  }
}

void PackingDetector::fillBinType(std::uint32_t candidate, std::uint32_t binType, PackingModel::BinType& out) const {
  const PackingCandidate& c = candidates_.at(candidate);
  const PackingBinTypeEntry& entry = c.binTypes.at(binType);
  const PackingBinType& t = entry.type;
  out.capacities = t.capacities;
  out.forbiddenItems = std::unordered_set<std::uint32_t>(t.forbiddenGroups.begin(), t.forbiddenGroups.end());
  out.maxColors = t.colorLimits;
  out.openingCost = c.noCostTerms ? 1.0 : t.openingCost;
  out.allocationCostOffset = t.itemCost;
  out.allocationCostFactor = t.allocationWeight;
  const std::size_t nbGroups = c.itemGroups.size();
  out.allocationCostBase.assign(nbGroups, 0.0);
  if (!t.allocationCosts.isEmpty()) {
    for (std::size_t g = 0; g < nbGroups; ++g) {
      double cost = 0.0;
      for (const std::uint32_t i : c.itemGroups[g]) {
        double x = t.allocationCosts.valueAt(i);
        if (!t.allocationFactors.isEmpty()) x *= t.allocationFactors.valueAt(i);
        cost += x;
      }
      out.allocationCostBase[g] = cost;
    }
  }
  // The model charges the cost per item once per group: with groups of
  // several items, the per-item cost is folded into the group's base so
  // that a group pays it once per item.
  bool multiItemGroup = false;
  for (const std::vector<std::uint32_t>& group : c.itemGroups) multiItemGroup = multiItemGroup || group.size() > 1;
  if (multiItemGroup && t.itemCost != 0.0) {
    for (std::size_t g = 0; g < nbGroups; ++g) {
      out.allocationCostBase[g] = out.allocationCostBase[g] * t.allocationWeight +
                                  t.itemCost * static_cast<double>(c.itemGroups[g].size());
    }
    out.allocationCostFactor = 1.0;
    out.allocationCostOffset = 0.0;
  }
  out.wasteCosts = t.wasteCosts;
  out.nbBins = static_cast<std::uint32_t>(entry.bins.size());
  out.binIds.clear();
  for (const PNode bin : entry.bins) out.binIds.push_back(bin.modelIndex());
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> PackingDetector::groupPrecedences(std::uint32_t candidate) const {
  const PackingCandidate& c = candidates_.at(candidate);
  const auto groupOf = [&c](std::uint32_t item) {
    const auto it = c.groupOfItem.find(item);
    if (it == c.groupOfItem.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (const auto& [later, earlier] : c.precedences) {
    const std::uint32_t a = groupOf(later);
    const std::uint32_t b = groupOf(earlier);
    if (a != b) pairs.emplace_back(a, b);
  }
  return pairs;
}

}  // namespace vorlan
