// The builtin module "math": four numeric constants and twenty-four
// elementary functions over modeler numbers.
//
// Globals, all read-only, in declaration order (the order fixes their
// indices): the double constants pi, e, PI (= pi) and E (= e), then the
// functions exp, pow, log, log10, log2, sqrt, cos, sin, tan, acos, asin,
// atan, cosh, sinh, tanh, acosh, asinh, atanh, abs, ceil, round, floor,
// isInf and isNan, each a BuiltinFunction named "math.<name>".
//
// Every function takes one number (pow takes two): an int, a bool (0 or 1)
// or a double; ints are converted to doubles first. The results are
// doubles except for ceil, round and floor (ints) and isInf and isNan
// (bools). Arguments outside a function's domain raise nothing: the result
// is the platform library's (NaN, an infinity). A wrong argument count or a
// non-number argument raises the standard argument errors; pow examines its
// exponent (#1) before its base (#0). The module keeps no state.
#pragma once

#include <cstdint>

#include "modeler/runtime/VModule.h"

namespace vorlan {

class VModeler;

class MathModule final : public VModule {
public:
  // The module "math" with its constants and functions. Count 0: the module
  // registry takes the first reference.
  explicit MathModule(VModeler& modeler);
};

// The integer roundings of the module. Each snaps a value lying within 1e-6
// of the next integer in its rounding direction onto that integer:
//   mathFloor(x) = floor(x + 1e-6)
//   mathCeil(x)  = ceil(x - 1e-6)
//   mathRound(x) = floor(s + 1e-6) with s = x + 0.5 (halves round upwards)
// A NaN input (for mathRound, a NaN sum s) or a rounded value not strictly
// inside (-2^63, 2^63) gives the smallest 64-bit integer.
std::int64_t mathFloor(double x) noexcept;
std::int64_t mathCeil(double x) noexcept;
std::int64_t mathRound(double x) noexcept;

// pow as the module computes it: base * base when the exponent is exactly
// 2.0, else the library's pow.
double mathPow(double base, double exponent) noexcept;
// log(x) / log(2.0): the quotient of two natural logarithms.
double mathLog2(double x) noexcept;
// The magnitude as a double; 0.0 for both zeros, NaN stays NaN.
double mathAbs(double x) noexcept;

// The modeler's module "math", made through the builtin-module registry on
// first use.
MathModule& getMathModule(VModeler& modeler);

}  // namespace vorlan
