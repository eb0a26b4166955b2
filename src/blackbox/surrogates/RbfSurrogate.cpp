// Radial-basis-function surrogates: the fit by a dense LU solve, the stored
// inverse for leave-one-out predictions, and the four kernels.
#include "blackbox/surrogates/RbfSurrogate.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "blackbox/BbFunction.h"
#include "blackbox/BbInnerSolverSetup.h"
#include "blackbox/BbInterrupt.h"
#include "blackbox/BbPoints.h"
#include "blackbox/BbProblem.h"
#include "core/BlasThreads.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"

// LAPACK through the Fortran calling convention: every argument by address,
// the lengths of character arguments appended after the others.
extern "C" {
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb, int* info);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t normLength);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
}

namespace vorlan {

namespace {

// Seconds of the least-squares inner solve when the engine choice is not
// fixed for reproducibility; the run's interrupt caps them by what is left
// of the run.
constexpr std::int32_t kLeastSquaresTimeLimit = 5;

constexpr double kRbfNaN = std::numeric_limits<double>::quiet_NaN();

double rbfSquaredDistance(const double* x, const double* y, std::uint32_t d) {
  double s = 0;
  for (std::uint32_t k = 0; k < d; ++k) s += (x[k] - y[k]) * (x[k] - y[k]);
  return s;
}

// Rounding rarely leaves an exact zero pivot, so two cases of singularity
// that LAPACK reports as solvable are caught here.
//
// Two fitting points at one place give two equal kernel rows: the factor
// then holds noise of the order of the unit roundoff, and the weights
// solved with it are huge and meaningless. That is singular for every
// kernel, with or without the tail.
bool hasCoincidentPoints(const std::vector<double>& coordinates, std::uint32_t n, std::uint32_t d) {
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = i + 1; j < n; ++j) {
      if (rbfSquaredDistance(&coordinates[std::size_t{i} * d], &coordinates[std::size_t{j} * d], d) == 0.0) {
        return true;
      }
    }
  }
  return false;
}

// A polynomial tail over points that do not span the space (all on one
// hyperplane) makes the bordered system singular in exact arithmetic; in
// floating point its estimated reciprocal condition number (1-norm, dgecon)
// falls below the unit roundoff. The test is kept to bordered systems: the
// kernel block of distinct points is nonsingular for every kernel used
// here, and a Gaussian block is merely ill-conditioned once points come
// close, which its interpolant survives. Rejecting it would send every fit
// of a dense point set to the slow least-squares fallback.
bool singularToWorkingPrecision(const std::vector<double>& factors, int order, double oneNorm) {
  double reciprocal = 0;
  std::vector<double> work(4 * static_cast<std::size_t>(order));
  std::vector<int> iwork(static_cast<std::size_t>(order));
  int info = 0;
  dgecon_("1", &order, factors.data(), &order, &oneNorm, &reciprocal, work.data(), iwork.data(), &info, 1);
  if (info != 0) return false;
  return reciprocal < std::numeric_limits<double>::epsilon();
}

}  // namespace

RbfSurrogate::RbfSurrogate(const BbProblem* problem, std::string name, std::uint32_t outputIndex,
                           const BParameters* parameters, std::uint32_t dimension, std::uint32_t tailSize,
                           double weightBound, double shape)
    : Surrogate(problem, std::move(name), outputIndex, dimension + 1, false, parameters),
      dimension_(dimension),
      tailSize_(tailSize),
      weightBound_(weightBound),
      shape_(shape) {}

std::uint32_t RbfSurrogate::dimensionOf(const BbProblem& problem) {
  return static_cast<std::uint32_t>(problem.function()->argumentKinds.size());
}

bool RbfSurrogate::fit(std::span<const FunctionPoint* const> points) {
  points_.assign(points.begin(), points.end());
  // Nothing of the previous fit survives, whatever happens below.
  weights_.clear();
  inverse_.clear();
  coordinates_.clear();
  values_.clear();
  coordinates_.reserve(points.size() * dimension_);
  values_.reserve(points.size());
  for (const FunctionPoint* p : points) {
    for (std::uint32_t k = 0; k < dimension_; ++k) coordinates_.push_back(p->coordinates.at(k));
    values_.push_back(p->returnValues.at(outputIndex_));
  }
  const std::uint32_t n = pointCount();
  if (n == 0) return false;  // nothing to interpolate
  if (solveInterpolation(n + tailSize_)) return true;
  // A singular bordered system: try the pure kernel interpolation.
  if (tailSize_ > 0 && solveInterpolation(n)) return true;
  // The kernel block is singular too (duplicate points): the best bounded
  // least-squares coefficients instead of an interpolant.
  std::vector<double> fitted = leastSquaresWeights(-1);
  if (fitted.empty()) return false;
  weights_ = std::move(fitted);
  return true;
}

std::uint32_t RbfSurrogate::squaredDistanceExpression(BModel& model, std::uint32_t i, std::uint32_t j) const {
  const std::uint32_t distance = model.createExpression(op::kSum);
  for (std::uint32_t k = 0; k < dimension_; ++k) {
    const std::uint32_t difference = model.createExpression(op::kSub);
    model.addOperand(difference, model.doubleConstant(coordinate(i, k)));
    model.addOperand(difference, model.doubleConstant(coordinate(j, k)));
    const std::uint32_t square = model.createExpression(op::kPow);
    model.addOperand(square, difference);
    model.addOperand(square, model.intConstant(2));
    model.addOperand(distance, square);
  }
  return distance;
}

std::vector<double> RbfSurrogate::leastSquaresWeights(std::int64_t excluded) const {
  // A surrogate built without a problem answers no run, but its inner
  // solves still take no more threads than the parameters allow.
  BbInterrupt unlinked;
  if (parameters_ != nullptr) unlinked.setThreads(parameters_->getInt("nbThreads"));
  BbInterrupt& interrupt = problem_ != nullptr ? problem_->interrupt() : unlinked;
  // Once the run is over no fit is worth building the model for.
  if (interrupt.raised()) return {};
  const std::uint32_t n = pointCount();
  const std::size_t count = std::size_t{n} + tailSize_;
  BCorvane inner;
  applyBaseSetup(inner.parameters(), parameters_);
  inner.parameters().setInt("minlp", 0);
  inner.parameters().setBool("finalCheckEnabled", false);
  BModel& model = inner.model();

  // One bounded coefficient per kernel weight and tail term; the excluded
  // point's weight is no decision and stays 0.
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> coefficient(count, kNone);
  for (std::size_t j = 0; j < count; ++j) {
    if (static_cast<std::int64_t>(j) == excluded) continue;
    coefficient[j] = model.createExpression(op::kFloat);
    model.addOperand(coefficient[j], model.doubleConstant(-weightBound_));
    model.addOperand(coefficient[j], model.doubleConstant(weightBound_));
  }

  const std::uint32_t objective = model.createExpression(op::kSum);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i == excluded) continue;
    const std::uint32_t prediction = model.createExpression(op::kSum);
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j == excluded) continue;
      const std::uint32_t term = model.createExpression(op::kProd);
      model.addOperand(term, buildKernelExpression(model, squaredDistanceExpression(model, i, j)));
      model.addOperand(term, coefficient[j]);
      model.addOperand(prediction, term);
    }
    if (tailSize_ >= 1) model.addOperand(prediction, coefficient[count - 1]);
    for (std::uint32_t k = 0; k + 1 < tailSize_; ++k) {
      const std::uint32_t term = model.createExpression(op::kProd);
      model.addOperand(term, coefficient[std::size_t{n} + k]);
      model.addOperand(term, model.doubleConstant(coordinate(i, k)));
      model.addOperand(prediction, term);
    }
    const std::uint32_t residual = model.createExpression(op::kSub);
    model.addOperand(residual, prediction);
    model.addOperand(residual, model.doubleConstant(values_[i]));
    const std::uint32_t square = model.createExpression(op::kPow);
    model.addOperand(square, residual);
    model.addOperand(square, model.intConstant(2));
    model.addOperand(objective, square);
  }
  model.addObjective(objective, ObjectiveDirection::Minimize);
  interrupt.close(inner);
  // An exact fit cannot be improved on.
  model.setDoubleObjectiveThreshold(0, 0.0);
  if (inner.parameters().getInt("bbInnerSolverChoiceForReproducibility") != 0) {
    inner.parameters().setInt("ls", 0);
    inner.parameters().setBool("nlpMultistart", false);
    inner.parameters().setInt("nlpPrimalSolver", 2);
  } else {
    inner.parameters().setInt("timeLimit", kLeastSquaresTimeLimit);
  }
  interrupt.solve(inner);

  BSolution* solution = inner.solution();
  if (solution == nullptr || BbProblem::pointStatus(*solution) != 1) return {};
  std::vector<double> result(count, 0.0);
  for (std::size_t j = 0; j < count; ++j)
    if (coefficient[j] != kNone) result[j] = solution->doubleValue(coefficient[j]);
  return result;
}

bool RbfSurrogate::solveInterpolation(std::uint32_t size) {
  const std::uint32_t n = pointCount();
  const std::size_t a = size;
  std::vector<double> matrix(a * a, 0.0);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) {
      matrix[i * a + j] = kernel(rbfSquaredDistance(&coordinates_[std::size_t{i} * dimension_],
                                                 &coordinates_[std::size_t{j} * dimension_], dimension_));
    }
  }
  if (size > n) fillPolynomialTail(matrix.data(), size);
  // The 1-norm (largest column sum) for the conditioning estimate.
  double oneNorm = 0;
  for (std::size_t j = 0; j < size; ++j) {
    double column = 0;
    for (std::size_t i = 0; i < size; ++i) column += std::fabs(matrix[i * size + j]);
    oneNorm = std::max(oneNorm, column);
  }
  std::vector<double> solution(a, 0.0);
  for (std::uint32_t i = 0; i < n; ++i) solution[i] = values_[i];

  // The matrix is symmetric, so its row-major layout is also the column-major
  // one LAPACK reads.
  const int order = static_cast<int>(size);
  const int one = 1;
  std::vector<int> pivots(a);
  useOneBlasThreadUnlessChosen();
  int info = 0;
  dgesv_(&order, &one, matrix.data(), &order, pivots.data(), solution.data(), &order, &info);
  if (info != 0) return false;
  if (hasCoincidentPoints(coordinates_, n, dimension_)) return false;
  if (size > n && singularToWorkingPrecision(matrix, order, oneNorm)) return false;

  weights_.assign(std::size_t{n} + tailSize_, 0.0);
  for (std::size_t j = 0; j < a; ++j) weights_[j] = solution[j];

  // The inverse from the LU factors: a workspace query first.
  double workSize = 0;
  int query = -1;
  dgetri_(&order, matrix.data(), &order, pivots.data(), &workSize, &query, &info);
  if (info > 0) return true;
  int workLength = std::max(1, static_cast<int>(workSize));
  std::vector<double> work(static_cast<std::size_t>(workLength));
  dgetri_(&order, matrix.data(), &order, pivots.data(), work.data(), &workLength, &info);
  if (info > 0) return true;
  // LAPACK leaves the inverse column-major; store it row-major.
  inverse_.resize(a * a);
  for (std::size_t i = 0; i < a; ++i)
    for (std::size_t j = 0; j < a; ++j) inverse_[i * a + j] = matrix[j * a + i];
  return true;
}

double RbfSurrogate::predictWith(const double* x, const std::vector<double>& w, std::int64_t excluded) const {
  const std::uint32_t n = pointCount();
  double s = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i == excluded) continue;
    s += w[i] * kernel(rbfSquaredDistance(x, &coordinates_[std::size_t{i} * dimension_], dimension_));
  }
  if (tailSize_ >= 1) {
    s += w[std::size_t{n} + tailSize_ - 1];  // the constant comes last
    for (std::uint32_t k = 0; k + 1 < tailSize_; ++k) s += w[std::size_t{n} + k] * x[k];
  }
  return s;
}

double RbfSurrogate::predict(const FunctionPoint& point) const {
  if (weights_.empty()) return kRbfNaN;  // no fit, or the last one failed
  return predictWith(point.coordinates.data(), weights_, -1);
}

double RbfSurrogate::predictLeaveOneOut(std::uint32_t k) const {
  if (weights_.empty() || k >= pointCount()) return kRbfNaN;
  const double* x = &coordinates_[std::size_t{k} * dimension_];
  // A point whose weight is already 0 takes no part in the interpolant.
  if (approxEqual(weights_[k], 0.0, 1e-10)) return predictWith(x, weights_, k);
  if (inverse_.empty()) return predictWithLeastSquares(k);
  const std::size_t a = static_cast<std::size_t>(std::sqrt(static_cast<double>(inverse_.size())) + 0.5);
  const double c = inverse_[k * a + k];
  if (c == 0.0) return predictWithLeastSquares(k);
  std::vector<double> reduced = weights_;
  const double ratio = weights_[k] / c;
  for (std::size_t j = 0; j < a; ++j) reduced[j] = weights_[j] - ratio * inverse_[j * a + k];
  return predictWith(x, reduced, k);
}

std::uint32_t RbfSurrogate::buildExpression(BModel& model, std::span<const std::uint32_t> arguments) const {
  const std::uint32_t n = pointCount();
  const std::uint32_t result = model.createExpression(op::kSum);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t distance = model.createExpression(op::kSum);
    for (std::uint32_t k = 0; k < dimension_; ++k) {
      const std::uint32_t difference = model.createExpression(op::kSub);
      model.addOperand(difference, arguments[k]);
      model.addOperand(difference, model.doubleConstant(coordinate(i, k)));
      const std::uint32_t square = model.createExpression(op::kPow);
      model.addOperand(square, difference);
      model.addOperand(square, model.intConstant(2));
      model.addOperand(distance, square);
    }
    const std::uint32_t term = model.createExpression(op::kProd);
    model.addOperand(term, buildKernelExpression(model, distance));
    model.addOperand(term, model.doubleConstant(weights_[i]));
    model.addOperand(result, term);
  }
  if (tailSize_ >= 1) model.addOperand(result, model.doubleConstant(weights_[std::size_t{n} + tailSize_ - 1]));
  for (std::uint32_t k = 0; k + 1 < tailSize_; ++k) {
    const std::uint32_t term = model.createExpression(op::kProd);
    model.addOperand(term, model.doubleConstant(weights_[std::size_t{n} + k]));
    model.addOperand(term, arguments[k]);
    model.addOperand(result, term);
  }
  return result;
}

std::uint32_t RbfSurrogate::buildExpression(BCorvane& inner) const {
  return buildExpression(inner.model(), problem_->argumentExpressions());
}

void RbfSurrogate::configureInnerSolver(BCorvane& inner, const BParameters& outer) const {
  configureInner(inner.parameters(), outer, inner.model());
}

double RbfSurrogate::predictWithLeastSquares(std::uint32_t k) const {
  const std::vector<double> reduced = leastSquaresWeights(k);
  if (reduced.empty()) return kRbfNaN;
  return predictWith(&coordinates_[std::size_t{k} * dimension_], reduced, k);
}

void RbfSurrogate::fillLinearTail(double* matrix, std::uint32_t size) const {
  const std::uint32_t n = pointCount();
  const std::size_t a = size;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t k = 0; k < dimension_; ++k) {
      matrix[i * a + n + k] = coordinate(i, k);
      matrix[(std::size_t{n} + k) * a + i] = coordinate(i, k);
    }
    matrix[i * a + n + dimension_] = 1.0;
    matrix[(std::size_t{n} + dimension_) * a + i] = 1.0;
  }
}

void RbfSurrogate::fillConstantTail(double* matrix, std::uint32_t size) const {
  const std::uint32_t n = pointCount();
  const std::size_t a = size;
  for (std::uint32_t i = 0; i < n; ++i) {
    matrix[i * a + n] = 1.0;
    matrix[std::size_t{n} * a + i] = 1.0;
  }
  // 1, not 0, in the corner: the solution then satisfies sum_i w_i + w_N = 0.
  matrix[std::size_t{n} * a + n] = 1.0;
}

// --- the kernels ---

RbfThinPlateSurrogate::RbfThinPlateSurrogate(const BbProblem& problem, std::uint32_t outputIndex,
                                             const BParameters* parameters)
    : RbfSurrogate(&problem, "RbfThinPlate", outputIndex, parameters, dimensionOf(problem),
                   dimensionOf(problem) + 1, 1e9, 0.0) {}

RbfThinPlateSurrogate::RbfThinPlateSurrogate(std::uint32_t dimension, std::uint32_t outputIndex,
                                             const BParameters* parameters)
    : RbfSurrogate(nullptr, "RbfThinPlate", outputIndex, parameters, dimension, dimension + 1, 1e9, 0.0) {}

double RbfThinPlateSurrogate::kernel(double s) const { return s == 0 ? 0.0 : s * std::log(std::sqrt(s)); }

std::uint32_t RbfThinPlateSurrogate::buildKernelExpression(BModel& model, std::uint32_t s) const {
  const std::uint32_t root = model.createExpression(op::kSqrt);
  model.addOperand(root, s);
  const std::uint32_t log = model.createExpression(op::kLog);
  model.addOperand(log, root);
  // Clamped so that the term stays finite (0 * -708) at s = 0.
  const std::uint32_t clamped = model.createExpression(op::kMax);
  model.addOperand(clamped, log);
  model.addOperand(clamped, model.doubleConstant(-708.0));
  const std::uint32_t product = model.createExpression(op::kProd);
  model.addOperand(product, s);
  model.addOperand(product, clamped);
  return product;
}

RbfCubicSurrogate::RbfCubicSurrogate(const BbProblem& problem, std::uint32_t outputIndex,
                                     const BParameters* parameters)
    : RbfSurrogate(&problem, "RbfCubic", outputIndex, parameters, dimensionOf(problem),
                   dimensionOf(problem) + 1, 1e9, 0.0) {}

RbfCubicSurrogate::RbfCubicSurrogate(std::uint32_t dimension, std::uint32_t outputIndex,
                                     const BParameters* parameters)
    : RbfSurrogate(nullptr, "RbfCubic", outputIndex, parameters, dimension, dimension + 1, 1e9, 0.0) {}

double RbfCubicSurrogate::kernel(double s) const { return std::pow(std::sqrt(s), 3); }

std::uint32_t RbfCubicSurrogate::buildKernelExpression(BModel& model, std::uint32_t s) const {
  const std::uint32_t root = model.createExpression(op::kSqrt);
  model.addOperand(root, s);
  const std::uint32_t cube = model.createExpression(op::kPow);
  model.addOperand(cube, root);
  model.addOperand(cube, model.intConstant(3));
  return cube;
}

RbfMultiquadricSurrogate::RbfMultiquadricSurrogate(const BbProblem& problem, std::uint32_t outputIndex,
                                                   const BParameters* parameters)
    : RbfSurrogate(&problem, "RbfMultiquadric", outputIndex, parameters, dimensionOf(problem), 1, 1e9, 1.0) {}

RbfMultiquadricSurrogate::RbfMultiquadricSurrogate(std::uint32_t dimension, std::uint32_t outputIndex,
                                                   const BParameters* parameters)
    : RbfSurrogate(nullptr, "RbfMultiquadric", outputIndex, parameters, dimension, 1, 1e9, 1.0) {}

double RbfMultiquadricSurrogate::kernel(double s) const { return std::sqrt(s + shape()); }

std::uint32_t RbfMultiquadricSurrogate::buildKernelExpression(BModel& model, std::uint32_t s) const {
  const std::uint32_t sum = model.createExpression(op::kSum);
  model.addOperand(sum, s);
  model.addOperand(sum, model.doubleConstant(shape()));
  const std::uint32_t root = model.createExpression(op::kSqrt);
  model.addOperand(root, sum);
  return root;
}

RbfGaussianSurrogate::RbfGaussianSurrogate(const BbProblem& problem, std::uint32_t outputIndex,
                                           const BParameters* parameters)
    : RbfSurrogate(&problem, "RbfGaussian", outputIndex, parameters, dimensionOf(problem), 0, 1e12,
                   shapeOfBounds(problem.function()->argumentLower, problem.function()->argumentUpper)) {}

RbfGaussianSurrogate::RbfGaussianSurrogate(std::span<const double> argumentLower,
                                           std::span<const double> argumentUpper, std::uint32_t outputIndex,
                                           const BParameters* parameters)
    : RbfSurrogate(nullptr, "RbfGaussian", outputIndex, parameters, static_cast<std::uint32_t>(argumentLower.size()),
                   0, 1e12, shapeOfBounds(argumentLower, argumentUpper)) {}

double RbfGaussianSurrogate::shapeOfBounds(std::span<const double> argumentLower,
                                           std::span<const double> argumentUpper) {
  double sum = 0;
  for (std::size_t i = 0; i < argumentLower.size(); ++i) {
    double lower = argumentLower[i];
    double upper = argumentUpper[i];
    if (!(lower <= upper)) {  // unordered or NaN: the empty interval
      lower = 1;
      upper = -1;
    }
    sum += (upper - lower) * (upper - lower);
  }
  return 0.5 / std::sqrt(sum);
}

double RbfGaussianSurrogate::kernel(double s) const { return std::exp(-shape() * s); }

std::uint32_t RbfGaussianSurrogate::buildKernelExpression(BModel& model, std::uint32_t s) const {
  const std::uint32_t product = model.createExpression(op::kProd);
  model.addOperand(product, s);
  model.addOperand(product, model.doubleConstant(-shape()));
  const std::uint32_t exp = model.createExpression(op::kExp);
  model.addOperand(exp, product);
  return exp;
}

}  // namespace vorlan
