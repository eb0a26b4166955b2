/*
 * Decides whether a pair of intervals kept from overlapping still needs attention, and prints it.
 * isUseful looks first at presence, then at the time bounds with their delays, and last at the
 * model's implication graph, where it also refreshes implicationFlags.
 */
#include "scheduling/constraints/SDisjNetPair.h"

#include "core/NumericHelpers.h"
#include "scheduling/constraints/SLogNet.h"
#include "scheduling/engine/SIntegerVar.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SModel.h"

namespace vorlan {

bool SDisjNetPair::isUseful() {
  const SIntervalDomain& f = first->domain;
  const SIntervalDomain& s = second->domain;
  if (f.absent != 0 || s.absent != 0) return false;
  const bool bothPresent = f.present != 0 && s.present != 0;
  const bool orderPresent = orderVar != nullptr && orderVar->isPresent() && bothPresent;
  if (orderVar == nullptr || (orderPresent && orderVar->getMin() == 1)) {
    // One order holds already: nothing left to decide.
    if (addInt64Saturated(f.endMax, delayFirstSecond) <= s.startMin) return false;
    // Equality is enough: s.endMax 10 with a delay of 2 is settled by f.startMin 12.
    if (addInt64Saturated(s.endMax, delaySecondFirst) <= f.startMin) return false;
  }
  // With the variable fixed at 0 the pair is settled once neither order fits any more, since the
  // two must then overlap.
  if (orderPresent && orderVar->getMax() == 0) {
    if (addInt64Saturated(f.endMin, delayFirstSecond) > s.startMax &&
        addInt64Saturated(s.endMin, delaySecondFirst) > f.startMax) {
      return false;
    }
  }
  const SLogNetNode* nf = first->logNode;
  const SLogNetNode* ns = second->logNode;
  if (nf == nullptr || ns == nullptr || nf->positive == nullptr || ns->positive == nullptr) return true;
  const Sat2& graph = first->model->logNet->graph;
  implicationFlags = 0;
  if (graph.implies(nf->positive, ns->positive)) implicationFlags |= kFirstImpliesSecond;
  if (graph.implies(ns->positive, nf->positive)) implicationFlags |= kSecondImpliesFirst;
  // Without a variable, a pair whose presences exclude each other has nothing to enforce; with
  // one, the pair is kept.
  if (orderVar == nullptr) return !graph.implies(nf->positive, ns->negative);
  return true;
}

void SDisjNetPair::propagate() {}

std::string SDisjNetPair::toString() const {
  std::string text;
  if (orderVar != nullptr) text = orderVar->print(false) + " = ";
  text += "disjoint(" + first->print(false) + ", " + second->print(false);
  if (delayFirstSecond != 0 || delaySecondFirst != 0) {
    text += ", " + std::to_string(delayFirstSecond) + ", " + std::to_string(delaySecondFirst);
  }
  return text + ")";
}

}  // namespace vorlan
