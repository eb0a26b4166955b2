// What the operands of a node imply for its value and domain, and whether
// the node's own bounds and domain say more (then they are a restriction of
// their own). Function applications get their range by evaluating the
// lambda body with its argument narrowed to the values it can take. The
// node-level entries (PNode::inferBounds, inferFloatRange, inferDomainInto,
// inferDomain, checkDomain) are declared with the node.
#pragma once

#include "presolve/Interval.h"
#include "presolve/PNode.h"

namespace vorlan {

// Whether `range` is non-empty and holds x (a NaN x is held by no range).
bool containsValue(double x, DoubleInterval range) noexcept;

// The body's range of the one-argument function of a fun_* or fun_array
// node, its argument ranging over the bounds of operand 0; the body's
// current bounds when those bounds are empty or unbounded on both sides.
DoubleInterval bodyRange(PNode node);
// The same for a two-argument function whose second argument ranges over
// `second`.
DoubleInterval bodyRangeWithSecondArgument(PNode node, DoubleInterval second);
// The value range of the elements of a fun_array, pure_fun_array or
// array_fun_array node.
DoubleInterval funArrayRange(PNode node);

}  // namespace vorlan
