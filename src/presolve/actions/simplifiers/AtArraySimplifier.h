// The at-array simplifier: nested indexing over a container of containers
// becomes one multi-index node. An indexing node R whose first operand X is
// a specialised indexing node (at_scalar_array, at_fun_array,
// at_array_of_arrays, at_list, at_set, at_interval, at_interval_array) over
// a container of containers C (array_of_arrays, at_array_of_arrays,
// interval_array, at_interval_array, collection_family), R = (X[i...])[j...],
// is rewritten in place as R's kind over (C, i..., j...). Passes repeat
// until one finds nothing, so chains of any depth collapse; the inner nodes
// nothing reads any more are removed at the end.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class AtArraySimplifier final : public PAction<void> {
public:
  explicit AtArraySimplifier(PDag& dag) noexcept : dag_(&dag) {}

  void run() override;
  std::string name() const override { return "AtArraySimplifier"; }

private:
  // Rewrites each recorded (R, X) in recording order.
  void flattenMatches();

  PDag* dag_;                                // not owned
  std::vector<std::pair<PNode, PNode>> matches_;  // (root R, inner X) of the current pass
  std::vector<PNode> innerNodes_;            // every X bypassed during the run
};

}  // namespace vorlan
