/*
 * Each constraint here keeps two variables consistent by narrowing one from the other whenever
 * either changes. Attaching first asks the logical network how the two presences are linked, then
 * hooks one shared listener to both variables. That listener and the initial propagation enter the
 * same callback, which passes the concrete constraint to the shared run, and run calls back its
 * narrowX and then its narrowY. The implication flags run relies on are computed only while
 * attaching, so attaching has to come before propagation for them to count.
 */
#include "scheduling/constraints/networks/SPairConstraints.h"

#include <memory>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// Enumerated variables have no overload of their own and reach this one as integer variables.
SLogNetNode* sPairPresenceNode(const SIntegerVar& var) { return var.logNetNode(); }
SLogNetNode* sPairPresenceNode(const SIntervalVar& var) { return var.logNode; }

// Presence is handled before the fixed test because a variable with a fixed value can still be
// optional: its becoming present may allow the other side to be narrowed. Once fixed, its bounds
// have nothing more to report.
void sPairSubscribe(SIntegerVar& var, SListener* listener) {
  if (!var.isPresenceFixed()) var.addPresenceListener(listener);
  if (var.isFixed()) return;
  var.addBoundsListener(listener);
  var.addFixedListener(listener);
  var.addLazyListener(listener);
}

void sPairSubscribe(SIntegerEnumVar& var, SListener* listener) {
  if (!var.isPresenceFixed()) var.addPresenceListener(listener);
  if (var.isFixed()) return;
  var.addDomainListener(listener);
  var.addFixedListener(listener);
  var.addLazyListener(listener);
}

void sPairSubscribe(SIntervalVar& var, SListener* listener) {
  if (!var.isPresenceFixed()) var.addPresenceListener(listener);
  if (var.isFixed()) return;
  var.addBoundsListener(listener);
  var.addFixedListener(listener);
  var.addLazyListener(listener);
}

template <class X, class Y>
bool SBinaryCt<X, Y>::prepareAttach() {
  // Cleared first because the early returns below keep these values. A pair lacking a presence
  // node still attaches, but each side is then narrowed only once the other is known to be
  // present.
  xImpliesY = false;
  yImpliesX = false;
  if (x->isAbsent() || y->isAbsent()) return false;
  const SLogNetNode* nx = sPairPresenceNode(*x);
  const SLogNetNode* ny = sPairPresenceNode(*y);
  if (nx == nullptr || ny == nullptr) return true;
  const Sat2& graph = model->logNet->graph;
  xImpliesY = graph.implies(nx->positive, ny->positive);
  yImpliesX = graph.implies(ny->positive, nx->positive);
  // The two can never be present together.
  return !graph.implies(nx->positive, ny->negative);
}

template <class X, class Y>
std::string SBinaryCt<X, Y>::printRelation(bool verbose, const char* relation) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  return text + sObjectPrintPadding(*this) + x->print(false) + relation + y->print(false);
}

template <class X, class Y>
template <class Ct>
bool SBinaryCt<X, Y>::run(Ct& ct) {
  // A nested call returns false without touching the guard, which belongs to the outer call.
  if (busy) return false;
  if (x->isAbsent() || y->isAbsent()) return false;
  SModel& m = *model;
  // Inside the lazy fix-point of one side, bring the other side's lazy
  // listeners up to date first; the guard keeps them from calling back in.
  if (m.isLazyMode()) {
    if (x->hasFlag(sflag::kLazyRunning)) {
      busy = true;
      y->propagateLazyListeners();
    } else if (y->hasFlag(sflag::kLazyRunning)) {
      busy = true;
      x->propagateLazyListeners();
    }
    // The nested fix-point may have raised a conflict or removed a variable, so both are tested
    // again before any narrowing. Every exit from here on has to clear the guard, or the
    // constraint would stay silent for good.
    if (m.conflict != nullptr) {
      busy = false;
      return true;
    }
    if (x->isAbsent() || y->isAbsent()) {
      busy = false;
      return false;
    }
  }
  bool changed = false;
  // With x optional, y present and no implication from y to x, x is narrowed here and y is left
  // alone below, since x may still turn out absent.
  if (xImpliesY || y->isPresent()) changed = ct.narrowX();
  // An absent x leaves y to the logical network; a conflict ends the call.
  if (m.conflict != nullptr || x->isAbsent() || y->isAbsent() || (!yImpliesX && !x->isPresent())) {
    busy = false;
    return changed || m.conflict != nullptr;
  }
  // The call stands first so that a change already made to x cannot short-circuit it away.
  changed = ct.narrowY() || changed;
  busy = false;
  return changed || m.conflict != nullptr;
}

// The member templates are defined in this source file, so the variable pairs in use are
// instantiated here for code that sees only the header.
template class SBinaryCt<SIntegerVar, SIntegerVar>;
template class SBinaryCt<SIntegerEnumVar, SIntegerVar>;
template class SBinaryCt<SIntegerEnumVar, SIntegerEnumVar>;
template class SBinaryCt<SIntervalVar, SIntervalVar>;

// Makes the constraint's one listener, hands it to the model and subscribes
// it to both variables, unless the constraint can never act.
template <class Ct, class X, class Y>
static void sPairAttach(Ct& ct, X& x, Y& y, bool (Ct::*member)(), const char* name) {
  // The listener holds a plain pointer to the constraint, which therefore has to stay alive as
  // long as the listener can fire.
  if (!ct.prepareAttach()) return;
  SListener* listener = ct.model->addListener(std::make_unique<SListenerB0<Ct>>(&ct, member, name));
  sPairSubscribe(x, listener);
  sPairSubscribe(y, listener);
}

// --- x <= y ----------------------------------------------------------------------

void SIntegerPairLeqCt::attach() { sPairAttach(*this, *x, *y, &SIntegerPairLeqCt::propagateLeq, "propagateLeq"); }
std::string SIntegerPairLeqCt::print(bool verbose) const { return printRelation(verbose, " <= "); }
bool SIntegerPairLeqCt::propagateLeq() { return run(*this); }
// With x in 3..10 and y in 1..7, x's maximum drops to 7 and y's minimum rises to 3.
bool SIntegerPairLeqCt::narrowX() { return x->setMax(y->getMax()); }
bool SIntegerPairLeqCt::narrowY() { return y->setMin(x->getMin()); }

// --- x == y over integers ----------------------------------------------------------

void SIntegerPairEqCt::attach() { sPairAttach(*this, *x, *y, &SIntegerPairEqCt::propagateEq, "propagateEq"); }
std::string SIntegerPairEqCt::print(bool verbose) const { return printRelation(verbose, " == "); }
bool SIntegerPairEqCt::propagateEq() { return run(*this); }
bool SIntegerPairEqCt::narrowX() { return x->setRange(y->getMin(), y->getMax()); }
// Reads x after narrowX has run: x in 0..8 and y in 5..12 give x 5..8, and then y 5..8 as well.
bool SIntegerPairEqCt::narrowY() { return y->setRange(x->getMin(), x->getMax()); }

// --- enumerated x == integer y -----------------------------------------------------

void SIntegerEnumIntegerEqCt::attach() {
  sPairAttach(*this, *x, *y, &SIntegerEnumIntegerEqCt::propagateEq, "propagateEq");
}
std::string SIntegerEnumIntegerEqCt::print(bool verbose) const { return printRelation(verbose, " == "); }
bool SIntegerEnumIntegerEqCt::propagateEq() { return run(*this); }
bool SIntegerEnumIntegerEqCt::narrowX() { return x->setRange(y->getMin(), y->getMax()); }

bool SIntegerEnumIntegerEqCt::narrowY() {
  // x may not have been cut to y's range beforehand, so values outside it are expected. With x
  // holding 2, 5 and 9 and y in 3..8, the lower bound becomes 5, and the search down from 8 then
  // also gives 5.
  const std::int64_t lo = x->domain().nextValue(y->getMin());
  if (lo == kSPlusInf || lo > y->getMax()) return y->setAbsent();
  bool changed = y->setMin(lo);
  // Stops before y's maximum is read, as the new minimum may have removed y or failed the model.
  if (y->isAbsent() || model->conflict != nullptr) return true;
  // The bound setters may have run the fix-point: read both again.
  const std::int64_t hi = x->domain().previousValue(y->getMax());
  if (hi == kSMinusInf || hi < y->getMin()) return y->setAbsent() || changed;
  changed = y->setMax(hi) || changed;
  return changed;
}

// --- enumerated x == enumerated y --------------------------------------------------

void SIntegerEnumPairEqCt::attach() { sPairAttach(*this, *x, *y, &SIntegerEnumPairEqCt::propagateEq, "propagateEq"); }
std::string SIntegerEnumPairEqCt::print(bool verbose) const { return printRelation(verbose, " == "); }
bool SIntegerEnumPairEqCt::propagateEq() { return run(*this); }

bool SIntegerEnumPairEqCt::narrowX() {
  // Held in a local object, not a reference, because restricting x can set off propagation that
  // changes y during the call.
  const SEnumDomain values = y->domain();
  return x->restrictValues(values);
}

bool SIntegerEnumPairEqCt::narrowY() {
  const SEnumDomain values = x->domain();
  return y->restrictValues(values);
}

// --- equal intervals ---------------------------------------------------------------

void SIntervalPairEqCt::attach() { sPairAttach(*this, *x, *y, &SIntervalPairEqCt::propagateEq, "propagateEq"); }
std::string SIntervalPairEqCt::print(bool verbose) const { return printRelation(verbose, " == "); }
bool SIntervalPairEqCt::propagateEq() { return run(*this); }

bool SIntervalPairEqCt::narrowX() {
  // Taken by value for the same reason as the enumerated sets: y's ranges may move while x is
  // being restricted.
  const SIntervalDomain d = y->domain;
  return x->restrictRanges(d);
}

bool SIntervalPairEqCt::narrowY() {
  const SIntervalDomain d = x->domain;
  return y->restrictRanges(d);
}

}  // namespace vorlan
