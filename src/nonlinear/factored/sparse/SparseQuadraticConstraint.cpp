// Quadratic rows over the constraint interface: compensated values, the
// gradient in its compensated, plain and copied forms, the penalty Hessian
// g g^T in every storage form, rescaling, integrality inference, bound
// propagation, lock analysis and printing.
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"

namespace vorlan {

namespace {

// A coefficient truncated to a 32-bit integer; false when it does not fit,
// in which case it gives no divisibility argument.
bool truncatedRowCoefficient(double c, std::int64_t& out) noexcept {
  // The negated comparison also rejects NaN and infinities, so the cast below sees only magnitudes
  // under 2^31, where it is defined.
  if (!(std::fabs(c) < 2147483648.0)) return false;
  out = static_cast<std::int32_t>(c);
  return true;
}

// c truncated is a multiple of k; false too when c does not fit.
bool truncatedRowDivisible(double c, std::int64_t k) noexcept {
  // The remainder is taken in 64 bits, so -2^31 % -1 could not overflow either. k must not be 0;
  // inferIntegrality rules that out before it calls here.
  std::int64_t t = 0;
  return truncatedRowCoefficient(c, t) && t % k == 0;
}

// 3.0 gives floor(3.5) = 3 and passes, 2.5 gives floor(3.0) = 3 and fails; NaN compares unequal
// and fails.
bool isIntegralRowValue(double c) noexcept { return c == std::floor(c + 0.5); }

}  // namespace

void SparseQuadraticConstraint::normalize(const FactoredDomain&) {
  const double a = std::fabs(constant);
  const double b = maxAbsCoefficient();
  // Tested before std::max, whose result with a NaN depends on the argument order.
  if (std::isnan(a) || std::isnan(b)) return;
  const double m = std::max(a, b);
  // The factor is positive and below 1, so the sign of f and with it the direction of the row is
  // kept. A largest magnitude of 9e15 gives the factor 0.5.
  if (m > kMaxMagnitude) scale(kMaxMagnitude / m);
}

double SparseQuadraticConstraint::evaluate(const std::vector<double>& point) {
  CompensatedPair pair = SparseQuadraticFunction::evaluate(point);
  // The constant joins with an error-free sum whose error goes to the
  // pair's error.
  const double s = pair.sum + constant;
  // z is the part of the constant that reached s. With pair.sum = 1e16 and constant = 1, rounding
  // to nearest gives s = 1e16, z = 0 and error = 1; a pair.error of 1 then lifts the value to 1e16
  // + 2, where plain addition would lose both units.
  const double z = s - pair.sum;
  const double error = (pair.sum - (s - z)) + (constant - z);
  const double value = s + (pair.error + error);
  return std::isfinite(value) ? value : std::numeric_limits<double>::infinity();
}

void SparseQuadraticConstraint::addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const {
  const std::uint64_t n = SparseQuadraticFunction::nbVariables;
  // gradient is indexed by position and the accumulator by variable, so variables[a] translates.
  // The buffer holds the point of the last computeDerivatives call, which must be the point meant
  // here.
  for (std::uint64_t a = 0; a < n; ++a) addCompensated(accumulator[variables[a]], weight * gradient[a]);
}

void SparseQuadraticConstraint::addScaledGradientUncompensated(std::vector<double>& out, double weight) const {
  const std::uint64_t n = SparseQuadraticFunction::nbVariables;
  for (std::uint64_t a = 0; a < n; ++a) out[variables[a]] += weight * gradient[a];
}

void SparseQuadraticConstraint::getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const {
  if (indices != nullptr) *indices = variables;
  if (values != nullptr) *values = gradient;
}

void SparseQuadraticConstraint::addScaledPenaltyHessianProduct(const std::vector<double>& v,
                                                               std::vector<double>& output, double weight) const {
  // (g g^T) v equals g (g . v): one dot product and one scaled addition, about 2n products in
  // place of n^2, without forming the matrix.
  const double t = gradientDot(v);
  const std::uint64_t n = SparseQuadraticFunction::nbVariables;
  for (std::uint64_t a = 0; a < n; ++a) output[variables[a]] += t * weight * gradient[a];
}

void SparseQuadraticConstraint::addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const {
  const std::uint64_t n = SparseQuadraticFunction::nbVariables;
  for (std::uint64_t a = 0; a < n; ++a) {
    const std::uint64_t va = variables[a];
    // The diagonal is written once and each off-diagonal product to both mirrored cells, so the
    // dense matrix receives the full symmetric g g^T.
    matrix.at(va, va) += weight * gradient[a] * gradient[a];
    for (std::uint64_t b = a + 1; b < n; ++b) {
      const std::uint64_t vb = variables[b];
      const double value = weight * gradient[a] * gradient[b];
      matrix.at(va, vb) += value;
      matrix.at(vb, va) += value;
    }
  }
}

void SparseQuadraticConstraint::addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const {
  const std::uint64_t n = SparseQuadraticFunction::nbVariables;
  for (std::uint64_t a = 0; a < n; ++a) {
    // The diagonal is halved, so this triangle plus its transpose is the full matrix. The cursor
    // is positional: the loop order must stay that of appendOuterProductPattern. For n = 2 the
    // values are w g0^2 / 2, w g0 g1, w g1^2 / 2.
    cursor.add(weight * gradient[a] * gradient[a] / 2.0);
    for (std::uint64_t b = a + 1; b < n; ++b) cursor.add(weight * gradient[a] * gradient[b]);
  }
}

double SparseQuadraticConstraint::scalingFactor(const NlpParameters& parameters, const std::vector<double>& lowerBounds,
                                                const std::vector<double>& upperBounds,
                                                std::vector<double>& work) const {
  return SparseQuadraticFunction::scalingFactor(parameters.alQuadraticScaling, lowerBounds, upperBounds, work);
}

void SparseQuadraticEq::tightenBounds(FactoredDomain& domain) {
  const DoubleInterval activity = computeActivityBounds(domain);
  const double tolerance = std::max(1.0, std::fabs(constant)) * domain.customTolerance;
  // Written as a negated conjunction so that a NaN at either end counts as inconsistent. With
  // constant = -200 and a domain tolerance of 1e-6, the activity may miss 0 by 2e-4.
  if (!(activity.hi >= -tolerance && activity.lo <= tolerance)) {
    domain.consistent = false;
    return;
  }
  // The tolerance decides consistency alone; the variables are tightened against exactly 0,
  // reusing the activity computed above.
  tightenVariableBounds(domain, {0.0, 0.0}, activity);
}

void SparseQuadraticIneq::tightenBounds(FactoredDomain& domain) {
  const DoubleInterval activity = computeActivityBounds(domain);
  const double tolerance = std::max(1.0, std::fabs(constant)) * domain.customTolerance;
  // The upper end does not enter the comparison, so its NaN needs a test of its own; a NaN lower
  // end fails the negated one.
  if (std::isnan(activity.hi) || !(activity.lo <= tolerance)) {
    domain.consistent = false;
    return;
  }
  tightenVariableBounds(domain, {-std::numeric_limits<double>::infinity(), isObjectiveBound ? tolerance : 0.0},
                        activity);
}

void SparseQuadraticIneq::propagateLocks(DirectionTracker& tracker, std::uint8_t) {
  const FactoredDomain& domain = tracker.model().domain;
  // Reads the prepared caches and the current box, so the outcome holds for these bounds. The
  // permissions argument has no influence on this row type.
  SparseQuadraticFunction::propagateLocks(domain.lowerBounds, domain.upperBounds, tracker.codes, tracker.queued,
                                          tracker.queue);
}

std::string SparseQuadraticConstraint::rowToString(const char* relation) const {
  std::ostringstream out;
  out << 0.0 - constant << relation << linearTermsToString() << quadraticTermsToString();  // 0, never -0
  return out.str();
}

void SparseQuadraticEq::inferIntegrality(FactoredDomain& domain) {
  const std::vector<bool>& integer = domain.integer;
  // The row is solved for its one continuous variable v: k v = -(constant + the other terms). v is
  // integral at integer points of the others if k divides everything on the right.
  if (!isIntegralRowValue(constant)) return;
  std::uint64_t count = 0;
  std::uint64_t remaining = 0;  // linear-term index of the one non-integer variable
  for (std::uint64_t k = 0; k < nbLinear; ++k) {
    if (!isIntegralRowValue(linearCoefficients[k])) return;
    if (!integer[linearVariables[k]]) {
      ++count;
      remaining = k;
      // A second continuous variable could offset a fractional value of the first, so nothing can
      // be concluded.
      if (count > 1) return;
    }
  }
  for (std::uint64_t t = 0; t < nbQuadratic; ++t) {
    // Both factors must already be integer, which also ensures that the variable found above does
    // not occur in a quadratic term.
    if (!isIntegralRowValue(quadCoefficients[t]) || !integer[quadFirst[t]] || !integer[quadSecond[t]]) return;
  }
  if (count == 0) return;
  const std::uint64_t v = linearVariables[remaining];
  std::int64_t k = 0;
  // A zero coefficient leaves the variable free in this row, and it would be a zero divisor in the
  // tests below.
  if (!truncatedRowCoefficient(linearCoefficients[remaining], k) || k == 0) return;
  // With k = 2, the row 2v + 4y - 6 = 0 gives v = 3 - 2y and passes; 2v + 3y - 6 = 0 fails on the
  // 3, as y = 1 gives v = 1.5. For k = 1 or -1 integral coefficients suffice, whatever their size.
  if (k != 1 && k != -1) {
    if (!truncatedRowDivisible(constant, k)) return;
    for (std::uint64_t j = 0; j < nbLinear; ++j) {
      if (linearVariables[j] != v && !truncatedRowDivisible(linearCoefficients[j], k)) return;
    }
    for (const double q : quadCoefficients) {
      if (!truncatedRowDivisible(q, k)) return;
    }
  }
  domain.integer[v] = true;
}

}  // namespace vorlan
