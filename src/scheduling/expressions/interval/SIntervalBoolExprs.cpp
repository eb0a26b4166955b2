// Interval equality and containment booleans. Each keeps its boolean and
// its operands consistent both ways; an operand's domain is narrowed from
// the other's only where the relation binds it, that is when the other
// operand is present or known to be present whenever this one is.
#include "scheduling/expressions/interval/SIntervalBoolExprs.h"

#include <memory>

#include "presolve/Interval.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sintervalbool {

// Booleans here are integers fixed by their bounds: a minimum of 1 means true, a maximum of 0
// means false. The returned flag feeds the callers' changed result.
bool makeTrue(SIntegerVar* b) { return b->setMin(1); }
bool makeFalse(SIntegerVar* b) { return b->setMax(0); }

// The fixed value of a range, when it has one.
bool fixedValue(std::int64_t lo, std::int64_t hi, std::int64_t& value) {
  // On false the value is left unwritten, so a caller may read it only after a true return.
  if (lo != hi) return false;
  value = lo;
  return true;
}

}  // namespace sintervalbool

// --- equality ------------------------------------------------------------------------

SBoolBinaryIntervalEqExpr::SBoolBinaryIntervalEqExpr(SModel& model, SIntervalVar* first, SIntervalVar* second)
    : SIntegerBoolBinaryExpr<SIntervalVar, SIntervalVar>(model, first, second) {
  // The result is present exactly when both operands are. While one presence is still open,
  // neither branch runs and propagateOperand settles it later.
  if (x->isPresent() && y->isPresent()) {
    result->setPresent();
  } else if (x->isAbsent() || y->isAbsent()) {
    result->setAbsent();
  }
}

std::string SBoolBinaryIntervalEqExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = (" + x->print(false) + " == " + y->print(false) + ")";
}

void SBoolBinaryIntervalEqExpr::attach() {
  // When the operand check fails, no listener is registered, so later domain changes do not reach
  // this expression.
  if (!checkOperands()) return;
  SModel& m = *model;
  using L = SListenerB0<SBoolBinaryIntervalEqExpr>;
  auto* onOperand = m.addListener(std::make_unique<L>(this, &SBoolBinaryIntervalEqExpr::propagateOperand, "propagateOperand"));
  auto* onResult = m.addListener(std::make_unique<L>(this, &SBoolBinaryIntervalEqExpr::propagateResult, "propagateResult"));
  for (SIntervalVar* v : {x, y}) {
    // A presence that is already settled cannot change any more, so it needs no listener.
    if (!v->isPresenceFixed()) v->addPresenceListener(onOperand);
    v->addBoundsListener(onOperand);
  }
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  x->addFixedListener(onOperand);
  y->addFixedListener(onOperand);
  result->addFixedListener(onResult);
  // The lazy wiring is crossed compared with the listeners above: an operand's lazy listener runs
  // the result side, and the result's runs the operand side, so each variable is narrowed from
  // what the other side knows.
  x->addLazyListener(onResult);
  y->addLazyListener(onResult);
  result->addLazyListener(onOperand);
}

void SBoolBinaryIntervalEqExpr::initialPropagation() {
  // Both directions have to run. Only propagateResult turns a present result into present
  // operands, and only propagateOperand derives the boolean from the operands' ranges.
  propagateResult();
  propagateOperand();
}

bool SBoolBinaryIntervalEqExpr::propagateOperand() {
  if (x->isAbsent() || y->isAbsent()) return result->setAbsent();
  bool changed = false;
  // An absent result says that the operands are not both present, so one present operand forces
  // the other out. With both presences open nothing follows yet.
  if (result->isAbsent()) {
    if (x->isPresent()) changed |= y->setAbsent();
    if (y->isPresent()) changed |= x->setAbsent();
  }
  if (x->isPresent() && y->isPresent()) changed |= result->setPresent();
  // An absent result has no value to derive or to enforce, so the range tests below are skipped.
  if (result->isAbsent()) return changed;
  const SIntervalDomain& a = x->domain;
  const SIntervalDomain& c = y->domain;
  // Equality is proved only when start and end are fixed on both sides and match. Identical but
  // open ranges prove nothing: two starts in 0..5 may still differ.
  if (a.startMin == a.startMax && c.startMin == c.startMax && a.startMin == c.startMin && a.endMin == a.endMax &&
      c.endMin == c.endMax && a.endMin == c.endMin) {
    changed |= sintervalbool::makeTrue(result);
  } else if (a.isDisjoint(c)) {
    changed |= sintervalbool::makeFalse(result);
  }
  // This reads the boolean after the tests above, so a value derived just now is enforced on the
  // operands in the same run.
  if (boolIsTrue(result)) {
    changed |= makeEqual();
  } else if (boolIsFalse(result)) {
    changed |= makeDifferent();
  }
  return changed;
}

bool SBoolBinaryIntervalEqExpr::propagateResult() {
  bool changed = pullResult();
  if (result->isAbsent()) {
    // Where one operand's presence entails the other's, a present operand would make both present
    // and so the result too. With the result absent, that operand has to be absent.
    if (mayNarrowFirst()) changed |= x->setAbsent();
    if (mayNarrowSecond()) changed |= y->setAbsent();
    return changed;
  }
  if (result->isPresent()) {
    changed |= x->setPresent();
    changed |= y->setPresent();
  }
  if (boolIsTrue(result)) {
    changed |= makeEqual();
  } else if (boolIsFalse(result)) {
    changed |= makeDifferent();
  }
  return changed;
}

// Intersects the ranges in sequence: the second step reads x after its own narrowing. With x
// starting in 0..10 and y in 5..20, x becomes 5..10 and then y becomes 5..10.
bool SBoolBinaryIntervalEqExpr::makeEqual() {
  if (x->isAbsent() || y->isAbsent()) return false;
  bool changed = false;
  if (mayNarrowFirst()) changed |= x->restrictRanges(y->domain);
  // Narrowing x can have consequences for y's presence, so y is tested again before its ranges are
  // touched.
  if (mayNarrowSecond() && !y->isAbsent()) changed |= y->restrictRanges(x->domain);
  return changed;
}

// Difference can be enforced on bounds only once one side is fixed in start and end. A forbidden
// value is removed when it sits on a bound of the other side; one strictly inside a range stays
// until a bound reaches it.
bool SBoolBinaryIntervalEqExpr::makeDifferent() {
  if (x->isAbsent() || y->isAbsent()) return false;
  struct Fixed {
    bool start, end, length;
    std::int64_t s, e, l;
  };
  auto read = [](const SIntervalDomain& d) {
    // The zeroed values mean nothing by themselves; s, e and l may be used only when the matching
    // flag is set.
    Fixed f{};
    f.start = sintervalbool::fixedValue(d.startMin, d.startMax, f.s);
    f.end = sintervalbool::fixedValue(d.endMin, d.endMax, f.e);
    f.length = sintervalbool::fixedValue(d.lengthMin, d.lengthMax, f.l);
    return f;
  };
  // Both snapshots are taken before any narrowing. Values fixed at that point stay valid for both
  // calls to avoid.
  const Fixed fx = read(x->domain);
  const Fixed fy = read(y->domain);
  bool changed = false;
  // One side fixed in start and end: the other must differ in start or in
  // length, whichever the rest of it leaves as the only way out.
  auto avoid = [&](SIntervalVar* v, const Fixed& fixed, const Fixed& other) {
    if (!fixed.start || !fixed.end) return;
    // With equal lengths only the start can differ. If the fixed side is [3, 8) and the other has
    // length 5 and a start minimum of 3, that minimum moves to 4.
    if (other.length && other.l == fixed.l) {
      if (v->domain.startMin == fixed.s) changed |= v->setStartMin(saturatingAdd(fixed.s, 1));
      if (v->domain.startMax == fixed.s) changed |= v->setStartMax(saturatingSub(fixed.s, 1));
    }
    // With one endpoint shared only the length can differ. Against [3, 8), an interval that starts
    // at 3 and has a length minimum of 5 gets a minimum of 6.
    if ((other.start && other.s == fixed.s) || (other.end && other.e == fixed.e)) {
      if (v->domain.lengthMin == fixed.l) changed |= v->setLengthMin(saturatingAdd(fixed.l, 1));
      if (v->domain.lengthMax == fixed.l) changed |= v->setLengthMax(saturatingSub(fixed.l, 1));
    }
  };
  if (mayNarrowSecond()) avoid(y, fx, fy);
  if (mayNarrowFirst() && !x->isAbsent()) avoid(x, fy, fx);
  return changed;
}

// --- containment of a time point ----------------------------------------------------

SBoolIntervalContainsCstExpr::SBoolIntervalContainsCstExpr(SModel& model, SIntervalVar* interval, std::int64_t time)
    : SIntegerBoolExpr(model), x(interval), t(time) {
  // The result is present from the start because an absent interval makes the answer false, not
  // absent.
  result->setPresent();
}

std::string SBoolIntervalContainsCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = contains(" + x->print(false) + ", " + std::to_string(t) + ")";
}

void SBoolIntervalContainsCstExpr::attach() {
  SModel& m = *model;
  auto* all = m.addListener(std::make_unique<SListenerB0<SBoolIntervalContainsCstExpr>>(
      this, &SBoolIntervalContainsCstExpr::propagateAll, "propagateAll"));
  if (!x->isPresenceFixed()) x->addPresenceListener(all);
  if (!x->isFixed()) x->addBoundsListener(all);
  result->addPresenceListener(all);
  result->addBoundsListener(all);
  if (!x->isFixed()) x->addFixedListener(all);
  result->addFixedListener(all);
  x->addLazyListener(all);
  result->addLazyListener(all);
}

bool SBoolIntervalContainsCstExpr::propagateAll() {
  bool changed = pullResult();
  // The call stands before the "or" on purpose: with changed first, short-circuiting would skip
  // fixing the result.
  if (x->isAbsent()) return sintervalbool::makeFalse(result) || changed;
  const SIntervalDomain& d = x->domain;
  // Intervals are half-open, so containing t means start <= t and end >= t + 1. For t = 5 the end
  // must reach 6.
  const std::int64_t next = saturatingAdd(t, 1);
  if (boolIsTrue(result)) {
    changed |= x->setPresent();
    changed |= x->setEndMin(next);
    changed |= x->setStartMax(t);
    return changed;
  }
  if (boolIsFalse(result)) {
    // d refers to the live domain, so the start maximum is copied before setStartMin can alter it.
    const std::int64_t startMax = d.startMax;
    // An interval sure to end after t can avoid t only by starting later. With t = 5 and an end
    // minimum of 7, the start minimum becomes 6; in the mirrored case, a start maximum of 4 caps
    // the end at 5.
    if (d.endMin > t) changed |= x->setStartMin(next);
    if (startMax <= t) changed |= x->setEndMax(t);
    return changed;
  }
  // True needs a present interval, since an absent one answers false. The false test below needs
  // no presence, because both outcomes agree.
  if (x->isPresent() && d.startMax <= t && t < d.endMin) {
    changed |= sintervalbool::makeTrue(result);
  } else if (t < d.startMin || t >= d.endMax) {
    changed |= sintervalbool::makeFalse(result);
  }
  return changed;
}

// --- containment of an integer ----------------------------------------------------------

SBoolIntervalContainsIntegerExpr::SBoolIntervalContainsIntegerExpr(SModel& model, SIntervalVar* interval,
                                                                   SIntegerVar* value)
    : SIntegerBoolExpr(model), x(interval), v(value) {
  if (v->isAbsent()) {
    result->setAbsent();
  } else if (v->isPresent()) {
    result->setPresent();
  }
}

std::string SBoolIntervalContainsIntegerExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = contains(" + x->print(false) + ", " + v->print(false) + ")";
}

void SBoolIntervalContainsIntegerExpr::attach() {
  // Presence is read again here because it may have changed since construction. An absent value
  // settles the result, and nothing needs listening to.
  if (v->isAbsent()) {
    result->setAbsent();
    return;
  }
  if (v->isPresent()) {
    result->setPresent();
    if (x->isAbsent()) {
      sintervalbool::makeFalse(result);
      return;
    }
  }
  // The presence implications are looked up only when both variables have a node for them. They
  // allow narrowing while presences are still open.
  if (x->logNode != nullptr && v->logNetNode() != nullptr) {
    firstImpliesSecond = SIntervalVar::presenceImplies(*x, *v);
    secondImpliesFirst = SIntervalVar::presenceImpliedBy(*v, *x);
  }
  SModel& m = *model;
  auto* all = m.addListener(std::make_unique<SListenerB0<SBoolIntervalContainsIntegerExpr>>(
      this, &SBoolIntervalContainsIntegerExpr::propagateAll, "propagateAll"));
  if (!x->isPresenceFixed()) x->addPresenceListener(all);
  x->addBoundsListener(all);
  v->addPresenceListener(all);
  v->addBoundsListener(all);
  result->addPresenceListener(all);
  result->addBoundsListener(all);
  x->addFixedListener(all);
  v->addFixedListener(all);
  result->addFixedListener(all);
  x->addLazyListener(all);
  v->addLazyListener(all);
  result->addLazyListener(all);
}

bool SBoolIntervalContainsIntegerExpr::propagateAll() {
  bool changed = pullResult();
  // The presences of result and v are tied in both directions before any value is examined. An
  // absent x, by contrast, only makes the boolean false.
  if (v->isAbsent()) return result->setAbsent() || changed;
  if (result->isAbsent()) return v->setAbsent() || changed;
  if (v->isPresent()) changed |= result->setPresent();
  if (result->isPresent()) changed |= v->setPresent();
  if (x->isAbsent()) return sintervalbool::makeFalse(result) || changed;
  const SIntervalDomain& d = x->domain;
  // The bounds are copied, so the later tests are not affected by the narrowing of x in between.
  const std::int64_t sMin = d.startMin, sMax = d.startMax, eMin = d.endMin, eMax = d.endMax;
  const std::int64_t vMin = v->getMin(), vMax = v->getMax();
  // This is computed after v may have become present just above, which enables the narrowing in
  // the same run.
  const bool narrowFirst = v->isPresent() || firstImpliesSecond;
  if (boolIsTrue(result)) {
    // A result that is true but still optional binds x only if v ends up present, so x is not
    // forced present then.
    if (result->isPresent()) changed |= x->setPresent();
    if (narrowFirst) {
      // With v in 4..7, x must end at 5 or later and start at 7 or earlier; these are the weakest
      // demands over all values of v.
      changed |= x->setEndMin(saturatingAdd(vMin, 1));
      changed |= x->setStartMax(vMax);
    }
    // x is tested again because the narrowing above may have changed its presence, and its domain
    // is read afresh.
    if ((x->isPresent() || secondImpliesFirst) && !x->isAbsent()) {
      changed |= v->setMin(x->domain.startMin);
      changed |= v->setMax(saturatingSub(x->domain.endMax, 1));
    }
    return changed;
  }
  if (boolIsFalse(result)) {
    if (narrowFirst) {
      // If x ends after every possible v, it must start after v. With v in 4..7 and an end minimum
      // of 8, the start minimum becomes 5, since v may be as low as 4.
      if (eMin > vMax) changed |= x->setStartMin(saturatingAdd(vMin, 1));
      if (sMax <= vMin) changed |= x->setEndMax(vMax);
    }
    if ((x->isPresent() || secondImpliesFirst) && !x->isAbsent()) {
      const SIntervalDomain& now = x->domain;
      // Every placement of x covers [startMax, endMin), so v cannot lie there. With that part at
      // [10, 15), v in 12..30 rises to at least 15, and v in 0..14 drops to at most 9.
      if (now.startMax < now.endMin) {
        if (now.startMax <= vMin) changed |= v->setMin(now.endMin);
        if (vMax < now.endMin) changed |= v->setMax(saturatingSub(now.startMax, 1));
      }
    }
    return changed;
  }
  // True requires every value of v to lie in the part that x always covers; false requires that no
  // placement of x can reach any value of v.
  if (x->isPresent() && sMax <= vMin && vMax < eMin) {
    changed |= sintervalbool::makeTrue(result);
  } else if (eMax <= vMin || sMin > vMax) {
    changed |= sintervalbool::makeFalse(result);
  }
  return changed;
}

// --- containment of an interval -----------------------------------------------------------

SBoolIntervalContainsIntervalExpr::SBoolIntervalContainsIntervalExpr(SModel& model, SIntervalVar* container,
                                                                     SIntervalVar* contained)
    : SIntegerBoolExpr(model), x(container), y(contained) {
  // The result follows y's presence alone; an absent container leaves it present and false.
  if (y->isAbsent()) {
    result->setAbsent();
  } else if (y->isPresent()) {
    result->setPresent();
  }
}

std::string SBoolIntervalContainsIntervalExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = contains(" + x->print(false) + ", " + y->print(false) + ")";
}

void SBoolIntervalContainsIntervalExpr::attach() {
  if (y->isAbsent()) {
    result->setAbsent();
    return;
  }
  if (y->isPresent()) {
    result->setPresent();
    // With y present and the container absent the answer is settled as false, so no listeners are
    // needed.
    if (x->isAbsent()) {
      sintervalbool::makeFalse(result);
      return;
    }
  }
  if (x->logNode != nullptr && y->logNode != nullptr) {
    firstImpliesSecond = SIntervalVar::presenceImplies(*x, *y);
    secondImpliesFirst = SIntervalVar::presenceImplies(*y, *x);
  }
  SModel& m = *model;
  auto* all = m.addListener(std::make_unique<SListenerB0<SBoolIntervalContainsIntervalExpr>>(
      this, &SBoolIntervalContainsIntervalExpr::propagateAll, "propagateAll"));
  if (!x->isPresenceFixed()) x->addPresenceListener(all);
  x->addBoundsListener(all);
  if (!y->isPresenceFixed()) y->addPresenceListener(all);
  y->addBoundsListener(all);
  result->addPresenceListener(all);
  result->addBoundsListener(all);
  x->addFixedListener(all);
  y->addFixedListener(all);
  result->addFixedListener(all);
  x->addLazyListener(all);
  y->addLazyListener(all);
  result->addLazyListener(all);
}

bool SBoolIntervalContainsIntervalExpr::propagateAll() {
  bool changed = pullResult();
  if (y->isAbsent()) return result->setAbsent() || changed;
  if (result->isAbsent()) return y->setAbsent() || changed;
  if (y->isPresent()) changed |= result->setPresent();
  if (result->isPresent()) changed |= y->setPresent();
  if (x->isAbsent()) return sintervalbool::makeFalse(result) || changed;
  // Both domains are copied, so the tests and bounds taken from a and c keep their values from
  // before this run's narrowing.
  const SIntervalDomain a = x->domain;
  const SIntervalDomain c = y->domain;
  const bool narrowFirst = y->isPresent() || firstImpliesSecond;
  // This is evaluated at each call, so it sees a presence of x that was changed by the steps
  // before it.
  auto narrowSecond = [&] { return (x->isPresent() || secondImpliesFirst) && !x->isAbsent(); };
  // A contained interval cannot be longer than its container, so this can refute containment even
  // when the positions would still allow it.
  if (c.lengthMin > a.lengthMax) changed |= sintervalbool::makeFalse(result);
  if (boolIsTrue(result)) {
    if (result->isPresent()) changed |= x->setPresent();
    if (narrowFirst) {
      // The container must reach at least y's earliest end, start no later than y's latest start,
      // and be at least as long as y.
      changed |= x->setEndMin(c.endMin);
      changed |= x->setStartMax(c.startMax);
      changed |= x->setLengthMin(c.lengthMin);
    }
    if (narrowSecond()) {
      changed |= y->setStartMin(a.startMin);
      changed |= y->setEndMax(a.endMax);
      changed |= y->setLengthMax(a.lengthMax);
    }
    return changed;
  }
  if (boolIsFalse(result)) {
    if (narrowFirst) {
      // Equal endpoints count as contained. If x surely ends at or after y, only its start can
      // break containment: with y starting at 5 or later, x must start at 6 or later.
      if (a.endMin >= c.endMax) changed |= x->setStartMin(saturatingAdd(c.startMin, 1));
      if (a.startMax <= c.startMin) changed |= x->setEndMax(saturatingSub(c.endMax, 1));
    }
    if (narrowSecond()) {
      // This reads x after the narrowing above, unlike the copy in a.
      const SIntervalDomain& now = x->domain;
      if (now.startMax < now.endMin) {
        // With x starting by 3 and ending at 12 or later, a y starting at 5 or later can escape
        // only past the end, so its end minimum becomes 13. A y ending by 10 must instead start by
        // 2.
        if (now.startMax <= c.startMin) changed |= y->setEndMin(saturatingAdd(now.endMin, 1));
        if (c.endMax < now.endMin) changed |= y->setStartMax(saturatingSub(now.startMax, 1));
      }
    }
    return changed;
  }
  // Containment is certain only if x's latest start and earliest end already enclose y's widest
  // extent; it is impossible once x cannot reach y's earliest end or cannot start by y's latest
  // start.
  if (x->isPresent() && a.startMax <= c.startMin && c.endMax <= a.endMin) {
    changed |= sintervalbool::makeTrue(result);
  } else if (a.endMax < c.endMin || a.startMin > c.startMax) {
    changed |= sintervalbool::makeFalse(result);
  }
  return changed;
}

}  // namespace vorlan
