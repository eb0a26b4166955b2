#include "model/operators/IntervalOperators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "api/Errors.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace {

std::uint32_t make(BModel& m, std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
  const std::uint32_t e = m.createExpression(code);
  for (std::uint32_t x : operands) m.addOperand(e, x);
  return e;
}

// The operands every case draws from; built before the case's expression.
struct Fixture {
  explicit Fixture(BModel& m)
      : a(make(m, op::kInterval, {m.intConstant(0), m.intConstant(20)})),
        b(make(m, op::kOptionalInterval, {m.intConstant(5), m.intConstant(9)})),
        x(make(m, op::kInt, {m.intConstant(0), m.intConstant(20)})),
        list(make(m, op::kList, {m.intConstant(4)})) {
    const double doubles[] = {0.5, 2.5};
    doubleArray = m.createDoubleConstArray(doubles, 2);
  }

  std::uint32_t a, b, x, list, doubleArray = 0;
};

// The lambda v -> body(v).
std::uint32_t lambda(BModel& m, const std::function<std::uint32_t(std::uint32_t)>& body) {
  const std::uint32_t v = m.createExpression(op::kArgument);
  return make(m, op::kLambdaFunction, {v, body(v)});
}

// v -> [v, v + 2)
std::uint32_t windowLambda(BModel& m) {
  return lambda(m, [&m](std::uint32_t v) {
    return make(m, op::kRange, {v, make(m, op::kSum, {v, m.intConstant(2)})});
  });
}

ExprType inferredType(BModel& m, std::uint32_t e) {
  m.analyseFunctions();
  BModelPropagator p(m);
  p.inferType(e);
  return p.typeOf(e);
}

std::string inferenceError(BModel& m, std::uint32_t e) {
  try {
    inferredType(m, e);
  } catch (const BuilderError& error) {
    return error.what();
  }
  return "no error";
}

TEST(IntervalOperatorsTest, ResultTypes) {
  struct Case {
    const char* label;
    std::function<std::uint32_t(BModel&, const Fixture&)> build;
    ExprType expected;
  };
  const Case cases[] = {
      {"start", [](BModel& m, const Fixture& f) { return make(m, op::kStart, {f.a}); }, ExprType::Int},
      {"end of an optional interval", [](BModel& m, const Fixture& f) { return make(m, op::kEnd, {f.b}); },
       ExprType::Int},
      {"length of a range",
       [](BModel& m, const Fixture& f) {
         return make(m, op::kLength, {make(m, op::kRange, {f.x, m.intConstant(30)})});
       },
       ExprType::Int},
      {"presence", [](BModel& m, const Fixture& f) { return make(m, op::kPresence, {f.b}); }, ExprType::Bool},
      {"hull()", [](BModel& m, const Fixture&) { return make(m, op::kHull, {}); }, ExprType::Interval},
      {"hull of intervals", [](BModel& m, const Fixture& f) { return make(m, op::kHull, {f.a, f.b, f.a}); },
       ExprType::Interval},
      {"hull of an interval array",
       [](BModel& m, const Fixture& f) { return make(m, op::kHull, {make(m, op::kArray, {f.a, f.b})}); },
       ExprType::Interval},
      {"hull over a list", [](BModel& m, const Fixture& f) { return make(m, op::kHull, {f.list, windowLambda(m)}); },
       ExprType::Interval},
      {"hull over an interval", [](BModel& m, const Fixture& f) { return make(m, op::kHull, {f.a, windowLambda(m)}); },
       ExprType::Interval},
      {"hull over a double array",
       [](BModel& m, const Fixture& f) {
         const std::uint32_t l = lambda(m, [&m](std::uint32_t v) {
           const std::uint32_t s = make(m, op::kRound, {v});
           return make(m, op::kRange, {s, make(m, op::kSum, {s, m.intConstant(1)})});
         });
         return make(m, op::kHull, {f.doubleArray, l});
       },
       ExprType::Interval},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BModel m;
    const Fixture f(m);
    const std::uint32_t e = c.build(m, f);
    EXPECT_EQ(inferredType(m, e), c.expected);
  }
}

TEST(IntervalOperatorsTest, OperandErrors) {
  struct Case {
    // Returns the expression; sets the lambda whose name the message shows.
    std::function<std::uint32_t(BModel&, const Fixture&, std::uint32_t&)> build;
    const char* expected;  // "%": the expression's index, "@": the lambda's
  };
  const Case cases[] = {
      {[](BModel& m, const Fixture& f, std::uint32_t&) { return make(m, op::kStart, {f.a, f.b}); },
       "Exactly 1 operands are expected for start#% but 2 provided."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) { return make(m, op::kLength, {f.x}); },
       "Operand 0 of length#% must be interval. Type provided: integer."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) { return make(m, op::kPresence, {f.list}); },
       "Operand 0 of presence#% must be interval. Type provided: ordered collection."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) { return make(m, op::kHull, {f.a, f.x}); },
       "Operand 1 of hull#% must be interval. Type provided: integer."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) {
         const std::uint32_t row0 = make(m, op::kArray, {f.a, f.b});
         const std::uint32_t row1 = make(m, op::kArray, {f.b, f.a});
         const std::uint32_t rows = make(m, op::kArray, {row0, row1});
         return make(m, op::kHull, {make(m, op::kAt, {rows, m.intConstant(1)})});
       },
       "Operand 0 of hull#% must be a fixed size array. Operator provided: at."},
      {[](BModel& m, const Fixture& f, std::uint32_t& l) {
         l = lambda(m, [&m](std::uint32_t v) { return make(m, op::kSum, {v, m.intConstant(1)}); });
         return make(m, op::kHull, {f.list, l});
       },
       "The function lambdaFunction#@ must return a value of type interval. Type provided: integer."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) {
         const std::uint32_t v = m.createExpression(op::kArgument);
         const std::uint32_t w = m.createExpression(op::kArgument);
         const std::uint32_t l = make(m, op::kLambdaFunction, {v, w, make(m, op::kRange, {v, w})});
         return make(m, op::kHull, {f.a, l});
       },
       "Operand 1 of hull#% must be a function with exactly 1 argument but 2 provided."},
  };
  for (const Case& c : cases) {
    BModel m;
    const Fixture f(m);
    std::uint32_t l = 0;
    const std::uint32_t e = c.build(m, f, l);
    std::string expected = c.expected;
    for (std::size_t at; (at = expected.find_first_of("%@")) != std::string::npos;) {
      expected.replace(at, 1, std::to_string(expected[at] == '%' ? e : l));
    }
    EXPECT_EQ(inferenceError(m, e), expected);
  }
}

}  // namespace
}  // namespace vorlan
