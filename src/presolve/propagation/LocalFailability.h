// The local failability rule: whether a node of the presolve graph may fail
// to produce a value, judged from its kind and from what the graph already
// knows about its operands (their failable flags, bounds, sub value types,
// domains and data sets), never looking further down.
#pragma once

#include "presolve/PNode.h"

namespace vorlan {

// False when the node certainly has a value whenever its operands have one;
// true when no such proof is found, and for every kind code above the last
// known kind. Reads the graph only, never throws, allocates nothing.
bool inferFailabilityByKind(PNode node);

}  // namespace vorlan
