// The second opinion on failability for function applications: the lambda
// body is evaluated on the graph with its argument narrowed to the values
// it can take, and the body's result tells whether the application can
// fail. The node-level entries (PNode::computeFailable, refreshFailability,
// restrictionFlags, refineCollectionDomain) are declared with the node.
#pragma once

#include "presolve/PNode.h"
#include "presolve/functions/FunctionBodyEvaluator.h"

namespace vorlan {

struct FailabilityInferenceContext;

// The body of a scalar_fun_call's function evaluated with the call's
// arguments (their bounds and failable flags), without engines.
BodyRange evaluateCall(PNode call);

// Whether the body of the fun_* node `node` can fail for an argument within
// the bounds of the iterated operand. With at-credit left the argument's
// relations are on `credit`'s frame stack during the evaluation.
bool funNodeMayFail(PNode node, FailabilityInferenceContext* credit);

// Pushes onto credit.atFrames the relations of the first argument x of the
// fun_* node's function: a <= x and x + 1 <= b when the iterated operand is
// range(a, b); an empty frame otherwise.
void pushArgumentFrame(FailabilityInferenceContext& credit, PNode node);

// For a fun_array-kind node whose function takes two arguments: whether an
// element may fail (or leave the node's bounds) when the second argument
// lies in `second`.
bool funArrayElementsMayFail(PNode node, DoubleInterval second, FailabilityInferenceContext* credit);

}  // namespace vorlan
