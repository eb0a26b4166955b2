// Initial routes of a routing model by greedy insertion: the fixed route
// pieces first, then every free customer, each appended at the end of the
// route that suits it best (in capacity mode the one left with the least
// relative slack, in time mode the one on which it is least late), a new
// route being opened only when no existing route can take it. The arc LP
// bounder seeds its LP with these routes and the branch-cut-price solver
// takes them as initial columns.
//
// Beyond the capacities and the truck counts, the insertion keeps the
// precedences (a customer joins the route of all its predecessors, and
// waits until they are placed), gives a fixed last piece only to a route
// that no other truck's fixed pieces claim, keeps incremental capacities on
// every prefix, and, in time mode of the no-lateness mode, accepts no late
// insertion. When an item fits on no route and every truck is in use, the
// first truck type that could carry it gets an extra route, so a result may
// use more trucks than the model has; the routing task's feasibility test
// sorts those out.
#pragma once

#include <cstdint>
#include <vector>

#include "routing/vrp/VrpSolution.h"

namespace vorlan {

class VrpModel;

// One group of routes per truck type; empty when the heuristic fails.
using VrpRouteGroups = std::vector<std::vector<VrpRoute>>;

struct VrpColumn {
  std::uint32_t truckType = 0;
  VrpRoute customers;
  double value = 0;
};

// The result of walking a sequence from a start node and time.
struct SequenceLateness {
  double lateness = 0;
  double duration = 0;  // end of service at the last customer minus the start time
  double startTime = 0;
};

// Fails (empty result) when a fixed start route misses a due time in the
// no-lateness mode, or when an item can be taken by no truck type.
VrpRouteGroups buildInitialRoutes(const VrpModel& model, bool timeMode);
// The routes of `groups` beyond a type's truck count (the greedy's extra
// routes) dissolved into the fleet: each type keeps its longest routes, and
// every customer of the others, the most urgent first, goes to the position
// of a kept route (or of an unused truck) that costs least and keeps the
// route within its capacities and its arcs, and on time when the model
// forbids lateness or is in its no-lateness mode. True when nothing was
// beyond the counts or every customer found a place (`groups` then holds
// the new routes); false otherwise, `groups` unchanged. Models of more
// than 500 customers, with precedences, fixed route pieces or incremental
// capacities are left as they are (false when they have extra routes).
bool dissolveExtraRoutes(const VrpModel& model, VrpRouteGroups& groups);
// The non-empty routes as columns (value -infinity), truck type by truck
// type; empty when the heuristic fails.
std::vector<VrpColumn> initialColumns(const VrpModel& model, bool timeMode);

// The pieces of the heuristic.
// Per truck type, a route per fixed start, extended along the fixed
// successors; with `pad`, empty routes up to the type's truck count.
VrpRouteGroups fixedStartRoutes(const VrpModel& model, bool pad);
// Every fixed end piece, extended backwards along the fixed predecessors,
// in route order.
std::vector<VrpRoute> fixedEndSequences(const VrpModel& model);
// +infinity when a demand exceeds its remaining capacity (beyond 1e-6),
// else the sum of (remaining - demand) / capacity.
double capacitySlackScore(const std::vector<double>& capacities, const std::vector<double>& remaining,
                          const std::vector<double>& demand);
SequenceLateness sequenceLateness(const VrpModel& model, std::uint32_t startNode, double startTime,
                                  const VrpRoute& sequence);
// The latest delay the sequence can start with and still meet every due
// time and the horizon.
double sequenceStartSlack(const VrpModel& model, const VrpRoute& sequence);
// Minus the sum of the customer's demands relative to each truck capacity.
double relativeDemand(const VrpModel& model, std::uint32_t customer);
// Reorders the free customers between the first and the last free position
// by nearest neighbour under truck type 0's costs, predecessors first.
void nearestNeighbourReorder(const VrpModel& model, VrpRoute& route);

}  // namespace vorlan
