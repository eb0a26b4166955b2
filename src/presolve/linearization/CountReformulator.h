// The count reformulator: count(C) over a linearized collection becomes a
// sum of boolean literals.
//
// It is made on the stack by a collection linearization (sets, scheduling,
// routing) for its count step and called one count node at a time with
// that linearization as the source of the element literals. Four shapes of
// the counted collection are rewritten:
//  - a list or set the source linearized: the sum of its element literals;
//  - intersection(S, A), S a linearized set, A a constant boolean or
//    integer array (either order): the literals of A's values that lie in
//    S's universe, each value once however often A repeats it;
//  - fun_distinct(Y, f), Y a linearized list or set, f pure: one new
//    boolean y_g per group of elements sharing one value of f, tied by the
//    constraint y_g == or(literals of the group), and the sum of the y_g;
//  - union(X_1, ..., X_m) of linearized lists and sets and of arrays whose
//    variable elements are bounded, their value ranges together no wider
//    than countUnionLimit: per value in the window of the operands, 1 when
//    the value is certainly taken, else the or of the literals and of the
//    (element == value) tests that may produce it; values fixed outside
//    the window count 1 each.
// Anything else is left alone. New sums are integer and not failable; the
// count node's parents are moved to the sum (the count node keeps no
// parent and is for the caller to remove).
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {

class CountReformulator final : public Reformulator {
public:
  // countUnionLimit: the largest total width of the value ranges of the
  // variable array elements that the union rewrite accepts (the drivers
  // pass "maxLinearizeCountUnionSumDomainSize").
  CountReformulator(Preprocessor& preprocessor, PDag& dag, double countUnionLimit) noexcept
      : Reformulator(preprocessor, dag), countUnionLimit_(countUnionLimit) {}

  std::string name() const override { return "CountReformulator"; }
  double countUnionLimit() const noexcept { return countUnionLimit_; }

  // Rewrites the count node when its collection has one of the shapes
  // above. Returns the nodes the caller must remove: the count node (and,
  // for fun_distinct, the fun_distinct node and its function) after a
  // rewrite, nothing when the node was left alone, in which case the graph
  // is unchanged. Never throws for a model it cannot rewrite.
  std::vector<PNode> linearize(PNode count, ContainsReformulation& source);

private:
  std::vector<PNode> linearizeUnion(PNode count, ContainsReformulation& source);

  double countUnionLimit_;
};

}  // namespace vorlan
