// The intersection node (kind intersection): the set of the values held by
// both of its two children, each a list, a set, or an array of integers or
// booleans.
//
// The node keeps its value in a SetValueRecord and shows it to its parents
// as the view of the record's store: a bitset over the node's element
// bounds [lo, hi] when that range is at most `maxSizeIterableBitSet` wide,
// else a hash-counts store. The store tracks its changes exactly when every
// child reports its own, so the node reports changes to its parents only
// when it can compute them from its children's.
//
// The computation is delegated to a strategy chosen at init from the
// children's representations (see NodeIntersectionStrategies.h for the
// incremental ones):
// - default: recomputes from scratch at every evaluation, by sorting the
//   children's values and counting runs of equal values;
// - classic: counts, per value, the non-constant children holding it;
// - contains: scans the smallest child once, then decides each changed
//   value by membership tests in the other children.
// Every strategy keeps the result within [lo, hi]: a common value outside
// the node's bounds is dropped, so the dense store is never asked to hold
// a value it has no bit for.
//
// Undefined inputs are not errors: an undefined child or a NaN element
// makes the result undefined (an undefined mark in the record); the node is
// then violated unless the kernel model lets it be undefined.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/solution/SetValueRecord.h"
#include "localsearch/kernel/evaluation/UndefinableVector.h"

namespace vorlan {

// What a strategy knows of one child.
struct IntersectionChild {
  NodeIndex node = 0;
  const CollectionData<double>* view = nullptr;  // the child's handler's view
  bool constant = false;     // kind const_array or compact_array
  bool collection = false;   // value type class interval, set or list
  bool distinct = false;     // holds no value twice (hasDistinctElements)
};

// The strategy base: the result record and the node's bounds in the
// integer value space. `lo_`, `hi_` and the record are set by setUp.
class NodeIntersectionEval {
public:
  enum class Kind : std::uint8_t { Default, Classic, Contains };

  virtual ~NodeIntersectionEval() = default;
  virtual Kind kind() const noexcept = 0;
  // Commits (rolls back) the strategy's own stores, not the result.
  virtual void commit() = 0;
  virtual void rollback() = 0;
  // The strategy's own stores have no pending change.
  virtual bool isCommitted() const = 0;
  // Recomputes the result from the children's tentative values.
  virtual void evaluate() = 0;
  // Brings the result up to date from the children's changes since the
  // last commit.
  virtual void evaluateIncremental() = 0;
  // Records the children and builds the per-child stores.
  virtual void initChildren(const std::vector<IntersectionChild>& children) = 0;

  // Stores the flags, converts the bounds, builds the result record, then
  // runs initChildren, evaluate and commits everything.
  void setUp(const std::vector<IntersectionChild>& children, double lower, double upper, bool incremental,
             std::uint64_t maxSizeIterableBitSet, std::int64_t containsThreshold);

  SetValueRecord& result() noexcept { return *result_; }
  const SetValueRecord& result() const noexcept { return *result_; }
  std::int64_t lo() const noexcept { return lo_; }
  std::int64_t hi() const noexcept { return hi_; }
  bool incremental() const noexcept { return incremental_; }
  std::int64_t containsThreshold() const noexcept { return containsThreshold_; }

  // Whether the result of a node with these double bounds is a bitset
  // (dense range) rather than a hash-counts store.
  static bool usesDenseResult(double lower, double upper, std::uint64_t maxSizeIterableBitSet) noexcept;

protected:
  // x is a number within [lo, hi] (compared as doubles).
  bool inBounds(double x) const noexcept;

  std::int64_t lo_ = 0;
  std::int64_t hi_ = -1;
  std::unique_ptr<SetValueRecord> result_;
  std::vector<bool> distinctChildren_;
  bool incremental_ = false;
  std::int64_t containsThreshold_ = 0;
};

// Sorts both children's values at every evaluation and keeps the values
// that occur in both; has no store of its own.
class NodeIntersectionDefaultEval final : public NodeIntersectionEval {
public:
  Kind kind() const noexcept override { return Kind::Default; }
  void commit() override {}
  void rollback() override {}
  bool isCommitted() const override { return true; }
  void evaluate() override;
  void evaluateIncremental() override { evaluate(); }
  void initChildren(const std::vector<IntersectionChild>& children) override { children_ = children; }

private:
  std::vector<IntersectionChild> children_;
  std::vector<double> values_;  // scratch: every kept value of every child
};

class NodeIntersection final : public NodeSet<double> {
public:
  // The limits of the strategy choice: the widest bound range kept as a
  // bitset, and the largest membership cost a child may have to be tested
  // in place.
  NodeIntersection(std::uint64_t maxSizeIterableBitSet, std::uint64_t containsComplexityThreshold) noexcept;
  ~NodeIntersection() override;

  // KernelError "Node<description> must have exactly two children." (no
  // blank after Node) for another count; "Child #<p> of <description> must
  // be an integer array or a collection." for a child that is neither a
  // boolean or integer array nor a list or a set.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The strategy and the record have nothing pending, and the committed
  // value equals the intersection recomputed from the children.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  bool holdsNumbers() const override { return true; }
  // Chooses the strategy from the children's views and sets it up; may run
  // again, rebuilding everything from the children's current values.
  // KernelError (the child message) for a child whose handler keeps no
  // view of numbers.
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  // Null before init.
  const NodeIntersectionEval* strategy() const noexcept { return eval_.get(); }

  // True for nodes whose values are known to be pairwise distinct: value
  // type class interval, set or list, or a sort of such a node.
  static bool hasDistinctElements(const KernelDag& kernel, NodeIndex node) noexcept;

  // The evaluation inside function bodies: the values of `second` found
  // in `first` and lying within the node's bounds [lower, upper] (as the
  // node's own evaluation keeps them), in their order of first occurrence
  // in `second`, each once; undefined when either is undefined or holds a
  // NaN.
  static void evaluateInFrame(const CollectionDataBase& first, const CollectionDataBase& second, double lower,
                              double upper, UndefinableVector<double>& out);

private:
  std::uint64_t maxSizeIterableBitSet_;
  std::int64_t containsComplexityThreshold_;
  std::unique_ptr<NodeIntersectionEval> eval_;
};

}  // namespace vorlan
