/*
 * Checks the functions that programs call to build optimization expressions, by running small
 * program sources and comparing the outcome as text. A test loads a module through the fixture,
 * evaluates one call in it, and turns the result into the structure of the new expression, a plain
 * value or an error message. Many tests hold a table of calls and expected texts, so a new case is
 * usually one more row. The decisions and the map that the calls mention come from a shared
 * prelude, whose setUp() must run while an optimizer is active. Some tests also compare expression
 * counts or indices, to pin down when an expression is created.
 */
#include "modeler/optimizer/ModelingFunctions.h"

#include <cmath>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/OptimizerTestSupport.h"

namespace vorlan::optimizer_test {
namespace modeling_functions_test {

// The "error: " prefix is part of the text because it is compared directly with what build()
// returns, which adds that prefix to the message.
constexpr const char* kNoSolver =
    "error: There is no active solver. Please create a solver before attempting this action.";

// Globals the programs below share: two decisions, an interval, a list and
// a map of three entries.
constexpr std::string_view kDecisions =
    "function setUp() {\n"
    "  x <- bool(); y <- float(0, 1); iv <- interval(0, 10); l <- list(5);\n"
    "  m = {10, 20, 30};\n"
    "}\n";

// program() loads under the fixed name "m", so a test here calls it at most once and passes its
// own functions as `extra`. Within the sources, `m` means the map {10, 20, 30}, not the module.
class ModelingFunctionsTest : public OptimizerFixture {
protected:
  // The program module "m" with the shared globals set up.
  VModule& program(std::string_view extra = "") {
    VModule& m = load("m", std::string(kDecisions) + std::string(extra));
    // Runs the prelude, without which x, y, iv, l and m would hold nothing to build from. A
    // non-fatal EXPECT is used because GoogleTest's ASSERT macros need a function returning void.
    EXPECT_EQ(evaluate(m, "setUp()"), "nil");
    return m;
  }

  // The structure of expression `e`: a constant as its value (a double
  // always with a fraction or exponent), a lambda as "lambda", any other
  // expression as "<operator>(<operands>)".
  std::string describe(std::uint32_t e) {
    // An index has meaning only within one model, so `e` must come from the model that the
    // fixture's model() returns.
    const BModel& bm = model();
    if (bm.op(e) == op::kConst) {
      std::ostringstream text;
      if (bm.type(e) == ExprType::Double) {
        const double d = bm.doubleValue(e);
        text << d;
        // Keeps a double apart from an integer of the same value: 2.0 streams as "2" and becomes
        // "2.0", while 1e20 streams as "1e+20" and stays so. The isfinite test comes first because
        // infinity equals its own floor and would otherwise gain a ".0".
        if (std::isfinite(d) && d == std::floor(d) && text.str().find('e') == std::string::npos) text << ".0";
      } else {
        text << bm.intValue(e);
      }
      return text.str();
    }
    // The recursion stops at a lambda, so expected texts don't depend on its parameters or body.
    if (bm.op(e) == op::kLambdaFunction) return "lambda";
    std::string text = operatorName(bm.op(e)) + "(";
    for (std::uint32_t j = 0; j < bm.operandCount(e); ++j) {
      if (j > 0) text += ", ";
      // Operands are expanded in place, so one expression used twice is printed twice. Sharing
      // can't be seen in this text; a test for it has to compare operand indices.
      text += describe(bm.operandAt(e, j));
    }
    return text + ")";
  }

  // describe() of the expression `source` evaluates to in `m`; the text of
  // any other value prefixed with "value: "; or "error: " and the message.
  std::string build(VModule& m, std::string_view source) {
    try {
      const HeldValue v = value(m, source);
      // A negative index means that the value is no expression. The "value: " prefix then
      // separates a plain 3 returned by count(m) from a constant expression, which would read "3".
      const std::int32_t e = indexOf(v.get());
      if (e < 0) return "value: " + text(v.get());
      return describe(static_cast<std::uint32_t>(e));
    } catch (const ModelerError& e) {
      return std::string("error: ") + e.what();
    } catch (const UncaughtModelerError& e) {
      return std::string("error: ") + e.what();
    }
  }

  std::int32_t indexOfGlobal(VModule& m, std::string_view name) { return indexOf(value(m, name).get()); }

  // The names of the module's globals that are modeling functions, in
  // declaration order.
  std::vector<std::string> modelingGlobals(const VModule& m) {
    // Functions are matched by object identity, not by name, so a global that merely shares a
    // modeling function's name is not counted.
    const std::set<const Reference*> functions(vorlan->modelingFunctions().begin(),
                                                 vorlan->modelingFunctions().end());
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < m.globalCount(); ++i) {
      const Value& v = m.global(i);
      // The reference test guards asReference(), since a global may also hold nil or a number.
      if (v.isReference() && functions.count(v.asReference()) != 0) {
        names.emplace_back(m.globalName(i)->view());
      }
    }
    return names;
  }
};

bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

// The exact count catches a surplus function that no `absent` list names. From 3.0 to 4.0, for
// example, it goes from 33 to 35, which float and sub account for. An empty header gives the same
// 64 as version 14.0, and 2.05 the same 20 as 2.0.
TEST_F(ModelingFunctionsTest, AProgramSeesTheFunctionsOfItsModelingSetVersion) {
  struct Case {
    const char* header;
    std::size_t visible;
    std::vector<std::string_view> present;
    std::vector<std::string_view> absent;
  };
  const Case cases[] = {
      {"", 64, {"bool", "presence", "union", "doubleArrayExternalFunction"}, {}},
      {"pragma modelingset 0;", 0, {}, {"bool", "sum"}},
      {"pragma modelingset 2.0;", 20, {"bool", "sum", "iif", "mod"}, {"float", "sub", "array", "at"}},
      {"pragma modelingset 2.05;", 20, {"xor"}, {"float", "sub", "array"}},
      {"pragma modelingset 2.1;", 23, {"array", "at", "scalar"}, {"float", "ceil"}},
      {"pragma modelingset 3.0;", 33, {"ceil", "tan"}, {"float", "sub", "int"}},
      {"pragma modelingset 4.0;", 35, {"float", "sub"}, {"int", "piecewise"}},
      {"pragma modelingset 5.0;", 37, {"int", "piecewise"}, {"list", "count"}},
      {"pragma modelingset 5.5;", 42, {"list", "count", "indexOf", "partition", "disjoint"},
       {"set", "contains", "intExternalFunction", "interval", "call"}},
      {"pragma modelingset 12.0;", 56, {"set", "contains", "cover", "call", "find", "sort", "end"},
       {"distinct", "hull", "constArray", "presence"}},
      {"pragma modelingset 14.0;", 64, {"optionalInterval", "presence"}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Gives each source its own module name, p0, p1 and so on, as all of them are loaded into one
    // modeler.
    const std::string name = "p" + std::to_string(n++);
    const VModule& m = load(name, std::string(c.header) + "\nfunction f() { return 1; }");
    const std::vector<std::string> names = modelingGlobals(m);
    EXPECT_EQ(names.size(), c.visible) << c.header;
    for (std::string_view p : c.present) EXPECT_TRUE(contains(names, p)) << c.header << " " << p;
    for (std::string_view a : c.absent) EXPECT_FALSE(contains(names, a)) << c.header << " " << a;
  }
}

TEST_F(ModelingFunctionsTest, AFunctionOutsideTheModelingSetIsNotDeclared) {
  VModule& m = load("old", "pragma modelingset 2.0;\nfunction make() { return float(0, 1); }");
  const std::size_t before = model().expressionCount();
  // Under version 2.0 the name float is just an unset global, so the failure is the ordinary one
  // for calling nil, not a message about versions.
  EXPECT_EQ(evaluate(m, "make()"), "error: Value of type 'nil' is not a function and is not callable.");
  EXPECT_EQ(model().expressionCount(), before);
  // The same module can still call bool, which shows that only the missing name was refused.
  EXPECT_EQ(build(m, "bool()"), "bool()");
}

// The wording follows the arity: a fixed count is named alone, a lower bound gives "At least", an
// upper bound "At most". distinct takes one or two arguments, so both distinct() and distinct(m,
// 1, 2) are refused, with different messages.
TEST_F(ModelingFunctionsTest, AWrongArgumentCountIsRefusedBeforeAnythingIsCreated) {
  VModule& m = program();
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"bool(1)", "0 argument(s) were expected but 1 were provided."},
      {"bool(x, y)", "0 argument(s) were expected but 2 were provided."},
      {"float(1)", "2 argument(s) were expected but 1 were provided."},
      {"piecewise(m, m)", "3 argument(s) were expected but 2 were provided."},
      {"list()", "1 argument(s) were expected but 0 were provided."},
      {"count(m, m)", "1 argument(s) were expected but 2 were provided."},
      {"start(0..10, 1)", "1 argument(s) were expected but 2 were provided."},
      {"constArray()", "1 argument(s) were expected but 0 were provided."},
      {"intExternalFunction(1, 2)", "1 argument(s) were expected but 2 were provided."},
      {"at(m)", "At least 2 argument(s) were expected but 1 were provided."},
      {"find(x)", "At least 2 argument(s) were expected but 1 were provided."},
      {"partition()", "At least 1 argument(s) were expected but 0 were provided."},
      {"call()", "At least 1 argument(s) were expected but 0 were provided."},
      {"distinct()", "At least 1 argument(s) were expected but 0 were provided."},
      {"distinct(m, 1, 2)", "At most 2 argument(s) were expected but 3 were provided."},
      {"doubleExternalFunction()", "At least 1 argument(s) were expected but 0 were provided."},
      {"doubleExternalFunction(1, 2, 3)", "At most 2 argument(s) were expected but 3 were provided."},
  };
  // Taken after program(), since setUp() itself creates expressions. The rows with maps and ranges
  // matter here: converting one of those arguments before the count check would raise the total.
  const std::size_t before = model().expressionCount();
  for (const Case& c : cases) EXPECT_EQ(build(m, c.call), std::string("error: ") + c.message) << c.call;
  EXPECT_EQ(model().expressionCount(), before);
}

// Covers the conversion of every argument kind used in the rows: booleans become 0 and 1, a map
// becomes an array, nested if need be, a function becomes a lambda, and an expression is taken as
// it is. A range includes its end while the range operator excludes it, so 0..10 gives range(0,
// 11); interval(0, 10) keeps the bounds it was given.
TEST_F(ModelingFunctionsTest, EachArgumentBecomesTheNextOperand) {
  VModule& m = program("function twice(i) { return i; }\n");
  struct Case {
    const char* call;
    const char* structure;
  };
  const Case cases[] = {
      {"bool()", "bool()"},
      {"float(0, 2.5)", "float(0, 2.5)"},
      {"float(false, true)", "float(0, 1)"},
      {"scalar({1, 2}, {0.5, 1.5})", "scalar(array(1, 2), array(0.5, 1.5))"},
      {"array()", "array()"},
      {"sort()", "sort()"},
      {"union()", "union()"},
      {"hull()", "hull()"},
      {"array(x, 1, y, x)", "array(bool(), 1, float(0, 1), bool())"},
      {"array({1, 2}, 7)", "array(array(1, 2), 7)"},
      {"array(0..10)", "array(range(0, 11))"},
      {"call(twice, 4)", "call(lambda, 4)"},
      {"piecewise({0, 1}, {0, 2.5}, y)", "piecewise(array(0, 1), array(0, 2.5), float(0, 1))"},
      {"start(iv)", "start(interval(0, 10))"},
      {"count(l)", "count(list(5))"},
      {"distinct(l, twice)", "distinct(list(5), lambda)"},
  };
  for (const Case& c : cases) EXPECT_EQ(build(m, c.call), c.structure) << c.call;
}

// Indices grow in order of creation, so comparing them shows which expression came first. array is
// created and then filled, which puts the arrays made from its maps after it; start converts its
// range beforehand, which puts the operand before it.
TEST_F(ModelingFunctionsTest, TheNewExpressionComesBeforeTheOperandsItsArgumentsCreate) {
  VModule& m = program("function make() { a <- array(m, m, {4}); s <- start(0..10); }\n");
  ASSERT_EQ(evaluate(m, "make()"), "nil");
  const BModel& bm = model();
  const auto a = static_cast<std::uint32_t>(indexOfGlobal(m, "a"));
  // Fatal, because the operandAt calls below need all three operands to exist.
  ASSERT_EQ(bm.operandCount(a), 3u);
  // One array per map object: the map passed twice is one operand.
  EXPECT_EQ(bm.operandAt(a, 0), bm.operandAt(a, 1));
  // {4} is a different map object, so it gets an array of its own.
  EXPECT_NE(bm.operandAt(a, 0), bm.operandAt(a, 2));
  EXPECT_GT(bm.operandAt(a, 0), a);
  EXPECT_GT(bm.operandAt(a, 2), a);
  // The range accessors convert the range first.
  const auto s = static_cast<std::uint32_t>(indexOfGlobal(m, "s"));
  EXPECT_EQ(describe(s), "start(range(0, 11))");  // a..b holds b
  EXPECT_LT(bm.operandAt(s, 0), s);
}

// Guards against reading arguments through an address taken before the lambda ran: once the stack
// has moved, that address would be stale. The arguments after the lambda are of different kinds,
// so a wrong read of one of them would show in the text.
TEST_F(ModelingFunctionsTest, ArgumentsAfterALambdaSurviveAValueStackThatMoved) {
  // The lambda's one run recurses deep enough to grow the machine's value
  // stack well beyond its first size; the arguments after it are read
  // afterwards.
  VModule& m = program(
      "function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); }\n"
      "function make() {\n"
      "  return call(i => { deep(2000); return i; }, 7, 2.5, {8, 9}, 0..3, x);\n"
      "}\n");
  EXPECT_EQ(build(m, "make()"), "call(lambda, 7, 2.5, array(8, 9), range(0, 4), bool())");
}

// The argument number counts from 0, so the string in array(1, "a") is #1. The list of accepted
// kinds depends on the operator. In the at row the key is the decision x, not an integer; with an
// integer key the map would be read directly and "k" never checked.
TEST_F(ModelingFunctionsTest, AnArgumentOfNoOperandKindGivesTheOperandTypeError) {
  VModule& m = program();
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"array(1, \"a\")",
       "Operator 'array' cannot handle argument of type 'String' : boolean, integer, double, interval, "
       "collection, array or function expression expected for argument #1."},
      {"float(nil, 1)",
       "Operator 'float' cannot handle argument of type 'nil' : boolean, integer or double expression "
       "expected for argument #0."},
      {"at(m, x, x, \"k\")",
       "Operator 'at' cannot handle argument of type 'String' : boolean or integer expression expected for "
       "argument #3."},
      {"list(bool)",
       "Operator 'list' cannot handle argument of type 'BuiltinFunction' : boolean or integer expression "
       "expected for argument #0."},
  };
  // list(bool) passes the function itself, not the result of calling it, hence the type
  // 'BuiltinFunction'.
  for (const Case& c : cases) EXPECT_EQ(build(m, c.call), std::string("error: ") + c.message) << c.call;
}

TEST_F(ModelingFunctionsTest, AFailedBuildLeavesTheExpressionWithTheOperandsAddedSoFar) {
  VModule& m = program();
  // The count before the call is the index the next expression will get. x and y exist already, so
  // that next one is the array itself.
  const std::uint32_t next = model().expressionCount();
  // rfind with position 0 is a prefix test: it returns 0 only when the text starts with the given
  // string.
  EXPECT_EQ(build(m, "array(x, y, \"a\", 4)").rfind("error: Operator 'array' cannot handle", 0), 0u);
  // The string stopped the build at argument #2, so x and y remain as operands and the 4 after it
  // was not added.
  EXPECT_EQ(describe(next), "array(bool(), float(0, 1))");
}

// setUp() runs again while `other` is active, so the globals now hold its expressions. The pop
// must come before the calls: with `other` still active, the expressions would belong to the
// active optimizer and nothing would be refused.
TEST_F(ModelingFunctionsTest, AnExpressionOfAnotherOptimizerIsRefused) {
  VModule& m = program();
  const RefPtr<VVorlanOptimizer> other(vorlan->createOptimizer());
  vorlan->pushActiveOptimizer(*other);
  ASSERT_EQ(evaluate(m, "setUp()"), "nil");  // x, y, ... now belong to `other`
  vorlan->popActiveOptimizer();
  const std::string foreign =
      "error: The given element does not belong to the same Vorlan Optimizer instance.";
  for (const char* call : {"array(1, x)", "scalar(y, 0)", "start(iv)", "count(l)"}) {
    EXPECT_EQ(build(m, call), foreign) << call;
  }
}

// The values are computed at run time: 0.0 / 0.0 is NaN, and 1e308 * 10 overflows a double to
// infinity. The messages arrive without the "Operator ... cannot handle" wording used for a wrong
// type.
TEST_F(ModelingFunctionsTest, CheckedOperationErrorsReachTheProgramUnchanged) {
  VModule& m = program("function notANumber() { return 0.0 / 0.0; }\nfunction infinite() { return 1e308 * 10; }\n");
  EXPECT_EQ(build(m, "array(1, notANumber())"), "error: Cannot use NaN (Not a Number) as a double constant.");
  EXPECT_EQ(build(m, "float(0, infinite())"), "error: Cannot use infinity as a double constant.");
}

// An integer key on a map is a plain lookup that creates no expression: a missing key gives nil,
// and further arguments are ignored even when they are strings. The double 2.0 is not an integer
// key, so it builds an expression, as does a decision as key or a list as first argument.
TEST_F(ModelingFunctionsTest, AtReadsAMapUnderAnIntegerKey) {
  VModule& m = program();
  struct Case {
    const char* call;
    const char* result;
  };
  const Case cases[] = {
      {"at(m, 2)", "value: 30"},
      {"at(m, 0, x, \"ignored\")", "value: 10"},
      {"at(m, 5)", "value: nil"},
      {"at(m, 2.0)", "at(array(10, 20, 30), 2.0)"},
      {"at(m, x)", "at(array(10, 20, 30), bool())"},
      {"at({1, 2}, 1)", "value: 2"},
      {"at(l, 0)", "at(list(5), 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(build(m, c.call), c.result) << c.call;
}

// Only a map is counted at once. The range 2..5 holds four integers, yet it still yields an
// expression over range(2, 6).
TEST_F(ModelingFunctionsTest, CountOfAMapIsItsSizeAndOfARangeAnExpression) {
  VModule& m = program();
  EXPECT_EQ(build(m, "count(m)"), "value: 3");
  EXPECT_EQ(build(m, "count({})"), "value: 0");
  EXPECT_EQ(build(m, "count(2..5)"), "count(range(2, 6))");
}

// Unlike array, which converts ranges and takes expressions as operands, constArray refuses both
// and names the type it was given.
TEST_F(ModelingFunctionsTest, ConstArrayTakesOnlyAMap) {
  VModule& m = program();
  EXPECT_EQ(build(m, "constArray(x)"),
            "error: 'Map' is expected for agument #0 but 'vorlan.VnExpression' was provided.");
  EXPECT_EQ(build(m, "constArray(0..3)"),
            "error: 'Map' is expected for agument #0 but 'Range' was provided.");
  const HeldValue array = value(m, "constArray({1, 2.5})");
  const std::int32_t e = indexOf(array.get());
  // Checked before the cast below, which would turn a negative index into a huge unsigned one.
  ASSERT_GE(e, 0);
  EXPECT_EQ(model().op(static_cast<std::uint32_t>(e)), op::kConstArray);
}

// A range is accepted wherever these functions take an interval and is wrapped with its end raised
// by one: 3..4 becomes range(3, 5). An interval expression is passed on unchanged.
TEST_F(ModelingFunctionsTest, RangeAccessorsTakeTheRangeAsTheirOperand) {
  VModule& m = program();
  struct Case {
    const char* call;
    const char* structure;
  };
  const Case cases[] = {
      {"start(0..10)", "start(range(0, 11))"},
      {"end(3..4)", "end(range(3, 5))"},
      {"length(0..10)", "length(range(0, 11))"},
      {"presence(1..2)", "presence(range(1, 3))"},
      {"presence(optionalInterval(0, 4))", "presence(optionalInterval(0, 4))"},
      {"length(iv)", "length(interval(0, 10))"},
  };
  for (const Case& c : cases) EXPECT_EQ(build(m, c.call), c.structure) << c.call;
}

TEST_F(ModelingFunctionsTest, WithoutAnActiveOptimizerOnlyMapRulesWork) {
  VModule& m = program();
  // Comes after program(), because setUp() needs an active optimizer to create the decisions. x
  // keeps its expression, yet count(x) still fails, since the new expression would have no
  // optimizer to go to.
  vorlan->popActiveOptimizer();
  struct Case {
    const char* call;
    std::string result;
  };
  const Case cases[] = {
      {"bool()", kNoSolver},
      {"array()", kNoSolver},
      {"count(x)", kNoSolver},
      {"count(0..3)", kNoSolver},
      {"start(0..3)", kNoSolver},
      {"at(m, 2.0)", kNoSolver},
      {"constArray(m)", kNoSolver},
      {"intExternalFunction(1)", kNoSolver},
      {"bool(1)", "error: 0 argument(s) were expected but 1 were provided."},
      {"count(m)", "value: 3"},
      {"at(m, 1)", "value: 20"},
  };
  // The rows also fix the order of the checks: bool(1) reports its argument count, not the absent
  // solver. The integer-key lookup and the size of a map work because they build nothing, while
  // at(m, 2.0) needs an expression and fails.
  for (const Case& c : cases) EXPECT_EQ(build(m, c.call), c.result) << c.call;
}

// Here the optimizer is still the active one but has been closed, so the message differs from the
// one for no solver at all. It is the same for a plain call, a range accessor and constArray, and
// count of a map again works without the optimizer.
TEST_F(ModelingFunctionsTest, AClosedActiveOptimizerRefusesToBuild) {
  VModule& m = program();
  optimizer->handle().close();
  const std::string invalid = "error: Cannot call this method on an object that is no longer valid.";
  EXPECT_EQ(build(m, "bool()"), invalid);
  EXPECT_EQ(build(m, "start(0..2)"), invalid);
  EXPECT_EQ(build(m, "constArray({1})"), invalid);
  EXPECT_EQ(build(m, "count({1, 2})"), "value: 2");
}

}  // namespace
}  // namespace vorlan::optimizer_test
