// Smallest eigenvalue of the symmetric matrix of a quadratic form: the
// curvature test of the factored model's quadratic functions.
//
// A quadratic part sum c * x_i * x_j is the form x'Qx of the symmetric matrix
// Q with Q_ii = c for a square term and Q_ij = Q_ji = c / 2 for a product
// term (Q is half the Hessian). The solver gathers the variables that the
// quadratic terms read, builds Q densely over them and asks LAPACK for its
// smallest eigenvalue only. Variables the terms do not read add zero rows
// and columns and are left out, so a form over few variables costs little
// however many the model has; the sign of the answer, which decides
// convexity, is the same either way.
//
// A stop request is polled once per call, before the matrix is built: a
// stopped solver answers NaN at once, and NaN reads as "not convex".
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nonlinear/hooks/Stoppable.h"

namespace vorlan {

class EigenSolver final : public Stoppable {
public:
  // Work storage sized for forms over the variables 0 .. nbVariables - 1;
  // terms on higher variables grow it on demand.
  explicit EigenSolver(std::uint64_t nbVariables);

  // The smallest eigenvalue of Q for the quadratic terms
  // coefficients[t] * x_first[t] * x_second[t] (the three spans are
  // parallel), every coefficient multiplied by `sign` (-1 gives minus the
  // largest eigenvalue): 0 without terms; NaN when stopped, when a
  // coefficient is not finite or when LAPACK reports a failure.
  double smallestEigenvalue(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second,
                            std::span<const double> coefficients, double sign = 1.0);

  // The smallest eigenvalue of the dense symmetric n x n matrix in
  // column-major order (only its upper triangle is read; the storage is
  // overwritten). n = 0 gives 0; a non-finite entry gives NaN.
  static double smallestEigenvalueDense(std::vector<double>& matrix, std::uint64_t n);

private:
  static constexpr std::uint64_t kAbsent = 2147483647;

  std::vector<std::uint64_t> position_;  // model variable -> row of Q; kAbsent between calls
  std::vector<std::uint64_t> gathered_;  // the variables of the current call, in first-seen order
  std::vector<double> matrix_;           // Q, column-major
};

}  // namespace vorlan
