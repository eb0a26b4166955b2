// Interval bounds of the trigonometric functions, for the engine's cos, sin
// and tan expressions: the image of a range of doubles, rounded outward, the
// tests on the poles of the tangent (odd multiples of pi/2, recognised within
// 1e-6) and the arc functions widened by one double.
//
// Ranges are [lo, hi] double intervals; lo > hi is empty, [1, -1] the
// canonical empty range. The images evaluate the library's functions to
// nearest (whatever the caller's rounding mode) and widen each end by one
// double.
#pragma once

#include "presolve/Interval.h"

namespace vorlan {

namespace strig {

// pi rounded to the nearest double (below pi), the double two steps above
// it (above pi), and pi / 2 rounded to nearest (below pi / 2).
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kPiAbove = 3.141592653589794;
inline constexpr double kHalfPi = 1.5707963267948966;
// The distance within which a point counts as a pole of the tangent.
inline constexpr double kPoleTolerance = 1e-6;

}  // namespace strig

// A range holding cos(x) for every x of r; empty for an empty r and for
// [+inf, +inf] or [-inf, -inf].
DoubleInterval cosRange(DoubleInterval r) noexcept;
// A range holding tan(x) for every x of r (-inf..+inf when r may hold a
// pole); empty as cosRange.
DoubleInterval tanRange(DoubleInterval r) noexcept;

// x lies within 1e-6 of an odd multiple of pi/2.
bool isNearPole(double x) noexcept;
// r is, up to 1e-6, a single point on a pole.
bool isSinglePole(DoubleInterval r) noexcept;
// The smallest odd multiple of pi/2 at or above x.
double nextPoleAtOrAbove(double x) noexcept;
// r is not empty and holds an odd multiple of pi/2.
bool containsPole(DoubleInterval r) noexcept;
// r is empty or holds at most one odd multiple of pi/2.
bool atMostOnePole(DoubleInterval r) noexcept;

// The arc functions evaluated to nearest and moved one double down (Lower)
// or up (Upper); NaN outside [-1, 1] for acos and asin.
double acosLower(double x) noexcept;
double acosUpper(double x) noexcept;
double asinLower(double x) noexcept;
double asinUpper(double x) noexcept;
double atanLower(double x) noexcept;
double atanUpper(double x) noexcept;

}  // namespace vorlan
