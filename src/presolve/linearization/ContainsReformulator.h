// The contains reformulator: contains(C, v) becomes a boolean expression
// over the element literals of linearized collections.
//
// Made on the stack by a collection linearization for its contains step and
// called one contains node at a time with that linearization as the source
// of the literals. The shapes:
//  - C a linearized set or list, v an integer constant k: C's literal of k,
//    false when k lies outside C's universe;
//  - C a linearized set or list, v a bool or int expression: the or, over
//    the values i of v's bounds inside the universe, of and(L_i, v == i);
//    false when there is none;
//  - C a union or distinct node of arrays, constant arrays and linearized
//    collections, v an integer constant k: true when an array element is
//    fixed to k or a constant array holds k, else the or of the literals of
//    k and of (element == k) for the array elements that may take k;
//  - C = fun_distinct(Y, f), Y linearized, f pure, v a constant k: the or of
//    the literals of the elements i with f(i) == k;
//  - C a constant or compact array, v a constant: the or of (v == value)
//    over its distinct values within v's bounds.
// An or without operand is made false by its bounds. The contains node's
// parents are moved to the result; the node itself is for the caller to
// remove.
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {

class ContainsReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;

  std::string name() const override { return "ContainsReformulator"; }

  // Rewrites the contains node when it has one of the shapes above. Returns
  // the nodes the caller must remove: the contains node (and, for
  // fun_distinct, the fun_distinct node and its function) after a rewrite,
  // nothing when it was left alone. Never throws for a model it cannot
  // rewrite; an unbounded array element or a function value that is NaN or
  // infinite may leave a parentless or node behind for the cleaner.
  std::vector<PNode> linearize(PNode contains, ContainsReformulation& source);
};

}  // namespace vorlan
