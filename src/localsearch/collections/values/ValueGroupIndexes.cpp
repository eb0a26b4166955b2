/*
 * Turns value groups and excluded pairs into tables indexed by value, and spreads the fixings held
 * in CollectionVarFixedFields along both. buildGroupIndexes stores pointers to the caller's
 * groups, so these must neither move nor die while lookups are in use. buildIncompatibilities
 * files a pair under both of its values, and canInsertAll reads that table. Both build methods
 * read and write the same fixed fields: with the groups built first, a value made required through
 * its group also rules out its exclusion partners.
 */
#include "localsearch/collections/values/ValueGroupIndexes.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/collections/CollectionData.h"

namespace vorlan {

// Groups on positions {0, 2} and then {2} leave the first at 0, null at 1 and the second at 2. A
// group without positions then replaces all three, and later calls change nothing.
void ValueGroupEntry::add(const ValueGroup& group) {
  if (shared != nullptr) return;
  if (group.collections.empty()) {
    shared = &group;
    perCollection.clear();
    return;
  }
  for (const std::uint32_t p : group.collections) {
    if (perCollection.size() <= p) perCollection.resize(std::size_t{p} + 1, nullptr);
    perCollection[p] = &group;
  }
}

// Same rules as for ValueGroup, kept in separate fields and indexed by family. Since
// familyPerCollection is emptied once a shared group is set, a reader has to test familyShared
// first.
void ValueGroupEntry::add(const FamilyValueGroup& group) {
  if (familyShared != nullptr) return;
  if (group.families.empty()) {
    familyShared = &group;
    familyPerCollection.clear();
    return;
  }
  for (const std::uint32_t f : group.families) {
    if (familyPerCollection.size() <= f) familyPerCollection.resize(std::size_t{f} + 1, nullptr);
    familyPerCollection[f] = &group;
  }
}

// Position -1 yields the shared group or null, even when groups exist on single positions. The
// vector reaches just to the largest position added, so a position past its end means no group.
const ValueGroup* ValueGroupEntry::at(std::int64_t position) const noexcept {
  if (shared != nullptr || position < 0) return shared;
  return static_cast<std::uint64_t>(position) < perCollection.size() ? perCollection[static_cast<std::size_t>(position)]
                                                                     : nullptr;
}

const ValueGroup* ValueGroupIndexes::lookUp(const std::vector<ValueGroupEntry>& table, std::int64_t value,
                                            std::int64_t position) noexcept {
  // The tables end at the largest value found in a group; a value beyond that, or a negative one,
  // simply has no group.
  if (value < 0 || static_cast<std::uint64_t>(value) >= table.size()) return nullptr;
  return table[static_cast<std::size_t>(value)].at(position);
}

const ValueGroup* ValueGroupIndexes::groupOf(std::int64_t value, std::int64_t position) const noexcept {
  return lookUp(groupsByValue_, value, position);
}

const ValueGroup* ValueGroupIndexes::orderedGroupOf(std::int64_t value, std::int64_t position) const noexcept {
  return lookUp(orderedGroupsByValue_, value, position);
}

const ValueGroup* ValueGroupIndexes::unorderedGroupOf(std::int64_t value, std::int64_t position) const noexcept {
  return lookUp(unorderedGroupsByValue_, value, position);
}

// A group on every collection has been counted at each position, so it needs no test of its own. A
// position past the counters answers false.
bool ValueGroupIndexes::inGroup(std::uint32_t position) const noexcept {
  return (position < orderedPerCollection_.size() && orderedPerCollection_[position] != 0) ||
         (position < unorderedPerCollection_.size() && unorderedPerCollection_[position] != 0);
}

void ValueGroupIndexes::buildGroupIndexes(std::vector<ValueGroup>& groups,
                                          const std::vector<FamilyValueGroup>& familyGroups,
                                          CollectionVarFixedFields& fields, std::uint32_t familyCount) {
  const std::uint32_t collectionCount = fields.nbCollections();
  std::size_t entries = 0;
  for (const ValueGroup& g : groups) {
    for (const std::uint32_t v : g.values) entries = std::max(entries, std::size_t{v} + 1);
  }
  groupsByValue_.assign(entries, {});
  orderedGroupsByValue_.assign(entries, {});
  unorderedGroupsByValue_.assign(entries, {});
  for (const ValueGroup& g : groups) {
    for (const std::uint32_t v : g.values) {
      // The entry keeps the address of the group, not a copy, so values absorbed further down
      // become visible through it.
      groupsByValue_[v].add(g);
      (g.ordered ? orderedGroupsByValue_ : unorderedGroupsByValue_)[v].add(g);
    }
  }

  orderedGroupCount_ = 0;
  unorderedGroupCount_ = 0;
  orderedPerCollection_.assign(collectionCount, 0);
  unorderedPerCollection_.assign(collectionCount, 0);
  for (const ValueGroup& g : groups) {
    (g.ordered ? orderedGroupCount_ : unorderedGroupCount_) += 1;
    std::vector<std::int32_t>& perCollection = g.ordered ? orderedPerCollection_ : unorderedPerCollection_;
    if (g.collections.empty()) {
      for (std::int32_t& n : perCollection) ++n;
    } else {
      for (const std::uint32_t p : g.collections) {
        // Positions beyond the number of collections are left out of the counts.
        if (p < perCollection.size()) ++perCollection[p];
      }
    }
  }

  // An unordered group takes in the ordered groups of its values; the
  // indexes keep what they had.
  if (orderedGroupCount_ != 0 && unorderedGroupCount_ != 0) {
    // With unordered {3, 7} and ordered {7, 9} on every collection, the unordered group becomes
    // {3, 7, 9}. unorderedGroupOf(3) then returns all three values, while unorderedGroupOf(9)
    // stays null because the tables are not filled again.
    for (ValueGroup& g : groups) {
      if (g.ordered) continue;
      // For a group on every collection, -1 limits the search to ordered groups that also apply
      // everywhere.
      const std::int64_t c = g.collections.empty() ? -1 : std::int64_t{g.collections.front()};
      // Repeats until a pass adds nothing. The inner loop goes by index because push_back may
      // reallocate g.values, and it also reaches values added during the pass. No value is added
      // twice, so the loop ends.
      for (std::size_t before = 0; before != g.values.size();) {
        before = g.values.size();
        for (std::size_t i = 0; i < g.values.size(); ++i) {
          const ValueGroup* o = orderedGroupOf(g.values[i], c);
          if (o == nullptr) continue;
          for (const std::uint32_t w : o->values) {
            if (std::find(g.values.begin(), g.values.end(), w) == g.values.end()) g.values.push_back(w);
          }
        }
      }
    }
  }

  // A fixed value fixes the other values of its group the same way.
  for (std::uint32_t p = 0; p < collectionCount; ++p) {
    const NodeIndex collection = fields.collectionAt(p);
    const std::span<const CollectionVarFixedFields::FixedValueEntry> row = fields.fixedValueEntries(collection);
    // The copy keeps the iteration independent of the fixings written below, which are therefore
    // not spread further themselves.
    const std::vector<CollectionVarFixedFields::FixedValueEntry> snapshot(row.begin(), row.end());
    const std::uint32_t n = fields.valueCount(collection);
    for (const CollectionVarFixedFields::FixedValueEntry& e : snapshot) {
      const ValueGroup* g = groupOf(e.value, p);
      if (g == nullptr) continue;
      for (const std::uint32_t w : g->values) {
        // Required spreads as required and excluded as excluded. This runs after the absorption,
        // so in the example above fixing 3 also fixes 9. Values outside the collection's domain
        // are skipped.
        if (w != e.value && w < n) fields.fixValue(collection, w, e.required);
      }
    }
  }

  std::size_t familyEntries = 0;
  for (const FamilyValueGroup& g : familyGroups) {
    for (const std::uint32_t v : g.values) familyEntries = std::max(familyEntries, std::size_t{v} + 1);
  }
  familyGroupsByValue_.assign(familyEntries, {});
  for (const FamilyValueGroup& g : familyGroups) {
    for (const std::uint32_t v : g.values) familyGroupsByValue_[v].add(g);
  }
  familyGroupCount_ = static_cast<std::int32_t>(familyGroups.size());
  familyPerFamily_.assign(familyCount, 0);
  for (const FamilyValueGroup& g : familyGroups) {
    if (g.families.empty()) {
      for (std::int32_t& n : familyPerFamily_) ++n;
    } else {
      for (const std::uint32_t f : g.families) {
        if (f < familyPerFamily_.size()) ++familyPerFamily_[f];
      }
    }
  }
}

void ValueGroupIndexes::buildIncompatibilities(std::vector<ValueExclusion> pairs, CollectionVarFixedFields& fields) {
  const std::uint32_t collectionCount = fields.nbCollections();
  // A pair that names no value of a collection, or no collection, names
  // nothing that could be held.
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(),
                             [&](const ValueExclusion& e) {
                               // Undefined values (INT64_MIN) fall out here. A scope equal to
                               // collectionCount stays, since it stands for every collection.
                               return e.lo < 0 || e.hi < 0 || e.lo >= (std::int64_t{1} << 32) ||
                                      e.hi >= (std::int64_t{1} << 32) || e.scope > collectionCount;
                             }),
              pairs.end());
  std::sort(pairs.begin(), pairs.end(), [](const ValueExclusion& a, const ValueExclusion& b) {
    if (a.lo != b.lo) return a.lo < b.lo;
    if (a.hi != b.hi) return a.hi < b.hi;
    return a.scope < b.scope;
  });
  incompatiblePairs_ = std::move(pairs);
  allIncompatibilitiesGlobal_ = true;
  // Without pairs m stays -1 and the table is empty. With the single pair (3, 7) it has 8 records,
  // of which six have no partners.
  std::int64_t m = -1;
  for (const ValueExclusion& e : incompatiblePairs_) m = std::max({m, e.lo, e.hi});
  incompatibilities_.assign(static_cast<std::size_t>(m + 1), {});
  for (std::size_t v = 0; v < incompatibilities_.size(); ++v) {
    incompatibilities_[v].value = static_cast<std::int64_t>(v);
    incompatibilities_[v].perCollection.assign(collectionCount, {});
  }
  globalPairCount_ = 0;
  localPairCount_ = 0;
  const auto append = [&](std::int64_t to, std::int64_t partner, std::uint32_t scope) {
    ValueIncompatibility& record = incompatibilities_[static_cast<std::size_t>(to)];
    if (scope == collectionCount) {
      record.anywhere.push_back(partner);
    } else {
      record.perCollection[scope].push_back(partner);
      record.onlyGlobal = false;
    }
  };
  // Filing the pair under both values lets a lookup start from either one.
  for (const ValueExclusion& e : incompatiblePairs_) {
    append(e.lo, e.hi, e.scope);
    append(e.hi, e.lo, e.scope);
    (e.scope == collectionCount ? globalPairCount_ : localPairCount_) += 1;
  }
  if (m > 0) {
    // A local pair clears onlyGlobal on both of its values, so for two different values the
    // smaller one already shows it and the scan can stop before m.
    for (std::int64_t v = 0; v < m; ++v) {
      if (!incompatibilities_[static_cast<std::size_t>(v)].onlyGlobal) allIncompatibilitiesGlobal_ = false;
    }
  }
  // A required value excludes its partners from the collection.
  for (std::uint32_t p = 0; p < collectionCount; ++p) {
    const NodeIndex collection = fields.collectionAt(p);
    const std::span<const CollectionVarFixedFields::FixedValueEntry> row = fields.fixedValueEntries(collection);
    const std::vector<CollectionVarFixedFields::FixedValueEntry> snapshot(row.begin(), row.end());
    const std::uint32_t n = fields.valueCount(collection);
    for (const CollectionVarFixedFields::FixedValueEntry& e : snapshot) {
      // An excluded value says nothing about its partners, and a value past the table has none.
      if (!e.required || e.value >= incompatibilities_.size()) continue;
      const ValueIncompatibility& record = incompatibilities_[e.value];
      for (const auto* partners : {&record.perCollection[p], &record.anywhere}) {
        for (const std::int64_t w : *partners) {
          if (w >= 0 && w < std::int64_t{n}) fields.fixValue(collection, static_cast<std::uint32_t>(w), false);
        }
      }
    }
  }
}

// Compares the listed values with the held ones, not with each other: for the pair (3, 7), the
// list {3, 7} passes when neither is held.
bool ValueGroupIndexes::canInsertAll(std::span<const std::uint32_t> values, std::uint32_t position,
                                     bool noValueExcluded, const std::function<bool(std::int64_t)>& holds) const {
  if (!noValueExcluded) return false;
  if (incompatiblePairs_.empty()) return true;
  for (const std::uint32_t v : values) {
    // No partner is recorded for a value past the table, so it cannot conflict.
    if (v >= incompatibilities_.size()) continue;
    const ValueIncompatibility& record = incompatibilities_[v];
    if (position < record.perCollection.size()) {
      for (const std::int64_t w : record.perCollection[position]) {
        if (holds(w)) return false;
      }
    }
    for (const std::int64_t w : record.anywhere) {
      if (holds(w)) return false;
    }
  }
  return true;
}

bool ValueGroupIndexes::canInsertAll(std::span<const std::uint32_t> values, std::uint32_t position,
                                     bool noValueExcluded, const CollectionData<double>& content) const {
  return canInsertAll(values, position, noValueExcluded, [&content](std::int64_t w) { return content.containsValue(w); });
}

}  // namespace vorlan
