// Construction, costs and time of the routing model.
//
// Each cost is assembled from the truck type's weights, constants and
// referenced tables at every call and capped at kCostCap, leg by leg, so
// that a "no arc" sentinel of the user's data (a huge distance) stays a
// large finite cost that sums safely.
#include "routing/vrp/VrpModel.h"

#include <algorithm>
#include <cmath>

namespace vorlan {

namespace {

// There is no lower cap, and a NaN passes through because its comparison is false; finalize then
// sees it as a differing cost.
double capCost(double c) noexcept { return c > VrpModel::kCostCap ? VrpModel::kCostCap : c; }

// Exact inequality in which a NaN differs from everything, itself included.
bool costsDiffer(double a, double b) noexcept { return !(a == b); }

}  // namespace

// Call this before addPrecedence and the filling of fixed pieces: the assigned tables lose their
// old content, while resize keeps the time windows of the customers that remain.
void VrpModel::setNbCustomers(std::uint32_t n) {
  nbCustomers_ = n;
  predecessors.assign(n, VrpBitset(n));
  successors.assign(n, VrpBitset(n));
  fixedFirst.assign(n, std::nullopt);
  fixedLast.assign(n, std::nullopt);
  fixedSuccessor.assign(n, std::nullopt);
  fixedPredecessor.assign(n, std::nullopt);
  timeWindows.resize(n);
}

// Both rows must be set together, since isArcForbidden looks for a customer in between by
// intersecting a successor row with a predecessor row.
void VrpModel::addPrecedence(std::uint32_t b, std::uint32_t c) {
  successors[b].set(c);
  predecessors[c].set(b);
  ++nbPrecedences;
}

double VrpModel::travelTime(std::uint32_t i, std::uint32_t j) const noexcept {
  const std::uint32_t n = nbCustomers_;
  // The depot legs have their own vectors because the matrix covers customers only. An absent
  // table leaves just the offset.
  if (i == n) return depotTravelOffset + (depotTravelTimes != nullptr ? depotTravelTimes[j] : 0.0);
  if (j == n) return returnTravelOffset + (returnTravelTimes != nullptr ? returnTravelTimes[i] : 0.0);
  // The index is widened before the product: 70,000 customers need entries up to 4.9 billion,
  // beyond 32 bits.
  return travelMatrix != nullptr ? travelMatrix[static_cast<std::size_t>(i) * n + j] : 0.0;
}

double VrpModel::depotLegCost(const TruckType& type, VrpVectorRef costs, double weight,
                              std::uint32_t j) const noexcept {
  // Two half arc costs make a route of 3 customers pay 2 inner arcs plus 1, one per customer. When
  // the depot is a node, each depot leg pays a full arc cost and the same route pays 4.
  double c = type.perRouteCost / 2 + type.perArcCost / 2;
  if (type.depotIsNode) c += type.perArcCost / 2;
  if (costs != nullptr) c += costs[j] * weight;
  if (type.nodeCosts != nullptr) {
    // Every customer of a route touches two legs and gets half of its node cost on each, here or
    // in arcCost, so the route pays it once.
    c += type.nodeWeight * type.nodeCosts[j] / 2;
    // The table has an entry for the depot only when depotIsNode holds, so this read must stay
    // under the test.
    if (type.depotIsNode) c += type.nodeWeight * type.nodeCosts[nbCustomers_] / 2;
  }
  return capCost(c);
}

double VrpModel::depotArcCost(std::uint32_t t, std::uint32_t j) const noexcept {
  const TruckType& type = truckTypes[t];
  return depotLegCost(type, type.depotOutCosts, type.depotOutWeight, j);
}

double VrpModel::returnArcCost(std::uint32_t t, std::uint32_t i) const noexcept {
  const TruckType& type = truckTypes[t];
  return depotLegCost(type, type.depotInCosts, type.depotInWeight, i);
}

double VrpModel::arcCost(std::uint32_t t, std::uint32_t i, std::uint32_t j) const noexcept {
  const std::uint32_t n = nbCustomers_;
  if (i == n) return depotArcCost(t, j);
  if (j == n) return returnArcCost(t, i);
  const TruckType& type = truckTypes[t];
  const double matrix = type.arcMatrix != nullptr ? type.arcMatrix[static_cast<std::size_t>(i) * n + j] : 0.0;
  double c = matrix * type.arcWeight + type.perArcCost;
  if (type.nodeCosts != nullptr) c += (type.nodeCosts[i] + type.nodeCosts[j]) * type.nodeWeight / 2;
  return capCost(c);
}

// The result is infinite when there are no truck types, and a NaN cost is passed over because
// std::min then keeps its first argument.
double VrpModel::minReturnCost(std::uint32_t j) const noexcept {
  double best = std::numeric_limits<double>::infinity();
  for (std::uint32_t t = 0; t < truckTypes.size(); ++t) best = std::min(best, returnArcCost(t, j));
  return best;
}

double VrpModel::routeCost(const VrpRoute& route, std::uint32_t t) const {
  // An unused truck costs nothing, not even its per-route cost, and front and back need a customer
  // to exist.
  if (route.empty()) return 0;
  double c = depotArcCost(t, route.front()) + returnArcCost(t, route.back());
  for (std::size_t k = 1; k < route.size(); ++k) c += arcCost(t, route[k - 1], route[k]);
  return c;
}

// Everything derived is reset first, so a repeated call after a change of the data starts afresh.
// Call it once the truck types, fixed pieces and capacities are filled in.
void VrpModel::finalize() {
  const std::uint32_t n = nbCustomers_;
  heterogeneousArcCosts = false;
  heterogeneousDepotCosts = false;
  symmetricCosts = true;
  fixedFirst.assign(n, std::nullopt);
  fixedLast.assign(n, std::nullopt);
  fixedSuccessor.assign(n, std::nullopt);
  fixedPredecessor.assign(n, std::nullopt);

  for (std::uint32_t t = 0; t < truckTypes.size(); ++t) {
    for (std::uint32_t j = 0; j < n; ++j) {
      const double out = depotArcCost(t, j);
      const double in = returnArcCost(t, j);
      // Comparing each type with type 0 is enough, since types that all equal type 0 equal each
      // other. A NaN cost counts as heterogeneous even with one type.
      if (costsDiffer(out, depotArcCost(0, j)) || costsDiffer(in, returnArcCost(0, j))) heterogeneousDepotCosts = true;
      if (costsDiffer(out, in)) symmetricCosts = false;
      for (std::uint32_t k = 0; k < n; ++k) {
        if (k == j) continue;
        const double c = arcCost(t, j, k);
        if (costsDiffer(c, arcCost(0, j, k))) heterogeneousArcCosts = true;
        if (costsDiffer(c, arcCost(t, k, j))) symmetricCosts = false;
      }
    }
  }

  for (std::uint32_t t = 0; t < truckTypes.size(); ++t) {
    for (const auto& entry : truckTypes[t].fixedStarts) {
      const std::vector<std::uint32_t>& s = entry.second;
      if (s.empty()) continue;
      fixedFirst[s[0]] = t;
      for (std::size_t k = 1; k < s.size(); ++k) {
        fixedPredecessor[s[k]] = FixedNeighbour{t, s[k - 1]};
        fixedSuccessor[s[k - 1]] = FixedNeighbour{t, s[k]};
      }
      // A fixed piece gives the route a direction: reversed, its first customer would come last,
      // so equal costs both ways no longer make the two directions equivalent.
      symmetricCosts = false;
    }
  }
  for (std::uint32_t t = 0; t < truckTypes.size(); ++t) {
    for (const auto& entry : truckTypes[t].fixedEnds) {
      const std::vector<std::uint32_t>& e = entry.second;  // e[0] is the last of the route
      if (e.empty()) continue;
      fixedLast[e[0]] = t;
      for (std::size_t k = 1; k < e.size(); ++k) {
        // The piece is stored from the last customer backwards, so the links are turned round. For
        // e = 9, 3, 5 the route ends 5, 3, 9: 9 is the fixed last, its predecessor is 3, and that
        // of 3 is 5.
        fixedPredecessor[e[k - 1]] = FixedNeighbour{t, e[k]};
        fixedSuccessor[e[k]] = FixedNeighbour{t, e[k - 1]};
      }
      symmetricCosts = false;
    }
  }

  // When visits are optional the demands do not force any truck out. Otherwise each constraint
  // gives its own bound and the largest holds, with at least one truck.
  if (optionalVisitMode_ != 0) {
    minNbTrucks_ = 0;
  } else {
    std::uint32_t bound = 1;
    for (const CapacityConstraint& cc : capacityConstraints)
      bound = std::max(bound, binPackingLowerBound(cc.demands, cc.truckCapacity));
    minNbTrucks_ = static_cast<std::int32_t>(bound);
  }
  built = true;
}

// The constraint never binds, as n unit demands add up to exactly n. Each format gets its capacity
// at the end of its list, which has to stay in step with capacityConstraints, because both are
// read by the same index.
void VrpModel::addUnitCapacityConstraint(std::uint32_t nbFormats) {
  const std::uint32_t n = nbCustomers_;
  CapacityConstraint cc;
  cc.demands.assign(n, 1.0);
  cc.totalDemand = n;
  cc.truckCapacity = n;
  capacityConstraints.push_back(std::move(cc));
  if (truckFormats.empty()) truckFormats.resize(nbFormats);
  for (TruckFormat& format : truckFormats) format.capacities.push_back(n);
}

// The copy shares the cost and travel tables by pointer, so they must outlive both models.
std::unique_ptr<AbstractVrpModel> VrpModel::clone() const { return std::make_unique<VrpModel>(*this); }

double VrpModel::horizonStart() const noexcept {
  double s = std::numeric_limits<double>::infinity();
  for (std::uint32_t i = 0; i < nbCustomers_; ++i) s = std::min(s, timeWindows[i].readyTime);
  return s < 0 ? 0.0 : s;
}

double VrpModel::horizonEnd() const noexcept {
  double e = 0;
  for (std::uint32_t i = 0; i < nbCustomers_; ++i) e = std::max(e, timeWindows[i].dueTime);
  return std::min(e, horizon);
}

bool VrpModel::canFollowInTime(std::uint32_t i, std::uint32_t j) const noexcept {
  if (!noLatenessMode) return true;
  const TimeWindow& wi = timeWindows[i];
  const TimeWindow& wj = timeWindows[j];
  // The ready time of j is in the maximum so that an empty window is refused whatever i is: ready
  // 20, service 10 and due 25 leave a latest start of 15.
  return wj.dueTime - wj.serviceTime >= std::max(wj.readyTime, wi.readyTime + wi.serviceTime + travelTime(i, j));
}

double VrpModel::arcDuration(std::uint32_t i, std::uint32_t j) const noexcept {
  const double travel = travelTime(i, j);
  const TimeWindow& wj = timeWindows[j];
  if (!noLatenessMode) return travel + wj.serviceTime;
  // A punctual i ends by its due time, so j cannot start sooner than this gap after it. With i due
  // at 10, j ready at 18, travel 5 and service 3, the duration is 3 + 8 = 11.
  const double wait = wj.readyTime - timeWindows[i].dueTime;
  // std::max would drop a NaN in its second argument, so both are tested beforehand.
  if (std::isnan(travel) || std::isnan(wait)) return std::numeric_limits<double>::quiet_NaN();
  return wj.serviceTime + std::max(travel, wait);
}

std::pair<double, double> sequenceTiming(const std::vector<std::uint32_t>& nodes, const VrpModel& model) {
  if (nodes.size() < 2) return {0.0, 0.0};
  const std::uint32_t n = model.nbCustomers();
  double time = 0;
  // A first customer is served at its ready time, and its own lateness is not counted.
  if (nodes[0] != n) time = model.timeWindows[nodes[0]].readyTime + model.timeWindows[nodes[0]].serviceTime;
  double lateness = 0;
  for (std::size_t k = 1; k < nodes.size(); ++k) {
    const double arrival = time + model.travelTime(nodes[k - 1], nodes[k]);
    double term = 0;
    if (nodes[k] == n) {
      time = arrival;
      term = arrival - model.horizon;
    } else {
      const TimeWindow& w = model.timeWindows[nodes[k]];
      // Early arrival waits, and a delay carries on to the next nodes. Arriving at 18 for a
      // service of 4 due at 20 ends at 22 and adds 2.
      time = std::max(w.readyTime, arrival) + w.serviceTime;
      term = time - w.dueTime;
    }
    // Earliness at one node does not offset lateness at another, and an infinite horizon gives a
    // negative term that is left out.
    if (term > 0) lateness += term;
  }
  return {time, lateness};
}

}  // namespace vorlan
