/*
 * Two moves that exchange stretches of consecutive values between two lists tied by the same
 * collection constraint. Both start the picker, draw a constraint, take its family, and pick two
 * different lists from it. The first move trades the whole shorter list for an equally long
 * stretch of the longer one. The second works on stretches bounded by reset values: it either
 * exchanges two of them, or moves one across and places a reset value beside it. Lengths and
 * values are read from the tentative content, so reads made after an edit already see that edit.
 */
#include "localsearch/moves/list/ListIntervalSwapMoves.h"

#include <algorithm>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ResetValueSet.h"
#include "localsearch/collections/values/ResetsFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace list_interval_swap {

// Positions and values are carried as signed 64-bit numbers here, which leaves -1 free to mean
// none.
constexpr std::int64_t kNone = -1;

// The cast is unchecked, so the node must be a list decision. pickList and the kind test in
// freshResetValue ensure this for their lists.
const NodeListVar& listOf(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

std::uint32_t lengthOf(const Dag& dag, NodeIndex list) { return listOf(dag, list).tentativeLength(); }

std::int64_t valueAt(const Dag& dag, NodeIndex list, std::uint32_t position) {
  return static_cast<std::int64_t>(listOf(dag, list).tentativeElementAt(position));
}

// Whether `length` values of list a from `from` equal those of list b from
// `to`, position by position.
bool sameStretch(const Dag& dag, NodeIndex a, std::uint32_t from, NodeIndex b, std::uint32_t to,
                 std::uint32_t length) {
  // Both stretches must lie inside their lists. Length 0 compares as equal, so callers deal with
  // empty stretches themselves.
  for (std::uint32_t i = 0; i < length; ++i) {
    if (valueAt(dag, a, from + i) != valueAt(dag, b, to + i)) return false;
  }
  return true;
}

// The partition, disjoint and cover constraints of the optimized level.
std::vector<NodeIndex> familyConstraints(const Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  const AgregatedCategory& all = kernel.aggregate(KernelAggregate::CollectionConstraints);
  const std::uint32_t level = dag.optimizedPriority();
  std::vector<NodeIndex> out;
  for (std::uint32_t i = 0; i < all.count(); ++i) {
    const NodeIndex c = all.at(i);
    // Constraints of every level up to the optimized one count, not just those exactly on it.
    // Those without operands are dropped because pickFamily reads the first operand without a
    // test.
    if (kernel.priority[c] <= level && !kernel.childrenOf(c).empty()) out.push_back(c);
  }
  return out;
}

std::uint32_t listCount(const Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  const Category& lists = kernel.category(KernelCategory::ListDecisions);
  return lists.countAt(dag.optimizedPriority());
}

// The constraint tying the pair (its family is its first operand), the
// first list and the second one; false when no such pair exists.
struct Pair {
  NodeIndex constraint = 0;
  NodeIndex family = 0;
  NodeIndex first = 0;
  NodeIndex second = 0;
};

bool pickFamily(Dag& dag, RandomGenerator& random, Pair& pair) {
  const std::vector<NodeIndex> constraints = familyConstraints(dag);
  if (constraints.empty()) return false;
  // A single constraint is taken without a draw, so the generator does not advance in that case.
  pair.constraint =
      constraints.size() < 2 ? constraints.front() : constraints[random.below(static_cast<std::uint32_t>(constraints.size()))];
  pair.family = dag.kernel().childrenOf(pair.constraint)[0];
  return true;
}

// Sets `out` and activates the list only on success. A family may also offer collections that are
// not lists, and picking one of those ends the attempt instead of drawing again.
bool pickList(const Dag& dag, CollectionCandidatePicker& picker, NodeIndex family, std::span<const NodeIndex> exclude,
              NodeIndex& out) {
  const std::int64_t n = picker.pickFromNeighbors(family, picker.currentListSlot(), exclude, 0);
  if (n < 0) return false;
  const auto list = static_cast<NodeIndex>(n);
  if (dag.kernel().kind[list] != kind::kList) return false;
  picker.activate(list);
  out = list;
  return true;
}

void startPicks(CollectionCandidatePicker& picker, RandomGenerator& random, std::uint32_t targetingRate) {
  picker.reset();
  // Rate 30 makes the pick targeted for draws 0 to 29 out of 0 to 99. Rate 0 draws nothing and
  // leaves the flag as reset() set it, so the reset has to come first.
  if (targetingRate > 0) picker.targeted = random.below(100) < targetingRate;
}

// Length 0 describes a mere insertion point, which is how the reset move sends an interval into a
// list without taking anything back.
ListSegment segmentOf(const Dag& dag, NodeIndex list, std::uint32_t start, std::uint32_t length) {
  return ListSegment{list, collectionDataOf<double>(dag, list), start, length};
}

}  // namespace list_interval_swap

// --- MoveListIntervalSwap

MoveListIntervalSwap::MoveListIntervalSwap(std::string name, int weight, std::uint32_t targetingRate,
                                           ListMoveStructure& structure, OccurrenceTracker& tracker)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      targetingRate_(targetingRate),
      tracker_(&tracker) {
  name_ = std::move(name);
}

bool MoveListIntervalSwap::isApplicable(const Dag& dag) {
  return list_interval_swap::listCount(dag) > 1 && !list_interval_swap::familyConstraints(dag).empty();
}

bool MoveListIntervalSwap::apply(HeuristicPulsar* /*pulsar*/) {
  using namespace list_interval_swap;
  startPicks(*picker_, random(), targetingRate_);
  Pair pair;
  if (!pickFamily(dag(), random(), pair)) return false;
  if (!pickList(dag(), *picker_, pair.family, {}, pair.first)) return false;
  const NodeIndex exclude[] = {pair.first};
  if (!pickList(dag(), *picker_, pair.family, exclude, pair.second) || pair.second == pair.first) return false;

  const std::uint32_t a = lengthOf(dag(), pair.first);
  const std::uint32_t b = lengthOf(dag(), pair.second);
  // With equal lengths the first list counts as the shorter one, room is 0, and the two lists
  // trade their whole content.
  const NodeIndex shorter = b < a ? pair.second : pair.first;
  const NodeIndex longer = b < a ? pair.first : pair.second;
  const std::uint32_t size = std::min(a, b);
  const std::uint32_t room = std::max(a, b) - size;
  // The offset keeps the stretch inside the longer list. With lengths 3 and 7, room is 4 and the
  // offset runs from 0 to 4, so the last possible stretch covers positions 4 to 6.
  const std::uint32_t offset = room == 0 ? 0 : random().below(room + 1);
  ListSegment whole = segmentOf(dag(), shorter, 0, size);
  ListSegment stretch = segmentOf(dag(), longer, offset, size);
  // An empty shorter list exchanges nothing: no change to report.
  if (size == 0) return false;
  // Lists of a cover may share values: a stretch that holds the shorter
  // list's values in its order exchanges nothing either.
  if (sameStretch(dag(), shorter, 0, longer, offset, size)) return false;
  // Both segments have the same length, so each list is as long after the exchange as before it.
  structure_->editor().exchangeSegments(shorter, whole, longer, stretch);
  return true;
}

// --- MoveListResetIntervalSwap

MoveListResetIntervalSwap::MoveListResetIntervalSwap(std::string name, int weight, std::uint32_t targetingRate,
                                                     ListMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      resets_(structure.context().fixedFields().resets),
      targetingRate_(targetingRate) {
  name_ = std::move(name);
}

bool MoveListResetIntervalSwap::isApplicable(const Dag& dag, const CollectionVarMoveStructure& collections) {
  const ResetsFixedFields* resets = collections.fixedFields().resets;
  // The reset move picks its pair just as the plain swap does, so it needs the same lists and
  // constraints in addition to the resets.
  return resets != nullptr && !resets->empty() && MoveListIntervalSwap::isApplicable(dag);
}

const ResetValueSet& MoveListResetIntervalSwap::resetsOf(NodeIndex list) {
  // Drawn on a copy of the generator: the move's sequence does not advance.
  return resets_->pickFor(list, random().state());
}

// Returns the longest run of non-reset values around a random position. In R, 3, 4, R, 5 with R as
// reset values, position 2 gives start 1 and length 2. Drawing the R at position 3 first steps to
// position 2 or 4, chosen by a coin. The run never contains a reset value of the drawn set.
MoveListResetIntervalSwap::Interval MoveListResetIntervalSwap::pickInterval(NodeIndex list) {
  using namespace list_interval_swap;
  const std::uint32_t size = lengthOf(dag(), list);
  if (size == 0) return {};
  const ResetValueSet& resets = resetsOf(list);
  std::uint32_t p = random().below(size);
  if (resets.isResetValue(valueAt(dag(), list, p))) {
    if (p == 0) {
      p = 1;
    } else if (p + 1 == size) {
      p -= 1;
    } else {
      p = random().below(2) == 0 ? p - 1 : p + 1;
    }
    // In a list of one reset value, the step from position 0 to 1 would leave the list; this
    // brings it back to 0.
    p = std::min(p, size - 1);
  }
  // The reset values around p bound the interval (excluded).
  std::uint32_t start = p + 1;
  while (start > 0 && !resets.isResetValue(valueAt(dag(), list, start - 1))) --start;
  // If p is still on a reset value, as with two in a row, start lies past p while end stops at p,
  // so the interval comes out empty.
  if (resets.isResetValue(valueAt(dag(), list, p))) start = p + 1;
  std::uint32_t end = p;
  while (end < size && !resets.isResetValue(valueAt(dag(), list, end))) ++end;
  // start can equal size when the last value is a reset value and p rests on it. The clamp keeps
  // the position within the list, and the length stays 0.
  start = std::min(start, size - 1);
  return Interval{start, end > start ? end - start : 0};
}

// Returns the first reset value the receiver does not hold yet, or kNone when it holds them all.
// The value is not inserted here, but under a partition or disjoint constraint it has already been
// removed from its former holder, so the caller must place it.
std::int64_t MoveListResetIntervalSwap::freshResetValue(const ResetValueSet& resets, NodeIndex family,
                                                        NodeIndex receiver) {
  using namespace list_interval_swap;
  const KernelDag& kernel = dag().kernel();
  // A copy, so shuffling does not disturb the order kept in the reset set.
  std::vector<std::int64_t> candidates = resets.resetValues();
  // Under a partition the values are tried in a random order, drawn on a
  // copy of the generator.
  bool exclusive = false;
  for (const NodeIndex parent : kernel.parentsOf(family)) {
    if (kernel.kind[parent] == kind::kPartition || kernel.kind[parent] == kind::kDisjoint) exclusive = true;
    if (kernel.kind[parent] == kind::kPartition) {
      RandomGenerator copy(random().state());
      shuffleItems(copy, candidates);
    }
  }
  for (const std::int64_t v : candidates) {
    // A value already in the receiver cannot be inserted there again, so the next candidate is
    // tried.
    if (listOf(dag(), receiver).tentativePositionOf(v) >= 0) continue;
    if (exclusive) {
      // A value one list may hold at a time leaves its holder first.
      for (const NodeIndex member : kernel.childrenOf(family)) {
        if (member != receiver && kernel.kind[member] == kind::kList &&
            listOf(dag(), member).tentativePositionOf(v) >= 0) {
          // The holder is a third list, or the one the interval came from, and may not have been
          // activated by the picks, so this is done before the edit.
          picker_->activate(member);
          structure_->editor().removeValue(member, static_cast<std::uint32_t>(v));
        }
      }
    }
    return v;
  }
  return kNone;
}

bool MoveListResetIntervalSwap::apply(HeuristicPulsar* /*pulsar*/) {
  using namespace list_interval_swap;
  if (resets_ == nullptr || resets_->empty()) return false;
  const bool exchange = (random().next() >> 31) != 0;
  startPicks(*picker_, random(), targetingRate_);
  Pair pair;
  if (!pickFamily(dag(), random(), pair)) return false;
  // Both lists need reset values, since intervals are cut at them in the one list and placed next
  // to them in the other.
  if (!pickList(dag(), *picker_, pair.family, {}, pair.first) || !resets_->hasResets(pair.first)) return false;
  const NodeIndex exclude[] = {pair.first};
  if (!pickList(dag(), *picker_, pair.family, exclude, pair.second) || pair.second == pair.first ||
      !resets_->hasResets(pair.second)) {
    return false;
  }
  const NodeIndex a = pair.first;
  const NodeIndex b = pair.second;
  const Interval moved = pickInterval(a);
  ListInsertionHelper& editor = structure_->editor();

  if (exchange) {
    const Interval other = pickInterval(b);
    // One empty interval is acceptable: the other then simply moves across. Only two empty ones
    // leave nothing to do.
    if (moved.length == 0 && other.length == 0) return false;
    // Lists of a cover may share values: an interval exchanged with an
    // equal one changes nothing.
    if (moved.length == other.length && sameStretch(dag(), a, moved.start, b, other.start, moved.length)) {
      return false;
    }
    ListSegment first = segmentOf(dag(), a, moved.start, moved.length);
    ListSegment second = segmentOf(dag(), b, other.start, other.length);
    // The intervals hold no reset values of the sets they were cut with, so those values stay in
    // their lists.
    editor.exchangeSegments(a, first, b, second);
    return true;
  }
  if (moved.length == 0) return false;

  // The reset value of b the interval goes next to.
  const ResetValueSet& resetsB = resetsOf(b);
  const std::uint32_t sizeB = lengthOf(dag(), b);
  std::int64_t r = kNone;
  if (sizeB > 0) {
    // The scan starts at a random position and runs forward or backward to the nearest reset
    // value. In 5, R, 6, 7 starting at position 2, the backward scan finds r = 1, while the
    // forward one finds none and r stays kNone.
    const std::uint32_t g = random().below(sizeB);
    if (random().below(2) == 0) {
      for (std::uint32_t q = g; q < sizeB && r == kNone; ++q) {
        if (resetsB.isResetValue(valueAt(dag(), b, q))) r = q;
      }
    } else {
      // The counter is signed so that the loop can end below position 0; an unsigned one would
      // wrap around.
      for (std::int64_t q = g; q >= 0 && r == kNone; --q) {
        if (resetsB.isResetValue(valueAt(dag(), b, static_cast<std::uint32_t>(q)))) r = q;
      }
    }
  }
  // Where the interval and the new reset value go.
  std::uint32_t place = 0;
  bool resetAfter = true;  // the new reset value right after the interval
  // With no reset value found, or one at position 0, the interval goes to the front of b and the
  // new reset value separates it from the old first element.
  if (r >= 1) {
    const auto at = static_cast<std::uint32_t>(r);
    // Either way the interval ends up between two reset values. Take b = 5, R, 6 with r = 1,
    // interval x, y and new reset value S. Behind R it gives 5, R, x, y, S, 6; before R it gives
    // 5, S, x, y, R, 6. When R is the last element, only the second form is used.
    if (at + 1 < sizeB && random().below(2) == 0) {
      place = at + 1;
    } else {
      place = at;
      resetAfter = false;
    }
  }

  const std::uint32_t sizeA = lengthOf(dag(), a);
  ListSegment from = segmentOf(dag(), a, moved.start, moved.length);
  ListSegment into = segmentOf(dag(), b, place, 0);
  editor.exchangeSegments(a, from, b, into);
  const std::uint32_t entered = lengthOf(dag(), b) - sizeB;
  // The gain of b must equal the loss of a. With 8 values in a and 3 moved, 5 remain, and 5 + 3 =
  // 8 passes. A refusal from here on comes after the lists were edited, so false does not mean
  // they are unchanged.
  if (entered == 0 || lengthOf(dag(), a) + entered != sizeA) return false;

  // An empty list takes the interval alone: a keeps its reset values,
  // which no other list would receive.
  if (sizeB == 0) return true;
  // One of the two reset values the interval separated in a leaves it.
  std::int64_t kept = kNone;
  const std::uint32_t leftA = lengthOf(dag(), a);
  if (leftA > 0) {
    // With the interval gone, moved.start is the position of the value that followed it, and the
    // one before is the value that preceded it. From 1, R, x, y, S, 2 with start 2, a is now 1, R,
    // S, 2, and the coin picks S at 2 or R at 1. An interval at the end of a leaves only the
    // preceding value, one at the front only the following value.
    std::uint32_t q = moved.start;
    if (q >= leftA) {
      q = leftA - 1;
    } else if (q > 0 && random().below(2) == 0) {
      q -= 1;
    }
    kept = valueAt(dag(), a, q);
    // Taken out of a before it is inserted in b, so that it is never in both lists at once.
    editor.removeValue(a, static_cast<std::uint32_t>(kept));
  }
  if (kept == kNone) {
    // Reached when the interval was the whole content of a, which leaves no reset value there to
    // pass on.
    kept = freshResetValue(resetsB, pair.family, b);
    if (kept == kNone) return false;
  }
  // A reset value behind the interval has to skip the values that just entered: with place 2 and 2
  // values entered it goes to position 4. In front of the interval it takes the position `place`
  // itself and shifts the interval back by one.
  const std::uint32_t resetPlace = resetAfter ? place + entered : place;
  editor.insertValue(b, resetPlace, static_cast<std::uint32_t>(kept));
  return true;
}

std::unique_ptr<MoveListIntervalSwap> buildMoveListIntervalSwap(std::string name, int weight,
                                                                std::uint32_t targetingRate,
                                                                ListMoveStructure& structure,
                                                                OccurrenceTracker& tracker) {
  return std::make_unique<MoveListIntervalSwap>(std::move(name), weight, targetingRate, structure, tracker);
}

std::unique_ptr<MoveListResetIntervalSwap> buildMoveListResetIntervalSwap(std::string name, int weight,
                                                                          std::uint32_t targetingRate,
                                                                          ListMoveStructure& structure) {
  return std::make_unique<MoveListResetIntervalSwap>(std::move(name), weight, targetingRate, structure);
}

}  // namespace vorlan
