// KKT systems of the interior-point method: one iterate in, search
// directions out. The Newton system of the barrier problem is assembled in
// augmented (reduced) form
//
//   [ H + W + deltaW I        J_E^T          J_I^T              ] [dx  ]
//   [ J_E                    -deltaC I                          ] [dy_E]
//   [ J_I                                -S_I Y_I^-1 - deltaC I ] [dy_I]
//
// with W the bound terms z_L/s_L at L and z_U/s_U at U, factorized by the
// sparse symmetric indefinite solver, corrected for the wrong inertia by
// growing regularisation when asked, solved for Newton and corrector
// right-hand sides, and each reduced solution expanded into a full search
// direction (slack and bound-multiplier parts from the complementarity
// equations).
//
// Status codes of the results: 0 success, 1 stopped, 2 failure.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

class IpmAbstractHessian;
class IpmLinearSolver;
struct KKTInertia;
struct LinearSolverInfo;
struct LinearSolverOptions;

// Replacement of an infinite ratio in the bound and inequality diagonal
// blocks: 2^52 = 1/eps.
inline constexpr double kKktInfiniteRatio = 4503599627370496.0;

// Filled by the caller for every call.
struct KKTSolveOptions {
  // factorize asks for the inertia and corrects it.
  bool checkInertia = false;
  // Most regularisation trials of one correction.
  std::int32_t maxInertiaCorrections = 50;
  // Solves verify their residual and fall back to the extended precision.
  bool checkResidual = false;
  double residualTolerance = std::numeric_limits<double>::infinity();
  // Largest regularisation a correction may try.
  double maxRegularization = 4503599627370496.0;
};

// The engine's regularisation record; the inertia correction reads and
// updates it.
struct IpmRegularization {
  std::int64_t solveErrors = 0;
  // Added to every Hessian diagonal entry.
  double deltaW = 1e-10;
  // Subtracted on every constraint diagonal entry.
  double deltaC = 1e-10;
  double deltaMin = 1e-13;
  // The regularisation of the last inertia correction, when there was one.
  double lastCorrection = 0.0;
  bool hasLastCorrection = false;
};

struct KKTFactorizeResult {
  std::int32_t status = 0;
  // The linear solver made an extended-precision factorization.
  bool extended = false;
  std::int32_t inertiaCorrections = 0;
};

struct KKTSolveResult {
  std::int32_t status = 0;
  // The solver's relative residual; meaningful with status 0 only.
  double residual = std::numeric_limits<double>::infinity();
  // The solve used the extended-precision path.
  bool extended = false;
};

// A KKT system; a stop requested on it (or through its callbacks) ends its
// operations with status 1.
class IpmAbstractKKTSystem : public Stoppable {
public:
  IpmAbstractKKTSystem() = default;
  ~IpmAbstractKKTSystem() override;

  // Assembles and factorizes the system of the iterate (x, s, y) with
  // Hessian H, constraint Jacobian J (equality rows, then inequality
  // rows), the regularisation record and the bounded-variable lists L, U.
  virtual KKTFactorizeResult factorize(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                       const IpmMultipliersVector& y, const IpmAbstractHessian& H,
                                       const SparseTripletMatrix& J, IpmRegularization& regularization,
                                       const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U,
                                       const KKTSolveOptions& options, IpmStatistics& statistics) = 0;

  // The Newton direction for barrier parameter mu, dual residual r and
  // constraint residuals c (multipliers layout), with the model's full
  // bound vectors l, u (length n). Uses the last factorization; raises
  // std::logic_error when the system never assembled a matrix.
  virtual KKTSolveResult solve(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                               const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                               const IpmMultipliersVector& c, const std::vector<double>& l,
                               const std::vector<double>& u, const std::vector<std::int64_t>& L,
                               const std::vector<std::int64_t>& U, IpmSearchDirection& out,
                               const KKTSolveOptions& options, IpmStatistics& statistics) = 0;

  // The corrector direction for the predictor direction; callers add it to
  // the predictor. Same preconditions as solve.
  virtual KKTSolveResult solveCorrector(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                        const IpmMultipliersVector& y, const std::vector<std::int64_t>& L,
                                        const std::vector<std::int64_t>& U, const IpmSearchDirection& predictor,
                                        IpmSearchDirection& out, const KKTSolveOptions& options,
                                        IpmStatistics& statistics) = 0;
};

// The system of the exact Hessian: assembles the augmented matrix, keeps
// the last one, and factorizes it with its own linear solver.
class IpmAugmentedSystem final : public IpmAbstractKKTSystem {
public:
  IpmAugmentedSystem();
  ~IpmAugmentedSystem() override;

  // Refuses (status 2, nothing assembled or factorized, statistics
  // untouched) an iterate on which the assembly is undefined, see
  // kktAssemblyDefined.
  KKTFactorizeResult factorize(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                               const IpmAbstractHessian& H, const SparseTripletMatrix& J,
                               IpmRegularization& regularization, const std::vector<std::int64_t>& L,
                               const std::vector<std::int64_t>& U, const KKTSolveOptions& options,
                               IpmStatistics& statistics) override;
  // After a refused factorize both solves report status 2.
  KKTSolveResult solve(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                       const IpmDecisionsVector& r, const IpmMultipliersVector& c, const std::vector<double>& l,
                       const std::vector<double>& u, const std::vector<std::int64_t>& L,
                       const std::vector<std::int64_t>& U, IpmSearchDirection& out, const KKTSolveOptions& options,
                       IpmStatistics& statistics) override;
  KKTSolveResult solveCorrector(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                const IpmMultipliersVector& y, const std::vector<std::int64_t>& L,
                                const std::vector<std::int64_t>& U, const IpmSearchDirection& predictor,
                                IpmSearchDirection& out, const KKTSolveOptions& options,
                                IpmStatistics& statistics) override;

  // The last assembled matrix (empty before the first factorize).
  const std::optional<SparseTripletMatrix>& matrix() const noexcept { return matrix_; }
  IpmLinearSolver& linearSolver() noexcept { return *solver_; }

private:
  // Factorizes the stored matrix and counts the factorization; extended
  // tells whether an extended-precision factorization was made.
  KKTInertia factorizeMatrix(const KKTSolveOptions& options, IpmStatistics& statistics, bool& extended);
  KKTSolveResult solveAssembled(const std::vector<double>& rhs, std::vector<double>& w,
                                const KKTSolveOptions& options, IpmStatistics& statistics);

  std::optional<SparseTripletMatrix> matrix_;
  std::unique_ptr<IpmLinearSolver> solver_;
  std::int64_t order_ = 0;
  bool refused_ = false;
};

// The options of a solve method's KKT calls: 50 inertia corrections and a
// regularisation of at most 2^52.
KKTSolveOptions kktSolveOptions(bool checkInertia, bool checkResidual, double residualTolerance);

// The options handed to the linear solver: checkResidual, computeInertia =
// checkInertia, computeResidual = true, residualTolerance.
LinearSolverOptions linearSolverOptions(const KKTSolveOptions& options);

// Adds the kinds of factorization the report says were made (and, after a
// solve, the kinds of solve) to the run's counters.
void countLinearSolverInfo(const LinearSolverInfo& info, bool afterSolve, IpmStatistics& statistics);

// True when every bound slack (s_L, s_U) is > 0, no inequality slack is
// NaN and every inequality multiplier y_I is non-zero and not NaN: the
// divisions of the assembly are then defined.
bool kktAssemblyDefined(const IpmSlacksVector& s, const IpmMultipliersVector& y);

// The augmented matrix of dimension N = n + m_E + m_I as its upper
// triangle, entries in the order: H, deltaW on the variable diagonal,
// z_L/s_L at L, z_U/s_U at U, -s_I/y_I on the inequality diagonal, J below
// the variables, -deltaC on the constraint diagonal. A ratio of +-inf
// enters as +-2^52; repeated positions are left for the solver to sum.
SparseTripletMatrix buildAugmentedMatrix(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                         const IpmMultipliersVector& y, const IpmAbstractHessian& H,
                                         const SparseTripletMatrix& J, const IpmRegularization& regularization,
                                         const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U);

// The outcome of one factorization as the inertia correction reads it; the
// counts are -1 when unknown.
struct KKTInertia {
  std::int32_t solverStatus = 2;
  std::int32_t nbPositive = -1;
  std::int32_t nbNegative = -1;
  std::int32_t nbZero = -1;
};

// The inertia of a regular augmented matrix: n positive, m_E + m_I
// negative, no zero eigenvalue.
bool hasExpectedInertia(const KKTInertia& inertia, std::int64_t nbDecisions, std::int64_t nbRows) noexcept;

// code 0 corrected, 1 the next trial would exceed maxRegularization, 2 no
// success within maxInertiaCorrections trials, 3 stopped; trials made.
struct KKTInertiaCorrection {
  std::int32_t code = 2;
  std::int32_t trials = 0;
};

// Assembles (with deltaW replaced by the trial value and deltaC as given)
// and factorizes one trial, returning its outcome.
using KKTTrialFactorization = std::function<KKTInertia(double deltaW, double deltaC)>;

// Tries deltaW = 1e-4, 1e-2, 1, 100, ... (or, after an earlier correction,
// a third of its value, at least 1e-20, growing eightfold) until the
// inertia is that of a regular augmented matrix; with zeroEigenvalues
// (and after every trial that reports a zero eigenvalue) the next trial
// uses 1000 deltaC. Records the last trial value in the regularisation
// record; deltaW and deltaC themselves are left as they were.
KKTInertiaCorrection correctInertia(const KKTInertia& first, std::int64_t nbDecisions, std::int64_t nbRows,
                                    IpmRegularization& regularization, const KKTSolveOptions& options,
                                    bool zeroEigenvalues, const KKTTrialFactorization& trial);

// The right-hand side of the Newton system, length N.
std::vector<double> newtonRightHandSide(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                        const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                        const IpmMultipliersVector& c, const std::vector<double>& l,
                                        const std::vector<double>& u, const std::vector<std::int64_t>& L,
                                        const std::vector<std::int64_t>& U);

// The full Newton direction from the reduced solution w (length N): out
// takes the iterate's layout, (dx, dy_E, dy_I) = w, and the slack and bound
// multiplier parts follow from the complementarity equations.
void expandNewtonDirection(const std::vector<double>& w, double mu, const IpmDecisionsVector& x,
                           const IpmSlacksVector& s, const IpmMultipliersVector& y, const IpmMultipliersVector& c,
                           const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U,
                           IpmSearchDirection& out);

// The right-hand side of the corrector system for the predictor p, length N.
std::vector<double> correctorRightHandSide(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                           const IpmMultipliersVector& y, const IpmSearchDirection& p,
                                           const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U);

// The full corrector direction from the reduced solution w; carries no
// residual terms.
void expandCorrectorDirection(const std::vector<double>& w, double mu, const IpmDecisionsVector& x,
                              const IpmSlacksVector& s, const IpmMultipliersVector& y, const IpmSearchDirection& p,
                              const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U,
                              IpmSearchDirection& out);

}  // namespace vorlan
