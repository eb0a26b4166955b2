// The rules by which the linearization (and the routing engine's structure
// detection) recognise vehicle-routing sub-models written with list
// decisions: the partition of the customers among the trucks' lists, the
// load of a list, whether a truck is used, the distances travelled along a
// list and to and from the depot, and precedence, pairing and position
// constraints on customers.
//
// Each builder registers one rule on an immediate matcher; the rule's
// callback appends one record per match to a vector the caller owns (which
// must outlive the matcher's run). A rule whose pattern cannot occur in the
// graph is not registered. The matcher visits the nodes in index order, so
// the records of a vector follow the order of their root nodes. Records
// hold node handles: they stay valid until the graph is rewritten.
//
// Capture slots are named by number in the comments below (slot n is
// capture n of the match); a slot the matching alternative did not bind
// gives the null node.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

class PMatcher;

// partition(F) (or disjoint(F)) fixed to true, F a collection family of at
// least two lists (or sets).
struct PartitionMatch {
  PNode partition;
  PNode family;
  std::vector<PNode> lists;  // the family's operands, in operand order
};

// fun_sum(L, v => W[u]) with W a constant array: the load of list L.
// An empty range of the sum node is stored as upper -1, lower 1.
struct CapacityMatch {
  PNode sum;
  PNode list;
  PNode weights;
  double upper = -1.0;
  double lower = 1.0;
};

// A test that list L is not empty (count(L) > 0, >= 1 or != 0, written
// either way round).
struct NbTrucksUsedMatch {
  PNode comparison;
  PNode list;
};

// Y[L[0]], Y a constant array; `unused` is always the null node (the
// layout of DepotDistanceMatch).
struct FirstElementValueMatch {
  PNode root;
  PNode list;
  PNode array;
  PNode unused;
};

// list_adj_sum(range(0, e), L, (a, b) => M[a][b]): the distance travelled
// between consecutive customers of L.
struct CustomerDistanceMatch {
  PNode sum;
  PNode list;
  PNode matrix;
};

// out[L[0]] + back[L[count(L) - 1]] (either leg alone, either order),
// possibly guarded as if(used(L), ..., 0): the legs from and to the depot.
struct DepotDistanceMatch {
  PNode root;
  PNode list;
  PNode fromDepot;  // null when only the return leg is present
  PNode toDepot;    // null when only the outbound leg is present
};

// A constraint on two customers of a list or family (precedence or
// pairing); customers read through PNode::getIntValue.
struct CustomerPairMatch {
  PNode root;
  PNode collection;
  std::int64_t first = 0;
  std::int64_t second = 0;
};

// indexOf(F[find(F, c)], c): the position of customer c in its list.
struct CustomerPositionMatch {
  PNode indexOf;
  PNode family;
  std::int64_t customer = 0;
};

// A non-zero flag selects sets instead of lists (`useSets`) or disjoint
// instead of partition (`useDisjoint`).
//
// partition (slot 2) of a collection family (slot 1) of at least two lists.
void addListPartitionRule(PMatcher& matcher, std::vector<PartitionMatch>& out, int useSets = 0, int useDisjoint = 0);
// fun_sum (slot 1) over a list (slot 2) of v => W[u] (W in slot 3); the
// argument read need not be the function's own.
void addCapacityRule(PMatcher& matcher, std::vector<CapacityMatch>& out, int useSets = 0);
// A count test (slot 2) of a list (slot 1).
void addNbTrucksUsedRule(PMatcher& matcher, std::vector<NbTrucksUsedMatch>& out, int useSets = 0);
// Y[L[0]], L in slot 1, Y in slot 2.
void addFirstElementValueRule(PMatcher& matcher, std::vector<FirstElementValueMatch>& out);
// list_adj_sum over range(0, e): out[0] receives the open routes
// (e = count(L) - 1), out[1] the routes that visit every one of the n
// customers (e = n - 1 written as a constant or as the constant n minus
// one); another constant end drops the match.
void addCustomerDistanceRule(PMatcher& matcher, std::span<std::vector<CustomerDistanceMatch>, 2> out);
// if(used(L), legs, 0) or the legs alone; L in slot 2, the outbound array
// in slot 3, the return array in slot 4.
void addDepotDistanceRule(PMatcher& matcher, std::vector<DepotDistanceMatch>& out);
// indexOf(L, a) <= indexOf(L, b) or < (either orientation), fixed to true;
// a precedence of a customer with itself is dropped.
void addListPrecedenceRule(PMatcher& matcher, std::vector<CustomerPairMatch>& out);
// The same between the positions of a and b in their lists of family F,
// indexOf(F[find(F, a)], a).
void addFamilyPrecedenceRule(PMatcher& matcher, std::vector<CustomerPairMatch>& out);
// contains(L, a) == contains(L, b) fixed to true.
void addListPairRule(PMatcher& matcher, std::vector<CustomerPairMatch>& out);
// find(F, a) == find(F, b) fixed to true, F a family of at least two lists
// (or sets).
void addFamilyPairRule(PMatcher& matcher, std::vector<CustomerPairMatch>& out, int useSets = 0);
// indexOf(F[find(F, c)], c) (slot 4), F in slot 1, c in slot 2.
void addCustomerPositionRule(PMatcher& matcher, std::vector<CustomerPositionMatch>& out);

// at(A, at(L, count(L) - 1)): the array A read at the last element of L.
PAndPattern atLastElementPattern(const PAndPattern& list, const PAndPattern& array);

namespace routing_rules {

// Shared pattern pieces of the routing rules.
//
// A node of one of the kinds.
PTypePattern kindIn(std::vector<NodeKind> kinds);
// A node of kind k whose sub value type is int or bool.
PAndPattern intOrBool(NodeKind k);
// An int sum with constant part c and the single operand `child`.
PAndPattern shiftedIntSum(std::int32_t c, const PPatternPtr& child);
// A list (a set when useSets) bound to `slot`.
PAndPattern collectionIn(std::uint32_t slot, int useSets = 0);
// count(L).
PAndPattern countOf(const PAndPattern& list);
// count(L) > 0, 0 < count(L), count(L) >= 1, 1 <= count(L), count(L) != 0
// (either order), in this order; the double comparisons too.
POrPattern countTest(const PAndPattern& list);
// at(L, 0) of value type int or bool.
PAndPattern firstElementOf(const PAndPattern& list);
// A const_array bound to `slot`.
PAndPattern constArrayIn(std::uint32_t slot);
// A constant of value type int or bool bound to `slot`.
PAndPattern constantIn(std::uint32_t slot);
// a <= b: leq(a, b) or geq(b, a), the double comparisons too.
POrPattern lessOrEqualPattern(const PAndPattern& a, const PAndPattern& b);
// The integer read of a constant bound in a range: its lower bound (1 when
// its bounds are empty), truncated with saturation.
std::int64_t rangeConstantValue(PNode constant);

}  // namespace routing_rules

}  // namespace vorlan
