// The cross-objective state of the mixed-integer solver: the choice of the
// best known solution between the solver's own and the one known from
// outside, and the stop, bound and trace hooks the search reaches it by.
//
// The selection is lexicographic over the objectives with a relative
// tolerance: a candidate that has closed an objective within gapLimit of
// its dual bound is as good as optimal there, so it beats one that has not
// whatever their raw values, and two closed candidates are compared on the
// next objective. It is cached, because the objective loop reads it far
// more often than the two vectors change.
#include "nonlinear/minlp/MinlpSolver.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <sstream>

#include "core/RandomGenerator.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/hooks/TraceCallback.h"
#include "nonlinear/minlp/MinlpCallback.h"
#include "nonlinear/minlp/search/MinlpSolverQueue.h"

namespace vorlan {

namespace minlp_solver {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Offered bounds of this magnitude or more are taken for "no bound".
constexpr double kIgnoredBoundMagnitude = 1e32;

std::string formatValue(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

}  // namespace minlp_solver

const char* objectiveStatusName(std::uint16_t status) noexcept {
  switch (status) {
    case kObjectiveStatusError:
      return "ERROR";
    case kObjectiveStatusOptimal:
      return "OPT";
    case kObjectiveStatusTime:
      return "TIME";
    case kObjectiveStatusInconsistent:
      return "INCONS";
    case kObjectiveStatusModel:
      return "MODEL";
    case kObjectiveStatusDual:
      return "DUAL";
    case kObjectiveStatusTreeInconsistent:
      return "BB_INCONS";
    case kObjectiveStatusSkipFastMode:
      return "SKIP_FAST_MODE";
    default:
      return "XXXXXXXXXXX";
  }
}

MinlpSolver::MinlpSolver(const LightDff& dff, MinlpContext& context, RandomGenerator& random)
    : dff_(&dff), context_(&context), random_(&random), working_(dff) {
  objective_.dff = &dff;
  objective_.objectiveBounds.resize(dff.nbObjectives);
  for (std::uint64_t i = 0; i < dff.nbObjectives; ++i) {
    objective_.objectiveBounds[i] = dff.minimizeObjective[i] ? -minlp_solver::kInfinity : minlp_solver::kInfinity;
  }
  random_->setState(static_cast<std::uint32_t>(context.parameters.minlpSeed));
  const std::uint64_t n = dff.nbObjectives;
  objectiveDualBounds_.resize(n);
  ownBestObjectives_.resize(n);
  externalBestObjectives_.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t node = dff.objectives[i];
    const bool minimize = dff.minimizeObjective[i];
    objectiveDualBounds_[i] = minimize ? dff.lower[node] : dff.upper[node];
    ownBestObjectives_[i] = externalBestObjectives_[i] = minimize ? minlp_solver::kInfinity : -minlp_solver::kInfinity;
  }
  if (n > 0) targetObjective(0);
}

const NlpParameters& MinlpSolver::parameters() const noexcept { return context_->parameters; }

void MinlpSolver::removeCallback(MinlpCallback* callback) {
  const auto it = std::find(callbacks_.begin(), callbacks_.end(), callback);
  if (it != callbacks_.end()) callbacks_.erase(it);
}

void MinlpSolver::targetObjective(std::uint32_t k) {
  assert(k < dff_->nbObjectives);
  objective_.objectiveIndex = k;
  objective_.objectiveNode = dff_->objectives[k];
}

double MinlpSolver::sign(std::uint32_t i) const { return dff_->minimizeObjective[i] ? 1.0 : -1.0; }

void MinlpSolver::setOwnBestObjectives(const std::vector<double>& values) {
  assert(values.size() == ownBestObjectives_.size());
  ownBestObjectives_ = values;
  bestSelectionValid_ = false;
}

void MinlpSolver::setExternalBestObjective(std::uint32_t i, double value) {
  externalBestObjectives_.at(i) = value;
  bestSelectionValid_ = false;
}

void MinlpSolver::setObjectiveDualBound(std::uint32_t i, double value) { objectiveDualBounds_.at(i) = value; }

// --- The objective loop ------------------------------------------------------

void MinlpSolver::runObjectiveQueue(std::uint32_t k) {
  if (!prepareObjective(k) || shouldStop()) return;
  MinlpSolverQueue queue(*context_, *random_, working_, objective_, stages_);
  queue.setTraceLevel(static_cast<std::int32_t>(std::min<std::int64_t>(verbosity_, std::numeric_limits<std::int32_t>::max())));
  MinlpSolverQueueCallback link(queue, *this);
  TraceCallback<MinlpSolver> lines(&queue, this);
  queue.setStartValues(requestStartSolution());
  queue.runMinlpConfigurations();
  finishObjective();
}

bool MinlpSolver::prepareObjective(std::uint32_t k) {
  NlpParameters& parameters = context_->parameters;
  if (!std::isnan(parameters.incumbent)) {
    setExternalBestObjective(k, parameters.incumbent);
    clampBoundsToPrimal();
  }
  stopRequested_ = false;
  status_ = kObjectiveStatusError;
  fastObjective_ = parameters.fastBoundsMode;

  targetObjective(k);
  objective_.nbRelaxedNodes = 0;
  std::uint64_t lifted = 0;
  const std::vector<std::uint64_t>& groups = dff_->liftedNodesByObjective;
  for (std::size_t g = 0; g < groups.size() && g <= std::size_t{k} + 1; ++g) lifted += groups[g];
  objective_.nbLiftedNodes = lifted;
  objective_.nbKnownObjectives = firstOpenObjective();
  for (std::uint32_t i = 0; i < objectiveDualBounds_.size(); ++i) {
    const double dual = objectiveDualBounds_[i];
    if (std::isnan(dual)) continue;
    double& bound = objective_.objectiveBounds[i];
    bound = dff_->minimizeObjective[i] ? std::max(bound, dual) : std::min(bound, dual);
  }
  objective_.optimalValues = selection();
  if (lifted != 0) parameters.minlpPrimalHeuristics = 0;

  const bool fast = parameters.fastBoundsMode;
  if (verbosity_ >= 1) {
    const std::string index = std::to_string(k);
    traceToListeners((fast ? "Starting fast solve of objective " : "Starting solve of objective ") + index + "\n");
    traceToListeners("Initial  solution : " + minlp_solver::formatValue(selection()[k]) + "\n");
    traceToListeners("Initial     bound : " + minlp_solver::formatValue(objectiveDualBounds_[k]) + "\n");
  }
  if (!fast && !earlierObjectivesClosed(k)) {
    setInternalStop(kObjectiveStatusDual);
    return false;
  }
  if (!alreadySolved(k)) return true;
  if (verbosity_ >= 1) traceToListeners("Obj " + std::to_string(k) + " is already solved\n");
  setInternalStop(kObjectiveStatusOptimal);
  return false;
}

bool MinlpSolver::earlierObjectivesClosed(std::uint32_t k) {
  const double tolerance = parameters().gapLimit;
  for (std::uint32_t i = 0; i < k; ++i) {
    const double s = sign(i);
    const double d = relativeDifference(s * selection()[i], s * objectiveDualBounds_[i]);
    // A NaN difference (a NaN best value or bound) proves nothing: the
    // objective is open, as it is for the closed-prefix count.
    if (!(d <= tolerance)) {
      if (verbosity_ >= 1) {
        traceToListeners("Obj " + std::to_string(i) + " is not closed, aborting MINLP solve of obj " +
                         std::to_string(k) + "\n");
      }
      return false;
    }
  }
  return true;
}

bool MinlpSolver::alreadySolved(std::uint32_t k) {
  if (gapReached()) return true;
  const std::uint64_t a = dff_->objectiveOfNode[dff_->objectives[k]];
  if (a == k) return false;
  if (verbosity_ >= 1) {
    traceToListeners("Obj " + std::to_string(k) + " is already solved (at pos " + std::to_string(a) + ")\n");
  }
  const auto earlier = static_cast<std::uint32_t>(a);
  const double sa = sign(earlier);
  const double x = dff_->minimizeObjective[k] == dff_->minimizeObjective[earlier]
                       ? sa * objectiveDualBounds_[earlier]
                       : -sa * selection()[earlier];
  raiseDualBound(x);
  return true;
}

void MinlpSolver::finishObjective() {
  const NlpParameters& parameters = context_->parameters;
  if (gapReached()) status_ = kObjectiveStatusOptimal;
  if (hasAnySolution() && parameters.dualStrategy != 0 && status_ == kObjectiveStatusTreeInconsistent) {
    raiseDualBound(primalBound());
    if (verbosity_ >= 2) {
      traceToListeners("Declaring incons optimal with v = " + minlp_solver::formatValue(bestPrimalValue()) + "\n");
    }
  }
  if (verbosity_ >= 1) {
    const std::uint32_t k = currentObjective();
    const std::string index = std::to_string(k);
    traceToListeners((parameters.fastBoundsMode ? "Ended fast solve of objective " : "Ended solve of objective ") +
                     index + "\n");
    traceToListeners(std::string("Status         : ") + objectiveStatusName(status_) + "\n");
    traceToListeners("Final solution : " + minlp_solver::formatValue(selection()[k]) + "\n");
    traceToListeners("Final    bound : " + minlp_solver::formatValue(objectiveDualBounds_[k]) + "\n");
    traceToListeners("\n");
  }
  context_->statistics.bb.status = objectiveStatusName(status_);
}

double MinlpSolver::cutoff() {
  // A linear program is solved whole by one simplex run, which ends on its
  // optimal vertex: a cutoff from another engine's point would only let the
  // run stop at a bound and leave that point, which the model's tolerances
  // may make look better than the vertex, as the answer.
  if (parameters().fastBoundsMode || dff_->isLp != 0) return minlp_solver::kInfinity;
  const double v = bestPrimalValue();
  const double m = v == 0.0 ? 1.0 : std::max(1.0, std::fabs(v));
  const double t = v + 1e-4 * m;
  // Below 2^52 - 1 the doubles still have a fractional part to cut.
  constexpr double kIntegralLimit = 4503599627370495.0;
  if (dff_->isInteger[objective_.objectiveNode] && (t == 0.0 || std::fabs(t) < kIntegralLimit)) {
    return std::floor(t + 1e-6);
  }
  return t;
}

// --- Best-solution selection ---------------------------------------------

void MinlpSolver::selectBestSolution() {
  const std::vector<double>& a = ownBestObjectives_;
  const std::vector<double>& b = externalBestObjectives_;
  bestSelectionValid_ = true;
  bestObjectives_ = &a;
  if (a.empty()) return;
  const double tolerance = parameters().gapLimit;
  const double s0 = sign(0);
  if (!(s0 * a[0] < minlp_solver::kInfinity)) {
    if (s0 * b[0] < minlp_solver::kInfinity) bestObjectives_ = &b;
    return;
  }
  if (!(s0 * b[0] < minlp_solver::kInfinity)) return;
  for (std::uint32_t k = 0; k < a.size(); ++k) {
    const double s = sign(k);
    const double ak = s * a[k];
    const double bk = s * b[k];
    const double lk = s * objectiveDualBounds_[k];
    // A NaN difference fails both closeness tests.
    const bool closeA = relativeDifference(ak, lk) <= tolerance;
    const bool closeB = relativeDifference(bk, lk) <= tolerance;
    if (closeA && closeB) continue;
    if (closeA != closeB) {
      bestObjectives_ = closeA ? &a : &b;
      return;
    }
    if (ak > bk) {
      bestObjectives_ = &b;
      return;
    }
    if (bk > ak) return;
  }
}

const std::vector<double>& MinlpSolver::selection() {
  if (!bestSelectionValid_) selectBestSolution();
  return *bestObjectives_;
}

double MinlpSolver::bestObjectiveValue(std::uint32_t i) { return selection()[i]; }

bool MinlpSolver::hasOwnSolution() const {
  return !ownBestObjectives_.empty() && sign(0) * ownBestObjectives_[0] < minlp_solver::kInfinity;
}

bool MinlpSolver::provedModelInconsistent() const {
  return status_ == kObjectiveStatusInconsistent && !hasAnySolution() && objective_.nbLiftedNodes == 0 &&
         objective_.nbRelaxedNodes == 0 && !fastObjective_;
}

bool MinlpSolver::hasAnySolution() const {
  if (ownBestObjectives_.empty()) return false;
  return hasOwnSolution() || sign(0) * externalBestObjectives_[0] < minlp_solver::kInfinity;
}

std::uint32_t MinlpSolver::firstOpenObjective() {
  if (!hasAnySolution()) return 0;
  const double tolerance = parameters().gapLimit;
  const auto n = static_cast<std::uint32_t>(objectiveDualBounds_.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const double best = bestObjectiveValue(i);
    const double bound = objectiveDualBounds_[i];
    if (std::isinf(best) || std::isinf(bound)) return i;
    if (!(relativeAbsDifference(best, bound) <= tolerance)) return i;
  }
  return n;
}

// --- Own solutions ---------------------------------------------------------

void MinlpSolver::onNewIncumbent() {
  const std::uint32_t k = currentObjective();
  const std::vector<double>& values = working_.values;
  const double x = sign(k) * values[dff_->objectives[k]];
  const double old = primalBound();
  if (std::isnan(x) || old <= x) return;
  if (!parameters().fastBoundsMode && verbosity_ >= 3) {
    traceToListeners("Best solution improved from " + minlp_solver::formatValue(old) + " to " +
                     minlp_solver::formatValue(x) + "\n");
  }
  std::vector<double> objectives(ownBestObjectives_.size());
  for (std::size_t i = 0; i < objectives.size(); ++i) objectives[i] = values[dff_->objectives[i]];
  setOwnBestObjectives(objectives);
  clampBoundsToPrimal();
  incumbentValues_ = values;
  for (std::size_t i = 0; i < callbacks_.size(); ++i) callbacks_[i]->onNewSolution();
}

void MinlpSolver::clampBoundsToPrimal() {
  const std::vector<double>& best = selection();
  for (std::uint32_t i = 0; i < objectiveDualBounds_.size(); ++i) {
    // A NaN best value cannot cap anything; writing NaN would wipe the
    // proven bound for good.
    if (std::isnan(best[i])) continue;
    double& bound = objectiveDualBounds_[i];
    if (std::isnan(bound)) continue;
    bound = dff_->minimizeObjective[i] ? std::min(bound, best[i]) : std::max(bound, best[i]);
  }
}

// --- Stop and bound hooks ---------------------------------------------------

bool MinlpSolver::shouldStop() {
  for (std::size_t i = 0; i < callbacks_.size(); ++i) callbacks_[i]->onTick();
  if (externalStopRequested()) {
    setInternalStop(kObjectiveStatusTime);
    return true;
  }
  if (gapReached()) {
    setInternalStop(kObjectiveStatusOptimal);
    return true;
  }
  return stopRequested_;
}

void MinlpSolver::setInternalStop(std::uint16_t code) {
  if (status_ == kObjectiveStatusError) {
    status_ = code;
    if (verbosity_ >= 1) traceToListeners(std::string("Internal stop received (") + objectiveStatusName(code) + ")\n");
  }
  stopRequested_ = true;
}

bool MinlpSolver::gapReached() {
  if (!hasAnySolution()) return false;
  // A stop check from within the receiver's search for the answer's point
  // decides nothing: the check that asked decides.
  if (seekingAnswer_) return false;
  const std::uint32_t k = currentObjective();
  const double s = sign(k);
  const double best = incumbentObjectiveValue(k);
  const double bound = objectiveDualBounds_[k];
  const double tolerance = parameters().gapLimit;
  if (!(relativeDifference(s * best, s * bound) <= tolerance)) return false;
  if (parameters().fastBoundsMode) return true;
  // The best value may be that of a point at the tolerance's edge of its
  // rows, which the solve answers with the exact point next to it, a little
  // worse: the gap the solve ends on is that point's, and the search goes
  // on until it closes too.
  const double answer = answerValueAt(k, best);
  if (std::isnan(answer) || !(s * answer > s * best)) return true;
  return relativeDifference(s * answer, s * bound) <= tolerance;
}

double MinlpSolver::answerValueAt(std::uint32_t k, double best) {
  if (answerAsked_ && answerObjective_ == k && answerBest_ == best) return answerValue_;
  double value = std::numeric_limits<double>::quiet_NaN();
  seekingAnswer_ = true;
  struct Seeking {
    bool& flag;
    ~Seeking() { flag = false; }
  } seeking{seekingAnswer_};
  for (std::size_t i = 0; i < callbacks_.size() && std::isnan(value); ++i) value = callbacks_[i]->onGapClosing();
  answerAsked_ = true;
  answerObjective_ = k;
  answerBest_ = best;
  answerValue_ = value;
  if (verbosity_ >= 2 && !std::isnan(value)) {
    traceToListeners("Gap closed on " + minlp_solver::formatValue(best) + ", the answer's value is " +
                     minlp_solver::formatValue(value) + "\n");
  }
  return value;
}

double MinlpSolver::incumbentObjectiveValue(std::uint32_t i) {
  return dff_->isLinear != 0 ? ownBestObjectives_[i] : selection()[i];
}

double MinlpSolver::bestPrimalValue() {
  const std::uint32_t k = currentObjective();
  return sign(k) * selection()[k];
}

double MinlpSolver::primalBound() {
  if (parameters().fastBoundsMode) return minlp_solver::kInfinity;
  const std::uint32_t k = currentObjective();
  return sign(k) * incumbentObjectiveValue(k);
}

double MinlpSolver::raiseDualBound(double x) {
  if (x != 0.0 && std::fabs(x) >= minlp_solver::kIgnoredBoundMagnitude) return std::fabs(x);
  const std::uint32_t k = currentObjective();
  const double s = sign(k);
  const double current = s * objectiveDualBounds_[k];
  // A NaN offer proves nothing; storing it would wipe the current bound.
  if (std::isnan(x) || x <= current) return current;
  const double best = s * selection()[k];
  // The bound never passes the best primal value. A NaN best value gives no
  // cap: the offered bound is proven on its own, and a NaN stored here
  // would stay for the rest of the objective (no later offer rises above
  // it, the gap never closes).
  if (x > best) x = best;
  objectiveDualBounds_[k] = s * x;
  // A raise that closes the gap on the best value: the answer's point is
  // published before the bound, so that no reader of both ends the solve on
  // a best value the answer does not keep.
  (void)gapReached();
  for (std::size_t i = 0; i < callbacks_.size(); ++i) callbacks_[i]->onNewDualBound();
  return x;
}

void MinlpSolver::traceToListeners(const std::string& text) {
  for (std::size_t i = 0; i < callbacks_.size(); ++i) callbacks_[i]->onTrace(text.c_str());
}

void MinlpSolver::externalStop() {
  externalStop_.store(true, std::memory_order_relaxed);
  if (verbosity_ >= 1) traceToListeners("External stop received\n");
}

// --- Solution requests -----------------------------------------------------

std::optional<std::vector<double>> MinlpSolver::requestStartSolution() {
  std::optional<std::vector<double>> out;
  for (std::size_t i = 0; i < callbacks_.size(); ++i) {
    callbacks_[i]->onSolutionRequest(selection(), out);
    if (out.has_value()) break;
  }
  return out;
}

void MinlpSolver::requestSolution(const std::vector<double>& targets, std::optional<std::vector<double>>& out) {
  for (std::size_t i = 0; i < callbacks_.size(); ++i) callbacks_[i]->onSolutionRequest(targets, out);
}

}  // namespace vorlan
