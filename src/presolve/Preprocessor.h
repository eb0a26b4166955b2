// The preprocessor: the driver of presolve for one closed model.
//
// It owns the presolve graph of the model, the top-level group of actions
// that rewrite that graph (presolve/actions/PAction.h) and the bookkeeping
// that maps presolve results back to the model: which decisions were fixed
// or eliminated, with which value, and which decisions were merged into
// which. After a run it answers whether the graph proved the model
// inconsistent, exports the objective bounds the graph implies and, for
// every model expression, the node that now stands for it.
//
// The bookkeeping is filled by a DecisionListener attached to the graph for
// exactly the duration of run(): removals and replacements made outside a
// run are not recorded. The vectors only grow; copyTo overwrites the
// target's.
//
// Actions hold a reference to the graph, so a preprocessor never moves.
// One thread at a time uses it.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tsl/hopscotch_map.h>
#include <tsl/hopscotch_growth_policy.h>

#include "presolve/actions/PAction.h"
#include "presolve/graph/NodeListener.h"
#include "presolve/graph/PDag.h"
#include "solver/ModelPreprocessor.h"

namespace vorlan {

class BDualBounds;
class BModel;

// A boolean, integer or float decision removed from the graph and the value
// it keeps: an int64 for boolean and integer decisions, the bits of a
// double for float decisions.
struct FixedScalarValue {
  std::uint32_t ordinal = 0;  // position in the model's decision list
  std::uint64_t bits = 0;

  static FixedScalarValue ofInt(std::uint32_t ordinal, std::int64_t v) noexcept {
    return {ordinal, std::bit_cast<std::uint64_t>(v)};
  }
  static FixedScalarValue ofDouble(std::uint32_t ordinal, double x) noexcept {
    return {ordinal, std::bit_cast<std::uint64_t>(x)};
  }
  std::int64_t intValue() const noexcept { return std::bit_cast<std::int64_t>(bits); }
  double doubleValue() const noexcept { return std::bit_cast<double>(bits); }
  bool operator==(const FixedScalarValue&) const = default;
};

// An interval decision removed from the graph: its start and end, or
// [0, -1] when it may be absent.
struct FixedIntervalValue {
  std::uint32_t ordinal = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool operator==(const FixedIntervalValue&) const = default;
};

// Two decisions whose nodes were merged: the node of `replaced` was
// replaced by the node of `replacement` (model expression indices).
struct DecisionEquality {
  std::uint32_t replaced = 0;
  std::uint32_t replacement = 0;
  bool operator==(const DecisionEquality&) const = default;
};

class Preprocessor final : public ModelPreprocessor {
public:
  using DecisionOrdinals = tsl::hopscotch_map<std::uint32_t, std::uint32_t, std::hash<std::uint32_t>,
                                              std::equal_to<std::uint32_t>,
                                              std::allocator<std::pair<std::uint32_t, std::uint32_t>>, 62, false,
                                              tsl::hh::prime_growth_policy>;

  // Turns removals and replacements of model decisions into the
  // bookkeeping. Attached to the graph for the duration of one run.
  class DecisionListener final : public NodeListener {
  public:
    explicit DecisionListener(Preprocessor& owner) : owner_(owner) {}
    DecisionListener(const DecisionListener&) = delete;
    DecisionListener& operator=(const DecisionListener&) = delete;
    // Leaves the graph's listener list.
    ~DecisionListener() override;

    void added(PNode) override {}
    // Records the value a removed decision keeps (a number: the value of
    // its bounds nearest to 0). Throws PreprocessorError
    // "Cannot remove a decision taggedInner node" for a tagged node.
    void removed(PNode node) override;
    // Tags a decision's node that became an expression of other nodes.
    void typeChanged(PNode node, NodeKind formerType, SubValueType formerSubValueType) override;
    // Records a decision merged into a decision, or hands the decision's
    // model index to the expression that replaced it (tagged unless a
    // constant).
    void replaced(PNode oldNode, PNode newNode) override;
    void renumbered(const std::vector<std::uint32_t>&) override {}

  private:
    Preprocessor& owner_;
  };

  // Binds the closed model (not owned; it outlives the preprocessor) and
  // maps each decision's expression index to its position in the model's
  // decision list (a later position wins). The graph is empty.
  explicit Preprocessor(BModel& model);
  Preprocessor(const Preprocessor&) = delete;
  Preprocessor& operator=(const Preprocessor&) = delete;
  ~Preprocessor() override;

  // True while the graph has no node.
  bool graphEmpty() const override { return pdag_.nodeCount() == 0; }
  // Converts the model into the graph: all of it, or the listed positions
  // (adding a constant objective 0 when the selection yields none).
  // Throws PreprocessorError "Node type <code> not supported" for an
  // operator the graph cannot express.
  void convert(const ConversionRequest& request) override;
  // Converts the whole model first when the graph is empty, then gives
  // `target` (built on the same model) a copy of this graph and, unless the
  // target is this preprocessor, of the bookkeeping. The target's actions
  // and flag stay. Precondition: `other` is a Preprocessor.
  void copyTo(ModelPreprocessor& other) override;
  // Marks every constraint node, then every objective node, failable,
  // notifying the DomainListeners of each change.
  void markConstraintsAndObjectivesFailable() override;
  // Builds the plan's actions in plan order: the bound calculators in their
  // group, the other actions this build has as entries of the top-level
  // group; every other action (and a calculator this build lacks) becomes
  // a placeholder entry, traced on channel "pp" at level 2 as not available
  // at its place in the run.
  void appendActions(const PreprocessingPlan& plan) override;
  bool incomplete() const override { return incompleteFailabilityInference_; }
  // The first failable objective root or, when there is none, the first
  // failable constraint root, with the node a breadth-first search down its
  // failable operands stops at: a kind whose failability comes from its
  // own evaluation (if, the functions over ranges and arrays), a node
  // without failable operand, or the root itself when the search runs dry.
  std::optional<NanRisk> findNanRisk() const override;
  // Constraint and objective entries whose node is failable.
  std::int64_t failableCount() const override;

  // Runs every action once, in order, with the decision listener attached,
  // between the "--- Before preprocessing ---" and "--- After
  // preprocessing ---" summaries (trace channel "pp", level 1 and above).
  // Adds the group's step count to progress.total; each simple action
  // completes one step. Exceptions of actions pass through unchanged.
  void run(ActionProgress& progress) override;

  // True when some node is inconsistent (PNode::isInconsistent).
  bool isInconsistent() const;
  // The inconsistent node indices, ascending.
  void collectInconsistentNodes(std::vector<std::uint32_t>& out) const;
  // One entry per model expression: the node standing for it, kNoNode for
  // none. A decision merged into another reports the other's node (in both
  // directions); a tagged node always reports itself.
  void exportNodeMap(std::vector<std::uint32_t>& out) const;
  // Sets the infeasibility count to the number of inconsistent nodes and
  // every objective to infinity, then, when the graph kept exactly one node
  // per objective of the model, each consistent objective node's bound (its
  // upper bound when maximised, lower when minimised).
  void exportBounds(BDualBounds& bounds) const override;
  // Every scalar decision's integers: its declared bounds narrowed by those
  // of its node (or its replacement's), or the value its removal recorded;
  // a float decision's one value: its declared one, its node's single
  // bound, or its recorded value.
  bool residualDomains(std::vector<ResidualDomain>& domains, bool& wide, std::uint64_t pointLimit) const override;
  // The values of `in` plus those that merged decisions take from their
  // replacements (converted between integer and float), one entry per
  // decision with a value, by ordinal. A merged decision whose replacement
  // has no value in `in` has none either, whatever `in` holds for it.
  void expandScalarValues(const std::vector<FixedScalarValue>& in, std::vector<FixedScalarValue>& out) const;
  void expandWideValues(const std::vector<FixedIntervalValue>& in, std::vector<FixedIntervalValue>& out) const;

  // Creates a named group of State (built from this preprocessor at each of
  // its runs), appends it to the top-level group and returns it.
  template <class State>
  PActionGroup<State, void>& addGroup(std::string name) {
    auto group = std::make_unique<PActionGroup<State, void>>(*this, std::move(name));
    PActionGroup<State, void>& result = *group;
    actions_.append(std::move(group));
    return result;
  }

  // Writes the graph summary after an action, by the trace verbosity.
  void logDagSummary() const;
  // Writes the summary a run writes before and after its actions, for an
  // engine whose run ended with an action's error.
  void logRunSummary() const;

  BModel& model() const noexcept { return model_; }
  PDag& pdag() noexcept { return pdag_; }
  const PDag& pdag() const noexcept { return pdag_; }
  PActionGroup<void, void>& actions() noexcept { return actions_; }
  const std::vector<FixedScalarValue>& fixedScalarValues() const noexcept { return fixedScalarValues_; }
  const std::vector<FixedIntervalValue>& fixedIntervalValues() const noexcept { return fixedIntervalValues_; }
  const std::vector<std::uint32_t>& removedCollectionDecisions() const noexcept { return removedCollectionDecisions_; }
  const std::vector<DecisionEquality>& decisionEqualities() const noexcept { return decisionEqualities_; }
  const DecisionOrdinals& decisionOrdinals() const noexcept { return decisionOrdinals_; }
  bool incompleteFailabilityInference() const noexcept { return incompleteFailabilityInference_; }
  void setIncompleteFailabilityInference(bool incomplete) noexcept { incompleteFailabilityInference_ = incomplete; }
  // The flag a stop request sets (not owned; null: never stopped). Long
  // actions read it between steps and end early, leaving the graph sound.
  void setStopFlag(const std::atomic<bool>* flag) noexcept override { stopFlag_ = flag; }
  bool stopRequested() const noexcept { return stopFlag_ != nullptr && stopFlag_->load(std::memory_order_relaxed); }

private:
  // The summary around a run (trace channel "pp").
  void logSummary() const;
  bool isDecision(std::uint32_t expression) const;
  std::uint32_t ordinalOf(std::uint32_t expression) const;

  BModel& model_;
  std::vector<FixedScalarValue> fixedScalarValues_;
  std::vector<FixedIntervalValue> fixedIntervalValues_;
  std::vector<std::uint32_t> removedCollectionDecisions_;
  std::vector<DecisionEquality> decisionEqualities_;
  DecisionOrdinals decisionOrdinals_;
  PActionGroup<void, void> actions_;
  PDag pdag_;
  bool incompleteFailabilityInference_ = false;
  const std::atomic<bool>* stopFlag_ = nullptr;
};

// Installs the preprocessor factory in the solver's engine registry.
void registerPreprocessor();

}  // namespace vorlan
