// The language's operators on optimizer expressions, run by programs: the
// expressions they leave in the model, the identities that create nothing,
// the chains that grow one expression, and what they refuse.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "model/BModel.h"
#include "model/ExprType.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerTestSupport.h"

namespace vorlan::optimizer_test {
namespace expression_operators_test {

// The variables every case reads; `s` holds a sum, so no operator may grow it.
constexpr std::string_view kProgram =
    "function init() {\n"
    "  a <- bool(); b <- bool(); c <- bool();\n"
    "  i <- int(0, 3); j <- int(0, 3);\n"
    "  t <- array(1, 2, 3);\n"
    "  m <- array(array(1, 2), array(3, 4));\n"
    "  s <- a + b;\n"
    "}\n"
    "function plusThroughOperand() {\n"
    "  p <- (a + b) * c;\n"
    "  q <- p.operands[0] + c;\n"
    "}\n"
    "function plusThroughModel(model, k) { return model.expressions[k] + c; }\n"
    "function makeForeign() { z <- bool(); }\n";

// Plain literals suffice because the expected shapes use variable names and constant values, never
// indices, which would shift whenever init() changed.
struct Case {
  const char* expression;
  const char* result;
};

class ExpressionOperatorsTest : public OptimizerFixture {
protected:
  // Each test starts from a fresh init(), so its expression counts and shapes do not depend on
  // other tests.
  void SetUp() override {
    program = &load("p", kProgram);
    ASSERT_EQ(evaluate(*program, "init()"), "nil");
    // s is left out of the list on purpose: its shape is then spelled out as sum(a, b), which
    // shows at once if an operator changed it.
    for (const char* name : {"a", "b", "c", "i", "j", "t", "m"}) {
      names[indexOf(value(*program, name).get())] = name;
    }
  }

  // Expression `e` as text: the program's variables by name, constants by
  // value, any other expression as its operator applied to its operands.
  std::string shape(std::uint32_t e) {
    // Looked up before anything else, so that t and m appear as names and are not expanded into
    // their elements. It is also where the recursion usually ends.
    const auto named = names.find(static_cast<std::int32_t>(e));
    if (named != names.end()) return named->second;
    const BModel& m = model();
    if (m.op(e) == op::kConst) {
      return m.type(e) == ExprType::Double ? valueText(Value::fromDouble(m.doubleValue(e)))
                                           : std::to_string(m.intValue(e));
    }
    // Operands are written in their stored order and nested ones recursively, so a sum of a and a
    // product reads "sum(a, prod(b, c))". That tells a grown expression from a nested one: sum(a,
    // b, c) against sum(sum(a, b), c).
    std::string text = operatorName(m.op(e)) + "(";
    for (std::uint32_t k = 0; k < m.operandCount(e); ++k) {
      text += (k > 0 ? ", " : "") + shape(m.operandAt(e, k));
    }
    return text + ")";
  }

  // What `expression` gives in the program: the shape of an expression,
  // "<type> <text>" of another value, or "error: <message>".
  std::string result(std::string_view expression) {
    try {
      // Held for the whole block: a temporary result has no other holder, and its index and text
      // are still to be read.
      const HeldValue v = value(*program, expression);
      const std::int32_t index = indexOf(v.get());
      // A negative index marks a value that is not an expression, such as the plain 0 that a * 0
      // gives.
      if (index >= 0) return shape(static_cast<std::uint32_t>(index));
      return std::string(v.get().typeName()) + " " + text(v.get());
    } catch (const ModelerError& e) {
      // Errors arrive as either of two types. Both are turned into the same text, so the tables
      // need not say which one was thrown.
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }

  // Counts everything in the fixture's model, constants and temporaries included, so an unchanged
  // count means that nothing at all was created.
  std::uint32_t expressionCount() { return model().expressionCount(); }

  VModule* program = nullptr;
  std::map<std::int32_t, std::string> names;
};

TEST_F(ExpressionOperatorsTest, EachOperatorBuildsItsExpressionWithTheOperandsInSourceOrder) {
  // The end of `..` is included but range excludes it, so i..5 becomes range(i, 6) and i..j needs
  // an extra sum(j, 1), while `...` passes its end unchanged. Negation is a product with -1.
  // Comparisons are not turned round: 2 > a stays gt(2, a). true and false enter the model as 1
  // and 0.
  const Case cases[] = {
      {"-a", "prod(-1, a)"},
      {"-(a + b)", "prod(-1, sum(a, b))"},
      {"!a", "not(a)"},
      {"a + 2", "sum(a, 2)"},
      {"2.5 + a", "sum(2.5, a)"},
      {"a - 1", "sub(a, 1)"},
      {"1 - a", "sub(1, a)"},
      {"a * 1", "prod(a, 1)"},
      {"3 * a", "prod(3, a)"},
      {"a / 2", "div(a, 2)"},
      {"2 / a", "div(2, a)"},
      {"a % 2", "mod(a, 2)"},
      {"3 % a", "mod(3, a)"},
      {"1.5 % a", "mod(1.5, a)"},
      {"a && b", "and(a, b)"},
      {"a || b", "or(a, b)"},
      {"a < 1", "lt(a, 1)"},
      {"1 < a", "lt(1, a)"},
      {"a <= 1.5", "leq(a, 1.5)"},
      {"2 <= a", "leq(2, a)"},
      {"a > b", "gt(a, b)"},
      {"2 > a", "gt(2, a)"},
      {"a >= 0", "geq(a, 0)"},
      {"0 >= a", "geq(0, a)"},
      {"a == b", "eq(a, b)"},
      {"1 == a", "eq(1, a)"},
      {"a != 0", "neq(a, 0)"},
      {"true != a", "neq(1, a)"},
      {"i..5", "range(i, 6)"},
      {"3..i", "range(3, sum(i, 1))"},
      {"i..j", "range(i, sum(j, 1))"},
      {"i...5", "range(i, 5)"},
      {"3...i", "range(3, i)"},
      {"i...j", "range(i, j)"},
      {"t[i]", "at(t, i)"},
      {"t[true]", "at(t, 1)"},
      {"c ? 1 : 2.5", "iif(c, 1, 2.5)"},
      {"c ? a : b", "iif(c, a, b)"},
      {"(a < b) ? i : false", "iif(lt(a, b), i, 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(result(c.expression), c.result) << c.expression;
}

TEST_F(ExpressionOperatorsTest, IdentitiesReturnAnOperandAndCreateNothing) {
  struct Identity {
    const char* expression;
    const char* same;  // the variable whose object comes back, or null
    const char* result;
  };
  // When the answer is a constant it is a plain value whose type follows the constant operand: a *
  // 0 is an int, a * 0.0 a double, a && false a bool and a && 0 an int. a * 1 is missing because
  // it does build prod(a, 1).
  const Identity cases[] = {
      {"a + 0", "a", "a"},
      {"0 + a", "a", "a"},
      {"a + 0.0", "a", "a"},
      {"a - 0", "a", "a"},
      {"a - 0.0", "a", "a"},
      {"a / 1", "a", "a"},
      {"a / 1.0", "a", "a"},
      {"a && true", "a", "a"},
      {"true && a", "a", "a"},
      {"a && 1", "a", "a"},
      {"a || false", "a", "a"},
      {"false || a", "a", "a"},
      {"a * 0", nullptr, "int 0"},
      {"0 * a", nullptr, "int 0"},
      {"a * 0.0", nullptr, "double 0"},
      {"a % 1", nullptr, "int 0"},
      {"a && false", nullptr, "bool false"},
      {"a && 0", nullptr, "int 0"},
      {"a || true", nullptr, "bool true"},
  };
  for (const Identity& c : cases) {
    const std::uint32_t before = expressionCount();
    EXPECT_EQ(result(c.expression), c.result) << c.expression;
    if (c.same != nullptr) {
      // Equal shapes could still come from a second object for the same index; this asks for the
      // variable's own object. The expression runs a second time here, and the count below covers
      // both runs.
      EXPECT_EQ(value(*program, c.expression).get(), value(*program, c.same).get()) << c.expression;
    }
    EXPECT_EQ(expressionCount(), before) << c.expression;
  }
}

TEST_F(ExpressionOperatorsTest, ChainsOfATemporaryGrowOneExpression) {
  // In order: "s + c" must leave the sum held by s as it was.
  const Case cases[] = {
      {"a + b + c", "sum(a, b, c)"},
      {"a + b + c + 1 + 2.5", "sum(a, b, c, 1, 2.5)"},
      {"1 + (a + b)", "sum(a, b, 1)"},
      {"(a + b) + (b + c)", "sum(a, b, sum(b, c))"},
      {"a + b * c + 1", "sum(a, prod(b, c), 1)"},
      {"a * b * c * 2", "prod(a, b, c, 2)"},
      {"2 * (a * b)", "prod(a, b, 2)"},
      {"a && b && c", "and(a, b, c)"},
      {"a || b || c", "or(a, b, c)"},
      {"a || (b && c)", "or(a, and(b, c))"},
      {"a - b - c", "sub(sub(a, b), c)"},
      {"a < b < c", "lt(lt(a, b), c)"},
      {"s + c", "sum(sum(a, b), c)"},
      {"c + s", "sum(c, sum(a, b))"},
      {"s", "sum(a, b)"},
      {"m[0][1]", "at(m, 0, 1)"},
      {"m[i][j]", "at(m, i, j)"},
      {"t[i] + 1", "sum(at(t, i), 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(result(c.expression), c.result) << c.expression;
}

TEST_F(ExpressionOperatorsTest, AggregatesAndShownExpressionsAreNeverGrown) {
  // A product around sum(t) is a new temporary of its own, so it does grow: prod(sum(t), 2, 3).
  // sum(a, b) lists its operands and grows like a + b, but the sum that starts with t[i] is
  // nested, not extended.
  const Case cases[] = {
      // A sum over an array gains no element: a third operand would change
      // what it sums.
      {"sum(t) + 1", "sum(sum(t), 1)"},
      {"1 + sum(t)", "sum(1, sum(t))"},
      {"(a + b) + sum(t)", "sum(sum(a, b), sum(t))"},
      {"sum(t) * 2 * 3", "prod(sum(t), 2, 3)"},
      {"t[i] + 1 + 2", "sum(sum(at(t, i), 1), 2)"},
      {"sum(a, b) + c", "sum(a, b, c)"},
  };
  for (const Case& c : cases) EXPECT_EQ(result(c.expression), c.result) << c.expression;

  // An operand handed to the program through `operands` is a new object with
  // no other holder, but the program may keep it: it is not grown either.
  ASSERT_EQ(evaluate(*program, "plusThroughOperand()"), "nil");
  // Growing the operand in place would have given sum(a, b, c) here and changed p as well, which
  // the next line checks.
  EXPECT_EQ(result("q"), "sum(sum(a, b), c)");
  EXPECT_EQ(result("p"), "prod(sum(a, b), c)");

  // The same through the model's list, for the sum that s holds: growing
  // the list's new object would change s.
  const HeldValue function = value(*program, "plusThroughModel");
  // A nil receiver before the two arguments.
  const Value arguments[] = {Value::nil(), Value::fromReference(&optimizer->model()),
                             Value::fromInt(indexOf(value(*program, "s").get()))};
  Value sum;
  // Called directly because s is passed by its index, which is known only at run time. The pointer
  // skips the receiver slot, and 2 counts just the model and the index.
  modeler.call(&sum, function.get(), arguments + 1, 2);
  // Takes its own reference before the call's one is released; the other way round the sum could
  // be gone before its shape is read.
  const HeldValue held(sum);
  releaseValue(sum);  // the call's own reference
  EXPECT_EQ(shape(static_cast<std::uint32_t>(indexOf(held.get()))), "sum(sum(a, b), c)");
  EXPECT_EQ(result("s"), "sum(a, b)");
}

TEST_F(ExpressionOperatorsTest, OperandsOfOtherKindsAreLeftToTheMachine) {
  // The logical operators take 0, 1, true and false as constants but not 2 or -1. The messages
  // name the operand types in source order, and the two spaces before "with index" are part of the
  // text.
  const Case cases[] = {
      {"a && 2", "error: Cannot apply '&&' operator to types 'vorlan.VnExpression' and 'int'."},
      {"a || -1", "error: Cannot apply '||' operator to types 'vorlan.VnExpression' and 'int'."},
      {"a < nil", "error: Cannot apply '<' operator to types 'vorlan.VnExpression' and 'nil'."},
      {"t[1.5]",
       "error: Cannot use the index operator '[]' on type 'vorlan.VnExpression'  with index of type "
       "'double'."},
      {"t[nil]",
       "error: Cannot use the index operator '[]' on type 'vorlan.VnExpression'  with index of type 'nil'."},
      {"i..1.5", "error: Cannot apply '..' operator to types 'vorlan.VnExpression' and 'double'."},
      {"1.5...i", "error: Cannot apply '...' operator to types 'double' and 'vorlan.VnExpression'."},
      {"c ? \"x\" : 1",
       "error: Cannot apply '?:' operator to types 'vorlan.VnExpression', 'String' and 'int'."},
      {"c ? 1 : nil", "error: Cannot apply '?:' operator to types 'vorlan.VnExpression', 'int' and 'nil'."},
  };
  for (const Case& c : cases) {
    // A refusal must come before anything is added, so that a program that catches the error finds
    // the model as it was.
    const std::uint32_t before = expressionCount();
    EXPECT_EQ(result(c.expression), c.result) << c.expression;
    EXPECT_EQ(expressionCount(), before) << c.expression;
  }
}

TEST_F(ExpressionOperatorsTest, TheModelsRefusalsReachTheProgram) {
  // The divisions run first as ordinary doubles, and the result is refused when it would become a
  // constant. The last case comes from the included end: range needs one more than the largest
  // 64-bit integer, which is why the message speaks of the smallest constant.
  const Case cases[] = {
      {"a * (1.0 / 0)", "error: Cannot use infinity as a double constant."},
      {"(0.0 / 0) < a", "error: Cannot use NaN (Not a Number) as a double constant."},
      {"i..9223372036854775807",
       "error: Cannot use this number as an integer constant. Constants cannot be smaller than "
       "-9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(result(c.expression), c.result) << c.expression;
}

TEST_F(ExpressionOperatorsTest, OperandsOfAnotherOptimizerAreRefused) {
  const RefPtr<VVorlanOptimizer> other(vorlan->createOptimizer());
  // bool() creates its decision in the active optimizer, so z lands in the other model while the
  // rest of the program's variables stay in the fixture's. It must be popped again before the
  // cases run.
  vorlan->pushActiveOptimizer(*other);
  ASSERT_EQ(evaluate(*program, "makeForeign()"), "nil");
  vorlan->popActiveOptimizer();
  const BModel& otherModel = other->handle().solver().model();

  struct Foreign {
    const char* expression;
    // Expressions made before the refusal stay: the temporary on the left,
    // the constant of an earlier operand.
    std::uint32_t created;
  };
  // z is tried on both sides and in each position of the index and the conditional. a + z fails
  // before creating anything, but (a + b) + z has already built a + b, and c ? 7 : z has already
  // made the constant 7.
  const Foreign cases[] = {
      {"a + z", 0},     {"z + a", 0},     {"(a + b) + z", 1}, {"z * (a * b)", 1}, {"a - z", 0},
      {"z / a", 0},     {"a && z", 0},    {"a < z", 0},       {"z == a", 0},      {"i..z", 0},
      {"z...i", 0},     {"t[z]", 0},      {"z[i]", 0},        {"m[0][z]", 1},     {"c ? z : 1", 0},
      {"z ? a : b", 0}, {"c ? 7 : z", 1},
  };
  for (const Foreign& c : cases) {
    const std::uint32_t before = expressionCount();
    // Both models are counted, because a wrongly accepted operand could leave its expression in
    // either one.
    const std::uint32_t otherBefore = otherModel.expressionCount();
    EXPECT_EQ(result(c.expression),
              "error: The given element does not belong to the same Vorlan Optimizer instance.")
        << c.expression;
    EXPECT_EQ(expressionCount() + otherModel.expressionCount() - before - otherBefore, c.created)
        << c.expression;
  }
  // An operand whose optimizer is gone belongs to no optimizer.
  other->handle().close();
  // a is still valid and only z has lost its optimizer, so the error is the one about ownership
  // and not the one about an invalid object.
  EXPECT_EQ(result("a + z"),
            "error: The given element does not belong to the same Vorlan Optimizer instance.");
}

TEST_F(ExpressionOperatorsTest, EverySlotRefusesAnExpressionWhoseOptimizerIsGone) {
  // The variables were made by init() before this, so the program still holds their objects.
  optimizer->handle().close();
  // The list mixes in operands that would otherwise create nothing (a + 0, a * 0, true && a) or be
  // refused for their type (a && 2, a < nil, t[1.5]). All must give the same error, so validity is
  // checked before shortcuts and before operand types.
  const char* const expressions[] = {
      "-a",     "!a",     "a + 1",  "1 + a",     "a + 0",   "a - 1",  "1 - a",     "a * 2",
      "2 * a",  "a * 0",  "a / 2",  "2 / a",     "a % 2",   "2 % a",  "a % 1",     "a && b",
      "true && a", "a && 2", "a || b", "false || a", "a < 1", "1 < a", "a <= 1",  "1 <= a",
      "a > 1",  "1 > a",  "a >= 1", "1 >= a",    "a == 1",  "1 == a", "a != 1",    "1 != a",
      "a < nil", "i..5",  "3..i",   "i...5",     "3...i",   "i..1.5", "t[0]",      "t[1.5]",
      "c ? 1 : 2", "c ? \"x\" : 1",
  };
  for (const char* expression : expressions) {
    EXPECT_EQ(result(expression), "error: Cannot call this method on an object that is no longer valid.")
        << expression;
  }
}

}  // namespace
}  // namespace vorlan::optimizer_test
