/*
 * Removes variables from the factored model by solving equality rows for them. A prepare step
 * rebuilds the occurrence lists and clears the marks, then a scan over the variables picks pivots,
 * and a final sweep rewrites the objective and the surviving rows with the stored expressions. A
 * pivot row is deleted as soon as it is used, so the sweep must follow once a pivot has been made.
 * Pivoting marks the equalities that share a variable with the pivot row, and marked rows are not
 * pivoted on later, so no stored expression mentions another eliminated variable. The whole run
 * works in upward rounding, on which the bound arguments rely.
 */
#include "nonlinear/minlp/presolve/substitution/Aggregator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/minlp/presolve/DepresolveActions.h"
#include "nonlinear/minlp/presolve/substitution/PivotRules.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace aggregator {

// A NaN constant marks a row as deleted; code that walks the rows here tests for it before using a
// row.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// An equality without terms whose constant lies within these tolerances holds trivially and is
// passed over.
constexpr double kEmptyLinear = 1e-6;
constexpr double kEmptyQuadratic = 1e-9;

// Lower (negated) and upper contribution of c x over [l, u].
double negatedMinContribution(double c, double l, double u) noexcept { return c > 0 ? (-c) * l : (-c) * u; }
// In upward rounding both this and the negated minimum come out no smaller than the exact value,
// so the interval they describe can only widen. For c = -2 on [1, 3] the negated minimum is 6 and
// the maximum is -2.
double maxContribution(double c, double l, double u) noexcept { return c > 0 ? c * u : c * l; }

// Every term an integral coefficient on an integer variable and the
// constant integral: the function is integral at every integer point.
bool isIntegralFunction(const SparseQuadraticFunction& f, const FactoredDomain& domain, std::uint64_t skipped) {
  // The skipped variable is exempt in the linear terms alone; the caller checks its integrality
  // and its coefficient itself.
  if (!pivot_rules::isWholeNumber(f.constant)) return false;
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    const std::uint64_t v = f.linearVariables[t];
    if (v == skipped) continue;
    if (!domain.integer[v] || !pivot_rules::isWholeNumber(f.linearCoefficients[t])) return false;
  }
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    if (!domain.integer[f.quadFirst[t]] || !domain.integer[f.quadSecond[t]]) return false;
    if (!pivot_rules::isWholeNumber(f.quadCoefficients[t])) return false;
  }
  return true;
}

// The quadratic terms with a zero coefficient dropped, order kept.
void dropZeroQuadraticTerms(QuadraticExpression& e) {
  // Products can cancel during a substitution, and a linear row stays linear only if its list of
  // quadratic terms ends up empty, so zero terms must not remain.
  std::erase_if(e.quadraticTerms, [](const QuadraticExpression::QuadraticTerm& q) { return q.coefficient == 0.0; });
}

}  // namespace aggregator

// Sets up the per-run state. The index refresh comes first because the candidate test, the touched
// marks and the final sweep all read the occurrence lists.
void Aggregator::prepare(Presolver& presolver) {
  FactoredModel& model = presolver.model;
  aggregations = 0;
  presolver.refreshIndexes();
  const std::uint64_t n = model.nbVariables;
  touchedLinear.assign(model.linearEqs.size(), false);
  touchedQuadratic.assign(model.quadraticEqs.size(), false);
  linearActivity_.assign(model.linearEqs.size(), RowActivity{});
  // Resizing may leave expressions of an earlier run in place. They are not read, because an
  // expression is used only where the eliminated flag, cleared next, has been set again.
  expressions.resize(n);
  eliminated.assign(n, false);
  inObjective_.assign(n, false);
  inObjectiveQuadratic_.assign(n, false);
  const SparseQuadraticFunction& f = model.objective;
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    if (f.linearVariables[t] < n) inObjective_[f.linearVariables[t]] = true;
  }
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    for (const std::uint64_t v : {f.quadFirst[t], f.quadSecond[t]}) {
      if (v < n) inObjective_[v] = inObjectiveQuadratic_[v] = true;
    }
  }
}

// The objective counts as one occurrence, however many of its terms hold the variable.
std::size_t Aggregator::occurrenceCount(const Presolver& presolver, std::uint64_t j) const {
  const FactoredModel& model = presolver.model;
  return model.linearEqOccurrences[j].size() + model.linearIneqOccurrences[j].size() +
         model.quadraticEqOccurrences[j].size() + model.quadraticIneqOccurrences[j].size() +
         (inObjective_[j] ? 1 : 0);
}

// A candidate must appear linearly everywhere, outside all relations, and in at least one equality
// that can define it. The limit of two occurrences leaves at most one place besides the pivot row
// to receive the expression, which bounds the fill-in.
bool Aggregator::isCandidate(const Presolver& presolver, std::uint64_t j) const {
  const FactoredModel& model = presolver.model;
  if (!model.relationOccurrences[j].empty() || inObjectiveQuadratic_[j]) return false;
  if (!model.linearInQuadraticEqs[j] || !model.linearInQuadraticIneqs[j]) return false;
  if (model.linearEqOccurrences[j].empty() && model.quadraticEqOccurrences[j].empty()) return false;
  return occurrenceCount(presolver, j) <= 2;
}

// Tells whether the equality a x + rest = 0 alone keeps x within [lb, ub], so that the bounds can
// be dropped with x. With a = 2 and rest in [-6, 4], x lies in [-2, 3]: bounds [-2, 5] pass, while
// [-1, 5] fail because -2 would become reachable. Outward rounding makes a borderline case fail
// rather than pass.
bool Aggregator::impliedFree(double lb, double ub, double a, double restMin, double restMax) {
  // x_j = -rest / a; the ends are rounded outward (lower ends as negated
  // upward-rounded values).
  double impliedLow;
  double impliedHigh;
  if (a > 0) {
    impliedLow = -(restMax / a);
    impliedHigh = (-restMin) / a;
  } else {
    impliedLow = -((-restMin) / (-a));
    impliedHigh = restMax / (-a);
  }
  // Written so that a NaN end fails.
  return lb <= impliedLow && ub >= impliedHigh;
}

// Bars the equalities containing v from later pivots. A variable used in a stored expression
// therefore cannot be eliminated afterwards, and one eliminated earlier has already barred every
// equality it is in. This is what lets a single substitution pass suffice.
void Aggregator::touchEqualities(const Presolver& presolver, std::uint64_t v) {
  const FactoredModel& model = presolver.model;
  if (v >= model.nbVariables) return;
  for (const auto& [row, position] : model.linearEqOccurrences[v]) {
    if (row < touchedLinear.size()) touchedLinear[row] = true;
  }
  for (const auto& [row, position] : model.quadraticEqOccurrences[v]) {
    if (row < touchedQuadratic.size()) touchedQuadratic[row] = true;
  }
}

// Solves the pivot row for x_j and stores the result: 2x + 3y - 4 = 0 is scaled by -0.5 and gives
// x = -1.5y + 2. The other rows keep their x_j terms until the final sweep.
void Aggregator::eliminate(Presolver& presolver, std::uint64_t j, double a, const SparseQuadraticFunction& function,
                           double& constant) {
  FactoredModel& model = presolver.model;
  QuadraticExpression& e = expressions[j];
  e = QuadraticExpression(function, QuadraticExpression::FunctionTerms::All);
  e.normalize();
  e.removeLinearTerm(j);
  const double factor = -1.0 / a;
  if (factor != 1.0) {
    e.scaleAffine(factor);
    e.scaleQuadraticTerms(factor);
  }
  // The function still contains j, so the pivot row and j's other equalities are marked as well.
  for (std::uint64_t t = 0; t < function.nbLinear; ++t) touchEqualities(presolver, function.linearVariables[t]);
  for (std::uint64_t t = 0; t < function.nbQuadratic; ++t) {
    touchEqualities(presolver, function.quadFirst[t]);
    touchEqualities(presolver, function.quadSecond[t]);
  }
  eliminated[j] = true;
  if (j < presolver.determined.size()) presolver.determined[j] = true;
  // The record receives the pivot function with j's term included, together with j's bounds and
  // integrality.
  presolver.postsolve.push(std::make_unique<PivotQuadratic>(function, j, model.domain.lowerBounds[j],
                                                            model.domain.upperBounds[j], model.domain.integer[j]));
  // This reference is the pivot row's own constant, so the assignment deletes the row. The
  // function is a separate object built by the caller beforehand.
  constant = aggregator::kNaN;
  reductions += 1;
  aggregations += 1;
}

namespace aggregator {

// Doubles hold every integer below this exactly.
constexpr double kExactIntegers = 0x1p53;

// A column's largest magnitude; 0 where it has no finite bound (its term is
// then judged by the row's stored data alone).
double reachOf(const FactoredDomain& domain, std::uint64_t v) {
  // One infinite side is enough to give 0, as is a finite bound of 2^53 or more. Bounds [-5, 3]
  // give 5.
  const double r = std::max(std::fabs(domain.lowerBounds[v]), std::fabs(domain.upperBounds[v]));
  return r < kExactIntegers ? r : 0.0;
}

// The stored constant's magnitude and the largest magnitude the bounded
// terms of `f` other than `skipped` reach.
double magnitudeOf(const SparseQuadraticFunction& f, const FactoredDomain& domain, std::uint64_t skipped) {
  // Adds absolute values, so cancellation between terms is not credited: 10 - 4x with x in [-5, 3]
  // gives 10 + 4 * 5 = 30.
  double m = std::fabs(f.constant);
  for (std::uint64_t t = 0; t < f.nbLinear; ++t) {
    if (f.linearVariables[t] == skipped) continue;
    m += std::fabs(f.linearCoefficients[t]) * reachOf(domain, f.linearVariables[t]);
  }
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    m += std::fabs(f.quadCoefficients[t]) * reachOf(domain, f.quadFirst[t]) * reachOf(domain, f.quadSecond[t]);
  }
  return m;
}

double magnitudeOf(const SparseLinearFunction& f, const FactoredDomain& domain, std::uint64_t skipped) {
  double m = std::fabs(f.constant);
  for (std::uint64_t t = 0; t < f.nbTerms; ++t) {
    if (f.indices[t] == skipped) continue;
    m += std::fabs(f.coefficients[t]) * reachOf(domain, f.indices[t]);
  }
  return m;
}

}  // namespace aggregator

// Used for integer pivots, where the rewritten rows must keep exact integer data. Substituting
// adds c times the expression to a row, so the combined magnitude has to stay below 2^53, beyond
// which doubles skip integers.
bool Aggregator::keepsRowsExact(const Presolver& presolver, std::uint64_t j, double a,
                                const SparseQuadraticFunction& pivot) const {
  const FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  const double expression = aggregator::magnitudeOf(pivot, domain, j) / std::fabs(a);
  const auto holds = [&](const auto& row, double c) {
    if (std::isnan(row.constant)) return true;
    // With c = 3, an expression magnitude of 100 and a remaining term 5y for y in [0, 10], the row
    // reaches 300 + 50 = 350. The pivot row is tested too, since it is among j's occurrences and
    // not yet deleted.
    const double m = std::fabs(c) * expression + aggregator::magnitudeOf(row, domain, j);
    return m < aggregator::kExactIntegers;
  };
  for (const auto& [r, position] : model.linearEqOccurrences[j]) {
    const SparseLinearEq& row = model.linearEqs[r];
    if (position < row.nbTerms && !holds(row, row.coefficients[position])) return false;
  }
  for (const auto& [r, position] : model.linearIneqOccurrences[j]) {
    const SparseLinearIneq& row = model.linearIneqs[r];
    if (position < row.nbTerms && !holds(row, row.coefficients[position])) return false;
  }
  for (const auto& [r, position] : model.quadraticEqOccurrences[j]) {
    const SparseQuadraticEq& row = model.quadraticEqs[r];
    if (!holds(row, pivot_rules::linearCoefficientOf(row, j))) return false;
  }
  for (const auto& [r, position] : model.quadraticIneqOccurrences[j]) {
    const SparseQuadraticIneq& row = model.quadraticIneqs[r];
    if (!holds(row, pivot_rules::linearCoefficientOf(row, j))) return false;
  }
  return true;
}

// Tries to eliminate j through one linear equality. Nothing in the model changes until every test
// has passed, so a refusal leaves the row available for another variable.
bool Aggregator::pivotLinearEquality(Presolver& presolver, std::uint64_t j, std::uint64_t index,
                                     std::uint64_t position) {
  FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  SparseLinearEq& row = model.linearEqs[index];
  if (std::isnan(row.constant)) return false;
  if (row.nbTerms == 0 && std::fabs(row.constant) <= aggregator::kEmptyLinear) return false;
  if (position >= row.nbTerms || row.indices[position] != j) return false;
  const double a = row.coefficients[position];
  if (!pivot_rules::acceptablePivot(a, row.maxAbsCoefficient())) return false;
  RowActivity& activity = linearActivity_[index];
  // The row's activity is computed once and shared by its variables. It stays valid for the whole
  // scan because bounds are not changed and the rows' terms are rewritten only after the scan.
  if (!activity.computed) {
    // Both sums start from the row constant, the minimum in negated form, so that rounding up
    // moves either end outward.
    activity = RowActivity{true, -row.constant, row.constant, 0, 0};
    for (std::uint64_t t = 0; t < row.nbTerms; ++t) {
      const double c = row.coefficients[t];
      // A zero coefficient times an infinite bound would be NaN and spoil the sums.
      if (c == 0.0) continue;
      const double l = domain.lowerBounds[row.indices[t]];
      const double u = domain.upperBounds[row.indices[t]];
      const double low = aggregator::negatedMinContribution(c, l, u);
      const double high = aggregator::maxContribution(c, l, u);
      // Infinite contributions are counted rather than added, so that one variable's share can be
      // taken out again; inf - inf would be NaN.
      if (std::isinf(low)) {
        ++activity.infiniteMinimum;
      } else {
        activity.negatedMinimum += low;
      }
      if (std::isinf(high)) {
        ++activity.infiniteMaximum;
      } else {
        activity.maximum += high;
      }
    }
  }
  // The activity without j's term.
  const double l = domain.lowerBounds[j];
  const double u = domain.upperBounds[j];
  const double low = aggregator::negatedMinContribution(a, l, u);
  const double high = aggregator::maxContribution(a, l, u);
  // Example: 2x - y + 1 = 0 with x in [0, 3] and y >= 0. For y the single infinite minimum is its
  // own, so the rest lies in [1, 7], and y is implied to lie in [1, 7], inside its bounds.
  const std::uint64_t infiniteMinimum = activity.infiniteMinimum - (std::isinf(low) ? 1 : 0);
  const std::uint64_t infiniteMaximum = activity.infiniteMaximum - (std::isinf(high) ? 1 : 0);
  // The same rounded contribution that was added is subtracted, and the difference rounds up, so
  // the result is never tighter than the sum of the other terms.
  const double restMin =
      infiniteMinimum > 0 ? -aggregator::kInf : -(activity.negatedMinimum - (std::isinf(low) ? 0.0 : low));
  const double restMax = infiniteMaximum > 0 ? aggregator::kInf : activity.maximum - (std::isinf(high) ? 0.0 : high);
  if (!impliedFree(l, u, a, restMin, restMax)) return false;
  const SparseQuadraticFunction function(static_cast<const SparseLinearFunction&>(row));
  if (domain.integer[j]) {
    // An integer x_j may go only if the expression is integral by itself. x + 2y - 3 = 0 gives x =
    // 3 - 2y, integral for every integer y, while 2x + y - 3 = 0 would lose the condition that y
    // is odd.
    if (std::fabs(a) != 1.0 || !aggregator::isIntegralFunction(function, domain, j)) return false;
    if (!keepsRowsExact(presolver, j, a, function)) return false;
  }
  eliminate(presolver, j, a, function, row.constant);
  return true;
}

// Same tests as for a linear row, but the activity of the remaining terms is computed anew for
// each variable instead of being cached.
bool Aggregator::pivotQuadraticEquality(Presolver& presolver, std::uint64_t j, std::uint64_t index) {
  FactoredModel& model = presolver.model;
  const FactoredDomain& domain = model.domain;
  SparseQuadraticEq& row = model.quadraticEqs[index];
  if (std::isnan(row.constant)) return false;
  if (row.nbLinear == 0 && row.nbQuadratic == 0 && std::fabs(row.constant) <= aggregator::kEmptyQuadratic) {
    return false;
  }
  const double a = pivot_rules::linearCoefficientOf(row, j);
  if (!pivot_rules::acceptablePivot(a, std::max(pivot_rules::maxLinearMagnitude(row), 0.0))) return false;
  const auto [restMin, restMax] = pivot_rules::activityWithout(row, domain, j);
  if (!impliedFree(domain.lowerBounds[j], domain.upperBounds[j], a, restMin, restMax)) return false;
  SparseQuadraticFunction function;
  function.assignTerms(row);
  if (domain.integer[j]) {
    if (std::fabs(a) != 1.0 || !aggregator::isIntegralFunction(function, domain, j)) return false;
    if (!keepsRowsExact(presolver, j, a, function)) return false;
  }
  eliminate(presolver, j, a, function, row.constant);
  return true;
}

// Replaces eliminated variables in the linear terms and returns false, with e unchanged, when
// there are none. Quadratic terms are not searched, since candidates appear linearly. With x =
// -1.5y + 2, 3x + y becomes -3.5y + 6.
bool Aggregator::substitute(QuadraticExpression& e) const {
  bool replaced = false;
  // The count is fixed before anything is added: terms coming from an expression hold no
  // eliminated variable and need no second look.
  const std::size_t count = e.linearTerms.size();
  for (std::size_t t = 0; t < count; ++t) {
    const std::uint64_t k = e.linearTerms[t].variable;
    if (k >= eliminated.size() || !eliminated[k]) continue;
    const double c = e.linearTerms[t].coefficient;
    // The term is zeroed in place, not erased, so the positions still to be visited do not shift;
    // zero terms are removed after the loop.
    e.linearTerms[t].coefficient = 0.0;
    e.addScaled(c, expressions[k]);
    replaced = true;
  }
  if (!replaced) return false;
  e.normalize();
  e.removeZeroLinearTerms();
  aggregator::dropZeroQuadraticTerms(e);
  return true;
}

// Marks the affected rows first and then rewrites each once, even if several eliminated variables
// meet in it.
void Aggregator::substituteAll(Presolver& presolver) {
  FactoredModel& model = presolver.model;
  std::vector<bool> linearEqMarks(model.linearEqs.size(), false);
  std::vector<bool> linearIneqMarks(model.linearIneqs.size(), false);
  std::vector<bool> quadraticEqMarks(model.quadraticEqs.size(), false);
  std::vector<bool> quadraticIneqMarks(model.quadraticIneqs.size(), false);
  bool objectiveHit = false;
  const auto mark = [](std::vector<bool>& marks, const auto& occurrences) {
    for (const auto& [row, position] : occurrences) {
      if (row < marks.size()) marks[row] = true;
    }
  };
  for (std::uint64_t j = 0; j < eliminated.size(); ++j) {
    if (!eliminated[j]) continue;
    mark(linearEqMarks, model.linearEqOccurrences[j]);
    mark(linearIneqMarks, model.linearIneqOccurrences[j]);
    mark(quadraticEqMarks, model.quadraticEqOccurrences[j]);
    mark(quadraticIneqMarks, model.quadraticIneqOccurrences[j]);
    objectiveHit = objectiveHit || inObjective_[j];
  }
  QuadraticExpression e;
  if (objectiveHit) {
    e = QuadraticExpression(model.objective, QuadraticExpression::FunctionTerms::All);
    if (substitute(e)) model.objective.assign(e);
  }
  // A linear row that stays linear takes the substituted terms; one that
  // becomes quadratic is deleted and added again as a quadratic row (which
  // the loops over the quadratic marks do not reach).
  const auto substituteLinear = [&](auto& rows, const std::vector<bool>& marks, const auto& addQuadratic) {
    const std::size_t count = rows.size();
    for (std::size_t r = 0; r < count; ++r) {
      if (!marks[r]) continue;
      auto& row = rows[r];
      // Pivot rows are marked like the others, as they contain the eliminated variable; their NaN
      // constant keeps them from being rewritten and so revived.
      if (std::isnan(row.constant) || (row.nbTerms == 0 && std::fabs(row.constant) <= aggregator::kEmptyLinear)) continue;
      e = QuadraticExpression(static_cast<const SparseLinearFunction&>(row));
      if (!substitute(e)) continue;
      if (e.quadraticTerms.empty()) {
        // If all terms cancel, the row stays with zero terms and its constant, so a contradiction
        // such as 5 = 0 is not lost.
        row.constant = e.constant;
        row.nbTerms = e.linearTerms.size();
        row.indices.resize(row.nbTerms);
        row.coefficients.resize(row.nbTerms);
        for (std::size_t t = 0; t < e.linearTerms.size(); ++t) {
          row.indices[t] = e.linearTerms[t].variable;
          row.coefficients[t] = e.linearTerms[t].coefficient;
        }
      } else {
        rows[r].constant = aggregator::kNaN;
        addQuadratic(e);
        reductions += 1;
      }
    }
  };
  substituteLinear(model.linearEqs, linearEqMarks, [&model](const QuadraticExpression& q) { model.addQuadraticEq(q); });
  substituteLinear(model.linearIneqs, linearIneqMarks,
                   [&model](const QuadraticExpression& q) { model.addQuadraticIneq(q, false); });
  // Runs over the marks, not the rows, because the linear step may have appended quadratic rows
  // that are already substituted.
  for (std::size_t r = 0; r < quadraticEqMarks.size(); ++r) {
    if (!quadraticEqMarks[r]) continue;
    SparseQuadraticEq& row = model.quadraticEqs[r];
    if (std::isnan(row.constant) ||
        (row.nbLinear == 0 && row.nbQuadratic == 0 && std::fabs(row.constant) <= aggregator::kEmptyQuadratic)) {
      continue;
    }
    e = QuadraticExpression(row, QuadraticExpression::FunctionTerms::All);
    if (substitute(e)) row.assign(e);
  }
  for (std::size_t r = 0; r < quadraticIneqMarks.size(); ++r) {
    if (!quadraticIneqMarks[r]) continue;
    SparseQuadraticIneq& row = model.quadraticIneqs[r];
    if (std::isnan(row.constant)) continue;
    e = QuadraticExpression(row, QuadraticExpression::FunctionTerms::All);
    if (substitute(e)) row.assign(e);
  }
}

void Aggregator::apply(Presolver& presolver, int) {
  // Must be in force before any activity is summed: the negated minima give valid outer bounds
  // only in upward rounding.
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  prepare(presolver);
  FactoredModel& model = presolver.model;
  for (std::uint64_t j = 0; j < model.nbVariables; ++j) {
    // The stop test runs once per 1024 variables, first at j = 1023. It leaves the scan but not
    // the method: pivots already made have deleted their rows, so their substitution must still be
    // carried out.
    if ((j & 1023) == 1023 && model.checkStop()) break;
    expressions[j].clear();
    if (!isCandidate(presolver, j)) continue;
    bool done = false;
    for (const auto& [row, position] : model.linearEqOccurrences[j]) {
      // A touched row ends the search among the linear equalities; the quadratic ones are still
      // tried.
      if (touchedLinear[row]) break;
      if (pivotLinearEquality(presolver, j, row, position)) {
        done = true;
        break;
      }
    }
    if (done) continue;
    for (const auto& [row, position] : model.quadraticEqOccurrences[j]) {
      if (touchedQuadratic[row]) break;
      if (pivotQuadraticEquality(presolver, j, row)) break;
    }
  }
  if (reductions == 0) return;
  // The substitution reads the occurrence lists of the run's start.
  substituteAll(presolver);
  // Rows were changed, deleted or turned quadratic, so the stored positions no longer match and
  // the indexes must be rebuilt before their next use.
  presolver.objectivePositionsValid = false;
  presolver.relationIndexValid = false;
  presolver.linearEqualityIndexValid = false;
  presolver.linearInequalityIndexValid = false;
  presolver.quadraticEqualityIndexValid = false;
  presolver.quadraticInequalityIndexValid = false;
}

void Aggregator::reportStatistics(MinlpStatistics::Presolve& statistics) {
  // Reports eliminated variables only, whereas the reductions also count linear rows that became
  // quadratic.
  statistics.nagg += static_cast<std::int64_t>(aggregations);
}

}  // namespace vorlan
