// The packing detector's record of one bin-packing structure found in the
// presolve graph, and the records its passes fill.
//
// A structure is a family of set decisions (the bins) sharing out the items
// 0 to nbItems - 1, tied by a partition (every item in one bin) or a
// disjoint constraint (an item may stay out). The passes of PackingDetector
// add what restricts the bins (capacities, cardinalities, precedences,
// exclusions, conflicts, colour and class limits), how the items group, how
// the objective prices the bins and the bin types. A candidate is a plain
// value: copies and moves carry every field.
//
// Maps and sets keyed by nodes iterate in insertion order (NodeOrderedMap):
// that order fixes the order of capacity dimensions and of cost entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "routing/detect/NodeOrderedMap.h"

namespace vorlan {

// A fixed-size bit set over the items: 32-bit words, bits at or above the
// size always zero.
class ItemBitset {
public:
  ItemBitset() = default;
  // n bits, all set when `allSet`.
  explicit ItemBitset(std::uint32_t n, bool allSet = false);

  std::uint32_t size() const noexcept { return nbBits_; }
  const std::vector<std::uint32_t>& words() const noexcept { return words_; }
  // Out-of-range bits read as clear and are ignored when written.
  bool test(std::uint32_t i) const noexcept;
  void set(std::uint32_t i) noexcept;
  void reset(std::uint32_t i) noexcept;
  void resetAll() noexcept;
  bool any() const noexcept;
  std::uint32_t count() const noexcept;

private:
  std::vector<std::uint32_t> words_;
  std::uint32_t nbBits_ = 0;
};

// One capacity dimension: the load of a bin, item i weighing value i of
// `weights`, is at most the bin's capacity constant.
struct PackingCapacity {
  struct BinLimit {
    PNode capacity;  // the constant node
    PNode load;      // the fun_sum node
  };
  PNode weights;                    // the const_array node
  NodeOrderedMap<BinLimit> bins;    // only the bins that carry such a constraint
  double totalWeight = 0.0;         // the weights of all items added up
};

// The cost terms of one sum node (usually an objective) that price the
// bins of a candidate, one map per kind of term, each keyed by bin. A term
// is the operand of the sum that carries the cost; `coefficient` is its
// weight in the chosen objective (written by the objective choice).
struct PackingAllocationTerm {
  PNode term;
  PNode firstArray;   // per-item cost
  PNode secondArray;  // per-item factor, null for a single array
  PNode bin;
  double coefficient = 0.0;
};
struct PackingBinTerm {
  PNode term;
  PNode bin;
  double coefficient = 0.0;
};
struct PackingLoadTableTerm {
  PNode bin;
  PNode load;
  PNode table;
  PNode term;
  double coefficient = 0.0;
};
struct PackingCostTerms {
  NodeOrderedMap<PackingAllocationTerm> allocationTerms;
  NodeOrderedMap<PackingBinTerm> openingTerms;   // used indicators
  NodeOrderedMap<PackingBinTerm> countTerms;     // count(bin), coefficient per item
  // One slot per capacity dimension of the candidate; an empty slot has a
  // null term.
  NodeOrderedMap<std::vector<PackingBinTerm>> wasteTerms;
  NodeOrderedMap<std::vector<PackingLoadTableTerm>> loadTableTerms;

  // Every map is empty.
  bool empty() const noexcept;
};

// At most maxCount[bin] items of the constant class `items` in each bin.
struct ItemClassLimit {
  std::unordered_set<std::uint32_t> items;
  NodeOrderedMap<std::int32_t> maxCount;  // every bin of the candidate
};

// At most maxColors[bin] distinct colours in a bin; bins without an entry
// have no limit.
struct MaxColorsLimit {
  std::vector<std::int32_t> colorOfItem;  // colours numbered by first occurrence
  std::int32_t nbColors = 0;
  NodeOrderedMap<std::int32_t> maxColors;
};

// The items of each bin of `bins` have pairwise different colours.
struct AllDifferentColors {
  std::unordered_map<std::int32_t, std::unordered_set<std::uint32_t>> itemsOfColor;  // colour value -> items
  NodeOrderedSet bins;

  // The colour values carried by at least two items, in the order of their
  // first appearance among the items 0 to nbItems - 1.
  std::vector<std::int32_t> sharedColors(std::uint32_t nbItems) const;
};

// The description of one kind of bin: capacities in every dimension
// (dimension order of the export), limits and costs. Compared field by
// field (doubles with ==, so a NaN never equals anything).
struct PackingBinType {
  std::vector<double> capacities;
  std::vector<std::uint32_t> forbiddenGroups;  // increasing
  std::vector<std::uint32_t> colorLimits;      // one per MaxColorsLimit
  PNode allocationCosts;                       // const_array, null when none
  PNode allocationFactors;                     // const_array, null for one array
  double allocationWeight = 0.0;
  double openingCost = 0.0;
  double itemCost = 0.0;
  std::vector<double> wasteCosts;  // one per capacity record, or empty

  friend bool operator==(const PackingBinType& a, const PackingBinType& b) noexcept;
};

struct PackingBinTypeHash {
  std::size_t operator()(const PackingBinType& t) const noexcept;
};

// A bin type with its bins, in bin order.
struct PackingBinTypeEntry {
  PackingBinType type;
  std::vector<PNode> bins;
};

// Bins written with one integer decision per item, where[i] the value of
// item i's bin: the bins are nodes of the detector's own, so the packing
// model's bin ids and the items' decisions are kept here. Empty for bins
// written as sets.
struct PackingIntegerAssignment {
  // Bin ids start here, above every expression index of a model.
  static constexpr std::uint32_t kFirstBinId = 0x80000000u;

  std::vector<std::int64_t> binValues;         // per bin position, the value it stands for
  std::vector<std::uint32_t> binIds;           // per bin position, the id of the bin in the model
  std::vector<std::uint32_t> itemExpressions;  // per item, the model expression of its decision

  bool empty() const noexcept { return binValues.empty(); }
};

struct PackingCandidate {
  static constexpr std::uint32_t kNoObjective = std::numeric_limits<std::uint32_t>::max();

  PackingCandidate() = default;
  // A candidate for n items: every item unconstrained, everything else
  // empty or zero.
  explicit PackingCandidate(std::uint32_t n);

  PNode family;                          // the collection_family of the bins
  std::uint32_t optionalItems = 0;       // 1 from disjoint, 0 from partition
  NodeOrderedSet bins;                   // in operand order of `family`
  std::uint32_t nbItems = 0;
  std::vector<PackingCapacity> capacities;
  // (later, earlier): the bin position of `later` is never smaller than
  // that of `earlier`.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> precedences;
  std::vector<std::uint32_t> binExpressions;  // model expression index per bin position
  // Items no recognised capacity, cardinality, conflict or item-class
  // constraint involves.
  ItemBitset unconstrainedItems;
  NodeOrderedMap<std::int32_t> maxCounts;                // smallest bound on count(bin)
  NodeOrderedMap<std::set<std::int32_t>> forbiddenItems;  // items a bin may not hold
  std::map<std::uint32_t, std::unordered_set<std::uint32_t>> conflicts;  // symmetric
  std::vector<ItemClassLimit> itemClassLimits;
  std::vector<MaxColorsLimit> maxColorsLimits;
  std::vector<AllDifferentColors> allDifferentColors;
  std::vector<std::vector<std::uint32_t>> itemGroups;  // each in increasing item order
  PNode usedBins;                  // the node counting used bins, null when none
  bool minimizesUsedBins = false;  // usedBins is the first objective, minimized
  bool noCostTerms = false;        // the cost is the number of used bins
  NodeOrderedMap<std::set<std::int32_t>> wasteTables;  // accepted load table -> breakpoints
  NodeOrderedMap<PackingCostTerms> costTerms;          // sum node -> its terms
  std::vector<PackingBinTypeEntry> binTypes;
  std::unordered_map<std::uint32_t, std::uint32_t> groupOfItem;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> itemsOfGroup;
  std::uint32_t objectivePosition = 0;  // kNoObjective when it serves none
  PackingIntegerAssignment assignment;  // empty for bins written as sets
};

}  // namespace vorlan
