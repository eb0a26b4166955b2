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
// The largest coefficient below which an integral row keeps its unit at
// 1e-6 (its scaled coefficients then stay under 2^12).
constexpr double kIntegralUnitReach = 0x1p31;

bool integral(double c) noexcept { return std::isfinite(c) && c == std::floor(c); }
}  // namespace library_row_scale

double libraryRowScale(double largest, double least, double constant, bool integral) noexcept {
  using namespace library_row_scale;
  // An integral row over integer columns steps by whole units, and the
  // library holds it to its primal tolerance in the scaled units: 1e-7 / s
  // in the row's own. Scaled by its largest coefficient alone (a knapsack
  // weight of 4e7 by 2^-25) that is 3.4 units, and a point whose rounding
  // leaves the row a unit over its capacity passes the library's test: CBC
  // takes it for a solution and closes its node, the model's check refuses
  // it, and the points of that node are lost. A unit kept at 1e-6 (2^-19)
  // leaves 0.052 of it, as for a row of 1e9 beside 1.
  if (integral && largest < kIntegralUnitReach && std::isfinite(least)) least = std::min(least, 1.0);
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
  bool whole = library_row_scale::integral(constant);
  for (const double c : coefficients) {
    const double m = std::fabs(c);
    if (m == 0.0) continue;
    if (!std::isfinite(m)) return 1.0;  // the library refuses such a row
    largest = std::max(largest, m);
    least = std::min(least, m);
    whole = whole && library_row_scale::integral(m);
  }
  return libraryRowScale(largest, least, constant, whole);
}

double libraryRowLargest(std::span<const double> coefficients, double constant) noexcept {
  double largest = 0.0;
  for (const double c : coefficients) largest = std::max(largest, std::fabs(c));
  return largest * libraryRowScale(coefficients, constant);
}

}  // namespace vorlan
