/*
 * Changes set decisions by swapping, rotating or adding values, through apply methods of one
 * shape: pick the sets, draw the values into member vectors, filter and expand them, then edit.
 * Each pick or draw that can fail comes before the first edit, so only the closing super-group
 * check can refuse a move that has already changed something. The moves work through a picker held
 * by the structure, and each chosen set is read from it straight after its pick. Where arrivals
 * push members out, the lists of those members are built before the transfers and replayed
 * afterwards against what the sets then hold.
 */
#include "localsearch/moves/set/SetMoves.h"

#include <cstddef>
#include <span>
#include <utility>

#include "core/EraseFirst.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/set/SetMovePicks.h"

namespace vorlan {

namespace {

using namespace set_move_picks;

// Valid only after a pick that succeeded, since back() needs a non-empty list. Callers copy the
// index before picking again, because the next pick changes which set is last.
NodeIndex lastPickedSet(CollectionVarMoveStructure& structure) { return structure.picker().picked.back(); }

// Does not test that `from` holds the value. transferHeld tests it first, and the other callers
// pass lists drawn from the members of `from`.
void transferValue(CollectionVarMoveStructure& structure, NodeIndex from, NodeIndex to, std::uint32_t value) {
  structure.removeValue(from, value);
  structure.addValue(to, value);
}

void transferAll(CollectionVarMoveStructure& structure, NodeIndex from, NodeIndex to,
             std::span<const std::uint32_t> values) {
  for (const std::uint32_t v : values) transferValue(structure, from, to, v);
}

// Moves back the values of `values` that `from` holds now.
void transferHeld(CollectionVarMoveStructure& structure, NodeIndex from, NodeIndex to,
              std::span<const std::uint32_t> values) {
  // The test is made per value at the moment of its transfer, so a value that an earlier step
  // already took out of `from` is skipped instead of being added to `to`.
  for (const std::uint32_t v : values) {
    if (structure.holds(from, v)) transferValue(structure, from, to, v);
  }
}

// Keeps the tracker in the context's collection listeners for one scope.
class TrackerListening {
public:
  TrackerListening(Dag& dag, OccurrenceTracker* tracker) : dag_(&dag), tracker_(tracker) {
    if (tracker_ != nullptr) {
      // Reset comes before registration, so the tracker starts this scope without what it gathered
      // in an earlier apply.
      tracker_->reset();
      dag_->collectionListeners().push_back(tracker_);
    }
  }
  ~TrackerListening() {
    if (tracker_ != nullptr) eraseFirst<CollectionModificationListener>(dag_->collectionListeners(), tracker_);
  }
  // A copy would run the destructor's erase a second time for a single registration.
  TrackerListening(const TrackerListening&) = delete;
  TrackerListening& operator=(const TrackerListening&) = delete;

private:
  Dag* dag_;
  // Null when there is nothing to track; the constructor and destructor then leave the listeners
  // alone.
  OccurrenceTracker* tracker_;
};

std::uint64_t countDecisionsOfAllKinds(const CollectionVarMoveStructure& structure) {
  return structure.dag().kernel().aggregate(KernelAggregate::Decisions).count();
}

}  // namespace

// ---------------------------------------------------------------------------
// MoveSetExchange

MoveSetExchange::MoveSetExchange(int weight, std::uint32_t targetingRate, CollectionVarMoveStructure& structure,
                                 OccurrenceTracker& tracker)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      structure_(&structure),
      tracker_(&tracker) {
  name_ = "MoveSetExchange";
  suspendable_ = true;
  // The threshold grows with the model: 2000 decisions of all kinds give 2500.
  suspensionThreshold_ = countDecisionsOfAllKinds(structure) + 500;
}

// A value both sets hold stays in both: moving it out of `from` and back
// out of `to` would leave it in one set only, which no swap does.
void MoveSetExchange::collectMovable(NodeIndex from, NodeIndex to, std::vector<std::uint32_t>& out) const {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  forEachCollectionMember(structure_->dag(), from, [&](std::uint32_t v) {
    if (fields.valueAllowed(v, from) && fields.valueNotForced(v, to) && !structure_->holds(to, v)) out.push_back(v);
  });
}

bool MoveSetExchange::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  const CollectionVarFixedFields& fields = structure.fixedFields();
  startSetPicks(structure, kSetLinked, kSetAnySize, targetingRate_);
  // The next line reads the last picked set, so a true answer here has to come with a set in the
  // picker.
  if (!picker.hasCandidate()) return false;
  const NodeIndex first = lastPickedSet(structure);
  if (!picker.pickInGroup(first, fields.collectionGroupOf(first))) return false;
  const NodeIndex second = lastPickedSet(structure);
  // If the group pick returned the first set again, every member would count as already held, both
  // lists would stay empty and the move would pass for a change that altered nothing. Sets with
  // different value counts are not swapped either.
  if (first == second || fields.valueCount(first) != fields.valueCount(second)) return false;

  // Created after the picks, so a failed pick never touches the listeners. Without super groups
  // the guard gets null and does nothing.
  const TrackerListening listening(structure.dag(), fields.nbSuperGroups() > 0 ? tracker_ : nullptr);
  toSecond_.clear();
  toFirst_.clear();
  // Both lists are complete before any transfer. Collected later, the second list could include
  // values that had just arrived from the first set and send them straight back. With no value
  // held back by the fixed fields or exclusions, {1,2,3} and {3,4} give the lists {1,2} and {4},
  // and the sets end as {3,4} and {1,2,3}.
  collectMovable(first, second, toSecond_);
  collectMovable(second, first, toFirst_);
  if (structure.exclusionsApply()) {
    const int mode = structure.exclusionFilterMode();
    structure.filterCompatible(second, toSecond_, mode);
    structure.filterCompatible(first, toFirst_, mode);
  }
  transferAll(structure, first, second, toSecond_);
  transferAll(structure, second, first, toFirst_);
  // The check runs before `listening` is destroyed, so the tracker is still registered while it
  // propagates.
  return structure.superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveSetCycleK

MoveSetCycleK::MoveSetCycleK(std::string name, int weight, std::uint32_t k, std::int32_t m,
                             CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      k_(k),
      m_(m),
      structure_(&structure),
      outgoing_(k),
      excluded_(k),
      sample_(static_cast<std::size_t>(m > 0 ? m : 0)) {
  name_ = std::move(name);
  cycle_.reserve(k);
}

// s0 by the first-set pick, then k - 1 distinct sets holding at least m
// values near one linking family of s0.
bool MoveSetCycleK::chooseCycle() {
  CollectionCandidatePicker& picker = structure_->picker();
  cycle_.clear();
  // Rate 0 makes startSetPicks skip the targeting draw, so no random number is used for it.
  startSetPicks(*structure_, kSetLinked, kSetAnySize, 0);
  if (!pickFirstSetOfSlot(*structure_)) return false;
  const NodeIndex first = lastPickedSet(*structure_);
  cycle_.push_back(first);
  const std::int64_t family = picker.pickLinkingFamily(first);
  const auto minSize = static_cast<std::uint32_t>(m_);
  for (std::uint32_t i = 1; i < k_; ++i) {
    // Passing the sets chosen so far keeps the cycle free of repeats, and minSize makes each later
    // set large enough to give its m values.
    if (!picker.pickInFamilyPreferNear(family, first, cycle_, minSize)) return false;
    cycle_.push_back(lastPickedSet(*structure_));
  }
  return true;
}

// outgoing[i]: m members of cycle[i] with their groups, filtered against
// the next set when exclusions apply; excluded[i]: the members of the next
// set that those values exclude.
bool MoveSetCycleK::drawOutgoing() {
  CollectionVarMoveStructure& structure = *structure_;
  const NodeIndex first = cycle_[0];
  // Only the first set needs this test, as its pick had no minimum size.
  if (collectionSize(structure.dag(), first) < static_cast<std::uint64_t>(m_)) return false;
  if (!structure.sampleRemovableMembers(first, sample_)) return false;
  outgoing_[0].clear();
  structure.expandPresentGroups(first, sample_, outgoing_[0]);

  const bool filter = structure.exclusionsApply();
  const int mode = structure.exclusionFilterMode();
  const bool exclusions = structure.fixedFields().hasExclusions();
  for (std::uint32_t i = 0; i < k_; ++i) {
    // The modulo closes the cycle: with k = 3, positions 0, 1 and 2 give to 1, 2 and 0.
    const NodeIndex next = cycle_[(i + 1) % k_];
    if (filter) structure.filterCompatible(next, outgoing_[i], mode);
    // The last pass draws nothing, because its receiver is the first set, whose values were drawn
    // before the loop. Each other pass draws the list that the following pass filters, and sample_
    // can be reused because it has already been expanded into outgoing_.
    if (i + 1 < k_) {
      if (!structure.sampleRemovableMembers(next, sample_)) return false;
      outgoing_[i + 1].clear();
      structure.expandPresentGroups(next, sample_, outgoing_[i + 1]);
    }
    excluded_[i].clear();
    // Collected after the filter, so that only values that will really arrive push members out.
    if (exclusions) structure.collectExcludedMembers(next, outgoing_[i], excluded_[i]);
  }
  return true;
}

// All forward transfers finish before any value flows back. If B gives 5 to C and 5 is also
// excluded by what A sends to B, B no longer holds 5 in the second pass, so transferHeld leaves it
// in C.
void MoveSetCycleK::transfer() {
  CollectionVarMoveStructure& structure = *structure_;
  for (std::uint32_t i = 0; i < k_; ++i) transferAll(structure, cycle_[i], cycle_[(i + 1) % k_], outgoing_[i]);
  if (!structure.fixedFields().hasExclusions()) return;
  for (std::uint32_t i = 0; i < k_; ++i) transferHeld(structure, cycle_[(i + 1) % k_], cycle_[i], excluded_[i]);
}

// Neither of the first two steps edits a set, so a failure in them leaves the solution as it was.
bool MoveSetCycleK::apply(HeuristicPulsar*) {
  if (!chooseCycle() || !drawOutgoing()) return false;
  transfer();
  return structure_->superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveKLInterSet

MoveKLInterSet::MoveKLInterSet(std::string name, int weight, std::uint32_t targetingRate, std::int32_t firstCount,
                               std::int32_t secondCount, CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      firstCount_(firstCount),
      secondCount_(secondCount),
      structure_(&structure) {
  name_ = std::move(name);
}

bool MoveKLInterSet::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  startSetPicks(structure, kSetLinked, firstCount_ != secondCount_ ? kSetVariableSize : kSetAnySize, targetingRate_);
  // With firstCount_ at 0 the first set only receives, so an empty one is acceptable even on a
  // feasible solution.
  const bool picked = firstCount_ > 0 && structure.dag().isFeasible() ? picker.hasCandidate()
                                                                      : picker.pickForSlot(picker.currentSetSlot());
  if (!picked) return false;
  const NodeIndex first = lastPickedSet(structure);
  if (!picker.pickSetNeighborPreferNear(first, static_cast<std::uint32_t>(secondCount_))) return false;
  const NodeIndex second = lastPickedSet(structure);
  // Covers the first set only; the count wanted from the second was handed to its pick.
  if (collectionSize(structure.dag(), first) < static_cast<std::uint64_t>(firstCount_)) return false;

  // Resized on every apply because the size tells the sampler how many values to draw, and the
  // filter below may have shortened the vector last time. A count of 0 leaves it empty and skips
  // the sampling.
  sampledFirst_.resize(static_cast<std::size_t>(firstCount_));
  sampledSecond_.resize(static_cast<std::size_t>(secondCount_));
  if (firstCount_ > 0 && !structure.sampleTransferableMembers(first, second, sampledFirst_)) return false;
  if (secondCount_ > 0 && !structure.sampleTransferableMembers(second, first, sampledSecond_)) return false;
  if (structure.exclusionsApply()) {
    const int mode = structure.exclusionFilterMode();
    // The filtered lists are not tested again, so the move may go on with fewer values than the
    // counts ask for.
    structure.filterCompatible(second, sampledFirst_, mode);
    structure.filterCompatible(first, sampledSecond_, mode);
  }
  leavingFirst_.clear();
  leavingSecond_.clear();
  structure.expandPresentGroups(first, sampledFirst_, leavingFirst_);
  structure.expandPresentGroups(second, sampledSecond_, leavingSecond_);
  const bool exclusions = structure.fixedFields().hasExclusions();
  backFromFirst_.clear();
  backFromSecond_.clear();
  if (exclusions) {
    // Runs on the expanded lists, so group members that travel along count as arrivals, and before
    // the transfers, so it sees the original members.
    structure.collectExcludedMembers(second, leavingFirst_, backFromSecond_);
    structure.collectExcludedMembers(first, leavingSecond_, backFromFirst_);
  }
  transferAll(structure, first, second, leavingFirst_);
  transferAll(structure, second, first, leavingSecond_);
  if (exclusions) {
    // A member of the second set may be both sampled to leave and excluded by the arrivals. It has
    // already moved by now, and transferHeld passes over it.
    transferHeld(structure, second, first, backFromSecond_);
    transferHeld(structure, first, second, backFromFirst_);
  }
  return structure.superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveSetAdd

MoveSetAdd::MoveSetAdd(std::string name, int weight, std::uint32_t targetingRate, std::int32_t addCount,
                       CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      addCount_(addCount),
      structure_(&structure) {
  name_ = std::move(name);
}

bool MoveSetAdd::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  const CollectionVarFixedFields& fields = structure.fixedFields();
  startSetPicks(structure, kSetAnyLink, kSetVariableSize, targetingRate_);
  if (!picker.pickForSlot(picker.currentSetSlot())) return false;
  const NodeIndex set = lastPickedSet(structure);
  const std::uint32_t position = fields.positionOf(set);
  // A set under a partition is refused, since this move adds values without taking them from
  // another set.
  if (!fields.partitionMemberships(position).empty()) return false;
  const std::uint64_t size = collectionSize(structure.dag(), set);
  const std::uint64_t universe = fields.valueCount(set);
  // The first comparison protects the unsigned subtraction, which would wrap to a huge number if
  // size exceeded universe. With 10 values, 8 held and 3 to add, only 2 are free and the move is
  // refused.
  if (size > universe || universe - size < static_cast<std::uint64_t>(addCount_)) return false;

  chosen_.resize(static_cast<std::size_t>(addCount_));
  if (addCount_ > 0) {
    // A disjoint family limits what the set may take unless a cover also
    // holds it; a standalone set takes any value not forbidden there.
    const bool byCounters =
        !fields.disjointMemberships(position).empty() && fields.coverMemberships(position).empty();
    // Both samplers learn the number of values from the size of chosen_.
    const bool sampled = byCounters ? structure.groupCounters().pickAddableValues(set, structure.random(), chosen_)
                                    : structure.sampleAddableValues(set, chosen_);
    if (!sampled) return false;
  }
  if (structure.exclusionsApply()) structure.filterCompatible(set, chosen_, structure.exclusionFilterMode());
  adding_.clear();
  structure.expandAbsentGroups(set, chosen_, adding_);
  const bool exclusions = fields.hasExclusions();
  giveBack_.clear();
  if (exclusions) structure.collectExcludedMembers(set, adding_, giveBack_);
  // adding_ and giveBack_ are both final before the first edit, so these additions cannot alter
  // which members are to leave.
  for (const std::uint32_t v : adding_) structure.addValue(set, v);
  if (exclusions) {
    for (const std::uint32_t v : giveBack_) {
      // The test lets a value listed twice be removed only once.
      if (structure.holds(set, v)) structure.removeValue(set, v);
    }
  }
  return structure.superGroupCheck().propagate();
}

}  // namespace vorlan
