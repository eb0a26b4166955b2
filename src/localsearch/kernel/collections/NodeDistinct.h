// The distinct nodes: set-valued operators that keep, besides their set,
// how many elements produce each value, so that a move applies only the
// elements that entered or left the iterable since the last commit.
//
// NodeDistinct (kind distinct): the distinct values of one child, an
// integer array, a list or a set. Its set lives in a hash-form
// SetValueRecord (per value, the number of elements equal to it).
//
// NodeFunDistinct (kind fun_distinct): the distinct values f(x) of an
// integer function f (child 1) over the elements x of an iterable
// (child 0: an array, a list, a set or an interval). When the model holds
// a table of f over its argument range (NodeFunctionStructure) of at most
// "maxSizeIterableBitSet" value ids, the node works on value ids: counters
// per id and a bitset-form record over the ids, read by parents as an
// indexed subset of the table's values; f is never called during the
// search. Otherwise f is evaluated for each element that enters or leaves,
// and the values are counted in a hash-form record. An element outside the
// table's argument range has no tabulated value: it counts as an undefined
// one (id 0).
//
// Both are undefined (the empty set with one undefined element) while the
// iterable is undefined; undefined elements and undefined function values
// are undefined elements of the set. Inside compiled function bodies both
// recompute into a plain list of the distinct defined values, in order of
// first occurrence.
//
// Invariants between moves: the record's counts are the element counts of
// the iterable's committed value; in tabulated mode the counters of both
// states are equal, changedIds_ is clear and changedIdList_ empty.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/collections/CollectionStores.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/solution/SetValueRecord.h"

namespace vorlan {

struct EvaluationFrame;
class NodeFunctionStructure;
struct ValueSlot;

class NodeDistinct final : public NodeSet<double> {
public:
  NodeDistinct() = default;
  ~NodeDistinct() override;
  NodeDistinct(const NodeDistinct&) = delete;
  NodeDistinct& operator=(const NodeDistinct&) = delete;

  // Valid after init.
  const SetValueRecord& record() const noexcept { return *record_; }

  // Node
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  bool holdsNumbers() const override { return true; }
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  // Slots: the input collection, the output vector, the node's record.
  static void subDagStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots);

private:
  void recompute(const CollectionData<double>& child);

  const CollectionData<double>* child_ = nullptr;
  std::unique_ptr<SetValueRecord> record_;
};

class NodeFunDistinct final : public NodeSet<double> {
public:
  // `bitsetSizeLimit`: the most value ids of a tabulated function
  // ("maxSizeIterableBitSet").
  explicit NodeFunDistinct(std::int64_t bitsetSizeLimit) noexcept : bitsetSizeLimit_(bitsetSizeLimit) {}
  ~NodeFunDistinct() override;
  NodeFunDistinct(const NodeFunDistinct&) = delete;
  NodeFunDistinct& operator=(const NodeFunDistinct&) = delete;

  bool tabulated() const noexcept { return tabulated_; }
  // Valid after init.
  const SetValueRecord& record() const noexcept { return *record_; }

  // Node
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  bool holdsNumbers() const override { return true; }
  // Fills the function's table when the model has one not filled yet (the
  // body is compiled by then), then chooses the mode.
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  // Slots: the input collection, the compiled function, the output vector,
  // the node's record.
  static void subDagStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots);

private:
  // The value id of element x: 0 for an undefined element and for one
  // outside the table's argument range.
  std::uint32_t idOf(double x) const noexcept;
  void recompute(Dag& dag, NodeIndex node);
  void resetIdCounts();
  void noteId(std::uint32_t id);
  void addTabulated(double x);
  void removeTabulated(double x);
  void addComputed(Dag& dag, NodeIndex node, double x);
  void removeComputed(Dag& dag, NodeIndex node, double x);

  std::int64_t bitsetSizeLimit_;
  const CollectionData<double>* child_ = nullptr;
  const NodeFunctionStructure* functionStructure_ = nullptr;
  std::vector<std::int32_t> committedIdCounts_;
  std::vector<std::int32_t> tentativeIdCounts_;
  KernelBitset changedIds_;
  std::vector<std::uint32_t> changedIdList_;  // the set bits of changedIds_, once each
  HashedDoubleSet valueTable_;                // id -> value, what the tabulated view reads
  std::unique_ptr<SetValueRecord> record_;
  bool tabulated_ = false;
};

}  // namespace vorlan
