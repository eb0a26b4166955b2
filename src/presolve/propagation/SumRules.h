// The single-unbounded-term steps of the downward rules of `sum` and
// `scalar_sum` (propagation/SumRules.cpp), exposed for the rules and their
// tests.
//
// When exactly one term of a sum can grow without bound on one side and the
// node's bound on that side is finite, that term is bounded by the node's
// bound minus what every other term (and the constant) contributes at least
// (at most, for the lower side). The node's kind selects the term: the
// operand itself for `sum`, the operand times the slot's coefficient for
// `scalar_sum`. Every other slot counts among the other terms, also one
// that holds the same operand: its term moves with the operand, and leaving
// it out would cut off values (2x - x <= 10 does not give 2x <= 10).
//
// Preconditions: `node` is a sum or scalar_sum node, `slot` one of its
// operand slots; the caller holds the rounding mode toward -inf. The Int
// forms read every range as an integer interval and work with saturating
// arithmetic; the Float forms use the outward-rounded interval arithmetic.
// Each returns Infeasible when the slot's operand came out empty, and writes
// nothing when the other terms are unbounded on the side that matters or
// hold an empty range.
#pragma once

#include <cstdint>

#include "presolve/PNode.h"

namespace vorlan {

// Term of `slot` <= node.hi - (c + sum of the other terms).lo.
PropagationResult tightenLoneUnboundedAboveInt(PNode node, std::uint32_t slot);
PropagationResult tightenLoneUnboundedAboveFloat(PNode node, std::uint32_t slot);
// Term of `slot` >= node.lo - (c + sum of the other terms).hi.
PropagationResult tightenLoneUnboundedBelowInt(PNode node, std::uint32_t slot);
PropagationResult tightenLoneUnboundedBelowFloat(PNode node, std::uint32_t slot);

}  // namespace vorlan
