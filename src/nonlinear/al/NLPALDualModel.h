// The augmented-Lagrangian model of the convex relaxation of a factored
// model, for dual bounding.
//
// Variables are the factored model's with its current bounds (read live).
// Rows, in the relaxation's order: the model's linear equalities (== 0),
// then as inequalities (<= 0) its linear inequalities, its unary
// relations, the four lists of two- and three-variable rows, the power
// over- and under-rows, the product rows, the quadratic relaxations and
// the cuts. The objective is the relaxed objective F without its constant
// (objectiveConstant() is the model's objective constant). Bounds stay
// with the box-constrained subsolver.
//
// Each row enters the method divided by its scaling factor's inverse: row
// k is presented as f_k c_k with f_k = the row's scalingFactor (1 when
// that is not finite and positive, and for the cuts); a row that is
// switched off presents 0 with no gradient. The multipliers the method
// reports are those of the presented rows; rowFactor converts.
//
// The method's own bound tracking gets no bound from this model: a point
// and an estimate of the multipliers prove nothing by themselves. The only
// bound this model gives is safeDualBound, the Lagrangian evaluated at the
// point clipped into the box and its linearisation minimised over the box
// in round-to-nearest compensated arithmetic (the interior-point model's
// rigorous evaluation over the same relaxation). It is -infinity when any
// component of the Lagrangian gradient is not finite or pulls towards an
// infinite bound, and +infinity when the multipliers prove the relaxation
// infeasible.
//
// The relaxation and the model must outlive this model. The row list and
// the factors are read again by resetConstraintRecords (after a change of
// the relaxation's rows or bounds), which also rebuilds the records. Every
// evaluation writes the rows' derivative caches and the objective's
// residual cache. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/al/AlSmoothModel.h"
#include "nonlinear/factored/model/FactoredConstraint.h"

namespace vorlan {

class ConvexRelaxation;
class FactoredModel;
class IpmDualModel;
class SparseLinearFunction;

class NLPALDualModel final : public AlSmoothModel {
public:
  // The parameter record must outlive the model.
  NLPALDualModel(const NlpParameters& parameters, ConvexRelaxation& relaxation);
  ~NLPALDualModel() override;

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
  const std::vector<double>& lowerBounds() const override;
  const std::vector<double>& upperBounds() const override;
  double objectiveLowerBound() const override;
  double objectiveUpperBound() const override;
  bool isQuadratizable() const override { return true; }
  double objectiveConstant() const override;

  // Reads the rows and their factors again, then rebuilds the records.
  void resetConstraintRecords() override;

  // F(x) - f0.
  double objectiveValue(const double* x) override;
  void objectiveGradientAt(const double* x, double* g) override;
  // f_k c_k(x) for every row.
  void constraintValues(const double* x, double* c) override;
  void constraintGradientAt(std::int32_t k, const double* x, SparseRow& row) override;
  void lagrangianHessianProduct(const double* x, double w0, const double* w, const double* v,
                                double* out) override;
  void lagrangianHessianDense(const double* x, double w0, const double* w, double* out) override;

  // The factor f_k of row k.
  double rowFactor(std::size_t k) const noexcept { return k < factors_.size() ? factors_[k] : 1.0; }

  // The rigorous lower bound on the relaxation's optimum (objective
  // constant included) from a point and the multipliers of the presented
  // rows (equalities, then at least one entry per inequality); inequality
  // multipliers enter with their magnitude.
  double safeDualBound(const std::vector<double>& x, const std::vector<double>& equalityMultipliers,
                       const std::vector<double>& inequalityMultipliers);

  const ConvexRelaxation& relaxation() const noexcept { return *relaxation_; }

private:
  FactoredModel& model() const noexcept;
  // The row pointers (null for a cut) and factors in the relaxation's order.
  void collectRows();
  // Value and derivative caches of the objective and of every row at x;
  // nothing when they already are.
  void prepareAt(const double* x);
  // The point as a vector indexed by variable.
  const std::vector<double>& load(const double* x);
  const SparseLinearFunction& cut(std::size_t k) const;

  ConvexRelaxation* relaxation_;
  std::unique_ptr<IpmDualModel> bounding_;
  std::vector<FactoredConstraint*> rows_;
  std::size_t firstCut_ = 0;
  std::vector<double> factors_;
  std::int32_t n_ = 0;
  std::vector<double> point_;
  std::vector<double> preparedX_;
  bool prepared_ = false;
  // Zeros between calls: the rows' scaling work space (which they may
  // grow) and n entries of scratch.
  std::vector<double> work_;
  std::vector<double> scratch_;
  std::vector<double> direction_;
  std::vector<std::uint64_t> indices_;
  std::vector<double> values_;
  DenseMatrix dense_;
};

}  // namespace vorlan
