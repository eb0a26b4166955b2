#include "localsearch/routing/DarpData.h"

#include "localsearch/collections/CollectionVarFixedFields.h"
#include "localsearch/routing/RoutingDimensions.h"

namespace vorlan {

void DarpPairSource::collect(const CollectionVarFixedFields& fields) {
  collections = &fields;
  pairs.clear();
}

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
  reset(0);
  service.shrink_to_fit();
}

void DarpData::detect(const Dag& dag, const CollectionVarFixedFields& collections, const RoutingDimensions& registry) {
  pairs.collect(collections);
  detect(dag, registry);
}

void DarpData::detect(const Dag& /*dag*/, const RoutingDimensions& registry) {
  dimensions = &registry;
  clear();
}

double DarpData::travel(const Dag& /*dag*/, std::int64_t /*a*/, std::int64_t /*b*/) const { return 0.0; }

double DarpData::detour(const Dag& dag, std::int64_t a, std::int64_t v, std::int64_t b) const {
  return travel(dag, a, v) + travel(dag, v, b) - travel(dag, a, b);
}

double DarpData::forwardStep(const Dag& /*dag*/, double t, std::int64_t /*a*/, std::int64_t /*b*/) const { return t; }

double DarpData::backwardStep(const Dag& /*dag*/, double t, std::int64_t /*b*/, std::int64_t /*a*/) const {
  return t;
}

}  // namespace vorlan
