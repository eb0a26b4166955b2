// The incremental strategies of the intersection node. Both are chosen only
// when every child reports the values that entered and left it in a move;
// they evaluate fully once, at set-up, and afterwards update the result from
// those changes, so a move costs time in proportion to the changed values.
//
// Each child is stood for by a child store: an alias of the child's own
// view (tested in place, read-only) for a constant array or a cheap
// distinct-valued child, else a hash-counts copy of the child's values with
// multiplicities, kept up to date from the child's changes.
//
// Undefined children and NaN elements are carried as undefined marks in the
// result and the child stores; each mark is removed by the update that
// undoes its cause. A list decision reports no hole a move leaves in it
// (a value moved away from a position, or positions added by growing the
// list): each evaluation marks the holes among the positions the move
// wrote, and the rollback drops the marks with the rest of the move. When
// the committed result holds a mark for a NaN element (more marks than
// undefined children), the next evaluation recomputes everything from
// scratch: a list replaces an undefined element without reporting it, and
// such states are rare.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/collections/NodeIntersection.h"

namespace vorlan {

// One child store (see above).
class IntersectionChildStore {
public:
  IntersectionChildStore(const IntersectionChild& child, bool incremental, std::int64_t containsThreshold);

  bool isAlias() const noexcept { return record_.form() == SetValueRecord::Form::Alias; }
  // Tentative membership and undefinedness (an alias reads its child).
  bool contains(double x) const noexcept;
  bool isUndefined() const noexcept;
  // A copy's tentative side; an alias ignores them. NaN is one mark.
  void add(double x) { record_.add(x); }
  void remove(double x) { record_.remove(x); }
  void clear() { record_.clear(); }
  void commit() { record_.commit(); }
  void rollback() { record_.rollback(); }
  bool isCommitted() const { return record_.isCorrectlyCommitted(); }

private:
  const CollectionData<double>* view_;
  SetValueRecord record_;
};

// Per-child update shared by both strategies: for each child it follows,
// compares the committed and tentative undefined tests and applies the
// strategy's value updates to the values that left and entered it.
class NodeIntersectionIncrementalEval : public NodeIntersectionEval {
public:
  void evaluateIncremental() final;

protected:
  // The children the per-child update walks, in child order.
  virtual const std::vector<const CollectionData<double>*>& followedChildren() const noexcept = 0;
  virtual IntersectionChildStore& storeOf(std::size_t i) noexcept = 0;
  virtual void removeChildValue(std::size_t i, double x) = 0;
  virtual void addChildValue(std::size_t i, double x) = 0;
};

// Counts, for every value, the non-constant children holding it; a value
// is in the result when all of them hold it, it lies within the node's
// bounds and every constant child holds it.
class NodeIntersectionClassicEval final : public NodeIntersectionIncrementalEval {
public:
  NodeIntersectionClassicEval();

  Kind kind() const noexcept override { return Kind::Classic; }
  void commit() override;
  void rollback() override;
  bool isCommitted() const override;
  void evaluate() override;
  void initChildren(const std::vector<IntersectionChild>& children) override;

  // The value updates of child i (an index among the non-constant
  // children), public so that the multiplicity rules can be driven
  // directly.
  void removeChildValue(std::size_t i, double x) override;
  void addChildValue(std::size_t i, double x) override;
  // The filter of the constant children and of the bounds; NaN passes.
  bool acceptsValue(double x) const noexcept;
  // How many non-constant children hold x (tentative).
  std::uint32_t countOf(double x) const noexcept { return elementCounts_.countOf(x); }

private:
  const std::vector<const CollectionData<double>*>& followedChildren() const noexcept override { return varChildren_; }
  IntersectionChildStore& storeOf(std::size_t i) noexcept override { return *childStores_[i]; }

  SetValueRecord elementCounts_;  // hash counts, untracked
  std::vector<std::unique_ptr<IntersectionChildStore>> childStores_;
  std::vector<const CollectionData<double>*> varChildren_;
  std::vector<const CollectionData<double>*> constChildren_;
  std::vector<double> kept_;  // scratch of the full evaluation
};

// Scans the child with the fewest values once, then decides each changed
// value by membership tests in the other children.
class NodeIntersectionContainsEval final : public NodeIntersectionIncrementalEval {
public:
  Kind kind() const noexcept override { return Kind::Contains; }
  void commit() override;
  void rollback() override;
  bool isCommitted() const override;
  void evaluate() override;
  void initChildren(const std::vector<IntersectionChild>& children) override;

  void removeChildValue(std::size_t i, double x) override;
  void addChildValue(std::size_t i, double x) override;
  // Every child store but i is defined and holds x.
  bool othersContain(std::size_t i, double x) const noexcept;

private:
  const std::vector<const CollectionData<double>*>& followedChildren() const noexcept override { return children_; }
  IntersectionChildStore& storeOf(std::size_t i) noexcept override { return *childStores_[i]; }

  std::vector<std::unique_ptr<IntersectionChildStore>> childStores_;
  std::vector<const CollectionData<double>*> children_;
};

}  // namespace vorlan
