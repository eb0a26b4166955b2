// The machinery shared by the bounds of a function over an interval's
// window: settling at close, subscriptions, the incremental enforcement over
// the compulsory part and the window scan. Both directions are instantiated
// here.
#include "scheduling/constraints/intervals/SIntervalFunctionBoundCt.h"

#include <algorithm>
#include <memory>

#include "core/NumericHelpers.h"
#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionExpr.h"

namespace vorlan {

// For a bound from above, the lower profile is the one that rules out positions: where even the
// least possible value exceeds the bound, the window cannot lie. For a bound from below the upper
// profile plays that part.
template <bool kLeq>
const SkipList& SIntervalFunctionBoundCt<kLeq>::readProfile() const {
  return kLeq ? function->lower : function->upper;
}

// Narrows the opposite profile from the one readProfile returns: the upper one for a bound from
// above, the lower one otherwise.
template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::narrowFunction(std::int64_t a, std::int64_t b, std::int64_t c) {
  if constexpr (kLeq) {
    function->lowerMax(a, b, c);
  } else {
    function->raiseMin(a, b, c);
  }
}

// True when even the extreme value still possible respects c. For a bound from above with c = 5,
// an upper profile peaking at 4 is enough.
template <bool kLeq>
bool SIntervalFunctionBoundCt<kLeq>::entailedOver(std::int64_t a, std::int64_t b, std::int64_t c) const {
  return kLeq ? function->upper.maxOver(a, b) <= c : function->lower.minOver(a, b) >= c;
}

// True only when the whole stretch is out of bounds. With c = 5 and a bound from above, lower
// values 6 and 8 give a minimum of 6 and count as violated; 4 and 8 do not.
template <bool kLeq>
bool SIntervalFunctionBoundCt<kLeq>::violatedOver(std::int64_t a, std::int64_t b, std::int64_t c) const {
  return kLeq ? function->lower.minOver(a, b) > c : function->upper.maxOver(a, b) < c;
}

template <bool kLeq>
SFunctionExpr* SIntervalFunctionBoundCt<kLeq>::cumulOwner() const {
  SExpr* owner = function->definingExpression();
  // These tests justify the downcast below. A null result tells the callers that the function has
  // no such defining expression, and they then do nothing or answer false.
  if (owner == nullptr || owner->category() != SCategory::Constraint || owner->classCode() != 0 ||
      owner->exprType() != SExprType::Function)
    return nullptr;
  return static_cast<SFunctionExpr*>(owner);
}

template <bool kLeq>
bool SIntervalFunctionBoundCt<kLeq>::cumulWithinWindow(std::int64_t cBefore, std::int64_t cAfter,
                                                       bool levelsChecked) const {
  SFunctionExpr* owner = cumulOwner();
  if (owner == nullptr) return false;
  // An empty level range never qualifies, and levelsChecked being false turns both flags off. For
  // a bound from above with c = 5, a level range of 0..4 qualifies and 0..6 does not.
  const auto keepsTo = [levelsChecked](const SIntRange& r, std::int64_t c) {
    return !r.empty() && levelsChecked && (kLeq ? r.max <= c : r.min >= c);
  };
  const bool before = keepsTo(owner->initialLevelRange(), cBefore);
  const bool after = keepsTo(owner->finalLevelRange(), cAfter);
  return owner->contributesWithin(interval, before, after);
}

template <bool kLeq>
std::optional<std::pair<std::int64_t, std::int64_t>> SIntervalFunctionBoundCt<kLeq>::fixedWindow() const {
  // A null interval stands for the whole line, while one that is optional or still moving yields
  // no window at all.
  if (interval == nullptr) return std::pair{kSLineStart, kSLineEnd};
  if (!interval->isPresent() || !interval->isFixed()) return std::nullopt;
  return std::pair{interval->domain.startMax, interval->domain.endMin};
}

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::applyToCumul(std::int64_t a, std::int64_t b, std::int64_t c) {
  SFunctionExpr* owner = cumulOwner();
  if (owner == nullptr) return;
  if constexpr (kLeq) {
    owner->applyUpperBound(a, b, c);
  } else {
    owner->applyLowerBound(a, b, c);
  }
}

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::applyToCumul(std::int64_t a, std::int64_t b, const SConstantFunction& g) {
  SFunctionExpr* owner = cumulOwner();
  if (owner == nullptr) return;
  if constexpr (kLeq) {
    owner->applyUpperBoundFunction(a, b, g);
  } else {
    owner->applyLowerBoundFunction(a, b, g);
  }
}

// --- close ---------------------------------------------------------------------------

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::settleEmptyWindow() {
  // With length 0 the window holds no point at which the bound could apply. The interval must not
  // be null here.
  interval->setLengthMax(0);
  markSettled();
}

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::settleOnWholeLine() {
  enforceOn(kSLineStart, kSLineEnd);
  // From here on the null interval makes the other methods take the whole line: fixedWindow
  // returns it, attach listens to the function alone and print drops the interval.
  interval = nullptr;
  markSettled();
}

// An absent interval imposes nothing, so neither branch runs for it. The profile check at the end
// is made in every case and fails the function if it does not pass.
template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::presolve() {
  if (interval == nullptr || (interval->isPresent() && interval->isFixed())) {
    enforceOnFixedWindow();
  } else if (!interval->isAbsent()) {
    simplifyAtClose();
  }
  if (!function->checkProfiles(kSLineStart, kSLineEnd)) function->fail();
}

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::enforceOnFixedWindow() {
  if (interval == nullptr) {
    enforceOn(kSLineStart, kSLineEnd);
  } else {
    enforceOn(interval->domain.startMin, interval->domain.endMax);
  }
  markSettled();
}

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::attach() {
  using Listener = SListenerV0<SIntervalFunctionBoundCt<kLeq>>;
  using Puller = SListenerB0<SIntervalFunctionBoundCt<kLeq>>;
  SModel& m = *model;
  if (interval != nullptr) {
    SIntervalVar& x = *interval;
    if (!x.isPresenceFixed()) {
      x.addPresenceListener(m.addListener(std::make_unique<Listener>(
          this, &SIntervalFunctionBoundCt::propagatePresence, kLeq ? "propagateXPres" : "propagatePres")));
    }
    if (!x.isFixed()) {
      x.addBoundsListener(m.addListener(std::make_unique<Listener>(
          this, &SIntervalFunctionBoundCt::propagateRange, kLeq ? "propagateXRange" : "propagateRange")));
      x.addLazyListener(m.addListener(std::make_unique<Puller>(this, &SIntervalFunctionBoundCt::pull, "pull")));
      // The window moves: the function must end exactly known.
      function->variableBounded = 1;
      x.addFixedListener(m.addListener(std::make_unique<Listener>(this, &SIntervalFunctionBoundCt::push, "push")));
    }
  }
  auto* onFunction = m.addListener(std::make_unique<Listener>(
      this, &SIntervalFunctionBoundCt::propagateFunction, kLeq ? "propagateFunctionMin" : "propagateFunctionMax"));
  // The listener goes on the same profile that readProfile returns, as a change of the other one
  // cannot block a position.
  if constexpr (kLeq) {
    function->addMinProfileListener(onFunction);
  } else {
    function->addMaxProfileListener(onFunction);
  }
}

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::initialPropagation() {
  if (interval == nullptr) {
    enforceOn(kSLineStart, kSLineEnd);
    return;
  }
  if (interval->isAbsent()) return;
  const SIntervalDomain& d = interval->domain;
  // A present interval covers [startMax, endMin) wherever it ends up. With the start in 2..5 and
  // the end in 10..13, that is 5 up to 10, so the bound can be enforced there before the interval
  // is fixed.
  if (interval->isPresent() && d.startMax < d.endMin) enforceOn(d.startMax, d.endMin);
  propagateWindow(true, true, kSLineStart, kSLineEnd);
}

// --- window scan ---------------------------------------------------------------------

template <bool kLeq>
bool SIntervalFunctionBoundCt<kLeq>::propagateWindow(bool startSide, bool endSide, std::int64_t lo, std::int64_t hi) {
  SIntervalVar* x = interval;
  // A window that may have length 0 can avoid every segment, so nothing can be deduced.
  if (x == nullptr || x->isAbsent() || x->domain.lengthMin <= 0) return false;
  const SkipList& profile = readProfile();
  bool changed = false;
  // Read again after the start side: a narrowing outside a notification
  // normalises the domain at once.
  const SIntervalDomain& d = x->domain;
  // Without the flag, the start side is scanned only if the changed span meets the earliest
  // window. With startMin 5 and endMin 12, a change over 20..30 is skipped.
  if (startSide || (lo < d.endMin && d.startMin < hi)) {
    const std::int64_t eMin = d.endMin;
    const std::int64_t lMin = d.lengthMin;
    std::int64_t s = d.startMin;
    // s moves while the scan goes on, so one pass jumps over several
    // blocking segments.
    for (auto it = profile.pieceAt(std::max(s, lo)); it != profile.end(); ++it) {
      const SkipList::Piece segment = *it;
      // Segments from this point on lie outside the earliest window. The limit follows s: with s =
      // 2, lMin = 3 and eMin = 4 it is 5, and if s moves to 6 it becomes 9. The saturated sum
      // cannot wrap near the ends of the range.
      if (segment.key >= std::max(addInt64Saturated(s, lMin), eMin)) break;
      if (const auto next = startBlocked(segment, s, eMin, lMin)) s = *next;
    }
    changed = x->setStartMin(s) || changed;
  }
  // Raising the start may have made an optional interval absent, which leaves no end to narrow.
  if (x->isAbsent()) return changed;
  if (endSide || (lo < d.endMax && d.startMax < hi)) {
    const std::int64_t sMax = d.startMax;
    const std::int64_t lMin = d.lengthMin;
    std::int64_t e = d.endMax;
    // Ends are exclusive, so the last point covered is e - 1 and the backward walk begins at the
    // segment holding it.
    auto it = profile.pieceAt(std::min(e, hi) - 1);
    for (;;) {
      const SkipList::Piece segment = *it;
      // Mirrors the limit of the start side. With sMax = 10, e = 20 and lMin = 4, the latest
      // window begins at min(10, 16) = 10, so a segment that ends at 10 or earlier stops the walk.
      if (segment.end <= std::min(sMax, addInt64Saturated(e, -lMin))) break;
      if (const auto next = endBlocked(segment, sMax, e, lMin)) e = *next;
      // The first piece has no predecessor, so this test must come before the decrement.
      if (it == profile.begin()) break;
      --it;
    }
    // The setter stands first so that it runs even when the start side has already changed
    // something.
    changed = x->setEndMax(e) || changed;
  }
  return changed;
}

// --- listener callbacks ----------------------------------------------------------------

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::propagatePresence() {
  // The compulsory part is taken from lastDomain, not from the current domain, because
  // propagateRange enforces what was gained since then. Together the two cover the current part.
  const SIntervalDomain& last = interval->lastDomain;
  if (interval->isPresent() && last.startMax < last.endMin) enforceOn(last.startMax, last.endMin);
}

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::propagateRange() {
  const SIntervalDomain& d = interval->domain;
  const SIntervalDomain& last = interval->lastDomain;
  if (interval->isPresent() && d.startMax < d.endMin) {
    // If there was no compulsory part before, the whole of it is new. Otherwise only the margins
    // are: growing from [7, 9) to [5, 12) enforces 5 to 7 and 9 to 12.
    if (last.endMin <= last.startMax) {
      enforceOn(d.startMax, d.endMin);
    } else {
      // Only what the compulsory part gained since the last notification.
      if (d.startMax < last.startMax) enforceOn(d.startMax, last.startMax);
      if (last.endMin < d.endMin) enforceOn(last.endMin, d.endMin);
    }
  }
  propagateWindow(d.endMin > last.endMin, d.startMax < last.startMax, kSLineStart, kSLineEnd);
}

template <bool kLeq>
bool SIntervalFunctionBoundCt<kLeq>::pull() {
  return propagateWindow(true, true, kSLineStart, kSLineEnd);
}

template <bool kLeq>
void SIntervalFunctionBoundCt<kLeq>::propagateFunction() {
  const SFunctionVar::ChangeSpan& span = kLeq ? function->lowerChange() : function->upperChange();
  // Both flags are false because the interval itself did not move; a side is scanned only where
  // the changed span touches its window.
  propagateWindow(false, false, span.from, span.to);
}

// --- print ------------------------------------------------------------------------------

template <bool kLeq>
std::string SIntervalFunctionBoundCt<kLeq>::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this);
  if (interval != nullptr) text += interval->print(false) + " : ";
  if constexpr (kLeq) {
    text += function->print(false) + " <= " + boundText();
  } else {
    text += boundText() + " <= " + function->print(false);
  }
  return text;
}

template class SIntervalFunctionBoundCt<true>;
template class SIntervalFunctionBoundCt<false>;

}  // namespace vorlan
