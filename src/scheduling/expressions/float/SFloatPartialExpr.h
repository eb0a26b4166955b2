// The base of the float functions of one operand x that are defined on part
// of the real line: the result is present exactly when x is present and
// lies inside the function's domain, and absent where the function is
// undefined. N selects the domain: 0 is x > 0, 1 is x >= 0 (the engine's
// smallest positive float being 2^-1022, nextUp(0)), 2 is x != 0, and 3 is
// x not a pole of the tangent (an odd multiple of pi/2, within 1e-6).
//
// The base caches two flags, `defined` (x known present and inside the
// domain) and `undefined` (x known absent or outside it), and supplies the
// domain operations the derived classes' listener routines call.
#pragma once

#include <cmath>
#include <cstdint>

#include "presolve/Interval.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/float/SFloatExpr.h"
#include "scheduling/expressions/float/STrigRanges.h"

namespace vorlan {

template <int N>
class SFloatPartialExpr : public SFloatExpr {
  static_assert(N >= 0 && N <= 3, "domains x > 0, x >= 0, x != 0 and x off the tangent's poles");

 public:
  static constexpr std::uint8_t kDefined = 0x01;
  static constexpr std::uint8_t kUndefined = 0x02;

  SFloatPartialExpr(SModel& model, SFloatVar* x) : SFloatExpr(model), operand(x) { computeFlags(); }

  bool isDynamic() const override { return true; }
  void save() override {}
  void restore() override { computeFlags(); }

  // The cached flags.
  bool isDefined() const noexcept { return (state & kDefined) != 0; }
  bool isUndefined() const noexcept { return (state & kUndefined) != 0; }

  // The two flag formulas evaluated on x's state now: x present and its
  // range inside the domain; x absent or its range wholly outside it.
  bool definedNow() const {
    if (!operand->isPresent()) return false;
    const SFloatRange r = operand->getRange();
    if constexpr (N == 0) {
      return r.min > 0;
    } else if constexpr (N == 1) {
      return r.min >= 0;
    } else if constexpr (N == 2) {
      return r.empty() || r.min > 0 || r.max < 0;
    } else {
      const DoubleInterval x = sfloatexpr::rangeOf(operand);
      return !containsPole(x) && !isSinglePole(x);
    }
  }
  bool undefinedNow() const {
    if (operand->isAbsent()) return true;
    const SFloatRange r = operand->getRange();
    if constexpr (N == 0) {
      return r.max <= 0;
    } else if constexpr (N == 1) {
      return r.max < 0;
    } else if constexpr (N == 2) {
      return r.min == 0 && r.max == 0;
    } else {
      return isSinglePole(sfloatexpr::rangeOf(operand));
    }
  }

  // x inside the domain as far as its lower bound tells: min > 0 (N = 0),
  // min >= 0 (N = 1).
  static bool minInside(double min) noexcept { return N == 0 ? min > 0 : min >= 0; }

  // The factories' presence rule (N = 0, 1, 2): x present inside the domain
  // gives a present result, x absent or wholly outside an absent one.
  bool initPresence() {
    static_assert(N <= 2, "the tangent sets the presence in its constructor");
    if (definedNow()) return result->setPresent();
    if (undefinedNow()) return result->setAbsent();
    return false;
  }

  // X with its excluded end points moved inward by one double (N = 2: an end
  // at 0; N = 3: an end on a pole), each only while the range stays
  // non-empty and the move is inward; for the image computations.
  static DoubleInterval domainRange(DoubleInterval x) noexcept {
    static_assert(N >= 2, "the domains with excluded points");
    if (x.isEmpty()) return x;
    if constexpr (N == 2) {
      if (x.lo == 0) {
        const double lo = nextUp(0.0);
        if (lo <= x.hi) x.lo = lo;
      }
      if (x.hi == 0) {
        const double hi = nextDown(0.0);
        if (hi >= x.lo) x.hi = hi;
      }
    } else {
      if (isNearPole(x.lo)) {
        const double lo = nextUp(x.lo);
        if (lo > x.lo && lo <= x.hi) x.lo = lo;
      }
      if (isNearPole(x.hi)) {
        const double hi = nextDown(x.hi);
        if (hi < x.hi && hi >= x.lo) x.hi = hi;
      }
    }
    return x;
  }

  // Narrows x to I, computed by the derived class from the result's range.
  // While the result may still be absent, x's points outside the domain
  // stay possible: only the parts of I that keep them are applied.
  bool restrictOperand(DoubleInterval i) {
    if (result->isPresent()) return sfloatexpr::applyRange(operand, i);
    if constexpr (N <= 1) {
      if (i.isEmpty()) {
        // No value of the domain is left: x lies outside it.
        return operand->setMax(N == 0 ? 0.0 : nextDown(0.0));
      }
      bool changed = operand->setMax(i.hi);
      if (minInside(operand->getMin())) changed |= operand->setMin(i.lo);
      return changed;
    } else if constexpr (N == 2) {
      const SFloatRange r = operand->getRange();
      if (r.empty() || r.min > 0 || r.max < 0) return sfloatexpr::applyRange(operand, i);
      // x may be 0, where the result is absent: only cuts that keep 0.
      if (i.isEmpty()) return operand->setRange(0.0, 0.0);
      bool changed = false;
      if (i.lo <= 0) changed |= operand->setMin(i.lo);
      if (i.hi >= 0) changed |= operand->setMax(i.hi);
      return changed;
    } else {
      const DoubleInterval x = sfloatexpr::rangeOf(operand);
      if (!containsPole(x)) return sfloatexpr::applyRange(operand, i);
      // x may sit on a pole, where the result is absent: the first and the
      // last pole of x's range stay possible.
      const double p1 = nextPoleAtOrAbove(x.lo);
      const double p2 = strig::kHalfPi + std::floor((x.hi - strig::kHalfPi) / strig::kPi) * strig::kPi;
      bool changed = false;
      if (i.lo <= p1) changed |= operand->setMin(i.lo);
      if (i.hi >= p2) changed |= operand->setMax(i.hi);
      return changed;
    }
  }

  // Makes x present and inside the domain (N = 0, 1, 2).
  bool onResultPresent() {
    static_assert(N <= 2, "the tangent makes its operand present itself");
    if (isDefined()) return false;
    bool changed = operand->setPresent();
    if (operand->isFailed() || model->conflict != nullptr) return changed;
    if constexpr (N <= 1) {
      changed |= operand->setMin(N == 0 ? nextUp(0.0) : 0.0);
    } else {
      if (operand->getMax() == 0) {
        changed |= operand->setMax(nextDown(0.0));
      } else if (operand->getMin() == 0) {
        changed |= operand->setMin(nextUp(0.0));
      } else {
        return changed;
      }
    }
    state = kDefined;
    return changed;
  }

  // The operand-side presence rule (N = 0, 1, 2): x absent or wholly
  // outside the domain makes the result absent, x present inside it makes
  // it present. `go` tells whether the routine's image rule runs after it:
  // false once the result is made absent.
  bool presenceFromOperand(bool& go) {
    go = false;
    if (undefinedNow()) return result->setAbsent();
    go = true;
    return definedNow() && result->setPresent();
  }

  // The result-side presence rule the derived routines open with (N = 0, 1,
  // 2): the lazy listeners pulled first when the model asks, then x put
  // outside the domain for an absent result or inside it for a present one.
  // `go` tells whether the routine's range rule runs after it: false once
  // the result is absent.
  bool presenceFromResult(bool& go) {
    go = false;
    bool changed = false;
    if (model->isPullFirst()) changed |= result->propagateLazyListeners();
    if (result->isAbsent()) return onResultAbsent() || changed;
    if (result->isPresent()) changed |= onResultPresent();
    go = true;
    return changed;
  }

  // Puts x absent or outside the domain.
  bool onResultAbsent() {
    if (isUndefined()) return false;
    if (operand->isAbsent()) {
      state = kUndefined;
      return false;
    }
    bool changed = false;
    if constexpr (N <= 1) {
      changed = operand->setMax(N == 0 ? 0.0 : nextDown(0.0));
    } else if constexpr (N == 2) {
      changed = operand->setRange(0.0, 0.0);
    } else {
      const DoubleInterval x = sfloatexpr::rangeOf(operand);
      if (!atMostOnePole(x)) return false;
      // x's one possible pole, or none: then x's range empties.
      const double p = x.isEmpty() ? std::nan("") : nextPoleAtOrAbove(x.lo);
      changed = std::isnan(p) ? operand->setRange(1.0, -1.0) : operand->setRange(p, p);
    }
    state = kUndefined;
    return changed;
  }

  SFloatVar* operand;
  std::uint8_t state = 0;

 private:
  void computeFlags() {
    state = 0;
    if (operand->isAbsent()) {
      state = kUndefined;
      return;
    }
    if (definedNow()) state |= kDefined;
    if (undefinedNow()) state |= kUndefined;
  }
};

}  // namespace vorlan
