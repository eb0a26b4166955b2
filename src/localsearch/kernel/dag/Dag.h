// The evaluation context of one local search over a kernel model: the
// handler of every node, allocated from the context's arena, every node's
// committed and tentative value, the commit engine that re-evaluates what a
// move changed, and the solution layer that records every commit.
//
// Moves change decisions through the context, ask it to evaluate up to a
// priority level, then commit or roll back. One context serves one search
// thread; nothing here is locked.
//
// Two ways to build one:
// - Dag(kernel, solution, settings), the search context: the kernel must
//   be finalised and have an objective; every handler is built by the node
//   factory and initialised, the engine is ready. The construction walks
//   every node a few times without recursion, and polls the settings'
//   interrupt on the way: when it is raised, the constructor releases what
//   it built and throws SetUpInterrupted.
// - Dag(kernel), a bare context for driving handlers by hand: no handler is
//   built (emplaceHandler fills the slots), the engine is not initialised
//   and only the dirty set is sized.
//
// Invariants: handlers_.size() == values_.size() == model node count; a
// non-null handler lives in arena_ and is destroyed in place (never freed
// one by one) before the arena releases its blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/SizeClassArena.h"
#include "localsearch/kernel/collections/CollectionEvalThresholds.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/functions/SubDagFunction.h"

namespace vorlan {

class ChangedPriorityListener;
class CollectionModificationListener;
class CommitListener;
class LoadableSolution;
class Node;
class NodeIntervalVar;
class RandomGenerator;
class NodeListVar;
class NodeSetVar;
class SetUpInterrupt;
class Solution;
struct StateSnapshot;
class SubDagEvaluationContext;
class Transaction;

// The committed value of a node and the tentative value of the move being
// evaluated, side by side.
struct ValuePair {
  double value = 0;
  double tValue = 0;
};
static_assert(sizeof(ValuePair) == 16);

struct DagSettings {
  // How violation summaries rank states (see ViolationSummary::compare).
  std::int32_t feasibilityComparatorType = 0;
  // Polled while the context is built; null: never interrupted. Must
  // outlive the construction.
  const SetUpInterrupt* interrupt = nullptr;
  // Handed to the node factory, which gives each set operator its limits.
  CollectionEvalThresholds collectionThresholds;
};

class Dag {
public:
  // The bare context (see above).
  explicit Dag(const KernelDag& kernel);
  // The search context. Throws KernelError "No objective." when the model
  // has none, and the errors of the node factory, the child checks and the
  // violation-state check. `solution` (may be null) becomes the parent of
  // the base transaction, and its decision values the ones the base
  // transaction restores: the context starts from zero decisions (clamped
  // into their bounds) until that transaction is rolled back.
  Dag(const KernelDag& kernel, LoadableSolution* solution, const DagSettings& settings);
  ~Dag();
  Dag(const Dag&) = delete;
  Dag& operator=(const Dag&) = delete;

  const KernelDag& kernel() const noexcept { return *kernel_; }
  const DagSettings& settings() const noexcept { return settings_; }
  CommitEngine& commitEngine() noexcept { return commitEngine_; }
  const CommitEngine& commitEngine() const noexcept { return commitEngine_; }

  // Builds the handler of `node` in the arena (replacing none: the slot must
  // be empty) and returns it.
  template <class Handler, class... Args>
  Handler& emplaceHandler(NodeIndex node, Args&&... args) {
    auto* handler = new (arena_) Handler(std::forward<Args>(args)...);
    handlers_[node] = handler;
    return *handler;
  }
  Node& handler(NodeIndex node) const noexcept { return *handlers_[node]; }
  // Null while the node's slot is empty (bare contexts).
  Node* handlerOrNull(NodeIndex node) const noexcept { return handlers_[node]; }

  // The storage and compiled functions of function bodies; built with the
  // context, before any handler. The search context compiles the body of
  // every function node once its handlers exist, before initialising them;
  // a bare context leaves that to whoever fills its slots.
  SubDagEvaluationContext& subDagContext() const noexcept { return *subDagContext_; }

  ValuePair& values(NodeIndex node) noexcept { return values_[node]; }
  const ValuePair& values(NodeIndex node) const noexcept { return values_[node]; }
  double value(NodeIndex node) const noexcept { return values_[node].value; }
  double tValue(NodeIndex node) const noexcept { return values_[node].tValue; }

  // The dirty set: nodes modified or scheduled in the current move.
  bool isDirty(NodeIndex node) const noexcept { return commitEngine_.isDirty(node); }
  // Sets the dirty bit alone, without scheduling: bare contexts only.
  void markDirty(NodeIndex node) noexcept { commitEngine_.setDirtyBit(node); }

  // Scalar decision edit: false when x equals the tentative value (sign of
  // zero included, NaN always differs); else stores it and marks the node.
  bool setScalarValue(NodeIndex node, double x) { return commitEngine_.setDecisionValue(*this, node, x); }
  // The edit of a scalar decision by a propagation rule: setScalarValue for
  // a float node; for a boolean or integer node, false when x is the
  // tentative value (0 and -0 alike, two NaNs equal), else stores it and
  // marks the node.
  bool assignValue(NodeIndex node, double x) {
    if (node >= kernel_->valueType.size() || kernel_->valueType[node] != KernelDag::kFloatType) {
      const double t = values_[node].tValue;
      if (t == x || (t != t && x != x)) return false;
    }
    return commitEngine_.setDecisionValue(*this, node, x);
  }
  // Sets a scalar decision to x brought into its domain: unless the node is
  // a float scalar, x is first rounded to floor(x + 1e-6) (NaN and values
  // outside the 64-bit range give the smallest 64-bit integer); then it is
  // clamped into the node's bounds (a NaN stays NaN). A float decision is
  // set as by setScalarValue; a boolean or integer decision takes x as its
  // tentative value, and is marked modified, unless it already holds x.
  // Other nodes are left untouched.
  void setDecisionWithinBounds(NodeIndex node, double x);
  // List decision edits (node: a list decision). Each returns whether the
  // tentative list changed; when it did, the node is marked modified and,
  // except for the swap, the collection listeners learn which values left
  // and entered the list (values as 64-bit integers, undefined ones never
  // reported). The former content is read only when listeners exist.
  //
  // Writes x at `position`; a value already elsewhere in the list moves and
  // leaves a hole there. Listeners: the overwritten element removed when it
  // differs from x, then x added when it was not in the list. A position
  // not below the tentative length changes nothing (false): the list grows
  // by truncateList only.
  bool setListElement(NodeIndex node, std::uint32_t position, double x);
  // The same when x now sits at `from` (-1 when not in the list); listeners
  // learn only of the overwritten element.
  bool placeListElement(NodeIndex node, std::uint32_t position, double x, std::int64_t from);
  // Makes the list `length` long: new positions are undefined; the values
  // cut off are reported removed, in position order.
  bool truncateList(NodeIndex node, std::uint32_t length);
  // truncateList to length 0.
  bool clearList(NodeIndex node);
  // Exchanges the elements at two positions of the tentative list; false,
  // changing nothing, when the positions are equal or one is not below the
  // tentative length. No listener is told: the values stay in the list.
  bool swapListElements(NodeIndex node, std::uint32_t a, std::uint32_t b);
  // Reverses the k positions from s: the exchanges of s + i and
  // s + k - 1 - i for i from 0 to k / 2 - 1, in that order, exactly as that
  // many swapListElements would make them (an exchange reaching past the
  // tentative length is skipped), the list marked modified once. True when
  // an exchange was made.
  bool reverseListRange(NodeIndex node, std::uint32_t s, std::uint32_t k);
  // Appends x to the tentative list. False, changing nothing, when x is
  // already in the list or is no value of the list's domain (undefined
  // included). Listeners: x added.
  bool appendListElement(NodeIndex node, double x);
  // Takes x out of the tentative list, the elements after it moving one
  // position forward. False, changing nothing, when x is not in the list.
  // Listeners: x removed.
  bool removeListElement(NodeIndex node, double x);

  // Set decision edits (node: a set decision). A value outside the
  // decision's domain [0, n) is refused (false, nothing changes). When the
  // set changes the node is marked modified and every collection listener,
  // in registration order, learns of each value that entered or left it
  // (as a 64-bit integer).
  //
  // Toggles x: true unless refused.
  bool flipSetElement(NodeIndex node, double x);
  // Toggles x in when it is not in the tentative set; false when it is.
  bool addSetElement(NodeIndex node, double x);
  // Toggles x out when it is in the tentative set; false when it is not.
  bool removeSetElement(NodeIndex node, double x);
  // Toggles every member out, reported in increasing order; false, marking
  // nothing, when the set is already empty.
  bool clearSet(NodeIndex node);

  // Interval decision edit (node: an interval decision): stores the
  // tentative start, end and presence as given and marks the node; false,
  // marking nothing, when all three are the tentative ones (a NaN bound
  // equal to a NaN bound).
  bool setIntervalValue(NodeIndex node, double start, double end, bool present);
  // The interval of interval decision `node` nearest to the proposed one,
  // within the node's domain (clampToIntervalDomain, NodeIntervalVar.h);
  // changes nothing.
  IntervalCell intervalDefault(NodeIndex node, double start, double end, bool present) const noexcept;

  // The node is a listed constraint or a checked objective and its handler
  // finds its tentative value violated.
  bool isViolatedNow(NodeIndex node) const;

  // Sets every decision whose level is at most the optimized priority to
  // its default, marking those that change: a scalar to min(ub, max(lb,
  // 0)), an interval to intervalDefault(node, 0, 0, false), a list or a set
  // to the empty collection.
  void resetDecisions();
  // No constraint is violated in the commit engine's violation partition.
  bool isFeasible() const noexcept { return commitEngine_.nbViolatedConstraints() == 0; }

  bool evaluateUpToLevel(EvaluationRequest request) { return commitEngine_.evaluateUpToLevel(*this, request); }
  void commit() { commitEngine_.commit(*this); }
  void rollback() { commitEngine_.rollback(*this); }
  void addCommitListener(CommitListener* listener);

  // Listeners held, not owned; their owners append and erase entries.
  std::vector<ChangedPriorityListener*>& priorityListeners() noexcept { return priorityListeners_; }
  std::vector<CollectionModificationListener*>& collectionListeners() noexcept { return collectionListeners_; }

  // The priority level currently optimized; L at set-up. Setting another
  // value tells every priority listener.
  std::uint32_t optimizedPriority() const noexcept { return optimizedPriority_; }
  void setOptimizedPriority(std::uint32_t priority);

  // The innermost solution layer, which records every commit; the base
  // transaction between blocks of moves.
  Solution* currentSolution() const noexcept { return currentSolution_; }
  void setCurrentSolution(Solution* solution) noexcept { currentSolution_ = solution; }
  Transaction* baseTransaction() const noexcept { return baseTransaction_.get(); }
  // Makes the parent of the current transaction current, unlinks the popped
  // one and returns the new current layer; null when that parent is no
  // transaction (a broken chain, not to be used).
  Transaction* popTransaction();
  // Drops the uncommitted changes, makes every decision equal to
  // `solution`'s (visiting what it and the current layer changed since
  // their common ancestor: scalar decisions first, then the collection
  // decisions through the solution's node solutions) and commits.
  void loadSolution(LoadableSolution& solution);

  // Objective tests on the tentative value of objective i (0 minimize, 1
  // maximize; any other direction answers false). x strictly better than
  // tValue; a NaN tValue is beaten by any number.
  bool isValueStrictlyBetter(std::uint32_t objective, double x) const noexcept;
  // tValue strictly better than x, and for float objectives not within 1e-6
  // (relative) of it.
  bool isObjectiveSignificantlyBetter(std::uint32_t objective, double x) const noexcept;
  // The tentative summary against the one saved in the snapshot.
  bool isBetterThanSnapshot(const StateSnapshot& snapshot) const noexcept;
  bool isWorseThanSnapshot(const StateSnapshot& snapshot) const noexcept;

  // "(v0, v1, ...)" over the first L objectives, or "No feasible solution
  // found (infeas = n)" while n > 0 constraints are violated.
  std::string tentativeObjectivesText() const;
  std::string committedObjectivesText() const;

  // Ask the node's handler for a decision whose change would move the
  // node's value up, down or anywhere. False when the handler finds none,
  // when the decision found is a float decision (never reported), or when
  // more than kMaxFinderDepth finder calls are already nested.
  bool findIncreasingDecision(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState);
  bool findDecreasingDecision(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState);
  bool findChangingDecision(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState);
  // Descends through a random child: downward when the direction draw says
  // so or when the child sits at its upper bound, else upward. False for a
  // node without children.
  bool findDecisionViaRandomChild(NodeIndex node, NodeIndex& decision, std::uint32_t& randomState);
  static constexpr std::uint32_t kMaxFinderDepth = 500;

  // A position p of [from, to) whose node list[p] is not `excluded` and
  // whose priority level is at most the optimized one (unsigned, so an
  // optimized level of ~0 admits every node). The scan starts at a drawn
  // position (no draw when the range holds one position) and wraps around
  // once; -1 when no position qualifies or the range is empty (no draw).
  std::int32_t pickAdmissibleLink(RandomGenerator& random, std::span<const std::int32_t> list, std::uint32_t from,
                                  std::uint32_t to, std::int32_t excluded) const;
  // The number of finder calls in progress; 0 outside any search.
  std::uint32_t finderDepth() const noexcept { return finderDepth_; }

private:
  friend class CommitEngine;
  // Called by the engine at commit, for every committed node, then once
  // when everything is committed: the current solution layer records.
  void recordCommit(NodeIndex node);
  void saveCommittedState();
  std::string objectivesText(bool tentative) const;
  void destroyHandlers() noexcept;
  NodeListVar& listHandler(NodeIndex node) const noexcept;
  NodeSetVar& setHandler(NodeIndex node) const noexcept;
  NodeIntervalVar& intervalHandler(NodeIndex node) const noexcept;
  // x truncated lies in the set decision's domain.
  bool inSetDomain(const NodeSetVar& set, double x) const noexcept;
  void tellElementAdded(NodeIndex node, double x) const;
  void tellElementRemoved(NodeIndex node, double x) const;

  const KernelDag* kernel_;
  std::unique_ptr<SubDagEvaluationContext> subDagContext_;
  SizeClassArena arena_;
  CommitEngine commitEngine_;
  std::vector<Node*> handlers_;
  std::vector<ValuePair> values_;
  std::vector<ChangedPriorityListener*> priorityListeners_;
  std::uint32_t optimizedPriority_ = 0;
  std::uint32_t finderDepth_ = 0;
  Solution* currentSolution_ = nullptr;
  std::unique_ptr<Transaction> baseTransaction_;
  std::vector<CollectionModificationListener*> collectionListeners_;
  DagSettings settings_;
};

// Sets the k-th decision (decision order of the model, all levels) to the
// source's value at k, marking it; false when nothing changed or k is
// beyond the decisions.
bool loadScalarDecision(Dag& dag, std::uint32_t k, const LoadableSolution& source);

}  // namespace vorlan
