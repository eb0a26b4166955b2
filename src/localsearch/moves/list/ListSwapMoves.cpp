#include "localsearch/moves/list/ListSwapMoves.h"

#include <algorithm>
#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionFamilyHelpers.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListMoveStructure.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace list_swap_moves {

// Whether two segments of one list get in each other's way: they share a
// position, or an empty one lies at the start of, or inside, the other (it
// would insert into the other), or both are empty at one place.
bool overlap(const ListSegment& a, const ListSegment& b) noexcept {
  if (a.length == 0 && b.length == 0) return a.start == b.start;
  if (a.length == 0) return b.start <= a.start && a.start < b.end();
  if (b.length == 0) return a.start <= b.start && b.start < a.end();
  return a.start < b.end() && b.start < a.end();
}

// Exchanging `moved` with an empty segment at its own start, one past its
// start or at its end puts the block back next to itself.
bool landsNextToItself(const ListSegment& moved, const ListSegment& insertionPoint) noexcept {
  if (insertionPoint.length != 0) return false;
  const std::uint32_t p = insertionPoint.start;
  return p == moved.start || p == moved.start + 1 || p == moved.end();
}

}  // namespace list_swap_moves

MoveListSwap::MoveListSwap(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                           const ListIntervalConstraint& a, const ListIntervalConstraint& b, bool sameLength,
                           std::int32_t alternativeMode)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      configurations_{a, b},
      requests_{a.request(), b.request()},
      targetingRate_(targetingRate),
      sameLength_(sameLength),
      alternativeMode_(alternativeMode) {
  name_ = std::move(name);
  segments_.reserve(2);
  chosen_.reserve(2);
}

double MoveListSwap::bonus() const { return configurations_[0].minLength == 1 ? 4.0 : 2.0; }

bool MoveListSwap::isApplicable(const Dag& dag, const ListMoveStructure& structure, int flag) {
  const NodeCategory& lists = dag.kernel().category(KernelCategory::ListDecisions);
  if (lists.countAt(dag.optimizedPriority()) == 0) return false;
  // The alternative variants need cover groups, which no detection finds
  // yet: they are never applicable.
  return flag == 0 || structure.context().coverFamilies().hasCoverGroups();
}

bool MoveListSwap::refusesPair(const ListSegment& a, const ListSegment& b, bool mirrorA, bool mirrorB,
                               std::uint32_t listSize) noexcept {
  if (list_swap_moves::overlap(a, b)) return true;
  // Two empty segments have nothing to exchange.
  if (a.length == 0 && b.length == 0) return true;
  if (!mirrorA && a.length == listSize) return true;
  if (!mirrorB && b.length == listSize) return true;
  if (!mirrorA && list_swap_moves::landsNextToItself(a, b)) return true;
  return !mirrorB && list_swap_moves::landsNextToItself(b, a);
}

bool MoveListSwap::fillsFreeZone(const ListSegment& a, const ListSegment& b, const ListFreeZone& zone) noexcept {
  if (a.length == 0 || b.length == 0) return false;
  const ListSegment& front = a.start <= b.start ? a : b;
  const ListSegment& back = a.start <= b.start ? b : a;
  return front.start == zone.prefix && front.end() == back.start && back.end() == zone.end();
}

bool MoveListSwap::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionVarMoveStructure& context = structure_->context();
  CollectionCandidatePicker& picker = *picker_;
  RandomGenerator& rng = context.random();
  const Dag& dag = context.dag();

  // The list: a non-empty one of the current group slot on a feasible
  // solution or on a coin's head, else any of the current list slot.
  picker.reset();
  if (targetingRate_ > 0) picker.targeted = rng.below(100) < targetingRate_;
  const bool fromGroup = dag.isFeasible() || (rng.next() >> 31) != 0;
  const bool found = fromGroup ? picker.hasCandidateInGroup() : picker.pickForSlot(picker.currentListSlot());
  if (!found || picker.picked.empty()) return false;
  const NodeIndex list = picker.picked.back();
  const auto& node = static_cast<const NodeListVar&>(dag.handler(list));
  const std::uint32_t size = node.tentativeLength();
  if (size == 0) return false;

  // The targeted value, when the pick has one, is where one segment goes.
  std::int64_t x = ListPositionPicker::kNoPosition;
  if (picker.targetValue != CollectionCandidatePicker::kNoTargetValue) {
    const std::int64_t p = node.tentativePositionOf(picker.targetValue);
    if (p >= 0) x = p;
  }

  // The segments come from the plain picker. Guiding the second segment
  // next to a close value of the first (placeSegments with the candidate
  // lists of the list's distance) made tours settle early: on the 130-city
  // tour ch130 the search stayed 0.23% above the optimum after 60 s with
  // the guided placement on half of the picks, and reached it without.
  if (!structure_->picker().placeSegments(list, requests_, segments_, sameLength_, x)) return false;
  ListSegment& a = segments_[0];
  ListSegment& b = segments_[1];
  const bool flagA = configurations_[0].mirrored != 0;
  const bool flagB = configurations_[1].mirrored != 0;
  // A plain mirror of fewer than two elements changes nothing: the checks
  // then treat that segment as unmirrored, so that no exchange that leaves
  // the list as it was gets through.
  const bool changesA = flagA && (alternativeMode_ != 0 || a.length >= 2);
  const bool changesB = flagB && (alternativeMode_ != 0 || b.length >= 2);
  if (refusesPair(a, b, changesA, changesB, size)) return false;
  if (fillsFreeZone(a, b, structure_->picker().freeZone(list))) return false;

  ListInsertionHelper& editor = structure_->editor();
  if (alternativeMode_ == 0) {
    // No list category that keeps an orientation is detected, so every
    // mirror is the plain reversal.
    if (flagA && a.length >= 2) editor.reverseSegment(list, a);
    if (flagB && b.length >= 2) editor.reverseSegment(list, b);
  } else {
    // Cover groups are never detected yet, so the group is -1 and each
    // value's replacement is the value itself: the flagged segments are
    // mirrored. The registry does not build these variants meanwhile
    // (isApplicable with flag 1).
    CollectionCoverFamilies& covers = context.coverFamilies();
    coverGroup_ = covers.coverGroupOf(list);
    for (std::size_t t = 0; t < 2; ++t) {
      ListSegment& s = segments_[t];
      if (configurations_[t].mirrored == 0 || s.length == 0) continue;
      values_.clear();
      for (std::uint32_t p = s.start; p < s.end(); ++p) {
        values_.push_back(static_cast<std::uint32_t>(node.tentativeElementAt(p)));
      }
      covers.alternativeValues(coverGroup_, values_, rng, replacements_);
      std::reverse(replacements_.begin(), replacements_.end());
      if (coverGroup_ != -1) covers.recordChoice(coverGroup_, replacements_);
      const std::uint32_t oldEnd = s.end();
      editor.replaceSegment(list, s, replacements_);
      // The other segment follows when it lies behind this one.
      ListSegment& other = segments_[1 - t];
      if (other.start >= oldEnd) {
        other.start = static_cast<std::uint32_t>(std::int64_t{other.start} + s.end() - oldEnd);
      }
    }
  }

  const std::uint32_t length = node.tentativeLength();
  if (a.end() > length || b.end() > length || list_swap_moves::overlap(a, b)) return false;
  chosen_ = segments_;
  editor.swapBlocks(list, a, b);
  return true;
}

}  // namespace vorlan
