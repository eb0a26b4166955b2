/*
 * Drives a trust-region barrier method: each iterate call either lowers the barrier parameter,
 * switches the multiplier mode or tries one step. The first two return new multipliers at an
 * unchanged x and s, the third passes the work to step.computeStep and translates its status for
 * the engine and the log. The barrier parameter mu, the multiplier mode and the contents of step
 * (radius, penalty, multipliers) persist between calls, so the outcome depends on the calls
 * before. attach must run before the first iterate so that step holds the multipliers of the
 * starting point.
 */
#include "nonlinear/ipm/IpmTrustRegion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"

namespace vorlan {

namespace {

constexpr double kTrustRegionInf = std::numeric_limits<double>::infinity();
// The barrier parameter never goes below this.
constexpr double kSmallestBarrier = 1e-9;
// Residual levels below which the multiplier safeguards are switched on.
constexpr double kNearSolution = 1e-6;
// Default initial multipliers of smaller magnitude are raised to this.
constexpr double kSmallestInitialMultiplier = 1e-8;

// max(sMax, mean of |v_k| over count entries starting at first) / sMax.
double errorScale(const IpmVector& v, std::uint64_t first, std::uint64_t count, double sMax) {
  double sum = 0.0;
  for (std::uint64_t k = 0; k < count; ++k) sum += std::fabs(v[first + k]);
  // For a positive sMax the scale is at least 1, so it can shrink an error but not enlarge it.
  // With sMax = 100, a mean of 250 gives 2.5 and a mean of 30 gives 1.
  return std::max(sMax, sum / static_cast<double>(count)) / sMax;
}

IpmStepResult trustRegionResult(IpmIterate iterate, std::int32_t status) {
  IpmStepResult out;
  out.iterate = std::move(iterate);
  out.status = status;
  out.residual = kTrustRegionInf;
  return out;
}

}  // namespace

double complementarityError(const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu, double sMax) {
  const std::uint64_t count = s.size();
  // Without slacks there are no products to compare with mu, so this part of the subproblem test
  // passes.
  if (count == 0) return 0.0;
  const std::uint64_t first = y.nbEqualities();
  double largest = 0.0;
  for (std::uint64_t k = 0; k < count; ++k) {
    const double deviation = std::fabs(s[k] * y[first + k] - mu);
    // A NaN deviation makes the error NaN, so no test against it passes.
    if (!(deviation <= largest)) largest = deviation;
  }
  return largest / errorScale(y, first, count, sMax);
}

// The scale averages over all multipliers, equalities included, whereas complementarityError
// averages over those of the slacks alone. Large multipliers thus loosen the test on r.
double dualError(const IpmDecisionsVector& r, const IpmMultipliersVector& y, double sMax) {
  const double norm = r.maxNorm();
  if (y.size() == 0) return norm;
  return norm / errorScale(y, 0, y.size(), sMax);
}

bool barrierSubproblemSolved(const IpmSlacksVector& s, const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                             const IpmMultipliersVector& c, double mu, double sMax, double kappaEps) {
  // The tolerance shrinks along with mu: kappaEps = 10 asks for errors of at most 1 at mu = 0.1
  // and 0.01 at mu = 0.001. The constraint residual is compared unscaled, unlike the other two
  // errors.
  const double tolerance = kappaEps * mu;
  return dualError(r, y, sMax) <= tolerance && c.maxNorm() <= tolerance &&
         complementarityError(s, y, mu, sMax) <= tolerance;
}

double nextBarrierParameter(double mu, double kappaMu, double thetaMu) {
  // The smaller candidate wins. With kappaMu = 0.2 and thetaMu = 1.5, mu = 0.1 goes to 0.02 by the
  // linear rule (the power gives 0.032), while mu = 0.01 goes to 0.001 by the power rule (the
  // linear one gives 0.002).
  return std::max(kSmallestBarrier, std::min(kappaMu * mu, std::pow(mu, thetaMu)));
}

// The numbers are those of the statusCode member, not the status of computeStep, which iterate
// translates first.
std::string trustRegionStatusText(std::int32_t statusCode) {
  switch (statusCode) {
    case 0: return "s";
    case 1: return "s+";
    case 2: return "soc";
    case 3: return "mult";
    case 4: return "eval";
    default: return "f";
  }
}

IpmTrustRegion::IpmTrustRegion(Ipm* owner) : IpmSolveMethod(owner) {
  step.radius = 1.0;
  step.penalty = 1.0;
  // A starting value only: iterate sets the threshold again before each computeStep call.
  step.feasibilityThreshold = 1e-6;
  step.minRadius = 1e-12;
  step.penaltyMargin = 0.1;
  // The three ratio thresholds are ordered acceptRatio < goodRatio < veryGoodRatio; keep that
  // order when tuning them.
  step.veryGoodRatio = 0.9;
  step.goodRatio = 0.3;
  step.acceptRatio = 1e-8;
  step.expansionFactor = 8.0;
}

IpmTrustRegion::~IpmTrustRegion() = default;

IpmIterate IpmTrustRegion::initialGuess(const IpmPresolvedModel& model) { return boundsGuess(model); }

// iterate returns step.multipliers as the new y after an accepted step, so the copy held in step
// has to begin at the multipliers of the run's start. The Hessian is not needed for this.
void IpmTrustRegion::attach(const IpmIterate& iterate, IpmAbstractHessian&) { step.multipliers = iterate.y; }

std::string IpmTrustRegion::firstColumnValue() const { return trustRegionStatusText(statusCode); }

std::string IpmTrustRegion::secondColumnValue() const {
  std::ostringstream out;
  out << step.radius;
  return out.str();
}

IpmIterate IpmTrustRegion::defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics,
                                               const IpmIterate& guess, IpmAbstractHessian&,
                                               const SparseTripletMatrix& J) {
  StopCallback<IpmSolveMethod> solverHook(&solver, this);
  IpmIterate out = guess;
  // The slacks are the distances of x to its rows and bounds: the residuals
  // at x with zero slacks.
  const IpmSlacksVector zero = model.makeSlacks();
  IpmMultipliersVector c = model.makeMultipliers();
  model.constraintValues(guess.x, zero, &c);
  IpmSlacksVector& s = out.s;
  for (std::uint64_t k = 0; k < s.nbInequalitySlacks(); ++k) {
    const double v = c[c.inequalityStart() + k];
    // A residual of -4 gives slack 4; -0.2, or any violated row, gives 1, so these slacks start at
    // 1 or more.
    s[k] = std::isfinite(v) ? std::max(1.0, -v) : 1.0;
  }
  for (std::uint64_t k = 0; k < s.nbLowerSlacks(); ++k) s[s.lowerStart() + k] = -c[c.lowerStart() + k];
  for (std::uint64_t k = 0; k < s.nbUpperSlacks(); ++k) s[s.upperStart() + k] = -c[c.upperStart() + k];

  IpmDecisionsVector g = model.makeDecisions();
  model.objectiveGradient(guess.x, g, statistics);

  IpmRegularization regularization;
  regularization.deltaW = 0.0;
  regularization.deltaC = 1e-6;
  regularization.deltaMin = 1e-13;
  regularization.hasLastCorrection = false;
  const std::int64_t n = model.nbVariables();
  const std::int64_t mE = model.nbEqualities();
  // The slacks must be final before this point, since both the projection matrix and the
  // least-squares estimate are computed from them.
  const SparseTripletMatrix projection =
      buildProjectionMatrix(J, s, regularization, n, mE, model.lowerIndices(), model.upperIndices());
  IpmMultipliersVector y = leastSquaresMultipliers(projection, solver, g, mu, s, n, mE, model.lowerIndices(),
                                                   model.upperIndices(), statistics, 0);
  // The test is on the magnitude but the replacement is positive: -1e-9 becomes 1e-8, while -0.5
  // keeps its sign and value. Equality multipliers are treated the same way.
  for (std::uint64_t k = 0; k < y.size(); ++k)
    if (std::fabs(y[k]) <= kSmallestInitialMultiplier) y[k] = kSmallestInitialMultiplier;
  out.y = std::move(y);
  return out;
}

// The engine's mean complementarity arrives as the unnamed double and is ignored; mu in the body
// is the member holding the barrier parameter.
IpmStepResult IpmTrustRegion::iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H,
                                      const SparseTripletMatrix& J, double f, const IpmDecisionsVector& g,
                                      const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                      const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                      const IpmMultipliersVector& c, double, IpmRegularization& regularization,
                                      IpmStatistics& statistics) {
  StopCallback<IpmSolveMethod> stepHook(&step, this);
  StopCallback<IpmSolveMethod> solverHook(&solver, this);
  // Starts as a copy of the current point, so each early return and each refused step hands back x
  // and s unchanged.
  IpmIterate out{x, s, y};

  // At the smallest barrier parameter a solved subproblem is not decreased
  // again (that would estimate the same multipliers at the same point for
  // ever without the engine counting an iteration); it takes further steps.
  if (mu > kSmallestBarrier && barrierSubproblemSolved(s, y, r, c, mu, sMax, kappaEps)) {
    // mu is lowered before the estimate, so the new multipliers belong to the new subproblem. The
    // radius is reopened as well: 0.01 becomes 1 and 3 becomes 15.
    mu = nextBarrierParameter(mu, kappaMu, thetaMu);
    step.radius = std::max(1.0, 5.0 * step.radius);
    step.penalty = 1.0;
    MultiplierEstimate estimate =
        step.estimateMultipliers(model, solver, J, mu, g, s, regularization, statistics, multiplierMode);
    statusCode = kMultipliersEstimated;
    if (estimate.status != 0) return trustRegionResult(std::move(out), kIpmStepStopped);
    out.y = std::move(estimate.multipliers);
    // The engine adopts y alone and counts no iteration, so the next call works on the same x and
    // s with the smaller mu.
    return trustRegionResult(std::move(out), kIpmStepMultipliersOnly);
  }

  // Reached when the subproblem is unsolved or mu is at its floor. The branch sets the mode to 0
  // and iterate does not set it back, so later calls go on to the step.
  if (c.maxNorm() < kNearSolution && r.maxNorm() < kNearSolution && mu < kNearSolution && multiplierMode == 1) {
    multiplierMode = 0;
    step.penalty = 1.0;
    MultiplierEstimate estimate =
        step.estimateMultipliers(model, solver, J, mu, g, s, regularization, statistics, multiplierMode);
    statusCode = kMultipliersEstimated;
    if (estimate.status != 0) return trustRegionResult(std::move(out), kIpmStepStopped);
    out.y = std::move(estimate.multipliers);
    return trustRegionResult(std::move(out), kIpmStepMultipliersOnly);
  }

  // The step leaves out the normal step below its feasibility threshold;
  // once the subproblem asks for residuals below that threshold, the
  // threshold follows it, or the residuals could never be brought down to
  // what the subproblem test needs.
  step.feasibilityThreshold = std::min(kNearSolution, kappaEps * mu);
  TrustRegionStepResult result =
      step.computeStep(model, solver, H, J, mu, f, g, x, s, y, c, regularization, statistics, multiplierMode, -1);
  switch (result.status) {
    case 0: statusCode = kStepVeryGood; break;
    case 1: statusCode = kStepAccepted; break;
    case 2: statusCode = kStepCorrected; break;
    case 4: statusCode = kStepFailed; break;
    // Status 5 also lands here and is logged as rejected before the stop is returned below.
    default: statusCode = kStepRejected; break;
  }
  if (result.status == 5) return trustRegionResult(std::move(out), kIpmStepStopped);
  if (result.status == 0 || result.status == 1 || result.status == 2) {
    // x is advanced by the leading entries of the step, but the slacks are taken whole from the
    // result and the multipliers from step. Adding a slack step here as well would count it twice.
    for (std::uint64_t j = 0; j < out.x.size(); ++j) out.x[j] += result.step[j];
    out.s = std::move(result.slacks);
    out.y = step.multipliers;
  }
  // A rejected or failed step is also reported as taken, with the old point in out. The run
  // therefore goes on from the same iterate, and only the log column shows the difference.
  return trustRegionResult(std::move(out), kIpmStepTaken);
}

}  // namespace vorlan
