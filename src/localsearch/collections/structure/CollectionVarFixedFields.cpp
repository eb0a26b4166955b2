/*
 * Builds per-collection tables from a kernel model and answers queries on them about fixed values,
 * links, families, groups and exclusions. The constructor fills the membership rows first, because
 * the classification predicates read them, then the fixed values and the class indexes. The
 * detection methods run later and add to the same object: detectStructures derives groups and
 * exclusions, while the packing and objective detectors each write a result of their own. Most
 * queries turn a node id into a position with positionOf and index a table with it, answering
 * empty, null, zero or a plain bool when nothing is recorded. Returned spans view the internal
 * vectors, so changing a table can invalidate spans taken earlier.
 */
#include "localsearch/collections/structure/CollectionVarFixedFields.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "localsearch/collections/values/FamilyValueGroups.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/collections/structure/UsedCollectionsObjective.h"
#include "localsearch/collections/values/ValueAlternatives.h"
#include "localsearch/collections/values/ValueExclusions.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The cast gives null when the node has no structure or one of another type. Callers turn that
// null into a neutral answer: a value count of 0, a count node of -1, or a skipped row in the
// constructor.
const NodeCollectionStructure* collectionStructure(const KernelDag& kernel, NodeIndex node) {
  return dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
}

// Stops at the first matching parent. A family under both a partition and a cover answers true for
// either kind, so the family predicates built on this do not exclude one another.
bool hasParentOfKind(const KernelDag& kernel, NodeIndex node, NodeKind k) {
  for (const NodeIndex p : kernel.parentsOf(node)) {
    if (kernel.kind[p] == k) return true;
  }
  return false;
}

// false sorts before true, so (3, required), (3, excluded), (1, required) becomes (1, required),
// (3, excluded), (3, required). The constructor's sort and the binary search in fixValue must
// share this order, or insertions would land in the wrong place.
bool entryBefore(const CollectionVarFixedFields::FixedValueEntry& a,
                 const CollectionVarFixedFields::FixedValueEntry& b) noexcept {
  return a.value != b.value ? a.value < b.value : a.required < b.required;
}

// Gives every decision of `category` its class index: the index of the
// class listing it, else a class of its own appended to `classes` (so that
// every index names a row). Without classes every decision is its own
// class, in category order. Listed nodes that are no member are skipped.
void fillClassIndexes(const NodeCategory& category, std::vector<std::vector<std::uint32_t>>& classes,
                      std::vector<std::int64_t>& classOf) {
  const std::uint32_t n = category.count();
  // -1 marks a decision that has no class yet; the last loop replaces each remaining one, so no
  // negative index is left on return.
  classOf.assign(n, -1);
  for (std::size_t c = 0; c < classes.size(); ++c) {
    for (const std::uint32_t node : classes[c]) {
      if (!category.containsNode(node)) continue;
      const std::uint32_t index = category.indexOf(node);
      // When two classes list the same node, the earlier class keeps it.
      if (classOf[index] < 0) classOf[index] = static_cast<std::int64_t>(c);
    }
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    if (classOf[i] >= 0) continue;
    // The size is read before the append, so it is the index of the row about to be added. With
    // decisions d0, d1, d2 and the single class {d0, d2}, classOf becomes 0, 1, 0 and {d1} is
    // appended as row 1.
    classOf[i] = static_cast<std::int64_t>(classes.size());
    classes.push_back({category.at(i)});
  }
}

}  // namespace

// The order of the steps matters: membership rows, family inclusion, classification, fixed values,
// then the counts and classes that build on them. The class arguments have been moved from by the
// time the body runs, so the body must read the members instead.
CollectionVarFixedFields::CollectionVarFixedFields(const KernelDag& kernel,
                                                   std::vector<std::vector<std::uint32_t>> setClasses,
                                                   std::vector<std::vector<std::uint32_t>> listClasses)
    : kernel_(&kernel), setClasses_(std::move(setClasses)), listClasses_(std::move(listClasses)) {
  // Copied before fillClassIndexes appends single-decision classes to setClasses_ in place; taken
  // later, the table would contain those rows too.
  exchangeTable_ = setClasses_;
  const std::uint32_t nbPositions = nbCollections();

  // Membership rows: disjoint, partition, cover nodes through their family
  // operand, then the families themselves.
  partitionMemberships_.resize(nbPositions);
  disjointMemberships_.resize(nbPositions);
  coverMemberships_.resize(nbPositions);
  familyMemberships_.resize(nbPositions);
  // Records, for each collection under the family, the node given and the operand's index in the
  // family. For a partition P over the family (A, B, C), the row of B gains {P, 1}. Operands that
  // are no collection decision are skipped but still use up an index, and a collection listed
  // twice gets two entries.
  const auto addFamilyOperands = [&](NodeIndex node, NodeIndex family,
                                     std::vector<std::vector<CollectionMembership>>& rows) {
    if (kernel.kind[family] != kind::kCollectionFamily) return;
    for (std::uint32_t k = 0; k < kernel.nbChildren(family); ++k) {
      const std::uint32_t position = positionOf(kernel.child(family, k));
      if (position != Category::kNone) rows[position].push_back({node, k});
    }
  };
  const auto addTies = [&](KernelCategory which, std::vector<std::vector<CollectionMembership>>& rows) {
    const NodeCategory& ties = kernel.category(which);
    for (std::uint32_t i = 0; i < ties.count(); ++i) {
      const NodeIndex node = ties.at(i);
      // Operand 0 is the one read as the family; a node without operands adds nothing, and an
      // operand of another kind is turned away by addFamilyOperands.
      if (kernel.nbChildren(node) > 0) addFamilyOperands(node, kernel.child(node, 0), rows);
    }
  };
  addTies(KernelCategory::Disjoints, disjointMemberships_);
  addTies(KernelCategory::Partitions, partitionMemberships_);
  addTies(KernelCategory::Covers, coverMemberships_);
  const NodeCategory& families = kernel.category(KernelCategory::CollectionFamilies);
  for (std::uint32_t i = 0; i < families.count(); ++i) {
    // Here the family stands as its own node, so the entries of familyMemberships_ carry family
    // ids. shareFamily depends on that when it compares them.
    addFamilyOperands(families.at(i), families.at(i), familyMemberships_);
  }

  // Family inclusion over the positions of the families' operands.
  const std::uint32_t nbFamilies = families.count();
  // Rounds up to whole 64-bit words: 64 positions take one word, 65 take two, none take zero.
  const std::size_t positionWords = (nbPositions + 63) / 64;
  const std::size_t familyWords = (nbFamilies + 63) / 64;
  std::vector<std::vector<std::uint64_t>> members(nbFamilies, std::vector<std::uint64_t>(positionWords, 0));
  for (std::uint32_t f = 0; f < nbFamilies; ++f) {
    const NodeIndex family = families.at(f);
    for (const NodeIndex c : kernel.childrenOf(family)) {
      const std::uint32_t position = positionOf(c);
      // Position 70 sets bit 6 of word 1. Setting the bit with an or makes a repeated operand
      // harmless.
      if (position != Category::kNone) members[f][position / 64] |= std::uint64_t{1} << (position % 64);
    }
  }
  familyInclusion_.assign(nbFamilies, std::vector<std::uint64_t>(familyWords, 0));
  familySupersets_.assign(nbFamilies, {});
  for (std::uint32_t i = 0; i < nbFamilies; ++i) {
    // Every family includes itself in the bit rows, whereas familySupersets_ leaves the family out
    // of its own list.
    familyInclusion_[i][i / 64] |= std::uint64_t{1} << (i % 64);
    for (std::uint32_t j = 0; j < nbFamilies; ++j) {
      if (i == j) continue;
      bool included = true;
      // Family i is included in j when no word has a bit of i that j lacks: 0b0011 & ~0b0111 is 0,
      // so it is included, while 0b1001 & ~0b0111 leaves 0b1000. The loop stops at the first word
      // that fails. A family without collection decisions is included in all others, and two
      // families with the same collections list each other as supersets.
      for (std::size_t w = 0; w < positionWords && included; ++w) included = (members[i][w] & ~members[j][w]) == 0;
      if (!included) continue;
      familyInclusion_[i][j / 64] |= std::uint64_t{1} << (j % 64);
      familySupersets_[i].push_back(j);
    }
  }

  // The classification, closed on the model's levels.
  const auto isFixedNode = [this](NodeIndex node) { return isFixedSize(node); };
  // isLinked reads the partition, disjoint and cover rows, so these must be filled before the
  // classification uses this predicate. The lambdas capture `this`, which stays valid because the
  // class can be neither copied nor moved.
  const auto isLinkedNode = [this](NodeIndex node) { return isLinked(node); };
  const auto collectionCategory = [&](bool set, bool fixed, bool linked) {
    // The three flags give eight combinations, and a set or list node satisfies exactly one of
    // them: its kind, its fixed size and its links each settle one flag.
    return classification_.createCategory([this, set, fixed, linked, isFixedNode, isLinkedNode](NodeIndex node) {
      if (set ? !isSet(node) : !isList(node)) return false;
      return isFixedNode(node) == fixed && isLinkedNode(node) == linked;
    });
  };
  const auto familyCategory = [this](NodeKind parentKind) {
    return classification_.createCategory([this, parentKind](NodeIndex node) {
      return kernel_->kind[node] == kind::kCollectionFamily && hasParentOfKind(*kernel_, node, parentKind);
    });
  };
  standaloneFixedSets = collectionCategory(true, true, false);
  standaloneVariableSets = collectionCategory(true, false, false);
  linkedFixedSets = collectionCategory(true, true, true);
  linkedVariableSets = collectionCategory(true, false, true);
  standaloneFixedLists = collectionCategory(false, true, false);
  standaloneVariableLists = collectionCategory(false, false, false);
  linkedFixedLists = collectionCategory(false, true, true);
  linkedVariableLists = collectionCategory(false, false, true);
  partitionFamilies = familyCategory(kind::kPartition);
  coverFamilies = familyCategory(kind::kCover);
  disjointFamilies = familyCategory(kind::kDisjoint);
  // The aggregated categories below are assembled from the eight collection categories once these
  // are closed, so a new category has to be created above this call.
  classification_.close(NodeLevels{kernel.priority, kernel.nbPriorities, kernel.lastPriority});
  standaloneSets = AgregatedCategory({&standaloneFixedSets, &standaloneVariableSets});
  standaloneLists = AgregatedCategory({&standaloneFixedLists, &standaloneVariableLists});
  linkedSets = AgregatedCategory({&linkedFixedSets, &linkedVariableSets});
  linkedLists = AgregatedCategory({&linkedFixedLists, &linkedVariableLists});
  variableSets = AgregatedCategory({&standaloneVariableSets, &linkedVariableSets});
  fixedSets = AgregatedCategory({&standaloneFixedSets, &linkedFixedSets});
  variableLists = AgregatedCategory({&standaloneVariableLists, &linkedVariableLists});
  fixedLists = AgregatedCategory({&standaloneFixedLists, &linkedFixedLists});
  allSets = AgregatedCategory({&standaloneFixedSets, &standaloneVariableSets, &linkedFixedSets, &linkedVariableSets});
  allLists =
      AgregatedCategory({&standaloneFixedLists, &standaloneVariableLists, &linkedFixedLists, &linkedVariableLists});

  // Fixed values from the descriptors: required, then excluded, sorted,
  // duplicates dropped; values a FixedValueEntry cannot hold are left out.
  entries_.assign(nbPositions, {});
  states_.assign(nbPositions, {});
  for (std::uint32_t p = 0; p < nbPositions; ++p) {
    const NodeCollectionStructure* s = collectionStructure(kernel, collectionAt(p));
    // A collection without a descriptor keeps empty entry and state rows, which the queries read
    // as nothing being fixed.
    if (s == nullptr) continue;
    std::vector<FixedValueEntry>& row = entries_[p];
    const auto append = [&row](const std::vector<std::int64_t>& values, bool required) {
      for (const std::int64_t v : values) {
        // The range is tested before the narrowing cast; without it -1 would turn into 4294967295
        // and larger values would wrap onto unrelated ones.
        if (v < 0 || v > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) continue;
        row.push_back({static_cast<std::uint32_t>(v), required});
      }
    };
    append(s->neededValues, true);
    append(s->forbiddenValues, false);
    // Leaves states_ empty for a collection with nothing fixed, which saves a row of domainSize
    // states. fixValue creates the row later if it is needed.
    if (row.empty()) continue;
    std::sort(row.begin(), row.end(), entryBefore);
    row.erase(std::unique(row.begin(), row.end(),
                          [](const FixedValueEntry& a, const FixedValueEntry& b) {
                            return a.value == b.value && a.required == b.required;
                          }),
              row.end());
    std::vector<ValueState>& states = states_[p];
    states.assign(s->domainSize, ValueState::Free);
    for (const FixedValueEntry& e : row) {
      // A value at or beyond the domain size keeps its entry in the row but gets no state and is
      // not counted, so readers of the entries may meet values that the state row does not cover.
      if (e.value >= s->domainSize) continue;
      // For a value with both entries the excluded one sorts first, so the required one is written
      // last and the state ends as Required.
      states[e.value] = e.required ? ValueState::Required : ValueState::Excluded;
      ++(e.required ? requiredCount_ : excludedCount_);
    }
  }

  // Memberships of variable-size collections in disjoint and cover nodes.
  for (std::uint32_t p = 0; p < nbPositions; ++p) {
    // isFixedSize is also false for a collection without a count node, so such collections are
    // counted here as having a variable size.
    if (isFixedSize(collectionAt(p))) continue;
    freeSizeDisjointMemberships_ += static_cast<std::int32_t>(disjointMemberships_[p].size());
    freeSizeCoverMemberships_ += static_cast<std::int32_t>(coverMemberships_[p].size());
  }

  // Adds the missing single-decision classes in place. Afterwards setClassOf_ and listClassOf_
  // have one valid row index per decision, which lets collectionGroupOf index setClasses_ without
  // testing for -1.
  fillClassIndexes(kernel.category(KernelCategory::SetDecisions), setClasses_, setClassOf_);
  fillClassIndexes(kernel.category(KernelCategory::ListDecisions), listClasses_, listClassOf_);
}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs their complete definitions.
CollectionVarFixedFields::~CollectionVarFixedFields() = default;

std::uint32_t CollectionVarFixedFields::positionOf(NodeIndex collection) const noexcept {
  // Ids outside the model are turned away before the lookup, so the queries built on this method
  // accept any node id.
  if (collection >= kernel_->nbNodes) return Category::kNone;
  return kernel_->aggregate(KernelAggregate::ListAndSetDecisions).indexOf(collection);
}

NodeIndex CollectionVarFixedFields::collectionAt(std::uint32_t position) const noexcept {
  return kernel_->aggregate(KernelAggregate::ListAndSetDecisions).at(position);
}

std::uint32_t CollectionVarFixedFields::nbCollections() const noexcept {
  return kernel_->aggregate(KernelAggregate::ListAndSetDecisions).count();
}

std::uint32_t CollectionVarFixedFields::valueCount(NodeIndex collection) const noexcept {
  const NodeCollectionStructure* s = collectionStructure(*kernel_, collection);
  return s == nullptr ? 0 : s->domainSize;
}

std::int32_t CollectionVarFixedFields::countNode(NodeIndex collection) const noexcept {
  const NodeCollectionStructure* s = collectionStructure(*kernel_, collection);
  // -1 stands for "no count node" because 0 can be a node id. Callers must test for a negative
  // result before casting it to NodeIndex.
  return s == nullptr ? -1 : s->countNode;
}

bool CollectionVarFixedFields::isSet(NodeIndex node) const noexcept {
  return node < kernel_->nbNodes && kernel_->kind[node] == kind::kSet;
}

bool CollectionVarFixedFields::isList(NodeIndex node) const noexcept {
  return node < kernel_->nbNodes && kernel_->kind[node] == kind::kList;
}

// Without a count node the size is treated as variable. Bounds 3 and 3 give true, bounds 2 and 5
// give false.
bool CollectionVarFixedFields::isFixedSize(NodeIndex collection) const noexcept {
  const std::int32_t count = countNode(collection);
  if (count < 0) return false;
  const auto c = static_cast<NodeIndex>(count);
  return kernel_->maxBound[c] <= kernel_->minBound[c];
}

bool CollectionVarFixedFields::sizeNotFixed(NodeIndex node) const noexcept {
  const std::int32_t count = countNode(node);
  if (count < 0) return true;
  const auto c = static_cast<NodeIndex>(count);
  // Not written as the negation of isFixedSize: a NaN bound would fail both comparisons, and both
  // methods would then answer false.
  return kernel_->maxBound[c] > kernel_->minBound[c];
}

bool CollectionVarFixedFields::isLinked(NodeIndex collection) const noexcept {
  const std::uint32_t p = positionOf(collection);
  // One size check serves all three tables, since the constructor gives them the same number of
  // rows.
  if (p == Category::kNone || p >= partitionMemberships_.size()) return false;
  return !partitionMemberships_[p].empty() || !disjointMemberships_[p].empty() || !coverMemberships_[p].empty();
}

bool CollectionVarFixedFields::hasLinks(NodeIndex collection) const noexcept {
  const std::uint32_t p = positionOf(collection);
  if (p == Category::kNone || p >= partitionMemberships_.size()) return false;
  // Stricter than isLinked on disjoint rows: a collection with a single disjoint row and no
  // partition or cover row is linked there but not here, and a second disjoint row makes both
  // true.
  return !partitionMemberships_[p].empty() || !coverMemberships_[p].empty() || disjointMemberships_[p].size() >= 2;
}

// Excluded entries do not count. The answer also depends on listFixedEnds, which is assigned from
// outside, so it can change from false to true once that pointer is set.
bool CollectionVarFixedFields::hasNeededValues() const noexcept {
  const std::uint32_t n = nbCollections();
  for (std::uint32_t p = 0; p < n; ++p) {
    const NodeIndex c = collectionAt(p);
    for (const FixedValueEntry& entry : fixedValueEntries(c)) {
      if (entry.required) return true;
    }
    if (listFixedEnds == nullptr || !isList(c)) continue;
    const std::uint32_t index = kernel_->category(KernelCategory::ListDecisions).indexOf(c);
    // Lists beyond those covered by listFixedEnds are passed over, which keeps the prefix and
    // suffix lookups in range.
    if (index < listFixedEnds->nbLists() &&
        (!listFixedEnds->prefix(index).empty() || !listFixedEnds->suffix(index).empty())) {
      return true;
    }
  }
  return false;
}

// Tests for Excluded alone, so a Required value passes. With states {Required, Excluded, Free},
// values 0, 1, 2 give true, false, true. A value outside the row, or a collection without a row,
// gives true.
bool CollectionVarFixedFields::valueNotForced(std::uint32_t value, NodeIndex collection) const noexcept {
  const std::span<const ValueState> states = valueStates(collection);
  return value >= states.size() || states[value] != ValueState::Excluded;
}

// The mirror of valueNotForced, testing for Required alone: the states {Required, Excluded, Free}
// give false, true, true. Confusing the two methods would swap the rules for entering and leaving.
bool CollectionVarFixedFields::valueAllowed(std::uint32_t value, NodeIndex collection) const noexcept {
  const std::span<const ValueState> states = valueStates(collection);
  return value >= states.size() || states[value] != ValueState::Required;
}

bool CollectionVarFixedFields::noValueExcluded(std::span<const std::uint32_t> values,
                                               NodeIndex collection) const noexcept {
  const std::span<const ValueState> states = valueStates(collection);
  // Without a state row nothing is excluded, so the values need not be scanned.
  if (states.empty()) return true;
  for (const std::uint32_t v : values) {
    if (v < states.size() && states[v] == ValueState::Excluded) return false;
  }
  return true;
}

// Updates the entry row, the state row and the counter together, since readers use them
// separately. Nodes that are no collection decision and values outside the domain are ignored
// silently.
void CollectionVarFixedFields::fixValue(NodeIndex collection, std::uint32_t value, bool required) {
  const std::uint32_t p = positionOf(collection);
  if (p == Category::kNone) return;
  const std::uint32_t n = valueCount(collection);
  if (value >= n) return;
  std::vector<ValueState>& states = states_[p];
  // The row is created on the first fixing; the lookup below needs one state per value.
  if (states.empty()) states.assign(n, ValueState::Free);
  if (states[value] != ValueState::Free) return;
  std::vector<FixedValueEntry>& row = entries_[p];
  const FixedValueEntry entry{value, required};
  // Inserts at the sorted place instead of sorting again: excluding 5 in a row holding 2 and 7
  // puts it between them. The insertion may reallocate the row, so spans obtained from
  // fixedValueEntries must not be held across this call.
  row.insert(std::lower_bound(row.begin(), row.end(), entry, entryBefore), entry);
  states[value] = required ? ValueState::Required : ValueState::Excluded;
  ++(required ? requiredCount_ : excludedCount_);
}

std::span<const CollectionVarFixedFields::FixedValueEntry> CollectionVarFixedFields::fixedValueEntries(
    NodeIndex collection) const noexcept {
  const std::uint32_t p = positionOf(collection);
  if (p == Category::kNone || p >= entries_.size()) return {};
  return entries_[p];
}

std::span<const CollectionVarFixedFields::ValueState> CollectionVarFixedFields::valueStates(
    NodeIndex collection) const noexcept {
  const std::uint32_t p = positionOf(collection);
  if (p == Category::kNone || p >= states_.size()) return {};
  return states_[p];
}

std::span<const CollectionMembership> CollectionVarFixedFields::partitionMemberships(
    std::uint32_t position) const noexcept {
  if (position >= partitionMemberships_.size()) return {};
  return partitionMemberships_[position];
}

std::span<const CollectionMembership> CollectionVarFixedFields::disjointMemberships(
    std::uint32_t position) const noexcept {
  if (position >= disjointMemberships_.size()) return {};
  return disjointMemberships_[position];
}

std::span<const CollectionMembership> CollectionVarFixedFields::coverMemberships(
    std::uint32_t position) const noexcept {
  if (position >= coverMemberships_.size()) return {};
  return coverMemberships_[position];
}

std::span<const CollectionMembership> CollectionVarFixedFields::familyMemberships(
    std::uint32_t position) const noexcept {
  if (position >= familyMemberships_.size()) return {};
  // The range test above also covers shareFamily, which passes the result of positionOf without
  // checking it for kNone.
  return familyMemberships_[position];
}

bool CollectionVarFixedFields::familyIncludedIn(std::uint32_t family, std::uint32_t other) const noexcept {
  // Each bit row is wide enough for the whole number of families, so checking `other` against the
  // row count also keeps the word index in range. For other = 70 the bit read is bit 6 of word 1.
  if (family >= familyInclusion_.size() || other >= familyInclusion_.size()) return false;
  return ((familyInclusion_[family][other / 64] >> (other % 64)) & 1U) != 0;
}

std::span<const std::uint32_t> CollectionVarFixedFields::familySupersets(std::uint32_t family) const noexcept {
  if (family >= familySupersets_.size()) return {};
  // The family itself is not in the list, unlike its bit in familyIncludedIn.
  return familySupersets_[family];
}

std::span<const std::uint32_t> CollectionVarFixedFields::collectionGroupOf(NodeIndex set) const noexcept {
  if (!isSet(set)) return {};
  const NodeCategory& sets = kernel_->category(KernelCategory::SetDecisions);
  const std::uint32_t index = sets.indexOf(set);
  if (index >= setClassOf_.size()) return {};
  // The group includes the set itself; a set that no given class lists yields a group of one.
  return setClasses_[static_cast<std::size_t>(setClassOf_[index])];
}

// A node that is no collection decision has no group.
const ValueGroup* CollectionVarFixedFields::valueGroupOf(std::uint32_t value, NodeIndex collection) const noexcept {
  const std::uint32_t position = positionOf(collection);
  // The group index is keyed by position, not by node id, hence the conversion first.
  return position == Category::kNone ? nullptr : groupIndexes_.groupOf(value, position);
}

const ValueGroup* CollectionVarFixedFields::orderedGroupOf(std::uint32_t value, NodeIndex collection) const noexcept {
  const std::uint32_t position = positionOf(collection);
  return position == Category::kNone ? nullptr : groupIndexes_.orderedGroupOf(value, position);
}

const ValueGroup* CollectionVarFixedFields::unorderedGroupOf(std::uint32_t value,
                                                             NodeIndex collection) const noexcept {
  const std::uint32_t position = positionOf(collection);
  return position == Category::kNone ? nullptr : groupIndexes_.unorderedGroupOf(value, position);
}

std::uint32_t CollectionVarFixedFields::nbSuperGroups() const noexcept {
  return superGroups_ == nullptr ? 0 : superGroups_->superGroupCount();
}

// Each step uses what earlier ones left behind, so the order must hold. The super groups receive
// this object and run before the groups and exclusions; the group indexes need the finished group
// vectors; the exclusion search needs alternatives_; and indexExclusions copies what
// buildIncompatibilities has just produced.
void CollectionVarFixedFields::detectStructures(const CollectionValueRelations& relations,
                                                std::uint32_t maxFreeCollectionsByValueSize,
                                                std::int64_t alternativesVectorMaxSize) {
  alternatives_ = std::make_unique<ValueAlternatives>(*kernel_, alternativesVectorMaxSize);
  collectMembershipRelations(relations);
  superGroups_ = std::make_unique<SuperGroupFixedFields>(*kernel_, *this, relations, maxFreeCollectionsByValueSize);
  groups_.clear();
  detectUnorderedGroups(groups_, relations.relations, *kernel_);
  // Taken between the two detectors because both fill the same vector, the unordered groups first.
  // With 3 unordered and 2 ordered groups this is 3, and nbOrderedGroups gives 5 - 3 = 2.
  unorderedCount_ = static_cast<std::uint32_t>(groups_.size());
  detectOrderedGroups(groups_, relations.relations, *kernel_);
  familyGroups_.clear();
  buildFamilyValueGroups(relations.relations, *kernel_, familyGroups_);
  // groups_ and familyGroups_ no longer grow: the indexes point into them.
  groupIndexes_.buildGroupIndexes(groups_, familyGroups_, *this,
                                  kernel_->category(KernelCategory::CollectionFamilies).count());
  std::vector<ValueExclusion> pairs;
  findValueExclusions(pairs, *kernel_, *alternatives_);
  groupIndexes_.buildIncompatibilities(std::move(pairs), *this);
  indexExclusions();
}

// Turns the 64-bit partners held by groupIndexes_ into 32-bit rows that the queries can return as
// spans. It has to run again whenever the incompatibilities are rebuilt, as the copies do not
// follow them.
void CollectionVarFixedFields::indexExclusions() {
  globalExclusions_.clear();
  collectionExclusions_.clear();
  const std::vector<ValueIncompatibility>& records = groupIndexes_.incompatibilities();
  globalExclusions_.resize(records.size());
  collectionExclusions_.resize(records.size());
  const auto copy = [](const std::vector<std::int64_t>& from, std::vector<std::uint32_t>& to) {
    to.reserve(from.size());
    for (const std::int64_t w : from) to.push_back(static_cast<std::uint32_t>(w));
  };
  for (std::size_t v = 0; v < records.size(); ++v) {
    copy(records[v].anywhere, globalExclusions_[v]);
    // A value whose partners are only global keeps an empty per-collection table, so
    // collectionExclusions returns nothing for it. Callers who need its partners must read
    // globalExclusions.
    if (records[v].onlyGlobal) continue;
    collectionExclusions_[v].resize(records[v].perCollection.size());
    for (std::size_t p = 0; p < records[v].perCollection.size(); ++p) {
      copy(records[v].perCollection[p], collectionExclusions_[v][p]);
    }
  }
}

void CollectionVarFixedFields::collectMembershipRelations(const CollectionValueRelations& relations) {
  membershipRelations_.clear();
  setMembershipRelations_.clear();
  listMembershipRelations_.clear();
  const auto isFamily = [&](NodeIndex node) { return kernel_->kind[node] == kind::kCollectionFamily; };
  // The id is checked against the node count before the kind is read, because isFamily indexes the
  // kind table without a check of its own.
  const auto known = [&](std::uint32_t node) {
    return node < kernel_->nbNodes && (isSet(node) || isList(node) || isFamily(node));
  };
  // Whether the node is a collection of the kind, or a family holding one.
  const auto involves = [&](NodeIndex node, bool sets) {
    if (!isFamily(node)) return sets ? isSet(node) : isList(node);
    for (std::uint32_t i = 0; i < kernel_->nbChildren(node); ++i) {
      const NodeIndex c = kernel_->child(node, i);
      if (sets ? isSet(c) : isList(c)) return true;
    }
    return false;
  };
  for (const MembershipLink& link : relations.links) {
    // Both ends need a defined value; a link with one open end is dropped.
    if (link.lowValue == kUndefinedRelationValue || link.highValue == kUndefinedRelationValue) continue;
    if (!known(link.lowNode) || !known(link.highNode)) continue;
    // Read before the append, so it is the position the link is about to take in
    // membershipRelations_. The set and list tables store these positions rather than copies of
    // the link.
    const auto index = static_cast<std::uint32_t>(membershipRelations_.size());
    membershipRelations_.push_back(link);
    // A link goes into each index table at most once, even if both ends qualify. A link between a
    // set and a list, or one on a family holding both kinds, appears in both tables.
    if (involves(link.lowNode, true) || involves(link.highNode, true)) setMembershipRelations_.push_back(index);
    if (involves(link.lowNode, false) || involves(link.highNode, false)) listMembershipRelations_.push_back(index);
  }
}

// Gathers the distinct (function, capacity) pairs over the collections of each family and keeps
// the family once there are two. Collections A and B under the same function f with capacities 10
// and 12 give (f, 10) and (f, 12), which is mixed; with 10 and 10 one pair remains. A single
// collection with two functions is enough, and a family without weight functions is left out.
void CollectionVarFixedFields::detectMixedPackingFamilies() {
  mixedPackingFamilies_.clear();
  const Category& families = kernel_->category(KernelCategory::CollectionFamilies);
  // Every function of a collection, whatever the level of its sum.
  const std::uint32_t top = Category::kTopLevel;
  std::set<std::pair<NodeIndex, double>> pairs;
  for (std::uint32_t i = 0; i < families.count(); ++i) {
    const NodeIndex family = families.at(i);
    pairs.clear();
    // Two distinct pairs settle the question, so the remaining collections are not visited.
    for (std::uint32_t k = 0; k < kernel_->nbChildren(family) && pairs.size() < 2; ++k) {
      const NodeIndex collection = kernel_->child(family, k);
      const auto gather = [&](const PackingWeightFunction& f) {
        // A negative sum node means the collection has no sum for this function; its capacity then
        // counts as infinite, which differs from any finite bound.
        const std::int64_t sum = f.sumNodeOf(collection);
        const double capacity =
            sum >= 0 ? kernel_->maxBound[static_cast<NodeIndex>(sum)] : std::numeric_limits<double>::infinity();
        pairs.emplace(f.firstFunction, capacity);
      };
      forEachIntWeightFunction(collection, gather, top);
      forEachFloatWeightFunction(collection, gather, top);
    }
    if (pairs.size() >= 2) mixedPackingFamilies_.push_back(family);
  }
}

// The UsedCollectionsObjective constructor does the analysis, and a `family` still equal to kNone
// means the node does not qualify. The earlier result is dropped first, so a run without a match
// leaves null. The kind and type test avoids building a candidate for every node.
void CollectionVarFixedFields::detectUsedCollectionsObjective() {
  usedCollectionsObjective_ = nullptr;
  for (NodeIndex node = 0; node < kernel_->nbNodes; ++node) {
    if (kernel_->kind[node] != kind::kSum || kernel_->valueType[node] != KernelDag::kIntegerType) continue;
    auto candidate = std::make_unique<UsedCollectionsObjective>(*this, node);
    if (candidate->family == UsedCollectionsObjective::kNone) continue;
    usedCollectionsObjective_ = std::move(candidate);
    return;
  }
}

std::span<const std::uint32_t> CollectionVarFixedFields::globalExclusions(std::uint32_t value) const noexcept {
  if (value >= globalExclusions_.size()) return {};
  return globalExclusions_[value];
}

std::span<const std::uint32_t> CollectionVarFixedFields::collectionExclusions(std::uint32_t value,
                                                                              std::uint32_t position) const noexcept {
  // The value is checked first because the second test indexes its row. The result is empty both
  // for a value with only global partners and for a position without partners.
  if (value >= collectionExclusions_.size() || position >= collectionExclusions_[value].size()) return {};
  return collectionExclusions_[value][position];
}

bool CollectionVarFixedFields::inListFixedValues(NodeIndex list, double value) const noexcept {
  if (listFixedEnds == nullptr || !isList(list)) return false;
  // The lookup uses the index within the list category, which is not the position used by the
  // per-collection tables.
  const std::uint32_t index = kernel_->category(KernelCategory::ListDecisions).indexOf(list);
  return listFixedEnds->holds(index, value);
}

// Unequal counts change the sizes of the sets involved, hence the demand for two linked
// variable-size sets; equal counts do without it. With two sets and one constraint, (1, 1) passes,
// while (2, 1) passes only if both sets are linked and variable.
bool CollectionVarFixedFields::canRelocate(std::int32_t give, std::int32_t take) const noexcept {
  const std::uint32_t nbSets = allSets.count();
  const bool tied = kernel_->aggregate(KernelAggregate::CollectionConstraints).count() > 0;
  if ((give == take || linkedVariableSets.count() >= 2) && tied && nbSets >= 2) return true;
  // Reached when the first test failed: with no set, or with two or more, the answer is false. A
  // lone set passes if a partition holds it, whatever the two counts are.
  if (nbSets != 1) return false;
  const std::uint32_t p = positionOf(allSets.at(0));
  return p != Category::kNone && !partitionMemberships_[p].empty();
}

bool CollectionVarFixedFields::canAdd() const noexcept {
  // The memberships count list decisions too; a move adding to sets needs
  // a set.
  if (allSets.count() == 0) return false;
  return standaloneVariableSets.count() > 0 || freeSizeDisjointMemberships_ > 0 || freeSizeCoverMemberships_ > 0;
}

// Equal counts leave the size of a set unchanged, so even fixed-size sets qualify; unequal counts
// need some collection whose size may vary. Replacing 1 by 2 with one standalone fixed-size set
// and no disjoint or cover node gives false, while 1 by 1 gives true.
bool CollectionVarFixedFields::canReplace(std::int32_t removeCount, std::int32_t addCount) const noexcept {
  // The disjoint and cover counts below may come from lists alone, so a model without sets is
  // turned away first.
  if (allSets.count() == 0) return false;
  const bool sameCount = removeCount == addCount;
  if (standaloneSets.count() > 0 && (sameCount || standaloneVariableSets.count() > 0)) return true;
  const std::uint32_t disjointsAndCovers =
      kernel_->category(KernelCategory::Disjoints).count() + kernel_->category(KernelCategory::Covers).count();
  return disjointsAndCovers > 0 &&
         (sameCount || freeSizeDisjointMemberships_ > 0 || freeSizeCoverMemberships_ > 0);
}

// Removing changes the size of a set just as adding does, so the same condition applies.
bool CollectionVarFixedFields::canRemove() const noexcept { return canAdd(); }

// The family lists are the family rows: a's families in order, each
// against b's in order, the first equal pair answering.
bool CollectionVarFixedFields::shareFamily(NodeIndex a, NodeIndex b) const noexcept {
  // A node that is no collection decision has an empty row and shares no family. A collection
  // compared with itself gives true as soon as it belongs to one family.
  const std::span<const CollectionMembership> mine = familyMemberships(positionOf(a));
  const std::span<const CollectionMembership> theirs = familyMemberships(positionOf(b));
  for (const CollectionMembership& x : mine) {
    for (const CollectionMembership& y : theirs) {
      if (x.node == y.node) return true;
    }
  }
  return false;
}

}  // namespace vorlan
