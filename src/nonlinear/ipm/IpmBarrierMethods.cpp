/*
 * Implements two interior-point solve methods that factorize the KKT system once per iteration,
 * solve for a direction and step along it with separate primal and dual lengths. The
 * path-following method chooses a new barrier target at each step from an affine probe, while the
 * barrier-subproblem method keeps its own barrier parameter until the current subproblem is solved
 * and takes its step lengths from a line search. The KKT system is created from the run's Hessian
 * before the first step and reused. The incoming iterate is not changed: a step or a failure
 * status goes back to the engine, which applies it, retries or ends the run.
 */
#include "nonlinear/ipm/IpmBarrierMethods.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmTrustRegion.h"

namespace vorlan {

namespace {

constexpr double kBarrierInf = std::numeric_limits<double>::infinity();
// The centering parameter of a step without a usable probe.
constexpr double kDefaultCentering = 0.8;

// The step status of a factorization status: stopped, retry with more
// regularisation, or give up.
std::int32_t factorizationFailure(std::int32_t status) {
  // Of these outcomes only status 2 lets the engine try the same point again, with larger shifts;
  // the other two end the run.
  if (status == 1) return kIpmStepStopped;
  if (status == 2) return kIpmStepSolveFailed;
  return kIpmStepFailed;
}

}  // namespace

// Predicts the mean complementarity after the longest primal and dual steps along p and returns
// the cube of its ratio to the present one, capped at 0.8. With mu = 1, a prediction of 0.5 gives
// 0.125, while 0.95 gives 0.857 and is capped. Without slacks, or when either mean is unusable,
// there is no value.
std::optional<double> pathCentering(const IpmSearchDirection& p, const IpmDecisionsVector&, const IpmSlacksVector& s,
                                    const IpmMultipliersVector& y) {
  const std::uint64_t count = s.size();
  const double mu = meanComplementarity(s, y);
  if (count == 0 || !(mu > 0.0) || !std::isfinite(mu)) return std::nullopt;
  const double aP = s.maxStep(p);
  const double aD = y.maxStep(p);
  const std::uint64_t mE = y.nbEqualities();
  const std::uint64_t ds = p.slacksStart();
  const std::uint64_t dw = p.inequalityMultipliersStart();
  double sum = 0.0;
  // y holds the equality multipliers first, so slack k pairs with y[mE + k]: with two equalities,
  // slack 0 belongs to y[2].
  for (std::uint64_t k = 0; k < count; ++k) sum += (s[k] + aP * p[ds + k]) * (y[mE + k] + aD * p[dw + k]);
  const double muAff = sum / static_cast<double>(count);
  // Written as a negated comparison so that a NaN is rejected together with a negative mean.
  if (!(muAff >= 0.0) || !std::isfinite(muAff)) return std::nullopt;
  const double ratio = muAff / mu;
  return std::min(kDefaultCentering, ratio * ratio * ratio);
}

IpmInfeasiblePathFollowing::IpmInfeasiblePathFollowing(Ipm* owner) : IpmSolveMethod(owner) {}

IpmInfeasiblePathFollowing::~IpmInfeasiblePathFollowing() = default;

IpmIterate IpmInfeasiblePathFollowing::initialGuess(const IpmPresolvedModel& model) { return boundsGuess(model); }

IpmIterate IpmInfeasiblePathFollowing::defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics,
                                                           const IpmIterate& guess, IpmAbstractHessian& H,
                                                           const SparseTripletMatrix& J) {
  kkt_ = H.createKKTSystem();
  return commonDefaultInitialPoint(*this, model, statistics, guess, H, J, *kkt_);
}

void IpmInfeasiblePathFollowing::attach(const IpmIterate&, IpmAbstractHessian& H) {
  // A cold start has already built the system in defaultInitialPoint and keeps it; a warm start
  // gets it here.
  if (!kkt_) kkt_ = H.createKKTSystem();
}

std::string IpmInfeasiblePathFollowing::firstColumnValue() const { return streamedColumnValue(primalStep_); }

std::string IpmInfeasiblePathFollowing::secondColumnValue() const { return streamedColumnValue(dualStep_); }

IpmStepResult IpmInfeasiblePathFollowing::iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H,
                                                  const SparseTripletMatrix& J, double, const IpmDecisionsVector&,
                                                  const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                                  const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                                  const IpmMultipliersVector& c, double mu,
                                                  IpmRegularization& regularization, IpmStatistics& statistics) {
  // Cleared first so that an early return does not leave the previous step lengths in the log
  // columns.
  primalStep_ = 0.0;
  dualStep_ = 0.0;
  if (!kkt_) kkt_ = H.createKKTSystem();
  // Registered on the KKT system for this call; its destructor undoes that on whichever return is
  // taken.
  StopCallback<IpmSolveMethod> hook(kkt_.get(), this);
  const auto& L = model.lowerIndices();
  const auto& U = model.upperIndices();

  KKTSolveOptions options = kktSolveOptions(false, true, kBarrierInf);
  const KKTFactorizeResult factorized = kkt_->factorize(x, s, y, H, J, regularization, L, U, options, statistics);
  if (factorized.status != 0) return emptyStepResult(factorizationFailure(factorized.status));

  // The affine probe picks the centering; a failed probe keeps 0.8.
  double sigma = kDefaultCentering;
  // The probe solves for a barrier target of 0 with the factorization already at hand, so it costs
  // one more solve and no second factorization. It is left out when there are no slacks to centre
  // or the factorization reports extended. Its direction serves to choose sigma and is not stepped
  // along, which is why its residual goes unchecked.
  if (s.size() > 0 && !factorized.extended) {
    options.checkResidual = false;
    IpmSearchDirection p = model.makeDirection();
    const KKTSolveResult probe =
        kkt_->solve(0.0, x, s, y, r, c, model.lowerBounds(), model.upperBounds(), L, U, p, options, statistics);
    if (probe.status == 0) {
      const std::optional<double> centering = pathCentering(p, x, s, y);
      if (centering && *centering < kDefaultCentering) sigma = *centering;
    }
  }

  // This direction is stepped along, so its residual is checked, to 0.001. A solve that fails is
  // reported as kIpmStepSolveFailed, which leads the engine to raise the regularisation.
  options.checkResidual = true;
  options.residualTolerance = 0.001;
  // With mu = 1e-3 and sigma = 0.125 the target is 1.25e-4, unless minBarrier is larger.
  const double target = std::max(sigma * mu, params().minBarrier);
  IpmSearchDirection d = model.makeDirection();
  const KKTSolveResult solved =
      kkt_->solve(target, x, s, y, r, c, model.lowerBounds(), model.upperBounds(), L, U, d, options, statistics);
  // Lands between the two pieces of the engine's iteration line, so it carries no line break.
  if (solved.extended && logOn()) trace("Q");
  if (solved.status == 1) return emptyStepResult(kIpmStepStopped);
  if (solved.status != 0) return emptyStepResult(kIpmStepSolveFailed);

  // Two separate lengths, so a slack that blocks early does not shorten the multiplier step.
  primalStep_ = kIpmStepFraction * s.maxStep(d);
  dualStep_ = kIpmStepFraction * y.maxStep(d);
  IpmStepResult result;
  result.iterate = takeStep(x, s, y, d, primalStep_, dualStep_);
  result.status = kIpmStepTaken;
  result.residual = solved.residual;
  return result;
}

IpmBarrierSubproblems::IpmBarrierSubproblems(Ipm* owner, std::int32_t accurate)
    : IpmSolveMethod(owner), accurateSolves(accurate) {}

IpmBarrierSubproblems::~IpmBarrierSubproblems() = default;

std::unique_ptr<IpmBarrierSubproblems> createBarrierSubproblems(Ipm* engine, std::int32_t accurateSolves) {
  return std::make_unique<IpmBarrierSubproblems>(engine, accurateSolves);
}

IpmIterate IpmBarrierSubproblems::initialGuess(const IpmPresolvedModel& model) { return boundsGuess(model); }

IpmIterate IpmBarrierSubproblems::defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics,
                                                      const IpmIterate& guess, IpmAbstractHessian& H,
                                                      const SparseTripletMatrix& J) {
  kkt_ = H.createKKTSystem();
  return commonDefaultInitialPoint(*this, model, statistics, guess, H, J, *kkt_);
}

void IpmBarrierSubproblems::attach(const IpmIterate& iterate, IpmAbstractHessian& H) {
  // Done on cold and warm starts alike, and needed before the first iterate, which may reset or
  // search at once.
  lineSearch.init(iterate);
  if (!kkt_) kkt_ = H.createKKTSystem();
}

std::string IpmBarrierSubproblems::firstColumnValue() const { return streamedColumnValue(primalStep_); }

std::string IpmBarrierSubproblems::secondColumnValue() const { return streamedColumnValue(dualStep_); }

IpmStepResult IpmBarrierSubproblems::iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H,
                                             const SparseTripletMatrix& J, double f, const IpmDecisionsVector& g,
                                             const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                             const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                             const IpmMultipliersVector& c, double, IpmRegularization& regularization,
                                             IpmStatistics& statistics) {
  primalStep_ = 0.0;
  dualStep_ = 0.0;
  // The mu here is this method's own barrier parameter, kept between calls; the engine's mean
  // complementarity arrives as an unnamed argument and is not used. It is lowered at most once per
  // call, and before the solve and the search, so that both work with the same value.
  if (barrierSubproblemSolved(s, y, r, c, mu, sMax, kappaEps)) {
    mu = nextBarrierParameter(mu, kappaMu, thetaMu);
    lineSearch.reset(mu);
  }

  if (!kkt_) kkt_ = H.createKKTSystem();
  StopCallback<IpmSolveMethod> hook(kkt_.get(), this);
  // A convex model needs no inertia correction when its solves are
  // checked; the cheap variant relies on the correction instead.
  const KKTSolveOptions options =
      accurateSolves == 1 ? kktSolveOptions(false, true, 0.001) : kktSolveOptions(true, false, kBarrierInf);
  const auto& L = model.lowerIndices();
  const auto& U = model.upperIndices();
  const KKTFactorizeResult factorized = kkt_->factorize(x, s, y, H, J, regularization, L, U, options, statistics);
  if (factorized.status != 0) return emptyStepResult(factorizationFailure(factorized.status));

  IpmSearchDirection d = model.makeDirection();
  const KKTSolveResult solved =
      kkt_->solve(mu, x, s, y, r, c, model.lowerBounds(), model.upperBounds(), L, U, d, options, statistics);
  if (solved.status == 1) return emptyStepResult(kIpmStepStopped);
  if (solved.status != 0) return emptyStepResult(kIpmStepSolveFailed);

  // Index 0 is the primal limit and index 1 the dual one. The search receives both and returns the
  // pair used for the step and the log columns.
  const std::array<double, 2> maxAlphas{kIpmStepFraction * s.maxStep(d), kIpmStepFraction * y.maxStep(d)};
  // A rejected search still yields the pair to step with.
  const LineSearchResult searched = lineSearch.search(model, d, maxAlphas, x, s, y, mu, f, g, c, r, *kkt_, statistics);
  primalStep_ = searched.alphaP;
  dualStep_ = searched.alphaD;

  IpmStepResult result;
  result.iterate = takeStep(x, s, y, d, primalStep_, dualStep_);
  result.status = kIpmStepTaken;
  result.residual = solved.residual;
  return result;
}

}  // namespace vorlan
