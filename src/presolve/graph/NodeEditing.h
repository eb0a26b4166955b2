// Editing single nodes of the presolve graph in place.
//
// The rewrite actions change a node through a few primitives so that every
// observer of the graph hears of the change and no information the node
// carries beyond its operands (bounds, non-failability, domain, keep marks)
// is lost. The per-node primitives are PNode members (declared in
// presolve/PNode.h, defined in NodeEditing.cpp): addOperand and its
// variants, finalize, mergeInto, resetToFloatConstant, setFailable,
// setBoundsRounded. This header adds the in-place content reset.
#pragma once

#include <functional>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"

namespace vorlan {

// Options of resetNodeContent, combined bitwise.
inline constexpr unsigned kResetDropOperands = 1;  // clear operands and coefficients
inline constexpr unsigned kResetDropValue = 2;     // zero the folded constant

// Resets the node's content in place. With kResetDropOperands the operand
// slots and coefficients go (the former operands' parent lists are left
// stale); with kResetDropValue a value-carrying kind gets value 0. When
// (type, subValueType) differ from the node's, they are stored, the node
// gets a fresh data set and a fresh domain of its new kind, its bounds are
// rounded inward for a non-double sub value type, and every NodeListener
// receives typeChanged(node, former type, former sub value type) in list
// order. Otherwise nothing else changes and nobody is told.
void resetNodeContent(PNode node, NodeKind type, SubValueType subValueType, unsigned options);

// Rewrites the node in place as `type` of sub value type `subValueType`:
// drops its operands, coefficients and folded constant, lets `fill` add the
// new operands and write the fresh data set, then finalizes the node with
// the restriction marks it had. Traced on channel "pp" above level 6
// ("Resetting " before, "       to " after).
void resetNodeWith(PNode node, NodeKind type, SubValueType subValueType, const std::function<void()>& fill);

}  // namespace vorlan
