// Whether two nodes of the presolve graph compute the same value.
//
// A model written the natural way reads an element again at each use:
// L[i - 1] in the interval of a precedence and again in its setup table,
// s[i] in a comparison and again in a transition lookup. Those reads are
// separate nodes unless the duplicates removal merged them; a recogniser
// matching elements must take them as one element. This is the one test
// they use: directly, through a capture slot used twice in a pattern
// (PSubMatchFilter), a pattern of one given node (PNodePattern) or the
// terms of the table matchers (TableMatchers.h).
//
// Two nodes compute the same value when they are the same node, or when
// they have the same kind and sub value type, the same constant part (for
// the kinds that carry one), equal coefficient lists and equal data sets,
// and operands that compute the same values, position by position (or,
// for two operands of a kind indifferent to their order, crosswise with
// their coefficients: x + y and y + x).
// Numbers compare as equal values of the same sign (+0 and -0 stay apart,
// a NaN equals nothing), as in the duplicates removal. Decisions equal
// only themselves. A lambda argument equals itself, and the argument at
// the same position of another lambda while the bodies of the two
// lambdas are compared: x => x + 1 and y => y + 1 are the same function.
// Nodes that may fail compare like any other: two reads that fail for the
// same values are still the same read.
//
// The comparison looks at most `depth` levels down; past that two
// operands agree only when they are the same node, so the answer "same"
// is always right and only deep copies are missed.
#pragma once

#include <cstdint>

#include "presolve/PNode.h"

namespace vorlan {

inline constexpr std::uint32_t kSameValueDepth = 12;

bool computeSameValue(PNode a, PNode b, std::uint32_t depth = kSameValueDepth);

}  // namespace vorlan
