// The dial-a-ride model the local-search tests share: four requests
// (pick-up 2r, delivery 2r + 1) over two routes under a partition, loads
// within a capacity, time windows, ride bounds, the lateness then the
// distance minimised, written through the presolved-model writer.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DarpData.h"
#include "localsearch/routing/PresolvedModel.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/Sequence.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace darp_fixture {

using testing_presolved::ModelWriter;
using testing_presolved::PresolvedModel;

struct Point {
  double x = 0;
  double y = 0;
};

// Each leg is rounded on its own, so every time and distance in the model stays an integer: depot
// (50, 50) to point 0 (20, 30) is hypot(30, 20) = 36.06, stored as 36.
inline std::int64_t travel(Point a, Point b) { return std::llround(std::hypot(a.x - b.x, a.y - b.y)); }

constexpr std::uint32_t kRequests = 4;
constexpr std::uint32_t kValues = 2 * kRequests;
// With the loads below, requests 0 and 2 can never be aboard together (2 + 2 = 4), while requests
// 0 and 1 fill the vehicle exactly (2 + 1 = 3).
constexpr std::int64_t kCapacity = 3;
const Point kDepot{50, 50};
const std::vector<Point> kPoints{{20, 30}, {80, 70}, {25, 75}, {70, 20}, {40, 90}, {90, 40}, {10, 50}, {60, 95}};
// Loads and ride bounds have one entry per request; points, earliest times and due times have one
// per stop, indexed by the value a list holds.
const std::vector<std::int64_t> kLoads{2, 1, 2, 1};
const std::vector<std::int64_t> kEarliest{0, 30, 10, 40, 20, 60, 0, 50};
const std::vector<std::int64_t> kDue{150, 250, 160, 260, 170, 280, 180, 300};
const std::vector<std::int64_t> kMaxRide{120, 110, 130, 140};
constexpr std::int64_t kService = 5;

// Wide windows and ride bounds, which every route order of the requests
// meets.
const std::vector<std::int64_t> kWideDue(kValues, 2000);
const std::vector<std::int64_t> kWideRide(kRequests, 1000);

// The model; `rides` false leaves the ride bounds out.
struct DarpModel {
  // `dueTimes` needs an entry for each of the kValues stops. `maxRides` is read only when `rides`
  // is true, and then needs kRequests entries, since it is indexed without a check.
  explicit DarpModel(bool rides, const std::vector<std::int64_t>& dueTimes = kDue,
                     const std::vector<std::int64_t>& maxRides = kMaxRide) {
    std::vector<std::uint32_t> rows;
    std::vector<std::int64_t> fromDepot;
    std::vector<std::int64_t> toDepot;
    for (const Point& a : kPoints) {
      std::vector<std::int64_t> row;
      for (const Point& b : kPoints) row.push_back(travel(a, b));
      rows.push_back(w.constArray(row));
      fromDepot.push_back(travel(kDepot, a));
      toDepot.push_back(travel(a, kDepot));
    }
    const std::uint32_t matrix = w.exprOf(op::kArray, rows);
    const std::uint32_t startDist = w.constArray(fromDepot);
    const std::uint32_t endDist = w.constArray(toDepot);
    const std::uint32_t earliest = w.constArray(kEarliest);
    const std::uint32_t due = w.constArray(dueTimes);
    const std::uint32_t service = w.constArray(std::vector<std::int64_t>(kValues, kService));
    std::vector<std::int64_t> deltas;
    // Pick-up and delivery alternate to match the stop numbering, giving 2, -2, 1, -1, 2, -2, 1,
    // -1.
    for (const std::int64_t load : kLoads) {
      deltas.push_back(load);
      deltas.push_back(-load);
    }
    const std::uint32_t loadDelta = w.constArray(deltas);
    for (int k = 0; k < 2; ++k) routes.push_back(w.list(kValues));
    w.constraint(w.exprOf(op::kPartition, routes));

    std::vector<std::uint32_t> lateness;
    std::vector<std::uint32_t> distance;
    std::vector<std::uint32_t> ends;
    for (const std::uint32_t route : routes) {
      const auto element = [&](std::uint32_t index) { return w.at(route, index); };
      const auto minusOne = [&](std::uint32_t x) { return w.sub(x, w.constant(1)); };
      const std::uint32_t count = w.count(route);
      const auto positions = [&] { return w.range(w.constant(0), count); };
      for (std::uint32_t r = 0; r < kRequests; ++r) {
        // Stated for each route, also one without the request: both indices are then equal, which
        // is why this is leq and not a strict comparison. With -1 as the index of an absent value,
        // a route holding the pick-up alone fails, so under the partition both stops share a
        // route.
        w.constraint(w.leq(w.expr(op::kIndexOf, {route, w.constant(2 * r)}),
                           w.expr(op::kIndexOf, {route, w.constant(2 * r + 1)})));
      }
      // Load aboard after each position: the order 0, 2, 1, 3 gives 2, 3, 1, 0 and passes, whereas
      // 0, 4 gives 2, 4 and breaks the capacity.
      const std::uint32_t loads = w.runningTotals(
          positions(), [&](std::uint32_t i, std::uint32_t) { return w.at(loadDelta, element(i)); }, w.constant(0));
      const std::uint32_t check = w.argument();
      w.constraint(w.expr(op::kAnd, {positions(), w.lambda(check, w.leq(w.at(loads, check), w.constant(kCapacity)))}));

      const std::uint32_t i = w.argument();
      const std::uint32_t previous = w.argument();
      // The previous stop's end time plus the leg from it. Position 0 has no predecessor, so
      // `begin` must select the depot leg there instead.
      const std::uint32_t arrival = w.sum(previous, w.expr(op::kAt, {matrix, element(minusOne(i)), element(i)}));
      const std::uint32_t begin =
          w.expr(op::kMax, {w.at(earliest, element(i)),
                            w.expr(op::kIf, {w.expr(op::kEq, {i, w.constant(0)}),
                                             w.at(startDist, element(w.constant(0))), arrival})});
      // End of service per position, each fed to the next as `previous`. In route 0, 1 the first
      // stop begins at max(0, 36) = 36 and ends at 41; the second begins at max(30, 41 + 72) = 113
      // and ends at 118.
      const std::uint32_t end =
          w.expr(op::kArray, {positions(), w.lambda(i, previous, w.sum(begin, w.at(service, element(i))))});
      ends.push_back(end);
      const std::uint32_t j = w.argument();
      // Due times are held against the end of service, not the arrival. The max with 0 keeps an
      // early stop from offsetting a late one.
      lateness.push_back(w.expr(
          op::kSum, {positions(), w.lambda(j, w.expr(op::kMax, {w.constant(0), w.sub(w.at(end, j),
                                                                                     w.at(due, element(j)))}))}));
      const std::uint32_t nonEmpty = w.expr(op::kGt, {count, w.constant(0)});
      const std::uint32_t last = element(minusOne(count));
      const std::uint32_t k = w.argument();
      // The range starts at 1 because leg k joins positions k - 1 and k; a route of one stop has
      // no such leg.
      const std::uint32_t legs =
          w.expr(op::kSum, {w.range(w.constant(1), count),
                            w.lambda(k, w.expr(op::kAt, {matrix, element(minusOne(k)), element(k)}))});
      // The condition gives an empty route length 0, as it has no first or last stop. Route 0, 1
      // costs 36 + 72 + 36 = 144.
      distance.push_back(w.expr(
          op::kIf, {nonEmpty, w.expr(op::kSum, {w.at(startDist, element(w.constant(0))), legs, w.at(endDist, last)}),
                    w.constant(0)}));
    }
    if (rides) {
      const std::uint32_t family = w.exprOf(op::kArray, routes);
      const std::uint32_t endTimes = w.exprOf(op::kArray, ends);
      const auto timeOf = [&](std::int64_t value) {
        // Finds the route holding the stop. `family` and `ends` are both in route order, so the
        // same index selects its list and its end times.
        const std::uint32_t f = w.expr(op::kFind, {family, w.constant(value)});
        return w.expr(op::kAt, {endTimes, f, w.expr(op::kIndexOf, {w.at(family, f), w.constant(value)})});
      };
      for (std::uint32_t r = 0; r < kRequests; ++r) {
        // Measured from the end of the pick-up's service to the end of the delivery's, so the
        // delivery's service time counts: 118 - 41 = 77 in route 0, 1, within the bound of 120.
        const std::uint32_t ride = w.sub(w.sub(timeOf(2 * r + 1), timeOf(2 * r)), w.constant(maxRides[r]));
        // The excess joins the lateness objective rather than becoming a constraint, so a ride
        // that is too long is penalised but stays feasible.
        lateness.push_back(w.expr(op::kMax, {w.constant(0), ride}));
      }
    }
    w.minimize(w.exprOf(op::kSum, lateness));
    w.minimize(w.exprOf(op::kSum, distance));
  }

  ModelWriter w;
  // Expression ids issued by `w`, meaningful only together with it.
  std::vector<std::uint32_t> routes;
};

}  // namespace darp_fixture
}  // namespace vorlan
