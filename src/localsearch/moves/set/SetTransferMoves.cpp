/*
 * Implements two moves that shift values between two linked sets of equal value count. Both start
 * the shared candidate picker and read each drawn set from the back of its picked list, so the
 * second draw depends on the first and must follow it. The transfer fills an empty set from a mate
 * of its collection group, then checks super groups and exclusions. The other move only edits one
 * set, by one addition and one removal. Refusals during the draws come before any edit, while the
 * transfer's last checks can refuse after edits.
 */
#include "localsearch/moves/set/SetTransferMoves.h"

#include "core/EraseFirst.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/set/SetExclusionChecks.h"
#include "localsearch/moves/set/SetMovePicks.h"

namespace vorlan {

namespace set_transfer_detail {

// Keeps the tracker in the context's collection listeners for one apply.
class TrackerScope {
public:
  // The reset comes before the registration, so the tracker starts this apply without what it
  // recorded in an earlier one. A null tracker turns the whole scope into a no-op.
  TrackerScope(Dag& dag, OccurrenceTracker* tracker) : dag_(&dag), tracker_(tracker) {
    if (tracker_ != nullptr) {
      tracker_->reset();
      dag_->collectionListeners().push_back(tracker_);
    }
  }
  // Runs on every way out of apply, including refusals after edits, so the listener list never
  // keeps the tracker beyond the call.
  ~TrackerScope() {
    if (tracker_ != nullptr) eraseFirst<CollectionModificationListener>(dag_->collectionListeners(), tracker_);
  }
  // A copy would take the tracker off the list when it dies, while the original scope still needs
  // it there.
  TrackerScope(const TrackerScope&) = delete;
  TrackerScope& operator=(const TrackerScope&) = delete;

private:
  Dag* dag_;
  OccurrenceTracker* tracker_;
};

}  // namespace set_transfer_detail

// ---------------------------------------------------------------------------
// MoveSetTransferToEmpty

MoveSetTransferToEmpty::MoveSetTransferToEmpty(int weight, std::uint32_t targetingRate,
                                               CollectionVarMoveStructure& structure, OccurrenceTracker& tracker)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      structure_(&structure),
      tracker_(&tracker) {
  name_ = "MoveSetTransferToEmpty";
  suspendable_ = true;
  // A model with 200 decisions gets a threshold of 700.
  suspensionThreshold_ = structure.dag().kernel().aggregate(KernelAggregate::Decisions).count() + 500;
}

bool MoveSetTransferToEmpty::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  const CollectionVarFixedFields& fields = structure.fixedFields();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  const CandidateSlot& slot = picker.currentSetSlot();
  // No empty linked set: nothing to draw.
  if (slot.nonEmptyCount >= slot.memberCount) return false;
  // A targeted draw that fails falls back to the plain draw of an empty set, so targeting alone
  // does not end the move.
  const bool picked = (picker.targeted && picker.pickTargetedEmpty(slot)) || picker.pickEmpty(slot);
  if (!picked) return false;
  const NodeIndex destination = picker.picked.back();
  if (!picker.pickInGroup(destination, fields.collectionGroupOf(destination))) return false;
  const NodeIndex source = picker.picked.back();
  // The group draw may return the destination itself. Equal value counts are required because the
  // value indices are carried over unchanged.
  if (source == destination || fields.valueCount(source) != fields.valueCount(destination)) return false;

  // Opened before the first edit and alive until apply returns, so the tracker hears the transfers
  // as well as the edits made by the propagation.
  const set_transfer_detail::TrackerScope listening(structure.dag(), fields.nbSuperGroups() > 0 ? tracker_ : nullptr);
  values_.clear();
  // The values are listed before any edit, since removing them during the walk would change the
  // set being walked.
  forEachCollectionMember(structure.dag(), source, [&](std::uint32_t v) {
    if (fields.valueAllowed(v, source) && fields.valueNotForced(v, destination)) values_.push_back(v);
  });
  if (structure.exclusionsApply()) structure.filterCompatible(destination, values_, structure.exclusionFilterMode());
  for (const std::uint32_t v : values_) {
    structure.removeValue(source, v);
    structure.addValue(destination, v);
  }
  if (collectionSize(structure.dag(), destination) == 0) return false;
  if (!structure.superGroupCheck().propagate()) return false;
  // The implications may bring back a value the filter held out (a group
  // mate of a moved value): the destination must not end with a pair of
  // excluded values.
  if (!fields.hasExclusions()) return true;
  // The members are read again because the propagation may have added values that were not in the
  // transferred list.
  values_.clear();
  forEachCollectionMember(structure.dag(), destination, [&](std::uint32_t v) { values_.push_back(v); });
  return !set_exclusion_checks::anyExcludedPartner(structure, destination, values_);
}

// ---------------------------------------------------------------------------
// MoveSetShareAndSplit

MoveSetShareAndSplit::MoveSetShareAndSplit(int weight, std::uint32_t targetingRate,
                                           CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true), targetingRate_(targetingRate), structure_(&structure) {
  name_ = "MoveSetShareAndSplit";
}

bool MoveSetShareAndSplit::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  const CollectionVarFixedFields& fields = structure.fixedFields();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  if (!picker.hasCandidate()) return false;
  const NodeIndex b = picker.picked.back();
  if (!picker.pickSetNeighbor(b)) return false;
  const NodeIndex c = picker.picked.back();
  if (c == b || fields.valueCount(b) != fields.valueCount(c)) return false;
  onlyInOther_.clear();
  inBoth_.clear();
  // With b = {1, 2} and c = {2, 3}, 3 goes to onlyInOther_ and 2 to inBoth_ if both pass their
  // tests. The move then leaves b = {1, 3} and c as it was.
  forEachCollectionMember(structure.dag(), c, [&](std::uint32_t x) {
    if (structure.holds(b, x)) {
      if (fields.valueAllowed(x, b)) inBoth_.push_back(x);
    } else if (fields.valueNotForced(x, b)) {
      onlyInOther_.push_back(x);
    }
  });
  // Both lists are needed: an addition without a removal, or the reverse, would change the size of
  // b.
  if (onlyInOther_.empty() || inBoth_.empty()) return false;
  RandomGenerator& random = structure.random();
  const auto draw = [&random](const std::vector<std::uint32_t>& list) {
    const auto n = static_cast<std::uint32_t>(list.size());
    return list[n <= 1 ? 0 : random.below(n)];
  };
  const std::uint32_t x = draw(onlyInOther_);
  const std::uint32_t y = draw(inBoth_);
  structure.addValue(b, x);
  structure.removeValue(b, y);
  return true;
}

}  // namespace vorlan
