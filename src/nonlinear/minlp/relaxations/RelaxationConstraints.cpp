/*
 * Evaluates three convex two-variable rows, their first and second derivatives, their text and,
 * for the power rows, a scaling factor. A power row splits the range of x at its threshold, with
 * the curve on one side and a line on the other; evaluate and computeDerivatives make the same
 * comparison, so both land on the same piece. Derivatives reuse what evaluate cached, so they are
 * right only after evaluate at the same point. NaN in threshold or signX is the off state and is
 * tested before anything else is read.
 */
#include "nonlinear/minlp/relaxations/RelaxationConstraints.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "nonlinear/NlpParameters.h"

namespace vorlan {

namespace {

// a + b * x + c with the rounding errors of the product and of both sums
// carried along; +infinity when the result is not finite.
double relaxationLinearPiece(double a, double b, double x, double c) noexcept {
  const double p = b * x;
  // The fused multiply-add recovers the part of b * x that rounding dropped from p; it joins the
  // sum's own error before the large part is added.
  const double pe = std::fma(b, x, -p);
  CompensatedPair pair{a, 0.0};
  addCompensated(pair, p);
  addCompensated(pair, c);
  const double value = pair.sum + (pair.error + pe);
  // NaN and -infinity also become +infinity, so a row g <= 0 that cannot be computed reads as
  // violated, not satisfied.
  return std::isfinite(value) ? value : std::numeric_limits<double>::infinity();
}

}  // namespace

// For slope 4, modes 1 and 2 give 0.25, mode 3 gives 0.5 and mode 4 about 0.243.
double OddPowerRelaxation::scalingFactor(const NlpParameters& parameters, const std::vector<double>&,
                                         const std::vector<double>&, std::vector<double>&) const {
  const double s = std::fabs(slope);
  switch (parameters.relaxationScaling) {
    case 1:
    case 2: return 1.0 / (s > 1.0 ? s : 1.0);
    case 3: return s != 0.0 ? 1.0 / std::sqrt(s) : 1.0;
    case 4: return 1.0 / std::sqrt(slope * slope + 1.0);
    default: return 1.0;
  }
}

void OddPowerRelaxation::setEnvelope(const OddPowerEnvelope& envelope, double lowerX, double upperX) noexcept {
  // The fields are overwritten on each call, so the margin added below never accumulates over
  // repeated bound changes.
  threshold = envelope.breakpoint;
  slope = envelope.slope;
  intercept = envelope.intercept;
  if (std::isnan(threshold)) return;
  // The over-row uses its line from the threshold on, the under-row up to
  // it.
  const bool over = lineSide() > 0.0;
  const double from = over ? (threshold > lowerX ? threshold : lowerX) : lowerX;
  const double to = over ? upperX : (threshold < upperX ? threshold : upperX);
  if (!(from <= to)) return;  // the line is not used inside the range
  const double reach = std::fmax(std::fabs(from), std::fabs(to));
  const double curve = std::fabs(power(reach));
  // The coefficients come from a few powers, products and quotients, each
  // off by a few units in the last place of the terms they enter.
  const double n = exponent();
  // Example for the over-row with k = 1 on [-2, 2], threshold -1, slope 3, intercept 2: reach is
  // 2, size is 6 + 2 + 8 = 16, and the margin is 28 * 16 = 448 epsilons, about 1e-13.
  const double size = std::fabs(slope) * reach + std::fabs(intercept) + curve;
  const double margin = (4.0 * n + 16.0) * std::numeric_limits<double>::epsilon() * size;
  // An infinite reach ends here even with slope 0, because 0 * infinity is NaN.
  if (!std::isfinite(margin)) {
    threshold = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  intercept += lineSide() * margin;
}

double OddPowerRelaxation::power(double x) const noexcept {
  // Starting from x keeps its sign: x = -2 with k = 2 runs -2, -8, -32.
  double c = x;
  for (std::uint64_t i = 0; i < halfExponent; ++i) c = x * x * c;
  return c;
}

double OddPowerOver::evaluate(const std::vector<double>& point) {
  if (std::isnan(threshold)) return 0.0;
  const double x = point[argument];
  if (x < threshold) {
    // Cached on the curve side only; on the line side cachedValue keeps an older power, which
    // computeDerivatives does not read there.
    cachedValue = power(x);
    return point[result] - cachedValue;
  }
  return relaxationLinearPiece(point[result], -slope, x, -intercept);
}

void OddPowerOver::computeDerivatives(const std::vector<double>& point) {
  gradX = gradY = hessXX = hessXY = hessYY = 0.0;
  if (std::isnan(threshold)) return;
  const double x = point[argument];
  gradY = 1.0;
  if (x < threshold) {
    // Dividing the cached x^n by x yields x^(n-1) without a second power loop. At x = -2, n = 3:
    // gradX = -3 * -8 / -2 = -12 and hessXX = 2 * -12 / -2 = 12.
    gradX = x != 0.0 ? -exponent() * cachedValue / x : 0.0;
    hessXX = gradX != 0.0 ? (exponent() - 1.0) * gradX / x : 0.0;
  } else {
    gradX = -slope;
  }
}

std::string OddPowerOver::toString() const {
  std::ostringstream out;
  out << "x" << result << " <= x" << argument << "^" << 2 * halfExponent + 1 << ", x" << argument << " below "
      << threshold << "\n"
      << "x" << result << " <= " << slope << " * x" << argument << " + " << intercept << ", x" << argument
      << " above " << threshold;
  return out.str();
}

double OddPowerUnder::evaluate(const std::vector<double>& point) {
  if (std::isnan(threshold)) return 0.0;
  const double x = point[argument];
  if (x > threshold) {
    cachedValue = power(x);
    return cachedValue - point[result];
  }
  // At x equal to the threshold the line applies, here as in computeDerivatives.
  return relaxationLinearPiece(-point[result], slope, x, intercept);
}

void OddPowerUnder::computeDerivatives(const std::vector<double>& point) {
  gradX = gradY = hessXX = hessXY = hessYY = 0.0;
  if (std::isnan(threshold)) return;
  const double x = point[argument];
  gradY = -1.0;
  if (x > threshold) {
    gradX = x != 0.0 ? exponent() * cachedValue / x : 0.0;
    hessXX = gradX != 0.0 ? (exponent() - 1.0) * gradX / x : 0.0;
  } else {
    gradX = slope;
  }
}

std::string OddPowerUnder::toString() const {
  std::ostringstream out;
  out << "x" << result << " >= x" << argument << "^" << 2 * halfExponent + 1 << ", x" << argument << " above "
      << threshold << "\n"
      << "x" << result << " >= " << slope << " * x" << argument << " + " << intercept << ", x" << argument
      << " below " << threshold;
  return out.str();
}

double ProductRelaxation::evaluate(const std::vector<double>& point) {
  if (std::isnan(signX)) return 0.0;
  const double x = point[argument];
  const double y = point[result];
  const double u = signX * x - signY * y;
  // With k = 4 and both signs 1, the point (1, 4) gives u = -3, root = 5 and value 0, on the
  // curve; (1, 1) gives 4 - 2 = 2, violated.
  root = std::sqrt(u * u + 4.0 * std::fabs(constant));
  cachedValue = root - (signX * x + signY * y);
  return cachedValue;
}

void ProductRelaxation::computeDerivatives(const std::vector<double>& point) {
  gradX = gradY = hessXX = hessXY = hessYY = 0.0;
  if (std::isnan(signX)) return;
  const double x = point[argument];
  const double y = point[result];
  const double signs = signX * signY;
  // Uses signX * signX = 1 to turn signX * u into x - signs * y, so the signs must be exactly 1 or
  // -1.
  gradX = (x - signs * y) / root - signX;
  gradY = (y - signs * x) / root - signY;
  // This is (root^2 - u^2) / root^3. The equal diagonal and the off-diagonal of the same size make
  // the Hessian's determinant zero, so it is positive semidefinite, as a convex row needs.
  const double curvature = 4.0 * std::fabs(constant) / (root * root * root);
  hessXX = hessYY = curvature;
  hessXY = -signs * curvature;
}

std::string ProductRelaxation::toString() const {
  std::ostringstream out;
  out << "sqrt((epsx x" << argument << "-epsy x" << result << ") + 4) - (x" << argument << "+x" << result
      << ") <= 0,epsx = " << signX << ", epsy = " << signY;
  return out.str();
}

}  // namespace vorlan
