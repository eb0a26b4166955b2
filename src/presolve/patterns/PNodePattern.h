// A pattern that recognises one given node of one given graph, or a copy
// of it.
//
// Rules build it at match time from a node captured earlier in the same
// attempt, to require that a sub-expression reads exactly that node (the
// list an access reads, the argument a lambda binds, a list element read
// again at each use), which a type test cannot say. A copy is a node that
// computes the same value (computeSameValue): decisions and lambda
// arguments have none but themselves.
#pragma once

#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"

namespace vorlan {

class PNodePattern : public PPattern {
public:
  explicit PNodePattern(PNode node) noexcept : node_(node) {}

  // True when `node` is the stored handle (same graph object, same index)
  // or computes the same value. The context is not touched.
  bool match(const PNode& node, PMatcherContext& context) const override;
  // Always true: the counts cannot tell one node from another.
  bool canOccur(const PDagTypeCounts& counts) const override;
  PNode node() const noexcept { return node_; }

private:
  PNode node_;
};

}  // namespace vorlan
