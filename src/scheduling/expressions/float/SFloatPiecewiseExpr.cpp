// The piecewise-linear float expression over an integer or a float
// argument.
//
// Values and preimages come from the function's outward-rounded segment
// operations, which need rounding toward minus infinity: every routine that
// calls them holds that mode. The function is continuous from the right at
// a jump, as the model evaluates it: at a repeated breakpoint the later
// point gives the value.
#include "scheduling/expressions/float/SFloatPiecewiseExpr.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sfloatpiecewise {

// x's range as doubles, (1, -1) when x is absent or its range is empty; an
// integer's infinities read as the infinite doubles.
SFloatRange argumentRange(const SIntegerVar* x) {
  if (x->isAbsent()) return {};
  const std::int64_t lo = x->getMin();
  const std::int64_t hi = x->getMax();
  if (lo > hi) return {};
  return {int64ToDouble(lo), int64ToDouble(hi)};
}

SFloatRange argumentRange(const SFloatVar* x) {
  if (x->isAbsent()) return {};
  const SFloatRange r = x->getRange();
  return r.empty() ? SFloatRange{} : r;
}

// An integer takes the least integer at or above v (within the 1e-6
// tolerance), a float v itself; NaN narrows nothing.
bool raiseMin(SIntegerVar* x, double v) { return !std::isnan(v) && x->setMin(ceilToInt64(v)); }
bool raiseMin(SFloatVar* x, double v) { return !std::isnan(v) && x->setMin(v); }
bool lowerMax(SIntegerVar* x, double v) { return !std::isnan(v) && x->setMax(floorToInt64(v)); }
bool lowerMax(SFloatVar* x, double v) { return !std::isnan(v) && x->setMax(v); }

// x narrowed to [lo, hi]: the integers inside it for an integer x.
bool narrowToSpan(SIntegerVar* x, double lo, double hi) {
  const Int64Interval r = toIntInterval(makeDoubleInterval(lo, hi));
  return x->setRange(r.lo, r.hi);
}
bool narrowToSpan(SFloatVar* x, double lo, double hi) { return x->setRange(lo, hi); }

// The smallest range holding both; an empty side is missing.
SFloatRange hullOf(SFloatRange a, SFloatRange b) noexcept {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const SFloatRange h{std::min(a.min, b.min), std::max(a.max, b.max)};
  return h.empty() ? SFloatRange{} : h;
}

bool holds(SFloatRange r, double v) noexcept { return !r.empty() && r.min <= v && v <= r.max; }

// Whether the last segment is vertical: the function ends with a jump, and
// its value at the last breakpoint is the last value alone.
bool endsWithJump(const SConstantPiecewise& f) noexcept {
  const std::size_t n = f.xs.size();
  return f.xs[n - 1] == f.xs[n - 2];
}

// The first segment at or after i that can give a value of r; the segment
// count when none can.
std::int32_t firstServing(const SConstantPiecewise& f, std::int32_t i, SFloatRange r) {
  const std::int32_t s = f.size() - 1;
  const std::int32_t t = f.nextMeetingSegment(i, r);
  if (t >= s && i <= s - 1 && endsWithJump(f) && holds(r, f.ys.back())) return s - 1;
  return t;
}

// The last segment at or before i that can give a value of r; -1 when none
// can.
std::int32_t lastServing(const SConstantPiecewise& f, std::int32_t i, SFloatRange r) {
  const std::int32_t s = f.size() - 1;
  if (i >= s - 1 && endsWithJump(f) && holds(r, f.ys.back())) return s - 1;
  return f.previousMeetingSegment(i, r);
}

// The abscissas of segment t whose values lie in r; a vertical segment is
// its abscissa alone.
SFloatRange servingArguments(const SConstantPiecewise& f, std::int32_t t, SFloatRange r) {
  const auto k = static_cast<std::size_t>(t);
  if (f.xs[k] == f.xs[k + 1]) return {f.xs[k], f.xs[k]};
  return f.argumentRange(t, r);
}

SFloatRange valueAt(const SConstantPiecewise& f, double v) { return f.valueRange(f.segmentIndex(v), v); }

bool applyRange(SFloatVar* y, SFloatRange r) { return r.empty() ? y->setRange(1.0, -1.0) : y->setRange(r.min, r.max); }

}  // namespace sfloatpiecewise

template <class V>
SFloatAtPiecewiseExpr<V>::SFloatAtPiecewiseExpr(SModel& model, SConstantPiecewise* function, V* argument)
    : SFloatExpr(model), f(function), x(argument) {
  if (isOutside(*f, x)) {
    result->setAbsent();
  } else {
    if (isInside(*f, x)) result->setPresent();
    sfloatpiecewise::applyRange(result, f->valueHull(0, f->size() - 1));
  }
  initSegments();
  savedLowSegment = lowSegment;
  savedHighSegment = highSegment;
}

template <class V>
std::string SFloatAtPiecewiseExpr<V>::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = at(" + f->print(false) + ", " + x->print(false) + ")";
  return text;
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::isOutside(const SConstantPiecewise& f, const V* x) {
  if (x->isAbsent()) return true;
  const SFloatRange r = sfloatpiecewise::argumentRange(x);
  if (r.empty() || f.xs.back() < f.xs.front()) return true;
  return r.min > f.xs.back() || r.max < f.xs.front();
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::isInside(const SConstantPiecewise& f, const V* x) {
  if (!x->isPresent()) return false;
  const SFloatRange r = sfloatpiecewise::argumentRange(x);
  if (r.empty()) return true;
  return f.xs.back() >= f.xs.front() && f.xs.front() <= r.min && r.max <= f.xs.back();
}

template <class V>
std::int32_t SFloatAtPiecewiseExpr<V>::segmentCount() const {
  return f->size() - 1;
}

template <class V>
void SFloatAtPiecewiseExpr<V>::attach() {
  using E = SFloatAtPiecewiseExpr<V>;
  SModel& m = *model;
  const auto listener = [&](bool (E::*routine)(), const char* name) {
    return m.addListener(std::make_unique<SListenerB0<E>>(this, routine, name));
  };
  if (!x->isFixed()) {
    if (!x->isPresenceFixed()) x->addPresenceListener(listener(&E::propagateXPresence, "propagateXPresence"));
    x->addBoundsListener(listener(&E::propagateXRange, "propagateXRange"));
    x->addFixedListener(listener(&E::pushX, "pushX"));
    x->addLazyListener(listener(&E::pullX, "pullX"));
  }
  if (!result->isFixed()) {
    if (!result->isPresenceFixed()) result->addPresenceListener(listener(&E::propagateYPresence, "propagateYPresence"));
    result->addBoundsListener(listener(&E::propagateYRange, "propagateYRange"));
    result->addFixedListener(listener(&E::pushY, "pushY"));
    result->addLazyListener(listener(&E::pullY, "pullY"));
  }
}

template <class V>
void SFloatAtPiecewiseExpr<V>::save() {
  savedLowSegment = lowSegment;
  savedHighSegment = highSegment;
}

template <class V>
void SFloatAtPiecewiseExpr<V>::restore() {
  lowSegment = savedLowSegment;
  highSegment = savedHighSegment;
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::presenceRule() {
  if (isOutside(*f, x)) return result->setAbsent();
  if (isInside(*f, x)) return result->setPresent();
  return false;
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::presenceToX() {
  const double first = f->xs.front();
  const double last = f->xs.back();
  if (result->isPresent()) {
    bool changed = x->setPresent();
    if (model->conflict != nullptr) return changed;
    return sfloatpiecewise::narrowToSpan(x, first, last) || changed;
  }
  if (!result->isAbsent() || x->isAbsent()) return false;
  // x absent, or present outside the domain.
  const SFloatRange r = sfloatpiecewise::argumentRange(x);
  if (r.empty()) return false;
  if (r.min >= first) return sfloatpiecewise::raiseMin(x, last);
  if (last >= r.max) return sfloatpiecewise::lowerMax(x, first);
  return false;
}

template <class V>
void SFloatAtPiecewiseExpr<V>::initSegments() {
  const SFloatRange r = sfloatpiecewise::argumentRange(x);
  lowSegment = -1;
  highSegment = segmentCount();
  if (r.empty()) return;
  if (f->inDomain(r.min)) lowSegment = f->segmentIndex(r.min);
  if (f->inDomain(r.max)) highSegment = f->segmentIndex(r.max);
}

template <class V>
void SFloatAtPiecewiseExpr<V>::updateSegments() {
  const SFloatRange r = sfloatpiecewise::argumentRange(x);
  if (r.empty()) return;
  const std::int32_t s = segmentCount();
  const std::vector<double>& xs = f->xs;
  if (lowSegment >= 0 && lowSegment < s) {
    // The first breakpoint beyond x's minimum closes its segment.
    std::int32_t i = lowSegment + 1;
    while (i < s && xs[static_cast<std::size_t>(i)] <= r.min) ++i;
    lowSegment = i - 1;
  } else if (f->inDomain(r.min)) {
    lowSegment = f->segmentIndex(r.min);
  }
  if (highSegment >= 0 && highSegment < s) {
    // The last breakpoint at or below x's maximum opens its segment; at a
    // jump that is the point after it, whose value the function takes.
    std::int32_t i = highSegment;
    while (i > 0 && !(xs[static_cast<std::size_t>(i)] <= r.max)) --i;
    highSegment = i;
  } else if (f->inDomain(r.max)) {
    highSegment = f->segmentIndex(r.max);
  }
}

template <class V>
SFloatRange SFloatAtPiecewiseExpr<V>::rangeOverX() const {
  const std::int32_t s = segmentCount();
  if (lowSegment >= s || highSegment < 0) return {};
  const SFloatRange r = sfloatpiecewise::argumentRange(x);
  if (r.empty()) return {};
  // A side of x's range beyond the domain adds nothing: y only has a value
  // where x lies inside it.
  SFloatRange v;
  if (lowSegment >= 0) v = sfloatpiecewise::hullOf(v, f->valueRange(lowSegment, r.min));
  if (highSegment < s) v = sfloatpiecewise::hullOf(v, f->valueRange(highSegment, r.max));
  if (highSegment >= lowSegment + 1) v = sfloatpiecewise::hullOf(v, f->valueHull(lowSegment + 1, highSegment));
  return v;
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::narrowY() {
  return sfloatpiecewise::applyRange(result, rangeOverX());
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::narrowXFromY() {
  if (result->isAbsent()) return false;
  const SFloatRange r = result->getRange();
  const std::int32_t s = segmentCount();
  bool changed = false;
  if (lowSegment >= 0 && lowSegment < s) {
    lowSegment = sfloatpiecewise::firstServing(*f, lowSegment, r);
    if (lowSegment < s) {
      const SFloatRange a = sfloatpiecewise::servingArguments(*f, lowSegment, r);
      if (!a.empty()) changed |= sfloatpiecewise::raiseMin(x, a.min);
    } else {
      changed |= result->setAbsent();
    }
  }
  if (result->isAbsent() || model->conflict != nullptr) return changed;
  if (highSegment >= 0 && highSegment < s) {
    highSegment = sfloatpiecewise::lastServing(*f, highSegment, r);
    if (highSegment >= 0) {
      const SFloatRange a = sfloatpiecewise::servingArguments(*f, highSegment, r);
      if (!a.empty()) changed |= sfloatpiecewise::lowerMax(x, a.max);
    } else {
      changed |= result->setAbsent();
    }
  }
  return changed;
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::propagateXPresence() {
  return presenceRule();
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::propagateXRange() {
  const sfloatexpr::DownwardScope rounding;
  bool changed = presenceRule();
  if (result->isAbsent() || model->conflict != nullptr) return changed;
  updateSegments();
  changed |= narrowY();
  if (model->conflict != nullptr) return changed;
  return narrowXFromY() || changed;
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::pushX() {
  const sfloatexpr::DownwardScope rounding;
  bool changed = presenceRule();
  if (!x->isPresent() || !x->isFixed() || model->conflict != nullptr) return changed;
  const SFloatRange r = sfloatpiecewise::argumentRange(x);
  if (r.empty()) return changed;
  if (r.min != r.max) {
    // A float fixed within its tolerance still spans a range.
    initSegments();
    return narrowY() || changed;
  }
  if (f->inDomain(r.min)) return sfloatpiecewise::applyRange(result, sfloatpiecewise::valueAt(*f, r.min)) || changed;
  return result->setAbsent() || changed;
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::pullX() {
  const sfloatexpr::DownwardScope rounding;
  bool changed = presenceToX();
  if (x->isAbsent() || result->isAbsent() || model->conflict != nullptr) return changed;
  const SFloatRange y = result->getRange();
  const std::int32_t s = segmentCount();
  SFloatRange r = sfloatpiecewise::argumentRange(x);
  if (r.empty()) return changed;
  if (f->inDomain(r.min)) {
    const std::int32_t i = sfloatpiecewise::firstServing(*f, f->segmentIndex(r.min), y);
    if (i < s) {
      const SFloatRange a = sfloatpiecewise::servingArguments(*f, i, y);
      if (!a.empty()) changed |= sfloatpiecewise::raiseMin(x, a.min);
    } else {
      changed |= result->setAbsent();
    }
  }
  if (result->isAbsent() || model->conflict != nullptr) return changed;
  r = sfloatpiecewise::argumentRange(x);
  if (!r.empty() && f->inDomain(r.max)) {
    const std::int32_t i = sfloatpiecewise::lastServing(*f, f->segmentIndex(r.max), y);
    if (i >= 0) {
      const SFloatRange a = sfloatpiecewise::servingArguments(*f, i, y);
      if (!a.empty()) changed |= sfloatpiecewise::lowerMax(x, a.max);
    } else {
      changed |= result->setAbsent();
    }
  }
  return changed;
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::propagateYPresence() {
  return presenceToX();
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::propagateYRange() {
  const sfloatexpr::DownwardScope rounding;
  return narrowXFromY();
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::pushY() {
  const sfloatexpr::DownwardScope rounding;
  bool changed = presenceToX();
  if (!result->isPresent() || !result->isFixed() || model->conflict != nullptr) return changed;
  const SFloatRange y = result->getRange();
  const std::int32_t s = segmentCount();
  SFloatRange r = sfloatpiecewise::argumentRange(x);
  if (!r.empty()) {
    const std::int32_t i = sfloatpiecewise::firstServing(*f, f->segmentIndex(r.min), y);
    if (i < s) {
      const SFloatRange a = sfloatpiecewise::servingArguments(*f, i, y);
      if (!a.empty()) changed |= sfloatpiecewise::raiseMin(x, a.min);
      if (model->conflict != nullptr) return changed;
      r = sfloatpiecewise::argumentRange(x);
      if (!r.empty()) {
        const std::int32_t j = sfloatpiecewise::lastServing(*f, f->segmentIndex(r.max), y);
        if (j >= 0) {
          const SFloatRange b = sfloatpiecewise::servingArguments(*f, j, y);
          if (!b.empty()) changed |= sfloatpiecewise::lowerMax(x, b.max);
          return changed;
        }
      }
    }
  }
  // f takes no value of the fixed result within x's range.
  result->fail();
  return changed;
}

template <class V>
bool SFloatAtPiecewiseExpr<V>::pullY() {
  const sfloatexpr::DownwardScope rounding;
  bool changed = presenceRule();
  if (result->isAbsent() || model->conflict != nullptr) return changed;
  initSegments();
  return narrowY() || changed;
}

template <class V>
void SFloatAtPiecewiseExpr<V>::initialPropagation() {
  const sfloatexpr::DownwardScope rounding;
  presenceRule();
  if (result->isAbsent() || model->conflict != nullptr) return;
  presenceToX();
  if (x->isAbsent() || model->conflict != nullptr) return;
  initSegments();
  narrowY();
  if (model->conflict != nullptr) return;
  narrowXFromY();
}

template class SFloatAtPiecewiseExpr<SIntegerVar>;
template class SFloatAtPiecewiseExpr<SFloatVar>;

}  // namespace vorlan
