#include "nonlinear/solvers/NumericUtilities.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>

namespace vorlan {

namespace {

double nanMin2(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}

}  // namespace

double nanMin4(double a, double b, double c, double d) noexcept { return nanMin2(nanMin2(a, b), nanMin2(c, d)); }

double euclideanDistance(const std::vector<double>& p, const std::vector<double>& q) noexcept {
  assert(q.size() >= p.size());
  const std::size_t n = p.size();
  double sum = 0.0;
  std::size_t i = 0;
  // Four at a time into the same accumulator: the order of the additions is
  // the index order either way.
  for (; i + 4 <= n; i += 4) {
    const double d0 = p[i] - q[i];
    const double d1 = p[i + 1] - q[i + 1];
    const double d2 = p[i + 2] - q[i + 2];
    const double d3 = p[i + 3] - q[i + 3];
    sum += d0 * d0;
    sum += d1 * d1;
    sum += d2 * d2;
    sum += d3 * d3;
  }
  for (; i < n; ++i) {
    const double d = p[i] - q[i];
    sum += d * d;
  }
  return std::sqrt(sum);
}

}  // namespace vorlan
