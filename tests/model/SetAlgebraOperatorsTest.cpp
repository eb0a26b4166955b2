/*
 * Builds small expressions from the set algebra operators union, intersection, distinct and sort,
 * and checks the type, dimension count or error message each one gets. The type and error tables
 * have the same shape: a label, a function that adds one expression to the builder and returns its
 * node id, and the expected outcome. Those functions take their operands from a Fixture, and the
 * tables go to expectTypes and expectTypeErrors. The dimension check drives the BModelPropagator
 * itself, in the order analyseFunctions, inferType, dimensions.
 */
#include "model/operators/SetAlgebraOperators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "model/BModelPropagator.h"
#include "model/ModelTestSupport.h"

namespace vorlan {
namespace set_algebra_operators_test {

using M = ModelBuilder;

// The operands every case draws from; built before the case's expression.
struct Fixture {
  // Members are initialised in declaration order, which matches the order written here, so the
  // operand nodes are created from list to doubleArray. The bool array goes through the same
  // intArray call as the int array: its values 1, 0, 1 are what make it a BoolArray in the sort
  // cases, while 3, -1, 2 gives an IntArray.
  explicit Fixture(M& m)
      : list(m.list(5)),
        set(m.set(5)),
        interval(m.intervalDecision(0, 9)),
        boolArray(m.intArray({1, 0, 1})),
        intArray(m.intArray({3, -1, 2})),
        doubleArray(m.doubleArray({0.5, -2.5})) {}

  // Node ids, not values; they mean something only to the builder that was passed in.
  std::uint32_t list, set, interval, boolArray, intArray, doubleArray;
};

// Writes -x as the difference 0 - x, so x = 3 gives -3.
std::uint32_t negate(M& m, std::uint32_t x) { return m.node(op::kSub, {m.integer(0), x}); }
// The real factor makes the result a double even for an integer x. Sort accepts such a key,
// distinct rejects it.
std::uint32_t scale(M& m, std::uint32_t x) { return m.node(op::kProd, {m.real(1.5), x}); }
// The interval from x to x + 1, a key type that sort must refuse. The node x is used twice, as the
// lower bound and inside the sum.
std::uint32_t unitRange(M& m, std::uint32_t x) { return m.node(op::kRange, {x, m.node(op::kSum, {x, m.integer(1)})}); }

TEST(SetAlgebraOperatorsTest, ResultTypes) {
  // In the sort rows the element type of the operand decides the result: a bool, int or double
  // array keeps its type, and a list or a set becomes an int array. The key has no influence on
  // it. A union may be empty; an intersection may not, as OperandErrors shows.
  const std::vector<TypeCase<Fixture>> cases = {
      {"union()", [](M& m, const Fixture&) { return m.node(op::kUnion, {}); }, ExprType::UnorderedCollection},
      {"union of collections and arrays",
       [](M& m, const Fixture& f) { return m.node(op::kUnion, {f.list, f.set, f.intArray, f.boolArray}); },
       ExprType::UnorderedCollection},
      {"intersection of one interval",
       [](M& m, const Fixture& f) { return m.node(op::kIntersection, {f.interval}); }, ExprType::Interval},
      {"intersection of intervals",
       [](M& m, const Fixture& f) {
         // Three operands are accepted because all are intervals; three collections are an error
         // in OperandErrors. The same interval node may also appear twice.
         const std::uint32_t r = m.node(op::kRange, {m.integer(2), m.integer(4)});
         return m.node(op::kIntersection, {f.interval, r, f.interval});
       },
       ExprType::Interval},
      {"intersection of a list and an int array",
       [](M& m, const Fixture& f) { return m.node(op::kIntersection, {f.list, f.intArray}); },
       ExprType::UnorderedCollection},
      {"distinct of an int array",
       [](M& m, const Fixture& f) { return m.node(op::kDistinct, {f.intArray}); },
       ExprType::UnorderedCollection},
      {"distinct of an interval by x % 3",
       [](M& m, const Fixture& f) {
         // The integer key is what makes an interval a valid operand: distinct of the same
         // interval without a key is an error below.
         const std::uint32_t l = m.lambda([&m](std::uint32_t x) { return m.node(op::kMod, {x, m.integer(3)}); });
         return m.node(op::kDistinct, {f.interval, l});
       },
       ExprType::UnorderedCollection},
      {"distinct of a double array by x > 0",
       [](M& m, const Fixture& f) {
         // A boolean key, the other type distinct accepts. The double array needs it, since it is
         // not among the operand types that the keyless form lists in its error message.
         const std::uint32_t l = m.lambda([&m](std::uint32_t x) { return m.node(op::kGt, {x, m.integer(0)}); });
         return m.node(op::kDistinct, {f.doubleArray, l});
       },
       ExprType::UnorderedCollection},
      {"sort of a bool array", [](M& m, const Fixture& f) { return m.node(op::kSort, {f.boolArray}); },
       ExprType::BoolArray},
      {"sort of an int array", [](M& m, const Fixture& f) { return m.node(op::kSort, {f.intArray}); },
       ExprType::IntArray},
      {"sort of a double array", [](M& m, const Fixture& f) { return m.node(op::kSort, {f.doubleArray}); },
       ExprType::DoubleArray},
      {"sort of a list", [](M& m, const Fixture& f) { return m.node(op::kSort, {f.list}); },
       ExprType::IntArray},
      {"sort of a set", [](M& m, const Fixture& f) { return m.node(op::kSort, {f.set}); },
       ExprType::IntArray},
      {"sort of a bool array by a double key",
       [](M& m, const Fixture& f) {
         // The key is a double, yet the result stays a BoolArray: the key only orders the elements
         // and is not what the result holds.
         return m.node(op::kSort, {f.boolArray, m.lambda([&m](std::uint32_t x) { return scale(m, x); })});
       },
       ExprType::BoolArray},
      {"sort of an int array by -x",
       [](M& m, const Fixture& f) {
         return m.node(op::kSort, {f.intArray, m.lambda([&m](std::uint32_t x) { return negate(m, x); })});
       },
       ExprType::IntArray},
      {"sort of a double array by 1.5 x",
       [](M& m, const Fixture& f) {
         return m.node(op::kSort, {f.doubleArray, m.lambda([&m](std::uint32_t x) { return scale(m, x); })});
       },
       ExprType::DoubleArray},
      {"sort of a list by -x",
       [](M& m, const Fixture& f) {
         return m.node(op::kSort, {f.list, m.lambda([&m](std::uint32_t x) { return negate(m, x); })});
       },
       ExprType::IntArray},
      {"sort of a set by a boolean key",
       [](M& m, const Fixture& f) {
         // True for the element 2 only; a boolean is a valid sort key, next to integer and double.
         const std::uint32_t l = m.lambda([&m](std::uint32_t x) { return m.node(op::kEq, {x, m.integer(2)}); });
         return m.node(op::kSort, {f.set, l});
       },
       ExprType::IntArray},
  };
  expectTypes(cases);
}

// A sorted result is an array and has one dimension, with or without a key and whatever the
// operand was. The union is an unordered collection and reports 0, so the value 1 does come from
// the sort.
TEST(SetAlgebraOperatorsTest, SortHasOneDimension) {
  M m;
  const Fixture f(m);
  const std::uint32_t sorted = m.node(op::kSort, {f.list});
  const std::uint32_t key = m.lambda([&m](std::uint32_t x) { return scale(m, x); });
  const std::uint32_t byKey = m.node(op::kSort, {f.doubleArray, key});
  const std::uint32_t united = m.node(op::kUnion, {f.list});
  // Comes after the last node is added, so that the key lambda of byKey is among the functions
  // analysed.
  m.model.analyseFunctions();
  BModelPropagator p(m.model);
  // Types are inferred for all three expressions before any dimension is read.
  for (std::uint32_t e : {sorted, byKey, united}) p.inferType(e);
  EXPECT_EQ(p.dimensions(sorted), 1u);
  EXPECT_EQ(p.dimensions(byKey), 1u);
  EXPECT_EQ(p.dimensions(united), 0u);
}

TEST(SetAlgebraOperatorsTest, OperandErrors) {
  // Operand positions in the messages count from 0, so the double array in the first case is
  // operand 1, and so is the key function of a sort. For an intersection the first operand sets
  // the expectation: after an interval, operand 1 must be an interval too.
  const std::vector<ErrorCase<Fixture>> cases = {
      {"union of a list and a double array",
       [](M& m, const Fixture& f) { return m.node(op::kUnion, {f.list, f.doubleArray}); },
       "Operand 1 of union#% must be collection, one-dimensional bool array or one-dimensional int array. "
       "Type provided: one-dimensional double array."},
      {"intersection()",
       [](M& m, const Fixture&) { return m.node(op::kIntersection, {}); },
       "Number of operands is too small for intersection#%: at least 1 operands are expected but 0 provided."},
      {"intersection of three collections",
       [](M& m, const Fixture& f) { return m.node(op::kIntersection, {f.list, f.set, f.list}); },
       "Exactly 2 operands are expected for intersection#% but 3 provided."},
      {"intersection of an interval and a list",
       [](M& m, const Fixture& f) { return m.node(op::kIntersection, {f.interval, f.list}); },
       "Operand 1 of intersection#% must be interval. Type provided: ordered collection."},
      {"distinct of an interval",
       [](M& m, const Fixture& f) { return m.node(op::kDistinct, {f.interval}); },
       "Operand 0 of distinct#% must be collection, one-dimensional bool array or one-dimensional int array. "
       "Type provided: interval."},
      {"distinct of a list by a double key",
       [](M& m, const Fixture& f) {
         // The list is a valid operand; only the double returned by the key breaks the rule that
         // distinct keys are boolean or integer.
         const std::uint32_t l = m.lambda([&m](std::uint32_t x) { return scale(m, x); });
         return m.node(op::kDistinct, {f.list, l});
       },
       "The function lambdaFunction#@ must return a value of type boolean or integer. Type provided: double."},
      {"sort of a list by an interval key",
       [](M& m, const Fixture& f) {
         const std::uint32_t l = m.lambda([&m](std::uint32_t x) { return unitRange(m, x); });
         return m.node(op::kSort, {f.list, l});
       },
       "The function lambdaFunction#@ must return a value of type boolean, integer or double. "
       "Type provided: interval."},
      {"sort by a two-argument lambda",
       [](M& m, const Fixture& f) {
         // The parameters arrive together, as xy[0] and xy[1]. Their sum would be a valid key
         // value, so the number of arguments is the one thing wrong here.
         const std::uint32_t l = m.lambda(2, [&m](const auto& xy) { return m.node(op::kSum, {xy[0], xy[1]}); });
         return m.node(op::kSort, {f.intArray, l});
       },
       "Operand 1 of sort#% must be a function with exactly 1 argument but 2 provided."},
      {"sort of an interval",
       [](M& m, const Fixture& f) { return m.node(op::kSort, {f.interval}); },
       "Operand 0 of sort#% must be one-dimensional bool array. Type provided: interval."},
  };
  expectTypeErrors(cases);
}

}  // namespace
}  // namespace vorlan
