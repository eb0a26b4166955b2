/*
 * Drives an interior-point run as one loop of evaluating, measuring and stepping, shared by an
 * exact and a quasi-Newton Hessian. A run picks the solve method, prepares the starting point and
 * enters mainLoop through runExactHessian or runQuasiNewton, which own the Hessian object. The
 * loop evaluates the model at the current iterate, updates progress_ and best_, tests for an end,
 * then asks the method for a step and applies it. The finishing operations build the result from
 * progress_, best_ and the statistics, so these must be up to date before one of them is called.
 */
#include "nonlinear/ipm/Ipm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/IpmBarrierMethods.h"
#include "nonlinear/ipm/IpmCompactLbfgs.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmHybridLineSearchTr.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmLog.h"
#include "nonlinear/ipm/IpmPredictorCorrector.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmSolveMethod.h"
#include "nonlinear/ipm/IpmTrustRegion.h"
#include "nonlinear/models/IpmModel.h"

namespace vorlan {

namespace {

constexpr double kEngineInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMaxSolveErrors = 5;

IpmBlockSizes engineBlockSizes(const IpmPresolvedModel& model) {
  IpmBlockSizes sizes;
  sizes.nbDecisions = static_cast<std::uint64_t>(model.nbVariables());
  sizes.nbEqualities = static_cast<std::uint64_t>(model.nbEqualities());
  sizes.nbInequalities = static_cast<std::uint64_t>(model.nbInequalities());
  sizes.nbLowerBounds = static_cast<std::uint64_t>(model.nbLowerBounded());
  sizes.nbUpperBounds = static_cast<std::uint64_t>(model.nbUpperBounded());
  return sizes;
}

}  // namespace

Ipm::~Ipm() = default;

std::unique_ptr<IpmSolveMethod> Ipm::createSolveMethod() {
  if (params_ == nullptr) return nullptr;
  switch (params_->method) {
    case kIpmPredictorCorrector: return std::make_unique<IpmPredictorCorrector>(this);
    case kIpmBarrierSubproblemsConvex: return createBarrierSubproblems(this, 1);
    case kIpmBarrierSubproblemsNonConvex: return createBarrierSubproblems(this, 0);
    case kIpmInfeasiblePathFollowing: return std::make_unique<IpmInfeasiblePathFollowing>(this);
    case kIpmTrustRegion: return std::make_unique<IpmTrustRegion>(this);
    case kIpmHybridLineSearchTr: return std::make_unique<IpmHybridLineSearchTr>(this);
    default: return nullptr;
  }
}

IpmResult Ipm::solve(const IpmPresolvedModel& model) { return run(model, nullptr); }

IpmResult Ipm::solveFrom(const IpmPresolvedModel& model, const IpmIterate& start) { return run(model, &start); }

IpmResult Ipm::run(const IpmPresolvedModel& model, const IpmIterate* warmStart) {
  if (params_ == nullptr) throw std::logic_error("Ipm: no parameter record was set before the run.");
  model_ = &model;
  progress_ = IpmProgress{};
  IpmStatistics statistics;
  statistics_ = &statistics;
  std::unique_ptr<IpmSolveMethod> method = createSolveMethod();
  IpmResult result;
  if (!method) {
    // No method for this code: nothing can start, the run fails at once.
    result = finishFailed("no solve method for method code " + std::to_string(params_->method));
  } else {
    // Declared after the method, so destroyed (and unregistered) first.
    StopCallback<Ipm> engineStop(method.get(), this);
    IpmIterate start;
    if (warmStart == nullptr) {
      start = method->initialGuess(model);
    } else {
      start = makeWarmStartIterate(engineBlockSizes(model), *warmStart);
      const auto& lower = model.lowerBounds();
      const auto& upper = model.upperBounds();
      for (std::uint64_t j = 0; j < start.x.size(); ++j) {
        if (start.x[j] > lower[j] && start.x[j] < upper[j]) continue;
        // Worked cases: the bounds 2 and 4 give t = 0.4 and x = 2.4; a lower bound of 0 without an
        // upper one gives t = 1 and x = 1; an upper bound of 5 without a lower one gives x = 0. A
        // fixed variable has t = 0 and takes its bound.
        const double t = std::min(0.2 * (upper[j] - lower[j]), 1.0);
        start.x[j] = std::max(lower[j] + t, std::min(upper[j] - t, 0.0));
      }
    }
    result = params_->forceQuasiNewton ? runQuasiNewton(model, *method, statistics, start, warmStart == nullptr)
                                       : runExactHessian(model, *method, statistics, start, warmStart == nullptr);
  }
  // Cleared after the finishing operation has read them: statistics_ points at a local of this
  // call and model_ at the caller's object, and neither may be reached once the run is over.
  model_ = nullptr;
  statistics_ = nullptr;
  return result;
}

IpmResult Ipm::runExactHessian(const IpmPresolvedModel& model, IpmSolveMethod& method, IpmStatistics& statistics,
                               const IpmIterate& start, bool coldStart) {
  // Set again here because this operation is public and can be called without run. The parameter
  // record must already be set, since the main loop dereferences it.
  model_ = &model;
  statistics_ = &statistics;
  progress_ = IpmProgress{};
  best_ = start;
  if (checkStop()) return finishStopped();
  IpmHessianMatrix H(model.nbVariables());
  return mainLoop(model, method, statistics, start, coldStart, H, nullptr);
}

IpmResult Ipm::runQuasiNewton(const IpmPresolvedModel& model, IpmSolveMethod& method, IpmStatistics& statistics,
                              const IpmIterate& start, bool coldStart) {
  model_ = &model;
  statistics_ = &statistics;
  progress_ = IpmProgress{};
  best_ = start;
  if (checkStop()) return finishStopped();
  const auto n = static_cast<std::uint64_t>(model.nbVariables());
  const auto rows = static_cast<std::uint64_t>(model.nbEqualities() + model.nbInequalities());
  // At least one pair, and no more than the dense work allows.
  const auto memory = static_cast<std::uint64_t>(std::clamp<std::int64_t>(params_->quasiNewtonMemory, 1, 46340));
  IpmCompactLBFGS H(n, n + rows, memory, params_->dampedQuasiNewton);
  // The same object goes in twice: as the Hessian the method works with, and as the concrete type
  // the loop feeds with pairs.
  return mainLoop(model, method, statistics, start, coldStart, H, &H);
}

namespace {

// The piecewise evaluation of the quasi-Newton loop: f, c, g and (when
// given) J, stopping at the first value that is not finite, or between two
// pieces when `stopper`, asked as IpmSpacedPoll spaces it, says stop.
std::int32_t evaluateWithoutHessian(const IpmPresolvedModel& model, const IpmDecisionsVector& x,
                                    const IpmSlacksVector& s, double& f, IpmMultipliersVector& c,
                                    IpmDecisionsVector& g, SparseTripletMatrix* J, IpmStatistics& statistics,
                                    Stoppable& stopper) {
  IpmSpacedPoll poll(&stopper);
  model.objectiveValue(x, &f);
  if (!std::isfinite(f)) return kIpmObjectiveEvaluationFailed;
  model.constraintValues(x, s, &c);
  if (c.hasNonFinite()) return kIpmConstraintsEvaluationFailed;
  if (poll.stopNow()) return kIpmEvaluationStopped;
  model.objectiveGradient(x, g, statistics);
  if (g.hasNonFinite()) return kIpmGradientEvaluationFailed;
  if (poll.stopNow()) return kIpmEvaluationStopped;
  // J is null when the derivatives are constant, and the caller's matrix then keeps its values.
  // Otherwise it still holds the previous point's entries and is emptied before it is filled.
  if (J != nullptr) {
    J->clear();
    model.constraintJacobian(x, *J, statistics);
    if (J->hasNonFinite()) return kIpmJacobianEvaluationFailed;
  }
  return kIpmEvaluationOk;
}

}  // namespace

IpmResult Ipm::mainLoop(const IpmPresolvedModel& model, IpmSolveMethod& method, IpmStatistics& statistics,
                        const IpmIterate& start, bool coldStart, IpmAbstractHessian& H, IpmCompactLBFGS* quasiNewton) {
  const IpmParams& p = *params_;
  // The downcast relies on the caller: a null quasiNewton means that H was created as an
  // IpmHessianMatrix, as runExactHessian does.
  IpmHessianMatrix* exact = quasiNewton == nullptr ? static_cast<IpmHessianMatrix*>(&H) : nullptr;

  // J (and the exact H) at the start; only their values are kept from this
  // evaluation.
  SparseTripletMatrix J;
  J.nbRows = model.nbEqualities() + model.nbInequalities();
  J.nbCols = model.nbVariables();
  {
    IpmMultipliersVector c = model.makeMultipliers();
    IpmDecisionsVector g = model.makeDecisions();
    IpmSpacedPoll poll(this);
    if (exact != nullptr) {
      const std::int32_t code =
          model.evaluate(start.x, start.s, start.y, nullptr, c, g, &J, &exact->entries(), statistics, this);
      // Other codes are not acted on here; the loop evaluates f, c and g again, and a failure code
      // ends the run there.
      if (code == kIpmEvaluationStopped) return finishStopped();
    } else {
      model.constraintValues(start.x, start.s, &c);
      model.objectiveGradient(start.x, g, statistics);
      if (poll.stopNow()) return finishStopped();
      model.constraintJacobian(start.x, J, statistics);
    }
    if (poll.stopNow()) return finishStopped();
  }
  // A convex quadratic has a constant Jacobian and Hessian. The loop then passes null for them, so
  // the values evaluated above serve the whole run and must stay untouched.
  const bool constantDerivatives = model.isConvexQuadratic();

  IpmIterate it = coldStart ? method.defaultInitialPoint(model, statistics, start, H, J) : start;
  // Needed after a cold and a warm start alike: a warm start skips defaultInitialPoint, and the
  // barrier method initialises its line search with the iterate in attach.
  method.attach(it, H);
  std::string message;
  if (!checkIterate(it.x, it.s, it.y, true, &message)) return finishFailed(message);
  logHeader(model, H, J, method);

  bool pushDone = false;
  IpmRegularization regularization;
  regularization.solveErrors = 0;
  regularization.deltaW = 1e-10;
  regularization.deltaC = 1e-10;
  regularization.deltaMin = 1e-13;
  regularization.hasLastCorrection = false;
  // A negative limit allows no iteration either.
  if (p.maxIterations <= 0) return finishFailed("too many iterations");

  const auto& L = model.lowerIndices();
  const auto& U = model.upperIndices();
  // The quasi-Newton approximation holds a point of a taken step whose pair
  // is still to be formed.
  bool pairPending = false;
  // A pass begins by evaluating at the current iterate, so a retry after a failed solve evaluates
  // the same point again. pushDone, regularization and pairPending are declared outside the loop
  // because they carry over from pass to pass.
  while (true) {
    IpmMultipliersVector c = model.makeMultipliers();
    IpmDecisionsVector g = model.makeDecisions();
    double f = 0.0;
    SparseTripletMatrix* jacobian = constantDerivatives ? nullptr : &J;
    const std::int32_t code =
        exact != nullptr
            ? model.evaluate(it.x, it.s, it.y, &f, c, g, jacobian, constantDerivatives ? nullptr : &exact->entries(),
                             statistics, this)
            : evaluateWithoutHessian(model, it.x, it.s, f, c, g, jacobian, statistics, *this);
    if (code == kIpmEvaluationStopped) return finishStopped();
    if (code != kIpmEvaluationOk) return finishFailed(evaluationErrorText(code));

    // The pair needs g and J at the new point, so it had to wait for this evaluation, and it must
    // enter the approximation before the method uses H for the next step.
    if (quasiNewton != nullptr && pairPending) {
      const IpmDecisionsVector step = quasiNewton->step(it.x);
      const IpmDecisionsVector change = quasiNewton->gradientChange(g, J, it.y);
      quasiNewton->update(step, change);
      // When the check fails, the stored history is dropped and the newest pair is entered alone.
      if (p.checkQuasiNewton && !quasiNewton->secantCheck(0.01)) {
        quasiNewton->reset();
        quasiNewton->update(step, change);
      }
      pairPending = false;
    }

    const IpmDecisionsVector r = lagrangianGradient(g, J, it.y, L, U);
    // The best lower bound comes from the source model, so the objective is expressed in that
    // model's terms before the gap compares the two. The method still receives the presolved f.
    const double objective = model.sourceObjective(f);
    updateProgress(progress_, best_, model, it.x, it.s, it.y, r, c, objective);
    const double mu = progress_.complementarity;
    logIterationStart(progress_, objective);

    if (detectInfeasibility(model, it.x, it.y, progress_.stationarity, progress_.infeasibility))
      return finishInconsistent(it.x, it.s, it.y);

    // With constant derivatives the model's duality measure decides; a model
    // that measures none (+inf, the nonlinear presolved model over a convex
    // QP) is judged by its complementarity like any nonlinear run, or it
    // could never end optimal.
    const double duality = constantDerivatives ? model.dualityMeasure(it.x, it.y)
                                               : std::numeric_limits<double>::infinity();
    const bool centred = std::isfinite(duality) ? duality <= p.dualityGapTol : mu <= p.complementarityTol;
    // A feasible point with positive bound multipliers ends the run by one of two routes: a small
    // gap to the best dual bound, or small stationarity together with centring. A gap of 1e-2
    // against a tolerance of 1e-6 still ends optimal when the second route holds.
    if (boundMultipliersPositive(it.y) && progress_.infeasibility <= p.feasibilityTol &&
        (progress_.gap <= p.gapTol || (progress_.stationarity <= p.stationarityTol && centred)))
      return finishOptimal(it.x, it.s, it.y);

    // Asked after the tests above, so a point that already passes one of them is reported as such
    // and not as a timeout.
    if (checkStop()) return finishStopped();

    IpmStepResult step = method.iterate(model, H, J, f, g, it.x, it.s, it.y, r, c, mu, regularization, statistics);
    // The step is not applied; the next pass tries the same iterate with tenfold shifts. Starting
    // from a count of 0, five failures in a row raise deltaW from 1e-10 to 1e-5, and the sixth
    // ends the run. A retry counts as an iteration, since control reaches the increment below.
    if (step.status == kIpmStepSolveFailed && regularization.solveErrors < kMaxSolveErrors) {
      regularization.solveErrors += 1;
      regularization.deltaW *= 10.0;
      regularization.deltaC *= 10.0;
      endLogLine();
    } else if (step.status == kIpmStepMultipliersOnly) {
      logIterationEnd(step.residual, method);
      endLogLine();
      // x and s stay where they are, so no quasi-Newton point is recorded. The continue skips the
      // increment, which leaves such a pass out of the iteration count.
      it.y.swap(step.iterate.y);
      if (progress_.iterations < p.maxIterations) continue;
      return finishFailed("too many iterations");
    } else if (step.status == kIpmStepStopped) {
      return finishStopped();
    } else if (step.status == kIpmStepSolveFailed) {
      return finishFailed("more than 5 solve errors");
    } else if (step.status == kIpmStepFailed) {
      return finishFailed("Unhandled error");
    } else {
      if (quasiNewton != nullptr) {
        // Must come before applyStep overwrites it.x, while g and J still belong to the old point.
        // The multipliers recorded with them are those of the step.
        quasiNewton->recordPoint(it.x, g, J, step.iterate.y);
        pairPending = true;
      }
      // mu was measured before this step. Once it is below the threshold the shifts shrink, for
      // example from 1e-10 to 1e-11, as long as deltaW is above deltaMin.
      if (mu < p.regularizationMuThreshold && regularization.deltaW > regularization.deltaMin) {
        regularization.solveErrors += 1;
        regularization.deltaW /= 10.0;
        regularization.deltaC /= 10.0;
      }
      logIterationEnd(step.residual, method);
      applyStep(it.x, it.s, it.y, step, pushDone, mu);
      if (!checkIterate(it.x, it.s, it.y, false, &message)) return finishFailed(message);
      endLogLine();
    }
    // With a limit of 1 the run ends right after its first step, before the new point is measured,
    // so the result rests on best_ from the pass that produced the step.
    progress_.iterations += 1;
    if (progress_.iterations >= p.maxIterations) return finishFailed("too many iterations");
  }
}

void Ipm::updateProgress(IpmProgress& progress, IpmIterate& best, const IpmPresolvedModel& model,
                         const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                         const IpmDecisionsVector& r, const IpmMultipliersVector& c, double objective) const {
  progress.stationarity = r.maxNorm();
  progress.infeasibility = c.maxNorm();
  // The strict comparison keeps the earlier point on a tie.
  if (progress.infeasibility < progress.bestInfeasibility) {
    best = IpmIterate{x, s, y};
    progress.bestInfeasibility = progress.infeasibility;
  }
  progress.complementarity = meanComplementarity(s, y);
  // The bound and the postsolve behind it only near feasibility.
  if (progress.infeasibility < 10.0 * params_->feasibilityTol)
    progress.bestLowerBound = std::max(progress.bestLowerBound, dualBound(model, x, y));
  // bestLowerBound is a running maximum, so a weaker bound at this point cannot lower it. With a
  // feasibility tolerance of 1e-8 the bound is computed once the infeasibility is below 1e-7;
  // otherwise the gap is taken to the value held so far.
  progress.gap = relativeAbsDifference(objective, progress.bestLowerBound);
}

double Ipm::dualBound(const IpmPresolvedModel& model, const IpmDecisionsVector& x,
                      const IpmMultipliersVector& y) const {
  IpmModel* source = model.sourceModel();
  // In the running maximum of updateProgress a bound of -inf changes nothing.
  if (source == nullptr) return -kEngineInf;
  // Unscaling works in place and the caller's x is still the current iterate, hence the copy. The
  // point is unscaled first and postsolved after that.
  IpmDecisionsVector unscaled = x;
  model.unscaleDecisions(unscaled);
  const double bound = source->dualBound(model.postsolveDecisions(unscaled), model.postsolveMultipliers(y));
  // A bound that is not a number proves nothing.
  return std::isnan(bound) ? -kEngineInf : bound;
}

void Ipm::applyStep(IpmDecisionsVector& x, IpmSlacksVector& s, IpmMultipliersVector& y, const IpmStepResult& step,
                    bool& pushDone, double mu) const {
  applyIpmStep(x, s, y, step, pushDone, mu, params_->pushMuThreshold);
}

bool Ipm::detectInfeasibility(const IpmPresolvedModel& model, const IpmDecisionsVector& x,
                              const IpmMultipliersVector& y, double stationarity, double infeasibility) const {
  // The certificate m is the source model's infeasibility bound at the
  // postsolved point; without a source model there is none (m = -inf) and
  // the test fails. A NaN on either side fails it too.
  double m = -kEngineInf;
  if (IpmModel* source = model.sourceModel()) {
    IpmDecisionsVector unscaled = x;
    model.unscaleDecisions(unscaled);
    m = source->infeasibilityBound(model.postsolveDecisions(unscaled), model.postsolveMultipliers(y));
  }
  // With infeasibility 0.5, stationarity 0.2 and a factor of 100, m must reach (1 + 0.2) * 100 =
  // 120. The argument order of std::max matters: it returns its first argument when the comparison
  // is false, so a NaN infeasibility survives and fails the test, where the swapped order would
  // turn it into 1.
  return m >= (std::max(infeasibility, 1.0) + stationarity) * params_->infeasibilityFactor;
}

void Ipm::logHeader(const IpmPresolvedModel& model, const IpmAbstractHessian& H, const SparseTripletMatrix& J,
                    const IpmSolveMethod& method) {
  if (!logOn()) return;
  trace(ipmSizesText(model));
  trace(ipmNonZerosText(H.nonZeros(), J.entryCount()));
  const IpmJacobianDensities densities = jacobianDensities(J);
  trace(ipmRowDensityText(densities.row));
  trace(ipmColumnDensityText(densities.column));
  trace(ipmConvexityText(model.isConvex()));
  trace(ipmColumnTitlesText(method));
}

void Ipm::logIterationStart(const IpmProgress& progress, double objective) {
  if (logOn()) trace(ipmIterationStartText(progress, objective));
}

void Ipm::logIterationEnd(double residual, const IpmSolveMethod& method) {
  if (logOn()) trace(ipmIterationEndText(residual, method));
}

void Ipm::logStatistics(const IpmStatistics& statistics) {
  if (logOn()) trace(ipmStatisticsText(statistics, params_->skipDerivativeCheck));
}

// Separate from logIterationEnd because a failed solve has no end piece to log but must still
// close the line its start piece opened.
void Ipm::endLogLine() {
  if (logOn()) trace("\n");
}

void Ipm::traceStatusLine(const std::string& line) {
  if (!logOn()) return;
  // The statistics of the run, or an empty record when it ends before
  // they exist.
  logStatistics(statistics_ != nullptr ? *statistics_ : IpmStatistics{});
  trace(line + "\n");
}

IpmResult Ipm::bestPointResult() const {
  IpmResult result;
  // For a tolerance of 1e-6, a best infeasibility of 3e-7 returns best_ and one of 2e-6 returns no
  // solution. The bound and the iteration count are filled in either way.
  if (progress_.bestInfeasibility < params_->feasibilityTol) {
    result.status = IpmStatus::IpmFeasible;
    result.solution = best_;
  } else {
    result.status = IpmStatus::IpmNoSolution;
  }
  result.bound = progress_.bestLowerBound;
  result.iterations = progress_.iterations;
  if (statistics_ != nullptr) result.statistics = *statistics_;
  return result;
}

IpmResult Ipm::finishOptimal(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y) {
  traceStatusLine("Optimal");
  double bound = progress_.bestLowerBound;
  // Reached when the run ended through stationarity while the gap was still open. The maximum
  // keeps the stronger of the two bounds.
  if (params_->skipInnerBound == 0 && progress_.gap > params_->gapTol && model_ != nullptr)
    bound = std::max(bound, model_->optimalBound(x, y));
  IpmResult result;
  result.status = IpmStatus::IpmOptimal;
  result.solution = IpmIterate{x, s, y};
  result.bound = bound;
  result.iterations = progress_.iterations;
  if (statistics_ != nullptr) result.statistics = *statistics_;
  return result;
}

IpmResult Ipm::finishStopped() {
  traceStatusLine("Timeout");
  return bestPointResult();
}

// A failed run can still return a point: if an earlier pass came within the feasibility tolerance,
// best_ is returned as feasible, and the message goes to the log alone.
IpmResult Ipm::finishFailed(const std::string& message) {
  traceStatusLine("FAIL" + message);
  return bestPointResult();
}

IpmResult Ipm::finishInconsistent(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                  const IpmMultipliersVector& y) {
  traceStatusLine("Inconsistent");
  IpmResult result;
  result.status = IpmStatus::IpmInconsistent;
  result.solution = IpmIterate{x, s, y};
  // The minimum over an empty feasible set is +inf by convention. The solution holds the iterate
  // at which the certificate passed.
  result.bound = kEngineInf;
  result.iterations = progress_.iterations;
  if (statistics_ != nullptr) result.statistics = *statistics_;
  return result;
}

}  // namespace vorlan
