// The objective of the convex relaxation:
//
//   F(x) = s q(x) + sum_i a_i (x_i - L_i)(x_i - U_i) + rho sum_r r(x)^2 + f0,
//
// the alphaBB relaxation of the model's objective q (s = 1: the objective is
// never negated) plus the quadratic penalty of chosen linear equality rows
// r, f0 being q's constant. With a_i >= 0 every perturbation term is at
// most 0 on the box (and vanishes at both bounds of its variable), and the
// penalty vanishes where the rows hold, so F <= q at every point of the box
// that satisfies the penalised rows. Which rows are penalised, rho and the
// a_i are chosen by the relaxation's builder.
//
// Calling order at a point x: value(x) (which caches the row residuals
// r(x)), prepareDerivatives(x), then the gradient operations; the Hessian
// is constant. value leaves f0 out: the caller adds it.
//
// Invariants: penalty.relaxation points at the embedded relaxation, so the
// object is neither copied nor moved; the objective function, the bound
// vectors and the penalised rows belong to the model and outlive it; every
// variable of a penalised row is below the dimension of the point and of
// the accumulators. Nothing throws; NaN data propagates.
//
// Outer approximation. A linear model cannot hold F, so it bounds q by its
// linear terms plus a column t that stands for the rest,
//
//   G(x) = F(x) - f0 - (q's linear terms),
//
// the convexified quadratic part. Every point of the box that satisfies
// the penalised rows keeps t = q(x) - f0 - (linear terms) >= G(x) feasible
// for the rows
//
//   t >= quadraticBoxMinimum()   (the sum of each quadratic term's minimum
//                                 over the box, which no point goes below),
//   t >= G(y) + grad G(y).(x - y) - margin(y)   for every tangent point y,
//
// since G is convex: its matrix M passed the convexifier's test with a
// certified smallest eigenvalue lambda >= -1.5e-8, and the tangent is
// lowered by margin(y) = max(0, -lambda) sum_i D_i^2 (D_i the largest
// distance from y_i to a bound of quadratic variable i), which covers
// (x - y)' M (x - y) >= lambda |x - y|^2 over the box. A tangent whose
// margin or data is not finite is left out. The tangent points are the
// box's midpoint (0 clamped into an open side) and at most
// kMaxTangents - 1 remembered points, the oldest replaced first; each is
// clamped into the current box when the rows are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nonlinear/factored/sparse/SparseLinearFunction.h"
#include "nonlinear/minlp/ObjectivePenaltyRecord.h"
#include "nonlinear/minlp/relaxations/SparseQuadraticRelaxation.h"

namespace vorlan {

class SparsityPattern;
struct DenseMatrix;
struct HessianValueCursor;

class ObjectiveRelaxation {
public:
  // The relaxation of `objective` over the boxes [lower, upper] (the model's
  // bound vectors, read at every call), without perturbation and penalty;
  // the workspace is sized when the objective is prepared (otherwise the
  // builder calls relaxation.resetWorkspace() once it is).
  ObjectiveRelaxation(SparseQuadraticFunction& objective, const std::vector<double>& lower,
                      const std::vector<double>& upper);
  ObjectiveRelaxation(const ObjectiveRelaxation&) = delete;
  ObjectiveRelaxation& operator=(const ObjectiveRelaxation&) = delete;

  // F(x) - f0 as one compensated pair; refreshes penalty.penaltyValues (also
  // when rho is 0).
  CompensatedPair value(const std::vector<double>& point);
  // The relaxation's gradient cache at point.
  void prepareDerivatives(const std::vector<double>& point);
  // out[v] += dF/dx_v: the relaxation's cached gradient, then 2 rho r a per
  // term (v, a) of every penalised row r, r from the last value call.
  void addGradientPlain(std::vector<double>& out) const;
  void addGradient(std::vector<CompensatedPair>& accumulator) const;

  // Coefficients of the quadratic form of F (a diagonal value is half its
  // Hessian entry): each present output is overwritten with the
  // relaxation's triplets, then gets rho a_i a_k (doubled off the diagonal)
  // for every pair i <= k of terms of every penalised row, as (min, max) of
  // the two variables.
  void hessianTriplets(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                       std::vector<double>* values) const;
  // The relaxation's pattern, then the outer-product pattern of every
  // penalised row.
  void addHessianPattern(SparsityPattern& pattern) const;
  // The number of entries addHessianPattern adds.
  std::uint64_t countHessianEntries() const;
  // matrix += the Hessian of F (full matrix).
  void addDenseHessian(DenseMatrix& matrix) const;
  // out += weight * H v, H the Hessian of F: the relaxation's product, then
  // 2 rho (a.v) a for every penalised row a (without its constant).
  void addHessianTimesVector(const std::vector<double>& v, std::vector<double>& out, double weight) const;
  // The Hessian of F at the cursor, in the order of addHessianPattern,
  // diagonal values halved.
  void addSparseHessian(HessianValueCursor& cursor) const;

  // The sum over q's quadratic terms of each term's minimum over the box of
  // the bound vectors; -infinity when a term decreases without bound (or a
  // product is NaN). Needs no preparation.
  double quadraticBoxMinimum() const noexcept;
  // Remembers the point; the next refreshTangents adds it as a tangent
  // point. A point of the wrong size is ignored.
  void noteTangentPoint(const std::vector<double>& point);
  // Adds the point to the remembered ones (when it differs from each of
  // them), replacing the oldest once kMaxTangents - 1 are held.
  void addTangentPoint(const std::vector<double>& point);
  // Rewrites `tangents` for the current weights and bounds: the noted point
  // is added first, then one row per tangent point, midpoint first. lambda
  // is the certified smallest eigenvalue of F's matrix; NaN (unknown) or
  // an unprepared objective leaves no row.
  void refreshTangents(double lambda);
  // No row, no remembered or noted point.
  void clearTangents() noexcept;
  // Whether the tangent rows hold over the current box: always when they
  // were written without weights and without margin (G is then q's own
  // quadratic part, convex everywhere), otherwise when the current box lies
  // within the box they were written for (the weights and the margins of
  // a box hold over its sub-boxes). A caller that changes the bounds
  // without an update (a skipped one after a stop) must not use rows
  // written for another box.
  bool tangentsHold() const noexcept;
  // The remembered tangent points (midpoint excluded).
  std::size_t tangentPointCount() const noexcept { return tangentPoints_.size(); }

  static constexpr std::size_t kMaxTangents = 20;

  SparseQuadraticRelaxation relaxation;
  // Its `relaxation` is &relaxation; rows, residuals and rho.
  ObjectivePenaltyRecord penalty;
  // The tangent rows of G: t >= constant + sum coefficients_k x_{indices_k}.
  std::vector<SparseLinearFunction> tangents;

private:
  // Appends the tangent of G at y (inside the box) unless it is not finite.
  void appendTangent(const std::vector<double>& y, double marginFactor);

  std::vector<std::vector<double>> tangentPoints_;
  std::size_t oldestPoint_ = 0;  // the slot replaced next once the list is full
  std::vector<double> notedPoint_;
  bool pointNoted_ = false;
  std::vector<double> gradient_;  // by model variable, zero between calls
  // The box of the quadratic variables (by position) the rows were written
  // for, and whether they hold whatever the box.
  std::vector<double> tangentLower_;
  std::vector<double> tangentUpper_;
  bool tangentsEverywhere_ = false;
};

}  // namespace vorlan
