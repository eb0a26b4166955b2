#include "nonlinear/minlp/presolve/substitution/ObjectivePivot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/substitution/PivotRules.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace objective_pivot {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kBoundSlack = 1.5e-8;

int signOf(double v) noexcept { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The one row holding x, by kind, with a pointer to its constant.
struct Row {
  SparseQuadraticFunction function;
  bool equality = false;
  double* constant = nullptr;
};

}  // namespace objective_pivot

void ObjectivePivot::apply(Presolver& presolver, int) {
  using objective_pivot::Row;
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  presolver.refreshIndexes();
  const SparseQuadraticFunction& objective = model.objective;
  if (objective.nbQuadratic != 0 || objective.nbLinear != 1) return;
  const std::uint64_t x = objective.linearVariables[0];
  const double a = objective.linearCoefficients[0];
  const double b = objective.constant;
  if (x >= model.nbVariables || !std::isfinite(a) || !std::isfinite(b)) return;
  const bool integer = domain.integer[x];
  if (integer && !model.impliedInteger[x]) return;
  if (!model.relationOccurrences[x].empty()) return;
  const std::size_t occurrences = model.linearEqOccurrences[x].size() + model.linearIneqOccurrences[x].size() +
                                  model.quadraticEqOccurrences[x].size() + model.quadraticIneqOccurrences[x].size();
  if (occurrences != 1 || !model.linearInQuadraticEqs[x] || !model.linearInQuadraticIneqs[x]) return;

  Row row;
  if (!model.linearEqOccurrences[x].empty()) {
    SparseLinearEq& r = model.linearEqs[model.linearEqOccurrences[x][0].first];
    row = {SparseQuadraticFunction(static_cast<const SparseLinearFunction&>(r)), true, &r.constant};
  } else if (!model.linearIneqOccurrences[x].empty()) {
    SparseLinearIneq& r = model.linearIneqs[model.linearIneqOccurrences[x][0].first];
    row = {SparseQuadraticFunction(static_cast<const SparseLinearFunction&>(r)), false, &r.constant};
  } else if (!model.quadraticEqOccurrences[x].empty()) {
    SparseQuadraticEq& r = model.quadraticEqs[model.quadraticEqOccurrences[x][0].first];
    row.function.assignTerms(r);
    row.equality = true;
    row.constant = &r.constant;
  } else {
    SparseQuadraticIneq& r = model.quadraticIneqs[model.quadraticIneqOccurrences[x][0].first];
    row.function.assignTerms(r);
    row.constant = &r.constant;
  }
  const SparseQuadraticFunction& g = row.function;
  if (std::isnan(g.constant)) return;
  if (integer && !row.equality) return;
  const double A = pivot_rules::linearCoefficientOf(g, x);
  if (!pivot_rules::acceptablePivot(A, pivot_rules::maxLinearMagnitude(g))) return;
  if (!row.equality && objective_pivot::signOf(A) == objective_pivot::signOf(a)) return;

  // The range of x = -rest / A over the box.
  const auto [L, U] = pivot_rules::activityWithout(g, domain, x);
  if (std::isnan(L) || std::isnan(U)) return;
  const double impliedLow = A > 0 ? -(U / A) : -(L / A);
  const double impliedHigh = A > 0 ? -(L / A) : -(U / A);
  if (std::isnan(impliedLow) || std::isnan(impliedHigh)) return;
  // Neither bound of x may cut that range.
  if (relativeDifference(domain.lowerBounds[x], impliedLow) > objective_pivot::kBoundSlack) return;
  if (relativeDifference(impliedHigh, domain.upperBounds[x]) > objective_pivot::kBoundSlack) return;

  // The objective's bounds were read over the box of x, which may cut the
  // range the row implies by up to kBoundSlack; kept as they are, they
  // would hold that cut as a constraint on the rewritten objective, and
  // through it on the row's other variables (an integer there then rounds
  // it up to a whole step). They are widened to the range b + a x takes
  // over that range, each end rounded outward.
  FactoredDomain& bounds = model.domain;
  const double low = a > 0 ? impliedLow : impliedHigh;
  const double high = a > 0 ? impliedHigh : impliedLow;
  bounds.objectiveLowerBound = std::min(bounds.objectiveLowerBound, -(-b - a * low));
  bounds.objectiveUpperBound = std::max(bounds.objectiveUpperBound, b + a * high);
  reductions += 1;
  presolver.statistics.presolve.objvar += 1;
  QuadraticExpression rewritten(g, QuadraticExpression::FunctionTerms::All);
  rewritten.normalize();
  rewritten.removeLinearTerm(x);
  const double factor = -a / A;
  rewritten.scaleAffine(factor);
  rewritten.scaleQuadraticTerms(factor);
  rewritten.constant += b;
  model.objective.assign(rewritten);
  if (x < presolver.determined.size()) presolver.determined[x] = true;
  presolver.postsolve.push(
      std::make_unique<PivotQuadratic>(g, x, domain.lowerBounds[x], domain.upperBounds[x], integer));
  *row.constant = objective_pivot::kNaN;
  reductions += 1;
  presolver.objectivePositionsValid = false;
  presolver.relationIndexValid = false;
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  presolver.quadraticEqualityIndexValid = false;
  presolver.quadraticInequalityIndexValid = false;
}

}  // namespace vorlan
