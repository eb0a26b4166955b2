/*
 * Routes a move's request for a promising decision to one module, picked by the state of the
 * search. The four public requests wrap their call in a lambda and hand it to dispatch, which
 * selects the feasibility or the optimisation list, draws a module with pick and runs the lambda
 * on it. The lists hold plain pointers into the owning vectors and are rebuilt at each
 * registration. The solution modules share one context and therefore its visitors.
 */
#include "localsearch/moves/targeting/TargetingManager.h"

#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/targeting/TargetingSolutionModule.h"

namespace vorlan {

namespace {

template <class Module>
void rebuildWeighted(const std::vector<std::unique_ptr<Module>>& modules, std::vector<Module*>& weighted) {
  // Rebuilt from scratch, with a module's weight as its number of entries: weights 1 and 3 give
  // four entries, three of them the second module. Weight 0 keeps a module owned but out of every
  // draw.
  weighted.clear();
  for (const std::unique_ptr<Module>& module : modules) {
    for (std::uint32_t copy = 0; copy < module->weight(); ++copy) weighted.push_back(module.get());
  }
}

}  // namespace

TargetingManager::TargetingManager(Dag& dag, RandomGenerator& random, const TargetingIndex* index)
    : dag_(&dag), random_(&random), context_(dag, random, index) {}

void TargetingManager::addSolutionModules(std::function<std::uint32_t()> lastObjective) {
  // This call must copy lastObjective, as the next one moves it away.
  addFeasibilityModule(std::make_unique<TargetingSolutionModule>(*dag_, *random_, context_, lastObjective));
  addOptimModule(std::make_unique<TargetingSolutionModule>(*dag_, *random_, context_, std::move(lastObjective)));
}

void TargetingManager::addFeasibilityModule(std::unique_ptr<TargetingFeasibilityModule> module) {
  feasibilityModules_.push_back(std::move(module));
  rebuildWeighted(feasibilityModules_, weightedFeasibility_);
}

void TargetingManager::addOptimModule(std::unique_ptr<TargetingOptimModule> module) {
  optimModules_.push_back(std::move(module));
  rebuildWeighted(optimModules_, weightedOptim_);
}

template <class Module>
Module* TargetingManager::pick(const std::vector<Module*>& list) {
  // Keeps below() from being called with 0.
  if (list.empty()) return nullptr;
  // below() makes no step for a single entry.
  return list[random_->below(static_cast<std::uint32_t>(list.size()))];
}

template <class Request>
bool TargetingManager::dispatch(Request request) {
  // Violations take precedence: without a feasibility module the request fails here and does not
  // fall back on the optimisation list.
  if (dag_->commitEngine().nbViolatedConstraints() > 0) {
    TargetingFeasibilityModule* module = pick(weightedFeasibility_);
    return module != nullptr && request(*module);
  }
  if (dag_->optimizedPriority() == 0) return false;
  TargetingOptimModule* module = pick(weightedOptim_);
  return module != nullptr && request(*module);
}

bool TargetingManager::targetValue(NodeIndex& decision, double* value) {
  // The generic parameter lets one lambda serve both module interfaces, which share no base class.
  return dispatch([&](auto& module) { return module.targetValue(decision, value); });
}

bool TargetingManager::targetDecision(NodeIndex& decision) {
  return dispatch([&](auto& module) { return module.targetDecision(decision); });
}

bool TargetingManager::targetCollectionValue(NodeIndex& decision, std::int64_t& value) {
  return dispatch([&](auto& module) { return module.targetCollectionValue(decision, value); });
}

bool TargetingManager::targetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) {
  return dispatch([&](auto& module) { return module.targetIntervalValue(decision, value, part); });
}

}  // namespace vorlan
