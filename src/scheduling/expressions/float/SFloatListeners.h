// The listener wiring the float expressions of one or two operands share.
#pragma once

#include <initializer_list>
#include <memory>

#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace sfloatexpr {

// The listeners of a float expression E whose listener routines are
// E::propagateOperand and E::propagateResult: propagateOperand on each
// operand's presence and bounds lists, propagateResult on the result's;
// then the fixed lists; each as the lazy listener of the other side.
template <class E>
void attachOperandsAndResult(E* e, std::initializer_list<SFloatVar*> operands) {
  SModel& model = *e->model;
  SListener* onOperand =
      model.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateOperand, "propagateOperand"));
  SListener* onResult = model.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateResult, "propagateResult"));
  for (SFloatVar* operand : operands) {
    operand->addPresenceListener(onOperand);
    operand->addBoundsListener(onOperand);
  }
  e->result->addPresenceListener(onResult);
  e->result->addBoundsListener(onResult);
  for (SFloatVar* operand : operands) operand->addFixedListener(onOperand);
  e->result->addFixedListener(onResult);
  for (SFloatVar* operand : operands) operand->addLazyListener(onResult);
  e->result->addLazyListener(onOperand);
}

}  // namespace sfloatexpr

}  // namespace vorlan
