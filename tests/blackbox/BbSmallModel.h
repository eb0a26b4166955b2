// Small user models around one surrogate-enabled host function, built
// through the model's own construction calls, for the tests of the search
// box, the initializers and the inner solves.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>

#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "model/ExprType.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace bb_small_model {

// Sums its arguments; the user data counts the calls.
inline double countedSum(BSolver*, const BArguments* args, void* user) {
  ++*static_cast<int*>(user);
  double total = 0;
  for (std::uint32_t i = 0; i < args->count(); ++i) total += args->getDouble(i);
  return total;
}

struct SmallModel {
  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t o : operands) model.addOperand(e, o);
    return e;
  }
  std::uint32_t floatVar(double lo, double hi) {
    return node(op::kFloat, {model.doubleConstant(lo), model.doubleConstant(hi)});
  }
  std::uint32_t intVar(std::int64_t lo, std::int64_t hi) {
    return node(op::kInt, {model.intConstant(lo), model.intConstant(hi)});
  }
  std::uint32_t boolVar() { return node(op::kBool, {}); }
  // The call of a summing host function on `args`, surrogates enabled.
  std::uint32_t call(std::initializer_list<std::uint32_t> args) {
    auto settings = std::make_unique<BFunctionSettingValues>(ExprType::Double);
    settings->setSurrogateEnabled(true);
    const std::uint32_t f = model.createDoubleExternalFunction(nullptr, countedSum, &calls, std::move(settings));
    const std::uint32_t c = model.createExpression(op::kCall);
    model.addOperand(c, f);
    for (std::uint32_t a : args) model.addOperand(c, a);
    return c;
  }
  // Minimizes `objective` and closes the model.
  void close(std::uint32_t objective) {
    model.addObjective(objective, ObjectiveDirection::Minimize);
    model.close();
  }

  int calls = 0;
  BModel model;
};

}  // namespace bb_small_model
}  // namespace vorlan
