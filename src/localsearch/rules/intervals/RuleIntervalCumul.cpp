/*
 * Repairs overloads of a cumulative load by shifting one interval at a time. schedule records
 * changed nodes in the RuleIntervalCumulStructure that the network holds for the rule, and
 * enqueues the rule; propagate drains these records into the profile, takes the highest point of
 * the dirty window and shifts intervals chosen there until that point fits. A shift leaves the
 * profile at the old position until drainPending runs, so a drain must come between a shift and
 * the next reading of the load.
 */
#include "localsearch/rules/intervals/RuleIntervalCumul.h"

#include <limits>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "core/SkipList.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/intervals/RuleCumulStructure.h"
#include "localsearch/rules/intervals/RuleIntervalSupport.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace rule_interval_cumul {

// Propagation steps allowed per scope node.
constexpr std::int64_t kStepsPerScopeNode = 100;

// v + s + h <= 0 without overflow: the height h fits on a piece of value v.
bool fits(std::int64_t v, std::int64_t s, std::int64_t h) noexcept {
  // Widening v first makes the whole sum 128-bit. With v = -5 and s = 1, h = 4 gives 0 and fits; h
  // = 5 gives 1 and does not.
  return static_cast<__int128>(v) + s + h <= 0;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t sum = 0;
  // Two addends overflow only when they have the same sign, so the sign of b alone tells which
  // infinity to return.
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kIntPlusInfinity : kIntMinusInfinity;
  return sum;
}

}  // namespace rule_interval_cumul

RuleIntervalCumul::RuleIntervalCumul(std::vector<NodeIndex> staticIntervals, std::vector<NodeIndex> intervals,
                                     std::vector<NodeIndex> memberCollections, NodeIndex cumulativeNode,
                                     std::vector<NodeIndex> cumulNodes, std::int64_t windowStart,
                                     std::int64_t windowEnd)
    : Rule(RuleType::IntervalCumul),
      staticIntervals_(std::move(staticIntervals)),
      intervals_(std::move(intervals)),
      memberCollections_(std::move(memberCollections)),
      cumulativeNode_(cumulativeNode),
      cumulNodes_(std::move(cumulNodes)),
      windowStart_(windowStart),
      windowEnd_(windowEnd) {
  hasStructure_ = true;
}

std::int32_t RuleIntervalCumul::nbNodes() const {
  return static_cast<std::int32_t>(memberCollections_.size() + staticIntervals_.size());
}

// Collections come first, then static intervals: with 2 collections, i = 3 gives static interval
// 1. The order must agree with the count in nbNodes.
NodeIndex RuleIntervalCumul::node(std::int32_t i) const {
  const auto k = static_cast<std::size_t>(i);
  return k < memberCollections_.size() ? memberCollections_[k] : staticIntervals_[k - memberCollections_.size()];
}

std::int32_t RuleIntervalCumul::nbScopeNodes() const {
  return static_cast<std::int32_t>(intervals_.size() + memberCollections_.size());
}

NodeIndex RuleIntervalCumul::scopeNode(std::int32_t i) const {
  const auto k = static_cast<std::size_t>(i);
  return k < intervals_.size() ? intervals_[k] : memberCollections_[k - intervals_.size()];
}

std::int32_t RuleIntervalCumul::nbAttachingCollections() const {
  return static_cast<std::int32_t>(memberCollections_.size());
}

NodeIndex RuleIntervalCumul::attachingCollection(std::int32_t i) const {
  return memberCollections_[static_cast<std::size_t>(i)];
}

RuleIntervalCumulStructure& RuleIntervalCumul::structure(const RulesNetwork& network) const {
  return static_cast<RuleIntervalCumulStructure&>(network.structure(structureId_));
}

bool RuleIntervalCumul::keepsAttachmentOnRemoval(const RulesNetwork& network, NodeIndex node) const {
  return structure(network).hasMemberOccurrence(node);
}

// A rollback returns to the committed state, so the committed occurrences decide here and not the
// current ones.
bool RuleIntervalCumul::keepsAttachmentOnRollback(const RulesNetwork& network, NodeIndex node) const {
  return structure(network).hasCommittedMemberOccurrence(node);
}

void RuleIntervalCumul::attachedNodes(const RulesNetwork& network, NodeIndex collection, std::int64_t element,
                                      std::vector<NodeIndex>& out) const {
  out.clear();
  // The scan goes on after a match, so entries that share a collection can each add a node.
  for (const IntervalCumulEntry& entry : structure(network).entries()) {
    if (entry.memberCollection() != collection) continue;
    const std::int64_t p = entry.positionOfValue(element);
    if (p >= 0) out.push_back(entry.intervalAt(static_cast<std::uint32_t>(p)));
  }
}

std::unique_ptr<RuleStructure> RuleIntervalCumul::createStructure(RulesNetwork& network, std::int32_t) const {
  return std::make_unique<RuleIntervalCumulStructure>(network, cumulativeNode_, cumulNodes_, windowStart_, windowEnd_,
                                                      level());
}

void RuleIntervalCumul::schedule(RulesNetwork& network, NodeIndex node) const {
  RuleIntervalCumulStructure& s = structure(network);
  if (network.dag().kernel().kind[node] == kind::kInterval) {
    s.pushChangedInterval(node);
    s.pushPending(node);
  } else {
    for (const IntervalCumulEntry& entry : s.entries()) {
      if (entry.memberCollection() != node) continue;
      if (const CollectionData<double>* view = entry.memberView()) {
        view->forEachAddedValue([&](std::int64_t v) {
          const std::int64_t p = entry.positionOfValue(v);
          if (p >= 0) s.pushChangedInterval(entry.intervalAt(static_cast<std::uint32_t>(p)));
        });
      }
      // Pushed even when no value was added, so that the profile also follows removals at the next
      // drain.
      s.pushPending(node);
    }
  }
  // Removals alone lower the load: nothing to repair.
  if (!s.queued() && s.hasChangedIntervals()) {
    network.enqueue(this);
    s.setQueued(true);
  }
}

bool RuleIntervalCumul::isViolatedAt(const RuleIntervalCumulStructure& s, std::int64_t t) const {
  return !rule_interval_cumul::fits(s.profile().valueAt(t), s.strictness(), 0);
}

RuleStatus RuleIntervalCumul::propagate(RulesNetwork& network) const {
  RuleIntervalCumulStructure& s = structure(network);
  // Cleared before any return, so that a later change can enqueue the rule again; schedule skips a
  // rule whose flag is set.
  s.setQueued(false);
  s.drainPending();
  // An absent member makes the constraint undefined: no shift can help.
  if (s.nbAbsentMembers() > 0) return RuleStatus::Failed;
  s.updateDirtyWindow();
  if (s.dirtyEnd() == s.windowStart() || s.dirtyStart() == s.windowEnd() || s.windowStart() == s.windowEnd()) {
    return RuleStatus::Holds;
  }
  std::int64_t steps = 0;
  // Both loops draw on the same budget, and a call counts even if no shift follows. With 3 scope
  // nodes the 300th call gives up.
  const auto exhausted = [&] { return ++steps >= rule_interval_cumul::kStepsPerScopeNode * nbScopeNodes(); };
  while (true) {
    if (exhausted()) return RuleStatus::Failed;
    s.drainPending();
    const std::int64_t t = s.profile().argMaxOver(s.dirtyStart(), s.dirtyEnd());
    // t has the highest load of the dirty window, so if t fits, every other point there fits too.
    if (!isViolatedAt(s, t)) return RuleStatus::Holds;
    while (isViolatedAt(s, t)) {
      if (exhausted()) return RuleStatus::Failed;
      if (!s.chooseInterval(t)) return RuleStatus::Failed;
      const NodeIndex x = s.chosenInterval();
      const IntervalState state = readIntervalState(network.dag(), x);
      const bool left = canShiftLeft(state);
      const bool right = canShiftRight(state);
      if (!left && !right) return RuleStatus::Failed;
      // The random number is drawn even when only one direction is open, but it decides only when
      // both are.
      const bool earlier = ((network.random().next() >> 31) == 1 && left) || !right;
      if (!(earlier ? shiftLeft(network, s, t, x) : shiftRight(network, s, t, x))) return RuleStatus::Failed;
      // The shift only marked x as pending; without this drain the loop condition would read the
      // old load at t.
      s.drainPending();
    }
  }
}

bool RuleIntervalCumul::shiftLeft(RulesNetwork& network, RuleIntervalCumulStructure& s, std::int64_t t,
                                  NodeIndex x) const {
  const std::int64_t h = s.chosenHeight();
  // The load of x comes out first, or x would count against itself on the pieces it now covers.
  s.includeInterval(x, false);
  const SkipList& profile = s.profile();
  bool found = false;
  std::int64_t newEnd = 0;
  for (SkipList::PieceIterator it = profile.pieceAt(t);; --it) {
    const SkipList::Piece piece = *it;
    // Only the piece at the new end is tested. A long interval may overload the pieces before it,
    // and the widened dirty window lets propagate find them on a later pass.
    if (rule_interval_cumul::fits(piece.value, s.strictness(), h)) {
      found = true;
      newEnd = piece.end;
      break;
    }
    if (it == profile.begin()) break;
  }
  // x goes back on both outcomes: a failed search must leave the profile unchanged, and after a
  // shift the drain still has to account for the old position.
  s.includeInterval(x, true);
  if (!found) return false;
  const IntervalState state = readIntervalState(network.dag(), x);
  const double length = state.length();
  const double end = int64ToDouble(newEnd);
  const double start = end - length;
  if (start < state.startMin || end < state.endMin) return false;
  if (!network.dag().setIntervalValue(x, start, end, state.present)) return false;
  notifyShifted(network, s, x);
  // The new place of x may be overloaded in its turn, so it must be searched too: newEnd = 10 and
  // length 4 add the stretch from 6 to 10.
  s.widenDirtyWindow(rule_interval_cumul::saturatingAdd(newEnd, -toInt64Saturated(length)), newEnd);
  return true;
}

bool RuleIntervalCumul::shiftRight(RulesNetwork& network, RuleIntervalCumulStructure& s, std::int64_t t,
                                   NodeIndex x) const {
  const std::int64_t h = s.chosenHeight();
  s.includeInterval(x, false);
  const SkipList& profile = s.profile();
  bool found = false;
  std::int64_t newStart = 0;
  // Going right, x starts at the key of the first piece that fits. Reaching the end means that no
  // piece does, and the shift fails with the interval untouched.
  for (SkipList::PieceIterator it = profile.pieceAt(t); it != profile.end(); ++it) {
    const SkipList::Piece piece = *it;
    if (rule_interval_cumul::fits(piece.value, s.strictness(), h)) {
      found = true;
      newStart = piece.key;
      break;
    }
  }
  s.includeInterval(x, true);
  if (!found) return false;
  const IntervalState state = readIntervalState(network.dag(), x);
  const double length = state.length();
  const double start = int64ToDouble(newStart);
  const double end = start + length;
  if (start > state.startMax || end > state.endMax) return false;
  if (!network.dag().setIntervalValue(x, start, end, state.present)) return false;
  notifyShifted(network, s, x);
  s.widenDirtyWindow(newStart, rule_interval_cumul::saturatingAdd(newStart, toInt64Saturated(length)));
  return true;
}

void RuleIntervalCumul::notifyShifted(RulesNetwork& network, RuleIntervalCumulStructure& s, NodeIndex x) const {
  // The other rules watching x hear of the shift; this rule's own profile
  // follows at the next drain.
  network.notifyChanged(x, parentRule());
  s.pushPending(x);
}

bool RuleIntervalCumul::isSatisfied(const RulesNetwork& network) const {
  const RuleIntervalCumulStructure& s = structure(network);
  if (s.nbAbsentMembers() > 0) return false;
  // No time to check: the constraint holds, as the cumulative node says.
  if (s.windowStart() == s.windowEnd()) return true;
  // The whole window is searched here, not just the dirty part, and nothing is drained first: the
  // answer is for the profile as it stands.
  const std::int64_t t = s.profile().argMaxOver(s.windowStart(), s.windowEnd());
  return rule_interval_cumul::fits(s.profile().valueAt(t), s.strictness(), 0);
}

}  // namespace vorlan
