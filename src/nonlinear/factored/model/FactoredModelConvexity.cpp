// The whole-model convexity tests of the search's classification and the
// row passes through which the interior-point model of the factored model
// reads its constraint values, Jacobian and Hessian of the Lagrangian.
//
// The Hessian triplets of the rows come in two conventions: a quadratic
// row writes the coefficients of its form (a diagonal term c x_i^2 as
// (i, i, c), half its Hessian entry), while a relation writes the entries
// of its Hessian's upper triangle. The Hessian passes double the diagonal
// of the quadratic rows only, so that every appended triplet is a Hessian
// entry.
#include <cstdint>
#include <type_traits>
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
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

namespace {

constexpr double kConvexityTolerance = -1.5e-8;

// No quadratic term, or a known smallest eigenvalue of at least the
// tolerance (NaN fails).
bool hasConvexForm(const SparseQuadraticFunction& f) {
  return f.nbQuadratic == 0 || (f.eigenvaluesKnown && f.minEigenvalue >= kConvexityTolerance);
}

template <class Visit>
void visitEqualityRows(FactoredModel& model, Visit&& visit) {
  visit(model.linearEqs);
  model.visitRelationKinds(visit);
  visit(model.quadraticEqs);
}

template <class Visit>
void visitInequalityRows(FactoredModel& model, Visit&& visit) {
  visit(model.linearIneqs);
  visit(model.quadraticIneqs);
}

// The row's value and derivative caches at x.
void prepareRowAt(FactoredConstraint& row, const std::vector<double>& x) {
  row.evaluate(x);
  row.computeDerivatives(x);
}

void appendConvexityJacobianRow(SparseTripletMatrix& out, std::int64_t row, const std::vector<std::uint64_t>& columns,
                                const std::vector<double>& values) {
  for (std::size_t k = 0; k < columns.size(); ++k) {
    out.add(static_cast<std::int32_t>(row), static_cast<std::int32_t>(columns[k]), values[k]);
  }
}

// Appends weight times the row's Hessian triplets, the diagonal of a
// quadratic row's form doubled into its Hessian entry.
template <class Row>
void appendRowHessian(Row& row, const std::vector<double>& x, double weight, SparseTripletMatrix& out,
                      std::vector<std::uint64_t>& rows, std::vector<std::uint64_t>& columns,
                      std::vector<double>& values) {
  constexpr bool formCoefficients = std::is_base_of_v<SparseQuadraticConstraint, Row>;
  prepareRowAt(row, x);
  row.getHessian(&rows, &columns, &values);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const double scale = formCoefficients && rows[k] == columns[k] ? 2.0 * weight : weight;
    out.add(static_cast<std::int32_t>(rows[k]), static_cast<std::int32_t>(columns[k]), scale * values[k]);
  }
}

}  // namespace

bool FactoredModel::isConvexQuadratic() const {
  bool anyRelation = false;
  visitRelationKinds([&anyRelation](const auto& relations) { anyRelation = anyRelation || !relations.empty(); });
  if (anyRelation || !quadraticEqs.empty()) return false;
  if (!hasConvexForm(objective)) return false;
  for (const SparseQuadraticIneq& row : quadraticIneqs) {
    if (!hasConvexForm(row)) return false;
  }
  return true;
}

bool FactoredModel::allConvex() const {
  bool convex = true;
  visitConstraintKinds([&convex](const auto& rows) {
    for (const auto& row : rows) convex = convex && row.isConvex();
  });
  return convex;
}

void FactoredModel::appendEqualityValues(const std::vector<double>& x, std::vector<double>& out) {
  visitEqualityRows(*this, [&](auto& rows) {
    for (auto& row : rows) out.push_back(row.evaluate(x));
  });
}

void FactoredModel::appendEqualityJacobian(const std::vector<double>& x, SparseTripletMatrix& out, std::int64_t& row) {
  std::vector<std::uint64_t> columns;
  std::vector<double> values;
  visitEqualityRows(*this, [&](auto& rows) {
    for (auto& r : rows) {
      prepareRowAt(r, x);
      r.getGradient(&columns, &values);
      appendConvexityJacobianRow(out, row++, columns, values);
    }
  });
}

void FactoredModel::appendInequalityJacobian(const std::vector<double>& x, SparseTripletMatrix& out,
                                             std::int64_t& row, std::int64_t& inequality) {
  std::vector<std::uint64_t> columns;
  std::vector<double> values;
  visitInequalityRows(*this, [&](auto& rows) {
    for (auto& r : rows) {
      prepareRowAt(r, x);
      r.getGradient(&columns, &values);
      appendConvexityJacobianRow(out, row++, columns, values);
      ++inequality;
    }
  });
}

void FactoredModel::appendEqualityHessian(const std::vector<double>& x, const std::vector<double>& y,
                                          SparseTripletMatrix& out) {
  std::vector<std::uint64_t> rows, columns;
  std::vector<double> values;
  std::size_t i = 0;
  visitEqualityRows(*this, [&](auto& kind) {
    for (auto& r : kind) appendRowHessian(r, x, y[i++], out, rows, columns, values);
  });
}

void FactoredModel::appendInequalityHessian(const std::vector<double>& x, const std::vector<double>& y,
                                            SparseTripletMatrix& out) {
  std::size_t equalities = 0;
  visitEqualityRows(*this, [&equalities](auto& kind) { equalities += kind.size(); });
  std::vector<std::uint64_t> rows, columns;
  std::vector<double> values;
  std::size_t k = equalities;
  visitInequalityRows(*this, [&](auto& kind) {
    for (auto& r : kind) appendRowHessian(r, x, y[k++], out, rows, columns, values);
  });
}

}  // namespace vorlan
