// The clean-up pass run after every reducing presolve action: settles the
// degenerate rows the actions leave behind (rows over fixed variables,
// empty rows, one-term inequalities, quadratic rows whose quadratic part
// has vanished or is a single product), compacts every row and relation
// vector, and brings the model's derived data and indexes up to date.
//
// A row is dropped only when what it states still holds: an equality over
// fixed variables must evaluate to 0 within 3e-8 at the lower bounds and
// stay within ten times the feasibility tolerance of 0 over the box (fixed
// means a relative width of at most 1e-9, not none), an inequality over
// fixed variables must have its largest activity over the box within ten
// times the feasibility tolerance. A degenerate row that fails its test stays in
// place, so that the propagation of a later action reports the
// infeasibility; a one-term inequality becomes a bound through the
// domain's restriction, which clears the consistency flag when the bounds
// cross.
//
// Runs under upward rounding (set here as well, for callers outside the
// driver's scope): a bound -c / b is computed as an outward end.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/relations/BinaryRowIndex.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

static_assert(FactoredModel::kDeletedRelationField == kDeletedIndex);

namespace {
namespace model_clean_up {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Below these a row without terms is trivially empty.
constexpr double kEmptyLinearConstant = 1e-6;
constexpr double kEmptyQuadraticConstant = 1e-9;
// An equality over fixed variables holds when its value is within this.
constexpr double kFixedEqualityTolerance = 3e-8;

bool isFixedVariable(const FactoredDomain& domain, std::uint64_t v) {
  return isFixedInterval(domain.lowerBounds[v], domain.upperBounds[v]);
}

bool isDeletedRow(double constant) { return std::isnan(constant); }

bool isEmptyLinear(const SparseLinearFunction& f) {
  return f.indices.empty() && std::fabs(f.constant) <= kEmptyLinearConstant;
}

bool hasNoTerm(const SparseQuadraticFunction& f) { return f.nbLinear == 0 && f.nbQuadratic == 0; }

bool isEmptyQuadratic(const SparseQuadraticFunction& f) {
  return hasNoTerm(f) && std::fabs(f.constant) <= kEmptyQuadraticConstant;
}

bool allFixed(const FactoredDomain& domain, const SparseLinearFunction& f) {
  for (const std::uint64_t v : f.indices) {
    if (!isFixedVariable(domain, v)) return false;
  }
  return true;
}

bool allFixed(const FactoredDomain& domain, const SparseQuadraticFunction& f) {
  for (std::uint64_t k = 0; k < f.nbLinear; ++k) {
    if (!isFixedVariable(domain, f.linearVariables[k])) return false;
  }
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    if (!isFixedVariable(domain, f.quadFirst[t]) || !isFixedVariable(domain, f.quadSecond[t])) return false;
  }
  return true;
}

bool isNearZero(double r) { return r == 0.0 || std::fabs(r) / std::max(1.0, std::fabs(r)) <= kFixedEqualityTolerance; }

// A fixed variable may keep a width of a relative 1e-9: an equality that
// is 0 at the lower bounds must also stay near 0 over the whole box.
bool withinTolerance(double lo, double hi, double tol) { return lo >= -tol && hi <= tol; }

// The constant and linear terms of a quadratic row as a linear function
// with its terms sorted and merged.
SparseLinearFunction linearPartOf(const SparseQuadraticFunction& f) {
  SparseLinearFunction linear;
  linear.constant = f.constant;
  linear.indices = f.linearVariables;
  linear.coefficients = f.linearCoefficients;
  linear.nbTerms = linear.indices.size();
  linear.canonicalize(0.0);
  return linear;
}

// Removes, order kept, the rows `drop` selects; true when any went.
template <class Row, class Drop>
bool compactRows(std::vector<Row>& rows, Drop&& drop) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (drop(rows[i])) continue;
    if (kept != i) rows[kept] = std::move(rows[i]);
    ++kept;
  }
  if (kept == rows.size()) return false;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
  return true;
}

}  // namespace model_clean_up
}  // namespace

void Presolver::cleanUpModel() {
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  simplifyLinearConstraints();
  simplifyQuadraticConstraints();
  removeDeletedLinearEqualities(model.linearEqs, linearEqualityIndexValid);
  removeDeletedLinearInequalities(model.linearIneqs, linearInequalityIndexValid);
  removeDeletedQuadraticEqualities(model.quadraticEqs, quadraticEqualityIndexValid);
  removeDeletedQuadraticInequalities(model.quadraticIneqs, quadraticInequalityIndexValid);
  if (model.removeDeletedRelations()) {
    changed = true;
    relationIndexValid = false;
  }
  model.binaryRowIndex.reset();
  model.implicationTable.reset();
  model.normalize();
  refreshIndexes();
}

void Presolver::simplifyLinearConstraints() {
  using namespace model_clean_up;
  FactoredDomain& domain = model.domain;
  const double tol = 10.0 * model.parameters->epsilonFeas;
  for (SparseLinearEq& row : model.linearEqs) {
    if (isDeletedRow(row.constant) || isEmptyLinear(row)) continue;
    if (row.indices.empty()) {
      if (std::fabs(row.constant) <= tol) row.constant = kNaN;
    } else if (allFixed(domain, row)) {
      const double r = static_cast<const SparseLinearFunction&>(row).evaluate(domain.lowerBounds);
      const auto [lo, hi] = row.computeActivityBounds(domain);
      if (isNearZero(r) && withinTolerance(lo, hi, tol)) row.constant = kNaN;
    }
  }
  for (SparseLinearIneq& row : model.linearIneqs) {
    if (isDeletedRow(row.constant) || isEmptyLinear(row)) continue;
    if (row.indices.empty()) {
      if (row.constant <= tol) row.constant = kNaN;
    } else if (row.indices.size() == 1) {
      const double b = row.coefficients[0];
      const double c = row.constant;
      const std::uint64_t x = row.indices[0];
      // Both ends outward under the upward rounding.
      if (b < 0.0) {
        domain.restrictBounds(x, -(c / b), kInfinity);
      } else if (b > 0.0) {
        domain.restrictBounds(x, -kInfinity, (-c) / b);
      } else {
        continue;  // a zero or NaN coefficient: left to the propagation
      }
      row.constant = kNaN;
      changed = true;
    } else if (allFixed(domain, row) && row.computeActivityBounds(domain).second <= tol) {
      row.constant = kNaN;
    }
  }
}

void Presolver::simplifyQuadraticConstraints() {
  using namespace model_clean_up;
  FactoredDomain& domain = model.domain;
  const double tol = 10.0 * model.parameters->epsilonFeas;
  // The activity bounds read the prepared caches.
  model.prepareQuadraticFunctions();
  for (std::size_t i = 0; i < model.quadraticIneqs.size(); ++i) {
    SparseQuadraticIneq& row = model.quadraticIneqs[i];
    if (isDeletedRow(row.constant) || isEmptyQuadratic(row)) continue;
    if (row.nbQuadratic == 0 && row.nbLinear > 0) {
      const bool objectiveBound = row.isObjectiveBound;
      model.addLinearIneq(linearPartOf(row));
      model.linearIneqs.back().isObjectiveBound = objectiveBound;
      row.constant = kNaN;
      quadraticInequalityIndexValid = false;
      linearInequalityIndexValid = false;
      changed = true;
    } else if (row.nbQuadratic > 0) {
      if (allFixed(domain, row) && row.computeActivityBounds(domain).hi <= tol) row.constant = kNaN;
    } else if (row.constant <= tol) {
      row.constant = kNaN;
    }
  }
  for (std::size_t i = 0; i < model.quadraticEqs.size(); ++i) {
    SparseQuadraticEq& row = model.quadraticEqs[i];
    if (isDeletedRow(row.constant) || isEmptyQuadratic(row)) continue;
    if (hasNoTerm(row)) {
      if (std::fabs(row.constant) <= tol) row.constant = kNaN;
      continue;
    }
    const bool oneProduct = row.nbQuadratic == 1;
    const std::uint64_t x = oneProduct ? row.quadFirst[0] : 0;
    const std::uint64_t y = oneProduct ? row.quadSecond[0] : 0;
    const double q = oneProduct ? row.quadCoefficients[0] : 0.0;
    const bool oneLinear = row.nbLinear == 1;
    const std::uint64_t w = oneLinear ? row.linearVariables[0] : 0;
    const bool balanced = oneLinear && row.linearCoefficients[0] == -q;
    bool toRelation = true;
    if (oneProduct && row.constant == 0.0 && x == y && balanced && w != x) {
      model.addUnaryRelation(w, x, UnaryKind::Square);
    } else if (oneProduct && row.constant == 0.0 && x != y && balanced && w != x && w != y) {
      model.addBilinearRelation(w, x, y);
    } else if (oneProduct && row.nbLinear == 0 && x != y && q != 0.0 && std::isfinite(q)) {
      model.addProductRelation(x, y, -row.constant / q);
    } else {
      toRelation = false;
    }
    if (toRelation) {
      row.constant = kNaN;
      relationIndexValid = false;
      quadraticEqualityIndexValid = false;
      changed = true;
    } else if (row.nbQuadratic > 0) {
      if (allFixed(domain, row) && isNearZero(row.evaluate(domain.lowerBounds))) {
        const DoubleInterval activity = row.computeActivityBounds(domain);
        if (withinTolerance(activity.lo, activity.hi, tol)) row.constant = kNaN;
      }
    } else {
      SparseLinearFunction linear = linearPartOf(row);
      model.addLinearEq(linear.constant, std::move(linear.coefficients), std::move(linear.indices));
      row.constant = kNaN;
      quadraticEqualityIndexValid = false;
      linearEqualityIndexValid = false;
      changed = true;
    }
  }
}

void Presolver::removeDeletedLinearEqualities(std::vector<SparseLinearEq>& rows, bool& indexValid) {
  if (model_clean_up::compactRows(rows, [](const SparseLinearEq& row) {
        return model_clean_up::isDeletedRow(row.constant) || model_clean_up::isEmptyLinear(row);
      })) {
    changed = true;
    indexValid = false;
  }
}

void Presolver::removeDeletedLinearInequalities(std::vector<SparseLinearIneq>& rows, bool& indexValid) {
  if (model_clean_up::compactRows(rows, [](const SparseLinearIneq& row) {
        return model_clean_up::isDeletedRow(row.constant) || model_clean_up::isEmptyLinear(row);
      })) {
    changed = true;
    indexValid = false;
  }
}

void Presolver::removeDeletedQuadraticEqualities(std::vector<SparseQuadraticEq>& rows, bool& indexValid) {
  if (model_clean_up::compactRows(rows, [](const SparseQuadraticEq& row) {
        return model_clean_up::isDeletedRow(row.constant) || model_clean_up::isEmptyQuadratic(row);
      })) {
    changed = true;
    indexValid = false;
  }
}

void Presolver::removeDeletedQuadraticInequalities(std::vector<SparseQuadraticIneq>& rows, bool& indexValid) {
  if (model_clean_up::compactRows(rows, [](const SparseQuadraticIneq& row) {
        return model_clean_up::isDeletedRow(row.constant) || model_clean_up::isEmptyQuadratic(row);
      })) {
    changed = true;
    indexValid = false;
  }
}

}  // namespace vorlan
