// The interior-point model of a light DFF with at most one objective.
//
// Values come from evaluating the graph at the point, the objective
// gradient from a reverse sweep, the Jacobian and the Hessian of the
// Lagrangian from the local quadratic forms of the quadratizator (exact for
// polynomial nodes of degree at most 2, second-order Taylor forms
// otherwise). When the model is proven convex it also gives Lagrangian
// dual bounds, computed in round-to-nearest with compensated sums, which
// the engine keeps as lower bounds and as infeasibility certificates.
//
// The model does not own the solution it evaluates into (nor its graph) or
// the parameters; they must outlive it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "nonlinear/models/DffModelMachinery.h"
#include "nonlinear/models/IpmModel.h"

namespace vorlan {

class IpmDffModel final : public IpmModel {
public:
  // Builds the model (use makeIpmDffModel, which discards the failed ones).
  // mode 0 marks the model as a general nonlinear program: isConvexQcqp and
  // isConvexQp answer false. The quadratization and the convexity test can
  // be interrupted through the context's predicate; a failed or stopped
  // quadratization leaves the model without bounds and without convexity
  // (quadratizationResult() tells). Throws std::invalid_argument for a mode
  // other than 0 and 1 or a graph with more than one objective.
  IpmDffModel(DffSolution& solution, const NlpParameters& parameters, int mode, const DffModelContext& context);

  bool isDff() const override { return true; }
  bool isFactored() const override { return false; }
  // Nodes plus operand entries of the graph.
  std::int64_t size() const override;
  std::int32_t nbVariables() const override;
  std::int32_t nbEqualities() const override;
  std::int32_t nbInequalities() const override;
  // Distinct variables of the largest constraint form.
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
  const NlpParameters* parameters() const override { return core_.params; }
  // Points have nbVariables() entries and constraint vectors mE + mI + 2n
  // (std::invalid_argument otherwise).
  void constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) override;
  void objectiveValue(const IpmDecisionsVector& x, double* out) override;
  void jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) override;
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) override;
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                         SparseTripletMatrix* out) override;
  // f(xc) + sum y_i g_i(xc) + sum |y_(mE + i)| h_i(xc) plus the minimum of
  // r.(x - xc) over the bounds, r the gradient of that Lagrangian at the
  // point xc clipped into the bounds; -inf when the model is not proven
  // convex, when a bound the minimum needs is infinite or when a figure is
  // not finite.
  double dualBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) override;
  // The same without the objective.
  double infeasibilityBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) override;
  bool isConvexQcqp() const override;
  bool isConvexQp() const override;

  // The quadratizator's result at construction (NodeQuadratizator::kDone,
  // kAborted or kStopped).
  int quadratizationResult() const noexcept { return quadratizationResult_; }
  // The shared machinery, for the factory and for inspection.
  const DffModelMachinery& machinery() const noexcept { return core_; }
  DffModelMachinery& machinery() noexcept { return core_; }
  // Whether mode 0 switched the structure answers off.
  bool structureSwitch() const noexcept { return structureSwitch_ != 0; }

private:
  void checkPoint(const IpmDecisionsVector& x) const;
  std::size_t inequalityOffset(const IpmMultipliersVector& multipliers) const;
  double lagrangianBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers, bool withObjective);
  int degreeOf(std::uint64_t node) const;
  bool constraintDegreesAtMost(int equalities, int inequalities) const;

  DffModelMachinery core_;
  std::uint8_t structureSwitch_ = 0;
  int quadratizationResult_ = NodeQuadratizator::kDone;
};

// A new model, or null: for a graph with more than one objective, for mode
// 1 on a graph with external functions, when the context's predicate asks
// to stop during or right after the construction, or when the
// quadratization failed.
std::unique_ptr<IpmDffModel> makeIpmDffModel(DffSolution& solution, const NlpParameters& parameters, int mode,
                                             const DffModelContext& context);

}  // namespace vorlan
