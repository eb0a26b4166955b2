// The factories of the float minimum and maximum of two variables and over
// members, and of the float conditional. Each answers an existing variable
// when the value is one: a member alone, a surely present fixed operand
// folded into the constant forms, the branch a fixed condition chooses.
#include <vector>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/float/SFloatMinMaxExprs.h"
#include "scheduling/expressions/float/SFloatSetExprs.h"

namespace vorlan {

namespace smodel_float_extrema {

// Surely present with a single value.
bool fixedPresentValue(const SFloatVar* v, double& value) {
  if (!v->isPresent() || v->getMin() != v->getMax()) return false;
  value = v->getMin();
  return true;
}

// The two-operand expression: its result narrowed to the interval minimum
// (maximum) of the operands' ranges, present when both are, absent when
// either is.
SFloatVar* registerBinary(SModel& model, SFloatBinaryFloatExpr* e, bool max) {
  const DoubleInterval rx = sfloatexpr::rangeOf(e->x);
  const DoubleInterval ry = sfloatexpr::rangeOf(e->y);
  sfloatexpr::applyRange(e->result, max ? floatIntervalMax(rx, ry) : floatIntervalMin(rx, ry));
  floatPresenceFromOperands(e->x, e->y, e->result);
  return static_cast<SFloatVar*>(model.addExpression(e));
}

}  // namespace smodel_float_extrema

SFloatVar* SModel::createFloatMin(SFloatVar* x, SFloatVar* y) {
  double v = 0.0;
  if (smodel_float_extrema::fixedPresentValue(y, v)) return createFloatMinConstant(x, v);
  if (smodel_float_extrema::fixedPresentValue(x, v)) return createFloatMinConstant(y, v);
  if (x == y) return x;
  return smodel_float_extrema::registerBinary(*this, create<SFloatBinaryMinExpr>(x, y), false);
}

SFloatVar* SModel::createFloatMax(SFloatVar* x, SFloatVar* y) {
  double v = 0.0;
  if (smodel_float_extrema::fixedPresentValue(y, v)) return createFloatMaxConstant(x, v);
  if (smodel_float_extrema::fixedPresentValue(x, v)) return createFloatMaxConstant(y, v);
  if (x == y) return x;
  return smodel_float_extrema::registerBinary(*this, create<SFloatBinaryMaxExpr>(x, y), true);
}

SFloatVar* SModel::createFloatMinPresent(const std::vector<SFloatVar*>& vars) {
  if (vars.empty()) return absentFloat;
  if (vars.size() == 1) return vars.front();
  if (vars.size() == 2) return createFloatMin(vars[0], vars[1]);
  return static_cast<SFloatVar*>(addExpression(create<SFloatSetMinExpr>(vars)));
}

SFloatVar* SModel::createFloatMaxPresent(const std::vector<SFloatVar*>& vars) {
  if (vars.empty()) return absentFloat;
  if (vars.size() == 1) return vars.front();
  if (vars.size() == 2) return createFloatMax(vars[0], vars[1]);
  return static_cast<SFloatVar*>(addExpression(create<SFloatSetMaxExpr>(vars)));
}

SFloatVar* SModel::createFloatIf(SIntegerVar* b, SFloatVar* t, SFloatVar* e) {
  requireBooleanVar(*b);
  if (b->isPresent()) {
    if (b->getMin() == 1) return t;
    if (b->getMax() == 0) return e;
  }
  return static_cast<SFloatVar*>(addExpression(create<SFloatIfExpr>(b, t, e)));
}

}  // namespace vorlan
