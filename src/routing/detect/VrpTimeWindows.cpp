// Time windows of the routing candidates: the lateness of the visits along
// each route, computed from travel, ready, service and due times, which the
// model minimizes or forces to zero, and optionally the lateness of the
// return to the depot under its due time.
#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/SameValue.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/LatenessRules.h"
#include "presolve/routing/RoutingPatterns.h"
#include "presolve/routing/RoutingStructureRecords.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace vrp_time_windows {

bool isFirstMinimizedObjective(const PDag& dag, PNode x) {
  return x.isObjective() && !dag.objectives().empty() && dag.objectives().front() == x.index &&
         dag.objectiveDirections().front() == 0;
}

bool isZeroConstant(PNode o) { return o.type() == kind::kConstant && o.value() == 0; }

// x == 0, or x <= 0 (0 >= x) on an x that is never negative (as its bounds
// say, or as `nonNegative` says when its form proves it).
bool isConstrainedToZero(PNode x, bool nonNegative = false) {
  for (const PNode p : parentsOf(x)) {
    if (!p.isConstraint() || p.operandCount() != 2) continue;
    if (p.type() == kind::kEq) {
      for (const std::uint32_t i : {1u, 0u}) {
        const PNode o = p.operand(i);
        if (o != x && isZeroConstant(o)) return true;
      }
    }
    const bool atMostZero = (p.type() == kind::kLeq && p.operand(0) == x && isZeroConstant(p.operand(1))) ||
                            (p.type() == kind::kGeq && p.operand(1) == x && isZeroConstant(p.operand(0)));
    if (atMostZero && (nonNegative || x.lower() >= 0)) return true;
  }
  return false;
}

// x is an operand of a sum constrained to zero whose operands are never
// negative (by their bounds, or because they are lateness roots, which
// `isLatenessRoot` tells): each of them is then zero, x too. A route's
// lateness and its return's, forced together, are written so.
template <class IsLatenessRoot>
bool isInZeroSum(PNode x, IsLatenessRoot isLatenessRoot) {
  for (const PNode p : parentsOf(x)) {
    if (p.type() != kind::kSum || !isConstrainedToZero(p, true)) continue;
    bool nonNegative = true;
    for (std::uint32_t i = 0; i < p.operandCount() && nonNegative; ++i) {
      const PNode o = p.operand(i);
      nonNegative = isLatenessRoot(o) || (o.upper() >= o.lower() && o.lower() >= 0);
    }
    if (nonNegative) return true;
  }
  return false;
}

// The record's own root forces its visits on time: a lateness or a count
// of late visits constrained to zero, alone or with other never negative
// terms in a sum constrained to zero, or a punctuality constraint.
template <class IsLatenessRoot>
bool isForced(const CustomerLatenessMatch& t, IsLatenessRoot isLatenessRoot) {
  if (t.measure == LatenessMeasure::Punctuality) return t.rootNode.isConstraint();
  return isConstrainedToZero(t.rootNode, true) || isInZeroSum(t.rootNode, isLatenessRoot);
}

// A single route reads its sums with a return on its own path.
bool isForced(const CustomerLatenessMatch& t) {
  return isForced(t, [](PNode) { return false; });
}

// Only a lateness may be minimized; a count of late visits minimized is
// another objective.
bool isMinimizedLateness(const PDag& dag, const CustomerLatenessMatch& t) {
  return t.measure == LatenessMeasure::Lateness && isFirstMinimizedObjective(dag, t.rootNode);
}

// A sum minimized or forced to zero whose operands are never negative: by
// their bounds, or because they are lateness roots of `known` (whose forms
// are never negative, whatever bounds the presolve could give them).
template <class Record>
bool isMinimizedOrZero(const PDag& dag, PNode x, std::span<const Record> known) {
  bool operandsNonNegative = true;
  for (std::uint32_t i = 0; i < x.operandCount(); ++i) {
    const PNode o = x.operand(i);
    bool isKnown = false;
    for (const Record& r : known) isKnown = isKnown || r.rootNode == o;
    if (!isKnown && o.upper() >= o.lower() && !(o.lower() >= 0)) operandsNonNegative = false;
  }
  if (!operandsNonNegative) return false;
  return isFirstMinimizedObjective(dag, x) || isConstrainedToZero(x, true);
}

bool isMinimizedOrZero(const PDag& dag, PNode x) {
  return isMinimizedOrZero(dag, x, std::span<const CustomerLatenessMatch>());
}

bool isUsable(const CustomerLatenessMatch& t, std::uint32_t n) {
  return isNonNegativeMatrix(t.travelMatrix, n) && isValidTerm(t.readyTerm, n) && isValidTerm(t.serviceTerm, n) &&
         isValidTerm(t.dueTerm, n) && isValidTerm(t.fromDepotTerm, n);
}

bool sameRouteData(const CustomerLatenessMatch& t, const ReturnLatenessMatch& r) {
  return (t.travelMatrix == r.travelMatrix || computeSameValue(t.travelMatrix, r.travelMatrix)) && !termsDiffer(t.serviceTerm, r.serviceTerm) &&
         !termsDiffer(t.readyTerm, r.readyTerm) && !termsDiffer(t.fromDepotTerm, r.fromDepotTerm);
}

template <class Record>
bool coversAllLists(std::span<const Record> records, const NodeOrderedSet& lists) {
  if (records.size() < lists.size()) return false;
  for (const PNode list : lists) {
    bool found = false;
    for (const Record& r : records) found = found || r.listNode == list;
    if (!found) return false;
  }
  return true;
}

// The records whose list is a route of the candidate, by each sum parent
// of their root, in match order.
template <class Record>
NodeOrderedMap<std::vector<Record>> bySum(const std::vector<Record>& records, const NodeOrderedSet& lists) {
  NodeOrderedMap<std::vector<Record>> out;
  for (const Record& r : records) {
    if (!lists.contains(r.listNode)) continue;
    for (const PNode p : parentsOf(r.rootNode)) {
      if (p.type() == kind::kSum) out[p].push_back(r);
    }
  }
  return out;
}

// The departure times from the depot: the route start plus the leg.
void setDepartures(VrpCandidate& c, const ItemValueTerm& fromDepot, double routeStart) {
  c.depotToCustomerTimesArray = fromDepot.array;
  c.depotToCustomerTimesConstant = fromDepot.constant + routeStart;
}

// `lateness` is the node whose value is the lateness (none when no node
// holds it: the routes forced one by one, a punctuality constraint).
void record(VrpCandidate& c, const CustomerLatenessMatch& t, PNode lateness, bool forced) {
  const std::uint32_t n = c.nbElements;
  c.hasTimeWindows = true;
  c.latenessNode = lateness;
  c.latenessForcedToZero = forced;
  c.travelTimes = t.travelMatrix;
  c.serviceTimes = expandTerm(t.serviceTerm, n);
  c.releaseTimes = expandTerm(t.readyTerm, n);
  c.dueTimes = expandTerm(t.dueTerm, n);
  setDepartures(c, t.fromDepotTerm, t.routeStart);
}

void recordReturn(VrpCandidate& c, const ReturnLatenessMatch& r) {
  c.hasReturnDeadline = true;
  c.customerToDepotTimesArray = r.toDepotTerm.array;
  c.customerToDepotTimesConstant = r.toDepotTerm.constant;
  c.depotDueTime = r.depotDue;
}

void singleListPath(const PDag& dag, VrpCandidate& c, const std::vector<CustomerLatenessMatch>& windows,
                    const std::vector<ReturnLatenessMatch>& returns) {
  const std::uint32_t n = c.nbElements;
  const NodeOrderedMap<std::vector<ReturnLatenessMatch>> returnsBySum = bySum(returns, c.lists);
  const CustomerLatenessMatch* chosen = nullptr;
  PNode chosenNode;
  const ReturnLatenessMatch* chosenReturn = nullptr;
  for (const CustomerLatenessMatch& t : windows) {
    if (!c.lists.contains(t.listNode) || !isUsable(t, n)) continue;
    const PNode root = t.rootNode;
    if (isMinimizedLateness(dag, t) || isForced(t)) {
      chosen = &t;
      chosenNode = root;
      if (returnsBySum.empty()) break;
    }
    if (t.measure == LatenessMeasure::Punctuality) continue;
    for (const PNode p : parentsOf(root)) {
      if (p.type() != kind::kSum || !isMinimizedOrZero(dag, p, std::span<const CustomerLatenessMatch>(&t, 1))) continue;
      if (t.measure != LatenessMeasure::Lateness && !isConstrainedToZero(p, true)) continue;
      const std::vector<ReturnLatenessMatch>* group = returnsBySum.find(p);
      if (group == nullptr) continue;
      for (const ReturnLatenessMatch& r : *group) {
        if (sameRouteData(t, r) && isValidTerm(r.toDepotTerm, n)) {
          chosen = &t;
          chosenNode = p;
          chosenReturn = &r;
          break;
        }
      }
      if (chosenReturn != nullptr) break;
    }
    if (chosenReturn != nullptr) break;
  }
  if (chosen == nullptr) return;
  // A return lateness forced to zero on its own.
  for (const ReturnLatenessMatch& r : returns) {
    if (chosenReturn != nullptr) break;
    if (c.lists.contains(r.listNode) && isConstrainedToZero(r.rootNode, true) && sameRouteData(*chosen, r) &&
        isValidTerm(r.toDepotTerm, n))
      chosenReturn = &r;
  }
  const bool ownRoot = chosenNode == chosen->rootNode;
  const bool forced = ownRoot ? isForced(*chosen) : isConstrainedToZero(chosenNode, true);
  const bool valued = !ownRoot || chosen->measure == LatenessMeasure::Lateness;
  record(c, *chosen, valued ? chosenNode : PNode(), forced);
  if (chosenReturn != nullptr) recordReturn(c, *chosenReturn);
}

// Every record reads the same travel, service, ready and due times, and
// the first is usable.
bool sameWindowData(std::span<const CustomerLatenessMatch> records, const NodeOrderedSet& lists, std::uint32_t n) {
  if (!coversAllLists(records, lists) || !isUsable(records.front(), n)) return false;
  const CustomerLatenessMatch& f = records.front();
  for (const CustomerLatenessMatch& r : records) {
    if (!(r.travelMatrix == f.travelMatrix || computeSameValue(r.travelMatrix, f.travelMatrix)) || termsDiffer(r.serviceTerm, f.serviceTerm) ||
        termsDiffer(r.readyTerm, f.readyTerm) || termsDiffer(r.dueTerm, f.dueTerm) || r.routeStart != f.routeStart)
      return false;
  }
  return true;
}

// A sum of the routes' lateness that is minimized or forced to zero; a
// sum holding counts of late visits only when forced.
bool consistentWindows(const PDag& dag, PNode sum, std::span<const CustomerLatenessMatch> records,
                       const NodeOrderedSet& lists, std::uint32_t n) {
  if (!isMinimizedOrZero(dag, sum, records)) return false;
  for (const CustomerLatenessMatch& r : records) {
    if (r.measure != LatenessMeasure::Lateness && !isConstrainedToZero(sum, true)) return false;
  }
  return sameWindowData(records, lists, n);
}

bool consistentReturns(std::span<const ReturnLatenessMatch> records, const CustomerLatenessMatch& window,
                       const NodeOrderedSet& lists, std::uint32_t n) {
  if (!coversAllLists(records, lists) || !isValidTerm(records.front().toDepotTerm, n)) return false;
  const ReturnLatenessMatch& f = records.front();
  for (const ReturnLatenessMatch& r : records) {
    if (!(r.travelMatrix == f.travelMatrix || computeSameValue(r.travelMatrix, f.travelMatrix)) || termsDiffer(r.serviceTerm, f.serviceTerm) ||
        termsDiffer(r.readyTerm, f.readyTerm) || termsDiffer(r.fromDepotTerm, f.fromDepotTerm) ||
        termsDiffer(r.toDepotTerm, f.toDepotTerm) || !(r.depotDue == f.depotDue) || r.routeStart != f.routeStart)
      return false;
  }
  return sameRouteData(window, f) && window.routeStart == f.routeStart;
}

void familyPath(const PDag& dag, VrpCandidate& c, const std::vector<CustomerLatenessMatch>& windows,
                const std::vector<ReturnLatenessMatch>& returns) {
  const std::uint32_t n = c.nbElements;
  const NodeOrderedMap<std::vector<CustomerLatenessMatch>> windowsBySum = bySum(windows, c.lists);
  const NodeOrderedMap<std::vector<ReturnLatenessMatch>> returnsBySum = bySum(returns, c.lists);
  PNode chosenSum;
  bool withReturn = false;
  for (const auto& [sum, records] : windowsBySum) {
    if (records.size() < c.lists.size() || !consistentWindows(dag, sum, records, c.lists, n)) continue;
    chosenSum = sum;
    if (returnsBySum.empty()) break;
    const std::vector<ReturnLatenessMatch>* group = returnsBySum.find(sum);
    if (group != nullptr && consistentReturns(*group, records.front(), c.lists, n)) {
      withReturn = true;
      break;
    }
  }
  // Without such a sum, each route's own lateness forced to zero (or its
  // punctuality stated) forces them all.
  // Lateness roots are never negative whatever bounds the presolve gave
  // them: a visit's lateness is at least 0 and a return's too.
  const auto isLatenessRoot = [&windows, &returns](PNode x) {
    for (const CustomerLatenessMatch& t : windows) {
      if (t.rootNode == x && t.measure != LatenessMeasure::Punctuality) return true;
    }
    for (const ReturnLatenessMatch& r : returns) {
      if (r.rootNode == x) return true;
    }
    return false;
  };
  std::vector<CustomerLatenessMatch> forced;
  if (chosenSum.isEmpty()) {
    for (const CustomerLatenessMatch& t : windows) {
      if (c.lists.contains(t.listNode) && isForced(t, isLatenessRoot)) forced.push_back(t);
    }
    if (forced.empty() || !sameWindowData(forced, c.lists, n)) return;
  }
  const std::vector<CustomerLatenessMatch>& group = chosenSum.isEmpty() ? forced : *windowsBySum.find(chosenSum);
  const CustomerLatenessMatch& t = group.front();
  record(c, t, chosenSum, chosenSum.isEmpty() || isConstrainedToZero(chosenSum, true));
  bool sameDepartures = isValidTerm(t.fromDepotTerm, n);
  for (const CustomerLatenessMatch& r : group) sameDepartures = sameDepartures && !termsDiffer(r.fromDepotTerm, t.fromDepotTerm);
  if (!sameDepartures) setDepartures(c, ItemValueTerm{}, 0.0);
  if (withReturn) {
    recordReturn(c, returnsBySum.find(chosenSum)->front());
    return;
  }
  // The returns forced to zero apart from the lateness: each route's on
  // its own, or their sum.
  std::vector<ReturnLatenessMatch> forcedReturns;
  for (const ReturnLatenessMatch& r : returns) {
    if (c.lists.contains(r.listNode) && (isConstrainedToZero(r.rootNode, true) || isInZeroSum(r.rootNode, isLatenessRoot)))
      forcedReturns.push_back(r);
  }
  if (!forcedReturns.empty() && consistentReturns(forcedReturns, t, c.lists, n)) {
    recordReturn(c, forcedReturns.front());
    return;
  }
  for (const auto& [sum, records] : returnsBySum) {
    if (isConstrainedToZero(sum, true) && isMinimizedOrZero(dag, sum, std::span<const ReturnLatenessMatch>(records)) &&
        consistentReturns(records, t, c.lists, n)) {
      recordReturn(c, records.front());
      return;
    }
  }
}

// --- why a route's time windows were not found ---------------------------------

// The capture slots of a visit end-time chain matched on its own.
constexpr VisitEndTimeChainSlots kEndTimeChainSlots{2, 1, 3, 4, 5, 7, 8, 10, 11, 12, 13, 14, 16, 17};

// The sub-expression at which the reading of a route's visit end times
// stopped, and what was expected there.
struct Stop {
  PNode node;
  const char* expected = "";
};

bool isKind(PNode x, NodeKind k) { return !x.isEmpty() && x.type() == k; }

// at(L, pick) where pick says whether the position read is the right one.
template <class Pick>
bool isElementOf(PNode x, PNode list, Pick pick) {
  return isKind(x, kind::kAt) && x.operandCount() == 2 && x.operand(0) == list && pick(x.operand(1));
}

// a[L[i]] on a constant array, or such a read plus a constant.
bool isVisitRead(PNode x, PNode list, PNode i) {
  if (isKind(x, kind::kSum) && x.operandCount() == 1) x = x.operand(0);
  return isKind(x, kind::kAt) && x.operandCount() == 2 && isKind(x.operand(0), kind::kConstArray) &&
         isElementOf(x.operand(1), list, [i](PNode p) { return p == i; });
}

// Walks the end-time recursion of `funArray` (a route's visit end times)
// the way the time-window rules read it, and returns where it departs from
// them; none when every piece has the expected shape.
std::optional<Stop> endTimeStop(PNode funArray, PNode list) {
  if (funArray.operandCount() != 3) return Stop{funArray, "range(0, count(route)), a function (i, previous) and 0"};
  const PNode range = funArray.operand(0);
  if (!isKind(range, kind::kRange) || range.operandCount() != 2 || !isZeroConstant(range.operand(0)))
    return Stop{range, "the positions range(0, count(route))"};
  const PNode f = funArray.operand(1);
  if (!isKind(f, kind::kFunction) || f.operandCount() != 3) return Stop{f, "a function of the position and the previous end"};
  if (!isZeroConstant(funArray.operand(2))) return Stop{funArray.operand(2), "the previous end 0 before the first visit"};
  const PNode i = f.operand(0);
  const PNode previous = f.operand(1);
  PNode start = f.operand(2);
  // End: start + service[L[i]], or the start alone.
  if (isKind(start, kind::kSum)) {
    PNode inner;
    for (std::uint32_t k = 0; k < start.operandCount(); ++k) {
      const PNode o = start.operand(k);
      if (isKind(o, kind::kMax) || isKind(o, kind::kIf)) {
        inner = o;
      } else if (!isVisitRead(o, list, i)) {
        return Stop{o, "a service time read at the visit, service[route[i]]"};
      }
    }
    if (inner.isEmpty()) return Stop{start, "the end of service: the start (a max or an if) plus the service time"};
    start = inner;
  }
  // Start: max(ready[L[i]], arrival), or the arrival alone.
  PNode arrival = start;
  if (isKind(start, kind::kMax)) {
    arrival = PNode();
    for (std::uint32_t k = 0; k < start.operandCount(); ++k) {
      const PNode o = start.operand(k);
      if (isKind(o, kind::kIf)) {
        arrival = o;
      } else if (!isVisitRead(o, list, i)) {
        return Stop{o, "a ready time read at the visit, earliest[route[i]]"};
      }
    }
    if (arrival.isEmpty()) return Stop{start, "the start of service: max(earliest[route[i]], arrival)"};
  }
  // Arrival: i == 0 ? depot leg : previous + M[L[i - 1]][L[i]].
  if (!isKind(arrival, kind::kIf) || arrival.operandCount() != 3)
    return Stop{arrival, "the arrival: i == 0 ? depot leg : previous end + travel time"};
  const PNode first = arrival.operand(0);
  if (!isKind(first, kind::kEq) || first.operandCount() != 2) return Stop{first, "the first position told by i == 0"};
  const PNode leg = arrival.operand(1);
  const auto firstPosition = [i](PNode p) { return p == i || isZeroConstant(p); };
  PNode legRead = isKind(leg, kind::kSum) && leg.operandCount() == 1 ? leg.operand(0) : leg;
  const bool legIsRead = isKind(legRead, kind::kAt) && legRead.operandCount() == 2 &&
                         isKind(legRead.operand(0), kind::kConstArray) && isElementOf(legRead.operand(1), list, firstPosition);
  if (!legIsRead && !isKind(leg, kind::kConstant))
    return Stop{leg, "the departure from the depot, depot[route[0]] (a leg array or the depot's row of a matrix)"};
  const PNode next = arrival.operand(2);
  bool readsPrevious = false;
  bool readsTravel = false;
  if (isKind(next, kind::kSum)) {
    for (std::uint32_t k = 0; k < next.operandCount(); ++k) {
      const PNode o = next.operand(k);
      readsPrevious = readsPrevious || o == previous;
      readsTravel = readsTravel || (isKind(o, kind::kAt) && o.operandCount() == 3 &&
                                    isKind(o.operand(0), kind::kArrayOfArrays) &&
                                    isElementOf(o.operand(2), list, [i](PNode p) { return p == i; }));
    }
  }
  if (!readsPrevious || !readsTravel)
    return Stop{next, "the arrival from the previous visit, previous end + M[route[i - 1]][route[i]]"};
  return std::nullopt;
}

// The nodes that read the visit end times, climbed to the first node that
// sums or joins them over the positions, or to a constraint or objective.
// None when the climb meets the root of a return lateness record.
PNode latenessTop(PNode read, const std::vector<ReturnLatenessMatch>& returns) {
  PNode x = read;
  for (int depth = 0; depth < 6; ++depth) {
    for (const ReturnLatenessMatch& r : returns) {
      if (r.rootNode == x) return PNode();
    }
    if (x.isConstraint() || x.isObjective() || isKind(x, kind::kFunSum) || isKind(x, kind::kFunAnd)) return x;
    const std::vector<PNode> parents = parentsOf(x);
    if (parents.empty()) return x;
    x = parents.front();
  }
  return x;
}

// Reports, on the "vrp" log at verbosity 2, why a routing candidate got no
// time windows although one of its routes carries visit end times: the
// sub-expression that stopped the reading of the end times, or the
// expression that uses them without a lateness minimized or forced to zero.
void reportMissingWindows(const PDag& dag, const VrpCandidate& c, const std::vector<PNode>& chains,
                          const std::vector<CustomerLatenessMatch>& windows,
                          const std::vector<ReturnLatenessMatch>& returns) {
  std::ostream* os = trace(TraceChannel::Vrp, 2);
  if (os == nullptr) return;
  for (std::uint32_t k = 0; k < dag.nodeCount(); ++k) {
    const PNode x = const_cast<PDag&>(dag).node(k);
    if (!isKind(x, kind::kFunArray) || x.operandCount() < 1 || !isKind(x.operand(0), kind::kRange)) continue;
    const PNode range = x.operand(0);
    PNode list;
    for (std::uint32_t o = 0; o < range.operandCount(); ++o) {
      const PNode e = range.operand(o);
      if (isKind(e, kind::kCount) && e.operandCount() == 1 && c.lists.contains(e.operand(0))) list = e.operand(0);
    }
    if (list.isEmpty()) continue;
    const bool chain = std::find(chains.begin(), chains.end(), x) != chains.end();
    if (!chain) {
      const std::optional<Stop> stop = endTimeStop(x, list);
      *os << "Time windows: the visit end times " << x.refText() << " of route " << list.refText() << " stop at "
          << (stop ? stop->node.toShortString() : x.toShortString()) << ", where the detector reads "
          << (stop ? stop->expected : "the visit end-time recursion") << std::endl;
      continue;
    }
    for (const PNode read : parentsOf(x)) {
      const PNode top = latenessTop(read, returns);
      if (top.isEmpty()) continue;
      bool matched = false;
      for (const CustomerLatenessMatch& t : windows) matched = matched || t.rootNode == top;
      if (matched) {
        *os << "Time windows: the lateness " << top.toShortString() << " of route " << list.refText()
            << " is neither minimized nor forced to zero with the other routes' (== 0, <= 0, or summed)" << std::endl;
      } else {
        // Over the positions, the term of one visit is what differs.
        const bool overPositions = (isKind(top, kind::kFunSum) || isKind(top, kind::kFunAnd)) && top.operandCount() == 2 &&
                                   isKind(top.operand(1), kind::kFunction) && top.operand(1).operandCount() == 2;
        const PNode term = overPositions ? top.operand(1).operand(1) : top;
        *os << "Time windows: the visit end times " << x.refText() << " of route " << list.refText() << " are read by "
            << top.refText() << " at " << term.toShortString()
            << ", not the lateness of a visit (max(0, end[j] - due[route[j]]), if(end[j] > due[route[j]], end[j] - "
               "due[route[j]], 0), end[j] > due[route[j]], or end[j] <= due[route[j]] under an and)"
            << std::endl;
      }
    }
  }
}

}  // namespace vrp_time_windows

void VrpDetector::findTimeWindows() {
  using namespace vrp_time_windows;
  std::vector<CustomerLatenessMatch> windows[2];
  std::vector<ReturnLatenessMatch> returns;
  std::vector<PNode> chains;
  {
    PMatcher matcher(*dag_);
    matcher.addRule(visitEndTimeChain(kEndTimeChainSlots),
                    [&chains](const PMatcherContext& context) { chains.push_back(context.root); });
    addCustomerLatenessRule(matcher, std::span<std::vector<CustomerLatenessMatch>, 2>(windows, 2));
    addCustomerLatenessFormRules(matcher, std::span<std::vector<CustomerLatenessMatch>, 2>(windows, 2));
    addReturnLatenessRule(matcher, returns);
    matcher.matchAll();
  }
  // A list holding all its customers may sum its lateness over n positions
  // or over its count: both read the same visits.
  std::vector<CustomerLatenessMatch> single = windows[0];
  single.insert(single.end(), windows[1].begin(), windows[1].end());
  for (VrpCandidate& c : candidates_) {
    if (c.status == VrpCandidate::kClosedTour) continue;
    if (c.status == VrpCandidate::kSingleList) {
      singleListPath(*dag_, c, single, returns);
    } else {
      familyPath(*dag_, c, windows[1], returns);
    }
    if (!c.hasTimeWindows) reportMissingWindows(*dag_, c, chains, c.status == VrpCandidate::kSingleList ? single : windows[1], returns);
  }
}

}  // namespace vorlan
