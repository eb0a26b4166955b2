// Routes grouped by truck type, the form in which the routing engines hold
// solutions, and the list values through which they meet the user's truck
// list decisions.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vorlan {

class VrpModel;

// The customers of one route in visiting order, depot omitted.
using VrpRoute = std::vector<std::uint32_t>;

// Truck list index -> the list's value (node numbers; the depot is n).
using VrpListValues = std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>;

struct VrpSolution {
  // One group per truck type, each a list of routes.
  std::vector<std::vector<VrpRoute>> routes;
  // The number of groups the solution was built for.
  std::uint32_t nbTruckTypes = 0;
  // False marks the empty answer of a failed conversion.
  bool valid = false;
};

// The sum of the route costs, group t costed with truck type t (groups
// beyond the model's truck types are ignored); 0 without truck types.
double computeRoutesCost(const VrpSolution& solution, const VrpModel& model);
// The number of routes over all groups, empty routes included.
std::uint64_t countRoutes(const VrpSolution& solution);
// Moves the routes of every group into group 0, in group order.
void mergeTruckTypesOfSolution(VrpSolution& solution);
// The lateness of every route (depot, customers, depot) that exceeds 1e-6,
// summed over the groups below the solution's nbTruckTypes.
double totalLateness(const VrpSolution& solution, const VrpModel& model);
// False as soon as one route's lateness exceeds 1e-6.
bool isOnTime(const VrpSolution& solution, const VrpModel& model);

}  // namespace vorlan
