/*
 * Bounds intervals and heights by the room that a shared capacity leaves, where each interval's
 * demand is its height times its own step function. The arrays intervals, heights and intensities
 * run in parallel, so one operand index i serves all three. The pushes set result->upper against
 * internal->lower, the sum of contributions already certain, and turn the room into bounds on
 * starts, ends and heights. In lazy mode pull narrows an operand, and pushX, pushY or pushXY pass
 * a settled one to commit, which tops up its contribution in internal->lower. The set active
 * tracks the operands still open and is rebuilt by restore.
 */
#include "scheduling/expressions/function/SFunctionPositiveIntervalSuspendedCumulExpr.h"

#include <algorithm>

#include "core/NumericHelpers.h"
#include "core/SkipList.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/RoomCursors.h"

namespace vorlan {

SFunctionPositiveIntervalSuspendedCumulExpr::SFunctionPositiveIntervalSuspendedCumulExpr(
    SModel& m, const std::vector<SIntervalVar*>& xs, const std::vector<SIntegerVar*>& ys,
    const std::vector<SConstantFunction*>& gs)
    : SFunctionIntervalPulseExpr(m, xs, ys), intensities(gs) {}

SFunctionPositiveIntervalSuspendedCumulExpr::~SFunctionPositiveIntervalSuspendedCumulExpr() = default;

std::string SFunctionPositiveIntervalSuspendedCumulExpr::print(bool verbose) const {
  return printSum(printOperandTriples(intervals, heights, intensities, ", "), verbose);
}

void SFunctionPositiveIntervalSuspendedCumulExpr::addPulse(std::uint32_t i, std::int64_t a, std::int64_t b,
                                                          std::int64_t h) {
  if (a >= b || h == 0 || a == kIntUndefined || b == kIntUndefined) return;
  const SConstantFunction& g = *intensities[i];
  // A negative step index means that a lies outside the intensity's domain, and then nothing of
  // the pulse is added.
  std::int32_t k = g.findStep(a);
  if (k < 0) return;
  const auto& points = g.breakpoints;
  // The last breakpoint only closes the step before it, hence s + 1. With steps 2 on [0, 10), 0 on
  // [10, 20) and 1 on [20, 30), a pulse of height 3 on [5, 25) adds 6 on [5, 10), skips the
  // suspended stretch and adds 3 on [20, 25).
  for (auto s = static_cast<std::size_t>(k); s + 1 < points.size() && points[s].first < b; ++s) {
    const std::int64_t e = multiplyInt64Saturated(points[s].second, h);
    if (e == 0 || e == kIntUndefined) continue;
    const std::int64_t lo = std::max(a, points[s].first);
    const std::int64_t hi = std::min(b, points[s + 1].first);
    if (lo < hi) (void)internal->addToMin(lo, hi, e);
  }
}

void SFunctionPositiveIntervalSuspendedCumulExpr::pushIntervalPlain(std::uint32_t i, bool initial, bool doStart,
                                                                    bool doEnd, std::int64_t wa, std::int64_t wb) {
  SIntervalVar* x = intervals[i];
  const SConstantFunction& g = *intensities[i];
  const std::int64_t h = heights[i]->getMin();
  const SIntervalDomain& d = x->domain;
  const SkipList& up = result->upper;
  const SkipList& low = internal->lower;
  if (doStart) {
    // Quick exit on the largest demand the interval can make, h times the intensity's highest
    // value. It leaves the end push out as well, because the end push looks at no time before
    // startMin either.
    if (roomFreeFrom(d.startMin, multiplyInt64Saturated(h, g.maxValue))) return;
    // The initial push has no changed window and only rules out an unbounded earliest placement.
    // Later pushes act only when [wa, wb) meets the earliest placement [startMin, endMin), since
    // room that changed elsewhere cannot make that placement fail.
    const bool meets = initial ? d.endMin > SkipList::kMinusInfinity && d.startMin != SkipList::kPlusInfinity
                               : wa < d.endMin && d.startMin < wb;
    if (meets) {
      IntensityRoomCursor c(up, low, g, d.startMin);
      (void)x->setStartMin(c.earliestStart(d.startMin, d.lengthMin, d.endMin, h));
    }
  }
  // Mirror of the start push on the latest placement [startMax, endMax). As d refers to the live
  // domain, it already sees whatever setStartMin changed.
  if (doEnd) {
    const bool meets = initial ? d.endMax > SkipList::kMinusInfinity && d.startMax != SkipList::kPlusInfinity
                               : wa < d.endMax && d.startMax < wb;
    if (meets) {
      IntensityRoomCursor c(up, low, g, d.endMax);
      (void)x->setEndMax(c.latestEnd(d.startMax, d.lengthMin, d.endMax, h));
    }
  }
}

void SFunctionPositiveIntervalSuspendedCumulExpr::pushInterval(std::uint32_t i, bool doStart, bool doEnd,
                                                               std::int64_t wa, std::int64_t wb) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  if (x->isFixed() || !SIntervalVar::presenceImplies(*x, *y) || y->getMin() <= 0) return;
  // Without an earlier compulsory part the operand has nothing of its own in the lower profile, so
  // the plain room is exact for it.
  if (!hadCompulsoryPart(i)) {
    pushIntervalPlain(i, false, doStart, doEnd, wa, wb);
    return;
  }
  const SConstantFunction& g = *intensities[i];
  const std::int64_t h = y->getMin();
  const SIntervalDomain& d = x->domain;
  const SIntervalDomain& last = x->lastDomain;
  // The height with which this operand already counts in the lower profile over its previous
  // compulsory part [last.startMax, last.endMin). The windowed cursor needs it so that the operand
  // does not compete with itself: with an upper level of 10, a lower level of 7 of which 4 are its
  // own, and intensity 1, the room is 7 and not 3.
  const std::int64_t own = y->wasPresent() ? std::max<std::int64_t>(y->getLastMin(), 0) : 0;
  const SkipList& up = result->upper;
  const SkipList& low = internal->lower;
  if (doStart && wa < d.endMin && d.startMin < wb) {
    WindowedIntensityRoomCursor c(up, low, g, d.startMin, last.startMax, last.endMin, own);
    (void)x->setStartMin(c.earliestStart(d.startMin, d.lengthMin, d.endMin, h));
  }
  if (doEnd && wa < d.endMax && d.startMax < wb) {
    WindowedIntensityRoomCursor c(up, low, g, d.endMax, last.startMax, last.endMin, own);
    (void)x->setEndMax(c.latestEnd(d.startMax, d.lengthMin, d.endMax, h));
  }
}

void SFunctionPositiveIntervalSuspendedCumulExpr::pushHeightWith(std::uint32_t i, bool plain) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  if (y->isFixed() || !SIntervalVar::presenceImpliedBy(*y, *x) || x->isAbsent() || x->domain.lengthMin == 0) return;
  const SConstantFunction& g = *intensities[i];
  const SIntervalDomain& d = x->domain;
  const SkipList& up = result->upper;
  const SkipList& low = internal->lower;
  // A present interval with startMax < endMin runs on all of [startMax, endMin), so its height
  // must fit under the smallest room there. Otherwise the place is open and only the largest room
  // over [startMin, endMax) bounds the height. With starts in [0, 4] and ends in [9, 13] the
  // smallest room on [4, 9) counts.
  const bool compulsory = x->isPresent() && d.startMax < d.endMin;
  const std::int64_t from = compulsory ? d.startMax : d.startMin;
  std::int64_t room;
  if (!plain && hadCompulsoryPart(i) && y->wasPresent() && y->getLastMin() > 0) {
    const SIntervalDomain& last = x->lastDomain;
    WindowedIntensityRoomCursor c(up, low, g, from, last.startMax, last.endMin, y->getLastMin());
    room = compulsory ? c.minRoom(d.endMin) : c.maxRoom(d.endMax);
  } else {
    IntensityRoomCursor c(up, low, g, from);
    room = compulsory ? c.minRoom(d.endMin) : c.maxRoom(d.endMax);
  }
  // No segment of the intensity's domain was met: nothing bounds the height.
  if (room == kIntMinusInfinity) return;
  (void)y->setMax(room);
}

void SFunctionPositiveIntervalSuspendedCumulExpr::pushHeight(std::uint32_t i) { pushHeightWith(i, false); }

void SFunctionPositiveIntervalSuspendedCumulExpr::initialPropagation() {
  // Without an upper bound there is no room to run out of, so neither the compulsory parts nor the
  // pushes are needed.
  if (!result->hasUpperBound()) return;
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    SIntervalVar* x = intervals[i];
    SIntegerVar* y = heights[i];
    addCompulsoryPulse(i);
    if (!x->isFixed() && SIntervalVar::presenceImplies(*x, *y) && y->getMin() > 0) {
      pushIntervalPlain(i, true, true, true, SkipList::kMinusInfinity, SkipList::kPlusInfinity);
    }
    pushHeightWith(i, true);
  }
}

void SFunctionPositiveIntervalSuspendedCumulExpr::restore() {
  // Every operand returns to the set before the fixed ones leave it; otherwise operands that
  // commit took out earlier would stay out. What remains is the count of open operands handed to
  // fixInternal.
  active.setTop(active.size());
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    if (intervals[i]->isFixed() && heights[i]->isFixed()) active.remove(i);
  }
  (void)fixInternal(active.top());
}

bool SFunctionPositiveIntervalSuspendedCumulExpr::contributesWithin(SIntervalVar* x, bool startNonStrict,
                                                                    bool endNonStrict) const {
  SPrecNet& net = *model->precNet;
  // The answer comes from the precedence network alone, without looking at heights or intensities.
  // The end is queried only when the start condition holds.
  const bool starts = startNonStrict ? net.allStartNotBefore(*x, intervals) : net.allStartAfter(*x, intervals);
  return starts && (endNonStrict ? net.allEndNotAfter(*x, intervals) : net.allEndBefore(*x, intervals));
}

// --- lazy mode ------------------------------------------------------------------------------

void SFunctionPositiveIntervalSuspendedCumulExpr::commit(std::uint32_t i) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  if (!x->isPresent() || !y->isPresent()) return;
  // Taken out before the contribution goes in, fixed only after it.
  if (internal->needsFixing() && active.contains(i)) active.remove(i);
  const SIntervalDomain& saved = x->savedDomain;
  const std::int64_t savedMin = y->getSavedMin();
  const std::int64_t s = x->domain.startMin;
  const std::int64_t e = x->domain.endMax;
  const std::int64_t h = y->getMax();
  // The compulsory part of the saved state is in the lower profile already, at the saved minimum
  // height, so only the difference is added. For a saved part [4, 6) at height 2 and an operand
  // settled on [3, 8) at height 5, the pulses are 5 on [3, 4), 5 on [6, 8) and 3 on [4, 6), each
  // weighted by the intensity.
  if (saved.present != 0 && saved.startMax < saved.endMin && y->wasSavedPresent() && savedMin > 0) {
    addPulse(i, s, saved.startMax, h);
    addPulse(i, saved.endMin, e, h);
    if (h > savedMin) addPulse(i, saved.startMax, saved.endMin, h - savedMin);
  } else {
    addPulse(i, s, e, h);
  }
  if (internal->needsFixing() && active.top() == 0) (void)fixInternal(0);
}

static bool sIntervalWasPlaced(const SIntervalVar& x) {
  const SIntervalDomain& l = x.lastDomain;
  return l.present != 0 && l.startMin == l.startMax && l.endMin == l.endMax;
}

void SFunctionPositiveIntervalSuspendedCumulExpr::pushX(unsigned int i) {
  SIntervalVar* x = intervals[i];
  // Commits when the interval has just been placed and the height was fixed before. pushY asks for
  // a height that was not fixed before, so one change cannot commit the operand through both.
  if (x->isFixed() && !sIntervalWasPlaced(*x) && x->lastDomain.absent == 0 && heights[i]->wasFixed()) commit(i);
}

void SFunctionPositiveIntervalSuspendedCumulExpr::pushY(unsigned int i) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  if (y->isFixed() && !y->wasFixed() && (x->wasAbsent() || sIntervalWasPlaced(*x))) commit(i);
}

void SFunctionPositiveIntervalSuspendedCumulExpr::pushXY(unsigned int i) {
  SIntervalVar* x = intervals[i];
  // Covers an interval and a height that are both fixed by now; the test on the last domain keeps
  // out an interval that was placed or absent before.
  if (x->isFixed() && heights[i]->isFixed() && !sIntervalWasPlaced(*x) && x->lastDomain.absent == 0) commit(i);
}

bool SFunctionPositiveIntervalSuspendedCumulExpr::pull(unsigned int i) {
  SIntervalVar* x = intervals[i];
  SIntegerVar* y = heights[i];
  if (x->isAbsent() || y->isAbsent() || x->isFixed()) return false;
  // A copy, not a reference, because pushInterval changes the live domain and the comparison needs
  // the old one.
  const SIntervalDomain before = x->domain;
  pushInterval(i, true, true, SkipList::kMinusInfinity, SkipList::kPlusInfinity);
  bool changed = !(x->domain == before);
  if (!x->isAbsent() && !y->isFixed()) {
    const SIntervalDomain& d = x->domain;
    // Built after the interval push, so that the room is read over the narrowed earliest placement
    // [startMin, endMin).
    IntensityRoomCursor c(result->upper, internal->lower, *intensities[i], d.startMin);
    // Never above the height's own maximum: a room that bounds nothing
    // leaves the height where the search put its maximum.
    const std::int64_t v = std::min(c.minRoom(d.endMin), y->getMax());
    changed |= y->setRange(v, v);
  }
  return changed;
}

}  // namespace vorlan
