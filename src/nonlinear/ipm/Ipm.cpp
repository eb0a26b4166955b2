#include "nonlinear/ipm/Ipm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmPredictorCorrector.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmSolveMethod.h"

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
  if (params_ != nullptr && params_->method == kIpmPredictorCorrector)
    return std::make_unique<IpmPredictorCorrector>(this);
  return nullptr;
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
        const double t = std::min(0.2 * (upper[j] - lower[j]), 1.0);
        start.x[j] = std::max(lower[j] + t, std::min(upper[j] - t, 0.0));
      }
    }
    // The exact Hessian serves also a run that asks for the quasi-Newton
    // approximation: that loop is not part of this engine yet.
    result = runExactHessian(model, *method, statistics, start, warmStart == nullptr);
  }
  model_ = nullptr;
  statistics_ = nullptr;
  return result;
}

IpmResult Ipm::runExactHessian(const IpmPresolvedModel& model, IpmSolveMethod& method, IpmStatistics& statistics,
                               const IpmIterate& start, bool coldStart) {
  model_ = &model;
  statistics_ = &statistics;
  const IpmParams& p = *params_;
  progress_ = IpmProgress{};
  best_ = start;
  if (checkStop()) return finishStopped();

  // J and H at the start; only their values are kept from this evaluation.
  const std::int64_t n = model.nbVariables();
  SparseTripletMatrix J;
  J.nbRows = model.nbEqualities() + model.nbInequalities();
  J.nbCols = n;
  IpmHessianMatrix H(n);
  {
    IpmMultipliersVector c = model.makeMultipliers();
    IpmDecisionsVector g = model.makeDecisions();
    (void)model.evaluate(start.x, start.s, start.y, nullptr, c, g, &J, &H.entries(), statistics);
  }
  const bool constantDerivatives = model.isConvexQuadratic();

  IpmIterate it = coldStart ? method.defaultInitialPoint(model, statistics, start, H, J) : start;
  method.attach(it, H);
  std::string message;
  if (!checkIterate(it.x, it.s, it.y, true, &message)) return finishFailed(message);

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
  while (true) {
    IpmMultipliersVector c = model.makeMultipliers();
    IpmDecisionsVector g = model.makeDecisions();
    double f = 0.0;
    const std::int32_t code = model.evaluate(it.x, it.s, it.y, &f, c, g, constantDerivatives ? nullptr : &J,
                                             constantDerivatives ? nullptr : &H.entries(), statistics);
    if (code != kIpmEvaluationOk) return finishFailed(evaluationErrorText(code));

    const IpmDecisionsVector r = lagrangianGradient(g, J, it.y, L, U);
    const double objective = model.sourceObjective(f);
    progress_.stationarity = r.maxNorm();
    progress_.infeasibility = c.maxNorm();
    if (progress_.bestInfeasibility > progress_.infeasibility) {
      best_ = it;
      progress_.bestInfeasibility = progress_.infeasibility;
    }
    const double mu = meanComplementarity(it.s, it.y);
    progress_.complementarity = mu;
    if (10.0 * p.feasibilityTol > progress_.infeasibility) {
      // The dual bound comes from a source model's bound at the postsolved
      // point; a model without a source model gives none.
      const double lb = -kEngineInf;
      progress_.bestLowerBound = std::max(progress_.bestLowerBound, lb);
    }
    progress_.gap = relativeAbsDifference(objective, progress_.bestLowerBound);

    if (detectInfeasibility(model, it.x, it.y, progress_.stationarity, progress_.infeasibility))
      return finishInconsistent(it.x, it.s, it.y);

    if (boundMultipliersPositive(it.y) && progress_.infeasibility <= p.feasibilityTol &&
        (progress_.gap <= p.gapTol ||
         (progress_.stationarity <= p.stationarityTol &&
          (constantDerivatives ? model.dualityMeasure(it.x, it.y) <= p.dualityGapTol : mu <= p.complementarityTol))))
      return finishOptimal(it.x, it.s, it.y);

    if (checkStop()) return finishStopped();

    IpmStepResult step = method.iterate(model, H, J, f, g, it.x, it.s, it.y, r, c, mu, regularization, statistics);
    if (step.status == kIpmStepSolveFailed && regularization.solveErrors < kMaxSolveErrors) {
      regularization.solveErrors += 1;
      regularization.deltaW *= 10.0;
      regularization.deltaC *= 10.0;
    } else if (step.status == kIpmStepMultipliersOnly) {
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
      if (mu < p.regularizationMuThreshold && regularization.deltaW > regularization.deltaMin) {
        regularization.solveErrors += 1;
        regularization.deltaW /= 10.0;
        regularization.deltaC /= 10.0;
      }
      applyStep(it.x, it.s, it.y, step, pushDone, mu);
      if (!checkIterate(it.x, it.s, it.y, false, &message)) return finishFailed(message);
    }
    progress_.iterations += 1;
    if (progress_.iterations >= p.maxIterations) return finishFailed("too many iterations");
  }
}

void Ipm::applyStep(IpmDecisionsVector& x, IpmSlacksVector& s, IpmMultipliersVector& y, const IpmStepResult& step,
                    bool& pushDone, double mu) const {
  applyIpmStep(x, s, y, step, pushDone, mu, params_->pushMuThreshold);
}

bool Ipm::detectInfeasibility(const IpmPresolvedModel&, const IpmDecisionsVector&, const IpmMultipliersVector&,
                              double stationarity, double infeasibility) const {
  // The certificate m is the source model's infeasibility bound at the
  // postsolved point; without a source model there is none (m = -inf) and
  // the test m >= (max(infeasibility, 1) + stationarity) * factor fails.
  const double m = -kEngineInf;
  return m >= (std::max(infeasibility, 1.0) + stationarity) * params_->infeasibilityFactor;
}

void Ipm::traceStatusLine(const std::string& line) {
  if (logOn()) trace(line + "\n");
}

IpmResult Ipm::bestPointResult() const {
  IpmResult result;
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
  result.bound = kEngineInf;
  result.iterations = progress_.iterations;
  if (statistics_ != nullptr) result.statistics = *statistics_;
  return result;
}

}  // namespace vorlan
