// The node solutions of set decisions.
//
// SetSolution is what a change of a set is told as: one value whose
// membership changed (old and new membership), or a whole new membership
// bitset. A loadable layer stores the new side (LoadableSetSolution, in
// RootSetSolution and IncrementalSetSolution); a transaction records which
// values changed since it began (SetTransaction). Membership is binary, so
// a transaction keeps one toggle bit per value: a value changed twice is
// back where it was and its bit clear again.
//
// Every bitset here has n bits, n being the domain size of the decision's
// set descriptor; values are 0 .. n - 1.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/NodeSolution.h"

namespace vorlan {

class SetSolution {
public:
  virtual ~SetSolution();
  // Value v's membership went from wasMember to isMember.
  virtual void toggle(std::uint32_t v, bool wasMember, bool isMember) = 0;
  // The whole membership became `members` (n bits).
  virtual void assign(const KernelBitset& members) = 0;

protected:
  SetSolution() = default;
};

// A set held by a layer. Every real change of a value is passed on to the
// node solution of the same node in every child layer of the owning layer
// (parentChanged), then to contentChanged, once per call.
class LoadableSetSolution : public SetSolution {
public:
  // Stores isMember for v; nothing when v already has it.
  void toggle(std::uint32_t v, bool wasMember, bool isMember) override;
  // Stores `members`. A few differing values are changed one by one, else
  // the words are copied; the children hear of every differing value,
  // ascending.
  void assign(const KernelBitset& members) override;

  const KernelBitset& members() const noexcept { return members_; }
  bool isMember(std::uint32_t v) const noexcept { return v < members_.bitCount && members_.test(v); }

  // Flips, in increasing order, every value whose membership in the Dag's
  // tentative set `node` differs from the stored one.
  void loadInto(NodeIndex node, Dag& dag) const;
  void assignFrom(const LoadableSetSolution& other) { assign(other.members_); }

  // The stored set changed.
  virtual void contentChanged() = 0;
  // The parent layer's set of the same node changed at v.
  virtual void parentChanged(std::uint32_t v, bool wasMember, bool isMember) = 0;

protected:
  LoadableSetSolution() = default;
  // The owning layer and the node, for the change reports.
  virtual LoadableSolution& owningLayer() noexcept = 0;
  virtual NodeIndex setNode() const noexcept = 0;
  // Sized to the domain of `node`'s set descriptor, all clear.
  void sizeFor(const KernelDag& kernel, NodeIndex node);
  KernelBitset& storage() noexcept { return members_; }

private:
  void tellChildren(std::uint32_t v, bool wasMember, bool isMember);

  KernelBitset members_;
};

// The set of a root layer; starts empty.
class RootSetSolution final : public RootNodeSolution, public LoadableSetSolution {
public:
  // `other` must be a set node solution of the same node.
  void copyFrom(const LoadableNodeSolution& other) override;
  void loadInto(Dag& dag) const override;
  void initialize(LoadableSolution& layer, NodeIndex node) override;

  void contentChanged() override {}
  void parentChanged(std::uint32_t, bool, bool) override {}

private:
  LoadableSolution& owningLayer() noexcept override;
  NodeIndex setNode() const noexcept override { return node(); }
};

// The set of an incremental layer: a copy of the parent's set when
// attached, changed independently afterwards. The decision is marked
// modified in the owning layer whenever its view may differ from the
// parent's: when the set changes here, and when the parent's set changes
// under it (the copy keeps this layer's view; the mark lets a load of this
// layer visit the decision).
class IncrementalSetSolution final : public IncrementalNodeSolution, public LoadableSetSolution {
public:
  void copyFrom(const LoadableNodeSolution& other) override;
  void loadInto(Dag& dag) const override;
  // Binds to the layer and copies the parent layer's set.
  void initialize(LoadableSolution& layer, NodeIndex node) override { attach(layer, node); }
  void attach(LoadableSolution& layer, NodeIndex node);

  void contentChanged() override { markModified(); }
  void parentChanged(std::uint32_t, bool, bool) override { markModified(); }

private:
  LoadableSolution& owningLayer() noexcept override;
  NodeIndex setNode() const noexcept override { return node(); }
};

// What a transaction recorded of a set decision: the values whose
// membership changed since the transaction began (or since its last
// commitTo or rollback). Reports to the owning transaction whether any is
// recorded.
class SetTransaction final : public NodeTransaction, public SetSolution {
public:
  void initialize(Transaction& transaction, NodeIndex node) override;
  // The solution's set is the old side, the Dag's committed set the new.
  void recordDifference(const LoadableSolution& solution, const Dag& dag) override;
  // The values the move added and removed.
  void recordCommit(const Dag& dag) override;
  // `target` must be a set node solution: every toggled value is told,
  // ascending, with its committed membership as the new side.
  void commitTo(const Dag& dag, NodeSolution& target) override;
  // Flips every toggled value back in the Dag, ascending.
  void rollback(Dag& dag) override;

  // Flips v's toggle when the membership changes.
  void toggle(std::uint32_t v, bool wasMember, bool isMember) override;
  // Takes `members` as the toggles.
  void assign(const KernelBitset& members) override;

  const KernelBitset& toggles() const noexcept { return toggles_; }
  std::int64_t toggleCount() const noexcept { return count_; }
  bool isEmpty() const noexcept { return count_ == 0; }

private:
  void report();
  void clear() noexcept;

  KernelBitset toggles_;
  std::int64_t count_ = 0;
};

// This node solution seen through its set interfaces; null when it is not
// one.
SetSolution* asSetSolution(NodeSolution* solution) noexcept;
const LoadableSetSolution* asLoadableSet(const NodeSolution* solution) noexcept;
LoadableSetSolution* asLoadableSet(NodeSolution* solution) noexcept;

}  // namespace vorlan
