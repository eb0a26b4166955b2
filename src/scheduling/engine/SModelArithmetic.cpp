// The conversion and arithmetic factories of the engine model. Each tries
// its simplifications in a fixed order (existing variables, memoised
// constants, optional constants, views); only when none applies does it
// build an expression, whose constructor narrows the result to what the
// operands allow and ties its presence, and registers it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/SFloatVars.h"
#include "scheduling/engine/SFloatViews.h"
#include "scheduling/engine/SIntegerVars.h"
#include "scheduling/engine/SIntegerViews.h"
#include "scheduling/engine/SIntervalVar.h"
#include "scheduling/engine/SIntervalViews.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

// --- conversions ---------------------------------------------------------------

SIntegerVar* SModel::createPresence(SIntegerVar* x) {
  if (x->isAbsent()) return getIntegerConstant(0);
  if (x->isPresent()) return getIntegerConstant(1);
  return x->presenceVar();
}

SIntegerVar* SModel::createIntervalStart(SIntervalVar* a) { return SIntegerVarProxyIntervalStart::create(*this, *a); }

SIntegerVar* SModel::createIntervalEnd(SIntervalVar* a) { return SIntegerVarProxyIntervalEnd::create(*this, *a); }

SIntegerVar* SModel::createIntervalLength(SIntervalVar* a) {
  return SIntegerVarProxyIntervalLength::create(*this, *a);
}

SFloatVar* SModel::createIntegerToFloat(SIntegerVar* x) {
  if (x->isAbsent()) return absentFloat;
  const SIntRange r = x->getRange();
  if (r.min == r.max) return createOptionalFloatConstant(x, int64ToDouble(r.min));
  return create<SFloatVarProxyCastInteger>(*x);
}

SIntegerVar* SModel::createMinus(SIntegerVar* x) {
  if (x->kind() == SIntegerKind::Enumerated) refuseUnavailableExpression("SIntegerEnumMinusCstExpr");
  return createConstantMinus(x, 0);
}

}  // namespace vorlan
