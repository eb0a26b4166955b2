/*
 * Propagates between integer variables held as explicit sets of values: a result R and an operand
 * X joined by a default value, X + c, c - X, min(X, c) or max(X, c). Each constructor builds R
 * from the image of X's domain, and attach then registers the listeners that keep the two in step.
 * The propagateOperand methods carry presence and lost values from X to R, the propagateResult
 * methods from R back to X, mostly through the senumexpr helpers, which build an image set and
 * remove what it lacks. Sums and differences that saturate at infinity need separate paths,
 * because several values of X may then share one image.
 */
#include "scheduling/expressions/integer/SIntegerEnumExprs.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <vector>

#include "core/NumericHelpers.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace senumexpr {

bool isFinite(std::int64_t v) noexcept { return v > kIntMinusInfinity && v < kIntPlusInfinity; }

// Every value of r and of r + c is finite: on r, x + c is then an exact
// shift and the bitsets can move word by word.
bool exactShift(SIntRange r, std::int64_t c) noexcept {
  // Testing the two ends is enough, since adding c keeps the order of the values between them.
  if (r.empty()) return true;
  if (!isFinite(r.min) || !isFinite(r.max) || !isFinite(c)) return false;
  return isFinite(addIntValues(r.min, c)) && isFinite(addIntValues(r.max, c));
}

// Calls f on every value of d in ascending order.
template <class F>
void forEachValue(const SEnumDomain& d, F f) {
  if (d.empty()) return;
  for (std::size_t w = 0; w < d.words.size(); ++w) {
    std::uint64_t bits = d.words[w];
    while (bits != 0) {
      const auto k = static_cast<std::uint64_t>(w) * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
      // Clears the lowest set bit, so the loop runs once per value held and not once per bit of
      // the window.
      bits &= bits - 1;
      // The offset is added in unsigned arithmetic, so a negative base works too: base -10 with
      // bit 3 of word 1 gives k = 67 and the value 57.
      f(static_cast<std::int64_t>(static_cast<std::uint64_t>(d.base) + k));
    }
  }
}

// The image of d under a monotone map f, its window taken from the images
// of d's bounds when they define one.
template <class F>
SEnumDomain imageOf(const SEnumDomain& d, F f) {
  SEnumDomain out;
  if (d.empty()) return out;
  const std::int64_t a = f(d.min);
  const std::int64_t b = f(d.max);
  // A decreasing map such as c - v swaps the ends, hence the min and max of the two images.
  const std::int64_t lo = std::min(a, b);
  const std::int64_t hi = std::max(a, b);
  // The window is set ahead only when both ends are usable and less than kMaxWidth apart; the
  // unsigned difference cannot overflow even for ends of opposite sign. Otherwise the values are
  // added without a preset window.
  if (lo != kIntUndefined &&
      static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) < SEnumDomain::kMaxWidth) {
    out.rebase(lo, hi);
  }
  forEachValue(d, [&](std::int64_t v) { out.addValue(f(v)); });
  return out;
}

// T loses every value of [lo, hi] that s does not hold (T := T ∩ s when the
// window is T's whole range).
bool narrowWithin(SIntegerEnumVar* t, const SEnumDomain& s, std::int64_t lo, std::int64_t hi) {
  if (t->isAbsent()) return false;
  const SIntRange r = t->getRange();
  // The window is cut to T's range first, and values of T outside the window are left alone. For T
  // = {1, 2, 3, 4, 5}, s = {2, 4} and the window [1, 5], the holes are {1, 3, 5} and T becomes {2,
  // 4}.
  lo = std::max(lo, r.min);
  hi = std::min(hi, r.max);
  if (hi < lo) return false;
  SEnumDomain holes = SEnumDomain::range(lo, hi);
  holes.removeValues(s);
  if (holes.empty()) return false;
  return t->removeValues(holes);
}

// The window is T's whole range, so an empty s takes every value from T.
bool narrowTo(SIntegerEnumVar* t, const SEnumDomain& s) {
  const SIntRange r = t->getRange();
  return narrowWithin(t, s, r.min, r.max);
}

// X loses every value whose image under f the set s does not hold.
template <class F>
bool keepPreimage(SIntegerEnumVar* x, const SEnumDomain& s, F f) {
  if (x->isAbsent()) return false;
  // The lost values are collected first and removed after the walk, so the domain does not change
  // while forEachValue reads its words.
  std::vector<std::int64_t> lost;
  forEachValue(x->domain(), [&](std::int64_t v) {
    if (!s.contains(f(v))) lost.push_back(v);
  });
  if (lost.empty()) return false;
  return x->removeValueList(lost);
}

std::int64_t plus(std::int64_t v, std::int64_t c) noexcept { return addIntValues(v, c); }

// d's values each increased by c: the bitset moves word by word where the
// shift is exact, the values go one by one where it saturates.
SEnumDomain plusImage(const SEnumDomain& d, std::int64_t c) {
  if (d.empty()) return SEnumDomain();
  if (exactShift(d.getRange(), c)) {
    SEnumDomain copy = d;
    // exactShift has vouched only for d.min and d.max, so the copy's window is brought to these
    // bounds before it moves.
    copy.rebase(d.min, d.max);
    return SEnumDomain::shiftedCopy(copy, c);
  }
  return imageOf(d, [c](std::int64_t v) { return plus(v, c); });
}

// T keeps X's values shifted by c, within T's range.
bool narrowShifted(SIntegerEnumVar* t, const SIntegerEnumVar* x, std::int64_t c) {
  return narrowTo(t, plusImage(x->domain(), c));
}

// X keeps the values v with v + c in R, within X's range.
bool narrowUnshifted(SIntegerEnumVar* x, const SIntegerEnumVar* r, std::int64_t c) {
  if (x->isAbsent()) return false;
  const SIntRange xr = x->getRange();
  if (xr.empty()) return false;
  if (exactShift(xr, c)) {
    // R is looked at only where X can reach it. With X in [1, 5], c = 10 and R = {11, 13}, the
    // window is [11, 15], it moves back to {1, 3}, and X loses 2, 4 and 5. An absent R counts as
    // an empty set.
    SEnumDomain copy = r->isAbsent() ? SEnumDomain() : r->domain();
    copy.rebase(xr.min + c, xr.max + c);
    return narrowWithin(x, SEnumDomain::shiftedCopy(copy, -c), xr.min, xr.max);
  }
  const SEnumDomain empty;
  // Where the sum saturates there is no single value to shift back to, so each value of X is
  // tested by its own image.
  return keepPreimage(x, r->isAbsent() ? empty : r->domain(), [c](std::int64_t v) { return plus(v, c); });
}

std::string operandText(const SIntegerEnumVar* x) { return x->print(false); }

}  // namespace senumexpr

// --- base ---------------------------------------------------------------------------

SIntegerEnumExpr::SIntegerEnumExpr(SModel& model, const SEnumDomain& initial) : SExpr(model), result(nullptr) {
  // The initial domain is computed before this body runs and before the derived members are set,
  // so derived constructors must build it from their parameters and not from operand or constant.
  SIntegerEnumVar* r = model.createEnumVarFromValues(initial);
  r->definingExpr = this;
  r->clearFlag(sflag::kDecision);
  result = r;
}

SVar* SIntegerEnumExpr::resultVar() const { return result; }

bool SIntegerEnumExpr::inConflict() const noexcept { return model->conflict != nullptr; }

// In pull-first mode this runs R's lazy listeners, so the caller reads R after they have narrowed
// it; in the other mode it does nothing.
bool SIntegerEnumExpr::pullResultFirst() {
  if (!model->isPullFirst()) return false;
  return result->propagateLazyListeners();
}

// The common opening of propagation from R to X: R's presence or absence is passed on to X, and go
// tells whether values are still worth comparing. It stays false after a conflict or when R is
// absent, and the caller must then return at once. An R still optional leaves X's presence as it
// is and sets go.
bool SIntegerEnumExpr::presenceToOperand(SIntegerEnumVar* x, bool& go) {
  go = false;
  bool changed = pullResultFirst();
  if (inConflict()) return changed;
  if (result->isAbsent()) return x->setAbsent() || changed;
  if (result->isPresent()) changed |= x->setPresent();
  go = !inConflict();
  return changed;
}

SIntegerEnumOperandExpr::SIntegerEnumOperandExpr(SModel& model, const SEnumDomain& initial, SIntegerEnumVar* x)
    : SIntegerEnumExpr(model, initial), operand(x) {}

void SIntegerEnumOperandExpr::attach() {
  using T = SIntegerEnumOperandExpr;
  SModel& m = *model;
  SListener* onOperand =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateOperand, "propagateOperand"));
  SListener* onResult = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResult, "propagateResult"));
  operand->addPresenceListener(onOperand);
  operand->addDomainListener(onOperand);
  result->addPresenceListener(onResult);
  result->addDomainListener(onResult);
  operand->addFixedListener(onOperand);
  result->addFixedListener(onResult);
  // The lazy listeners are crossed on purpose: those of a variable must narrow that same variable,
  // so X gets propagateResult and R gets propagateOperand. This is what makes pullResultFirst
  // bring R up to date.
  operand->addLazyListener(onResult);
  result->addLazyListener(onOperand);
}

void SIntegerEnumOperandExpr::initialPropagation() {
  // X is narrowed from R first, so that the second step already builds R from the reduced X.
  propagateResult();
  if (inConflict()) return;
  propagateOperand();
}

// --- value --------------------------------------------------------------------------

namespace senumexpr {

// Works on a copy, so the operand's own domain is not touched by the added value.
SEnumDomain withValue(const SEnumDomain& d, std::int64_t v) {
  SEnumDomain out = d;
  out.addValue(v);
  return out;
}

}  // namespace senumexpr

SIntegerEnumValueExpr::SIntegerEnumValueExpr(SModel& model, SIntegerEnumVar* x, std::int64_t d)
    : SIntegerEnumOperandExpr(model, senumexpr::withValue(x->domain(), d), x), defaultValue(d) {
  // R is present whatever X does, because the default stands in for an absent X. With X = {1, 3}
  // and default 0, R starts as {0, 1, 3}.
  result->setPresent();
}

std::string SIntegerEnumValueExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = " + senumexpr::operandText(operand) + " | " + std::to_string(defaultValue);
}

bool SIntegerEnumValueExpr::propagateOperand() {
  if (operand->isAbsent()) return result->setRange(defaultValue, defaultValue);
  bool changed = senumexpr::narrowTo(result, senumexpr::withValue(operand->domain(), defaultValue));
  if (inConflict()) return changed;
  // Once X is present the default can no longer stand in, so it goes unless X itself can take it:
  // in the example above R becomes {1, 3}. While X is optional it has to stay.
  if (operand->isPresent() && !operand->domain().contains(defaultValue)) changed |= result->removeValue(defaultValue);
  return changed;
}

bool SIntegerEnumValueExpr::propagateResult() {
  bool changed = pullResultFirst();
  if (inConflict()) return changed;
  const bool defaultPossible = !result->isAbsent() && result->domain().contains(defaultValue);
  // When R cannot be the default, its value must come from X, so X has to be present.
  if (!defaultPossible) changed |= operand->setPresent();
  if (inConflict()) return changed;
  const SEnumDomain empty;
  // The default gets no special treatment here: if R is down to a default that X does not hold, X
  // loses every value.
  changed |= senumexpr::narrowTo(operand, result->isAbsent() ? empty : result->domain());
  return changed;
}

// --- plus ---------------------------------------------------------------------------

SIntegerEnumPlusCstExpr::SIntegerEnumPlusCstExpr(SModel& model, SIntegerEnumVar* x, std::int64_t c)
    : SIntegerEnumOperandExpr(model, senumexpr::plusImage(x->domain(), c), x),
      constant(c) {
  presenceFromOperand(x, result);
}

std::string SIntegerEnumPlusCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = " + senumexpr::operandText(operand) + " + " + std::to_string(constant);
}

bool SIntegerEnumPlusCstExpr::propagateOperand() {
  // R and X are present or absent together, so absence ends the work before any values are
  // compared.
  if (operand->isAbsent()) return result->setAbsent();
  bool changed = operand->isPresent() && result->setPresent();
  if (inConflict()) return changed;
  // The narrowing stands before || so that it runs even when the presence step has already changed
  // something; the same order is kept in the methods below.
  return senumexpr::narrowShifted(result, operand, constant) || changed;
}

bool SIntegerEnumPlusCstExpr::propagateResult() {
  bool go = false;
  const bool changed = presenceToOperand(operand, go);
  if (!go) return changed;
  return senumexpr::narrowUnshifted(operand, result, constant) || changed;
}

// --- minus --------------------------------------------------------------------------

SEnumDomain enumMirrorDomain(const SEnumDomain& x, std::int64_t c) {
  // The order turns round: for c = 10, {1, 2, 5} becomes {5, 8, 9}.
  return senumexpr::imageOf(x, [c](std::int64_t v) { return subIntValues(c, v); });
}

SIntegerEnumMinusCstExpr::SIntegerEnumMinusCstExpr(SModel& model, SIntegerEnumVar* x, std::int64_t c)
    : SIntegerEnumExpr(model, enumMirrorDomain(x->domain(), c)), operand(x), constant(c) {
  presenceFromOperand(x, result);
}

std::string SIntegerEnumMinusCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = " + std::to_string(constant) + " - " + senumexpr::operandText(operand);
}

std::int64_t SIntegerEnumMinusCstExpr::mirror(std::int64_t v) const noexcept { return subIntValues(constant, v); }

void SIntegerEnumMinusCstExpr::attach() {
  using T = SIntegerEnumMinusCstExpr;
  SModel& m = *model;
  SListener* onOperand =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateOperand, "propagateOperand"));
  SListener* onResult = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResult, "propagateResult"));
  // Each event has its own form of the work: domain changes go through the removed values alone,
  // fixing passes on a single value, and lazy requests compare whole domains. The lazy listeners
  // narrow the variable they hang on, X by pullOperand and R by pullResult.
  SListener* pushX = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::pushOperand, "pushOperand"));
  SListener* pushR = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::pushResult, "pushResult"));
  SListener* pullX = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::pullOperand, "pullOperand"));
  SListener* pullR = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::pullResult, "pullResult"));
  operand->addPresenceListener(onOperand);
  operand->addDomainListener(onOperand);
  result->addPresenceListener(onResult);
  result->addDomainListener(onResult);
  operand->addFixedListener(pushX);
  result->addFixedListener(pushR);
  operand->addLazyListener(pullX);
  result->addLazyListener(pullR);
}

void SIntegerEnumMinusCstExpr::initialPropagation() {
  // The start uses the whole-domain forms, because propagateOperand and propagateResult look
  // mainly at removedValues() and so would not compare values missing from the outset.
  pullOperand();
  if (inConflict()) return;
  pullResult();
}

// Takes from the operand what can only give w, a value R has lost. For c = 10 and w = 3 that is 7.
bool SIntegerEnumMinusCstExpr::removePreimage(SIntegerEnumVar* to, std::int64_t w) {
  if (to->isAbsent()) return false;
  if (senumexpr::isFinite(w)) {
    // A finite mirror is exact: its one preimage is c - w, when that exists.
    std::int64_t v = 0;
    // The subtraction may overflow, and mirror(v) may saturate to something other than w; in both
    // cases no value of X gives w and nothing is removed.
    if (__builtin_sub_overflow(constant, w, &v) || mirror(v) != w) return false;
    return to->removeValue(v);
  }
  // An infinite (or undefined) mirror may come from several values.
  std::vector<std::int64_t> lost;
  senumexpr::forEachValue(to->domain(), [&](std::int64_t v) {
    if (mirror(v) == w) lost.push_back(v);
  });
  return !lost.empty() && to->removeValueList(lost);
}

bool SIntegerEnumMinusCstExpr::propagateOperand() {
  if (operand->isAbsent()) return result->setAbsent();
  bool changed = operand->isPresent() && result->setPresent();
  if (inConflict()) return changed;
  bool saturated = false;
  senumexpr::forEachValue(operand->removedValues(), [&](std::int64_t v) {
    // This return leaves only the current value; the walk goes on, but the remaining values do
    // nothing once there is a conflict or R is absent.
    if (inConflict() || result->isAbsent()) return;
    const std::int64_t w = mirror(v);
    if (senumexpr::isFinite(w)) {
      // A finite image has a single source, so losing 2 from X with c = 10 lets 8 go from R
      // straight away.
      changed |= result->removeValue(w);
    } else {
      saturated = true;  // other values of X may still reach w
    }
  });
  if (saturated && !inConflict()) {
    // A saturated image may still be reached from another value of X, so it is dropped only if the
    // image of the whole remaining domain lacks it.
    changed |= senumexpr::narrowTo(result, enumMirrorDomain(operand->domain(), constant));
  }
  return changed;
}

bool SIntegerEnumMinusCstExpr::propagateResult() {
  if (result->isAbsent()) return operand->setAbsent();
  bool changed = result->isPresent() && operand->setPresent();
  if (inConflict()) return changed;
  senumexpr::forEachValue(result->removedValues(), [&](std::int64_t w) {
    if (inConflict()) return;
    changed |= removePreimage(operand, w);
  });
  return changed;
}

bool SIntegerEnumMinusCstExpr::pushOperand() {
  if (operand->isAbsent()) return result->setAbsent();
  // A fixed value counts only once X is certain to be present; an optional X passes nothing on
  // here.
  if (!operand->isPresent()) return false;
  bool changed = result->setPresent();
  if (inConflict()) return changed;
  if (operand->isFixed()) {
    const std::int64_t w = mirror(operand->getMin());
    changed |= result->setRange(w, w);
  }
  return changed;
}

bool SIntegerEnumMinusCstExpr::pushResult() {
  if (result->isAbsent()) return operand->setAbsent();
  if (!result->isPresent()) return false;
  bool changed = operand->setPresent();
  if (inConflict() || !result->isFixed()) return changed;
  const std::int64_t w = result->getMin();
  if (senumexpr::isFinite(w)) {
    std::int64_t v = 0;
    // No value of X gives w, so an empty range (minimum above maximum) is asked of X.
    if (__builtin_sub_overflow(constant, w, &v) || mirror(v) != w) return operand->setRange(1, -1) || changed;
    return operand->setRange(v, v) || changed;
  }
  // An infinite w may come from several values of X, so X is filtered by image and need not become
  // fixed.
  return senumexpr::keepPreimage(operand, result->domain(), [this](std::int64_t v) { return mirror(v); }) || changed;
}

bool SIntegerEnumMinusCstExpr::pullOperand() {
  bool go = false;
  const bool changed = presenceToOperand(operand, go);
  if (!go) return changed;
  // Goes over all of X's values and keeps those whose mirror R still holds, without relying on
  // what was removed lately.
  return senumexpr::keepPreimage(operand, result->domain(), [this](std::int64_t v) { return mirror(v); }) || changed;
}

bool SIntegerEnumMinusCstExpr::pullResult() {
  if (operand->isAbsent()) return result->setAbsent();
  bool changed = operand->isPresent() && result->setPresent();
  if (inConflict()) return changed;
  return senumexpr::narrowTo(result, enumMirrorDomain(operand->domain(), constant)) || changed;
}

// --- minimum and maximum ----------------------------------------------------------------

SIntegerEnumMinCstExpr::SIntegerEnumMinCstExpr(SModel& model, SIntegerEnumVar* x, std::int64_t c)
    : SIntegerEnumOperandExpr(model, senumexpr::withValue(x->domain(), c), x), constant(c) {
  presenceFromOperand(x, result);
  // Cuts what the union with c let in too high. For X = {2, 5, 9} and c = 6 the set {2, 5, 6, 9}
  // becomes {2, 5, 6}; for c = 12 the cut at 9 drops 12, which X cannot reach.
  result->setMax(std::min(c, x->getMax()));
}

std::string SIntegerEnumMinCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = min(" + senumexpr::operandText(operand) + ", " + std::to_string(constant) + ")";
}

bool SIntegerEnumMinCstExpr::propagateOperand() {
  if (operand->isAbsent()) return result->setAbsent();
  bool changed = operand->isPresent() && result->setPresent();
  if (inConflict() || result->isAbsent()) return changed;
  // The minimum never exceeds c, so an R that is at least c can only be c.
  if (result->getMin() >= constant) return result->setRange(constant, constant) || changed;
  // c is a possible result only while X can reach it or pass it; when X lies wholly below c, R
  // must be one of X's own values.
  if (operand->getMax() >= constant) {
    changed |= senumexpr::narrowTo(result, senumexpr::withValue(operand->domain(), constant));
  } else {
    changed |= senumexpr::narrowTo(result, operand->domain());
  }
  return changed;
}

bool SIntegerEnumMinCstExpr::propagateResult() {
  bool go = false;
  const bool changed = presenceToOperand(operand, go);
  if (!go || operand->isAbsent()) return changed;
  const SIntRange x = operand->getRange();
  if (x.empty()) return changed;
  // Values of X above c all give c: they go only when R cannot be c.
  SIntRange w = x;
  // With c = 6, X = {2, 5, 6, 9} and R = {2, 6}, the window is [2, 6]: X loses 5 but keeps 9,
  // whose minimum with 6 is 6. With R = {2, 5} the window is all of [2, 9], so 6 and 9 go as well.
  // Using the full range in the first case would wrongly remove 9.
  if (!(result->getMax() < constant && constant < x.max)) w = {std::min(x.min, constant), std::min(x.max, constant)};
  return senumexpr::narrowWithin(operand, result->domain(), w.min, w.max) || changed;
}

SIntegerEnumMaxCstExpr::SIntegerEnumMaxCstExpr(SModel& model, SIntegerEnumVar* x, std::int64_t c)
    : SIntegerEnumOperandExpr(model, senumexpr::withValue(x->domain(), c), x), constant(c) {
  presenceFromOperand(x, result);
  // Cuts the values too low for a maximum: X = {2, 5, 9} and c = 4 give {2, 4, 5, 9}, then {4, 5,
  // 9}.
  result->setMin(std::max(c, x->getMin()));
}

std::string SIntegerEnumMaxCstExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = max(" + senumexpr::operandText(operand) + ", " + std::to_string(constant) + ")";
}

bool SIntegerEnumMaxCstExpr::propagateOperand() {
  if (operand->isAbsent()) return result->setAbsent();
  bool changed = operand->isPresent() && result->setPresent();
  if (inConflict() || result->isAbsent()) return changed;
  // When no value of X exceeds c the maximum is c whatever X takes, so R is fixed even though X is
  // not.
  if (operand->getMax() <= constant) return result->setRange(constant, constant) || changed;
  // c stays possible as long as X has a value not above it; beyond that R must be one of X's
  // values.
  if (operand->getMin() <= constant) {
    changed |= senumexpr::narrowTo(result, senumexpr::withValue(operand->domain(), constant));
  } else {
    changed |= senumexpr::narrowTo(result, operand->domain());
  }
  return changed;
}

bool SIntegerEnumMaxCstExpr::propagateResult() {
  bool go = false;
  const bool changed = presenceToOperand(operand, go);
  if (!go || operand->isAbsent()) return changed;
  const SIntRange x = operand->getRange();
  if (x.empty()) return changed;
  // Values of X below c all give c: they go only when R cannot be c.
  SIntRange w = x;
  // The mirror of the minimum's window. With c = 4, X = {2, 4, 5, 9} and R = {4, 9}, the window is
  // [4, 9]: X loses 5 and keeps 2, which gives 4. With R = {5, 9} the window is [2, 9], and both 2
  // and 4 go.
  if (!(constant < result->getMin() && x.min < constant)) w = {std::max(x.min, constant), std::max(x.max, constant)};
  return senumexpr::narrowWithin(operand, result->domain(), w.min, w.max) || changed;
}

}  // namespace vorlan
