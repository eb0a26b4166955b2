/*
 * Checks which type each interval operator gets and which message a wrong operand produces. The
 * cases are functions that receive the model and a Fixture with ready-made operands and return the
 * expression to be judged; shared helpers then go through the tables. The expected results are
 * types and messages, not values, so the bounds of the operands hardly matter.
 */
#include "model/operators/IntervalOperators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/ModelTestSupport.h"

namespace vorlan {
namespace interval_operators_test {

using M = ModelBuilder;

// The operands every case draws from; built before the case's expression.
struct Fixture {
  // The builder is needed only while the operands are created; the fixture keeps their expression
  // numbers and no reference to the model.
  explicit Fixture(M& m)
      : a(m.intervalDecision(0, 20)),
        b(m.optionalInterval(5, 9)),
        x(m.intDecision(0, 20)),
        list(m.list(4)),
        doubleArray(m.doubleArray({0.5, 2.5})) {}

  // Members are initialized in the order declared here, so this is also the order in which the
  // operands enter the model.
  std::uint32_t a, b, x, list, doubleArray;
};

// v -> [v, v + 2)
std::uint32_t windowLambda(M& m) {
  return m.lambda([&m](std::uint32_t v) { return m.node(op::kRange, {v, m.node(op::kSum, {v, m.integer(2)})}); });
}

// An interval as first operand can play two roles. In {a, b, a} it is one of the intervals to
// join, while in {a, lambda} the function behind it turns it into the set of values to iterate
// over.
TEST(IntervalOperatorsTest, ResultTypes) {
  const std::vector<TypeCase<Fixture>> cases = {
      {"start", [](M& m, const Fixture& f) { return m.node(op::kStart, {f.a}); }, ExprType::Int},
      {"end of an optional interval", [](M& m, const Fixture& f) { return m.node(op::kEnd, {f.b}); },
       ExprType::Int},
      {"length of a range",
       [](M& m, const Fixture& f) {
         return m.node(op::kLength, {m.node(op::kRange, {f.x, m.integer(30)})});
       },
       ExprType::Int},
      {"presence", [](M& m, const Fixture& f) { return m.node(op::kPresence, {f.b}); }, ExprType::Bool},
      {"hull()", [](M& m, const Fixture&) { return m.node(op::kHull, {}); }, ExprType::Interval},
      {"hull of intervals", [](M& m, const Fixture& f) { return m.node(op::kHull, {f.a, f.b, f.a}); },
       ExprType::Interval},
      {"hull of an interval array",
       [](M& m, const Fixture& f) { return m.node(op::kHull, {m.node(op::kArray, {f.a, f.b})}); },
       ExprType::Interval},
      {"hull over a list", [](M& m, const Fixture& f) { return m.node(op::kHull, {f.list, windowLambda(m)}); },
       ExprType::Interval},
      {"hull over an interval", [](M& m, const Fixture& f) { return m.node(op::kHull, {f.a, windowLambda(m)}); },
       ExprType::Interval},
      {"hull over a double array",
       [](M& m, const Fixture& f) {
         const std::uint32_t l = m.lambda([&m](std::uint32_t v) {
           // Range does not take double bounds, so the element has to be rounded before it can be
           // one.
           const std::uint32_t s = m.node(op::kRound, {v});
           return m.node(op::kRange, {s, m.node(op::kSum, {s, m.integer(1)})});
         });
         return m.node(op::kHull, {f.doubleArray, l});
       },
       ExprType::Interval},
  };
  expectTypes(cases);
}

// Operands are counted from 0 in the messages, so "Operand 1" is the second one.
TEST(IntervalOperatorsTest, OperandErrors) {
  const std::vector<ErrorCase<Fixture>> cases = {
      {"start of two intervals",
       [](M& m, const Fixture& f) { return m.node(op::kStart, {f.a, f.b}); },
       "Exactly 1 operands are expected for start#% but 2 provided."},
      {"length of an integer",
       [](M& m, const Fixture& f) { return m.node(op::kLength, {f.x}); },
       "Operand 0 of length#% must be interval. Type provided: integer."},
      {"presence of a list",
       [](M& m, const Fixture& f) { return m.node(op::kPresence, {f.list}); },
       "Operand 0 of presence#% must be interval. Type provided: ordered collection."},
      {"hull of an integer",
       [](M& m, const Fixture& f) { return m.node(op::kHull, {f.a, f.x}); },
       "Operand 1 of hull#% must be interval. Type provided: integer."},
      {"hull of a row of an interval matrix",
       [](M& m, const Fixture& f) {
         const std::uint32_t row0 = m.node(op::kArray, {f.a, f.b});
         const std::uint32_t row1 = m.node(op::kArray, {f.b, f.a});
         const std::uint32_t rows = m.node(op::kArray, {row0, row1});
         // The operand is a row picked out of a matrix by at. Hull accepts an array written out
         // with the array operator, as in the table of result types, but not one that another
         // operator delivers.
         return m.node(op::kHull, {m.node(op::kAt, {rows, m.integer(1)})});
       },
       "Operand 0 of hull#% must be a fixed size array. Operator provided: at."},
      {"hull over a list by an integer",
       [](M& m, const Fixture& f) {
         // The lambda is valid in itself, but its sum is an integer where hull needs an interval.
         // The message therefore names the lambda and not the hull.
         const std::uint32_t l = m.lambda([&m](std::uint32_t v) { return m.node(op::kSum, {v, m.integer(1)}); });
         return m.node(op::kHull, {f.list, l});
       },
       "The function lambdaFunction#@ must return a value of type interval. Type provided: integer."},
      {"hull over a two-argument lambda",
       [](M& m, const Fixture& f) {
         // The body does return an interval, so the number of arguments is the only thing wrong:
         // hull passes one value at a time.
         const std::uint32_t l = m.lambda(2, [&m](const auto& vw) { return m.node(op::kRange, {vw[0], vw[1]}); });
         return m.node(op::kHull, {f.a, l});
       },
       "Operand 1 of hull#% must be a function with exactly 1 argument but 2 provided."},
  };
  expectTypeErrors(cases);
}

}  // namespace
}  // namespace vorlan
