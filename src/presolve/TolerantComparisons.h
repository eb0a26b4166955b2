// Tolerant comparisons of doubles, undefined-aware comparisons of
// value-space integers, and a power evaluated in round-to-nearest mode.
//
// Doubles compare with approxEqual (core/NumericHelpers.h), the one shared
// test: equal when |a - b| <= 2 * tol * max(1, |a|, |b|), never equal to
// NaN. The six double comparisons below fix tol at 1e-6. On numbers, lt and
// gt are the exact negations of geq and leq, so two values are never both
// tolerantly equal and tolerantly ordered; a NaN operand makes every one of
// them false except neq.
//
// Integers use the encoding of core/NumericHelpers.h: INT64_MIN is
// undefined and makes every comparison false except intNotEqual, which it
// makes true; the infinities compare as the numbers INT64_MAX and
// -INT64_MAX.
//
// All of it is called in inner loops: inline, no allocation.
#pragma once

#include <cstdint>

#include "core/NumericHelpers.h"

namespace vorlan {

// The tolerance of the model's double comparisons.
inline constexpr double kApproxTolerance = 1e-6;

inline bool approxEqualDefault(double a, double b) noexcept { return approxEqual(a, b, kApproxTolerance); }
inline bool approxNotEqual(double a, double b) noexcept { return !approxEqual(a, b, kApproxTolerance); }
inline bool approxLessEqual(double a, double b) noexcept { return a <= b || approxEqual(a, b, kApproxTolerance); }
inline bool approxGreaterEqual(double a, double b) noexcept { return a >= b || approxEqual(a, b, kApproxTolerance); }
inline bool approxLess(double a, double b) noexcept { return a < b && !approxEqual(a, b, kApproxTolerance); }
inline bool approxGreater(double a, double b) noexcept { return a > b && !approxEqual(a, b, kApproxTolerance); }

namespace comparison_detail {
inline bool defined(std::int64_t a, std::int64_t b) noexcept { return a != kIntUndefined && b != kIntUndefined; }
}  // namespace comparison_detail

inline bool intEqual(std::int64_t a, std::int64_t b) noexcept { return comparison_detail::defined(a, b) && a == b; }
inline bool intNotEqual(std::int64_t a, std::int64_t b) noexcept { return !comparison_detail::defined(a, b) || a != b; }
inline bool intLessEqual(std::int64_t a, std::int64_t b) noexcept { return comparison_detail::defined(a, b) && a <= b; }
inline bool intGreaterEqual(std::int64_t a, std::int64_t b) noexcept {
  return comparison_detail::defined(a, b) && a >= b;
}
inline bool intLess(std::int64_t a, std::int64_t b) noexcept { return comparison_detail::defined(a, b) && a < b; }
inline bool intGreater(std::int64_t a, std::int64_t b) noexcept { return comparison_detail::defined(a, b) && a > b; }

// std::pow(a, b) computed under round-to-nearest whatever the caller's
// rounding mode, which is restored before returning. The IEEE special cases
// of pow are kept (pow(NaN, 0) = 1).
double guardedPow(double a, double b) noexcept;

}  // namespace vorlan
