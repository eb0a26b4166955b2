/*
 * Checks which operands scalar and piecewise accept, the type they give and the message for those
 * they refuse, without evaluating anything. The two differ in what they need to know early: scalar
 * needs the lengths of its arrays, so decisions may be elements, while piecewise also needs the
 * values, so its arrays must hold constants. The small builders below make the array kinds that
 * matter here, and the tables combine them with constant arrays. Refused rows are mostly valid in
 * other respects, so that the expected message has a single cause.
 */
#include "model/operators/ArrayArithmeticOperators.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "model/ModelTestSupport.h"

namespace vorlan {
namespace array_arithmetic_operators_test {

using M = ModelBuilder;

// An array expression listing the given integer constants.
std::uint32_t constants(M& m, std::initializer_list<std::int64_t> values) {
  // This gives an array expression with one constant operand per value, unlike intArray, which
  // makes a constant array. Both kinds have to be accepted where constants are required.
  const std::uint32_t a = m.node(op::kArray, {});
  for (std::int64_t v : values) m.model.addOperand(a, m.integer(v));
  return a;
}

// stepArray over breakpoints (2, 5) and values (7, 9): 7, 7, 9, 9, 9.
std::uint32_t fiveSteps(M& m) { return m.node(op::kStepArray, {m.intArray({2, 5}), m.intArray({7, 9})}); }

// A step array of `length` elements, all 3.
std::uint32_t longSteps(M& m, std::int64_t length) {
  // A single breakpoint sets the length, so even a huge array takes just two stored numbers.
  return m.node(op::kStepArray, {m.intArray({length}), m.intArray({3})});
}

// This length does not fit in 32 bits, and an array of that many elements could not reasonably be
// written out. Lengths therefore have to be read from the last breakpoint and compared as 64-bit
// values.
constexpr std::int64_t kTwoTo40 = std::int64_t{1} << 40;

TEST(ArrayArithmeticOperatorsTest, AcceptedOperandsAndResultTypes) {
  const std::vector<TypeCase<>> cases = {
      {"scalar of two int constArrays",
       [](M& m) { return m.node(op::kScalar, {m.intArray({1, 2, 3}), m.intArray({4, 5, 6})}); }, ExprType::Int},
      {"scalar with a double constArray",
       [](M& m) { return m.node(op::kScalar, {m.intArray({1, 2, 3}), m.doubleArray({4, 5, 6})}); }, ExprType::Double},
      {"scalar of a constArray and an array of decisions",
       [](M& m) {
         // Decisions have no value yet, but the array has a known number of elements, and that is
         // all scalar asks for. The same kind of array is refused by piecewise in the next test.
         const std::uint32_t decisions = m.node(op::kArray, {m.intDecision(), m.intDecision(), m.intDecision()});
         return m.node(op::kScalar, {m.intArray({1, 2, 3}), decisions});
       },
       ExprType::Int},
      {"scalar of a step array counts up to its last breakpoint",
       [](M& m) { return m.node(op::kScalar, {fiveSteps(m), m.intArray({1, 2, 3, 4, 5})}); }, ExprType::Int},
      {"scalar of a step array whose breakpoints are a step array",
       [](M& m) {
         // The inner step array holds 3, 4, so the outer one holds 4 elements.
         const std::uint32_t inner = m.node(op::kStepArray, {m.intArray({1, 2}), m.intArray({3, 4})});
         // Breakpoints need not be a constant array, as long as the last one can be worked out.
         // The outer values are 0.5, 0.5, 0.5, 1.5, and being doubles they make the scalar product
         // Double although its other operand holds integers.
         const std::uint32_t outer = m.node(op::kStepArray, {inner, m.doubleArray({0.5, 1.5})});
         return m.node(op::kScalar, {outer, constants(m, {1, 2, 3, 4})});
       },
       ExprType::Double},
      {"scalar of two step arrays of 2^40 elements",
       [](M& m) { return m.node(op::kScalar, {longSteps(m, kTwoTo40), longSteps(m, kTwoTo40)}); }, ExprType::Int},
      {"piecewise over constArrays",
       [](M& m) { return m.node(op::kPiecewise, {m.intArray({0, 10}), m.intArray({0, 100}), m.real(2.5)}); },
       ExprType::Double},
      {"piecewise with a repeated breakpoint",
       [](M& m) {
         // Ascending order allows equal neighbours such as 1, 1. The result is Double even though
         // breakpoints, values and point are all integers, since interpolation can fall between
         // two integers.
         return m.node(op::kPiecewise, {constants(m, {0, 1, 1, 2}), constants(m, {0, 10, 20, 30}), m.intDecision()});
       },
       ExprType::Double},
      {"piecewise over constants mixing integers and doubles",
       [](M& m) {
         // Integers and doubles may be mixed in one array; 0, 1.5, 2 is in order once they are
         // compared as doubles. The point may be a decision, because only the two arrays have to
         // be constant.
         const std::uint32_t breakpoints = m.node(op::kArray, {m.integer(0), m.real(1.5), m.integer(2)});
         return m.node(op::kPiecewise, {breakpoints, m.doubleArray({0, 1, 4}), m.floatDecision()});
       },
       ExprType::Double},
  };
  expectTypes(cases);
}

TEST(ArrayArithmeticOperatorsTest, RefusedOperandsAreReported) {
  const std::vector<ErrorCase<>> cases = {
      {"scalar of an array built by a lambda",
       [](M& m) {
         // The mapped array would have 3 elements like the other operand, so the refusal is due to
         // how it is built and not to a difference in length.
         const std::uint32_t mapped = m.node(op::kArray, {m.range(0, 3), m.lambda([](auto x) { return x; })});
         return m.node(op::kScalar, {m.intArray({1, 2, 3}), mapped});
       },
       "Operands of expression e must be static arrays."},
      {"scalar of a step array of bool values",
       [](M& m) {
         // The values 0 and 1 make this a step array of booleans. Its last breakpoint is 3, equal
         // to the length of the other operand, so the lengths play no part in the error.
         const std::uint32_t bools = m.node(op::kStepArray, {m.intArray({2, 3}), m.intArray({0, 1})});
         return m.node(op::kScalar, {bools, m.intArray({1, 2, 3})});
       },
       "Operands of expression e must be static arrays."},
      {"scalar of lengths 3 and 4",
       [](M& m) { return m.node(op::kScalar, {m.intArray({1, 2, 3}), m.intArray({1, 2, 3, 4})}); },
       "Operands of expression e must be two arrays with the same number of elements."},
      {"scalar of a 5-element step array and 4 constants",
       [](M& m) { return m.node(op::kScalar, {constants(m, {1, 2, 3, 4}), fiveSteps(m)}); },
       "Operands of expression e must be two arrays with the same number of elements."},
      {"scalar of step arrays of 2^40 and 2^40 + 1 elements",
       [](M& m) { return m.node(op::kScalar, {longSteps(m, kTwoTo40), longSteps(m, kTwoTo40 + 1)}); },
       "Operands of expression e must be two arrays with the same number of elements."},
      {"scalar of an array and an integer", [](M& m) { return m.node(op::kScalar, {m.intArray({1}), m.integer(5)}); },
       "Operand 1 of e must be one-dimensional bool array or one-dimensional int array. Type provided: integer."},
      {"piecewise over decisions",
       [](M& m) {
         // Both arrays have two elements, which leaves the decisions as the one reason to refuse.
         const std::uint32_t decisions = m.node(op::kArray, {m.intDecision(), m.intDecision()});
         return m.node(op::kPiecewise, {decisions, m.intArray({0, 1}), m.real(0.5)});
       },
       "Operands 0 and 1 of e must be constArrays or one-dimensional arrays filled only with constants."},
      {"piecewise over a step array",
       [](M& m) { return m.node(op::kPiecewise, {m.intArray({1, 2, 3, 4, 5}), fiveSteps(m), m.real(0.5)}); },
       "Operands 0 and 1 of e must be constArrays or one-dimensional arrays filled only with constants."},
      {"piecewise of lengths 3 and 2",
       [](M& m) { return m.node(op::kPiecewise, {m.intArray({0, 1, 2}), m.intArray({0, 1}), m.real(0.5)}); },
       "Operands 0 and 1 of e must be two arrays of same length."},
      {"piecewise with one breakpoint",
       [](M& m) { return m.node(op::kPiecewise, {m.intArray({0}), m.doubleArray({0.5}), m.real(0.5)}); },
       "Operand 0 of e must contain at least two values."},
      {"piecewise with unsorted breakpoints",
       [](M& m) { return m.node(op::kPiecewise, {m.intArray({0, 2, 1}), m.intArray({0, 1, 2}), m.real(0.5)}); },
       "Operand 0 of e must be an array sorted in ascending order."},
      {"piecewise with breakpoints 2.5 then 2, compared as doubles",
       [](M& m) {
         // Cut down to integers, these breakpoints would read 2, 2 and pass as a repeated value.
         // Only a comparison as doubles sees that 2 comes after 2.5.
         const std::uint32_t breakpoints = m.node(op::kArray, {m.real(2.5), m.integer(2)});
         return m.node(op::kPiecewise, {breakpoints, m.intArray({0, 1}), m.real(0.5)});
       },
       "Operand 0 of e must be an array sorted in ascending order."},
      {"piecewise with a NaN breakpoint",
       [](M& m) {
         // Comparisons such as < and <= are false when a side is NaN. The order check must
         // therefore require each breakpoint to be <= the next; looking only for a next one that
         // is smaller would let NaN through.
         const double nan = std::numeric_limits<double>::quiet_NaN();
         return m.node(op::kPiecewise, {m.doubleArray({0, nan}), m.intArray({0, 1}), m.real(0.5)});
       },
       "Operand 0 of e must be an array sorted in ascending order."},
      {"piecewise with two operands",
       [](M& m) { return m.node(op::kPiecewise, {m.intArray({0, 1}), m.intArray({0, 1})}); },
       "Exactly 3 operands are expected for e but 2 provided."},
  };
  // The name given here is the one the expected messages use for the expression, so the two must
  // change together.
  expectTypeErrors(cases, "e");
}

TEST(ArrayArithmeticOperatorsTest, OperatorsAreFoundByNameAndCode) {
  // Ties each name to its code, so a changed name or a swapped code shows up here and not only
  // through expressions built by code, as in the tests above.
  expectOperatorsByName({{"scalar", op::kScalar}, {"piecewise", op::kPiecewise}});
}

}  // namespace
}  // namespace vorlan
