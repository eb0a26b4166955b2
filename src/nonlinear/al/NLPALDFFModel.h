// The augmented-Lagrangian method's primal model over a nonlinear graph:
// the graph's objective, rows, bounds and derivatives as the interior-point
// model of the same graph presents them (rows g = 0 first, then h <= 0,
// variables in the graph's order), turned into augmented-Lagrangian terms
// by AlSmoothModel. Bounds stay with the box-constrained subsolver.
//
// Second derivatives come in sparse form when the graph's Hessian
// structure does not depend on the point: the positions are those of the
// quadratic forms of the objective and the rows, collected once with every
// weight 1 (the forms keep terms whose coefficient vanishes at a point, so
// the set holds for every point). A graph with a min or max node, whose form
// follows the operand attaining it, keeps the dense form.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "nonlinear/al/AlSmoothModel.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

class IpmModel;
class LightDff;

class NLPALDFFModel final : public AlSmoothModel {
public:
  // Takes the model over; `secondDerivatives` tells whether its Lagrangian
  // Hessian may be asked for (a graph without external functions).
  NLPALDFFModel(std::unique_ptr<IpmModel> source, const NlpParameters* params, bool secondDerivatives);
  ~NLPALDFFModel() override;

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
  const std::vector<double>& lowerBounds() const override;
  const std::vector<double>& upperBounds() const override;
  // The objective node's bounds in the minimised orientation (-inf and
  // +inf without an objective or a graph).
  double objectiveLowerBound() const override;
  double objectiveUpperBound() const override;
  bool isQuadratizable() const override { return secondDerivatives_; }
  double objectiveConstant() const override { return 0.0; }

  double objectiveValue(const double* x) override;
  void objectiveGradientAt(const double* x, double* g) override;
  void constraintValues(const double* x, double* c) override;
  void constraintGradientAt(std::int32_t k, const double* x, SparseRow& row) override;
  void lagrangianHessianProduct(const double* x, double w0, const double* w, const double* v,
                                double* out) override;
  void lagrangianHessianDense(const double* x, double w0, const double* w, double* out) override;
  bool hasSparseLagrangianHessian() const override { return sparseHessian_; }
  void lagrangianHessianPositions(PositionList& positions) override;
  void lagrangianHessianValues(const double* x, double w0, const double* w, double* values) override;
  void constraintGradientColumns(std::int32_t k, std::vector<std::int32_t>& columns) override;
  // False once a second derivative or a row entry fell outside the
  // collected structure (it is then left out of the sparse systems).
  bool isHessianValid() const override { return missedEntries_ == 0; }
  std::uint64_t missedEntries() const noexcept { return missedEntries_; }

  IpmModel& source() noexcept { return *source_; }
  // The factor of row k (rows are divided by the largest magnitude of
  // their gradient at the first point evaluated, when it exceeds 1).
  double toleranceFactor(std::size_t k) const override { return k < factors_.size() ? factors_[k] : 1.0; }
  double rowFactor(std::int32_t k) const { return factors_.empty() ? 1.0 : factors_[static_cast<std::size_t>(k)]; }

private:
  void load(const double* x);
  void buildJacobian(const double* x);
  void buildHessian(const double* x, double w0, const double* w);

  void computeFactors(const double* x);
  // Positions of the Lagrangian Hessian and columns of the rows, collected
  // once at the point of the box nearest 0.
  void collectStructure();

  std::unique_ptr<IpmModel> source_;
  std::vector<double> factors_;
  bool secondDerivatives_;
  std::int32_t n_, mE_, mI_;
  IpmDecisionsVector x_;
  IpmMultipliersVector rows_;
  IpmDecisionsVector gradient_;
  // Jacobian rows at jacobianX_.
  std::vector<double> jacobianX_;
  bool jacobianValid_ = false;
  SparseTripletMatrix triplets_;
  std::vector<SparseRow> jacobianRows_;
  // Lagrangian Hessian (one triangle, as given) at hessianX_ and hessianW_.
  std::vector<double> hessianX_, hessianW_;
  double hessianW0_ = 0.0;
  bool hessianValid_ = false;
  SparseTripletMatrix hessian_;
  IpmMultipliersVector weights_;
  // Sparse structure: the graph (null for a source that is no graph), the
  // positions (i <= j) and their index by key i * n + j, the rows' columns.
  const LightDff* graph_ = nullptr;
  bool sparseHessian_ = false;
  bool structureCollected_ = false;
  PositionList positionList_;
  std::unordered_map<std::uint64_t, std::uint32_t> positionIndex_;
  std::vector<std::vector<std::int32_t>> rowColumns_;
  std::uint64_t missedEntries_ = 0;
};

}  // namespace vorlan
