// The SLEQP model of a light DFF with at most one objective: the
// interior-point DFF model without the bound rows, the dual bounds and the
// structure switch, with the Jacobian's row starts kept for the solver's
// row-wise access.
//
// Values come from evaluating the graph, the gradient from one reverse
// sweep, the Jacobian and the Hessian of the Lagrangian from the
// quadratizator's local forms; the three point caches of the machinery make
// a sequence value, rows, gradient, Jacobian, Hessian at one point cost one
// evaluation, one sweep and one refresh. The model does not own the
// solution, the graph or the parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "nonlinear/models/DffModelMachinery.h"
#include "nonlinear/models/SqpModel.h"

namespace vorlan {

class SlEqpDffModel final : public SqpModel {
public:
  // Builds the model (use makeSlEqpDffModel, which discards the failed
  // ones). The quadratization and the convexity test poll the context's
  // predicate; a failed or stopped quadratization leaves the model without
  // bounds, convexity and row starts. std::invalid_argument for a graph
  // with more than one objective.
  SlEqpDffModel(DffSolution& solution, const NlpParameters& parameters, const DffModelContext& context);

  bool isDff() const override { return true; }
  bool isFactored() const override { return false; }
  std::int64_t size() const override;
  std::int32_t nbVariables() const override;
  std::int32_t nbEqualities() const override;
  std::int32_t nbInequalities() const override;
  std::int64_t constraintSize() const override;
  bool isExact() const override { return true; }
  bool isRelaxation() const override { return false; }
  bool isConvex() const override;
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return core_.lower; }
  const std::vector<double>& upperBounds() const override { return core_.upper; }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }

  void refreshBounds() override;
  // Points have nbVariables() entries, constraint vectors mE + mI and the
  // Hessian multipliers at least mE + mI (std::invalid_argument otherwise).
  void constraintValues(const IpmDecisionsVector& x, IpmVector* out) override;
  void objectiveValue(const IpmDecisionsVector& x, double* out) override;
  void jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) override;
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) override;
  // Weights: the objective's sign, y_i for equality i, y_(mE + k) for
  // inequality k.
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                         SparseTripletMatrix* out) override;
  bool isQp() const override;
  bool isLinearEquality(std::int32_t i) const override;
  // Empty before the first jacobian() call.
  const std::vector<std::int64_t>& jacobianRowStarts() const override { return rowStarts_; }

  const NlpParameters* parameters() const noexcept { return core_.params; }
  int quadratizationResult() const noexcept { return quadratizationResult_; }
  const DffModelMachinery& machinery() const noexcept { return core_; }

private:
  void checkPoint(const IpmDecisionsVector& x) const;
  int degreeOf(std::uint64_t node) const;

  DffModelMachinery core_;
  std::vector<std::int64_t> rowStarts_;
  int quadratizationResult_ = NodeQuadratizator::kDone;
};

// A new model, or null: for a graph with more than one objective, for a
// graph with external functions (no second derivatives), when the context
// asks to stop during or right after the construction, or when the
// quadratization failed.
std::unique_ptr<SlEqpDffModel> makeSlEqpDffModel(DffSolution& solution, const NlpParameters& parameters,
                                                 const DffModelContext& context);

}  // namespace vorlan
