// The run-time engine of the rules of one search thread.
//
// The network follows the commit engine of its Dag. Before each evaluation
// that has work to do it propagates the move's decision changes through the
// rules: every rule watching a decision changed since its last propagation
// is queued, and each queued rule repairs its relation by changing further
// decisions of the move, which queues the rules watching those in turn. A
// move therefore reaches evaluation with the detected relations restored
// where a rule could restore them; the rules' changes are part of the move
// and are committed or rolled back with it.
//
// One propagation runs pass 0 (the presence rules) then pass 1 (every other
// rule) over one first-in first-out queue, with one call counter for both.
// It ends as a failure when a rule answers Failed, after more than
// 100 x (number of rules) calls (rules feeding each other without end), or
// on a stop request; the rules still queued are dropped and nothing is
// undone. Failures are counted, never logged.
//
// Rules may also be attached to nodes through the current content of
// collection decisions: each node of the scope range keeps the set of rules
// attached to it, and a change of the node queues them like its watchers.
// The sets hold the committed contents after construction and after every
// commit or rollback; during a move, each pass first brings the sets of the
// rules of its level to the tentative contents. The Dag reports the
// elements a move adds to or removes from a collection; the contents are
// read from the CollectionContents given at construction (without one, no
// rule is ever attached).
//
// Interval decisions are watched like scalar ones: a move or a rule that
// changes one marks it modified, and the rules watching it are queued.
// Rules whose relation goes through a compiled sub-DAG function get it from
// the network, which collects the functions in the order detection
// numbered them, and bind their argument nodes' tentative values to it.
//
// Invariants between moves: the queue is empty and modifiedCursor_ is 0.
// During a move modifiedCursor_ is the number of entries of the engine's
// modified-decisions list already notified, so later propagations of the
// same move see only the newer changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/RelaxedCounter.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/evaluation/EvalListener.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/evaluation/RollbackListener.h"
#include "localsearch/rules/AttachedRuleSet.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class CollectionContents;
class CollectionDataBase;
class CollectionVarMoveStructure;
class CompiledSubDagFunction;
class Dag;
class PreEvalListenerCallback;
class RandomGenerator;
class RulesNetworkFixedFields;
class SetUpInterrupt;
class SetUpPoller;

class RulesNetwork final : public CommitListener,
                           public RollbackListener,
                           public EvalListener,
                           public CollectionModificationListener {
public:
  // Registers on the three listener lists of the Dag's commit engine and on
  // the Dag's collection listeners, creates the rules' structures and
  // attaches the attaching rules through the committed contents. The fixed
  // fields, the Dag, the generator and the contents must outlive the
  // network. The construction polls `interrupt` (may be null) and throws
  // SetUpInterrupted, having left the listener lists, once it is raised.
  // `collectionMoves` (may be null; it must outlive the network) is the
  // task's move structure of collection decisions: the collections it
  // closes are left alone by the rules too.
  RulesNetwork(const RulesNetworkFixedFields& fixedFields, Dag& dag, RandomGenerator& random, bool floatsAllowed,
               const CollectionContents* contents = nullptr, const SetUpInterrupt* interrupt = nullptr,
               const CollectionVarMoveStructure* collectionMoves = nullptr);
  // Leaves the four listener lists.
  ~RulesNetwork() override;
  RulesNetwork(const RulesNetwork&) = delete;
  RulesNetwork& operator=(const RulesNetwork&) = delete;

  // The commit engine's hooks: the structures follow a commit or a
  // rollback; every evaluation first propagates the move through the rules.
  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag&) override {}
  void beforeRollback(Dag& dag) override;
  void afterRollback(Dag&) override {}
  void beforeEvaluation(Dag& dag, std::uint32_t level) override;
  void afterEvaluation(Dag&, std::uint32_t) override {}
  // The Dag's collection hooks: the element is recorded for the attachment
  // updates of the move.
  void elementAdded(NodeIndex collection, std::int64_t element) override { recordElement(collection, element); }
  void elementRemoved(NodeIndex collection, std::int64_t element) override { recordElement(collection, element); }

  // Services of the rules.
  // Appends the rule to the queue (a rule may stand in it several times).
  void enqueue(const Rule* rule) { queue_.push_back(rule); }
  // The tentative value of `node` changed on behalf of `source` (may be
  // null): queues the rules of the current pass watching it, except source.
  // For a list or set decision, also those watching an element the move
  // added or removed (once per element), then, when there is one, those
  // watching any change of it.
  void notifyChanged(NodeIndex node, const Rule* source);
  // Sets a boolean decision to 1 - v unless that is v, then notifies the
  // change in every case.
  void flipBool(NodeIndex node, const Rule* source);
  // Whether a scalar decision may still move up (down) within its bounds:
  // not when the move already moved it the other way, nor for a float
  // decision unless floats are allowed. NaN answers false.
  static bool canIncrease(const RulesNetwork& network, NodeIndex node) noexcept;
  static bool canDecrease(const RulesNetwork& network, NodeIndex node) noexcept;
  // Makes the tentative values of `nodes` the arguments 0, 1, ... of
  // `function`: a boolean, integer or float decision its value, a list, set
  // or interval decision its view, a find node its position computed on
  // the tentative collections (evaluateFind); any other node is bound to
  // its tentative value. The function must run before the next call: the
  // arguments live in vectors the network reuses.
  void bindArguments(std::span<const NodeIndex> nodes, CompiledSubDagFunction& function);

  Dag& dag() const noexcept { return *dag_; }
  const RulesNetworkFixedFields& fixedFields() const noexcept { return *fixedFields_; }
  RandomGenerator& random() const noexcept { return *random_; }
  bool floatsAllowed() const noexcept { return floatsAllowed_; }
  const CollectionVarMoveStructure* collectionMoveStructure() const noexcept { return collectionMoves_; }
  // The moves leave `collection` unchanged (the collection-decreasing
  // strategy closed it): no rule may change it either. False without a
  // move structure.
  bool isCollectionClosed(NodeIndex collection) const noexcept;
  // The pass running, or the last one run (1 after a commit).
  std::int32_t level() const noexcept { return level_; }
  RuleStructure& structure(std::size_t id) const { return *structures_[id]; }
  // The compiled function of sub-DAG function id `id`; null when its rule
  // could not give one.
  CompiledSubDagFunction* subDagFunction(std::size_t id) const noexcept {
    return id < subDagFunctions_.size() ? subDagFunctions_[id] : nullptr;
  }
  std::size_t nbSubDagFunctions() const noexcept { return subDagFunctions_.size(); }
  // The rules attached to `node`: empty outside the scope range.
  const AttachedRuleSet& attachedRules(NodeIndex node) const noexcept;
  std::size_t nbStructures() const noexcept { return structures_.size(); }

  // Services of the driver.
  // Called in order every nbRulesPerTick calls of a propagation when ticks
  // are enabled and the period is positive; held, not owned.
  std::vector<PreEvalListenerCallback*>& tickCallbacks() noexcept { return tickCallbacks_; }
  // Ends a running propagation as a failure after its current rule, and
  // runs no further one. May be called from another thread.
  void requestStop() noexcept { stopRequested_.store(true, std::memory_order_relaxed); }
  // The totals over all propagations: any thread may read them while the
  // network propagates (a propagation is added once it has ended).
  std::int64_t totalNbPropagatedRules() const noexcept { return asInt64(totalNbPropagatedRules_); }
  std::int64_t totalNbFailures() const noexcept { return asInt64(totalNbFailures_); }
  // Decisions the rules changed, over all propagations.
  std::int64_t totalNbPropagatedVariables() const noexcept { return asInt64(totalNbPropagatedVariables_); }

private:
  static std::int64_t asInt64(const RelaxedCounter& counter) noexcept {
    return static_cast<std::int64_t>(counter.load());
  }
  bool isStopRequested() const noexcept { return stopRequested_.load(std::memory_order_relaxed); }
  void runPass(std::int32_t level, std::int64_t& counter);
  void tick(std::int64_t counter);
  void collectSubDagFunctions(const Rule& rule);
  void recordElement(NodeIndex collection, std::int64_t element);
  void notifyCollectionWatchers(NodeIndex collection, const Rule* source);
  void attach(const Rule* rule, NodeIndex collection, std::int64_t element);
  template <class Keep>
  void detach(const Rule* rule, NodeIndex collection, std::int64_t element, Keep keep);
  void attachInitial(SetUpPoller& poller);
  // Leaves the listener lists joined by the constructor.
  void leaveListeners() noexcept;
  // Brings the sets of the rules of level at most `level` to the tentative
  // contents, for the collections the move changed.
  void updateAttachments(std::int32_t level);
  // Brings the sets of every rule back to the committed contents.
  void revertAttachments();
  void clearChangedElements();

  // Written by the network's thread only.
  RelaxedCounter totalNbPropagatedRules_ = 0;
  RelaxedCounter totalNbFailures_ = 0;
  RelaxedCounter totalNbPropagatedVariables_ = 0;
  bool floatsAllowed_;
  RandomGenerator* random_;
  const RulesNetworkFixedFields* fixedFields_;
  Dag* dag_;
  std::int32_t level_ = 0;
  // A FIFO over a vector: entries before queueHead_ are done. Emptied after
  // every pass, keeping its capacity.
  std::vector<const Rule*> queue_;
  std::size_t queueHead_ = 0;
  std::vector<std::unique_ptr<RuleStructure>> structures_;  // by structure id
  // By sub-DAG function id; owned by the Dag's function cache.
  std::vector<CompiledSubDagFunction*> subDagFunctions_;
  // Reused by bindArguments: (argument index, value or view).
  std::vector<std::pair<std::uint32_t, double>> scalarArguments_;
  std::vector<std::pair<std::uint32_t, double>> floatArguments_;
  std::vector<std::pair<std::uint32_t, const CollectionDataBase*>> collectionArguments_;
  bool failed_ = false;
  std::vector<PreEvalListenerCallback*> tickCallbacks_;
  std::uint32_t modifiedCursor_ = 0;
  const CollectionContents* contents_;
  const CollectionVarMoveStructure* collectionMoves_;
  // Index node - minNode for every node of the scope range.
  std::vector<AttachedRuleSet> attachedRules_;
  std::vector<NodeIndex> scratchNodes_;
  // The collections the move changed, in the order of their first change,
  // with the elements it added or removed (an element may stand twice).
  std::vector<NodeIndex> changedCollections_;
  std::vector<std::vector<std::int64_t>> changedElements_;
  std::atomic<bool> stopRequested_{false};
};

// The value of a find node on the tentative collections: the position, in
// the family of its operand 0, of the first member whose tentative content
// holds its operand 1's value (truncated); -1 when none does, NaN when the
// value is NaN or the node is no find over a collection family.
double evaluateFind(const Dag& dag, NodeIndex find) noexcept;

}  // namespace vorlan
