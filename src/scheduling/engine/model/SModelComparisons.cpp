// The comparison factories: reified =, <=, >= and < between a variable and a
// constant and between two variables, over integer, float and interval
// operands. Each answers a 0/1 integer variable.
//
// A comparison is first decided from the operands' current domains: a
// decided truth value comes back as the memoised constant when the operands
// are known present, and as an optional constant that shares the operand's
// presence otherwise, so that an absent operand still makes the comparison
// absent. The tests only read the domains; they never narrow an operand.
// Only an undecided comparison builds an expression, whose constructor ties
// the result's presence to the operands'.
//
// Float comparisons are tolerant: a bound c is widened to widenUp(c) or
// widenDown(c) (2e-8, absolute near 0 and relative beyond [-1, 1]) before a
// test decides anything, and the expressions store the widened bound.
#include <cstdint>
#include <utility>

#include "presolve/Interval.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolBinaryExprs.h"
#include "scheduling/expressions/bool/SBoolEnumEqExprs.h"
#include "scheduling/expressions/bool/SBoolExprs.h"
#include "scheduling/expressions/SExprSupport.h"
#include "scheduling/expressions/interval/SIntervalBoolExprs.h"

namespace vorlan {

namespace {

bool cmpPresentAt(const SIntegerVar* x, std::int64_t& v) {
  if (!x->isPresent() || x->isAbsent()) return false;
  const SIntRange r = x->getRange();
  if (r.min != r.max) return false;
  v = r.min;
  return true;
}

bool cmpFloatPresentAt(const SFloatVar* x, double& v) {
  if (!x->isPresent() || x->isAbsent()) return false;
  const double lo = x->getMin();
  if (!(lo == x->getMax())) return false;
  v = lo;
  return true;
}

bool cmpBothPresent(const SIntegerVar* x, const SIntegerVar* y) { return x->isPresent() && y->isPresent(); }

bool cmpNonEmpty(SIntRange r) { return r.min <= r.max; }

template <class E, class... Args>
SIntegerVar* cmpRegister(SModel& model, Args&&... args) {
  E* e = model.create<E>(std::forward<Args>(args)...);
  return static_cast<SIntegerVar*>(model.addExpression(e));
}

}  // namespace

SIntegerVar* SModel::createEqualConstant(SIntegerVar* x, std::int64_t c) {
  if (x->isAbsent()) return absentInteger;
  const SIntRange r = x->getRange();
  if (c < r.min || c > r.max) return createOptionalConstant(x, 0);
  if (r.min == c && r.max == c) return createOptionalConstant(x, 1);
  // Only the range decides: a value inside it but outside an enumerated
  // domain still builds the enumerated comparison, which sees the hole.
  if (x->kind() == SIntegerKind::Enumerated)
    return cmpRegister<SBoolEnumEqCstExpr>(*this, static_cast<SIntegerEnumVar*>(x), c);
  return cmpRegister<SBoolIntegerEqCstExpr>(*this, x, c);
}

SIntegerVar* SModel::createLessOrEqualConstant(SIntegerVar* x, std::int64_t c) {
  if (x->isAbsent()) return absentInteger;
  const SIntRange r = x->getRange();
  if (c < r.min) return createOptionalConstant(x, 0);
  if (c >= r.max) return createOptionalConstant(x, 1);
  return cmpRegister<SBoolIntegerLeCstExpr>(*this, x, c);
}

SIntegerVar* SModel::createGreaterOrEqualConstant(SIntegerVar* x, std::int64_t c) {
  if (x->isAbsent()) return absentInteger;
  const SIntRange r = x->getRange();
  if (r.max < c) return createOptionalConstant(x, 0);
  if (r.min >= c) return createOptionalConstant(x, 1);
  return cmpRegister<SBoolIntegerGeCstExpr>(*this, x, c);
}

SIntegerVar* SModel::createFloatLessOrEqualConstant(SFloatVar* x, double c) {
  if (x->isAbsent()) return absentInteger;
  const double up = widenUp(c);
  if (x->getMin() > up) return createOptionalConstantOfFloat(x, 0);
  if (x->getMax() <= widenDown(c)) return createOptionalConstantOfFloat(x, 1);
  return cmpRegister<SBoolFloatLeCstExpr>(*this, x, up);
}

SIntegerVar* SModel::createFloatGreaterOrEqualConstant(SFloatVar* x, double c) {
  if (x->isAbsent()) return absentInteger;
  const double down = widenDown(c);
  if (x->getMax() < down) return createOptionalConstantOfFloat(x, 0);
  if (x->getMin() >= widenUp(c)) return createOptionalConstantOfFloat(x, 1);
  return cmpRegister<SBoolFloatGeCstExpr>(*this, x, down);
}

SIntegerVar* SModel::createEqual(SIntegerVar* x, SIntegerVar* y) {
  if (x == y) return createOptionalConstant(x, 1);
  std::int64_t v = 0;
  if (cmpPresentAt(y, v)) return createEqualConstant(x, v);
  if (cmpPresentAt(x, v)) return createEqualConstant(y, v);
  if (cmpBothPresent(x, y) && rangesDisjoint(x->getRange(), y->getRange())) return getIntegerConstant(0);
  const bool xEnum = x->kind() == SIntegerKind::Enumerated;
  const bool yEnum = y->kind() == SIntegerKind::Enumerated;
  if (xEnum && yEnum)
    return cmpRegister<SBoolBinaryIntegerEnumEqExpr>(*this, static_cast<SIntegerEnumVar*>(x),
                                                     static_cast<SIntegerEnumVar*>(y));
  // The enumerated operand goes first in that class, whichever side it is.
  if (xEnum) return cmpRegister<SBoolEnumIntegerEqExpr>(*this, static_cast<SIntegerEnumVar*>(x), y);
  if (yEnum) return cmpRegister<SBoolEnumIntegerEqExpr>(*this, static_cast<SIntegerEnumVar*>(y), x);
  return cmpRegister<SBoolBinaryIntegerEqExpr>(*this, x, y);
}

SIntegerVar* SModel::createLessOrEqual(SIntegerVar* x, SIntegerVar* y) {
  if (x == y) return createOptionalConstant(x, 1);
  std::int64_t v = 0;
  if (cmpPresentAt(y, v)) return createLessOrEqualConstant(x, v);
  if (cmpPresentAt(x, v)) return createGreaterOrEqualConstant(y, v);
  const SIntRange rx = x->getRange();
  const SIntRange ry = y->getRange();
  if (cmpBothPresent(x, y) && cmpNonEmpty(rx) && cmpNonEmpty(ry)) {
    if (rx.max <= ry.min) return getIntegerConstant(1);
    if (ry.max < rx.min) return getIntegerConstant(0);
  }
  return cmpRegister<SBoolBinaryIntegerLeExpr>(*this, x, y);
}

SIntegerVar* SModel::createLess(SIntegerVar* x, SIntegerVar* y) {
  if (x == y) return createOptionalConstant(x, 0);
  std::int64_t v = 0;
  // x < v is x <= v - 1 and v < y is y >= v + 1; the infinities stay put.
  if (cmpPresentAt(y, v)) return createLessOrEqualConstant(x, saturatingSub(v, 1));
  if (cmpPresentAt(x, v)) return createGreaterOrEqualConstant(y, saturatingAdd(v, 1));
  const SIntRange rx = x->getRange();
  const SIntRange ry = y->getRange();
  if (cmpBothPresent(x, y) && cmpNonEmpty(rx) && cmpNonEmpty(ry)) {
    if (rx.max < ry.min) return getIntegerConstant(1);
    if (ry.max <= rx.min) return getIntegerConstant(0);
  }
  return cmpRegister<SBoolBinaryIntegerLtExpr>(*this, x, y);
}

SIntegerVar* SModel::createFloatEqual(SFloatVar* x, SFloatVar* y) {
  if (x == y) return createOptionalConstantOfFloat(x, 1);
  if (x->isPresent() && y->isPresent()) {
    const double xLo = widenDown(x->getMin());
    const double xHi = widenUp(x->getMax());
    const double yLo = widenDown(y->getMin());
    const double yHi = widenUp(y->getMax());
    // Written so that a NaN bound counts as empty.
    const bool xEmpty = !(xLo <= xHi);
    const bool yEmpty = !(yLo <= yHi);
    if (xEmpty || yEmpty || xHi < yLo || yHi < xLo) return getIntegerConstant(0);
  }
  return cmpRegister<SBoolBinaryFloatEqExpr>(*this, x, y);
}

SIntegerVar* SModel::createFloatLessOrEqual(SFloatVar* x, SFloatVar* y) {
  if (x == y) return createOptionalConstantOfFloat(x, 1);
  double v = 0;
  if (cmpFloatPresentAt(y, v)) return createFloatLessOrEqualConstant(x, v);
  if (cmpFloatPresentAt(x, v)) return createFloatGreaterOrEqualConstant(y, v);
  if (x->isPresent() && y->isPresent()) {
    const double xLo = widenDown(x->getMin());
    const double xHi = widenUp(x->getMax());
    const double yLo = widenDown(y->getMin());
    const double yHi = widenUp(y->getMax());
    if (xLo <= xHi && yLo <= yHi) {
      if (xHi <= yLo) return getIntegerConstant(1);
      if (yHi < xLo) return getIntegerConstant(0);
    }
  }
  return cmpRegister<SBoolBinaryFloatLeExpr>(*this, x, y);
}

SIntegerVar* SModel::createIntervalEqual(SIntervalVar* a, SIntervalVar* b) {
  if (a == b) return createOptionalConstantOfInterval(a, 1);
  if (a->isPresent() && b->isPresent() && a->domain.isDisjoint(b->domain)) return getIntegerConstant(0);
  return cmpRegister<SBoolBinaryIntervalEqExpr>(*this, a, b);
}

}  // namespace vorlan
