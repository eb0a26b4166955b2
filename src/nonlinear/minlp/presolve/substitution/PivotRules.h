// The pivot rules shared by the presolve actions that eliminate a variable
// by dividing a row by one of its coefficients.
//
// A pivot must be large in absolute terms and large against the row it is
// taken from: dividing by a coefficient near zero, or by one that is tiny
// beside its neighbours, multiplies the rounding noise of every other term
// and of the constant into the substituted expression. An integer variable
// may only be replaced by an expression that is integral at every integer
// point: integral coefficients on integer variables and an integral
// constant.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

namespace vorlan {
class FactoredDomain;
class SparseLinearFunction;
class SparseQuadraticFunction;
}  // namespace vorlan

namespace vorlan::pivot_rules {

// No pivot below this magnitude, whatever the row.
inline constexpr double kMinimumPivot = 1e-9;
// The default share of the row's largest coefficient a pivot must reach.
inline constexpr double kRelativePivot = 1e-3;

// |pivot| reaches kMinimumPivot and `relative` times rowMax (the largest
// coefficient magnitude of the row, the pivot's included). NaN fails.
inline bool acceptablePivot(double pivot, double rowMax, double relative = kRelativePivot) noexcept {
  const double size = std::fabs(pivot);
  return size >= kMinimumPivot && size >= relative * rowMax;
}

// A finite whole number.
inline bool isWholeNumber(double v) noexcept { return std::isfinite(v) && v == std::floor(v + 0.5); }

// The interval of a row's function, constant included, without the term of
// `skipped`, over the domain's box: summed term by term (never by taking
// the term off the whole row's interval, which gives NaN when the skipped
// variable is unbounded). The ends are rounded outward when the caller
// rounds upward. For a quadratic function `skipped` must occur in linear
// terms only; its prepared caches need not be current.
std::pair<double, double> activityWithout(const SparseLinearFunction& f, const FactoredDomain& domain,
                                          std::uint64_t skipped);
std::pair<double, double> activityWithout(const SparseQuadraticFunction& f, const FactoredDomain& domain,
                                          std::uint64_t skipped);

// The linear coefficient of v in f (summed over its terms), 0 without one.
double linearCoefficientOf(const SparseQuadraticFunction& f, std::uint64_t v) noexcept;
// The largest magnitude of f's linear coefficients.
double maxLinearMagnitude(const SparseQuadraticFunction& f) noexcept;

}  // namespace vorlan::pivot_rules
