/*
 * Builds small models around calls, lambda functions, external functions, arguments and ranges,
 * and checks the types, shapes, error messages and printed text they get. The tables run with a
 * fresh ModelBuilder per case, so nothing inferred in one case can leak into the next. The usual
 * order is to build the expressions, close the model and then read the types, because the types
 * are settled by the close. The test of argument shapes differs: it puts its questions to a model
 * that has not been closed.
 */
#include "model/operators/FunctionOperators.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "model/BModelPropagator.h"
#include "model/ModelTestSupport.h"
#include "model/Operator.h"

namespace vorlan {
namespace function_operators_test {

using Build = CaseBuild<>;

TEST(FunctionOperatorsTest, DescriptorsSummarizeTheirRules) {
  struct Case {
    std::uint8_t code;
    const char* name;
    // The function is itself an operand of a call, so the minimum of 1 still admits a call that
    // passes no value. For a lambda the minimum of 1 is the body, with no argument before it.
    std::uint32_t minOperands;
    std::uint32_t maxOperands;
    TypeMask resultTypes;
    bool hasData;
  };
  const Case cases[] = {
      {op::kExternalFunction, "externalFunction", 0, 0, maskOf(ExprType::Function), true},
      {op::kCall, "call", 1, kUnbounded, 0xFE, false},
      {op::kLambdaFunction, "lambdaFunction", 1, kUnbounded, maskOf(ExprType::Function), false},
      {op::kArgument, "argument", 0, 0, 0xEE, false},
      {op::kRange, "range", 2, 2, maskOf(ExprType::Interval), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Operator& d = operatorDescriptor(c.code);
    EXPECT_EQ(d.name, c.name);
    // Compares addresses: the lookup by name has to return the same descriptor object as the
    // lookup by code, not an equal copy.
    EXPECT_EQ(operatorByName(c.name), &d);
    EXPECT_EQ(d.minOperands, c.minOperands);
    EXPECT_EQ(d.maxOperands, c.maxOperands);
    EXPECT_EQ(d.resultTypes, c.resultTypes);
    EXPECT_EQ(d.hasData, c.hasData);
  }
  // Range keeps a precedence and an associativity although it is printed in call form, as range(3,
  // 7).
  EXPECT_EQ(operatorDescriptor(op::kRange).precedence, 8);
  EXPECT_EQ(operatorDescriptor(op::kRange).associativity, Associativity::Left);
}

// call(f, value) with f = lambda(x, body(x)): the call's type is the body's
// type for that value.
TEST(FunctionOperatorsTest, LambdaCallHasTheTypeOfItsBody) {
  using Body = std::function<std::uint32_t(ModelBuilder&, std::uint32_t)>;
  struct Case {
    const char* label;
    // Receives the builder and the lambda's argument, and returns the expression that serves as
    // the body.
    Body body;
    Build value;
    ExprType type;
    // Counts array levels: 0 for a scalar and also for an interval, 1 for a one-dimensional array.
    std::uint32_t dimensions;
  };
  // The sum takes its type from x, so one body gives Int for an integer decision and Double for
  // 2.5.
  const Body plusOne = [](ModelBuilder& t, std::uint32_t x) { return t.node(op::kSum, {x, t.integer(1)}); };
  const Body identity = [](ModelBuilder&, std::uint32_t x) { return x; };
  const Case cases[] = {
      {"integer plus one", plusOne, [](ModelBuilder& t) { return t.intDecision(); }, ExprType::Int, 0},
      {"double plus one", plusOne, [](ModelBuilder& t) { return t.real(2.5); }, ExprType::Double, 0},
      {"boolean identity", identity, [](ModelBuilder& t) { return t.boolDecision(); }, ExprType::Bool, 0},
      {"interval", [](ModelBuilder& t, std::uint32_t x) { return t.node(op::kRange, {x, x}); },
       [](ModelBuilder& t) { return t.intDecision(); }, ExprType::Interval, 0},
      {"double array", [](ModelBuilder& t, std::uint32_t x) { return t.node(op::kArray, {x, x}); },
       [](ModelBuilder& t) { return t.real(0.5); }, ExprType::DoubleArray, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder t;
    // The lambda is built without knowing the value; its argument has no type of its own until the
    // call supplies one.
    const std::uint32_t f = t.lambda(1, [&](const auto& args) { return c.body(t, args[0]); });
    const std::uint32_t call = t.node(op::kCall, {f, c.value(t)});
    t.close();
    EXPECT_EQ(t.model.type(call), c.type);
    BModelPropagator propagator(t.model);
    EXPECT_EQ(propagator.dimensions(call), c.dimensions);
  }
}

// Three calls share one lambda, with an integer, a double and again an integer value. The third
// call is the telling one: if the Double bound by the second call stayed on the argument, x + 1
// would come out as Double there too.
TEST(FunctionOperatorsTest, EachCallTypesTheSameLambdaAfresh) {
  ModelBuilder t;
  const std::uint32_t f = t.lambda(1, [&](const auto& args) { return t.node(op::kSum, {args[0], t.integer(1)}); });
  const std::uint32_t onInt = t.node(op::kCall, {f, t.intDecision()});
  const std::uint32_t onDouble = t.node(op::kCall, {f, t.real(0.5)});
  const std::uint32_t onIntAgain = t.node(op::kCall, {f, t.integer(3)});
  t.close();
  EXPECT_EQ(t.model.type(onInt), ExprType::Int);
  EXPECT_EQ(t.model.type(onDouble), ExprType::Double);
  EXPECT_EQ(t.model.type(onIntAgain), ExprType::Int);
}

// The second value decides the outcome here. Integer times boolean stays Int, while integer times
// 1.5 is Double, which can be inferred only if the second argument is bound as well as the first.
TEST(FunctionOperatorsTest, LambdaCallBindsEveryArgument) {
  ModelBuilder t;
  const std::uint32_t f = t.lambda(2, [&](const auto& args) { return t.node(op::kProd, {args[0], args[1]}); });
  const std::uint32_t integral = t.node(op::kCall, {f, t.intDecision(), t.boolDecision()});
  const std::uint32_t mixed = t.node(op::kCall, {f, t.intDecision(), t.real(1.5)});
  t.close();
  EXPECT_EQ(t.model.type(integral), ExprType::Int);
  EXPECT_EQ(t.model.type(mixed), ExprType::Double);
}

// The type of such a call comes from the function's data and not from the values passed, so the
// call with five values and the call with none must agree.
TEST(FunctionOperatorsTest, ExternalCallHasTheFunctionsReturnType) {
  struct Case {
    ExprType returnType;
    std::uint32_t dimensions;
  };
  const Case cases[] = {
      {ExprType::Int, 0}, {ExprType::Double, 0}, {ExprType::IntArray, 1}, {ExprType::DoubleArray, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(typeText(c.returnType));
    ModelBuilder t;
    const std::uint32_t f = t.externalFunction(c.returnType);
    // Values of any type may be passed to an external function.
    const std::uint32_t call = t.node(
        op::kCall, {f, t.intDecision(), t.intArray({1, 5}), t.list(4), t.intervalDecision(), t.real(2.0)});
    // The function is the single operand here, which just meets the minimum of a call.
    const std::uint32_t noArgument = t.node(op::kCall, {f});
    t.close();
    EXPECT_EQ(t.model.type(call), c.returnType);
    EXPECT_EQ(t.model.type(noArgument), c.returnType);
    BModelPropagator propagator(t.model);
    EXPECT_EQ(propagator.dimensions(call), c.dimensions);
  }
}

TEST(FunctionOperatorsTest, BadCallsAndRangesFailTheClose) {
  // The lambda is named because the messages about the argument count quote the function by name.
  // Both a surplus and a lack of values are tried on it.
  const auto plusOne = [](ModelBuilder& t) {
    return t.named(t.lambda(1, [&](const auto& args) { return t.node(op::kSum, {args[0], t.integer(1)}); }), "f");
  };
  // Each case returns the expression named "c".
  const std::vector<ErrorCase<>> cases = {
      {"too many values",
       [&](ModelBuilder& t) { return t.node(op::kCall, {plusOne(t), t.integer(2), t.integer(3)}); },
       "Exactly 1 argument(s) must be passed to the function f, but 2 provided"},
      {"no value",
       [&](ModelBuilder& t) { return t.node(op::kCall, {plusOne(t)}); },
       "Exactly 1 argument(s) must be passed to the function f, but 0 provided"},
      {"body of a multi-dimensional type",
       [](ModelBuilder& t) {
         // With the value 2 the inner array is a one-dimensional int array and the outer one adds
         // a second level, which is outside the types a lambda may return.
         const std::uint32_t f = t.lambda(1, [&](const auto& args) {
           return t.node(op::kArray, {t.node(op::kArray, {args[0]})});
         });
         return t.node(op::kCall, {t.named(f, "f"), t.integer(2)});
       },
       "The function f must return a value of type boolean, integer, double, interval, one-dimensional bool array, "
       "one-dimensional int array or one-dimensional double array. Type returned: multi-dimensional int array."},
      {"lambda given an array",
       [&](ModelBuilder& t) { return t.node(op::kCall, {plusOne(t), t.intArray({1, 2})}); },
       "Operand 0 of c must be an external function."},
      {"lambda over a decision",
       [](ModelBuilder& t) {
         // A decision stands where the lambda needs an argument expression. The lambda is put
         // together operand by operand here, so that v can be both its first operand and part of
         // its body.
         const std::uint32_t v = t.intDecision();
         const std::uint32_t f = t.node(op::kLambdaFunction, {v, t.node(op::kSum, {v, t.integer(1)})});
         return t.node(op::kCall, {f, t.integer(2)});
       },
       "The first N-1 operands of a LambdaFunction must be expressions with operator 'VnArgument'"},
      {"external function record without data",
       [](ModelBuilder& t) { return t.node(op::kCall, {t.node(op::kExternalFunction, {}), t.integer(2)}); },
       "The type of c cannot be inferred."},
      {"range over a double",
       [](ModelBuilder& t) { return t.node(op::kRange, {t.real(0.5), t.integer(3)}); },
       "Operand 0 of c must be boolean or integer. Type provided: double."},
  };
  // Messages about the call or range itself use this name, as in "Operand 0 of c"; those about the
  // function say f.
  expectCloseErrors(cases, "c");
}

// Both discriminators look at a call's first operand, and for the two calls here exactly one of
// them accepts each call.
TEST(FunctionOperatorsTest, CallDiscriminatorsTellLambdasFromExternalFunctions) {
  ModelBuilder t;
  const std::uint32_t external = t.node(op::kCall, {t.externalFunction(ExprType::Double), t.integer(2)});
  const std::uint32_t f = t.lambda(1, [](const auto& args) { return args[0]; });
  const std::uint32_t lambda = t.node(op::kCall, {f, t.real(2.5)});
  // The name has to be set before the message is produced, since the check below quotes it.
  t.named(external, "c");
  t.close();
  BModelPropagator propagator(t.model);
  const LambdaCallOperatorDiscriminator lambdaCall;
  const ExternalCallOperatorDiscriminator externalCall;
  EXPECT_FALSE(lambdaCall.test(propagator, external));
  EXPECT_TRUE(lambdaCall.test(propagator, lambda));
  EXPECT_TRUE(externalCall.test(propagator, external));
  EXPECT_FALSE(externalCall.test(propagator, lambda));
  // Where test answers false, check raises an error that says which operand is wrong.
  EXPECT_EQ(messageOf([&] { lambdaCall.check(propagator, external); }), "Operand 0 of c must be a lambda function.");
  // The lambda returns its argument unchanged, so typing the call yields the type of the value
  // 2.5.
  EXPECT_EQ(typeLambdaCall(propagator, lambda, f), ExprType::Double);
}

// The shape of an argument is guessed before any use typed it: the element
// argument is a scalar, a previous-result argument follows its lambda's
// body.
TEST(FunctionOperatorsTest, ArgumentDimensions) {
  struct Case {
    const char* label;
    Build build;  // returns the argument asked
    std::uint32_t dimensions;
  };
  const Case cases[] = {
      {"typed array",
       [](ModelBuilder& t) {
         const std::uint32_t x = t.argument();
         // A type that is already set decides the shape directly; this argument belongs to no
         // lambda at all.
         t.model.setType(x, ExprType::IntArray);
         return x;
       },
       1},
      {"typed scalar",
       [](ModelBuilder& t) {
         const std::uint32_t x = t.argument();
         t.model.setType(x, ExprType::Double);
         return x;
       },
       0},
      {"first argument",
       [](ModelBuilder& t) {
         std::uint32_t x = 0;
         t.lambda(2, [&](const auto& args) {
           // The body is an array, yet the first argument stays a scalar: only the second one
           // follows the body.
           x = args[0];
           return t.node(op::kArray, {args[1]});
         });
         return x;
       },
       0},
      {"second argument, array body",
       [](ModelBuilder& t) {
         std::uint32_t p = 0;
         t.lambda(2, [&](const auto& args) {
           p = args[1];
           // The argument asked for sits inside the body that determines its shape. The expected
           // result is 1, the single level added by the array.
           return t.node(op::kArray, {args[1]});
         });
         return p;
       },
       1},
      {"second argument, scalar body",
       [](ModelBuilder& t) {
         std::uint32_t p = 0;
         t.lambda(2, [&](const auto& args) {
           p = args[1];
           return t.node(op::kSum, {args[0], args[1]});
         });
         return p;
       },
       0},
      {"second argument, body typed as an array",
       [](ModelBuilder& t) {
         std::uint32_t p = 0;
         t.lambda(2, [&](const auto& args) {
           p = args[1];
           const std::uint32_t body = t.node(op::kSum, {args[0], args[1]});
           // A sum alone would count as a scalar, as in the case before. The type set on the body
           // takes priority over its operator, so the result is 1.
           t.model.setType(body, ExprType::BoolArray);
           return body;
         });
         return p;
       },
       1},
      {"lambda created after its arguments, next to another lambda",
       [](ModelBuilder& t) {
         const std::uint32_t i = t.argument();
         const std::uint32_t p = t.argument();
         // The lambda that owns p has to be found by its operand list. Taking a lambda merely
         // because it was created near p would pick this one, whose body is a scalar, and give 0
         // instead of 1.
         t.lambda(1, [](const auto& args) { return args[0]; });  // does not list p
         t.node(op::kLambdaFunction, {i, p, t.node(op::kArray, {p})});
         return p;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder t;
    const std::uint32_t x = c.build(t);
    // There is no close before this point, so the arguments carry no type except where a case set
    // one.
    BModelPropagator propagator(t.model);
    EXPECT_EQ(propagator.dimensions(x), c.dimensions);
  }
}

TEST(FunctionOperatorsTest, RangeIsAnIntervalPrintedInCallForm) {
  ModelBuilder t;
  const std::uint32_t constant = t.range(3, 7);
  // Bounds may be boolean as well as integer, and decisions as well as constants.
  const std::uint32_t decided = t.node(op::kRange, {t.boolDecision(), t.intDecision()});
  const std::uint32_t f = t.named(t.lambda(1, [](const auto& args) { return args[0]; }), "f");
  const std::uint32_t call = t.node(op::kCall, {f, t.integer(2)});
  t.close();
  EXPECT_EQ(t.model.type(constant), ExprType::Interval);
  EXPECT_EQ(t.model.type(decided), ExprType::Interval);
  EXPECT_EQ(t.model.expressionToString(constant, 10), "range(3, 7)");
  // A named function is printed by its name inside the call; its body is not written out.
  EXPECT_EQ(t.model.expressionToString(call, 10), "call(f, 2)");
}

}  // namespace
}  // namespace vorlan
