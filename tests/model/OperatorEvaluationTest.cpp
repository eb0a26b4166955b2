// Evaluation of the constants, decisions, range, sum, iif and the comparisons
// through a solution.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BSolution.h"
#include "model/Operator.h"

namespace vorlan {
namespace operator_evaluation_test {

using Build = std::function<std::uint32_t(EvaluationTestModel&)>;

// Serves both as an operand and as an expected value. NaN never equals itself, so a case that
// expects it has to be checked with std::isnan rather than with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives an undefined condition: eq against kIntUndefined yields kIntUndefined, neither 0 nor 1, as
// the case "eq(5, undefined)" below confirms. The iif cases use it.
std::uint32_t undefinedBool(EvaluationTestModel& t) {
  return t.node(op::kEq, {t.integer(5), t.integer(kIntUndefined)});
}

// Booleans are read through intValue as 0 or 1, so they share this table with the integers, and
// kIntUndefined marks an undefined result of either type.
TEST(OperatorEvaluationTest, IntegerResults) {
  struct Case {
    const char* name;
    Build build;
    std::int64_t expected;
  };
  // The largest value that still counts as finite. Adding 1 lands exactly on kIntPlusInfinity, and
  // adding 2 would go past it.
  const std::int64_t kMaxFinite = kIntPlusInfinity - 1;
  const Case cases[] = {
      {"const 7", [](auto& t) { return t.integer(7); }, 7},
      {"const -5", [](auto& t) { return t.integer(-5); }, -5},
      {"const true", [](auto& t) { return t.integer(1); }, 1},
      {"sum()", [](auto& t) { return t.node(op::kSum, std::vector<std::uint32_t>{}); }, 0},
      {"sum(2, true)",
       [](auto& t) {
         return t.node(op::kSum, {t.integer(2), t.integer(1)});
       },
       3},
      {"sum(+inf, -inf)",
       [](auto& t) {
         // Opposite infinities have no meaningful total, so the sum is undefined instead of 0 or
         // one of the two.
         return t.node(op::kSum, {t.integer(kIntPlusInfinity), t.integer(kIntMinusInfinity)});
       },
       kIntUndefined},
      {"sum(+inf, 5)",
       [](auto& t) {
         return t.node(op::kSum, {t.integer(kIntPlusInfinity), t.integer(5)});
       },
       kIntPlusInfinity},
      {"sum(+inf, undefined)",
       [](auto& t) {
         // Undefined wins over infinity; otherwise an unknown operand would be hidden behind a
         // seemingly valid +inf.
         return t.node(op::kSum, {t.integer(kIntPlusInfinity), t.integer(kIntUndefined)});
       },
       kIntUndefined},
      {"sum(max finite, 1)",
       [=](auto& t) {
         return t.node(op::kSum, {t.integer(kMaxFinite), t.integer(1)});
       },
       kIntPlusInfinity},
      // Saturates instead of wrapping around to negative values.
      {"sum(max finite, 2)",
       [=](auto& t) {
         return t.node(op::kSum, {t.integer(kMaxFinite), t.integer(2)});
       },
       kIntPlusInfinity},
      {"sum(min finite, -5)",
       [](auto& t) {
         // The lower end mirrors the upper one: (-inf + 1) - 5 would lie 4 below kIntMinusInfinity
         // and is clamped to it.
         return t.node(op::kSum, {t.integer(kIntMinusInfinity + 1), t.integer(-5)});
       },
       kIntMinusInfinity},
      {"sum(array 1, 2, 3)",
       [](auto& t) {
         return t.node(op::kSum, {t.intArray({1, 2, 3})});
       },
       6},
      {"sum(empty set)", [](auto& t) { return t.node(op::kSum, {t.set(5)}); }, 0},
      {"sum over [3, 3)", [](auto& t) { return t.sumOver(t.range(3, 3), [](std::uint32_t x) { return x; }); }, 0},
      {"sum over [5, 2)", [](auto& t) { return t.sumOver(t.range(5, 2), [](std::uint32_t x) { return x; }); }, 0},
      {"sum over [undefined, 5)",
       [](auto& t) {
         // An undefined bound makes the whole sum undefined. The two empty ranges above, [3, 3)
         // and the reversed [5, 2), give 0 instead.
         return t.sumOver(t.node(op::kRange, {t.integer(kIntUndefined), t.integer(5)}),
                          [](std::uint32_t x) { return x; });
       },
       kIntUndefined},
      {"iif(undefined, 1, 2)",
       [](auto& t) {
         // Both branches are defined here, yet neither may be picked when the condition is
         // unknown.
         return t.node(op::kIf, {undefinedBool(t), t.integer(1), t.integer(2)});
       },
       kIntUndefined},
      {"iif(false, undefined, 3)",
       [](auto& t) {
         // The undefined value sits in the branch not taken and must not leak into the result.
         return t.node(op::kIf, {t.integer(0), t.integer(kIntUndefined), t.integer(3)});
       },
       3},
      {"iif(true, 4, 3)",
       [](auto& t) {
         return t.node(op::kIf, {t.integer(1), t.integer(4), t.integer(3)});
       },
       4},
      {"eq(2, 3)",
       [](auto& t) {
         return t.node(op::kEq, {t.integer(2), t.integer(3)});
       },
       0},
      {"gt(+inf, 5)",
       [](auto& t) {
         return t.node(op::kGt, {t.integer(kIntPlusInfinity), t.integer(5)});
       },
       1},
      {"eq(5, undefined)", [](auto& t) { return undefinedBool(t); }, kIntUndefined},
      {"leq(3, 3)",
       [](auto& t) {
         return t.node(op::kLeq, {t.integer(3), t.integer(3)});
       },
       1},
      {"eq(1.0, 1.0000015)",
       [](auto& t) {
         // Doubles are compared with a tolerance: a gap of 1.5e-6 at 1.0 still counts as equal,
         // while the gap of 3e-6 two cases further down does not.
         return t.node(op::kEq, {t.real(1.0), t.real(1.0000015)});
       },
       1},
      {"neq(1.0, 1.0000015)",
       [](auto& t) {
         return t.node(op::kNeq, {t.real(1.0), t.real(1.0000015)});
       },
       0},
      {"eq(1.0, 1.000003)",
       [](auto& t) {
         return t.node(op::kEq, {t.real(1.0), t.real(1.000003)});
       },
       0},
      {"neq(1.0, 1.000003)",
       [](auto& t) {
         return t.node(op::kNeq, {t.real(1.0), t.real(1.000003)});
       },
       1},
      {"lt(1.0, 1.0000001)",
       [](auto& t) {
         // A gap of 1e-7 is within the tolerance, so the two count as equal: lt is false here, and
         // leq is true in the next case although its left side is slightly larger.
         return t.node(op::kLt, {t.real(1.0), t.real(1.0000001)});
       },
       0},
      {"leq(1.0000001, 1.0)",
       [](auto& t) {
         return t.node(op::kLeq, {t.real(1.0000001), t.real(1.0)});
       },
       1},
      {"geq(2, 2.5)",
       [](auto& t) {
         // Mixed operands must be compared as doubles. Truncating 2.5 to 2 would make this true.
         return t.node(op::kGeq, {t.integer(2), t.real(2.5)});
       },
       0},
      {"gt(NaN, 1.0)",
       [](auto& t) {
         // A C++ comparison with NaN would give false; here the result is undefined, so it can be
         // told apart from a real 0.
         return t.node(op::kGt, {t.real(kNaN), t.real(1.0)});
       },
       kIntUndefined},
      {"lt([0, 5), [5, 8))",
       [](auto& t) {
         // Ranges are half-open, so [0, 5) ends before 5 and lies wholly before [5, 8). With an
         // end of 6, as in the next case, both contain 5 and lt is false.
         return t.node(op::kLt, {t.range(0, 5), t.range(5, 8)});
       },
       1},
      {"lt([0, 6), [5, 8))",
       [](auto& t) {
         return t.node(op::kLt, {t.range(0, 6), t.range(5, 8)});
       },
       0},
      {"gt([5, 8), [0, 5))",
       [](auto& t) {
         return t.node(op::kGt, {t.range(5, 8), t.range(0, 5)});
       },
       1},
      {"eq([1, 4), [1, 4))",
       [](auto& t) {
         return t.node(op::kEq, {t.range(1, 4), t.range(1, 4)});
       },
       1},
      {"neq([1, 4), [1, 5))",
       [](auto& t) {
         return t.node(op::kNeq, {t.range(1, 4), t.range(1, 5)});
       },
       1},
      {"eq(absent, [0, 1))",
       [](auto& t) {
         // The reversed bounds 5 and 2 make an absent range. Comparing it gives undefined, not
         // "different".
         return t.node(op::kEq, {t.range(5, 2), t.range(0, 1)});
       },
       kIntUndefined},
  };
  for (const Case& c : cases) {
    EvaluationTestModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.close();
    // Checks the type before the value is read as an integer. A failed ASSERT leaves the test at
    // once, so later cases do not run, whereas a failed EXPECT lets them go on.
    ASSERT_NE(t.model.type(e), ExprType::Double) << c.name;
    EXPECT_EQ(s.intValue(e), c.expected) << c.name;
  }
}

TEST(OperatorEvaluationTest, DoubleResults) {
  struct Case {
    const char* name;
    Build build;
    double expected;
  };
  const Case cases[] = {
      {"const 0.1", [](auto& t) { return t.real(0.1); }, 0.1},
      {"sum(2, 3.5)",
       [](auto& t) {
         // One double operand is enough to make the whole sum a double.
         return t.node(op::kSum, {t.integer(2), t.real(3.5)});
       },
       5.5},
      {"sum(1e16, 1, -1e16)",
       [](auto& t) {
         // Plain left-to-right addition would lose the 1, because 1e16 + 1 rounds back to 1e16,
         // and would end at 0. The expected 1.0 requires the rounding error to be carried along.
         return t.node(op::kSum, {t.real(1e16), t.integer(1), t.real(-1e16)});
       },
       1.0},
      {"sum(0.1, 0.2, 0.3)",
       [](auto& t) {
         // Naive addition gives 0.6000000000000001; the sum has to hit the double nearest to 0.6.
         return t.node(op::kSum, {t.real(0.1), t.real(0.2), t.real(0.3)});
       },
       0.6},
      {"sum(NaN, 1.0)",
       [](auto& t) {
         return t.node(op::kSum, {t.real(kNaN), t.real(1.0)});
       },
       kNaN},
      {"sum(array 0.5, 0.25)",
       [](auto& t) {
         return t.node(op::kSum, {t.doubleArray({0.5, 0.25})});
       },
       0.75},
      {"sum over [0, 4) of iif(x >= 2, 1.5, 0.25)",
       [](auto& t) {
         // x = 0 and 1 add 0.25 each, x = 2 and 3 add 1.5 each: 0.5 + 3 = 3.5.
         return t.sumOver(t.range(0, 4), [&t](std::uint32_t x) {
           return t.node(op::kIf, {t.node(op::kGeq, {x, t.integer(2)}), t.real(1.5), t.real(0.25)});
         });
       },
       3.5},
      {"sum over an empty double array", [](auto& t) { return t.sumOver(t.doubleArray({}), [](auto x) { return x; }); },
       0.0},
      {"sum over [undefined, 5) of a double",
       [](auto& t) {
         // Adding 0.5 turns the body into a double, so the undefined range shows up as NaN and not
         // as kIntUndefined.
         return t.sumOver(t.node(op::kRange, {t.integer(kIntUndefined), t.integer(5)}), [&t](std::uint32_t x) {
           return t.node(op::kSum, {x, t.real(0.5)});
         });
       },
       kNaN},
      {"iif(true, 1, 2.5)",
       [](auto& t) {
         // The type comes from both branches: the chosen 1 is an integer, but the other branch is
         // a double, so the result is 1.0.
         return t.node(op::kIf, {t.integer(1), t.integer(1), t.real(2.5)});
       },
       1.0},
      {"iif(undefined, 1.5, 2.5)",
       [](auto& t) {
         return t.node(op::kIf, {undefinedBool(t), t.real(1.5), t.real(2.5)});
       },
       kNaN},
  };
  for (const Case& c : cases) {
    EvaluationTestModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.close();
    ASSERT_EQ(t.model.type(e), ExprType::Double) << c.name;
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(s.doubleValue(e))) << c.name;
    } else {
      // The comparison is exact on purpose: a tolerance would hide the rounding that the 1e16 and
      // 0.6 cases look for.
      EXPECT_EQ(s.doubleValue(e), c.expected) << c.name;
    }
  }
}

// s = sum(z, 1000000) at 1.5 against x = 0: eq, leq and geq take the scale of
// the sum's constant, neq, lt and gt do not.
TEST(OperatorEvaluationTest, OnlyEqLeqGeqAreWidenedByTheConstantsOfASum) {
  EvaluationTestModel t;
  const std::uint32_t x = t.floatDecision(-10, 10);
  const std::uint32_t z = t.floatDecision(-2000000, 2000000);
  const std::uint32_t s = t.node(op::kSum, {z, t.integer(1000000)});
  struct Case {
    std::uint8_t code;
    std::int64_t expected;
  };
  // With x = 0 and s = 1.5, eq holds although neq holds too, and geq holds although lt does. Code
  // must therefore not derive one comparison by negating another.
  const Case cases[] = {{op::kEq, 1}, {op::kNeq, 1}, {op::kLeq, 1}, {op::kGeq, 1}, {op::kLt, 1}, {op::kGt, 0}};
  std::vector<std::uint32_t> comparisons;
  for (const Case& c : cases) comparisons.push_back(t.node(c.code, {x, s}));
  BSolution& solution = t.close();
  solution.setDoubleChecked(x, 0.0);
  // -999998.5 + 1000000 is exactly 1.5, with no rounding, so the results below depend on the
  // tolerance alone.
  solution.setDoubleChecked(z, -999998.5);
  ASSERT_EQ(solution.doubleValue(s), 1.5);
  for (std::size_t k = 0; k < comparisons.size(); ++k) {
    EXPECT_EQ(solution.intValue(comparisons[k]), cases[k].expected) << operatorName(cases[k].code);
  }
}

// Decisions have no evaluate function: expressions over them read the
// values the solution holds.
TEST(OperatorEvaluationTest, DecisionValuesComeFromTheSolution) {
  EvaluationTestModel t;
  const std::uint32_t b = t.boolDecision();
  const std::uint32_t i = t.intDecision(-10, 10);
  const std::uint32_t f = t.floatDecision(-5, 5);
  const std::uint32_t l = t.list(6);
  const std::uint32_t u = t.set(6);
  const std::uint32_t choice = t.node(op::kIf, {b, i, t.integer(100)});
  const std::uint32_t total = t.node(op::kSum, {i, f});
  const std::uint32_t listSum = t.node(op::kSum, {l});
  const std::uint32_t setMax = t.node(op::kMax, {u});
  BSolution& s = t.close();
  s.setIntChecked(b, 1);
  s.setIntChecked(i, -7);
  s.setDoubleChecked(f, 2.25);
  // The temporary vector lives until the end of the full statement, so its data pointer is valid
  // during the call but not after it. The next line relies on the same rule.
  s.addAllToCollection(l, std::vector<std::int64_t>{4, 1, 5}.data(), 3);
  s.addAllToCollection(u, std::vector<std::int64_t>{3, 0}.data(), 2);
  EXPECT_EQ(s.intValue(choice), -7);
  EXPECT_EQ(s.doubleValue(total), -4.75);
  EXPECT_EQ(s.intValue(listSum), 10);
  EXPECT_EQ(s.intValue(setMax), 3);
  // choice and total have already been read once. Changing b and i must make them fresh: choice
  // switches to 100, and total becomes 9 + 2.25 while f keeps its value.
  s.setIntChecked(b, 0);
  s.setIntChecked(i, 9);
  EXPECT_EQ(s.intValue(choice), 100);
  EXPECT_EQ(s.doubleValue(total), 11.25);
}

TEST(OperatorEvaluationTest, RangeAndConstantArrays) {
  EvaluationTestModel t;
  const std::uint32_t r = t.range(3, 7);
  const std::uint32_t ints = t.intArray({1, 2, 3, 4});
  const std::uint32_t doubles = t.doubleArray({0.5, -1.5});
  BSolution& s = t.close();
  const BInterval* interval = s.intervalValue(r);
  ASSERT_NE(interval, nullptr);
  // The parentheses around BInterval{3, 7} are needed: without them the macro would take the comma
  // in the braces as an argument separator.
  EXPECT_EQ(*interval, (BInterval{3, 7}));

  const BArray* view = s.arrayValue(ints);
  ASSERT_NE(view, nullptr);
  // Checked before the int view is dereferenced below. A view of the wrong element type would be
  // null.
  ASSERT_NE(view->asIntArray(), nullptr);
  EXPECT_FALSE(view->isModifiable());
  EXPECT_EQ(view->count(), 4u);
  EXPECT_EQ(view->asIntArray()->get(3), 4);
  const BArray* doubleView = s.arrayValue(doubles);
  ASSERT_NE(doubleView, nullptr);
  ASSERT_NE(doubleView->asDoubleArray(), nullptr);
  EXPECT_EQ(doubleView->asDoubleArray()->get(1), -1.5);
}

}  // namespace
}  // namespace vorlan
