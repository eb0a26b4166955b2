// Small models for the tests of the evaluator and the solution object:
// builders for constants, decisions, ranges and one-argument lambdas, and a
// solution over the closed model.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

class EvaluationTestModel {
public:
  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    return node(code, std::vector<std::uint32_t>(operands));
  }
  std::uint32_t node(std::uint8_t code, const std::vector<std::uint32_t>& operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t x : operands) model.addOperand(e, x);
    return e;
  }

  // 0 and 1 are boolean constants, other values integer ones.
  std::uint32_t integer(std::int64_t value) { return model.intConstant(value); }
  std::uint32_t real(double value) { return model.doubleConstant(value); }
  std::uint32_t intArray(const std::vector<std::int64_t>& values) {
    return model.createIntConstArray(values.data(), static_cast<std::uint32_t>(values.size()));
  }
  std::uint32_t doubleArray(const std::vector<double>& values) {
    return model.createDoubleConstArray(values.data(), static_cast<std::uint32_t>(values.size()));
  }
  std::uint32_t boolDecision() { return node(op::kBool, {}); }
  std::uint32_t intDecision(std::int64_t lo, std::int64_t hi) { return node(op::kInt, {integer(lo), integer(hi)}); }
  std::uint32_t floatDecision(double lo, double hi) { return node(op::kFloat, {real(lo), real(hi)}); }
  std::uint32_t intervalDecision(std::int64_t lo, std::int64_t hi) {
    return node(op::kInterval, {integer(lo), integer(hi)});
  }
  std::uint32_t list(std::int64_t domainSize) { return node(op::kList, {integer(domainSize)}); }
  std::uint32_t set(std::int64_t domainSize) { return node(op::kSet, {integer(domainSize)}); }
  std::uint32_t range(std::int64_t start, std::int64_t end) { return node(op::kRange, {integer(start), integer(end)}); }

  // A one-argument lambda whose body `body` builds from the argument.
  std::uint32_t lambda(const std::function<std::uint32_t(std::uint32_t)>& body) {
    const std::uint32_t f = model.createExpression(op::kLambdaFunction);
    const std::uint32_t x = model.createExpression(op::kArgument);
    const std::uint32_t b = body(x);
    model.addOperand(f, x);
    model.addOperand(f, b);
    return f;
  }
  // sum(iterable, x => body(x)).
  std::uint32_t sumOver(std::uint32_t iterable, const std::function<std::uint32_t(std::uint32_t)>& body) {
    const std::uint32_t f = lambda(body);
    return node(op::kSum, {iterable, f});
  }

  // Closes (with a fresh integer decision as objective when there is none)
  // and builds the solution.
  BSolution& close() {
    if (model.objectives().empty()) model.addObjective(intDecision(0, 10), ObjectiveDirection::Minimize);
    model.close();
    solution = std::make_unique<BSolution>(model);
    return *solution;
  }

  BSolutionPropagator& evaluator() { return solution->propagator(); }

  BModel model;
  std::unique_ptr<BSolution> solution;
};

}  // namespace vorlan
