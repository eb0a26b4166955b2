// Per-value indexes over the detected value groups and value exclusions,
// which the set and list moves query in constant time, and the fixed values
// derived from them: the other values of a group inherit a value's fixing
// in a collection, and the partners of a required value are excluded.
//
// Positions are collection positions (the index of a decision in the kernel
// model's category of list and set decisions); a family group's positions
// are family indices. Collection -1 in a lookup means no collection.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/collections/CollectionData.h"

namespace vorlan {


class CollectionVarFixedFields;

// A group of values over collection families.
struct FamilyValueGroup {
  std::vector<std::uint32_t> values;
  std::vector<std::uint32_t> families;  // family indices; empty: every family
};

// A pair of values that may not share a collection: on one collection
// position, or on every collection when scope is the number of collection
// decisions.
struct ValueExclusion {
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  std::uint32_t scope = 0;
  friend bool operator==(const ValueExclusion&, const ValueExclusion&) = default;
};

// The groups of one value: one that applies to every collection, or one
// per position (a later group overwriting an earlier one); the first group
// on every collection wins and clears the positions.
struct ValueGroupEntry {
  const ValueGroup* shared = nullptr;
  std::vector<const ValueGroup*> perCollection;
  const FamilyValueGroup* familyShared = nullptr;
  std::vector<const FamilyValueGroup*> familyPerCollection;

  void add(const ValueGroup& group);
  void add(const FamilyValueGroup& group);
  // The shared group, else (for a position other than -1) the position's.
  const ValueGroup* at(std::int64_t position) const noexcept;
};

struct ValueIncompatibility {
  std::int64_t value = 0;
  std::vector<std::int64_t> anywhere;  // incompatible in every collection
  bool onlyGlobal = true;
  std::vector<std::vector<std::int64_t>> perCollection;  // by position
};

class ValueGroupIndexes {
public:
  // Indexes the groups (which must stay where they are), counts them,
  // lets unordered groups absorb the ordered groups of their values (when
  // both kinds exist) and spreads the fixed values of `fields` through the
  // groups; then indexes the family groups.
  void buildGroupIndexes(std::vector<ValueGroup>& groups, const std::vector<FamilyValueGroup>& familyGroups,
                         CollectionVarFixedFields& fields, std::uint32_t familyCount);
  // Indexes the exclusions (sorted here) over `collectionCount` positions,
  // then excludes the partners of every required value.
  void buildIncompatibilities(std::vector<ValueExclusion> pairs, CollectionVarFixedFields& fields);

  // The group of the value in the collection position (-1: none), of any
  // kind, ordered, or unordered; null when none.
  const ValueGroup* groupOf(std::int64_t value, std::int64_t position) const noexcept;
  const ValueGroup* orderedGroupOf(std::int64_t value, std::int64_t position) const noexcept;
  const ValueGroup* unorderedGroupOf(std::int64_t value, std::int64_t position) const noexcept;
  // Some group applies to the position.
  bool inGroup(std::uint32_t position) const noexcept;
  // Whether every listed value may enter the collection at `position`
  // given its content: false when some value is excluded there
  // (noValueExcluded false) or when a listed value's partner is held.
  bool canInsertAll(std::span<const std::uint32_t> values, std::uint32_t position, bool noValueExcluded,
                    const std::function<bool(std::int64_t)>& holds) const;
  bool canInsertAll(std::span<const std::uint32_t> values, std::uint32_t position, bool noValueExcluded,
                    const CollectionData<double>& content) const;

  std::int32_t orderedGroupCount() const noexcept { return orderedGroupCount_; }
  std::int32_t unorderedGroupCount() const noexcept { return unorderedGroupCount_; }
  std::int32_t familyGroupCount() const noexcept { return familyGroupCount_; }
  std::span<const std::int32_t> orderedGroupsPerCollection() const noexcept { return orderedPerCollection_; }
  std::span<const std::int32_t> unorderedGroupsPerCollection() const noexcept { return unorderedPerCollection_; }
  std::span<const std::int32_t> familyGroupsPerFamily() const noexcept { return familyPerFamily_; }
  const std::vector<ValueGroupEntry>& familyGroupsByValue() const noexcept { return familyGroupsByValue_; }

  const std::vector<ValueExclusion>& incompatiblePairs() const noexcept { return incompatiblePairs_; }
  const std::vector<ValueIncompatibility>& incompatibilities() const noexcept { return incompatibilities_; }
  std::int32_t globalPairCount() const noexcept { return globalPairCount_; }
  std::int32_t localPairCount() const noexcept { return localPairCount_; }
  bool allIncompatibilitiesGlobal() const noexcept { return allIncompatibilitiesGlobal_; }

private:
  static const ValueGroup* lookUp(const std::vector<ValueGroupEntry>& table, std::int64_t value,
                                  std::int64_t position) noexcept;

  std::vector<ValueGroupEntry> groupsByValue_;
  std::vector<ValueGroupEntry> orderedGroupsByValue_;
  std::vector<ValueGroupEntry> unorderedGroupsByValue_;
  std::vector<ValueGroupEntry> familyGroupsByValue_;
  std::int32_t orderedGroupCount_ = 0;
  std::int32_t unorderedGroupCount_ = 0;
  std::int32_t familyGroupCount_ = 0;
  std::vector<std::int32_t> orderedPerCollection_;
  std::vector<std::int32_t> unorderedPerCollection_;
  std::vector<std::int32_t> familyPerFamily_;

  std::vector<ValueExclusion> incompatiblePairs_;
  std::vector<ValueIncompatibility> incompatibilities_;
  std::int32_t globalPairCount_ = 0;
  std::int32_t localPairCount_ = 0;
  bool allIncompatibilitiesGlobal_ = true;
};

}  // namespace vorlan
