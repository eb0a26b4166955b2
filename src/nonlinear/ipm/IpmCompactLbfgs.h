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
#include <optional>
#include <vector>

#include "nonlinear/ipm/IpmVector.h"

namespace vorlan {

struct SparseTripletMatrix;

class IpmCompactLBFGS {
public:
  // n variables, augmented KKT order kktOrder (n plus the number of
  // equality and inequality rows), at most memory pairs (memory <= 46340 so
  // the dense m x m work stays addressable), damped: Powell damping.
  IpmCompactLBFGS(std::uint64_t n, std::uint64_t kktOrder, std::uint64_t memory, bool damped);
  virtual ~IpmCompactLBFGS() = default;
  IpmCompactLBFGS(const IpmCompactLBFGS&) = delete;
  IpmCompactLBFGS& operator=(const IpmCompactLBFGS&) = delete;

  // r = B v over the first n entries (v and r must hold at least n). Returns
  // 1 when r holds a NaN or an infinity, else 0.
  int multiply(const IpmVector& v, IpmVector& r) const;
  // v^T B v, computed as v . (B v).
  double quadraticForm(const IpmVector& v) const;
  // Appends (i, i, gamma) for i < n; a null target is ignored.
  void appendTo(SparseTripletMatrix* target) const;
  std::int64_t nonZeros() const noexcept { return static_cast<std::int64_t>(n_); }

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

}  // namespace vorlan
