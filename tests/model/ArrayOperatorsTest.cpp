/*
 * Checks how array, at and stepArray are typed, measured, validated and folded to constants,
 * without evaluating a solution. Most tests are tables: a case builds an expression in a fresh
 * ModelBuilder, the model is closed, and the outcome is compared with the row. Types are read from
 * the closed model itself, while dimensions, constant values and constant lengths come from a
 * BModelPropagator made over it afterwards. Invalid models are checked through the full text of
 * the error that closing them gives. The last tests cover step arrays too long to expand, the
 * ordering check on elements, deep nesting and printing.
 */
#include "model/operators/ArrayOperators.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/StepFunction.h"
#include "model/BArray.h"
#include "model/BConstantArray.h"
#include "model/BModelPropagator.h"
#include "model/ModelTestSupport.h"
#include "model/Operator.h"

namespace vorlan {
namespace array_operators_test {

using T = ModelBuilder;
using Build = CaseBuild<>;

std::uint32_t matrix(T& t) {  // a 2 x 2 int array
  return t.node(op::kArray, {t.node(op::kArray, {t.integer(1), t.integer(2)}),
                             t.node(op::kArray, {t.integer(3), t.integer(4)})});
}

// x => body(x), over operand 0.
std::uint32_t mapped(T& t, std::uint32_t iterable, const std::function<std::uint32_t(std::uint32_t)>& body) {
  // The iterable is operand 0 and the function operand 1, the positions that the error messages
  // below refer to.
  return t.node(op::kArray, {iterable, t.lambda(1, [&](const auto& args) { return body(args[0]); })});
}

// (i, p) => body(i, p), over operand 0, with an optional initial value.
std::uint32_t recursive(T& t, std::uint32_t iterable,
                        const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& body,
                        std::uint32_t initial = kNoExpression) {
  // `initial` is an expression index and not a value, so kNoExpression marks its absence while
  // t.integer(0) remains a genuine starting value. The array has two operands in the first case
  // and three in the second.
  const std::uint32_t f = t.lambda(2, [&](const auto& args) { return body(args[0], args[1]); });
  if (initial == kNoExpression) return t.node(op::kArray, {iterable, f});
  return t.node(op::kArray, {iterable, f, initial});
}

struct TypeCase {
  const char* label;
  Build build;
  ExprType type;
  // Scalars have 0 dimensions, and so do intervals and single lists or sets. An array of lists or
  // sets has 1, because the collections themselves don't count as a dimension.
  std::uint32_t dimensions;
};

// The range is passed as two pointers so that tables of different lengths can share this function.
void expectTypes(const TypeCase* begin, const TypeCase* end) {
  for (const TypeCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->label);
    T t;
    const std::uint32_t e = c->build(t);
    // The type is read after close(), and the propagator is made from the closed model too. The
    // label traced above names the failing row, as every failure reports the same line here.
    t.close();
    EXPECT_EQ(t.model.type(e), c->type);
    BModelPropagator propagator(t.model);
    EXPECT_EQ(propagator.dimensions(e), c->dimensions);
  }
}

TEST(ArrayOperatorsTest, ArrayOfItsOperands) {
  // The element type is the narrowest that fits all operands: 1, 0 and a boolean decision stay
  // boolean, a 2 makes the array integer, and 2.5 next to 1 makes it double. An array with no
  // operands counts as boolean.
  const TypeCase cases[] = {
      {"empty", [](T& t) { return t.node(op::kArray, {}); }, ExprType::BoolArray, 1},
      {"booleans", [](T& t) { return t.node(op::kArray, {t.integer(1), t.integer(0), t.boolDecision()}); },
       ExprType::BoolArray, 1},
      {"integers", [](T& t) { return t.node(op::kArray, {t.integer(1), t.integer(2)}); }, ExprType::IntArray, 1},
      {"doubles", [](T& t) { return t.node(op::kArray, {t.integer(1), t.real(2.5)}); }, ExprType::DoubleArray, 1},
      {"intervals", [](T& t) { return t.node(op::kArray, {t.intervalDecision(), t.range(0, 3)}); },
       ExprType::IntervalArray, 1},
      {"int matrix", matrix, ExprType::IntArrayN, 2},
      {"bool and double rows",
       [](T& t) {
         // Element types are merged across rows as well as within them. The rows need not have the
         // same length: here they hold one and two elements.
         return t.node(op::kArray, {t.node(op::kArray, {t.boolDecision()}), t.doubleArray({0.5, 1.5})});
       },
       ExprType::DoubleArrayN, 2},
      {"three dimensions", [](T& t) { return t.node(op::kArray, {matrix(t), matrix(t)}); }, ExprType::IntArrayN, 3},
      {"rows of an empty array", [](T& t) { return t.node(op::kArray, {t.node(op::kArray, {})}); },
       ExprType::BoolArrayN, 2},
      {"lists", [](T& t) { return t.node(op::kArray, {t.list(5), t.list(5)}); }, ExprType::OrderedFamily, 1},
      {"sets", [](T& t) { return t.node(op::kArray, {t.set(3)}); }, ExprType::UnorderedFamily, 1},
  };
  expectTypes(std::begin(cases), std::end(cases));
}

TEST(ArrayOperatorsTest, ArrayOfALambda) {
  // The element type comes from the body and not from the iterable: comparing integers gives
  // booleans, and dividing integers gives doubles. A body that returns an array adds one dimension
  // to the result.
  const TypeCase cases[] = {
      {"mapped booleans",
       [](T& t) { return mapped(t, t.range(0, 3), [&](auto x) { return t.node(op::kGt, {x, t.integer(1)}); }); },
       ExprType::BoolArray, 1},
      {"mapped integers",
       [](T& t) { return mapped(t, t.range(0, 3), [&](auto x) { return t.node(op::kProd, {t.integer(2), x}); }); },
       ExprType::IntArray, 1},
      {"mapped doubles over a list",
       [](T& t) { return mapped(t, t.list(4), [&](auto x) { return t.node(op::kDiv, {x, t.integer(2)}); }); },
       ExprType::DoubleArray, 1},
      {"mapped arrays",
       [](T& t) { return mapped(t, t.range(0, 3), [&](auto x) { return t.node(op::kArray, {x, x}); }); },
       ExprType::IntArrayN, 2},
      {"running sum",
       [](T& t) { return recursive(t, t.range(0, 4), [&](auto i, auto p) { return t.node(op::kSum, {p, i}); }); },
       ExprType::IntArray, 1},
      {"running sum from 10",
       [](T& t) {
         // The initial value is a third operand and has the same type as the sums, so the array
         // stays an integer one, as it is without it.
         return recursive(t, t.range(0, 4), [&](auto i, auto p) { return t.node(op::kSum, {p, i}); }, t.integer(10));
       },
       ExprType::IntArray, 1},
      {"running sum from a double",
       [](T& t) {
         // A double initial value makes p a double, hence p + i and the whole array too, although
         // the range yields integers. Typing from the body with an integer p would give the wrong
         // type.
         return recursive(t, t.range(0, 4), [&](auto i, auto p) { return t.node(op::kSum, {p, i}); }, t.real(0.5));
       },
       ExprType::DoubleArray, 1},
      {"recursive boolean",
       [](T& t) { return recursive(t, t.list(3), [&](auto, auto p) { return t.node(op::kNot, {p}); }); },
       ExprType::BoolArray, 1},
      {"recursive arrays",
       [](T& t) { return recursive(t, t.range(0, 3), [&](auto i, auto) { return t.node(op::kArray, {i}); }); },
       ExprType::IntArrayN, 2},
      {"recursive arrays from an initial row",
       [](T& t) {
         // The body hands back p unchanged, so the initial row is the sole source of the row type.
         // Its doubles and its one dimension give a double array of 2 dimensions.
         return recursive(t, t.range(0, 3), [](auto, auto p) { return p; }, t.doubleArray({0.5}));
       },
       ExprType::DoubleArrayN, 2},
  };
  expectTypes(std::begin(cases), std::end(cases));
}

TEST(ArrayOperatorsTest, AtReadsElementsAndSubArrays) {
  // Each index removes one dimension: a 2-dimensional matrix gives a row with one index and an
  // element with two. An index may be a decision or a boolean, since the type doesn't depend on
  // its value. In a family the first index gives a list or set, and a second one gives an integer
  // element.
  const TypeCase cases[] = {
      {"matrix row", [](T& t) { return t.node(op::kAt, {matrix(t), t.intDecision()}); }, ExprType::IntArray, 1},
      {"matrix element", [](T& t) { return t.node(op::kAt, {matrix(t), t.integer(1), t.boolDecision()}); },
       ExprType::Int, 0},
      {"cube plane",
       [](T& t) { return t.node(op::kAt, {t.node(op::kArray, {matrix(t)}), t.integer(0)}); },
       ExprType::IntArrayN, 2},
      {"bool element", [](T& t) { return t.node(op::kAt, {t.intArray({0, 1}), t.integer(1)}); }, ExprType::Bool, 0},
      {"double element", [](T& t) { return t.node(op::kAt, {t.doubleArray({0.5}), t.integer(0)}); },
       ExprType::Double, 0},
      {"interval element",
       [](T& t) { return t.node(op::kAt, {t.node(op::kArray, {t.range(0, 2)}), t.integer(0)}); },
       ExprType::Interval, 0},
      {"list element", [](T& t) { return t.node(op::kAt, {t.list(4), t.integer(2)}); }, ExprType::Int, 0},
      {"family list",
       [](T& t) { return t.node(op::kAt, {t.node(op::kArray, {t.list(3), t.list(3)}), t.integer(1)}); },
       ExprType::OrderedCollection, 0},
      {"family element",
       [](T& t) { return t.node(op::kAt, {t.node(op::kArray, {t.list(3)}), t.integer(0), t.integer(2)}); },
       ExprType::Int, 0},
      {"family set",
       [](T& t) { return t.node(op::kAt, {t.node(op::kArray, {t.set(3)}), t.integer(0)}); },
       ExprType::UnorderedCollection, 0},
      {"row of a mapped matrix",
       [](T& t) {
         // The rows of this matrix come from a lambda, so the row type has to be derived from the
         // body, with no listed row operand to look at.
         const std::uint32_t m = mapped(t, t.range(0, 3), [&](auto x) { return t.node(op::kArray, {x}); });
         return t.node(op::kAt, {m, t.integer(0)});
       },
       ExprType::IntArray, 1},
  };
  expectTypes(std::begin(cases), std::end(cases));
}

TEST(ArrayOperatorsTest, StepArrayOfConstantArrays) {
  // The type follows the values operand alone. Values 0 and 1 give a boolean array even though the
  // breakpoints 2 and 5 are integers.
  const TypeCase cases[] = {
      {"int values", [](T& t) { return t.node(op::kStepArray, {t.intArray({2, 5}), t.intArray({7, 9})}); },
       ExprType::IntArray, 1},
      {"bool values", [](T& t) { return t.node(op::kStepArray, {t.intArray({2, 5}), t.intArray({0, 1})}); },
       ExprType::BoolArray, 1},
      {"arrays of constants",
       [](T& t) {
         return t.node(op::kStepArray, {t.node(op::kArray, {t.integer(2), t.integer(5)}),
                                        t.node(op::kArray, {t.real(1.5), t.real(2.5)})});
       },
       ExprType::DoubleArray, 1},
      // The inner step array reads 1, 2, 3: a valid list of breakpoints.
      {"step array as breakpoints",
       [](T& t) {
         // Both operands are 1, 2, 3, so each step is one element long and position k holds k + 1.
         // Used as breakpoints, these give the outer array three steps of one element each.
         const std::uint32_t inner = t.node(op::kStepArray, {t.intArray({1, 2, 3}), t.intArray({1, 2, 3})});
         return t.node(op::kStepArray, {inner, t.doubleArray({0.5, 1.5, 2.5})});
       },
       ExprType::DoubleArray, 1},
  };
  expectTypes(std::begin(cases), std::end(cases));
}

TEST(ArrayOperatorsTest, BadArraysFailTheClose) {
  // Each case returns the expression named "a".
  const std::vector<ErrorCase<>> cases = {
      {"rows of different dimensions",
       [](T& t) {
         // Operand 0 sets the dimension that later operands must match, which is why the message
         // blames operand 1. The nested operand has 2 dimensions although it contains a single
         // number.
         const std::uint32_t row = t.node(op::kArray, {t.integer(1), t.integer(2)});
         const std::uint32_t nested = t.node(op::kArray, {t.node(op::kArray, {t.integer(3)})});
         return t.node(op::kArray, {row, nested});
       },
       "Operand 1 of a must be an array of dimension 1 (as previous operands) but an array of dimension 2 was "
       "found."},
      {"multi-dimensional lambda array as a row",
       [](T& t) {
         // The mapped operand has 2 dimensions. Listed matrices are accepted as operands in the
         // "three dimensions" case above, so it is the lambda that makes this one invalid, not the
         // depth.
         return t.node(op::kArray, {mapped(t, t.range(0, 2), [&](auto x) { return t.node(op::kArray, {x}); })});
       },
       "Operand 0 of a cannot be a multi-dimensional array generated by a lambda function."},
      {"lists of different domains", [](T& t) { return t.node(op::kArray, {t.list(5), t.list(6)}); },
       "Operand 1 of a must be a collection of range 5 (as previous operands) but 6 was found."},
      {"lambda with three arguments",
       [](T& t) { return t.node(op::kArray, {t.range(0, 3), t.lambda(3, [](const auto& args) { return args[0]; })}); },
       "Operand 1 of a must be a function with exactly 1 argument but 3 provided."},
      {"initial value for a one-argument lambda",
       [](T& t) {
         // The third operand selects the recursive form, which needs a lambda of two arguments.
         // Without it this same one-argument lambda would be valid.
         const std::uint32_t f = t.lambda(1, [](const auto& args) { return args[0]; });
         return t.node(op::kArray, {t.range(0, 3), f, t.integer(0)});
       },
       "Operand 1 of a must be a function with exactly 2 arguments but 1 provided."},
      {"initial value for an external function",
       [](T& t) {
         // The recursive form takes lambdas only, so an external function is refused for its kind,
         // and the message names the operator found.
         return t.node(op::kArray, {t.range(0, 3), t.externalFunction(ExprType::Int), t.integer(0)});
       },
       "Operand 1 of a must be a lambda function. Operator provided: externalFunction."},
      {"recursive lambda returning an interval",
       [](T& t) {
         // The lambda is given a name because the message quotes the function and not the array.
         // An interval can't be carried from one step to the next, whatever the initial value is.
         const std::uint32_t f = t.named(t.lambda(2, [&](const auto& args) {
           return t.node(op::kRange, {args[0], args[0]});
         }), "f");
         return t.node(op::kArray, {t.range(0, 3), f, t.integer(0)});
       },
       "The function f must return a value of type boolean. Type returned: interval."},
      {"at with too many indices",
       [](T& t) { return t.node(op::kAt, {matrix(t), t.integer(0), t.integer(1), t.integer(0)}); },
       "a is applied to an array of dimension 2 hence it must have between 2 and 3 operands instead of 4."},
  };
  // The operand count in the message for `at` includes the array itself: a matrix allows one or
  // two indices, hence 2 to 3 operands, and three indices make 4.
  expectCloseErrors(cases, "a");
}

TEST(ArrayOperatorsTest, BadStepArraysFailTheClose) {
  struct Case {
    const char* label;
    // Two separate builders let a row vary one operand while the other stays valid. Both run on
    // the same model.
    Build breakpoints;
    Build values;
    std::string message;
  };
  // Two values go with two breakpoints, so most rows below break a single rule. The row with no
  // breakpoint also has unequal lengths, and its message shows that emptiness is reported before
  // the lengths are compared.
  const Build twoValues = [](T& t) { return t.intArray({7, 9}); };
  const Case cases[] = {
      {"decisions as breakpoints",
       [](T& t) { return t.node(op::kArray, {t.intDecision(), t.intDecision()}); }, twoValues,
       "Operands 0 and 1 of s must be constArrays."},
      {"mapped values", [](T& t) { return t.intArray({2, 5}); },
       [](T& t) { return mapped(t, t.range(0, 2), [](auto x) { return x; }); },
       "Operands 0 and 1 of s must be constArrays."},
      {"no breakpoint", [](T& t) { return t.intArray({}); }, twoValues,
       "Operand 0 of s must contain at least one value."},
      {"no value", [](T& t) { return t.intArray({2, 5}); }, [](T& t) { return t.node(op::kArray, {}); },
       "Operand 1 of s must contain at least one value."},
      {"lengths differ", [](T& t) { return t.intArray({2, 5, 8}); }, twoValues,
       "Operands 0 and 1 of s must be two arrays of same length."},
      {"first breakpoint 0", [](T& t) { return t.intArray({0, 5}); }, twoValues,
       "Operand 0 of s must have a striclty positive first value. Value provided : 0."},
      {"negative first breakpoint", [](T& t) { return t.intArray({-3, 5}); }, twoValues,
       "Operand 0 of s must have a striclty positive first value. Value provided : -3."},
      {"equal breakpoints", [](T& t) { return t.intArray({2, 2}); }, twoValues,
       "Operand 0 of s must have striclty ascending operands."},
      {"descending breakpoints", [](T& t) { return t.intArray({5, 3}); }, twoValues,
       "Operand 0 of s must have striclty ascending operands."},
      // The inner step array reads 1, 1: its steps are not one element long.
      {"step array of repeated breakpoints",
       [](T& t) { return t.node(op::kStepArray, {t.intArray({2}), t.intArray({1})}); }, twoValues,
       "Operand 0 of s must have striclty ascending operands."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    T t;
    const std::uint32_t breakpoints = c.breakpoints(t);
    // The name "s" is given to the outer array and not to its operands, so the messages refer to
    // operand positions of s even when the bad operand is itself a step array.
    t.named(t.node(op::kStepArray, {breakpoints, c.values(t)}), "s");
    EXPECT_EQ(t.closeError(), c.message);
  }
}

TEST(ArrayOperatorsTest, ConstantArrayValuesAndLengths) {
  struct Case {
    const char* label;
    Build build;
    const char* text;  // null: no constant array value
    // The public element type is coarser than the expression type: the empty array is typed as
    // boolean above but reports Int here.
    PublicType elements;
    bool step;
    // The length is tracked apart from the values, because one can be known without the other: an
    // array of two decisions has length 2 but no constant value.
    std::int64_t length;  // -1: unknown
  };
  const Case cases[] = {
      {"int constArray", [](T& t) { return t.intArray({2, 5}); }, "{ 2, 5 }", PublicType::Int, false, 2},
      {"double constArray", [](T& t) { return t.doubleArray({0.5}); }, "{ 0.5 }", PublicType::Double, false, 1},
      {"array of integers", [](T& t) { return t.node(op::kArray, {t.integer(2), t.integer(5)}); }, "{ 2, 5 }",
       PublicType::Int, false, 2},
      {"array mixing an integer and a double",
       [](T& t) { return t.node(op::kArray, {t.integer(1), t.real(2.5)}); }, "{ 1, 2.5 }", PublicType::Double,
       false, 2},
      {"empty array", [](T& t) { return t.node(op::kArray, {}); }, "{  }", PublicType::Int, false, 0},
      {"int step array", [](T& t) { return t.node(op::kStepArray, {t.intArray({2, 5}), t.intArray({7, 9})}); },
       "{ 7, 7, 9, 9, 9 }", PublicType::Int, true, 5},
      {"double step array over arrays of constants",
       [](T& t) {
         // The length is the last breakpoint, 5, and not the number of operands or steps. The
         // steps cover indices 0 to 1 and 2 to 4.
         return t.node(op::kStepArray, {t.node(op::kArray, {t.integer(2), t.integer(5)}),
                                        t.node(op::kArray, {t.real(1.5), t.real(2.5)})});
       },
       "{ 1.5, 1.5, 2.5, 2.5, 2.5 }", PublicType::Double, true, 5},
      {"step arrays as both operands",
       [](T& t) {
         // The inner steps are one element long, so the breakpoints read 2, 4 and the values 5, 6.
         // The outer array then holds 5 at indices 0 and 1 and 6 at 2 and 3, with length 4.
         const std::uint32_t breakpoints = t.node(op::kStepArray, {t.intArray({1, 2}), t.intArray({2, 4})});
         const std::uint32_t values = t.node(op::kStepArray, {t.intArray({1, 2}), t.intArray({5, 6})});
         return t.node(op::kStepArray, {breakpoints, values});
       },
       "{ 5, 5, 6, 6 }", PublicType::Int, true, 4},
      {"array of decisions", [](T& t) { return t.node(op::kArray, {t.intDecision(), t.intDecision()}); }, nullptr,
       PublicType::Int, false, 2},
      {"mapped array", [](T& t) { return mapped(t, t.range(0, 3), [](auto x) { return x; }); }, nullptr,
       PublicType::Int, false, -1},
      {"integer decision", [](T& t) { return t.intDecision(); }, nullptr, PublicType::Int, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    T t;
    const std::uint32_t e = c.build(t);
    t.close();
    BModelPropagator propagator(t.model);
    const std::unique_ptr<BArray> value = constantArrayOf(propagator, e);
    // The start value matters: when no length is known the call must return false and leave the
    // variable at -1, which the comparison with c.length then confirms.
    std::int64_t length = -1;
    EXPECT_EQ(constantArrayLength(propagator, e, length), c.length >= 0);
    EXPECT_EQ(length, c.length);
    // For rows without a constant value the result must be null, and the loop moves on before the
    // checks that dereference it. The length has been checked by then, as it may be known even so.
    if (c.text == nullptr) {
      EXPECT_EQ(value, nullptr);
      continue;
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->toString(), c.text);
    EXPECT_EQ(value->elementType(), c.elements);
    EXPECT_EQ(value->isStepArray(), c.step);
  }
}

// A step array of 10^15 elements is read by its steps only: its length, the
// checks that walk its elements and its use as an operand stay immediate.
TEST(ArrayOperatorsTest, LongStepArraysAreNeverExpanded) {
  constexpr std::int64_t kLong = 1'000'000'000'000'000;
  T t;
  // One breakpoint and one value describe the whole array: 10^15 elements, all equal to 1, in a
  // single step.
  const std::uint32_t ones = t.node(op::kStepArray, {t.intArray({kLong}), t.intArray({1})});
  t.close();
  BModelPropagator propagator(t.model);
  const std::unique_ptr<BArray> value = constantArrayOf(propagator, ones);
  ASSERT_NE(value, nullptr);
  // The value has to stay in step form, since a plain copy of the elements would need 10^15
  // entries.
  ASSERT_NE(value->asIntStepArray(), nullptr);
  using Pair = StepFunction<std::int64_t>::Pair;
  // Each pair is a start position and the value from there on. The step of ones starts at 0, and
  // the second pair marks the end of the array, where the function falls back to 0.
  EXPECT_EQ(value->asIntStepArray()->steps().pairs(), (std::vector<Pair>{{0, 1}, {kLong, 0}}));
  std::int64_t length = 0;
  ASSERT_TRUE(constantArrayLength(propagator, ones, length));
  EXPECT_EQ(length, kLong);  // beyond the 32 bits of count()
  // Equal neighbours are allowed in non-decreasing order but not in strictly ascending order, so a
  // single step longer than one element is enough to decide both answers.
  EXPECT_TRUE(elementsInOrder(*value, ElementOrder::NonDecreasing));
  EXPECT_FALSE(elementsInOrder(*value, ElementOrder::StrictlyAscending));

  T bad;
  // The breakpoints repeat 1, so the first one is positive, and both operands have length 10^15.
  // The order of the elements is then the one rule broken, and finding that out must not require
  // visiting them one by one.
  const std::uint32_t breakpoints = bad.node(op::kStepArray, {bad.intArray({kLong}), bad.intArray({1})});
  const std::uint32_t values = bad.node(op::kStepArray, {bad.intArray({kLong}), bad.intArray({3})});
  bad.named(bad.node(op::kStepArray, {breakpoints, values}), "s");
  EXPECT_EQ(bad.closeError(), "Operand 0 of s must have striclty ascending operands.");
}

TEST(ArrayOperatorsTest, ElementOrderWalksStepsAndValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Value k is paired with length k, so `lengths` needs at least as many entries as `values`.
  // Segments are appended from position 0 onwards, and 0.0 is the value of the function outside
  // them.
  auto steps = [](std::vector<double> values, std::vector<std::int64_t> lengths) {
    StepFunction<double> f(0.0);
    for (std::size_t k = 0; k < values.size(); ++k) f.appendSegment(values[k], lengths[k]);
    return std::make_unique<BStepArray<double>>(std::move(f));
  };
  // The cases take a prefix of this data through the count they pass: 0 gives an empty array, 2
  // gives 1, 2 and 4 brings in the repeated 2. The doubles work alike, with the NaN included at
  // count 3.
  const std::int64_t ints[] = {1, 2, 2, 5};
  const double doubles[] = {0.5, 1.5, nan};
  struct Case {
    const char* label;
    std::unique_ptr<BArray> array;
    bool strictlyAscending;
    bool nonDecreasing;
  };
  // An order is a condition on neighbours, so an empty array or a single element satisfies both
  // orders, even when that element is NaN. With a neighbour, NaN breaks both, because every
  // ordered comparison with it is false. A step of length two or more counts as equal neighbours
  // and so rules out strict order.
  Case cases[] = {
      {"empty", std::make_unique<BConstantArray<std::int64_t>>(ints, 0), true, true},
      {"ascending integers", std::make_unique<BConstantArray<std::int64_t>>(ints, 2), true, true},
      {"a repeated integer", std::make_unique<BConstantArray<std::int64_t>>(ints, 4), false, true},
      {"ascending doubles", std::make_unique<BConstantArray<double>>(doubles, 2), true, true},
      {"a NaN last", std::make_unique<BConstantArray<double>>(doubles, 3), false, false},
      {"unit steps", steps({1.0, 2.0, 4.0}, {1, 1, 1}), true, true},
      {"a long step", steps({1.0, 2.0}, {1, 1'000'000'000'000}), false, true},
      {"descending steps", steps({2.0, 1.0}, {1, 1}), false, false},
      {"a long NaN step", steps({1.0, nan}, {1, 2}), false, false},
      {"a single NaN", steps({nan}, {1}), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(elementsInOrder(*c.array, ElementOrder::StrictlyAscending), c.strictlyAscending);
    EXPECT_EQ(elementsInOrder(*c.array, ElementOrder::NonDecreasing), c.nonDecreasing);
  }
}

// Each step array takes one operand from the one before, alternating
// between breakpoints and values; every level holds the single element 1.
TEST(ArrayOperatorsTest, DeeplyNestedStepArraysResolve) {
  constexpr int kDepth = 1000;
  T t;
  // One breakpoint 1 and one value 1 give the array { 1 }, which is valid as breakpoints and as
  // values at the next level.
  std::uint32_t e = t.node(op::kStepArray, {t.intArray({1}), t.intArray({1})});
  for (int level = 1; level < kDepth; ++level) {
    // Odd levels use the array so far as values and even levels use it as breakpoints, so
    // resolving the chain has to go through both operands. With the innermost array this makes
    // 1000 levels.
    e = level % 2 == 0 ? t.node(op::kStepArray, {e, t.intArray({1})}) : t.node(op::kStepArray, {t.intArray({1}), e});
  }
  t.close();
  // The type has to come through the whole chain: the single value 1 is boolean at the innermost
  // level and stays so at the outermost.
  EXPECT_EQ(t.model.type(e), ExprType::BoolArray);
  BModelPropagator propagator(t.model);
  const std::unique_ptr<BArray> value = constantArrayOf(propagator, e);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->toString(), "{ 1 }");
}

TEST(ArrayOperatorsTest, AtPrintsInCallFormAndBindsTightest) {
  T t;
  // Naming the matrix makes it print as m inside other expressions, so the expected texts don't
  // depend on how its rows are printed.
  const std::uint32_t m = t.named(matrix(t), "m");
  const std::uint32_t at = t.node(op::kAt, {m, t.integer(1), t.integer(0)});
  const std::uint32_t difference = t.node(op::kSub, {at, t.integer(2)});
  t.close();
  // The array comes first and the indices follow in order, all inside one pair of parentheses.
  EXPECT_EQ(t.model.expressionToString(at, 10), "at(m, 1, 0)");
  // As the left operand of a subtraction, the call is printed without parentheses around it, in
  // keeping with the precedence of 0 checked next.
  EXPECT_EQ(t.model.expressionToString(difference, 10), "at(m, 1, 0) - 2");
  EXPECT_EQ(operatorDescriptor(op::kAt).precedence, 0);
  EXPECT_EQ(operatorDescriptor(op::kAt).associativity, Associativity::Left);
}

}  // namespace
}  // namespace vorlan
