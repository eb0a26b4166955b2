// The find reformulator, and the traced in-place reset the family
// reformulators share with it.
//
// find(F, v) over a family F of sets or lists is rewritten in place into a
// linear expression over new contains(M_i, v) nodes, by what F's domain says
// of how many members may hold one value (its global occurrence [lo, hi]):
//  - exactly one (a partition): sum of i * c_i;
//  - at most one (disjoint): -1 + sum of (i + 1) * c_i, -1 when no member
//    holds v;
//  - at least one (a cover): min(n + 1; i * c_i + (n + 1) * not(c_i)), the
//    smallest index of a member holding v.
// The exactly-one and at-least-one forms are taken only when the searched
// value certainly lies among the family's values (outside them find is -1);
// a partition then falls back to the at-most-one form, a cover is left
// alone. A family of other members, or whose occurrence allows 0 and more
// than 1, is left alone. The new contains nodes are for the driver's contains step.
#pragma once

#include <functional>
#include <string>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/linearization/Reformulator.h"

namespace vorlan {

// Rebuilds the node in place as `type` of sub value type `subValueType`:
// under rounding toward minus infinity, drops its operands, operator data
// and folded constant, lets `build` add the new operands, coefficients and
// constant, keeps what the former domain said beyond the operands, and
// finalizes the node with the restriction marks it had. Traced on channel
// "pp" above level 6 ("Resetting " before, "       to " after).
void tracedReset(PNode node, NodeKind type, SubValueType subValueType, const std::function<void()>& build);

class FindReformulator final : public Reformulator {
public:
  using Reformulator::Reformulator;

  std::string name() const override { return "FindReformulator"; }

  // Rewrites the find node in place, or leaves it unchanged when the family
  // does not qualify. Errors of the graph operations propagate.
  void run(PNode find);
};

}  // namespace vorlan
