/*
 * Settles each linear and quadratic row by its activity interval over the current box. The small
 * predicates classify an interval as satisfied, infeasible or undecided, and one lambda in apply
 * turns the verdict into a deletion mark or a cleared consistency flag. Rows are only marked here,
 * through a NaN constant, and stay in their vectors.
 */
#include "nonlinear/minlp/presolve/cleanup/InactiveConstraintsRemover.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace {
namespace inactive_constraints {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Activity within this of 0 counts as satisfied.
constexpr double kSatisfied = 1.5e-8;

// The comparisons are written so that a NaN lower end reads as infeasible.
bool equalityDeleted(double lo, double hi) { return lo >= -kSatisfied && hi <= kSatisfied; }
// With tolerance 1e-6, [2e-6, 5] is infeasible, while [-1, 1] contains 0 and stays undecided.
bool equalityInfeasible(double lo, double hi, double tolerance) { return !(lo <= tolerance) || hi < -tolerance; }
bool inequalityDeleted(double lo, double hi) {
  // The first comparison fails only for a NaN lower end, so a lower end of minus infinity does not
  // block deletion.
  return lo >= -std::numeric_limits<double>::infinity() && hi <= kSatisfied;
}
// A very negative upper end is no conflict for f <= 0, so the upper end is tested for NaN alone.
bool inequalityInfeasible(double lo, double hi, double tolerance) { return !(lo <= tolerance) || std::isnan(hi); }

// The activity of a linear row; a term with coefficient 0 contributes 0
// even on an infinite bound (0 * infinity would make an end NaN, which
// reads as infeasible).
SparseLinearFunction::Activity linearActivity(const SparseLinearFunction& row, const FactoredDomain& domain) {
  const SparseLinearFunction::Activity activity = row.computeActivityBounds(domain);
  // The row is rebuilt without its zero terms only when an end came out NaN.
  if (!std::isnan(activity.first) && !std::isnan(activity.second)) return activity;
  SparseLinearFunction nonzero;
  nonzero.constant = row.constant;
  for (std::size_t i = 0; i < row.indices.size(); ++i) {
    // A NaN coefficient compares unequal to 0 and is therefore kept, not hidden.
    if (row.coefficients[i] != 0.0) nonzero.addTerm(row.indices[i], row.coefficients[i]);
  }
  return nonzero.computeActivityBounds(domain);
}

}  // namespace inactive_constraints
}  // namespace

void InactiveConstraintsRemover::apply(Presolver& presolver, int) {
  using namespace inactive_constraints;
  // Must be in force before any activity is computed, since the ends rely on it to be outward.
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FactoredModel& model = presolver.model;
  FactoredDomain& domain = model.domain;
  if (!presolver.objectivePositionsValid) {
    model.indexObjectiveTerms();
    presolver.objectivePositionsValid = true;
  }
  const double epsilonFeas = model.parameters->epsilonFeas;
  // Marks the row deleted or the model inconsistent by its activity.
  const auto settle = [&](double& constant, double lo, double hi, bool equality, double tolerance) {
    // Deletion is tested first: an equality at [1.2e-8, 1.2e-8] is deleted even if the tolerance
    // is 1e-9.
    if (equality ? equalityDeleted(lo, hi) : inequalityDeleted(lo, hi)) {
      constant = kNaN;
      ++reductions;
    } else if (equality ? equalityInfeasible(lo, hi, tolerance) : inequalityInfeasible(lo, hi, tolerance)) {
      domain.consistent = false;
    }
  };
  for (SparseLinearEq& row : model.linearEqs) {
    // A marked row must not reach settle, where a NaN lower end would read as infeasible.
    if (std::isnan(row.constant)) continue;
    const auto [lo, hi] = linearActivity(row, domain);
    settle(row.constant, lo, hi, true, epsilonFeas);
  }
  for (SparseLinearIneq& row : model.linearIneqs) {
    if (std::isnan(row.constant)) continue;
    const auto [lo, hi] = linearActivity(row, domain);
    settle(row.constant, lo, hi, false, epsilonFeas);
  }
  // The quadratic activity reads the prepared caches.
  model.prepareQuadraticFunctions();
  for (SparseQuadraticEq& row : model.quadraticEqs) {
    if (std::isnan(row.constant)) continue;
    const DoubleInterval activity = row.computeActivityBounds(domain);
    // Both tests share one tolerance here: [1e-8, 1] is kept, [2e-8, 1] is infeasible.
    settle(row.constant, activity.lo, activity.hi, true, kSatisfied);
  }
  for (SparseQuadraticIneq& row : model.quadraticIneqs) {
    if (std::isnan(row.constant)) continue;
    const DoubleInterval activity = row.computeActivityBounds(domain);
    settle(row.constant, activity.lo, activity.hi, false, kSatisfied);
  }
}

void InactiveConstraintsRemover::reportStatistics(MinlpStatistics::Presolve& statistics) {
  statistics.nctr += static_cast<std::int64_t>(reductions);
}

}  // namespace vorlan
