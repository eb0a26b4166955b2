/*
 * Propagates b = (x == y) when at least x is enumerated, so that holes in the value set count as
 * well as the bounds. Both classes work alike: initialPropagation() runs the result side and then
 * the operand side, and attach() hands the pair to the shared listener setup once the operands
 * check out. Each side settles presence first through the senumeq helpers, which can end the call,
 * and only then applies value rules. Operands are narrowed by those value rules only where
 * mayNarrowFirst() or mayNarrowSecond() allows it.
 */
#include "scheduling/expressions/bool/SBoolEnumEqExprs.h"

#include <memory>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolPairListeners.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace senumeq {

// Presence part shared by both equalities, operand side. Answers true when
// the value rules must not run (an operand or the result is absent).
template <class E>
bool presenceFromOperandsStops(E& e, bool& changed) {
  if (e.x->isAbsent() || e.y->isAbsent()) {
    changed |= e.result->setAbsent();
    return true;
  }
  // The result is present exactly when both operands are. With an absent result, one operand known
  // to be present therefore forces the other to be absent; if neither is known to be present,
  // nothing follows yet.
  if (e.result->isAbsent()) {
    if (e.x->isPresent()) changed |= e.y->setAbsent();
    if (e.y->isPresent()) changed |= e.x->setAbsent();
  }
  if (e.x->isPresent() && e.y->isPresent()) changed |= e.result->setPresent();
  return e.result->isAbsent();
}

// Presence part, result side (pull-first rule included).
template <class E>
bool presenceFromResultStops(E& e, bool& changed) {
  // Pulled before any test, since the pull can itself change the result's state that the lines
  // below read.
  changed |= e.pullResult();
  if (e.result->isAbsent()) {
    if (e.mayNarrowFirst()) changed |= e.x->setAbsent();
    if (e.mayNarrowSecond()) changed |= e.y->setAbsent();
    return true;
  }
  if (e.result->isPresent()) {
    changed |= e.x->setPresent();
    changed |= e.y->setPresent();
  }
  return false;
}

template <class E>
std::string text(const E& e, bool verbose) {
  std::string out = exprPrintHead(e, *e.result, verbose);
  if (!verbose) return out;
  return out + " = (" + e.x->print(false) + " == " + e.y->print(false) + ")";
}

// Reports a value only when both bounds coincide. An empty range, with its minimum above its
// maximum, is not fixed, and value is then left as it was.
inline bool fixedAt(const SIntegerVar* v, std::int64_t& value) {
  if (v->getMin() != v->getMax() || v->getMin() > v->getMax()) return false;
  value = v->getMin();
  return true;
}

}  // namespace senumeq

// --- enumerated x, range y ----------------------------------------------------------

SBoolEnumIntegerEqExpr::SBoolEnumIntegerEqExpr(SModel& model, SIntegerEnumVar* first, SIntegerVar* second)
    : SIntegerBoolBinaryExpr<SIntegerEnumVar, SIntegerVar>(model, first, second) {
  presenceFromOperands(x, y, result);
}

std::string SBoolEnumIntegerEqExpr::print(bool verbose) const { return senumeq::text(*this, verbose); }

void SBoolEnumIntegerEqExpr::attach() {
  if (!checkOperands()) return;
  sboolpair::attachBoolPair(this);
}

void SBoolEnumIntegerEqExpr::initialPropagation() {
  // The result goes first so that an already decided b narrows the operands before their ranges
  // are compared.
  propagateResult();
  propagateOperand();
}

bool SBoolEnumIntegerEqExpr::propagateOperand() {
  bool changed = false;
  if (senumeq::presenceFromOperandsStops(*this, changed)) return changed;
  const SIntRange X = x->getRange();
  const SIntRange Y = y->getRange();
  // An empty operand or two ranges that do not meet make equality impossible, whatever holes x
  // has.
  if (X.empty() || Y.empty() || Y.max < X.min || X.max < Y.min) return result->setMax(0) || changed;
  if (X.min == X.max && Y.min == Y.max && X.min == Y.min) return result->setMin(1) || changed;
  // The ranges overlap here, but x may still have no value inside y's range. With x = {1, 9} and y
  // in [3, 6], the next value of x from 3 is 9, above 6, so b is false.
  if (x->domain().nextValue(Y.min) > Y.max) return result->setMax(0) || changed;
  // Still undecided from the operands, or already decided earlier: the result's consequences are
  // applied again to the bounds as they are now.
  return narrowFromResult() || changed;
}

bool SBoolEnumIntegerEqExpr::propagateResult() {
  bool changed = false;
  if (senumeq::presenceFromResultStops(*this, changed)) return changed;
  return narrowFromResult() || changed;
}

bool SBoolEnumIntegerEqExpr::narrowFromResult() {
  bool changed = false;
  if (boolIsTrue(result)) {
    // x is cut to y's range before y's ends are moved onto values of x. With x = {2, 4, 7, 9} and
    // y in [3, 8], x becomes {4, 7}, then y's minimum moves to 4 and its maximum to 7.
    if (mayNarrowFirst()) changed |= x->setRange(y->getMin(), y->getMax());
    if (!mayNarrowSecond()) return changed;
    const std::int64_t lo = y->getMin();
    const std::int64_t hi = y->getMax();
    const std::int64_t first = lo > hi ? kSPlusInf : x->domain().nextValue(lo);
    if (lo > hi || first > hi || x->domain().empty()) return y->setAbsent() || changed;
    changed |= y->setMin(first);
    const std::int64_t m = y->getMax();
    if (x->domain().contains(m)) return changed;
    // The largest value of x below y's maximum; values of y's range that x
    // lacks stay in y, which has no holes.
    changed |= y->setMax(x->domain().previousValue(m));
  } else if (boolIsFalse(result)) {
    std::int64_t v = 0;
    if (mayNarrowFirst() && senumeq::fixedAt(y, v)) changed |= x->removeValue(v);
    // y can lose v only at an end. With x fixed at 5, y in [5, 8] becomes [6, 8], but y in [3, 8]
    // stays as it is until one of its bounds reaches 5 and the operand side calls this again.
    if (mayNarrowSecond() && senumeq::fixedAt(x, v)) {
      if (v == y->getMin()) changed |= y->setMin(saturatingAdd(v, 1));
      if (v == y->getMax()) changed |= y->setMax(saturatingSub(v, 1));
    }
  }
  return changed;
}

// --- two enumerated operands ----------------------------------------------------------

SBoolBinaryIntegerEnumEqExpr::SBoolBinaryIntegerEnumEqExpr(SModel& model, SIntegerEnumVar* first,
                                                           SIntegerEnumVar* second)
    : SIntegerBoolBinaryExpr<SIntegerEnumVar, SIntegerEnumVar>(model, first, second) {
  presenceFromOperands(x, y, result);
}

std::string SBoolBinaryIntegerEnumEqExpr::print(bool verbose) const { return senumeq::text(*this, verbose); }

void SBoolBinaryIntegerEnumEqExpr::attach() {
  if (!checkOperands()) return;
  sboolpair::attachBoolPair(this);
}

void SBoolBinaryIntegerEnumEqExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

// A false result removes something only once one operand is fixed, because two open operands can
// still take different values. With x fixed at 5, y = {4, 5, 6} becomes {4, 6}, even though 5 is
// not at an end.
bool SBoolBinaryIntegerEnumEqExpr::removeOnFalse() {
  bool changed = false;
  std::int64_t v = 0;
  if (mayNarrowFirst() && senumeq::fixedAt(y, v)) changed |= x->removeValue(v);
  if (mayNarrowSecond() && senumeq::fixedAt(x, v)) changed |= y->removeValue(v);
  return changed;
}

bool SBoolBinaryIntegerEnumEqExpr::propagateOperand() {
  bool changed = false;
  if (senumeq::presenceFromOperandsStops(*this, changed)) return changed;
  const SIntRange X = x->getRange();
  const SIntRange Y = y->getRange();
  if (X.min == X.max && Y.min == Y.max && X.min == Y.min) return result->setMin(1) || changed;
  // Compares value sets, not bounds: {1, 3, 5} and {2, 4} overlap as ranges but share nothing, so
  // b is false.
  const SEnumDomain common = SEnumDomain::intersection(x->domain(), y->domain());
  if (common.empty()) return result->setMax(0) || changed;
  if (boolIsTrue(result)) {
    // Both operands are restricted to the same set, computed before either one changes, so the
    // order of these two calls does not affect what is kept.
    if (mayNarrowFirst()) changed |= x->restrictValues(common);
    if (mayNarrowSecond()) changed |= y->restrictValues(common);
  } else if (boolIsFalse(result)) {
    changed |= removeOnFalse();
  }
  return changed;
}

bool SBoolBinaryIntegerEnumEqExpr::propagateResult() {
  bool changed = false;
  if (senumeq::presenceFromResultStops(*this, changed)) return changed;
  if (boolIsTrue(result)) {
    const SEnumDomain common = SEnumDomain::intersection(x->domain(), y->domain());
    if (mayNarrowFirst()) changed |= x->restrictValues(common);
    if (mayNarrowSecond()) changed |= y->restrictValues(common);
  } else if (boolIsFalse(result)) {
    changed |= removeOnFalse();
  }
  return changed;
}

}  // namespace vorlan
