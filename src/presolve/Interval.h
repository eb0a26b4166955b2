// Closed intervals of doubles and of 64-bit integers, and the scalar helpers
// their arithmetic rests on.
//
// DoubleInterval holds IEEE ends; it is empty exactly when lo <= hi fails,
// which covers NaN ends, and its canonical empty form is [1, -1].
//
// Int64Interval uses the saturating encoding of integer values (see
// core/NumericHelpers.h): INT64_MAX is plus infinity, -INT64_MAX minus
// infinity and INT64_MIN "undefined". It is empty when lo > hi; canonical
// empty [1, -1].
//
// The operations on intervals live in presolve/IntervalArithmetic.h; the
// images and preimages the nonlinear bound propagation needs are static
// members of DoubleInterval (presolve/IntervalFunctions.cpp). Every
// function here is free of state and allocates nothing (the text writer
// aside).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "core/NumericHelpers.h"

namespace vorlan {

struct DoubleInterval {
  double lo = 1;
  double hi = -1;

  static constexpr DoubleInterval empty() noexcept { return {1, -1}; }

  bool isEmpty() const noexcept { return !(lo <= hi); }
  // Each predicate is false for an empty interval and for a NaN x.
  bool isGreaterThan(double x) const noexcept { return !isEmpty() && lo > x; }
  bool isLessThan(double x) const noexcept { return !isEmpty() && hi < x; }
  bool isGreaterOrEqual(double x) const noexcept { return !isEmpty() && lo >= x; }
  bool isLessOrEqual(double x) const noexcept { return !isEmpty() && hi <= x; }
  bool contains(double x) const noexcept { return !isEmpty() && lo <= x && x <= hi; }
  bool intersectsPoint(double x) const noexcept { return contains(x); }
  // Both non-empty and max(lo) <= min(hi).
  bool intersects(const DoubleInterval& other) const noexcept;
  bool isPoint() const noexcept { return lo == hi; }

  // Images and preimages used by the bound propagation of the nonlinear
  // engines (presolve/IntervalFunctions.cpp). Each one sets the rounding mode
  // it needs itself, whatever the caller's mode, and encloses the exact
  // result: products, quotients and squares are computed under directed
  // rounding (exact where the exact value is a double), the library
  // functions under round-to-nearest with each end widened by one double.
  // An empty operand gives [1, -1].
  //
  // The four corner products; a corner 0 * inf is left out (the other
  // corners enclose the defined products).
  static DoubleInterval multiply(DoubleInterval x, DoubleInterval y) noexcept;
  // The same, but a corner 0 * inf widens the result to the infinity the
  // products near that corner tend to (both when the zero end is the point
  // 0 itself). [0, 0] times anything but an infinite point is [0, 0].
  static DoubleInterval multiplySafe(DoubleInterval x, DoubleInterval y) noexcept;
  // 1 / x: [1 / hi, +inf] when lo is +0 (so [0, 0] gives [+inf, +inf]);
  // [-inf, 1 / lo] when hi is -0; otherwise (-inf, +inf) when x holds 0
  // (1 / +0 is +inf, 1 / -0 is -inf).
  static DoubleInterval inverse(DoubleInterval x) noexcept;
  // x^n for an integer n >= 0 (given as a double), even through |x|, odd as
  // the monotone signed power; square is powEven(x, 2) by one product.
  static DoubleInterval powEven(DoubleInterval x, double n) noexcept;
  static DoubleInterval powOdd(DoubleInterval x, double n) noexcept;
  static DoubleInterval square(DoubleInterval x) noexcept;
  // x^p for a real p >= 0 with the lower end clamped at 0 (empty when
  // hi < 0); p == 2 is a square.
  static DoubleInterval powReal(DoubleInterval x, double p) noexcept;
  // y^(1/p) for p > 0 with the lower end clamped at 0 (empty when hi < 0):
  // the values t >= 0 with t^p in y, where t^p may also be the infinity or
  // the zero (or subnormal) that an overflow or underflow gives.
  static DoubleInterval rootReal(DoubleInterval y, double p) noexcept;
  // The signed n-th root of y for an odd n: the t with t^n in y.
  static DoubleInterval rootOdd(DoubleInterval y, double n) noexcept;
  // An enclosure of the t in x with t^n in y for an even n: [r0, r1] or
  // [-r1, -r0] when x lies on one side of the other branch, beyond it by
  // more than rounding noise (1.5e-8 relative to max(1, r1)), else [-r1,
  // r1], where [r0, r1] = rootReal(y, n). For n == 0: x when y holds 1,
  // else empty.
  static DoubleInterval rootEven(DoubleInterval y, DoubleInterval x, double n) noexcept;
  // y^(1/n) for an even n >= 2 over the nonnegative part of y (empty when
  // hi < 0): the roots of ends 0, 1 and +inf are exact, every other end is
  // widened outward by one double. Unlike rootReal, y is read as exact
  // values, so [0, 0] gives [0, 0]. For n == 0: [0, +inf] when y holds 1,
  // else empty.
  static DoubleInterval rootEvenNonnegative(DoubleInterval y, double n) noexcept;
  // The values t of x's sign range with |t| in y: y itself when x.lo >= 0,
  // [-y.hi, -y.lo] when x.hi <= 0, otherwise [-y.hi, y.hi]. The result is
  // not intersected with x; an empty operand gives [1, -1].
  static DoubleInterval absPreimage(DoubleInterval y, DoubleInterval x) noexcept;
  // exp and log as expInterval and logInterval (presolve/IntervalArithmetic.h).
  static DoubleInterval exp(DoubleInterval x) noexcept;
  static DoubleInterval log(DoubleInterval x) noexcept;
  // sin over x: [-1, 1] when the width is at least 2 pi, else the end values
  // with the extrema of the monotone pieces inside x.
  static DoubleInterval sin(DoubleInterval x) noexcept;
  // tan over x: (-inf, +inf) when the width reaches pi or the end values do
  // not increase (a pole inside), else [tan(lo), tan(hi)].
  static DoubleInterval tan(DoubleInterval x) noexcept;
  // The argument interval x with each end whose sine lies outside y (by
  // more than 1.5e-8) moved inward to the nearest point whose sine is on the
  // boundary of y; empty when no point of x is left. x is returned unchanged
  // when an end's magnitude exceeds 1e6 (there the period reduction loses
  // the accuracy the move needs).
  static DoubleInterval tightenSinPreimage(DoubleInterval x, DoubleInterval y) noexcept;
  // The same for the cosine: x is shifted up by pi / 2 (rounded outward),
  // its sine preimage taken, and the result shifted back down (rounded
  // outward), since cos(t) = sin(t + pi / 2).
  static DoubleInterval tightenCosPreimage(DoubleInterval x, DoubleInterval y) noexcept;
};

struct Int64Interval {
  std::int64_t lo = 1;
  std::int64_t hi = -1;

  static constexpr Int64Interval empty() noexcept { return {1, -1}; }

  bool isEmpty() const noexcept { return lo > hi; }
  // hi - lo in the saturating encoding (saturatingSub(hi, lo)).
  std::int64_t width() const noexcept;
};

// Field-wise equality; a NaN end makes two double intervals differ.
inline bool operator==(const DoubleInterval& a, const DoubleInterval& b) noexcept {
  return a.lo == b.lo && a.hi == b.hi;
}
inline bool operator==(const Int64Interval& a, const Int64Interval& b) noexcept {
  return a.lo == b.lo && a.hi == b.hi;
}

// [a, b], or [1, -1] when a <= b fails (NaN ends included).
DoubleInterval makeDoubleInterval(double a, double b) noexcept;
// [x, x], or [1, -1] for NaN.
DoubleInterval pointDoubleInterval(double x) noexcept;
// [ceilToInt64(lo), floorToInt64(hi)] with the infinities saturated; an empty
// argument or result gives [1, -1].
Int64Interval toIntInterval(DoubleInterval x) noexcept;
// [lo, hi] as doubles: -INT64_MAX gives -inf, INT64_MAX +inf, every other
// value (INT64_MIN included) the double next to it outward (the value itself
// when a double holds it, so up to 2^53 and for the powers of two); [1, -1]
// when the result is empty.
DoubleInterval toFloatInterval(Int64Interval x) noexcept;
// The sign of d - v computed exactly (0 for a NaN d).
int compareDoubleWithInt64(double d, std::int64_t v) noexcept;
// The range of an integral value as a double-valued operator reads it. The
// bounds of an integral value hold its infinities as IEEE infinities, but
// read as a double the integer infinities are the ordinary numbers -2^63
// and 2^63: each end is clamped into [-2^63, 2^63] (an upper end -inf, the
// point minus infinity, becomes -2^63; a lower end +inf becomes 2^63). An
// empty x comes back as it is.
DoubleInterval integralReadAsDouble(DoubleInterval x) noexcept;
// The widest range of the integral values whose reading as a double lies in
// r, the inverse of integralReadAsDouble for narrowing an integral operand:
// an end at or beyond 2^63 in magnitude reaches the infinity of its side,
// and an end of magnitude 2^53 or more moves out by one double (an integer
// there reads as its nearest double). [1, -1] when r is empty or lies wholly
// beyond -2^63 or 2^63.
DoubleInterval integralValuesReadIn(DoubleInterval r) noexcept;
// a when a is empty (as it is), else b when b is empty (as it is), else the
// intersection, [1, -1] when that is empty.
DoubleInterval intersectDoubleIntervals(DoubleInterval a, DoubleInterval b) noexcept;
// x == floor(x + 0.5).
bool isIntegerValue(double x) noexcept;

// True for NaN, +inf and -inf.
bool isNanOrInfinite(double x) noexcept;
// The next representable double above (below) x. NaN and the infinities come
// back unchanged; from either zero the step goes to +-2^-1022, the smallest
// normal double, so no result is subnormal-small around 0.
double nextUp(double x) noexcept;
double nextDown(double x) noexcept;

// ceilWithTolerance and floorToInt64Checked: core/NumericHelpers.h.

// |a| in the saturating encoding: undefined stays undefined, minus infinity
// becomes plus infinity.
inline std::int64_t absSaturated(std::int64_t a) noexcept {
  if (a == kIntUndefined) return kIntUndefined;
  return a < 0 ? -a : a;
}

// a + b in the saturating encoding: undefined wins, +inf + -inf is
// undefined, an infinity absorbs a finite operand, finite sums saturate.
inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) noexcept { return addIntValues(a, b); }

// a - b in the saturating encoding: undefined wins, inf - inf of one sign is
// undefined, an infinite a is kept, an infinite b gives the opposite
// infinity, and finite differences saturate as saturatingAdd does (widths
// and prefix sums are built from it and must never wrap around).
inline std::int64_t saturatingSub(std::int64_t a, std::int64_t b) noexcept { return subIntValues(a, b); }

inline std::int64_t Int64Interval::width() const noexcept { return saturatingSub(hi, lo); }

// The text of a double interval: the lower end, "..", the upper end, or the
// single number when both ends are equal, each end with six significant
// digits ("%g"). Formatted by std::to_chars, so the text does not depend on
// the thread's rounding mode.
std::string doubleIntervalText(DoubleInterval x);
void streamDoubleInterval(std::ostream& out, DoubleInterval x);

}  // namespace vorlan
