// The hybrid line-search and trust-region method for nonconvex models.
//
// It solves a sequence of barrier subproblems for its own barrier parameter
// mu. Within a subproblem it takes Newton steps of the inertia-corrected KKT
// system, backtracked by the Armijo search on the exact-penalty merit
// function. When the search fails, or the KKT system cannot be factorized
// with the right inertia, it switches to a trust-region phase: composite
// steps of TrustRegionStep with the method's own linear solver, a single
// least-squares multiplier re-estimate after the first rejected step, and a
// return to line-search steps after the first accepted trust-region step
// (or at the next barrier decrease). The merit penalty is shared between
// the two phases so that neither undoes the other's progress.
//
// After more than four failed searches in a row the method takes the full
// fraction-to-the-boundary step without a search ("watchdog" steps), and
// keeps doing so while the dual residual decreases or the rows hold within
// the feasibility tolerance; such a step is null when the objective is not
// finite at its end.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "nonlinear/ipm/IpmLineSearch.h"
#include "nonlinear/ipm/IpmSolveMethod.h"
#include "nonlinear/ipm/TrustRegionStep.h"
#include "nonlinear/linalg/IpmLinearSolver.h"

namespace vorlan {

struct KKTSolveOptions;

// The log text of a hybrid iteration status: 0 "l", 1 "l soc", 2 "tr s",
// 3 "tr soc", 4 "mult", 6 "lw", 7 "tr f", anything else "f".
std::string hybridStatusText(std::int32_t statusCode);

// Adds 0.4321 to every x_j when the Jacobian J (rows m_E + m_I, columns n
// of the model) is structurally poor at x: some equality row has no entry
// of magnitude at least 1e-8, or fewer than min(rows, n) columns have one.
// A shifted value at or above u_j becomes max((u_j + l_j) / 2, u_j -
// 0.4321). True when it shifted.
bool perturbStructurallyPoorStart(const IpmPresolvedModel& model, const SparseTripletMatrix& J,
                                  IpmDecisionsVector& x);

class IpmHybridLineSearchTr final : public IpmSolveMethod {
public:
  // The iteration statuses kept in statusCode for the log.
  static constexpr std::int32_t kLineSearchStep = 0;
  static constexpr std::int32_t kCorrectedLineSearchStep = 1;
  static constexpr std::int32_t kTrustRegionStep = 2;
  static constexpr std::int32_t kCorrectedTrustRegionStep = 3;
  static constexpr std::int32_t kMultiplierEstimate = 4;
  static constexpr std::int32_t kUnsearchedStep = 6;
  static constexpr std::int32_t kTrustRegionFailed = 7;

  explicit IpmHybridLineSearchTr(Ipm* owner);
  ~IpmHybridLineSearchTr() override;

  // One iteration; the engine's mu is not used. Status 0 with the new
  // point (unchanged after a rejected trust-region step), 1 with
  // re-estimated multipliers, 2 stopped, 3 a failed solve of the line-
  // search phase, 4 an unexpected factorization outcome.
  IpmStepResult iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H, const SparseTripletMatrix& J, double f,
                        const IpmDecisionsVector& g, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                        const IpmMultipliersVector& y, const IpmDecisionsVector& r, const IpmMultipliersVector& c,
                        double mu, IpmRegularization& regularization, IpmStatistics& statistics) override;
  // boundsGuess.
  IpmIterate initialGuess(const IpmPresolvedModel& model) override;
  // A fresh KKT system from H, commonDefaultInitialPoint with it, then
  // perturbStructurallyPoorStart on its x.
  IpmIterate defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics, const IpmIterate& guess,
                                 IpmAbstractHessian& H, const SparseTripletMatrix& J) override;
  // Asks H for a KKT system when none is held.
  void attach(const IpmIterate& iterate, IpmAbstractHessian& H) override;
  std::string firstColumnTitle() const override { return "step status"; }
  std::string secondColumnTitle() const override { return "stepsize/rad"; }
  // hybridStatusText(statusCode).
  std::string firstColumnValue() const override;
  // The last primal step length after line-search and unsearched steps,
  // the trust-region radius otherwise.
  std::string secondColumnValue() const override;

  IpmAbstractKKTSystem* kktSystem() const noexcept { return kkt_.get(); }
  double primalStep() const noexcept { return primalStep_; }
  double dualStep() const noexcept { return dualStep_; }

  TrustRegionStep step;
  // The linear solver of the trust-region phase.
  IpmLinearSolver solver;
  bool trustRegionPhase = false;
  // A multiplier re-estimate was made in the current trust-region phase.
  bool multipliersEstimated = false;
  // Rejected trust-region steps of the current phase (counted only).
  std::int64_t failedTrustRegionSteps = 0;
  // The method's barrier parameter; only decreases, never below 1e-9.
  double mu = 1.0;
  std::int32_t statusCode = kLineSearchStep;
  // ||r||_inf at the last unsearched step.
  double bestDualResidual = std::numeric_limits<double>::infinity();
  // The merit penalty both phases have reached.
  double sharedPenalty = 1e-6;
  IpmArmijoLineSearch lineSearch;

private:
  enum class LineSearchOutcome { Accepted, SearchFailed, Unsearched, Stopped, SolveFailure };
  struct LineSearchStep {
    LineSearchOutcome outcome = LineSearchOutcome::SolveFailure;
    IpmSearchDirection d;
    double alphaP = 0.0;
    double alphaD = 0.0;
    double residual = 0.0;
  };

  LineSearchStep lineSearchStep(const IpmPresolvedModel& model, IpmAbstractHessian& H, double f,
                                const IpmDecisionsVector& g, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                const IpmMultipliersVector& c, const KKTSolveOptions& options,
                                IpmStatistics& statistics);
  IpmStepResult trustRegionIteration(const IpmPresolvedModel& model, IpmAbstractHessian& H,
                                     const SparseTripletMatrix& J, double f, const IpmDecisionsVector& g,
                                     const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                     const IpmMultipliersVector& y, const IpmMultipliersVector& c,
                                     IpmRegularization& regularization, IpmStatistics& statistics);
  IpmStepResult multiplierIteration(const IpmPresolvedModel& model, const SparseTripletMatrix& J,
                                    const IpmDecisionsVector& g, const IpmDecisionsVector& x,
                                    const IpmSlacksVector& s, const IpmMultipliersVector& y,
                                    IpmRegularization& regularization, IpmStatistics& statistics);

  std::unique_ptr<IpmAbstractKKTSystem> kkt_;
  double primalStep_ = 0.0;
  double dualStep_ = 0.0;
};

}  // namespace vorlan
