// Minimum sizes per nesting depth of arrays of arrays and of the sub-arrays
// read from them, and whether reading an array may return a failing element.
//
// A dimension vector holds one int64 per depth, entry 0 the array itself:
// each entry is a lower bound on the number of elements at that depth, in
// the saturated encoding (INT64_MAX for +inf). The fill operations hand the
// vectors to the nodes' MultiDimensionArrayDomains when those are refreshed
// from their operands, and clear the domains' failable_sub_child flag when
// no element read can fail.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

class MultiDimensionArrayDomain;

// For an array_of_arrays or interval_array node: its operand count, then,
// depth by depth, the least size any operand guarantees there. An operand
// with a multi-dimension domain gives its vector; any other its size range
// ([0] when that is empty, [1] when it holds no integer, else its lower end
// rounded up). [0] for an array without operands.
std::vector<std::int64_t> arrayOfArraysDimensions(PNode array);

// For an at_array_of_arrays or at_interval_array node: the vector of its
// first operand's multi-dimension domain without one entry per index, or
// the empty vector when there are more indices than entries. The first
// operand must have such a domain.
std::vector<std::int64_t> slicedDimensions(PNode at);

// Raises `domain` (the domain of `array`) to arrayOfArraysDimensions, and
// clears its failable_sub_child flag when no operand is failable nor may
// hold a failing element.
void fillArrayOfArraysDomain(PNode array, MultiDimensionArrayDomain& domain);

// Raises `domain` (the domain of `at`) to slicedDimensions, and clears its
// failable_sub_child flag unless at.atMayReadFailableElement().
void fillAtArrayDomain(PNode at, MultiDimensionArrayDomain& domain);

}  // namespace vorlan
