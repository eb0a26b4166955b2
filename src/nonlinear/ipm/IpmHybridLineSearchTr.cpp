/*
 * Alternates between line-searched Newton steps and trust-region steps on a sequence of barrier
 * subproblems, one step or multiplier update per call. Each iteration first decides whether mu can
 * decrease, then follows trustRegionPhase, and a failed search passes straight into a trust-region
 * step within the same call. The phases communicate through members that outlive the call: the
 * radius, sharedPenalty and statusCode. statusCode is more than log text, since the next line
 * search reads it to choose its backtrack factor and to continue a run of unsearched steps.
 */
#include "nonlinear/ipm/IpmHybridLineSearchTr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmTrustRegion.h"

namespace vorlan {

namespace {

constexpr double kHybridInfinity = std::numeric_limits<double>::infinity();
constexpr double kSmallestBarrier = 1e-9;
constexpr double kInitialPenalty = 1e-6;
// Search steps shorter than this count as a failed search.
constexpr double kShortestSearchStep = 1e-5;
// More consecutive failed searches than this start unsearched steps.
constexpr std::int32_t kMaxFailedSearches = 4;
constexpr std::int64_t kTrustRegionCgIterations = 10;
constexpr double kStructuralShift = 0.4321;
constexpr double kStructuralZero = 1e-8;


// The norm of the primal part (dx, ds) of a direction.
double primalNorm(const IpmSearchDirection& d) {
  double sum = 0.0;
  for (std::uint64_t j = 0; j < d.nbDecisions(); ++j) sum += d[j] * d[j];
  // Components between the decisions and slacksStart() are left out, and the slack block is taken
  // to run to the end of the direction.
  for (std::uint64_t k = d.slacksStart(); k < d.size(); ++k) sum += d[k] * d[k];
  return std::sqrt(sum);
}

// Serves the outcomes that move neither x nor s; y may be the old multipliers or a new estimate.
// The infinite residual stands for no linear-system residual being available.
IpmStepResult unchangedResult(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                              std::int32_t status) {
  IpmStepResult result;
  result.iterate = IpmIterate{x, s, y};
  result.status = status;
  result.residual = kHybridInfinity;
  return result;
}

}  // namespace

std::string hybridStatusText(std::int32_t statusCode) {
  switch (statusCode) {
    case IpmHybridLineSearchTr::kLineSearchStep: return "l";
    case IpmHybridLineSearchTr::kCorrectedLineSearchStep: return "l soc";
    case IpmHybridLineSearchTr::kTrustRegionStep: return "tr s";
    case IpmHybridLineSearchTr::kCorrectedTrustRegionStep: return "tr soc";
    case IpmHybridLineSearchTr::kMultiplierEstimate: return "mult";
    case IpmHybridLineSearchTr::kUnsearchedStep: return "lw";
    case IpmHybridLineSearchTr::kTrustRegionFailed: return "tr f";
    default: return "f";
  }
}

bool perturbStructurallyPoorStart(const IpmPresolvedModel& model, const SparseTripletMatrix& J,
                                  IpmDecisionsVector& x) {
  const std::int64_t n = model.nbVariables();
  const std::int64_t mE = model.nbEqualities();
  const std::int64_t rows = mE + model.nbInequalities();
  std::vector<std::int64_t> rowCount(static_cast<std::size_t>(rows), 0), columnCount(static_cast<std::size_t>(n), 0);
  for (std::size_t k = 0; k < J.values.size(); ++k) {
    // Written as a negated comparison so that a NaN entry is skipped like a tiny one.
    if (!(std::fabs(J.values[k]) >= kStructuralZero)) continue;
    const std::int64_t i = J.rows[k], j = J.cols[k];
    if (i >= 0 && i < rows) ++rowCount[static_cast<std::size_t>(i)];
    if (j >= 0 && j < n) ++columnCount[static_cast<std::size_t>(j)];
  }
  bool poor = false;
  // Only equality rows are tested for being empty; an empty inequality row matters only through
  // the column count below.
  for (std::int64_t i = 0; i < mE && !poor; ++i) poor = rowCount[static_cast<std::size_t>(i)] == 0;
  const std::int64_t usedColumns =
      std::count_if(columnCount.begin(), columnCount.end(), [](std::int64_t v) { return v > 0; });
  // A Jacobian of rank min(rows, n) needs at least that many nonzero columns. With 3 rows, 5
  // variables and entries in only 2 columns, 2 < 3 marks the start as poor. This is a count, not a
  // rank computation, so dependent columns pass.
  poor = poor || usedColumns < std::min(rows, n);
  if (!poor) return false;
  const auto& lower = model.lowerBounds();
  const auto& upper = model.upperBounds();
  for (std::int64_t j = 0; j < n; ++j) {
    const std::size_t u = static_cast<std::size_t>(j);
    x[u] += kStructuralShift;
    // With bounds [0, 10], 9.8 shifts to 10.2321 and becomes max(5, 9.5679) = 9.5679; with [0,
    // 0.5], 0.3 shifts to 0.7321 and becomes the midpoint 0.25, because 0.0679 lies closer to the
    // lower bound. An infinite upper bound never triggers this, and an infinite lower bound leaves
    // u - 0.4321 as the maximum.
    if (x[u] >= upper[u]) x[u] = std::max((upper[u] + lower[u]) / 2, upper[u] - kStructuralShift);
  }
  return true;
}

IpmHybridLineSearchTr::IpmHybridLineSearchTr(Ipm* owner) : IpmSolveMethod(owner) {
  lineSearch.setMaxTrials(7);
  lineSearch.setMinStep(1e-5);
  // Only a starting value: lineSearchStep sets the factor again before each search.
  lineSearch.setBacktrackFactor(0.5);
  lineSearch.setMaxSoc(4);
  lineSearch.setKappaSoc(0.5);
  lineSearch.setEta(1e-8);
  lineSearch.setPenalty(kInitialPenalty);
  lineSearch.setInitialPenalty(kInitialPenalty);
  lineSearch.setRho(0.1);
  lineSearch.setFailures(0);
}

IpmHybridLineSearchTr::~IpmHybridLineSearchTr() = default;

IpmIterate IpmHybridLineSearchTr::initialGuess(const IpmPresolvedModel& model) { return boundsGuess(model); }

IpmIterate IpmHybridLineSearchTr::defaultInitialPoint(const IpmPresolvedModel& model, IpmStatistics& statistics,
                                                      const IpmIterate& guess, IpmAbstractHessian& H,
                                                      const SparseTripletMatrix& J) {
  // The system may keep a reference to H, so H has to stay alive as long as kkt_ is used. A later
  // attach finds this system and does not build another.
  kkt_ = H.createKKTSystem();
  IpmIterate point = commonDefaultInitialPoint(*this, model, statistics, guess, H, J, *kkt_);
  // Runs last and changes x only, so the slacks and multipliers of the point are those computed
  // for the unshifted x.
  perturbStructurallyPoorStart(model, J, point.x);
  return point;
}

void IpmHybridLineSearchTr::attach(const IpmIterate& iterate, IpmAbstractHessian& H) {
  lineSearch.init(iterate);
  if (!kkt_) kkt_ = H.createKKTSystem();
}

std::string IpmHybridLineSearchTr::firstColumnValue() const { return hybridStatusText(statusCode); }

std::string IpmHybridLineSearchTr::secondColumnValue() const {
  const bool lineSearchStatus =
      statusCode == kLineSearchStep || statusCode == kCorrectedLineSearchStep || statusCode == kUnsearchedStep;
  return streamedColumnValue(lineSearchStatus ? primalStep_ : step.radius);
}

// The engine's barrier parameter is left unnamed so that it cannot shadow the member; every mu in
// the body is the method's own.
IpmStepResult IpmHybridLineSearchTr::iterate(const IpmPresolvedModel& model, IpmAbstractHessian& H,
                                             const SparseTripletMatrix& J, double f, const IpmDecisionsVector& g,
                                             const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                             const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                             const IpmMultipliersVector& c, double, IpmRegularization& regularization,
                                             IpmStatistics& statistics) {
  // A solved subproblem starts the next one, in the line-search phase.
  if (mu > kSmallestBarrier && barrierSubproblemSolved(s, y, r, c, mu, 100.0, 10.0)) {
    mu = nextBarrierParameter(mu, 0.2, 1.5);
    lineSearch.reset(mu);
    // A radius of 0.1 is raised to 1 and a radius of 3 grows to 15, so a region that shrank in the
    // old subproblem does not restrict the new one.
    step.radius = std::max(1.0, 5.0 * step.radius);
    // All penalties must drop together: lineSearchStep takes the maximum of its own and the shared
    // one, so a value left here would bring the old weight back.
    sharedPenalty = kInitialPenalty;
    step.penalty = kInitialPenalty;
    trustRegionPhase = false;
    multipliersEstimated = false;
    failedTrustRegionSteps = 0;
    // Also ends a run of unsearched steps and returns the next search to the plain 0.5 backtrack
    // factor, since lineSearchStep tests this code for both.
    statusCode = kLineSearchStep;
  }
  // Tested after the barrier update, which may just have cleared the flag, so a solved subproblem
  // leaves the trust-region phase without another such step.
  if (trustRegionPhase) return trustRegionIteration(model, H, J, f, g, x, s, y, c, regularization, statistics);

  if (!kkt_) kkt_ = H.createKKTSystem();
  StopCallback<IpmSolveMethod> hook(kkt_.get(), this);
  KKTSolveOptions options;
  options.checkInertia = true;
  options.maxInertiaCorrections = 10;
  options.checkResidual = false;
  options.residualTolerance = kHybridInfinity;
  options.maxRegularization = 1e8;
  const KKTFactorizeResult factorized =
      kkt_->factorize(x, s, y, H, J, regularization, model.lowerIndices(), model.upperIndices(), options, statistics);
  if (factorized.status == 1) return emptyStepResult(kIpmStepStopped);
  if (factorized.status == 2) {
    // No usable Newton system: trust-region steps from fresh multipliers.
    trustRegionPhase = true;
    // This call only replaces the multipliers; the trust-region step follows in the next one.
    // Since the estimate is then already made, a rejection of that step does not ask for a second
    // one.
    return multiplierIteration(model, J, g, x, s, y, regularization, statistics);
  }
  if (factorized.status != 0) return emptyStepResult(kIpmStepFailed);

  LineSearchStep searched = lineSearchStep(model, H, f, g, x, s, y, r, c, options, statistics);
  switch (searched.outcome) {
    case LineSearchOutcome::Accepted: break;
    case LineSearchOutcome::SearchFailed:
      trustRegionPhase = true;
      return trustRegionIteration(model, H, J, f, g, x, s, y, c, regularization, statistics);
    case LineSearchOutcome::Unsearched: {
      IpmDecisionsVector xTrial = x;
      for (std::uint64_t j = 0; j < x.size(); ++j) xTrial[j] += searched.alphaP * searched.d[j];
      // Starting from infinity means an evaluation that leaves the value unwritten is treated like
      // a non-finite objective.
      double fTrial = kHybridInfinity;
      model.objectiveValue(xTrial, &fTrial);
      // Both lengths are cleared so that the multipliers do not advance without x and s. The
      // iteration still reports kIpmStepTaken.
      if (!std::isfinite(fTrial)) searched.alphaP = searched.alphaD = 0.0;
      break;
    }
    case LineSearchOutcome::Stopped: return emptyStepResult(kIpmStepStopped);
    case LineSearchOutcome::SolveFailure: return emptyStepResult(kIpmStepSolveFailed);
  }
  // Repeated here because an unsearched step bypasses the search, where the lengths are otherwise
  // stored.
  primalStep_ = searched.alphaP;
  dualStep_ = searched.alphaD;
  IpmStepResult result;
  result.iterate = takeStep(x, s, y, searched.d, primalStep_, dualStep_);
  result.status = kIpmStepTaken;
  result.residual = searched.residual;
  return result;
}

// Needs the factorization that iterate has just made in kkt_. A failed search returns before
// statusCode, the radius and sharedPenalty are updated, so the trust-region step that follows
// starts from their previous values.
IpmHybridLineSearchTr::LineSearchStep IpmHybridLineSearchTr::lineSearchStep(
    const IpmPresolvedModel& model, IpmAbstractHessian& H, double f, const IpmDecisionsVector& g,
    const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y, const IpmDecisionsVector& r,
    const IpmMultipliersVector& c, const KKTSolveOptions& options, IpmStatistics& statistics) {
  LineSearchStep out;
  out.d = model.makeDirection();
  const KKTSolveResult solved = kkt_->solve(mu, x, s, y, r, c, model.lowerBounds(), model.upperBounds(),
                                            model.lowerIndices(), model.upperIndices(), out.d, options, statistics);
  if (solved.status == 1) {
    out.outcome = LineSearchOutcome::Stopped;
    return out;
  }
  if (solved.status != 0) {
    // Unlike a failed search, a failed solve does not lead to the trust-region phase; iterate
    // returns kIpmStepSolveFailed.
    out.outcome = LineSearchOutcome::SolveFailure;
    return out;
  }
  out.residual = solved.residual;
  // The slacks limit the primal length and the multipliers the dual one, each independently.
  const std::array<double, 2> maxAlphas{kIpmStepFraction * s.maxStep(out.d), kIpmStepFraction * y.maxStep(out.d)};

  // Unsearched steps after repeated failures, kept while they make progress.
  const double dualResidual = r.maxNorm();
  // Applies only inside a run. After an unsearched step at dual residual 0.5, the run goes on at
  // 0.4, but at 0.6 only if c is within the feasibility tolerance; bestDualResidual then becomes
  // 0.6, so it holds the latest value rather than the minimum.
  const bool progress = statusCode == kUnsearchedStep &&
                        (dualResidual < bestDualResidual || c.maxNorm() < params().feasibilityTol);
  if (lineSearch.failures() > kMaxFailedSearches || progress) {
    // Clearing the count means that once this run ends, failures must again exceed four before
    // another can start.
    lineSearch.setFailures(0);
    statusCode = kUnsearchedStep;
    bestDualResidual = dualResidual;
    out.outcome = LineSearchOutcome::Unsearched;
    out.alphaP = maxAlphas[0];
    out.alphaD = maxAlphas[1];
    return out;
  }

  // After trust-region steps the search starts inside the region.
  const double norm = primalNorm(out.d);
  const bool afterLineSearch = statusCode == kLineSearchStep || statusCode == kCorrectedLineSearchStep;
  // With radius 1 and a direction of norm 4 the factor is 0.25, so one reduction from a full step
  // lands at length 1, on the region's edge. With radius 3 the ratio 0.75 is capped at 0.5.
  lineSearch.setBacktrackFactor(afterLineSearch ? 0.5 : std::min(0.5, step.radius / norm));
  // Brings in the weight reached by trust-region steps before updatePenalty works on it.
  lineSearch.setPenalty(std::max(lineSearch.penalty(), sharedPenalty));
  lineSearch.updatePenalty(H, g, s, y, c, out.d, mu);
  const LineSearchResult searched =
      lineSearch.search(model, out.d, maxAlphas, x, s, y, mu, f, g, c, r, *kkt_, statistics);
  out.alphaP = primalStep_ = searched.alphaP;
  out.alphaD = dualStep_ = searched.alphaD;
  // The shorter length decides: a primal step of 1 with a dual step of 1e-6 still counts as
  // failed.
  if (std::min(searched.alphaP, searched.alphaD) < kShortestSearchStep) {
    out.outcome = LineSearchOutcome::SearchFailed;
    return out;
  }
  sharedPenalty = std::max(sharedPenalty, lineSearch.penalty());
  // Leaves a radius of twice the accepted primal step for a later trust-region phase: alphaP 0.5
  // with norm 4 moves by 2 and gives radius 4.
  step.radius = 2.0 * searched.alphaP * norm;
  statusCode = searched.status == kLineSearchAcceptedAfterCorrection ? kCorrectedLineSearchStep : kLineSearchStep;
  out.outcome = LineSearchOutcome::Accepted;
  return out;
}

// An accepted step hands control back to the line search. The first rejection leads to a
// multiplier estimate, and later ones return the same point while the phase goes on.
IpmStepResult IpmHybridLineSearchTr::trustRegionIteration(const IpmPresolvedModel& model, IpmAbstractHessian& H,
                                                          const SparseTripletMatrix& J, double f,
                                                          const IpmDecisionsVector& g, const IpmDecisionsVector& x,
                                                          const IpmSlacksVector& s, const IpmMultipliersVector& y,
                                                          const IpmMultipliersVector& c,
                                                          IpmRegularization& regularization,
                                                          IpmStatistics& statistics) {
  StopCallback<IpmSolveMethod> solverHook(&solver, this);
  StopCallback<IpmSolveMethod> stepHook(&step, this);
  const TrustRegionStepResult tr = step.computeStep(model, solver, H, J, mu, f, g, x, s, y, c, regularization,
                                                    statistics, 0, kTrustRegionCgIterations);
  // Checked before tr is used, so the result of an interrupted computation never becomes an
  // iterate.
  if (stopped()) return emptyStepResult(kIpmStepStopped);
  // Taken over even when the step is rejected.
  sharedPenalty = std::max(sharedPenalty, step.penalty);
  if (tr.status == 0 || tr.status == 1 || tr.status == 2) {
    IpmStepResult result;
    result.iterate.x = x;
    for (std::uint64_t j = 0; j < x.size(); ++j) result.iterate.x[j] += tr.step[j];
    result.iterate.s = tr.slacks;
    // The multipliers come from the step computation, not from the y passed in.
    result.iterate.y = step.multipliers;
    result.status = kIpmStepTaken;
    result.residual = kHybridInfinity;
    statusCode = tr.status == 2 ? kCorrectedTrustRegionStep : kTrustRegionStep;
    // statusCode keeps its trust-region value, which makes the next line search derive its
    // backtrack factor from the radius.
    trustRegionPhase = false;
    multipliersEstimated = false;
    failedTrustRegionSteps = 0;
    return result;
  }
  if (multipliersEstimated) {
    statusCode = kTrustRegionFailed;
    ++failedTrustRegionSteps;
    return unchangedResult(x, s, y, kIpmStepTaken);
  }
  return multiplierIteration(model, J, g, x, s, y, regularization, statistics);
}

// Replaces y by an estimate computed from g, J, s and mu; the incoming y is used only when a stop
// is seen before the work begins.
IpmStepResult IpmHybridLineSearchTr::multiplierIteration(const IpmPresolvedModel& model, const SparseTripletMatrix& J,
                                                         const IpmDecisionsVector& g, const IpmDecisionsVector& x,
                                                         const IpmSlacksVector& s, const IpmMultipliersVector& y,
                                                         IpmRegularization& regularization,
                                                         IpmStatistics& statistics) {
  StopCallback<IpmSolveMethod> solverHook(&solver, this);
  StopCallback<IpmSolveMethod> stepHook(&step, this);
  if (checkStop()) return unchangedResult(x, s, y, kIpmStepStopped);
  const MultiplierEstimate estimate =
      step.estimateMultipliers(model, solver, J, mu, g, s, regularization, statistics, 0);
  if (estimate.status == 1) return emptyStepResult(kIpmStepStopped);
  // Allows one estimate per phase; an accepted trust-region step or a barrier decrease clears it.
  multipliersEstimated = true;
  statusCode = kMultiplierEstimate;
  return unchangedResult(x, s, estimate.multipliers, kIpmStepMultipliersOnly);
}

}  // namespace vorlan
