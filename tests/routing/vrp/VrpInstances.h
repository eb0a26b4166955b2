// Random routing models for the routing tests, with the data they point at,
// and an independent checker of route sets that does not call the model's
// own feasibility test.
//
// An instance owns every table its model refers to and is neither copied
// nor moved (the model holds raw pointers into it); it is handed out in a
// unique_ptr.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace vrp_instances {

// Builds random routing models from a record of options and a random engine, prints them, and
// judges route sets against the raw tables. The generator draws coordinates, costs, capacities,
// fixed pieces, precedences and windows in that order and finalizes the model last. Every draw
// comes from the caller's engine, so an added, removed or reordered draw changes all that follow
// for the same seed. The checker works from the same tables, reading truck types by group index,
// and returns the first broken rule as text. A small trace helper captures what a callable writes
// to one channel.
struct VrpInstanceOptions {
  std::uint32_t nbCustomers = 8;
  std::uint32_t nbTruckTypes = 1;
  std::uint32_t trucksPerType = 3;
  std::uint32_t nbCapacities = 1;
  std::uint32_t nbIncrementalCapacities = 0;
  bool timeWindows = false;
  bool noLateness = false;
  std::uint32_t nbPrecedences = 0;
  std::uint32_t nbFixedStarts = 0;  // trucks given a fixed first piece
  std::uint32_t nbFixedEnds = 0;    // trucks given a fixed last piece
  std::uint32_t nbIncompatible = 0;  // (truck type, customer) pairs
  bool tsp = false;
  bool optionalVisits = false;
  // Total capacity of the trucks over total demand.
  double capacitySlack = 1.6;
};

struct VrpInstance {
  // Declaring the deleted copy operations suppresses the implicit default constructor, so it is
  // asked for here; they suppress the implicit moves as well.
  VrpInstance() = default;
  VrpInstance(const VrpInstance&) = delete;
  VrpInstance& operator=(const VrpInstance&) = delete;

  std::uint32_t n = 0;
  // Both hold n + 1 entries, and index n is the depot.
  std::vector<double> x, y;  // customer coordinates, the depot last
  // Row-major n by n, entry i * n + j being the leg from i to j. The depot has no row or column;
  // its legs are in the two tables below.
  std::vector<double> distances;
  std::vector<double> depotOut, depotIn;
  // An inner table stays empty for a type that drew no node costs.
  std::vector<std::vector<double>> nodeCosts;  // one per truck type
  // Each pair reads first before second. The checker uses this copy instead of asking the model.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> precedencePairs;
  // Points into the tables above, so they must not grow or be reassigned once the model is set up.
  VrpModel model;

  // Text of the instance for a failure message.
  std::string text() const {
    std::ostringstream os;
    os << "n=" << n << " types=" << model.truckTypes.size() << " tsp=" << model.isTsp
       << " tw=" << model.hasTimeWindows() << " noLateness=" << model.noLatenessMode << "\n";
    for (std::uint32_t i = 0; i < n; ++i) {
      os << " c" << i << " at (" << x[i] << "," << y[i] << ")";
      for (const CapacityConstraint& cc : model.capacityConstraints) os << " d=" << cc.demands[i];
      for (const CapacityConstraint& cc : model.incrementalCapacityConstraints) os << " inc=" << cc.demands[i];
      if (model.hasTimeWindows()) {
        const TimeWindow& w = model.timeWindows[i];
        os << " tw=[" << w.readyTime << "," << w.dueTime << "] s=" << w.serviceTime;
      }
      os << "\n";
    }
    for (std::uint32_t t = 0; t < model.truckTypes.size(); ++t) {
      const VrpModel::TruckType& type = model.truckTypes[t];
      os << " type " << t << ": trucks=" << type.nbTrucks << " w=" << type.arcWeight << " route=" << type.perRouteCost
         << " arc=" << type.perArcCost << " format=" << type.formatIndex << " incompatible={";
      for (const std::uint32_t c : type.incompatibleCustomers) os << c << " ";
      os << "}";
      for (const auto& e : type.fixedStarts) {
        os << " start[" << e.first << "]=";
        for (const std::uint32_t c : e.second) os << c << ",";
      }
      // Pieces at the end are stored from the last customer backwards, so "4,2," stands for a
      // route that ends in 2, 4.
      for (const auto& e : type.fixedEnds) {
        os << " end[" << e.first << "]=";
        for (const std::uint32_t c : e.second) os << c << ",";
      }
      os << "\n";
    }
    for (const TruckFormat& f : model.truckFormats) {
      os << " format caps=";
      for (const double c : f.capacities) os << c << ",";
      os << " inc=";
      for (const double c : f.incrementalCapacities) os << c << ",";
      os << "\n";
    }
    os << " precedences:";
    for (const auto& p : precedencePairs) os << " " << p.first << "<" << p.second;
    os << " horizon=" << model.horizon << "\n";
    return os.str();
  }
};

// Groups follow the order of the truck types. An empty route still shows, as "[]", because it
// counts against the number of trucks.
inline std::string routesText(const std::vector<std::vector<VrpRoute>>& groups) {
  std::ostringstream os;
  for (std::size_t t = 0; t < groups.size(); ++t) {
    os << " group " << t << ":";
    for (const VrpRoute& r : groups[t]) {
      os << " [";
      for (const std::uint32_t c : r) os << c << " ";
      os << "]";
    }
  }
  return os.str();
}

inline std::unique_ptr<VrpInstance> makeVrpInstance(const VrpInstanceOptions& o, std::mt19937& rng) {
  auto inst = std::make_unique<VrpInstance>();
  const std::uint32_t n = o.nbCustomers;
  inst->n = n;
  std::uniform_int_distribution<int> coord(0, 100);
  // Runs up to n inclusive: the extra point is the depot.
  for (std::uint32_t i = 0; i <= n; ++i) {
    inst->x.push_back(coord(rng));
    inst->y.push_back(coord(rng));
  }
  // Rounding keeps sums of distances exact in a double, but can break the triangle inequality:
  // (0,0) to (1,1) to (2,2) costs 1 + 1, while the direct leg of 2.83 rounds to 3.
  const auto dist = [&](std::uint32_t a, std::uint32_t b) {
    return std::round(std::hypot(inst->x[a] - inst->x[b], inst->y[a] - inst->y[b]));
  };
  inst->distances.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j) inst->distances[static_cast<std::size_t>(i) * n + j] = dist(i, j);
  for (std::uint32_t i = 0; i < n; ++i) {
    inst->depotOut.push_back(dist(n, i));
    inst->depotIn.push_back(dist(i, n));
  }

  VrpModel& m = inst->model;
  m.isTsp = o.tsp;
  m.optionalVisitMode_ = o.optionalVisits ? 1 : 0;
  m.setNbCustomers(n);
  // A tour has one truck of one type, whatever the options say.
  const std::uint32_t nbTypes = o.tsp ? 1 : o.nbTruckTypes;
  const std::uint32_t trucksPerType = o.tsp ? 1 : o.trucksPerType;
  std::uniform_int_distribution<int> small(0, 3);
  // Truck list numbers run on across the types: with two types of three trucks, type 0 gets 0 to 2
  // and type 1 gets 3 to 5. Fixed pieces are keyed by these numbers.
  std::uint32_t nextList = 0;
  inst->nodeCosts.resize(nbTypes);
  for (std::uint32_t t = 0; t < nbTypes; ++t) {
    VrpModel::TruckType type;
    type.depotIndex = n;
    type.depotIsNode = o.tsp;
    type.arcMatrix = inst->distances.data();
    type.arcWeight = 1 + 0.5 * (rng() % 2);
    type.depotOutCosts = inst->depotOut.data();
    type.depotOutWeight = type.arcWeight;
    type.depotInCosts = inst->depotIn.data();
    type.depotInWeight = type.arcWeight;
    // About half of the types get node costs. A tour treats the depot as a node too, hence one
    // entry more.
    if (rng() % 2 == 0) {
      for (std::uint32_t i = 0; i < n + (o.tsp ? 1 : 0); ++i) inst->nodeCosts[t].push_back(small(rng));
      // Taken after the table is filled, since push_back may move the buffer.
      type.nodeCosts = inst->nodeCosts[t].data();
      type.nodeWeight = 1;
    }
    type.perRouteCost = small(rng) * 5;
    type.perArcCost = small(rng);
    // Each type has a format of its own at the same index, so capacities can differ between types.
    type.formatIndex = t;
    type.nbTrucks = trucksPerType;
    for (std::uint32_t k = 0; k < trucksPerType; ++k) type.truckLists.push_back(nextList++);
    m.truckTypes.push_back(std::move(type));
    TruckFormat format;
    format.nbTrucks = trucksPerType;
    format.truckTypes.push_back(t);
    m.truckFormats.push_back(std::move(format));
  }
  m.nbTrucks_ = nbTypes * trucksPerType;

  std::uniform_int_distribution<int> demand(1, 10);
  const double totalTrucks = m.nbTrucks_;
  // Shares the total demand, scaled by the slack, evenly among the trucks. With a total of 40, a
  // slack of 1.6 and 3 trucks the base is 64 / 3 rounded up, 22, and each format then gets 22 to
  // 26 unless the floor below is higher.
  const auto addCapacities = [&](std::uint32_t count, std::vector<CapacityConstraint>& constraints, bool incremental) {
    for (std::uint32_t k = 0; k < count; ++k) {
      CapacityConstraint cc;
      for (std::uint32_t i = 0; i < n; ++i) cc.demands.push_back(demand(rng));
      for (const double d : cc.demands) cc.totalDemand += d;
      const double base = std::ceil(cc.totalDemand * o.capacitySlack / totalTrucks);
      const double biggest = *std::max_element(cc.demands.begin(), cc.demands.end());
      // Pushes one capacity per format and constraint, so entry k of a format belongs to
      // constraint k. The checker relies on this.
      for (TruckFormat& f : m.truckFormats) {
        // At least twice the largest demand, so any two customers fit in one truck. Fixed pieces
        // and precedence pairs hold at most two customers and therefore fit whatever the slack.
        const double cap = std::max(biggest * 2, base + static_cast<double>(rng() % 5));
        (incremental ? f.incrementalCapacities : f.capacities).push_back(cap);
        // Ends as the largest capacity among the formats, which may exceed that of a given type.
        cc.truckCapacity = std::max(cc.truckCapacity, cap);
      }
      constraints.push_back(std::move(cc));
    }
  };
  // Without customers there is no largest demand to dereference, so no constraint is added.
  if (n > 0) {
    addCapacities(o.nbCapacities, m.capacityConstraints, false);
    addCapacities(o.nbIncrementalCapacities, m.incrementalCapacityConstraints, true);
  }

  // Customers taken by fixed pieces and precedences, kept apart.
  std::vector<std::uint32_t> pool(n);
  for (std::uint32_t i = 0; i < n; ++i) pool[i] = i;
  std::shuffle(pool.begin(), pool.end(), rng);
  // Removes the customer it returns, so no two pieces or pairs share one. The pool must not be
  // empty; callers ask for two customers because they may take two.
  const auto take = [&]() {
    const std::uint32_t c = pool.back();
    pool.pop_back();
    return c;
  };
  // Every truck as a pair of type and list number, shuffled so that pieces land on random trucks.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> truckSlots;
  for (std::uint32_t t = 0; t < nbTypes; ++t)
    for (const std::uint32_t l : m.truckTypes[t].truckLists) truckSlots.emplace_back(t, l);
  std::shuffle(truckSlots.begin(), truckSlots.end(), rng);
  std::size_t slot = 0;
  // The count is an upper limit: the loop ends early when trucks or customers run out.
  for (std::uint32_t k = 0; k < o.nbFixedStarts && slot < truckSlots.size() && pool.size() >= 2; ++k, ++slot) {
    std::vector<std::uint32_t> piece{take()};
    if (rng() % 2 == 0) piece.push_back(take());
    m.truckTypes[truckSlots[slot].first].fixedStarts[truckSlots[slot].second] = piece;
  }
  // The slot carries on from the starts, so a generated truck gets a start piece or an end piece,
  // not both.
  for (std::uint32_t k = 0; k < o.nbFixedEnds && slot < truckSlots.size() && pool.size() >= 2; ++k, ++slot) {
    std::vector<std::uint32_t> piece{take()};
    if (rng() % 2 == 0) piece.push_back(take());
    m.truckTypes[truckSlots[slot].first].fixedEnds[truckSlots[slot].second] = piece;
  }
  for (std::uint32_t k = 0; k < o.nbPrecedences && pool.size() >= 2; ++k) {
    const std::uint32_t a = take();
    const std::uint32_t b = take();
    m.addPrecedence(a, b);
    inst->precedencePairs.emplace_back(a, b);
  }
  // Incompatibilities only on customers left free, never for every type.
  for (std::uint32_t k = 0; k < o.nbIncompatible && nbTypes > 1 && !pool.empty(); ++k) {
    // The customer stays in the pool, so the same pair can be drawn again and the option counts
    // tries rather than distinct pairs.
    const std::uint32_t c = pool[rng() % pool.size()];
    const std::uint32_t t = static_cast<std::uint32_t>(rng() % nbTypes);
    std::uint32_t banned = 0;
    for (const auto& type : m.truckTypes) banned += type.incompatibleCustomers.contains(c) ? 1 : 0;
    // Keeps at least one type open to the customer. With two types, one already barred gives 1 + 1
    // < 2, which is false, and the second ban is dropped.
    if (banned + 1 < nbTypes) m.truckTypes[t].incompatibleCustomers.insert(c);
  }

  if (o.timeWindows && n > 0) {
    m.hasTimeWindows_ = true;
    // Distances serve as travel times as well.
    m.travelMatrix = inst->distances.data();
    m.depotTravelTimes = inst->depotOut.data();
    m.returnTravelTimes = inst->depotIn.data();
    // Wide enough for any piece or pair alone: the first customer is ready by 400, serves for 10,
    // travels at most 141, then another 10 and 141 back make 702.
    m.horizon = 1500;
    std::uniform_int_distribution<int> ready(0, 400);
    std::uniform_int_distribution<int> width(60, 300);
    std::uniform_int_distribution<int> service(0, 10);
    for (std::uint32_t i = 0; i < n; ++i) {
      TimeWindow& w = m.timeWindows[i];
      w.serviceTime = service(rng);
      // Not before a truck straight from the depot can arrive, so a route with this customer alone
      // is on time.
      w.readyTime = std::max<double>(ready(rng), inst->depotOut[i]);
      // The due time bounds the end of the service, not its start, which is why the service time
      // is added.
      w.dueTime = w.readyTime + w.serviceTime + width(rng);
    }
    // Customers that follow one another on every route (fixed pieces,
    // precedences) get windows that allow it, so that each piece or pair is
    // on time on a route of its own.
    const auto follow = [&](std::uint32_t a, std::uint32_t b) {
      // Delays b until a truck that serves a at its ready time can arrive, then restores at least
      // 60 of slack. If a is ready at 100, serves for 5 and lies 40 away, b is ready at 145 or
      // later.
      TimeWindow& wb = m.timeWindows[b];
      const TimeWindow& wa = m.timeWindows[a];
      wb.readyTime = std::max(wb.readyTime, wa.readyTime + wa.serviceTime + dist(a, b));
      wb.dueTime = std::max(wb.dueTime, wb.readyTime + wb.serviceTime + 60);
    };
    // Goes from front to back, so a ready time that was raised is passed on to the next customer.
    const auto followAlong = [&](const std::vector<std::uint32_t>& route) {
      for (std::size_t k = 1; k < route.size(); ++k) follow(route[k - 1], route[k]);
    };
    for (const auto& type : m.truckTypes) {
      for (const auto& e : type.fixedStarts) followAlong(e.second);
      // End pieces are stored backwards, so the reverse iterators build a copy in driving order.
      for (const auto& e : type.fixedEnds) followAlong({e.second.rbegin(), e.second.rend()});
    }
    // Pairs share no customer with one another or with the pieces, so no window settled above is
    // disturbed.
    for (const auto& p : inst->precedencePairs) follow(p.first, p.second);
    m.noLatenessMode = o.noLateness;
  }
  // Comes last, once the precedences, pieces and windows are all in place.
  m.finalize();
  return inst;
}

// The first violated constraint of a set of route groups, or "" when every
// constraint of the model holds. Written against the model's data only.
inline std::string checkRoutes(const VrpInstance& inst, const std::vector<std::vector<VrpRoute>>& groups) {
  const VrpModel& m = inst.model;
  const std::uint32_t n = inst.n;
  std::ostringstream why;
  if (groups.size() != m.truckTypes.size()) return "wrong number of groups";
  // -1 marks a customer not visited. Route numbers run across all groups, so equal numbers mean
  // the same route.
  std::vector<int> routeOf(n, -1);
  std::vector<int> positionOf(n, -1);
  int routeId = 0;
  for (std::size_t t = 0; t < groups.size(); ++t) {
    const VrpModel::TruckType& type = m.truckTypes[t];
    // Fewer routes than trucks is allowed; empty ones count too.
    if (groups[t].size() > type.nbTrucks) return "too many routes for a truck type";
    const TruckFormat& format = m.truckFormats[type.formatIndex];
    for (const VrpRoute& route : groups[t]) {
      for (std::size_t k = 0; k < route.size(); ++k) {
        const std::uint32_t c = route[k];
        // Must precede the lookups below, which index by customer.
        if (c >= n) return "not a customer";
        if (routeOf[c] >= 0) return "customer visited twice";
        if (type.incompatibleCustomers.count(c) > 0) return "incompatible customer";
        routeOf[c] = routeId;
        positionOf[c] = static_cast<int>(k);
      }
      for (std::size_t i = 0; i < m.capacityConstraints.size(); ++i) {
        double load = 0;
        for (const std::uint32_t c : route) load += m.capacityConstraints[i].demands[c];
        if (load > format.capacities[i] + 1e-9) return "capacity exceeded";
      }
      // Tested after every customer and not just on the total: with a capacity of 10, demands 8,
      // 5, -4 would break it at 13 although they sum to 9.
      for (std::size_t i = 0; i < m.incrementalCapacityConstraints.size(); ++i) {
        double load = 0;
        for (const std::uint32_t c : route) {
          load += m.incrementalCapacityConstraints[i].demands[c];
          if (load > format.incrementalCapacities[i] + 1e-9) return "incremental capacity exceeded";
        }
      }
      // Lateness breaks a rule in this mode alone; otherwise the schedule is not examined.
      if (m.hasTimeWindows() && m.noLatenessMode && !route.empty()) {
        double time = 0;
        std::uint32_t previous = n;
        for (const std::uint32_t c : route) {
          // The value n stands for the depot, which has no row in the distance table.
          const double travel = previous == n ? inst.depotOut[c] : inst.distances[previous * n + c];
          const TimeWindow& w = m.timeWindows[c];
          // Time is the end of service, after any wait. Leaving at 10 with 20 to travel, a ready
          // time of 50 and a service of 5 gives 55, and that is compared with the due time.
          time = std::max(time + travel, w.readyTime) + w.serviceTime;
          if (time > w.dueTime + 1e-6) return "due time missed";
          previous = c;
        }
        if (time + inst.depotIn[previous] > m.horizon + 1e-6) return "horizon missed";
      }
      ++routeId;
    }
  }
  if (m.optionalVisitMode() == 0)
    for (std::uint32_t c = 0; c < n; ++c)
      if (routeOf[c] < 0) return "customer not visited";
  for (const auto& p : inst.precedencePairs) {
    // A pair left out entirely is fine here. If one of the two is visited, -1 differs from its
    // route number and the next line reports it.
    if (routeOf[p.first] < 0 && routeOf[p.second] < 0) continue;
    if (routeOf[p.first] != routeOf[p.second]) return "precedence pair on two routes";
    if (positionOf[p.first] >= positionOf[p.second]) return "precedence order broken";
  }
  // Each fixed piece sits at the start or end of a route of its type, a
  // truck's start and end pieces share one route, and no route carries the
  // pieces of two trucks.
  std::vector<std::pair<const VrpRoute*, std::uint32_t>> claimed;
  // Records which truck's pieces a route carries. The same truck may claim a route twice, for its
  // start and its end; a second truck is refused.
  const auto claim = [&](const VrpRoute* route, std::uint32_t list) {
    for (const auto& c : claimed)
      if (c.first == route && c.second != list) return false;
    claimed.emplace_back(route, list);
    return true;
  };
  for (std::size_t t = 0; t < m.truckTypes.size(); ++t) {
    const VrpModel::TruckType& type = m.truckTypes[t];
    for (const std::uint32_t list : type.truckLists) {
      const auto s = type.fixedStarts.find(list);
      const auto e = type.fixedEnds.find(list);
      const VrpRoute* holder = nullptr;
      // Looks through the routes of this type alone, so a piece served by another type yields
      // null.
      const auto routeHolding = [&](std::uint32_t c) -> const VrpRoute* {
        for (const VrpRoute& r : groups[t])
          if (std::find(r.begin(), r.end(), c) != r.end()) return &r;
        return nullptr;
      };
      if (s != type.fixedStarts.end() && !s->second.empty()) {
        holder = routeHolding(s->second[0]);
        // The size is tested before std::equal, which would otherwise read past the end of a
        // shorter route.
        if (holder == nullptr || holder->size() < s->second.size() ||
            !std::equal(s->second.begin(), s->second.end(), holder->begin()))
          return "fixed start not at a route start of its type";
        if (!claim(holder, list)) return "one route carries the fixed pieces of two trucks";
      }
      if (e != type.fixedEnds.end() && !e->second.empty()) {
        const VrpRoute* endHolder = routeHolding(e->second[0]);
        // Compares from the back of the route, matching the stored order: piece {4, 2} fits a
        // route ending in 2, 4.
        if (endHolder == nullptr || endHolder->size() < e->second.size() ||
            !std::equal(e->second.begin(), e->second.end(), endHolder->rbegin()))
          return "fixed end not at a route end of its type";
        // A null holder means the truck has no start piece, so there is nothing to match.
        if (holder != nullptr && holder != endHolder) return "fixed start and end of one truck on two routes";
        if (!claim(endHolder, list)) return "one route carries the fixed pieces of two trucks";
      }
    }
  }
  return "";
}

class VrpTraceSink final : public TraceHandler {
public:
  // Appends exactly the given length and does not look for a terminator.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// Runs `body` with the "vrp" channel at `verbosity` into a sink; returns what
// was traced.
template <class Body>
std::string traceVrp(std::int32_t verbosity, Body body) {
  // Locals are destroyed in reverse order: the scope ends first, then the context, and the sink
  // whose address the channel holds goes last.
  VrpTraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Vrp).verbosity = verbosity;
  context.channel(TraceChannel::Vrp).handler = &sink;
  ScopedTraceContext scope(&context);
  body();
  return sink.received;
}

}  // namespace vrp_instances
}  // namespace vorlan
