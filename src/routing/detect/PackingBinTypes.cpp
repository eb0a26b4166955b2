// Bin types: every bin of a candidate described by its capacity in each
// dimension of the export, the item groups it may not hold, its colour
// limits and its costs; bins with equal descriptions share one type. A bin
// whose waste is priced through a load table is filed once per admissible
// capacity level instead.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <unordered_map>
#include <vector>

#include "core/NumericHelpers.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/PackingDetector.h"

namespace vorlan {

namespace packing_bin_types_detail {

// The capacities of bin `bin` in the dimension order of the export.
std::vector<double> capacitiesOf(const PackingCandidate& c, PNode bin) {
  std::vector<double> out;
  for (const PackingCapacity& r : c.capacities) {
    const PackingCapacity::BinLimit* limit = r.bins.find(bin);
    out.push_back(limit != nullptr ? limit->capacity.value() : r.totalWeight + 1);
  }
  if (!c.maxCounts.empty()) {
    const std::int32_t* u = c.maxCounts.find(bin);
    out.push_back(u != nullptr ? static_cast<double>(*u) : static_cast<double>(c.nbItems));
  }
  if (c.unconstrainedItems.any()) out.push_back(static_cast<double>(c.unconstrainedItems.count()));
  for (const auto& [item, others] : c.conflicts) out.push_back(static_cast<double>(others.size()));
  for (const ItemClassLimit& l : c.itemClassLimits) {
    const std::int32_t* u = l.maxCount.find(bin);
    out.push_back(u != nullptr ? static_cast<double>(*u) : static_cast<double>(c.nbItems));
  }
  for (const AllDifferentColors& rule : c.allDifferentColors) {
    const bool holds = rule.bins.contains(bin);
    for (const std::int32_t color : rule.sharedColors(c.nbItems)) {
      out.push_back(holds ? 1.0 : static_cast<double>(rule.itemsOfColor.at(color).size()));
    }
  }
  return out;
}

// The groups holding an item forbidden in `bin`, increasing.
std::vector<std::uint32_t> forbiddenGroupsOf(const PackingCandidate& c, PNode bin) {
  const std::set<std::int32_t>* items = c.forbiddenItems.find(bin);
  if (items == nullptr) return {};
  std::set<std::uint32_t> groups;
  for (const std::int32_t i : *items) {
    if (i < 0) continue;
    const auto it = c.groupOfItem.find(static_cast<std::uint32_t>(i));
    if (it != c.groupOfItem.end()) groups.insert(it->second);
  }
  return {groups.begin(), groups.end()};
}

std::vector<std::uint32_t> colorLimitsOf(const PackingCandidate& c, PNode bin) {
  std::vector<std::uint32_t> out;
  for (const MaxColorsLimit& l : c.maxColorsLimits) {
    const std::int32_t* u = l.maxColors.find(bin);
    out.push_back(static_cast<std::uint32_t>(u != nullptr ? *u : l.nbColors));
  }
  return out;
}

bool equalTypes(const PackingBinType& a, const PackingBinType& b) { return a == b; }

// Bin types in the order they are first filed, each with its bins.
struct BinTypeFiling {
  std::vector<PackingBinTypeEntry> entries;
  std::unordered_map<PackingBinType, std::size_t, PackingBinTypeHash> position;

  void file(const PackingBinType& type, PNode bin) {
    const auto it = position.find(type);
    if (it != position.end()) {
      entries[it->second].bins.push_back(bin);
      return;
    }
    entries.push_back({type, {bin}});
    // A type holding a NaN equals nothing, not even itself: it stays alone.
    if (equalTypes(type, type)) position.emplace(type, entries.size() - 1);
  }
};

}  // namespace packing_bin_types_detail

void PackingDetector::findBinTypes() {
  for (PackingCandidate& c : candidates_) {
    packing_bin_types_detail::BinTypeFiling filing;
    const std::size_t nbCapacities = c.capacities.size();
    const PackingCostTerms* terms = c.costTerms.empty() ? nullptr : &c.costTerms.front().second;
    for (const PNode bin : c.bins) {
      BinType type;
      type.capacities = packing_bin_types_detail::capacitiesOf(c, bin);
      type.forbiddenGroups = packing_bin_types_detail::forbiddenGroupsOf(c, bin);
      type.colorLimits = packing_bin_types_detail::colorLimitsOf(c, bin);
      const std::vector<PackingLoadTableTerm>* loadTables = nullptr;
      if (terms != nullptr) {
        if (const PackingAllocationTerm* a = terms->allocationTerms.find(bin)) {
          type.allocationCosts = a->firstArray;
          type.allocationFactors = a->secondArray;
          type.allocationWeight = a->coefficient;
        }
        if (const PackingBinTerm* o = terms->openingTerms.find(bin)) type.openingCost = o->coefficient;
        if (const PackingBinTerm* k = terms->countTerms.find(bin)) type.itemCost = k->coefficient;
        if (const std::vector<PackingBinTerm>* w = terms->wasteTerms.find(bin)) {
          type.wasteCosts.assign(nbCapacities, 0.0);
          for (std::size_t j = 0; j < w->size() && j < nbCapacities; ++j) {
            if (!(*w)[j].term.isEmpty()) type.wasteCosts[j] = (*w)[j].coefficient;
          }
        }
        if (const std::vector<PackingLoadTableTerm>* t = terms->loadTableTerms.find(bin)) {
          // Priced through its load tables, the waste is the distance to the
          // level the bin is filed under: only those weights remain.
          type.wasteCosts.assign(nbCapacities, 0.0);
          for (std::size_t j = 0; j < t->size() && j < nbCapacities; ++j) {
            if (!(*t)[j].term.isEmpty()) type.wasteCosts[j] = (*t)[j].coefficient;
          }
          loadTables = t;
        }
      } else if (c.noCostTerms) {
        type.openingCost = 1;
      }
      if (loadTables == nullptr) {
        filing.file(type, bin);
      } else {
        expandLoadTableLevels(
            c, type, *loadTables, [&filing, bin](const BinType& t) { filing.file(t, bin); }, 0);
      }
    }
    c.binTypes = std::move(filing.entries);
  }
}

void PackingDetector::expandLoadTableLevels(const PackingCandidate& candidate, const BinType& type,
                                            const std::vector<PackingLoadTableTerm>& slots,
                                            const std::function<void(const BinType&)>& file, std::uint32_t first) {
  std::uint32_t k = first;
  while (k < slots.size() && (slots[k].term.isEmpty() || k >= type.capacities.size())) ++k;
  if (k >= slots.size()) {
    file(type);
    return;
  }
  const std::set<std::int32_t>* levels = candidate.wasteTables.find(slots[k].table);
  if (levels == nullptr) {
    // A table that was never accepted prices nothing here.
    BinType copy = type;
    if (k < copy.wasteCosts.size()) copy.wasteCosts[k] = 0;
    expandLoadTableLevels(candidate, copy, slots, file, k + 1);
    return;
  }
  const double capacity = type.capacities[k];
  for (const std::int32_t d : *levels) {
    const double level = static_cast<double>(d);
    BinType copy = type;
    const bool atCapacity = approxEqual(level, capacity, 1e-6);
    if (level <= capacity || atCapacity) {
      copy.capacities[k] = level;
      expandLoadTableLevels(candidate, copy, slots, file, k + 1);
      // A level at the capacity takes every load up to it.
      if (atCapacity || level == capacity) break;
      continue;
    }
    // Loads above the last level up to the capacity pay the distance to
    // this first level above it: the bin keeps its capacity, and its
    // opening pays the part of the waste beyond the capacity. Without this
    // type such loads would have no bin, and the model would ask more than
    // the user's.
    if (k < copy.wasteCosts.size()) copy.openingCost += copy.wasteCosts[k] * (level - capacity);
    expandLoadTableLevels(candidate, copy, slots, file, k + 1);
    break;
  }
}

}  // namespace vorlan
