// The unary finder: replaces every node whose value is simply one of its
// operands, or a known element of a constant array, by that operand or a
// new constant.
//
// Covered: n-ary operators left with one operand and a neutral constant,
// abs of a non-negative value, not(not(y)), comparisons with a fixed
// boolean, division by one, remainders that cannot wrap, roundings of
// integers, if with a fixed condition or equal branches, and indexing with
// constant indices (an index that is not fixed still lets the fixed ones
// before it be resolved). Range tests read the bounds a node has by its
// operands alone (IntrinsicBounds), fixed values those fixed by the node's
// own operands (FixedByOperands). Replacements are collected during one scan and
// applied together at the end, so a chain of such nodes collapses to its
// last member in one run; the replaced nodes stay in the graph for a later
// removal.
#pragma once

#include <string>

#include "presolve/actions/bounds/FixedByOperands.h"
#include "presolve/actions/bounds/IntrinsicBounds.h"
#include "presolve/actions/PAction.h"
#include "presolve/graph/NodeReplacement.h"

namespace vorlan {

class PDag;

class UnaryFinder final : public PAction<void> {
public:
  explicit UnaryFinder(PDag& dag) : dag_(dag) {}
  UnaryFinder(const UnaryFinder&) = delete;
  UnaryFinder& operator=(const UnaryFinder&) = delete;

  // Examines every node present when the run starts, in index order, under
  // downward rounding; applies the replacements found (merging each node
  // into its final replacement) and leaves the graph's listeners again.
  void run() override;
  std::string name() const override { return "UnaryFinder"; }

private:
  void examine(PNode node);
  void examineIf(PNode node);
  void examineEquality(PNode node, double fixedValue, bool fixedMustNotFail);
  void examineIndexing(PNode node);
  void replaceBy(PNode node, PNode replacement);

  PDag& dag_;  // not owned
  BatchReplacerUtils replacer_;
  FixedByOperands fixed_;
  IntrinsicBounds own_;
};

}  // namespace vorlan
