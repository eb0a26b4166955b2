// The sparse symmetric (possibly indefinite) linear solver of the continuous
// solvers: A x = b by an LDL^T factorization without pivoting in a
// fill-reducing (approximate minimum degree) order.
//
// The matrix is handed in at every call as triplets of its upper triangle
// (row <= column; repeated positions are summed). The solver caches what it
// can between calls: the symbolic analysis (ordering, permuted pattern,
// elimination tree and column counts of L) while the pattern stays the same,
// and the numeric factor while the values stay the same too, so a caller
// solving several right-hand sides simply passes the same matrix again.
//
// When the double-precision factorization fails (a zero pivot), gives a
// non-finite solution or a solution whose relative residual exceeds the
// tolerance, and the caller allows it (checkResidual), the matrix is
// refactorized in double-double arithmetic and solved with that factor. The
// double and the extended factor exclude each other: at most one is current.
//
// A factorization that meets a NaN or infinite value (in the matrix or in
// the factor) fails: the solver never reports a factor or a solution
// holding NaN, and the inertia of a failed factorization stays unknown.
//
// The factorization polls checkStop() of the solver: a caller that wants its
// own stop requests honoured registers a Stoppable::Callback on the solver
// for the duration of the call.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/linalg/CompressedColumnMatrix.h"
#include "nonlinear/linalg/DoubleDouble.h"
#include "nonlinear/linalg/LdlKernels.h"

namespace vorlan {

// Status codes of IpmLinearSolver::factorize and IpmLinearSolver::solve.
inline constexpr std::int32_t kLinearSolverSuccess = 0;
// The inertia was asked for but no info record was given to report it.
inline constexpr std::int32_t kLinearSolverNoInfo = 1;
// The factorization failed without fallback, no factor is available, or the
// solution is not finite.
inline constexpr std::int32_t kLinearSolverNumericFailure = 2;
// The symbolic analysis failed, or the inertia counts do not add up to n.
inline constexpr std::int32_t kLinearSolverSymbolicFailure = 3;
// Stopped through the solver's stop flag or by a kernel.
inline constexpr std::int32_t kLinearSolverStopped = 4;

struct LinearSolverOptions {
  // Allows the extended-precision fallback: a failed double factorization,
  // a non-finite double solution or a double solution whose relative
  // residual exceeds residualTolerance triggers it.
  bool checkResidual = false;
  // Counts positive, negative and zero pivots after factorizing.
  bool computeInertia = false;
  // Measures the residual after solving.
  bool computeResidual = false;
  double residualTolerance = 1e-14;
};

// Residual norms of a solve: absolute = max |A x - b|, relative = absolute /
// max(1, max |A x|, max |b|); both +infinity when not measured or not finite.
struct LinearSolverResidual {
  double absolute = 0.0;
  double relative = 0.0;
};

// What one call did; reset at the start of every factorization.
struct LinearSolverInfo {
  bool patternAnalysed = false;     // a new sparsity pattern was analysed
  bool patternReused = false;       // the pattern equals the previous call's
  bool factorizedDouble = false;    // a double factorization succeeded
  bool reusedDouble = false;        // matrix unchanged, double factor reused
  bool factorizedExtended = false;  // the extended factorization was computed
  bool reusedExtended = false;      // matrix unchanged, extended factor reused
  bool solvedDouble = false;        // the solution came from the double factor
  bool solvedExtended = false;      // the solution came from the extended factor
  // The inertia; -1 when not computed.
  std::int32_t nbPositive = -1;
  std::int32_t nbNegative = -1;
  std::int32_t nbZero = -1;
  std::optional<LinearSolverResidual> residual;

  void reset() noexcept;
};

class IpmLinearSolver : public Stoppable {
public:
  IpmLinearSolver();
  ~IpmLinearSolver() override;
  IpmLinearSolver(const IpmLinearSolver&) = delete;
  IpmLinearSolver& operator=(const IpmLinearSolver&) = delete;
  IpmLinearSolver(IpmLinearSolver&&) = delete;
  IpmLinearSolver& operator=(IpmLinearSolver&&) = delete;

  // Factorizes the symmetric matrix of order n whose upper triangle the nnz
  // triplets (rows[k], cols[k], values[k]) hold, reusing the analysis and
  // the factor of the previous call where the pattern and the values allow.
  // info (may be null) reports what was done and the inertia. Returns one of
  // the status codes above. Throws std::invalid_argument for a negative n or
  // nnz, a null array with nnz > 0, or an entry below the diagonal, and
  // std::out_of_range for an index outside 0..n-1.
  std::int32_t factorize(std::int64_t nnz, const std::int32_t* rows, const std::int32_t* cols,
                         const double* values, std::int32_t n, LinearSolverInfo* info,
                         const LinearSolverOptions& options);

  // Factorizes as above (pass the same matrix again to reuse the factor),
  // then writes the solution of A x = b into x; b and x have length n and
  // may not overlap. x is written only with status 0.
  std::int32_t solve(std::int64_t nnz, const std::int32_t* rows, const std::int32_t* cols,
                     const double* values, std::int32_t n, const double* b, double* x,
                     LinearSolverInfo* info, const LinearSolverOptions& options);

  bool hasDoubleFactor() const noexcept { return hasDoubleFactor_; }
  bool hasExtendedFactor() const noexcept { return hasExtendedFactor_; }
  // The order of the analysed pattern; -1 before the first analysis.
  std::int32_t dimension() const noexcept { return n_; }
  // True once a pattern has been analysed and is cached.
  bool patternAnalysed() const noexcept { return patternAnalysed_; }
  // Entries below the diagonal of L of the cached analysis.
  std::int64_t factorEntryCount() const noexcept {
    return static_cast<std::int64_t>(factor_.rowIndices.size());
  }

private:
  void resizePatternCache(std::int64_t nnz);
  void invalidatePattern();
  std::int32_t analysePattern();
  std::int32_t factorizeDouble();
  void prepareExtended();
  std::int32_t factorizeExtended();
  std::int32_t computeInertia(LinearSolverInfo* info, const LinearSolverOptions& options) const;
  std::int32_t extendedInertia(LinearSolverInfo* info) const;
  std::int32_t solveExtended(std::vector<DoubleDouble>& xx);
  LinearSolverResidual residualNorms(const double* x, const double* b);
  LinearSolverResidual residualNormsExtended(const std::vector<DoubleDouble>& xx,
                                             const std::vector<DoubleDouble>& bb);
  void symmetricProductExtended(const std::vector<DoubleDouble>& xx,
                                std::vector<DoubleDouble>& q) const;
  void saveValues(std::int64_t nnz, const double* values);

  // At most one of the two is true: the factor of that precision is current.
  bool hasDoubleFactor_ = false;
  bool hasExtendedFactor_ = false;
  // Pattern and values of the matrix last analysed and factorized.
  std::vector<std::int32_t> savedRows_;
  std::vector<std::int32_t> savedCols_;
  std::vector<double> savedValues_;
  std::vector<DoubleDouble> extendedSolution_;
  std::vector<DoubleDouble> extendedRhs_;
  std::int32_t n_ = -1;
  CompressedColumnMatrix compressed_;
  bool patternAnalysed_ = false;
  std::vector<std::int32_t> tripletPositions_;  // triplet -> compressed position
  // L (by columns, without its unit diagonal), D and 1/D in double and in
  // double-double; the column counts of L.
  LdlFactor factor_;
  LdlExtendedFactor extendedFactor_;
  std::vector<std::int32_t> lColumnCounts_;
  std::vector<std::int32_t> ordering_;         // new index -> old index
  std::vector<std::int32_t> inverseOrdering_;  // old index -> new index
  // Upper triangle of P A P^T.
  CompressedColumnMatrix permuted_;
  std::vector<std::int32_t> permutedPositions_;  // compressed -> permuted position
  // Work arrays of length n.
  std::vector<std::int32_t> eliminationTree_;  // parent of each column, -1 for a root
  std::vector<double> solveWork_;
  std::vector<double> solution_;
  std::vector<DoubleDouble> extendedWork_;
  std::vector<DoubleDouble> extendedProduct_;
};

}  // namespace vorlan
