// The factories of the external expressions.
#include <utility>
#include <vector>

#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExternalExpr.h"

namespace vorlan {

// Each factory wraps an evaluator and its operands in a new expression, registers it and answers
// its result variable, with no shortcut for fixed or absent operands.
SIntegerVar* SModel::createExternalIntegerExpr(SExternalEvaluator<long long>&& evaluator,
                                               const std::vector<SVar*>& operands) {
  auto* e = create<SExternalIntegerExprImpl>(std::move(evaluator), operands);
  addExpression(e);
  return e->result;
}

SFloatVar* SModel::createExternalFloatExpr(SExternalEvaluator<double>&& evaluator, const std::vector<SVar*>& operands) {
  // The evaluator is handed on as an rvalue, so the caller must not rely on its contents
  // afterwards.
  auto* e = create<SExternalFloatExprImpl>(std::move(evaluator), operands);
  addExpression(e);
  return e->result;
}

}  // namespace vorlan
