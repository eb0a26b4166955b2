// The rules that recognise vehicle-routing time windows written with list
// decisions: the total lateness of the visits of a list and the lateness
// of its return to the depot. Both rest on the visit end-time chain, a
// fun_array computing position by position when the service at each
// visited customer ends:
//   arrival(i) = from-depot travel to L[0] when i = 0,
//                else end(i - 1) + travel(L[i - 1], L[i]);
//   start(i)   = max(ready(L[i]), arrival(i)) in either order, or arrival(i);
//   end(i)     = start(i) + service(L[i]), or start(i).
// The customer lateness is sum over j of max(0, end(j) - due(L[j])); the
// return lateness if(used(L), max(0, end(last) + back(L[last]) - D), 0).
//
// As for the routing structure rules, each builder registers one rule on
// an immediate matcher whose callback appends plain records to vectors the
// caller owns; records keep node handles until the graph is rewritten.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "presolve/PNode.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

class PMatcher;

// A per-item value: constant + array[i], or the constant alone when
// `array` is the null node.
struct ItemValueTerm {
  double constant = 0.0;
  PNode array;
};

// What the root of a customer lateness match measures: the lateness
// itself (its value is the sum of the visits' lateness), the number of late
// visits (a sum of end > due tests), or the punctuality of every visit (an
// and of end <= due tests, a constraint of its own). Only the first may be
// minimized; the other two state time windows only when forced.
enum class LatenessMeasure : std::uint8_t { Lateness, LateVisits, Punctuality };

struct CustomerLatenessMatch {
  PNode rootNode;      // the fun_sum (the fun_and of a punctuality match)
  PNode listNode;
  PNode travelMatrix;
  double routeStart = 0.0;  // routes leave the depot at time 0
  ItemValueTerm serviceTerm;
  ItemValueTerm readyTerm;
  ItemValueTerm fromDepotTerm;
  ItemValueTerm dueTerm;
  LatenessMeasure measure = LatenessMeasure::Lateness;
};

struct ReturnLatenessMatch {
  PNode rootNode;  // the if, or the max when the route is never empty
  PNode listNode;
  PNode travelMatrix;
  double routeStart = 0.0;
  ItemValueTerm serviceTerm;
  ItemValueTerm readyTerm;
  ItemValueTerm fromDepotTerm;
  double depotDue = 0.0;
  ItemValueTerm toDepotTerm;
};

// The capture slots of one use of the visit end-time chain; -1 for a slot
// the rule does not use (the constant range end of the return lateness).
struct VisitEndTimeChainSlots {
  std::int32_t list;
  std::int32_t rangeEnd;
  std::int32_t serviceArray;
  std::int32_t endSum;
  std::int32_t readyArray;
  std::int32_t travelMatrix;
  std::int32_t fromDepotArray;
  std::int32_t readySum;
  std::int32_t readyMax;
  std::int32_t fromDepotConstant;
  std::int32_t fromDepotSum;
  std::int32_t funArray;
  std::int32_t position;
  std::int32_t previousEnd;
};

// The range(0, e) of the chain: e is count(L), or, when slots.rangeEnd is
// not -1, either count(L) or a constant bound to that slot.
PAndPattern visitEndTimeRange(const VisitEndTimeChainSlots& slots);
// The fun_array of the visit end times over that range, starting from 0.
PAndPattern visitEndTimeChain(const VisitEndTimeChainSlots& slots);

// sum over range(0, e) of max(0, T[j] - due[L[j]]): out[0] receives the
// sums whose range end is the constant n (the list visits all its n
// customers), out[1] those over count(L); another constant drops the match.
void addCustomerLatenessRule(PMatcher& matcher, std::span<std::vector<CustomerLatenessMatch>, 2> out);
// The other ways the routing detector reads the same visits (out indexed
// as for addCustomerLatenessRule): the lateness of a visit written
// if(T[j] > due[L[j]], T[j] - due[L[j]], 0); the late visits counted,
// sum over range(0, e) of (T[j] > due[L[j]]); and the punctuality of every
// visit, and over range(0, e) of (T[j] <= due[L[j]]). Each comparison may
// be written either way round (due[L[j]] < T[j], ...).
void addCustomerLatenessFormRules(PMatcher& matcher, std::span<std::vector<CustomerLatenessMatch>, 2> out);
// if(used(L), max(0, T[count(L) - 1] + back[L[count(L) - 1]] - D), 0), the
// return leg optional; and the max alone, rooted at the max, on a list the
// presolve knows never empty, where the last position may also be the
// constant n - 1 and the chain run over range(0, n) when the list holds all
// its n values.
void addReturnLatenessRule(PMatcher& matcher, std::vector<ReturnLatenessMatch>& out);

}  // namespace vorlan
