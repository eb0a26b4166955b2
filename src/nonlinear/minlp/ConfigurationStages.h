// The stages that decide how one objective is attacked: the extraction of
// the factored model with its factored-model presolve and the two cheap
// primal heuristics, the creation of the MIP, linear and quadratic
// configurations the parameters admit, and the rounds of rules that prune
// them (after their presolve, after their relaxations are built, after the
// root solves and during the branch and bound, where the surviving MINLP
// configurations share node budgets until one is clearly better).
//
// Every rule that drops a configuration traces (level 2 or more)
// "Disabling <name> config : <reason>" through the queue.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "nonlinear/minlp/MinlpSolverQueue.h"

namespace vorlan {

class FactoredModel;
class PostsolveStack;
class PresolvePlan;
class PresolveSequence;

class ConfigurationStages final : public MinlpQueueStages {
public:
  ConfigurationStages() = default;
  ~ConfigurationStages() override = default;

  void buildConfigurations(MinlpSolverQueue& queue) override;
  void classifyAfterInit(MinlpSolverQueue& queue) override;
  void classifyAfterBuild(MinlpSolverQueue& queue) override;
  void solveRoots(MinlpSolverQueue& queue) override;
  void runBranchAndBound(MinlpSolverQueue& queue) override;
  std::unique_ptr<Configuration> convertToMipConfiguration(std::unique_ptr<MinlpConfiguration> linear) override;

  // One factored-model presolve pass with `sequence` (a plan slot, built
  // when missing), skipped when the model is already known infeasible; the
  // new postsolve records go to the end of `postsolve`, and `start` is
  // carried through it.
  static void presolvePass(MinlpSolverQueue& queue, FactoredModel& model, PresolvePlan& plan,
                           PostsolveStack& postsolve, std::optional<std::vector<double>>& start,
                           std::size_t sequence);
  // The zero-objective heuristic on the DFF, when primal heuristics are on
  // and no primal value is known yet.
  static void runZeroObjectiveDff(MinlpSolverQueue& queue, FactoredModel& model, PostsolveStack& postsolve);
  // The zero-propagation heuristic, when primal heuristics are on and the
  // model is not known infeasible.
  static void runZeroPropagation(MinlpSolverQueue& queue, FactoredModel& model, PostsolveStack& postsolve);
  // Deletes the inactive configurations, then returns the active ones that
  // search with their own branch and bound, in list order.
  static std::vector<MinlpConfiguration*> activeMinlpConfigurations(MinlpSolverQueue& queue);
};

}  // namespace vorlan
