// The two-operand integer expressions: the shared base (attach guard and
// presence implications) and the sum and product.
//
// The result is present exactly when both operands are. An operand is
// narrowed from the result only when its presence implies the result's:
// when the other operand is present, or when the logical network says the
// operand's presence implies the other's (recorded at attach).
#include "scheduling/expressions/integer/SIntegerBinaryExprs.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "algorithms/Sat2.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan {

namespace sintbinary {

// A lower bound computed as undefined (opposite infinities met) bounds
// nothing: minus infinity; an undefined upper bound likewise plus infinity.
std::int64_t lowerOrOpen(std::int64_t v) noexcept { return v == kSUndefined ? kSMinusInf : v; }
std::int64_t upperOrOpen(std::int64_t v) noexcept { return v == kSUndefined ? kSPlusInf : v; }

SIntRange sumRange(SIntRange x, SIntRange y) {
  if (x.empty() || y.empty()) return SIntRange{};
  return sintexpr::normalized(lowerOrOpen(saturatingAdd(x.min, y.min)), upperOrOpen(saturatingAdd(x.max, y.max)));
}

bool isFinite(std::int64_t v) noexcept { return v > kSMinusInf && v < kSPlusInf; }

// r - y, as r plus the negated y. A lower end +inf of r (an upper end -inf)
// stands for a saturated sum, one of at least 2^63 - 1 (at most
// -(2^63 - 1)): against a finite end of y it is read as that number, exactly
// in 128 bits and clamped, so that an operand of a saturated sum is not
// itself pushed to the sentinel.
SIntRange differenceRange(SIntRange r, SIntRange y) {
  if (r.empty() || y.empty()) return SIntRange{};
  SIntRange d = sumRange(r, SIntRange{sintexpr::negateBound(y.max), sintexpr::negateBound(y.min)});
  if (d.empty()) return d;
  if (r.min == kSPlusInf && isFinite(y.max)) d.min = clampToInt64(static_cast<__int128>(r.min) - y.max);
  if (r.max == kSMinusInf && isFinite(y.min)) d.max = clampToInt64(static_cast<__int128>(r.max) - y.min);
  return sintexpr::normalized(d.min, d.max);
}

SIntRange productRange(SIntRange x, SIntRange y) {
  if (x.empty() || y.empty()) return SIntRange{};
  const std::int64_t a = multiplyInt64Saturated(x.min, y.min);
  const std::int64_t b = multiplyInt64Saturated(x.min, y.max);
  const std::int64_t c = multiplyInt64Saturated(x.max, y.min);
  const std::int64_t d = multiplyInt64Saturated(x.max, y.max);
  return SIntRange{std::min({a, b, c, d}), std::max({a, b, c, d})};
}

// 2^53: from there on not every integer is a double.
inline constexpr std::int64_t kExactDoubleLimit = std::int64_t{1} << 53;

// A bound as a double, moved outward by one double when the conversion may
// have rounded it inward.
double lowerAsDouble(std::int64_t v) {
  const double d = int64ToDouble(v);
  return (v > kExactDoubleLimit || v < -kExactDoubleLimit) && std::isfinite(d) ? nextDown(d) : d;
}
double upperAsDouble(std::int64_t v) {
  const double d = int64ToDouble(v);
  return (v > kExactDoubleLimit || v < -kExactDoubleLimit) && std::isfinite(d) ? nextUp(d) : d;
}

// A result range as doubles; a saturated end (lower +inf, upper -inf) is
// read as the finite number 2^63 - 1 it stands for, rounded outward.
DoubleInterval asDoubleInterval(SIntRange r) {
  if (r.empty()) return DoubleInterval::empty();
  const double lo = r.min == kSPlusInf ? nextDown(static_cast<double>(kSPlusInf)) : lowerAsDouble(r.min);
  const double hi = r.max == kSMinusInf ? nextUp(static_cast<double>(kSMinusInf)) : upperAsDouble(r.max);
  return makeDoubleInterval(lo, hi);
}

// The integers t with t * y in r for some y of y's range, y != 0; every
// integer when y's range holds 0. The quotient's ends are widened by one
// double so that rounding to nearest never cuts an integer off.
SIntRange quotientRange(SIntRange r, SIntRange y) {
  if (r.empty() || y.empty()) return SIntRange{};
  const DoubleInterval q = divideDoubleIntervals(asDoubleInterval(r), asDoubleInterval(y));
  if (q.isEmpty()) return SIntRange{};
  const Int64Interval whole = toIntInterval(makeDoubleInterval(nextDown(q.lo), nextUp(q.hi)));
  if (whole.isEmpty()) return SIntRange{};
  return SIntRange{whole.lo, whole.hi};
}

// The listeners of a two-operand expression, in the subscription order all
// of them share.
template <class E>
void attachBinary(E* e) {
  SModel& model = *e->model;
  SListener* onOperand =
      model.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateOperand, "propagateOperand"));
  SListener* onResult = model.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateResult, "propagateResult"));
  e->x->addPresenceListener(onOperand);
  e->x->addBoundsListener(onOperand);
  e->y->addPresenceListener(onOperand);
  e->y->addBoundsListener(onOperand);
  e->result->addPresenceListener(onResult);
  e->result->addBoundsListener(onResult);
  e->x->addFixedListener(onOperand);
  e->y->addFixedListener(onOperand);
  e->result->addFixedListener(onResult);
  e->x->addLazyListener(onResult);
  e->y->addLazyListener(onResult);
  e->result->addLazyListener(onOperand);
}

// The range part: result from the operands, then each operand whose
// presence implies the result's from the result and the other operand
// (both operands as read at the start).
template <SIntRange (*Forward)(SIntRange, SIntRange), SIntRange (*Backward)(SIntRange, SIntRange)>
bool rangePart(SIntegerRangeBinaryExpr& e) {
  const SIntRange x = e.x->getRange();
  const SIntRange y = e.y->getRange();
  bool changed = sintexpr::applyRange(e.result, Forward(x, y));
  const SIntRange r = e.result->getRange();
  if (e.xImpliesY || e.y->isPresent()) changed |= sintexpr::applyRange(e.x, Backward(r, y));
  if (e.yImpliesX || e.x->isPresent()) changed |= sintexpr::applyRange(e.y, Backward(r, x));
  return changed;
}

}  // namespace sintbinary

// --- base ----------------------------------------------------------------------

SIntegerRangeBinaryExpr::SIntegerRangeBinaryExpr(SModel& model, SIntegerVar* first, SIntegerVar* second)
    : SIntegerRangeExpr(model), x(first), y(second) {}

bool SIntegerRangeBinaryExpr::checkOperands() {
  bool exclusive = x->isAbsent() || y->isAbsent();
  const SLogNetNode* nx = x->logNetNode();
  const SLogNetNode* ny = y->logNetNode();
  if (nx != nullptr && ny != nullptr && nx->positive != nullptr && ny->positive != nullptr) {
    const Sat2& graph = model->logNet->graph;
    xImpliesY = graph.implies(nx->positive, ny->positive);
    yImpliesX = graph.implies(ny->positive, nx->positive);
    exclusive = exclusive || graph.implies(nx->positive, ny->negative);
  }
  if (!exclusive) return true;
  result->setAbsent();
  return false;
}

bool SIntegerRangeBinaryExpr::presenceFromOperandsPart(bool& go) {
  go = false;
  if (x->isAbsent() || y->isAbsent()) return result->setAbsent();
  bool changed = false;
  if (result->isAbsent()) {
    if (x->isPresent()) changed |= y->setAbsent();
    if (y->isPresent()) changed |= x->setAbsent();
  }
  if (x->isPresent() && y->isPresent()) changed |= result->setPresent();
  go = !result->isAbsent();
  return changed;
}

bool SIntegerRangeBinaryExpr::presenceFromResultPart(bool& go) {
  go = false;
  bool changed = false;
  if (model->isPullFirst()) changed |= result->propagateLazyListeners();
  if (result->isAbsent()) {
    if (xImpliesY || y->isPresent()) changed |= x->setAbsent();
    if (yImpliesX || x->isPresent()) changed |= y->setAbsent();
    return changed;
  }
  if (result->isPresent()) {
    changed |= x->setPresent();
    changed |= y->setPresent();
  }
  go = !result->isAbsent();
  return changed;
}

// --- sum -------------------------------------------------------------------------

SIntegerBinaryPlusExpr::SIntegerBinaryPlusExpr(SModel& model, SIntegerVar* first, SIntegerVar* second)
    : SIntegerRangeBinaryExpr(model, first, second) {
  const SIntRange rx = x->getRange();
  const SIntRange ry = y->getRange();
  sintexpr::applyRange(result, rx.empty() ? rx : ry.empty() ? ry : sintbinary::sumRange(rx, ry));
  presenceFromOperands(x, y, result);
}

std::string SIntegerBinaryPlusExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = " + x->print(false) + " + " + y->print(false);
  return text;
}

void SIntegerBinaryPlusExpr::attach() {
  if (checkOperands()) sintbinary::attachBinary(this);
}

void SIntegerBinaryPlusExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

bool SIntegerBinaryPlusExpr::propagateOperand() {
  bool go = false;
  bool changed = presenceFromOperandsPart(go);
  if (go) changed |= sintbinary::rangePart<sintbinary::sumRange, sintbinary::differenceRange>(*this);
  return changed;
}

bool SIntegerBinaryPlusExpr::propagateResult() {
  bool go = false;
  bool changed = presenceFromResultPart(go);
  if (go) changed |= sintbinary::rangePart<sintbinary::sumRange, sintbinary::differenceRange>(*this);
  return changed;
}

// --- product -----------------------------------------------------------------------

SIntegerBinaryTimesExpr::SIntegerBinaryTimesExpr(SModel& model, SIntegerVar* first, SIntegerVar* second)
    : SIntegerRangeBinaryExpr(model, first, second) {
  const SIntRange rx = x->getRange();
  const SIntRange ry = y->getRange();
  sintexpr::applyRange(result, rx.empty() ? rx : ry.empty() ? ry : sintbinary::productRange(rx, ry));
  presenceFromOperands(x, y, result);
}

std::string SIntegerBinaryTimesExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (verbose) text += " = " + x->print(false) + " * " + y->print(false);
  return text;
}

void SIntegerBinaryTimesExpr::attach() {
  if (checkOperands()) sintbinary::attachBinary(this);
}

void SIntegerBinaryTimesExpr::initialPropagation() {
  propagateResult();
  propagateOperand();
}

bool SIntegerBinaryTimesExpr::propagateOperand() {
  bool go = false;
  bool changed = presenceFromOperandsPart(go);
  if (go) changed |= sintbinary::rangePart<sintbinary::productRange, sintbinary::quotientRange>(*this);
  return changed;
}

bool SIntegerBinaryTimesExpr::propagateResult() {
  bool go = false;
  bool changed = presenceFromResultPart(go);
  if (go) changed |= sintbinary::rangePart<sintbinary::productRange, sintbinary::quotientRange>(*this);
  return changed;
}

}  // namespace vorlan
