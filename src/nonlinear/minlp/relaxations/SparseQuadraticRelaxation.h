// The convex relaxation of a quadratic function q (of a quadratic row or of
// the objective):
//
//   s q(x) + sum_i a_i (x_i - L_i)(x_i - U_i) <= 0,
//
// s = -1 when `negated` and 1 otherwise, one perturbation term per
// quadratic variable of q, each vanishing at both bounds of its variable.
// The convexifier chooses the a_i and the bounds; this class cleans up,
// evaluates, scales, prints and books violations. As a row of the convex
// relaxation it answers the constraint interface: convex, valid, with the
// gradient computeDerivatives caches in gradientWork (by q's positions) and
// the Hessian s Q + 2 diag(a) (Q the Hessian of q's terms); its sparse
// Hessian is q's pattern followed by one diagonal entry per quadratic
// variable, its outer product q's outer-product pattern.
//
// Invariants: `perturbation` and `auxiliary` are parallel to the first
// nbQuadraticVariables entries of q's `variables` (q prepared), and lower
// and upper are indexed by model variable. q and the bound vectors are not
// owned and must outlive the relaxation. Nothing throws; NaN data
// propagates into values and factors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "nonlinear/minlp/relaxations/RelaxationConstraint.h"

namespace vorlan {

class BranchingStatistics;
class SparseQuadraticFunction;
struct NlpParameters;

class SparseQuadraticRelaxation : public RelaxationConstraint {
public:
  SparseQuadraticRelaxation(SparseQuadraticFunction& function, const std::vector<double>& lower,
                            const std::vector<double>& upper, bool negated = false) noexcept
      : negated(negated), function(&function), lower(&lower), upper(&upper) {}

  // perturbation and auxiliary get one zero per quadratic variable of q,
  // gradientWork one entry per variable of q.
  void resetWorkspace();

  // s times q's terms without its constant plus the perturbation sum, as
  // one compensated pair (the rounding errors of the perturbation products
  // carried by fused multiply-adds).
  CompensatedPair termPair(const std::vector<double>& point) const noexcept;
  // The relaxation's value at point (x indexed by model variable).
  double evaluate(const std::vector<double>& point) const noexcept;
  // The larger of q's largest |coefficient| and the largest |a_i|; NaN when
  // any of them is NaN.
  double maxAbsCoefficient() const noexcept;
  // Factor of the row in the augmented-Lagrangian model, by the mode
  // alQuadraticScaling: 1: 1 / maxAbsCoefficient(); 2: 1 / max(sqrt(s),
  // maxAbsCoefficient()) with s = 1 + the sum of the squared distances from
  // 0 of the ranges of q's partial derivatives over the box (the
  // perturbation terms do not enter the ranges); 3: 1 / sqrt(largest *
  // smallest magnitude) over q's coefficients (linear zeros included) and
  // the nonzero a_i; any other: 1. A NaN coefficient makes the factor NaN;
  // a factor that is otherwise not finite and positive (a zero coefficient
  // in mode 3, no coefficient at all, an overflow) is 1. work holds the range (lo, hi) of variable
  // v at 2v and 2v + 1, all 0 on entry and on exit (grown with zeros when
  // too short).
  double scalingFactor(const NlpParameters& parameters, const std::vector<double>& lowerBounds,
                       const std::vector<double>& upperBounds, std::vector<double>& work) const override;
  // When q (or -q) is violated at point, adds to the statistics' scores of
  // every quadratic variable the share of the violation, normalised by the
  // norm of q's quadratic-variable gradient, that its perturbation term
  // contributes. Computes q's gradient at point.
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "<body> <= 0".
  std::string toString() const override;
  // q's text, in "-(...)" when negated, then the perturbation text.
  std::string bodyText() const;
  // " + a * (xv-L) * (xv-U)" per quadratic variable v with a nonzero a, a
  // bound b printed as "-" |b| when b > 0 and "+" |b| otherwise.
  std::string perturbationText() const;

  // The constraint interface.
  // q's linear terms + quadratic variables + quadratic terms + 1.
  std::uint64_t size() const override;
  std::uint64_t nbVariables() const override;
  bool isLinear() const override { return false; }
  bool isConvex() const override { return true; }
  // As the const evaluate.
  double evaluate(const std::vector<double>& point) override;
  // gradientWork[p] = (2 x_v - (L_v + U_v)) a_p on the quadratic positions,
  // 0 on the others, then s times q's linear coefficients and s q x_j,
  // s q x_i per quadratic term (i, j, q).
  void computeDerivatives(const std::vector<double>& point) override;
  void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const override;
  void addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const override;
  // q's variables and gradientWork.
  void getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const override;
  // q's quadratic terms as coefficients of the form, times s, then (v, v, a)
  // per quadratic variable v: a diagonal value is half its Hessian entry.
  void getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                  std::vector<double>* values) const override;
  void addScaledHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                               double weight) const override;
  void addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                      double weight) const override;
  void addHessianPattern(SparsityPattern& pattern) const override;
  void addPenaltyHessianPattern(SparsityPattern& pattern) const override;
  void addScaledHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledHessianValues(HessianValueCursor& cursor, double weight) const override;
  void addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const override;
  void skipHessianValues(HessianValueCursor& cursor) const override { cursor.skip(nbHessianEntries()); }
  void skipPenaltyHessianValues(HessianValueCursor& cursor) const override {
    cursor.skip(nbPenaltyHessianEntries());
  }
  // q's quadratic terms + quadratic variables.
  std::uint64_t nbHessianEntries() const override;
  // n (n + 1) / 2 for q's n variables.
  std::uint64_t nbPenaltyHessianEntries() const override;
  std::uint64_t hessianProductCost() const override { return nbHessianEntries(); }
  std::uint64_t penaltyHessianProductCost() const override { return 2 * nbVariables(); }
  bool isValid() const override { return true; }
  // q's violation scale.
  double violationScale(const std::vector<double>& point) const override;

  bool negated = false;
  SparseQuadraticFunction* function = nullptr;  // not owned
  std::vector<double> perturbation;
  std::vector<double> auxiliary;
  const std::vector<double>* lower = nullptr;  // not owned
  const std::vector<double>* upper = nullptr;  // not owned
  std::vector<double> gradientWork;

private:
  // The compensated sum of the perturbation terms at point.
  double perturbationSum(const std::vector<double>& point) const noexcept;
};

}  // namespace vorlan
