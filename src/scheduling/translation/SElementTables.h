// Element tables of `at` nodes: the constants or the element nodes that an
// element read designates for every value of one varying index.
//
// The table runs over the index values 0 to hi, hi being the upper end of
// the index node's integer range (its bounds rounded inward), whatever its
// lower end: an array has no position below 0, and positions below the
// lower end are simply never selected. A table is refused (false, output
// unchanged) when the range is empty, when its lower end is infinite, when
// hi lies outside [1, 2^63 - 2], or when the read does not give one element
// for every index value (an element that is not a constant, a NaN, a
// position beyond an array, an index that is neither the varying one nor a
// fixed constant).
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

// The integer constants of a boolean or integer `at`.
bool tabulateIntegerElements(PNode at, PNode index, std::vector<std::int64_t>& out);
// The constants, as doubles, of an `at` of any value type.
bool tabulateDoubleElements(PNode at, PNode index, std::vector<double>& out);
// The element nodes of an `at`, `at_scalar_array` or `at_interval` over
// nested array literals (not constant tables).
bool tabulateElementNodes(PNode at, PNode index, std::vector<PNode>& out);

}  // namespace vorlan
