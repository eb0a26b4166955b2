// Smallest eigenvalues of the symmetric matrices of quadratic forms: the
// curvature tests of the factored model and of the convexifier.
//
// A quadratic part sum c * x_i * x_j is the form x'Qx of the symmetric matrix
// Q with Q_ii = c for a square term and Q_ij = Q_ji = c / 2 for a product
// term (Q is half the Hessian).
//
// Two services share the solver's LAPACK glue and its stop polling.
//
// 1. The form descriptor (EigenFormDescriptor): the matrix
//      M = Q + diag(shift) + rho R^T R    (the penalty part when usePenalty)
//    or, in penalty-only mode, M = -R^T R, on the form's quadratic variables
//    in the form's order, R the penalty rows restricted to them. A form of
//    at most kIterativeSize variables, or a dense one (density
//    2 * terms / (n (n + 1)) of at least kIterativeDensity) of at most
//    kIterativeForcedSize, goes to LAPACK's DSYEV, which also gives an
//    eigenvector; any other goes to a matrix-free minimisation of the
//    Rayleigh quotient by nonlinear conjugate gradients (restarted every n
//    steps, an exact line search along each direction), which never forms
//    M. The quotient of any vector is at least the smallest eigenvalue, so
//    the iterative answer is an UPPER bound of it, shifted down by
//    kIterativeMargin (relative and absolute) to absorb its convergence
//    tolerance. That is right for the eigenvector strategy, which needs a
//    direction and a magnitude, but not for a yes/no convexity decision:
//    an iteration that is stopped, or that starts orthogonal to the
//    negative eigenvector, ends above it. smallestEigenvalueBound() is the
//    answer for decisions: it takes the minimum of the iterative answer and
//    the block bound of service 2 (exact per block up to kDenseLimit
//    variables, Gershgorin beyond), so it never lies above the smallest
//    eigenvalue beyond LAPACK's rounding.
//
// 2. The term lists (three parallel spans): Q is block diagonal over the
//    groups of variables that product terms connect, so its smallest
//    eigenvalue is the smallest over the blocks: each block up to
//    kDenseLimit variables is built densely and handed to LAPACK for its
//    smallest eigenvalue only; a larger block gets its Gershgorin bound, a
//    lower bound of its smallest eigenvalue that costs one pass over its
//    terms. A form of many variables joined by few products (a separable
//    objective) thus costs little, and none allocates more than a
//    kDenseLimit-square matrix. Only the variables the terms read take
//    part: the others add zero rows and columns, which cannot change the
//    sign of the answer, the part that decides convexity. The answer is
//    never above the smallest eigenvalue (beyond LAPACK's rounding): the
//    factored model caches it as the curvature of its rows.
//
// Stops: service 1's dense method answers -infinity when the stop check
// asks to stop, and the iterative method polls every kPollIterations
// iterations and ends with its current quotient. Service 2 polls at the
// start of every call and before every LAPACK call on a block of more than
// kPollSize variables and answers NaN when stopped. Both -infinity and NaN
// read as "not convex". Non-finite data (a coefficient, a shift, rho or a
// penalty coefficient), a form with terms that is not prepared and a
// LAPACK failure give NaN.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nonlinear/hooks/Stoppable.h"

namespace vorlan {

class SparseQuadraticFunction;
struct ObjectivePenaltyRecord;

// What one computation of the form service is about. The form must be
// prepared (its quadratic variables come first in `variables`); the shift,
// when given, holds one entry per quadratic variable of the form, in the
// form's order.
struct EigenFormDescriptor {
  SparseQuadraticFunction* form = nullptr;
  const std::vector<double>* shift = nullptr;
  ObjectivePenaltyRecord* penalty = nullptr;
  // Set by the computation: true in penalty-only mode or when a record with
  // rho > 0 is given.
  bool usePenalty = false;
  bool penaltyOnly = false;
};

class EigenSolver final : public Stoppable {
public:
  // Work storage sized for forms over the variables 0 .. nbVariables - 1;
  // variables beyond grow it on demand.
  explicit EigenSolver(std::uint64_t nbVariables = 0);

  // Records the variable count and rebuilds the iterative state for it
  // (the random generator carries on).
  void resize(std::uint64_t nbVariables);

  // --- form service ---
  // The smallest eigenvalue of the descriptor's M: 0 without quadratic
  // variables; by the dense or the iterative method (see above), the
  // latter's answer shifted down by the margin. Its eigenvector is left in
  // eigenvector(), indexed by model variable (only the entries of the form's
  // quadratic variables are meaningful).
  double smallestEigenvalue(EigenFormDescriptor& descriptor);
  // The largest eigenvalue: the form scaled by -1 and rho negated, then
  // minus the smallest eigenvalue; both restored. The shift is applied
  // unchanged; the penalty part enters as -rho R^T R when the record's rho
  // is positive.
  double largestEigenvalue(EigenFormDescriptor& descriptor);
  // smallestEigenvalue, never above the smallest eigenvalue (beyond LAPACK's
  // rounding): the iterative answer is capped by the block bound of M. The
  // answer for convexity decisions; the eigenvector is the one
  // smallestEigenvalue leaves.
  double smallestEigenvalueBound(EigenFormDescriptor& descriptor);

  // The two methods on a descriptor whose usePenalty is set and whose
  // variables are placed (as smallestEigenvalue does); public for tests.
  // -infinity when the stop check asks to stop.
  double denseSmallestEigenvalue(const EigenFormDescriptor& descriptor);
  // The dense M, column-major (symmetric, so row-major as well), into
  // denseMatrix().
  void buildDenseMatrix(const EigenFormDescriptor& descriptor);
  // The last accepted Rayleigh quotient, unshifted; the final iterate in
  // eigenvector().
  double iterativeSmallestEigenvalue(const EigenFormDescriptor& descriptor);

  const std::vector<double>& eigenvector() const noexcept { return eigenvector_; }
  const std::vector<double>& denseMatrix() const noexcept { return matrix_; }
  std::uint64_t nbVariables() const noexcept { return nbVariables_; }
  // Whether the last smallestEigenvalue went to the iterative method.
  bool lastWasIterative() const noexcept { return lastWasIterative_; }

  // --- term-list service ---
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

  // Form service: sizes beyond kIterativeSize with a density below
  // kIterativeDensity, and every size beyond kIterativeForcedSize, go to the
  // iterative method, whose answer is lowered by kIterativeMargin.
  static constexpr std::uint64_t kIterativeSize = 100;
  static constexpr std::uint64_t kIterativeForcedSize = 2000;
  static constexpr double kIterativeDensity = 0.5;
  static constexpr double kIterativeMargin = 1.5e-8;
  static constexpr std::uint64_t kPollIterations = 100;
  // Term-list service: largest block solved densely; blocks above
  // kPollSize variables poll before their LAPACK call.
  static constexpr std::uint64_t kDenseLimit = 2000;
  static constexpr std::uint64_t kPollSize = 16;

private:
  static constexpr std::uint64_t kAbsent = 2147483647;

  // Vectors of the iterative method, indexed by model variable.
  struct IterativeState {
    std::uint32_t generator = 1;
    std::vector<double> iterate;
    std::vector<double> trial;
    std::vector<double> product;       // M * iterate
    std::vector<double> trialProduct;  // M * direction, then M * trial
    std::vector<double> gradient;
    std::vector<double> previousGradient;
    std::vector<double> direction;
    std::vector<double> previousDirection;
    double quotient = 0.0;
    double trialQuotient = 0.0;
    double gradientNorm = 1.0;
    double trialGradientNorm = 1.0;
  };

  // Form service helpers.
  bool placeVariables(const EigenFormDescriptor& descriptor);  // false on non-finite data
  void clearPlacement(const EigenFormDescriptor& descriptor);
  double computeSmallest(EigenFormDescriptor& descriptor);
  void multiply(const EigenFormDescriptor& descriptor, const std::vector<double>& in, std::vector<double>& out);
  double nextStartEntry();
  // Quotient of `point` (normalised) into `quotient`, its product in
  // `product`, its gradient and squared gradient norm.
  void evaluatePoint(const EigenFormDescriptor& descriptor, const std::vector<double>& point,
                     std::vector<double>& product, std::vector<double>& gradient, double& quotient,
                     double& gradientNorm);
  // Compensated sum of a[v] * b[v] over the placed variables; +infinity
  // when not finite.
  double dot(const std::vector<double>& a, const std::vector<double>& b) const;
  double blockBound(const EigenFormDescriptor& descriptor);

  // Term-list helpers: positions of the variables the terms read, in
  // first-seen order; blocks of positions joined by product terms.
  void gather(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second);
  void groupComponents(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second);
  double denseComponent(std::uint64_t k, std::span<const std::uint64_t> first, std::span<const std::uint64_t> second,
                        std::span<const double> coefficients, double sign);
  double gershgorinComponent(std::uint64_t k, std::span<const std::uint64_t> first,
                             std::span<const std::uint64_t> second, std::span<const double> coefficients,
                             double sign);

  std::uint64_t nbVariables_ = 0;
  std::vector<double> matrix_;       // the form's dense M, or one block of the term lists; column-major
  std::vector<double> eigenvector_;  // by model variable
  IterativeState state_;
  // Form service: model variable -> 1 + position among the form's quadratic
  // variables, 0 elsewhere and between calls.
  std::vector<std::uint64_t> localPosition_;
  // The placed form's quadratic variables, while placed_.
  const std::uint64_t* active_ = nullptr;
  std::uint64_t nbActive_ = 0;
  bool placed_ = false;
  bool lastWasIterative_ = false;
  // Form service: the block bound's term lists.
  std::vector<std::uint64_t> boundFirst_;
  std::vector<std::uint64_t> boundSecond_;
  std::vector<double> boundCoefficients_;

  // Term-list work storage of one call; position_ holds kAbsent for every
  // variable between calls.
  std::vector<std::uint64_t> position_;        // model variable -> position
  std::vector<std::uint64_t> gathered_;        // position -> model variable
  std::vector<std::uint64_t> parent_;          // union-find over positions, then block sizes
  std::vector<std::uint64_t> component_;       // position -> block
  std::vector<std::uint64_t> local_;           // position -> row inside its block
  std::vector<std::uint64_t> componentStart_;  // block k has componentStart_[k + 1] - componentStart_[k] rows
  std::vector<std::uint64_t> termStart_;       // block k's terms: termOrder_[termStart_[k] .. termStart_[k + 1])
  std::vector<std::uint64_t> termOrder_;
};

}  // namespace vorlan
