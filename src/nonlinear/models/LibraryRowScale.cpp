#include "nonlinear/models/LibraryRowScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlan {

namespace library_row_scale {

// The least coefficient a row scaled down may keep.
constexpr double kLeastCoefficient = 1e-6;
// Rows whose largest coefficient stays below 2^10 go as written: the
// library's tolerances suit them, and their coefficients (integers often)
// are what its cut generators read best. (Scaled up, a row of small
// coefficients over large values would only lift its activity towards
// where the library's absolute tolerance is decided by the rounding.)
constexpr double kSaneHigh = 1024.0;
}  // namespace library_row_scale

double libraryRowScale(double largest, double least, double constant) noexcept {
  using namespace library_row_scale;
  if (!(largest >= kSaneHigh) || !std::isfinite(largest) || !(least > kLeastCoefficient) || std::isnan(constant)) {
    return 1.0;
  }
  int exponent = 0;
  std::frexp(largest, &exponent);  // largest in [2^(exponent - 1), 2^exponent)
  // Down to [1, 2), but only as far as the least coefficient stays at 1e-6.
  int lowest = static_cast<int>(std::ceil(std::log2(kLeastCoefficient / least)));
  while (std::ldexp(least, lowest) < kLeastCoefficient) ++lowest;
  while (std::ldexp(least, lowest - 1) >= kLeastCoefficient) --lowest;
  const int k = std::min(0, std::max(1 - exponent, lowest));
  if (k == 0) return 1.0;
  // Scaled down, the coefficients stay at 1e-6 or more and exact; the
  // constant must stay a normal double (not a subnormal that loses bits).
  if (constant != 0.0 && std::fabs(std::ldexp(constant, k)) < std::numeric_limits<double>::min()) return 1.0;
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
