/*
 * Evaluates, bounds and rewrites a sparse affine function held as two parallel vectors. Reordering
 * goes through one path: the terms are copied into pairs, sorted, merged and filtered where
 * wanted, then stored back with the term count. Evaluation and fixing use compensated sums, while
 * activity bounds are plain sums arranged for a caller that rounds upward. Bound tightening takes
 * an activity computed beforehand on the same domain. Lookups of a single variable are binary
 * searches, so terms appended out of order must be sorted before them.
 */
#include "nonlinear/factored/sparse/SparseLinearFunction.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"

namespace vorlan {

namespace {

constexpr double kLinearFunctionInfinity = std::numeric_limits<double>::infinity();

// Minus infinity is mapped to plus infinity as well, because it would otherwise satisfy a row of
// the form f <= 0.
double finiteOrLinearInfinity(double x) noexcept { return std::isfinite(x) ? x : kLinearFunctionInfinity; }

// Writes the pairs back into the two parallel vectors.
void storeLinearTerms(SparseLinearFunction& f, const std::vector<std::pair<std::uint64_t, double>>& terms) {
  f.indices.resize(terms.size());
  f.coefficients.resize(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) {
    f.indices[i] = terms[i].first;
    f.coefficients[i] = terms[i].second;
  }
  f.nbTerms = terms.size();
}

// The stable sort keeps equal indices in their stored order, so merging adds duplicates in a
// reproducible order.
std::vector<std::pair<std::uint64_t, double>> sortedLinearTerms(const SparseLinearFunction& f) {
  std::vector<std::pair<std::uint64_t, double>> terms(f.indices.size());
  for (std::size_t i = 0; i < terms.size(); ++i) terms[i] = {f.indices[i], f.coefficients[i]};
  std::stable_sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return terms;
}

// The terms of f sorted by variable, each variable's coefficients added
// into one term.
std::vector<std::pair<std::uint64_t, double>> mergedLinearTerms(const SparseLinearFunction& f) {
  std::vector<std::pair<std::uint64_t, double>> terms = sortedLinearTerms(f);
  // Compacts in place: out never passes k, so no unread term is overwritten. Sorted terms (1, 5),
  // (3, 2), (3, -2) become (1, 5), (3, 0); the cancelled term stays until a caller filters it.
  std::size_t out = 0;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    if (out > 0 && terms[out - 1].first == terms[k].first) {
      terms[out - 1].second += terms[k].second;
    } else {
      terms[out++] = terms[k];
    }
  }
  terms.resize(out);
  return terms;
}

// Contributions of term (a, [l, u]) to the minimum and the maximum. The
// minimum is written as the negation of a sum over negated operands so
// that it rounds downwards when the caller rounds upwards.
double negatedMinContribution(double a, double l, double u) noexcept { return (-a) * (a < 0 ? u : l); }
// The sign of a picks the bound: for a = -2 on [1, 3] the maximum is -2 * 1 = -2, and the negated
// minimum is 2 * 3 = 6, that is a minimum of -6.
double maxContribution(double a, double l, double u) noexcept { return a * (a < 0 ? l : u); }

}  // namespace

double SparseLinearFunction::evaluate(const std::vector<double>& point) const noexcept {
  CompensatedPair value{constant, 0.0};
  for (std::size_t i = 0; i < indices.size(); ++i) addCompensated(value, coefficients[i] * point[indices[i]]);
  return finiteOrLinearInfinity(value.sum);
}

double SparseLinearFunction::dot(const std::vector<double>& v) const noexcept {
  if (indices.empty()) return 0.0;
  CompensatedPair value{coefficients[0] * v[indices[0]], 0.0};
  for (std::size_t i = 1; i < indices.size(); ++i) addCompensated(value, coefficients[i] * v[indices[i]]);
  return finiteOrLinearInfinity(value.sum);
}

SparseLinearFunction::Activity SparseLinearFunction::computeActivityBounds(
    const FactoredDomain& bounds) const noexcept {
  // Accumulated negated so that upward rounding pushes the true minimum down. For 1 + 2x with x in
  // [0, 3] this stays -1 and the maximum reaches 7, giving (1, 7).
  double negatedMinimum = -constant;
  double maximum = constant;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const double l = bounds.lowerBounds[indices[i]];
    const double u = bounds.upperBounds[indices[i]];
    negatedMinimum += negatedMinContribution(coefficients[i], l, u);
    maximum += maxContribution(coefficients[i], l, u);
  }
  return {-negatedMinimum, maximum};
}

SparseLinearFunction::Activity SparseLinearFunction::computeActivityBoundsWithout(const FactoredDomain& bounds,
                                                                                  std::uint64_t variable) const noexcept {
  Activity activity = computeActivityBounds(bounds);
  const auto it = std::lower_bound(indices.begin(), indices.end(), variable);
  if (it == indices.end() || *it != variable) return activity;
  const std::size_t i = static_cast<std::size_t>(it - indices.begin());
  const double l = bounds.lowerBounds[variable];
  const double u = bounds.upperBounds[variable];
  // Takes off the same product that the full activity added, again in negated form for the
  // minimum.
  activity.first = -(-activity.first - negatedMinContribution(coefficients[i], l, u));
  activity.second -= maxContribution(coefficients[i], l, u);
  return activity;
}

// Each bound comes from the slack between the range and the activity. For 2x + y <= 6 with both
// variables in [0, 10], amin is 0 and x gets the upper bound 0 + 6 / 2 = 3. The activity is not
// refreshed between terms; one that is wider than the current box gives weaker bounds, not invalid
// ones.
void SparseLinearFunction::tightenVariableBounds(FactoredDomain& domain, Range range, Activity activity) const {
  const auto [lo, hi] = range;
  const auto [amin, amax] = activity;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint64_t v = indices[i];
    const double a = coefficients[i];
    const double l = domain.lowerBounds[v];
    const double u = domain.upperBounds[v];
    double newLower;
    double newUpper;
    if (a > 0) {
      newLower = -((-u) + (amax - lo) / a);
      newUpper = l + (hi - amin) / a;
    } else if (a < 0) {
      // A negative coefficient swaps the two slacks: for -2x >= -6 with x in [0, 10], amax is 0
      // and the upper bound is 0 + 6 / 2 = 3.
      newLower = -((-u) + (hi - amin) / (-a));
      newUpper = l + (amax - lo) / (-a);
    } else {
      continue;  // a zero coefficient says nothing about its variable
    }
    domain.tighten(v, newLower, newUpper);
  }
}

void SparseLinearFunction::canonicalize(double epsilon) {
  std::vector<std::pair<std::uint64_t, double>> terms = mergedLinearTerms(*this);
  if (std::abs(constant) < epsilon) constant = 0.0;
  // Filtering follows merging, so 0.5 and -0.5 on one variable vanish together while small
  // duplicates may add up to a kept term. The strict test means epsilon 0 drops nothing, not even
  // an exact zero, and a NaN coefficient is kept.
  std::erase_if(terms, [epsilon](const auto& t) { return std::abs(t.second) < epsilon; });
  storeLinearTerms(*this, terms);
}

double SparseLinearFunction::canonicalize(const NegligibleTermRule& rule) {
  std::vector<std::pair<std::uint64_t, double>> terms = mergedLinearTerms(*this);
  if (std::abs(constant) < rule.threshold) constant = 0.0;
  double folded = constant;
  double varying = 0.0;
  // The predicate has side effects, relying on being applied once per term. A constant that
  // becomes tiny through folding is not zeroed again.
  std::erase_if(terms, [&](const auto& t) {
    double smallest = 0.0;
    double range = 0.0;
    if (!rule.leavesOut(t.second, t.first, t.first, false, smallest, range)) return false;
    folded += smallest;
    varying = addRange(varying, range);
    return true;
  });
  constant = folded;
  storeLinearTerms(*this, terms);
  return varying;
}

// Duplicates and zero coefficients survive; only the order changes.
void SparseLinearFunction::sortTerms() { storeLinearTerms(*this, sortedLinearTerms(*this)); }

void SparseLinearFunction::fixVariables(const std::vector<double>& values) {
  CompensatedPair folded{constant, 0.0};
  std::size_t out = 0;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const double value = values[indices[i]];
    // NaN marks a variable that stays free. With constant 1, terms 2 x0 + 3 x1 and values {4,
    // NaN}, the constant becomes 9 and 3 x1 remains.
    if (!std::isnan(value)) {
      addCompensated(folded, coefficients[i] * value);
      continue;
    }
    indices[out] = indices[i];
    coefficients[out] = coefficients[i];
    ++out;
  }
  constant = finiteOrLinearInfinity(folded.sum);
  indices.resize(out);
  coefficients.resize(out);
  nbTerms = out;
}

void SparseLinearFunction::scale(double factor) noexcept {
  constant *= factor;
  for (double& a : coefficients) a *= factor;
}

// Neither order nor duplicates are checked here.
void SparseLinearFunction::addTerm(std::uint64_t variable, double coefficient) {
  indices.push_back(variable);
  coefficients.push_back(coefficient);
  nbTerms = indices.size();
}

void SparseLinearFunction::removeTerm(std::uint64_t variable) {
  const auto it = std::lower_bound(indices.begin(), indices.end(), variable);
  if (it == indices.end() || *it != variable) return;
  // Taken before the erase, which invalidates the iterator.
  const auto position = it - indices.begin();
  indices.erase(it);
  coefficients.erase(coefficients.begin() + position);
  nbTerms = indices.size();
}

double SparseLinearFunction::maxAbsCoefficient() const noexcept {
  double largest = 0.0;
  for (double a : coefficients) {
    // Tested explicitly because std::max(largest, NaN) would return largest and hide the NaN.
    if (std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    largest = std::max(largest, std::abs(a));
  }
  return largest;
}

double SparseLinearFunction::coefficientNorm() const noexcept {
  double squares = 0.0;
  for (double a : coefficients) squares += a * a;
  return std::sqrt(squares);
}

// The constant is not examined, so an integral result here does not make the whole function
// integral. A function without terms passes.
bool SparseLinearFunction::hasIntegralActivity(const FactoredDomain& domain) const {
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // std::round is exact where floor(a + 0.5) is not (odd integers above 2^52).
    if (!domain.integer[indices[i]] || coefficients[i] != std::round(coefficients[i])) return false;
  }
  return true;
}

// With a constant of -1, the row f <= 0 lets at most one of its binary variables be 1. The
// comparisons are exact, so a scaled copy of such a row is not recognized.
bool SparseLinearFunction::isSetPackingRow(const FactoredDomain& domain) const {
  if (constant != -1.0) return false;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const std::uint64_t v = indices[i];
    if (coefficients[i] != 1.0 || !domain.integer[v] || domain.lowerBounds[v] != 0.0 ||
        domain.upperBounds[v] != 1.0) {
      return false;
    }
  }
  return true;
}

std::string SparseLinearFunction::termsToString() const {
  std::ostringstream out;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const double a = coefficients[i];
    // A zero coefficient prints with a minus sign. Magnitudes use the stream's default six
    // significant digits, so close coefficients can look equal.
    out << (a > 0 ? " + " : " - ");
    if (std::abs(a) != 1.0) out << std::abs(a) << ' ';
    out << 'x' << indices[i];
  }
  return out.str();
}

}  // namespace vorlan
