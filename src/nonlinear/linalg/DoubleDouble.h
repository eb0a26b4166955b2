// Double-double arithmetic: a value is the unevaluated sum hi + lo of two
// doubles with |lo| at most half an ulp of hi, which carries about 106 bits
// of significand. The building blocks are error-free: twoSum gives a rounded
// sum and its exact rounding error, twoProd a rounded product and its exact
// error through one fused multiply-add. Every operation renormalises its
// result so that hi = fl(hi + lo).
//
// The algorithms are the classical ones of Dekker (1971) and Knuth (TAOCP
// vol. 2, 4.2.2), in the accurate-addition form of Hida, Li and Bailey
// (2001). Nothing here is valid under -ffast-math: the error terms depend on
// the operations being evaluated exactly as written.
#pragma once

#include <cmath>
#include <compare>

namespace vorlan {

struct DoubleDouble {
  double hi = 0.0;
  double lo = 0.0;

  // Pairs compare by hi first and by lo on equal hi; a NaN part makes the
  // pair unordered.
  friend constexpr std::partial_ordering operator<=>(const DoubleDouble&,
                                                     const DoubleDouble&) = default;
  friend constexpr bool operator==(const DoubleDouble&, const DoubleDouble&) = default;

  // The exact sum a + b as a pair (s, e): s = fl(a + b), s + e = a + b.
  static DoubleDouble twoSum(double a, double b) noexcept {
    const double s = a + b;
    const double bb = s - a;
    const double e = (a - (s - bb)) + (b - bb);
    return {s, e};
  }

  // The exact product a * b as a pair (p, e): p = fl(a * b), p + e = a * b
  // (barring underflow of e).
  static DoubleDouble twoProd(double a, double b) noexcept {
    const double p = a * b;
    return {p, std::fma(a, b, -p)};
  }

  // The pair with hi = fl(hi + lo) and the same exact sum.
  static DoubleDouble renormalize(double hi, double lo) noexcept { return twoSum(hi, lo); }
};

inline DoubleDouble toDoubleDouble(double value) noexcept { return {value, 0.0}; }

inline DoubleDouble operator-(const DoubleDouble& a) noexcept { return {-a.hi, -a.lo}; }

inline DoubleDouble operator+(const DoubleDouble& a, const DoubleDouble& b) noexcept {
  DoubleDouble s = DoubleDouble::twoSum(a.hi, b.hi);
  const DoubleDouble t = DoubleDouble::twoSum(a.lo, b.lo);
  s = DoubleDouble::renormalize(s.hi, s.lo + t.hi);
  return DoubleDouble::renormalize(s.hi, s.lo + t.lo);
}

inline DoubleDouble operator-(const DoubleDouble& a, const DoubleDouble& b) noexcept {
  return a + (-b);
}

inline DoubleDouble operator*(const DoubleDouble& a, const DoubleDouble& b) noexcept {
  const DoubleDouble p = DoubleDouble::twoProd(a.hi, b.hi);
  return DoubleDouble::renormalize(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline DoubleDouble& operator+=(DoubleDouble& a, const DoubleDouble& b) noexcept {
  return a = a + b;
}

inline DoubleDouble& operator-=(DoubleDouble& a, const DoubleDouble& b) noexcept {
  return a = a - b;
}

inline DoubleDouble& operator*=(DoubleDouble& a, const DoubleDouble& b) noexcept {
  return a = a * b;
}

// 1 / (u, w): the double reciprocal c = 1/u corrected once by the residual
// r = 1 - (u*c + w*c), with u*c formed exactly. A zero u gives an infinite
// or NaN pair, as 1/0 does in double.
inline DoubleDouble reciprocal(const DoubleDouble& a) noexcept {
  const double c = 1.0 / a.hi;
  const DoubleDouble uc = DoubleDouble::twoProd(a.hi, c);
  const double r = ((1.0 - uc.hi) - uc.lo) - a.lo * c;
  return DoubleDouble::renormalize(c, r / a.hi);
}

inline DoubleDouble absolute(const DoubleDouble& a) noexcept {
  return (a.hi < 0.0 || (a.hi == 0.0 && a.lo < 0.0)) ? -a : a;
}

// Both parts 0 (of either sign).
inline bool isZero(const DoubleDouble& a) noexcept { return a.hi == 0.0 && a.lo == 0.0; }

// The sign of the value: that of hi, or of lo when hi is 0.
inline bool isPositive(const DoubleDouble& a) noexcept {
  return a.hi > 0.0 || (a.hi == 0.0 && a.lo > 0.0);
}

inline bool isFinite(const DoubleDouble& a) noexcept {
  return std::isfinite(a.hi) && std::isfinite(a.lo);
}

}  // namespace vorlan
