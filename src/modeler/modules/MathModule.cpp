/*
 * Implements the numeric functions of the module and registers them together with its constants. A
 * one-argument computation is a plain function of a double; small entry templates take it as a
 * template argument, check the argument count, convert the argument and wrap the result as a
 * double, integer or boolean value. The three integer roundings share a snap tolerance and one
 * range-checked conversion. pow has its own entry because it takes two arguments.
 */
#include "modeler/modules/MathModule.h"

#include <cmath>
#include <limits>

#include "modeler/modules/NativeBinding.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/VModeler.h"

namespace vorlan {

namespace {

constexpr double kMathPi = 3.141592653589793;
constexpr double kMathE = 2.718281828459045;

// How close to the next integer in the rounding direction a value snaps.
constexpr double kMathSnap = 1e-6;
// 2^63: the rounded values strictly inside (-2^63, 2^63) convert exactly.
constexpr double kMathTwoTo63 = 9223372036854775808.0;
constexpr std::int64_t kMathNoInteger = std::numeric_limits<std::int64_t>::min();

std::int64_t mathRoundedToInteger(double y) noexcept {
  // Casting a double outside the int64 range is undefined in C++, so the range is tested first.
  // Both bounds are excluded; -2^63 itself gives the same integer either way.
  if (!(y > -kMathTwoTo63 && y < kMathTwoTo63)) return kMathNoInteger;  // NaN fails too
  return static_cast<std::int64_t>(y);
}

// The computations of the one-argument functions, in the module's order.
double mathExp(double x) noexcept { return std::exp(x); }
double mathLog(double x) noexcept { return std::log(x); }
double mathLog10(double x) noexcept { return std::log10(x); }
double mathSqrt(double x) noexcept { return std::sqrt(x); }
double mathCos(double x) noexcept { return std::cos(x); }
double mathSin(double x) noexcept { return std::sin(x); }
double mathTan(double x) noexcept { return std::tan(x); }
double mathAcos(double x) noexcept { return std::acos(x); }
double mathAsin(double x) noexcept { return std::asin(x); }
double mathAtan(double x) noexcept { return std::atan(x); }
double mathCosh(double x) noexcept { return std::cosh(x); }
double mathSinh(double x) noexcept { return std::sinh(x); }
double mathTanh(double x) noexcept { return std::tanh(x); }
double mathAcosh(double x) noexcept { return std::acosh(x); }
double mathAsinh(double x) noexcept { return std::asinh(x); }
double mathAtanh(double x) noexcept { return std::atanh(x); }

bool mathIsInf(double x) noexcept {
  return x == std::numeric_limits<double>::infinity() ||
         x == -std::numeric_limits<double>::infinity();
}
// NaN is the one double that differs from itself; a build that lets the compiler assume there are
// no NaNs would break this test.
bool mathIsNan(double x) noexcept { return x != x; }

// A function of one number giving a double.
template <double (*F)(double)>
void mathDoubleEntry(Value* out, Reference* /*function*/, Value* arguments, std::int64_t count) {
  // Checked before the argument is read, so a call without arguments raises the count error and
  // never looks into the argument array.
  checkArgumentCount(1, count);
  *out = Value::fromDouble(F(argAsDouble(arguments, 0)));
}

// A function of one number giving an integer.
template <std::int64_t (*F)(double)>
void mathIntegerEntry(Value* out, Reference* /*function*/, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  *out = Value::fromInt(F(argAsDouble(arguments, 0)));
}

// A function of one number giving a boolean.
template <bool (*F)(double)>
void mathBoolEntry(Value* out, Reference* /*function*/, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  *out = Value::fromBool(F(argAsDouble(arguments, 0)));
}

// pow(base, exponent): the exponent (#1) is examined before the base (#0).
void mathPowEntry(Value* out, Reference* /*function*/, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const double exponent = argAsDouble(arguments, 1);
  const double base = argAsDouble(arguments, 0);
  *out = Value::fromDouble(mathPow(base, exponent));
}

}  // namespace

// 2.9999995 becomes 3.0000005 and gives 3, while 2.9 becomes 2.900001 and gives 2.
std::int64_t mathFloor(double x) noexcept { return mathRoundedToInteger(std::floor(x + kMathSnap)); }

// The mirror of mathFloor: 2.0000005 becomes 1.9999995 and gives 2, while 2.1 becomes 2.099999 and
// gives 3.
std::int64_t mathCeil(double x) noexcept { return mathRoundedToInteger(std::ceil(x - kMathSnap)); }

std::int64_t mathRound(double x) noexcept {
  // 2.5 gives s = 3.0 and the result 3; -2.5 gives s = -2.0 and the result -2, so halves move
  // towards positive infinity on both sides of zero.
  const double s = x + 0.5;
  if (std::isnan(s)) return kMathNoInteger;
  return mathRoundedToInteger(std::floor(s + kMathSnap));
}

double mathPow(double base, double exponent) noexcept {
  // The comparison is exact: 2.0000001 or a NaN exponent goes to std::pow.
  if (exponent == 2.0) return base * base;
  return std::pow(base, exponent);
}

// Zero gives negative infinity and a negative number NaN. Since both logarithms are rounded, the
// quotient for a power of two may miss the whole number by a rounding step.
double mathLog2(double x) noexcept { return std::log(x) / std::log(2.0); }

double mathAbs(double x) noexcept {
  // -0.0 compares equal to 0.0, so both zeros take this branch; NaN compares unequal and passes
  // through fabs.
  if (x == 0.0) return 0.0;
  return std::fabs(x);
}

MathModule::MathModule(VModeler& modeler) : VModule(modeler, "math") {
  // The registration order is the index order, so an entry inserted in the middle shifts the index
  // of those after it.
  registerModuleConstant(*this, "pi", Value::fromDouble(kMathPi));
  registerModuleConstant(*this, "e", Value::fromDouble(kMathE));
  registerModuleConstant(*this, "PI", Value::fromDouble(kMathPi));
  registerModuleConstant(*this, "E", Value::fromDouble(kMathE));
  // The template argument fixes the computation at compile time, so each registered name gets an
  // ordinary function pointer of its own and needs no extra data at call time.
  registerModuleFunction(*this, "exp", &mathDoubleEntry<mathExp>);
  registerModuleFunction(*this, "pow", &mathPowEntry);
  registerModuleFunction(*this, "log", &mathDoubleEntry<mathLog>);
  registerModuleFunction(*this, "log10", &mathDoubleEntry<mathLog10>);
  registerModuleFunction(*this, "log2", &mathDoubleEntry<mathLog2>);
  registerModuleFunction(*this, "sqrt", &mathDoubleEntry<mathSqrt>);
  registerModuleFunction(*this, "cos", &mathDoubleEntry<mathCos>);
  registerModuleFunction(*this, "sin", &mathDoubleEntry<mathSin>);
  registerModuleFunction(*this, "tan", &mathDoubleEntry<mathTan>);
  registerModuleFunction(*this, "acos", &mathDoubleEntry<mathAcos>);
  registerModuleFunction(*this, "asin", &mathDoubleEntry<mathAsin>);
  registerModuleFunction(*this, "atan", &mathDoubleEntry<mathAtan>);
  registerModuleFunction(*this, "cosh", &mathDoubleEntry<mathCosh>);
  registerModuleFunction(*this, "sinh", &mathDoubleEntry<mathSinh>);
  registerModuleFunction(*this, "tanh", &mathDoubleEntry<mathTanh>);
  registerModuleFunction(*this, "acosh", &mathDoubleEntry<mathAcosh>);
  registerModuleFunction(*this, "asinh", &mathDoubleEntry<mathAsinh>);
  registerModuleFunction(*this, "atanh", &mathDoubleEntry<mathAtanh>);
  registerModuleFunction(*this, "abs", &mathDoubleEntry<mathAbs>);
  registerModuleFunction(*this, "ceil", &mathIntegerEntry<mathCeil>);
  registerModuleFunction(*this, "round", &mathIntegerEntry<mathRound>);
  registerModuleFunction(*this, "floor", &mathIntegerEntry<mathFloor>);
  registerModuleFunction(*this, "isInf", &mathBoolEntry<mathIsInf>);
  registerModuleFunction(*this, "isNan", &mathBoolEntry<mathIsNan>);
}

MathModule& getMathModule(VModeler& modeler) {
  // The cast is unchecked: it relies on the registry holding a MathModule under the name "math".
  return static_cast<MathModule&>(modeler.getBuiltinModule("math"));
}

}  // namespace vorlan
