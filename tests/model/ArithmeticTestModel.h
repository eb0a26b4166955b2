// Small models for the tests of the arithmetic, math, logical and array
// arithmetic operators: builders for constants, decisions, intervals and
// lambdas, and the type or the error type inference gives an expression.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "api/Errors.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

class ArithmeticTestModel {
public:
  using Build = std::function<std::uint32_t(ArithmeticTestModel&)>;

  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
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
  std::uint32_t intDecision() { return node(op::kInt, {integer(0), integer(10)}); }
  std::uint32_t floatDecision() { return node(op::kFloat, {real(0.0), real(1.0)}); }
  std::uint32_t list(std::int64_t domainSize) { return node(op::kList, {integer(domainSize)}); }
  std::uint32_t range(std::int64_t start, std::int64_t end) { return node(op::kRange, {integer(start), integer(end)}); }

  // A lambda function named "f" with `arguments` arguments; `body` builds
  // its body from the first argument.
  std::uint32_t lambda(const std::function<std::uint32_t(std::uint32_t)>& body, std::uint32_t arguments = 1) {
    const std::uint32_t f = model.createExpression(op::kLambdaFunction);
    std::vector<std::uint32_t> args;
    for (std::uint32_t i = 0; i < arguments; ++i) args.push_back(model.createExpression(op::kArgument));
    const std::uint32_t b = body(args.front());
    for (std::uint32_t a : args) model.addOperand(f, a);
    model.addOperand(f, b);
    model.setName(f, "f");
    return f;
  }

  // A fresh constant that prints as `name`.
  std::uint32_t named(const std::string& name) {
    const std::uint32_t e = model.newIntConstant(2);
    model.setName(e, name);
    return e;
  }

  ExprType typeOf(std::uint32_t e) {
    model.analyseFunctions();
    BModelPropagator propagator(model);
    propagator.inferType(e);
    return propagator.typeOf(e);
  }

  // The message of the error typing `e` raises, with `e` named "e".
  std::string errorOf(std::uint32_t e) {
    model.setName(e, "e");
    try {
      typeOf(e);
    } catch (const BuilderError& error) {
      return error.what();
    }
    return "(no error)";
  }

  BModel model;
};

}  // namespace vorlan
