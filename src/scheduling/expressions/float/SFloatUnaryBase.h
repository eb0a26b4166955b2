// The part the float functions of one operand x share: their listener
// routines propagateOperand and propagateResult wired on x and on the
// result, and the initial propagation that runs the result's routine, then
// the operand's.
#pragma once

#include "scheduling/expressions/float/SFloatListeners.h"

namespace vorlan {

// E derives from SFloatUnaryExprBase<E, B>, B being SFloatExpr for a total
// function and SFloatPartialExpr<N> for a partial one; E names its operand
// x. The listeners: propagateOperand on x's presence, bounds and fixed
// lists, propagateResult on the result's; each as the lazy listener of the
// other side.
template <class E, class B>
class SFloatUnaryExprBase : public B {
 public:
  using B::B;

  void attach() override {
    E* e = static_cast<E*>(this);
    sfloatexpr::attachOperandsAndResult(e, {e->x});
  }

  void initialPropagation() override {
    E* e = static_cast<E*>(this);
    e->propagateResult();
    e->propagateOperand();
  }
};

}  // namespace vorlan
