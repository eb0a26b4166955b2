/*
 * Keeps the sum of the certain parts of height pulses over intervals as the lower profile of an
 * internal function, and uses it to tighten the operands. Operand listeners add to that profile
 * only what a change has made newly certain. The profile's own notification then pushes the
 * operands still active against the room left under the result's upper profile. The internal
 * function is the result itself unless the result is bounded on both sides, a choice made in
 * finishConstruction before anything else may use it. An operand leaves the active set once it is
 * decided, and emptying the set tries to fix the whole function.
 */
#include "scheduling/expressions/function/SFunctionIntervalPulseExpr.h"

#include <iterator>
#include <memory>

#include "core/NumericHelpers.h"

#include "core/SkipList.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// Presence is not compared. propagateXPres uses the answer to leave the pushes to the bounds
// listener when the bounds moved as well.
bool sIntervalBoundsChanged(const SIntervalVar& x) {
  const SIntervalDomain& d = x.domain;
  const SIntervalDomain& l = x.lastDomain;
  return d.startMin != l.startMin || d.startMax != l.startMax || d.endMin != l.endMin || d.endMax != l.endMax ||
         d.lengthMin != l.lengthMin || d.lengthMax != l.lengthMax;
}

// The piece count follows from the pulses: n of them have 2n edges, which cut the line into at
// most 2n + 1 pieces, so 3 operands give 7. The decision flag is cleared because the values of
// this function follow from the operands and are not for the search to choose.
static SFunctionVar* sSpareInternal(SModel& model, SExpr* owner, std::size_t operandCount) {
  SFunctionVar* f = model.createFunctionVar(0, SFunctionVar::kNoLowering, 2 * operandCount + 1);
  f->definingExpr = owner;
  f->clearFlag(sflag::kDecision);
  return f;
}

SFunctionIntervalPulseExpr::SFunctionIntervalPulseExpr(SModel& m, const std::vector<SIntervalVar*>& xs,
                                                       const std::vector<SIntegerVar*>& ys)
    : SFunctionExpr(m, xs.size()), intervals(xs), heights(ys), spareInternal(sSpareInternal(m, this, xs.size())) {
  // No pulse is negative: the function is never below 0.
  (void)result->raiseMin(SkipList::kMinusInfinity, SkipList::kPlusInfinity, 0);
}

// With a single bound, the result's own profile can hold the sum of pulses. With both, a required
// minimum may raise the result's lower profile above what the operands contribute, so the sum
// needs a function of its own. The choice is made before the base class finishes, and internal is
// null until then.
void SFunctionIntervalPulseExpr::finishConstruction() {
  const bool bothBounds = result->hasUpperBound() && result->hasLowerBound();
  internal = bothBounds ? spareInternal : result;
  if (bothBounds) spareInternal->variableBounded = result->variableBounded;
  SFunctionExpr::finishConstruction();
}

// Reads the last-notified domain, so it tells what has already been counted rather than what holds
// now. An interval starting at 4 at the latest and ending at 7 at the earliest surely covers [4,
// 7); with startMax at or after endMin nothing is certain.
bool SFunctionIntervalPulseExpr::hadCompulsoryPart(std::uint32_t i) const {
  const SIntervalVar& x = *intervals[i];
  return x.wasPresent() && x.lastDomain.startMax < x.lastDomain.endMin;
}

// Counts the whole certain pulse from current values, unlike the listeners, which add differences.
// Calling it for an operand already counted would count it twice.
void SFunctionIntervalPulseExpr::addCompulsoryPulse(std::uint32_t i) {
  const SIntervalVar* x = intervals[i];
  const SIntegerVar* y = heights[i];
  const SIntervalDomain& d = x->domain;
  if (x->isPresent() && d.startMax < d.endMin && y->isPresent() && y->getMin() > 0) {
    addPulse(i, d.startMax, d.endMin, y->getMin());
  }
}

// True when interval and height are views of one variable, so that a single notification can
// change both.
bool SFunctionIntervalPulseExpr::sameRoot(std::uint32_t i) const {
  return SVar::rootVar(intervals[i]) == SVar::rootVar(heights[i]);
}

// Past the start of both last pieces the room is constant up to plus infinity, so one subtraction
// decides. With last pieces (from 10, value 5) above and (from 12, value 2) below, a height of 3
// fits from 12 on. From 11 the answer is false even if it would fit: false means not proven.
bool SFunctionIntervalPulseExpr::roomFreeFrom(std::int64_t from, std::int64_t h) const {
  const SkipList::Piece up = *std::prev(result->upper.end());
  const SkipList::Piece low = *std::prev(internal->lower.end());
  return from >= up.key && from >= low.key && subIntValues(up.value, low.value) >= h;
}

// Needed only when the two functions are distinct. The result can never be below the pulses that
// are certain, so its lower profile takes over each piece.
void SFunctionIntervalPulseExpr::raiseResultToInternal() {
  if (internal == result) return;
  for (const SkipList::Piece piece : internal->lower) (void)result->raiseMin(piece.key, piece.end, piece.value);
}

// Returns false, leaving the result untouched, when the internal profile cannot be fixed yet with
// that many operands unsettled.
bool SFunctionIntervalPulseExpr::fixInternal(std::uint32_t unsettled) {
  if (!fixInternalProfile(unsettled)) return false;
  if (internal != result) {
    // Every contribution is known: the result is exactly the internal sum.
    for (const SkipList::Piece piece : internal->lower) {
      (void)result->raiseMin(piece.key, piece.end, piece.value);
      (void)result->lowerMax(piece.key, piece.end, piece.value);
    }
  }
  return true;
}

// Does nothing before internal is chosen, when it needs no fixing, or when the operand has already
// left the active set, so repeated calls are harmless. The operand is removed before the test, so
// that the last one to settle finds the set empty and triggers the fixing.
void SFunctionIntervalPulseExpr::settleOperand(std::uint32_t i) {
  if (internal == nullptr || !internal->needsFixing() || !active.contains(i)) return;
  active.remove(i);
  if (active.top() == 0) (void)fixInternal(0);
}

// --- operand listeners -------------------------------------------------------------

template <bool HandleYDelta>
void SFunctionIntervalPulseExpr::propagateXPres(SIntervalVar* x, unsigned int i) {
  // Adds the pulse over the last-notified certain part only; growth of the bounds in the same
  // change is left to propagateXRange. If the part was [4, 7) and is now [3, 9), this adds [4, 7)
  // and the other adds [3, 4) and [7, 9).
  if (!result->hasUpperBound()) return;
  SIntegerVar* y = heights[i];
  bool updated = false;
  if (x->isAbsent()) {
    settleOperand(i);
  } else if (x->isPresent()) {
    const SIntervalDomain& last = x->lastDomain;
    // A separate height is read at its last-notified values, because its own listeners add
    // whatever changed since. A height sharing the interval's variable has no such listeners, so
    // its current values are used here.
    const bool yPresent = HandleYDelta ? y->isPresent() : y->wasPresent();
    const std::int64_t h = HandleYDelta ? y->getMin() : y->getLastMin();
    if (last.startMax < last.endMin && yPresent && h > 0) {
      addPulse(i, last.startMax, last.endMin, h);
      updated = true;
    }
    if (x->isFixed() && y->isFixed()) settleOperand(i);
    // An added pulse changes the internal lower profile, whose listener pushes the active
    // operands, and changed bounds bring propagateXRange. A direct push is needed only when
    // neither happens.
    if (!updated && !sIntervalBoundsChanged(*x)) {
      pushInterval(i, true, true, SkipList::kMinusInfinity, SkipList::kPlusInfinity);
      pushHeight(i);
    }
  }
  operandDone();
}

template <bool HandleYDelta>
void SFunctionIntervalPulseExpr::propagateXRange(SIntervalVar* x, unsigned int i) {
  // Adds only the growth of the certain part. From [4, 7) to [3, 9) with height 2, it adds 2 on
  // [3, 4) and on [7, 9), since [4, 7) is already counted.
  if (!result->hasUpperBound()) return;
  SIntegerVar* y = heights[i];
  const SIntervalDomain& d = x->domain;
  const SIntervalDomain& last = x->lastDomain;
  bool updated = false;
  const bool yPresent = HandleYDelta ? y->isPresent() : y->wasPresent();
  const std::int64_t h = HandleYDelta ? y->getMin() : y->getLastMin();
  if (x->isPresent() && d.startMax < d.endMin && yPresent && h > 0) {
    if (last.startMax < last.endMin) {
      if (d.startMax < last.startMax) {
        addPulse(i, d.startMax, last.startMax, h);
        updated = true;
      }
      if (last.endMin < d.endMin) {
        addPulse(i, last.endMin, d.endMin, h);
        updated = true;
      }
    } else {
      // There was no certain part before, so the whole new one is added.
      addPulse(i, d.startMax, d.endMin, h);
      updated = true;
    }
  }
  // A height that is the interval's own length grows with it over the part
  // already counted.
  if (HandleYDelta && y->isPresent() && y->minChanged() && x->wasPresent() && last.startMax < last.endMin) {
    // The extensions above already used the new height, so only the old part needs the difference.
    // If the height went from 2 to 3 while [4, 7) grew to [3, 9), the sides received 3 and [4, 7)
    // receives 1, giving 3 throughout.
    addPulse(i, last.startMax, last.endMin, y->getMin() - y->getLastMin());
    updated = true;
  }
  // Settling follows the additions: if this is the last active operand, fixing copies the internal
  // lower profile onto both sides of the result, so this pulse must already be in it.
  if (x->isFixed() && y->isFixed()) settleOperand(i);
  if (!updated) {
    // A start minimum raised alone does not re-push the start side.
    pushInterval(i, last.endMin < d.endMin, d.startMax < last.startMax, SkipList::kMinusInfinity,
                 SkipList::kPlusInfinity);
    pushHeight(i);
  }
  operandDone();
}

void SFunctionIntervalPulseExpr::propagateYPres(SIntegerVar* y, unsigned int i) {
  // Mirrors propagateXPres with the roles exchanged: the interval is read at its last-notified
  // part and the height at its last-notified minimum. A height becoming present while its minimum
  // rises from 2 to 5 gets 2 here and 3 in propagateYRange.
  if (!result->hasUpperBound()) return;
  SIntervalVar* x = intervals[i];
  bool updated = false;
  if (y->isAbsent()) {
    settleOperand(i);
  } else if (y->isPresent()) {
    if (hadCompulsoryPart(i) && y->getLastMin() > 0) {
      addPulse(i, x->lastDomain.startMax, x->lastDomain.endMin, y->getLastMin());
      updated = true;
    }
    if (x->isFixed() && y->isFixed()) {
      settleOperand(i);
    } else if (!updated && !y->minChanged() && !y->maxChanged()) {
      pushInterval(i, true, true, SkipList::kMinusInfinity, SkipList::kPlusInfinity);
      pushHeight(i);
    }
  }
  operandDone();
}

void SFunctionIntervalPulseExpr::propagateYRange(SIntegerVar* y, unsigned int i) {
  // Over the part already counted, only the rise of the minimum is added. A change of the maximum
  // alone adds and pushes nothing, though it may settle the operand.
  if (!result->hasUpperBound()) return;
  SIntervalVar* x = intervals[i];
  bool updated = false;
  if (hadCompulsoryPart(i) && y->isPresent() && y->minChanged()) {
    addPulse(i, x->lastDomain.startMax, x->lastDomain.endMin, y->getMin() - y->getLastMin());
    updated = true;
  }
  if (x->isFixed() && y->isFixed()) {
    settleOperand(i);
  } else if (!updated && y->minChanged()) {
    pushInterval(i, true, true, SkipList::kMinusInfinity, SkipList::kPlusInfinity);
    pushHeight(i);
  }
  operandDone();
}

// Pushes the operands still active, then tries to fix the internal function, since the pushes may
// have decided enough of them.
void SFunctionIntervalPulseExpr::pushActive(std::int64_t wa, std::int64_t wb) {
  const bool wholeLine = wa <= SkipList::kMinusInfinity && wb >= SkipList::kPlusInfinity;
  for (std::uint32_t k = 0; k < active.top(); ++k) {
    const std::uint32_t i = active.item(k);
    pushInterval(i, true, true, wa, wb);
    // The height reads the room over [start min, end max) at most.
    const SIntervalDomain& d = intervals[i]->domain;
    // The spans are half-open: an operand with start min 2 and end max 9 is not touched by a
    // change over [9, 12).
    if (wholeLine || (wa < d.endMax && d.startMin < wb)) pushHeight(i);
  }
  (void)fixInternal(unsettledCount());
}

void SFunctionIntervalPulseExpr::pushActiveOver(std::int64_t from, std::int64_t to) {
  if (pushesWithinChangeSpan()) {
    pushActive(from, to);
  } else {
    pushActive(SkipList::kMinusInfinity, SkipList::kPlusInfinity);
  }
}

// Where the kind allows it, each listener pushes only the operands whose
// reach meets the span of the change: an operand pushed before the change
// already fitted the room there, and the room elsewhere is what it was.
// When the internal function is the result, both of its profiles may change
// in one notification; the min listener runs first and covers both spans,
// as a push reads both.
void SFunctionIntervalPulseExpr::propagateInternalMin() {
  // Comes before the lazy-mode return, so the result keeps up with the certain pulses even when no
  // operand is pushed.
  raiseResultToInternal();
  if (model->isLazyMode() && !pushesOnInternalInLazyMode()) {
    (void)fixInternal(unsettledCount());
    return;
  }
  SFunctionVar::ChangeSpan span = internal->lowerChange();
  if (internal == result) span.cover(result->upperChange().from, result->upperChange().to);
  pushActiveOver(span.from, span.to);
}

// A lowered upper profile adds no pulse, so there is nothing to copy to the result and only the
// room has to be checked again.
void SFunctionIntervalPulseExpr::propagateResultMax() {
  pushActiveOver(result->upperChange().from, result->upperChange().to);
}

// --- wiring ----------------------------------------------------------------------------

SListener* SFunctionIntervalPulseExpr::makeCommitListener(std::uint32_t i, int which) {
  using E = SFunctionIntervalPulseExpr;
  using L = SListenerV1<E, unsigned int>;
  // The selector is 0 for the interval alone and 1 for the height alone; any other value means the
  // variable that both view.
  if (which == 0) return model->addListener(std::make_unique<L>(this, &E::pushX, "pushX", i));
  if (which == 1) return model->addListener(std::make_unique<L>(this, &E::pushY, "pushY", i));
  return model->addListener(std::make_unique<L>(this, &E::pushXY, "pushXY", i));
}

SListener* SFunctionIntervalPulseExpr::makePullListener(std::uint32_t i) {
  using E = SFunctionIntervalPulseExpr;
  return model->addListener(std::make_unique<SListenerB1<E, unsigned int>>(this, &E::pull, "pull", i));
}

void SFunctionIntervalPulseExpr::attachOperands() {
  using E = SFunctionIntervalPulseExpr;
  using XL = SListenerV2<E, SIntervalVar*, unsigned int>;
  using YL = SListenerV2<E, SIntegerVar*, unsigned int>;
  SModel& m = *model;
  const bool bounded = result->hasUpperBound() || result->hasLowerBound();
  for (std::uint32_t i = 0; i < operandCount; ++i) {
    SIntervalVar* x = intervals[i];
    SIntegerVar* y = heights[i];
    // Only the interval side gets presence and bounds listeners here, as a second set on the same
    // variable would count each change twice. Variables already fixed get none, because they
    // cannot change.
    if (sameRoot(i)) {
      if (!x->isPresenceFixed()) {
        x->addPresenceListener(m.addListener(
            std::make_unique<XL>(this, &E::propagateXPres<true>, "propagateXPres<HANDLE_YDELTA=true>", x, i)));
      }
      if (!x->isFixed()) {
        x->addBoundsListener(m.addListener(
            std::make_unique<XL>(this, &E::propagateXRange<true>, "propagateXRange<HANDLE_YDELTA=true>", x, i)));
        x->addFixedListener(makeCommitListener(i, 2));
      } else if (!y->isFixed()) {
        // The interval is fixed but its height view is not, so the commit has to wait for the
        // height.
        y->addFixedListener(makeCommitListener(i, 2));
      }
    } else {
      if (!x->isPresenceFixed()) {
        x->addPresenceListener(m.addListener(
            std::make_unique<XL>(this, &E::propagateXPres<false>, "propagateXPres<HANDLE_YDELTA=false>", x, i)));
      }
      if (!x->isFixed()) {
        x->addBoundsListener(m.addListener(
            std::make_unique<XL>(this, &E::propagateXRange<false>, "propagateXRange<HANDLE_YDELTA=false>", x, i)));
        x->addFixedListener(makeCommitListener(i, 0));
      }
      if (!y->isPresenceFixed()) {
        y->addPresenceListener(m.addListener(std::make_unique<YL>(this, &E::propagateYPres, "propagateYPres", y, i)));
      }
      if (!y->isFixed()) {
        y->addBoundsListener(m.addListener(std::make_unique<YL>(this, &E::propagateYRange, "propagateYRange", y, i)));
        y->addFixedListener(makeCommitListener(i, 1));
      }
    }
    // One pull listener serves both variables, and it is attached only when a bound exists to pull
    // against.
    if (bounded && (!x->isFixed() || !y->isFixed())) {
      SListener* pull = makePullListener(i);
      if (!x->isFixed()) x->addLazyListener(pull);
      if (!y->isFixed()) y->addLazyListener(pull);
    }
  }
  using L0 = SListenerV0<E>;
  // Each bound pairs opposite profiles: an upper bound is compared with the internal lower
  // profile, and a lower bound with the internal upper one. A side without a bound gets no
  // listeners.
  if (result->hasUpperBound()) {
    internal->addMinProfileListener(
        m.addListener(std::make_unique<L0>(this, &E::propagateInternalMin, "propagateInternalMin")));
    result->addMaxProfileListener(
        m.addListener(std::make_unique<L0>(this, &E::propagateResultMax, "propagateResultMax")));
  }
  if (result->hasLowerBound()) {
    internal->addMaxProfileListener(
        m.addListener(std::make_unique<L0>(this, &E::propagateInternalMax, "propagateInternalMax")));
    result->addMinProfileListener(
        m.addListener(std::make_unique<L0>(this, &E::propagateResultMin, "propagateResultMin")));
  }
}

// The template bodies are in this source file, so other translation units can link to them only
// through these explicit instantiations.
template void SFunctionIntervalPulseExpr::propagateXPres<true>(SIntervalVar*, unsigned int);
template void SFunctionIntervalPulseExpr::propagateXPres<false>(SIntervalVar*, unsigned int);
template void SFunctionIntervalPulseExpr::propagateXRange<true>(SIntervalVar*, unsigned int);
template void SFunctionIntervalPulseExpr::propagateXRange<false>(SIntervalVar*, unsigned int);

}  // namespace vorlan
