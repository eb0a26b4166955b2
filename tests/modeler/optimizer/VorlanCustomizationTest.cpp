/*
 * Tests how the customization ties script modules to the optimizer: the functions it declares in
 * the core and in new modules, the conversion of numbers, maps, ranges and functions into model
 * expressions, and the statements that add objectives and constraints. Tests load source under a
 * module name, evaluate calls as text, and then inspect the fixture's model to see what was
 * created. For several refusals they compare the expression or operator count as well as the
 * message, since a failed operation must leave nothing behind. Situations that script text does
 * not produce are set up natively, by writing a module's global slot or calling a hook directly.
 * The last test replaces the active optimizer and has to put the fixture's own back before it
 * ends.
 */
#include "modeler/optimizer/VorlanCustomization.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/ExprType.h"
#include "model/OperatorCodes.h"
#include "modeler/modules/IoClasses.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VirtualMachine.h"

namespace vorlan {
namespace vorlan_customization_test {

using optimizer_test::OptimizerFixture;

constexpr const char* kNoActiveSolver =
    "There is no active solver. Please create a solver before attempting this action.";
constexpr const char* kInvalidObject = "Cannot call this method on an object that is no longer valid.";
constexpr const char* kForeignElement =
    "The given element does not belong to the same Vorlan Optimizer instance.";

class VorlanCustomizationTest : public OptimizerFixture {
protected:
  // The cast is valid only while the machine carries a VorlanCustomization, which every test using
  // this accessor depends on.
  VorlanCustomization& customization() {
    return static_cast<VorlanCustomization&>(*modeler.machine().customization());
  }

  // True with the value and flags of `module`'s global `name` when it has
  // one.
  bool globalOf(const VModule& module, std::string_view name, Value& value, std::uint8_t& flags) {
    // When the lookup fails, value and flags keep whatever the caller had in them, so they may be
    // read only after a true result.
    std::uint32_t index = 0;
    if (!module.findGlobal(modeler.intern(name), index)) return false;
    value = module.global(index);
    flags = module.globalFlags(index);
    return true;
  }

  // Replaces io.stdout by `value`.
  void setStandardOutput(const Value& value) {
    // Overwrites the existing slot by index, so modules that were loaded earlier also print to the
    // new value.
    IOModule& io = getIoModule(modeler);
    io.defineGlobal(io.stdoutIndex(), value);
  }

  // A string writer installed as io.stdout.
  RefPtr<VStringWriter> captureStandardOutput() {
    // The returned pointer keeps the writer readable after another one has replaced it as
    // io.stdout.
    RefPtr<VStringWriter> out(new VStringWriter(getIoModule(modeler).ioClass(IoClass::StringWriter)));
    setStandardOutput(Value::fromReference(out.get()));
    return out;
  }

  // The text of f() evaluated in a new module `name` made of `source`, or
  // "error: " and the message it raises.
  std::string run(std::string_view name, std::string_view source) {
    return evaluate(load(name, source), "f()");
  }
};

// --- installation ---

TEST_F(VorlanCustomizationTest, InstallDeclaresTheCoreGlobalsAfterTheClasses) {
  const CoreModule& core = modeler.coreModule();
  const std::size_t count = core.globalCount();
  ASSERT_GE(count, 3u);
  const char* names[] = {"print", "println", "map"};
  for (std::size_t i = 0; i < 3; ++i) {
    // The three functions are expected at the very end of the core's globals: with 40 globals they
    // would sit at 37, 38 and 39. Declaring another core global after them would break this.
    const auto index = static_cast<std::uint32_t>(count - 3 + i);
    EXPECT_EQ(core.globalName(index)->view(), names[i]);
    // Compared for equality and not as a bit test, so an additional flag on these globals fails as
    // well.
    EXPECT_EQ(core.globalFlags(index), kGlobalReadOnly) << names[i];
    const Value& v = core.global(index);
    ASSERT_TRUE(v.isInstanceOf(&modeler.coreClass(CoreClass::BuiltinFunction))) << names[i];
    const auto* function = static_cast<const BuiltinFunction*>(v.asReference());
    // Interned strings are one object per text, so comparing the pointers compares the names.
    EXPECT_EQ(function->name(), modeler.intern(names[i]));
    EXPECT_EQ(&function->module(), &core);
  }
  // The exported classes come first.
  EXPECT_EQ(core.globalName(0)->view(), "String");
}

TEST_F(VorlanCustomizationTest, TheCustomizationKeepsTheModuleBehindBothNames) {
  EXPECT_EQ(&customization().module(), vorlan);
  // Both names must lead to one module object; a second instance would have its own classes and
  // its own stack of active optimizers.
  EXPECT_EQ(&modeler.getBuiltinModule("corvane"), static_cast<VModule*>(vorlan));
  EXPECT_EQ(vorlan->name(), "vorlan");
  // The machine's customization answers the code the runner compares, which
  // differs from the default 0 of other customizations.
  const VmCustomization& installed = *modeler.machine().customization();
  EXPECT_EQ(installed.identityCode(), VorlanCustomization::kIdentityCode);
  EXPECT_EQ(VorlanCustomization::kIdentityCode, 68769);  // the C interface checks this value

  // The class is reached through the older spelling in the source but still prints with the
  // module's own name, "vorlan.VnModel".
  VModule& m = load("legacy", "use corvane; function f() { return corvane.VnModel; }");
  EXPECT_EQ(evaluate(m, "f()"), "<type vorlan.VnModel>");
}

// --- module hooks ---

TEST_F(VorlanCustomizationTest, EveryModuleSeesTheCoreFunctionsReadOnly) {
  struct Row {
    const char* name;
    const char* source;  // null: a module created empty by the host
  };
  const Row rows[] = {
      {"plain", "function f() { return 1; }"},
      {"old", "pragma modelingset 2;\nfunction f() { return 1; }"},
      {"zero", "pragma modelingset 0;"},
      {"deprecated", "pragma usedeprecated;\nfunction f() { return 1; }"},
      {"hosted", nullptr},
  };
  const CoreModule& core = modeler.coreModule();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VModule& m = row.source != nullptr ? load(row.name, row.source) : modeler.createModule(row.name);
    // Declared first, in this order, before anything of the module.
    EXPECT_EQ(m.globalName(0)->view(), "print");
    EXPECT_EQ(m.globalName(1)->view(), "println");
    EXPECT_EQ(m.globalName(2)->view(), "map");
    for (const char* name : {"print", "println", "map"}) {
      Value own;
      Value shared;
      std::uint8_t ownFlags = 0;
      std::uint8_t sharedFlags = 0;
      ASSERT_TRUE(globalOf(m, name, own, ownFlags)) << name;
      ASSERT_TRUE(globalOf(core, name, shared, sharedFlags)) << name;
      // The name map is left out of this branch because it stays the shared core object even in a
      // module that uses deprecated functions.
      if (m.useDeprecated() && std::string_view(name) != "map") {
        // The deprecated print and println of the module itself took the
        // values over in place.
        ASSERT_TRUE(own.isInstanceOf(&modeler.coreClass(CoreClass::BuiltinFunction))) << name;
        EXPECT_EQ(&static_cast<const BuiltinFunction*>(own.asReference())->module(), &m) << name;
        EXPECT_NE(own, shared) << name;
      } else {
        EXPECT_EQ(own, shared) << name;  // the same function object
      }
      // Holds in both branches: taking over a value in place must not make the global writable.
      EXPECT_EQ(ownFlags, kGlobalReadOnly) << name;
    }
  }
}

TEST_F(VorlanCustomizationTest, AssigningACoreFunctionIsRefused) {
  // The message is expected from loading the module alone; f is never called, so the refusal
  // happens before any code of the module's function runs.
  EXPECT_EQ(
      loadError("m", "function f() { println = 1; }"),
      "At line 1, file 'm.vnm': Cannot modify the global variable 'println' : this name is already used by "
      "a module, a class or a function.");
}

// Every modeling function is declared, in registry order after the core
// functions, exactly when its version is within the module's modeling set.
TEST_F(VorlanCustomizationTest, TheModelingSetSelectsTheModelingFunctions) {
  // The two lists run in parallel: entry i of the versions belongs to function i, which is why
  // their sizes are compared before the loop.
  const std::vector<BuiltinFunction*>& functions = vorlan->modelingFunctions();
  const std::vector<double>& versions = vorlan->modelingFunctionVersions();
  ASSERT_FALSE(functions.empty());
  ASSERT_EQ(functions.size(), versions.size());
  struct Row {
    const char* name;
    const char* source;  // null: created by the host
    double modelingSet;
    std::vector<const char*> seen;
    std::vector<const char*> unseen;
  };
  const Row rows[] = {
      {"none", "pragma modelingset 0;", 0.0, {}, {"bool", "sum", "pow", "float"}},
      {"two", "pragma modelingset 2;", 2.0, {"bool", "sum", "iif"}, {"array", "pow", "float"}},
      {"three",
       "pragma modelingset 3;",
       3.0,
       {"bool", "array", "at", "pow", "tan"},
       {"float", "int", "list"}},
      {"mid",
       "pragma modelingset 5.5;",
       5.5,
       {"float", "int", "list", "count"},
       {"contains", "set", "cover"}},
      {"default", "function f() {}", 15.0, {"bool", "float", "set", "cover"}, {}},
      {"hosted", nullptr, 15.0, {"bool", "cover"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VModule& m = row.source != nullptr ? load(row.name, row.source) : modeler.createModule(row.name);
    ASSERT_EQ(m.modelingSet(), row.modelingSet);
    // Advances only for functions that are declared, so the check on names below also proves that
    // a skipped function leaves no gap in the module's globals.
    std::uint32_t next = 3;  // after print, println, map
    for (std::size_t i = 0; i < functions.size(); ++i) {
      const std::string_view name = functions[i]->name()->view();
      Value v;
      std::uint8_t flags = 0;
      const bool declared = globalOf(m, name, v, flags);
      ASSERT_EQ(declared, versions[i] <= row.modelingSet) << name << " since " << versions[i];
      if (!declared) continue;
      // The global holds the registry's own function object, not a copy made for the module.
      EXPECT_EQ(v, Value::fromReference(functions[i])) << name;
      EXPECT_EQ(flags, kGlobalReadOnly) << name;
      EXPECT_EQ(m.globalName(next++)->view(), name);
    }
    // The loop above takes its expectation from the registry itself, so a wrong version there
    // would go unnoticed; these fixed names catch it.
    for (const char* name : row.seen) {
      Value v;
      std::uint8_t flags = 0;
      EXPECT_TRUE(globalOf(m, name, v, flags)) << name;
    }
    for (const char* name : row.unseen) {
      Value v;
      std::uint8_t flags = 0;
      EXPECT_FALSE(globalOf(m, name, v, flags)) << name;
    }
  }
}

// --- print, println, map ---

TEST_F(VorlanCustomizationTest, PrintAndPrintlnWriteTheirArgumentsToTheCurrentStandardOutput) {
  const RefPtr<VStringWriter> out = captureStandardOutput();
  VModule& m = load("m",
                    "function f() {\n"
                    "  print(1, \"a\", 2.5, nil, true);\n"
                    "  print();\n"
                    "  println();\n"
                    "  println(\"x\", -3, {4, 5});\n"
                    "  return print(\"end\");\n"
                    "}");
  EXPECT_EQ(evaluate(m, "f()"), "nil");
  // Arguments are written one after another with no separator, giving 1a2.5niltrue. The empty
  // print adds nothing, the empty println supplies the first newline, and the last print ends the
  // text without one.
  EXPECT_EQ(out->text(), "1a2.5niltrue\nx-3{4, 5}\nend");

  // A writer installed later is the one used.
  const RefPtr<VStringWriter> second = captureStandardOutput();
  // The module was loaded while the first writer was installed, so this passes only if io.stdout
  // is read at each call. The first writer's text must not grow.
  EXPECT_EQ(evaluate(m, "println(7)"), "nil");
  EXPECT_EQ(second->text(), "7\n");
  EXPECT_EQ(out->text(), "1a2.5niltrue\nx-3{4, 5}\nend");
}

TEST_F(VorlanCustomizationTest, PrintingToAStandardOutputThatIsNoWriterFails) {
  VModule& m = load("m", "function f() { return 1; }");
  struct Row {
    Value stdoutValue;
    const char* message;
  };
  // The pointer holds the map for as long as the rows refer to it.
  const RefPtr<VMap> notAWriter(modeler.coreModule().newMap());
  const Row rows[] = {
      {Value::fromInt(3), "error: Cannot cast 'int' to 'io.Writer'."},
      {Value::nil(), "error: Cannot cast 'nil' to 'io.Writer'."},
      {Value::fromReference(notAWriter.get()), "error: Cannot cast 'Map' to 'io.Writer'."},
  };
  for (const Row& row : rows) {
    setStandardOutput(row.stdoutValue);
    EXPECT_EQ(evaluate(m, "print(1)"), row.message);
    // With no arguments there is still a newline to write, so the cast to a writer has to fail
    // here too.
    EXPECT_EQ(evaluate(m, "println()"), row.message);
  }
}

TEST_F(VorlanCustomizationTest, MapCollectsItsArgumentsUnderKeysFromZero) {
  VModule& m = load("m", "function f() { return 1; }");
  struct Row {
    const char* expression;
    const char* text;
  };
  // In map(1, nil, 2) the nil uses up no key: the 2 lands under key 1, which is why the text shows
  // two plain entries with no key. In map(map()) the empty map is an element of its own, hence the
  // count of 1.
  const Row rows[] = {
      {"map()", "{}"},
      {"map(5, 6)", "{5, 6}"},
      {"map(5, 6)[1]", "6"},
      {"map(5, 6)[2]", "nil"},
      {"map(2.5, map(1), true)", "{2.5, {1}, true}"},
      {"map(1, nil, 2)", "{1, 2}"},  // adding nil does nothing
      {"map(map()).count()", "1"},
  };
  for (const Row& row : rows) EXPECT_EQ(evaluate(m, row.expression), row.text) << row.expression;
  // Each call makes a new, writable map.
  EXPECT_EQ(run("n", "function f() { local a = map(1); local b = map(1); a[1] = 2; return {a, b}; }"),
            "{{1, 2}, {1}}");
}

// --- numbers: link and statements ---

TEST_F(VorlanCustomizationTest, LinkingANumberMakesAConstantOfTheActiveModel) {
  struct Row {
    const char* source;
    ExprType type;
    double value;
  };
  // The type follows the number's kind and not its value: 0.0 has no fraction but must still
  // become a double constant.
  const Row rows[] = {
      {"function f() { x <- 2; return x; }", ExprType::Int, 2},
      {"function f() { x <- -7; return x; }", ExprType::Int, -7},
      {"function f() { x <- 2.5; return x; }", ExprType::Double, 2.5},
      {"function f() { local x <- 0.0; return x; }", ExprType::Double, 0.0},
  };
  // The counter gives each row a module name of its own: m0, m1 and so on.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    VModule& m = load("m" + std::to_string(n++), row.source);
    const HeldValue v = value(m, "f()");
    // The index is negative when the value is not an expression of the model, so it has to be
    // checked before the casts to unsigned below, which would turn it into a huge index.
    const std::int32_t e = indexOf(v.get());
    ASSERT_GE(e, 0) << v.get().typeName();
    EXPECT_EQ(model().op(static_cast<std::uint32_t>(e)), op::kConst);
    EXPECT_EQ(model().type(static_cast<std::uint32_t>(e)), row.type);
    EXPECT_EQ(model().constantAsDouble(static_cast<std::uint32_t>(e)), row.value);
  }
  // A boolean links as the integer it stands for.
  VModule& m = load("b", "function f() { x <- true; return x; }");
  const HeldValue v = value(m, "f()");
  ASSERT_GE(indexOf(v.get()), 0);
  EXPECT_EQ(model().op(static_cast<std::uint32_t>(indexOf(v.get()))), op::kConst);
  EXPECT_EQ(model().intValue(static_cast<std::uint32_t>(indexOf(v.get()))), 1);
}

TEST_F(VorlanCustomizationTest, StatementsOnNumbersAddConstantObjectivesAndConstraints) {
  VModule& m =
      load("m", "function f() { minimize 3; maximize 2.5; constraint 1; constraint false; minimize true; }");
  ASSERT_EQ(evaluate(m, "f()"), "nil");
  const BModel& b = model();
  ASSERT_EQ(b.objectives().size(), 3u);
  const struct {
    ObjectiveDirection direction;
    ExprType type;
    double value;
  } objectives[] = {
      {ObjectiveDirection::Minimize, ExprType::Int, 3},
      {ObjectiveDirection::Maximize, ExprType::Double, 2.5},
      {ObjectiveDirection::Minimize, ExprType::Bool, 1},  // the constant 1 can be a boolean
  };
  // Objectives are numbered in statement order and apart from the constraints: the last minimize
  // is objective 2 although two constraint statements come before it.
  for (std::uint32_t i = 0; i < 3; ++i) {
    const std::uint32_t e = b.objectives()[i];
    EXPECT_EQ(b.objectiveDirection(i), objectives[i].direction) << i;
    EXPECT_EQ(b.op(e), op::kConst) << i;
    EXPECT_EQ(b.type(e), objectives[i].type) << i;
    EXPECT_EQ(b.constantAsDouble(e), objectives[i].value) << i;
  }
  ASSERT_EQ(b.constraints().size(), 2u);
  // A constraint on a constant is recorded whatever its value, so false is kept as a constraint
  // holding 0 and is not refused as it is added.
  EXPECT_EQ(b.intValue(b.constraints()[0]), 1);
  EXPECT_EQ(b.intValue(b.constraints()[1]), 0);
}

TEST_F(VorlanCustomizationTest, TheModelRefusesConstantsItCannotTake) {
  struct Row {
    const char* source;
    const char* message;
  };
  // The order of the rows matters because the message contains the expression's number: the
  // refused 2 is const#0 and 0.5, refused next, is const#1. The first refusal therefore does not
  // give its number back.
  const Row rows[] = {
      {"function f() { constraint 2; }",
       "error: Cannot constraint const#0: only boolean expressions can be constrained (such as 0, 1, bool, "
       "and, or, xor, "
       "not, eq, neq, geq, leq, gt, lt or if and at with boolean terms)."},
      {"function f() { constraint 0.5; }",
       "error: Cannot constraint const#1: only boolean expressions can be constrained (such as 0, 1, bool, "
       "and, or, "
       "xor, not, eq, neq, geq, leq, gt, lt or if and at with boolean terms)."},
  };
  int n = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(run("m" + std::to_string(n++), row.source), row.message) << row.source;
  }
  EXPECT_TRUE(model().constraints().empty());

  // Values the model refuses as constants reach it only from native code.
  const double infinity = std::numeric_limits<double>::infinity();
  // Taken only now because the refused constraints above have already used up expression numbers;
  // from here on the count must not move.
  const std::uint32_t before = model().expressionCount();
  // Returns a marker when nothing is thrown, so a call that wrongly succeeds shows up as a
  // readable mismatch.
  const auto messageOf = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  };
  Value out;
  // The statement code is a valid one, so the failure can come only from the infinite value.
  EXPECT_EQ(messageOf([&] { customization().modifyDouble(infinity, kStatementMinimize); }),
            "Cannot use infinity as a double constant.");
  EXPECT_EQ(messageOf([&] { customization().linkDouble(std::nan(""), &out); }),
            "Cannot use NaN (Not a Number) as a double constant.");
  // The smallest 64-bit integer is -9223372036854775808, one below the smallest constant the model
  // accepts, so this is the nearest refused value.
  EXPECT_EQ(messageOf([&] { customization().linkInt(std::numeric_limits<std::int64_t>::min(), &out); }),
            "Cannot use this number as an integer constant. Constants cannot be smaller than "
            "-9223372036854775807");
  // Unlike the refused constraints earlier in this test, a refused constant must not leave an
  // expression in the model.
  EXPECT_EQ(model().expressionCount(), before);
  EXPECT_TRUE(model().objectives().empty());
}

TEST_F(VorlanCustomizationTest, UnknownStatementCodesAreDeclinedWithoutTouchingTheModel) {
  const std::uint32_t before = model().expressionCount();
  for (const std::int32_t code : {-1, 3, 48}) {
    // Both numbers could be constants, so false can be due only to the code. The code has to be
    // examined before the constant is created, or the expression count below would rise.
    EXPECT_FALSE(customization().modifyInt(4, code)) << code;
    EXPECT_FALSE(customization().modifyDouble(4.5, code)) << code;
  }
  EXPECT_EQ(model().expressionCount(), before);
  EXPECT_TRUE(model().objectives().empty());
  EXPECT_TRUE(model().constraints().empty());
}

TEST_F(VorlanCustomizationTest, LinkAndAssignmentRefusalsNameTheType) {
  struct Row {
    const char* source;
    const char* message;
  };
  const Row rows[] = {
      {"function f() { x <- nil; }",
       "error: Cannot use the link operator '<-' on type 'nil'. Only booleans, integers, doubles, maps and "
       "ranges "
       "can be linked and added to the model."},
      {"function f() { x = bool(); }",
       "error: Cannot use the assignment operator '=' on type 'vorlan.VnExpression'. Try to use the link "
       "operator "
       "'<-' instead."},
  };
  int n = 0;
  for (const Row& row : rows)
    EXPECT_EQ(run("m" + std::to_string(n++), row.source), row.message) << row.source;
}

// --- maps, ranges and functions ---

TEST_F(VorlanCustomizationTest, LinkingMapsRangesAndFunctionsConvertsThem) {
  VModule& m = load("m",
                    "function setUp() { data = {10, 20, 30}; }\n"
                    "function linkData() { x <- data; return x; }\n"
                    "function linkRange() { r <- 1..4; return r; }\n"
                    "function linkLambda() { g <- i => i + 1; return g; }\n");
  // The map is stored in a global by a separate call, so that the later calls all work on one and
  // the same map object.
  ASSERT_EQ(evaluate(m, "setUp()"), "nil");
  struct Row {
    const char* call;
    std::uint8_t op;
  };
  // These two conversions are checked by operator alone; the map case follows separately because
  // it also has to reuse its result.
  const Row rows[] = {{"linkRange()", op::kRange}, {"linkLambda()", op::kLambdaFunction}};
  for (const Row& row : rows) {
    const HeldValue v = value(m, row.call);
    ASSERT_GE(indexOf(v.get()), 0) << row.call;
    EXPECT_EQ(model().op(static_cast<std::uint32_t>(indexOf(v.get()))), row.op) << row.call;
  }
  // One array expression per map object.
  const HeldValue first = value(m, "linkData()");
  const HeldValue second = value(m, "linkData()");
  ASSERT_GE(indexOf(first.get()), 0);
  EXPECT_EQ(indexOf(first.get()), indexOf(second.get()));
  // Linking creates an array expression beside the map; the global itself must still print as the
  // same map.
  EXPECT_EQ(evaluate(m, "data"), "{10, 20, 30}");
}

TEST_F(VorlanCustomizationTest, IndexingAMapWithAnExpressionMakesAnAtExpression) {
  VModule& m = load("m",
                    "function setUp() { data = {10, 20, 30}; }\n"
                    "function f() { i <- int(0, 2); return {data[i], i}; }\n"
                    "function g() { return data[float(0, 2)]; }\n"
                    "function linkData() { x <- data; return x; }\n");
  ASSERT_EQ(evaluate(m, "setUp()"), "nil");
  // The function returns a map holding the new expression under key 0 and the decision i under key
  // 1, so a single call gives both sides of the comparison.
  const HeldValue pair = value(m, "f()");
  ASSERT_TRUE(VMap::isMap(pair.get()));
  // This reference points into the map owned by pair, so pair must stay held while results is
  // used.
  const VMap& results = *VMap::fromValue(pair.get());
  const std::int32_t at = indexOf(results.get(Value::fromInt(0)));
  const std::int32_t i = indexOf(results.get(Value::fromInt(1)));
  ASSERT_GE(at, 0);
  ASSERT_GE(i, 0);
  const BModel& b = model();
  const auto e = static_cast<std::uint32_t>(at);
  EXPECT_EQ(b.op(e), op::kAt);
  ASSERT_EQ(b.operandCount(e), 2u);
  // Linking the map after it has been indexed must return the array that the indexing made; a
  // second conversion would give operand 0 a different number.
  const HeldValue array = value(m, "linkData()");
  EXPECT_EQ(b.operandAt(e, 0), static_cast<std::uint32_t>(indexOf(array.get())));  // the map's own array
  EXPECT_EQ(b.operandAt(e, 1), static_cast<std::uint32_t>(i));
  EXPECT_EQ(b.operatorCount(op::kAt), 1u);

  // The map keeps its entries; plain indices still read it.
  struct Row {
    const char* expression;
    const char* text;
  };
  const Row rows[] = {
      {"data", "{10, 20, 30}"},
      {"data[1]", "20"},
      {"data[5]", "nil"},
      {"data.count()", "3"},
  };
  for (const Row& row : rows) EXPECT_EQ(evaluate(m, row.expression), row.text) << row.expression;

  // An index the operator refuses leaves no expression of it behind.
  EXPECT_EQ(evaluate(m, "g()"), "error: Operand 1 of at must be boolean or integer but float provided.");
  // Still the one at expression from f: the attempt with a float index must be withdrawn or never
  // added.
  EXPECT_EQ(b.operatorCount(op::kAt), 1u);
}

TEST_F(VorlanCustomizationTest, IndexingAMapWithAForeignExpressionChangesNothing) {
  // The assignment j = nil is there so that the module has a global j, whose slot the native code
  // below can overwrite.
  VModule& m = load("m",
                    "function setUp() { data = {10, 20}; j = nil; }\n"
                    "function f() { return data[j]; }\n"
                    "function g() { data[2] = 30; return data; }\n");
  ASSERT_EQ(evaluate(m, "setUp()"), "nil");
  // This optimizer is created but not pushed, so the fixture's one stays active and a node from
  // this one counts as foreign.
  const RefPtr<VVorlanOptimizer> other(vorlan->createOptimizer());
  const RefPtr<VNode> foreign(other->model().createIntConstant(0));
  std::uint32_t j = 0;
  ASSERT_TRUE(m.findGlobal(modeler.intern("j"), j));
  m.defineGlobal(j, Value::fromReference(foreign.get()));

  const std::uint32_t before = model().expressionCount();
  EXPECT_EQ(evaluate(m, "f()"), std::string("error: ") + kForeignElement);
  // An unchanged count shows that not even the array for the map was made, so the owner of the
  // index has to be checked before the map is converted.
  EXPECT_EQ(model().expressionCount(), before);
  // The map was not converted, so it is still writable.
  EXPECT_EQ(evaluate(m, "g()"), "{10, 20, 30}");
  foreign->handle().close();
}

TEST_F(VorlanCustomizationTest, AMissingEntryIsStillCreatedByANestedStore) {
  // Reading t[0] for the inner store finds nothing, so a new map is put there first. It prints as
  // {1 : 7} with its key shown because its only entry is at 1 and not at 0.
  EXPECT_EQ(run("m", "function f() { local t = {}; t[0][1] = 7; t.k.l = 8; return t; }"),
            "{{1 : 7}, k : {l : 8}}");
}

// --- without a usable optimizer ---

TEST_F(VorlanCustomizationTest, ConversionsAndStatementsNeedAUsableActiveOptimizer) {
  VModule& m = load("m",
                    "function setUp() { data = {1, 2}; j = nil; }\n"
                    "function indexMap() { return data[j]; }\n"
                    "function linkInt() { x <- 2; }\n"
                    "function linkDouble() { x <- 2.5; }\n"
                    "function linkMap() { x <- data; }\n"
                    "function linkRange() { x <- 0..3; }\n"
                    "function linkLambda() { x <- i => i; }\n"
                    "function minimizeInt() { minimize 1; }\n"
                    "function maximizeDouble() { maximize 1.5; }\n"
                    "function constrain() { constraint 1; }\n");
  ASSERT_EQ(evaluate(m, "setUp()"), "nil");
  // Made while the fixture's optimizer is active and usable, so that indexMap has a real
  // expression as its index and fails only because of the active optimizer.
  const RefPtr<VNode> index(optimizer->model().createIntConstant(1));
  std::uint32_t j = 0;
  ASSERT_TRUE(m.findGlobal(modeler.intern("j"), j));
  m.defineGlobal(j, Value::fromReference(index.get()));
  const char* calls[] = {"indexMap()",   "linkInt()",     "linkDouble()",     "linkMap()",  "linkRange()",
                         "linkLambda()", "minimizeInt()", "maximizeDouble()", "constrain()"};
  // Two rounds of nine failing calls follow, and none of them may add an expression to the
  // fixture's model.
  const std::uint32_t before = model().expressionCount();

  vorlan->popActiveOptimizer();  // none is active now
  for (const char* call : calls)
    EXPECT_EQ(evaluate(m, call), std::string("error: ") + kNoActiveSolver) << call;

  const RefPtr<VVorlanOptimizer> closed(vorlan->createOptimizer());
  closed->handle().close();
  // Pushing a closed optimizer is accepted; the error appears when a call tries to use it, and
  // with a different message from having none active.
  vorlan->pushActiveOptimizer(*closed);
  for (const char* call : calls)
    EXPECT_EQ(evaluate(m, call), std::string("error: ") + kInvalidObject) << call;
  vorlan->popActiveOptimizer();

  // Each push and pop must balance: the fixture's optimizer was popped above, so without this line
  // the fixture's own pop would find nothing to remove.
  vorlan->pushActiveOptimizer(*optimizer);  // the fixture pops it
  EXPECT_EQ(model().expressionCount(), before);
  // The failed attempts to link and index the map must leave it readable by a plain index.
  EXPECT_EQ(evaluate(m, "data[1]"), "2");
}

}  // namespace
}  // namespace vorlan
