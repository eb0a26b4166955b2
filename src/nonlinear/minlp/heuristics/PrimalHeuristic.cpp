/*
 * Carries a primal heuristic through one run and supplies the steps that fix variables on the way.
 * A run copies the start point into `solution`, lets the subclass work on the shared model domain,
 * reports a successful point through the callbacks and then puts the root domain back. Each fixing
 * is propagated first, then either committed to the checkpoint or undone before the next
 * candidate, so the checkpoint and the domain must change together. Diving adds relaxation solves
 * that read and overwrite `solution`, which therefore changes even when a candidate is rejected.
 */
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "core/RoundingModeGuard.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/SolverCallbacks.h"

namespace vorlan {

namespace {
namespace primal_heuristic {

constexpr int kHeuristicTraceLevel = 7;

// Puts the root domain back when execute leaves, normally or by exception.
class RootDomainRestorer {
public:
  explicit RootDomainRestorer(PrimalHeuristic& heuristic) : heuristic_(heuristic) {}
  ~RootDomainRestorer() { heuristic_.restoreRootDomain(); }
  RootDomainRestorer(const RootDomainRestorer&) = delete;
  RootDomainRestorer& operator=(const RootDomainRestorer&) = delete;

private:
  PrimalHeuristic& heuristic_;
};

// Keeps the propagation engine in heuristic mode while execute runs.
class HeuristicModeScope {
public:
  // A null engine is accepted and makes the scope do nothing. The destructor sets the flag to
  // false instead of its earlier value, so these scopes must not be nested.
  explicit HeuristicModeScope(FBBTStructure* fbbt) : fbbt_(fbbt) {
    if (fbbt_ != nullptr) fbbt_->heuristicMode = true;
  }
  ~HeuristicModeScope() {
    if (fbbt_ != nullptr) fbbt_->heuristicMode = false;
  }
  HeuristicModeScope(const HeuristicModeScope&) = delete;
  HeuristicModeScope& operator=(const HeuristicModeScope&) = delete;

private:
  FBBTStructure* fbbt_;
};

// Every value clamped into its bounds where bounds exist.
void clampIntoBounds(std::vector<double>& values, const std::vector<double>& lower,
                     const std::vector<double>& upper) {
  // The three vectors may differ in length, as a relaxation need not have as many columns as the
  // point has values; entries beyond the shortest stay as they are.
  const std::size_t n = std::min({values.size(), lower.size(), upper.size()});
  for (std::size_t i = 0; i < n; ++i) values[i] = clampToBounds(values[i], lower[i], upper[i]);
}

}  // namespace primal_heuristic
}  // namespace

ScopedTimer::ScopedTimer(std::int64_t& accumulator, bool keepMaximum)
    : start_(statisticsClockMicroseconds()), accumulator_(&accumulator), keepMaximum_(keepMaximum) {}

void ScopedTimer::stop() noexcept {
  if (accumulator_ == nullptr) return;
  const std::int64_t elapsed = statisticsClockMicroseconds() - start_;
  std::int64_t& total = *accumulator_;
  // The cleared pointer marks the time as booked, so the destructor adds nothing after an explicit
  // stop().
  accumulator_ = nullptr;
  if (!keepMaximum_) {
    // kUndefined is the smallest 64-bit integer, so std::max alone would lose it: the maximum of
    // kUndefined and 5 would be 5.
    total += elapsed;
  } else if (total == kUndefined || elapsed == kUndefined) {
    total = kUndefined;
  } else {
    total = std::max(total, elapsed);
  }
}

void PrimalHeuristicSolutionCallback::onFactoredSolution(const std::vector<double>& values, double* objective,
                                                         ViolationStatistics* statistics, double* dffObjective,
                                                         std::uint64_t* violations) {
  handler->handleFactoredSolution(values, objective, statistics, dffObjective, violations);
}

void PrimalHeuristicSolutionCallback::onDffSolution(const std::vector<double>& values, double* dffObjective,
                                                    std::uint64_t* violations) {
  handler->handleDffSolution(values, dffObjective, violations);
}

PrimalHeuristic::PrimalHeuristic(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                                 MinlpStatistics& statistics)
    : parameters(model.parameters),
      statistics(&statistics),
      model(&model),
      dffSolution(&dffSolution),
      dff(dffSolution.dff),
      fbbt(model.fbbt.get()),
      checkpoint(model.domain),
      random(&random) {
  // The root domain is taken here and not in execute, so bound changes made between construction
  // and the run are also dropped when the run ends.
  copyDomainTo(rootDomain);
  const FactoredDomain& domain = model.domain;
  for (std::uint64_t v = 0; v < domain.nbVariables(); ++v) {
    (domain.isBinary(v) ? binaryVariables : otherVariables).push_back(v);
  }
}

PrimalHeuristic::~PrimalHeuristic() = default;

void PrimalHeuristic::execute(const SolverSolution& start) {
  using namespace primal_heuristic;
  // Returning before the restorer exists leaves the domain and the statistics untouched.
  if (model->checkStop()) return;
  RoundingModeGuard nearest(RoundingModeGuard::kToNearest);
  ScopedTimer timer(statistics->time.primal);
  // Destruction runs in reverse order: heuristic mode ends first, then the root domain returns,
  // then the timer stops. The restoration is therefore counted in the primal time and happens
  // outside heuristic mode.
  RootDomainRestorer restorer(*this);
  HeuristicModeScope heuristicMode(fbbt);
  checkpoint.reset();
  const bool tracing = model->traceLevel() >= kHeuristicTraceLevel;
  if (tracing) model->trace("##### Running " + name + "\n");
  solution = start;
  const bool success = run();
  if (success) {
    std::uint64_t violations = 0;
    // The callbacks run while the heuristic's own domain is still in place. A heuristic that
    // reports its DFF points itself skips this call, so its run() has to set `value`.
    if (reportsFactoredSolution()) notifyFactoredSolution(solution.values, nullptr, nullptr, &value, &violations);
    // A point with violations counts as infinitely bad and so cannot improve the best value below.
    if (violations != 0) value = std::numeric_limits<double>::infinity();
    double* best = bestValueStatistic();
    // NaN fails every comparison and needs its own test to be recorded; once stored it stays,
    // since no later value compares smaller than it.
    if (best != nullptr && (value < *best || std::isnan(value))) *best = value;
    if (tracing) {
      std::ostringstream line;
      line << "Done " << name << ", success with v = " << value << "\n";
      model->trace(line.str());
    }
  } else if (tracing) {
    model->trace("Done " + name + ", fail\n");
  }
  if (tracing) {
    std::ostringstream line;
    line << "Ticks : " << ticks << ", iters : " << iters << "\n";
    model->trace(line.str());
  }
}

bool PrimalHeuristic::fixAll(const std::vector<std::uint64_t>& variables, const std::vector<double>& targetValues) {
  const FactoredDomain& domain = model->domain;
  for (std::size_t i = 0; i < variables.size(); ++i) {
    const std::uint64_t v = variables[i];
    // The bounds are read anew for each variable because propagating an earlier fixing may have
    // tightened or fixed this one.
    const double lower = domain.lowerBounds[v];
    const double upper = domain.upperBounds[v];
    if (isFixedInterval(lower, upper)) continue;
    // Targets are matched by list position, not by variable index. A target of 7 in [0, 5] becomes
    // 5. On failure the earlier fixings stay committed.
    if (!fixVariable(v, clampToBounds(targetValues[i], lower, upper), lower, upper)) return false;
  }
  return true;
}

std::vector<double> PrimalHeuristic::candidateValues(std::uint64_t v, double target, double lower,
                                                     double upper) const {
  std::vector<double> candidates{target};
  if (model->domain.isBinary(v)) {
    candidates.push_back(1.0 - target);
    return candidates;
  }
  // Target 3 in [-2, 8] gives 3, -2, 8, 0; in [1, 8] it gives 3, 1, 8, because 0 clamps to the
  // lower bound. A NaN target differs from both bounds, so they still follow as usable candidates,
  // whereas for a binary both entries are NaN and no fixing is possible.
  if (lower != target) candidates.push_back(lower);
  if (upper != target) candidates.push_back(upper);
  const double zero = clampToBounds(0.0, lower, upper);
  if (zero != target && zero != lower && zero != upper) candidates.push_back(zero);
  return candidates;
}

bool PrimalHeuristic::fixVariable(std::uint64_t v, double target, double lower, double upper) {
  for (const double candidate : candidateValues(v, target, lower, upper)) {
    // A NaN target names no value to fix to.
    if (std::isnan(candidate)) continue;
    fbbt->fixAndPropagate(v, candidate, candidate);
    ticks += fbbt->work;
    // A stop leaves the domain neither committed nor undone; within execute the root restoration
    // cleans up.
    if (model->checkStop()) return false;
    if (model->domain.consistent) {
      checkpoint.commit();
      return true;
    }
    checkpoint.undo();
  }
  return false;
}

bool PrimalHeuristic::fixVariableAndResolve(std::uint64_t v, double target, double lower, double upper) {
  for (const double candidate : candidateValues(v, target, lower, upper)) {
    // A NaN target names no value to fix to.
    if (std::isnan(candidate)) continue;
    fbbt->fixAndPropagate(v, candidate, candidate);
    ticks += fbbt->work;
    if (model->checkStop()) return false;
    if (!model->domain.consistent) {
      checkpoint.undo();
      continue;
    }
    if (relaxation != nullptr) {
      // Propagation may have moved the bounds past the last solution, so the point is pulled back
      // inside before the relaxation is updated there.
      primal_heuristic::clampIntoBounds(solution.values, relaxation->lowerBounds(), relaxation->upperBounds());
      relaxation->updateAtPoint(solution.values);
    }
    {
      // The inner block ends the stopping callback's life right after the solve, before the result
      // is examined.
      SolverStoppingCallback stopping(solver, model);
      solver->solveFrom(solution, nullptr, 0);
    }
    // A negative iteration count would wrap to a huge number in the unsigned total, so it counts
    // as 0.
    iters += static_cast<std::uint64_t>(std::max<std::int64_t>(0, solution.iterations));
    // A failed solve tells nothing about the candidate, so the call gives up here instead of
    // trying the next one.
    if (solution.status == kSolverStatusFail || solution.status == kSolverStatusPresolveFailure ||
        model->checkStop()) {
      return false;
    }
    // The difference is negative when the dual bound lies above the objective's upper bound; past
    // the gap limit this candidate cannot lead to a better point.
    if (solution.status == kSolverStatusInconsistent ||
        relativeDifference(model->domain.objectiveUpperBound, solution.dualBound) < -parameters->gapLimit) {
      checkpoint.undo();
      continue;
    }
    if (solution.values.size() >= model->nbVariables) model->completeDefinedValues(solution.values);
    if (relaxation != nullptr) relaxation->tightenByReducedCosts(solution);
    // The reduced-cost step can itself empty the domain, so consistency is tested again before the
    // commit.
    if (model->domain.consistent) {
      checkpoint.commit();
      return true;
    }
    checkpoint.undo();
  }
  return false;
}

bool PrimalHeuristic::dive(const std::vector<std::uint64_t>& variables) {
  const std::size_t n = variables.size();
  // Integer division sets the spacing: 9 variables give c = 1 and a solve at each position, 25
  // give c = 2 and solves at positions 2, 4, 6 and so on.
  const std::size_t c = n >= 10 ? n / 10 : 1;
  FactoredDomain& domain = model->domain;
  // The dive reads the start value of every listed variable.
  if (solution.values.size() < domain.nbVariables()) return false;
  for (std::size_t k = 1; k <= n; ++k) {
    const std::uint64_t v = variables[k - 1];
    const double lower = domain.lowerBounds[v];
    const double upper = domain.upperBounds[v];
    // The value is read at each step and not up front, because a re-solve replaces the whole
    // solution.
    const double x = clampToBounds(solution.values[v], lower, upper);
    solution.values[v] = x;
    // Variables already fixed still count in k, so a re-solve due at such a position is skipped,
    // not postponed.
    if (isFixedInterval(lower, upper)) continue;
    // The offset slightly above one half rounds values just under a half upwards: 2.4999995
    // becomes 3, while 2.4 becomes 2.
    const double target = domain.integer[v] ? std::floor(x + 0.500001) : x;
    const bool resolve = k % c == 0;
    const auto fix = [&](double t) {
      return resolve ? fixVariableAndResolve(v, t, lower, upper) : fixVariable(v, t, lower, upper);
    };
    if (fix(target)) continue;
    // The retry goes through the same two candidates in the opposite order. It needs the failed
    // attempt undone, since isBinary holds only for bounds of exactly [0, 1].
    if (!domain.isBinary(v) || !fix(1.0 - target)) return false;
  }
  // Fixings without a re-solve do not write `solution`; this clamp brings their values in. An
  // integer at 2.4 that was fixed to 2 has bounds [2, 2] and ends as 2.
  primal_heuristic::clampIntoBounds(solution.values, domain.lowerBounds, domain.upperBounds);
  return true;
}

void PrimalHeuristic::copyDomainTo(DomainSnapshot& snapshot) const {
  const FactoredDomain& domain = model->domain;
  snapshot.lowerBounds = domain.lowerBounds;
  snapshot.upperBounds = domain.upperBounds;
  snapshot.objectiveLowerBound = domain.objectiveLowerBound;
  snapshot.objectiveUpperBound = domain.objectiveUpperBound;
  snapshot.consistent = domain.consistent;
}

void PrimalHeuristic::restoreDomainFrom(const DomainSnapshot& snapshot) {
  FactoredDomain& domain = model->domain;
  domain.lowerBounds = snapshot.lowerBounds;
  domain.upperBounds = snapshot.upperBounds;
  domain.objectiveLowerBound = snapshot.objectiveLowerBound;
  domain.objectiveUpperBound = snapshot.objectiveUpperBound;
  domain.consistent = snapshot.consistent;
  // The bounds were replaced without the checkpoint's knowledge, so it must start afresh from
  // them; a later undo would otherwise refer to the earlier domain.
  checkpoint.reset();
}

// There is a single slot, so a second save overwrites the first.
void PrimalHeuristic::saveDomain() { copyDomainTo(savedDomain); }

// Needs an earlier saveDomain(), as the slot starts with empty bound vectors.
void PrimalHeuristic::restoreSavedDomain() { restoreDomainFrom(savedDomain); }

void PrimalHeuristic::restoreRootDomain() { restoreDomainFrom(rootDomain); }

void PrimalHeuristic::notifyFactoredSolution(const std::vector<double>& values, double* objective,
                                             ViolationStatistics* violationStatistics, double* dffObjective,
                                             std::uint64_t* violations) {
  // The callbacks share the same out arguments, so a later one can overwrite what an earlier one
  // wrote. They must not add to or remove from the list during this loop.
  for (PrimalHeuristicSolutionCallback* callback : callbacks) {
    callback->onFactoredSolution(values, objective, violationStatistics, dffObjective, violations);
  }
}

void PrimalHeuristic::notifyDffSolution(const std::vector<double>& values, double* dffObjective,
                                        std::uint64_t* violations) {
  for (PrimalHeuristicSolutionCallback* callback : callbacks) {
    callback->onDffSolution(values, dffObjective, violations);
  }
}

void runPrimalHeuristic(PrimalHeuristic& heuristic, SolutionHandler& handler, const SolverSolution& start) {
  PrimalHeuristicSolutionCallback callback(heuristic, handler);
  std::vector<PrimalHeuristicSolutionCallback*>& list = heuristic.callbacks;
  list.push_back(&callback);
  try {
    if (heuristic.isEnabled()) heuristic.execute(start);
  } catch (...) {
    // The callback lives on this stack frame, so its pointer has to leave the list before the
    // exception does. Removal goes by address and keeps the caller's other callbacks.
    list.erase(std::remove(list.begin(), list.end(), &callback), list.end());
    throw;
  }
  list.erase(std::remove(list.begin(), list.end(), &callback), list.end());
}

}  // namespace vorlan
