// The penalty that the convex relaxation adds to the objective:
//
//   rho * sum_r r(x)^2
//
// over chosen linear equality rows r of the model. It vanishes on the
// feasible set, so the relaxed objective keeps its value there, and it adds
// 2 rho R^T R to the Hessian (R the matrix whose rows are the penalty rows),
// which can make the objective convex on the equality subspace with smaller
// diagonal weights.
//
// Invariants: the rows are the model's and outlive the record; every
// variable of a row is a quadratic variable of the objective (the relaxation
// chooses its rows that way), so R lives on the objective's quadratic
// variables. A record without rows, or with rho <= 0, adds nothing.
// The relaxation is the objective's, held next to the record by its owner;
// it is not owned and must outlive the record.
#pragma once

#include <limits>
#include <vector>

#include "nonlinear/factored/sparse/SparseLinearFunction.h"

namespace vorlan {

class SparseLinearEq;
class SparseQuadraticRelaxation;

struct ObjectivePenaltyRecord {
  // The relaxed objective with the penalty at point, as one compensated
  // pair: s times the objective's terms without its constant, plus the
  // perturbation sum, plus rho sum_r r(x)^2 (each r(x), constant included,
  // stored in penaltyValues first). The penalty sum is compensated, then
  // added to the relaxation's pair in double-double arithmetic. Requires
  // `relaxation`.
  CompensatedPair valueWithPenalty(const std::vector<double>& point);

  SparseQuadraticRelaxation* relaxation = nullptr;  // not owned
  std::vector<const SparseLinearEq*> penaltyRows;  // not owned
  std::vector<double> penaltyValues;               // r(x) per row at the last valueWithPenalty
  double largestPenaltyEigenvalue = std::numeric_limits<double>::quiet_NaN();  // of R^T R
  double rho = 0.0;
  // Of Q + diag(w) + rho R^T R.
  double smallestEigenvalue = std::numeric_limits<double>::quiet_NaN();
  double largestEigenvalue = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace vorlan
