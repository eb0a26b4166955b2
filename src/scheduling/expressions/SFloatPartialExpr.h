// The base of the float functions of one operand x that are defined on part
// of the real line: the result is present exactly when x is present and
// lies inside the function's domain, and absent where the function is
// undefined. N selects the domain: 0 is x > 0, 1 is x >= 0 (the engine's
// smallest positive float being 2^-1022, nextUp(0)).
//
// The base caches two flags, `defined` (x known present and inside the
// domain) and `undefined` (x known absent or outside it), and supplies the
// domain operations the derived classes' listener routines call.
#pragma once

#include <cstdint>

#include "presolve/Interval.h"
#include "scheduling/engine/SFloatVar.h"
#include "scheduling/engine/SFloatVars.h"
#include "scheduling/expressions/SFloatExpr.h"

namespace vorlan {

template <int N>
class SFloatPartialExpr : public SFloatExpr {
  static_assert(N == 0 || N == 1, "domains x > 0 and x >= 0");

 public:
  static constexpr std::uint8_t kDefined = 0x01;
  static constexpr std::uint8_t kUndefined = 0x02;

  SFloatPartialExpr(SModel& model, SFloatVar* x) : SFloatExpr(model), operand(x) { computeFlags(); }

  bool isDynamic() const override { return true; }
  void save() override {}
  void restore() override { computeFlags(); }

  bool isDefined() const noexcept { return (state & kDefined) != 0; }
  bool isUndefined() const noexcept { return (state & kUndefined) != 0; }

  // x inside the domain as far as its lower bound tells: min > 0 (N = 0),
  // min >= 0 (N = 1); and wholly outside it as its upper bound tells.
  static bool minInside(double min) noexcept { return N == 0 ? min > 0 : min >= 0; }
  static bool maxOutside(double max) noexcept { return N == 0 ? max <= 0 : max < 0; }

  // The factories' presence rule: x present inside the domain gives a
  // present result, x absent or wholly outside an absent one.
  bool initPresence() {
    if (operand->isPresent() && minInside(operand->getMin())) return result->setPresent();
    if (operand->isAbsent() || maxOutside(operand->getMax())) return result->setAbsent();
    return false;
  }

  // Narrows x to I, computed by the derived class from the result's range.
  // While the result may still be absent, x's points outside the domain
  // stay possible: only the upper bound, and the lower one when x already
  // lies inside the domain, are applied.
  bool restrictOperand(DoubleInterval i) {
    if (result->isPresent()) return sfloatexpr::applyRange(operand, i);
    if (i.isEmpty()) {
      // No value of the domain is left: x lies outside it.
      return operand->setMax(N == 0 ? 0.0 : nextDown(0.0));
    }
    bool changed = operand->setMax(i.hi);
    if (minInside(operand->getMin())) changed |= operand->setMin(i.lo);
    return changed;
  }

  // Makes x present and inside the domain.
  bool onResultPresent() {
    if (isDefined()) return false;
    bool changed = operand->setPresent();
    if (operand->isFailed() || model->conflict != nullptr) return changed;
    changed |= operand->setMin(N == 0 ? nextUp(0.0) : 0.0);
    state = kDefined;
    return changed;
  }

  // Puts x absent or outside the domain.
  bool onResultAbsent() {
    if (isUndefined()) return false;
    if (operand->isAbsent()) {
      state = kUndefined;
      return false;
    }
    const bool changed = operand->setMax(N == 0 ? 0.0 : nextDown(0.0));
    state = kUndefined;
    return changed;
  }

  SFloatVar* operand;
  std::uint8_t state = 0;

 private:
  void computeFlags() noexcept {
    state = 0;
    if (operand->isAbsent()) {
      state = kUndefined;
      return;
    }
    if (operand->isPresent() && minInside(operand->getMin())) state |= kDefined;
    if (maxOutside(operand->getMax())) state |= kUndefined;
  }
};

}  // namespace vorlan
