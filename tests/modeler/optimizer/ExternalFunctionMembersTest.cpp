#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "model/BNativeFunctionData.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/optimizer/SurrogateObjects.h"
#include "modeler/optimizer/ValueObjects.h"
#include "solver/checked/CheckedModelOperations.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan::optimizer_test {
namespace external_members_test {

constexpr const char* kInvalid = "error: Cannot call this method on an object that is no longer valid.";
constexpr const char* kModelingOnly =
    "error: This method is only allowed in state Modeling (the model must not be closed).";

// Four external functions and their contexts: integer, double, integer
// array and double array.
constexpr std::string_view kProgram =
    "pragma modelingset 13.0;\n"
    "function f(a) { return 1; }\n"
    "function setUp() {\n"
    "  ie <- intExternalFunction(f); de <- doubleExternalFunction(f);\n"
    "  iae <- intArrayExternalFunction(f); dae <- doubleArrayExternalFunction(f);\n"
    "  x <- bool(); minimize x;\n"
    "  ic = ie.context; dc = de.context; iac = iae.context; dac = dae.context;\n"
    "}\n";

class ExternalFunctionMembersTest : public OptimizerFixture {
protected:
  VModule& program(std::string_view extra = "") {
    VModule& m = load("m", std::string(kProgram) + std::string(extra));
    EXPECT_EQ(evaluate(m, "setUp()"), "nil");
    return m;
  }
  BAttributes* attributesOf(VModule& m, std::string_view expression) {
    const HeldValue v = value(m, expression);
    return apiCheckedExpressionAttributes(&solver(), indexOf(v.get()));
  }
  // Runs `source` as the body of a function in `m`: its result's text or
  // the error.
  std::string run(VModule& m, std::string_view body) {
    return evaluate(m, "(function() { " + std::string(body) + " })()");
  }
};

TEST_F(ExternalFunctionMembersTest, BoundsReadAndWriteTheAttributeOfTheFunctionsKind) {
  VModule& m = program();
  struct Case {
    const char* expression;
    std::string expected;
  };
  const Case cases[] = {
      {"ic.lowerBound", "-9223372036854775807"},
      {"ic.upperBound", "9223372036854775807"},
      {"dc.lowerBound", "-inf"},
      {"dc.upperBound", "inf"},
      {"iac.upperBound", "9223372036854775807"},
      {"dac.lowerBound", "-inf"},
      {"(function() { ic.lowerBound = -4; return ic.lowerBound; })()", "-4"},
      {"(function() { ic.upperBound = true; return ic.upperBound; })()", "1"},
      {"(function() { dc.lowerBound = 3; return dc.lowerBound; })()", "3"},
      {"(function() { dc.upperBound = 8.5; return dc.upperBound; })()", "8.5"},
      {"(function() { ic.lowerBound = \"a\"; })()", "error: An int or a double is expected but 'String' was found."},
      {"(function() { dc.upperBound = nil; })()", "error: An int or a double is expected but 'nil' was found."},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.expression), c.expected) << c.expression;
  // An integer assigned to a double function's bound is stored as a double.
  EXPECT_EQ(apiCheckedAttributeType(attributesOf(m, "de"), "doubleLowerBound"),
            apiCheckedAttributeType(attributesOf(m, "de"), "doubleUpperBound"));
  EXPECT_EQ(apiCheckedGetDoubleAttribute(attributesOf(m, "de"), "doubleLowerBound"), 3.0);
  // A double assigned to an integer function's bound goes to the double
  // attribute, which that function does not have.
  const std::string missing = evaluate(m, "(function() { ic.lowerBound = 2.5; })()");
  EXPECT_NE(missing.find("doubleLowerBound"), std::string::npos) << missing;
  EXPECT_EQ(apiCheckedGetLlongAttribute(attributesOf(m, "ie"), "intLowerBound"), -4);
  apiCheckedClose(&solver());
  EXPECT_EQ(evaluate(m, "(function() { ic.lowerBound = 1; })()"), kModelingOnly);
  EXPECT_EQ(evaluate(m, "ic.lowerBound"), "-4");
  optimizer->handle().close();
  EXPECT_EQ(evaluate(m, "ic.lowerBound"), kInvalid);
  EXPECT_EQ(evaluate(m, "(function() { dc.upperBound = 1; })()"), kInvalid);
}

TEST_F(ExternalFunctionMembersTest, SurrogateModelingIsSwitchedOnWhileModeling) {
  VModule& m = program();
  EXPECT_FALSE(apiCheckedGetBoolAttribute(attributesOf(m, "de"), "surrogateEnabled"));
  EXPECT_EQ(evaluate(m, "(function() { s = dc.enableSurrogateModeling(); return s.evaluationPoints.count(); })()"),
            "0");
  EXPECT_TRUE(apiCheckedGetBoolAttribute(attributesOf(m, "de"), "surrogateEnabled"));
  EXPECT_EQ(evaluate(m, "dc.enableSurrogateModeling(1)"), "error: 0 argument(s) were expected but 1 were provided.");
  // The surrogate parameters' own setter of the evaluation budget.
  const HeldValue s = value(m, "s");
  auto& surrogate = *static_cast<VSurrogateParameters*>(s.get().asReference());
  surrogate.setEvaluationLimit(25);
  EXPECT_EQ(apiCheckedGetIntAttribute(attributesOf(m, "de"), "evaluationLimit"), 25);
  EXPECT_THROW(surrogate.setEvaluationLimit(0), BuilderError);
  EXPECT_EQ(apiCheckedGetIntAttribute(attributesOf(m, "de"), "evaluationLimit"), 25);
  apiCheckedClose(&solver());
  EXPECT_EQ(evaluate(m, "ic.enableSurrogateModeling()"), kModelingOnly);
  EXPECT_FALSE(apiCheckedGetBoolAttribute(attributesOf(m, "ie"), "surrogateEnabled"));
  // A closed model leaves the solver Stopped, where the budget may still change.
  EXPECT_EQ(apiCheckedState(&solver()), VnState::Stopped);
  surrogate.setEvaluationLimit(30);
  EXPECT_EQ(apiCheckedGetIntAttribute(attributesOf(m, "de"), "evaluationLimit"), 30);
  optimizer->handle().close();
  EXPECT_EQ(evaluate(m, "s.evaluationPoints"), kInvalid);
  EXPECT_EQ(evaluate(m, "s.createEvaluationPoint()"), kInvalid);
}

TEST_F(ExternalFunctionMembersTest, EvaluationLimitAndPointCountAreProperties) {
  VModule& m = program();
  ASSERT_EQ(run(m, "s = dc.enableSurrogateModeling(); return nil;"), "nil");
  struct Case {
    const char* body;
    std::string expected;
  };
  const Case cases[] = {
      {"s.evaluationLimit = 40; return s.evaluationLimit;", "40"},
      {"s.evaluationLimit = true; return s.evaluationLimit;", "1"},
      {"s.evaluationLimit = 2.5;", "error: An integer is expected but 'double' was found."},
      {"s.evaluationLimit = 3000000000;", "error: The given integer is out of bounds."},
      {"return s.evaluationLimit;", "1"},
      {"return s.nbEvaluationPoints;", "0"},
      {"s.createEvaluationPoint(); s.createEvaluationPoint(); return s.nbEvaluationPoints;", "2"},
      {"s.nbEvaluationPoints = 3;", "error: Cannot assign a value to the readonly member 'nbEvaluationPoints'."},
  };
  for (const Case& c : cases) EXPECT_EQ(run(m, c.body), c.expected) << c.body;
  EXPECT_EQ(apiCheckedGetIntAttribute(attributesOf(m, "de"), "evaluationLimit"), 1);
  // The solver's own check of the budget, after the conversion succeeded.
  const std::string refused = run(m, "s.evaluationLimit = 0;");
  EXPECT_EQ(refused.rfind("error: ", 0), 0u) << refused;
  EXPECT_EQ(apiCheckedGetIntAttribute(attributesOf(m, "de"), "evaluationLimit"), 1);
  EXPECT_EQ(run(m, "return s.evaluationPoints.count();"), "2");
  optimizer->handle().close();
  EXPECT_EQ(run(m, "return s.evaluationLimit;"), kInvalid);
  EXPECT_EQ(run(m, "return s.nbEvaluationPoints;"), kInvalid);
  EXPECT_EQ(run(m, "s.evaluationLimit = 2.5;"), "error: An integer is expected but 'double' was found.");
  EXPECT_EQ(run(m, "s.evaluationLimit = 5;"), kInvalid);
}

TEST_F(ExternalFunctionMembersTest, EvaluationPointsKeepTypedArgumentsAndAReturnValue) {
  VModule& m = program();
  ASSERT_EQ(run(m, "s = dc.enableSurrogateModeling(); p = s.createEvaluationPoint(); return nil;"), "nil");
  struct Case {
    const char* expression;
    std::string expected;
  };
  const Case cases[] = {
      {"p.nbArguments", "0"},
      {"p.addArgument(1)", "nil"},
      {"p.addArgument(2)", "nil"},
      {"p.addArgument(2.5)", "nil"},
      {"p.addArgument(\"x\")", "error: An int or a double is expected but 'String' was found."},
      {"p.nbArguments", "3"},
      {"p.arguments.count()", "3"},
      {"p.arguments[0] + p.arguments[1]", "3"},
      {"p.arguments[2]", "2.5"},
      {"p.setArgument(0, 7.5)", "nil"},
      {"p.arguments[0]", "7.5"},
      {"p.setArgument(1, nil)", "error: An int or a double is expected but 'nil' was found."},
      {"p.returnValue", "0"},
      {"(function() { p.returnValue = 4; return p.returnValue + 0.5; })()", "4.5"},
      {"(function() { p.returnValue = \"a\"; })()", "error: A double is expected but 'String' was found."},
      {"s.evaluationPoints.count()", "1"},
      {"s.evaluationPoints[0].returnValue", "4"},
      {"s.evaluationPoints[0].nbArguments", "3"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.expression), c.expected) << c.expression;
  const HeldValue p = value(m, "p");
  const BEvaluationPoint& point = *static_cast<VEvaluationPoint*>(p.get().asReference())->point();
  ASSERT_EQ(point.nbArguments(), 3U);
  EXPECT_EQ(point.argumentType(0), ExprType::Double);
  EXPECT_EQ(point.argumentType(1), ExprType::Int);
  EXPECT_EQ(point.argumentType(2), ExprType::Double);
  EXPECT_EQ(point.doubleReturn(), 4.0);
}

TEST_F(ExternalFunctionMembersTest, AddedOnesAndTwosAreBooleanAndIntegerArguments) {
  VModule& m = program();
  ASSERT_EQ(run(m, "p = ic.enableSurrogateModeling().createEvaluationPoint(); p.addArgument(1); "
                   "p.addArgument(2); return p.arguments[0] * 10 + p.arguments[1];"),
            "12");
  const HeldValue p = value(m, "p");
  const BEvaluationPoint& point = *static_cast<VEvaluationPoint*>(p.get().asReference())->point();
  EXPECT_EQ(point.argumentType(0), ExprType::Bool);
  EXPECT_EQ(point.argumentType(1), ExprType::Int);
  EXPECT_EQ(evaluate(m, "(function() { p.returnValue = true; return p.returnValue; })()"), "1");
  EXPECT_EQ(evaluate(m, "(function() { p.returnValue = 1.5; })()"), "error: An int is expected but 'double' was found.");
  EXPECT_EQ(point.intReturn(), 1);
}

TEST_F(ExternalFunctionMembersTest, ArrayReturnValuesAreSetFromMapsOnlyWhenEveryValueFits) {
  VModule& m = program();
  ASSERT_EQ(run(m, "ip = iac.enableSurrogateModeling().createEvaluationPoint(); "
                   "dp = dac.enableSurrogateModeling().createEvaluationPoint(); return nil;"),
            "nil");
  struct Case {
    const char* expression;
    std::string expected;
  };
  const Case cases[] = {
      {"(function() { ip.returnValue = {0: 4, 1: true, 5: 6}; return nil; })()", "nil"},
      {"(function() { ip.returnValue = {0: 1, 1: \"a\"}; })()", "error: An int is expected but 'String' was found."},
      {"(function() { ip.returnValue = 3; })()", "error: A map is expected but 'int' was found."},
      {"(function() { dp.returnValue = {0: 1, 1: 2.5}; return nil; })()", "nil"},
      {"(function() { dp.returnValue = {0: nil, 1: {}}; })()", "error: A double is expected but 'Map' was found."},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.expression), c.expected) << c.expression;
  const HeldValue ip = value(m, "ip");
  const BEvaluationPoint& ints = *static_cast<VEvaluationPoint*>(ip.get().asReference())->point();
  EXPECT_EQ(ints.intArrayReturn().values(), (std::vector<std::int64_t>{4, 1, 6}));
  const HeldValue dp = value(m, "dp");
  const BEvaluationPoint& doubles = *static_cast<VEvaluationPoint*>(dp.get().asReference())->point();
  EXPECT_EQ(doubles.doubleArrayReturn().values(), (std::vector<double>{1.0, 2.5}));
  // The read gives an array object over the stored array itself.
  for (const char* name : {"ip", "dp"}) {
    const HeldValue point = value(m, name);
    const HeldValue read = value(m, std::string(name) + ".returnValue");
    ASSERT_TRUE(read.get().isInstanceOf(&vorlan->vnClass(VnClass::Array))) << name;
    BEvaluationPoint& stored = *static_cast<VEvaluationPoint*>(point.get().asReference())->point();
    const BArray* expected = std::string_view(name) == "ip" ? static_cast<const BArray*>(&stored.intArrayReturn())
                                                            : &stored.doubleArrayReturn();
    EXPECT_EQ(static_cast<VArray*>(read.get().asReference())->array(), expected) << name;
  }
}

}  // namespace external_members_test
}  // namespace vorlan::optimizer_test
