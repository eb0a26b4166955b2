// The numbers of the energy LP: which integers of the engine's value space
// the program can hold exactly, and how sums over them stay exact.
//
// The engine's integers carry infinity sentinels (INT64_MAX, -INT64_MAX)
// and an undefined code; the facade refuses matrix entries of magnitude
// 1e15 or more and reads bounds of 1e20 as infinite. Every sum and product
// of a row is therefore formed in 128 bits (it cannot wrap there) and the
// row is kept only when each of its numbers is finite and below 1e15, where
// a double holds an integer exactly. A row that cannot be kept is left out:
// the program then relaxes the node a little more, never less.
#pragma once

#include <cstdint>
#include <limits>

#include "scheduling/engine/variables/SValues.h"

namespace vorlan::energy_lp {

using Wide = __int128;

inline constexpr Wide kExactLimit = 1'000'000'000'000'000;

// Neither a sentinel nor the undefined value.
inline bool isFinite(std::int64_t v) noexcept { return v != kSPlusInf && v != kSMinusInf && v != kSUndefined; }

// Magnitudes are kept at most kCap, far above every exact value and far
// below the 128-bit range, so that sums and products never wrap.
inline constexpr Wide kCap = Wide{1} << 100;

inline Wide clampWide(Wide v) noexcept { return v > kCap ? kCap : v < -kCap ? -kCap : v; }

// The sentinels as 128-bit values keep their meaning through sums: a sum
// meeting one is not exact, so the row holding it is dropped.
inline Wide wide(std::int64_t v) noexcept {
  if (v == kSPlusInf) return kCap;
  if (v == kSMinusInf || v == kSUndefined) return -kCap;
  return Wide{v};
}

inline Wide add(Wide a, Wide b) noexcept { return clampWide(clampWide(a) + clampWide(b)); }

inline Wide mul(Wide a, Wide b) noexcept {
  constexpr Wide kFactorCap = Wide{1} << 62;
  a = clampWide(a);
  b = clampWide(b);
  if (a == 0 || b == 0) return 0;
  if (a > kFactorCap || a < -kFactorCap || b > kFactorCap || b < -kFactorCap) return (a > 0) == (b > 0) ? kCap : -kCap;
  return clampWide(a * b);
}

inline bool isExact(Wide v) noexcept { return v > -kExactLimit && v < kExactLimit; }

inline double toDouble(Wide v) noexcept { return static_cast<double>(static_cast<std::int64_t>(v)); }

// A column bound: exact values as they are, anything else as the infinity
// of its sign (a wider column only relaxes the program).
inline double columnBound(std::int64_t v) noexcept {
  if (isFinite(v) && isExact(Wide{v})) return static_cast<double>(v);
  return v > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

// A 128-bit value back in the engine's space, saturated at the sentinels.
inline std::int64_t saturate(Wide v) noexcept {
  if (v >= Wide{kSPlusInf}) return kSPlusInf;
  if (v <= Wide{kSMinusInf}) return kSMinusInf;
  return static_cast<std::int64_t>(v);
}

}  // namespace vorlan::energy_lp
