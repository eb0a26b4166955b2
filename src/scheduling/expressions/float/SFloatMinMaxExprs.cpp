// The float minimum and maximum with a constant and of two variables, and
// the float conditional.
//
// The rules are written once, for the minimum. The maximum runs them on
// negated values through Side<true>: its "low" end of a variable is the
// negated max, and narrowing that end sets the max. Negation is exact, so
// the mirror rounds nothing.
#include "scheduling/expressions/float/SFloatMinMaxExprs.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "algorithms/Sat2.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/float/SFloatListeners.h"

namespace vorlan {

// The range of the minimum as its arguments run over a and b: [1, 5] and [3, 4] give [1, 4]. The
// empty tests must come first, because combining the ends of an empty [1, -1] with [-3, 5] would
// give [-3, -1], which looks like a real range.
DoubleInterval floatIntervalMin(DoubleInterval a, DoubleInterval b) noexcept {
  if (a.isEmpty()) return a;
  if (b.isEmpty()) return b;
  return {std::min(a.lo, b.lo), std::min(a.hi, b.hi)};
}

// Mirror of the minimum, taking the larger of each pair of ends: [1, 5] and [3, 8] give [3, 8].
// Here too an empty argument makes the answer empty.
DoubleInterval floatIntervalMax(DoubleInterval a, DoubleInterval b) noexcept {
  if (a.isEmpty()) return a;
  if (b.isEmpty()) return b;
  return {std::max(a.lo, b.lo), std::max(a.hi, b.hi)};
}

// Smallest interval holding both ranges. Unlike in the minimum and maximum, an empty argument adds
// nothing and the other is returned, so the answer is empty only when both are. A gap is filled:
// [0, 3] and [5, 8] give [0, 8].
DoubleInterval floatIntervalHull(DoubleInterval a, DoubleInterval b) noexcept {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}

namespace sfloatminmax {

// The minimum's view of a variable (Max false) or the maximum's, on negated
// values (Max true).
template <bool Max>
struct Side {
  // For a variable in [1, 6] the mirrored view is [-6, -1], so its low end, -6, comes from the
  // variable's max.
  static double lo(const SFloatVar* v) { return Max ? -v->getMax() : v->getMin(); }
  static double hi(const SFloatVar* v) { return Max ? -v->getMin() : v->getMax(); }
  // The bound is given in the view's values and negated back. In the mirrored view, raising the
  // low end to -4 lowers the variable's max to 4.
  static bool setLo(SFloatVar* v, double a) { return Max ? v->setMax(-a) : v->setMin(a); }
  static bool setHi(SFloatVar* v, double a) { return Max ? v->setMin(-a) : v->setMax(a); }
  static DoubleInterval range(const SFloatVar* v) {
    const DoubleInterval r = sfloatexpr::rangeOf(v);
    return Max ? sfloatexpr::negate(r) : r;
  }
  static bool setRange(SFloatVar* v, DoubleInterval r) {
    return sfloatexpr::applyRange(v, Max ? sfloatexpr::negate(r) : r);
  }
  // A constant has to pass through here before it meets a range or bound of the view; otherwise
  // the mirrored rules would compare it with negated values.
  static double constant(double c) { return Max ? -c : c; }
  static const char* keyword() { return Max ? " = max(" : " = min("; }
};

DoubleInterval constantRange(double c) noexcept { return pointDoubleInterval(c); }

// --- constant forms --------------------------------------------------------------

template <bool Max, class E>
void constructCst(E& e) {
  using S = Side<Max>;
  // Worked for max(4, x) with x in [1, 6]: the constant becomes -4 and the range [-6, -1], their
  // minimum is [-6, -4], and setRange negates it back to [4, 6].
  S::setRange(e.result, floatIntervalMin(constantRange(S::constant(e.constant)), S::range(e.operand)));
  // The result's presence is settled here only when the operand's already is; an optional operand
  // leaves it to propagation.
  if (e.operand->isPresent()) {
    e.result->setPresent();
  } else if (e.operand->isAbsent()) {
    e.result->setAbsent();
  }
}

// Operand to result: the result takes the operand's presence, then the range of the minimum. The
// range is narrowed even while presence is open, since it only describes the values the result has
// if present.
template <bool Max, class E>
bool cstFromOperand(E& e) {
  using S = Side<Max>;
  SFloatVar* x = e.operand;
  if (x->isAbsent()) return e.result->setAbsent();
  bool changed = false;
  if (x->isPresent()) changed |= e.result->setPresent();
  changed |= S::setRange(e.result, floatIntervalMin(constantRange(S::constant(e.constant)), S::range(x)));
  return changed;
}

// Result to operand. The result is present exactly when x is, so presence passes back both ways
// and x can take bounds without any further presence test.
template <bool Max, class E>
bool cstFromResult(E& e) {
  using S = Side<Max>;
  SFloatVar* x = e.operand;
  SFloatVar* r = e.result;
  bool changed = false;
  // The pull has to precede every read of the result below, or they would work on outdated
  // presence and bounds.
  if (e.model->isPullFirst()) changed |= r->propagateLazyListeners();
  if (r->isAbsent()) return x->setAbsent() || changed;
  if (r->isPresent()) changed |= x->setPresent();
  // x is never below min(c, x); when c is above the result, x gives it.
  changed |= S::setLo(x, S::lo(r));
  // The comparison is strict because a constant equal to the result's upper end can itself be the
  // minimum. With c = 5 and a result in [2, 5], x = 9 is still possible; with a result in [2, 4],
  // x must be at most 4.
  if (S::constant(e.constant) > S::hi(r)) changed |= S::setHi(x, S::hi(r));
  return changed;
}

// The constant is printed with its own sign, not the mirrored one, and in the stream's default
// format of six significant digits, so 0.1234567 shows as 0.123457.
template <bool Max, class E>
std::string cstText(const E& e, bool verbose) {
  std::string text = exprPrintHead(e, *e.result, verbose);
  if (!verbose) return text;
  std::ostringstream c;
  c << e.constant;
  return text + Side<Max>::keyword() + c.str() + ", " + e.operand->print(false) + ")";
}

// --- two-operand forms -----------------------------------------------------------

template <bool Max>
bool narrowOperands(SFloatBinaryFloatExpr& e) {
  using S = Side<Max>;
  // Both operands are at least the minimum, so each takes its low end. An upper bound follows only
  // when the other operand lies wholly above the result: with a result in [2, 4] and y in [6, 9],
  // y cannot be the minimum, so x must be at most 4.
  SFloatVar* r = e.result;
  bool changed = false;
  // An operand that may be present while the result is absent must keep its values, since the
  // result then says nothing about them.
  if (e.xMayBeNarrowed()) {
    changed |= S::setLo(e.x, S::lo(r));
    if (S::lo(e.y) > S::hi(r)) changed |= S::setHi(e.x, S::hi(r));
  }
  if (e.yMayBeNarrowed()) {
    changed |= S::setLo(e.y, S::lo(r));
    if (S::lo(e.x) > S::hi(r)) changed |= S::setHi(e.y, S::hi(r));
  }
  return changed;
}

// The result is narrowed before the operands so that they are tested against its new bounds. In
// the return, the call stands left of the || because it must run even when the result has already
// changed.
template <bool Max>
bool binaryRangeRule(SFloatBinaryFloatExpr& e) {
  using S = Side<Max>;
  bool changed = S::setRange(e.result, floatIntervalMin(S::range(e.x), S::range(e.y)));
  return narrowOperands<Max>(e) || changed;
}

template <bool Max>
bool binaryFromOperands(SFloatBinaryFloatExpr& e) {
  bool go = false;
  const bool changed = e.presenceFromOperandsPart(go);
  if (!go) return changed;
  return binaryRangeRule<Max>(e) || changed;
}

// The range rule is the same in both directions, so a change of the result also recomputes the
// result from the operands.
template <bool Max>
bool binaryFromResult(SFloatBinaryFloatExpr& e) {
  bool go = false;
  const bool changed = e.presenceFromResultPart(go);
  if (!go) return changed;
  return binaryRangeRule<Max>(e) || changed;
}

template <bool Max>
std::string binaryText(const SFloatBinaryFloatExpr& e, bool verbose) {
  std::string text = exprPrintHead(e, *e.result, verbose);
  if (!verbose) return text;
  return text + Side<Max>::keyword() + e.x->print(false) + ", " + e.y->print(false) + ")";
}

// Whether two ranges have no common value (either empty included).
bool rangesMiss(DoubleInterval a, DoubleInterval b) noexcept {
  if (a.isEmpty() || b.isEmpty()) return true;
  // Ranges that touch do share a value: [1, 3] and [3, 5] compare 3 > 3 and do not miss.
  return std::max(a.lo, b.lo) > std::min(a.hi, b.hi);
}

}  // namespace sfloatminmax

// --- min(c, x), max(c, x) -------------------------------------------------------------

SFloatMinCstExpr::SFloatMinCstExpr(SModel& model, SFloatVar* x, double c)
    : SFloatExpr(model), operand(x), constant(c) {
  // Has to run in the body, once the base has created the result and the operand and constant are
  // set, since it reads all three.
  sfloatminmax::constructCst<false>(*this);
}

std::string SFloatMinCstExpr::print(bool verbose) const { return sfloatminmax::cstText<false>(*this, verbose); }
void SFloatMinCstExpr::attach() { sfloatexpr::attachOperandsAndResult(this, {operand}); }
// Limits already placed on the result reach the operand first; the result is then recomputed from
// the narrowed operand.
void SFloatMinCstExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}
bool SFloatMinCstExpr::propagateOperand() { return sfloatminmax::cstFromOperand<false>(*this); }
bool SFloatMinCstExpr::propagateResult() { return sfloatminmax::cstFromResult<false>(*this); }

SFloatMaxCstExpr::SFloatMaxCstExpr(SModel& model, SFloatVar* x, double c)
    : SFloatExpr(model), operand(x), constant(c) {
  sfloatminmax::constructCst<true>(*this);
}

std::string SFloatMaxCstExpr::print(bool verbose) const { return sfloatminmax::cstText<true>(*this, verbose); }
void SFloatMaxCstExpr::attach() { sfloatexpr::attachOperandsAndResult(this, {operand}); }
void SFloatMaxCstExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}
bool SFloatMaxCstExpr::propagateOperand() { return sfloatminmax::cstFromOperand<true>(*this); }
bool SFloatMaxCstExpr::propagateResult() { return sfloatminmax::cstFromResult<true>(*this); }

// --- min(x, y), max(x, y) -------------------------------------------------------------

SFloatBinaryMinExpr::SFloatBinaryMinExpr(SModel& model, SFloatVar* first, SFloatVar* second)
    : SFloatBinaryFloatExpr(model, first, second) {}

std::string SFloatBinaryMinExpr::print(bool verbose) const {
  return sfloatminmax::binaryText<false>(*this, verbose);
}

void SFloatBinaryMinExpr::attach() {
  // The check comes before any listener is added, so an expression whose operands cannot be
  // present together is never woken. It also sets the flag that initialPropagation tests, so
  // attach has to run first.
  inert = !checkOperands();
  if (!inert) sfloatexpr::attachOperandsAndResult(this, {x, y});
}

void SFloatBinaryMinExpr::initialPropagation() {
  if (inert) return;
  propagateResult();
  propagateOperand();
}

bool SFloatBinaryMinExpr::propagateOperand() { return sfloatminmax::binaryFromOperands<false>(*this); }
bool SFloatBinaryMinExpr::propagateResult() { return sfloatminmax::binaryFromResult<false>(*this); }

SFloatBinaryMaxExpr::SFloatBinaryMaxExpr(SModel& model, SFloatVar* first, SFloatVar* second)
    : SFloatBinaryFloatExpr(model, first, second) {}

std::string SFloatBinaryMaxExpr::print(bool verbose) const { return sfloatminmax::binaryText<true>(*this, verbose); }

void SFloatBinaryMaxExpr::attach() {
  // As for the minimum: no listener is added when the operands exclude each other.
  inert = !checkOperands();
  if (!inert) sfloatexpr::attachOperandsAndResult(this, {x, y});
}

void SFloatBinaryMaxExpr::initialPropagation() {
  if (inert) return;
  propagateResult();
  propagateOperand();
}

bool SFloatBinaryMaxExpr::propagateOperand() { return sfloatminmax::binaryFromOperands<true>(*this); }
bool SFloatBinaryMaxExpr::propagateResult() { return sfloatminmax::binaryFromResult<true>(*this); }

// --- b ? t : e ----------------------------------------------------------------------------

SFloatIfExpr::SFloatIfExpr(SModel& model, SIntegerVar* b, SFloatVar* t, SFloatVar* e)
    : SFloatExpr(model), condition(b), thenValue(t), elseValue(e) {
  // The hull holds whichever branch is chosen, so the condition need not be looked at yet.
  sfloatexpr::applyRange(result, floatIntervalHull(sfloatexpr::rangeOf(t), sfloatexpr::rangeOf(e)));
  if (b->isAbsent() || (t->isAbsent() && e->isAbsent())) {
    // Presence is settled here without regard to the condition's value. A case such as a condition
    // fixed to 1 with only the first branch present is left to propagateOperandPresence.
    result->setAbsent();
  } else if (b->isPresent() && t->isPresent() && e->isPresent()) {
    result->setPresent();
  }
}

std::string SFloatIfExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = " + condition->print(false) + " ? " + thenValue->print(false) + " : " + elseValue->print(false);
}

bool SFloatIfExpr::checkOperands() {
  SIntegerVar* b = condition;
  SFloatVar* t = thenValue;
  SFloatVar* e = elseValue;
  // The result can never be present if the condition is absent, if both branches are, or if the
  // one the condition has already chosen is.
  bool dead = b->isAbsent() || (t->isAbsent() && e->isAbsent()) || (b->getMin() == 1 && t->isAbsent()) ||
              (b->getMax() == 0 && e->isAbsent());
  const SLogNetNode* nb = b->logNetNode();
  const SLogNetNode* nt = t->logNetNode();
  const SLogNetNode* ne = e->logNetNode();
  // The implications can be read only when all three variables have a literal in the logical
  // network. Otherwise the flags are left as they were and the test above decides alone.
  if (!dead && nb != nullptr && nt != nullptr && ne != nullptr && nb->positive != nullptr && nt->positive != nullptr &&
      ne->positive != nullptr && model->logNet != nullptr) {
    const Sat2& graph = model->logNet->graph;
    condImpliesThen = graph.implies(nb->positive, nt->positive);
    condImpliesElse = graph.implies(nb->positive, ne->positive);
    thenImpliesCond = graph.implies(nt->positive, nb->positive);
    elseImpliesCond = graph.implies(ne->positive, nb->positive);
    const bool killsThen = graph.implies(nb->positive, nt->negative);
    const bool killsElse = graph.implies(nb->positive, ne->negative);
    // An absence implied by the condition's presence counts like a real one: if a present
    // condition rules out both branches, or the one it is fixed to, no result is possible.
    dead = (killsThen && killsElse) || (b->getMin() == 1 && killsThen) ||
           (b->getMax() == 0 && b->getMin() != 1 && killsElse);
  }
  if (!dead) return true;
  result->setAbsent();
  return false;
}

void SFloatIfExpr::attach() {
  inert = !checkOperands();
  if (inert) return;
  SModel& m = *model;
  using L = SListenerB0<SFloatIfExpr>;
  // Presence and bounds changes wake the narrower routines, and fixing wakes the full one of that
  // side. The model takes ownership of the listeners, which hold a pointer to this expression, so
  // it must outlive their use.
  SListener* onOperand = m.addListener(std::make_unique<L>(this, &SFloatIfExpr::propagateOperand, "propagateOperand"));
  SListener* onOperandPresence = m.addListener(
      std::make_unique<L>(this, &SFloatIfExpr::propagateOperandPresence, "propagateOperandPresence"));
  SListener* onOperandRange =
      m.addListener(std::make_unique<L>(this, &SFloatIfExpr::propagateOperandRange, "propagateOperandRange"));
  SListener* onResult = m.addListener(std::make_unique<L>(this, &SFloatIfExpr::propagateResult, "propagateResult"));
  SListener* onResultPresence =
      m.addListener(std::make_unique<L>(this, &SFloatIfExpr::propagateResultPresence, "propagateResultPresence"));
  SListener* onResultRange =
      m.addListener(std::make_unique<L>(this, &SFloatIfExpr::propagateResultRange, "propagateResultRange"));
  condition->addPresenceListener(onOperandPresence);
  thenValue->addPresenceListener(onOperandPresence);
  elseValue->addPresenceListener(onOperandPresence);
  result->addPresenceListener(onResultPresence);
  condition->addBoundsListener(onOperandRange);
  thenValue->addBoundsListener(onOperandRange);
  elseValue->addBoundsListener(onOperandRange);
  result->addBoundsListener(onResultRange);
  condition->addFixedListener(onOperand);
  thenValue->addFixedListener(onOperand);
  elseValue->addFixedListener(onOperand);
  result->addFixedListener(onResult);
  // The lazy lists are crossed: pulling an operand runs the result's routine, and pulling the
  // result runs the operands' routine.
  condition->addLazyListener(onResult);
  thenValue->addLazyListener(onResult);
  elseValue->addLazyListener(onResult);
  result->addLazyListener(onOperand);
}

void SFloatIfExpr::initialPropagation() {
  if (inert) return;
  // Presence goes first because it may fix the condition, which the range rule then uses to pick a
  // branch. The last call brings what is known of the operands to the result.
  propagateResultPresence();
  resultRangeRule();
  propagateOperand();
}

bool SFloatIfExpr::propagateResultPresence() {
  SIntegerVar* b = condition;
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (result->isAbsent()) return absentResultRule() || changed;
  // While the result's presence is open it demands nothing of the operands. Once present, it needs
  // a present condition and a present chosen branch.
  if (!result->isPresent()) return changed;
  changed |= b->setPresent();
  // With one branch absent the other must be the chosen one, so it is made present and the
  // condition is fixed to select it: 0 when the first branch is absent, 1 when the second is.
  if (thenValue->isAbsent()) {
    changed |= elseValue->setPresent();
    return b->setMax(0) || changed;
  }
  if (elseValue->isAbsent()) {
    changed |= thenValue->setPresent();
    return b->setMin(1) || changed;
  }
  if (b->getMin() == 1) {
    changed |= thenValue->setPresent();
  } else if (b->getMax() == 0) {
    changed |= elseValue->setPresent();
  }
  return changed;
}

bool SFloatIfExpr::absentResultRule() {
  SIntegerVar* b = condition;
  SFloatVar* t = thenValue;
  SFloatVar* e = elseValue;
  // With both branches present, either value of the condition would give a present result, so only
  // the condition's absence explains an absent one.
  if (t->isPresent() && e->isPresent()) return b->setAbsent();
  bool changed = false;
  if (b->isPresent()) {
    // Under a present condition, choosing a present branch would make the result present. The
    // condition must therefore select the other branch, and that one must be absent.
    if (t->isPresent()) {
      changed |= e->setAbsent();
      changed |= b->setMax(0);
    } else if (e->isPresent()) {
      changed |= t->setAbsent();
      changed |= b->setMin(1);
    }
    return changed;
  }
  if (b->getMin() == 1) {
    if (b->isPresent() || thenImpliesCond) changed |= t->setAbsent();
    if (t->isPresent() || condImpliesThen) changed |= b->setAbsent();
  } else if (b->getMax() == 0) {
    if (b->isPresent() || elseImpliesCond) changed |= e->setAbsent();
    if (e->isPresent() || condImpliesElse) changed |= b->setAbsent();
  }
  return changed;
}

bool SFloatIfExpr::resultRangeRule() {
  SIntegerVar* b = condition;
  SFloatVar* t = thenValue;
  SFloatVar* e = elseValue;
  if (result->isAbsent()) return false;
  bool changed = false;
  const DoubleInterval r = sfloatexpr::rangeOf(result);
  // A condition of 1 would make the result equal to the first branch, which is impossible if their
  // ranges share no value. The branch must be sure to be present with the condition; otherwise 1
  // could still stand with an absent result. For a result in [5, 8] and a branch in [0, 3], the
  // condition's max becomes 0.
  if ((t->isPresent() || condImpliesThen) && sfloatminmax::rangesMiss(sfloatexpr::rangeOf(t), r)) {
    changed |= b->setMax(0);
  }
  if ((e->isPresent() || condImpliesElse) && sfloatminmax::rangesMiss(sfloatexpr::rangeOf(e), r)) {
    changed |= b->setMin(1);
  }
  // The chosen branch takes the result's range only when each of its
  // presences comes with the condition's, hence with a present result
  // equal to it; a branch that may be present while the condition is
  // absent keeps values the result does not bound.
  const DoubleInterval now = sfloatexpr::rangeOf(result);
  // The condition is read after the two tests above, so a choice they have just forced can narrow
  // the remaining branch in this same call.
  if (b->getMin() == 1) {
    if (b->isPresent() || thenImpliesCond) changed |= sfloatexpr::applyRange(t, now);
  } else if (b->getMax() == 0) {
    if (b->isPresent() || elseImpliesCond) changed |= sfloatexpr::applyRange(e, now);
  }
  return changed;
}

bool SFloatIfExpr::propagateOperandPresence() {
  SIntegerVar* b = condition;
  SFloatVar* t = thenValue;
  SFloatVar* e = elseValue;
  if (b->isAbsent()) return result->setAbsent();
  // What the result demands is applied before the operands are read, since it may settle the
  // condition or a branch that the tests below depend on.
  bool changed = propagateResultPresence();
  changed |= resultRangeRule();
  if (t->isAbsent() && e->isAbsent()) return result->setAbsent() || changed;
  if (!b->isPresent()) return changed;
  // Both branches present make the choice irrelevant to presence, so this needs no fixed
  // condition. Otherwise the result follows the chosen branch, and nothing is concluded while the
  // condition is open.
  if (t->isPresent() && e->isPresent()) return result->setPresent() || changed;
  SFloatVar* chosen = b->getMin() == 1 ? t : b->getMax() == 0 ? e : nullptr;
  if (chosen != nullptr) {
    if (chosen->isPresent()) {
      changed |= result->setPresent();
    } else if (chosen->isAbsent()) {
      changed |= result->setAbsent();
    }
  }
  return changed;
}

namespace sfloatminmax {

// While the condition is open the result may come from either branch, so [0, 3] and [5, 8] allow
// [0, 8]; once it is fixed to 1, only [0, 3] remains.
DoubleInterval selectedRange(const SFloatIfExpr& e) {
  if (e.condition->getMin() == 1) return sfloatexpr::rangeOf(e.thenValue);
  if (e.condition->getMax() == 0) return sfloatexpr::rangeOf(e.elseValue);
  return floatIntervalHull(sfloatexpr::rangeOf(e.thenValue), sfloatexpr::rangeOf(e.elseValue));
}

}  // namespace sfloatminmax

bool SFloatIfExpr::propagateOperandRange() {
  if (result->isAbsent()) return false;
  bool changed = propagateResultPresence();
  changed |= resultRangeRule();
  // Tested again because the two calls above may have made the result absent, and then it has no
  // range to narrow.
  if (result->isAbsent()) return changed;
  return sfloatexpr::applyRange(result, sfloatminmax::selectedRange(*this)) || changed;
}

bool SFloatIfExpr::propagateOperand() {
  // This call already covers the result's demands and the range rule on the branches, so only the
  // result's own range is left to narrow.
  bool changed = propagateOperandPresence();
  if (result->isAbsent()) return changed;
  return sfloatexpr::applyRange(result, sfloatminmax::selectedRange(*this)) || changed;
}

bool SFloatIfExpr::propagateResult() {
  const bool changed = propagateResultPresence();
  return resultRangeRule() || changed;
}

bool SFloatIfExpr::propagateResultRange() {
  bool changed = false;
  // Presence is not propagated here, so the result has to be pulled directly before its range is
  // used.
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (result->isAbsent()) return changed;
  return resultRangeRule() || changed;
}

}  // namespace vorlan
