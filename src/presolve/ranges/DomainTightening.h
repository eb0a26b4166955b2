// Tightening of a node's own domain from the current state of its operands.
//
// Scalar nodes keep what is known of them in their bounds; interval,
// collection, array and family nodes keep most of it in their domain: the
// record of an interval, the count range of a list or set, the occurrence
// counts of a family. The functions here narrow that domain by node kind and
// write nothing else; every change is told to the listeners of the domain's
// manager. They are called right after a domain is created or reset, and in
// the fix-point loops of the bound calculators.
#pragma once

#include "presolve/PNode.h"

namespace vorlan {

class PDomain;

// Narrows `domain`, the domain of `node`, from the node's operands, by kind.
// Kinds without a rule leave it untouched. Emptiness is a state, not an
// error: a rule that proves no value possible empties the domain.
void propagateDomainBounds(PNode node, PDomain& domain);

// Gives a node made or rewritten from its operands its bounds, its domain
// and its failability.
void settleFromOperands(PNode node);

// Records in the array domain `domain` of `node` what the operands say about
// the failability of its elements (clears failable_sub_child where no
// element can fail). Kinds without an array domain: nothing.
void fillCollectionDomain(PNode node, PDomain& domain);

// For an at_interval or at_interval_array node: follows the index operands
// from the array operand to the single element they designate. The walk
// stops at the current array when an index has several (or infinitely many)
// positions, and does not descend into an array operand that is itself a
// lookup. The empty handle when an index designates no position.
PNode resolveIntervalElement(PNode at);

}  // namespace vorlan
