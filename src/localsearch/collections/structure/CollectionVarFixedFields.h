// What the local search knows about the collection decisions (set and list
// decisions) of a kernel model before it starts: how they are classified,
// which partition, disjoint and cover constraints and which collection
// families hold them, which values are fixed in or out of a collection, the
// set and list classes, and the results of the detectors that refine this
// picture (value groups, exclusions, super groups, packing weights).
//
// Terms. A collection's position is its index in the kernel model's
// aggregated category of collection decisions (lists, then sets); every
// per-collection table is indexed by it. A collection has a fixed size when
// its descriptor names a count node whose upper bound is not above its
// lower bound, else a variable size. It is linked when it is an operand of
// the family under at least one partition, disjoint or cover node, else
// standalone (membership in a family alone does not link it).
//
// Built once per environment, before any task exists; read-only afterwards
// (fixValue is called during set-up only), so every task reads it without
// locking. The kernel model must outlive the record.
//
// detectStructures adds the value alternatives found in the kernel model's
// constraints and what the value relations read off the presolve graph
// tell: the membership relations, the super groups (which spread the
// required values through their members) and the unordered and ordered
// value groups with their per-value index. Once the packing weight
// functions are detected, detectUsedCollectionsObjective reads the
// objective counting the non-empty collections of a family and
// detectMixedPackingFamilies the families whose collections are packed
// under several weights or capacities. The value exclusions (pairs of
// values that may not share a collection) follow the groups, and the
// family value groups (values tied together on collection families) the
// groups of the collections.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/collections/values/ValueGroupIndexes.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan {

struct ClusteringMatrices;
class ElementArrayRegistry;

class Dag;
class ExclusionGauges;
class FamilyConstraintsFixedFields;
class CollectionQuantityTable;
class IntersectionsFixedFields;
class ListFixedEnds;
class OverlapFixedFields;
class ResetsFixedFields;
class SuperGroupFixedFields;
class TypesFixedFields;
class PrecedencePackingFixedFields;
class UsedCollectionsObjective;
class ValueAlternatives;

// A (constraint or family node, operand position) pair of a membership row.
struct CollectionMembership {
  NodeIndex node = 0;
  std::uint32_t position = 0;
};

class CollectionVarFixedFields {
public:
  enum class ValueState : std::int32_t { Required = 0, Excluded = 1, Free = 2 };

  struct FixedValueEntry {
    std::uint32_t value = 0;
    bool required = false;
  };

  // Runs the set-up over a finalised kernel model. `setClasses` and
  // `listClasses` are the environment's symmetry classes (kernel node ids of
  // set, resp. list decisions; empty when none were found); they are kept
  // as given and, when empty, every decision becomes its own class. A
  // decision no class lists gets a class of its own, appended, so that
  // every class index names a row.
  CollectionVarFixedFields(const KernelDag& kernel, std::vector<std::vector<std::uint32_t>> setClasses,
                           std::vector<std::vector<std::uint32_t>> listClasses);
  ~CollectionVarFixedFields();
  CollectionVarFixedFields(const CollectionVarFixedFields&) = delete;
  CollectionVarFixedFields& operator=(const CollectionVarFixedFields&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }

  // The set-up steps over the constraints and the value relations, once,
  // after construction: the value alternatives (their per-(collection,
  // value) index only while the number of collections times the largest
  // value count stays below `alternativesVectorMaxSize`), the super groups
  // (their free-collection table only while the same product stays below
  // `maxFreeCollectionsByValueSize`), then the unordered and ordered value
  // groups and their per-value index. The super groups write their report
  // on the "ls" trace from verbosity 2. Then the value exclusions, with
  // the partners of the required values excluded.
  void detectStructures(const CollectionValueRelations& relations, std::uint32_t maxFreeCollectionsByValueSize,
                        std::int64_t alternativesVectorMaxSize = kDefaultAlternativesVectorMaxSize);
  static constexpr std::int64_t kDefaultAlternativesVectorMaxSize = 20000000;
  // Null until detectStructures ran.
  const SuperGroupFixedFields* superGroups() const noexcept { return superGroups_.get(); }
  const ValueAlternatives* alternatives() const noexcept { return alternatives_.get(); }
  // The set-up step after the packing weight functions: the first integer
  // sum node, in id order, that counts the non-empty collections of one
  // family becomes the used-collections objective. Null when no node
  // qualifies (and until this step ran).
  void detectUsedCollectionsObjective();
  const UsedCollectionsObjective* usedCollectionsObjective() const noexcept { return usedCollectionsObjective_.get(); }

  // The position of a collection decision; Category::kNone for any other node.
  std::uint32_t positionOf(NodeIndex collection) const noexcept;
  // The collection at a position.
  NodeIndex collectionAt(std::uint32_t position) const noexcept;
  std::uint32_t nbCollections() const noexcept;
  // The value count n of a collection decision (values 0 .. n - 1).
  std::uint32_t valueCount(NodeIndex collection) const noexcept;
  // Its count node, -1 when none.
  std::int32_t countNode(NodeIndex collection) const noexcept;
  bool isSet(NodeIndex node) const noexcept;
  bool isList(NodeIndex node) const noexcept;
  bool isFixedSize(NodeIndex collection) const noexcept;
  // Linked: some partition, disjoint or cover row is not empty.
  bool isLinked(NodeIndex collection) const noexcept;
  bool isFreeCollection(NodeIndex collection) const noexcept { return !isLinked(collection); }
  // No partition, disjoint or cover row holds the collection (the three
  // rows that link collections together are empty).
  bool isUnlinkedDecision(NodeIndex collection) const noexcept { return !isLinked(collection); }
  // The node has no count node, or its count node's upper bound is above
  // its lower bound (an undefined bound does not count as above).
  bool sizeNotFixed(NodeIndex node) const noexcept;
  // A list decision whose size is not fixed and that nothing links: the
  // list-size repair leaves it alone.
  bool isFreeUnlinkedList(NodeIndex node) const noexcept {
    return isList(node) && sizeNotFixed(node) && isUnlinkedDecision(node);
  }
  // The collection is tied to other collections of a family: it has a
  // partition or a cover row, or at least two disjoint rows (a single
  // disjoint row only limits which values it may take).
  bool hasLinks(NodeIndex collection) const noexcept;
  bool isLinkedCollection(NodeIndex collection) const noexcept { return hasLinks(collection); }
  // Some collection decision has a required value, or some list decision a
  // fixed prefix or suffix: the needed-values repair has work to find.
  bool hasNeededValues() const noexcept;
  // Exclusion gauges (a node holding between a minimum and a maximum of the
  // values of a list; ExclusionGauges.h): some gauge was recorded. The
  // set-up detects them (detectExclusionGauges); tests may record more.
  bool hasExclusionGauges() const noexcept;
  // The collection families flagged for filling by the family constraint
  // detection, which this engine does not run yet: none.
  std::span<const NodeIndex> flaggedFamilies() const noexcept { return {}; }

  // Fixed values. `value` must be below the collection's value count.
  //
  // The value may enter the collection: true unless its state is Excluded.
  bool valueNotForced(std::uint32_t value, NodeIndex collection) const noexcept;
  // The value may leave the collection: true unless its state is Required.
  bool valueAllowed(std::uint32_t value, NodeIndex collection) const noexcept;
  // No listed value is Excluded (true for an empty list or no state row).
  bool noValueExcluded(std::span<const std::uint32_t> values, NodeIndex collection) const noexcept;
  // Records a fixed value; the first fixing of a value wins (a value whose
  // state is not Free is left alone and not counted).
  void fixValue(NodeIndex collection, std::uint32_t value, bool required);
  // The collection's fixed-value entries, sorted by value then flag
  // (excluded before required); empty when it has none.
  std::span<const FixedValueEntry> fixedValueEntries(NodeIndex collection) const noexcept;
  // The state row of a collection (one state per value), empty when none.
  std::span<const ValueState> valueStates(NodeIndex collection) const noexcept;
  std::int32_t requiredCount() const noexcept { return requiredCount_; }
  std::int32_t excludedCount() const noexcept { return excludedCount_; }

  // Membership rows of a collection position.
  std::span<const CollectionMembership> partitionMemberships(std::uint32_t position) const noexcept;
  std::span<const CollectionMembership> disjointMemberships(std::uint32_t position) const noexcept;
  std::span<const CollectionMembership> coverMemberships(std::uint32_t position) const noexcept;
  std::span<const CollectionMembership> familyMemberships(std::uint32_t position) const noexcept;
  // Memberships of variable-size collections in disjoint, resp. cover nodes.
  std::int32_t freeSizeDisjointMemberships() const noexcept { return freeSizeDisjointMemberships_; }
  std::int32_t freeSizeCoverMemberships() const noexcept { return freeSizeCoverMemberships_; }

  // Family inclusion over the kernel model's collection-family category
  // (indexed by family position): bit j of row i is set when every
  // collection of family i is a collection of family j (bit i always).
  bool familyIncludedIn(std::uint32_t family, std::uint32_t other) const noexcept;
  std::span<const std::uint32_t> familySupersets(std::uint32_t family) const noexcept;

  // Classes. The class index of a set (list) decision, by its index in the
  // kernel model's set (list) category, and the classes as lists of node ids.
  std::int64_t setClassOf(std::uint32_t setIndex) const noexcept { return setClassOf_[setIndex]; }
  std::int64_t listClassOf(std::uint32_t listIndex) const noexcept { return listClassOf_[listIndex]; }
  const std::vector<std::vector<std::uint32_t>>& setClasses() const noexcept { return setClasses_; }
  const std::vector<std::vector<std::uint32_t>>& listClasses() const noexcept { return listClasses_; }
  // The exchange table: the set classes the environment handed over (before
  // any defaulting); the exchange moves need at least two rows.
  const std::vector<std::vector<std::uint32_t>>& exchangeTable() const noexcept { return exchangeTable_; }
  // The collection group of a set decision: the row of its class.
  std::span<const std::uint32_t> collectionGroupOf(NodeIndex set) const noexcept;

  // Results of the detectors (empty until they exist; see the file comment).
  //
  // The group holding the value for the collection, null when none.
  const ValueGroup* valueGroupOf(std::uint32_t value, NodeIndex collection) const noexcept;
  const ValueGroup* orderedGroupOf(std::uint32_t value, NodeIndex collection) const noexcept;
  const ValueGroup* unorderedGroupOf(std::uint32_t value, NodeIndex collection) const noexcept;
  // The per-value indexes of the groups, by collection position.
  const ValueGroupIndexes& groupIndexes() const noexcept { return groupIndexes_; }
  std::uint32_t nbGroups() const noexcept { return static_cast<std::uint32_t>(groups_.size()); }
  // Every detected group, in detection order.
  std::span<const ValueGroup> groups() const noexcept { return groups_; }
  bool hasUnorderedGroups() const noexcept { return unorderedCount_ > 0; }
  // The groups of values tied together on collection families, in the
  // order of their first values; indexed in groupIndexes().
  std::span<const FamilyValueGroup> familyGroups() const noexcept { return familyGroups_; }
  std::uint32_t nbOrderedGroups() const noexcept { return nbGroups() - unorderedCount_; }
  // Exclusions: values that may not share a collection with `value`, over
  // every collection and for the collection at `position` (the pairs
  // detectStructures found, indexed in groupIndexes()).
  bool hasExclusions() const noexcept { return !groupIndexes_.incompatiblePairs().empty(); }
  // Set when the exclusions are known to hold in every feasible solution
  // of the model, so that a feasible search may skip the compatibility
  // filter; no detector proves that yet.
  bool exclusionFlag() const noexcept { return false; }
  std::span<const std::uint32_t> globalExclusions(std::uint32_t value) const noexcept;
  std::span<const std::uint32_t> collectionExclusions(std::uint32_t value, std::uint32_t position) const noexcept;
  // Super groups found by the detection.
  std::uint32_t nbSuperGroups() const noexcept;
  // Membership relations: the links between the memberships of two values
  // in two collections (or collection families) that the comparisons of
  // the model state (one membership implies, or is equivalent to, the
  // other), as detectStructures found them, in their consolidated order.
  // Only links between collection decisions or collection families of the
  // kernel model, over defined values, are kept. The moves of the
  // alternative modes, which replace values through them, are built only
  // when some exist.
  bool hasMembershipRelations() const noexcept { return !membershipRelations_.empty(); }
  std::span<const MembershipLink> membershipRelations() const noexcept { return membershipRelations_; }
  // The indices (in membershipRelations) of the relations that involve a
  // set, resp. a list decision, directly or as a member of the family.
  std::span<const std::uint32_t> setMembershipRelations() const noexcept { return setMembershipRelations_; }
  std::span<const std::uint32_t> listMembershipRelations() const noexcept { return listMembershipRelations_; }
  // Packing weight functions (filled by detectPackingWeightFunctions).
  bool hasWeightFunctions() const noexcept { return !packing_.empty(); }
  PackingWeightRecords& packingWeights() noexcept { return packing_; }
  const PackingWeightRecords& packingWeights() const noexcept { return packing_; }
  // Calls `callback` for each integer (float) weight function of the
  // collection's row, in order. Below the kernel model's top priority
  // level, a function whose sum node for the collection lies above `level`
  // is skipped.
  void forEachIntWeightFunction(NodeIndex collection, const std::function<void(const PackingWeightFunction&)>& callback,
                                std::uint32_t level) const;
  void forEachFloatWeightFunction(NodeIndex collection,
                                  const std::function<void(const PackingWeightFunction&)>& callback,
                                  std::uint32_t level) const;
  // The set-up step after the packing weight functions: the collection
  // families whose collections carry more than one distinct (weight
  // function, capacity) pair, in the kernel model's family order. A weight
  // function is its function node; the capacity is the kernel upper bound
  // of the collection's sum over it.
  void detectMixedPackingFamilies();
  std::span<const NodeIndex> mixedPackingFamilies() const noexcept { return mixedPackingFamilies_; }
  // Whether the two collections belong to a common collection family.
  bool shareFamily(NodeIndex a, NodeIndex b) const noexcept;
  // The text of the collection structure report: the packing weight
  // functions and the groups; `details` adds the histograms, `listGroups`
  // the groups themselves.
  std::string report(bool details, bool listGroups) const;

  // The fixed prefixes and suffixes of the list decisions (owned by the
  // environment), null when none were detected.
  const ListFixedEnds* listFixedEnds = nullptr;
  // The intersections of the collections (owned by the environment, built
  // after this record), null until then.
  const IntersectionsFixedFields* intersections = nullptr;
  // The typed collections (owned by the environment, detected after this
  // record is built), null until then.
  const TypesFixedFields* types = nullptr;
  // The common windows of the collections (owned by the environment,
  // built after this record), null until then or when none were found.
  const OverlapFixedFields* overlaps = nullptr;
  // The reset values of the lists (owned by the environment, built after
  // this record), null until then or when no reset was found.
  const ResetsFixedFields* resets = nullptr;
  // The values the collection families must or must not hold (owned by
  // the environment, built after this record), null until then.
  const FamilyConstraintsFixedFields* familyConstraints = nullptr;
  // The quantities of the values under a bounded quantity sum (owned by
  // the environment, built after this record), null when no collection
  // has one.
  const CollectionQuantityTable* quantities = nullptr;
  // The exclusion gauges (owned by the environment, detected after this
  // record's structures), null when none.
  const ExclusionGauges* exclusionGauges = nullptr;
  // The precedence-packing families (owned by the environment, built after
  // this record), null when none were detected.
  const PrecedencePackingFixedFields* precedencePackings = nullptr;
  // The pairwise weight matrices of the clustered collection families, null
  // when none was found; not owned.
  const ClusteringMatrices* clustering = nullptr;
  // The constant arrays read over each collection (its points'
  // coordinates), null when not built; not owned.
  const ElementArrayRegistry* elementArrays = nullptr;
  // Whether the fixed prefix or suffix of the list decision holds the value.
  bool inListFixedValues(NodeIndex list, double value) const noexcept;

  // Guards of the set moves, counted at the top priority level.
  //
  // MoveKLInterSet(give, take): (give == take or at least 2 linked
  // variable-size sets) and some partition, disjoint or cover node and at
  // least 2 sets; else exactly one set, member of a partition.
  bool canRelocate(std::int32_t give, std::int32_t take) const noexcept;
  // MoveSetAdd: a standalone variable-size set, or a variable-size
  // collection in a disjoint or cover node; false without set decisions.
  bool canAdd() const noexcept;
  // MoveSetReplace(removeCount, addCount): a standalone set, with
  // removeCount == addCount or a standalone variable-size set; or a disjoint
  // or cover node, with removeCount == addCount or a variable-size
  // collection in one. False without set decisions.
  bool canReplace(std::int32_t removeCount, std::int32_t addCount) const noexcept;
  // MoveSetRemove: as canAdd.
  bool canRemove() const noexcept;

  // The eleven categories of the classification, then the ten aggregations.
  NodeCategory standaloneVariableSets;
  NodeCategory standaloneFixedSets;
  NodeCategory standaloneVariableLists;
  NodeCategory standaloneFixedLists;
  NodeCategory linkedVariableSets;
  NodeCategory linkedFixedSets;
  NodeCategory linkedVariableLists;
  NodeCategory linkedFixedLists;
  NodeCategory partitionFamilies;
  NodeCategory coverFamilies;
  NodeCategory disjointFamilies;

  AgregatedCategory standaloneSets;
  AgregatedCategory standaloneLists;
  AgregatedCategory linkedSets;
  AgregatedCategory linkedLists;
  AgregatedCategory variableSets;
  AgregatedCategory fixedSets;
  AgregatedCategory variableLists;
  AgregatedCategory fixedLists;
  AgregatedCategory allSets;
  AgregatedCategory allLists;

private:
  // Keeps the links of `relations` between collections and families of
  // the kernel model over defined values, and indexes them by the kind of
  // collection they involve.
  void collectMembershipRelations(const CollectionValueRelations& relations);
  // Copies the partners of the indexed incompatibilities into the value
  // tables the exclusion queries answer from.
  void indexExclusions();

  const KernelDag* kernel_;
  std::vector<std::vector<FixedValueEntry>> entries_;  // by position
  std::vector<std::vector<ValueState>> states_;        // by position; empty rows when no entry
  std::int32_t requiredCount_ = 0;
  std::int32_t excludedCount_ = 0;
  std::unique_ptr<ValueAlternatives> alternatives_;
  NodeClassification classification_;
  std::int32_t freeSizeDisjointMemberships_ = 0;
  std::int32_t freeSizeCoverMemberships_ = 0;
  std::vector<std::vector<CollectionMembership>> partitionMemberships_;
  std::vector<std::vector<CollectionMembership>> disjointMemberships_;
  std::vector<std::vector<CollectionMembership>> coverMemberships_;
  std::vector<std::vector<CollectionMembership>> familyMemberships_;
  std::vector<std::vector<std::uint64_t>> familyInclusion_;  // bit rows by family position
  std::vector<std::vector<std::uint32_t>> familySupersets_;
  std::vector<ValueGroup> groups_;
  std::vector<FamilyValueGroup> familyGroups_;
  std::uint32_t unorderedCount_ = 0;
  // Per value: the group of the value (any, ordered, unordered), with the
  // group counts.
  ValueGroupIndexes groupIndexes_;
  // The partners of each value in groupIndexes_'s incompatibilities, as
  // values: over every collection, and per value and position.
  std::vector<std::vector<std::uint32_t>> globalExclusions_;
  std::vector<std::vector<std::vector<std::uint32_t>>> collectionExclusions_;
  std::unique_ptr<SuperGroupFixedFields> superGroups_;
  std::unique_ptr<UsedCollectionsObjective> usedCollectionsObjective_;
  PackingWeightRecords packing_;
  std::vector<NodeIndex> mixedPackingFamilies_;
  std::vector<MembershipLink> membershipRelations_;
  std::vector<std::uint32_t> setMembershipRelations_;
  std::vector<std::uint32_t> listMembershipRelations_;
  std::vector<std::vector<std::uint32_t>> exchangeTable_;
  std::vector<std::vector<std::uint32_t>> setClasses_;
  std::vector<std::vector<std::uint32_t>> listClasses_;
  std::vector<std::int64_t> setClassOf_;
  std::vector<std::int64_t> listClassOf_;
};

}  // namespace vorlan
