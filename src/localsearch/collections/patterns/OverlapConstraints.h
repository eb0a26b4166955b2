// Overlap constraints on the presolve graph: for a list or set decision c
// and two functions start and end of the item,
//
//   min over i in c of end(i) - max over i in c of start(i) >= m
//
// in any affine spelling (min >= max + m, 2·min >= 2·max + 2m, m <= min -
// max, ...), bare or as the then-branch of an if(c non-empty, ..., 1), or
// as if(c non-empty, max - min + K, ...) <= B (m = K - B) and
// if(c non-empty, min - max + K, ...) >= B (m = B - K). The comparison
// must be a constraint or fixed to true. The non-emptiness test is
// count(c) > 0, 0 < count(c), count(c) != 0, count(c) >= 1 or
// 1 <= count(c), alone or as the single operand of an and or an or.
//
// One record per match, in node order; a match whose bound cannot be read
// (the if form of the affine comparison) carries min overlap 0.
#pragma once

#include <vector>

#include "localsearch/collections/patterns/OverlapFixedFields.h"

namespace vorlan {

class PDag;
struct PNode;

std::vector<OverlapConstraint> detectOverlapConstraints(PDag& graph);

// The m of a comparison `root` stating x - y >= m (x the minimum term, y
// the maximum term): false when root is no comparison of that direction.
bool overlapBoundOf(const PNode& root, const PNode& x, const PNode& y, double& m);

}  // namespace vorlan
