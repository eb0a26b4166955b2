// Mehrotra-type predictor-corrector for convex quadratic programs.
//
// Each iteration factorizes the KKT system once and solves it twice: the
// affine-scaling predictor (barrier parameter 0) and a corrector that
// targets sigma·mu with the second-order terms of the predictor, sigma
// chosen from the complementarity the affine step would reach (Mehrotra,
// "On the implementation of a primal-dual interior point method", SIAM J.
// Optim. 2 (1992)). The step goes 0.9999 of the way to the boundary,
// separately for the primal (x, s) and the dual (y) parts, without a line
// search.
#pragma once

#include <memory>
#include <string>

#include "nonlinear/ipm/IpmSolveMethod.h"

namespace vorlan {

class IpmPredictorCorrector final : public IpmSolveMethod {
public:
  explicit IpmPredictorCorrector(Ipm* owner);
  ~IpmPredictorCorrector() override;

  IpmStepResult iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H, const SparseTripletMatrix& J, double f,
                        const IpmDecisionsVector& g, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                        const IpmMultipliersVector& y, const IpmDecisionsVector& r, const IpmMultipliersVector& c,
                        double mu, IpmRegularization& regularization, IpmStatistics& statistics) override;
  // x, s and y all zero with the model's sizes.
  IpmIterate initialGuess(const IpmPresolvedModel& model) override;
  // One solve of the regularised system for a least-change point that
  // satisfies the rows, multipliers from the stationarity of the
  // quadratic, then the interior shift; the bounds-based start when the
  // system cannot be factorized or solved.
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

}  // namespace vorlan
