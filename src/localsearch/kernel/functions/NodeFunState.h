// fun_state: the conjunction of a state function over a range (child #0,
// not read), computed from the intervals that a sequence names. Children:
// #1 the function, #2 the sequence (a constant array of integers or
// booleans, a list or a set) of interval indices 0 .. n-1, #3 .. #(2+n)
// the intervals, then, when the descriptor says so, one state child per
// interval (otherwise the descriptor's constant states).
//
// Every named interval must be present. Ordered by start (then end), the
// named intervals merge into groups of consecutive intervals of the same
// state; two groups conflict unless one ends, plus the transition time from
// its state to the other's, no later than the other starts. falseCount is
// the sum, over the conflicting pairs of groups, of the sizes of both
// groups; an undefined sequence, an absent or undefined named interval or
// an undefined state counts as undefined.
//
// A move is evaluated from the committed state when that state had no
// conflict and both sequence values are defined and not empty: only the
// intervals up to the first one starting after the latest time the move
// can have affected are grouped and compared.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/functions/NodeFunCumulative.h"

namespace vorlan {

class NodeFunState final : public NodeFunConflictCount {
public:
  struct StateTriple {
    double start;
    double end;
    double state;
  };
  struct StateGroup {
    double start;
    double end;
    double state;
    std::int64_t count;
  };

  // KernelError: "Node <d> must have at least 3 children.", "Child #1 of
  // <d> must be an integer function.", "Child #2 of <d> must be a constant
  // array or a collection.", "Child #<j> of <d> must have interval
  // value.", "Child #<j> of <d> must have scalar value.".
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void init(Dag& dag, NodeIndex node) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the range, the function, then every other child, then the
  // node's value (registerConflictStep).
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;

private:
  std::vector<StateTriple> triples_;
  std::vector<StateGroup> groups_;
  std::vector<const CollectionDataBase*> intervalViews_;  // looked up at the first evaluation
};

}  // namespace vorlan
