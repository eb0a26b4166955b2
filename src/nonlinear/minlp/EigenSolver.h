// Smallest eigenvalue of the symmetric matrix of a quadratic form: the
// curvature test of the factored model's quadratic functions.
//
// A quadratic part sum c * x_i * x_j is the form x'Qx of the symmetric matrix
// Q with Q_ii = c for a square term and Q_ij = Q_ji = c / 2 for a product
// term (Q is half the Hessian). Only the variables that the terms read take
// part: the others add zero rows and columns, which cannot change the sign
// of the answer, the part that decides convexity. Q is block diagonal over
// the groups of variables that product terms connect, so its smallest
// eigenvalue is the smallest over the blocks: each block up to kDenseLimit
// variables is built densely and handed to LAPACK for its smallest
// eigenvalue only; a larger block gets its Gershgorin bound, a lower bound
// of its smallest eigenvalue that costs one pass over its terms. A form of
// many variables joined by few products (a separable objective) thus costs
// little, and none allocates more than a kDenseLimit-square matrix.
//
// A stop request is polled at the start of every call and before every
// LAPACK call on a block of more than kPollSize variables: a stopped solver
// answers NaN, and NaN reads as "not convex".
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

  // Largest block solved densely.
  static constexpr std::uint64_t kDenseLimit = 2000;
  static constexpr std::uint64_t kPollSize = 16;

private:
  static constexpr std::uint64_t kAbsent = 2147483647;

  // Positions of the variables the terms read, in first-seen order.
  void gather(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second);
  // Blocks of positions joined by product terms, with their terms.
  void groupComponents(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second);
  double denseComponent(std::uint64_t k, std::span<const std::uint64_t> first, std::span<const std::uint64_t> second,
                        std::span<const double> coefficients, double sign);
  double gershgorinComponent(std::uint64_t k, std::span<const std::uint64_t> first,
                             std::span<const std::uint64_t> second, std::span<const double> coefficients,
                             double sign);

  // Work storage of one call; position_ holds kAbsent for every variable
  // between calls.
  std::vector<std::uint64_t> position_;        // model variable -> position
  std::vector<std::uint64_t> gathered_;        // position -> model variable
  std::vector<std::uint64_t> parent_;          // union-find over positions, then block sizes
  std::vector<std::uint64_t> component_;       // position -> block
  std::vector<std::uint64_t> local_;           // position -> row inside its block
  std::vector<std::uint64_t> componentStart_;  // block k has componentStart_[k + 1] - componentStart_[k] rows
  std::vector<std::uint64_t> termStart_;       // block k's terms: termOrder_[termStart_[k] .. termStart_[k + 1])
  std::vector<std::uint64_t> termOrder_;
  std::vector<double> matrix_;                 // one block, column-major
};

}  // namespace vorlan
