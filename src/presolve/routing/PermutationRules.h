// The rules by which the linearization (and the routing engine's structure
// detection) recognise permutation sub-models written with a list decision
// L over n values, and the cumulated load along a list:
//  - the permutation list itself: count(L) fixed to n, or the only list of
//    a partition fixed to true;
//  - the depot legs of a tour: Y[L[0]] and Y[L[n - 1]];
//  - the arc closing a tour, M[L[n - 1]][L[0]] (an end may be written as
//    the value the list's domain fixes at that position);
//  - the lateness of the return to the depot after a route over every
//    value, max(0, T[n - 1] + back[L[n - 1]] - D), T the visit end-time
//    chain of the lateness rules over range(0, n);
//  - the cumulated load: load(k) = load(k - 1) + W[L[k]] from load(-1) = 0,
//    written fun_array(range(0, e), (i, p) => p + W[L[i]], 0); bounds on it
//    at every position (a fun_and fixed to true) or its value at one fixed
//    position.
//
// As for the routing structure rules, each builder registers one rule on
// an immediate matcher whose callback appends plain records to vectors the
// caller owns (they must outlive the matcher's run); a rule whose pattern
// cannot occur in the graph is not registered; records follow the order of
// their root nodes and hold node handles, valid until the graph is
// rewritten. Slot n in the comments is capture n of the match.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/routing/LatenessRules.h"

namespace vorlan {

class PMatcher;

// A list that holds every one of its n values once.
struct PermutationListMatch {
  PNode list;
  PNode count;      // count(L) fixed to n; null for the partition form
  PNode partition;  // partition(family(L)) fixed to true; null for the count form
};

// Y[L[0]] (fromDepot set) or Y[L[n - 1]] (toDepot set).
struct PermutationDepotDistanceMatch {
  PNode root;
  PNode list;
  PNode fromDepot;
  PNode toDepot;
};

// M[L[n - 1]][L[0]].
struct PermutationReturnArcMatch {
  PNode root;
  PNode list;
  PNode matrix;
};

// fun_and(range(0, e), a => load[a] <= K) fixed to true, or with
// K7 <= load[a] too.
struct IncrementalCapacityMatch {
  PNode constraint;  // the fun_and
  PNode list;
  PNode demands;     // the const_array W
  PNode capacityNode;
  double capacity = 0.0;  // the stored value of the capacity node
  double lowerLimit = -std::numeric_limits<double>::infinity();
};

// load[k], k a constant, over range(0, n). An empty range of the read is
// stored as upper -1, lower 1.
struct IncrementalCapacityAtMatch {
  PNode root;
  PNode list;
  PNode demands;
  double upper = -1.0;
  double lower = 1.0;
  std::int64_t position = 0;
};

// The three vectors the cumulated-load rules fill.
struct IncrementalCapacityLists {
  std::vector<IncrementalCapacityMatch> upToCount;   // bounds over range(0, count(L))
  std::vector<IncrementalCapacityMatch> allValues;   // bounds over range(0, n)
  std::vector<IncrementalCapacityAtMatch> atPosition;
};

// count(L) (slot 2) with a single value equal to n, or partition (slot 3)
// fixed to true of a collection family of the one list L (slot 1).
void addPermutationListRule(PMatcher& matcher, std::vector<PermutationListMatch>& out);
// Y[L[0]] (slot 3), L in slot 1, Y in slot 2.
void addPermutationFromDepotDistanceRule(PMatcher& matcher, std::vector<PermutationDepotDistanceMatch>& out);
// Y[L[c - 1]] with c = n (c in slot 4) or Y[L[k]] with k = n - 1 (slot 5).
void addPermutationToDepotDistanceRule(PMatcher& matcher, std::vector<PermutationDepotDistanceMatch>& out);
// The return lateness of a route over every value, root the max node.
void addPermutationTimeWindowsRule(PMatcher& matcher, std::vector<ReturnLatenessMatch>& out);
// M (slot 2) read at (L[n - 1] or the value fixed at n - 1, L[0] or the
// value fixed at 0), root in slot 4.
void addPermutationReturnArcRule(PMatcher& matcher, std::vector<PermutationReturnArcMatch>& out);
// Bounds on the cumulated load at every position: to upToCount over
// range(0, count(L)), to allValues over range(0, n); another constant end
// drops the match.
void addIncrementalCapacityRule(PMatcher& matcher, IncrementalCapacityLists& out);
// The cumulated load over range(0, n) at a constant position, to atPosition.
void addIncrementalCapacityAtRule(PMatcher& matcher, IncrementalCapacityLists& out);

// The cumulated load of the demand array W along L over range(0, end):
// fun_array or pure_fun_array (int or bool) of (range(0, end),
// (i, p) => p + W[L[i]], 0); W, i and p bound to the given slots.
PAndPattern cumulatedLoadArray(const PAndPattern& list, std::uint32_t demandSlot, const PPatternPtr& end,
                               std::uint32_t positionSlot, std::uint32_t previousSlot);

}  // namespace vorlan
