// The per-list route timing that list moves and repairers read: for every
// list decision with exactly one lateness dimension, the earliest end of
// each visit from the route start and the latest start of each visit that
// keeps the rest of the route on time.
//
// The vectors start empty; their owners update them after changing a route,
// from the first position whose schedule may have changed (earliest ends)
// or up to the last one (latest starts). Positions are 0-based.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;
class RoutingDimensions;
struct LatenessFixedFields;

namespace route_times {

// The later and the earlier of two times; NaN (an unknown time) when
// either is NaN.
inline double maxOf(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? b : a;
}
inline double minOf(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return b < a ? b : a;
}

}  // namespace route_times

struct RouteScheduleCache {
  const Dag* dag = nullptr;
  const RoutingDimensions* dimensions = nullptr;
  std::vector<std::vector<double>> earliestEnds;  // one entry per list decision
  std::vector<std::vector<double>> latestStarts;
  std::vector<const LatenessFixedFields*> latenessOfList;

  // The four operations below need the list (its position among the list
  // decisions) to have a lateness dimension.
  void updateEarliestEnds(std::uint32_t list, std::uint32_t from);
  void updateLatestStarts(std::uint32_t list, std::uint32_t upTo);
  double travel(std::uint32_t list, std::int64_t a, std::int64_t b) const;
  double serviceDuration(std::uint32_t list, std::int64_t e) const;
};

}  // namespace vorlan
