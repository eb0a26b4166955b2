// Saturated integer and interval helpers for bound reasoning: negation,
// minimum, maximum, division and quotients of value-space integers, the sum
// and product of two integer intervals and the square of a double interval.
//
// Value-space integers follow core/NumericHelpers.h: INT64_MAX stands for
// +inf, -INT64_MAX for -inf and INT64_MIN for undefined. Every function
// here is total on that space: no argument makes it overflow or divide by
// zero. Bound propagation, scheduling and the linearizations share these
// results, so they must not depend on the caller.
//
// Helpers of the same family that already exist keep their names:
//   saturatedAdd(a, b)             is addInt64Saturated   (core/NumericHelpers.h)
//   saturatedMultiply(a, b)        is multiplyInt64Saturated (core/NumericHelpers.h)
//   isIntervalAtLeast(x, range)    is range.isGreaterOrEqual(x) (presolve/Interval.h)
// addInt64Saturated leaves the sum of two opposite infinities to plain
// arithmetic (+inf + -inf = 0); addIntValues is the variant that answers
// undefined there.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"

namespace vorlan {

// -a: +inf and -inf swap, undefined stays undefined.
inline std::int64_t saturatedNegate(std::int64_t a) noexcept { return a == kIntUndefined ? kIntUndefined : -a; }

// The smaller of a and b. Undefined is the smallest code, so an undefined
// operand on either side gives undefined.
inline std::int64_t saturatedMin(std::int64_t a, std::int64_t b) noexcept { return std::min(a, b); }

// The larger of a and b; undefined when either is undefined.
inline std::int64_t saturatedMax(std::int64_t a, std::int64_t b) noexcept {
  return a == kIntUndefined || b == kIntUndefined ? kIntUndefined : std::max(a, b);
}

// a / b truncated toward zero, for a defined a and a divisor that is not 0
// when a is finite. An infinite a gives a for b >= 0 (b = 0 included) and
// -a for b < 0; a finite a over an infinite b gives 0 (the infinity taken
// as the number INT64_MAX). Outside that contract (undefined a, finite a
// over 0) the result is saturatedQuotient's.
std::int64_t saturatedDivide(std::int64_t a, std::int64_t b) noexcept;

// a / b truncated toward zero, defined for every pair of codes, decided in
// this order: undefined when a or b is undefined or when both are infinite;
// an infinite a gives a for b >= 0 and -a for b < 0; a finite a over an
// infinite b gives 0; over 0, a > 0 gives +inf, a < 0 -inf and 0 undefined.
// A finite quotient is always finite.
std::int64_t saturatedQuotient(std::int64_t a, std::int64_t b) noexcept;

// saturatedQuotient plus 1 when the finite division leaves a remainder: the
// ceiling for a positive quotient, the truncated quotient plus one for a
// negative one (-7 over 2 gives -2). With saturatedQuotient(...) + 1 it
// turns x > b / a and x >= b / a into integer bounds.
std::int64_t saturatedQuotientUp(std::int64_t a, std::int64_t b) noexcept;

// How factorsOfSaturatedProduct rounds a finite quotient: inward to the
// integers (the exact bounds), or toward zero as saturatedDivide does
// (never tighter than inward).
enum class QuotientRounding : std::uint8_t { Inward, TowardZero };

// The values x whose saturated product a * x (multiplyInt64Saturated) can
// lie in the value-space interval p, as an interval. An end of p at the
// infinity of its own side leaves that side open; +inf as a lower end means
// a product of at least INT64_MAX, and -inf as an upper end one of at most
// -INT64_MAX, since every larger product saturates there. An infinite a
// leaves 0 (when p holds 0) and the signs whose infinity p holds; a zero or
// undefined a bounds nothing; an empty p comes back as it is.
Int64Interval factorsOfSaturatedProduct(Int64Interval p, std::int64_t a, QuotientRounding rounding) noexcept;

// d := d + s, returning d. An empty d is left as it is (whatever its empty
// pair); otherwise an empty s is copied into d; otherwise the ends are added
// with addInt64Saturated and crossed ends become [1, -1].
Int64Interval& addIntIntervals(Int64Interval& d, Int64Interval s) noexcept;

// Every product of a value in x and a value in y: the hull of the four end
// products (multiplyInt64Saturated, so 0 times an infinity is 0). An empty
// x is returned as it is, else an empty y.
Int64Interval multiplyIntIntervals(Int64Interval x, Int64Interval y) noexcept;

// {v * v : v in x}, outward rounded when the caller holds rounding toward
// -inf: the upper end is -((-v) * v), the lower end the plain product, or
// 0 when x holds 0. An empty x is returned unchanged.
DoubleInterval squareInterval(DoubleInterval x) noexcept;

}  // namespace vorlan
