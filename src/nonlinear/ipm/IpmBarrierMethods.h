// Two line-search solve methods for convex models.
//
// IpmInfeasiblePathFollowing takes one centred Newton step per iteration
// from a possibly infeasible point: an affine-scaling probe (barrier
// parameter 0) measures how far the complementarity could drop, the
// centering parameter sigma = min(0.8, (mu_aff / mu)^3) follows from it, and
// the step solves for sigma * mu and goes 0.9999 of the way to the boundary,
// separately for the primal and the dual part. Unlike the predictor-
// corrector, no second-order corrector is added: the probe only chooses the
// target.
//
// IpmBarrierSubproblems keeps its own barrier parameter mu and solves each
// barrier subproblem approximately with Newton steps controlled by the
// filter line search; mu decreases superlinearly once the subproblem error
// is at most kappaEps * mu, and every decrease clears the filter. The
// accurate variant (method code 1) checks the residuals of its solves and
// never corrects the inertia (the model is convex); the other (code 2)
// corrects the inertia and skips the residual check.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "nonlinear/ipm/IpmLineSearch.h"
#include "nonlinear/ipm/IpmSolveMethod.h"

namespace vorlan {

// The centering parameter of the path-following step for the affine
// direction p at (x, s, y): min(0.8, (mu_aff / mu)^3), mu the mean
// complementarity and mu_aff the one reached by the largest step along p.
// None when mu is not positive and finite (in particular without slacks) or
// mu_aff is negative or not finite.
std::optional<double> pathCentering(const IpmSearchDirection& p, const IpmDecisionsVector& x,
                                    const IpmSlacksVector& s, const IpmMultipliersVector& y);

class IpmInfeasiblePathFollowing final : public IpmSolveMethod {
public:
  explicit IpmInfeasiblePathFollowing(Ipm* owner);
  ~IpmInfeasiblePathFollowing() override;

  IpmStepResult iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H, const SparseTripletMatrix& J, double f,
                        const IpmDecisionsVector& g, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                        const IpmMultipliersVector& y, const IpmDecisionsVector& r, const IpmMultipliersVector& c,
                        double mu, IpmRegularization& regularization, IpmStatistics& statistics) override;
  // boundsGuess.
  IpmIterate initialGuess(const IpmPresolvedModel& model) override;
  // A fresh KKT system from H, then commonDefaultInitialPoint with it.
  IpmIterate defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics, const IpmIterate& guess,
                                 IpmAbstractHessian& H, const SparseTripletMatrix& J) override;
  // Asks H for a KKT system when none is held.
  void attach(const IpmIterate& iterate, IpmAbstractHessian& H) override;
  std::string firstColumnTitle() const override { return "primal step"; }
  std::string secondColumnTitle() const override { return "dual step"; }
  std::string firstColumnValue() const override;
  std::string secondColumnValue() const override;

  IpmAbstractKKTSystem* kktSystem() const noexcept { return kkt_.get(); }
  // The step lengths of the last iterate call (0 before the first step and
  // after a failed one).
  double primalStep() const noexcept { return primalStep_; }
  double dualStep() const noexcept { return dualStep_; }

private:
  std::unique_ptr<IpmAbstractKKTSystem> kkt_;
  double primalStep_ = 0.0;
  double dualStep_ = 0.0;
};

class IpmBarrierSubproblems final : public IpmSolveMethod {
public:
  // accurateSolves: 1 checks the residual of every solve and never corrects
  // the inertia, 0 corrects the inertia and checks no residual.
  IpmBarrierSubproblems(Ipm* owner, std::int32_t accurateSolves);
  ~IpmBarrierSubproblems() override;

  // One Newton step of the current barrier subproblem, after decreasing mu
  // when the subproblem counts as solved. The engine's mu is not used.
  IpmStepResult iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H, const SparseTripletMatrix& J, double f,
                        const IpmDecisionsVector& g, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                        const IpmMultipliersVector& y, const IpmDecisionsVector& r, const IpmMultipliersVector& c,
                        double mu, IpmRegularization& regularization, IpmStatistics& statistics) override;
  // boundsGuess.
  IpmIterate initialGuess(const IpmPresolvedModel& model) override;
  // A fresh KKT system from H, then commonDefaultInitialPoint with it.
  IpmIterate defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics, const IpmIterate& guess,
                                 IpmAbstractHessian& H, const SparseTripletMatrix& J) override;
  // Sets the filter up from the iterate, then asks H for a KKT system when
  // none is held.
  void attach(const IpmIterate& iterate, IpmAbstractHessian& H) override;
  std::string firstColumnTitle() const override { return "primal step"; }
  std::string secondColumnTitle() const override { return "dual step"; }
  std::string firstColumnValue() const override;
  std::string secondColumnValue() const override;

  IpmAbstractKKTSystem* kktSystem() const noexcept { return kkt_.get(); }
  double primalStep() const noexcept { return primalStep_; }
  double dualStep() const noexcept { return dualStep_; }

  // The method's barrier parameter; only decreases, never below 1e-9.
  double mu = 1.0;
  std::int32_t accurateSolves;
  double sMax = 100.0;
  double kappaEps = 10.0;
  double kappaMu = 0.2;
  double thetaMu = 1.5;
  IpmFilterLineSearch lineSearch;

private:
  std::unique_ptr<IpmAbstractKKTSystem> kkt_;
  double primalStep_ = 0.0;
  double dualStep_ = 0.0;
};

// The barrier-subproblem method as the engine builds it for method codes 1
// (accurateSolves 1) and 2 (accurateSolves 0).
std::unique_ptr<IpmBarrierSubproblems> createBarrierSubproblems(Ipm* engine, std::int32_t accurateSolves);

}  // namespace vorlan
