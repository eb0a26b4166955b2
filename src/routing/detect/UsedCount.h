// Splitting the count of used routes (or bins) out of a sum.
//
// Objectives often count the routes that are used: a sum of indicators
// that a list is not empty, maybe inside a larger sum, maybe without the
// indicators of lists that are never empty. extractUsedCount finds such a
// sum for one set of lists and rewrites the graph so that the count is a
// node of its own, N = k + the indicators (k the lists always used), which
// the sum takes as an operand in their place. Values are unchanged.
#pragma once

#include <optional>
#include <unordered_set>
#include <vector>

#include "presolve/PNode.h"
#include "routing/detect/NodeOrderedMap.h"
#include "presolve/routing/RoutingPatterns.h"

namespace vorlan {

// The count node of the first sum above the lists' indicators that counts
// every list (a list without an indicator there must be always used);
// nothing when no sum qualifies. `indicators` are collected before any
// call, so later calls see the rewritten graph with the same matches.
std::optional<PNode> extractUsedCount(const NodeOrderedSet& lists, const std::vector<UsedIndicatorMatch>& indicators);

// Moves the operands of `sum` held in `selected` (node indices) into a new
// node N = k + (selected operands) / w, which `sum` takes as its last
// operand with weight w; `sum` keeps its value. Returns `sum` itself when
// every operand is selected, w is 1 and its constant part is k.
PNode splitSum(PNode sum, const std::unordered_set<std::uint32_t>& selected, double k, double w);

}  // namespace vorlan
