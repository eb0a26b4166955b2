// Whether a node's value is a collection the linearization reads element
// by element: a list, a set or a range (interval kinds included), or the
// sort of such a node.
#pragma once

#include "presolve/PNode.h"

namespace vorlan {

// True when the value type of the node's kind is list, set or interval;
// for a sort, the answer for its first operand; false otherwise (arrays
// and scalars among them).
bool isCollectionValued(PNode node);

}  // namespace vorlan
