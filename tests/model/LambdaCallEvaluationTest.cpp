// Evaluation of calls of lambda functions: arguments of each type, every
// result kind, calls nested in an iterating lambda, undefined values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "EvaluationTestModel.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BSolution.h"

namespace vorlan {
namespace lambda_call_evaluation_test {

using Body = std::function<std::uint32_t(EvaluationTestModel&, const std::vector<std::uint32_t>&)>;

// call(lambda(arguments..., body), values...), one argument per value.
std::uint32_t callOf(EvaluationTestModel& t, const Body& body, const std::vector<std::uint32_t>& values) {
  // Built by hand so that the number of arguments follows the number of values, which keeps the
  // count of the call right.
  const std::uint32_t f = t.model.createExpression(op::kLambdaFunction);
  std::vector<std::uint32_t> arguments;
  for (std::size_t i = 0; i < values.size(); ++i) arguments.push_back(t.model.createExpression(op::kArgument));
  const std::uint32_t b = body(t, arguments);
  // The arguments go in first and the body last, because a lambda reads its last operand as the
  // body and the ones before it as arguments.
  for (std::uint32_t a : arguments) t.model.addOperand(f, a);
  t.model.addOperand(f, b);
  // The function is operand 0 of the call, and the values follow in the order of the arguments
  // they are bound to.
  std::vector<std::uint32_t> operands{f};
  operands.insert(operands.end(), values.begin(), values.end());
  return t.node(op::kCall, operands);
}

// Reads just the first argument. It serves as a complete body and also as a part of the array body
// further down.
std::uint32_t plusOne(EvaluationTestModel& t, const std::vector<std::uint32_t>& a) {
  return t.node(op::kSum, {a[0], t.integer(1)});
}

TEST(LambdaCallEvaluationTest, ScalarResults) {
  struct Case {
    const char* name;
    std::function<std::uint32_t(EvaluationTestModel&)> build;
    ExprType type;
    double expected;  // NaN: undefined
  };
  const double kUndefined = std::nan("");
  const Case cases[] = {
      {"(x => x + 1)(4)", [](auto& t) { return callOf(t, plusOne, {t.integer(4)}); }, ExprType::Int, 5},
      {"(x => x + 1)(2.5)", [](auto& t) { return callOf(t, plusOne, {t.real(2.5)}); }, ExprType::Double, 3.5},
      {"(x => x + 1)(undefined)", [](auto& t) { return callOf(t, plusOne, {t.integer(kIntUndefined)}); },
       ExprType::Int, kUndefined},
      {"(x => x * 0.5)(3)",
       [](auto& t) {
         return callOf(t, [](auto& m, const auto& a) { return m.node(op::kProd, {a[0], m.real(0.5)}); },
                       {t.integer(3)});
       },
       ExprType::Double, 1.5},
      {"((a, b) => a - b)(7, 2)",
       [](auto& t) {
         // The order of binding shows in the result: 7 - 2 is 5, while swapped arguments would
         // give -5.
         return callOf(t, [](auto& m, const auto& a) { return m.node(op::kSub, {a[0], a[1]}); },
                       {t.integer(7), t.integer(2)});
       },
       ExprType::Int, 5},
      {"((a, b) => a >= b)(1.5, 2)",
       [](auto& t) {
         return callOf(t, [](auto& m, const auto& a) { return m.node(op::kGeq, {a[0], a[1]}); },
                       {t.real(1.5), t.integer(2)});
       },
       ExprType::Bool, 0},
      {"sum over [0, 4) of (y => y * y)(x)",
       [](auto& t) {
         // The call sits inside the lambda of the sum, so its value x changes with each step: 0 +
         // 1 + 4 + 9 = 14. A result kept from an earlier step would give another total.
         return t.sumOver(t.range(0, 4), [&t](std::uint32_t x) {
           return callOf(t, [](auto& m, const auto& a) { return m.node(op::kProd, {a[0], a[0]}); }, {x});
         });
       },
       ExprType::Int, 14},
  };
  for (const Case& c : cases) {
    EvaluationTestModel t;
    const std::uint32_t e = c.build(t);
    BSolution& s = t.close();
    ASSERT_EQ(t.model.type(e), c.type) << c.name;
    // The expected value is compared directly here, so a case of type Double needs a number: NaN
    // is not equal even to itself.
    if (c.type == ExprType::Double) {
      EXPECT_EQ(s.doubleValue(e), c.expected) << c.name;
    } else if (std::isnan(c.expected)) {
      EXPECT_EQ(s.intValue(e), kIntUndefined) << c.name;
    } else {
      EXPECT_EQ(s.intValue(e), static_cast<std::int64_t>(c.expected)) << c.name;
    }
  }
}

TEST(LambdaCallEvaluationTest, IntervalAndArrayResults) {
  EvaluationTestModel t;
  // The argument is used in both bounds: 3 gives [3, 3 + 2).
  const std::uint32_t interval = callOf(
      t, [](auto& m, const auto& a) { return m.node(op::kRange, {a[0], m.node(op::kSum, {a[0], m.integer(2)})}); },
      {t.integer(3)});
  const std::uint32_t array =
      callOf(t, [](auto& m, const auto& a) { return m.node(op::kArray, {a[0], plusOne(m, a)}); }, {t.integer(2)});
  const std::uint32_t absent = callOf(
      t,
      [](auto& m, const auto& a) {
        // The array iterates over a range whose start is undefined, with 4 as its end. It has no
        // value then, so the call yields a null array and not an empty one.
        return m.node(op::kArray, {m.node(op::kRange, {m.integer(kIntUndefined), a[0]}),
                                   m.lambda([](std::uint32_t y) { return y; })});
      },
      {t.integer(4)});
  BSolution& s = t.close();
  ASSERT_NE(s.intervalValue(interval), nullptr);
  EXPECT_EQ(*s.intervalValue(interval), (BInterval{3, 5}));
  ASSERT_NE(s.arrayValue(array), nullptr);
  EXPECT_EQ(s.arrayValue(array)->toString(), "{ 2, 3 }");
  EXPECT_EQ(s.arrayValue(absent), nullptr);
}

// Each call binds its own values: two calls of one lambda do not see each
// other's arguments.
TEST(LambdaCallEvaluationTest, CallsOfOneLambdaAreIndependent) {
  EvaluationTestModel t;
  // One lambda serves both calls below, so their arguments are the same expression bound to
  // different values.
  const std::uint32_t f = t.lambda([&t](std::uint32_t x) { return t.node(op::kProd, {x, t.integer(10)}); });
  const std::uint32_t x = t.intDecision(0, 9);
  const std::uint32_t first = t.node(op::kCall, {f, x});
  const std::uint32_t second = t.node(op::kCall, {f, t.integer(7)});
  const std::uint32_t total = t.node(op::kSum, {first, second});
  BSolution& s = t.close();
  s.setIntChecked(x, 2);
  EXPECT_EQ(s.intValue(first), 20);
  EXPECT_EQ(s.intValue(second), 70);
  EXPECT_EQ(s.intValue(total), 90);
  // Changing x after the results were read must reach the sum through the first call: 5 * 10 + 70
  // = 120. A kept result of 20 would leave the total at 90.
  s.setIntChecked(x, 5);
  EXPECT_EQ(s.intValue(total), 120);
}

}  // namespace
}  // namespace vorlan
