#include "nonlinear/minlp/heuristics/HeuristicRunner.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "core/RandomGenerator.h"
#include "nonlinear/factored/FactoredModel.h"
#include "nonlinear/minlp/ConvexRelaxation.h"
#include "nonlinear/minlp/heuristics/BasicDiving.h"
#include "nonlinear/minlp/heuristics/RoundPropagation.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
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

const std::vector<double>& ConvexRelaxationDiving::lowerBounds() const { return solver_->model()->lowerBounds(); }

const std::vector<double>& ConvexRelaxationDiving::upperBounds() const { return solver_->model()->upperBounds(); }

void ConvexRelaxationDiving::updateAtPoint(const std::vector<double>& point) { relaxation_->updateAtPoint(point); }

void ConvexRelaxationDiving::tightenByReducedCosts(const SolverSolution& solution) { static_cast<void>(solution); }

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
    default:
      return nullptr;
  }
}

bool runScheduledHeuristic(HeuristicKind kind, const HeuristicSources& sources, const SolverSolution& start,
                           const char* place) {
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
  const std::uint64_t rejected = handler.nbRejected;
  const bool enabled = heuristic->isEnabled();
  if (enabled) {
    // The relaxation solves of the diving heuristics hand their points to
    // the handler as well, as the node solves do.
    std::optional<DualSolverCallback> link;
    if (sources.solver != nullptr && rootRunKeepsDualSolverCallback(kind)) link.emplace(&model, sources.solver, &handler);
    runPrimalHeuristic(*heuristic, handler, start);
    // A dive leaves the relaxation's rows written for its last fixings;
    // the caller goes on with the domain the heuristic put back.
    if (heuristic->relaxation != nullptr && sources.relaxation != nullptr) sources.relaxation->updateForBounds();
  }
  if (model.traceLevel() >= heuristic_runner::kOutcomeTraceLevel) {
    model.trace(heuristic_runner::outcomeLine(place, *heuristic, enabled, handler.nbRejected - rejected));
  }
  return true;
}

}  // namespace vorlan
