// The environment of the mixed-integer nonlinear engine.
//
// Its preprocessing runs the linearizability pre-check on the common
// presolve graph (canLinearize), works on a private copy of the common
// preprocessor so that the other engines keep the common result, exports
// the objective bounds and what maps model decisions to DFF variables and,
// when the private graph is consistent, admits the model (admitMinlpModel,
// which logs its refusals on the "minlp" channel) and builds the light DFF.
// The private preprocessor runs the engine's linearization actions
// (nonlinear/MinlpLinearization.h); when they leave a list, set or interval
// decision unlinearized the model is refused with " aborted due to
// linearization fail" on the "minlp" channel, the objective bounds found
// being kept. An action that throws PActionError while the private
// preprocessor converts, runs or exports its bounds ends the engine's part
// of the solve: the error is written on "minlp" and "pp", and the solve
// goes on without the engine. Any other error reaches the solver.
// A built DFF has its convexity statuses written on the "minlp" channel,
// its report when "minlpPrintDag" is set, and is dumped to the file
// "dumpMinlpFile" names. A refused or inconsistent model leaves no DFF.
//
// The environment owns the DFF and what its task reads besides: the node
// map, the values presolve fixed, the removed collections, the links of
// the linearization and its routing counts. dffApplicable answers whether
// the engine would search the DFF, and the engine takes part in a solve
// exactly then (isApplicable): createTasks appends one MinlpSearchTask. It
// reserves no task of the budget; being counted as applicable, it is given
// a slot of the shared budget, which its task fills (environments create
// their tasks in engine order, this one before the local search).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/DffEnvironment.h"
#include "nonlinear/MinlpLinearization.h"

namespace vorlan {

class BCorvane;
class PDag;
class Preprocessor;

class MinlpEnvironment final : public DffEnvironment {
public:
  // Appends the action list of a private preprocessing.
  using ActionListBuilder = std::function<void(Preprocessor& preprocessor, LinearizationExprLinks& links)>;

  explicit MinlpEnvironment(BCorvane& solver);
  ~MinlpEnvironment() override;

  void preprocess(ModelPreprocessor& preprocessor, ActionProgress& progress) override;
  // One MinlpSearchTask when isApplicable; the budget is not read.
  void createTasks(std::vector<std::unique_ptr<SolverTask>>& tasks, ActionProgress& progress, std::uint32_t maxTasks,
                   std::uint32_t freeSlots) override;
  void report() override {}
  std::uint32_t reservedTasks() const override { return 0; }
  bool isApplicable() const override { return dffApplicable(); }
  std::string refusal() const override;
  // The preprocessing above with the action list `build` appends instead
  // of the engine's own (buildLinearizationActions).
  void preprocessWith(ModelPreprocessor& preprocessor, ActionProgress& progress, const ActionListBuilder& build);

  // The linearizability pre-check with the solver's parameters
  // (canLinearizeForMinlp).
  bool canLinearize(const PDag& dag) const;
  // Whether the engine would search the DFF: minlpDffApplicable.
  bool dffApplicable() const;

  // Appends the engine's action list (appendMinlpLinearizationActions) to
  // `preprocessor` and records whether its graph holds a set, list or
  // interval decision.
  void buildLinearizationActions(Preprocessor& preprocessor, LinearizationExprLinks& links);
  // Set by buildLinearizationActions.
  bool hasCollectionOrIntervalDecisions() const noexcept { return collectionOrIntervalDecisions_; }

  // What the linearization of the last preprocessing linked (empty tables
  // unless the model was linearized).
  const LinearizationNodeTable& elementNodes() const noexcept { return elementNodes_; }
  const LinearizationNodeTable& stateLinks() const noexcept { return stateLinks_; }
  const LinearizationLinkTable& schedulingLinks() const noexcept { return schedulingLinks_; }
  const LinearizationLinkTable& routingLinks() const noexcept { return routingLinks_; }
  const LinearizationLinkTable& vehicleAssignmentLinks() const noexcept { return vehicleAssignmentLinks_; }
  const LinearizationLinkTable& permutationLinks() const noexcept { return permutationLinks_; }
  const LinearizationLinkTable& collectionDecisionLinks() const noexcept { return collectionDecisionLinks_; }
  const LinearizationLinkTable& schedulingRecords() const noexcept { return schedulingRecords_; }
  const LinearizationTripleTable& triples() const noexcept { return triples_; }
  // The routing and permutation problems the linearization turned into
  // boolean and integer decisions.
  std::uint64_t nbHeterogeneousPb() const noexcept { return routingCounts_.heterogeneousFleet; }
  std::uint64_t nbHomogeneousPb() const noexcept { return routingCounts_.homogeneousFleet; }
  std::uint64_t nbPermutationPb() const noexcept { return routingCounts_.permutation; }

private:
  // Takes over the link tables and counts of `links`.
  void captureLinks(const LinearizationExprLinks& links);

  LinearizationNodeTable elementNodes_;
  LinearizationNodeTable stateLinks_;
  LinearizationLinkTable schedulingLinks_;
  LinearizationLinkTable routingLinks_;
  LinearizationLinkTable vehicleAssignmentLinks_;
  LinearizationLinkTable permutationLinks_;
  LinearizationLinkTable collectionDecisionLinks_;
  LinearizationLinkTable schedulingRecords_;
  LinearizationTripleTable triples_;
  LinearizedRoutingCounts routingCounts_;
  bool collectionOrIntervalDecisions_ = false;
};

// Installs the factory of this environment in the solver's engine registry.
void registerMinlpEnvironment();

}  // namespace vorlan
