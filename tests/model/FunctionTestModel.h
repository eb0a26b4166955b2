// Small models for the tests of functions, arrays and the function
// analysis: builders for constants, decisions, lambdas and external
// functions, and closing with the message of the error a close raises.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "api/Errors.h"
#include "model/BFunctionData.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {

// A host function that only knows its return type.
class TestFunctionData final : public BFunctionData {
public:
  explicit TestFunctionData(ExprType returnType) : returnType_(returnType) {}
  ExprType returnType() const override { return returnType_; }
  void validate() override {}
  std::unique_ptr<BExpressionData> clone() const override { return std::make_unique<TestFunctionData>(*this); }

private:
  ExprType returnType_;
};

class FunctionTestModel {
public:
  using Arguments = std::vector<std::uint32_t>;

  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t x : operands) model.addOperand(e, x);
    return e;
  }
  std::uint32_t named(std::uint32_t e, const std::string& name) {
    model.setName(e, name);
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
  std::uint32_t intervalDecision() { return node(op::kInterval, {integer(0), integer(10)}); }
  std::uint32_t list(std::int64_t domainSize) { return node(op::kList, {integer(domainSize)}); }
  std::uint32_t set(std::int64_t domainSize) { return node(op::kSet, {integer(domainSize)}); }
  std::uint32_t range(std::int64_t start, std::int64_t end) { return node(op::kRange, {integer(start), integer(end)}); }
  std::uint32_t argument() { return model.createExpression(op::kArgument); }
  std::uint32_t externalFunction(ExprType returnType) {
    return model.addFunctionExpression(std::make_unique<TestFunctionData>(returnType));
  }

  // A lambda function with `count` fresh arguments; `body` builds its body
  // from them. The lambda is created before its arguments and its body.
  std::uint32_t lambda(std::uint32_t count, const std::function<std::uint32_t(const Arguments&)>& body) {
    const std::uint32_t f = model.createExpression(op::kLambdaFunction);
    Arguments args;
    for (std::uint32_t i = 0; i < count; ++i) args.push_back(argument());
    const std::uint32_t b = body(args);
    for (std::uint32_t a : args) model.addOperand(f, a);
    model.addOperand(f, b);
    return f;
  }

  // Closes with an integer decision as the objective.
  void close() {
    model.addObjective(intDecision(), ObjectiveDirection::Minimize);
    model.close();
  }

  // The message of the error the close raises.
  std::string closeError() {
    try {
      close();
    } catch (const BuilderError& error) {
      return error.what();
    }
    return "(no error)";
  }

  BModel model;
};

}  // namespace vorlan
