// The constructors of the result-holding expression bases: each creates its
// result as an optional variable of the model, defined by the expression
// and taken out of the search's decisions.
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/bool/SBoolExprs.h"
#include "scheduling/expressions/integer/SIntegerExpr.h"
#include "scheduling/expressions/interval/SIntervalHullExpr.h"

namespace vorlan {

namespace {

template <class V>
V* adoptResult(V* result, SExpr* expression) {
  result->definingExpr = expression;
  result->clearFlag(sflag::kDecision);
  return result;
}

}  // namespace

SIntegerRangeExpr::SIntegerRangeExpr(SModel& model)
    : SExpr(model), result(adoptResult(model.createIntegerVar(true, kSMinusInf, kSPlusInf), this)) {}

SVar* SIntegerRangeExpr::resultVar() const { return result; }

bool SIntegerRangeExpr::pullResult() {
  if (!model->isPullFirst()) return false;
  return result->propagateLazyListeners();
}

SIntegerBoolExpr::SIntegerBoolExpr(SModel& model)
    : SExpr(model), result(adoptResult(model.createBoolVar(true, 0, 1), this)) {}

SVar* SIntegerBoolExpr::resultVar() const { return result; }

bool SIntegerBoolExpr::pullResult() {
  if (!model->isPullFirst()) return false;
  return result->propagateLazyListeners();
}

SIntervalExpr::SIntervalExpr(SModel& model)
    : SExpr(model),
      result(adoptResult(
          model.createIntervalVar(true, kSMinusInf + 1, kSPlusInf - 1, kSMinusInf + 1, kSPlusInf - 1, 0, kSPlusInf),
          this)) {}

SVar* SIntervalExpr::resultVar() const { return result; }

}  // namespace vorlan
