// The compact limited-memory BFGS approximation of the Hessian of the
// Lagrangian, for the quasi-Newton runs of the interior-point method.
//
// The last m accepted correction pairs (s_i, y_i) are kept in the compact
// representation of Byrd, Nocedal and Schnabel ("Representations of
// quasi-Newton matrices and their use in limited memory methods", Math.
// Programming 63, 1994):
//
//   B = gamma I - V1 V1^T + V2 V2^T,
//   V1 = (gamma S + Y D^{-1} L^T) F^{-T},  F F^T = gamma S^T S + L D^{-1} L^T,
//   V2 = Y D^{-1/2},
//
// with S = [s_1 .. s_k], Y = [y_1 .. y_k] (oldest first), D = diag(s_i^T y_i)
// and L the strictly lower part of S^T Y (L_ij = s_i^T y_j, i > j). This is
// exactly the matrix the BFGS recursion builds from gamma I by replaying the
// stored pairs. Updates are Powell-damped on request, so every stored pair
// has positive curvature. The augmented KKT system with B in its Hessian
// block is solved by two Sherman-Morrison-Woodbury stages around one sparse
// factorization of the same system with gamma I in that block.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

class IpmLinearSolver;
struct LinearSolverOptions;

class IpmCompactLBFGS final : public IpmAbstractHessian {
public:
  // n variables, augmented KKT order kktOrder (n plus the number of
  // equality and inequality rows), at most memory pairs (memory <= 46340 so
  // the dense m x m work stays addressable), damped: Powell damping.
  IpmCompactLBFGS(std::uint64_t n, std::uint64_t kktOrder, std::uint64_t memory, bool damped);
  ~IpmCompactLBFGS() override;

  // r = B v over the first n entries (v and r must hold at least n). Returns
  // 1 when r holds a NaN or an infinity, else 0.
  int multiply(const IpmVector& v, IpmVector& r) const;
  // The same on raw arrays of at least n entries; a null r is ignored.
  void multiply(const double* v, double* r) const override;
  // v^T B v, computed as v . (B v).
  double quadraticForm(const IpmVector& v) const;
  double quadraticForm(const double* v) const override;
  // Appends (i, i, gamma) for i < n; a null target is ignored.
  void appendTo(SparseTripletMatrix* target) const override;
  std::int64_t nonZeros() const override { return static_cast<std::int64_t>(n_); }
  // An IpmAugmentedCompactLBFGSSystem with its own linear solver, reading
  // this object (which must outlive it).
  std::unique_ptr<IpmAbstractKKTSystem> createKKTSystem() override;

  // Adds the correction pair (s, y), both of length n. A pair with a tiny s
  // or y, too little curvature (undamped) or a scaling yy / sy outside
  // (0, 2^52] (or not a number) is skipped and leaves the state unchanged.
  // An accepted pair recomputes the columns of V1 and V2; when the middle
  // matrix cannot be factorized even with diagonal shifts the state is
  // emptied.
  void update(const IpmVector& s, const IpmVector& y);

  // True when no pair is stored; otherwise whether |y_last,i - (B s_last)_i|
  // <= tol for every i.
  bool secantCheck(double tol) const;

  // Back to the empty state: no pair, gamma 1, k 0.
  void reset();

  // Remembers x, g and J^T y (J: rows as the multipliers' equality and
  // inequality blocks, columns below n) for the next step and gradient
  // change.
  void recordPoint(const IpmDecisionsVector& x, const IpmDecisionsVector& g, const SparseTripletMatrix& J,
                   const IpmMultipliersVector& y);
  // x - previous point; std::bad_optional_access before the first
  // recordPoint.
  IpmDecisionsVector step(const IpmDecisionsVector& x) const;
  // (g + J^T y) - (previous g + previous J^T y): the change of the
  // Lagrangian gradient at the multipliers y. std::bad_optional_access
  // before the first recordPoint.
  IpmDecisionsVector gradientChange(const IpmDecisionsVector& g, const SparseTripletMatrix& J,
                                    const IpmMultipliersVector& y) const;

  // Solves (K - V1 V1^T + V2 V2^T) out = rhs, with K the augmented KKT
  // matrix of order kktOrder (upper triangle, gamma I appended in its
  // Hessian block) and V1, V2 padded with zeros below row n, by two
  // Woodbury stages over the solver's factorization of K. Without a pair
  // this is one solve with the given options; the inner solves verify
  // their result (extended fallback allowed). When a Woodbury matrix
  // cannot be factorized, K alone is solved. Returns 0 on success, 1 when
  // a solve failed or the result is not finite; out is resized to the
  // order.
  int solveAugmented(std::vector<double>& out, const SparseTripletMatrix& K, IpmLinearSolver& solver,
                     const std::vector<double>& rhs, const LinearSolverOptions& options);

  std::uint64_t nbDecisions() const noexcept { return n_; }
  std::uint64_t kktOrder() const noexcept { return kktOrder_; }
  std::uint64_t memory() const noexcept { return memory_; }
  bool damped() const noexcept { return damped_; }
  double gamma() const noexcept { return gamma_; }
  // k = min(memory, stored pairs): the number of columns of V1 and V2.
  std::uint64_t columnCount() const noexcept { return k_; }
  std::uint64_t pairCount() const noexcept { return sPairs_.size(); }
  const std::deque<IpmVector>& sPairs() const noexcept { return sPairs_; }
  // The y actually used (damped when damping changed it).
  const std::deque<IpmVector>& yPairs() const noexcept { return yPairs_; }
  const std::deque<double>& curvatures() const noexcept { return curvatures_; }
  const std::vector<IpmVector>& negativeColumns() const noexcept { return negativeColumns_; }
  const std::vector<IpmVector>& positiveColumns() const noexcept { return positiveColumns_; }

private:
  // Lower triangle of gamma S^T S + L D^{-1} L^T + shift I into middle_.
  void buildMiddle(double shift);
  // Factorizes the middle matrix (with the diagonal retries) and computes
  // the columns of V1 and V2; false when every retry failed.
  bool rebuildColumns();
  // out = (K - V1 V1^T)^{-1} rhs through C1; false on a failed solve or a
  // non-finite result.
  bool solveWithFirstUpdate(const std::vector<double>& rhs, std::vector<double>& out, const SparseTripletMatrix& K,
                            IpmLinearSolver& solver);
  // out = K^{-1} rhs with the verifying inner options.
  bool innerSolve(const std::vector<double>& rhs, std::vector<double>& out, const SparseTripletMatrix& K,
                  IpmLinearSolver& solver) const;

  std::uint64_t n_;
  std::uint64_t kktOrder_;
  std::uint64_t memory_;
  bool damped_;
  std::deque<IpmVector> sPairs_;
  std::deque<IpmVector> yPairs_;
  std::deque<double> curvatures_;
  double gamma_ = 1.0;
  std::uint64_t k_ = 0;
  std::vector<IpmVector> negativeColumns_;
  std::vector<IpmVector> positiveColumns_;
  std::vector<double> middle_;  // k x k column-major; F in its lower triangle
  std::vector<double> woodbury1_;
  std::vector<double> woodbury2_;
  std::vector<std::int32_t> pivots1_;
  std::vector<std::int32_t> pivots2_;
  mutable std::vector<double> work1_;
  mutable std::vector<double> work2_;
  mutable std::vector<double> work3_;

  std::optional<IpmDecisionsVector> previousPoint_;
  std::optional<IpmDecisionsVector> previousGradient_;
  std::optional<IpmDecisionsVector> previousJacobianProduct_;
};

// The KKT system of the compact L-BFGS Hessian: the augmented matrix holds
// gamma I in its Hessian block and is factorized once; the solves apply
// the low-rank part of B over that factorization. A factorization failure
// shows in the following solves (status 2), not in factorize; no inertia
// correction is made, the residual reported is +infinity and solves are
// not counted in the statistics.
class IpmAugmentedCompactLBFGSSystem final : public IpmAbstractKKTSystem {
public:
  // hessian is not owned and must outlive the system.
  explicit IpmAugmentedCompactLBFGSSystem(IpmCompactLBFGS* hessian);
  ~IpmAugmentedCompactLBFGSSystem() override;

  // Status 1 when stopped, else 0, except that an iterate on which the
  // assembly is undefined (kktAssemblyDefined) is refused with status 2,
  // nothing assembled or factorized.
  KKTFactorizeResult factorize(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                               const IpmAbstractHessian& H, const SparseTripletMatrix& J,
                               IpmRegularization& regularization, const std::vector<std::int64_t>& L,
                               const std::vector<std::int64_t>& U, const KKTSolveOptions& options,
                               IpmStatistics& statistics) override;
  KKTSolveResult solve(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                       const IpmDecisionsVector& r, const IpmMultipliersVector& c, const std::vector<double>& l,
                       const std::vector<double>& u, const std::vector<std::int64_t>& L,
                       const std::vector<std::int64_t>& U, IpmSearchDirection& out, const KKTSolveOptions& options,
                       IpmStatistics& statistics) override;
  KKTSolveResult solveCorrector(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                const IpmMultipliersVector& y, const std::vector<std::int64_t>& L,
                                const std::vector<std::int64_t>& U, const IpmSearchDirection& predictor,
                                IpmSearchDirection& out, const KKTSolveOptions& options,
                                IpmStatistics& statistics) override;

  const std::optional<SparseTripletMatrix>& matrix() const noexcept { return matrix_; }
  IpmLinearSolver& linearSolver() noexcept { return *solver_; }
  IpmCompactLBFGS* hessian() const noexcept { return hessian_; }

private:
  // w from the right-hand side; status 0, 1 (stopped) or 2 (failed).
  std::int32_t solveReduced(const std::vector<double>& rhs, std::vector<double>& w, const KKTSolveOptions& options);

  std::optional<SparseTripletMatrix> matrix_;
  std::unique_ptr<IpmLinearSolver> solver_;
  IpmCompactLBFGS* hessian_;
  bool refused_ = false;
};

}  // namespace vorlan
