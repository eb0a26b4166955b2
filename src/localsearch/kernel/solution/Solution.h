// Solution layers of the local search.
//
// A layer stores an assignment of the decisions of one kernel model, indexed
// by position: decision positions are the members of the model's decision
// category (boolean, integer, float, interval, list and set decisions, in
// that order), tracked positions the members of the category of former
// decisions (expressions that were decisions before presolve and whose
// values a solution still reports).
//
// A RootSolution holds a full assignment. An IncrementalSolution holds only
// what differs from its parent layer and keeps its own view stable when the
// parent changes under it. A Transaction (Transaction.h) records the first
// old value of everything that the commits of a block of moves changed, so
// that the block can be undone or pushed into its parent in one step.
//
// Every layer keeps a StateSnapshot: the violation summary and the objective
// values of the state it stands for. Layers compare by these snapshots and
// load into an evaluation context by walking only the positions changed
// since their common ancestor (SolutionLoader, Dag::loadSolution).
//
// The content of a list, set or interval decision is held by the layer's
// node solution of the decision (NodeSolution.h, ListSolution.h,
// SetSolution.h, IntervalSolution.h), one per collection position (the
// decision's index in KernelDag::collectionVariables); an incremental
// layer's node solution holds a whole copy of the list, set or interval
// and marks the collection position modified whenever its view may differ
// from the parent's.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/NodeSolution.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"

namespace vorlan {

class IncrementalSolution;
class LoadableSolution;
class Transaction;

// Value comparisons of the layers. A NaN on either side always counts as a
// difference, so that a change into or out of "undefined" is never lost.
// Boolean and integer values compare numerically.
inline bool sameIntegerValue(double a, double b) noexcept { return a == b; }
// Float values compare numerically and by sign: -0.0 differs from 0.0.
inline bool sameFloatValue(double a, double b) noexcept {
  return a == b && std::signbit(a) == std::signbit(b);
}
// List elements are integers held in doubles and compare exactly: a relative
// tolerance would take 500000 and 500001 for one element and lose the change.
inline bool sameListElement(double a, double b) noexcept { return a == b; }

// A non-owning reference to a callable taking a position; the enumerations
// of a layer call it once per reported position. The callable must outlive
// the call it is passed to.
class PositionCallback {
public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, PositionCallback>)
  PositionCallback(F&& f) noexcept  // NOLINT: implicit by design
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, std::uint32_t position) { (*static_cast<std::remove_reference_t<F>*>(o))(position); }) {}

  void operator()(std::uint32_t position) const { call_(object_, position); }

private:
  void* object_;
  void (*call_)(void*, std::uint32_t);
};

class Solution {
public:
  virtual ~Solution();
  Solution(const Solution&) = delete;
  Solution& operator=(const Solution&) = delete;

  // Reports the change of decision (tracked) position p from oldValue to
  // newValue: a loadable layer stores newValue, a transaction records
  // oldValue.
  virtual void decisionChanged(std::uint32_t position, double oldValue, double newValue) = 0;
  virtual void trackedChanged(std::uint32_t position, double oldValue, double newValue) = 0;

  // The layer below this one; null for a root or an unlinked transaction.
  virtual Solution* parent() = 0;
  virtual const Solution* parent() const = 0;

  // Calls f for every decision (tracked) position changed between `ancestor`
  // and this layer: nothing when ancestor is this layer; with a null or
  // unrelated ancestor, down to the root. A position may be reported more
  // than once.
  virtual void forEachChangedDecision(const Solution* ancestor, PositionCallback f) const = 0;
  virtual void forEachChangedTracked(const Solution* ancestor, PositionCallback f) const = 0;
  // The same for collection positions.
  virtual void forEachChangedCollection(const Solution* ancestor, PositionCallback f) const = 0;

  // The layer's node solution of collection decision `node`.
  virtual NodeSolution* nodeSolution(NodeIndex node) = 0;
  virtual const NodeSolution* nodeSolution(NodeIndex node) const = 0;

  // This layer as a transaction (as a loadable layer); null when it is not
  // one.
  virtual Transaction* asTransaction() noexcept { return nullptr; }
  virtual LoadableSolution* asLoadable() noexcept { return nullptr; }

  const KernelDag& kernel() const noexcept { return *kernel_; }
  StateSnapshot& snapshot() noexcept { return snapshot_; }
  const StateSnapshot& snapshot() const noexcept { return snapshot_; }

  // The number of decision and tracked positions of the model.
  std::uint32_t nbDecisions() const noexcept { return nbDecisions_; }
  std::uint32_t nbTracked() const noexcept { return nbTracked_; }
  // The number of collection positions (list, set and interval decisions).
  std::uint32_t nbCollections() const noexcept {
    return static_cast<std::uint32_t>(kernel_->collectionVariables.size());
  }
  // Whether a position holds a float scalar: such values compare by sign too.
  bool isFloatDecision(std::uint32_t position) const noexcept {
    return position - floatDecisionsBegin_ < floatDecisionsCount_;
  }
  bool isFloatTracked(std::uint32_t position) const;
  // The node at a decision (tracked) position.
  NodeIndex decisionNode(std::uint32_t position) const;
  NodeIndex trackedNode(std::uint32_t position) const;
  NodeIndex collectionNode(std::uint32_t position) const { return kernel_->collectionVariables[position]; }

  // The nearest layer lying below (or being) both a and b; null when none.
  static const Solution* commonAncestor(const Solution* a, const Solution* b) noexcept;

protected:
  // Sizes the layer for `kernel` (a finalised model) with the worst state
  // in its snapshot.
  explicit Solution(const KernelDag& kernel);

private:
  const KernelDag* kernel_;
  StateSnapshot snapshot_;
  std::uint32_t nbDecisions_ = 0;
  std::uint32_t nbTracked_ = 0;
  std::uint32_t floatDecisionsBegin_ = 0;
  std::uint32_t floatDecisionsCount_ = 0;
};

// A layer that holds values (as opposed to a transaction, which holds
// changes). The integer setters compare with sameIntegerValue, the float
// ones with sameFloatValue; a setter that changes the layer's view tells
// every registered child layer through its parent...Changed hook.
class LoadableSolution : public Solution {
public:
  ~LoadableSolution() override;

  virtual double decisionValue(std::uint32_t position) const = 0;
  virtual void setDecisionValue(std::uint32_t position, double x) = 0;
  virtual void setDoubleDecisionValue(std::uint32_t position, double x) = 0;
  virtual double trackedValue(std::uint32_t position) const = 0;
  virtual void setTrackedValue(std::uint32_t position, double x) = 0;
  virtual void setDoubleTrackedValue(std::uint32_t position, double x) = 0;
  // The parent layer's view of a position changed from oldValue to newValue.
  virtual void parentDecisionChanged(std::uint32_t position, double oldValue, double newValue) = 0;
  virtual void parentTrackedChanged(std::uint32_t position, double oldValue, double newValue) = 0;
  virtual void parentDoubleDecisionChanged(std::uint32_t position, double oldValue, double newValue) = 0;
  virtual void parentDoubleTrackedChanged(std::uint32_t position, double oldValue, double newValue) = 0;

  // Stores newValue through the setter of the position's value type (the old
  // value is not used).
  void decisionChanged(std::uint32_t position, double oldValue, double newValue) override;
  void trackedChanged(std::uint32_t position, double oldValue, double newValue) override;

  LoadableSolution* asLoadable() noexcept final { return this; }
  LoadableNodeSolution* nodeSolution(NodeIndex node) override = 0;
  const LoadableNodeSolution* nodeSolution(NodeIndex node) const override = 0;

  const std::vector<IncrementalSolution*>& children() const noexcept { return children_; }

protected:
  using Solution::Solution;

  void notifyDecision(std::uint32_t position, double oldValue, double newValue);
  void notifyDoubleDecision(std::uint32_t position, double oldValue, double newValue);
  void notifyTracked(std::uint32_t position, double oldValue, double newValue);
  void notifyDoubleTracked(std::uint32_t position, double oldValue, double newValue);

private:
  friend class IncrementalSolution;
  std::vector<IncrementalSolution*> children_;  // not owned; each unregisters itself
};

// A full assignment; every value starts at 0.
class RootSolution final : public LoadableSolution {
public:
  explicit RootSolution(const KernelDag& kernel);
  ~RootSolution() override;

  Solution* parent() override { return nullptr; }
  const Solution* parent() const override { return nullptr; }
  // Every position in increasing order, unless ancestor is this layer.
  void forEachChangedDecision(const Solution* ancestor, PositionCallback f) const override;
  void forEachChangedTracked(const Solution* ancestor, PositionCallback f) const override;
  void forEachChangedCollection(const Solution* ancestor, PositionCallback f) const override;
  LoadableNodeSolution* nodeSolution(NodeIndex node) override;
  const LoadableNodeSolution* nodeSolution(NodeIndex node) const override;

  double decisionValue(std::uint32_t position) const override { return decisionValues_[position]; }
  void setDecisionValue(std::uint32_t position, double x) override;
  void setDoubleDecisionValue(std::uint32_t position, double x) override;
  double trackedValue(std::uint32_t position) const override { return trackedValues_[position]; }
  void setTrackedValue(std::uint32_t position, double x) override;
  void setDoubleTrackedValue(std::uint32_t position, double x) override;
  // A root has no parent: nothing to do.
  void parentDecisionChanged(std::uint32_t, double, double) override {}
  void parentTrackedChanged(std::uint32_t, double, double) override {}
  void parentDoubleDecisionChanged(std::uint32_t, double, double) override {}
  void parentDoubleTrackedChanged(std::uint32_t, double, double) override {}

private:
  std::vector<double> decisionValues_;
  std::vector<double> trackedValues_;
  std::vector<std::unique_ptr<RootNodeSolution>> nodeSolutions_;  // by collection position
};

// The values of its parent except at the modified positions, where it holds
// its own. Invariant: a position is modified exactly when its own value
// differs from the parent's view (or the parent changed it since), and a
// modified position's own value is this layer's view. Must be destroyed
// before its parent.
class IncrementalSolution final : public LoadableSolution {
public:
  // Registers in `parent` and starts with the parent's view and snapshot.
  explicit IncrementalSolution(LoadableSolution& parent);
  // Stacks on another incremental layer (not a copy: layers never copy).
  explicit IncrementalSolution(IncrementalSolution& parent)
      : IncrementalSolution(static_cast<LoadableSolution&>(parent)) {}
  ~IncrementalSolution() override;

  Solution* parent() override { return parent_; }
  const Solution* parent() const override { return parent_; }
  // The modified positions (in set order), then the parent's enumeration,
  // unless ancestor is this layer.
  void forEachChangedDecision(const Solution* ancestor, PositionCallback f) const override;
  void forEachChangedTracked(const Solution* ancestor, PositionCallback f) const override;
  // The collections marked modified (in set order), then the parent's
  // enumeration, unless ancestor is this layer.
  void forEachChangedCollection(const Solution* ancestor, PositionCallback f) const override;
  LoadableNodeSolution* nodeSolution(NodeIndex node) override;
  const LoadableNodeSolution* nodeSolution(NodeIndex node) const override;

  double decisionValue(std::uint32_t position) const override;
  void setDecisionValue(std::uint32_t position, double x) override;
  void setDoubleDecisionValue(std::uint32_t position, double x) override;
  double trackedValue(std::uint32_t position) const override;
  void setTrackedValue(std::uint32_t position, double x) override;
  void setDoubleTrackedValue(std::uint32_t position, double x) override;
  void parentDecisionChanged(std::uint32_t position, double oldValue, double newValue) override;
  void parentTrackedChanged(std::uint32_t position, double oldValue, double newValue) override;
  void parentDoubleDecisionChanged(std::uint32_t position, double oldValue, double newValue) override;
  void parentDoubleTrackedChanged(std::uint32_t position, double oldValue, double newValue) override;

  bool isDecisionModified(std::uint32_t position) const { return modifiedDecisions_.contains(position); }
  bool isTrackedModified(std::uint32_t position) const { return modifiedTracked_.contains(position); }
  bool isCollectionModified(std::uint32_t position) const { return modifiedCollections_.contains(position); }
  // Marks collection position p modified (changed) or not. The node
  // solutions mark their decision when its content may differ from the
  // parent's.
  void markCollection(std::uint32_t position, bool changed);

private:
  LoadableSolution* parent_;
  std::vector<double> decisionValues_;
  std::vector<double> trackedValues_;
  IndexedPermutation modifiedDecisions_;
  IndexedPermutation modifiedTracked_;
  IndexedPermutation modifiedCollections_;
  std::vector<std::unique_ptr<IncrementalNodeSolution>> nodeSolutions_;  // by collection position
};

}  // namespace vorlan
