// The bounds of a function over an interval's window by an integer variable.
#include "scheduling/constraints/intervals/SIntervalFunctionIntCts.h"

#include <algorithm>
#include <memory>

#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionExpr.h"

namespace vorlan {

// Keeps F and y consistent in both directions. y's extreme value reaches F through enforceOn and x
// through simplifyAtClose, startBlocked and endBlocked, while F's read profile comes back to y
// through pullBound. The listeners set up in attach run these as y's presence or range changes,
// and push takes over once window and y are settled. simplifyAtClose may drop the interval; a null
// interval then stands for the whole line, which is why propagation tests it before reading x.
template <bool kLeq>
std::int64_t SIntervalFunctionIntBoundCt<kLeq>::boundValue() const {
  // The value of y that leaves F the most room: with y in [2, 7], 7 for Leq and 2 for Geq. What
  // breaks it breaks every value of y.
  return kLeq ? bound->getMax() : bound->getMin();
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::simplifyAtClose() {
  const SIntervalDomain& d = this->interval->domain;
  // Entailed when F keeps to the least favourable value of y.
  const std::int64_t weakest = kLeq ? bound->getMin() : bound->getMax();
  // [startMin, endMax) is the widest window x can cover. With y in [2, 7] and Leq, an F that stays
  // at 2 or less there satisfies whatever y becomes, so nothing is left to propagate.
  if (bound->isAbsent() || d.lengthMax == 0 || this->entailedOver(d.startMin, d.endMax, weakest)) {
    this->markSettled();
    return;
  }
  // An optional y may still leave: only a present one forbids the window.
  if (bound->isPresent() && this->violatedOver(d.startMin, d.endMax, boundValue())) {
    // F breaks even y's most favourable value at every point x could cover, so x has to be empty.
    this->settleEmptyWindow();
    return;
  }
  // Outside x the function satisfies every value of y: the bound may hold
  // on the whole line, where it keeps propagating against y.
  if (this->cumulWithinWindow(weakest, weakest, !bound->getRange().empty())) this->interval = nullptr;
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::enforceOn(std::int64_t a, std::int64_t b) {
  // An undecided y could still become absent and free F, so F is left alone;
  // propagateBoundPresence catches up when y turns present.
  if (bound->isPresent()) this->narrowFunction(a, b, boundValue());
}

template <bool kLeq>
std::optional<std::int64_t> SIntervalFunctionIntBoundCt<kLeq>::startBlocked(const SkipList::Piece& segment,
                                                                           std::int64_t /*s*/, std::int64_t /*eMin*/,
                                                                           std::int64_t /*lMin*/) const {
  if (!bound->isPresent()) return std::nullopt;
  return this->blockedBy(segment, boundValue(), true);
}

template <bool kLeq>
std::optional<std::int64_t> SIntervalFunctionIntBoundCt<kLeq>::endBlocked(const SkipList::Piece& segment,
                                                                         std::int64_t /*sMax*/, std::int64_t /*e*/,
                                                                         std::int64_t /*lMin*/) const {
  if (!bound->isPresent()) return std::nullopt;
  return this->blockedBy(segment, boundValue(), false);
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::attach() {
  using Listener = SListenerV0<SIntervalFunctionIntBoundCt<kLeq>>;
  SIntervalFunctionDirCt<kLeq>::attach();
  SModel& m = *this->model;
  SIntegerVar& y = *bound;
  if (!y.isPresenceFixed()) {
    y.addPresenceListener(m.addListener(std::make_unique<Listener>(
        this, &SIntervalFunctionIntBoundCt::propagateBoundPresence,
        kLeq ? "propagateMaxPresence" : "propagateMinPresence")));
  }
  if (!y.isFixed()) {
    y.addBoundsListener(m.addListener(std::make_unique<Listener>(
        this, &SIntervalFunctionIntBoundCt::propagateBoundRange, kLeq ? "propagateMaxRange" : "propagateMinRange")));
    y.addFixedListener(m.addListener(std::make_unique<Listener>(this, &SIntervalFunctionIntBoundCt::push, "push")));
    y.addLazyListener(m.addListener(
        std::make_unique<Listener>(this, &SIntervalFunctionIntBoundCt::pullBoundLazily, kLeq ? "pullMax" : "pullMin")));
  }
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::initialPropagation() {
  SIntervalFunctionDirCt<kLeq>::initialPropagation();
  pullBound(kSLineStart, kSLineEnd);
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::pullBound(std::int64_t lo, std::int64_t hi) {
  if (const SIntervalVar* x = this->interval) {
    // An undecided x may end up absent, so y learns nothing from it. A present x with start in [2,
    // 5] and end in [9, 12] covers [5, 9) wherever it lies; with startMax at or past endMin the
    // cut range is empty.
    if (!x->isPresent()) return;
    lo = std::max(lo, x->domain.startMax);
    hi = std::min(hi, x->domain.endMin);
  }
  if (lo >= hi) return;
  if constexpr (kLeq) {
    // y must reach the highest value F is sure to take: a lower profile peaking at 4 there gives y
    // >= 4.
    bound->setMin(this->function->lower.maxOver(lo, hi));
  } else {
    bound->setMax(this->function->upper.minOver(lo, hi));
  }
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::enforceOnCompulsoryPart() {
  const SIntervalVar* x = this->interval;
  if (x == nullptr) {
    enforceOn(kSLineStart, kSLineEnd);
  } else if (x->isPresent() && x->domain.startMax < x->domain.endMin) {
    enforceOn(x->domain.startMax, x->domain.endMin);
  }
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::push() {
  const auto window = this->fixedWindow();
  if (!window || !bound->isPresent() || !bound->isFixed()) return;
  // y is fixed: its one value.
  this->applyToCumul(window->first, window->second, kLeq ? bound->getMin() : bound->getMax());
  enforceOn(window->first, window->second);
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::propagateFunction() {
  if (this->interval != nullptr) this->propagateWindow(false, false, kSLineStart, kSLineEnd);
  pullBound(kSLineStart, kSLineEnd);
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::propagateBoundPresence() {
  if (bound->isPresent()) enforceOnCompulsoryPart();
}

template <bool kLeq>
void SIntervalFunctionIntBoundCt<kLeq>::propagateBoundRange() {
  // What counts is the side F is bounded by: for Leq, y going from [2, 7] to [2, 5] is a move, to
  // [3, 7] is not.
  const bool moved = kLeq ? bound->getMax() < bound->getLastMax() : bound->getMin() > bound->getLastMin();
  if (bound->isPresent() && moved) enforceOnCompulsoryPart();
}

template <bool kLeq>
std::string SIntervalFunctionIntBoundCt<kLeq>::boundText() const {
  return bound->print(false);
}

// The member definitions stand in this .cpp, so both directions are instantiated here for the code
// that includes the header.
template class SIntervalFunctionIntBoundCt<true>;
template class SIntervalFunctionIntBoundCt<false>;

}  // namespace vorlan
