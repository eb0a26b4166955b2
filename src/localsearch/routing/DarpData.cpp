/*
 * Builds per-value tables for paired pickup and delivery requests with ride-time bounds, and
 * offers the time steps that read them. detect works in stages, from table sizes to loads and
 * capacity, time windows and finally requests, and empties the tables when a stage fails. The data
 * becomes active only if at least one request has a time lag. In the travel and step functions a
 * negative index stands for the start or the end of the route.
 */
#include "localsearch/routing/DarpData.h"

#include <algorithm>
#include <cmath>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/routing/RoutingDimensions.h"

namespace vorlan {

namespace {

constexpr double kDarpNaN = std::numeric_limits<double>::quiet_NaN();

// min and max that answer NaN when either operand is NaN.
double darpMin(double a, double b) {
  // std::min alone would depend on the order of its operands: std::min(3, NaN) gives 3, because
  // the comparison with NaN is false.
  if (std::isnan(a) || std::isnan(b)) return kDarpNaN;
  return std::min(a, b);
}

double darpMax(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kDarpNaN;
  return std::max(a, b);
}

}  // namespace

void DarpPairSource::collect(const CollectionVarFixedFields& fields) {
  // Only the address is kept, so `fields` has to outlive its use through this pointer.
  collections = &fields;
  pairs.clear();
  for (const ValueGroup& group : fields.groups()) {
    // A request is an ordered group of exactly two values with no collections attached; detect
    // reads the first as the pickup and the second as the delivery.
    if (!group.ordered || group.values.size() != 2 || !group.collections.empty()) continue;
    pairs.emplace_back(group.values[0], group.values[1]);
  }
}

// The defaults restrict nothing: infinite bounds, zero loads and partner -1 for a value without a
// request. `pairs` and `dimensions` are left alone, since detect has them set before it calls
// this.
void DarpData::reset(std::uint32_t n) {
  active = false;
  hasRideTimes = false;
  valueCount = n;
  service.assign(n, 0.0);
  earliest.assign(n, -kInfinity);
  latestStart.assign(n, kInfinity);
  loadDelta.assign(n, 0.0);
  isPickup.assign(n, false);
  isDelivery.assign(n, false);
  maxRide.assign(n, kInfinity);
  partner.assign(n, -1);
  horizon = kInfinity;
  capacity = kInfinity;
  distances = nullptr;
}

void DarpData::clear() {
  // Assigning zero elements empties the vectors but keeps their storage, hence the shrink requests
  // that follow.
  reset(0);
  service.shrink_to_fit();
  earliest.shrink_to_fit();
  latestStart.shrink_to_fit();
  loadDelta.shrink_to_fit();
  isPickup.shrink_to_fit();
  isDelivery.shrink_to_fit();
  maxRide.shrink_to_fit();
  partner.shrink_to_fit();
}

void DarpData::detect(const Dag& dag, const CollectionVarFixedFields& collections, const RoutingDimensions& registry) {
  pairs.collect(collections);
  detect(dag, registry);
}

// Every ingredient must be there and agree between the lists; the first
// disagreement leaves the data inactive and empty.
void DarpData::detect(const Dag& dag, const RoutingDimensions& registry) {
  dimensions = &registry;
  active = false;
  hasRideTimes = false;
  const KernelDag& kernel = dag.kernel();
  const NodeCategory& category = kernel.category(KernelCategory::ListDecisions);
  const std::uint32_t count = category.countAt(dag.optimizedPriority());
  if (count == 0 || pairs.empty()) {
    clear();
    return;
  }
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto* structure = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(category.at(i)));
    // The largest domain sizes the tables, so that one index works for the values of every list
    // counted here.
    if (structure != nullptr) n = std::max(n, structure->domainSize);
  }
  reset(n);

  // Capacity and loads from the lists' only weight dimension.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::vector<const PickUpAndDeliveryWeightFixedFields*> weights =
        registry.weightDimensionsOfList(category.at(i));
    if (weights.size() != 1) continue;
    const PickUpAndDeliveryWeightFixedFields& weight = *weights.front();
    // Infinity marks a capacity not set yet. After that the lists must agree, and the negated
    // equality makes a NaN count as a difference.
    if (capacity == kInfinity) {
      capacity = weight.capacity;
    } else if (!(weight.capacity == capacity)) {
      clear();
      return;
    }
    if (weight.weightTable == nullptr) continue;
    const std::vector<double>& table = *weight.weightTable;
    const std::size_t m = std::min<std::size_t>(n, table.size());
    for (std::size_t v = 0; v < m; ++v) {
      // Zero marks a value without a load so far. Tables {2, 0} and then {2, 5} combine to {2, 5},
      // while {3, 5} as the second would empty the data.
      if (loadDelta[v] == 0) {
        loadDelta[v] = table[v];
      } else if (!(loadDelta[v] == table[v])) {
        clear();
        return;
      }
    }
  }

  // One time-window element shared by every list that has a lateness.
  const TimeWindowsFixedFields* windows = nullptr;
  // A flag of its own is needed because a lateness may carry a null window pointer, which
  // `windows` alone could not tell from no lateness at all.
  bool anyLateness = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const LatenessFixedFields* lateness = registry.uniqueLatenessOfList(category.at(i));
    if (lateness == nullptr) continue;
    if (anyLateness && lateness->timeWindows != windows) {
      clear();
      return;
    }
    anyLateness = true;
    windows = lateness->timeWindows;
    // A lateness without horizon (NaN) leaves the horizon as it is.
    if (!std::isnan(lateness->horizon)) horizon = std::min(horizon, lateness->horizon);
  }
  if (!anyLateness || windows == nullptr || windows->arrayDistances == nullptr) {
    clear();
    return;
  }

  distances = windows->arrayDistances;
  for (std::uint32_t v = 0; v < n; ++v) {
    earliest[v] = windows->earliestStart(dag, v);
    service[v] = windows->serviceDuration(dag, v);
    // Uses the service duration stored just above: a window ending at 100 with a service of 15
    // gives a latest start of 85.
    latestStart[v] = windows->latestEnd(dag, v) - service[v];
  }

  // The requests, with the ride-time bounds the time lags give.
  const NodeIndex firstList = category.at(0);
  for (const auto& request : pairs.pairs) {
    const std::uint32_t p = request.first;
    const std::uint32_t d = request.second;
    if (p >= n || d >= n) continue;
    isPickup[p] = true;
    isDelivery[d] = true;
    partner[p] = d;
    partner[d] = p;
    maxRide[p] = maxRide[d] = kInfinity;
    // The lag bounds the ride at both ends of the request. If d has no lag the callback does not
    // run, and the infinite bounds set above remain.
    registry.forEachLag(firstList, d, [&](std::uint32_t w, double lag) {
      if (w < n) maxRide[w] = lag;
      maxRide[d] = lag;
      hasRideTimes = true;
      active = true;
    });
  }
  if (!active) clear();
}

double DarpData::travel(const Dag& dag, std::int64_t a, std::int64_t b) const {
  // Equal indices are handled first, so an empty route, with both ends negative and equal, costs
  // 0.
  if (a == b || distances == nullptr) return 0.0;
  if (a < 0) return distances->startDistance(dag, b);
  if (b < 0) return distances->endDistance(dag, a);
  return distances->travel(dag, a, b);
}

double DarpData::detour(const Dag& dag, std::int64_t a, std::int64_t v, std::int64_t b) const {
  // The extra distance of putting v between a and b: legs of 4 and 5 replacing one of 6 give 3.
  return travel(dag, a, v) + travel(dag, v, b) - travel(dag, a, b);
}

// From the start time at a to the earliest start at b. With t = 10, service 5 and travel 7 the
// arrival is 22; an earliest start of 30 makes it wait until 30. The route end has no window, so
// the arrival is returned as it is.
double DarpData::forwardStep(const Dag& dag, double t, std::int64_t a, std::int64_t b) const {
  if (a >= 0) t += service[static_cast<std::size_t>(a)];
  if (a != b) t += travel(dag, a, b);
  if (b < 0) return t;
  return darpMax(t, earliest[static_cast<std::size_t>(b)]);
}

// The mirror of forwardStep: from the latest start at b to the latest start at a. With t = 50,
// travel 7 and service 5 the result is 38, or 35 if latestStart of a is 35.
double DarpData::backwardStep(const Dag& dag, double t, std::int64_t b, std::int64_t a) const {
  if (b != a) {
    if (a < 0) return t - (distances != nullptr ? distances->startDistance(dag, b) : 0.0);
    t -= travel(dag, a, b);
  }
  if (a < 0) return t;
  const auto i = static_cast<std::size_t>(a);
  t = darpMin(t - service[i], latestStart[i]);
  // A delivery is also held to its pickup's latest start plus the ride bound: 20 and 10 cap it at
  // 30. An infinite bound adds no limit.
  if (isDelivery[i] && partner[i] >= 0) {
    const auto p = static_cast<std::size_t>(partner[i]);
    return darpMin(t, latestStart[p] + maxRide[p]);
  }
  return t;
}

}  // namespace vorlan
