// The packing candidate's value records: the item bit set, the shared
// colours of an all-different rule, bin-type equality and hash.
#include "routing/detect/PackingCandidate.h"

#include <bit>
#include <functional>

namespace vorlan {

// Backs the records that the packing passes fill and then compare. Item bits start set or clear,
// and passes clear those of constrained items, so what remains at the end decides whether an extra
// capacity dimension is exported. Shared colours yield further dimensions. The finished bin types
// are then looked up by hash and confirmed by equality, so both must cover the same fields.
ItemBitset::ItemBitset(std::uint32_t n, bool allSet) : words_((n + 31) / 32, 0u), nbBits_(n) {
  if (!allSet) return;
  for (std::uint32_t& w : words_) w = 0xFFFFFFFFu;
  // For n = 40 the second word keeps 8 bits, 0xFF. any() and count() scan whole words, so stray
  // high bits would count as items. When n is a multiple of 32, the mask would wrongly clear a
  // full last word, hence the test.
  if (n % 32 != 0) words_.back() = (1u << (n % 32)) - 1u;
}

bool ItemBitset::test(std::uint32_t i) const noexcept { return i < nbBits_ && (words_[i / 32] >> (i % 32) & 1u) != 0; }

void ItemBitset::set(std::uint32_t i) noexcept {
  if (i < nbBits_) words_[i / 32] |= 1u << (i % 32);
}

void ItemBitset::reset(std::uint32_t i) noexcept {
  if (i < nbBits_) words_[i / 32] &= ~(1u << (i % 32));
}

void ItemBitset::resetAll() noexcept {
  for (std::uint32_t& w : words_) w = 0;
}

bool ItemBitset::any() const noexcept {
  for (const std::uint32_t w : words_) {
    if (w != 0) return true;
  }
  return false;
}

std::uint32_t ItemBitset::count() const noexcept {
  std::uint32_t c = 0;
  for (const std::uint32_t w : words_) c += static_cast<std::uint32_t>(std::popcount(w));
  return c;
}

bool PackingCostTerms::empty() const noexcept {
  return allocationTerms.empty() && openingTerms.empty() && countTerms.empty() && wasteTerms.empty() &&
         loadTableTerms.empty();
}

std::vector<std::int32_t> AllDifferentColors::sharedColors(std::uint32_t nbItems) const {
  std::unordered_map<std::uint32_t, std::int32_t> colorOf;
  for (const auto& [color, items] : itemsOfColor) {
    if (items.size() < 2) continue;
    // emplace keeps the first colour stored for an item.
    for (const std::uint32_t i : items) colorOf.emplace(i, color);
  }
  std::vector<std::int32_t> colors;
  std::unordered_set<std::int32_t> seen;
  // Walking items by number makes the order independent of hash map iteration: colours 7, 5, 7, 5
  // on items 0 to 3 give {7, 5}. capacitiesOf relies on this to line up dimensions across bins.
  for (std::uint32_t i = 0; i < nbItems && seen.size() < colorOf.size(); ++i) {
    const auto it = colorOf.find(i);
    if (it != colorOf.end() && seen.insert(it->second).second) colors.push_back(it->second);
  }
  return colors;
}

// Vector lengths count too: empty wasteCosts differ from a vector of zeros.
bool operator==(const PackingBinType& a, const PackingBinType& b) noexcept {
  return a.capacities == b.capacities && a.forbiddenGroups == b.forbiddenGroups && a.colorLimits == b.colorLimits &&
         a.allocationCosts == b.allocationCosts && a.allocationFactors == b.allocationFactors &&
         a.allocationWeight == b.allocationWeight && a.openingCost == b.openingCost && a.itemCost == b.itemCost &&
         a.wasteCosts == b.wasteCosts;
}

namespace packing_candidate_detail {

void combine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

void combineDouble(std::size_t& seed, double x) { combine(seed, std::hash<double>{}(x)); }

void combineNode(std::size_t& seed, PNode n) {
  combine(seed, std::hash<const void*>{}(n.dag));
  combine(seed, n.index);
}

}  // namespace packing_candidate_detail

std::size_t PackingBinTypeHash::operator()(const PackingBinType& t) const noexcept {
  using namespace packing_candidate_detail;
  std::size_t seed = 0;
  for (const double c : t.capacities) combineDouble(seed, c);
  // Lengths are not mixed in, so groups {1} with limits {2} hash like groups {1, 2} with no
  // limits; equality separates them.
  for (const std::uint32_t g : t.forbiddenGroups) combine(seed, g);
  for (const std::uint32_t l : t.colorLimits) combine(seed, l);
  combineNode(seed, t.allocationCosts);
  combineNode(seed, t.allocationFactors);
  combineDouble(seed, t.allocationWeight);
  combineDouble(seed, t.openingCost);
  combineDouble(seed, t.itemCost);
  for (const double w : t.wasteCosts) combineDouble(seed, w);
  return seed;
}

PackingCandidate::PackingCandidate(std::uint32_t n) : nbItems(n), unconstrainedItems(n, true) {}

}  // namespace vorlan
