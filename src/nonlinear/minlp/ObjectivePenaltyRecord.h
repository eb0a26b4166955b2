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
#pragma once

#include <vector>

namespace vorlan {

class SparseLinearEq;

struct ObjectivePenaltyRecord {
  std::vector<const SparseLinearEq*> penaltyRows;  // not owned
  double rho = 0.0;
};

}  // namespace vorlan
