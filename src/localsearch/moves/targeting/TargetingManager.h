// Informed choices for the moves: instead of drawing a decision (and a value
// for it) blindly, a move may ask the targeting manager for one that would
// repair a violated constraint while the committed solution is infeasible,
// or improve the optimized objective once it is feasible.
//
// The manager only chooses who answers. Requests go to a feasibility module
// while constraints are violated, to an optimization module when nothing is
// violated and the optimized priority level is not the feasibility level 0,
// and to nobody otherwise. Each module sits in its list once per unit of
// its weight; a request draws its module from the list, without touching
// the generator when the list holds one entry.
//
// Every request answers true with its outputs filled, or false when nothing
// suitable was found; on false the outputs mean nothing (they may hold an
// earlier answer). Requests never throw and never change the solution; they
// only advance the shared generator. Requests must not be nested.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/targeting/TargetingContext.h"

namespace vorlan {

class Dag;
class RandomGenerator;
class TargetingIndex;

// A source of targets that repair violated constraints. `weight` is read
// once, when the module is registered.
class TargetingFeasibilityModule {
public:
  virtual ~TargetingFeasibilityModule() = default;
  // A decision and a value for it; `value` may be null when only the
  // decision is wanted.
  virtual bool targetValue(NodeIndex& decision, double* value) = 0;
  virtual bool targetDecision(NodeIndex& decision) = 0;
  // A list or set decision and an element value for it.
  virtual bool targetCollectionValue(NodeIndex& decision, std::int64_t& value) = 0;
  virtual bool targetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) = 0;
  virtual std::uint32_t weight() const = 0;
};

// A source of targets that improve the optimized objective; the same
// contract as TargetingFeasibilityModule.
class TargetingOptimModule {
public:
  virtual ~TargetingOptimModule() = default;
  virtual bool targetValue(NodeIndex& decision, double* value) = 0;
  virtual bool targetDecision(NodeIndex& decision) = 0;
  virtual bool targetCollectionValue(NodeIndex& decision, std::int64_t& value) = 0;
  virtual bool targetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part) = 0;
  virtual std::uint32_t weight() const = 0;
};

class TargetingManager {
public:
  // `dag`, `random` (the search's shared generator) and `index` (the
  // shortcut nodes, may be null) must outlive the manager. It starts
  // without modules.
  TargetingManager(Dag& dag, RandomGenerator& random, const TargetingIndex* index = nullptr);
  TargetingManager(const TargetingManager&) = delete;
  TargetingManager& operator=(const TargetingManager&) = delete;

  // Registers the search's own modules: one TargetingSolutionModule as
  // feasibility module, another as optimisation module, both of weight 1.
  // `lastObjective` gives the index of the last objective the search
  // optimises (the optimisation module examines objectives 0 to it).
  void addSolutionModules(std::function<std::uint32_t()> lastObjective);

  // Takes a module over and rebuilds the weighted list of its kind.
  void addFeasibilityModule(std::unique_ptr<TargetingFeasibilityModule> module);
  void addOptimModule(std::unique_ptr<TargetingOptimModule> module);

  bool targetValue(NodeIndex& decision, double* value);
  bool targetDecision(NodeIndex& decision);
  bool targetCollectionValue(NodeIndex& decision, std::int64_t& value);
  bool targetIntervalValue(NodeIndex& decision, double& value, IntervalPart& part);

  // The walks the modules run, for the moves that walk themselves.
  TargetingContext& context() noexcept { return context_; }

  // Each module repeated weight() times, in registration order.
  const std::vector<TargetingFeasibilityModule*>& weightedFeasibility() const noexcept { return weightedFeasibility_; }
  const std::vector<TargetingOptimModule*>& weightedOptim() const noexcept { return weightedOptim_; }

private:
  // The module that answers now, or null when none does. Draws only to
  // choose among two or more entries.
  template <class Module>
  Module* pick(const std::vector<Module*>& list);
  // Calls `request` on the module chosen by the violation state and the
  // optimized priority level; false when no list answers.
  template <class Request>
  bool dispatch(Request request);

  Dag* dag_;
  RandomGenerator* random_;
  std::vector<std::unique_ptr<TargetingFeasibilityModule>> feasibilityModules_;
  std::vector<std::unique_ptr<TargetingOptimModule>> optimModules_;
  std::vector<TargetingFeasibilityModule*> weightedFeasibility_;
  std::vector<TargetingOptimModule*> weightedOptim_;
  TargetingContext context_;
};

}  // namespace vorlan
