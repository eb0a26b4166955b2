// The node solutions of interval decisions.
//
// IntervalSolution is what a change of an interval decision is told as:
// its start, its end or its presence changed (old side first). A loadable
// layer stores the new side (LoadableIntervalSolution, in
// RootIntervalSolution and IncrementalIntervalSolution); a transaction
// records the old side of each part the first time it changes
// (IntervalTransaction).
//
// Bounds compare NaN-aware: NaN equals NaN and differs from every number,
// so that a change into or out of "undefined" is never lost and an
// undefined bound that stays undefined is no change.
#pragma once

#include <cmath>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/NodeSolution.h"

namespace vorlan {

inline bool sameIntervalBound(double a, double b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }

class IntervalSolution {
public:
  virtual ~IntervalSolution();
  virtual void startChanged(double oldValue, double newValue) = 0;
  virtual void endChanged(double oldValue, double newValue) = 0;
  virtual void presenceChanged(bool oldValue, bool newValue) = 0;

protected:
  IntervalSolution() = default;
};

// An interval held by a layer. Every real change of a part is passed on to
// the node solution of the same node in every child layer of the owning
// layer (parentChanged), then to contentChanged.
class LoadableIntervalSolution : public IntervalSolution {
public:
  // Store the new value; nothing when the part already holds it.
  void startChanged(double oldValue, double newValue) override;
  void endChanged(double oldValue, double newValue) override;
  void presenceChanged(bool oldValue, bool newValue) override;

  double start() const noexcept { return start_; }
  double end() const noexcept { return end_; }
  bool presence() const noexcept { return present_; }

  // Dag::setIntervalValue of interval decision `node` with the content.
  void loadInto(NodeIndex node, Dag& dag) const;
  // Makes the content equal to `other`'s, part by part.
  void assignFrom(const LoadableIntervalSolution& other);

  // The stored interval changed.
  virtual void contentChanged() = 0;
  // The parent layer's interval of the same node changed.
  virtual void parentChanged() = 0;

protected:
  LoadableIntervalSolution() = default;
  virtual LoadableSolution& owningLayer() noexcept = 0;
  virtual NodeIndex intervalNode() const noexcept = 0;
  // Sets the content without telling anyone (construction).
  void store(double start, double end, bool present) noexcept;

private:
  void changed();

  double start_ = 0;
  double end_ = 0;
  bool present_ = false;
};

// The interval of a root layer; starts as the decision's default interval
// (the one a fresh context gives it: clampToIntervalDomain of [0, 0),
// absent).
class RootIntervalSolution final : public RootNodeSolution, public LoadableIntervalSolution {
public:
  // `other` must be an interval node solution of the same node.
  void copyFrom(const LoadableNodeSolution& other) override;
  void loadInto(Dag& dag) const override;
  void initialize(LoadableSolution& layer, NodeIndex node) override;

  void contentChanged() override {}
  void parentChanged() override {}

private:
  LoadableSolution& owningLayer() noexcept override;
  NodeIndex intervalNode() const noexcept override { return node(); }
};

// The interval of an incremental layer: a copy of the parent's when
// attached. The decision is marked modified in the owning layer when the
// interval changes here and when the parent's changes under it.
class IncrementalIntervalSolution final : public IncrementalNodeSolution, public LoadableIntervalSolution {
public:
  void copyFrom(const LoadableNodeSolution& other) override;
  void loadInto(Dag& dag) const override;
  // Binds to the layer and copies the parent layer's interval.
  void initialize(LoadableSolution& layer, NodeIndex node) override;

  void contentChanged() override { markModified(); }
  void parentChanged() override { markModified(); }

private:
  LoadableSolution& owningLayer() noexcept override;
  NodeIndex intervalNode() const noexcept override { return node(); }
};

// What a transaction recorded of an interval decision: the start, end and
// presence before the first change of each. Reports to the owning
// transaction whether any part is recorded.
class IntervalTransaction final : public NodeTransaction, public IntervalSolution {
public:
  void initialize(Transaction& transaction, NodeIndex node) override;
  // The solution's interval is the old side, the Dag's committed one the
  // new side.
  void recordDifference(const LoadableSolution& solution, const Dag& dag) override;
  // The committed interval is the old side, the tentative one the new.
  void recordCommit(const Dag& dag) override;
  // `target` must be an interval node solution: every recorded part is
  // told as (old, the committed value).
  void commitTo(const Dag& dag, NodeSolution& target) override;
  // Dag::setIntervalValue with the recorded parts, the committed value for
  // the others.
  void rollback(Dag& dag) override;

  // Record the old value unless the part stays or is already recorded.
  void startChanged(double oldValue, double newValue) override;
  void endChanged(double oldValue, double newValue) override;
  void presenceChanged(bool oldValue, bool newValue) override;

  bool isStartRecorded() const noexcept { return startRecorded_; }
  bool isEndRecorded() const noexcept { return endRecorded_; }
  bool isPresenceRecorded() const noexcept { return presenceRecorded_; }
  double oldStart() const noexcept { return oldStart_; }
  double oldEnd() const noexcept { return oldEnd_; }
  bool oldPresence() const noexcept { return oldPresent_; }
  bool isEmpty() const noexcept { return !startRecorded_ && !endRecorded_ && !presenceRecorded_; }

private:
  void report();
  void clear() noexcept;

  bool startRecorded_ = false;
  bool endRecorded_ = false;
  bool presenceRecorded_ = false;
  double oldStart_ = 0;
  double oldEnd_ = 0;
  bool oldPresent_ = false;
};

// This node solution seen through its interval interfaces; null when it is
// not one.
IntervalSolution* asIntervalSolution(NodeSolution* solution) noexcept;
const LoadableIntervalSolution* asLoadableInterval(const NodeSolution* solution) noexcept;
LoadableIntervalSolution* asLoadableInterval(NodeSolution* solution) noexcept;

}  // namespace vorlan
