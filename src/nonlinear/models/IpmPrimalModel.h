// The factored model itself, not a relaxation of it, as a problem for the
// interior-point method: its objective is the model's quadratic function,
// its equality rows are the linear equalities, every relation (in the
// model's fixed kind order) and the quadratic equalities, its inequality
// rows the linear then the quadratic inequalities.
//
// The model borrows the factored model and the parameters (both must
// outlive it) and keeps copies of the variable bounds, taken at
// construction and by refreshBounds. It offers no dual bound.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/models/IpmModel.h"

namespace vorlan {

class FactoredModel;

class IpmPrimalModel final : public IpmModel {
public:
  // Prepares the model's quadratic functions that are not yet.
  IpmPrimalModel(const NlpParameters& parameters, FactoredModel& model);

  bool isDff() const override { return false; }
  bool isFactored() const override { return true; }
  std::int64_t size() const override;
  std::int32_t nbVariables() const override;
  // FactoredModel::countEqualityRows.
  std::int32_t nbEqualities() const override;
  std::int32_t nbInequalities() const override;
  std::int64_t constraintSize() const override;
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  // The objective convex (no quadratic term, or a known smallest eigenvalue
  // of at least -1.5e-8) and every row and relation convex.
  bool isConvex() const override;
  bool hasIntegers() const override;
  const std::vector<double>& lowerBounds() const override { return lower_; }
  const std::vector<double>& upperBounds() const override { return upper_; }
  double objectiveLowerBound() const override;
  double objectiveUpperBound() const override;

  void refreshBounds() override;
  const NlpParameters* parameters() const override { return parameters_; }
  std::optional<double> fixedValue(std::int32_t j, double tolerance) const override;
  // The point must hold n entries and the output mE + mI + 2n
  // (std::invalid_argument otherwise).
  void constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) override;
  // Constant plus the terms, summed in compensated arithmetic.
  void objectiveValue(const IpmDecisionsVector& x, double* out) override;
  void jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) override;
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) override;
  // The multipliers must hold at least mE + mI entries.
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                         SparseTripletMatrix* out) override;
  // -infinity: this model gives no bound.
  double dualBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) override;
  double infeasibilityBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) override;
  // No integer variable and FactoredModel::isConvexQuadratic.
  bool isConvexQcqp() const override;
  // A convex objective and no quadratic row and no relation.
  bool isConvexQp() const override;

private:
  void checkPoint(const IpmDecisionsVector& x) const;

  const NlpParameters* parameters_;
  FactoredModel* model_;
  std::vector<double> lower_;
  std::vector<double> upper_;
};

}  // namespace vorlan
