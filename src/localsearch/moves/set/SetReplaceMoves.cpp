/*
 * Changes the members of one set decision per move. Both apply methods draw a set, refuse
 * partitioned sets and sizes that cannot work, sample values into buffers kept on the move, expand
 * the samples to their value groups and only then edit the set. The super-group check runs after
 * the edits and its result becomes the result of the move, so the steps before it must do all the
 * refusing that should leave the set unchanged.
 */
#include "localsearch/moves/set/SetReplaceMoves.h"

#include <cstddef>
#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/set/SetMovePicks.h"

namespace vorlan {

namespace {

using namespace set_move_picks;

// The set the first-set pick chose, -1 when the pick failed.
std::int64_t pickSingleSet(CollectionVarMoveStructure& structure) {
  if (!pickFirstSetOfSlot(structure)) return -1;
  // The signed 64-bit result keeps -1 apart from node indices. A successful pick is relied on to
  // leave the set at the back of the list.
  return structure.picker().picked.back();
}

// Memberships are looked up by the position of the set in the structure, not by its node index,
// hence the conversion.
bool underPartition(const CollectionVarFixedFields& fields, NodeIndex set) {
  return !fields.partitionMemberships(fields.positionOf(set)).empty();
}

}  // namespace

// ---------------------------------------------------------------------------
// MoveSetReplace

MoveSetReplace::MoveSetReplace(std::string name, int weight, std::uint32_t targetingRate, std::int32_t removeCount,
                               std::int32_t addCount, CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      removeCount_(removeCount),
      addCount_(addCount),
      structure_(&structure),
      removed_(static_cast<std::size_t>(removeCount > 0 ? removeCount : 0)),
      added_(static_cast<std::size_t>(addCount > 0 ? addCount : 0)) {
  // removed_ and added_ were sized from the counts above, with negative counts giving empty
  // buffers. The samplers are told how many values to draw only through these lengths.
  name_ = std::move(name);
}

bool MoveSetReplace::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  startSetPicks(structure, kSetAnyLink, kSetAnySize, targetingRate_);
  const std::int64_t picked = pickSingleSet(structure);
  if (picked < 0) return false;
  const auto set = static_cast<NodeIndex>(picked);
  if (underPartition(fields, set)) return false;
  const std::uint64_t size = collectionSize(structure.dag(), set);
  const std::uint64_t universe = fields.valueCount(set);
  // The size is compared with the universe before the subtraction, since the unsigned difference
  // would wrap otherwise. With 10 possible values, 8 members and addCount_ 3, only 2 values are
  // absent and the move is refused. A negative count becomes huge in the cast and is refused too.
  if (size < static_cast<std::uint64_t>(removeCount_) || size > universe ||
      universe - size < static_cast<std::uint64_t>(addCount_)) {
    return false;
  }

  const std::uint32_t position = fields.positionOf(set);
  const bool covered = !fields.coverMemberships(position).empty();
  // Removals: members whose removal keeps the set's covers, for a covered
  // set; else any member that may leave it.
  const bool removable = covered ? structure.coverFamilies().pickRemovableValues(set, structure.random(), removed_)
                                 : structure.sampleRemovableMembers(set, removed_);
  if (!removable) return false;
  // Additions: a disjoint family limits what the set may take unless a
  // cover also holds it; a standalone set takes any value not forbidden.
  const bool byCounters = fields.isLinked(set) && !covered;
  const bool addable = byCounters ? structure.groupCounters().pickAddableValues(set, structure.random(), added_)
                                  : structure.sampleAddableValues(set, added_);
  if (!addable) return false;

  const bool exclusions = fields.hasExclusions();
  if (exclusions) structure.filterCompatible(set, added_, 2);
  // These lists outlive the call, so entries from the previous application have to go before the
  // groups are expanded.
  leaving_.clear();
  entering_.clear();
  structure.expandPresentGroups(set, removed_, leaving_);
  structure.expandAbsentGroups(set, added_, entering_);
  excluded_.clear();
  // The excluded members are collected from the expanded list, so values that enter only through
  // their group count too, and this happens before the set changes.
  if (exclusions) structure.collectExcludedMembers(set, entering_, excluded_);
  for (const std::uint32_t v : entering_) structure.addValue(set, v);
  for (const std::uint32_t v : leaving_) structure.removeValue(set, v);
  for (const std::uint32_t v : excluded_) {
    // An excluded member may also be on the leaving list. With 3 leaving and 3 and 5 excluded, 3
    // is already gone here and only 5 is removed.
    if (structure.holds(set, v)) structure.removeValue(set, v);
  }
  return structure.superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveSetRemove

MoveSetRemove::MoveSetRemove(std::string name, int weight, std::uint32_t targetingRate, std::int32_t removeCount,
                             CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      removeCount_(removeCount),
      structure_(&structure),
      removed_(static_cast<std::size_t>(removeCount > 0 ? removeCount : 0)) {
  name_ = std::move(name);
}

// Follows the path of MoveSetReplace without additions. Nothing makes up for the removed members,
// so the draw is limited to sets of variable size.
bool MoveSetRemove::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  startSetPicks(structure, kSetAnyLink, kSetVariableSize, targetingRate_);
  const std::int64_t picked = pickSingleSet(structure);
  if (picked < 0) return false;
  const auto set = static_cast<NodeIndex>(picked);
  if (underPartition(structure.fixedFields(), set)) return false;
  // Too small a set is refused before sampling; a set of exactly removeCount_ members passes and
  // may end up empty.
  if (collectionSize(structure.dag(), set) < static_cast<std::uint64_t>(removeCount_)) return false;
  if (!structure.sampleRemovableMembers(set, removed_)) return false;
  leaving_.clear();
  // More than removeCount_ members can leave: one sampled value whose group has three members in
  // the set takes all three with it.
  structure.expandPresentGroups(set, removed_, leaving_);
  for (const std::uint32_t v : leaving_) structure.removeValue(set, v);
  return structure.superGroupCheck().propagate();
}

}  // namespace vorlan
