// Cumul functions for the tests of the parts that read them: an integer
// cumul function over given steps, filed as the model files its integer
// cumul functions.
#pragma once

#include <vector>

#include "scheduling/engine/SFunctionVar.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SObject.h"
#include "scheduling/expressions/SFunctionIntegerCumulExpr.h"

namespace vorlan::scumul_test {

// The steps hs[i] at ts[i] (same length, at least one), as the model's
// expression and integer cumul function; answers the result function.
inline SFunctionVar* addIntegerCumul(SModel& model, const std::vector<SIntegerVar*>& ts,
                                     const std::vector<SIntegerVar*>& hs) {
  auto* e = model.create<SFunctionIntegerCumulExpr>(ts, hs);
  model.addExpression(e);
  model.integerCumuls.push_back(e);
  e->setFlag(sflag::kListed);
  return e->result;
}

}  // namespace vorlan::scumul_test
