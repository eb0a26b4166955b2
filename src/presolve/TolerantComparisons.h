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
#include "presolve/Interval.h"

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

// ---- Comparisons over ranges ----
//
// The model decides its double comparisons with a tolerance: leq(a, b) is
// a <= b or nearlyEqual(a, b, s), where the scale s >= 1 is the largest
// constant of a sum operand; geq(a, b) is leq(b, a); eq is leq both ways;
// lt(a, b) is a < b and not approxEqual(a, b, 1e-6), which is the negation
// of leq(b, a) at the scale 1; gt(a, b) is lt(b, a); neq is the negation of
// eq at the scale 1. leq is monotone (it stays true when a decreases or b
// increases), so each decision over ranges reads one corner of each.
//
// A range decision answers True when the comparison holds at every pair of
// the ranges, False when it holds at none, and Open otherwise (or when a
// range is empty). Its scale argument is an upper bound of the model's scale
// for eq, leq and geq: False is answered only when even that scale cannot
// make the comparison hold, True only when the scale 1 already does. The
// corners are compared under round-to-nearest, the model's mode.
enum class RangeTruth : std::uint8_t { False, True, Open };

// The model's leq of two numbers at the scale s, under round-to-nearest.
bool modelLessEqual(double a, double b, double scale) noexcept;

RangeTruth rangeLessEqual(DoubleInterval a, DoubleInterval b, double scale) noexcept;
RangeTruth rangeEqual(DoubleInterval a, DoubleInterval b, double scale) noexcept;
RangeTruth rangeLess(DoubleInterval a, DoubleInterval b) noexcept;
RangeTruth rangeNotEqual(DoubleInterval a, DoubleInterval b) noexcept;

// An upper bound of every a with leq(a, c) at a scale up to s (c itself
// when c is infinite), and the lower bound of every a with leq(c, a). Both
// are rounded outward, whatever the caller's rounding mode.
double toleratedAbove(double c, double scale) noexcept;
double toleratedBelow(double c, double scale) noexcept;

// std::pow(a, b) computed under round-to-nearest whatever the caller's
// rounding mode, which is restored before returning. The IEEE special cases
// of pow are kept (pow(NaN, 0) = 1).
double guardedPow(double a, double b) noexcept;

}  // namespace vorlan
