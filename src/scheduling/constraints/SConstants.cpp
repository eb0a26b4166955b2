#include "scheduling/constraints/SConstants.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <type_traits>

#include "scheduling/engine/SError.h"

namespace vorlan {

std::string constantShortName(const SObject& constant) { return "k" + std::to_string(constant.id); }

std::string constantHead(const SObject& constant, bool verbose) {
  if (!verbose) return constantShortName(constant);
  return constantShortName(constant) + sObjectPrintPadding(constant);
}

static std::string constantArrayItem(long long v) { return formatValue(v); }
static std::string constantArrayItem(double v) { return formatFloatValue(v); }

// ---------------------------------------------------------------------------

template <class T>
SConstantArray<T>::SConstantArray(SModel& model, const std::vector<T>& input)
    : SConstant(model), count(static_cast<std::int32_t>(input.size())), values(input) {
  if (values.empty()) {
    minValue = T(1);
    maxValue = T(-1);
    return;
  }
  minValue = values.front();
  maxValue = values.front();
  for (T v : values) {
    // NaN entries of a double array take no part in the range.
    if (v < minValue || minValue != minValue) minValue = v;
    if (v > maxValue || maxValue != maxValue) maxValue = v;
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
  text += "constant_array([";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += constantArrayItem(values[i]);
  }
  return text + "])";
}

template <class T>
void SConstantArray<T>::prepareSortedIndex() {
  if (sortedReady) return;
  sortedIndex.resize(values.size());
  std::iota(sortedIndex.begin(), sortedIndex.end(), 0);
  std::stable_sort(sortedIndex.begin(), sortedIndex.end(), [this](std::int32_t a, std::int32_t b) {
    return values[static_cast<std::size_t>(a)] < values[static_cast<std::size_t>(b)];
  });
  sortedValues.reserve(values.size());
  for (std::int32_t i : sortedIndex) sortedValues.push_back(values[static_cast<std::size_t>(i)]);
  sortedReady = true;
}

template class SConstantArray<long long>;
template class SConstantArray<double>;

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------

SConstantFunction::SConstantFunction(SModel& model, const SStepFunction& function)
    : SConstant(model), breakpoints(function.breakpoints), minValue(1), maxValue(-1) {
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
    if (i > 0) text += ", ";
    text += "[" + formatValue(breakpoints[i].first) + "," + formatValue(breakpoints[i + 1].first) +
            "):" + formatValue(breakpoints[i].second);
  }
  return text + ")";
}

std::int64_t SConstantFunction::horizon() const noexcept {
  return breakpoints.empty() ? 0 : breakpoints.back().first;
}

std::int32_t SConstantFunction::findStep(std::int64_t x) const noexcept {
  const std::size_t n = breakpoints.size();
  if (n < 2 || x < 0 || x >= breakpoints.back().first || x < breakpoints.front().first) return -1;
  // Halve the window while it is long, then scan: most lookups hit short
  // functions or nearby steps.
  std::size_t lo = 0;
  std::size_t hi = n - 1;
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

template <bool Least>
SStepValue SConstantFunction::extremeOver(std::int64_t a, std::int64_t b) const noexcept {
  const SStepValue none{-1, Least ? kSPlusInf : kSMinusInf};
  if (a == kSUndefined || b == kSUndefined || a < 0 || a >= b || b > horizon()) return none;
  std::int32_t step = findStep(a);
  if (step < 0) return none;
  SStepValue best{a, stepValues[static_cast<std::size_t>(step)]};
  const std::int64_t stopAt = Least ? minValue : maxValue;
  for (std::size_t i = static_cast<std::size_t>(step) + 1; i + 1 < breakpoints.size(); ++i) {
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

std::int64_t SConstantFunction::integral(std::int64_t a, std::int64_t b) const noexcept {
  if (a == kSUndefined || b == kSUndefined) return kSUndefined;
  if (b < a) return 0;
  if (a < 0 || b > horizon()) return kSUndefined;
  if (a == b) return 0;
  const std::int32_t step = findStep(a);
  if (step < 0) return kSUndefined;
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
    if (std::isnan(xs[i])) throw SError("A piecewise function abscissa is not a number.");
    if (i > 0 && xs[i] < xs[i - 1]) throw SError("The abscissas of a piecewise function decrease.");
  }
}

std::string SConstantPiecewise::print(bool verbose) const {
  std::string text = constantHead(*this, verbose);
  if (!verbose) return text;
  text += "piecewise(";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i > 0) text += ", ";
    text += "(" + formatFloatValue(xs[i]) + ", " + formatFloatValue(ys[i]) + ")";
  }
  return text + ")";
}

std::int32_t SConstantPiecewise::segmentIndex(double x) const noexcept {
  const std::int32_t m = size();
  if (std::isnan(x)) return 0;
  if (x >= xs[static_cast<std::size_t>(m - 2)]) return m - 2;
  // The last breakpoint <= x among 0 .. m - 2 (0 when x lies below them all).
  const auto it = std::upper_bound(xs.begin(), xs.begin() + (m - 1), x);
  const auto index = static_cast<std::int32_t>(it - xs.begin()) - 1;
  return std::max(index, 0);
}

SFloatRange SConstantPiecewise::valueRange(std::int32_t i, double x) const noexcept {
  const auto k = static_cast<std::size_t>(i);
  const double x0 = xs[k];
  const double x1 = xs[k + 1];
  const double y0 = ys[k];
  const double y1 = ys[k + 1];
  if (std::isnan(x)) return {};
  if (y0 == y1) return {y0, y0};
  if (!(x1 > x0)) {
    // A zero-width segment: the jump's two ordinates.
    return {std::min(y0, y1), std::max(y0, y1)};
  }
  const double slope = (y1 - y0) / (x1 - x0);
  const double fromLeft = x == x0 ? y0 : y0 + (x - x0) * slope;
  const double fromRight = x == x1 ? y1 : y1 - (x1 - x) * slope;
  if (std::isnan(fromLeft) || std::isnan(fromRight)) return {};
  return {std::min(fromLeft, fromRight), std::max(fromLeft, fromRight)};
}

SFloatRange SConstantPiecewise::valueHull(std::int32_t i, std::int32_t j) const noexcept {
  i = std::max(i, 0);
  j = std::min(j, size() - 1);
  SFloatRange hull;
  for (std::int32_t k = i; k <= j; ++k) {
    const double y = ys[static_cast<std::size_t>(k)];
    if (std::isnan(y)) continue;
    if (hull.empty()) {
      hull = {y, y};
    } else {
      hull.min = std::min(hull.min, y);
      hull.max = std::max(hull.max, y);
    }
  }
  return hull;
}

bool SConstantPiecewise::inDomain(double x) const noexcept {
  return xs.front() <= xs.back() && xs.front() <= x && x <= xs.back();
}

}  // namespace vorlan
