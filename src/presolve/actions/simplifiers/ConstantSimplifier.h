// The action that replaces every scalar expression holding a single value
// by a constant node.
//
// Once bound propagation has fixed an expression, its parents may read a
// constant instead, which lets the simplifiers after it fold them. The
// replacement moves references and the constraint and objective roles only
// (no merge): the replaced node keeps its own bounds, failability and
// domain and stays in the graph without parents, so that whatever it still
// restricts (a sum fixed by a constraint above it) is not lost; the node
// remover drops it later when its operands imply its value.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"
#include "presolve/graph/NodeReplacement.h"

namespace vorlan {

class PDag;

class ConstantSimplifier final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action.
  explicit ConstantSimplifier(PDag& dag) noexcept : dag_(&dag) {}

  // Visits the nodes present at the start. A scalar node other than a
  // constant, not failable, with bounds [v, v], that has a parent or is an
  // objective its own operands fix (FixedByOperands: an objective fixed
  // only by requirements keeps its node, so that a solution's objective is
  // the model's at every point), is replaced by a new constant v: a float constant when the
  // node is float, else the integer constant of v saturated to 64 bits.
  // The replacements are applied as one batch without merging
  // (kReplaceOnly), traced "Replacing (batch) " at verbosity 7.
  void run() override;
  std::string name() const override { return "ConstantSimplifier"; }

private:
  PDag* dag_;
  BatchReplacerUtils replacer_;  // attached for the duration of a run
};

}  // namespace vorlan
