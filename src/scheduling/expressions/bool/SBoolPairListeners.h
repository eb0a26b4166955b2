// The listener wiring the boolean expressions of two operands x and y
// (comparisons, connectives, equalities of enumerated operands) share.
#pragma once

#include <memory>
#include <type_traits>

#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace sboolpair {

// The list of an operand's value changes: its domain for an enumerated
// variable (a removed inner value counts), its bounds otherwise.
template <class V>
void addValueListener(V* v, SListener* listener) {
  if constexpr (std::is_same_v<V, SIntegerEnumVar>) {
    v->addDomainListener(listener);
  } else {
    v->addBoundsListener(listener);
  }
}

// The listeners of a two-operand boolean expression E (operands E::x and
// E::y): propagateOperand on each operand's presence and value changes,
// propagateResult on the result's presence and bounds; then the fixed
// lists; each as the lazy listener of the other side.
template <class E>
void attachBoolPair(E* e) {
  SModel& model = *e->model;
  auto* onOperand = model.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateOperand, "propagateOperand"));
  auto* onResult = model.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateResult, "propagateResult"));
  e->x->addPresenceListener(onOperand);
  addValueListener(e->x, onOperand);
  e->y->addPresenceListener(onOperand);
  addValueListener(e->y, onOperand);
  e->result->addPresenceListener(onResult);
  e->result->addBoundsListener(onResult);
  e->x->addFixedListener(onOperand);
  e->y->addFixedListener(onOperand);
  e->result->addFixedListener(onResult);
  e->x->addLazyListener(onResult);
  e->y->addLazyListener(onResult);
  e->result->addLazyListener(onOperand);
}

}  // namespace sboolpair

}  // namespace vorlan
