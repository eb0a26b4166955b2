// Linear rows of the factored model: the constraint interface over a sparse
// affine function.
//
// Bound propagation runs with the processor rounding toward +infinity (the
// propagation engine sets it). Every upper end is therefore computed
// directly and every lower end as the negation of an expression in negated
// operands, so that both round outwards; under round-to-nearest both forms
// give the same values. A zero coefficient says nothing about its
// variable: the tightening steps skip it instead of dividing by it (rows
// canonicalised with epsilon 0 can hold such terms).
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"

namespace vorlan {

namespace {

constexpr double kLinearRowInfinity = std::numeric_limits<double>::infinity();

// Rows without terms whose constant is this close to 0 are left alone by a
// substitution.
constexpr double kNegligibleConstant = 1e-6;

struct QuotientRange {
  double lo;
  double hi;
};

// The range of (-c - a2 x2) / a1 over x2 in [l2, u2], for a1 != 0.
QuotientRange quotientRange(double c, double a1, double a2, double l2, double u2) noexcept {
  // -c - a2 x2 is largest at x2 = l2 when a2 > 0 and smallest at u2.
  const double atLargest = a2 > 0 ? l2 : u2;
  const double atSmallest = a2 > 0 ? u2 : l2;
  const double numeratorHi = (-c) + (-a2) * atLargest;
  const double negatedNumeratorLo = c + a2 * atSmallest;
  if (a1 > 0) return {-(negatedNumeratorLo / a1), numeratorHi / a1};
  return {-(numeratorHi / (-a1)), negatedNumeratorLo / (-a1)};
}

// The largest value of -c - a2 x2 over x2 in [l2, u2].
double largestRemainder(double c, double a2, double l2, double u2) noexcept {
  return (-c) + (-a2) * (a2 > 0 ? l2 : u2);
}

// Whether x equals its nearest integer; exact also above 2^52, where
// floor(x + 0.5) can round up an odd integer.
bool equalsNearestInteger(double x) noexcept { return x == std::round(x); }

}  // namespace

SparseLinearConstraint::SparseLinearConstraint(const LinearExpression& expression) {
  nbTerms = expression.terms.size();
  constant = expression.constant;
  indices.reserve(expression.terms.size());
  coefficients.reserve(expression.terms.size());
  for (const LinearExpression::Term& term : expression.terms) {
    indices.push_back(term.variable);
    coefficients.push_back(term.coefficient);
  }
}

SparseLinearConstraint::SparseLinearConstraint(const SparseLinearFunction& function)
    : SparseLinearFunction(function) {}

void SparseLinearConstraint::renumberVariables(const std::vector<std::uint64_t>& map) {
  for (std::uint64_t& v : indices) v = map[v];
}

void SparseLinearConstraint::permuteVariables(const std::vector<std::uint64_t>& map) {
  renumberVariables(map);
  sortTerms();
}

void SparseLinearConstraint::mergeVariables(const std::vector<std::uint64_t>& map, double epsilon) {
  renumberVariables(map);
  canonicalize(epsilon);
}

void SparseLinearConstraint::substituteVariables(const std::vector<VariableSubstitution>& substitution,
                                                 double epsilon) {
  if (substituteTerms(substitution)) canonicalize(epsilon);
}

double SparseLinearConstraint::mergeVariables(const std::vector<std::uint64_t>& map, const NegligibleTermRule& rule) {
  renumberVariables(map);
  return canonicalize(rule);
}

double SparseLinearConstraint::substituteVariables(const std::vector<VariableSubstitution>& substitution,
                                                   const NegligibleTermRule& rule) {
  return substituteTerms(substitution) ? canonicalize(rule) : 0.0;
}

bool SparseLinearConstraint::substituteTerms(const std::vector<VariableSubstitution>& substitution) {
  if (std::isnan(constant)) return false;
  if (indices.empty() && std::abs(constant) <= kNegligibleConstant) return false;
  CompensatedPair folded{constant, 0.0};
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const VariableSubstitution& s = substitution[indices[i]];
    addCompensated(folded, coefficients[i] * s.offset);
    coefficients[i] *= s.scale;
    indices[i] = s.index;
  }
  constant = std::isfinite(folded.sum) ? folded.sum : kLinearRowInfinity;
  return true;
}

void SparseLinearConstraint::normalize(const FactoredDomain&) {
  double largest = std::abs(constant);
  for (double a : coefficients) largest = std::max(largest, std::abs(a));
  if (std::isnan(constant) || std::any_of(coefficients.begin(), coefficients.end(), [](double a) { return std::isnan(a); })) {
    return;
  }
  // An infinite magnitude would turn every finite coefficient into 0 and
  // the infinite one into NaN: such a row is left as it is.
  if (!(largest > kMaxMagnitude) || std::isinf(largest)) return;
  scale(kMaxMagnitude / largest);
}

void SparseLinearConstraint::addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const {
  for (std::size_t i = 0; i < indices.size(); ++i) addCompensated(accumulator[indices[i]], weight * coefficients[i]);
}

void SparseLinearConstraint::addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const {
  for (std::size_t i = 0; i < indices.size(); ++i) gradient[indices[i]] += weight * coefficients[i];
}

void SparseLinearConstraint::getGradient(std::vector<std::uint64_t>* indicesOut,
                                         std::vector<double>* valuesOut) const {
  if (indicesOut != nullptr) *indicesOut = indices;
  if (valuesOut != nullptr) *valuesOut = coefficients;
}

void SparseLinearConstraint::getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                                        std::vector<double>* values) const {
  if (rows != nullptr) rows->clear();
  if (columns != nullptr) columns->clear();
  if (values != nullptr) values->clear();
}

void SparseLinearConstraint::addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                                            double weight) const {
  addScaledGradientUncompensated(output, weight * dot(v));
}

void SparseLinearConstraint::addPenaltyHessianPattern(SparsityPattern& pattern) const {
  for (std::size_t i = 0; i < indices.size(); ++i) {
    pattern.addEntry(indices[i], indices[i]);
    for (std::size_t j = i + 1; j < indices.size(); ++j) pattern.addEntry(indices[i], indices[j]);
  }
}

void SparseLinearConstraint::addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const {
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const double scaled = coefficients[i] * weight;
    matrix.at(indices[i], indices[i]) += coefficients[i] * scaled;
    for (std::size_t j = i + 1; j < indices.size(); ++j) {
      const double entry = scaled * coefficients[j];
      matrix.at(indices[i], indices[j]) += entry;
      matrix.at(indices[j], indices[i]) += entry;
    }
  }
}

void SparseLinearConstraint::addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const {
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const double scaled = coefficients[i] * weight;
    cursor.add(coefficients[i] * scaled / 2);
    for (std::size_t j = i + 1; j < indices.size(); ++j) cursor.add(scaled * coefficients[j]);
  }
}

double SparseLinearConstraint::violationScale(const std::vector<double>&) const {
  // A constant that is not finite reads as +infinity in evaluate; an
  // infinite scale would let the relative test call that value met.
  if (!std::isfinite(constant)) return 1.0;
  return std::max(1.0, std::abs(constant));
}

double SparseLinearConstraint::scalingFactor(const NlpParameters& parameters, const std::vector<double>&,
                                             const std::vector<double>&, std::vector<double>&) const {
  if (indices.empty()) return 1.0;  // every mode would divide by 0 or NaN
  switch (parameters.alLinearScaling) {
    case 1: {
      const double largest = maxAbsCoefficient();
      // An all-zero row has nothing to scale; NaN coefficients pass through.
      return largest == 0.0 ? 1.0 : 1.0 / largest;
    }
    case 2: {
      const double norm = coefficientNorm();
      return norm == 0.0 ? 1.0 : 1.0 / norm;
    }
    case 3: {
      // The extremes of the non-zero magnitudes: a zero coefficient is a
      // term the row does not really have.
      double largest = 0.0;
      double smallest = std::numeric_limits<double>::infinity();
      for (double a : coefficients) {
        const double m = std::abs(a);
        if (m == 0.0) continue;
        largest = std::max(largest, m);
        smallest = std::min(smallest, m);
      }
      if (largest == 0.0) return 1.0;
      return 1.0 / std::sqrt(largest * smallest);
    }
    default:
      return 1.0;
  }
}

void SparseLinearEq::inferIntegrality(FactoredDomain& domain) {
  if (!equalsNearestInteger(constant)) return;
  std::size_t nonInteger = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (!equalsNearestInteger(coefficients[i])) return;
    if (!domain.integer[indices[i]]) {
      if (++nonInteger > 1) return;
      last = i;
    }
  }
  if (nonInteger == 0) return;
  const double ak = coefficients[last];
  // A zero coefficient does not tie its variable to the others.
  if (ak == 0.0) return;
  if (std::abs(ak) == 1.0) {
    domain.integer[indices[last]] = true;
    return;
  }
  // Every value is integral here, so fmod is exact and agrees with integer
  // division wherever that is defined, also beyond 32 bits.
  if (std::fmod(constant, ak) != 0.0) return;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] != indices[last] && std::fmod(coefficients[i], ak) != 0.0) return;
  }
  domain.integer[indices[last]] = true;
}

void SparseLinearEq::tightenBounds(FactoredDomain& domain) {
  if (indices.size() == 2) {
    const std::uint64_t x1 = indices[0];
    const std::uint64_t x2 = indices[1];
    const double a1 = coefficients[0];
    const double a2 = coefficients[1];
    const double l1 = domain.lowerBounds[x1];
    const double u1 = domain.upperBounds[x1];
    const double l2 = domain.lowerBounds[x2];
    const double u2 = domain.upperBounds[x2];
    if (a1 != 0) {
      const QuotientRange range = quotientRange(constant, a1, a2, l2, u2);
      domain.tighten(x1, range.lo, range.hi);
    }
    if (a2 != 0) {
      const QuotientRange range = quotientRange(constant, a2, a1, l1, u1);
      domain.tighten(x2, range.lo, range.hi);
    }
    return;
  }
  const Activity activity = computeActivityBounds(domain);
  const double tolerance = std::max(1.0, std::abs(constant)) * domain.customTolerance;
  if (std::isnan(activity.first) || std::isnan(activity.second) || activity.second < -tolerance ||
      activity.first > tolerance) {
    domain.consistent = false;
    return;
  }
  tightenVariableBounds(domain, {0.0, 0.0}, activity);
}

std::string SparseLinearEq::toString() const {
  std::ostringstream out;
  out << -constant << " == " << termsToString();
  return out.str();
}

SparseLinearIneq::SparseLinearIneq(const QuadraticExpression& expression) {
  nbTerms = expression.linearTerms.size();
  constant = expression.constant;
  indices.reserve(expression.linearTerms.size());
  coefficients.reserve(expression.linearTerms.size());
  for (const QuadraticExpression::LinearTerm& term : expression.linearTerms) {
    indices.push_back(term.variable);
    coefficients.push_back(term.coefficient);
  }
}

void SparseLinearIneq::tightenBounds(FactoredDomain& domain) {
  if (indices.size() == 2) {
    const std::uint64_t x1 = indices[0];
    const std::uint64_t x2 = indices[1];
    const double a1 = coefficients[0];
    const double a2 = coefficients[1];
    const double l1 = domain.lowerBounds[x1];
    const double u1 = domain.upperBounds[x1];
    const double l2 = domain.lowerBounds[x2];
    const double u2 = domain.upperBounds[x2];
    // a1 x1 <= largest value of -c - a2 x2, and the same for x2.
    const double rest1 = largestRemainder(constant, a2, l2, u2);
    const double rest2 = largestRemainder(constant, a1, l1, u1);
    if (a1 > 0) domain.tighten(x1, -kLinearRowInfinity, rest1 / a1);
    if (a1 < 0) domain.tighten(x1, -(rest1 / (-a1)), kLinearRowInfinity);
    if (a2 > 0) domain.tighten(x2, -kLinearRowInfinity, rest2 / a2);
    if (a2 < 0) domain.tighten(x2, -(rest2 / (-a2)), kLinearRowInfinity);
    return;
  }
  const Activity activity = computeActivityBounds(domain);
  const double tolerance = std::max(1.0, std::abs(constant)) * domain.customTolerance;
  if (std::isnan(activity.first) || std::isnan(activity.second) || activity.first > tolerance) {
    domain.consistent = false;
    return;
  }
  const double slack = isObjectiveBound ? tolerance - activity.first : -activity.first;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint64_t v = indices[i];
    const double a = coefficients[i];
    if (a > 0) {
      domain.tightenUpper(v, domain.lowerBounds[v] + slack / a);
    } else if (a < 0) {
      domain.tightenLower(v, -((-domain.upperBounds[v]) + slack / (-a)));
    }
  }
}

void SparseLinearIneq::propagateLocks(DirectionTracker& tracker, std::uint8_t) {
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint64_t v = indices[i];
    std::uint16_t& code = tracker.codes[v];
    const std::uint16_t before = code;
    if (coefficients[i] > 0) {
      if (code == DirectionTracker::kNoLock) code = DirectionTracker::kLockedUp;
      else if (code == DirectionTracker::kLockedDown) code = DirectionTracker::kLockedBoth;
    } else {
      if (code == DirectionTracker::kNoLock) code = DirectionTracker::kLockedDown;
      else if (code == DirectionTracker::kLockedUp) code = DirectionTracker::kLockedBoth;
    }
    if (code != before && !tracker.queued[v]) {
      tracker.queued[v] = true;
      tracker.queue.push_back(v);
    }
  }
}

std::string SparseLinearIneq::toString() const {
  std::ostringstream out;
  out << -constant << " >= " << termsToString();
  return out.str();
}

}  // namespace vorlan
