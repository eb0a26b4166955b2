// Shape matchers of the translation: small pattern matches that tell which
// engine form an element read or a membership test of the model takes.
//
// Every matcher builds its pattern tree when called, matches the one node
// it is given and leaves the captured nodes in the match record: the
// record's root is set to the node and its captures are cleared first.
// Capture slot n is entry n of the captures; a slot the record does not
// reach, or whose entry is empty, reads as no node (PMatcherContext::capture).
// What a recognised shape becomes is decided by the caller.
//
// Contains forms (contains(X, v)):
//   matchContainsCollectionConstant  1 the list- or set-valued X, 2 the
//                                    boolean or integer constant v
//   matchContainsConstantArray       1 the const_array X, 2 the boolean or
//                                    integer scalar v
//   matchContainsIntervalValue       1 the interval-valued or range X, 2 the
//                                    boolean or integer scalar v
// Integer element forms:
//   matchAtConstantIntArray        at(A, i), A a constant or compact integer
//                                  array: 1 A, 2 i, 3 the at node
//   matchMultiAtConstantIntArray   a read through nested constant integer
//                                  arrays with constant fixed indexes and
//                                  one varying index: 2 the index, 3 the node
//   matchAtIntExprArray            the same through boolean or integer
//                                  `array` nodes: 1 the index, 2 the node
//   matchMatrixAtConstantIntArray  a read into constant integer rows through
//                                  two varying indexes (looked through
//                                  constant lookups): 1 the row index, 2 the
//                                  column index, 3 the outer at node
//   matchListFirst                 at(L, 0): 1 L
//   matchListLast                  at(L, count(L) - 1), both L the same
//                                  node: 1 L
//   matchListElement               at(L, i), i a boolean or integer
//                                  scalar: 1 L, 2 i
// Float element forms:
//   matchAtExprArray               through `array` nodes of any value type,
//                                  one varying index: 1 the index, 2 the node
//   matchAtConstantFloatArray      at(A, i), A a float const_array: 1 A,
//                                  2 i, 3 the at node
//   matchMultiAtConstantFloatArray through float constant arrays with one
//                                  varying index: 2 the index, 3 the node
// Interval element form:
//   matchAtIntervalArray           through interval_array or
//                                  at_interval_array nodes, one varying
//                                  index: 1 the index, 2 the node
//
// The caller's order of trial decides between shapes that both match (at(L,
// 0) is a first element and an element at a scalar index).
#pragma once

#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"

namespace vorlan {

bool matchContainsCollectionConstant(PNode node, PMatcherContext& match);
bool matchContainsConstantArray(PNode node, PMatcherContext& match);
bool matchContainsIntervalValue(PNode node, PMatcherContext& match);

bool matchAtConstantIntArray(PNode node, PMatcherContext& match);
bool matchMultiAtConstantIntArray(PNode node, PMatcherContext& match);
bool matchAtIntExprArray(PNode node, PMatcherContext& match);
bool matchAtExprArray(PNode node, PMatcherContext& match);
bool matchAtIntervalArray(PNode node, PMatcherContext& match);
bool matchMatrixAtConstantIntArray(PNode node, PMatcherContext& match);
bool matchAtConstantFloatArray(PNode node, PMatcherContext& match);
bool matchMultiAtConstantFloatArray(PNode node, PMatcherContext& match);

bool matchListFirst(PNode node, PMatcherContext& match);
bool matchListLast(PNode node, PMatcherContext& match);
bool matchListElement(PNode node, PMatcherContext& match);

// The node an `at` or `at_interval` node designates when every index is a
// fixed non-negative value: starting from the array operand, each index in
// order (its bounds rounded inward to integers) must be a single value v
// below the current node's operand count, and the current node becomes its
// operand v. The empty node when an index is not fixed, is negative or
// leaves the node; the array operand itself for a node without indexes.
// Constant arrays hold their values as coefficients, not operands: a read
// into one resolves to nothing.
PNode resolveConstantAt(PNode node);

// Whether the node is range(a, b) with a and b constant nodes.
bool isConstantRange(PNode node);

}  // namespace vorlan
