// Integer quotients of the saturated 64-bit value space (core/
// NumericHelpers.h: INT64_MIN undefined, +-INT64_MAX the infinities), used
// by the targeting walks to invert sums and products around the values of
// the children that stay.
//
// An undefined operand, a zero or infinite divisor, and an infinite
// dividend over an infinite divisor give undefined. An infinite dividend
// over a finite divisor gives the infinity of the quotient's sign.
#pragma once

#include <cstdint>

#include "core/NumericHelpers.h"

namespace vorlan {

namespace targeting_detail {

// The cases every quotient shares; true when `out` holds the answer.
inline bool specialQuotient(std::int64_t a, std::int64_t b, std::int64_t& out) noexcept {
  using numeric_detail::isInfinity;
  if (a == kIntUndefined || b == kIntUndefined || b == 0 || isInfinity(b)) {
    out = kIntUndefined;
    return true;
  }
  if (isInfinity(a)) {
    out = (a > 0) == (b > 0) ? kIntPlusInfinity : kIntMinusInfinity;
    return true;
  }
  return false;
}

}  // namespace targeting_detail

// a / b rounded toward zero.
inline std::int64_t truncatedQuotient(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t out = 0;
  if (targeting_detail::specialQuotient(a, b, out)) return out;
  return a / b;
}

// a / b rounded toward plus infinity: the smallest x with b * x >= a for
// b > 0 (b * x <= a for b < 0).
inline std::int64_t ceilingQuotient(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t out = 0;
  if (targeting_detail::specialQuotient(a, b, out)) return out;
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) == (b < 0))) ? q + 1 : q;
}

// a / b rounded toward minus infinity: the largest x with b * x <= a for
// b > 0 (b * x >= a for b < 0).
inline std::int64_t floorQuotient(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t out = 0;
  if (targeting_detail::specialQuotient(a, b, out)) return out;
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace vorlan
