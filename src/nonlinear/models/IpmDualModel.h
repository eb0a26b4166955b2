// The interior-point model of the convex relaxation of a factored model.
//
// Variables are the factored model's, with copies of its bounds (brought
// up to date by refreshBounds). Rows, in the relaxation's order: the
// model's linear equalities (== 0), then as inequalities (<= 0) its linear
// inequalities, its unary relations, the four lists of two- and
// three-variable rows, the power over- and under-rows, the product rows,
// the quadratic relaxations and the cuts. The objective is the relaxed
// objective F plus the constant of the model's objective.
//
// Besides the values and derivatives the model turns any primal-dual point
// into a rigorous lower bound on the relaxation's optimum (dualBound) and
// into a proof that the relaxation is infeasible (+infinity from either
// bound): the Lagrangian is evaluated at the point clipped into the box and
// its linearisation minimised over the box, all in round-to-nearest with
// compensated sums. Inequality multipliers enter with their magnitude. A
// row whose multiplier is 0 adds nothing; an inactive row (switched off by
// its owner) and a unary relation that is not convex over its argument's
// current range are left out of the bound (their multiplier taken as 0,
// which keeps the bound valid). A component of the Lagrangian gradient
// that is not finite, or that pulls towards an infinite bound, gives
// -infinity: no bound is then ever taken from a clipped box.
//
// The model reads the relaxation and the model at every call; neither is
// owned, both must outlive the model. Every evaluation writes the rows'
// derivative caches and the objective's residual cache.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "nonlinear/models/IpmModel.h"

namespace vorlan {

class ConvexRelaxation;
class FactoredModel;
struct NlpParameters;

class IpmDualModel final : public IpmModel {
public:
  // The bound copies are filled from the model's current bounds.
  IpmDualModel(const NlpParameters& parameters, ConvexRelaxation& relaxation);

  bool isDff() const override { return false; }
  bool isFactored() const override { return true; }
  std::int64_t size() const override;
  std::int32_t nbVariables() const override;
  std::int32_t nbEqualities() const override;
  std::int32_t nbInequalities() const override;
  std::int64_t constraintSize() const override;
  bool isExact() const override { return false; }
  bool isRelaxation() const override { return true; }
  bool isConvex() const override { return true; }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return lower_; }
  const std::vector<double>& upperBounds() const override { return upper_; }
  double objectiveLowerBound() const override;
  double objectiveUpperBound() const override;

  void refreshBounds() override;
  const NlpParameters* parameters() const override { return parameters_; }
  // From the model's current bounds l, u (not the copies): l when l == u;
  // none when their relative difference exceeds the tolerance; 0 when the
  // range touches or contains 0; else the midpoint.
  std::optional<double> fixedValue(std::int32_t j, double tolerance) const override;
  // Points have nbVariables() entries and constraint vectors mE + mI + 2n
  // (std::invalid_argument otherwise).
  void constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) override;
  void objectiveValue(const IpmDecisionsVector& x, double* out) override;
  void jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) override;
  // The gradient of F at x (the objective's residuals refreshed at x).
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) override;
  // Hessian entries of F plus y_i times those of every row (inequality
  // multipliers with their sign), every row's caches refreshed at x.
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                         SparseTripletMatrix* out) override;
  double dualBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) override;
  // What the linearisation of dualBound is made of, for a caller that
  // derives bounds from the same multipliers: the Lagrangian's gradient at
  // the clipped point (objective included), the box it is minimised over
  // (which holds the current box), and per row in the model's order (cuts
  // last) the multiplier that entered: the signed one of an equality, the
  // magnitude of an inequality's, 0 for a row left out. For a finite bound
  // L and every x' of the box that satisfies the rows,
  //   F(x') >= L + sum_j gradient_j (x'_j - b_j) + sum_r y_r (-row_r(x'))
  // with b_j = boxLower_j when gradient_j > 0, else boxUpper_j: each term
  // of both sums is nonnegative.
  struct LagrangianParts {
    std::vector<double> gradient;
    std::vector<double> boxLower, boxUpper;
    std::vector<double> rowMultipliers;
  };
  double dualBoundWithParts(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers, LagrangianParts* parts);
  double infeasibilityBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) override;
  // No unary relation, power or product row.
  bool isConvexQcqp() const override;
  // In addition no quadratic relaxation row.
  bool isConvexQp() const override;

  const ConvexRelaxation& relaxation() const noexcept { return *relaxation_; }

private:
  FactoredModel& model() const noexcept;
  void checkPoint(const IpmDecisionsVector& x) const;
  std::size_t inequalityOffset(const IpmMultipliersVector& multipliers) const;
  double lagrangianBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers, bool withObjective,
                         LagrangianParts* parts = nullptr);

  const NlpParameters* parameters_;
  ConvexRelaxation* relaxation_;
  std::vector<double> lower_;
  std::vector<double> upper_;
  // Hessian triplets of one row at a time.
  std::vector<std::uint64_t> hessianRows_;
  std::vector<std::uint64_t> hessianColumns_;
  std::vector<double> hessianValues_;
};

}  // namespace vorlan
