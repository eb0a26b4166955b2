// Ranges of the aggregates over a collection: the value range of a node
// that sums, multiplies, takes the extremum of, or combines with and, or,
// xor the elements of its operand 0 (an array, collection or range), from
// two facts alone: the range E of one element's value and the range S of
// the possible element counts (sizeRange of operand 0).
//
// E is the bounds of operand 0 for the aggregate_ kinds, the bounds of
// operand 1 (the function applied to each element) for the fun_ kinds and
// for fun_cumulative and fun_state. Each function returns a range holding
// every value the node can take, [1, -1] when it can take none (always so
// when operand 0 is inconsistent). Pure reads of the graph; the caller holds
// the rounding mode toward -inf, under which the products and powers round
// outward.
#pragma once

#include "presolve/Interval.h"
#include "presolve/PNode.h"

namespace vorlan {

// Each rule comes in two forms: E read from the graph as above, or E given
// by the caller (a range obtained otherwise, e.g. by evaluating the body).
//
// fun_sum, aggregate_sum: E times S; [0, 0] when no element value is
// possible and the collection may be empty.
DoubleInterval sumRange(PNode node);
DoubleInterval sumRange(PNode node, DoubleInterval elements);
// fun_product, aggregate_product: E to the power S, or [-P, P] with P the
// largest power of M = max |E| when E reaches below 0; [1, 1] for an empty
// E that may have no element.
DoubleInterval productRange(PNode node);
DoubleInterval productRange(PNode node, DoubleInterval elements);
// fun_min, aggregate_min, fun_max, aggregate_max: E, or no value when the
// collection is always empty.
DoubleInterval extremumRange(PNode node);
DoubleInterval extremumRange(PNode node, DoubleInterval elements);
// fun_and, aggregate_and, fun_cumulative, fun_state: E widened by 1, the
// value of an empty conjunction, when the collection may be empty.
DoubleInterval andRange(PNode node);
DoubleInterval andRange(PNode node, DoubleInterval elements);
// fun_or, aggregate_or: E widened by 0 when the collection may be empty.
DoubleInterval orRange(PNode node);
DoubleInterval orRange(PNode node, DoubleInterval elements);
// fun_xor, aggregate_xor: [0, 1], or [0, 0] when every element is 0 or
// there is never an element.
DoubleInterval xorRange(PNode node);
DoubleInterval xorRange(PNode node, DoubleInterval elements);

}  // namespace vorlan
