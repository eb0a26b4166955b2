// An augmented-Lagrangian model over a problem given by smooth functions:
//   minimise f(x) subject to c_k(x) = 0 (equalities first), c_k(x) <= 0,
//   lower <= x <= upper.
// The derived class supplies f, c, their first derivatives and products
// with (or the dense form of) the Hessian of a weighted Lagrangian; this
// class turns them into the augmented Lagrangian's value, gradient and
// second derivatives, entry by entry, as the method requires.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "nonlinear/factored/sparse/SparsityPattern.h"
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

  // --- optional sparse second derivatives. A problem that knows the
  // positions of its Lagrangian Hessian answers true and lists them; the
  // Newton systems are then assembled in sparse form and the size rules may
  // choose them. Without it the positions default to the full triangle and
  // the values to the dense form (small problems only).
  using PositionList = std::vector<std::pair<std::int32_t, std::int32_t>>;
  virtual bool hasSparseLagrangianHessian() const { return false; }
  // Every position (i, j) where w0 H_f + sum_k w_k H_k may be non-zero, for
  // any point and weights; a position may appear in either order and more
  // than once (the values of a repeated position are summed).
  virtual void lagrangianHessianPositions(PositionList& positions);
  // values[p] := the Lagrangian Hessian's element at positions[p] (H_ii for
  // a diagonal position, H_ij for an off-diagonal one), in the order given
  // by lagrangianHessianPositions.
  virtual void lagrangianHessianValues(const double* x, double w0, const double* w, double* values);
  // The variables constraint k may depend on, each once; all by default.
  virtual void constraintGradientColumns(std::int32_t k, std::vector<std::int32_t>& columns);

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
  // The normal system's pattern: the n diagonal positions first, then the
  // Lagrangian's positions, then every pair of columns of each constraint
  // row (its rank-one penalty term).
  void hessianPattern(SparsityPattern* out) override;
  void denseHessian(double* out) override;
  // Values at the current point (prepareHessian) in the pattern of
  // hessianPattern, half of each diagonal element in the diagonal entries.
  void sparseHessian(double* out) override;
  // The augmented system over the n variables and one unknown per entry:
  // the Lagrangian Hessian (without the penalty terms), the entry's scaled
  // gradient s a_k in its row and -1/(2 rho_k) in its diagonal entry, stored
  // as the finalized entries (row <= column, diagonal halved). An entry
  // without curvature is decoupled: no gradient, -1/2 on its diagonal.
  void extendedHessian(std::vector<std::int32_t>* rows, std::vector<std::int32_t>* cols,
                       std::vector<double>* values) override;
  // The n diagonal positions, the Lagrangian's positions, then per entry
  // its diagonal position followed by its gradient's columns.
  void extendedHessianPattern(SparsityPattern* out) override;
  // Term counts of the explicit patterns; the all-ones sentinel without a
  // sparse Lagrangian Hessian.
  std::uint32_t hessianSize() const override;
  std::uint32_t hessianSizeWithLinear() const override;
  std::uint32_t extendedHessianSize() const override;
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

  // Sparse structures, built on first use and kept: the Lagrangian's
  // positions, the columns of each constraint row, and finalized copies of
  // the two patterns handed out (same pairs in the same order, so their
  // entries coincide with the caller's).
  void buildStructure();
  void entryColumns(std::size_t k, std::vector<std::int32_t>& columns);
  void pushNormalPattern(SparsityPattern& out);
  void pushExtendedPattern(SparsityPattern& out);
  bool structureBuilt_ = false;
  PositionList positions_;
  std::vector<std::vector<std::int32_t>> rowColumns_;
  std::vector<double> positionValues_;
  std::vector<double> scatter_;
  std::unique_ptr<SparsityPattern> normalPattern_;
  std::unique_ptr<SparsityPattern> extendedPattern_;
};

}  // namespace vorlan
