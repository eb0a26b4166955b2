// Rewrites and queries of the presolve graph shared by the routing and
// permutation formulations.
//
// They act on node handles and keep the graph's invariants: every operand
// edge they add or remove is mirrored in the child's parent list and parent
// count, and every in-place change of a node goes through the content reset
// and the finalisation of its restriction marks (NodeEditing.h). The
// removal of operands is PNode::removeOperand and PNode::removeOperands.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <unordered_set>
#include <utility>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"

namespace vorlan {

// Hash of a node handle, by graph and index.
struct PNodeHandleHash {
  std::size_t operator()(PNode n) const noexcept {
    return std::hash<const void*>{}(n.dag) ^ (std::hash<std::uint32_t>{}(n.index) * 0x9E3779B97F4A7C15ull);
  }
};

using PNodeHandleSet = std::unordered_set<PNode, PNodeHandleHash>;

// Resets the node in place to `type` (in every use its current kind) with
// the float sub value type, keeping its operands, coefficients and folded
// constant. A domain holding more than the operands imply is carried over
// to the fresh domain; the restriction marks are finalised afresh. Traced
// on channel "pp" above level 6.
void convertToFloat(PNode node, NodeKind type);

// Resets the node in place to a float scalar_sum, keeping its operands;
// when it was a sum (`formerType`), each operand gets coefficient 1. As
// convertToFloat otherwise.
void convertToFloatScalarSum(PNode node, NodeKind formerType);

// Appends `nodes`, in order, as operands of a scalar_sum (coefficient 1
// each) or a sum; does nothing for any other kind.
void appendOperands(PNode node, std::span<const PNode> nodes);

// The distinct parents of the node.
PNodeHandleSet collectParents(PNode node);

// The total weight of `operand` in a sum (the number of slots holding it)
// or a scalar_sum (the sum of the coefficients of those slots); 0 for any
// other kind.
double coefficientOf(PNode sumNode, PNode operand);

// Whether replacing the value of the node by any larger value can never
// make a constraint easier to satisfy nor an objective better: following
// the node up to every constraint and objective, each ancestor moves
// monotonically with it, no ancestor moving against its growth carries an
// upper bound of its own, none moving with it a lower bound of its own, and
// the objectives reached are minimised when they grow with the node,
// maximised when they shrink. An operator whose monotony is not known
// answers false.
bool isOverestimateSafe(PNode node);

// (1, 0) for x > 0, (0, 0) for x = 0, (-1, 0) for x < 0 and for NaN.
std::pair<double, double> signAndZero(double x) noexcept;

}  // namespace vorlan
