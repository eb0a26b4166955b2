// Rules for the routing shapes the structure detectors look for, each
// registered on a given immediate matcher with a callback that appends one
// record per match to a vector the caller owns (the vector must outlive the
// matcher's run).
//
// Shapes, with L a list, n its domain size, Y, Z constant arrays indexed by
// element value and M an array_of_arrays:
//  - closing arc: M[L[n - 1]][L[0]], read as at(M, at(L, n - 1), at(L, 0))
//    or at(at(M, at(L, n - 1)), at(L, 0));
//  - end elements: Y[L[0]] (first), Y[L[count(L) - 1]] (last, the
//    detector's own rule), Y[L[n - 1]] (last of a list holding every
//    value), if(used(L), Y[L[0]] or Y[L[count(L) - 1]], 0) and
//    if(used(L), Y[L[0]] + Z[L[count(L) - 1]], 0) (both ends);
//  - used indicator: count(L) > 0, count(L) >= 1 or count(L) != 0, either
//    way round (the count test of the routing structure rules);
//  - count terms: count(L) (or count(S) of sets) operands of a sum or
//    scalar_sum;
//  - element sums: fun_sum(L, v => A[v]) operands of a sum;
//  - fixed positions: L[p] = c or indexOf(L, c) = p, either way round, p
//    counted from the front or, written count(L) + k, from the back.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/graph/PNodeList.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

class PMatcher;

// A pattern matching nodes of kind `k`.
inline PTypePattern typeIs(NodeKind k) { return PTypePattern({k}); }

// The parents of `node`, copied so that the graph may change under the
// caller.
inline std::vector<PNode> parentsOf(PNode node) {
  std::vector<PNode> parents;
  for (const PNode p : node.parents()) parents.push_back(p);
  return parents;
}

// The number of values a list, set or collection family can hold (its
// domain size data set); 0 for a node without such a size.
std::uint32_t collectionDomainSize(PNode node);

struct ClosingArcMatch {
  PNode term;
  PNode list;
  PNode matrix;
};

// A term of list `list` reading `first` at its first element and `second`
// at its last (the both-ends form reads both); the one not read is empty.
struct EndElementMatch {
  PNode term;
  PNode list;
  PNode first;
  PNode second;
};

struct UsedIndicatorMatch {
  PNode indicator;
  PNode list;
};

struct CountTermsMatch {
  struct Item {
    PNode list;
    PNode count;
    double coef = 1.0;
  };
  PNode sum;
  std::vector<Item> items;  // in operand order
};

struct ElementSumMatch {
  PNode sum;
  PNode array;
  std::vector<PNode> lists;  // in operand order
  std::vector<PNode> terms;  // the fun_sum operand of each list
};

// The list `list` holds `value` at `position`: counted from the front
// (0 for the first element) or, for the from-end rule, from the back (0
// for the last element). Constants read as integers rounded to the
// nearest (halves up), the smallest 64-bit value when NaN or out of range.
struct FixedPositionMatch {
  PNode root;  // the equality
  PNode list;
  std::int64_t position = 0;
  std::int64_t value = 0;
};

void addClosingArcRule(PMatcher& matcher, std::vector<ClosingArcMatch>& out);
// The same arc read backwards, M[L[0]][L[n - 1]]: the closing arc only on
// a symmetric matrix, which the caller checks.
void addReversedClosingArcRule(PMatcher& matcher, std::vector<ClosingArcMatch>& out);
// if(used(L), Y[L[0]] + Z[L[count(L) - 1]], 0), the two reads in either
// order; records {if, L, Y, Z}.
void addBothEndsRule(PMatcher& matcher, std::vector<EndElementMatch>& out);
// Y[L[0]]; records {read, L, Y, -}.
void addEndElementRule(PMatcher& matcher, std::vector<EndElementMatch>& out);
// if(used(L), Y[L[0]] or Y[L[count(L) - 1]], 0); records {if, L, Y, -} or
// {if, L, -, Y}.
void addEndElementTermRule(PMatcher& matcher, std::vector<EndElementMatch>& out);
// Y[L[count(L) - 1]]; records {read, L, -, Y}.
void addLastElementRule(PMatcher& matcher, std::vector<EndElementMatch>& out);
// Y[L[k]] with k the constant n - 1; records {read, L, -, Y}.
void addFixedEndElementRule(PMatcher& matcher, std::vector<EndElementMatch>& out);
void addUsedIndicatorRule(PMatcher& matcher, std::vector<UsedIndicatorMatch>& out);
// Sums of count(L) terms over lists, or over sets when `useSets` is not 0
// (the other collection kind is skipped, and a sum with no term of the
// kind asked is no match).
void addCountTermsRule(PMatcher& matcher, std::vector<CountTermsMatch>& out, int useSets = 0);
void addElementSumRule(PMatcher& matcher, std::vector<ElementSumMatch>& out);
// L[p] = c or indexOf(L, c) = p with p and c constants.
void addFixedPositionRule(PMatcher& matcher, std::vector<FixedPositionMatch>& out);
// L[count(L) + k] = c or indexOf(L, c) = count(L) + k with k and c
// constants: position -k - 1 (the bitwise complement of k).
void addFixedPositionFromEndRule(PMatcher& matcher, std::vector<FixedPositionMatch>& out);

}  // namespace vorlan
