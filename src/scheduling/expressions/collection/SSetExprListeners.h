// The listener wiring the expressions over a set of member variables
// (sums, minimums and maximums of integer or float members) share.
#pragma once

#include <memory>
#include <type_traits>

#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace ssetexpr {

// The listeners of a set expression E (members E::members): the result's
// presence and bounds (propagateResultPres, propagateResultRange), then
// each member's presence and bounds (propagateMemberPres,
// propagateMemberRange, bound to the member), each only while the side it
// watches can still move; then what resultTail(model) adds on the result;
// last, on each member not fixed, pushMember on its fixing and pullMember
// as its lazy listener.
template <class E, class ResultTail>
void attachResultAndMembers(E& e, ResultTail&& resultTail) {
  using Var = std::remove_pointer_t<typename decltype(E::members)::value_type>;
  using V0 = SListenerV0<E>;
  using V1 = SListenerV1<E, Var*>;
  using B1 = SListenerB1<E, Var*>;
  SModel& model = *e.model;
  auto* r = e.result;
  if (!r->isPresenceFixed()) {
    r->addPresenceListener(model.addListener(std::make_unique<V0>(&e, &E::propagateResultPres, "propagateResultPres")));
  }
  if (!r->isFixed()) {
    r->addBoundsListener(model.addListener(std::make_unique<V0>(&e, &E::propagateResultRange, "propagateResultRange")));
  }
  for (Var* m : e.members) {
    if (!m->isPresenceFixed()) {
      m->addPresenceListener(
          model.addListener(std::make_unique<V1>(&e, &E::propagateMemberPres, "propagateMemberPres", m)));
    }
    if (!m->isFixed()) {
      m->addBoundsListener(
          model.addListener(std::make_unique<V1>(&e, &E::propagateMemberRange, "propagateMemberRange", m)));
    }
  }
  resultTail(model);
  for (Var* m : e.members) {
    if (m->isFixed()) continue;
    m->addFixedListener(model.addListener(std::make_unique<V1>(&e, &E::pushMember, "pushMember", m)));
    m->addLazyListener(model.addListener(std::make_unique<B1>(&e, &E::pullMember, "pullMember", m)));
  }
}

}  // namespace ssetexpr

}  // namespace vorlan
