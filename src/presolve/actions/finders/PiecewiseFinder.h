// The piecewise finder: recognises piecewise-linear functions of one
// decision written as nested conditionals and rewrites each into one
// piecewise node.
//
// A float `if` whose condition tests one decision x against constants
// (x >= c1, x < c2, or both joined by `and`) and whose branches are
// constants, x, one-operand sums or products of x, or further such `if`s
// over the same x, forms a tree. The domain of x is split at the constants
// of the tests, every affine leaf is evaluated at the ends of its
// sub-interval, and the top `if` is turned in place into
// piecewise(breakpoints, values, x); the nested `if`s stay in the graph
// without that use. A tree over a decision with an infinite bound, a tree
// with a leaf value that is not finite, and a tree reaching anything else
// are left alone.
//
// The regions of the tree are half-open, [start, end): the then-branch of
// c1 <= x < c2 holds at c1, the else-branch at c2. The piecewise node takes
// the value of the right-hand piece at a repeated breakpoint, which gives
// exactly that; a region reduced to the upper bound of x becomes a final
// repeated breakpoint. Tests of doubles are read as the model reads them,
// within its tolerance: their regions start at the least double the model
// takes as equal to the constant, where x >= c starts to hold and x < c
// stops. A condition mixing such a test with an exact one is left alone.
#pragma once

#include <string>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class PiecewiseFinder final : public PAction<void> {
public:
  explicit PiecewiseFinder(PDag& dag) : dag_(dag) {}

  void run() override;
  std::string name() const override { return "PiecewiseFinder"; }

  // One matched `if`: the node, its decision and the range of its test,
  // [lo, hi) (-inf or +inf where the condition has no such test).
  struct IfMatch {
    PNode node;
    PNode x;
    double lo;
    double hi;
  };
  // A leaf over the sub-interval [lo, hi] of the domain of x.
  struct Piece {
    PNode leaf;
    double lo;
    double hi;
  };

  // The value of a leaf (a constant, x, or a one-operand sum, scalar_sum or
  // product of x) at x = t.
  static double evaluateLeaf(PNode leaf, double t);

private:
  void collectIfMatches(std::vector<IfMatch>& matches);
  void buildTree(const std::vector<IfMatch>& group, PNode x);
  bool buildPiecewise(PNode f, PNode x, std::vector<Piece>& pieces);

  PDag& dag_;  // not owned
};

}  // namespace vorlan
