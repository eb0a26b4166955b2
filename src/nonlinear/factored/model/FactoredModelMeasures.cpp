// Size measures of the factored model that the solver-side views over it
// and the primal heuristics read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/relations/BilinearRelation.h"
#include "nonlinear/factored/relations/ComparisonRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/OddPowerRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/relations/ProductRelation.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/TrigoRelation.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/relaxations/EigenSolver.h"

namespace vorlan {

namespace factored_model_measures {

template <class Occurrence>
std::uint64_t listSize(const std::vector<std::vector<Occurrence>>& lists, std::uint64_t v) {
  return v < lists.size() ? lists[v].size() : 0;
}

constexpr double kConvexityTolerance = -1.5e-8;

// Distinct variables of the quadratic terms, ascending.
std::vector<std::uint64_t> quadraticVariables(const SparseQuadraticFunction& f) {
  std::vector<std::uint64_t> variables;
  variables.reserve(2 * f.nbQuadratic);
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    variables.push_back(f.quadFirst[t]);
    variables.push_back(f.quadSecond[t]);
  }
  std::sort(variables.begin(), variables.end());
  variables.erase(std::unique(variables.begin(), variables.end()), variables.end());
  return variables;
}

std::uint64_t countQuadraticVariables(const SparseQuadraticFunction& f) { return quadraticVariables(f).size(); }

// The only quadratic term is a square.
bool isSingleSquare(const SparseQuadraticFunction& f) {
  return f.nbQuadratic == 1 && f.quadFirst[0] == f.quadSecond[0];
}

// A quadratic part that a nonlinear relaxation captures better than a
// linear one: a single square with a positive coefficient, or several terms
// that are convex together or dense (two terms or more per quadratic
// variable).
bool isQuadraticStructure(const SparseQuadraticFunction& f) {
  if (f.nbQuadratic == 1) return isSingleSquare(f) && f.quadCoefficients[0] > 0.0;
  if (f.nbQuadratic < 2) return false;
  if (f.eigenvaluesKnown && f.minEigenvalue >= kConvexityTolerance) return true;
  return f.nbQuadratic >= 2 * countQuadraticVariables(f);
}

// Largest number of quadratic variables for which the objective's
// curvature on the equality subspace is computed densely.
constexpr std::uint64_t kDenseSubspaceLimit = 400;

// The objective's quadratic form restricted to the directions that keep
// every linear equality whose variables are all quadratic variables of the
// objective: positive semidefinite there means the objective is convex on
// the set those rows define, which is what a relaxation over the feasible
// set sees (a variable defined as an affine image of others, as presolve
// introduces for shifted factors, makes the form indefinite in the full
// space only). Computed as the smallest eigenvalue of P Q P, with P the
// orthogonal projector on the null space of the rows; false beyond
// kDenseSubspaceLimit variables, on non-finite data and without such rows
// (the stored full-space curvature decides then).
bool convexOnEqualitySubspace(const SparseQuadraticFunction& f, const std::vector<SparseLinearEq>& equalities) {
  const std::vector<std::uint64_t> variables = quadraticVariables(f);
  const std::uint64_t n = variables.size();
  if (n == 0 || n > kDenseSubspaceLimit) return false;
  const auto local = [&variables](std::uint64_t v) {
    const auto it = std::lower_bound(variables.begin(), variables.end(), v);
    return it != variables.end() && *it == v ? static_cast<std::uint64_t>(it - variables.begin()) : variables.size();
  };
  // The symmetric matrix C with x^T C x equal to the form.
  std::vector<double> c(n * n, 0.0);
  double scale = 0.0;
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    const std::uint64_t i = local(f.quadFirst[t]);
    const std::uint64_t j = local(f.quadSecond[t]);
    const double a = f.quadCoefficients[t];
    if (!std::isfinite(a)) return false;
    scale = std::max(scale, std::fabs(a));
    if (i == j) {
      c[i * n + i] += a;
    } else {
      c[i * n + j] += 0.5 * a;
      c[j * n + i] += 0.5 * a;
    }
  }
  // An orthonormal basis of the rows (modified Gram-Schmidt; a row
  // dependent on the earlier ones is dropped).
  std::vector<std::vector<double>> basis;
  for (const SparseLinearEq& row : equalities) {
    if (row.nbTerms == 0) continue;
    std::vector<double> u(n, 0.0);
    bool inside = true;
    for (std::uint64_t t = 0; t < row.nbTerms && inside; ++t) {
      const std::uint64_t i = local(row.indices[t]);
      inside = i < n && std::isfinite(row.coefficients[t]);
      if (inside) u[i] += row.coefficients[t];
    }
    if (!inside) continue;
    double norm0 = 0.0;
    for (const double x : u) norm0 += x * x;
    norm0 = std::sqrt(norm0);
    if (norm0 == 0.0) continue;
    for (const std::vector<double>& b : basis) {
      double dot = 0.0;
      for (std::uint64_t k = 0; k < n; ++k) dot += b[k] * u[k];
      for (std::uint64_t k = 0; k < n; ++k) u[k] -= dot * b[k];
    }
    double norm = 0.0;
    for (const double x : u) norm += x * x;
    norm = std::sqrt(norm);
    if (norm <= 1e-9 * norm0) continue;
    for (double& x : u) x /= norm;
    basis.push_back(std::move(u));
  }
  if (basis.empty()) return false;  // the stored full-space curvature decides
  // P = I - sum b b^T, then M = P C P (column-major, symmetric).
  std::vector<double> p(n * n, 0.0);
  for (std::uint64_t i = 0; i < n; ++i) p[i * n + i] = 1.0;
  for (const std::vector<double>& b : basis) {
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t j = 0; j < n; ++j) p[i * n + j] -= b[i] * b[j];
    }
  }
  std::vector<double> cp(n * n, 0.0);
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t k = 0; k < n; ++k) {
      const double a = c[i * n + k];
      if (a == 0.0) continue;
      for (std::uint64_t j = 0; j < n; ++j) cp[i * n + j] += a * p[k * n + j];
    }
  }
  std::vector<double> m(n * n, 0.0);
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t k = 0; k < n; ++k) {
      const double a = p[i * n + k];
      if (a == 0.0) continue;
      for (std::uint64_t j = 0; j < n; ++j) m[i * n + j] += a * cp[k * n + j];
    }
  }
  const double smallest = EigenSolver::smallestEigenvalueDense(m, n);
  // The projection rounds at the scale of the coefficients.
  const double tolerance = std::min(kConvexityTolerance, -1e-10 * std::max(1.0, scale) * static_cast<double>(n));
  return !std::isnan(smallest) && smallest >= tolerance;
}

}  // namespace factored_model_measures

std::uint64_t FactoredModel::countConstraintsByKind(std::uint64_t& accumulator) const {
  visitRelationKinds([&accumulator](const auto& relations) { accumulator += relations.size(); });
  return bilinearRelations.size();
}

void FactoredModel::countEqualityRows(std::uint64_t& accumulator) const {
  accumulator += linearEqs.size();
  countConstraintsByKind(accumulator);
  accumulator += quadraticEqs.size();
}

void FactoredModel::countConstraintTerms(std::uint64_t& accumulator) const {
  visitConstraintKinds([&accumulator](const auto& rows) {
    for (const auto& row : rows) accumulator += row.nbVariables();
  });
}

void FactoredModel::propagationWorkEstimate(std::uint64_t& accumulator) const {
  visitConstraintKinds([&accumulator](const auto& rows) {
    for (const auto& row : rows) {
      const std::uint64_t s = row.size();
      accumulator += s * s;
    }
  });
}

std::uint64_t FactoredModel::countQuadraticStructures() const {
  using factored_model_measures::isQuadraticStructure;
  using factored_model_measures::isSingleSquare;
  using factored_model_measures::convexOnEqualitySubspace;
  // Several objective terms that are convex on the equality rows over their
  // variables count as convex ones.
  const bool objectiveStructure = isQuadraticStructure(objective) ||
                                  (objective.nbQuadratic >= 2 && convexOnEqualitySubspace(objective, linearEqs));
  std::uint64_t count = objectiveStructure ? 1 : 0;
  for (const SparseQuadraticIneq& row : quadraticIneqs) count += isQuadraticStructure(row) ? 1 : 0;
  for (const SparseQuadraticEq& row : quadraticEqs) count += (row.nbQuadratic >= 2 || isSingleSquare(row)) ? 1 : 0;
  return count + unaryRelations.size() + oddPowerRelations.size() + productRelations.size();
}

bool FactoredModel::isLinear() const {
  return countRelations() == 0 && quadraticEqs.empty() && quadraticIneqs.empty() && objective.nbQuadratic == 0;
}

std::uint64_t FactoredModel::constraintDegree(std::uint64_t v) const {
  using factored_model_measures::listSize;
  return listSize(linearEqOccurrences, v) + listSize(linearIneqOccurrences, v) + listSize(quadraticEqOccurrences, v) +
         listSize(quadraticIneqOccurrences, v);
}

std::uint64_t FactoredModel::degree(std::uint64_t v) const {
  std::uint64_t relations = 0;
  if (v < relationOccurrences.size()) {
    // A relation that names v twice is listed twice, next to itself.
    const std::vector<RelationOccurrence>& list = relationOccurrences[v];
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k == 0 || list[k] != list[k - 1]) ++relations;
    }
  }
  return constraintDegree(v) + relations;
}

}  // namespace vorlan
