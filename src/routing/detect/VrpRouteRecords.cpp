// The last step of detection before the final order: for every route of
// every candidate, the graph nodes the passes found become the value
// tables and numbers the routing model is built from. Tables come from the
// constant-array store, which evaluates a node once per size and shares
// the table among the routes (and models) that read the same node.
#include <limits>
#include <stdexcept>

#include "presolve/routing/ConstantArrayStore.h"
#include "routing/detect/VrpDetector.h"

namespace vorlan {

namespace {

[[noreturn]] void throwMissingRoute() { throw std::out_of_range("invalid unordered_map<K, T> key"); }

// The capacity of `list` in every dimension, in order. Every dimension
// covers every route of its candidate; a missing route is a broken
// invariant of the capacity passes and raises the standard lookup error.
std::vector<double> routeCapacities(const std::vector<CapacityDimension>& dimensions, PNode list) {
  std::vector<double> capacities;
  capacities.reserve(dimensions.size());
  for (const CapacityDimension& d : dimensions) {
    const double* c = d.capacities.find(list);
    if (c == nullptr) throwMissingRoute();
    capacities.push_back(*c);
  }
  return capacities;
}

}  // namespace

void VrpDetector::buildRouteRecords() {
  ConstantArrayStore& store = *arrayStore_;
  for (VrpCandidate& c : candidates_) {
    const std::uint32_t n = c.nbElements;
    if (c.hasTimeWindows) {
      c.travelTimeValues = store.matrixValues(c.travelTimes, n);
      c.depotToCustomerTimeValues = store.arrayValues(c.depotToCustomerTimesArray, n);
      c.customerToDepotTimeValues = store.arrayValues(c.customerToDepotTimesArray, n);
    }
    const DistanceTerms* terms = c.distanceTerms.empty() ? nullptr : &c.distanceTerms.front().second;
    const auto entry = [&](DistanceTerms::Map m, PNode list) -> const TermEntry* {
      return terms == nullptr ? nullptr : terms->map(m).find(list);
    };
    const bool closed = c.status == VrpCandidate::kClosedTour;
    for (const PNode list : c.lists) {
      RouteRecord& r = c.routeRecords.emplace_back();
      r.list = list;
      if (const TermEntry* e = entry(DistanceTerms::kRouteDistance, list)) {
        r.distanceMatrix = store.matrixValues(e->data, n);
        r.distanceWeight = e->coef;
      }
      if (const TermEntry* e = entry(DistanceTerms::kFirstElement, list)) {
        r.startValues = store.arrayValues(e->data, n);
        r.startWeight = e->coef;
      }
      if (const TermEntry* e = entry(DistanceTerms::kLastElement, list)) {
        r.endValues = store.arrayValues(e->data, n);
        r.endWeight = e->coef;
      }
      // A closed tour's depot is value n of its list: the closing arc's
      // matrix holds both depot legs, whatever the end-element maps say.
      if (const TermEntry* e = closed ? entry(DistanceTerms::kClosingArc, list) : nullptr) {
        r.startValues = store.depotRowValues(e->data, n);
        r.endValues = store.depotColumnValues(e->data, n);
        r.startWeight = e->coef;
        r.endWeight = e->coef;
      }
      if (const TermEntry* e = entry(DistanceTerms::kCount, list)) r.countWeight = e->coef;
      if (const TermEntry* e = entry(DistanceTerms::kElementSum, list)) {
        r.elementValues = store.arrayValues(e->data, closed ? n + 1 : n);
        r.elementWeight = e->coef;
      }
      if (const TermEntry* e = entry(DistanceTerms::kUsedIndicator, list)) r.usedWeight = e->coef;

      RouteValueRecord values;
      values.capacities = routeCapacities(c.capacityDimensions, list);
      values.runningLoadCapacities = routeCapacities(c.runningLoadCapacityDimensions, list);
      if (c.maxVisits.empty()) {
        values.maxVisits = std::numeric_limits<double>::infinity();
      } else {
        const auto limit = c.maxVisits.find(list.index);
        if (limit == c.maxVisits.end()) throwMissingRoute();
        values.maxVisits = limit->second;
      }
      r.valueRecordIndex = static_cast<std::uint32_t>(c.routeValueRecords.size());
      c.routeValueRecords.push_back(std::move(values));

      if (const auto it = c.forbiddenCustomers.find(list.index); it != c.forbiddenCustomers.end())
        r.forbiddenElements.insert(it->second.begin(), it->second.end());
    }
  }
}

}  // namespace vorlan
