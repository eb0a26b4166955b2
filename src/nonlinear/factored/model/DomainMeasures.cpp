#include "nonlinear/factored/model/DomainMeasures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/RoundingModeGuard.h"

namespace vorlan {

namespace domain_measures_detail {

constexpr double kInf = std::numeric_limits<double>::infinity();

// NaN when either argument is NaN, unlike std::min and std::max, which
// answer their first argument.
double nanMin(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return b < a ? b : a;
}

double nanMax(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return b > a ? b : a;
}

}  // namespace domain_measures_detail

double logVolume(const std::vector<double>& lower, const std::vector<double>& upper) {
  // The measure is compared across calls made in different rounding modes
  // (the bound propagation rounds upward): evaluate it in one mode.
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  double s = 0.0;
  double c = 0.0;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const double w = upper[i] - lower[i];
    const double v = std::isnan(w) ? w : std::log(std::max(1e-9, w));
    // Two-sum step: t + (rounding error) == s + v exactly.
    const double t = s + v;
    const double z = t - s;
    c += (s - (t - z)) + (v - z);
    s = c + t;
    c -= s - t;
  }
  if (std::isnan(s) || std::isinf(s)) return domain_measures_detail::kInf;
  return s;
}

std::pair<double, double> spanSum(const std::vector<double>& lower, const std::vector<double>& upper) {
  double sum = 0.0;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const double width = upper[i] - lower[i];
    if (!std::isinf(width)) sum += width;
  }
  return {sum, 0.0};
}

void intersectInterval(std::pair<double, double>& interval, double lo, double hi) {
  using domain_measures_detail::nanMax;
  using domain_measures_detail::nanMin;
  const double newLower = nanMax(interval.first, lo);
  const double newUpper = nanMin(interval.second, hi);
  interval.second = newUpper;
  interval.first = nanMin(newUpper, newLower);
}

}  // namespace vorlan
