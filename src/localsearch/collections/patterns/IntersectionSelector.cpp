/*
 * Chooses, from the tentative solution, a bounded intersection for a set move to work on and the
 * values to add to it. chooseIntersection drives the move structure's picker; recordsOf maps each
 * set it yields to its records, which growableIntersection or pickAmong then filter. Sizes and
 * deficits are not cached: currentSize tests the possible values against the collections on each
 * call, so the answers follow the solution as it changes. chooseNewValues then samples a chosen
 * record for values that some collection still lacks.
 */
#include "localsearch/collections/patterns/IntersectionSelector.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/patterns/IntersectionFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "model/NodeKinds.h"

namespace vorlan {

// The span points into the holder's own table, so it is usable only while the holder lives and
// that table is unchanged.
std::span<const IntersectionFixedFields* const> IntersectionSelector::recordsOf(NodeIndex collection) const {
  if (intersections_ == nullptr) return {};
  const std::uint32_t position = structure_->fixedFields().positionOf(collection);
  if (position >= intersections_->intersectionsPerCollection.size()) return {};
  return intersections_->intersectionsOf(position);
}

// With no collections the loop never runs and the answer is true; currentValues, currentSize and
// chooseNewValues therefore test for an empty record first.
bool IntersectionSelector::inAllCollections(const IntersectionFixedFields& record, std::uint32_t value) const {
  for (const NodeIndex c : record.collections) {
    if (!structure_->holds(c, value)) return false;
  }
  return true;
}

bool IntersectionSelector::isPossible(const IntersectionFixedFields& record, std::uint32_t value) noexcept {
  return std::binary_search(record.possibleValues.begin(), record.possibleValues.end(),
                            static_cast<std::int64_t>(value));
}

bool IntersectionSelector::hasList(const IntersectionFixedFields& record) {
  return std::any_of(record.collections.begin(), record.collections.end(),
                     [&](NodeIndex c) { return record.kernel->isList(c); });
}

// For each family a collection belongs to, looks for a partition or disjoint parent, then for a
// second collection of the record among that family's children. The comparison with c keeps a
// collection from being paired with itself.
bool IntersectionSelector::sharesExclusiveFamily(const IntersectionFixedFields& record) const {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const KernelDag& kernel = fields.kernel();
  for (const NodeIndex c : record.collections) {
    for (const CollectionMembership& m : fields.familyMemberships(fields.positionOf(c))) {
      bool exclusive = false;
      for (const NodeIndex parent : kernel.parentsOf(m.node)) {
        exclusive = exclusive || kernel.kind[parent] == kind::kPartition || kernel.kind[parent] == kind::kDisjoint;
      }
      if (!exclusive) continue;
      const std::span<const NodeIndex> children = kernel.childrenOf(m.node);
      for (const NodeIndex other : record.collections) {
        if (other != c && std::find(children.begin(), children.end(), other) != children.end()) return true;
      }
    }
  }
  return false;
}

std::uint32_t IntersectionSelector::countSetOnly(const IntersectionsFixedFields* intersections) {
  if (intersections == nullptr) return 0;
  std::uint32_t count = 0;
  for (const auto& record : intersections->intersections) count += hasList(*record) ? 0 : 1;
  return count;
}

std::vector<std::uint32_t> IntersectionSelector::currentValues(const IntersectionFixedFields& record) const {
  std::vector<std::uint32_t> out;
  if (record.collections.empty()) return out;
  for (const std::int64_t v : record.possibleValues) {
    if (inAllCollections(record, static_cast<std::uint32_t>(v))) out.push_back(static_cast<std::uint32_t>(v));
  }
  return out;
}

std::uint64_t IntersectionSelector::currentSize(const IntersectionFixedFields& record) const {
  if (record.collections.empty()) return 0;
  std::uint64_t size = 0;
  for (const std::int64_t v : record.possibleValues) size += inAllCollections(record, static_cast<std::uint32_t>(v));
  return size;
}

bool IntersectionSelector::isUnderRequirement(const IntersectionFixedFields& record) const {
  const double required = record.bounds[1];
  return required >= record.bounds[0] && required > static_cast<double>(currentSize(record));
}

// With bounds 1 and 4 and two values in common, the deficit is 4 - 2 = 2; with five in common it
// is 0, so the unsigned result cannot wrap.
std::uint64_t IntersectionSelector::deficit(const IntersectionFixedFields& record) const {
  const double required = record.bounds[1];
  if (!(required >= record.bounds[0])) return 0;
  const double size = static_cast<double>(currentSize(record));
  // The cap at the largest 32-bit value keeps an infinite upper bound from reaching the integer
  // conversion.
  const double wanted = std::min(std::trunc(required), static_cast<double>(std::numeric_limits<std::uint32_t>::max()));
  return wanted > size ? static_cast<std::uint64_t>(wanted - size) : 0;
}

const IntersectionFixedFields* IntersectionSelector::growableIntersection(NodeIndex collection) {
  const std::span<const IntersectionFixedFields* const> records = recordsOf(collection);
  const auto n = static_cast<std::uint32_t>(records.size());
  if (n == 0) return nullptr;
  // A lone record needs no random draw. With three records and a start of 2 the visiting order is
  // 2, 0, 1, so each is tried at most once.
  const std::uint32_t start = n == 1 ? 0 : structure_->random().below(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const IntersectionFixedFields* r = records[(start + i) % n];
    if (isUnderRequirement(*r)) return r;
  }
  return nullptr;
}

const IntersectionFixedFields* IntersectionSelector::pickAmong(
    std::span<const IntersectionFixedFields* const> records, int mode) {
  const auto n = static_cast<std::uint32_t>(records.size());
  if (n == 0) return nullptr;
  switch (mode) {
    case 0: {
      const std::uint32_t start = n == 1 ? 0 : structure_->random().below(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        const IntersectionFixedFields* r = records[(start + i) % n];
        if (currentSize(*r) > 0) return r;
      }
      return nullptr;
    }
    case 2:
    case 3: {
      const IntersectionFixedFields* best = nullptr;
      std::uint64_t bestSize = 0;
      for (const IntersectionFixedFields* r : records) {
        const std::uint64_t size = currentSize(*r);
        if (size == 0) continue;
        // Strict comparisons leave ties with the earlier record: for sizes 4, 2, 2, mode 2 returns
        // the second record and mode 3 the first.
        if (best == nullptr || (mode == 2 ? size < bestSize : size > bestSize)) {
          best = r;
          bestSize = size;
        }
      }
      return best;
    }
    default:
      return records[0];
  }
}

const IntersectionFixedFields* IntersectionSelector::chooseIntersection(int mode, std::uint32_t targetingRate) {
  if (intersections_ == nullptr || intersections_->intersections.empty()) return nullptr;
  CollectionCandidatePicker& picker = structure_->picker();
  picker.reset();
  // At a rate of 30, draws 0 to 29 out of 0 to 99 set the flag; a rate of 100 or more sets it
  // every time. At rate 0 no number is drawn and the flag stays as reset left it.
  if (targetingRate > 0) picker.targeted = structure_->random().below(100) < targetingRate;
  std::uint32_t failures = 0;
  while (failures < kMaxAttempts) {
    // Running out of sets ends the search at once; only a set without a suitable record counts as
    // a failure.
    const bool picked = mode == 1 ? picker.pickForSlot(picker.currentSetSlot()) : picker.hasCandidate();
    if (!picked) return nullptr;
    const NodeIndex c = picker.picked.back();
    const IntersectionFixedFields* found = mode == 1 ? growableIntersection(c) : pickAmong(recordsOf(c), mode);
    if (found != nullptr) return found;
    ++failures;
  }
  return nullptr;
}

bool IntersectionSelector::chooseNewValues(const IntersectionFixedFields& record, std::uint32_t k,
                                           std::vector<std::uint32_t>& out) {
  out.clear();
  if (record.collections.empty()) return false;
  const auto candidates = static_cast<std::uint32_t>(record.possibleValues.size());
  // Repeats and values already common to all collections use up draws too, so k = 3 allows at most
  // 300 draws and the loop ends even when fewer than k new values exist. On false, out may hold a
  // partial choice.
  const std::uint64_t draws = std::uint64_t{kMaxAttempts} * k;
  for (std::uint64_t d = 0; d < draws && out.size() < k; ++d) {
    if (candidates == 0) return false;
    const auto v = static_cast<std::uint32_t>(
        record.possibleValues[candidates == 1 ? 0 : structure_->random().below(candidates)]);
    if (std::find(out.begin(), out.end(), v) != out.end()) continue;
    if (!inAllCollections(record, v)) out.push_back(v);
  }
  return out.size() == k;
}

}  // namespace vorlan
