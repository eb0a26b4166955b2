// Small closed models for the tests of objective bounds, decision buffers
// and the objective comparator: builders for every decision kind and for
// objectives of a given type and direction.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {

class DecisionTestModel {
public:
  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t x : operands) model.addOperand(e, x);
    return e;
  }

  std::uint32_t boolDecision() { return node(op::kBool, {}); }
  std::uint32_t intDecision(std::int64_t lo, std::int64_t hi) {
    return node(op::kInt, {model.intConstant(lo), model.intConstant(hi)});
  }
  std::uint32_t floatDecision(double lo, double hi) {
    return node(op::kFloat, {model.doubleConstant(lo), model.doubleConstant(hi)});
  }
  std::uint32_t interval(std::int64_t lo, std::int64_t hi) {
    return node(op::kInterval, {model.intConstant(lo), model.intConstant(hi)});
  }
  std::uint32_t optionalInterval(std::int64_t lo, std::int64_t hi) {
    return node(op::kOptionalInterval, {model.intConstant(lo), model.intConstant(hi)});
  }
  std::uint32_t list(std::int64_t domainSize) { return node(op::kList, {model.intConstant(domainSize)}); }
  std::uint32_t set(std::int64_t domainSize) { return node(op::kSet, {model.intConstant(domainSize)}); }

  // A new decision of `type` (Bool, Int or Double) made an objective.
  std::uint32_t objective(ExprType type, ObjectiveDirection direction) {
    std::uint32_t e;
    if (type == ExprType::Bool) {
      e = boolDecision();
    } else if (type == ExprType::Int) {
      e = intDecision(-1000, 1000);
    } else {
      e = floatDecision(-1000.0, 1000.0);
    }
    model.addObjective(e, direction);
    return e;
  }

  BModel model;
};

}  // namespace vorlan
