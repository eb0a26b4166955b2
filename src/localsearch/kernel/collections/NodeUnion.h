// The union node: the set of the values held by at least one of its
// children, each an integer array, a list or a set.
//
// The value lives in a SetValueRecord that the node owns; its collection
// view points into the record, so parents read the union without a copy
// and, when the record tracks changes, list what a move added and removed.
// The work is delegated to one of two strategies chosen once, in init,
// from the shape of the children:
// - classic: a hash-counts record holds, per value, the number of
//   occurrences the children report; a value leaves when its count drops
//   to zero;
// - contains: every value is held once (a bitset over the node's bounds
//   when that range is small, else a hash-counts record); a value that
//   leaves a child leaves the union only when no other child holds it. It
//   is taken for few children whose membership tests are cheap.
// Both update the record from the elements that entered and left each
// dirty child when every dirty child can list them, and recompute from
// scratch otherwise. A union is undefined while any child is undefined or
// holds an undefined element.
//
// Invariant between moves (both strategies): with no child undefined, the
// record holds exactly the values of the children (counted per occurrence
// by the classic strategy, once by the contains strategy).
#pragma once

#include <cstdint>
#include <memory>

#include "localsearch/kernel/collections/CollectionEvalThresholds.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/solution/SetValueRecord.h"

namespace vorlan {

struct EvaluationFrame;
struct ValueSlot;

// The evaluation strategy of a union: its record and how it updates it.
class NodeUnionEval {
public:
  NodeUnionEval(std::int64_t denseRangeLimit, bool incremental) noexcept
      : denseRangeLimit_(denseRangeLimit), incremental_(incremental) {}
  virtual ~NodeUnionEval() = default;
  NodeUnionEval(const NodeUnionEval&) = delete;
  NodeUnionEval& operator=(const NodeUnionEval&) = delete;

  // Builds the empty record (before any evaluation).
  virtual void createResult(const Dag& dag, NodeIndex node) = 0;
  // Recomputes the tentative record from every child.
  virtual void evaluate(const Dag& dag, NodeIndex node) = 0;
  // Updates the tentative record from the dirty children's changes; every
  // dirty child must track its changes.
  virtual void evaluateIncremental(const Dag& dag, NodeIndex node) = 0;

  SetValueRecord& record() noexcept { return *record_; }
  const SetValueRecord& record() const noexcept { return *record_; }
  // Every child's value can list the elements a move added and removed.
  bool incremental() const noexcept { return incremental_; }

protected:
  std::unique_ptr<SetValueRecord> record_;
  std::int64_t denseRangeLimit_;
  bool incremental_;
};

class NodeUnion final : public NodeSet<double> {
public:
  enum class Strategy : std::uint8_t { None, Classic, Contains };

  // The limits come from "maxSizeIterableBitSet",
  // "maxNbChildrenUnionContainsEval" and "containsComplexityThreshold".
  explicit NodeUnion(const CollectionEvalThresholds& thresholds) noexcept;
  ~NodeUnion() override;
  NodeUnion(const NodeUnion&) = delete;
  NodeUnion& operator=(const NodeUnion&) = delete;

  Strategy strategy() const noexcept { return strategy_; }
  // Valid after init.
  const SetValueRecord& record() const noexcept { return eval_->record(); }

  // Node
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void commit(Dag& dag, NodeIndex node) override;
  void rollback(Dag& dag, NodeIndex node) override;
  // The record settled, and its committed value equal to a recomputation.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const override;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  bool holdsNumbers() const override { return true; }
  // Chooses the strategy, evaluates from scratch and commits.
  void init(Dag& dag, NodeIndex node) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

  // The step inside function bodies. Slots: the children's records, the
  // output vector, the node's record. The output lists each defined value
  // once (in no meaningful order); an undefined child leaves it empty and
  // undefined, a NaN element marks it undefined and keeps the other values.
  static void evaluateInFrame(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots);

private:
  Strategy chooseStrategy(const Dag& dag, NodeIndex node) const;

  std::int64_t maxSizeIterableBitSet_;
  std::int64_t maxNbChildrenContainsEval_;
  std::int64_t containsComplexityThreshold_;
  std::unique_ptr<NodeUnionEval> eval_;
  Strategy strategy_ = Strategy::None;
};

}  // namespace vorlan
