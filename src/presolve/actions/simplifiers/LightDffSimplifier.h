// Rewrites three node shapes into forms over simpler, differentiable
// operators, in place:
//  - distance(a, b) becomes abs(b - a);
//  - double_pow(x, y) with a non-constant exponent becomes exp(y * log x),
//    or or(x, not(y)) for a boolean base and exponent, or the constant 1
//    when y can only be 0;
//  - if(not(c), x, y) becomes if(c, y, x).
// Every range the rewrites rely on is the one the operands give by
// themselves (IntrinsicBounds), never one narrowed by a requirement above,
// and a rewrite that would change the value somewhere in that range (a
// zero base under an exponent that may be 0, where the power is 1 and the
// exponential form is NaN) is not made.
#pragma once

#include <string>

#include "presolve/PNode.h"
#include "presolve/actions/bounds/IntrinsicBounds.h"
#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class LightDffSimplifier final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action.
  explicit LightDffSimplifier(PDag& dag) noexcept : dag_(&dag) {}

  // Visits the nodes that exist when the run starts, in index order,
  // under rounding toward minus infinity; nodes with empty bounds are
  // skipped, nodes made by the run are not visited.
  void run() override;
  std::string name() const override { return "LightDffSimplifier"; }

private:
  void rewriteDistance(PNode node);
  void rewriteIf(PNode node);
  void rewritePower(PNode node);

  PDag* dag_;
  IntrinsicBounds intrinsic_;
};

}  // namespace vorlan
