// The dial-a-ride data of a model: which values are pick-ups and
// deliveries of which partner, their loads, time windows, service
// durations and maximum ride times, the vehicle capacity and the horizon.
//
// Detected once per solve from the routing dimensions and the ordered
// two-value groups of the collection structure; inactive (the dial-a-ride
// moves are not built) unless the model has every ingredient and at least
// one request has a ride-time bound. Read-only once detected.
//
// Values are the items of the list decisions; -1 stands for the route
// start or the route end (the depot) wherever a value is expected. Travel
// from a value to itself is 0, from -1 to v the start distance of v, from v
// to -1 its end distance.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vorlan {

class CollectionVarFixedFields;
class Dag;
class RoutingDimensions;
struct ArrayDistancesFixedFields;

// The candidate requests: every group of the collection structure that is
// ordered, holds exactly two values and applies to all collections gives
// one (pick-up, delivery) pair, pick-up first.
struct DarpPairSource {
  const CollectionVarFixedFields* collections = nullptr;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;

  // Replaces the pairs with those of the collection structure's groups.
  void collect(const CollectionVarFixedFields& fields);
  bool empty() const noexcept { return pairs.empty(); }
};

class DarpData {
public:
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();

  DarpData() = default;
  DarpData(const DarpData&) = delete;
  DarpData& operator=(const DarpData&) = delete;

  bool empty() const noexcept { return !active; }

  // Collects the candidate requests from the groups of `collections`, then
  // detects over them (the overload below).
  void detect(const Dag& dag, const CollectionVarFixedFields& collections, const RoutingDimensions& registry);
  // Detects over the requests already in `pairs` (filled by hand in tests):
  // the loads and capacity from the weight dimensions, the time windows,
  // service durations and travel times from the lateness dimensions, the
  // ride-time bounds from the time lags. Stops, inactive and with every
  // per-value table emptied, at the first inconsistency: two capacities,
  // two non-zero weights of one value, two time-window elements, no
  // lateness dimension at all.
  void detect(const Dag& dag, const RoutingDimensions& registry);

  // Travel time between two values or the depot (-1), as described above.
  double travel(const Dag& dag, std::int64_t a, std::int64_t b) const;
  // The extra travel of serving v between a and b.
  double detour(const Dag& dag, std::int64_t a, std::int64_t v, std::int64_t b) const;
  // The service start at b when the service at a started at t (a = -1: t
  // is the departure from the route start; b = -1: the arrival at the route
  // end). NaN when a time is NaN.
  double forwardStep(const Dag& dag, double t, std::int64_t a, std::int64_t b) const;
  // The latest service start at a when b, the value after a (-1 for the
  // route end), must start by t; a = -1 gives the latest departure from
  // the route start. Bounded by a's latest start and, for a delivery, by
  // its pick-up's latest start plus the ride-time bound.
  double backwardStep(const Dag& dag, double t, std::int64_t b, std::int64_t a) const;

  // Whether v (possibly -1) indexes the per-value tables.
  bool inTable(std::int64_t v) const noexcept { return v >= 0 && static_cast<std::uint64_t>(v) < valueCount; }
  bool pickup(std::int64_t v) const noexcept { return inTable(v) && isPickup[static_cast<std::size_t>(v)]; }
  bool delivery(std::int64_t v) const noexcept { return inTable(v) && isDelivery[static_cast<std::size_t>(v)]; }
  // The other member of v's request, -1 when none.
  std::int64_t partnerOf(std::int64_t v) const noexcept {
    return inTable(v) ? partner[static_cast<std::size_t>(v)] : -1;
  }

  // Sizes every per-value table to n with its default, horizon and capacity
  // +infinity, inactive; keeps the pairs.
  void reset(std::uint32_t n);
  // Empties every per-value table and makes the data inactive.
  void clear();

  bool active = false;
  bool hasRideTimes = false;
  DarpPairSource pairs;
  const RoutingDimensions* dimensions = nullptr;
  std::uint32_t valueCount = 0;
  std::vector<double> service;      // default 0
  std::vector<double> earliest;     // default -infinity
  std::vector<double> latestStart;  // latest end minus service; default +infinity
  std::vector<double> loadDelta;    // positive for pick-ups, negative for deliveries
  std::vector<bool> isPickup;
  std::vector<bool> isDelivery;
  std::vector<double> maxRide;  // on both members of a request; default +infinity
  std::vector<std::int64_t> partner;  // default -1
  double horizon = kInfinity;
  double capacity = kInfinity;
  const ArrayDistancesFixedFields* distances = nullptr;
};

}  // namespace vorlan
