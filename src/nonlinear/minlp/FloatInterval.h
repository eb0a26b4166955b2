// Interval operations of the MINLP presolve and propagation on double
// intervals. They rely on the caller's rounding mode being toward
// +infinity: an upper end is a plain expression, a lower end the negation of
// the same expression in negated operands, so that both ends round outward.
#pragma once

#include "presolve/Interval.h"

namespace vorlan {

struct FloatInterval {
  // x becomes {v * v : v in x}: [lo^2, hi^2] when lo >= 0, [hi^2, lo^2] when
  // hi <= 0, otherwise [0, max(lo^2, hi^2)].
  static void square(DoubleInterval& x) noexcept;
  // a becomes a * b from the four corner products; a NaN corner product
  // (0 times an infinite end, a NaN end) makes both ends NaN.
  static void multiply(DoubleInterval& a, DoubleInterval b) noexcept;
  // As multiply, but a NaN lower end becomes -infinity and a NaN upper end
  // +infinity.
  static void multiplySafe(DoubleInterval& a, DoubleInterval b) noexcept;
  // s, the allowed squares, becomes the values whose square lies in s on
  // the side that y allows: [sqrt(s.lo), sqrt(s.hi)] when y.lo >= 0, its
  // negation when y.hi <= 0, otherwise [-sqrt(m), sqrt(m)] with
  // m = max(s.hi, -s.lo). sqrt(s.lo) is rounded down to the next double
  // below unless s.lo is exactly 0 or 1.
  static void rootSquare(DoubleInterval& s, DoubleInterval y) noexcept;
};

}  // namespace vorlan
