// The solver keeps three levels of cached work between calls, each checked
// against the matrix of the new call: the pattern (compressed form, ordering,
// permuted pattern, elimination tree and column counts of L), the values of
// the last successful factorization, and the factor itself. A new pattern
// redoes everything, new values redo the numeric factorization only, the
// same matrix reuses the factor.
//
// Two safety rules go beyond the cache checks: a factor is reused only while
// it is current (a failed or stopped factorization leaves none), and the
// cached pattern is dropped before a new one is analysed, so an analysis that
// fails never leaves a half-built pattern that a later call could take for
// the previous one.
#include "nonlinear/linalg/IpmLinearSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace vorlan {

namespace {

constexpr double kLinearSolverInf = std::numeric_limits<double>::infinity();
// Pivots of at most this magnitude count as zero in the inertia.
constexpr double kZeroPivot = 2.23e-16;

bool allFinite(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

bool allFinite(const std::vector<DoubleDouble>& values) {
  return std::all_of(values.begin(), values.end(),
                     [](const DoubleDouble& v) { return isFinite(v); });
}

// The reciprocals are checked as well as the pivots: a pivot of 1e-310 is finite, but its
// reciprocal overflows.
bool factorIsFinite(const LdlFactor& f) {
  return allFinite(f.diagonal) && allFinite(f.inverseDiagonal) && allFinite(f.values);
}

bool factorIsFinite(const LdlExtendedFactor& f) {
  return allFinite(f.diagonal) && allFinite(f.inverseDiagonal) && allFinite(f.values);
}

// Throws for a matrix no factorization can be asked of.
void checkArguments(std::int64_t nnz, const std::int32_t* rows, const std::int32_t* cols,
                    const double* values, std::int32_t n) {
  if (n < 0) throw std::invalid_argument("IpmLinearSolver: the order must not be negative.");
  if (nnz < 0) {
    throw std::invalid_argument("IpmLinearSolver: the entry count must not be negative.");
  }
  if (nnz > 0 && (rows == nullptr || cols == nullptr || values == nullptr)) {
    throw std::invalid_argument("IpmLinearSolver: the entry arrays must not be null.");
  }
}

// Every entry of a new pattern must lie in the upper triangle.
void checkUpperTriangle(std::int64_t nnz, const std::int32_t* rows, const std::int32_t* cols) {
  for (std::int64_t k = 0; k < nnz; ++k) {
    if (rows[k] > cols[k]) {
      throw std::invalid_argument("IpmLinearSolver: entry " + std::to_string(k) + " (" +
                                  std::to_string(rows[k]) + ", " + std::to_string(cols[k]) +
                                  ") lies below the diagonal.");
    }
  }
}

}  // namespace

// The counts go to -1 rather than 0, so that an inertia that was not computed differs from one
// that found no such pivots.
void LinearSolverInfo::reset() noexcept {
  patternAnalysed = false;
  patternReused = false;
  factorizedDouble = false;
  reusedDouble = false;
  factorizedExtended = false;
  reusedExtended = false;
  solvedDouble = false;
  solvedExtended = false;
  nbPositive = -1;
  nbNegative = -1;
  nbZero = -1;
  residual.reset();
}

IpmLinearSolver::IpmLinearSolver() = default;

IpmLinearSolver::~IpmLinearSolver() = default;

// Brings the cached factor in line with the given matrix, doing only the work the caches cannot
// supply. Double precision comes first; extended precision is tried only after a numeric failure
// and only with options.checkResidual set. On a later failure no factor is left current, except
// when only the inertia step fails, which happens after the factor has been stored.
std::int32_t IpmLinearSolver::factorize(std::int64_t nnz, const std::int32_t* rows,
                                        const std::int32_t* cols, const double* values,
                                        std::int32_t n, LinearSolverInfo* info,
                                        const LinearSolverOptions& options) {
  checkArguments(nnz, rows, cols, values, n);
  if (info != nullptr) info->reset();
  if (n == 0) return kLinearSolverSuccess;
  if (nnz == 0) return kLinearSolverNumericFailure;
  // Must precede the comparisons below, which read nnz elements from the saved arrays.
  resizePatternCache(nnz);

  // The triplets are compared in their given order, so the same matrix with its entries listed
  // differently counts as a new pattern.
  const bool samePattern = patternAnalysed_ && n == n_ &&
                           std::equal(rows, rows + nnz, savedRows_.begin()) &&
                           std::equal(cols, cols + nnz, savedCols_.begin());
  if (samePattern) {
    if (info != nullptr) info->patternReused = true;
    // A NaN never compares equal, so a matrix holding one is never reused.
    const bool sameValues = std::equal(values, values + nnz, savedValues_.begin());
    // Equal values are not enough: after a failed factorization savedValues_ still holds the
    // values of the last success, while both flags are false.
    if (sameValues && (hasDoubleFactor_ || hasExtendedFactor_)) {
      if (info != nullptr) {
        info->reusedDouble = hasDoubleFactor_;
        info->reusedExtended = hasExtendedFactor_;
      }
      return computeInertia(info, options);
    }
  } else {
    // Runs before the invalidation, so a rejected entry does not cost the analysis still cached
    // for an equal entry count. Index ranges are left to buildCompressedColumns, which throws for
    // them.
    checkUpperTriangle(nnz, rows, cols);
    invalidatePattern();
    buildCompressedColumns(compressed_, n, n, nnz, rows, cols, values);
    tripletPositions_.resize(static_cast<std::size_t>(nnz));
    // Records where each triplet lands in the compressed values, so that new values on the same
    // pattern need no sorting. The binary search relies on increasing rows within a column and
    // finds an exact match, since the matrix was built from these triplets. Triplets (0,0), (0,1),
    // (1,1), (0,1) get the positions 0, 1, 2, 1.
    for (std::int64_t k = 0; k < nnz; ++k) {
      const auto begin = compressed_.rowIndices.begin() + compressed_.columnStarts[cols[k]];
      const auto end = compressed_.rowIndices.begin() + compressed_.columnStarts[cols[k] + 1];
      tripletPositions_[static_cast<std::size_t>(k)] =
          static_cast<std::int32_t>(std::lower_bound(begin, end, rows[k]) -
                                    compressed_.rowIndices.begin());
    }
    // analysePattern takes its sizes from n_, which invalidatePattern has just set to -1.
    n_ = n;
    const std::int32_t status = analysePattern();
    if (status != kLinearSolverSuccess) {
      invalidatePattern();
      return status;
    }
    // Saved only once the analysis has succeeded, so that a match in a later call refers to a
    // completed one.
    savedRows_.assign(rows, rows + nnz);
    savedCols_.assign(cols, cols + nnz);
    patternAnalysed_ = true;
    if (info != nullptr) info->patternAnalysed = true;
  }

  // From here on the stored values change, so the old factors stop being current before anything
  // below can return early.
  hasDoubleFactor_ = false;
  hasExtendedFactor_ = false;
  // Values are accumulated, because repeated triplets share a position; without the zeroing, the
  // previous matrix would be added in. With the positions 0, 1, 2, 1 above, the values 4, 1, 3, 2
  // give 4, 3, 3.
  std::fill(compressed_.values.begin(), compressed_.values.end(), 0.0);
  for (std::int64_t k = 0; k < nnz; ++k) {
    compressed_.values[static_cast<std::size_t>(tripletPositions_[static_cast<std::size_t>(k)])] +=
        values[k];
  }
  // Neither precision can factorize a NaN or infinite entry.
  if (!allFinite(compressed_.values)) return kLinearSolverNumericFailure;
  // The permuted pattern stays as analysed and only its values are refilled, through the map
  // permuteUpperTriangle produced.
  for (std::size_t p = 0; p < compressed_.values.size(); ++p) {
    permuted_.values[static_cast<std::size_t>(permutedPositions_[p])] = compressed_.values[p];
  }

  std::int32_t status = factorizeDouble();
  if (status == kLinearSolverSuccess) {
    if (info != nullptr) info->factorizedDouble = true;
    saveValues(nnz, values);
    // Set together with the saved values: the reuse test above needs both to describe the same
    // matrix.
    hasDoubleFactor_ = true;
  } else if (status == kLinearSolverNumericFailure && options.checkResidual) {
    prepareExtended();
    status = factorizeExtended();
    if (status != kLinearSolverSuccess) return status;
    if (info != nullptr) info->factorizedExtended = true;
    saveValues(nnz, values);
    hasExtendedFactor_ = true;
  } else {
    // Reached when stopped, or on a numeric failure without permission to try extended precision.
    return status;
  }
  return computeInertia(info, options);
}

// Factorizes or reuses a factor, then solves in double precision and falls back to extended
// precision when the result is not finite or its relative residual exceeds the tolerance. x is
// written only just before a successful return, so on failure the caller's vector keeps its
// content.
std::int32_t IpmLinearSolver::solve(std::int64_t nnz, const std::int32_t* rows,
                                    const std::int32_t* cols, const double* values,
                                    std::int32_t n, const double* b, double* x,
                                    LinearSolverInfo* info, const LinearSolverOptions& options) {
  checkArguments(nnz, rows, cols, values, n);
  if (n > 0 && (b == nullptr || x == nullptr)) {
    throw std::invalid_argument("IpmLinearSolver: the right-hand side and solution must not be null.");
  }
  if (n == 0) {
    if (info != nullptr) info->reset();
    return kLinearSolverSuccess;
  }
  // An inertia request without an info object ends the call here too, since factorize then reports
  // kLinearSolverNoInfo.
  std::int32_t status = factorize(nnz, rows, cols, values, n, info, options);
  if (status != kLinearSolverSuccess) return status;
  const auto size = static_cast<std::size_t>(n);

  if (hasDoubleFactor_) {
    // The solve works in place on a copy, which keeps b intact for the residual.
    solution_.assign(b, b + n);
    solveWork_.resize(size);
    solveLdl(solution_, solveWork_, factor_, ordering_);
    bool fallBack = false;
    if (!allFinite(solution_)) {
      if (!options.checkResidual) return kLinearSolverNumericFailure;
      fallBack = true;
    } else {
      // Without computeResidual the residual is reported as infinite; if checkResidual is on, that
      // exceeds any finite tolerance and leads to the extended solve.
      const LinearSolverResidual residual = options.computeResidual
                                                ? residualNorms(solution_.data(), b)
                                                : LinearSolverResidual{kLinearSolverInf, kLinearSolverInf};
      if (info != nullptr) info->residual = residual;
      fallBack = options.checkResidual && residual.relative > options.residualTolerance;
    }
    if (!fallBack) {
      if (info != nullptr) info->solvedDouble = true;
      std::copy(solution_.begin(), solution_.end(), x);
      return kLinearSolverSuccess;
    }
    prepareExtended();
    // If this fails, the double factor is still current and its flag stays set, so the next call
    // with the same matrix starts from it again.
    status = factorizeExtended();
    if (status != kLinearSolverSuccess) return status;
    saveValues(nnz, values);
    // Both solve and computeInertia look at the double flag first. Clearing it sends later calls
    // with this matrix straight to the extended factor instead of repeating the double solve that
    // was rejected.
    hasDoubleFactor_ = false;
    hasExtendedFactor_ = true;
    if (info != nullptr) info->factorizedExtended = true;
    // Replaces the counts factorize took from the double pivots, so the reported inertia belongs
    // to the factor actually used.
    if (options.computeInertia) {
      status = extendedInertia(info);
      if (status != kLinearSolverSuccess) return status;
    }
  }
  if (!hasExtendedFactor_) return kLinearSolverNumericFailure;

  // Needed on this path as well, because the work vectors must have length n_ before solveExtended
  // and the residual index them.
  prepareExtended();
  for (std::size_t k = 0; k < size; ++k) extendedSolution_[k] = toDoubleDouble(b[k]);
  // solveExtended overwrites its argument, so the right-hand side is kept apart for the residual.
  extendedRhs_ = extendedSolution_;
  status = solveExtended(extendedSolution_);
  if (status != kLinearSolverSuccess) return status;
  if (info != nullptr) {
    info->solvedExtended = true;
    info->residual = options.computeResidual
                         ? residualNormsExtended(extendedSolution_, extendedRhs_)
                         : LinearSolverResidual{kLinearSolverInf, kLinearSolverInf};
  }
  for (std::size_t k = 0; k < size; ++k) {
    if (!std::isfinite(extendedSolution_[k].hi)) return kLinearSolverNumericFailure;
  }
  // hi is the pair rounded to the nearest double, so dropping lo loses nothing a double could
  // hold.
  for (std::size_t k = 0; k < size; ++k) x[k] = extendedSolution_[k].hi;
  return kLinearSolverSuccess;
}

// Gives the saved arrays the length of the new triplets. The fill value -1 equals no valid index,
// so the comparison in factorize fails for a valid pattern and a new analysis follows. With an
// unchanged count the arrays are kept, as they may still match.
void IpmLinearSolver::resizePatternCache(std::int64_t nnz) {
  const auto count = static_cast<std::size_t>(nnz);
  if (savedRows_.size() == count) return;
  savedRows_.assign(count, -1);
  savedCols_.assign(count, -1);
  savedValues_.assign(count, -kLinearSolverInf);
}

// Forgets pattern and factors together, since a factor is meaningless without the ordering it was
// computed in. The vectors keep their length, which factorize relies on when it compares against
// them.
void IpmLinearSolver::invalidatePattern() {
  hasDoubleFactor_ = false;
  hasExtendedFactor_ = false;
  patternAnalysed_ = false;
  n_ = -1;
  std::fill(savedRows_.begin(), savedRows_.end(), -1);
  std::fill(savedCols_.begin(), savedCols_.end(), -1);
  std::fill(savedValues_.begin(), savedValues_.end(), -kLinearSolverInf);
}

// Derives from compressed_ everything that depends on the pattern alone: ordering, its inverse,
// permuted triangle, elimination tree and column counts. n_ and compressed_ must be set
// beforehand; the caller invalidates the cache if this fails.
std::int32_t IpmLinearSolver::analysePattern() {
  const auto size = static_cast<std::size_t>(n_);
  const LdlStopPredicate stop = [this] { return checkStop(); };
  // Any negative result falls back to the natural order. The ordering affects how much fill L
  // gets, not whether the solution is right, so this is no reason to fail.
  if (fillReducingOrdering(compressed_, ordering_, stop) < 0) {
    ordering_.resize(size);
    for (std::size_t k = 0; k < size; ++k) ordering_[k] = static_cast<std::int32_t>(k);
  }
  inverseOrdering_.resize(size);
  for (std::size_t k = 0; k < size; ++k) {
    // ordering_[k] is the original index placed at position k, and the inverse maps back: {2, 0,
    // 1} has the inverse {1, 2, 0}.
    inverseOrdering_[static_cast<std::size_t>(ordering_[k])] = static_cast<std::int32_t>(k);
  }
  permuteUpperTriangle(compressed_, inverseOrdering_, permuted_, permutedPositions_);
  const std::int32_t total = eliminationTree(permuted_, eliminationTree_, lColumnCounts_, stop);
  // A stop is kept apart from the other negative results, so that the caller does not mistake an
  // interruption for a bad pattern.
  if (total == -3) return kLinearSolverStopped;
  if (total < 0) return kLinearSolverSymbolicFailure;
  return kLinearSolverSuccess;
}

std::int32_t IpmLinearSolver::factorizeDouble() {
  // Polled here as well: the kernels ask only now and then.
  if (checkStop()) return kLinearSolverStopped;
  const LdlStopPredicate stop = [this] { return checkStop(); };
  const std::int32_t result = factorizeLdl(permuted_, eliminationTree_, lColumnCounts_, factor_, stop);
  // The distinction matters to factorize, which retries in extended precision after a numeric
  // failure but not after a stop.
  if (result == -3) return kLinearSolverStopped;
  // An overflowing or NaN pivot is as much a failure as a zero one.
  if (result < 0 || !factorIsFinite(factor_)) return kLinearSolverNumericFailure;
  return kLinearSolverSuccess;
}

// Only sizes the work vectors; their content is set by the users. extendedProduct_ in particular
// must have length n_, because the extended residual takes its loop bound from it.
void IpmLinearSolver::prepareExtended() {
  const auto size = static_cast<std::size_t>(n_);
  extendedSolution_.resize(size);
  extendedRhs_.resize(size);
  extendedWork_.resize(size);
  extendedProduct_.resize(size);
}

// Factorizes the same permuted matrix and pattern as the double version. It leaves the
// current-factor flags alone; the caller sets them after success.
std::int32_t IpmLinearSolver::factorizeExtended() {
  if (checkStop()) return kLinearSolverStopped;
  const LdlStopPredicate stop = [this] { return checkStop(); };
  const std::int32_t result =
      factorizeLdlExtended(permuted_, eliminationTree_, lColumnCounts_, extendedFactor_, stop);
  if (result == -3) return kLinearSolverStopped;
  if (result < 0 || !factorIsFinite(extendedFactor_)) return kLinearSolverNumericFailure;
  return kLinearSolverSuccess;
}

// Reads the inertia off the signs of the pivots: by Sylvester's law, the diagonal D of L D L^T has
// as many positive, negative and zero entries as the matrix has eigenvalues of each kind. Pivots
// 2, -3 and 1e-17 count as one positive, one negative and one zero.
std::int32_t IpmLinearSolver::computeInertia(LinearSolverInfo* info,
                                             const LinearSolverOptions& options) const {
  if (!options.computeInertia) return kLinearSolverSuccess;
  if (info == nullptr) return kLinearSolverNoInfo;
  if (hasDoubleFactor_) {
    std::int32_t positive = 0;
    std::int32_t negative = 0;
    std::int32_t zero = 0;
    for (double d : factor_.diagonal) {
      if (d >= -kZeroPivot && d <= kZeroPivot) {
        ++zero;
      } else if (d > 0.0) {
        ++positive;
      } else {
        ++negative;
      }
    }
    info->nbPositive = positive;
    info->nbNegative = negative;
    info->nbZero = zero;
    // The three cases cover every pivot, so a different total means the diagonal does not have
    // length n_.
    return positive + negative + zero == n_ ? kLinearSolverSuccess : kLinearSolverSymbolicFailure;
  }
  if (hasExtendedFactor_) return extendedInertia(info);
  return kLinearSolverNumericFailure;
}

std::int32_t IpmLinearSolver::extendedInertia(LinearSolverInfo* info) const {
  if (info == nullptr) return kLinearSolverNoInfo;
  if (extendedFactor_.diagonal.empty()) {
    return n_ == 0 ? kLinearSolverSuccess : kLinearSolverSymbolicFailure;
  }
  // Pairs compare by hi and then by lo, so a pivot whose hi equals the threshold but whose lo is
  // positive already counts as positive.
  const DoubleDouble lowest{-kZeroPivot, 0.0};
  const DoubleDouble highest{kZeroPivot, 0.0};
  std::int32_t positive = 0;
  std::int32_t negative = 0;
  std::int32_t zero = 0;
  for (const DoubleDouble& d : extendedFactor_.diagonal) {
    if (lowest <= d && d <= highest) {
      ++zero;
    } else if (isPositive(d)) {
      ++positive;
    } else {
      ++negative;
    }
  }
  info->nbPositive = positive;
  info->nbNegative = negative;
  info->nbZero = zero;
  return positive + negative + zero == n_ ? kLinearSolverSuccess : kLinearSolverSymbolicFailure;
}

// Solves in place: the right-hand side is permuted into elimination order, taken through L, the
// inverse diagonal and the transpose of L, and permuted back. It needs a current extended factor
// and extendedWork_ of length n_.
std::int32_t IpmLinearSolver::solveExtended(std::vector<DoubleDouble>& xx) {
  const auto size = static_cast<std::size_t>(n_);
  for (std::size_t i = 0; i < size; ++i) extendedWork_[i] = xx[static_cast<std::size_t>(ordering_[i])];
  forwardSolveExtended(extendedFactor_, extendedWork_);
  for (std::size_t i = 0; i < size; ++i) extendedWork_[i] *= extendedFactor_.inverseDiagonal[i];
  backwardSolveExtended(extendedFactor_, extendedWork_);
  // Scatters through the same ordering_ that gathered above, which undoes the permutation without
  // the inverse.
  for (std::size_t i = 0; i < size; ++i) xx[static_cast<std::size_t>(ordering_[i])] = extendedWork_[i];
  for (const DoubleDouble& v : xx) {
    if (!std::isfinite(v.hi)) return kLinearSolverNumericFailure;
  }
  return kLinearSolverSuccess;
}

// Measures the largest entry of |Ax - b|, absolute and relative. It uses compressed_, which is in
// the caller's numbering, so x and b need no permuting.
LinearSolverResidual IpmLinearSolver::residualNorms(const double* x, const double* b) {
  const auto size = static_cast<std::size_t>(n_);
  // Borrows the work vector of the double solve, whose content is no longer needed once solution_
  // is complete.
  std::vector<double>& q = solveWork_;
  q.assign(size, 0.0);
  for (std::int32_t j = 0; j < n_; ++j) {
    for (std::int32_t p = compressed_.columnStarts[j]; p < compressed_.columnStarts[j + 1]; ++p) {
      const std::int32_t i = compressed_.rowIndices[static_cast<std::size_t>(p)];
      const double a = compressed_.values[static_cast<std::size_t>(p)];
      q[static_cast<std::size_t>(i)] += a * x[j];
      // Adds the mirrored entry of the lower triangle; the diagonal has none and would otherwise
      // count twice.
      if (i != j) q[static_cast<std::size_t>(j)] += a * x[i];
    }
  }
  double absolute = 0.0;
  // Starting at 1 rules out a division by zero and makes the measure absolute for small systems: q
  // = 0.5 against b = 0.25 gives 0.25 / 1, while 10.5 against 10 gives 0.5 / 10.5, about 0.048.
  double largest = 1.0;
  for (std::size_t k = 0; k < size; ++k) {
    // Caught before std::max, which could silently drop a NaN. The infinite result exceeds any
    // finite tolerance in solve.
    if (!std::isfinite(q[k]) || !std::isfinite(b[k])) return {kLinearSolverInf, kLinearSolverInf};
    absolute = std::max(absolute, std::abs(q[k] - b[k]));
    largest = std::max({largest, std::abs(q[k]), std::abs(b[k])});
  }
  // The difference of two finite numbers can still overflow.
  if (!std::isfinite(absolute)) return {kLinearSolverInf, kLinearSolverInf};
  return {absolute, absolute / largest};
}

// The same mirrored product as in residualNorms, carried in pairs so that its rounding does not
// hide the small residual of an extended solution. q must already have length n_.
void IpmLinearSolver::symmetricProductExtended(const std::vector<DoubleDouble>& xx,
                                               std::vector<DoubleDouble>& q) const {
  std::fill(q.begin(), q.end(), DoubleDouble{});
  for (std::int32_t j = 0; j < n_; ++j) {
    for (std::int32_t p = compressed_.columnStarts[j]; p < compressed_.columnStarts[j + 1]; ++p) {
      const auto i = static_cast<std::size_t>(compressed_.rowIndices[static_cast<std::size_t>(p)]);
      const DoubleDouble a = toDoubleDouble(compressed_.values[static_cast<std::size_t>(p)]);
      const auto jj = static_cast<std::size_t>(j);
      q[i] += a * xx[jj];
      if (i != jj) q[jj] += a * xx[i];
    }
  }
}

LinearSolverResidual IpmLinearSolver::residualNormsExtended(const std::vector<DoubleDouble>& xx,
                                                            const std::vector<DoubleDouble>& bb) {
  symmetricProductExtended(xx, extendedProduct_);
  const std::vector<DoubleDouble>& q = extendedProduct_;
  DoubleDouble worst{};
  DoubleDouble largest{1.0, 0.0};
  for (std::size_t k = 0; k < q.size(); ++k) {
    // An overflow in the product leaves NaN error terms: no measure then.
    if (!isFinite(q[k]) || !isFinite(bb[k])) return {kLinearSolverInf, kLinearSolverInf};
    const DoubleDouble r = absolute(q[k] - bb[k]);
    // A NaN pair is unordered and std::max would skip it, so it has to be caught before the
    // comparisons.
    if (!isFinite(r)) return {kLinearSolverInf, kLinearSolverInf};
    worst = std::max(worst, r);
    largest = std::max({largest, absolute(q[k]), absolute(bb[k])});
  }
  // Both maxima are carried as pairs, but the ratio needs only double accuracy; largest.hi is at
  // least 1.
  return {worst.hi, worst.hi / largest.hi};
}

// Called only after a factorization has succeeded, which is what ties savedValues_ to a factor
// that can be reused.
void IpmLinearSolver::saveValues(std::int64_t nnz, const double* values) {
  savedValues_.assign(values, values + nnz);
}

}  // namespace vorlan
