/*
 * Moves intervals between 64-bit integers and doubles without losing an integer to rounding, and
 * builds, intersects and prints double intervals. For integer ends, compareDoubleWithInt64 finds
 * which way the cast rounded, and nextUp or nextDown then pushes the end outward if it fell
 * inside. integralValuesReadIn widens its ends by the same single steps. The functions share no
 * mutable state, so they can be called in any order.
 */
#include "presolve/Interval.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace vorlan {

namespace {

constexpr double kTwoTo53 = 0x1p53;
constexpr double kTwoTo63 = 0x1p63;

// Steps x by one unit in the last place, away from zero when `away`.
double stepBits(double x, bool away) noexcept {
  // For either sign a larger magnitude has a larger bit pattern, so adding 1 moves away from zero.
  // Callers must exclude zero, where subtracting 1 from +0 would wrap to a NaN pattern, and the
  // infinities.
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return std::bit_cast<double>(away ? bits + 1 : bits - 1);
}

void appendNumber(std::string& text, double x) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
  // Six digits fit easily in the buffer; to_chars writes no terminator, so the end pointer sets
  // the length.
  text.append(buffer, result.ptr);
}

}  // namespace

bool DoubleInterval::intersects(const DoubleInterval& other) const noexcept {
  if (isEmpty() || other.isEmpty()) return false;
  return std::max(lo, other.lo) <= std::min(hi, other.hi);
}

DoubleInterval makeDoubleInterval(double a, double b) noexcept {
  if (!(a <= b)) return DoubleInterval::empty();
  return {a, b};
}

DoubleInterval pointDoubleInterval(double x) noexcept {
  if (std::isnan(x)) return DoubleInterval::empty();
  return {x, x};
}

Int64Interval toIntInterval(DoubleInterval x) noexcept {
  if (x.isEmpty()) return Int64Interval::empty();
  const Int64Interval result{ceilToInt64(x.lo), floorToInt64(x.hi)};
  // An interval without an integer crosses here: [2.3, 2.7] gives [3, 2], replaced by [1, -1].
  return result.isEmpty() ? Int64Interval::empty() : result;
}

DoubleInterval toFloatInterval(Int64Interval x) noexcept {
  // An end past 2^53 that no double holds is rounded outward: the bounds
  // keep every integer of x (a nearest double could cut the end itself off).
  const auto end = [](std::int64_t v, bool upward) {
    if (v == kIntPlusInfinity) return std::numeric_limits<double>::infinity();
    if (v == kIntMinusInfinity) return -std::numeric_limits<double>::infinity();
    const double d = static_cast<double>(v);
    const int order = compareDoubleWithInt64(d, v);
    // For 2^53 + 1 rounded to 2^53, an upper end steps to 2^53 + 2 while a lower end stays.
    if (upward ? order < 0 : order > 0) return upward ? nextUp(d) : nextDown(d);
    return d;
  };
  return makeDoubleInterval(end(x.lo, false), end(x.hi, true));
}

int compareDoubleWithInt64(double d, std::int64_t v) noexcept {
  if (std::isnan(d)) return 0;
  // These range checks must precede the cast below, which is undefined outside the 64-bit range.
  if (d >= kTwoTo63) return 1;
  if (d < -kTwoTo63) return -1;
  // An integral double in [-2^63, 2^63) converts exactly; a fractional one
  // compares by its floor, which differs from v exactly when d does.
  const double f = std::floor(d);
  const auto w = static_cast<std::int64_t>(f);
  if (w != v) return w < v ? -1 : 1;
  // With equal floors a fraction puts d above v: -0.5 against -1 gives 1.
  return f == d ? 0 : 1;
}

DoubleInterval integralReadAsDouble(DoubleInterval x) noexcept {
  if (x.isEmpty()) return x;
  return {std::clamp(x.lo, -kTwoTo63, kTwoTo63), std::clamp(x.hi, -kTwoTo63, kTwoTo63)};
}

DoubleInterval integralValuesReadIn(DoubleInterval r) noexcept {
  if (r.isEmpty() || r.lo > kTwoTo63 || r.hi < -kTwoTo63) return DoubleInterval::empty();
  const auto lower = [](double v) {
    if (v <= -kTwoTo63) return -std::numeric_limits<double>::infinity();
    return v >= kTwoTo53 || v <= -kTwoTo53 ? nextDown(v) : v;
  };
  // The upper end reuses lower by mirroring: 2^53 becomes 2^53 + 2, keeping 2^53 + 1, which can
  // read as 2^53.
  return {lower(r.lo), -lower(-r.hi)};
}

DoubleInterval intersectDoubleIntervals(DoubleInterval a, DoubleInterval b) noexcept {
  if (a.isEmpty()) return a;
  if (b.isEmpty()) return b;
  return makeDoubleInterval(std::max(a.lo, b.lo), std::min(a.hi, b.hi));
}

bool isIntegerValue(double x) noexcept { return x == std::floor(x + 0.5); }

bool isNanOrInfinite(double x) noexcept { return !std::isfinite(x); }

double nextUp(double x) noexcept {
  if (isNanOrInfinite(x)) return x;
  if (x == 0) return std::numeric_limits<double>::min();
  // A negative x rises by shrinking in magnitude; the largest finite double steps to +inf.
  return stepBits(x, !std::signbit(x));
}

double nextDown(double x) noexcept {
  if (isNanOrInfinite(x)) return x;
  if (x == 0) return -std::numeric_limits<double>::min();
  return stepBits(x, std::signbit(x));
}

std::string doubleIntervalText(DoubleInterval x) {
  std::string text;
  appendNumber(text, x.lo);
  // NaN ends compare unequal, so both are printed; an empty interval prints as "1..-1".
  if (x.lo != x.hi) {
    text += "..";
    appendNumber(text, x.hi);
  }
  return text;
}

void streamDoubleInterval(std::ostream& out, DoubleInterval x) { out << doubleIntervalText(x); }

}  // namespace vorlan
