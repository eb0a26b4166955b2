// Interval arithmetic with outward rounding.
//
// Every double operation returns an interval that encloses the exact image
// of its operands. Sums, products and quotients do not touch the rounding
// mode: each upper candidate is also computed as the negation of an
// operation on negated operands (-((-a) * b) for a * b), so that both ends
// round outward when the caller runs under rounding toward minus infinity
// (the mode the presolve sets with a RoundingModeGuard) and exactly under
// round-to-nearest. The transcendental functions switch to round-to-nearest
// themselves and widen each end by one representable double; the square
// root computes its ends under directed rounding.
//
// Conventions shared by all operations: an operand that is already empty is
// returned unchanged (the left one first) unless stated otherwise; a
// computed result whose ends fail lo <= hi becomes [1, -1].
//
// This library is compiled with -frounding-math and -ffp-contract=off:
// without them the compiler folds -((-a) * b) into a * b and fuses products
// with sums, and the upper ends come out rounded the wrong way.
#pragma once

#include <cstdint>

#include "presolve/Interval.h"

namespace vorlan {

// Enclosure of the truncated remainders x mod y (the sign of the dividend).
Int64Interval moduloInt64Intervals(Int64Interval x, Int64Interval y) noexcept;

DoubleInterval addDoubleIntervals(DoubleInterval x, DoubleInterval y) noexcept;
DoubleInterval multiplyDoubleIntervals(DoubleInterval x, DoubleInterval y) noexcept;
// How a zero end of a divisor range is read: Either sign (a double may be
// -0, and x / -0 is the infinity opposite to x / +0), or Positive (the
// divisor is an integer, whose zero reads as +0).
enum class ZeroSign : std::uint8_t { Either, Positive };
// x / y; a divisor range holding a zero of either sign gives (-inf, +inf).
DoubleInterval divideDoubleIntervals(DoubleInterval x, DoubleInterval y, ZeroSign divisorZero) noexcept;
inline DoubleInterval divideDoubleIntervals(DoubleInterval x, DoubleInterval y) noexcept {
  return divideDoubleIntervals(x, y, ZeroSign::Either);
}
// [a, a] - x; a NaN a counts as empty.
DoubleInterval pointMinusInterval(double a, DoubleInterval x) noexcept;
DoubleInterval absInterval(DoubleInterval x) noexcept;
// The smallest interval holding both; an empty operand counts as absent.
DoubleInterval hullDoubleIntervals(DoubleInterval x, DoubleInterval y) noexcept;

DoubleInterval expInterval(DoubleInterval x) noexcept;
DoubleInterval logInterval(DoubleInterval x) noexcept;
DoubleInterval sqrtInterval(DoubleInterval x) noexcept;
// Every number the model's pow gives on the operands' ranges: a zero of the
// base counts as -0 as well (pow(-0, -1) is -inf), -inf has a power by every
// exponent (pow(-inf, 0.5) is +inf), and the infinite exponents follow the
// library (pow(0.5, +inf) is 0). With `baseZero` Positive (an integral
// base, which never reads as -0) a zero base is +0 only and the negative
// bases start at -1.
DoubleInterval powInterval(DoubleInterval base, DoubleInterval exponent,
                           ZeroSign baseZero = ZeroSign::Either) noexcept;
// [a^b rounded down, c^d rounded up], computed under round-to-nearest with
// exact shortcuts (exponent 0 or base 1 give 1, base 0 gives 0, exponent 1
// the base) that are not widened.
DoubleInterval powBoundHelper(double a, double b, double c, double d) noexcept;

}  // namespace vorlan
