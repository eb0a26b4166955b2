#include "nonlinear/models/LibraryRowScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlan {

namespace library_row_scale {

// The least coefficient a row scaled down may keep.
constexpr double kLeastCoefficient = 1e-6;
// Rows whose largest coefficient lies in [2^-10, 2^10) stay as they are:
// the library's tolerances suit them, and their coefficients (integers
// often) are what its cut generators read best.
constexpr double kSaneLow = 1.0 / 1024.0;
constexpr double kSaneHigh = 1024.0;
// The factor's exponent stays within what a double holds as a normal
// number (a row of subnormal coefficients is raised as far as that allows).
constexpr int kLargestExponent = 1000;

}  // namespace library_row_scale

double libraryRowScale(double largest, double least, double constant) noexcept {
  using namespace library_row_scale;
  if (!(largest > 0.0) || !std::isfinite(largest) || !(least > 0.0) || std::isnan(constant)) return 1.0;
  if (largest >= kSaneLow && largest < kSaneHigh) return 1.0;
  int exponent = 0;
  std::frexp(largest, &exponent);  // largest in [2^(exponent - 1), 2^exponent)
  int k = std::clamp(1 - exponent, -kLargestExponent, kLargestExponent);
  if (k < 0) {
    // Down only as far as the least coefficient stays at 1e-6, and not at
    // all when it is already below.
    if (!(least > kLeastCoefficient)) return 1.0;
    int lowest = static_cast<int>(std::ceil(std::log2(kLeastCoefficient / least)));
    while (std::ldexp(least, lowest) < kLeastCoefficient) ++lowest;
    while (std::ldexp(least, lowest - 1) >= kLeastCoefficient) --lowest;
    k = std::max(k, std::min(lowest, 0));
  }
  if (k == 0) return 1.0;
  // The coefficients scale exactly: scaled down they stay at 1e-6 or more,
  // scaled up below 2. The constant must stay a finite normal double.
  if (constant != 0.0) {
    const double scaled = std::ldexp(constant, k);
    if (!std::isfinite(scaled) || std::fabs(scaled) < std::numeric_limits<double>::min()) return 1.0;
  }
  return std::ldexp(1.0, k);
}

double libraryRowScale(std::span<const double> coefficients, double constant) noexcept {
  double largest = 0.0;
  double least = std::numeric_limits<double>::infinity();
  for (const double c : coefficients) {
    const double m = std::fabs(c);
    if (m == 0.0) continue;
    if (!std::isfinite(m)) return 1.0;  // the library refuses such a row
    largest = std::max(largest, m);
    least = std::min(least, m);
  }
  return libraryRowScale(largest, least, constant);
}

double libraryRowLargest(std::span<const double> coefficients, double constant) noexcept {
  double largest = 0.0;
  for (const double c : coefficients) largest = std::max(largest, std::fabs(c));
  return largest * libraryRowScale(coefficients, constant);
}

}  // namespace vorlan
