// The trust-region barrier method: a sequence of barrier subproblems, each
// solved approximately by the composite trust-region steps of
// TrustRegionStep.
//
// The method keeps its own barrier parameter mu (the engine's mean
// complementarity is not used). While the current subproblem is not solved
// to kappaEps * mu it takes one trust-region step per iteration; once it is,
// mu decreases superlinearly (to max(1e-9, min(kappaMu mu, mu^thetaMu))),
// the radius grows fivefold (to at least 1), the merit penalty is reset and
// the multipliers are re-estimated by least squares for the new mu. Near
// the solution (small residuals and mu below 1e-6) the multiplier
// safeguard mode is switched off once. The linear algebra goes through the
// method's own IpmLinearSolver, not through a KKT system.
//
// The subproblem errors and the barrier rule are shared with the other
// barrier methods.
#pragma once

#include <cstdint>
#include <string>

#include "nonlinear/ipm/IpmSolveMethod.h"
#include "nonlinear/ipm/TrustRegionStep.h"
#include "nonlinear/linalg/IpmLinearSolver.h"

namespace vorlan {

// max_k |s_k w_k - mu| / (max(sMax, sum_k |w_k| / N_s) / sMax) with w =
// (y_I, z_L, z_U) paired with the slacks (s_I, s_L, s_U); 0 without slacks.
double complementarityError(const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu, double sMax);

// ||r||_inf / (max(sMax, sum_k |y_k| / |y|) / sMax) over all multipliers;
// ||r||_inf without multipliers.
double dualError(const IpmDecisionsVector& r, const IpmMultipliersVector& y, double sMax);

// The barrier subproblem at mu counts as solved: the dual error, the
// primal error ||c||_inf and the complementarity error are all at most
// kappaEps * mu.
bool barrierSubproblemSolved(const IpmSlacksVector& s, const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                             const IpmMultipliersVector& c, double mu, double sMax, double kappaEps);

// The next barrier parameter: max(1e-9, min(kappaMu mu, mu^thetaMu)).
double nextBarrierParameter(double mu, double kappaMu, double thetaMu);

// The log text of a trust-region iteration status: 0 "s", 1 "s+", 2 "soc",
// 3 "mult", 4 "eval", anything else "f".
std::string trustRegionStatusText(std::int32_t statusCode);

class IpmTrustRegion final : public IpmSolveMethod {
public:
  // The iteration statuses kept in statusCode for the log.
  static constexpr std::int32_t kStepAccepted = 0;
  static constexpr std::int32_t kStepVeryGood = 1;
  static constexpr std::int32_t kStepCorrected = 2;
  static constexpr std::int32_t kMultipliersEstimated = 3;
  static constexpr std::int32_t kStepFailed = 4;
  static constexpr std::int32_t kStepRejected = 5;

  explicit IpmTrustRegion(Ipm* owner);
  ~IpmTrustRegion() override;

  // One iteration: a barrier decrease with new multiplier estimates
  // (status 1, multipliers only; not at the smallest mu), the switch of the
  // multiplier mode near the solution (status 1), or one trust-region step
  // (status 0; the iterate unchanged when the step was rejected or
  // failed). A stop seen by the step or the solver gives status 2 with the
  // iterate unchanged. mu (the engine's) is not used.
  IpmStepResult iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H, const SparseTripletMatrix& J, double f,
                        const IpmDecisionsVector& g, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                        const IpmMultipliersVector& y, const IpmDecisionsVector& r, const IpmMultipliersVector& c,
                        double mu, IpmRegularization& regularization, IpmStatistics& statistics) override;
  // boundsGuess.
  IpmIterate initialGuess(const IpmPresolvedModel& model) override;
  // x of the guess; slacks from the residuals there (s_I at least 1);
  // least-squares multipliers for the method's mu, every estimate of
  // magnitude at most 1e-8 replaced by 1e-8.
  IpmIterate defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics, const IpmIterate& guess,
                                 IpmAbstractHessian& H, const SparseTripletMatrix& J) override;
  // Copies the iterate's multipliers into the step; no KKT system.
  void attach(const IpmIterate& iterate, IpmAbstractHessian& H) override;
  std::string firstColumnTitle() const override { return "step status"; }
  std::string secondColumnTitle() const override { return "tr radius"; }
  // trustRegionStatusText(statusCode).
  std::string firstColumnValue() const override;
  // The step's radius with the default stream formatting.
  std::string secondColumnValue() const override;

  // The trust-region step with its radius, penalty and multiplier estimate.
  TrustRegionStep step;
  IpmLinearSolver solver;
  // The method's barrier parameter; only decreases, never below 1e-9.
  double mu = 0.1;
  // 1 until the method is close to the solution, then 0 (at most once).
  std::int32_t multiplierMode = 1;
  double sMax = 100.0;
  double kappaEps = 10.0;
  double kappaMu = 0.2;
  double thetaMu = 1.5;
  // The outcome of the last iteration (the constants above).
  std::int32_t statusCode = kStepAccepted;
};

}  // namespace vorlan
