/*
 * Finds the smallest eigenvalue of a symmetric matrix given by sparse quadratic terms, or a lower
 * bound on it. One half works on a descriptor: it places the form's variables, then either fills a
 * dense matrix for LAPACK or runs a conjugate gradient iteration that needs only matrix-vector
 * products, and clears the placement again. The other half takes a bare term list, splits it into
 * independent blocks and solves or bounds each one. The first half hands its terms to the second
 * when an iterative answer needs a lower bound. Marks and work vectors live in the object, so one
 * solver cannot serve two calls at once.
 */
#include "nonlinear/minlp/relaxations/EigenSolver.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/minlp/ObjectivePenaltyRecord.h"

// LAPACK through the Fortran calling convention: every argument by address,
// the lengths of character arguments appended after the others.
extern "C" {
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t jobzLength, std::size_t uploLength);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork,
             const int* liwork, int* info, std::size_t jobzLength, std::size_t rangeLength,
             std::size_t uploLength);
}

namespace vorlan {

namespace {
namespace eigen {

// Stands for "no answer". Comparisons with it are false and std::min can drop it, so it has to be
// tested with isnan before it is combined with other values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kEpsilon = 2.23e-16;
// Largest order whose n * n matrix LAPACK can index with its int.
constexpr std::uint64_t kLargestDenseOrder = 46340;

// Neumaier's compensated sum.
struct CompensatedSum {
  double sum = 0.0;
  double error = 0.0;
  // The rounding error of each addition is recovered from the larger operand and kept apart.
  // Adding 1e16, 1 and -1e16 leaves sum at 0 and error at 1, so value() is 1 where a plain sum
  // gives 0.
  void add(double x) noexcept {
    const double t = sum + x;
    error += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }
  double value() const noexcept { return sum + error; }
};

// NaN and both infinities become +infinity, so an overflowed sum looks huge and cannot pass for a
// small norm.
double finiteOrInfinity(double x) noexcept { return std::isfinite(x) ? x : kInfinity; }

}  // namespace eigen
}  // namespace

using eigen::kNaN;

EigenSolver::EigenSolver(std::uint64_t nbVariables) : position_(nbVariables, kAbsent) { resize(nbVariables); }

// Clears the vectors and scalars of the iteration. The start vector generator is left alone and
// simply continues.
void EigenSolver::resize(std::uint64_t nbVariables) {
  nbVariables_ = nbVariables;
  for (std::vector<double>* v : {&state_.iterate, &state_.trial, &state_.product, &state_.trialProduct,
                                 &state_.gradient, &state_.previousGradient, &state_.direction,
                                 &state_.previousDirection}) {
    v->assign(static_cast<std::size_t>(nbVariables), 0.0);
  }
  state_.quotient = 0.0;
  state_.trialQuotient = 0.0;
  state_.gradientNorm = 1.0;
  state_.trialGradientNorm = 1.0;
  // Only grows, with 0 meaning "not placed"; marks already set are kept.
  if (localPosition_.size() < nbVariables) localPosition_.resize(static_cast<std::size_t>(nbVariables), 0);
}

// ---------------------------------------------------------------------------
// Form service

double EigenSolver::smallestEigenvalue(EigenFormDescriptor& descriptor) {
  // A penalty whose rho is not positive drops out of the matrix. With penaltyOnly rho plays no
  // part, since the rows are then weighted by -1.
  descriptor.usePenalty =
      descriptor.penaltyOnly || (descriptor.penalty != nullptr && descriptor.penalty->rho > 0.0);
  return computeSmallest(descriptor);
}

// Negates the form, takes the smallest eigenvalue and flips the sign: a form with eigenvalues -3
// and 5 becomes one with 3 and -5, and the smallest, -5, gives back 5.
double EigenSolver::largestEigenvalue(EigenFormDescriptor& descriptor) {
  // The penalty is decided on the record's own rho: decided on the negated
  // one it would drop out, and the answer would not be M's.
  const bool penalised =
      descriptor.penaltyOnly || (descriptor.penalty != nullptr && descriptor.penalty->rho > 0.0);
  if (descriptor.form == nullptr) return 0.0;
  // The caller's form and penalty record are changed in place until they are restored below; a
  // return added in between would leave them negated.
  descriptor.form->scale(-1.0);
  double rho = 0.0;
  if (descriptor.penalty != nullptr) {
    rho = descriptor.penalty->rho;
    descriptor.penalty->rho = -rho;
  }
  descriptor.usePenalty = penalised;
  const double smallest = computeSmallest(descriptor);
  descriptor.form->scale(-1.0);
  if (descriptor.penalty != nullptr) descriptor.penalty->rho = rho;
  return -smallest;
}

double EigenSolver::smallestEigenvalueBound(EigenFormDescriptor& descriptor) {
  // This call also sets lastWasIterative_, which the next test reads, and clears its placement, so
  // the bound has to place the variables anew.
  const double value = smallestEigenvalue(descriptor);
  if (!lastWasIterative_ || std::isnan(value)) return value;
  // The iterative answer is a Rayleigh quotient, at least the smallest
  // eigenvalue: only the block bound, which never exceeds it, may decide.
  if (!placeVariables(descriptor)) {
    // placeVariables sets its marks before it checks the numbers, so a failed placement has to be
    // cleared as well.
    clearPlacement(descriptor);
    return kNaN;
  }
  const double bound = blockBound(descriptor);
  clearPlacement(descriptor);
  // std::min(value, NaN) would return value, so a bound that could not be computed is passed on
  // explicitly.
  return std::isnan(bound) ? bound : std::min(value, bound);
}

double EigenSolver::computeSmallest(EigenFormDescriptor& descriptor) {
  lastWasIterative_ = false;
  if (descriptor.form == nullptr) return 0.0;
  const SparseQuadraticFunction& form = *descriptor.form;
  // A stale form's variable lists may miss variables of its terms: no
  // answer rather than one about another matrix.
  if (!form.prepared && form.nbQuadratic > 0) return kNaN;
  // No quadratic variable means an empty matrix, answered with 0 like a missing form.
  if (form.nbQuadraticVariables == 0) return 0.0;
  if (!placeVariables(descriptor)) {
    clearPlacement(descriptor);
    return kNaN;
  }
  const std::uint64_t n = form.nbQuadraticVariables;
  const double nd = static_cast<double>(n);
  // Share of the n (n + 1) / 2 positions of one triangle, diagonal included, that have a term: 505
  // terms on 100 variables give 1010 / 10100 = 0.1.
  const double density = 2.0 * static_cast<double>(form.nbQuadratic) / (nd * (nd + 1.0));
  double result;
  // Orders up to kIterativeSize are solved densely whatever their density. Above it the iteration
  // takes the sparse forms, and every form larger than kIterativeForcedSize.
  if (n > kIterativeSize && (density < kIterativeDensity || n > kIterativeForcedSize)) {
    lastWasIterative_ = true;
    const double lambda = iterativeSmallestEigenvalue(descriptor);
    // The quotient can lie above the smallest eigenvalue, so the margin m moves it down: 2 becomes
    // 2 / (1 + m) - m and -2 becomes -2 (1 + m) - m. Multiplying in both cases would move a
    // positive value up.
    result = lambda > 0.0 ? lambda / (1.0 + kIterativeMargin) - kIterativeMargin
                          : lambda * (1.0 + kIterativeMargin) - kIterativeMargin;
    // An overflowing quotient reads as +infinity inside the iteration; as an
    // answer it would claim convexity.
    if (!std::isfinite(result)) result = kNaN;
  } else {
    result = denseSmallestEigenvalue(descriptor);
  }
  clearPlacement(descriptor);
  return result;
}

// Gives each variable of the form its row, stored as row + 1, and then checks that all numbers in
// use are finite. The marks stay set when it returns false, so clearPlacement must follow either
// way.
bool EigenSolver::placeVariables(const EigenFormDescriptor& descriptor) {
  const SparseQuadraticFunction& form = *descriptor.form;
  const std::uint64_t n = form.nbQuadraticVariables;
  std::uint64_t size = nbVariables_;
  for (std::uint64_t p = 0; p < n; ++p) size = std::max(size, form.variables[p] + 1);
  // Indexes beyond the constructed size enlarge the solver. This has to come before the marks are
  // written, which index localPosition_ by variable.
  if (size > nbVariables_) resize(size);
  if (eigenvector_.size() < size) eigenvector_.resize(static_cast<std::size_t>(size), 0.0);
  for (std::uint64_t p = 0; p < n; ++p) localPosition_[form.variables[p]] = p + 1;
  // Points into the form's own list, so the form's variables must not change until clearPlacement.
  active_ = form.variables.data();
  nbActive_ = n;
  placed_ = true;
  for (const double a : form.quadCoefficients) {
    if (!std::isfinite(a)) return false;
  }
  if (descriptor.shift != nullptr) {
    // The shift is indexed by row, not by variable number, so it needs one entry per row.
    if (descriptor.shift->size() < n) return false;
    for (std::uint64_t p = 0; p < n; ++p) {
      if (!std::isfinite((*descriptor.shift)[p])) return false;
    }
  }
  if (descriptor.usePenalty && descriptor.penalty != nullptr) {
    if (!std::isfinite(descriptor.penalty->rho)) return false;
    for (const SparseLinearEq* row : descriptor.penalty->penaltyRows) {
      for (const double c : row->coefficients) {
        if (!std::isfinite(c)) return false;
      }
    }
  }
  return true;
}

// Resets only the entries of this form's variables, so the cost follows the form and not the
// model. It must get the same form as placeVariables.
void EigenSolver::clearPlacement(const EigenFormDescriptor& descriptor) {
  const SparseQuadraticFunction& form = *descriptor.form;
  for (std::uint64_t p = 0; p < form.nbQuadraticVariables; ++p) localPosition_[form.variables[p]] = 0;
  active_ = nullptr;
  nbActive_ = 0;
  placed_ = false;
}

// Fills matrix_ by columns with the form's matrix, the diagonal shift and the weighted penalty
// rows. multiply and blockBound describe the same matrix, so a change to one of the three belongs
// in all of them.
void EigenSolver::buildDenseMatrix(const EigenFormDescriptor& descriptor) {
  const bool own = !placed_;
  if (own) placeVariables(descriptor);
  const SparseQuadraticFunction& form = *descriptor.form;
  const std::uint64_t n = form.nbQuadraticVariables;
  matrix_.assign(static_cast<std::size_t>(n * n), 0.0);
  auto at = [this, n](std::uint64_t i, std::uint64_t j) -> double& {
    return matrix_[static_cast<std::size_t>(i + j * n)];
  };
  if (!descriptor.penaltyOnly) {
    for (std::uint64_t t = 0; t < form.nbQuadratic; ++t) {
      const std::uint64_t i = localPosition_[form.quadFirst[t]] - 1;
      const std::uint64_t j = localPosition_[form.quadSecond[t]] - 1;
      // Halves on both sides keep x^T M x equal to the form: 4 x y puts 2 at (x, y) and 2 at (y,
      // x), while 4 x^2 adds 2 twice to the same diagonal entry.
      const double half = 0.5 * form.quadCoefficients[t];
      at(i, j) += half;
      at(j, i) += half;
    }
    if (descriptor.shift != nullptr) {
      for (std::uint64_t p = 0; p < n; ++p) at(p, p) += (*descriptor.shift)[p];
    }
  }
  if (descriptor.usePenalty && descriptor.penalty != nullptr) {
    // With penaltyOnly the matrix is minus the sum of r r^T over the rows, so its smallest
    // eigenvalue is minus the largest one of that sum.
    const double weight = descriptor.penaltyOnly ? -1.0 : descriptor.penalty->rho;
    for (const SparseLinearEq* row : descriptor.penalty->penaltyRows) {
      for (std::size_t k = 0; k < row->indices.size(); ++k) {
        const std::uint64_t vk = row->indices[k];
        // Row variables outside the form have no row in the matrix and are skipped. The size test
        // comes first because such an index may lie beyond localPosition_.
        if (vk >= localPosition_.size() || localPosition_[vk] == 0) continue;
        for (std::size_t l = 0; l < row->indices.size(); ++l) {
          const std::uint64_t vl = row->indices[l];
          if (vl >= localPosition_.size() || localPosition_[vl] == 0) continue;
          // The double loop fills both triangles: the row 2 x + 3 y with weight 1 adds 4 and 9 on
          // the diagonal and 6 on each side.
          at(localPosition_[vk] - 1, localPosition_[vl] - 1) += weight * row->coefficients[k] * row->coefficients[l];
        }
      }
    }
  }
  if (own) clearPlacement(descriptor);
}

double EigenSolver::denseSmallestEigenvalue(const EigenFormDescriptor& descriptor) {
  // When stopped, -infinity is still a lower bound on every eigenvalue; largestEigenvalue turns it
  // into +infinity, an upper bound.
  if (checkStop()) return -eigen::kInfinity;
  const std::uint64_t n = descriptor.form->nbQuadraticVariables;
  if (n == 0) return 0.0;
  // 46340 squared is 2147395600 and still fits a 32-bit int; 46341 squared does not.
  if (n > eigen::kLargestDenseOrder) return kNaN;
  const bool own = !placed_;
  if (own && !placeVariables(descriptor)) {
    clearPlacement(descriptor);
    return kNaN;
  }
  buildDenseMatrix(descriptor);
  const int order = static_cast<int>(n);
  const int lwork = 3 * order + 1;
  std::vector<double> values(static_cast<std::size_t>(n), kNaN);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  int info = 0;
  // Overwrites matrix_ with the eigenvectors, one per column in ascending order of eigenvalue, so
  // matrix_ no longer holds the input afterwards.
  dsyev_("V", "U", &order, matrix_.data(), &order, values.data(), work.data(), &lwork, &info, 1, 1);
  // A decomposition that did not converge leaves unordered, partial
  // eigenvalues: none of them may pass for the smallest.
  double result = info == 0 ? values[0] : kNaN;
  if (info == 0) {
    const SparseQuadraticFunction& form = *descriptor.form;
    // The first n entries are column 0, the vector of the smallest eigenvalue. Entries of
    // variables outside the form keep what an earlier solve left there.
    for (std::uint64_t p = 0; p < n; ++p) eigenvector_[form.variables[p]] = matrix_[static_cast<std::size_t>(p)];
  }
  if (own) clearPlacement(descriptor);
  return result;
}

// Computes out = M in from the terms without forming M. Only entries of placed variables are
// written, and in and out must be different vectors because out is zeroed first.
void EigenSolver::multiply(const EigenFormDescriptor& descriptor, const std::vector<double>& in,
                           std::vector<double>& out) {
  const SparseQuadraticFunction& form = *descriptor.form;
  for (std::uint64_t p = 0; p < nbActive_; ++p) out[active_[p]] = 0.0;
  if (!descriptor.penaltyOnly) {
    for (std::uint64_t t = 0; t < form.nbQuadratic; ++t) {
      const std::uint64_t i = form.quadFirst[t];
      const std::uint64_t j = form.quadSecond[t];
      const double half = 0.5 * form.quadCoefficients[t];
      out[i] += half * in[j];
      out[j] += half * in[i];
    }
    if (descriptor.shift != nullptr) {
      for (std::uint64_t p = 0; p < nbActive_; ++p) out[active_[p]] += (*descriptor.shift)[p] * in[active_[p]];
    }
  }
  if (descriptor.usePenalty && descriptor.penalty != nullptr) {
    const double weight = descriptor.penaltyOnly ? -1.0 : descriptor.penalty->rho;
    auto placed = [this](std::uint64_t v) { return v < localPosition_.size() && localPosition_[v] != 0; };
    for (const SparseLinearEq* row : descriptor.penalty->penaltyRows) {
      // Applies w r r^T as w (r . in) r, which costs one pass over the row instead of one per
      // pair. For 2 x + 3 y, weight 1 and in = (1, 1) the inner value is 5 and out gains (10, 15),
      // the row sums 4 + 6 and 6 + 9 of the dense matrix.
      eigen::CompensatedSum value;
      for (std::size_t k = 0; k < row->indices.size(); ++k) {
        if (placed(row->indices[k])) value.add(row->coefficients[k] * in[row->indices[k]]);
      }
      const double scaled = weight * value.value();
      for (std::size_t k = 0; k < row->indices.size(); ++k) {
        if (placed(row->indices[k])) out[row->indices[k]] += scaled * row->coefficients[k];
      }
    }
  }
}

// Sums over the placed variables only; entries of other variables may be left over from earlier
// forms.
double EigenSolver::dot(const std::vector<double>& a, const std::vector<double>& b) const {
  eigen::CompensatedSum sum;
  for (std::uint64_t p = 0; p < nbActive_; ++p) sum.add(a[active_[p]] * b[active_[p]]);
  return eigen::finiteOrInfinity(sum.value());
}

double EigenSolver::nextStartEntry() {
  state_.generator = state_.generator * 1664525u + 1013904223u;
  const std::uint64_t scaled = (static_cast<std::uint64_t>(state_.generator) * 2147483647ull) >> 32;
  const float u = static_cast<float>(static_cast<double>(scaled) / 2147483647.0);
  const double d = 2.0 * static_cast<double>(u) - 1.0;
  // Pushes the entry away from zero, so each variable takes part in the start vector and its norm
  // cannot be 0: u = 0.5 gives 0.1 and u = 0.25 gives -0.6.
  return d >= 0.0 ? d + 0.1 : d - 0.1;
}

// Evaluates the Rayleigh quotient x^T M x and its gradient 2 (M x - q x). There is no division by
// x^T x, so the point must have length 1. gradientNorm is the squared length of the gradient.
void EigenSolver::evaluatePoint(const EigenFormDescriptor& descriptor, const std::vector<double>& point,
                                std::vector<double>& product, std::vector<double>& gradient, double& quotient,
                                double& gradientNorm) {
  multiply(descriptor, point, product);
  quotient = dot(point, product);
  for (std::uint64_t p = 0; p < nbActive_; ++p) {
    const std::uint64_t v = active_[p];
    gradient[v] = 2.0 * (product[v] - quotient * point[v]);
  }
  gradientNorm = dot(gradient, gradient);
}

// Minimises the Rayleigh quotient over unit vectors by nonlinear conjugate gradients and returns
// the quotient of the last accepted point, without the margin that computeSmallest applies. A stop
// also returns that quotient.
double EigenSolver::iterativeSmallestEigenvalue(const EigenFormDescriptor& descriptor) {
  const std::uint64_t n = descriptor.form->nbQuadraticVariables;
  if (n == 0) return 0.0;
  const bool own = !placed_;
  if (own && !placeVariables(descriptor)) {
    clearPlacement(descriptor);
    return kNaN;
  }
  IterativeState& s = state_;
  const double nd = static_cast<double>(n);
  auto normalise = [this](std::vector<double>& x) {
    const double norm = std::sqrt(dot(x, x));
    for (std::uint64_t p = 0; p < nbActive_; ++p) x[active_[p]] /= norm;
  };
  for (std::uint64_t p = 0; p < n; ++p) s.iterate[active_[p]] = nextStartEntry();
  normalise(s.iterate);
  evaluatePoint(descriptor, s.iterate, s.product, s.gradient, s.quotient, s.gradientNorm);
  // j counts accepted steps only; a pass that accepts no step leaves the loop.
  for (std::uint64_t j = 0;;) {
    if (j % kPollIterations == 0 && checkStop()) break;
    // The gradient vanishes at an eigenvector, for instance at once when M is a multiple of the
    // identity. Leaving here keeps a zero direction out of the step computation.
    if (s.gradientNorm < eigen::kEpsilon * kIterativeMargin) break;
    // Polak-Ribiere+ bounded by Fletcher-Reeves (Hager-Zhang's hybrid
    // form), restarted every n steps.
    std::swap(s.direction, s.previousDirection);
    double beta = 0.0;
    // On the first pass previousGradient and previousDirection may still belong to an earlier
    // solve, so beta must stay 0 and the step is steepest descent.
    if (j % n != 0) {
      eigen::CompensatedSum py;
      eigen::CompensatedSum gy;
      for (std::uint64_t p = 0; p < n; ++p) {
        const std::uint64_t v = active_[p];
        const double y = s.gradient[v] - s.previousGradient[v];
        py.add(s.previousDirection[v] * y);
        gy.add(s.gradient[v] * y);
      }
      const double pyValue = eigen::finiteOrInfinity(py.value());
      const double gyValue = eigen::finiteOrInfinity(gy.value());
      // With a squared gradient of 4 and p.y = 1, g.y = 2 gives min(4, 2) = 2, while g.y = -2
      // gives 0, which drops the old direction.
      if (pyValue != 0.0) beta = std::max(0.0, std::min(s.gradientNorm / pyValue, gyValue / pyValue));
      if (!std::isfinite(beta)) beta = 0.0;
    }
    for (std::uint64_t p = 0; p < n; ++p) {
      const std::uint64_t v = active_[p];
      s.direction[v] = beta * s.previousDirection[v] - s.gradient[v];
    }
    double pp = dot(s.direction, s.direction);
    // If the combined direction does not point clearly downhill, measured against the lengths of
    // both vectors, it is replaced by the negative gradient.
    if (dot(s.direction, s.gradient) > -eigen::kEpsilon * nd * std::sqrt(pp * s.gradientNorm)) {
      for (std::uint64_t p = 0; p < n; ++p) s.direction[active_[p]] = -s.gradient[active_[p]];
      pp = dot(s.direction, s.direction);
    }
    // The exact minimiser of the quotient along the direction: a root of
    // h alpha^2 - 2 f alpha + g2, taken in its cancellation-free form.
    multiply(descriptor, s.direction, s.trialProduct);
    const double pMp = dot(s.direction, s.trialProduct);
    const double xMp = dot(s.iterate, s.trialProduct);
    const double xp = dot(s.iterate, s.direction);
    // Setting the derivative of the quotient at x + alpha p to zero, with x of length 1, gives
    // these coefficients. For M = diag(0, 2), x = (1, 1) / sqrt(2) and p = (sqrt(2), -sqrt(2))
    // they are f = 0, g2 = -4 and h = 16, so root = 8 and alpha = 0.5; the trial normalises to (1,
    // 0), whose quotient 0 is the smallest eigenvalue.
    const double f = s.quotient * pp - pMp;
    const double g2 = 2.0 * xMp - 2.0 * s.quotient * xp;
    const double h = 2.0 * xp * pMp - 2.0 * xMp * pp;
    // Rounding can push the discriminant slightly below zero, where the square root would be NaN.
    const double root = std::sqrt(std::max(0.0, f * f - g2 * h));
    double alpha;
    // Both branches compute the same root (f + root) / h, the one where the derivative turns from
    // negative to positive. For negative f the sum would cancel, so it is rewritten as g2 / (f -
    // root), which also works for h = 0.
    if (f < 0.0) {
      alpha = g2 / (f - root);
    } else {
      alpha = h == 0.0 ? 0.0 : (root + f) / h;
    }
    if (alpha == 0.0) break;
    for (std::uint64_t p = 0; p < n; ++p) {
      const std::uint64_t v = active_[p];
      s.trial[v] = s.iterate[v] + alpha * s.direction[v];
    }
    // evaluatePoint relies on a point of length 1. It also overwrites trialProduct, which held M p
    // until here.
    normalise(s.trial);
    // The trial's gradient goes where the previous one was: accepted, the
    // two swap.
    evaluatePoint(descriptor, s.trial, s.trialProduct, s.previousGradient, s.trialQuotient, s.trialGradientNorm);
    // Without any change in the quotient the trial is dropped and the current point stands.
    if (s.trialQuotient == s.quotient) break;
    // Small rises are accepted, but one larger than the quotient itself ends the iteration at the
    // current point: from 2, a trial of 3 passes and a trial of 5 does not.
    if ((s.trialQuotient - s.quotient) / std::max(std::fabs(s.quotient), eigen::kEpsilon) > 1.0) break;
    std::swap(s.iterate, s.trial);
    std::swap(s.product, s.trialProduct);
    // Leaves the old gradient in previousGradient, where the next pass needs it for beta.
    std::swap(s.gradient, s.previousGradient);
    s.quotient = s.trialQuotient;
    s.gradientNorm = s.trialGradientNorm;
    ++j;
    // Stops once the gradient is small relative to the quotient, after at least six accepted
    // steps. The negated comparison also ends the loop when both sides are infinite.
    if (j > 5 && !(std::sqrt(s.gradientNorm) > 0.1 * kIterativeMargin * (std::fabs(s.quotient) + 1.0))) break;
  }
  for (std::uint64_t p = 0; p < n; ++p) eigenvector_[active_[p]] = s.iterate[active_[p]];
  if (own) clearPlacement(descriptor);
  return s.quotient;
}

// Writes the descriptor's matrix as a term list and lets the term-list service bound it block by
// block. The variables must be placed, since the shift and the penalty rows are filtered by the
// placement.
double EigenSolver::blockBound(const EigenFormDescriptor& descriptor) {
  const SparseQuadraticFunction& form = *descriptor.form;
  boundFirst_.clear();
  boundSecond_.clear();
  boundCoefficients_.clear();
  auto add = [this](std::uint64_t i, std::uint64_t j, double a) {
    boundFirst_.push_back(i);
    boundSecond_.push_back(j);
    boundCoefficients_.push_back(a);
  };
  if (!descriptor.penaltyOnly) {
    for (std::uint64_t t = 0; t < form.nbQuadratic; ++t) add(form.quadFirst[t], form.quadSecond[t], form.quadCoefficients[t]);
    if (descriptor.shift != nullptr) {
      for (std::uint64_t p = 0; p < nbActive_; ++p) add(active_[p], active_[p], (*descriptor.shift)[p]);
    }
  }
  if (descriptor.usePenalty && descriptor.penalty != nullptr) {
    // w r r^T as terms: w c_k^2 on the diagonal, 2 w c_k c_l per pair.
    const double weight = descriptor.penaltyOnly ? -1.0 : descriptor.penalty->rho;
    for (const SparseLinearEq* row : descriptor.penalty->penaltyRows) {
      for (std::size_t k = 0; k < row->indices.size(); ++k) {
        const std::uint64_t vk = row->indices[k];
        if (vk >= localPosition_.size() || localPosition_[vk] == 0) continue;
        add(vk, vk, weight * row->coefficients[k] * row->coefficients[k]);
        // Each pair is listed once, so it carries both halves: 2 x + 3 y with weight 1 gives 4
        // x^2, 9 y^2 and 12 x y, and the 12 is split into 6 and 6 later.
        for (std::size_t l = k + 1; l < row->indices.size(); ++l) {
          const std::uint64_t vl = row->indices[l];
          if (vl >= localPosition_.size() || localPosition_[vl] == 0) continue;
          add(vk, vl, 2.0 * weight * row->coefficients[k] * row->coefficients[l]);
        }
      }
    }
  }
  return smallestEigenvalue(boundFirst_, boundSecond_, boundCoefficients_);
}

// ---------------------------------------------------------------------------
// Term-list service

double EigenSolver::smallestEigenvalue(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second,
                                       std::span<const double> coefficients, double sign) {
  if (checkStop()) return kNaN;
  const std::size_t count = coefficients.size();
  if (count == 0) return 0.0;
  // Checked before gather, so that this return leaves no marks in position_.
  for (double c : coefficients) {
    if (!std::isfinite(c)) return kNaN;
  }
  // The order is fixed: groupComponents reads the positions gather assigns, and the component
  // methods read the blocks and term buckets it builds.
  gather(first, second);
  groupComponents(first, second);
  double smallest = std::numeric_limits<double>::infinity();
  // Blocks share no variable, so the smallest eigenvalue of the whole matrix is the smallest over
  // the blocks. A NaN block ends the loop, since the answer is then unknown.
  for (std::uint64_t k = 0; k + 1 < componentStart_.size() && !std::isnan(smallest); ++k) {
    const std::uint64_t size = componentStart_[k + 1] - componentStart_[k];
    // Only the LAPACK calls take long enough to be worth a poll.
    if (size > kPollSize && checkStop()) {
      // Leaves the loop instead of returning, so that the marks in position_ are still reset
      // below.
      smallest = kNaN;
      break;
    }
    // Blocks above kDenseLimit get a Gershgorin bound instead of an eigenvalue, which makes the
    // overall result a lower bound.
    const double value = size <= kDenseLimit ? denseComponent(k, first, second, coefficients, sign)
                                             : gershgorinComponent(k, first, second, coefficients, sign);
    smallest = std::isnan(value) ? value : std::min(smallest, value);
  }
  for (std::uint64_t v : gathered_) position_[v] = kAbsent;
  return smallest;
}

// Numbers the variables by first appearance and expects position_ to hold only kAbsent on entry.
// The terms (7, 3), (5, 5), (3, 9) give 7, 3, 5 and 9 the positions 0, 1, 2 and 3.
void EigenSolver::gather(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) {
  gathered_.clear();
  auto place = [this](std::uint64_t v) {
    if (v >= position_.size()) position_.resize(v + 1, kAbsent);
    if (position_[v] == kAbsent) {
      position_[v] = gathered_.size();
      gathered_.push_back(v);
    }
  };
  for (std::size_t t = 0; t < first.size(); ++t) {
    place(first[t]);
    place(second[t]);
  }
}

// For the terms (7, 3), (5, 5), (3, 9) the blocks are positions {0, 1, 3} and {2}: componentStart_
// is 0, 3, 4, the rows in local_ are 0, 1, 0, 2, termStart_ is 0, 2, 3 and termOrder_ is 0, 2, 1.
void EigenSolver::groupComponents(std::span<const std::uint64_t> first, std::span<const std::uint64_t> second) {
  const std::uint64_t n = gathered_.size();
  // Union-find over the positions, joined by the product terms.
  parent_.resize(n);
  for (std::uint64_t p = 0; p < n; ++p) parent_[p] = p;
  auto find = [this](std::uint64_t p) {
    while (parent_[p] != p) {
      parent_[p] = parent_[parent_[p]];
      p = parent_[p];
    }
    return p;
  };
  for (std::size_t t = 0; t < first.size(); ++t) {
    const std::uint64_t a = find(position_[first[t]]);
    const std::uint64_t b = find(position_[second[t]]);
    // The smaller position becomes the root, so a root is the first position of its block and the
    // numbering below follows first appearance.
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }
  // Components numbered by their first position; each position gets its
  // component and its row inside the component's matrix.
  component_.assign(n, kAbsent);
  local_.resize(n);
  componentStart_.assign(1, 0);
  std::vector<std::uint64_t>& sizes = parent_;  // reused: roots are known from here on
  std::vector<std::uint64_t> roots(n);
  // The roots have to be copied out before sizes is assigned: it shares storage with parent_, and
  // find gives no meaningful answer after that.
  for (std::uint64_t p = 0; p < n; ++p) roots[p] = find(p);
  std::uint64_t nbComponents = 0;
  for (std::uint64_t p = 0; p < n; ++p) {
    if (roots[p] == p) component_[p] = nbComponents++;
  }
  sizes.assign(nbComponents, 0);
  for (std::uint64_t p = 0; p < n; ++p) {
    component_[p] = component_[roots[p]];
    local_[p] = sizes[component_[p]]++;
  }
  for (std::uint64_t k = 0; k < nbComponents; ++k) componentStart_.push_back(componentStart_.back() + sizes[k]);
  // The terms bucketed by component, in term order within each.
  termStart_.assign(nbComponents + 1, 0);
  // Both variables of a term lie in the same block, so the first one decides. Counts go one slot
  // up, so that the running sum turns them into start offsets.
  for (std::size_t t = 0; t < first.size(); ++t) ++termStart_[component_[position_[first[t]]] + 1];
  for (std::uint64_t k = 0; k < nbComponents; ++k) termStart_[k + 1] += termStart_[k];
  termOrder_.resize(first.size());
  std::vector<std::uint64_t> next(termStart_.begin(), termStart_.end() - 1);
  for (std::size_t t = 0; t < first.size(); ++t) termOrder_[next[component_[position_[first[t]]]]++] = t;
}

double EigenSolver::denseComponent(std::uint64_t k, std::span<const std::uint64_t> first,
                                   std::span<const std::uint64_t> second, std::span<const double> coefficients,
                                   double sign) {
  const std::uint64_t n = componentStart_[k + 1] - componentStart_[k];
  matrix_.assign(static_cast<std::size_t>(n * n), 0.0);
  for (std::uint64_t o = termStart_[k]; o < termStart_[k + 1]; ++o) {
    const std::uint64_t t = termOrder_[o];
    const std::uint64_t i = local_[position_[first[t]]];
    const std::uint64_t j = local_[position_[second[t]]];
    // A sign of -1 yields the eigenvalues of the negated terms, so minus the result then speaks
    // about the largest one.
    const double c = sign * coefficients[t];
    if (i == j) {
      matrix_[static_cast<std::size_t>(i + i * n)] += c;
    } else {
      // Both halves, so that the upper triangle holds the pair whatever
      // order the term names its variables in.
      matrix_[static_cast<std::size_t>(i + j * n)] += 0.5 * c;
      matrix_[static_cast<std::size_t>(j + i * n)] += 0.5 * c;
    }
  }
  return smallestEigenvalueDense(matrix_, n);
}

// Each eigenvalue lies within some row's disc, centred on the diagonal entry with the sum of the
// off-diagonal magnitudes as radius, so the lowest left end is a lower bound. For 3 x^2 + 2 y^2 +
// 2 x y the ends are 3 - 1 and 2 - 1, giving 1, while the smallest eigenvalue is about 1.38.
double EigenSolver::gershgorinComponent(std::uint64_t k, std::span<const std::uint64_t> first,
                                        std::span<const std::uint64_t> second, std::span<const double> coefficients,
                                        double sign) {
  const std::uint64_t n = componentStart_[k + 1] - componentStart_[k];
  std::vector<double> diagonal(n, 0.0);
  std::vector<double> radius(n, 0.0);
  for (std::uint64_t o = termStart_[k]; o < termStart_[k + 1]; ++o) {
    const std::uint64_t t = termOrder_[o];
    const std::uint64_t i = local_[position_[first[t]]];
    const std::uint64_t j = local_[position_[second[t]]];
    const double c = sign * coefficients[t];
    if (i == j) {
      diagonal[i] += c;
    } else {
      // Repeated pairs add their magnitudes: the disc only grows.
      radius[i] += 0.5 * std::fabs(c);
      radius[j] += 0.5 * std::fabs(c);
    }
  }
  double smallest = std::numeric_limits<double>::infinity();
  for (std::uint64_t i = 0; i < n; ++i) smallest = std::min(smallest, diagonal[i] - radius[i]);
  return smallest;
}

// Takes a matrix stored by columns and reads its upper triangle only, which is also the only part
// checked for finite values. LAPACK destroys the contents, so the caller must rebuild the matrix
// for another solve.
double EigenSolver::smallestEigenvalueDense(std::vector<double>& matrix, std::uint64_t n) {
  if (n == 0) return 0.0;
  for (std::uint64_t j = 0; j < n; ++j) {
    for (std::uint64_t i = 0; i <= j; ++i) {
      if (!std::isfinite(matrix[static_cast<std::size_t>(i + j * n)])) return kNaN;
    }
  }
  if (n == 1) return matrix[0];
  if (n > static_cast<std::uint64_t>(std::numeric_limits<int>::max() / 2)) return kNaN;
  const int order = static_cast<int>(n);
  const int first = 1;
  const double bound = 0.0;     // vl and vu: not referenced for an index range
  const double abstol = 0.0;    // LAPACK's own default accuracy
  int found = 0;
  std::vector<double> values(static_cast<std::size_t>(n), kNaN);  // LAPACK writes up to n of them
  double z = 0.0;  // not referenced without eigenvectors
  const int ldz = 1;
  int isuppz[2] = {0, 0};
  int info = 0;
  double workSize = 0.0;
  int iworkSize = 0;
  // A length of -1 makes the first call return the needed work sizes without solving anything; the
  // second call does the work.
  int query = -1;
  dsyevr_("N", "I", "U", &order, matrix.data(), &order, &bound, &bound, &first, &first, &abstol, &found, values.data(),
          &z, &ldz, isuppz, &workSize, &query, &iworkSize, &query, &info, 1, 1, 1);
  if (info != 0) return kNaN;
  const int lwork = static_cast<int>(workSize);
  const int liwork = iworkSize;
  std::vector<double> work(static_cast<std::size_t>(lwork > 1 ? lwork : 1));
  std::vector<int> iwork(static_cast<std::size_t>(liwork > 1 ? liwork : 1));
  // The index range 1 to 1 asks for the smallest eigenvalue alone, which is why no eigenvector
  // storage is needed.
  dsyevr_("N", "I", "U", &order, matrix.data(), &order, &bound, &bound, &first, &first, &abstol, &found, values.data(),
          &z, &ldz, isuppz, work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
  // Unless exactly one eigenvalue was found, values[0] may still be its initial NaN or a partial
  // result.
  if (info != 0 || found != 1) return kNaN;
  return values[0];
}

}  // namespace vorlan
