// An augmented-Lagrangian model over a problem given by smooth functions:
//   minimise f(x) subject to c_k(x) = 0 (equalities first), c_k(x) <= 0,
//   lower <= x <= upper.
// The derived class supplies f, c, their first derivatives and products
// with (or the dense form of) the Hessian of a weighted Lagrangian; this
// class turns them into the augmented Lagrangian's value, gradient and
// second derivatives, entry by entry, as the method requires.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "nonlinear/linalg/DoubleDouble.h"
#include "nonlinear/models/NLPALModel.h"

namespace vorlan {

class AlSmoothModel : public NLPALModel {
public:
  using SparseRow = std::vector<std::pair<std::int32_t, double>>;

  explicit AlSmoothModel(const NlpParameters* params) : NLPALModel(params) {}

  // --- what the derived problem supplies.
  // f(x) without objectiveConstant().
  virtual double objectiveValue(const double* x) = 0;
  // g := grad f(x).
  virtual void objectiveGradientAt(const double* x, double* g) = 0;
  // c := every constraint value (equalities, then inequalities).
  virtual void constraintValues(const double* x, double* c) = 0;
  // row := the non-zero partial derivatives of constraint k.
  virtual void constraintGradientAt(std::int32_t k, const double* x, SparseRow& row) = 0;
  // out += (w0 H_f + sum_k w_k H_k) v; only called when isQuadratizable().
  virtual void lagrangianHessianProduct(const double* x, double w0, const double* w, const double* v,
                                        double* out) = 0;
  // out += w0 H_f + sum_k w_k H_k, full symmetric n x n row-major.
  virtual void lagrangianHessianDense(const double* x, double w0, const double* w, double* out) = 0;

  // --- the method's table.
  void resetConstraintRecords() override { records_.clear(), initRecords(); }
  void updateConstraintTerm(std::int32_t, AlPoint&) override {}
  bool evaluate(AlPoint& point) override;
  bool evaluateObjective(AlPoint& point) override;
  double evaluateConstraints(AlPoint& point) override;
  void constraintTermGradient(std::int32_t, AlPoint&) override {}
  double gradient(AlPoint& point) override;
  double objectiveGradient(AlPoint& point) override;
  void prepareHessian() override;
  void releaseHessian() override {}
  void hessianTimesVector(const double* p, double* q, double shift) override;
  void hessianPattern(SparsityPattern*) override {}
  void denseHessian(double* out) override;
  void sparseHessian(double*) override {}
  void extendedHessian(std::vector<std::int32_t>*, std::vector<std::int32_t>*, std::vector<double>*) override {}
  void extendedHessianPattern(SparsityPattern*) override {}
  // No explicit patterns: the products and the dense form only.
  std::uint32_t hessianSize() const override { return kAlNoHessianSize; }
  std::uint32_t hessianSizeWithLinear() const override;
  std::uint32_t extendedHessianSize() const override { return kAlNoHessianSize; }
  bool isGradientFinite() const override { return gradientFinite_; }
  bool isHessianValid() const override { return true; }
  void setPoint(AlPoint&) override {}

private:
  // Raw constraint values and the entries' terms at x, written into the
  // records; the penalty sum, violated count and complementarity out.
  void evaluateEntries(const double* x, DoubleDouble& penalty, DoubleDouble& constraintTerm,
                       std::int64_t& violated, double& complementarity);

  std::vector<double> raw_;
  SparseRow row_;
  bool gradientFinite_ = true;
  // Second-order state of the current point (prepareHessian).
  std::vector<double> hessianX_;
  std::vector<double> weights_;     // slopes of the constraint entries
  std::vector<double> curvatures_;  // curvatures of the constraint entries
  std::vector<SparseRow> rows_;     // gradients of the entries with curvature
  std::vector<double> boundDiagonal_;
};

}  // namespace vorlan
