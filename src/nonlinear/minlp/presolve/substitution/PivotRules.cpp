/*
 * Measures what a pivot action needs to know about a row: the range its other terms can take, and
 * the size of its linear coefficients. Both overloads of activityWithout leave the row itself
 * untouched; the linear one sums directly, the quadratic one works on a reduced copy. No rounding
 * mode is set here, so the caller's mode governs every sum.
 */
#include "nonlinear/minlp/presolve/substitution/PivotRules.h"

#include <algorithm>
#include <vector>

#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"

namespace vorlan::pivot_rules {

std::pair<double, double> activityWithout(const SparseLinearFunction& f, const FactoredDomain& domain,
                                          std::uint64_t skipped) {
  // The minimum is kept negated so that both ends round outward.
  double negatedMinimum = -f.constant;
  double maximum = f.constant;
  for (std::size_t i = 0; i < f.indices.size(); ++i) {
    const std::uint64_t v = f.indices[i];
    const double c = f.coefficients[i];
    // A zero coefficient must be passed over: times an infinite bound it would give NaN and spoil
    // both ends.
    if (v == skipped || c == 0.0) continue;
    const double l = domain.lowerBounds[v];
    const double u = domain.upperBounds[v];
    negatedMinimum += c > 0 ? (-c) * l : (-c) * u;
    maximum += c > 0 ? c * u : c * l;
  }
  return {-negatedMinimum, maximum};
}

std::pair<double, double> activityWithout(const SparseQuadraticFunction& f, const FactoredDomain& domain,
                                          std::uint64_t skipped) {
  SparseQuadraticFunction rest;
  rest.assignTerms(f);
  std::uint64_t kept = 0;
  // Compacts the copy in place and drops every term of the skipped variable, repeated ones
  // included; writing at kept never overtakes reading at t.
  for (std::uint64_t t = 0; t < rest.nbLinear; ++t) {
    if (rest.linearVariables[t] == skipped) continue;
    rest.linearVariables[kept] = rest.linearVariables[t];
    rest.linearCoefficients[kept] = rest.linearCoefficients[t];
    ++kept;
  }
  rest.nbLinear = kept;
  rest.linearVariables.resize(kept);
  rest.linearCoefficients.resize(kept);
  // The position map is indexed by variable number, so it must reach the largest one left,
  // quadratic factors included. A row left without terms still gets one entry.
  std::uint64_t largest = 0;
  for (std::uint64_t t = 0; t < rest.nbLinear; ++t) largest = std::max(largest, rest.linearVariables[t]);
  for (std::uint64_t t = 0; t < rest.nbQuadratic; ++t) {
    largest = std::max({largest, rest.quadFirst[t], rest.quadSecond[t]});
  }
  std::vector<std::uint64_t> sortSpace(rest.nbQuadratic);
  std::vector<std::uint64_t> positionMap(largest + 1, SparseQuadraticFunction::kNoPosition);
  // The caches must be built after the compaction, since the activity bounds are computed from the
  // reduced terms.
  rest.prepare(sortSpace, positionMap);
  const DoubleInterval activity = rest.computeGroupedActivityBounds(domain);
  return {activity.lo, activity.hi};
}

double linearCoefficientOf(const SparseQuadraticFunction& f, std::uint64_t v) noexcept {
  double a = 0.0;
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    if (f.linearVariables[t] == v) a += f.linearCoefficients[t];
  }
  return a;
}

double maxLinearMagnitude(const SparseQuadraticFunction& f) noexcept {
  double largest = 0.0;
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) largest = std::max(largest, std::fabs(f.linearCoefficients[t]));
  return largest;
}

}  // namespace vorlan::pivot_rules
