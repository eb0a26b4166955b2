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

bool isConstrainedToZero(PNode x) {
  for (const PNode p : parentsOf(x)) {
    if (!p.isConstraint() || p.type() != kind::kEq || p.operandCount() != 2) continue;
    for (const std::uint32_t i : {1u, 0u}) {
      const PNode o = p.operand(i);
      if (o != x && o.type() == kind::kConstant && o.value() == 0) return true;
    }
  }
  return false;
}

bool isMinimizedOrZero(const PDag& dag, PNode x) {
  if (!isFirstMinimizedObjective(dag, x) && !isConstrainedToZero(x)) return false;
  for (std::uint32_t i = 0; i < x.operandCount(); ++i) {
    const PNode o = x.operand(i);
    if (o.upper() >= o.lower() && !(o.lower() >= 0)) return false;
  }
  return true;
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

void record(VrpCandidate& c, const CustomerLatenessMatch& t, PNode lateness) {
  const std::uint32_t n = c.nbElements;
  c.hasTimeWindows = true;
  c.latenessNode = lateness;
  c.latenessForcedToZero = isConstrainedToZero(lateness);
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
    if (isFirstMinimizedObjective(dag, root) || isConstrainedToZero(root)) {
      chosen = &t;
      chosenNode = root;
      if (returnsBySum.empty()) break;
    }
    for (const PNode p : parentsOf(root)) {
      if (p.type() != kind::kSum || !isMinimizedOrZero(dag, p)) continue;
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
  record(c, *chosen, chosenNode);
  if (chosenReturn != nullptr) recordReturn(c, *chosenReturn);
}

bool consistentWindows(const PDag& dag, PNode sum, std::span<const CustomerLatenessMatch> records,
                       const NodeOrderedSet& lists, std::uint32_t n) {
  if (!isMinimizedOrZero(dag, sum) || !coversAllLists(records, lists) || !isUsable(records.front(), n)) return false;
  const CustomerLatenessMatch& f = records.front();
  for (const CustomerLatenessMatch& r : records) {
    if (r.travelMatrix != f.travelMatrix || termsDiffer(r.serviceTerm, f.serviceTerm) ||
        termsDiffer(r.readyTerm, f.readyTerm) || termsDiffer(r.dueTerm, f.dueTerm) || r.routeStart != f.routeStart)
      return false;
  }
  return true;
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
  if (chosenSum.isEmpty()) return;
  const std::vector<CustomerLatenessMatch>& group = *windowsBySum.find(chosenSum);
  const CustomerLatenessMatch& t = group.front();
  record(c, t, chosenSum);
  bool sameDepartures = isValidTerm(t.fromDepotTerm, n);
  for (const CustomerLatenessMatch& r : group) sameDepartures = sameDepartures && !termsDiffer(r.fromDepotTerm, t.fromDepotTerm);
  if (!sameDepartures) setDepartures(c, ItemValueTerm{}, 0.0);
  if (withReturn) recordReturn(c, returnsBySum.find(chosenSum)->front());
}

}  // namespace vrp_time_windows

void VrpDetector::findTimeWindows() {
  using namespace vrp_time_windows;
  std::vector<CustomerLatenessMatch> windows[2];
  std::vector<ReturnLatenessMatch> returns;
  {
    PMatcher matcher(*dag_);
    addCustomerLatenessRule(matcher, std::span<std::vector<CustomerLatenessMatch>, 2>(windows, 2));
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
