// Evaluation of array, at and stepArray through a solution: operand views,
// arrays mapped by a lambda and carried along by a recursive one, element
// and sub-array access with out-of-range and undefined indices, and step
// arrays; and the bound on typing a recursive lambda.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BSolution.h"
#include "model/operators/ArrayOperators.h"

namespace vorlan {
namespace array_evaluation_test {

using Build = std::function<std::uint32_t(EvaluationTestModel&)>;

// A two-argument lambda (element, previous result) whose body `body` builds.
std::uint32_t lambda2(EvaluationTestModel& t, const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& body) {
  // The arguments must exist before `body` runs, because the body refers to them by their
  // expression indices. The operands are then attached in the order element, previous result,
  // body, so the body comes last. Swapping x and p here would swap the meaning of every
  // two-argument lambda in these tests.
  const std::uint32_t f = t.model.createExpression(op::kLambdaFunction);
  const std::uint32_t x = t.model.createExpression(op::kArgument);
  const std::uint32_t p = t.model.createExpression(op::kArgument);
  const std::uint32_t b = body(x, p);
  for (std::uint32_t operand : {x, p, b}) t.model.addOperand(f, operand);
  return f;
}

// Undefined is an ordinary integer constant that holds the sentinel kIntUndefined, so it can stand
// wherever an integer operand is expected. It appears below as an element, as an index and as a
// range bound.
std::uint32_t undefinedInt(EvaluationTestModel& t) { return t.integer(kIntUndefined); }
// The lower bound is undefined while the upper one is a plain 5, so the range as a whole has no
// usable extent. Arrays built over it are expected to be absent, not empty.
std::uint32_t undefinedRange(EvaluationTestModel& t) { return t.node(op::kRange, {undefinedInt(t), t.integer(5)}); }

// array(range(0, 4), (i, p) => p + i), with an initial value when given.
std::uint32_t runningSum(EvaluationTestModel& t, const std::vector<std::uint32_t>& initial) {
  // The bounds give i = 0, 1, 2, 3, since the upper end is excluded. With no initial value p
  // starts from 0 and the results are 0, 1, 3, 6; starting from 10 they are 10, 11, 13, 16. The
  // initial value itself is not an element of the result.
  std::vector<std::uint32_t> operands{t.range(0, 4), lambda2(t, [&t](std::uint32_t i, std::uint32_t p) {
                                        return t.node(op::kSum, {p, i});
                                      })};
  // An empty `initial` leaves two operands, the form without a starting value; one entry becomes
  // the third operand.
  operands.insert(operands.end(), initial.begin(), initial.end());
  return t.node(op::kArray, operands);
}

// A 2 x 2 int array of decisions-free constants: ((1, 2), (3, 4)).
std::uint32_t matrix(EvaluationTestModel& t) {
  return t.node(op::kArray, {t.node(op::kArray, {t.integer(1), t.integer(2)}),
                             t.node(op::kArray, {t.integer(3), t.integer(4)})});
}

// A null array gets its own text, so a missing array can't be confused with an empty one, which
// prints as "{  }", and a failing comparison shows which of the two was found.
std::string textOf(const BArray* array) { return array != nullptr ? array->toString() : "absent"; }

TEST(ArrayEvaluationTest, ArrayValues) {
  struct Case {
    const char* name;
    Build build;
    // The type is checked apart from the text because the text alone can't tell types apart: "{ 1,
    // 0, 1 }" would read the same for a boolean and an integer array.
    ExprType type;
    const char* expected;
  };
  const Case cases[] = {
      {"array()", [](auto& t) { return t.node(op::kArray, std::vector<std::uint32_t>{}); }, ExprType::BoolArray,
       "{  }"},
      {"array(1, 0, 1)", [](auto& t) { return t.node(op::kArray, {t.integer(1), t.integer(0), t.integer(1)}); },
       ExprType::BoolArray, "{ 1, 0, 1 }"},
      {"array(1, 2.5)", [](auto& t) { return t.node(op::kArray, {t.integer(1), t.real(2.5)}); },
       ExprType::DoubleArray, "{ 1, 2.5 }"},
      {"array(1 + 2, undefined)",
       [](auto& t) {
         // An undefined element doesn't make the array absent. It stays in its place as the
         // sentinel and prints as the smallest 64-bit integer.
         return t.node(op::kArray, {t.node(op::kSum, {t.integer(1), t.integer(2)}), undefinedInt(t)});
       },
       ExprType::IntArray, "{ 3, -9223372036854775808 }"},
      {"array of arrays", [](auto& t) { return matrix(t); }, ExprType::IntArrayN, "{ { 1, 2 }, { 3, 4 } }"},
      {"array(range(0, 3), x => 2 * x)",
       [](auto& t) {
         // The upper end of the range is excluded, so x takes 0, 1, 2 and the elements are 0, 2,
         // 4. By the same rule range(2, 2) in the next case gives an empty array that is still
         // present.
         return t.node(op::kArray,
                       {t.range(0, 3), t.lambda([&t](std::uint32_t x) { return t.node(op::kProd, {t.integer(2), x}); })});
       },
       ExprType::IntArray, "{ 0, 2, 4 }"},
      {"array(range(2, 2), x => x)",
       [](auto& t) { return t.node(op::kArray, {t.range(2, 2), t.lambda([](std::uint32_t x) { return x; })}); },
       ExprType::IntArray, "{  }"},
      {"array(range(undefined, 5), x => x)",
       [](auto& t) { return t.node(op::kArray, {undefinedRange(t), t.lambda([](std::uint32_t x) { return x; })}); },
       ExprType::IntArray, "absent"},
      {"array(range(0, 3), x => x + 0.5)",
       [](auto& t) {
         return t.node(op::kArray,
                       {t.range(0, 3), t.lambda([&t](std::uint32_t x) { return t.node(op::kSum, {x, t.real(0.5)}); })});
       },
       ExprType::DoubleArray, "{ 0.5, 1.5, 2.5 }"},
      {"array(range(0, 2), x => array(x, x + 1))",
       [](auto& t) {
         // The body returns a new array for each x, so x = 0 gives the row (0, 1) and x = 1 gives
         // (1, 2), and the result has a second dimension.
         return t.node(op::kArray, {t.range(0, 2), t.lambda([&t](std::uint32_t x) {
                                      return t.node(op::kArray, {x, t.node(op::kSum, {x, t.integer(1)})});
                                    })});
       },
       ExprType::IntArrayN, "{ { 0, 1 }, { 1, 2 } }"},
      {"array(range(0, 4), (i, p) => p + i)", [](auto& t) { return runningSum(t, {}); }, ExprType::IntArray,
       "{ 0, 1, 3, 6 }"},
      {"array(range(0, 4), (i, p) => p + i, 10)", [](auto& t) { return runningSum(t, {t.integer(10)}); },
       ExprType::IntArray, "{ 10, 11, 13, 16 }"},
      {"array(range(undefined, 5), (i, p) => p + i)",
       [](auto& t) {
         // The recursive form must also give an absent array when its range is undefined, just as
         // the one-argument form does above.
         return t.node(op::kArray, {undefinedRange(t), lambda2(t, [&t](std::uint32_t i, std::uint32_t p) {
                                      return t.node(op::kSum, {p, i});
                                    })});
       },
       ExprType::IntArray, "absent"},
      {"array(range(0, 3), (i, p) => p * 0.5 + i, 1.0)",
       [](auto& t) {
         // The initial value is a double and so is the carried result. From p = 1.0 the steps are
         // 1.0 * 0.5 + 0 = 0.5, then 0.25 + 1 = 1.25, then 0.625 + 2 = 2.625.
         return t.node(op::kArray, {t.range(0, 3), lambda2(t,
                                                           [&t](std::uint32_t i, std::uint32_t p) {
                                                             return t.node(op::kSum,
                                                                           {t.node(op::kProd, {p, t.real(0.5)}), i});
                                                           }),
                                    t.real(1.0)});
       },
       ExprType::DoubleArray, "{ 0.5, 1.25, 2.625 }"},
      // Each row is the previous one shifted by i: zeros of the body's
      // static length to start from.
      {"array(range(1, 4), (i, p) => array(at(p, 0) + i, at(p, 1) - i))",
       [](auto& t) {
         // From p = (0, 0), i = 1 gives (1, -1), i = 2 gives (3, -3) and i = 3 gives (6, -6). The
         // body reads p at 0 and 1 in the very first round, so a starting row shorter than two
         // elements would make that round undefined.
         return t.node(op::kArray, {t.range(1, 4), lambda2(t, [&t](std::uint32_t i, std::uint32_t p) {
                                      return t.node(op::kArray,
                                                    {t.node(op::kSum, {t.node(op::kAt, {p, t.integer(0)}), i}),
                                                     t.node(op::kSub, {t.node(op::kAt, {p, t.integer(1)}), i})});
                                    })});
       },
       ExprType::IntArrayN, "{ { 1, -1 }, { 3, -3 }, { 6, -6 } }"},
      {"stepArray(constArray(2, 5), constArray(7, 9))",
       [](auto& t) { return t.node(op::kStepArray, {t.intArray({2, 5}), t.intArray({7, 9})}); }, ExprType::IntArray,
       "{ 7, 7, 9, 9, 9 }"},
      {"stepArray(array(2, 5), array(1.5, 2.5))",
       [](auto& t) {
         // Each breakpoint is the excluded end of its step: 1.5 covers indices 0 and 1, 2.5 covers
         // 2 to 4, and the last breakpoint, 5, is the length. Arrays listing constants serve here
         // in place of constArrays.
         return t.node(op::kStepArray, {t.node(op::kArray, {t.integer(2), t.integer(5)}),
                                        t.node(op::kArray, {t.real(1.5), t.real(2.5)})});
       },
       ExprType::DoubleArray, "{ 1.5, 1.5, 2.5, 2.5, 2.5 }"},
      {"at(matrix, 1)", [](auto& t) { return t.node(op::kAt, {matrix(t), t.integer(1)}); }, ExprType::IntArray,
       "{ 3, 4 }"},
      {"at(matrix, 2)", [](auto& t) { return t.node(op::kAt, {matrix(t), t.integer(2)}); }, ExprType::IntArray,
       "absent"},
      {"at(mapped rows, 1)",
       [](auto& t) {
         // The row is taken from an array computed by a lambda, not from listed operands, so `at`
         // has to find row 1, built with x = 1, within the mapped result.
         const std::uint32_t rows = t.node(op::kArray, {t.range(0, 2), t.lambda([&t](std::uint32_t x) {
                                                          return t.node(op::kArray, {x, x});
                                                        })});
         return t.node(op::kAt, {rows, t.integer(1)});
       },
       ExprType::IntArray, "{ 1, 1 }"},
  };
  for (const Case& c : cases) {
    // Every case gets a model of its own. The expression has to be built before close(), which
    // hands over the solution that values are read from.
    EvaluationTestModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.close();
    // A wrong type ends the whole test here, so arrayValue isn't read from an expression of an
    // unexpected type.
    ASSERT_EQ(t.model.type(e), c.type) << c.name;
    EXPECT_EQ(textOf(s.arrayValue(e)), c.expected) << c.name;
  }
}

TEST(ArrayEvaluationTest, ScalarAccess) {
  struct Case {
    const char* name;
    Build build;
    std::int64_t expected;
  };
  // Cut to 32 bits, this index would become 1 and select the element 6. Expecting undefined shows
  // that the bounds check sees the full 64-bit index.
  const std::int64_t kBeyond32Bits = (std::int64_t{1} << 32) + 1;
  const Case cases[] = {
      {"at(matrix, 1, 0)", [](auto& t) { return t.node(op::kAt, {matrix(t), t.integer(1), t.integer(0)}); }, 3},
      {"at(matrix, 0, 2)", [](auto& t) { return t.node(op::kAt, {matrix(t), t.integer(0), t.integer(2)}); },
       kIntUndefined},
      {"at(array(5, 6, 7), -1)",
       [](auto& t) {
         return t.node(op::kAt, {t.node(op::kArray, {t.integer(5), t.integer(6), t.integer(7)}), t.integer(-1)});
       },
       kIntUndefined},
      {"at(array(5, 6, 7), 2^32 + 1)",
       [=](auto& t) {
         return t.node(op::kAt, {t.node(op::kArray, {t.integer(5), t.integer(6), t.integer(7)}), t.integer(kBeyond32Bits)});
       },
       kIntUndefined},
      {"at(array(5, 6, 7), undefined)",
       [](auto& t) {
         return t.node(op::kAt, {t.node(op::kArray, {t.integer(5), t.integer(6), t.integer(7)}), undefinedInt(t)});
       },
       kIntUndefined},
      {"at(constArray(5, 6, 7), 1 + 1)",
       [](auto& t) {
         // The index is itself an expression: 1 + 1 selects position 2, which holds 7. The next
         // case uses 3, the length, as the first index past the end.
         return t.node(op::kAt, {t.intArray({5, 6, 7}), t.node(op::kSum, {t.integer(1), t.integer(1)})});
       },
       7},
      {"at(constArray(5, 6, 7), 3)", [](auto& t) { return t.node(op::kAt, {t.intArray({5, 6, 7}), t.integer(3)}); },
       kIntUndefined},
      {"at(stepArray(constArray(2, 5), constArray(7, 9)), 4)",
       [](auto& t) {
         // Index 4 lies in the second step, which covers 2 to 4, so the value is 9. It is also the
         // last valid index, as the length is 5.
         return t.node(op::kAt, {t.node(op::kStepArray, {t.intArray({2, 5}), t.intArray({7, 9})}), t.integer(4)});
       },
       9},
      {"at(array(range(0, 4), (i, p) => p + i), 3)",
       [](auto& t) { return t.node(op::kAt, {runningSum(t, {}), t.integer(3)}); }, 6},
      {"at(array(range(0, 4), (i, p) => p + i), 4)",
       [](auto& t) { return t.node(op::kAt, {runningSum(t, {}), t.integer(4)}); }, kIntUndefined},
      {"at(array(absent rows), 0)",
       [](auto& t) {
         // Even index 0 is out of reach when the array itself is absent, and the read yields
         // undefined.
         const std::uint32_t absent = t.node(op::kArray, {undefinedRange(t), t.lambda([](std::uint32_t x) { return x; })});
         return t.node(op::kAt, {absent, t.integer(0)});
       },
       kIntUndefined},
      {"sum over [0, 3) of at(array(10, 20, 30), x)",
       [](auto& t) {
         // The array is built once outside the lambda and captured by its index, so the reads for
         // x = 0, 1, 2 share one array expression and add up to 10 + 20 + 30 = 60.
         const std::uint32_t a = t.node(op::kArray, {t.integer(10), t.integer(20), t.integer(30)});
         return t.sumOver(t.range(0, 3), [&t, a](std::uint32_t x) { return t.node(op::kAt, {a, x}); });
       },
       60},
  };
  for (const Case& c : cases) {
    EvaluationTestModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.close();
    // Any type of the integral mask is accepted, since intValue is the accessor used for all of
    // these cases.
    ASSERT_TRUE(inMask(masks::kIntegral, t.model.type(e))) << c.name;
    EXPECT_EQ(s.intValue(e), c.expected) << c.name;
  }
}

TEST(ArrayEvaluationTest, OtherElementKinds) {
  EvaluationTestModel t;
  const std::uint32_t doubles = t.node(op::kArray, {t.integer(1), t.real(2.5)});
  const std::uint32_t first = t.node(op::kAt, {doubles, t.integer(0)});
  const std::uint32_t outside = t.node(op::kAt, {doubles, t.integer(2)});
  const std::uint32_t ranges = t.node(op::kArray, {t.range(3, 7), t.range(1, 2)});
  const std::uint32_t interval = t.node(op::kAt, {ranges, t.integer(0)});
  // Index 5 is past the two ranges. An interval read out of range gives a non-null pointer to an
  // undefined interval, whereas an out-of-range array row above is a null pointer.
  const std::uint32_t noInterval = t.node(op::kAt, {ranges, t.integer(5)});
  const std::uint32_t l = t.list(4);
  const std::uint32_t m = t.list(4);
  const std::uint32_t family = t.node(op::kArray, {l, m});
  const std::uint32_t second = t.node(op::kAt, {family, t.integer(1)});
  const std::uint32_t element = t.node(op::kAt, {family, t.integer(1), t.integer(0)});
  // List 1 of the family will hold one value, so position 2 is out of range within an existing
  // list. noList differs in that the list index 2 is itself out of range.
  const std::uint32_t noElement = t.node(op::kAt, {family, t.integer(1), t.integer(2)});
  const std::uint32_t noList = t.node(op::kAt, {family, t.integer(2), t.integer(0)});
  const std::uint32_t listElement = t.node(op::kAt, {l, t.integer(1)});
  const std::uint32_t listOutside = t.node(op::kAt, {l, t.integer(3)});
  BSolution& s = t.close();
  // The lists are filled after close(), because their contents belong to the solution. The
  // temporary vector lives until the call returns, so the pointer stays valid during it; the count
  // must match the vector's size.
  s.addAllToCollection(l, std::vector<std::int64_t>{2, 0, 3}.data(), 3);
  s.addAllToCollection(m, std::vector<std::int64_t>{1}.data(), 1);

  EXPECT_EQ(s.doubleValue(first), 1.0);
  // NaN compares unequal to itself, so an equality check could not detect an undefined double.
  EXPECT_TRUE(std::isnan(s.doubleValue(outside)));
  ASSERT_NE(s.intervalValue(interval), nullptr);
  EXPECT_EQ(*s.intervalValue(interval), (BInterval{3, 7}));
  ASSERT_NE(s.intervalValue(noInterval), nullptr);
  EXPECT_TRUE(s.intervalValue(noInterval)->isUndefined());
  ASSERT_NE(s.collectionValue(second), nullptr);
  EXPECT_EQ(s.collectionValue(second)->toString(), "{ 1 }");
  EXPECT_EQ(s.intValue(element), 1);
  EXPECT_EQ(s.intValue(noElement), kIntUndefined);
  EXPECT_EQ(s.intValue(noList), kIntUndefined);
  // The element at position 1 of (2, 0, 3) is a real 0, which has to stay distinct from undefined.
  // Position 3 equals the list's size and is out of range.
  EXPECT_EQ(s.intValue(listElement), 0);
  EXPECT_EQ(s.intValue(listOutside), kIntUndefined);
}

// Reading through listed elements evaluates the element the index selects
// and follows the decisions both depend on.
TEST(ArrayEvaluationTest, AtFollowsTheSelectedElement) {
  EvaluationTestModel t;
  const std::uint32_t x = t.intDecision(0, 10);
  const std::uint32_t i = t.intDecision(0, 1);
  // The two elements give different results for x = 3, namely 4 and 9, so the value read shows
  // which one was selected.
  const std::uint32_t a = t.node(op::kArray, {t.node(op::kSum, {x, t.integer(1)}), t.node(op::kProd, {x, x})});
  const std::uint32_t e = t.node(op::kAt, {a, i});
  BSolution& s = t.close();
  s.setIntChecked(x, 3);
  s.setIntChecked(i, 1);
  EXPECT_EQ(s.intValue(e), 9);
  // Changing just the index must move the result from 9 to 3 + 1 = 4. The later change of x to 5
  // with the index left alone must give 6, so a value kept from an earlier read would fail one of
  // these checks.
  s.setIntChecked(i, 0);
  EXPECT_EQ(s.intValue(e), 4);
  s.setIntChecked(x, 5);
  EXPECT_EQ(s.intValue(e), 6);
}

// Arrays built inside a lambda body are copied out before the use ends: the
// rows keep the values of their own use.
TEST(ArrayEvaluationTest, RowsBuiltInsideALambdaKeepTheirValues) {
  EvaluationTestModel t;
  // One body expression serves x = 0, 1 and 2. If the rows shared its storage, all three would end
  // up showing the last one, { 2, 4 }.
  const std::uint32_t rows = t.node(op::kArray, {t.range(0, 3), t.lambda([&t](std::uint32_t x) {
                                                   return t.node(op::kArray, {x, t.node(op::kProd, {x, x})});
                                                 })});
  const std::uint32_t copy = t.node(op::kAt, {rows, t.integer(2)});
  BSolution& s = t.close();
  EXPECT_EQ(textOf(s.arrayValue(rows)), "{ { 0, 0 }, { 1, 1 }, { 2, 4 } }");
  EXPECT_EQ(textOf(s.arrayValue(copy)), "{ 2, 4 }");
}

TEST(ArrayEvaluationTest, RecursiveTypingIsBounded) {
  struct Case {
    const char* name;
    std::function<ExprType(ExprType)> typeBody;
    bool settles;
    ExprType expected;
    // The number of rounds is part of the expectation: a type counts as settled once the body
    // returns the type it was given, and the call that confirms this is included.
    std::uint32_t expectedCalls;
  };
  const Case cases[] = {
      {"settles at once", [](ExprType t) { return t; }, true, ExprType::Bool, 1},
      {"widens twice", [](ExprType t) { return t == ExprType::Bool ? ExprType::Int : ExprType::Double; }, true,
       ExprType::Double, 3},
      {"cycles", [](ExprType t) { return t == ExprType::Bool ? ExprType::Int : ExprType::Bool; }, false,
       ExprType::Untyped, kMaxRecursiveTypeRounds},
  };
  for (const Case& c : cases) {
    std::uint32_t calls = 0;
    // Each round passes the last returned type back in. Widening goes from Bool to Int, Int to
    // Double and Double to Double, which makes three calls. The cycle never returns its input, so
    // it stops after kMaxRecursiveTypeRounds calls with no result.
    const auto result = settleRecursiveType(ExprType::Bool, [&](ExprType t) {
      ++calls;
      return c.typeBody(t);
    });
    EXPECT_EQ(result.has_value(), c.settles) << c.name;
    EXPECT_EQ(result.value_or(ExprType::Untyped), c.expected) << c.name;
    EXPECT_EQ(calls, c.expectedCalls) << c.name;
  }
}

}  // namespace
}  // namespace vorlan
