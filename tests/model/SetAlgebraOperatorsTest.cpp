#include "model/operators/SetAlgebraOperators.h"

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
      : list(make(m, op::kList, {m.intConstant(5)})),
        set(make(m, op::kSet, {m.intConstant(5)})),
        interval(make(m, op::kInterval, {m.intConstant(0), m.intConstant(9)})) {
    const std::int64_t bits[] = {1, 0, 1};
    const std::int64_t ints[] = {3, -1, 2};
    const double doubles[] = {0.5, -2.5};
    boolArray = m.createIntConstArray(bits, 3);
    intArray = m.createIntConstArray(ints, 3);
    doubleArray = m.createDoubleConstArray(doubles, 2);
  }

  std::uint32_t list, set, interval, boolArray = 0, intArray = 0, doubleArray = 0;
};

// The lambda x -> body(x).
std::uint32_t lambda(BModel& m, const std::function<std::uint32_t(std::uint32_t)>& body) {
  const std::uint32_t x = m.createExpression(op::kArgument);
  return make(m, op::kLambdaFunction, {x, body(x)});
}

std::uint32_t negate(BModel& m, std::uint32_t x) { return make(m, op::kSub, {m.intConstant(0), x}); }
std::uint32_t scale(BModel& m, std::uint32_t x) { return make(m, op::kProd, {m.doubleConstant(1.5), x}); }
std::uint32_t unitRange(BModel& m, std::uint32_t x) {
  return make(m, op::kRange, {x, make(m, op::kSum, {x, m.intConstant(1)})});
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

// Replaces "%" by the expression's index and "@" by the lambda's.
std::string expand(std::string text, std::uint32_t expr, std::uint32_t lambdaExpr) {
  for (std::size_t at; (at = text.find_first_of("%@")) != std::string::npos;) {
    text.replace(at, 1, std::to_string(text[at] == '%' ? expr : lambdaExpr));
  }
  return text;
}

struct TypeCase {
  const char* label;
  std::function<std::uint32_t(BModel&, const Fixture&)> build;
  ExprType expected;
};

TEST(SetAlgebraOperatorsTest, ResultTypes) {
  const TypeCase cases[] = {
      {"union()", [](BModel& m, const Fixture&) { return make(m, op::kUnion, {}); }, ExprType::UnorderedCollection},
      {"union of collections and arrays",
       [](BModel& m, const Fixture& f) { return make(m, op::kUnion, {f.list, f.set, f.intArray, f.boolArray}); },
       ExprType::UnorderedCollection},
      {"intersection of one interval",
       [](BModel& m, const Fixture& f) { return make(m, op::kIntersection, {f.interval}); }, ExprType::Interval},
      {"intersection of intervals",
       [](BModel& m, const Fixture& f) {
         const std::uint32_t r = make(m, op::kRange, {m.intConstant(2), m.intConstant(4)});
         return make(m, op::kIntersection, {f.interval, r, f.interval});
       },
       ExprType::Interval},
      {"intersection of a list and an int array",
       [](BModel& m, const Fixture& f) { return make(m, op::kIntersection, {f.list, f.intArray}); },
       ExprType::UnorderedCollection},
      {"distinct of an int array",
       [](BModel& m, const Fixture& f) { return make(m, op::kDistinct, {f.intArray}); },
       ExprType::UnorderedCollection},
      {"distinct of an interval by x % 3",
       [](BModel& m, const Fixture& f) {
         const std::uint32_t l = lambda(m, [&m](std::uint32_t x) { return make(m, op::kMod, {x, m.intConstant(3)}); });
         return make(m, op::kDistinct, {f.interval, l});
       },
       ExprType::UnorderedCollection},
      {"distinct of a double array by x > 0",
       [](BModel& m, const Fixture& f) {
         const std::uint32_t l = lambda(m, [&m](std::uint32_t x) { return make(m, op::kGt, {x, m.intConstant(0)}); });
         return make(m, op::kDistinct, {f.doubleArray, l});
       },
       ExprType::UnorderedCollection},
      {"sort of a bool array", [](BModel& m, const Fixture& f) { return make(m, op::kSort, {f.boolArray}); },
       ExprType::BoolArray},
      {"sort of an int array", [](BModel& m, const Fixture& f) { return make(m, op::kSort, {f.intArray}); },
       ExprType::IntArray},
      {"sort of a double array", [](BModel& m, const Fixture& f) { return make(m, op::kSort, {f.doubleArray}); },
       ExprType::DoubleArray},
      {"sort of a list", [](BModel& m, const Fixture& f) { return make(m, op::kSort, {f.list}); },
       ExprType::IntArray},
      {"sort of a set", [](BModel& m, const Fixture& f) { return make(m, op::kSort, {f.set}); },
       ExprType::IntArray},
      {"sort of a bool array by a double key",
       [](BModel& m, const Fixture& f) {
         return make(m, op::kSort, {f.boolArray, lambda(m, [&m](std::uint32_t x) { return scale(m, x); })});
       },
       ExprType::BoolArray},
      {"sort of an int array by -x",
       [](BModel& m, const Fixture& f) {
         return make(m, op::kSort, {f.intArray, lambda(m, [&m](std::uint32_t x) { return negate(m, x); })});
       },
       ExprType::IntArray},
      {"sort of a double array by 1.5 x",
       [](BModel& m, const Fixture& f) {
         return make(m, op::kSort, {f.doubleArray, lambda(m, [&m](std::uint32_t x) { return scale(m, x); })});
       },
       ExprType::DoubleArray},
      {"sort of a list by -x",
       [](BModel& m, const Fixture& f) {
         return make(m, op::kSort, {f.list, lambda(m, [&m](std::uint32_t x) { return negate(m, x); })});
       },
       ExprType::IntArray},
      {"sort of a set by a boolean key",
       [](BModel& m, const Fixture& f) {
         const std::uint32_t l = lambda(m, [&m](std::uint32_t x) { return make(m, op::kEq, {x, m.intConstant(2)}); });
         return make(m, op::kSort, {f.set, l});
       },
       ExprType::IntArray},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.label);
    BModel m;
    const Fixture f(m);
    const std::uint32_t e = c.build(m, f);
    EXPECT_EQ(inferredType(m, e), c.expected);
  }
}

TEST(SetAlgebraOperatorsTest, SortHasOneDimension) {
  BModel m;
  const Fixture f(m);
  const std::uint32_t sorted = make(m, op::kSort, {f.list});
  const std::uint32_t key = lambda(m, [&m](std::uint32_t x) { return scale(m, x); });
  const std::uint32_t byKey = make(m, op::kSort, {f.doubleArray, key});
  const std::uint32_t united = make(m, op::kUnion, {f.list});
  m.analyseFunctions();
  BModelPropagator p(m);
  for (std::uint32_t e : {sorted, byKey, united}) p.inferType(e);
  EXPECT_EQ(p.dimensions(sorted), 1u);
  EXPECT_EQ(p.dimensions(byKey), 1u);
  EXPECT_EQ(p.dimensions(united), 0u);
}

struct ErrorCase {
  // Returns the expression; sets the lambda whose name the message shows.
  std::function<std::uint32_t(BModel&, const Fixture&, std::uint32_t&)> build;
  const char* expected;  // "%": the expression's index, "@": the lambda's
};

TEST(SetAlgebraOperatorsTest, OperandErrors) {
  const ErrorCase cases[] = {
      {[](BModel& m, const Fixture& f, std::uint32_t&) { return make(m, op::kUnion, {f.list, f.doubleArray}); },
       "Operand 1 of union#% must be collection, one-dimensional bool array or one-dimensional int array. "
       "Type provided: one-dimensional double array."},
      {[](BModel& m, const Fixture&, std::uint32_t&) { return make(m, op::kIntersection, {}); },
       "Number of operands is too small for intersection#%: at least 1 operands are expected but 0 provided."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) { return make(m, op::kIntersection, {f.list, f.set, f.list}); },
       "Exactly 2 operands are expected for intersection#% but 3 provided."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) { return make(m, op::kIntersection, {f.interval, f.list}); },
       "Operand 1 of intersection#% must be interval. Type provided: ordered collection."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) { return make(m, op::kDistinct, {f.interval}); },
       "Operand 0 of distinct#% must be collection, one-dimensional bool array or one-dimensional int array. "
       "Type provided: interval."},
      {[](BModel& m, const Fixture& f, std::uint32_t& l) {
         l = lambda(m, [&m](std::uint32_t x) { return scale(m, x); });
         return make(m, op::kDistinct, {f.list, l});
       },
       "The function lambdaFunction#@ must return a value of type boolean or integer. Type provided: double."},
      {[](BModel& m, const Fixture& f, std::uint32_t& l) {
         l = lambda(m, [&m](std::uint32_t x) { return unitRange(m, x); });
         return make(m, op::kSort, {f.list, l});
       },
       "The function lambdaFunction#@ must return a value of type boolean, integer or double. "
       "Type provided: interval."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) {
         const std::uint32_t x = m.createExpression(op::kArgument);
         const std::uint32_t y = m.createExpression(op::kArgument);
         const std::uint32_t l = make(m, op::kLambdaFunction, {x, y, make(m, op::kSum, {x, y})});
         return make(m, op::kSort, {f.intArray, l});
       },
       "Operand 1 of sort#% must be a function with exactly 1 argument but 2 provided."},
      {[](BModel& m, const Fixture& f, std::uint32_t&) { return make(m, op::kSort, {f.interval}); },
       "Operand 0 of sort#% must be one-dimensional bool array. Type provided: interval."},
  };
  for (const ErrorCase& c : cases) {
    BModel m;
    const Fixture f(m);
    std::uint32_t l = 0;
    const std::uint32_t e = c.build(m, f, l);
    EXPECT_EQ(inferenceError(m, e), expand(c.expected, e, l));
  }
}

}  // namespace
}  // namespace vorlan
