// The frame of the presence-chain moves and the moves that change the number
// of occurrences on one chain (insert, remove, presence flips, split,
// merge). Every window is computed from the chain's tentative values and
// written through the chain operations, which refuse what leaves an
// element's bounds; the draws follow a fixed order so that a seed replays a
// search.
#include "localsearch/intervals/PresenceChainMoves.h"

#include <algorithm>
#include <string>

#include "core/RandomGenerator.h"
#include "localsearch/intervals/IntervalFamilies.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/intervals/NodeInterval.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// PresenceChainMoveBase

PresenceChainMoveBase::PresenceChainMoveBase(int weight, IntervalMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      picker_(structure.fields().variableLengthChains(), structure.fields().uniformLengthChains(),
              structure.random()) {}

const IntervalMoveFixedFields& PresenceChainMoveBase::fields() const noexcept { return structure_->fields(); }

// The chain is examined only while the current state is infeasible; in a feasible state the test
// short-circuits.
bool PresenceChainMoveBase::passesPrecheck(const PresenceChain& chain) const {
  return dag().isFeasible() || chain.isConsistent(dag());
}

// Returns null when there is no variable-length chain or the drawn one fails the precheck. In the
// second case index is already written and the random draw is spent, so callers must go by the
// pointer.
const PresenceChain* PresenceChainMoveBase::drawVariableChain(std::uint32_t& index) {
  if (variableChains().empty()) return nullptr;
  index = picker_.pickChain();
  const PresenceChain& chain = variableChains()[index];
  return passesPrecheck(chain) ? &chain : nullptr;
}

const PresenceChain* PresenceChainMoveBase::drawOtherChain(std::uint32_t a) {
  // Tested before the draw because a lone chain has no other to offer.
  if (variableChains().size() < 2) return nullptr;
  const PresenceChain& chain = variableChains()[picker_.pickOtherChain(a)];
  return passesPrecheck(chain) ? &chain : nullptr;
}

std::uint32_t PresenceChainMoveBase::presentPosition(std::int32_t last) {
  // Small and negative values return 0 without a draw, which also keeps a negative number from
  // being cast to a huge unsigned bound.
  return last <= 1 ? 0 : random().below(static_cast<std::uint32_t>(last));
}

// Draws a chain and a present position that has at least `neighbours` present intervals after it.
// The start and end are copied into the window, so they keep the values from before the move's own
// writes.
bool PresenceChainMoveBase::drawWindow(PresentWindow& window, std::int32_t neighbours) {
  window.chain = drawVariableChain(window.index);
  if (window.chain == nullptr) return false;
  window.last = window.chain->lastPresent(dag());
  // With neighbours 0 this rejects a chain with nothing present, whose last is -1; with 1 it asks
  // for two present intervals.
  if (window.last < neighbours) return false;
  // Lowering the limit keeps position + neighbours within the present part, so a caller can read
  // position + 1 after asking for one neighbour.
  window.position = presentPosition(window.last - neighbours);
  window.start = startOf(*window.chain, window.position);
  window.end = endOf(*window.chain, window.position);
  return true;
}

bool PresenceChainMoveBase::drawPresentWindow(PresentWindow& window) { return drawWindow(window, 0); }

bool PresenceChainMoveBase::drawNeighbourWindows(PresentWindow& window) { return drawWindow(window, 1); }

// Draws the window first and the partner second. lastB is written only when a partner is returned;
// on null it keeps its old value.
const PresenceChain* PresenceChainMoveBase::drawWindowAndOtherChain(PresentWindow& window, std::int32_t& lastB) {
  if (variableChains().size() < 2 || !drawPresentWindow(window)) return nullptr;
  const PresenceChain* other = drawOtherChain(window.index);
  if (other != nullptr) lastB = other->lastPresent(dag());
  return other;
}

double PresenceChainMoveBase::uniformInteger(double a, double b) { return uniformIntegerBetween(random(), a, b); }

bool PresenceChainMoveBase::coin() { return random().below(2) == 1; }

double PresenceChainMoveBase::startOf(const PresenceChain& chain, std::uint32_t i) const noexcept {
  return intervalValueOf(dag(), chain.intervals[i]).tentativeStart();
}

double PresenceChainMoveBase::endOf(const PresenceChain& chain, std::uint32_t i) const noexcept {
  return intervalValueOf(dag(), chain.intervals[i]).tentativeEnd();
}

double PresenceChainMoveBase::lengthOf(const PresenceChain& chain, std::uint32_t i) const noexcept {
  return endOf(chain, i) - startOf(chain, i);
}

IntervalDecisionBounds PresenceChainMoveBase::boundsOf(const PresenceChain& chain, std::uint32_t i) const noexcept {
  return intervalDecisionBounds(dag().kernel(), chain.intervals[i]);
}

bool PresenceChainMoveBase::holds(const PresenceChain& chain, std::uint32_t node) noexcept {
  return std::find(chain.intervals.begin(), chain.intervals.end(), node) != chain.intervals.end();
}

// Makes the first absent interval present behind the present ones, with a random start and then a
// random length. Returns false when no start or no length fits. A last of -1 means an empty chain,
// so position 0 is filled and no predecessor bound applies.
bool PresenceChainMoveBase::placeAfterLast(const PresenceChain& chain, std::int32_t last) {
  // Comes first because position last + 1 must exist before its bounds are read.
  if (isFull(chain, last)) return false;
  const auto r = static_cast<std::uint32_t>(last + 1);
  const IntervalDecisionBounds b = boundsOf(chain, r);
  double lo = b.startMin;
  if (last >= 0) {
    const auto l = static_cast<std::uint32_t>(last);
    lo = std::max(lo, endOf(chain, l) + chain.delays[l]);
  }
  // The negated comparison also rejects NaN, which a plain lo > b.startMax would let through.
  if (!(lo <= b.startMax)) return false;
  const double start = uniformInteger(lo, b.startMax);
  // The length range depends on the drawn start, hence the order of the draws. With start 15,
  // lengths 2 to 10 and an end between 18 and 22, the length lies between 3 and 7.
  const double lengthLo = std::max(b.lengthMin, b.endMin - start);
  const double lengthHi = std::min(b.lengthMax, b.endMax - start);
  if (!(lengthLo <= lengthHi)) return false;
  const double length = uniformInteger(lengthLo, lengthHi);
  return chain.place(dag(), r, start, start + length);
}

bool PresenceChainMoveBase::changedAnything() const { return !dag().commitEngine().modifiedDecisions().empty(); }

// ---------------------------------------------------------------------------
// MovePresenceChainInsert

MovePresenceChainInsert::MovePresenceChainInsert(int weight, IntervalMoveStructure& structure, std::int32_t mode)
    : PresenceChainMoveBase(weight, structure), mode_(mode) {
  static constexpr const char* kSuffixes[] = {"Left", "Right", "Random"};
  // Clamping keeps the lookup inside the three names for any mode.
  name_ = std::string("MovePresenceChainInsert") + kSuffixes[std::clamp(mode, 0, 2)];
}

// Collects the positions where a new interval of minimum length can go while the present ones keep
// their times. Slot i means the new interval takes position i and those from i on move up by one.
void MovePresenceChainInsert::findInsertionSlots(const PresenceChain& chain, std::int32_t last,
                                                 std::vector<std::uint32_t>& slots) const {
  slots.clear();
  // In an empty chain, position 0 is the one candidate; apply checks its bounds.
  if (last < 0) {
    slots.push_back(0);
    return;
  }
  const auto l = static_cast<std::uint32_t>(last);
  const IntervalDecisionBounds first = boundsOf(chain, 0);
  // The first interval must leave room for the shortest new one and the delay behind it: with
  // startMin 0, lengthMin 3 and delay 1, it has to start at 4 or later.
  if (startOf(chain, 0) >= first.startMin + first.lengthMin + chain.delays[0]) slots.push_back(0);
  for (std::uint32_t i = 1; i <= l; ++i) {
    // A gap has to hold both delays as well as the shortest new interval. If the previous end is
    // 10, the delays are 2 and 1 and lengthMin is 3, the next interval must start at 16 or later.
    const double room = endOf(chain, i - 1) + chain.delays[i - 1] + boundsOf(chain, i).lengthMin + chain.delays[i];
    if (startOf(chain, i) >= room) slots.push_back(i);
  }
  // The size test guards the bounds lookup. Nothing follows this slot, so it is enough that the
  // interval may start after the last end plus the delay.
  if (l + 1 < chain.size() && boundsOf(chain, l + 1).startMax >= endOf(chain, l) + chain.delays[l]) {
    slots.push_back(l + 1);
  }
}

bool MovePresenceChainInsert::apply(HeuristicPulsar*) {
  if (picker().firstGroupsSize() == 0) return false;
  const PresenceChain& chain = picker().chainOfFirstGroups(picker().pickChainOfFirstGroups());
  if (!passesPrecheck(chain)) return false;
  const std::int32_t last = chain.lastPresent(dag());
  if (isFull(chain, last)) return false;
  findInsertionSlots(chain, last, slots_);
  if (slots_.empty()) return false;
  const std::uint32_t p = slots_[random().below(static_cast<std::uint32_t>(slots_.size()))];

  const IntervalDecisionBounds b = boundsOf(chain, p);
  const bool hasPrev = p > 0;
  // Compared as signed 64-bit because last is -1 for an empty chain; in unsigned arithmetic that
  // would become a huge number and claim a successor. When true, the interval now at p will follow
  // the new one.
  const bool hasNext = static_cast<std::int64_t>(p) <= last;
  double earliest = b.startMin;
  if (hasPrev) {
    earliest = endOf(chain, p - 1) + chain.delays[p - 1];
  } else if (hasNext) {
    // With no predecessor, the earliest useful start is the one from which the longest interval
    // just reaches its successor. For a next start of 20, delay 2 and lengths 3 to 10, starts run
    // from 8 to 15, subject to the interval's own bounds.
    earliest = startOf(chain, p) - chain.delays[p] - b.lengthMax;
  }
  if (hasPrev || hasNext) earliest = std::max(earliest, b.startMin);
  double latest = b.startMax;
  if (hasNext) latest = std::min(b.startMax, startOf(chain, p) - chain.delays[p] - b.lengthMin);
  if (!(earliest <= latest)) return false;
  // Left takes the earliest start with the shortest length, right the latest start with the
  // longest length that fits, and random draws both, start before length.
  double start = mode_ == 0 ? earliest : (mode_ == 1 ? latest : uniformInteger(earliest, latest));

  const double lengthLo = b.lengthMin;
  double lengthHi = std::min(b.lengthMax, b.endMax - start);
  // Keeps the delay to the successor: starting at 8 before a successor at 20 with delay 2 leaves a
  // length of at most 10.
  if (hasNext) lengthHi = std::min(lengthHi, startOf(chain, p) - chain.delays[p] - start);
  if (!(lengthLo <= lengthHi)) return false;
  const double length = mode_ == 0 ? lengthLo : (mode_ == 1 ? lengthHi : uniformInteger(lengthLo, lengthHi));
  return chain.insertAt(dag(), p, last, start, start + length);
}

// ---------------------------------------------------------------------------
// MovePresenceChainRemove

MovePresenceChainRemove::MovePresenceChainRemove(int weight, IntervalMoveStructure& structure)
    : PresenceChainMoveBase(weight, structure) {
  name_ = "MovePresenceChainRemove";
}

bool MovePresenceChainRemove::apply(HeuristicPulsar*) {
  if (picker().firstGroupsSize() == 0) return false;
  const PresenceChain& chain = picker().chainOfFirstGroups(picker().pickChainOfFirstGroups());
  if (!passesPrecheck(chain)) return false;
  const std::int32_t last = chain.lastPresent(dag());
  // Rejects an empty chain before a position is drawn, as there would be nothing to remove.
  if (last < 0) return false;
  return chain.removeAt(dag(), presentPosition(last), last);
}

// ---------------------------------------------------------------------------
// MovePresenceChainFlipPresence

MovePresenceChainFlipPresence::MovePresenceChainFlipPresence(int weight, IntervalMoveStructure& structure,
                                                             std::int32_t mode)
    : PresenceChainMoveBase(weight, structure), mode_(mode) {
  name_ = std::string("MovePresenceChainFlip") + (mode == 0 ? "Present" : "Absent");
}

// Presence in a chain implies presence of the predecessor, so the present intervals form a prefix.
// Flipping at its end, absent in mode 0 and present in the other mode, keeps that prefix without
// shifting any interval.
bool MovePresenceChainFlipPresence::apply(HeuristicPulsar*) {
  const std::uint32_t total = fields().nbChains();
  if (total == 0) return false;
  const PresenceChain& chain = fields().chainAt(random().below(total));
  if (!passesPrecheck(chain)) return false;
  const std::int32_t last = chain.lastPresent(dag());
  // The sign test has to come before the cast, since -1 would turn into a huge position.
  if (mode_ == 0) return last >= 0 && chain.setAbsent(dag(), static_cast<std::uint32_t>(last));
  return placeAfterLast(chain, last);
}

// ---------------------------------------------------------------------------
// MovePresenceChainSplit

MovePresenceChainSplit::MovePresenceChainSplit(int weight, IntervalMoveStructure& structure)
    : PresenceChainMoveBase(weight, structure) {
  name_ = "MovePresenceChainSplit";
}

// Cuts one present interval in two with the chain's delay between the parts, keeping the outer
// start and end. It needs a free position, because the intervals after the cut move up by one.
bool MovePresenceChainSplit::apply(HeuristicPulsar*) {
  std::uint32_t index = 0;
  const PresenceChain* chain = drawVariableChain(index);
  if (chain == nullptr) return false;
  const std::int32_t last = chain->lastPresent(dag());
  if (last < 0 || isFull(*chain, last)) return false;
  const std::uint32_t c = presentPosition(last);
  const double start = startOf(*chain, c);
  const double end = endOf(*chain, c);
  const double firstMin = boundsOf(*chain, c).lengthMin;
  const double secondMin = boundsOf(*chain, c + 1).lengthMin;
  const double delay = chain->delays[c];
  // Both minimum lengths and the delay must fit in the old span. For [0, 20] with minimums 3 and 5
  // and delay 2, the cut lies between 3 and 13; a cut of 8 gives [0, 8] and [10, 20].
  if (firstMin + delay + secondMin > end - start) return false;
  const double cut = uniformInteger(firstMin, end - start - secondMin - delay);
  // The first part is shortened before the second is inserted, so the space is free by then; if
  // the shortening is refused, nothing is inserted. last still counts the intervals before the
  // insertion.
  return chain->place(dag(), c, start, start + cut) && chain->insertAt(dag(), c + 1, last, start + cut + delay, end);
}

// ---------------------------------------------------------------------------
// MovePresenceChainMerge

MovePresenceChainMerge::MovePresenceChainMerge(int weight, IntervalMoveStructure& structure, std::int32_t mode)
    : PresenceChainMoveBase(weight, structure), mode_(mode) {
  static constexpr const char* kSuffixes[] = {"Left", "Right", "Full"};
  name_ = std::string("MovePresenceChainMerge") + kSuffixes[std::clamp(mode, 0, 2)];
}

// Replaces two neighbouring present intervals by one and removes the other. For [0, 4] and [10,
// 16] the total length is 10: mode 0 gives [0, 10], mode 1 gives [6, 16], and mode 2 covers the
// gap as well with [0, 16].
bool MovePresenceChainMerge::apply(HeuristicPulsar*) {
  PresentWindow w;
  if (!drawNeighbourWindows(w)) return false;
  const PresenceChain* chain = w.chain;
  const std::uint32_t i = w.position;
  // Either element can carry the merged interval, and each has its own bounds, so the coin lets a
  // merge refused by one succeed through the other in a later draw.
  const bool firstReceives = coin();
  const double firstStart = w.start;
  const double secondEnd = endOf(*chain, i + 1);
  const double total = lengthOf(*chain, i) + lengthOf(*chain, i + 1);
  double start = firstStart;
  double end = secondEnd;
  if (mode_ == 0) {
    end = firstStart + total;
  } else if (mode_ == 1) {
    start = secondEnd - total;
  }
  const std::uint32_t receiver = firstReceives ? i : i + 1;
  const std::uint32_t removed = firstReceives ? i + 1 : i;
  // Placing shifts no positions, so `removed` and w.last are still valid when the removal runs. If
  // the placement is refused, the other interval is kept.
  return chain->place(dag(), receiver, start, end) && chain->removeAt(dag(), removed, w.last);
}

}  // namespace vorlan
