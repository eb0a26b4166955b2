/*
 * Sets up the containment of b in a by stages and then propagates what is left of the lengths. The
 * constructor links the presences; addPrecedenceArcs works out implied, picks the arc kind by it
 * and may settle the length rule on the spot. Since propagateYLength reads implied later,
 * addPrecedenceArcs has to run before propagation.
 */
#include "scheduling/constraints/intervals/SIntervalContainsCt.h"

#include <memory>
#include <string>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace interval_contains_detail {

void linkArc(SPrecNet& net, SPrecNetArc* arc, SPrecNetNode* u, SPrecNetNode* v) {
  net.network.addArc(u->index(), v->index(), arc);
  // An arc that joins a network already active is attached at once.
  if (net.active != 0) arc->attach();
}

}  // namespace interval_contains_detail

SIntervalContainsCt::SIntervalContainsCt(SModel& owner, SIntervalVar* container, SIntervalVar* contained)
    : SConstraint(owner), a(container), b(contained) {
  clearFlag(sflag::kQueued);
  clearFlag(sflag::kInactive);
  // Without a logical node on both sides there is nothing to link, and with a shared node the
  // implication would hold trivially.
  if (a->logNode != nullptr && b->logNode != nullptr && a->logNode != b->logNode) {
    owner.logNet->addImplication(SLogNet::literal(b->logNode, true), SLogNet::literal(a->logNode, true));
  }
}

void SIntervalContainsCt::addPrecedenceArcs() {
  if (a->isAbsent() || b->isAbsent()) {
    setFlag(sflag::kInactive);
    return;
  }
  implied = b->isPresent() ? 1 : 0;
  const Sat2& graph = model->logNet->graph;
  // The graph is asked for an implication only once it is solved; before that implied stays 0 and
  // the general arcs are used.
  if (implied == 0 && a->logNode != nullptr && b->logNode != nullptr && graph.solved()) {
    implied = graph.implies(a->logNode->positive, b->logNode->positive) ? 1 : 0;
  }
  SPrecNet& net = *model->precNet;
  namespace d = interval_contains_detail;
  d::linkArc(net, implied != 0 ? net.addFullArc(0) : net.addGeneralInternalArc(), a->startNode, b->startNode);
  d::linkArc(net, implied != 0 ? net.addFullArc(0) : net.addGeneralInternalArc(), b->endNode, a->endNode);
  // A fixed length of a, say 10, will not change again, so capping b at 10 once is enough.
  if (a->isLengthFixed()) {
    b->setLengthMax(a->domain.lengthMax);
    setFlag(sflag::kInactive);
  }
  // This needs implied: a may be present without b, and then b's length puts no demand on a.
  if (implied != 0 && b->isLengthFixed()) {
    a->setLengthMin(b->domain.lengthMin);
    setFlag(sflag::kInactive);
  }
}

std::string SIntervalContainsCt::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  return text + sObjectPrintPadding(*this) + "contains(" + a->print(false) + ", " + b->print(false) + ")";
}

void SIntervalContainsCt::attach() {
  SModel& m = *model;
  using B0 = SListenerB0<SIntervalContainsCt>;
  if (!a->isLengthFixed()) {
    SListener* x = m.addListener(std::make_unique<B0>(this, &SIntervalContainsCt::propagateXLength, "propagateXLength"));
    a->addBoundsListener(x);
    b->addLazyListener(x);
    a->addFixedListener(x);
  }
  if (!b->isLengthFixed()) {
    SListener* y = m.addListener(std::make_unique<B0>(this, &SIntervalContainsCt::propagateYLength, "propagateYLength"));
    // propagateYLength may do nothing until b is present, so gaining presence has to wake it as
    // well.
    if (!b->isPresenceFixed()) b->addPresenceListener(y);
    b->addBoundsListener(y);
    a->addLazyListener(y);
    b->addFixedListener(y);
  }
}

void SIntervalContainsCt::initialPropagation() {
  propagateXLength();
  propagateYLength();
}

// No presence test is needed: the cap matters only if b is present, and then a is present too.
bool SIntervalContainsCt::propagateXLength() { return b->setLengthMax(a->domain.lengthMax); }

bool SIntervalContainsCt::propagateYLength() {
  // While b may still be absent, its minimum length, say 5, must not stretch a.
  if (implied == 0 && !b->isPresent()) return false;
  return a->setLengthMin(b->domain.lengthMin);
}

}  // namespace vorlan
