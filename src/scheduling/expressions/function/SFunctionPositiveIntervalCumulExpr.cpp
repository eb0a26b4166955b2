/*
 * Keeps a sum of non-negative interval pulses consistent with its operands in two ways. Outside
 * lazy mode, compulsory parts enter the lower profile of internal, and the pushes narrow starts,
 * ends and heights from the room between the result's upper profile and that lower profile. In
 * lazy mode a slack profile takes over: restore rebuilds it and recounts the unsettled operands,
 * the fixed callbacks hand each newly settled operand to commit, and pull reads what is left to
 * propose values. The two lazy steps share slack and pendingCount, so an operand must be committed
 * once only: internal is fixed when the count reaches zero.
 */
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"

#include <algorithm>
#include <iterator>

#include "core/NumericHelpers.h"
#include "core/SkipList.h"
#include "scheduling/constraints/cumulative/SCumulPropagators.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/RoomCursors.h"

namespace vorlan {

// pendingCount starts at the number of operands, settled or not; commit lowers it by one and a
// lazy restore counts it afresh.
SFunctionPositiveIntervalCumulExpr::SFunctionPositiveIntervalCumulExpr(SModel& m,
                                                                       const std::vector<SIntervalVar*>& xs,
                                                                       const std::vector<SIntegerVar*>& ys)
    : SFunctionIntervalPulseExpr(m, xs, ys),
      slack(m.randomA.stateWord()),
      pendingCount(static_cast<std::int64_t>(xs.size())) {}

SFunctionPositiveIntervalCumulExpr::~SFunctionPositiveIntervalCumulExpr() = default;

std::string SFunctionPositiveIntervalCumulExpr::print(bool verbose) const {
  return printSum(printOperandPairs(intervals, heights, ", "), verbose);
}

void SFunctionPositiveIntervalCumulExpr::attach() { attachOperands(); }

std::uint32_t SFunctionPositiveIntervalCumulExpr::unsettledCount() const {
  // The clamp matters because the count is signed: a value below zero cast to unsigned would read
  // as a huge number of unsettled operands.
  if (model->isLazyMode()) return pendingCount <= 0 ? 0U : static_cast<std::uint32_t>(pendingCount);
  return active.top();
}

// --- bookkeeping and pushes -------------------------------------------------------------

void SFunctionPositiveIntervalCumulExpr::addPulse(std::uint32_t, std::int64_t a, std::int64_t b, std::int64_t h) {
  (void)internal->addToMin(a, b, h);
}

// Narrows through the earliest and latest placements only. The start is tested from [start min,
// end min) and the end from [start max, end max), so a change window that misses one of these
// spans cannot block that placement and its push is skipped.
void SFunctionPositiveIntervalCumulExpr::pushInterval(std::uint32_t i, bool doStart, bool doEnd, std::int64_t wa,
                                                      std::int64_t wb) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  // The height's minimum binds the interval only if a present interval forces a present height.
  // Otherwise the interval could stay present and add no pulse at all.
  if (x->isFixed() || !SIntervalVar::presenceImplies(*x, *y)) return;
  const std::int64_t h = y->getMin();
  if (h <= 0) return;
  const SIntervalDomain& d = x->domain;
  const std::int64_t len = d.lengthMin;
  const SkipList& up = result->upper;
  const SkipList& low = internal->lower;
  if (hadCompulsoryPart(i)) {
    // Its own certain contribution is in the lower profile: give it back.
    const SIntervalDomain& last = x->lastDomain;
    // The amount given back is the last-notified minimum, since that is what the profile holds.
    // With an upper level of 10 and a lower level of 7 that includes an own part of 3, the room
    // for this operand is 6, not 3.
    const std::int64_t own = y->wasPresent() ? std::max<std::int64_t>(y->getLastMin(), 0) : 0;
    // With start min 2, end min 6 and a change on [8, 12), the test 8 < 6 fails and the start is
    // left alone.
    if (doStart && wa < d.endMin && d.startMin < wb) {
      WindowedRoomCursor c(up, low, d.startMin, last.startMax, last.endMin, own);
      (void)x->setStartMin(c.earliestStart(d.startMin, len, d.endMin, h));
    }
    if (doEnd && wa < d.endMax && d.startMax < wb) {
      WindowedRoomCursor c(up, low, d.endMax, last.startMax, last.endMin, own);
      (void)x->setEndMax(c.latestEnd(d.startMax, len, d.endMax, h));
    }
    return;
  }
  if (doStart) {
    // Leaving here skips the end push too: the latest placement lies at or after start min, where
    // the room is already known to be enough.
    if (roomFreeFrom(d.startMin, h)) return;
    if (wa < d.endMin && d.startMin < wb) {
      RoomCursor c(up, low, d.startMin);
      (void)x->setStartMin(c.earliestStart(d.startMin, len, d.endMin, h));
    }
  }
  if (doEnd && wa < d.endMax && d.startMax < wb) {
    RoomCursor c(up, low, d.endMax);
    (void)x->setEndMax(c.latestEnd(d.startMax, len, d.endMax, h));
  }
}

// With a compulsory part the height must fit at each of its points, so the cap is the smallest
// room there. Without one, only the largest room over the whole reach is a sure cap. Starts in [2,
// 5] and ends in [8, 11] give the minimum over [5, 8); starts in [2, 9] and ends in [5, 12] give
// the maximum over [2, 12).
void SFunctionPositiveIntervalCumulExpr::pushHeight(std::uint32_t i) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  // An absent interval, or one that may have length zero, need not occupy any point, so the room
  // says nothing about its height.
  if (y->isFixed() || !SIntervalVar::presenceImpliedBy(*y, *x) || x->isAbsent() || x->domain.lengthMin == 0) return;
  const SIntervalDomain& d = x->domain;
  const SkipList& up = result->upper;
  const SkipList& low = internal->lower;
  const bool compulsory = x->isPresent() && d.startMax < d.endMin;
  std::int64_t room;
  if (hadCompulsoryPart(i) && y->wasPresent() && y->getLastMin() > 0) {
    const SIntervalDomain& last = x->lastDomain;
    WindowedRoomCursor c(up, low, compulsory ? d.startMax : d.startMin, last.startMax, last.endMin, y->getLastMin());
    room = compulsory ? c.minRoom(d.endMin) : c.maxRoom(d.endMax);
  } else {
    RoomCursor c(up, low, compulsory ? d.startMax : d.startMin);
    room = compulsory ? c.minRoom(d.endMin) : c.maxRoom(d.endMax);
  }
  (void)y->setMax(room);
}

// Does the work of pushInterval and pushHeight without giving anything back, which holds only
// while the lower profile does not yet contain the operand's own part. It must not be used once
// those parts are merged.
void SFunctionPositiveIntervalCumulExpr::pushOperand(std::uint32_t i) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  if (!x->isFixed() && SIntervalVar::presenceImplies(*x, *y) && y->getMin() > 0) {
    const SIntervalDomain& d = x->domain;
    const std::int64_t h = y->getMin();
    const SkipList& up = result->upper;
    const SkipList& low = internal->lower;
    // Free room skips only the interval pushes here; the height below is still capped.
    if (!roomFreeFrom(d.startMin, h)) {
      // A placement that ends at minus infinity or starts at plus infinity has no finite point to
      // test. This is the window test of pushInterval taken over the whole line.
      if (d.endMin > SkipList::kMinusInfinity && d.startMin < SkipList::kPlusInfinity) {
        RoomCursor c(up, low, d.startMin);
        (void)x->setStartMin(c.earliestStart(d.startMin, d.lengthMin, d.endMin, h));
      }
      if (d.endMax > SkipList::kMinusInfinity && d.startMax < SkipList::kPlusInfinity) {
        RoomCursor c(up, low, d.endMax);
        (void)x->setEndMax(c.latestEnd(d.startMax, d.lengthMin, d.endMax, h));
      }
    }
  }
  if (y->isFixed() || !SIntervalVar::presenceImpliedBy(*y, *x) || x->isAbsent() || x->domain.lengthMin == 0) return;
  const SIntervalDomain& d = x->domain;
  const bool compulsory = x->isPresent() && d.startMax < d.endMin;
  RoomCursor c(result->upper, internal->lower, compulsory ? d.startMax : d.startMin);
  (void)y->setMax(compulsory ? c.minRoom(d.endMin) : c.maxRoom(d.endMax));
}

// The compulsory parts go in first; the pushes of this first pass read a
// lower profile that does not hold them yet (it merges them at its
// notification, whose listener pushes every operand again).
void SFunctionPositiveIntervalCumulExpr::initialPropagation() {
  // Without an upper bound there is no room to compute, so the operands are not touched and only
  // the slack is set up.
  if (!result->hasUpperBound()) {
    slack.resetFrom(result->upper);
    return;
  }
  std::int64_t minHeight = kIntPlusInfinity;
  std::int64_t maxHeight = kIntMinusInfinity;
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    const SIntegerVar* y = heights[i];
    addCompulsoryPulse(i);
    // The height range is gathered before pushOperand may lower this height's maximum. If all
    // heights are absent, the minimum passed on stays above the maximum.
    if (!y->isAbsent()) {
      minHeight = std::min(minHeight, y->getMin());
      maxHeight = std::max(maxHeight, y->getMax());
    }
    pushOperand(i);
  }
  slack.chooseThresholds(minHeight, maxHeight);
  slack.resetFrom(result->upper);
}

void SFunctionPositiveIntervalCumulExpr::restore() {
  if (model->isLazyMode()) {
    // The slack restarts from the full upper profile, so every settled operand has to be consumed
    // again below.
    slack.resetFrom(result->upper);
    pendingCount = 0;
    for (std::uint32_t i = 0; i < operandCount; ++i) {
      SIntervalVar* x = intervals[i];
      SIntegerVar* y = heights[i];
      // An operand with an absent side takes no slack and is not waited for, so it is left out of
      // the count as well.
      if (x->isAbsent() || y->isAbsent()) continue;
      if (x->isFixed() && y->isFixed()) {
        if (!slack.consume(x->domain.startMin, x->domain.endMax, y->getMax())) result->fail();
      } else {
        ++pendingCount;
      }
    }
    return;
  }
  // All operands are made active again before the settled ones are taken out, so the set depends
  // only on the restored domains.
  active.setTop(active.size());
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    if (intervals[i]->isFixed() && heights[i]->isFixed()) active.remove(i);
  }
  (void)fixInternal(active.top());
}

// --- lazy mode ------------------------------------------------------------------------------

static bool sWasFixedInterval(const SIntervalVar& x) {
  // Absence counts as fixed, as no bound matters any more; a present interval needs both its start
  // and its end fixed.
  const SIntervalDomain& l = x.lastDomain;
  return l.absent != 0 || (l.present != 0 && l.startMin == l.startMax && l.endMin == l.endMax);
}

// Expects an operand that has just been settled. If both sides are present they are fixed, so
// start min, end max and the height's maximum are the exact pulse. An absent side adds nothing but
// still lowers the count.
void SFunctionPositiveIntervalCumulExpr::commit(std::uint32_t i) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  if (x->isPresent() && y->isPresent()) {
    const std::int64_t s = x->domain.startMin;
    const std::int64_t e = x->domain.endMax;
    const std::int64_t h = y->getMax();
    if (!slack.consume(s, e, h)) x->fail();
    if (internal->needsFixing()) {
      // The saved state already counts the compulsory part known then.
      const SIntervalDomain& saved = x->savedDomain;
      const std::int64_t savedMin = y->getSavedMin();
      // Only the part not yet in the profile is added. With a saved part [5, 8) of height 2 and a
      // final pulse [3, 9) of height 3, it adds 3 on [3, 5), 3 on [8, 9) and 1 on [5, 8), which
      // makes 3 throughout.
      if (saved.present != 0 && saved.startMax < saved.endMin && y->wasSavedPresent() && savedMin > 0) {
        (void)internal->addToMin(s, saved.startMax, h);
        (void)internal->addToMin(saved.endMin, e, h);
        if (h > savedMin) (void)internal->addToMin(saved.startMax, saved.endMin, h - savedMin);
      } else {
        (void)internal->addToMin(s, e, h);
      }
    }
  }
  // Must be reached for absent operands too, or the count would never get to zero and the internal
  // profile would stay unfixed.
  if (--pendingCount == 0) (void)fixInternal(0);
}

void SFunctionPositiveIntervalCumulExpr::pushX(unsigned int i) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  // A height that was already notified as absent has settled the operand through pushY, so a
  // second commit is avoided here.
  if (!x->isFixed() || sWasFixedInterval(*x) || y->wasAbsent()) return;
  // The test reads the height's last-notified state, not its current one. When both sides get
  // fixed together, the side notified first finds the other still open and the second one commits.
  if (x->isAbsent() || y->wasFixed()) commit(i);
}

void SFunctionPositiveIntervalCumulExpr::pushY(unsigned int i) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  if (!y->isFixed() || y->wasFixed() || x->wasAbsent()) return;
  const SIntervalDomain& l = x->lastDomain;
  // Absence is left out on purpose of this test, as the return above has already dealt with an
  // interval notified as absent.
  const bool xWasPlaced = l.present != 0 && l.startMin == l.startMax && l.endMin == l.endMax;
  if (y->isAbsent() || xWasPlaced) commit(i);
}

void SFunctionPositiveIntervalCumulExpr::pushXY(unsigned int i) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  // With a shared root there is a single callback, so the interval's own earlier state is enough
  // to prevent a second commit.
  if (sWasFixedInterval(*x)) return;
  if (x->isAbsent() || y->isAbsent() || (x->isFixed() && y->isFixed())) commit(i);
}

bool SFunctionPositiveIntervalCumulExpr::pull(unsigned int i) {
  // Bounded from below only, the function leaves every choice to the search.
  if (!result->hasUpperBound()) return false;
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  if (x->isFixed() || y->isAbsent()) return false;
  bool changed = false;
  const SIntervalDomain& d = x->domain;
  const std::int64_t len = d.lengthMin;
  if (len > 0) {
    changed |= x->setStartMin(slack.earliestFit(d.startMin, d.endMin, len, y->getMin()));
  } else {
    // A zero length needs no room, so one unit is tried instead and the result is capped at end
    // min, where the interval can still be empty.
    if (d.startMin >= d.endMin) return false;
    changed |= x->setStartMin(std::min(slack.earliestFit(d.startMin, d.endMin, 1, y->getMin()), d.endMin));
  }
  if (!y->isFixed() && !x->isAbsent() && d.startMin < d.endMin) {
    // The height takes one value, the largest that fits over [start min, end min). A height in [1,
    // 6] over a smallest slack of 4 becomes 4.
    const std::int64_t v = std::min(y->getMax(), slack.slack.minOver(d.startMin, d.endMin));
    changed |= y->setRange(v, v);
  }
  if (x->isPresent() && x->isStartFixed() && !x->isEndFixed()) {
    std::int64_t end = SFunctionVar::kNoLowering;
    // Finds the first step where the slack falls below the height's minimum, and the interval must
    // end by then. With start 4, minimum height 3 and slack 5 up to 10 and 2 after it, the end is
    // capped at 10. If no step is too low, the initial value stands for no cap.
    for (auto it = slack.slack.pieceAt(d.startMin); it != slack.slack.end(); ++it) {
      const SkipList::Piece piece = *it;
      if (piece.value < y->getMin()) {
        end = piece.key;
        break;
      }
    }
    changed |= x->setEndMax(end);
  }
  return changed;
}

// --- hooks and queries ------------------------------------------------------------------------

void SFunctionPositiveIntervalCumulExpr::applyUpperBound(std::int64_t a, std::int64_t b, std::int64_t c) {
  if (!slack.lowerToLevel(a, b, c)) result->fail();
}

void SFunctionPositiveIntervalCumulExpr::applyUpperBoundFunction(std::int64_t a, std::int64_t b,
                                                                 const SConstantFunction& f) {
  if (!slack.lowerByFunction(a, b, f)) result->fail();
}

bool SFunctionPositiveIntervalCumulExpr::contributesWithin(SIntervalVar* x, bool startNonStrict,
                                                           bool endNonStrict) const {
  SPrecNet& net = *model->precNet;
  // Every pulse meets x's inside: with pulses that are never negative, the
  // level outside x never exceeds a level reached inside.
  if (startNonStrict && endNonStrict && x->domain.lengthMin > 0 && net.allEndAfterStart(*x, intervals) &&
      net.allStartBeforeEnd(*x, intervals)) {
    return true;
  }
  // Otherwise each pulse has to lie inside x. The two flags choose, for each side separately,
  // whether touching x's bound is allowed.
  const bool starts = startNonStrict ? net.allStartNotBefore(*x, intervals) : net.allStartAfter(*x, intervals);
  return starts && (endNonStrict ? net.allEndNotAfter(*x, intervals) : net.allEndBefore(*x, intervals));
}

std::int64_t SFunctionPositiveIntervalCumulExpr::maxLevelInHull() const {
  std::int64_t a = kIntPlusInfinity;
  std::int64_t b = kIntMinusInfinity;
  for (const SIntervalVar* x : intervals) {
    if (x->isAbsent()) continue;
    a = std::min(a, x->domain.startMin);
    b = std::max(b, x->domain.endMax);
  }
  // With every interval absent, a and b keep their start values and the hull is empty. It is also
  // empty when all reaches shrink to one point.
  if (a >= b) return kIntPlusInfinity;
  return result->upper.maxOver(a, b);
}

void SFunctionPositiveIntervalCumulExpr::createCumulPropagators(bool withNfnl, bool withEdgeFinding) {
  // Read once, before either propagator is built, so both receive the same capacity.
  const std::int64_t capacity = maxLevelInHull();
  if (withNfnl) addDependentPropagator(model->create<SCumulNFNLPropagator>(intervals, heights, capacity, this));
  if (withEdgeFinding) addDependentPropagator(model->create<SCumulEFPropagator>(intervals, heights, capacity, this));
}

}  // namespace vorlan
