// The action that states what presolve learned about node bounds as
// explicit constraints.
//
// Presolve tightens the bounds of expressions, and some actions write facts
// from outside a node's operands into its bounds. An engine that builds its
// own model from the graph's constraints alone would lose them. For every
// expression whose restriction marks or keep marks say that its bounds are
// its own, the constraintifier adds comparisons with constants
// (geq(x, 3), leq(x, 9), eq(x, 4), their double forms for float nodes) as
// constraints, and turns a boolean expression fixed to true (false) into a
// constraint (a constraint not(x)).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class Constraintifier final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action. With
  // `skipStatedBounds`, a bound that a constraint comparing the node with a
  // constant already implies (geq(x, c) with c >= the lower bound, and so
  // on) is not stated a second time: an interior-point solver meets no
  // near-duplicate rows.
  explicit Constraintifier(PDag& dag, bool skipStatedBounds = false) noexcept
      : dag_(&dag), skipStatedBounds_(skipStatedBounds) {}

  // Visits the nodes present at the start in index order. A node is left
  // alone when it is a boolean, integer or float decision, a constraint,
  // failable, carries neither restriction nor keep marks, or carries only
  // the non-failability bit in both. A scalar boolean node fixed to [1, 1]
  // becomes a constraint, one fixed to [0, 0] gets a constraint not(node);
  // an integer or float node gets the comparisons of its bounds: an eq for
  // a single value, else a geq for a finite lower bound marked (kMarkLower)
  // and a leq for a finite upper bound marked (kMarkUpper). Empty bounds
  // and non-scalar nodes get nothing.
  void run() override;
  std::string name() const override { return "Constraintifier"; }

  // The constant node for x: an integer constant of x saturated to a
  // 64-bit integer when `integer` (NaN the undefined code, beyond +-2^63
  // the infinities, otherwise truncated), else a float constant. Each value
  // gets one node per run (a NaN float a new node each time).
  PNode constant(double x, bool integer);

private:
  void boundsToConstraints(PNode x, std::uint8_t marks);
  // A new boolean comparison of kind `type` over x and `c`, made a
  // constraint.
  void addComparison(NodeKind type, PNode x, PNode c);

  // Per node, kMarkLower and kMarkUpper for the bounds that a constraint
  // comparing it with a constant implies.
  std::vector<std::uint8_t> statedBounds() const;

  PDag* dag_;
  bool skipStatedBounds_ = false;
  std::unordered_map<std::int64_t, PNode> intConstants_;
  std::unordered_map<double, PNode> floatConstants_;  // +0 and -0 share a key
};

}  // namespace vorlan
