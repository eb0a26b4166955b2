// Shared support of the model tests: a builder of small models (constants,
// decisions with constant bounds, lambdas, external functions) that also
// types or closes them, the message of a BuilderError, and the loops that
// check tables of expected types, error messages and printed forms.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "model/BFunctionData.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"

namespace vorlan {

// The message of the BuilderError `f` raises, or "(no BuilderError)".
inline std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const BuilderError& error) {
    return error.what();
  }
  return "(no BuilderError)";
}

// `text` with every "%" replaced by the index `expr` and every "@" by the
// index `lambda`: expected messages that name unnamed expressions.
inline std::string withIndices(std::string text, std::uint32_t expr, std::uint32_t lambda = kNoExpression) {
  for (std::size_t at; (at = text.find_first_of("%@")) != std::string::npos;) {
    text.replace(at, 1, std::to_string(text[at] == '%' ? expr : lambda));
  }
  return text;
}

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

// Builds the expressions of one model; every method returns the index of
// the expression it creates. Operands are created before the expression
// that uses them, except in lambda().
class ModelBuilder {
public:
  using Arguments = std::vector<std::uint32_t>;

  std::uint32_t node(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    return node(code, std::vector<std::uint32_t>(operands));
  }
  std::uint32_t node(std::uint8_t code, const std::vector<std::uint32_t>& operands) {
    const std::uint32_t e = model.createExpression(code);
    for (std::uint32_t x : operands) model.addOperand(e, x);
    return e;
  }
  // Names `e` and returns it.
  std::uint32_t named(std::uint32_t e, const std::string& name) {
    model.setName(e, name);
    return e;
  }
  // A fresh integer constant that prints as `name`.
  std::uint32_t named(const std::string& name) { return named(model.newIntConstant(2), name); }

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
  std::uint32_t intDecision(std::int64_t lo = 0, std::int64_t hi = 10) {
    return node(op::kInt, {integer(lo), integer(hi)});
  }
  std::uint32_t floatDecision(double lo = 0.0, double hi = 1.0) { return node(op::kFloat, {real(lo), real(hi)}); }
  std::uint32_t intervalDecision(std::int64_t lo = 0, std::int64_t hi = 10) {
    return node(op::kInterval, {integer(lo), integer(hi)});
  }
  std::uint32_t optionalInterval(std::int64_t lo, std::int64_t hi) {
    return node(op::kOptionalInterval, {integer(lo), integer(hi)});
  }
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
    lastLambda_ = f;
    return f;
  }
  // The one-argument lambda x -> body(x).
  std::uint32_t lambda(const std::function<std::uint32_t(std::uint32_t)>& body) {
    return lambda(1, [&body](const Arguments& args) { return body(args[0]); });
  }
  // The lambda the last call of lambda() returned; kNoExpression before.
  std::uint32_t lastLambda() const { return lastLambda_; }

  // The type inference gives `e`, after the function analysis of the model.
  ExprType typeOf(std::uint32_t e) {
    model.analyseFunctions();
    BModelPropagator propagator(model);
    propagator.inferType(e);
    return propagator.typeOf(e);
  }
  // The message of the error typing `e` raises.
  std::string typeError(std::uint32_t e) {
    return messageOf([&] { typeOf(e); });
  }

  // Adds a fresh integer decision as a minimised objective and closes.
  void close() {
    model.addObjective(intDecision(), ObjectiveDirection::Minimize);
    model.close();
  }
  // The message of the error close() raises.
  std::string closeError() {
    return messageOf([&] { close(); });
  }

  BModel model;

private:
  std::uint32_t lastLambda_ = kNoExpression;
};

// Builds a case's expression in a fresh model, after the Fixture (when
// there is one) built the operands the cases of a table share.
template <class... Fixture>
using CaseBuild = std::function<std::uint32_t(ModelBuilder&, const Fixture&...)>;

// A row of a table of expected types.
template <class... Fixture>
struct TypeCase {
  const char* label;
  CaseBuild<Fixture...> build;
  ExprType type;
};

// A row of a table of expected error messages.
template <class... Fixture>
struct ErrorCase {
  const char* label;
  CaseBuild<Fixture...> build;
  std::string message;  // "%": the expression's index, "@": the builder's last lambda's
};

// A row of a table of printed forms.
struct PrintCase {
  CaseBuild<> build;
  const char* text;
};

// Checks that each case's expression types as the case says.
template <class... Fixture>
void expectTypes(const std::vector<TypeCase<Fixture...>>& cases) {
  for (const TypeCase<Fixture...>& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder m;
    EXPECT_EQ(m.typeOf(c.build(m, Fixture(m)...)), c.type);
  }
}

namespace detail {

// Checks that `raise`(builder, expression) returns each case's message.
template <class... Fixture, class Raise>
void expectErrors(const std::vector<ErrorCase<Fixture...>>& cases, const char* name, Raise raise) {
  for (const ErrorCase<Fixture...>& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder m;
    const std::uint32_t e = c.build(m, Fixture(m)...);
    if (name != nullptr) m.named(e, name);
    EXPECT_EQ(raise(m, e), withIndices(c.message, e, m.lastLambda()));
  }
}

}  // namespace detail

// Checks that typing each case's expression raises the case's message;
// names the expression `name` first when one is given.
template <class... Fixture>
void expectTypeErrors(const std::vector<ErrorCase<Fixture...>>& cases, const char* name = nullptr) {
  detail::expectErrors(cases, name, [](ModelBuilder& m, std::uint32_t e) { return m.typeError(e); });
}

// Checks that closing the model of each case raises the case's message;
// names the case's expression `name` first when one is given.
template <class... Fixture>
void expectCloseErrors(const std::vector<ErrorCase<Fixture...>>& cases, const char* name = nullptr) {
  detail::expectErrors(cases, name, [](ModelBuilder& m, std::uint32_t) { return m.closeError(); });
}

// Checks that each case's expression prints as the case says within a
// budget of `budget`.
inline void expectPrints(const std::vector<PrintCase>& cases, std::int32_t budget) {
  for (const PrintCase& c : cases) {
    ModelBuilder m;
    EXPECT_EQ(m.model.expressionToString(c.build(m), budget), c.text);
  }
}

// Checks that each operator is registered under its name.
inline void expectOperatorsByName(const std::vector<std::pair<const char*, std::uint8_t>>& operators) {
  for (const auto& [name, code] : operators) {
    SCOPED_TRACE(name);
    const Operator* byName = operatorByName(name);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, &operatorDescriptor(code));
  }
}

}  // namespace vorlan
