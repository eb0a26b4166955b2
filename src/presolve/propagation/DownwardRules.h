// The families of downward propagation rules, each an entry that the
// dispatcher of PNode::propagateOperandBounds calls for the kinds it owns.
#pragma once

#include "presolve/PNode.h"

namespace vorlan {

// Logic, comparisons, arithmetic, product and the mathematical functions.
PropagationResult propagateScalarKindDown(PNode node);
// Collection, interval, array and `at` kinds: bounds and domains.
PropagationResult propagateDomainKindDown(PNode node);
// Aggregates over compact arrays.
PropagationResult propagateCompactArrayKindDown(PNode node);

}  // namespace vorlan
