/*
 * Moves that reshape whole lists of one family, or swap a single value between two lists that
 * overlap. The split and merge moves draw their family from a table of list-only families,
 * gathered once at construction from the packing weight functions and only read afterwards. Each
 * apply starts by resetting the shared candidate picker, then picks its lists, copies or looks up
 * the values concerned and edits last. Every return of false comes before the first edit, so a
 * failed apply leaves the lists as they were. Split and merge fill the receiving lists first and
 * empty the sources as their final step, working from copied values.
 */
#include "localsearch/moves/list/ListCapacityMoves.h"

#include <algorithm>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/structure/UsedCollectionsObjective.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace capacity_moves {

// The cast is unchecked, so the index must be that of a list decision; any other node would be
// undefined behaviour.
const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

// The free values of a list, in order.
void freeValues(ListMoveStructure& structure, NodeIndex list, std::vector<std::uint32_t>& out) {
  // Clearing first means a list without a free zone yields an empty result, which callers treat as
  // nothing to move. The end is exclusive: with prefix 1 and end() 4, positions 1, 2 and 3 are
  // copied and the fixed element at 0 is skipped.
  out.clear();
  const NodeListVar& node = listNode(structure.dag(), list);
  const ListFreeZone zone = structure.picker().freeZone(list);
  if (!zone.exists()) return;
  for (std::uint32_t p = zone.prefix; p < zone.end(); ++p) {
    out.push_back(static_cast<std::uint32_t>(node.tentativeElementAt(p)));
  }
}

// Takes the free part of the list out.
void emptyFreePart(ListMoveStructure& structure, NodeIndex list) {
  // The zone is read at the moment of removal, so start and count fit the list as it then stands.
  const ListFreeZone zone = structure.picker().freeZone(list);
  if (!zone.exists() || zone.count() == 0) return;
  structure.editor().removeSegment(list, zone.prefix, zone.count());
}

// A negative position means absent. The fixed ends count as held too, so a caller that wants to
// replace the value must check the free zone itself.
bool holds(const Dag& dag, NodeIndex list, std::uint32_t value) {
  return listNode(dag, list).tentativePositionOf(value) >= 0;
}

}  // namespace capacity_moves

// ---------------------------------------------------------------------------
// CapacityFamilies

CapacityFamilies::CapacityFamilies(const CollectionVarFixedFields& fields) {
  const KernelDag& kernel = fields.kernel();
  const NodeCategory& familyNodes = kernel.category(KernelCategory::CollectionFamilies);
  const PackingWeightRecords& records = fields.packingWeights();
  const auto consider = [&](const PackingWeightFunction& function) {
    // Negative means the function has no range node; this has to be tested before the cast to a
    // node index.
    if (function.rangeNode < 0) return;
    const auto family = static_cast<NodeIndex>(function.rangeNode);
    if (!familyNodes.containsNode(family)) return;
    const auto members = kernel.childrenOf(family);
    if (members.empty()) return;
    for (const NodeIndex m : members) {
      // One member that is not a list rejects the whole family: the return leaves the lambda, not
      // just the loop.
      if (!fields.isList(m)) return;
    }
    // Several weight functions may range over the same family. Keeping it once stops it from being
    // drawn more often than the others.
    if (std::find(families.begin(), families.end(), family) == families.end()) families.push_back(family);
  };
  for (const auto& f : records.intFunctions) consider(*f);
  for (const auto& f : records.floatFunctions) consider(*f);
  // Without such an objective, or when it names no family, usedCountFamily keeps its initial
  // value.
  const UsedCollectionsObjective* used = fields.usedCollectionsObjective();
  if (used != nullptr && used->family != UsedCollectionsObjective::kNone) usedCountFamily = used->family;
}

// ---------------------------------------------------------------------------
// MoveListSplitWithCapacity

MoveListSplitWithCapacity::MoveListSplitWithCapacity(std::string name, int weight, ListMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      families_(structure.fixedFields()) {
  name_ = std::move(name);
}

MoveListSplitWithCapacity::~MoveListSplitWithCapacity() = default;

bool MoveListSplitWithCapacity::isApplicable(const CollectionVarFixedFields& fields) {
  // Repeats the constructor's scan on a temporary. It does not look at family size or at the
  // used-collections objective, so apply can still turn down a family that passes here.
  return !CapacityFamilies(fields).families.empty();
}

// Spreads the free values of one list over two or three empty lists of its family, then empties
// that list.
bool MoveListSplitWithCapacity::apply(HeuristicPulsar* pulsar) {
  CollectionCandidatePicker& picker = *picker_;
  RandomGenerator& rng = random();
  const Dag& dag = structure_->dag();
  picker.reset();
  targets_.clear();
  const std::vector<NodeIndex>& families = families_.families;
  if (families.empty()) return false;
  const NodeIndex family =
      families.size() == 1 ? families.front() : families[rng.below(static_cast<std::uint32_t>(families.size()))];
  // A split turns one filled list into up to three, so the family tied to the used-collections
  // objective is refused. Only the drawn family is tested; there is no second draw when it fails.
  if (family == families_.usedCountFamily || dag.kernel().nbChildren(family) < 2) return false;
  const CandidateSlot& slot = picker.currentListSlot();
  if (!picker.pickForValue(family, slot)) return false;
  source_ = picker.picked.back();
  capacity_moves::freeValues(*structure_, source_, values_);
  if (values_.empty()) return false;
  // k = 2 or 3 on the top bit of the next state.
  const std::uint32_t k = 2 + (rng.next() >> 31);
  for (std::uint32_t i = 0; i < k; ++i) {
    // All k targets are needed. If the second or third cannot be found the move gives up, still
    // without any edit.
    if (!picker.pickEmptyForValue(family, slot)) return false;
    const NodeIndex t = picker.picked.back();
    // The pick is checked again: a target must hold no element at all.
    if (capacity_moves::listNode(dag, t).tentativeLength() != 0) return false;
    targets_.push_back(t);
  }
  // The loop above leaves at least two targets, so front() is valid. All targets join one
  // insertion object, so each value is evaluated over all of them, with a fresh state per value.
  ListBestInsertion insertion(*structure_, targets_.front(), 0, ListBestInsertion::kNoLevelLimit, false);
  for (std::size_t i = 1; i < targets_.size(); ++i) insertion.addList(targets_[i]);
  for (const std::uint32_t v : values_) {
    BestInsertionState state(insertion, pulsar);
    // A value without a position is left out (see the file comment).
    insertion.evaluate(v, state);
  }
  // This also drops the values that found no position, which then remain in neither the source nor
  // a target. Since values_ was not empty, the removal always changes the source, so returning
  // true holds even if nothing was placed.
  capacity_moves::emptyFreePart(*structure_, source_);
  return true;
}

// ---------------------------------------------------------------------------
// MoveListMergeWithCapacity

MoveListMergeWithCapacity::MoveListMergeWithCapacity(std::string name, int weight, ListMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      families_(structure.fixedFields()) {
  name_ = std::move(name);
}

MoveListMergeWithCapacity::~MoveListMergeWithCapacity() = default;

// Gathers the free values of two to four lists in one empty list of the family, then empties those
// lists.
bool MoveListMergeWithCapacity::apply(HeuristicPulsar* pulsar) {
  CollectionCandidatePicker& picker = *picker_;
  RandomGenerator& rng = random();
  const Dag& dag = structure_->dag();
  picker.reset();
  mergedLists_.clear();
  mergedValues_.clear();
  const std::vector<NodeIndex>& families = families_.families;
  if (families.empty()) return false;
  // Unlike the split, the family of the used-collections objective is accepted here, since merging
  // does not raise the number of filled lists.
  family_ = families.size() == 1 ? families.front() : families[rng.below(static_cast<std::uint32_t>(families.size()))];
  // With two lists, one empty list receiving the other changes nothing.
  if (dag.kernel().nbChildren(family_) <= 2) return false;
  const CandidateSlot& slot = picker.currentListSlot();
  if (!picker.pickEmptyForValue(family_, slot)) return false;
  receiver_ = picker.picked.back();
  if (capacity_moves::listNode(dag, receiver_).tentativeLength() != 0) return false;
  // The checker must be started on the chosen receiver before the first canAddAll, as it
  // accumulates what the receiver would hold.
  checker_.reset(structure_->context(), receiver_, CollectionPackingChecker::kStartEmpty);
  // below(3) gives 0 to 2, so k is 2, 3 or 4. It is an upper target: two accepted lists are enough
  // to go on.
  const std::uint32_t k = 2 + rng.below(3);
  // Refused lists use up a try as well, which bounds the loop when few lists fit.
  for (int t = 0; t < kListTries && mergedLists_.size() < k; ++t) {
    if (!picker.pickForValue(family_, slot)) break;
    const NodeIndex l = picker.picked.back();
    capacity_moves::freeValues(*structure_, l, scratch_);
    // A list the receiver cannot take whole stays out (and stays picked,
    // so that it is not drawn again).
    if (scratch_.empty() || !checker_.canAddAll(scratch_)) continue;
    // Accepted values are added so that the next list is tested on top of them. With a limit of
    // 10, k = 3 and lists weighing 4, 5 and 3, the first two bring the total to 9 and the third is
    // refused.
    for (const std::uint32_t v : scratch_) checker_.add(v);
    mergedValues_.insert(mergedValues_.end(), scratch_.begin(), scratch_.end());
    mergedLists_.push_back(l);
  }
  // A single accepted list would merely change places with the empty receiver.
  if (mergedLists_.size() < 2) return false;
  // With distances, each value is placed by best insertion. Otherwise position carries no distance
  // cost, and the values are handed over as one block, list after list: 4, 7 from one list and 2
  // from the next go in as 4, 7, 2.
  if (structure_->routing().distances().hasDistance(receiver_)) {
    ListBestInsertion insertion(*structure_, receiver_, 0, ListBestInsertion::kNoLevelLimit, false);
    for (const std::uint32_t v : mergedValues_) {
      BestInsertionState state(insertion, pulsar);
      // A value without a position is left out (see the file comment).
      insertion.evaluate(v, state);
    }
  } else {
    const ListFreeZone zone = structure_->picker().freeZone(receiver_);
    structure_->editor().insertValues(receiver_, zone.exists() ? zone.prefix : 0, mergedValues_);
  }
  // As in the split, values that were left out of the receiver leave their source here too.
  for (const NodeIndex l : mergedLists_) capacity_moves::emptyFreePart(*structure_, l);
  return true;
}

// ---------------------------------------------------------------------------
// MoveListShareAndSplit

MoveListShareAndSplit::MoveListShareAndSplit(std::string name, int weight, std::uint32_t targetingRate,
                                             ListMoveStructure& structure,
                                             const ListIntervalConstraint& configuration)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      configuration_(configuration),
      targetingRate_(targetingRate),
      share_(1, 0),
      split_(1, 0) {
  name_ = std::move(name);
}

MoveListShareAndSplit::~MoveListShareAndSplit() = default;

bool isShareAndSplitApplicable(const KernelDag& kernel, std::uint32_t level) {
  // Two lists must lie at this level, while covers count at any level. The move leaves a value in
  // both lists, which a partition would forbid.
  return kernel.category(KernelCategory::ListDecisions).countAt(level) > 1 &&
         kernel.category(KernelCategory::Covers).count() > 0;
}

// Replaces, in list B, a value w that A also holds by a value v that only A holds. With A = 1, 2,
// 3 and B = 3, 5, w is 3 and v may be 1, giving B = 1, 5. A itself is never edited.
bool MoveListShareAndSplit::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  RandomGenerator& rng = random();
  Dag& dag = structure_->dag();
  picker.reset();
  picker.linkage = 1;
  // The rate is a percentage: below(100) gives 0 to 99, so 30 targets on 0 to 29 and 100 always
  // does. A rate of 0 draws no random number and leaves the picker's setting alone.
  if (targetingRate_ > 0) picker.targeted = rng.below(100) < targetingRate_;
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return false;
  const NodeIndex a = picker.picked.back();
  if (!picker.pickListNeighbor(a, 0) || picker.picked.size() < 2) return false;
  const NodeIndex b = picker.picked.back();
  if (b == a) return false;
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const std::uint32_t n = fields.valueCount(b);
  // Both lists must range over the same number of values, because the searches below test one
  // index against both; zero would leave nothing to draw from.
  if (n == 0 || fields.valueCount(a) != n) return false;
  if (capacity_moves::listNode(dag, b).tentativeLength() == 0) return false;
  // A value of A that B lacks and may take.
  const auto findValue = [&](auto accept) -> std::int64_t {
    // Starts at a random value and wraps round, testing each at most once: n = 5 from 3 gives 3,
    // 4, 0, 1, 2. The signed 64-bit result leaves room for -1 beside every 32-bit value. The
    // choice is not uniform, as a value following a run of refused ones is likelier.
    std::uint32_t v = rng.below(n);
    for (std::uint32_t step = 0; step < n; ++step, v = v + 1 == n ? 0 : v + 1) {
      if (accept(v)) return v;
    }
    return -1;
  };
  const std::int64_t v = findValue([&](std::uint32_t x) {
    return capacity_moves::holds(dag, a, x) && !capacity_moves::holds(dag, b, x) && fields.valueNotForced(x, b);
  });
  if (v < 0) return false;
  // A value both hold that may leave B, from B's free part.
  const ListFreeZone zone = structure_->picker().freeZone(b);
  const NodeListVar& nodeB = capacity_moves::listNode(dag, b);
  // The position must fall inside the free zone, so a fixed end of B is never overwritten. v and w
  // always differ, since B lacks v and holds w.
  const std::int64_t w = findValue([&](std::uint32_t x) {
    if (!capacity_moves::holds(dag, a, x) || !fields.valueAllowed(x, b)) return false;
    const std::int64_t p = nodeB.tentativePositionOf(x);
    return p >= 0 && zone.exists() && p >= zone.prefix && p < zone.end();
  });
  if (w < 0) return false;
  // Both vectors are created with one element, so index 0 is valid.
  share_[0] = static_cast<std::uint32_t>(v);
  split_[0] = static_cast<std::uint32_t>(w);
  const auto position = static_cast<std::uint32_t>(nodeB.tentativePositionOf(w));
  // Overwriting in place keeps B's length and the positions of its other elements, so no removal
  // or insertion is needed.
  dag.setListElement(b, position, static_cast<double>(v));
  return true;
}

// ---------------------------------------------------------------------------
// Builders

std::unique_ptr<MoveListSplitWithCapacity> buildMoveListSplitWithCapacity(std::string name, int weight,
                                                                          ListMoveStructure& structure) {
  return std::make_unique<MoveListSplitWithCapacity>(std::move(name), weight, structure);
}

std::unique_ptr<MoveListMergeWithCapacity> buildMoveListMergeWithCapacity(std::string name, int weight,
                                                                          ListMoveStructure& structure) {
  return std::make_unique<MoveListMergeWithCapacity>(std::move(name), weight, structure);
}

std::unique_ptr<MoveListShareAndSplit> buildMoveListShareAndSplit(std::string name, int weight,
                                                                  std::uint32_t targetingRate,
                                                                  ListMoveStructure& structure,
                                                                  const ListIntervalConstraint& configuration) {
  return std::make_unique<MoveListShareAndSplit>(std::move(name), weight, targetingRate, structure, configuration);
}

}  // namespace vorlan
