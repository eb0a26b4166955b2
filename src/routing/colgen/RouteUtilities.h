// Two helpers shared by the column generation, its pricing and the tree:
// turning a pricing path into a route column, and the truck-independent
// cost of an arc.
#pragma once

#include <cstdint>
#include <vector>

#include "routing/colgen/VrpColGenSolver.h"

namespace vorlan {

class VrpModel;

// The route column of truck type t for a pricing path (0, c_1 + 2, ...,
// c_m + 2, 1): customers c_1 .. c_m, bound -infinity (not known yet). The
// two depot entries are dropped unread.
VrpColgenColumn routeFromPath(std::int32_t truckType, const std::vector<std::int32_t>& path);

// The cheapest cost of the arc i -> j over the truck types, in order (model
// nodes: customers 0..n-1, depot n). The running minimum is replaced only by
// a strictly smaller cost, so a NaN never replaces it. A model without truck
// types gives +infinity.
double minArcCost(const VrpModel& model, std::uint32_t i, std::uint32_t j);

}  // namespace vorlan
