// The cumul nodes (kinds int_cumul, interval_cumul, step_cumul): the
// events of a cumulative profile over a horizon of integer times.
//
// Child #0 is the horizon, an interval: its times run from `first` (its
// start) to `last` (its end minus 1). Child #1 is the item collection, a
// constant array of integers or booleans, a list or a set, whose elements
// are item indices 0 .. n-1 (n the descriptor's nbItems). Item i spans a
// half-open range of times [s, e):
//   - int_cumul: s = child #(2+2i) + startOffset, e = child #(3+2i) +
//     endOffset;
//   - interval_cumul: the interval child #(2+i); an absent one counts
//     nowhere under the contains rule (absentRule 82, span [0, -1)) and is
//     undefined otherwise;
//   - step_cumul: from the item's date on ([date, +inf)), or, direction bit
//     set, up to it ((-inf, date + 1)); the date is dateOffset plus the
//     scalar child #(2+i) (dateKind 1), or the start (dateKind 114) or end
//     (any other) of the interval child #(2+i), NaN when that interval is
//     absent or undefined.
// An offset or direction vector of one element applies to every item.
// The height of item i is its coefficient (the single one when there is
// one), times its weight child's value when the node has weight children
// (one shared, or one per item, after the date children).
//
// The value is an array of doubles: for each active item whose span meets
// the horizon, the pair (s, +h), then (e, -h) unless e lies after `last`,
// in the order the collection yields its items; then the closing pair
// (T, 0), where T bounds the times at which the profile changed in the
// move: every time of the horizon after T has the same profile value in
// the tentative and the committed state (T = `first` when nothing
// changed). An empty horizon gives the empty array; an undefined horizon,
// collection or item span the empty array with the undefined flag set. A
// NaN weight gives NaN deltas.
//
// Each evaluation rebuilds the array from scratch; commit swaps the arrays
// (NodeResizableArray).
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/arrays/NodeResizableArray.h"

namespace vorlan {

class NodeCumul : public NodeResizableArray<double> {
public:
  void evaluate(Dag& dag, NodeIndex node) override;
  // Evaluates, commits, then binds the view.
  void init(Dag& dag, NodeIndex node) override;
  // One step over every child in order, then the node's array.
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  std::uint32_t dimension(const Dag& dag, NodeIndex node) const override;

protected:
  // The checks of the horizon and collection children, and of the weight
  // children from position `firstWeight` on.
  static void checkHorizonAndCollection(const KernelDag& kernel, NodeIndex node);
  static void checkWeightChildren(const KernelDag& kernel, NodeIndex node, std::uint32_t firstWeight);
  // The horizon and collection children, then children #2 up to
  // 2 + datesPerItem * (item count) (at most the child count), each of
  // which `accepts` must take ("Child #<j> of <d><ending>" at the first it
  // refuses), then the weight children after them.
  static void checkItemChildren(const KernelDag& kernel, NodeIndex node, std::uint32_t datesPerItem,
                                bool (*accepts)(const KernelDag&, NodeIndex), const char* ending);

private:
  // The children's views (null for scalars), looked up at the first
  // evaluation.
  std::vector<const CollectionDataBase*> views_;
};

// KernelError: "Node <d> must have at least 4 children.", "Node <d> have a
// wrong number of children.\n2n 'date' children are expected, with
// potentially n 'weights' children", "Child #0 of <d> must have an
// interval domain.", "Child #1 of <d> must be a constant array or a
// collection.", "Child #<j> of <d> must have integer value.", "Child #<j>
// of <d> must have scalar value.".
class NodeIntCumul final : public NodeCumul {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

// As int_cumul with at least 3 children and "Child #<j> of <d> must have
// interval value." for the item children.
class NodeIntervalCumul final : public NodeCumul {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

// As interval_cumul with "Child #<j> of <d> must have interval or integer
// value." for the date children.
class NodeStepCumul final : public NodeCumul {
public:
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
};

}  // namespace vorlan
