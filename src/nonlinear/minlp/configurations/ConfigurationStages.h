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

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "nonlinear/minlp/search/MinlpSolverQueue.h"

namespace vorlan {

class BranchAndBound;
class FactoredModel;
class PostsolveStack;
class PresolvePlan;
class PresolveSequence;

class ConfigurationStages final : public MinlpQueueStages {
public:
  // Creates the branch-and-bound search of a MINLP configuration (over its
  // convex relaxation and root node); `exact` when the factored model is an
  // exact reformulation of the objective (no lifted and no relaxed node).
  // None when no search can be made for it.
  using SearchFactory = std::function<std::unique_ptr<BranchAndBound>(MinlpConfiguration&, bool exact)>;

  ConfigurationStages() = default;
  ~ConfigurationStages() override = default;

  // Without a factory (the default) no search is made: a configuration
  // that reaches the branch and bound retires without closing the gap.
  void setSearchFactory(SearchFactory factory) { searchFactory_ = std::move(factory); }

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
  // model is not known infeasible; `spentTicks` holds the work of the
  // solve's earlier runs, which its budget counts.
  static void runZeroPropagation(MinlpSolverQueue& queue, FactoredModel& model, PostsolveStack& postsolve,
                                 std::uint64_t& spentTicks);
  // Deletes the inactive configurations, then returns the active ones that
  // search with their own branch and bound, in list order.
  static std::vector<MinlpConfiguration*> activeMinlpConfigurations(MinlpSolverQueue& queue);

private:
  void createSearches(MinlpSolverQueue& queue, const std::vector<MinlpConfiguration*>& list);
  void searchOne(MinlpSolverQueue& queue, MinlpConfiguration& configuration);
  void searchTwo(MinlpSolverQueue& queue, std::vector<MinlpConfiguration*> list);

  SearchFactory searchFactory_;
};

}  // namespace vorlan
