// The configuration stages of an objective solve.
#include "nonlinear/minlp/ConfigurationStages.h"

namespace vorlan {

void ConfigurationStages::buildConfigurations(MinlpSolverQueue& queue) { (void)queue; }

void ConfigurationStages::classifyAfterInit(MinlpSolverQueue& queue) { (void)queue; }

void ConfigurationStages::classifyAfterBuild(MinlpSolverQueue& queue) { (void)queue; }

void ConfigurationStages::solveRoots(MinlpSolverQueue& queue) { (void)queue; }

void ConfigurationStages::runBranchAndBound(MinlpSolverQueue& queue) { (void)queue; }

std::unique_ptr<Configuration> ConfigurationStages::convertToMipConfiguration(
    std::unique_ptr<MinlpConfiguration> linear) {
  (void)linear;
  return nullptr;
}

void ConfigurationStages::presolvePass(MinlpSolverQueue& queue, FactoredModel& model, PresolvePlan& plan,
                                       PostsolveStack& postsolve, std::optional<std::vector<double>>& start,
                                       std::size_t sequence) {
  (void)queue;
  (void)model;
  (void)plan;
  (void)postsolve;
  (void)start;
  (void)sequence;
}

void ConfigurationStages::runZeroObjectiveDff(MinlpSolverQueue& queue, FactoredModel& model,
                                              PostsolveStack& postsolve) {
  (void)queue;
  (void)model;
  (void)postsolve;
}

void ConfigurationStages::runZeroPropagation(MinlpSolverQueue& queue, FactoredModel& model,
                                             PostsolveStack& postsolve) {
  (void)queue;
  (void)model;
  (void)postsolve;
}

// The returned pointers do not own their configurations, which belong to the queue. They stay
// valid only until the queue deletes the configuration, so ask for a new list after a step that
// may have done so.
std::vector<MinlpConfiguration*> ConfigurationStages::activeMinlpConfigurations(MinlpSolverQueue& queue) {
  // Must come before the list is collected: a pointer gathered first could refer to a
  // configuration that this call then destroys.
  queue.deleteInactiveConfigurations();
  std::vector<MinlpConfiguration*> list;
  for (Configuration* configuration : queue.activeConfigurations()) {
    // The cast gives null for a configuration not derived from MinlpConfiguration, which is then
    // left out. With a MIP, a linear and a quadratic configuration active, the list holds the last
    // two; with none of that kind it is empty.
    if (auto* minlp = dynamic_cast<MinlpConfiguration*>(configuration)) list.push_back(minlp);
  }
  return list;
}

}  // namespace vorlan
