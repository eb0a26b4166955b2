/*
 * Keeps two timing vectors per list in step with its tentative route. A forward pass chains
 * arrival, waiting and service into ends; a backward pass chains due times, travel and service
 * into starts. Both reuse entries outside the changed range, so the caller's position argument
 * decides what is recomputed.
 */
#include "localsearch/lists/RouteScheduleCache.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/routing/DimensionElements.h"

namespace vorlan {

namespace {

// The argument counts list decisions, so it is mapped to a node first; the static_cast relies on
// that category having NodeListVar handlers.
const NodeListVar& cachedRoute(const Dag& dag, std::uint32_t list) {
  const NodeIndex node = dag.kernel().category(KernelCategory::ListDecisions).at(list);
  return static_cast<const NodeListVar&>(dag.handler(node));
}

std::int64_t routeElementAt(const NodeListVar& route, std::size_t k) {
  return toInt64Saturated(route.tentativeElementAt(static_cast<std::int64_t>(k)));
}

}  // namespace

void RouteScheduleCache::updateEarliestEnds(std::uint32_t list, std::uint32_t from) {
  const LatenessFixedFields& lateness = *latenessOfList[list];
  const TimeWindowsFixedFields& tw = *lateness.timeWindows;
  const ArrayDistancesFixedFields& dist = *tw.arrayDistances;
  const NodeListVar& route = cachedRoute(*dag, list);
  const std::size_t n = route.tentativeLength();
  std::vector<double>& ends = earliestEnds[list];
  ends.resize(n);
  // The entry before `from` is recomputed too: it may hold the return to
  // the depot of a former last visit.
  for (std::size_t k = from > 0 ? from - 1 : 0; k < n; ++k) {
    const std::int64_t v = routeElementAt(route, k);
    const double arrival =
        k == 0 ? dist.startDistance(*dag, v) : ends[k - 1] + dist.travel(*dag, routeElementAt(route, k - 1), v);
    // An early arrival waits: previous end 20, travel 10, earliest start 35 and service 5 give
    // arrival 30 and end 40.
    ends[k] = route_times::maxOf(arrival, tw.earliestStart(*dag, v)) + tw.serviceDuration(*dag, v);
  }
  // The last entry also carries the trip home. The loop must have just recomputed that entry, or
  // the trip would be added twice; this requires from <= n.
  if (n > 0 && lateness.homeLatenessNode != DimensionElementFixedFields::kAbsent)
    ends[n - 1] += dist.endDistance(*dag, routeElementAt(route, n - 1));
}

void RouteScheduleCache::updateLatestStarts(std::uint32_t list, std::uint32_t upTo) {
  const LatenessFixedFields& lateness = *latenessOfList[list];
  const TimeWindowsFixedFields& tw = *lateness.timeWindows;
  const ArrayDistancesFixedFields& dist = *tw.arrayDistances;
  const NodeListVar& route = cachedRoute(*dag, list);
  const std::size_t n = route.tentativeLength();
  std::vector<double>& starts = latestStarts[list];
  // The vector stays aligned with the end of the route: a route that grew
  // or shrank gains or loses entries at its front.
  if (upTo == n) {
    starts.resize(n);
  } else if (n <= starts.size()) {
    starts.erase(starts.begin(), starts.begin() + static_cast<std::ptrdiff_t>(starts.size() - n));
  } else {
    // The zeros are placeholders, so upTo has to reach the last of them for the loop to overwrite
    // them.
    starts.insert(starts.begin(), n - starts.size(), 0.0);
  }
  const bool home = lateness.homeLatenessNode != DimensionElementFixedFields::kAbsent;
  // Runs backwards because entry k reads entry k + 1: with n = 6 and upTo = 2 it rewrites 2, 1 and
  // 0, starting from the kept entry 3.
  for (std::size_t k = std::min<std::size_t>(n, std::size_t{upTo} + 1); k-- > 0;) {
    const std::int64_t v = routeElementAt(route, k);
    const double due = tw.latestEnd(*dag, v);
    double latest = 0.0;
    if (k + 1 < n) {
      latest = starts[k + 1] - dist.travel(*dag, v, routeElementAt(route, k + 1));
    } else if (home) {
      latest = route_times::minOf(lateness.horizon - dist.endDistance(*dag, v), due);
    } else {
      latest = due;
    }
    // Next start 50, travel 10, due 35 and service 5 give min(40, 35) - 5 = 30.
    starts[k] = route_times::minOf(latest, due) - tw.serviceDuration(*dag, v);
  }
}

double RouteScheduleCache::travel(std::uint32_t list, std::int64_t a, std::int64_t b) const {
  return latenessOfList[list]->timeWindows->arrayDistances->travel(*dag, a, b);
}

double RouteScheduleCache::serviceDuration(std::uint32_t list, std::int64_t e) const {
  return latenessOfList[list]->timeWindows->serviceDuration(*dag, e);
}

}  // namespace vorlan
