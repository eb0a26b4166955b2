/*
 * Computes one primal-dual step per call on a presolved quadratic model, and builds the point from
 * which those steps start. The KKT system is made by the Hessian object and kept in kkt_: attach
 * and iterate create it when none is held, while defaultInitialPoint replaces it. In iterate, one
 * factorization must succeed before the predictor solve, whose direction feeds both the centering
 * parameter and the corrector solve. A failure or stop at any stage returns an empty result with
 * its own status, so the caller's iterate is not advanced.
 */
#include "nonlinear/ipm/IpmPredictorCorrector.h"

#include <algorithm>
#include <limits>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"

namespace vorlan {

IpmPredictorCorrector::IpmPredictorCorrector(Ipm* owner) : IpmSolveMethod(owner) {}

IpmPredictorCorrector::~IpmPredictorCorrector() = default;

IpmIterate IpmPredictorCorrector::initialGuess(const IpmPresolvedModel& model) {
  return IpmIterate{model.makeDecisions(), model.makeSlacks(), model.makeMultipliers()};
}

void IpmPredictorCorrector::attach(const IpmIterate&, IpmAbstractHessian& H) {
  if (!kkt_) kkt_ = H.createKKTSystem();
}

std::string IpmPredictorCorrector::firstColumnValue() const { return streamedColumnValue(primalStep_); }

std::string IpmPredictorCorrector::secondColumnValue() const { return streamedColumnValue(dualStep_); }

IpmStepResult IpmPredictorCorrector::iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H,
                                             const SparseTripletMatrix& J, double, const IpmDecisionsVector&,
                                             const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                             const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                             const IpmMultipliersVector& c, double mu,
                                             IpmRegularization& regularization, IpmStatistics& statistics) {
  // Cleared before anything can fail, so an early return leaves both progress columns at 0 instead
  // of the previous iteration's lengths.
  primalStep_ = 0.0;
  dualStep_ = 0.0;
  if (!kkt_) kkt_ = H.createKKTSystem();
  // Takes the raw pointer, so kkt_ must be set first; its scope spans the factorization and both
  // solves.
  StopCallback<IpmSolveMethod> hook(kkt_.get(), this);
  const auto& L = model.lowerIndices();
  const auto& U = model.upperIndices();

  KKTSolveOptions options = kktSolveOptions(false, true, 0.001);
  const KKTFactorizeResult factorized = kkt_->factorize(x, s, y, H, J, regularization, L, U, options, statistics);
  // Status 1 is passed on as a stop and any other nonzero status as a failure; the two solves
  // below are read the same way.
  if (factorized.status == 1) return emptyStepResult(kIpmStepStopped);
  if (factorized.status != 0) return emptyStepResult(kIpmStepFailed);

  // Predictor: the affine-scaling direction.
  IpmSearchDirection p = model.makeDirection();
  // The residuals r and c enter here and are not passed to the corrector, so p alone carries the
  // reduction of infeasibility.
  const KKTSolveResult predicted =
      kkt_->solve(0.0, x, s, y, r, c, model.lowerBounds(), model.upperBounds(), L, U, p, options, statistics);
  if (predicted.extended && logOn()) trace("Q");
  if (predicted.status == 1) return emptyStepResult(kIpmStepStopped);
  if (predicted.status != 0) return emptyStepResult(kIpmStepSolveFailed);

  const std::optional<double> sigma = centeringParameter(p, x, s, y);
  if (!sigma) return emptyStepResult(kIpmStepFailed);

  // Corrector: centering toward sigma mu and the second-order terms.
  options.residualTolerance = std::numeric_limits<double>::infinity();
  // minBarrier is a floor on the target. With sigma 0.01 and minBarrier 1e-9, mu = 1e-6 gives
  // 1e-8, while mu = 1e-8 would give 1e-10 and is raised to 1e-9.
  const double target = std::max(*sigma * mu, params().minBarrier);
  IpmSearchDirection q = model.makeDirection();
  const KKTSolveResult corrected = kkt_->solveCorrector(target, x, s, y, L, U, p, q, options, statistics);
  if (corrected.status == 1) return emptyStepResult(kIpmStepStopped);
  if (corrected.status != 0) return emptyStepResult(kIpmStepSolveFailed);

  // d is another name for p, so the sum overwrites the predictor; the corrector solve, which reads
  // p, has to come first.
  IpmSearchDirection& d = p;
  for (std::uint64_t k = 0; k < d.size(); ++k) d[k] += q[k];
  // Slacks limit the primal step and multipliers the dual one. The fraction below 1 stops short of
  // the boundary: a maxStep of 0.5 gives 0.49995.
  const double alphaP = kIpmStepFraction * s.maxStep(d);
  const double alphaD = kIpmStepFraction * y.maxStep(d);
  primalStep_ = alphaP;
  dualStep_ = alphaD;

  IpmStepResult result;
  result.iterate = takeStep(x, s, y, d, alphaP, alphaD);
  result.status = kIpmStepTaken;
  result.residual = corrected.residual;
  return result;
}

IpmIterate IpmPredictorCorrector::defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics,
                                                      const IpmIterate& guess, IpmAbstractHessian& H,
                                                      const SparseTripletMatrix& J) {
  IpmMultipliersVector c = model.makeMultipliers();
  // The residuals are taken at guess. The direction found below equals the new x when guess is
  // zero, as initialGuess makes it.
  model.constraintValues(guess.x, guess.s, &c);
  IpmDecisionsVector g = model.makeDecisions();
  model.objectiveGradient(guess.x, g, statistics);

  IpmIterate work = guess;
  // With a zero guess each complementary pair gets one member at 1 and the other at 0:
  // inequalities have multiplier 1 and slack 0, bounds have slack 1 and multiplier 0.
  for (std::uint64_t k = 0; k < work.y.nbInequalities(); ++k) work.y[work.y.inequalityStart() + k] = 1.0;
  for (std::uint64_t k = work.s.lowerStart(); k < work.s.size(); ++k) work.s[k] = 1.0;

  kkt_ = H.createKKTSystem();
  StopCallback<IpmSolveMethod> hook(kkt_.get(), this);
  IpmRegularization regularization;
  regularization.deltaW = 1.0;
  regularization.deltaC = 1.0;
  regularization.deltaMin = 1e-13;
  const KKTSolveOptions options = kktSolveOptions(false, false, std::numeric_limits<double>::infinity());
  const auto& L = model.lowerIndices();
  const auto& U = model.upperIndices();

  IpmSearchDirection d = model.makeDirection();
  bool solved =
      kkt_->factorize(work.x, work.s, work.y, H, J, regularization, L, U, options, statistics).status == 0;
  if (solved) {
    // The dual residual is passed as zero, so the constraint residuals c drive this solve; the
    // gradient g enters later, through the stationarity t.
    const IpmDecisionsVector zero = model.makeDecisions();
    solved = kkt_->solve(0.0, work.x, work.s, work.y, zero, c, model.lowerBounds(), model.upperBounds(), L, U, d,
                         options, statistics)
                 .status == 0;
  }
  if (!solved) {
    if (logOn()) trace("default initial point : solve error\n");
    return boundsStart(model);
  }

  // x is the direction itself: the regularised least-change point from 0.
  IpmIterate out = work;
  const std::uint64_t n = out.x.size();
  for (std::uint64_t j = 0; j < n; ++j) out.x[j] = d[j];
  const std::uint64_t rows = out.y.nbEqualities() + out.y.nbInequalities();
  for (std::uint64_t i = 0; i < rows; ++i) out.y[i] = d[d.multipliersStart() + i];
  // These slacks may be negative, as may the bound slacks below: a multiplier of 2 gives slack -2.
  // shiftStartingPoint has to run after all of them are set.
  for (std::uint64_t k = 0; k < out.s.nbInequalitySlacks(); ++k) out.s[k] = -out.y[out.y.inequalityStart() + k];
  const auto& lower = model.lowerBounds();
  const auto& upper = model.upperBounds();
  for (std::size_t k = 0; k < L.size(); ++k) out.s[out.s.lowerStart() + k] = out.x[L[k]] - lower[L[k]];
  for (std::size_t k = 0; k < U.size(); ++k) out.s[out.s.upperStart() + k] = upper[U[k]] - out.x[U[k]];

  // Bound multipliers from the stationarity t = H x + g + J^T (y_E, y_I),
  // shared between the two bounds of a boxed variable.
  std::vector<double> t(n, 0.0);
  H.multiply(out.x.data(), t.data());
  std::vector<double> rowMultipliers(rows);
  for (std::uint64_t i = 0; i < rows; ++i) rowMultipliers[i] = out.y[i];
  std::vector<double> jty(n, 0.0);
  J.transposedProduct(rowMultipliers, jty);
  for (std::uint64_t j = 0; j < n; ++j) t[j] += g[j] + jty[j];
  // li and ui advance in step with j, which relies on L and U being in ascending order, as the
  // model's reduction builds them.
  std::size_t li = 0, ui = 0;
  for (std::uint64_t j = 0; j < n; ++j) {
    const bool hasLower = li < L.size() && static_cast<std::uint64_t>(L[li]) == j;
    const bool hasUpper = ui < U.size() && static_cast<std::uint64_t>(U[ui]) == j;
    if (hasLower && hasUpper) {
      // The halves cancel t in the stationarity t - z_L + z_U: t = 4 gives z_L = 2 and z_U = -2,
      // and 4 - 2 - 2 = 0.
      out.y[out.y.lowerStart() + li] = t[j] / 2;
      out.y[out.y.upperStart() + ui] = -t[j] / 2;
    } else if (hasLower) {
      out.y[out.y.lowerStart() + li] = t[j];
    } else if (hasUpper) {
      out.y[out.y.upperStart() + ui] = -t[j];
    }
    if (hasLower) ++li;
    if (hasUpper) ++ui;
  }
  shiftStartingPoint(out.s, out.y);
  return out;
}

}  // namespace vorlan
