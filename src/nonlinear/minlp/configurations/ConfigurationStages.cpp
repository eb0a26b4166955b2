// The configuration stages of an objective solve.
//
// The rules that prune the configurations compare what each relaxation
// captures (the problem class, the sizes of the models and relaxations,
// the quadratic structure), then what the root solves and the first rounds
// of the branch and bound showed (bounds against costs). A rule that picks
// one of the linear and quadratic configurations applies only while both
// are active, so that no rule ever leaves the objective without the
// configuration it favoured.
#include "nonlinear/minlp/configurations/ConfigurationStages.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/RandomGenerator.h"
#include "model/ObjectiveComparator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/extraction/ModelExtractor.h"
#include "nonlinear/minlp/search/BranchAndBound.h"
#include "nonlinear/minlp/configurations/ClaimGate.h"
#include "nonlinear/minlp/configurations/Configurations.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/search/ModelQueueCallbacks.h"
#include "nonlinear/minlp/heuristics/HeuristicRunner.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace configuration_stages {

// Magnitude of e / 4 * s (e the objective's smallest eigenvalue, s the
// squared widths of its quadratic variables) beyond which the objective's
// convexification loses every digit.
constexpr double kIllConditionedShift = -4.5e15;
// Above this many variables a quadratic configuration is dropped unless
// the minlp parameter asks for the nonlinear search.
constexpr std::uint64_t kMaxQuadraticVariables = 80000;
// The relative bound difference that makes one search clearly better.
constexpr double kClearlyBetter = 0.5;

// The model's stop flag follows the queue.
class QueueStopSource final : public Stoppable::Callback {
public:
  QueueStopSource(FactoredModel& model, MinlpSolverQueue& queue) : Stoppable::Callback(&model), queue_(&queue) {}
  void check() override {
    if (queue_->shouldStop()) stopOwner();
  }

private:
  MinlpSolverQueue* queue_;
};

// What a factored-model-level step attaches to the queue's model for its
// duration: the stop source, the primal and dual callbacks and the trace.
struct ModelLinks {
  ModelLinks(FactoredModel& model, MinlpSolverQueue& queue)
      : stop(model, queue), primal(model, queue), dual(model, queue), log(model, queue) {}
  QueueStopSource stop;
  PrimalCallback primal;
  DualCallback dual;
  LoggingCallback log;
};

bool bothActive(const MinlpSolverQueue& queue, const Configuration* linear, const Configuration* quadratic) {
  return linear != nullptr && quadratic != nullptr && queue.isActive(linear) && queue.isActive(quadratic);
}

std::uint64_t relaxationRows(const Configuration& configuration) {
  const ConvexRelaxation* relaxation = configuration.convexRelaxation();
  return relaxation != nullptr ? relaxation->relaxationRowCount() : 0;
}

// Sum over the objective's quadratic variables of their squared widths.
double squaredQuadraticWidths(const FactoredModel& model) {
  const SparseQuadraticFunction& f = model.objective;
  std::vector<std::uint64_t> variables;
  for (std::uint64_t t = 0; t < f.nbQuadratic; ++t) {
    variables.push_back(f.quadFirst[t]);
    variables.push_back(f.quadSecond[t]);
  }
  std::sort(variables.begin(), variables.end());
  variables.erase(std::unique(variables.begin(), variables.end()), variables.end());
  double sum = 0.0;
  for (const std::uint64_t v : variables) {
    const double width = model.domain.upperBounds[v] - model.domain.lowerBounds[v];
    sum += width * width;
  }
  return sum;
}

// The objective's convexification shifts its curvature by about e / 4 * s.
bool convexificationIllConditioned(const FactoredModel& model) {
  const double e = model.objective.minEigenvalue;
  if (!(e < 0.0) && !std::isnan(e)) return false;
  return e / 4.0 * squaredQuadraticWidths(model) < kIllConditionedShift;
}

// Creates the MIP configuration; true when the objective is settled by it
// (built and enabled, or skipped in fast mode).
bool tryMipConfiguration(MinlpSolverQueue& queue, const ConfigurationSources& sources,
                         const std::optional<std::vector<double>>& start) {
  bool skip = false;
  std::unique_ptr<Configuration> mip = makeMipConfiguration(sources, skip);
  if (skip) {
    queue.notifyStop(6);
    return true;
  }
  if (!mip) return false;
  if (start) mip->setStartValues(*start);
  Configuration* enabled = mip.get();
  queue.setMipConfiguration(std::move(mip));
  queue.enableConfiguration(enabled);
  return true;
}

// A heuristic of the configurations over the queue's model: a solution
// handler over the shared postsolve stack publishes its point to the
// queue, starting from the variables' lower bounds (neither heuristic reads
// its start value).
void runConfigurationHeuristic(HeuristicKind kind, MinlpSolverQueue& queue, FactoredModel& model,
                               PostsolveStack& postsolve, std::uint64_t* spentTicks = nullptr) {
  ModelLinks links(model, queue);
  SolutionHandler handler(model, queue.objectiveContext(), queue.workingSolution(), postsolve,
                          queue.context().statistics);
  handler.repair = &queue.context().repairPoint;
  SolutionHandlerCallback listener(handler, queue);
  SolverSolution start;
  start.values.assign(model.domain.lowerBounds.begin(),
                      model.domain.lowerBounds.begin() + static_cast<std::ptrdiff_t>(model.nbVariables));
  const HeuristicSources sources{&model, nullptr, nullptr, &handler, &queue.random(), spentTicks};
  runScheduledHeuristic(kind, sources, start, "Configuration");
}

// The largest magnitude of the expression each variable of a model just
// extracted stands for, from the graph's node ranges (+inf where unknown).
std::vector<double> nodeReaches(const FactoredModel& model, const LightDff& dff) {
  std::vector<double> out(model.nbVariables, std::numeric_limits<double>::infinity());
  for (std::uint64_t v = 0; v < model.nbVariables && v < model.originNodes.size(); ++v) {
    const std::int64_t node = model.originNodes[v];
    if (node < 0 || node == FactoredModel::kAbsentIndex || static_cast<std::uint64_t>(node) >= dff.lower.size()) continue;
    const double lo = dff.lower[static_cast<std::size_t>(node)];
    const double hi = dff.upper[static_cast<std::size_t>(node)];
    if (lo <= hi) out[v] = std::max(std::fabs(lo), std::fabs(hi));
  }
  return out;
}

}  // namespace configuration_stages

// --- Creation -------------------------------------------------------------------

void ConfigurationStages::buildConfigurations(MinlpSolverQueue& queue) {
  using configuration_stages::tryMipConfiguration;
  MinlpContext& context = queue.context();
  DffObjectiveContext& objective = queue.objectiveContext();
  const std::function<bool()> stop = [&queue] { return queue.shouldStop(); };
  std::unique_ptr<FactoredModel> model =
      buildFactoredModel(objective, context, stop, standardExtractionRules(), queue.traceLevel(), &queue);
  if (!model) {
    // An extraction cut short by a stop is not a model failure.
    queue.notifyStop(queue.shouldStop() ? 1 : 3);
    return;
  }
  if ((objective.nbLiftedNodes != 0 || objective.nbRelaxedNodes != 0) && queue.traceLevel() >= 2) {
    queue.trace("Model has " + std::to_string(objective.nbLiftedNodes) + " lifted and " +
                std::to_string(objective.nbRelaxedNodes) + " relaxed nodes.\n");
  }
  if (queue.shouldStop()) return;

  model->setTraceLevel(queue.traceLevel());
  {
    // The presolve below and every configuration's search draw their
    // conclusions from these rows: where the engine's own tolerances cannot
    // decide them, no configuration cloned from the model claims anything.
    // (Their magnitudes show once the first presolve pass has propagated
    // the bounds: the model is judged again then.)
    LoggingCallback log(*model, queue);
    const std::vector<double> reaches =
        objective.dff != nullptr ? configuration_stages::nodeReaches(*model, *objective.dff) : std::vector<double>();
    gateClaims(*model, extractedTolerances(*model), "model as extracted", &reaches);
  }
  std::vector<std::uint64_t> map(model->originNodes.size());
  for (std::size_t j = 0; j < map.size(); ++j) map[j] = static_cast<std::uint64_t>(model->originNodes[j]);
  queue.setVariableMap(std::move(map));
  {
    LoggingCallback log(*model, queue);
    model->logReport();
  }
  std::optional<std::vector<double>> start;
  if (queue.startValues()) start = queue.toFactoredSolution(queue.variableMap(), *queue.startValues());
  if (queue.shouldStop()) return;

  PresolvePlan plan;
  PostsolveStack postsolve;
  const ConfigurationSources sources{queue.random(), queue.workingSolution(), objective, *model, plan,
                                     postsolve,      context,                stop};
  runZeroObjectiveDff(queue, *model, postsolve);
  if (tryMipConfiguration(queue, sources, start)) return;
  if (queue.shouldStop()) return;
  // The pass's objective bounds wait for the gate below: they are derived
  // at the magnitudes it judges (a bound read from an objective whose
  // rounding error passes 1e18 excluded the optimum).
  {
    struct HeldBounds {
      explicit HeldBounds(FactoredModel& m) : model(m) { model.boundsHeld = true; }
      ~HeldBounds() { model.boundsHeld = false; }
      FactoredModel& model;
    } held(*model);
    presolvePass(queue, *model, plan, postsolve, start, PresolvePlan::kMain);
  }
  if (!queue.shouldStop()) {
    // The bounds the pass propagated show the magnitudes the rows reach.
    LoggingCallback log(*model, queue);
    gateClaims(*model, extractedTolerances(*model), "model after its first presolve");
    // A stop before the gate leaves the pass's bounds unpublished.
    if (model->domain.consistent && model->claimsHold([&] { return model->minTrackedValue(); })) {
      queue.updateBound(model->domain.objectiveLowerBound);
    }
  }
  // The two runs of the zero propagation share one work budget.
  std::uint64_t zeroPropagationTicks = 0;
  if (!queue.shouldStop()) runZeroPropagation(queue, *model, postsolve, zeroPropagationTicks);
  if (!queue.shouldStop()) presolvePass(queue, *model, plan, postsolve, start, PresolvePlan::kProbing);
  if (!queue.shouldStop()) runZeroPropagation(queue, *model, postsolve, zeroPropagationTicks);
  if (queue.shouldStop()) return;
  if (tryMipConfiguration(queue, sources, start)) return;
  if (queue.shouldStop()) return;
  if (std::unique_ptr<MinlpConfiguration> linear = makeLinearConfiguration(sources)) {
    if (start) linear->setStartValues(*start);
    MinlpConfiguration* enabled = linear.get();
    queue.setLinearConfiguration(std::move(linear));
    queue.enableConfiguration(enabled);
  }
  if (queue.shouldStop()) return;
  if (std::unique_ptr<MinlpConfiguration> quadratic = makeQuadraticConfiguration(sources)) {
    if (start) quadratic->setStartValues(*start);
    MinlpConfiguration* enabled = quadratic.get();
    queue.setQuadraticConfiguration(std::move(quadratic));
    queue.enableConfiguration(enabled);
  }
}

void ConfigurationStages::presolvePass(MinlpSolverQueue& queue, FactoredModel& model, PresolvePlan& plan,
                                       PostsolveStack& postsolve, std::optional<std::vector<double>>& start,
                                       std::size_t sequence) {
  if (!model.domain.consistent) return;
  configuration_stages::ModelLinks links(model, queue);
  PostsolveStack records;
  RandomGenerator random(1);
  {
    Presolver presolver(model, plan, records, random, queue.context().statistics);
    if (sequence == PresolvePlan::kProbing) {
      presolver.selectProbingSequence();
    } else {
      presolver.selectMainSequence();
    }
    if (start) presolver.initialSolutions.push_back(start);
    presolver.run();
    if (start) start = std::move(presolver.initialSolutions.front());
  }
  postsolve.append(std::move(records));
}

void ConfigurationStages::runZeroObjectiveDff(MinlpSolverQueue& queue, FactoredModel& model,
                                              PostsolveStack& postsolve) {
  if (queue.context().parameters.minlpPrimalHeuristics == 0) return;
  const double best = queue.bestValue();
  if (!std::isinf(best) && !std::isnan(best)) return;
  configuration_stages::runConfigurationHeuristic(HeuristicKind::ZeroObjectiveDff, queue, model, postsolve);
}

void ConfigurationStages::runZeroPropagation(MinlpSolverQueue& queue, FactoredModel& model,
                                             PostsolveStack& postsolve, std::uint64_t& spentTicks) {
  if (!model.domain.consistent || queue.context().parameters.minlpPrimalHeuristics == 0) return;
  // It runs whether or not a point is known: its points, found by the
  // patterns alone, give the library's search a cutoff the local search's
  // may not. Skipped once a point was known, the claims oracle's
  // price-chains seeds 800001 to 801000 were proven within their second
  // 1420 times, against 1457 with it; and two of them (1601059, 1604103)
  // were claimed optimal far short of the point it finds, through
  // two-step MIR cuts the MIP search now leaves out there. Its two runs
  // share one budget (spentTicks): the second, on much the same domain,
  // gets what the first left: on one thread the bench's facilityvnm_11 is
  // proven in 1.45 s beside CBC's 0.08 s, where with two full runs it took
  // 2.9 s beside CBC's 0.11 s.
  configuration_stages::runConfigurationHeuristic(HeuristicKind::ZeroPropagation, queue, model, postsolve,
                                                  &spentTicks);
}

std::unique_ptr<Configuration> ConfigurationStages::convertToMipConfiguration(
    std::unique_ptr<MinlpConfiguration> linear) {
  return vorlan::convertToMipConfiguration(std::move(linear));
}

// --- Classification ---------------------------------------------------------------

void ConfigurationStages::classifyAfterInit(MinlpSolverQueue& queue) {
  const NlpParameters& parameters = queue.context().parameters;
  MinlpConfiguration* linear = queue.linearConfiguration();
  MinlpConfiguration* quadratic = queue.quadraticConfiguration();
  if (parameters.fastBoundsMode && linear != nullptr && queue.isActive(linear)) {
    const FactoredModel* model = linear->factoredModel();
    const LightDff* dff = queue.objectiveContext().dff;
    const bool singleObjective = dff != nullptr && dff->nbObjectives == 1;
    if (parameters.dualStrategy == 0 || (singleObjective && model != nullptr && model->isMipRepresentable())) {
      queue.disableConfiguration(linear, "no mip in fast mode", 3);
      queue.deleteInactiveConfigurations();
      return;
    }
  }
  if (queue.activeConfigurations().size() < 2) return;
  if (quadratic != nullptr && queue.isActive(quadratic) && parameters.minlp < 2 &&
      quadratic->factoredModel() != nullptr &&
      quadratic->factoredModel()->nbVariables > configuration_stages::kMaxQuadraticVariables) {
    queue.dropConfiguration(quadratic, "problem is too big (nvar) for NLP");
  }
  if (configuration_stages::bothActive(queue, linear, quadratic) && linear->factoredModel() != nullptr &&
      quadratic->factoredModel() != nullptr) {
    const FactoredModel& l = *linear->factoredModel();
    const FactoredModel& q = *quadratic->factoredModel();
    const bool integers = l.nbBinaries + l.nbGeneralIntegers != 0;
    if (!integers && l.isLinear()) {
      queue.dropConfiguration(quadratic, "problem is a LP");
    } else if (l.isLinear()) {
      queue.dropConfiguration(quadratic, "problem is a MIP");
    } else if (q.nbBinaries + q.nbGeneralIntegers == 0 && q.isConvexQuadratic()) {
      queue.dropConfiguration(linear, "problem is a convex QCQP");
    }
  }
  queue.deleteInactiveConfigurations();
}

void ConfigurationStages::classifyAfterBuild(MinlpSolverQueue& queue) {
  if (queue.activeConfigurations().size() < 2) return;
  MinlpConfiguration* linear = queue.linearConfiguration();
  MinlpConfiguration* quadratic = queue.quadraticConfiguration();
  if (!configuration_stages::bothActive(queue, linear, quadratic) || linear->factoredModel() == nullptr ||
      quadratic->factoredModel() == nullptr) {
    return;
  }
  const FactoredModel& l = *linear->factoredModel();
  const FactoredModel& q = *quadratic->factoredModel();
  const bool a = l.isLinear();
  const bool f = q.isConvexQuadratic() && !q.isLinear();
  const bool g = q.countRelations() == 0 && q.quadraticEqs.empty() && !q.isLinear();
  const double m = static_cast<double>(l.nbVariables);
  const double k = static_cast<double>(q.nbVariables);
  const double b = static_cast<double>(configuration_stages::relaxationRows(*linear));
  const double c = static_cast<double>(configuration_stages::relaxationRows(*quadratic));
  const bool f5 = 5.0 * k < m && 5.0 * c < b;
  const bool f2 = 2.0 * k < m && 2.0 * c < b;
  if (2.0 * m < k * k || m >= 1000.0) {
    if (a && !f && (!g || !f5)) {
      queue.dropConfiguration(quadratic, "problem is a MILP");
    } else if (!a && f && f2) {
      queue.dropConfiguration(linear, "problem is a convex MIQCQP");
    } else if (q.countQuadraticStructures() != 0 || 5.0 * k < m) {
      if (configuration_stages::convexificationIllConditioned(q)) {
        queue.dropConfiguration(quadratic, "objective convexification is ill-conditioned");
      }
    } else {
      queue.dropConfiguration(quadratic, "LP and NLP models have the same relaxation");
    }
  } else {
    queue.dropConfiguration(linear, "NLP is dense");
  }
  queue.deleteInactiveConfigurations();
}

// --- Root solves ------------------------------------------------------------------

void ConfigurationStages::solveRoots(MinlpSolverQueue& queue) {
  const MinlpContext& context = queue.context();
  const NlpParameters& parameters = context.parameters;
  if (parameters.fastBoundsMode &&
      configuration_stages::bothActive(queue, queue.linearConfiguration(), queue.quadraticConfiguration())) {
    queue.dropConfiguration(queue.quadraticConfiguration(), "no second config in fast mode");
    queue.deleteInactiveConfigurations();
  }
  // A configuration may leave the list while another solves: walk a
  // snapshot and skip those no longer active.
  for (Configuration* configuration : std::vector<Configuration*>(queue.activeConfigurations())) {
    if (!queue.isActive(configuration)) continue;
    {
      ConfigurationCallback link(*configuration, queue);
      configuration->solve();
    }
    if (queue.shouldStop() || queue.activeConfigurations().empty()) break;
  }
  queue.deleteInactiveConfigurations();
  if (queue.shouldStop() || queue.activeConfigurations().empty()) return;
  MinlpConfiguration* linear = queue.linearConfiguration();
  MinlpConfiguration* quadratic = queue.quadraticConfiguration();
  if (configuration_stages::bothActive(queue, linear, quadratic)) {
    const double lpIterations = static_cast<double>(parameters.totalSimplexIterations);
    const double linearSolves = static_cast<double>(context.statistics.dual.linsolve);
    if (5.0 * lpIterations < linearSolves &&
        relativeDifference(linear->rootRelaxationBound(), quadratic->rootRelaxationBound()) > parameters.gapLimit) {
      queue.dropConfiguration(quadratic, "linear seems better");
    }
  }
  queue.deleteInactiveConfigurations();
}

// --- Branch and bound ---------------------------------------------------------------

std::vector<MinlpConfiguration*> ConfigurationStages::activeMinlpConfigurations(MinlpSolverQueue& queue) {
  queue.deleteInactiveConfigurations();
  std::vector<MinlpConfiguration*> list;
  for (Configuration* configuration : queue.activeConfigurations()) {
    if (auto* minlp = dynamic_cast<MinlpConfiguration*>(configuration)) list.push_back(minlp);
  }
  return list;
}

void ConfigurationStages::createSearches(MinlpSolverQueue& queue, const std::vector<MinlpConfiguration*>& list) {
  const DffObjectiveContext& objective = queue.objectiveContext();
  const bool exact = objective.nbLiftedNodes == 0 && objective.nbRelaxedNodes == 0;
  for (MinlpConfiguration* configuration : list) {
    std::unique_ptr<BranchAndBound> search = searchFactory_ ? searchFactory_(*configuration, exact) : nullptr;
    const bool available = search != nullptr;
    configuration->setBranchAndBound(std::move(search));
    configuration->setSolverVerbosity(std::max(0, configuration->solverVerbosity() - 1));
    if (available) continue;
    // Without a search the gap the root left stays open: the configuration
    // retires, and the last one to go ends the objective with its bound.
    if (queue.traceLevel() >= 2) {
      queue.trace("No branch and bound search for the " + configuration->name() + " config\n");
    }
    ConfigurationCallback link(*configuration, queue);
    configuration->retire("branch and bound not available");
  }
}

void ConfigurationStages::runBranchAndBound(MinlpSolverQueue& queue) {
  if (!queue.context().parameters.branchingEnabled) {
    queue.notifyStop(1);
    return;
  }
  if (queue.traceLevel() >= 2) queue.trace("Running the branch and bound\n");
  createSearches(queue, activeMinlpConfigurations(queue));
  std::vector<MinlpConfiguration*> list = activeMinlpConfigurations(queue);
  if (list.size() == 1) {
    searchOne(queue, *list.front());
  } else if (list.empty()) {
    queue.notifyStop(4);
  } else {
    searchTwo(queue, std::move(list));
  }
}

void ConfigurationStages::searchOne(MinlpSolverQueue& queue, MinlpConfiguration& configuration) {
  MinlpConfiguration* current = &configuration;
  for (;;) {
    {
      ConfigurationCallback link(*current, queue);
      current->runBranchAndBound(1);
    }
    // The refresh deletes a configuration that retired.
    const std::vector<MinlpConfiguration*> list = activeMinlpConfigurations(queue);
    if (queue.shouldStop() || queue.activeConfigurations().empty()) {
      queue.notifyStop(1);
      return;
    }
    if (list.empty()) {
      // Only configurations without a search of their own remain.
      queue.notifyStop(4);
      return;
    }
    current = list.front();
  }
}

void ConfigurationStages::searchTwo(MinlpSolverQueue& queue, std::vector<MinlpConfiguration*> list) {
  const MinlpContext& context = queue.context();
  const NlpParameters& parameters = context.parameters;
  std::uint64_t nonzeros = 0;
  for (const MinlpConfiguration* configuration : list) {
    if (configuration->factoredModel() != nullptr) nonzeros = std::max(nonzeros, configuration->factoredModel()->size);
  }
  const std::uint64_t comparisonRound = nonzeros < 1000 ? 50 : 5;
  std::uint64_t round = 0;
  for (;;) {
    std::vector<double> costs;
    double largest = 1.0;
    for (const MinlpConfiguration* configuration : list) {
      costs.push_back(std::max(1.0, configuration->costEstimate()));
      largest = std::max(largest, costs.back());
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      MinlpConfiguration& configuration = *list[i];
      if (!queue.isActive(&configuration)) continue;
      const double share = std::round(largest / costs[i]);
      const std::uint64_t budget =
          std::min(configuration.nodeQuota(), share >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                                               : static_cast<std::uint64_t>(share));
      {
        ConfigurationCallback link(configuration, queue);
        configuration.runBranchAndBound(budget);
      }
      if (queue.shouldStop() || queue.activeConfigurations().empty()) {
        queue.notifyStop(1);
        return;
      }
    }
    list = activeMinlpConfigurations(queue);
    if (!list.empty()) {
      if (queue.shouldStop() || queue.activeConfigurations().empty()) {
        queue.notifyStop(1);
        return;
      }
      ++round;
      MinlpConfiguration* linear = queue.linearConfiguration();
      MinlpConfiguration* quadratic = queue.quadraticConfiguration();
      if (round == comparisonRound && list.size() == 2 && configuration_stages::bothActive(queue, linear, quadratic)) {
        const double a = linear->bestBound();
        const double b = quadratic->bestBound();
        const double lpIterations = static_cast<double>(parameters.totalSimplexIterations);
        const double linearSolves = static_cast<double>(context.statistics.dual.linsolve);
        if (a != b) {
          if (relativeDifference(a, b) > configuration_stages::kClearlyBetter) {
            queue.dropConfiguration(quadratic, "linear is better");
          } else if (relativeDifference(b, a) > configuration_stages::kClearlyBetter) {
            queue.dropConfiguration(linear, "quadratic is better");
          } else if (2.0 * lpIterations < linearSolves && relativeDifference(a, b) > parameters.gapLimit) {
            queue.dropConfiguration(quadratic, "linear is better");
          }
        }
        list = activeMinlpConfigurations(queue);
      }
    }
    if (list.empty()) {
      queue.notifyStop(4);
      return;
    }
  }
}

}  // namespace vorlan
