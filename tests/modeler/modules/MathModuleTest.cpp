/*
 * Checks the math module from two sides: expressions evaluated in a small program that says `use
 * math;`, and direct calls of the module's globals for arguments such as NaN. The fixture loads
 * the program first and then takes the module from the same modeler, so both ways meet in one
 * module object. Results are compared as text that carries the type, so an int 3 does not pass for
 * a double 3. The last test needs no modeler, because mathFloor, mathCeil and mathRound can be
 * called as plain functions.
 */
#include "modeler/modules/MathModule.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/LibraryModuleTestSupport.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace math_module_test {

using library_module_test::doubleText;

// NaN is unequal even to itself, so the tests compare its printed text or ask std::isnan, not ==.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The value itself, unknown to the compiler: library results are computed at
// run time as the module computes them, not folded at compile time.
double opaque(double x) {
  // The volatile read hides the value from the optimizer, so std::pow(opaque(2.0), opaque(0.5)) is
  // a real library call. A result folded at compile time could differ in the last digit, and
  // doubleText would show that digit.
  volatile double v = x;
  return v;
}

// -9223372036854775808, the answer the roundings are expected to give for whatever has no 64-bit
// integer: NaN, both infinities and values such as 1e19, whatever their sign.
constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();

class MathModuleTest : public library_module_test::ProgramFixture {
protected:
  // The base constructor runs first and sets up the machine and loads the program; only then is
  // the modeler ready to be asked for the module.
  MathModuleTest() : ProgramFixture("use math;\n"), math(getMathModule(modeler)) {}

  // A reference, not an owner: the modeler in the base class outlives it, because base members are
  // destroyed after those of the derived class.
  MathModule& math;
};

// Both views point at string literals, which live as long as the program, so a table of cases may
// be copied or returned without care for lifetimes.
struct Case {
  std::string_view expression;
  std::string_view expected;
};

// The program reaches the module through `use math;`.
TEST_F(MathModuleTest, IsTheBuiltinModuleMath) {
  // Compares addresses: loading by name must give the very object getMathModule returned, not a
  // second module of the same name.
  EXPECT_EQ(&loadBuiltinModule(modeler, "math"), &math);
  EXPECT_EQ(math.name(), "math");
}

TEST_F(MathModuleTest, GlobalsAreDeclaredReadOnlyInOrder) {
  // The position of a name here is its expected global index, so a global added in the middle of
  // the module moves the ones after it. The four constants must stay in front, because the loop
  // below tells them from functions by index alone.
  const std::string_view names[] = {
      "pi",   "e",    "PI",    "E",     "exp",   "pow",   "log",   "log10", "log2",  "sqrt",
      "cos",  "sin",  "tan",   "acos",  "asin",  "atan",  "cosh",  "sinh",  "tanh",  "acosh",
      "asinh", "atanh", "abs", "ceil",  "round", "floor", "isInf", "isNan"};
  // Fatal on purpose: the loop runs to the module's count and would read past the end of `names`
  // if that were larger.
  ASSERT_EQ(math.globalCount(), std::size(names));
  for (std::uint32_t i = 0; i < math.globalCount(); ++i) {
    std::uint32_t index = 0;
    ASSERT_TRUE(math.findGlobal(modeler.intern(names[i]), index)) << names[i];
    EXPECT_EQ(index, i) << names[i];
    EXPECT_EQ(math.globalFlags(i), kGlobalReadOnly) << names[i];
    if (i < 4) {
      EXPECT_TRUE(math.global(i).isDouble()) << names[i];
      continue;
    }
    const Value function = math.global(i);
    // Fatal, because the static_cast below checks nothing and is valid only for a BuiltinFunction.
    ASSERT_EQ(function.typeName(), "BuiltinFunction") << names[i];
    const auto* builtin = static_cast<const BuiltinFunction*>(function.asReference());
    // A function knows itself by its qualified name: the global "pow" is named "math.pow".
    EXPECT_EQ(builtin->name()->view(), "math." + std::string(names[i]));
  }
}

TEST_F(MathModuleTest, Constants) {
  const Case cases[] = {
      {"math.pi", "double 3.141592653589793"},
      {"math.e", "double 2.718281828459045"},
      {"math.PI", "double 3.141592653589793"},
      {"math.E", "double 2.718281828459045"},
      {"math.pi == math.PI", "true"},
      {"math.e == math.E", "true"},
  };
  // evaluate() turns a modeler error into text, so an expression that raises one fails its own
  // case and the loop goes on.
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
  // Indexes 0 and 2 are pi and PI, 1 and 3 are e and E, in the order the previous test fixes.
  EXPECT_EQ(math.global(0), math.global(2));
  EXPECT_EQ(math.global(1), math.global(3));
}

// A program cannot assign a global of the module.
TEST_F(MathModuleTest, ProgramsCannotAssignTheGlobals) {
  constexpr std::string_view kAssigner = "use math;\nfunction f() { math.pi = 3; return 1; }\n";
  const RefPtr<VMemoryInputStream> stream(getIoModule(modeler).newMemoryInputStream(
      kAssigner.data(), kAssigner.data() + kAssigner.size()));
  std::string message = "(no error)";
  // Loading and calling both stand inside the try, so the test accepts the error from either step.
  // If neither raised it, `message` would become the described result of f().
  try {
    VModule& assigner = modeler.loadModule("assigner", *stream, "assigner.vnm");
    const HeldValue v = modeler.eval(assigner, "f()");
    message = library_module_test::describe(v.get());
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message,
            "The class, function or global variable 'pi' for the module 'math' is readonly and "
            "cannot be modified.");
  // The refused assignment must not have reached the constant, which this program shares with the
  // one that tried.
  EXPECT_EQ(evaluate("math.pi"), "double 3.141592653589793");
}

TEST_F(MathModuleTest, Rounding) {
  // Values within 1e-6 of a step count as having reached it: 0.4999995 is 5e-7 below one half and
  // rounds to 1, 0.4999989 is 1.1e-6 below and rounds to 0. Halves go upwards, so -2.5 gives -2
  // and not -3. The result is an int for every argument type, with true as 1 and false as 0, and
  // 1e19 exceeds the largest 64-bit integer, about 9.22e18.
  const Case cases[] = {
      {"math.round(2.5)", "int 3"},
      {"math.round(-2.5)", "int -2"},
      {"math.round(-0.5)", "int 0"},
      {"math.round(0.4999995)", "int 1"},
      {"math.round(0.4999989)", "int 0"},
      {"math.round(1e19)", "int -9223372036854775808"},
      {"math.round(-1e19)", "int -9223372036854775808"},
      {"math.round(7)", "int 7"},
      {"math.round(true)", "int 1"},
      {"math.floor(2.9999995)", "int 3"},
      {"math.floor(2.999998)", "int 2"},
      {"math.floor(-1.0000005)", "int -1"},
      {"math.floor(-1.000002)", "int -2"},
      {"math.floor(7)", "int 7"},
      {"math.floor(-7)", "int -7"},
      {"math.ceil(3.0000005)", "int 3"},
      {"math.ceil(3.000002)", "int 4"},
      {"math.ceil(-2.5)", "int -2"},
      {"math.ceil(false)", "int 0"},
      {"math.floor(1e300)", "int -9223372036854775808"},
      {"math.ceil(-1e300)", "int -9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
}

// NaN and infinities reach the roundings only through direct calls.
TEST_F(MathModuleTest, RoundingOfSpecialDoubles) {
  struct Special {
    std::string_view function;
    double argument;
    std::string_view expected;
  };
  // 9223372036854774784 is 2^63 - 1024, the largest double below 2^63, and must still convert
  // exactly; 2^63 itself is one more than the largest integer and gives the smallest one instead.
  const Special cases[] = {
      {"floor", kNan, "int -9223372036854775808"},
      {"ceil", kNan, "int -9223372036854775808"},
      {"round", kNan, "int -9223372036854775808"},
      {"ceil", kInf, "int -9223372036854775808"},
      {"floor", -kInf, "int -9223372036854775808"},
      {"round", kInf, "int -9223372036854775808"},
      {"floor", 9223372036854774784.0, "int 9223372036854774784"},
      {"floor", -9223372036854774784.0, "int -9223372036854774784"},
      {"ceil", 9223372036854775808.0, "int -9223372036854775808"},
      {"isNan", kNan, "true"},
      {"isNan", kInf, "false"},
      {"isInf", kInf, "true"},
      {"isInf", -kInf, "true"},
      {"isInf", kNan, "false"},
      {"isInf", 1e308, "false"},
      {"abs", -kInf, "double inf"},
      {"exp", kNan, "double nan"},
  };
  for (const Special& c : cases) {
    // call() puts a nil receiver in front and hands the double over as it is, without any program
    // text.
    EXPECT_EQ(call(math, c.function, {Value::fromDouble(c.argument)}), c.expected)
        << c.function << "(" << c.argument << ")";
  }
  EXPECT_EQ(mathFloor(kNan), kSmallest);
  EXPECT_EQ(mathRound(-kInf), kSmallest);
  // abs keeps NaN a NaN.
  EXPECT_TRUE(std::isnan(mathAbs(kNan)));
}

TEST_F(MathModuleTest, FunctionValues) {
  struct Computed {
    std::string_view expression;
    // A string and not a view: many expected texts are put together at run time, and a view of
    // such a temporary would dangle.
    std::string expected;
  };
  // The exact logarithm of 536870912, which is 2^29, would be 29; the expected 29.000000000000004
  // pins the rounding error of the module's own way of computing it. abs gives a double even for
  // an int, and turns -0.0 into 0, where a kept sign would print as "-0". pow with exponent 2 must
  // equal the plain product 0.1 * 0.1 to the last bit.
  const Computed cases[] = {
      {"math.abs(-3)", "double 3"},
      {"math.abs(-2.5)", "double 2.5"},
      {"math.abs(0)", "double 0"},
      {"math.abs(-0.0)", "double 0"},
      {"math.abs(true)", "double 1"},
      {"math.log2(536870912)", "double 29.000000000000004"},
      {"math.log2(8)", "double 3"},
      {"math.pow(3, 2)", "double 9"},
      {"math.pow(2, 10)", "double 1024"},
      {"math.pow(0.1, 2)", "double " + doubleText(0.1 * 0.1)},
      {"math.pow(2, 0.5)", "double " + doubleText(std::pow(opaque(2.0), opaque(0.5)))},
      {"math.exp(0)", "double 1"},
      {"math.exp(1)", "double " + doubleText(std::exp(opaque(1.0)))},
      {"math.exp(1000)", "double inf"},
      {"math.log(1)", "double 0"},
      {"math.log(0)", "double -inf"},
      {"math.log10(1000)", "double 3"},
      {"math.sqrt(16)", "double 4"},
      {"math.sqrt(2)", "double " + doubleText(std::sqrt(opaque(2.0)))},
      {"math.cos(0)", "double 1"},
      {"math.sin(0)", "double 0"},
      {"math.sin(1)", "double " + doubleText(std::sin(opaque(1.0)))},
      {"math.tan(1)", "double " + doubleText(std::tan(opaque(1.0)))},
      {"math.acos(1)", "double 0"},
      {"math.asin(1)", "double " + doubleText(std::asin(opaque(1.0)))},
      {"math.atan(1)", "double " + doubleText(std::atan(opaque(1.0)))},
      {"math.cosh(0)", "double 1"},
      {"math.cosh(1000)", "double inf"},
      {"math.sinh(1)", "double " + doubleText(std::sinh(opaque(1.0)))},
      {"math.sinh(-1000)", "double -inf"},
      {"math.tanh(1)", "double " + doubleText(std::tanh(opaque(1.0)))},
      {"math.acosh(2)", "double " + doubleText(std::acosh(opaque(2.0)))},
      {"math.asinh(1)", "double " + doubleText(std::asinh(opaque(1.0)))},
      {"math.atanh(0.5)", "double " + doubleText(std::atanh(opaque(0.5)))},
      {"math.isNan(true)", "false"},
      {"math.isNan(math.sqrt(-1))", "true"},
      {"math.isInf(1e308 * 10)", "true"},
      {"math.isInf(1e308)", "false"},
      {"math.isInf(3)", "false"},
  };
  for (const Computed& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
}

// Outside their domain the functions give the library's value, no error.
TEST_F(MathModuleTest, DomainErrorsGiveTheLibraryValue) {
  // The last one has no real result for pow, although the cube root of -8 is -2: the exponent 1.0
  // / 3 is not an integer.
  const std::string_view nans[] = {"math.sqrt(-1)", "math.log(-1)", "math.acos(2)",
                                   "math.asin(-2)", "math.acosh(0)", "math.log10(-1)",
                                   "math.pow(-8, 1.0 / 3)"};
  for (std::string_view e : nans) {
    // Uses eval() and std::isnan instead of the printed text, because a NaN may carry a sign bit
    // and then print as "-nan".
    const HeldValue v = eval(e);
    ASSERT_TRUE(v.get().isDouble()) << e;
    EXPECT_TRUE(std::isnan(v.get().asDouble())) << e;
  }
  // A pole, not a domain hole: atanh grows without bound towards 1, so the value is infinity and
  // no NaN.
  EXPECT_EQ(evaluate("math.atanh(1)"), "double inf");
}

TEST_F(MathModuleTest, ArgumentErrors) {
  // Arguments are numbered from 0 and checked from the last to the first: pow("a", "b") complains
  // about #1, and pow("a", 2) about #0 only because #1 is fine.
  const Case cases[] = {
      {"math.sqrt()", "error: 1 argument(s) were expected but 0 were provided."},
      {"math.sqrt(1, 2)", "error: 1 argument(s) were expected but 2 were provided."},
      {"math.pow(2)", "error: 2 argument(s) were expected but 1 were provided."},
      {"math.pow(1, 2, 3)", "error: 2 argument(s) were expected but 3 were provided."},
      {"math.round()", "error: 1 argument(s) were expected but 0 were provided."},
      {"math.isNan()", "error: 1 argument(s) were expected but 0 were provided."},
      {"math.sqrt(\"a\")",
       "error: An integer or a double is expected for argument #0 but 'String' was provided."},
      {"math.floor(nil)",
       "error: An integer or a double is expected for argument #0 but 'nil' was provided."},
      {"math.isInf({})",
       "error: An integer or a double is expected for argument #0 but 'Map' was provided."},
      {"math.pow(\"a\", \"b\")",
       "error: An integer or a double is expected for argument #1 but 'String' was provided."},
      {"math.pow(\"a\", 2)",
       "error: An integer or a double is expected for argument #0 but 'String' was provided."},
      {"math.pow(2, nil)",
       "error: An integer or a double is expected for argument #1 but 'nil' was provided."},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
}

// A failed call leaves nothing behind: the next call works as before.
TEST_F(MathModuleTest, AFailedCallChangesNothing) {
  EXPECT_EQ(evaluate("math.pow(nil, nil)"),
            "error: An integer or a double is expected for argument #1 but 'nil' was provided.");
  // Runs in the same machine as the failed call, so anything that call left behind could disturb
  // these results.
  EXPECT_EQ(evaluate("math.pow(3, 2)"), "double 9");
  EXPECT_EQ(evaluate("math.pi"), "double 3.141592653589793");
}

// Around every integer k of a range: values within 1e-6 below k floor to k,
// values within 1e-6 above k ceil to k, halves round upwards, and values
// farther away round as usual.
TEST(MathRoundingTest, SnappingAroundIntegersAndHalves) {
  // The range covers both signs, because truncation towards zero would pass for positive k only:
  // floor(-3 + 0.7) is -3, while truncation gives -2. Near 1000 neighbouring doubles are about
  // 1e-13 apart, so offsets of 5e-7 and 2e-6 survive the addition.
  for (std::int64_t k = -1000; k <= 1000; ++k) {
    const double x = static_cast<double>(k);
    const auto where = [&](std::string_view what) { return std::string(what) + ", k = " + std::to_string(k); };
    EXPECT_EQ(mathFloor(x), k) << where("floor(k)");
    EXPECT_EQ(mathFloor(x - 5e-7), k) << where("floor(k - 5e-7)");
    EXPECT_EQ(mathFloor(x - 2e-6), k - 1) << where("floor(k - 2e-6)");
    EXPECT_EQ(mathFloor(x + 0.7), k) << where("floor(k + 0.7)");
    EXPECT_EQ(mathCeil(x), k) << where("ceil(k)");
    EXPECT_EQ(mathCeil(x + 5e-7), k) << where("ceil(k + 5e-7)");
    EXPECT_EQ(mathCeil(x + 2e-6), k + 1) << where("ceil(k + 2e-6)");
    EXPECT_EQ(mathCeil(x - 0.7), k) << where("ceil(k - 0.7)");
    EXPECT_EQ(mathRound(x), k) << where("round(k)");
    // With k = -3 the argument is -2.5 and the result -2: a half goes up, not away from zero.
    EXPECT_EQ(mathRound(x + 0.5), k + 1) << where("round(k + 0.5)");
    EXPECT_EQ(mathRound(x + 0.5 - 5e-7), k + 1) << where("round(k + 0.5 - 5e-7)");
    EXPECT_EQ(mathRound(x + 0.5 - 2e-6), k) << where("round(k + 0.5 - 2e-6)");
    EXPECT_EQ(mathRound(x + 0.3), k) << where("round(k + 0.3)");
    EXPECT_EQ(mathRound(x - 0.3), k) << where("round(k - 0.3)");
  }
}

}  // namespace math_module_test
}  // namespace vorlan
