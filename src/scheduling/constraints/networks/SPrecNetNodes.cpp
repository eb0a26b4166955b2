/*
 * Ties the precedence network's nodes and arcs to interval and integer variables. Node reads go
 * straight to the variable's current domain; node writes call the variable's setter and then ask
 * whether it failed. Variable-dependent arc lengths are computed on each call, so no stored length
 * goes stale when a domain moves, whereas the presence implications of general arcs are stored and
 * change only when refreshed. The factories hand new arcs to the network's list without setting
 * their ends. Attaching a variable-delay arc subscribes a listener carrying the arc's index, which
 * the network later uses to find the arc and propagate again.
 */
#include "scheduling/constraints/networks/SPrecNetNodes.h"

#include <memory>
#include <utility>

#include "presolve/SaturatedHelpers.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// ---------------------------------------------------------------- nodes

bool SPrecNetIntervalNode::isPresent() const { return var->isPresent(); }
bool SPrecNetIntervalNode::isAbsent() const { return var->isAbsent(); }

bool SPrecNetIntervalNode::setPresent() {
  var->setPresent();
  return !var->isFailed();
}

bool SPrecNetIntervalNode::setAbsent() {
  var->setAbsent();
  return !var->isFailed();
}

SLogNetNode* SPrecNetIntervalNode::logicNode() const { return var->logNode; }
SModel* SPrecNetIntervalNode::model() const { return var->model; }

std::int64_t SPrecNetStartNode::min() const { return var->domain.startMin; }
std::int64_t SPrecNetStartNode::max() const { return var->domain.startMax; }

bool SPrecNetStartNode::setMin(std::int64_t v) {
  var->setStartMin(v);
  return !var->isFailed();
}

bool SPrecNetStartNode::setMax(std::int64_t v) {
  var->setStartMax(v);
  return !var->isFailed();
}

std::string SPrecNetStartNode::toString() const {
  return var->startView != nullptr ? var->startView->print(false) : "s_" + var->print(false);
}

std::int64_t SPrecNetEndNode::min() const { return var->domain.endMin; }
std::int64_t SPrecNetEndNode::max() const { return var->domain.endMax; }

bool SPrecNetEndNode::setMin(std::int64_t v) {
  var->setEndMin(v);
  return !var->isFailed();
}

bool SPrecNetEndNode::setMax(std::int64_t v) {
  var->setEndMax(v);
  return !var->isFailed();
}

std::string SPrecNetEndNode::toString() const {
  return var->endView != nullptr ? var->endView->print(false) : "e_" + var->print(false);
}

bool SPrecNetIntegerNode::isPresent() const { return var->isPresent(); }
bool SPrecNetIntegerNode::isAbsent() const { return var->isAbsent(); }
std::int64_t SPrecNetIntegerNode::min() const { return var->getMin(); }
std::int64_t SPrecNetIntegerNode::max() const { return var->getMax(); }

bool SPrecNetIntegerNode::setPresent() {
  var->setPresent();
  return !var->isFailed();
}

bool SPrecNetIntegerNode::setAbsent() {
  var->setAbsent();
  return !var->isFailed();
}

bool SPrecNetIntegerNode::setMin(std::int64_t v) {
  var->setMin(v);
  return !var->isFailed();
}

bool SPrecNetIntegerNode::setMax(std::int64_t v) {
  var->setMax(v);
  return !var->isFailed();
}

std::string SPrecNetIntegerNode::toString() const { return var->print(false); }
SLogNetNode* SPrecNetIntegerNode::logicNode() const { return var->logNetNode(); }
SModel* SPrecNetIntegerNode::model() const { return var->model; }

bool SPrecNetEmptyNode::setMin(std::int64_t v) {
  // The guard freezes crossed bounds. With lo = 0 and hi = 10, setMin(12) stores lo = 12 and
  // answers false; a later setMax(5) then leaves hi at 10 and answers false too. A value at or
  // below lo changes nothing and still succeeds.
  if (hi >= lo && lo < v) lo = v;
  return hi >= lo;
}

bool SPrecNetEmptyNode::setMax(std::int64_t v) {
  if (hi >= lo && v < hi) hi = v;
  return hi >= lo;
}

std::string SPrecNetEmptyNode::toString() const { return "empty_" + std::to_string(index()); }

// ---------------------------------------------------------------- printed forms

std::string sPrecNetPlainForm(const SPrecNetArc& arc) {
  return arc.sourceNode()->toString() + " <= " + arc.targetNode()->toString();
}

std::string sPrecNetConstantForm(const SPrecNetArc& arc, std::int64_t delay) {
  if (delay > 0) {
    return arc.sourceNode()->toString() + " + " + std::to_string(delay) + " <= " + arc.targetNode()->toString();
  }
  if (delay < 0) {
    // The sign is already in the text, so the magnitude is printed: a delay of -4 gives "S - 4 <=
    // T". A plain minus would overflow on the smallest 64-bit value, hence the saturated negation.
    return arc.sourceNode()->toString() + " - " + std::to_string(saturatedNegate(delay)) + " <= " +
           arc.targetNode()->toString();
  }
  return sPrecNetPlainForm(arc);
}

// ---------------------------------------------------------------- general arcs

template <bool B1, bool B2>
void SPrecNetGeneralArc<B1, B2>::refreshImplications() {
  SLogNetNode* sourceLiteral = this->sourceNode()->logicNode();
  SLogNetNode* targetLiteral = this->targetNode()->logicNode();
  // Free points have no logic node, so an arc touching one leaves here with its flags as they
  // were, initially 0. Such an arc then depends on the presence test alone; as a free point counts
  // as present, a free source still lets the arc push forward.
  if (sourceLiteral == nullptr || targetLiteral == nullptr) return;
  SModel* context = this->sourceNode()->model();
  if (context == nullptr || context->logNet == nullptr) return;
  const Sat2& graph = context->logNet->graph;
  const Sat2::Lit* sourcePresent = sourceLiteral->positive;
  const Sat2::Lit* targetPresent = targetLiteral->positive;
  if (sourcePresent == nullptr || targetPresent == nullptr) return;
  // The implication runs from the end that receives the bound to the end that supplies it. If S's
  // presence implies T's but not the reverse, T's maximum may be pushed onto S at once, while S's
  // minimum reaches T only once S is present. Both flags are rewritten, so a refresh can also
  // clear one.
  backwardAlways = graph.implies(sourcePresent, targetPresent) ? 1 : 0;
  forwardAlways = graph.implies(targetPresent, sourcePresent) ? 1 : 0;
}

// The body of refreshImplications is visible only in this source, and the header declares these
// instantiations extern. A new flag combination used from another source needs a line here and its
// match in the header, or linking fails.
template class SPrecNetGeneralArc<false, false>;
template class SPrecNetGeneralArc<false, true>;
template class SPrecNetGeneralArc<true, false>;
template class SPrecNetGeneralCstArc<false, true>;

// ---------------------------------------------------------------- variable-delay arcs

std::int64_t SPrecNetFullVarArc::length() const { return addInt64Saturated(var->getMin(), constant); }

bool SPrecNetFullVarArc::restrictLength(std::int64_t bound) {
  // Caps the whole delay x + constant. With constant = 3 and bound = 10, x may be at most 7. The
  // arc's length, which follows x's minimum, is not lowered by this.
  var->setMax(addInt64Saturated(bound, saturatedNegate(constant)));
  return !var->isFailed();
}

std::string SPrecNetFullVarArc::toString() const {
  std::string text = sourceNode()->toString();
  if (constant > 0) text += " + " + std::to_string(constant);
  if (constant < 0) text += " - " + std::to_string(saturatedNegate(constant));
  return text + " + " + var->print(false) + " <= " + targetNode()->toString();
}

void SPrecNetFullVarArc::attach() {
  // The model takes ownership of the listener; the variable is given only the raw pointer. The
  // index is captured at this moment and later used as a position in the network's arc list, so it
  // must already be final and match that position.
  SModel& owner = *net->model;
  auto* listener = owner.addListener(std::make_unique<SListenerV2<SPrecNet, SIntegerVar*, std::uint32_t>>(
      net, &SPrecNet::propagateArcVarMin, "propagateArcVarMin", var, index()));
  var->addBoundsListener(listener);
  var->addFixedListener(listener);
}

std::int64_t SPrecNetFullOppVarArc::length() const {
  // The longest delay gives the weakest, hence valid, opposite bound. With x in [2, 5] and
  // constant = 3 the length is -8, so source >= target - 8, while the forward arc of the same
  // equality would have length 5.
  return addInt64Saturated(saturatedNegate(var->getMax()), saturatedNegate(constant));
}

bool SPrecNetFullOppVarArc::restrictLength(std::int64_t bound) {
  // Requiring -x - constant <= bound turns into a minimum on x: bound = -6 and constant = 3 give x
  // >= 3.
  var->setMin(addInt64Saturated(saturatedNegate(bound), saturatedNegate(constant)));
  return !var->isFailed();
}

std::string SPrecNetFullOppVarArc::toString() const {
  std::string text = sourceNode()->toString();
  if (constant > 0) text += " - " + std::to_string(constant);
  if (constant < 0) text += " + " + std::to_string(saturatedNegate(constant));
  return text + " - " + var->print(false) + " <= " + targetNode()->toString();
}

void SPrecNetFullOppVarArc::attach() {
  SModel& owner = *net->model;
  auto* listener = owner.addListener(std::make_unique<SListenerV2<SPrecNet, SIntegerVar*, std::uint32_t>>(
      net, &SPrecNet::propagateArcVarMax, "propagateArcVarMax", var, index()));
  var->addBoundsListener(listener);
  var->addFixedListener(listener);
}

// ---------------------------------------------------------------- length arcs

std::int64_t SPrecNetLMinArc::length() const { return var->domain.lengthMin; }

bool SPrecNetLMinArc::restrictLength(std::int64_t bound) {
  // The bound limits the interval's real length, not the minimum that serves as arc length. A
  // length range of [4, 9] with bound 6 becomes [4, 6], and length() still returns 4.
  var->setLengthMax(bound);
  return !var->isFailed();
}

std::int64_t SPrecNetLMaxArc::length() const { return saturatedNegate(var->domain.lengthMax); }

bool SPrecNetLMaxArc::restrictLength(std::int64_t bound) {
  // Signs flip because this arc runs from end to start: a bound of -5 demands an interval length
  // of at least 5.
  var->setLengthMin(saturatedNegate(bound));
  return !var->isFailed();
}

// ---------------------------------------------------------------- positional arcs

std::string SPrecNetPosArc::toString() const { return sPrecNetPlainForm(*this) + " (pos)"; }

std::string SPrecNetPosCstArc::toString() const {
  // Unlike the shared constant form, the sign is not folded into the operator: a delay of -3
  // prints "S + -3 <= T (pos)", and 0 prints "+ 0".
  return sourceNode()->toString() + " + " + std::to_string(delay) + " <= " + targetNode()->toString() + " (pos)";
}

// ---------------------------------------------------------------- factories

SPrecNetArc* SPrecNet::adoptArc(std::unique_ptr<SPrecNetArc> arc) {
  // The list owns the arc. The returned pointer survives growth of the list, since only the owning
  // pointers move and not the arc itself.
  arcs.push_back(std::move(arc));
  return arcs.back().get();
}

SPrecNetArc* SPrecNet::addFullArc(std::int64_t d) {
  // The template flags are equality link, then listed; here neither holds, so the arc stays out of
  // the network's print. A zero delay picks the class that stores no delay, with the same
  // propagation.
  if (d == 0) return adoptArc(std::make_unique<SPrecNetFullArc<false, false>>());
  return adoptArc(std::make_unique<SPrecNetFullCstArc<false, false>>(d));
}

SPrecNetArc* SPrecNet::addFullListedArc(std::int64_t d) {
  if (d == 0) return adoptArc(std::make_unique<SPrecNetFullArc<false, true>>());
  return adoptArc(std::make_unique<SPrecNetFullCstArc<false, true>>(d));
}

SPrecNetArc* SPrecNet::addGeneralArc(std::int64_t d) {
  // Arcs made here have their implication flags at 0 until attached or refreshed; before that,
  // they push only out of an end that is already present.
  if (d == 0) return adoptArc(std::make_unique<SPrecNetGeneralArc<false, true>>());
  return adoptArc(std::make_unique<SPrecNetGeneralCstArc<false, true>>(d));
}

SPrecNetArc* SPrecNet::addGeneralEqualityArc() {
  return adoptArc(std::make_unique<SPrecNetGeneralArc<true, false>>());
}

SPrecNetArc* SPrecNet::addGeneralInternalArc() {
  return adoptArc(std::make_unique<SPrecNetGeneralArc<false, false>>());
}

SPrecNetArc* SPrecNet::addOnTargetListedArc() {
  return adoptArc(std::make_unique<SPrecNetOnTargetArc<false, true>>());
}

SPrecNetArc* SPrecNet::addOnTargetEqualityArc() {
  return adoptArc(std::make_unique<SPrecNetOnTargetArc<true, false>>());
}

SPrecNetArc* SPrecNet::addOnTargetArc(std::int64_t d) {
  if (d == 0) return adoptArc(std::make_unique<SPrecNetOnTargetArc<false, false>>());
  return adoptArc(std::make_unique<SPrecNetOnTargetCstArc<false, false>>(d));
}

SPrecNetArc* SPrecNet::addOnSourceEqualityArc() {
  return adoptArc(std::make_unique<SPrecNetOnSourceArc<true, false>>());
}

SPrecNetArc* SPrecNet::addOnSourceArc(std::int64_t d) {
  if (d == 0) return adoptArc(std::make_unique<SPrecNetOnSourceArc<false, false>>());
  return adoptArc(std::make_unique<SPrecNetOnSourceCstArc<false, false>>(d));
}

void SPrecNet::propagateArcVarMin(SIntegerVar* x, std::uint32_t arcIndex) {
  SPrecNetArc* arc = arcs[arcIndex].get();
  // In lazy mode both ends are queued without asking what changed. Otherwise the minimum is
  // checked first, because the bounds listener can also fire for a maximum, which leaves this
  // arc's length alone.
  if (model->isLazyMode()) {
    pushBounds(arc->source()->index());
    pushBounds(arc->target()->index());
  } else if (x->minChanged()) {
    onArcLengthChanged(arc);
  }
}

void SPrecNet::propagateArcVarMax(SIntegerVar* x, std::uint32_t arcIndex) {
  SPrecNetArc* arc = arcs[arcIndex].get();
  if (model->isLazyMode()) {
    pushBounds(arc->source()->index());
    pushBounds(arc->target()->index());
  } else if (x->maxChanged()) {
    // A lower maximum lengthens the opposite arc: with constant = 3, x's maximum dropping from 5
    // to 4 moves the length from -8 to -7, which can tighten both ends.
    onArcLengthChanged(arc);
  }
}

}  // namespace vorlan
