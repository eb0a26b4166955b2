// Rules that read integer order relations out of the presolve graph: which
// integer node is at most another one plus a constant, which two are equal
// up to a constant, how large a collection is compared with a number, which
// bounds a min or a max implies.
//
// Each function registers one rule set on a matcher; when the matcher runs,
// the rules' actions append relations to a RelationGraph, to be normalised
// once after matching. The operand pattern `s` restricts the nodes between
// which value relations are drawn (size terms may stand on any node).
// Actions skip a two-node relation whose two nodes are the same node.
//
// Integer arithmetic saturates, so a huge constant yields a saturated code
// (and no relation) rather than a wrapped, false one.
#pragma once

#include <cstdint>

#include "presolve/PNode.h"
#include "presolve/patterns/Pattern.h"

namespace vorlan {

class PMatcher;
class RelationGraph;

// Where the rule sets go: the matcher to register on and the relations to
// fill. The actions keep a pointer to `relations`, which must outlive every
// run of the matcher.
struct RelationRuleTarget {
  PMatcher& matcher;
  RelationGraph& relations;
};

// eq/double_eq between two s operands that holds; a sum (or a scalar sum
// with the single coefficient 1) of one s operand, itself matching s.
void addEqualityRelationRules(const RelationRuleTarget& target, const PPatternPtr& s);
// count/length against the size of their operand; sort and the array
// functions keep their operand's size; a range from a fixed start that
// cannot be empty has the size end - start.
void addSizeRelationRules(const RelationRuleTarget& target, const PPatternPtr& s);
// min/max against their operands and constant part; contains and
// interval_contains over ranges that hold; affine comparisons x > y.
void addOrderRelationRules(const RelationRuleTarget& target, const PPatternPtr& s);
// Sizes of distinct, ranges, intersections, unions and hulls against their
// operands' sizes.
void addSetRelationRules(const RelationRuleTarget& target, const PPatternPtr& s);

// Finds an integer k such that the truth of the comparison (or the bounds
// of the difference) `n` implies y + k <= x; k is set to 0 first. False
// when no such k follows (no affine reading, opposite direction, a bound or
// constant that is infinite or undefined).
bool largerAffineOffset(PNode n, PNode x, PNode y, std::int64_t& k);

// True when both operands' bounds are non-empty and op0's upper bound is at
// most op1's lower bound.
PPatternPtr operandsOrderedPattern();
// True when the node is not a constant.
PPatternPtr notConstantPattern();

}  // namespace vorlan
