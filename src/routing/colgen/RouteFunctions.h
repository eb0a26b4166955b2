// Small stateless functions over routes and the routing model shared by
// the column generation, its pricing, the dual initialization and the tree.
// A route is its customers in visiting order, without the depot; pricing
// vertices are 0 (source depot), 1 (sink depot) and c + 2 for customer c.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "routing/colgen/Labels.h"

namespace vorlan {

class VrpModel;

// Reduced cost of a route under the pricing input: the arc reduced costs
// of rc (over pricing vertices), the lateness priced by the lateness row's
// dual (latenessWeight, subtracted per unit like any row dual), and the
// penalty of every rank-one and subset-row cut times the route's
// limited-memory count in it.
double routeReducedCost(const std::vector<std::uint32_t>& customers, const VrpModel& model, RcspCostMatrix rc,
                        const PricingCutTables& cuts, double latenessWeight);
// Limited-memory count of a route in one cut: members add their numerators
// while the route stays in the cut's memory, each reach of the denominator
// counts one.
std::int32_t rankOneCount(const std::vector<std::uint32_t>& customers, const VrpColgenRankOneCut& cut);
// Total lateness of the route: service ends after due times, and the
// return to the depot after the latest return (VrpModel::latestReturn). 0 for an empty route.
double routeLateness(const std::vector<std::uint32_t>& customers, const VrpModel& model);
// Position pairs (first, second) of repeated customers: the short ones
// (second - first <= 5) when there are any, else the first of the shortest.
std::vector<std::pair<std::int32_t, std::int32_t>> routeCycles(const std::vector<std::uint32_t>& customers,
                                                                const VrpModel& model);
// The cheapest depot-to-c leg over all truck types.
double minDepartureCost(const VrpModel& model, std::uint32_t c);
// The smallest of three values, NaN when any is NaN.
double minOfThree(double a, double b, double c);

}  // namespace vorlan
