/*
 * Builds one primal heuristic, runs it, and places a feasibility check between the points it finds
 * and the solution handler. runScheduledHeuristic assembles the random generator, the diving
 * adapter and the callbacks, calls execute, then updates the tick count and traces the outcome.
 * Points reach CheckedSolutionCallback first, which evaluates them on a scratch copy and forwards
 * those that pass. A refused point is reported back through the violation count, which is how a
 * heuristic learns that its run failed.
 */
#include "nonlinear/minlp/heuristics/HeuristicRunner.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "core/RandomGenerator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/dff/DffEvaluator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/heuristics/BasicDiving.h"
#include "nonlinear/minlp/heuristics/FactoredNlp.h"
#include "nonlinear/minlp/heuristics/FeasibilityPump.h"
#include "nonlinear/minlp/heuristics/RoundPropagation.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/heuristics/UnderCover.h"
#include "nonlinear/minlp/heuristics/ZeroObjectiveDff.h"
#include "nonlinear/minlp/heuristics/SubDffNlp.h"
#include "nonlinear/minlp/heuristics/UnderCoverDff.h"
#include "nonlinear/minlp/heuristics/ZeroPropagation.h"
#include "nonlinear/models/AbstractModel.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/DualSolverCallback.h"

namespace vorlan {

namespace heuristic_runner {

constexpr int kOutcomeTraceLevel = 3;
// The seed of the generator of a run whose caller has none.
constexpr std::uint32_t kFallbackSeed = 1;

// A run succeeded when its point passed the handler's check: execute keeps
// the DFF value of such a point only.
std::string outcomeLine(const char* place, const PrimalHeuristic& heuristic, bool enabled, std::uint64_t rejected) {
  std::ostringstream line;
  line << place << " heuristic " << heuristic.name << " : ";
  // The order of the tests matters: a run that had one point refused and a later one accepted has
  // a finite value and is reported as a success.
  if (!enabled) {
    line << "disabled";
  } else if (std::isfinite(heuristic.value)) {
    line << "success, value " << heuristic.value;
  } else if (rejected != 0) {
    line << "fail, its point violates the model (rejected)";
  } else {
    line << "fail";
  }
  line << "\n";
  return line.str();
}

}  // namespace heuristic_runner

// Expects one value per DFF variable, in the order of dff.variables; missing trailing entries
// count as zero. The evaluation works on a copy, so the handler's current solution stays untouched
// whatever the outcome.
bool CheckedSolutionCallback::passesCheck(const std::vector<double>& y) const {
  const LightDff& dff = *handler->dff;
  DffSolution scratch = *handler->solution;
  DffEvaluator evaluator(*handler->model->parameters, scratch);
  for (std::uint64_t i = 0; i < dff.nbVariables; ++i) scratch.values[dff.variables[i]] = i < y.size() ? y[i] : 0.0;
  evaluator.evaluate();
  evaluator.computeStatistics(handler->level);
  const double limit = handler->model->parameters->epsilonFeas;
  // Both tests must hold: no violation counted by the evaluator, and a largest relative violation
  // of at most epsilonFeas.
  return evaluator.violationCount == 0 && !(evaluator.maxRelativeViolation > limit);
}

void CheckedSolutionCallback::onFactoredSolution(const std::vector<double>& values, double* objective,
                                                 ViolationStatistics* statistics, double* dffObjective,
                                                 std::uint64_t* violations) {
  if (!passesCheck(handler->mapToDffVariables(values))) {
    ++nbRejected;
    // Guarantees a nonzero count without lowering a larger one. A caller that started at zero,
    // like the feasibility pump, sees 1; one that started at the maximum, like FactoredNlp, still
    // sees the maximum.
    if (violations != nullptr) *violations = std::max<std::uint64_t>(*violations, 1);
    return;
  }
  handler->handleFactoredSolution(values, objective, statistics, dffObjective, violations);
}

// Checks the fitted point y but forwards the original values, since the handler applies the same
// fitting itself. The two fittings must stay in step, or the check would judge a different point
// than the one the handler takes.
void CheckedSolutionCallback::onDffSolution(const std::vector<double>& values, double* dffObjective,
                                            std::uint64_t* violations) {
  // The handler's own fitting: into the node bounds, Int nodes rounded.
  const LightDff& dff = *handler->dff;
  std::vector<double> y(dff.nbVariables, 0.0);
  for (std::uint64_t i = 0; i < dff.nbVariables && i < values.size(); ++i) {
    const std::uint64_t node = dff.variables[i];
    double v = clampToBounds(values[i], dff.lower[node], dff.upper[node]);
    // Clamping comes first, then rounding: 2.4999995 becomes 3.0000005 after the addition and is
    // floored to 3, while 2.4 gives 2.
    if (static_cast<DffNodeType>(dff.types[node]) == DffNodeType::Int) v = std::floor(v + 0.500001);
    y[i] = v;
  }
  if (!passesCheck(y)) {
    ++nbRejected;
    if (violations != nullptr) *violations = std::max<std::uint64_t>(*violations, 1);
    return;
  }
  handler->handleDffSolution(values, dffObjective, violations);
}

// Reads the bounds from the solver's model at each call, so that model must exist.
// runScheduledHeuristic creates the adapter only when it does.
const std::vector<double>& ConvexRelaxationDiving::lowerBounds() const { return solver_->model()->lowerBounds(); }

const std::vector<double>& ConvexRelaxationDiving::upperBounds() const { return solver_->model()->upperBounds(); }

void ConvexRelaxationDiving::updateAtPoint(const std::vector<double>& point) { relaxation_->updateAtPoint(point); }

// Does nothing: dives that go through this adapter get no tightening from reduced costs.
void ConvexRelaxationDiving::tightenByReducedCosts(const SolverSolution& solution) { static_cast<void>(solution); }

// Returns null for an incomplete set of sources, for a kind not listed, and for a heuristic that
// takes the relaxation or solver by reference when one is absent. The handler's statistics pointer
// is dereferenced here without a test, so it must be set.
std::unique_ptr<PrimalHeuristic> makePrimalHeuristic(HeuristicKind kind, const HeuristicSources& sources,
                                                     RandomGenerator& random, DivingRelaxation* diving) {
  if (sources.model == nullptr || sources.handler == nullptr || sources.handler->solution == nullptr) return nullptr;
  FactoredModel& model = *sources.model;
  DffSolution& dffSolution = *sources.handler->solution;
  MinlpStatistics& statistics = *sources.handler->statistics;
  switch (kind) {
    case HeuristicKind::ZeroPropagation:
      return std::make_unique<ZeroPropagation>(dffSolution, model, random, statistics);
    case HeuristicKind::RoundPropagation:
      return std::make_unique<RoundPropagation>(dffSolution, model, random, statistics);
    case HeuristicKind::BasicDiving:
      if (diving == nullptr || sources.solver == nullptr) return nullptr;
      return std::make_unique<BasicDiving>(dffSolution, model, random, statistics, *diving, *sources.solver);
    case HeuristicKind::ZeroObjectiveDff:
      return std::make_unique<ZeroObjectiveDff>(dffSolution, model, random, statistics);
    case HeuristicKind::UnderCover:
      if (diving == nullptr || sources.solver == nullptr || sources.relaxation == nullptr) return nullptr;
      return std::make_unique<UnderCover>(dffSolution, model, random, statistics, *diving, *sources.solver,
                                          *sources.relaxation);
    case HeuristicKind::FeasibilityPump:
      // Takes diving and solver as pointers, so unlike BasicDiving it is built even when both are
      // null.
      return std::make_unique<FeasibilityPump>(dffSolution, model, random, statistics, diving, sources.solver);
    case HeuristicKind::UnderCoverDff:
      return std::make_unique<UnderCoverDff>(dffSolution, model, random, statistics, diving, sources.solver,
                                             *sources.handler);
    case HeuristicKind::SubDffNlp:
      if (diving == nullptr || sources.solver == nullptr) return nullptr;
      return std::make_unique<SubDffNlp>(dffSolution, model, random, statistics, *diving, *sources.solver,
                                         *sources.handler);
    case HeuristicKind::FactoredNlp:
      return std::make_unique<FactoredNlp>(dffSolution, model, random, statistics, sources.handler);
    default:
      return nullptr;
  }
}

// The result tells whether a heuristic was built, not whether it found a point: a disabled or
// failed run also returns true.
bool runScheduledHeuristic(HeuristicKind kind, const HeuristicSources& sources, const SolverSolution& start,
                           const char* place) {
  // The fallback generator and the diving adapter are locals declared before the heuristic, which
  // refers to them. Destruction runs in reverse, so the heuristic goes first and never outlives
  // either.
  std::optional<RandomGenerator> own;
  RandomGenerator* random = sources.random;
  if (random == nullptr) random = &own.emplace(heuristic_runner::kFallbackSeed);
  std::optional<ConvexRelaxationDiving> diving;
  if (sources.relaxation != nullptr && sources.solver != nullptr && sources.solver->model() != nullptr) {
    diving.emplace(*sources.relaxation, *sources.solver);
  }
  std::unique_ptr<PrimalHeuristic> heuristic =
      makePrimalHeuristic(kind, sources, *random, diving ? &*diving : nullptr);
  if (!heuristic) return false;
  FactoredModel& model = *sources.model;
  SolutionHandler& handler = *sources.handler;
  std::uint64_t rejected = 0;
  // The handler's counter runs on across calls, so its value is noted here and subtracted later.
  // With 5 before, 7 after and 1 refusal by the callback, the trace line receives 1 + 7 - 5 = 3.
  const std::uint64_t rejectedBefore = handler.nbRejected;
  const bool enabled = heuristic->isEnabled();
  if (enabled) {
    // The relaxation solves of the diving heuristics hand their points to
    // the handler as well, as the node solves do; the heuristic's own
    // points go through the check first.
    std::optional<DualSolverCallback> link;
    if (sources.solver != nullptr && rootRunKeepsDualSolverCallback(kind)) link.emplace(&model, sources.solver, &handler);
    CheckedSolutionCallback callback(*heuristic, handler);
    heuristic->callbacks.push_back(&callback);
    // The ticks spent so far must be handed over before execute; the run's own ticks are added to
    // the shared total afterwards, so the next heuristic sees both.
    if (sources.spentTicks != nullptr) heuristic->priorTicks = *sources.spentTicks;
    heuristic->execute(start);
    if (sources.spentTicks != nullptr) *sources.spentTicks += heuristic->ticks;
    // The callback lives on this block's stack while the heuristic lives longer, so its pointer is
    // removed before the block ends.
    heuristic->callbacks.clear();
    rejected += callback.nbRejected;
    // A dive leaves the relaxation's rows written for its last fixings;
    // the caller goes on with the domain the heuristic put back.
    if (heuristic->relaxation != nullptr && sources.relaxation != nullptr) sources.relaxation->updateForBounds();
  }
  if (model.traceLevel() >= heuristic_runner::kOutcomeTraceLevel) {
    model.trace(heuristic_runner::outcomeLine(place, *heuristic, enabled, rejected + handler.nbRejected - rejectedBefore));
  }
  return true;
}

}  // namespace vorlan
