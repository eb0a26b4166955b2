// Time windows of the routing candidates: the lateness of the visits along
// each route, computed from travel, ready, service and due times, which the
// model minimizes or forces to zero, and optionally the lateness of the
// return to the depot under its due time.
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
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

// The record's own root forces its visits on time: a lateness or a count
// of late visits constrained to zero, or a punctuality constraint.
bool isForced(const CustomerLatenessMatch& t) {
  if (t.measure == LatenessMeasure::Punctuality) return t.rootNode.isConstraint();
  return isConstrainedToZero(t.rootNode, true);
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
  return t.travelMatrix == r.travelMatrix && !termsDiffer(t.serviceTerm, r.serviceTerm) &&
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
    if (r.travelMatrix != f.travelMatrix || termsDiffer(r.serviceTerm, f.serviceTerm) ||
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
    if (r.travelMatrix != f.travelMatrix || termsDiffer(r.serviceTerm, f.serviceTerm) ||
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
  std::vector<CustomerLatenessMatch> forced;
  if (chosenSum.isEmpty()) {
    for (const CustomerLatenessMatch& t : windows) {
      if (c.lists.contains(t.listNode) && isForced(t)) forced.push_back(t);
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
    if (c.lists.contains(r.listNode) && isConstrainedToZero(r.rootNode, true)) forcedReturns.push_back(r);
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

}  // namespace vrp_time_windows

void VrpDetector::findTimeWindows() {
  using namespace vrp_time_windows;
  std::vector<CustomerLatenessMatch> windows[2];
  std::vector<ReturnLatenessMatch> returns;
  {
    PMatcher matcher(*dag_);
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
  }
}

}  // namespace vorlan
