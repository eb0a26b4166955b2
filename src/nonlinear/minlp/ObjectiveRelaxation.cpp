/*
 * Presents the convex relaxation of the objective and its row penalty as one function with a
 * value, a gradient and a Hessian. Each method lets the relaxation write its part first and then
 * adds one contribution per penalty row. The gradients depend on state: value() stores the row
 * residuals and prepareDerivatives() readies the relaxation, so both must have run at the same
 * point before a gradient is added.
 */
#include "nonlinear/minlp/ObjectiveRelaxation.h"

#include <algorithm>

#include "nonlinear/factored/FactoredConstraint.h"
#include "nonlinear/factored/SparseLinearConstraint.h"
#include "nonlinear/factored/SparseQuadraticFunction.h"
#include "nonlinear/factored/SparsityPattern.h"

namespace vorlan {

ObjectiveRelaxation::ObjectiveRelaxation(SparseQuadraticFunction& objective, const std::vector<double>& lower,
                                         const std::vector<double>& upper)
    : relaxation(objective, lower, upper, false) {
  penalty.relaxation = &relaxation;
  if (objective.prepared) relaxation.resetWorkspace();
}

CompensatedPair ObjectiveRelaxation::value(const std::vector<double>& point) {
  return penalty.valueWithPenalty(point);
}

void ObjectiveRelaxation::prepareDerivatives(const std::vector<double>& point) {
  // The penalty needs no step here, because its gradient uses the residuals that the last value()
  // call stored.
  relaxation.computeDerivatives(point);
}

void ObjectiveRelaxation::addGradientPlain(std::vector<double>& out) const {
  relaxation.addScaledGradientUncompensated(out, 1.0);
  for (std::size_t r = 0; r < penalty.penaltyRows.size(); ++r) {
    // The gradient of rho r(x)^2 is 2 rho r(x) a. With rho = 0.5 and r = 3, the row's coefficients
    // are added 3 times.
    penalty.penaltyRows[r]->addScaledGradientUncompensated(out, 2.0 * penalty.rho * penalty.penaltyValues[r]);
  }
}

void ObjectiveRelaxation::addGradient(std::vector<CompensatedPair>& accumulator) const {
  relaxation.addScaledGradient(accumulator, 1.0);
  for (std::size_t r = 0; r < penalty.penaltyRows.size(); ++r) {
    penalty.penaltyRows[r]->addScaledGradient(accumulator, 2.0 * penalty.rho * penalty.penaltyValues[r]);
  }
}

void ObjectiveRelaxation::hessianTriplets(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                                          std::vector<double>* values) const {
  relaxation.getHessian(rows, columns, values);
  const double rho = penalty.rho;
  for (const SparseLinearEq* row : penalty.penaltyRows) {
    const std::size_t n = row->indices.size();
    // Pairs with i <= k: a row of 3 variables adds 6 entries. Entries are appended without
    // merging, so a pair shared by two rows appears twice and its values must be summed.
    const std::size_t added = n * (n + 1) / 2;
    if (rows != nullptr) rows->reserve(rows->size() + added);
    if (columns != nullptr) columns->reserve(columns->size() + added);
    if (values != nullptr) values->reserve(values->size() + added);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = i; k < n; ++k) {
        const std::uint64_t vi = row->indices[i];
        const std::uint64_t vk = row->indices[k];
        // The smaller variable index becomes the row, which keeps the entry in the upper triangle
        // even when the row's indices are not sorted.
        if (rows != nullptr) rows->push_back(std::min(vi, vk));
        if (columns != nullptr) columns->push_back(std::max(vi, vk));
        if (values != nullptr) {
          const double c = rho * row->coefficients[i] * row->coefficients[k];
          // These are coefficients of the quadratic form, not second derivatives. For rho = 2 and
          // a = (3, 4) they are 18, 48 and 32, since 2(3x + 4y)^2 = 18x^2 + 48xy + 32y^2.
          values->push_back(i == k ? c : 2.0 * c);
        }
      }
    }
  }
}

void ObjectiveRelaxation::addHessianPattern(SparsityPattern& pattern) const {
  relaxation.addHessianPattern(pattern);
  for (const SparseLinearEq* row : penalty.penaltyRows) row->addPenaltyHessianPattern(pattern);
}

std::uint64_t ObjectiveRelaxation::countHessianEntries() const {
  std::uint64_t count = relaxation.nbHessianEntries();
  for (const SparseLinearEq* row : penalty.penaltyRows) count += row->nbPenaltyHessianEntries();
  return count;
}

void ObjectiveRelaxation::addDenseHessian(DenseMatrix& matrix) const {
  relaxation.addScaledHessianDense(matrix, 1.0);
  // rho (a.x)^2 has the Hessian 2 rho a a^T.
  for (const SparseLinearEq* row : penalty.penaltyRows) row->addScaledPenaltyHessianDense(matrix, 2.0 * penalty.rho);
}

void ObjectiveRelaxation::addSparseHessian(HessianValueCursor& cursor) const {
  relaxation.addScaledHessianValues(cursor, 1.0);
  // Goes through the relaxation and then the rows in list order, the same sequence as
  // addHessianPattern.
  for (const SparseLinearEq* row : penalty.penaltyRows) row->addScaledPenaltyHessianValues(cursor, 2.0 * penalty.rho);
}

}  // namespace vorlan
