/*
 * Implements the constant arrays, step functions and piecewise linear functions of the engine,
 * together with the range table that answers minimum and maximum queries over the ordinates.
 * Constructors validate and summarise their input once, and the lookups rely on that without
 * checking again. Step functions work in integers, with 128-bit sums and results saturated at the
 * infinities. Piecewise functions work in doubles and enclose computed values by outward rounding,
 * so a result may be slightly wide. A caller normally finds a step or segment index first and then
 * evaluates on it.
 */
#include "scheduling/constraints/SConstants.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <numeric>
#include <optional>
#include <sstream>
#include <type_traits>

#include "core/RoundingModeGuard.h"
#include "presolve/IntervalArithmetic.h"
#include "scheduling/engine/SError.h"

namespace vorlan {

// Integer and float arrays share a letter, so the short name alone does not tell them apart. The
// final return covers a value outside the enumeration.
char constantTag(SConstantType type) noexcept {
  switch (type) {
    case SConstantType::IntegerArray:
    case SConstantType::FloatArray: return 'A';
    case SConstantType::Matrix: return 'M';
    case SConstantType::Function: return 'F';
    case SConstantType::IntervalSet: return 'W';
    case SConstantType::Piecewise: return 'P';
  }
  return '?';
}

std::string constantShortName(const SConstant& constant) {
  return constantTag(constant.constantType()) + std::to_string(constant.id);
}

std::string constantHead(const SConstant& constant, bool verbose) {
  if (!verbose) return constantShortName(constant);
  return constantShortName(constant) + sObjectPrintPadding(constant);
}

// Default stream formatting keeps six significant digits, so the text is for listings only:
// 0.1234567 prints as 0.123457 and cannot be read back exactly.
std::string constantDoubleText(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

// The two overloads let the array template print either element type without branching on it.
static std::string constantArrayItem(long long v) { return std::to_string(v); }
static std::string constantArrayItem(double v) { return constantDoubleText(v); }

// ---------------------------------------------------------------------------

template <class T>
SConstantArray<T>::SConstantArray(SModel& model, const std::vector<T>& input)
    : SConstant(model), count(static_cast<std::int32_t>(input.size())), values(input), minValue(1), maxValue(-1) {
  // The flag marks that no usable entry has been seen yet. With no entries, or only NaN ones, the
  // range stays at the empty [1, -1] set by the initialisers.
  bool empty = true;
  for (T v : values) {
    // NaN entries of a double array take no part in the range.
    if (v != v) continue;
    if (empty) {
      minValue = v;
      maxValue = v;
      empty = false;
    } else {
      minValue = std::min(minValue, v);
      maxValue = std::max(maxValue, v);
    }
  }
}

template <class T>
SConstantType SConstantArray<T>::constantType() const {
  return std::is_same_v<T, double> ? SConstantType::FloatArray : SConstantType::IntegerArray;
}

template <class T>
std::string SConstantArray<T>::print(bool verbose) const {
  std::string text = constantHead(*this, verbose);
  if (!verbose) return text;
  text += "constant_array(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    // The separator is written before this test, so a cut listing ends in ", ...".
    if (i == kConstantPrintItems) {
      text += "...";
      break;
    }
    text += constantArrayItem(values[i]);
  }
  return text + ")";
}

template <class T>
void SConstantArray<T>::prepareSortedIndex() {
  // The early return is needed for more than speed: sortedValues is filled by appending, so a
  // second run would double it.
  if (sortedReady) return;
  sortedIndex.resize(values.size());
  std::iota(sortedIndex.begin(), sortedIndex.end(), 0);
  // Sorts positions rather than values; stability keeps equal entries in input order. The values
  // {5, 3, 5} give the index {1, 0, 2}.
  std::stable_sort(sortedIndex.begin(), sortedIndex.end(), [this](std::int32_t a, std::int32_t b) {
    return values[static_cast<std::size_t>(a)] < values[static_cast<std::size_t>(b)];
  });
  sortedValues.reserve(values.size());
  for (std::int32_t i : sortedIndex) sortedValues.push_back(values[static_cast<std::size_t>(i)]);
  sortedReady = true;
}

// The member bodies live in this source file, so other sources can link only against the element
// types instantiated here.
template class SConstantArray<long long>;
template class SConstantArray<double>;

// ---------------------------------------------------------------------------

SConstantFunction::SConstantFunction(SModel& model, const SStepFunction& function)
    : SConstant(model), breakpoints(function.breakpoints), minValue(1), maxValue(-1) {
  // Every lookup reads a step and the abscissa closing it.
  if (breakpoints.size() < 2) throw SError("A constant function needs at least two breakpoints.");
  // Each breakpoint opens a step that lasts until the next one. The last only closes the final
  // step, so its value is neither checked nor stored, and stepValues has one entry fewer than
  // breakpoints.
  for (std::size_t i = 0; i < breakpoints.size(); ++i) {
    const auto [x, v] = breakpoints[i];
    if (x <= kSMinusInf || x >= kSPlusInf) throw SError("A constant function breakpoint is not finite.");
    if (i > 0 && x <= breakpoints[i - 1].first)
      throw SError("The breakpoints of a constant function are not strictly ascending.");
    if (i + 1 < breakpoints.size()) {
      if (v == kSUndefined) throw SError("A constant function value is undefined.");
      stepValues.push_back(v);
    }
  }
  if (!stepValues.empty()) {
    const auto [lo, hi] = std::minmax_element(stepValues.begin(), stepValues.end());
    minValue = *lo;
    maxValue = *hi;
  }
}

std::string SConstantFunction::print(bool verbose) const {
  std::string text = constantHead(*this, verbose);
  if (!verbose) return text;
  text += "constant_function(";
  for (std::size_t i = 0; i + 1 < breakpoints.size(); ++i) {
    if (i > 0) text += " ";
    if (i == kConstantPrintItems) {
      text += "...";
      break;
    }
    text += "{" + std::to_string(breakpoints[i].first) + ", " + std::to_string(breakpoints[i].second) + "}";
  }
  // The closing abscissa is printed without a value, even when the steps before it were cut.
  return text + ", " + std::to_string(breakpoints.back().first) + ")";
}

std::int64_t SConstantFunction::horizon() const noexcept { return breakpoints.back().first; }

// Returns the step whose half-open span holds x, or -1 outside the function: the last breakpoint
// itself belongs to no step, and negative x is refused even if the first breakpoint is negative.
std::int32_t SConstantFunction::findStep(std::int64_t x) const noexcept {
  const std::size_t n = breakpoints.size();
  if (n < 2 || x < 0 || x >= breakpoints.back().first || x < breakpoints.front().first) return -1;
  // Halve the window while it is long, then scan: most lookups hit short
  // functions or nearby steps.
  std::size_t lo = 0;
  std::size_t hi = n - 1;
  // Halving keeps the breakpoint at lo at or before x and the one at hi after it, so the scan that
  // follows stops within the window.
  while (hi - lo > 64) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (breakpoints[mid].first <= x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  while (lo + 1 < n && breakpoints[lo + 1].first <= x) ++lo;
  return static_cast<std::int32_t>(lo);
}

// Shared by minOver and maxOver over the half-open span [a, b). It returns the extreme value with
// the earliest position that takes it, or position -1 with the neutral infinity when the span is
// empty, undefined or not inside the function.
template <bool Least>
SStepValue SConstantFunction::extremeOver(std::int64_t a, std::int64_t b) const noexcept {
  const SStepValue none{-1, Least ? kSPlusInf : kSMinusInf};
  if (a == kSUndefined || b == kSUndefined || a < 0 || a >= b || b > horizon()) return none;
  std::int32_t step = findStep(a);
  if (step < 0) return none;
  // The first step is reported at a, not at its own breakpoint, which may lie before the span.
  // With values 5, 2, 7 from 0, 10, 20 and an end at 30, minOver(5, 25) gives (10, 2) and
  // maxOver(5, 25) gives (20, 7).
  SStepValue best{a, stepValues[static_cast<std::size_t>(step)]};
  const std::int64_t stopAt = Least ? minValue : maxValue;
  for (std::size_t i = static_cast<std::size_t>(step) + 1; i + 1 < breakpoints.size(); ++i) {
    // Once the extreme of the whole function is reached no later step can improve on it. The
    // strict comparison below is what keeps the earliest position on ties.
    if (best.value == stopAt || breakpoints[i].first >= b) break;
    const std::int64_t v = stepValues[i];
    if (Least ? v < best.value : v > best.value) best = {breakpoints[i].first, v};
  }
  return best;
}

SStepValue SConstantFunction::minOver(std::int64_t a, std::int64_t b) const noexcept {
  return extremeOver<true>(a, b);
}

SStepValue SConstantFunction::maxOver(std::int64_t a, std::int64_t b) const noexcept {
  return extremeOver<false>(a, b);
}

// Both walk the steps from t: a need of many units over a few long steps
// is answered in as many steps, not in as many units.
std::int64_t SConstantFunction::endForArea(std::int64_t t, std::int64_t w) const noexcept {
  // Finds the least end at which the steps from t on have accumulated w. With value 2 on [0, 10)
  // and 3 on [10, 20), t = 4 and w = 20: the first step gives 12, the remaining 8 need 3 units at
  // 3, so the end is 13.
  if (w <= 0) return t;
  if (t == kSUndefined || t >= horizon()) return kSPlusInf;
  const std::int64_t a = std::max(t, breakpoints.front().first);
  std::size_t i = 0;
  while (i + 2 < breakpoints.size() && breakpoints[i + 1].first <= a) ++i;
  // The area of one step can exceed 64 bits, so products and the remainder are kept in 128 bits.
  __int128 remaining = w;
  for (; i + 1 < breakpoints.size(); ++i) {
    const std::int64_t v = stepValues[i];
    // Steps of zero or negative value add nothing and take nothing away; the walk passes over
    // them.
    if (v <= 0) continue;
    const std::int64_t from = std::max(a, breakpoints[i].first);
    const __int128 area = static_cast<__int128>(v) * (breakpoints[i + 1].first - from);
    // The division rounds up, since a partly used unit still has to be covered whole.
    if (area >= remaining) return from + static_cast<std::int64_t>((remaining + v - 1) / v);
    remaining -= area;
  }
  return kSPlusInf;
}

std::int64_t SConstantFunction::startForArea(std::int64_t t, std::int64_t w) const noexcept {
  // Mirror of endForArea, walking backwards from t to the greatest start that still accumulates w.
  // On the same two steps, t = 16 and w = 20: [10, 16) gives 18, the remaining 2 need one unit at
  // 2, so the start is 9.
  if (w <= 0) return t;
  if (t == kSUndefined || t <= breakpoints.front().first) return kSMinusInf;
  const std::int64_t b = std::min(t, horizon());
  std::size_t i = breakpoints.size() - 2;
  while (i > 0 && breakpoints[i].first >= b) --i;
  __int128 remaining = w;
  for (;; --i) {
    const std::int64_t v = stepValues[i];
    if (v > 0) {
      const std::int64_t to = std::min(b, breakpoints[i + 1].first);
      const __int128 area = static_cast<__int128>(v) * (to - breakpoints[i].first);
      if (area >= remaining) return to - static_cast<std::int64_t>((remaining + v - 1) / v);
      remaining -= area;
    }
    // The index is unsigned, so the loop must leave here at 0; a condition of the form i >= 0
    // would never end it.
    if (i == 0) break;
  }
  return kSMinusInf;
}

std::int64_t SConstantFunction::integral(std::int64_t a, std::int64_t b) const noexcept {
  // The order of tests sets the results: a reversed span gives 0 even when it lies outside the
  // function, while an equal or ascending span outside it is undefined.
  if (a == kSUndefined || b == kSUndefined) return kSUndefined;
  if (b < a) return 0;
  if (a < 0 || b > horizon()) return kSUndefined;
  if (a == b) return 0;
  const std::int32_t step = findStep(a);
  if (step < 0) return kSUndefined;
  // Adds value times overlap for each step met, then saturates. With value 2 on [0, 10) and 3 on
  // [10, 20), the integral over [4, 13) is 12 + 9 = 21.
  __int128 sum = 0;
  for (std::size_t i = static_cast<std::size_t>(step); i + 1 < breakpoints.size(); ++i) {
    const std::int64_t from = std::max(a, breakpoints[i].first);
    const std::int64_t to = std::min(b, breakpoints[i + 1].first);
    if (from >= to) break;
    const std::int64_t v = stepValues[i];
    // An infinite value over a non-empty span makes the sum infinite.
    if (v >= kSPlusInf || v <= kSMinusInf) {
      sum += static_cast<__int128>(v) * static_cast<__int128>(kSPlusInf);
    } else {
      sum += static_cast<__int128>(v) * static_cast<__int128>(to - from);
    }
    // Keep the running sum far from the 128-bit limits.
    if (sum > static_cast<__int128>(kSPlusInf) * kSPlusInf) sum = static_cast<__int128>(kSPlusInf) * kSPlusInf;
    if (sum < -static_cast<__int128>(kSPlusInf) * kSPlusInf) sum = -static_cast<__int128>(kSPlusInf) * kSPlusInf;
  }
  if (sum >= kSPlusInf) return kSPlusInf;
  if (sum <= kSMinusInf) return kSMinusInf;
  return static_cast<std::int64_t>(sum);
}

// ---------------------------------------------------------------------------

SConstantPiecewise::SConstantPiecewise(SModel& model, const std::vector<double>& xsIn, const std::vector<double>& ysIn)
    : SConstant(model), xs(xsIn), ys(ysIn) {
  if (xs.size() != ys.size()) throw SError("A piecewise function has as many abscissas as ordinates.");
  if (xs.size() < 2) throw SError("A piecewise function needs at least two points.");
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // NaN has to be refused on its own, because it compares false with everything and would slip
    // past the order test below. Equal neighbouring abscissas are accepted and form a vertical
    // jump.
    if (std::isnan(xs[i])) throw SError("A piecewise function abscissa is not a number.");
    if (i > 0 && xs[i] < xs[i - 1]) throw SError("The abscissas of a piecewise function decrease.");
  }
  // The table covers the ordinates by point index, which lets valueHull answer without walking the
  // points.
  table = RangeMinMaxTable(ys);
}

std::string SConstantPiecewise::print(bool verbose) const {
  std::string text = constantHead(*this, verbose);
  if (!verbose) return text;
  text += "constant_piecewise(";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i > 0) text += ", ";
    if (i == kConstantPrintItems) {
      text += "...";
      break;
    }
    text += "(" + constantDoubleText(xs[i]) + "," + constantDoubleText(ys[i]) + ")";
  }
  return text + ")";
}

// Picks the last segment starting at or before x; an x left of the function gets segment 0 and one
// right of it the last segment. At a jump the segment after it wins: for abscissas {0, 5, 5, 10},
// x = 5 gives segment 2.
std::int32_t SConstantPiecewise::segmentIndex(double x) const noexcept {
  const std::int32_t n = size();
  std::int32_t lo = 0;
  std::int32_t hi = n - 2;
  while (hi - lo > 32) {
    const std::int32_t mid = (lo + hi) / 2;
    if (xs[static_cast<std::size_t>(mid)] <= x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  for (std::int32_t c = lo + 1; c < n - 1; ++c) {
    if (xs[static_cast<std::size_t>(c)] > x) return c - 1;
  }
  return n - 2;
}

// The segment operations enclose their results with the presolve's
// outward-rounded interval operations, which round outward under the
// downward rounding mode: each routine holds that mode for its duration.
static DoubleInterval piecewisePoint(double a) noexcept { return DoubleInterval{a, a}; }

// b - a, enclosed.
static DoubleInterval piecewiseDifference(DoubleInterval b, double a) noexcept {
  // Negating a double is exact, so the only rounding is that of the enclosed addition.
  return addDoubleIntervals(b, piecewisePoint(-a));
}

// Encloses the value at x of the line through segment s, which must be a valid segment index. An x
// beyond the segment is extrapolated: at 15 on (0, 1)-(10, 3) the result is around 4, outside the
// ordinates.
SFloatRange SConstantPiecewise::valueRange(std::int32_t s, double x) const noexcept {
  const auto k = static_cast<std::size_t>(s);
  const double x0 = xs[k];
  const double x1 = xs[k + 1];
  const double y0 = ys[k];
  const double y1 = ys[k + 1];
  if (std::isnan(x)) return {};
  if (!(y1 > y0 || y0 > y1)) return {y0, y0};
  // A vertical segment takes every ordinate of its jump.
  if (!(x1 > x0)) return {std::min(y0, y1), std::max(y0, y1)};
  // The mode is changed only when it is not already downward, and only after the cases that need
  // no arithmetic have returned. The guard must outlive every interval operation below it.
  std::optional<RoundingModeGuard> rounding;
  if (std::fegetround() != FE_DOWNWARD) rounding.emplace(RoundingModeGuard::kDownward);
  // y0 + ((x - x0) * (y1 - y0)) / (x1 - x0), every step enclosed (and
  // exact when each one is, as at 5 on (0, 1)-(10, 3)).
  const DoubleInterval rise =
      multiplyDoubleIntervals(piecewiseDifference(piecewisePoint(x), x0), piecewiseDifference(piecewisePoint(y1), y0));
  DoubleInterval v = addDoubleIntervals(
      piecewisePoint(y0), divideDoubleIntervals(rise, piecewiseDifference(piecewisePoint(x1), x0)));
  // On the segment the value lies between its ends.
  if (x0 <= x && x <= x1) v = intersectDoubleIntervals(v, DoubleInterval{std::min(y0, y1), std::max(y0, y1)});
  if (v.isEmpty()) return {};
  return {v.lo, v.hi};
}

// Both ranges are closed, so touching at one value counts as meeting; a NaN ordinate or an empty
// range never meets.
static bool piecewiseSegmentMeets(double y0, double y1, SFloatRange range) noexcept {
  const double a = std::min(y0, y1);
  const double b = std::max(y0, y1);
  if (!(a <= b) || std::isnan(y0) || std::isnan(y1) || range.empty()) return false;
  return std::max(a, range.min) <= std::min(b, range.max);
}

// Searches upward from s, included, and returns the segment count when nothing meets the range; an
// s already at or past that count comes back unchanged. A negative s starts at 0.
std::int32_t SConstantPiecewise::nextMeetingSegment(std::int32_t s, SFloatRange range) const noexcept {
  const std::int32_t m = size() - 1;
  if (s >= m) return s;
  for (std::int32_t t = std::max(s, 0); t < m; ++t) {
    const auto k = static_cast<std::size_t>(t);
    // Vertical segments are passed over, so a value taken only inside a jump is not found. With
    // points (0, 0), (5, 0), (5, 4), (10, 4), the range [2, 3] finds nothing and [4, 4] finds
    // segment 2.
    if (xs[k] == xs[k + 1]) continue;
    if (piecewiseSegmentMeets(ys[k], ys[k + 1], range)) return t;
  }
  return m;
}

// Downward counterpart, with s included: a start beyond the last segment is pulled back to it, and
// -1 means that no segment meets the range.
std::int32_t SConstantPiecewise::previousMeetingSegment(std::int32_t s, SFloatRange range) const noexcept {
  const std::int32_t m = size() - 1;
  for (std::int32_t t = std::min(s, m - 1); t >= 0; --t) {
    const auto k = static_cast<std::size_t>(t);
    if (xs[k] == xs[k + 1]) continue;
    if (piecewiseSegmentMeets(ys[k], ys[k + 1], range)) return t;
  }
  return -1;
}

SFloatRange SConstantPiecewise::argumentRange(std::int32_t s, SFloatRange range) const noexcept {
  const auto k = static_cast<std::size_t>(s);
  const double x0 = xs[k];
  const double x1 = xs[k + 1];
  const double y0 = ys[k];
  const double y1 = ys[k + 1];
  if (range.empty()) return {};
  // A flat or vertical segment cannot be inverted, so its whole abscissa span is returned without
  // comparing its ordinates to the range.
  if (!(y1 > y0 || y0 > y1) || !(x1 > x0)) return {x0, x1};
  // The values of r the segment takes, then x0 + ((v - y0) * (x1 - x0)) /
  // (y1 - y0) over them, every step enclosed, kept on the segment.
  const DoubleInterval v = intersectDoubleIntervals(DoubleInterval{range.min, range.max},
                                                    DoubleInterval{std::min(y0, y1), std::max(y0, y1)});
  // The ordinates are clipped first, so only reachable values are inverted. On (0, 1)-(10, 3) the
  // range [2, 5] clips to [2, 3] and leads to the abscissas [5, 10].
  if (v.isEmpty()) return {};
  std::optional<RoundingModeGuard> rounding;
  if (std::fegetround() != FE_DOWNWARD) rounding.emplace(RoundingModeGuard::kDownward);
  const DoubleInterval run = multiplyDoubleIntervals(piecewiseDifference(v, y0), piecewiseDifference(piecewisePoint(x1), x0));
  DoubleInterval a = addDoubleIntervals(
      piecewisePoint(x0), divideDoubleIntervals(run, piecewiseDifference(piecewisePoint(y1), y0)));
  // Outward rounding can push the bounds slightly past the segment ends, so they are cut back.
  a = intersectDoubleIntervals(a, DoubleInterval{x0, x1});
  if (a.isEmpty()) return {};
  return {a.lo, a.hi};
}

// The indices are points, not segments, and both ends count: segment s corresponds to valueHull(s,
// s + 1). Indices outside the points are clamped, and an interval left empty gives the empty
// range.
SFloatRange SConstantPiecewise::valueHull(std::int32_t i, std::int32_t j) const noexcept {
  i = std::max(i, 0);
  j = std::min(j, size() - 1);
  if (i > j) return {};
  return table.query(i, j);
}

bool SConstantPiecewise::inDomain(double x) const noexcept {
  return xs.back() >= xs.front() && xs.front() <= x && x <= xs.back();
}

// ---------------------------------------------------------------------------

static SFloatRange rangeTableHull(SFloatRange a, SFloatRange b) noexcept {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const SFloatRange h{std::min(a.min, b.min), std::max(a.max, b.max)};
  return h.empty() ? SFloatRange{} : h;
}

// Distance of the highest set bit from bit 0. The word must not be zero; the stored masks always
// have bit 0 set, for their own position.
static int rangeTableHighBit(std::uint64_t word) noexcept { return 63 - std::countl_zero(word); }

// Bit k of masks[i] tells that position i - k is a strict suffix extreme of the 64 positions
// ending at i. The highest set bit is the farthest survivor and so the extreme of the window. For
// 3, 1, 2 the last position has min mask binary 11, pointing at 1, and max mask binary 101,
// pointing at 3.
RangeMinMaxTable::RangeMinMaxTable(const std::vector<double>& input) : values(input), masks(input.size()) {
  const std::size_t n = values.size();
  std::uint64_t minWord = 0;
  std::uint64_t maxWord = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = values[i];
    // Drop the positions whose value v ties or beats: they are no longer
    // strict suffix extremes. The survivors stay ordered, so stop at the
    // first one v does not reach.
    minWord <<= 1;
    for (std::uint64_t w = minWord; w != 0; w &= w - 1) {
      const int k = std::countr_zero(w);
      if (v > values[i - static_cast<std::size_t>(k)]) break;
      minWord &= ~(std::uint64_t{1} << k);
    }
    minWord |= 1;
    // Shifting ages every survivor by one position, and those more than 63 back fall off the word.
    // Each position is dropped at most once, so the masks take linear time overall.
    maxWord <<= 1;
    for (std::uint64_t w = maxWord; w != 0; w &= w - 1) {
      const int k = std::countr_zero(w);
      if (values[i - static_cast<std::size_t>(k)] > v) break;
      maxWord &= ~(std::uint64_t{1} << k);
    }
    maxWord |= 1;
    masks[i] = {minWord, maxWord};
  }
  // Only full blocks of 64 enter the levels. A shorter tail needs no entry, since query covers the
  // end of its span with a mask lookup, and with fewer than 64 values the levels are never read.
  const std::size_t blocks = n / 64;
  if (blocks == 0) return;
  levels.emplace_back(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    // At the last position of a block the 64-bit window is exactly that block, so its masks give
    // the extremes of the block directly.
    const std::size_t e = 64 * b + 63;
    const SFloatRange r{values[e - static_cast<std::size_t>(rangeTableHighBit(masks[e].minMask))],
                        values[e - static_cast<std::size_t>(rangeTableHighBit(masks[e].maxMask))]};
    levels[0][b] = r.empty() ? SFloatRange{} : r;
  }
  // Entry j of level k covers the 2^k blocks from j on, joined from two halves of the level below;
  // the levels must therefore be built in ascending order.
  for (std::size_t k = 1; (std::size_t{1} << k) <= blocks; ++k) {
    const std::size_t width = std::size_t{1} << k;
    const std::size_t half = width / 2;
    std::vector<SFloatRange> level(blocks - width + 1);
    for (std::size_t j = 0; j < level.size(); ++j) level[j] = rangeTableHull(levels[k - 1][j], levels[k - 1][j + half]);
    levels.push_back(std::move(level));
  }
}

// Answers spans of at most 64 positions with 0 <= l <= r, unchecked. The masks at r are cut to the
// bits that reach back no further than l: for l = 5 and r = 7 the bits 0 to 2 are kept.
SFloatRange RangeMinMaxTable::shortQuery(std::int32_t l, std::int32_t r) const noexcept {
  const auto span = static_cast<unsigned>(r - l);
  // A full window is handled apart, because shifting a 64-bit word by 64 is undefined.
  const std::uint64_t keep = span >= 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (span + 1)) - 1;
  const Masks& m = masks[static_cast<std::size_t>(r)];
  const SFloatRange h{values[static_cast<std::size_t>(r - rangeTableHighBit(m.minMask & keep))],
                      values[static_cast<std::size_t>(r - rangeTableHighBit(m.maxMask & keep))]};
  return h.empty() ? SFloatRange{} : h;
}

SFloatRange RangeMinMaxTable::query(std::int32_t l, std::int32_t r) const noexcept {
  if (r - l < 64) return shortQuery(l, r);
  // These two windows reach at least to the end of the block of l and back to the start of the
  // block of r, so only whole blocks remain between them.
  SFloatRange h = rangeTableHull(shortQuery(l, l + 63), shortQuery(r - 63, r));
  const std::int32_t first = l / 64 + 1;
  const std::int32_t last = r / 64 - 1;
  if (first <= last) {
    const auto count = static_cast<std::uint32_t>(last - first + 1);
    // Two overlapping runs of 2^k blocks cover the middle, and the overlap does not disturb a
    // minimum or maximum. For l = 10 and r = 300 the blocks are 1 to 3, k is 1, and the runs are
    // 1-2 and 2-3.
    const int k = std::bit_width(count) - 1;
    const auto& level = levels[static_cast<std::size_t>(k)];
    h = rangeTableHull(h, level[static_cast<std::size_t>(first)]);
    h = rangeTableHull(h, level[static_cast<std::size_t>(last - (1 << k) + 1)]);
  }
  return h;
}

}  // namespace vorlan
