// The node solutions of list decisions.
//
// ListSolution is what a change of a list is told as: a new length, then
// new elements by position (the old side first). A loadable layer stores
// the new side (LoadableListSolution, in RootListSolution and
// IncrementalListSolution); a transaction records the old side the first
// time a part changes (ListTransaction).
//
// Elements are the list's values as doubles, NaN for an undefined element.
// They are integers and compare exactly: a relative tolerance would take
// 600000 and 600001 for one value and lose the change. NaN differs from
// everything, NaN included, so that a change into or out of "undefined" is
// never lost.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/NodeSolution.h"

namespace vorlan {

class ListSolution {
public:
  virtual ~ListSolution();
  // The list's length changed from oldLength to newLength; told before the
  // elements of the same change.
  virtual void lengthChanged(std::uint32_t oldLength, std::uint32_t newLength) = 0;
  // The element at `position` changed (NaN past the end).
  virtual void elementChanged(std::uint32_t position, double oldValue, double newValue) = 0;

protected:
  ListSolution() = default;
};

// A list held by a layer. Every real change is passed on to the node
// solution of the same node in every child layer of the owning layer
// (parentLengthChanged, parentElementChanged), then to contentChanged.
class LoadableListSolution : public ListSolution {
public:
  // Resizes to newLength (new elements NaN); nothing when the length stays.
  void lengthChanged(std::uint32_t oldLength, std::uint32_t newLength) override;
  // Stores newValue at `position`; nothing when the stored element is the
  // same value or the position lies past the end (a parent transaction
  // tells the old elements of positions its length change cut).
  void elementChanged(std::uint32_t position, double oldValue, double newValue) override;

  std::uint32_t length() const noexcept { return static_cast<std::uint32_t>(elements_.size()); }
  // No range test.
  double elementAt(std::uint32_t position) const noexcept { return elements_[position]; }
  const std::vector<double>& elements() const noexcept { return elements_; }

  // Cuts or extends the Dag's list decision `node` to this length, then
  // sets every position in order.
  void loadInto(NodeIndex node, Dag& dag) const;
  // Makes this list equal to `other`: its length, then every element.
  void copyFrom(const LoadableListSolution& other);

  // The stored list changed.
  virtual void contentChanged() = 0;
  // The parent layer's list of the same node changed.
  virtual void parentLengthChanged(std::uint32_t oldLength, std::uint32_t newLength) = 0;
  virtual void parentElementChanged(std::uint32_t position, double oldValue, double newValue) = 0;

protected:
  LoadableListSolution() = default;
  // The owning layer and the node, for the change reports.
  virtual LoadableSolution& owningLayer() noexcept = 0;
  virtual NodeIndex listNode() const noexcept = 0;
  std::vector<double>& storage() noexcept { return elements_; }

private:
  std::vector<double> elements_;
};

// The list of a root layer; starts empty.
class RootListSolution final : public RootNodeSolution, public LoadableListSolution {
public:
  // `other` must be a list node solution of the same node.
  void copyFrom(const LoadableNodeSolution& other) override;
  void loadInto(Dag& dag) const override;
  void initialize(LoadableSolution& layer, NodeIndex node) override;

  void contentChanged() override {}
  void parentLengthChanged(std::uint32_t, std::uint32_t) override {}
  void parentElementChanged(std::uint32_t, double, double) override {}

  ListSolution* asList() noexcept override { return this; }
  LoadableListSolution* asLoadableList() noexcept override { return this; }
  const LoadableListSolution* asLoadableList() const noexcept override { return this; }

private:
  LoadableSolution& owningLayer() noexcept override;
  NodeIndex listNode() const noexcept override { return node(); }
};

// The list of an incremental layer: a copy of the parent's list at
// construction, changed independently afterwards. The decision is marked
// modified in the owning layer whenever its view may differ from the
// parent's: when the list changes here, and when the parent's list changes
// under it (the copy keeps this layer's view; the mark lets a load of this
// layer visit the decision).
class IncrementalListSolution final : public IncrementalNodeSolution, public LoadableListSolution {
public:
  void copyFrom(const LoadableNodeSolution& other) override;
  void loadInto(Dag& dag) const override;
  // Also copies the parent layer's list (length and elements).
  void initialize(LoadableSolution& layer, NodeIndex node) override;

  void contentChanged() override { markModified(); }
  void parentLengthChanged(std::uint32_t oldLength, std::uint32_t newLength) override;
  void parentElementChanged(std::uint32_t position, double oldValue, double newValue) override;

  ListSolution* asList() noexcept override { return this; }
  LoadableListSolution* asLoadableList() noexcept override { return this; }
  const LoadableListSolution* asLoadableList() const noexcept override { return this; }

private:
  LoadableSolution& owningLayer() noexcept override;
  NodeIndex listNode() const noexcept override { return node(); }
};

// What a transaction recorded of a list decision: the length before the
// first length change, and the element before the first change of every
// position, each once. Reports to the owning transaction whether anything
// is recorded.
class ListTransaction final : public NodeTransaction, public ListSolution {
public:
  struct Change {
    std::uint32_t position;
    double oldValue;
  };

  void initialize(Transaction& transaction, NodeIndex node) override;
  // The solution's list is the old side; the Dag's committed list the new
  // side. Every position of either list is compared.
  void recordDifference(const LoadableSolution& solution, const Dag& dag) override;
  // The committed length and elements are the old side, the tentative ones
  // the new side; only the positions the move changed are compared.
  void recordCommit(const Dag& dag) override;
  // `target` must be a list node solution. Every recorded position is
  // told, those past the committed length with an undefined new element: a
  // loadable target ignores them (the length change cut them), a
  // transaction keeps their old elements for its own rollback.
  void commitTo(const Dag& dag, NodeSolution& target) override;
  // Resizes the Dag's list to the recorded length (the committed one when
  // none is recorded), then sets every recorded position below it.
  void rollback(Dag& dag) override;

  // Records oldLength unless the length stays or one is already recorded.
  void lengthChanged(std::uint32_t oldLength, std::uint32_t newLength) override;
  // Records (position, oldValue) unless the value stays or the position is
  // already recorded.
  void elementChanged(std::uint32_t position, double oldValue, double newValue) override;
  // Tells the owning transaction whether anything is recorded.
  void report();

  ListSolution* asList() noexcept override { return this; }

  bool isLengthRecorded() const noexcept { return lengthRecorded_; }
  std::uint32_t recordedLength() const noexcept { return recordedLength_; }
  const std::vector<Change>& changes() const noexcept { return changes_; }
  bool isRecorded(std::uint32_t position) const noexcept {
    return position < recorded_.size() && recorded_[position] != 0;
  }
  bool isEmpty() const noexcept { return !lengthRecorded_ && changes_.empty(); }

private:
  void clear() noexcept;

  bool lengthRecorded_ = false;
  std::uint32_t recordedLength_ = 0;
  // One byte per position up to the largest recorded one: set exactly for
  // the positions in changes_.
  std::vector<std::uint8_t> recorded_;
  std::vector<Change> changes_;
};

}  // namespace vorlan
