// The presence-chain moves that carry windows from one chain to another (an
// activity's occurrences moving between resources). The source chain is
// always drawn before the target, each checked as it is drawn. Chains may
// share intervals: a move refuses when the interval it switches off on one
// chain is an element of the other, and the moves that insert with merging
// check afterwards that the source chain kept the presences they expect.
#include <algorithm>
#include <string>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/PresenceChainMoves.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// MovePresenceChainSwitchResource

MovePresenceChainSwitchResource::MovePresenceChainSwitchResource(int weight, IntervalMoveStructure& structure,
                                                                 std::int32_t mode)
    : PresenceChainMoveBase(weight, structure), mode_(mode) {
  name_ = "MovePresenceChainSwitchResource";
  if (mode == 0) name_ += "Merge";
  if (mode == 1) name_ += "Shrink";
}

// The window leaves A before it enters B, so its start and end are copied out first; once removeAt
// has shifted A's later windows down, position p no longer describes the drawn window.
bool MovePresenceChainSwitchResource::apply(HeuristicPulsar*) {
  PresentWindow w;
  std::int32_t lastB = -1;
  const PresenceChain* target = drawWindowAndOtherChain(w, lastB);
  if (target == nullptr) return false;
  const PresenceChain* source = w.chain;
  const std::int32_t lastA = w.last;
  const std::uint32_t p = w.position;
  double start = w.start;
  double end = w.end;
  // Removing position p shifts the later windows down, so the element that becomes absent is the
  // one at lastA, not the one at p. If B held that interval too, the removal would punch a hole in
  // B.
  if (holds(*target, source->intervals[static_cast<std::uint32_t>(lastA)])) return false;
  if (isFull(*target, lastB)) return false;
  if (!source->removeAt(dag(), p, lastA)) return false;
  // A has one window less, hence the expected last position lastA - 1. Merging into B can change
  // the presence of an interval that A shares, and this second test rejects the move when it did.
  if (mode_ == 0) return target->insertMerged(dag(), lastB, start, end) && source->hasPresencePrefix(dag(), lastA - 1);
  const std::uint32_t q = target->insertionIndex(dag(), lastB, start);
  if (mode_ == 1) {
    // Shrink clips both sides against the neighbours of gap q, each with its delay. With q = 1, B
    // windows [0, 10] and [20, 30], delays of 2 and a window [8, 25], the start becomes 12 and the
    // end 18. The gap is chosen from the unclipped start, so q stays valid. The clipped window may
    // be very short or even empty; the result of insertAt decides then.
    if (q > 0) start = std::max(start, endOf(*target, q - 1) + target->delays[q - 1]);
    if (static_cast<std::int64_t>(q) <= lastB) end = std::min(end, startOf(*target, q) - target->delays[q]);
  }
  return target->insertAt(dag(), q, lastB, start, end);
}

// ---------------------------------------------------------------------------
// MovePresenceChainSwapResource

MovePresenceChainSwapResource::MovePresenceChainSwapResource(int weight, IntervalMoveStructure& structure)
    : PresenceChainMoveBase(weight, structure) {
  name_ = "MovePresenceChainSwapResource";
}

// Both windows are removed before either is inserted, so each chain has a free element for the
// incoming window, and the insertions see chains ending at lastA - 1 and lastB - 1.
bool MovePresenceChainSwapResource::apply(HeuristicPulsar*) {
  PresentWindow w;
  std::int32_t lastB = -1;
  const PresenceChain* chainB = drawWindowAndOtherChain(w, lastB);
  if (chainB == nullptr || lastB < 0) return false;
  const PresenceChain* chainA = w.chain;
  const std::int32_t lastA = w.last;
  const std::uint32_t p = w.position;
  const double startA = w.start;
  const double endA = w.end;

  // The windows of B are ordered, so past the first window that starts
  // after A's window without coming nearer, none comes nearer.
  const auto distance = [&](std::uint32_t i) {
    // The distance is the gap between the two windows, negative when they overlap. For A's window
    // [10, 20], a B window [0, 7] is at 3 and one at [18, 25] is at -2, so an overlapping window
    // beats a separate one.
    return startA <= startOf(*chainB, i) ? startOf(*chainB, i) - endA : startA - endOf(*chainB, i);
  };
  std::uint32_t q = 0;
  double best = distance(0);
  for (std::uint32_t i = 1; i <= static_cast<std::uint32_t>(lastB); ++i) {
    const double d = distance(i);
    // The strict comparison keeps the earlier window of B on a tie.
    if (d < best) {
      best = d;
      q = i;
    } else if (startOf(*chainB, i) > endA) {
      break;
    }
  }
  if (holds(*chainA, chainB->intervals[q]) || holds(*chainB, chainA->intervals[p])) return false;
  // B's window must be read here: after the removals below, position q holds another window or
  // none.
  const double startB = startOf(*chainB, q);
  const double endB = endOf(*chainB, q);
  // The && chain fixes the order and stops at the first failure. The two closing prefix tests use
  // the original lastA and lastB: an insertion that merged with a neighbour leaves its chain one
  // window short, and the exchange is then refused.
  return chainA->removeAt(dag(), p, lastA) && chainB->removeAt(dag(), q, lastB) &&
         chainA->insertMerged(dag(), lastA - 1, startB, endB) && chainB->insertMerged(dag(), lastB - 1, startA, endA) &&
         chainA->hasPresencePrefix(dag(), lastA) && chainB->hasPresencePrefix(dag(), lastB);
}

// ---------------------------------------------------------------------------
// MovePresenceChainSplitSwitch

MovePresenceChainSplitSwitch::MovePresenceChainSplitSwitch(int weight, IntervalMoveStructure& structure,
                                                           std::int32_t mode)
    : PresenceChainMoveBase(weight, structure), mode_(mode) {
  name_ = std::string("MovePresenceChainSplitSwitch") + (mode == 0 ? "Full" : "CutMiddle");
}

// The kept part is written on A by shortening the window in place, so A's count of windows does
// not change; only B gains a window, or merges it with its own.
bool MovePresenceChainSplitSwitch::apply(HeuristicPulsar*) {
  PresentWindow w;
  std::int32_t lastB = -1;
  const PresenceChain* target = drawWindowAndOtherChain(w, lastB);
  if (target == nullptr || isFull(*target, lastB)) return false;
  const PresenceChain* source = w.chain;
  const std::int32_t lastA = w.last;
  const std::uint32_t p = w.position;
  const double l = w.start;
  const double m = w.end;
  const double keptMin = boundsOf(*source, p).lengthMin;
  // The minimum length of the moved part comes from B's first absent element, the one an added
  // window would switch on. The isFull test above guarantees that this element exists.
  const double movedMin = boundsOf(*target, static_cast<std::uint32_t>(lastB + 1)).lengthMin;
  const double delay = source->delays[p];
  // Past this test the range of `kept` is not empty. For a window [0, 20] with a delay of 2 and
  // minimums of 3 (kept) and 4 (moved), 9 <= 20 passes and `kept` is drawn from [3, 14].
  if (delay + keptMin + movedMin > m - l) return false;
  const double kept = uniformInteger(keptMin, m - l - movedMin - delay);
  double movedStart = l;
  double movedEnd = m - kept;
  // The coin chooses which part stays on A: the front on true, the back on false. With the numbers
  // above and `kept` = 10, true leaves [0, 10] on A and sends [12, 20] to B.
  if (coin()) {
    if (!source->place(dag(), p, l, l + kept)) return false;
    movedStart = l + kept + delay;
    movedEnd = m;
    // CutMiddle keeps the moved piece's outer end at m and draws only its start, here from [12,
    // 16], so at least movedMin remains. The other branch mirrors this: the piece starts at l and
    // its end is drawn.
    if (mode_ == 1) movedStart = uniformInteger(l + kept + delay, m - movedMin);
  } else {
    if (!source->place(dag(), p, m - kept, m)) return false;
    if (mode_ == 1) movedEnd = uniformInteger(movedMin + l, m - kept);
  }
  // A still has lastA + 1 windows at this point; the prefix test catches an insertion into B that
  // altered an interval shared with A.
  return target->insertMerged(dag(), lastB, movedStart, movedEnd) && source->hasPresencePrefix(dag(), lastA);
}

// ---------------------------------------------------------------------------
// MovePresenceChainClearResource

MovePresenceChainClearResource::MovePresenceChainClearResource(int weight, IntervalMoveStructure& structure,
                                                               std::int32_t mode)
    : PresenceChainMoveBase(weight, structure), mode_(mode) {
  name_ = "MovePresenceChainClearResource";
  if (mode == 1) name_ += "Subset";
}

// Works in two passes: the first inserts the windows into their targets while A stays as it was,
// so position i keeps meaning the same window; the second removes from A those that found a place.
bool MovePresenceChainClearResource::apply(HeuristicPulsar*) {
  if (variableChains().size() < 2) return false;
  std::uint32_t a = 0;
  const PresenceChain* source = drawVariableChain(a);
  if (source == nullptr) return false;
  const std::int32_t lastA = source->lastPresent(dag());
  if (lastA < 0) return false;
  moved_.clear();
  for (std::uint32_t i = 0; i <= static_cast<std::uint32_t>(lastA); ++i) {
    const double start = startOf(*source, i);
    const double end = endOf(*source, i);
    // A target is drawn anew for each window, and a target that fails its precheck or holds the
    // interval refuses the move in both modes. Only a full target is treated differently by
    // Subset.
    const PresenceChain* target = drawOtherChain(a);
    if (target == nullptr || holds(*target, source->intervals[i])) return false;
    // Read again in each round, because the same chain can be drawn more than once and may have
    // gained a window since.
    const std::int32_t lastB = target->lastPresent(dag());
    if (isFull(*target, lastB)) {
      if (mode_ == 0) return false;
      continue;
    }
    // Nothing has been removed from A yet, so its presences must still end at lastA; anything else
    // means that the insertion touched a shared interval.
    if (!target->insertMerged(dag(), lastB, start, end) || !source->hasPresencePrefix(dag(), lastA)) return false;
    moved_.push_back(i);
  }
  if (moved_.empty()) return false;
  // Each removal shifts the later windows one position down.
  for (std::uint32_t j = 0; j < moved_.size(); ++j) {
    // moved_ is in increasing order, so j earlier removals have each lowered this position by one.
    // With lastA = 4 and moved_ = {1, 3}, the calls are removeAt(1, 4) and then removeAt(2, 3).
    if (!source->removeAt(dag(), moved_[j] - j, lastA - static_cast<std::int32_t>(j))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// MovePresenceChainSwapPresence

MovePresenceChainSwapPresence::MovePresenceChainSwapPresence(int weight, IntervalMoveStructure& structure)
    : PresenceChainMoveBase(weight, structure) {
  name_ = "MovePresenceChainSwapPresence";
}

bool MovePresenceChainSwapPresence::apply(HeuristicPulsar*) {
  const std::uint32_t total = fields().nbChains();
  if (total < 2) return false;
  const std::uint32_t b = random().below(total);
  const std::uint32_t d = random().below(total - 1);
  // Skipping over b gives a uniform chain other than b without redrawing. With 4 chains and b = 1,
  // d of 0, 1 or 2 selects chain 0, 2 or 3.
  const PresenceChain& target = fields().chainAt(d >= b ? d + 1 : d);
  const PresenceChain& source = fields().chainAt(b);
  if (!passesPrecheck(target) || !passesPrecheck(source)) return false;
  const std::int32_t lastB = target.lastPresent(dag());
  const std::int32_t lastA = source.lastPresent(dag());
  // This must come before the interval reads below: it guarantees that both lastA and lastB + 1
  // are valid positions. An empty target is fine, its lastB + 1 being 0.
  if (isFull(target, lastB) || lastA < 0) return false;
  const std::uint32_t switchedOff = source.intervals[static_cast<std::uint32_t>(lastA)];
  if (holds(target, switchedOff) || holds(source, target.intervals[static_cast<std::uint32_t>(lastB + 1)])) {
    return false;
  }
  // Switching off the last present element keeps the prefix without shifting any window.
  if (!source.setAbsent(dag(), static_cast<std::uint32_t>(lastA))) return false;
  return placeAfterLast(target, lastB);
}

// ---------------------------------------------------------------------------
// MovePresenceChainResourceSpan

MovePresenceChainResourceSpan::MovePresenceChainResourceSpan(int weight, IntervalMoveStructure& structure, bool right,
                                                             bool pop)
    : PresenceChainMoveBase(weight, structure), right_(right), pop_(pop) {
  name_ = std::string("MovePresenceChainResourceSpan") + (right ? "Right" : "Left") + (pop ? "Pop" : "");
}

// d is the position next to which the stretch begins and n the number of windows present once the
// optional pop is done; the two loops below read only these.
bool MovePresenceChainResourceSpan::apply(HeuristicPulsar*) {
  std::uint32_t a = 0;
  const PresenceChain* chain = drawVariableChain(a);
  if (chain == nullptr) return false;
  const std::int32_t last = chain->lastPresent(dag());
  std::int32_t d = 0;
  std::int32_t n = 0;
  if (pop_) {
    if (last + 1 < 3) return false;
    // The popped position is drawn from [0, last - 2] when stretching left and from [1, last - 1]
    // when stretching right, so the last window is not popped. With last = 4 these are 0 to 2 and
    // 1 to 3.
    d = static_cast<std::int32_t>(presentPosition(last - 1)) + (right_ ? 1 : 0);
    const auto popped = static_cast<std::uint32_t>(d);
    if (boundsOf(*chain, popped).presenceMode != IntervalDecisionBounds::kOptional) return false;
    const PresenceChain* target = drawOtherChain(a);
    if (target == nullptr || holds(*target, chain->intervals[static_cast<std::uint32_t>(last)])) return false;
    const std::int32_t lastB = target->lastPresent(dag());
    if (isFull(*target, lastB)) return false;
    if (!target->insertMerged(dag(), lastB, startOf(*chain, popped), endOf(*chain, popped)) ||
        !chain->hasPresencePrefix(dag(), last) || !chain->removeAt(dag(), popped, last)) {
      return false;
    }
    // The removal moved the next window into the popped position, so the leftward loop has to
    // start at that position itself. With last = 4 and position 2 popped, d = 1 and n = 4, and the
    // loop visits 2 and 3, formerly 3 and 4.
    if (!right_) --d;
    n = last;
  } else {
    if (last + 1 < 2) return false;
    d = right_ ? last : 0;
    n = last + 1;
  }

  // A step is 1, 2 or 3, cut to the room, so a fractional room below 1 is used up whole.
  const auto step = [&](double room) { return std::min(room, 1.0 + random().below(3)); };
  if (!right_) {
    for (std::int32_t k = d + 1; k <= n - 1; ++k) {
      const auto i = static_cast<std::uint32_t>(k);
      double room = startOf(*chain, i) - boundsOf(*chain, i).startMin;
      // The start may go back only to the predecessor's end plus its delay. The test on i is
      // needed because the loop can begin at 0 after a pop of position 0.
      if (i > 0) room = std::min(room, startOf(*chain, i) - (endOf(*chain, i - 1) + chain->delays[i - 1]));
      // Written as a negation so that a NaN room stops the stretch too. Steps already made, and
      // the pop, are kept.
      if (!(room > 0)) return changedAnything();
      if (!chain->place(dag(), i, startOf(*chain, i) - step(room), endOf(*chain, i))) return false;
    }
  } else {
    // Going down from the end means that the successor's start has already moved right when the
    // room of window i is read. Position 0 is left alone.
    for (std::int32_t k = d - 1; k >= 1; --k) {
      const auto i = static_cast<std::uint32_t>(k);
      double room = boundsOf(*chain, i).startMax - startOf(*chain, i);
      if (k != n - 1) room = std::min(room, startOf(*chain, i + 1) - (chain->delays[i] + endOf(*chain, i)));
      if (!(room > 0)) return changedAnything();
      if (!chain->place(dag(), i, startOf(*chain, i) + step(room), endOf(*chain, i))) return false;
    }
  }
  // A chain too short for any step reports no change rather than success.
  return changedAnything();
}

}  // namespace vorlan
