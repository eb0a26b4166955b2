// Radial-basis-function surrogates: s(x) = sum_i w_i phi(|x - x_i|^2) plus a
// polynomial tail, with the weights chosen so that s interpolates the fitting
// points. The system
//
//   [ Phi  P ] [w]   [v]
//   [ P^T  Q ] [t] = [0]
//
// (Phi the kernel matrix, P the tail's columns) is solved by an LU
// factorization with partial pivoting (LAPACK dgesv) and inverted from the
// same factors (dgetri). The inverse is kept with the fit: removing fitting
// point k is the rank-one correction w' = w - (w_k / A^-1[k][k]) A^-1 e_k,
// which zeroes w_k and keeps every other interpolation row and the tail
// conditions, so a leave-one-out prediction costs O(a) instead of a refit.
//
// A matrix counts as singular when LAPACK finds a zero pivot, when two
// fitting points coincide, or, for a system with a tail, when its estimated
// condition number exceeds the inverse of the unit roundoff. An
// ill-conditioned kernel block of distinct points is solved as it is. When
// the bordered system is singular (points on one hyperplane, too few points
// for a linear tail) the fit retries without the tail. When the kernel block
// is singular too (duplicate points) the coefficients come from a bounded
// least-squares fit by an inner solve, and so do the leave-one-out
// predictions (one inner solve each) whenever no inverse is kept.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "blackbox/surrogates/Surrogate.h"

namespace vorlan {

class BModel;

class RbfSurrogate : public Surrogate {
public:
  // The radial function of a squared distance.
  virtual double kernel(double squaredDistance) const = 0;
  // Writes the tail rows and columns of the size x size interpolation matrix
  // (row-major; size = N + tailSize()) for the current fitting points.
  virtual void fillPolynomialTail(double* matrix, std::uint32_t size) const = 0;
  // Adds to `model` the radial function of the squared-distance expression
  // `squaredDistance` and returns it.
  virtual std::uint32_t buildKernelExpression(BModel& model, std::uint32_t squaredDistance) const = 0;

  bool fit(std::span<const FunctionPoint* const> points) override;
  double predictLeaveOneOut(std::uint32_t i) const override;
  double predict(const FunctionPoint& point) const override;
  std::uint32_t buildExpression(BCorvane& inner) const override;
  void configureInnerSolver(BCorvane& inner, const BParameters& outer) const override;
  std::uint32_t norm() const override { return 2; }

  // The prediction as an expression of `model` over `arguments` (one
  // expression per coordinate, in argument order): the sum of
  // weight_i * phi(sum_k (argument_k - x_ik)^2) over the fitting points, then
  // the constant, then the coordinate terms of a linear tail. Requires a
  // successful fit.
  std::uint32_t buildExpression(BModel& model, std::span<const std::uint32_t> arguments) const;

  // Number of tail coefficients T.
  std::uint32_t tailSize() const { return tailSize_; }
  // Bound on every coefficient of a least-squares fit.
  double weightBound() const { return weightBound_; }
  // After a successful fit N + T coefficients: the N kernel weights in
  // fitting order, then for a linear tail the d coordinate coefficients and
  // last the constant, for a constant tail the constant. Empty after a failed
  // fit.
  const std::vector<double>& weights() const { return weights_; }
  // The row-major a x a inverse of the matrix solved by the last fit (a = N + T,
  // or N when the tail was dropped); empty when it could not be computed.
  const std::vector<double>& inverse() const { return inverse_; }
  double shape() const { return shape_; }
  // Number of arguments d.
  std::uint32_t dimension() const { return dimension_; }

protected:
  RbfSurrogate(const BbProblem* problem, std::string name, std::uint32_t outputIndex, const BParameters* parameters,
               std::uint32_t dimension, std::uint32_t tailSize, double weightBound, double shape);
  // The number of arguments of the problem's function.
  static std::uint32_t dimensionOf(const BbProblem& problem);

  // The tails the concrete surrogates share.
  void fillLinearTail(double* matrix, std::uint32_t size) const;
  void fillConstantTail(double* matrix, std::uint32_t size) const;

  // Coordinate k of fitting point i.
  double coordinate(std::uint32_t i, std::uint32_t k) const { return coordinates_[std::size_t{i} * dimension_ + k]; }
  std::uint32_t pointCount() const { return static_cast<std::uint32_t>(values_.size()); }

private:
  // Solves the interpolation system of size a (N, or N + T with the tail).
  // False when the matrix is singular; then nothing is stored.
  bool solveInterpolation(std::uint32_t size);
  // The coefficients minimizing the squared residuals at the fitting points
  // other than `excluded` (-1: none), each within [-weightBound, weightBound],
  // found by an inner solve through the problem's interrupt; the excluded
  // point's weight is 0. Empty when the inner solve found no solution or
  // the run's interrupt was already raised.
  std::vector<double> leastSquaresWeights(std::int64_t excluded) const;
  // The prediction at fitting point k from the least-squares coefficients
  // without k; NaN when the inner solve found none.
  double predictWithLeastSquares(std::uint32_t k) const;
  // sum_k (x_ik - x_jk)^2 as an expression of constants.
  std::uint32_t squaredDistanceExpression(BModel& model, std::uint32_t i, std::uint32_t j) const;
  // s(x) with coefficients w, leaving fitting point `excluded` out (-1: none).
  double predictWith(const double* x, const std::vector<double>& w, std::int64_t excluded) const;

  std::uint32_t dimension_;
  std::uint32_t tailSize_;
  double weightBound_;
  std::vector<double> weights_;
  std::vector<double> inverse_;
  double shape_;
  // The coordinates (N x d, row-major) and values of the fitting points, read
  // once at fit time.
  std::vector<double> coordinates_;
  std::vector<double> values_;
};

// phi(s) = s ln(sqrt(s)), 0 at s = 0; linear tail.
class RbfThinPlateSurrogate final : public RbfSurrogate {
public:
  // Over the problem's function (not owned; it must outlive the surrogate).
  RbfThinPlateSurrogate(const BbProblem& problem, std::uint32_t outputIndex, const BParameters* parameters);
  // Over d arguments, without a problem (no expression can then be built).
  RbfThinPlateSurrogate(std::uint32_t dimension, std::uint32_t outputIndex, const BParameters* parameters);
  double kernel(double squaredDistance) const override;
  void fillPolynomialTail(double* matrix, std::uint32_t size) const override { fillLinearTail(matrix, size); }
  std::uint32_t buildKernelExpression(BModel& model, std::uint32_t squaredDistance) const override;
};

// phi(s) = sqrt(s)^3; linear tail.
class RbfCubicSurrogate final : public RbfSurrogate {
public:
  // Over the problem's function (not owned; it must outlive the surrogate).
  RbfCubicSurrogate(const BbProblem& problem, std::uint32_t outputIndex, const BParameters* parameters);
  // Over d arguments, without a problem (no expression can then be built).
  RbfCubicSurrogate(std::uint32_t dimension, std::uint32_t outputIndex, const BParameters* parameters);
  double kernel(double squaredDistance) const override;
  void fillPolynomialTail(double* matrix, std::uint32_t size) const override { fillLinearTail(matrix, size); }
  std::uint32_t buildKernelExpression(BModel& model, std::uint32_t squaredDistance) const override;
};

// phi(s) = sqrt(s + c), c = 1; constant tail.
class RbfMultiquadricSurrogate final : public RbfSurrogate {
public:
  // Over the problem's function (not owned; it must outlive the surrogate).
  RbfMultiquadricSurrogate(const BbProblem& problem, std::uint32_t outputIndex, const BParameters* parameters);
  // Over d arguments, without a problem (no expression can then be built).
  RbfMultiquadricSurrogate(std::uint32_t dimension, std::uint32_t outputIndex, const BParameters* parameters);
  double kernel(double squaredDistance) const override;
  void fillPolynomialTail(double* matrix, std::uint32_t size) const override { fillConstantTail(matrix, size); }
  std::uint32_t buildKernelExpression(BModel& model, std::uint32_t squaredDistance) const override;
};

// phi(s) = exp(-c s) with c = 0.5 / sqrt(sum_i w_i^2), w_i the width of
// argument i's bounds; no tail.
class RbfGaussianSurrogate final : public RbfSurrogate {
public:
  // The bounds of the problem's function give d and the shape; an empty or
  // unordered interval (upper < lower, or NaN) counts as [1, -1], width -2.
  RbfGaussianSurrogate(const BbProblem& problem, std::uint32_t outputIndex, const BParameters* parameters);
  // Over arguments with the given bounds, without a problem.
  RbfGaussianSurrogate(std::span<const double> argumentLower, std::span<const double> argumentUpper,
                       std::uint32_t outputIndex, const BParameters* parameters);
  double kernel(double squaredDistance) const override;
  void fillPolynomialTail(double*, std::uint32_t) const override {}
  std::uint32_t buildKernelExpression(BModel& model, std::uint32_t squaredDistance) const override;

  static double shapeOfBounds(std::span<const double> argumentLower, std::span<const double> argumentUpper);
};

}  // namespace vorlan
