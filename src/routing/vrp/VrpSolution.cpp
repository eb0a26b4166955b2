// Conversions between truck list values and routes, the feasibility test,
// the comparison of solutions and their cost and lateness.
//
// The feasibility test checks every constraint the routing model holds,
// because the routing task turns whatever it accepts into a solution of the
// user's model: truck counts, capacities (within a relative 1e-6, except that
// an integral load is compared exactly with an integral capacity, so a
// rounding never lets an extra unit through), incremental capacities on
// every prefix of a route, incompatible customers, fixed route pieces,
// precedences, and, in the no-lateness mode or when the user's model
// forbids lateness, the time windows and the horizon along the route's
// schedule.
#include <algorithm>
#include <cmath>

#include "core/NumericHelpers.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace {

constexpr double kSolutionTolerance = 1e-6;

bool isIntegral(double x) noexcept { return std::isfinite(x) && std::floor(x) == x; }

bool loadExceeds(double load, double capacity) noexcept {
  if (load <= capacity) return false;
  if (isIntegral(load) && isIntegral(capacity)) return true;
  return !approxEqual(load, capacity, kSolutionTolerance);
}

// Whether the route begins with `starts` in order and ends with `ends` read
// from its last customer backwards; an empty piece always matches.
bool routeMatchesPieces(const VrpRoute& route, const std::vector<std::uint32_t>* starts,
                        const std::vector<std::uint32_t>* ends) {
  if (starts != nullptr) {
    if (route.size() < starts->size()) return false;
    if (!std::equal(starts->begin(), starts->end(), route.begin())) return false;
  }
  if (ends != nullptr) {
    if (route.size() < ends->size()) return false;
    if (!std::equal(ends->begin(), ends->end(), route.rbegin())) return false;
  }
  return true;
}

const std::vector<std::uint32_t>* pieceOf(const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& pieces,
                                          std::uint32_t list) {
  const auto it = pieces.find(list);
  return it == pieces.end() || it->second.empty() ? nullptr : &it->second;
}

// For each truck list of the type (in truckLists order), the index of the
// route of `group` it receives, or -1: lists with fixed pieces take the
// first matching route; then, with `fillOthers`, the other routes go to the
// lists still without one, in order.
std::vector<std::int64_t> assignRoutesToLists(const VrpModel::TruckType& type, const std::vector<VrpRoute>& group,
                                              bool fillOthers) {
  const std::size_t nbLists = type.truckLists.size();
  std::vector<std::int64_t> routeOfList(nbLists, -1);
  std::vector<bool> routeTaken(group.size(), false);
  for (std::size_t l = 0; l < nbLists; ++l) {
    const std::uint32_t list = type.truckLists[l];
    const auto* starts = pieceOf(type.fixedStarts, list);
    const auto* ends = pieceOf(type.fixedEnds, list);
    if (starts == nullptr && ends == nullptr) continue;
    for (std::size_t r = 0; r < group.size(); ++r) {
      if (routeTaken[r] || !routeMatchesPieces(group[r], starts, ends)) continue;
      routeTaken[r] = true;
      routeOfList[l] = static_cast<std::int64_t>(r);
      break;
    }
  }
  if (!fillOthers) return routeOfList;
  std::size_t nextList = 0;
  for (std::size_t r = 0; r < group.size(); ++r) {
    if (routeTaken[r]) continue;
    while (nextList < nbLists && routeOfList[nextList] >= 0) ++nextList;
    if (nextList == nbLists) break;
    routeOfList[nextList] = static_cast<std::int64_t>(r);
    routeTaken[r] = true;
  }
  return routeOfList;
}

// Where each customer stands: group, route index, position; group -1 when
// unvisited.
struct CustomerPlace {
  std::int64_t group = -1;
  std::size_t route = 0;
  std::size_t position = 0;
};

// The lateness of one non-empty route walked from the depot and back.
double scheduleLatenessOf(const VrpRoute& route, const VrpModel& model) {
  std::vector<std::uint32_t> nodes;
  nodes.reserve(route.size() + 2);
  nodes.push_back(model.nbCustomers());
  nodes.insert(nodes.end(), route.begin(), route.end());
  nodes.push_back(model.nbCustomers());
  return sequenceTiming(nodes, model).second;
}

}  // namespace

VrpSolution VrpModel::solutionFromLists(const VrpListValues& lists) const {
  const std::uint32_t n = nbCustomers_;
  VrpSolution solution;
  solution.routes.resize(truckTypes.size());
  std::vector<bool> seen(n, false);
  std::uint32_t nbSeen = 0;
  static const std::vector<std::uint32_t> kEmpty;
  for (std::size_t t = 0; t < truckTypes.size(); ++t) {
    for (const std::uint32_t list : truckTypes[t].truckLists) {
      const auto it = lists.find(list);
      const std::vector<std::uint32_t>& value = it == lists.end() ? kEmpty : it->second;
      if (value.empty()) continue;
      VrpRoute& route = solution.routes[t].emplace_back();
      std::size_t start = 0;
      if (isTsp) {
        const auto depot = std::find(value.begin(), value.end(), n);
        if (depot == value.end()) return VrpSolution{};
        start = static_cast<std::size_t>(depot - value.begin()) + 1;
      }
      for (std::size_t k = 0; k < value.size(); ++k) {
        const std::uint32_t c = value[(start + k) % value.size()];
        if (c == n) break;
        if (c > n || seen[c]) return VrpSolution{};
        seen[c] = true;
        ++nbSeen;
        route.push_back(c);
      }
    }
  }
  if (nbSeen != n) return VrpSolution{};
  solution.nbTruckTypes = static_cast<std::uint32_t>(truckTypes.size());
  solution.valid = true;
  return solution;
}

void VrpModel::solutionToLists(const VrpSolution& solution, VrpListValues& lists) const {
  const std::size_t nbGroups = std::min<std::size_t>({solution.nbTruckTypes, solution.routes.size(), truckTypes.size()});
  for (std::size_t t = 0; t < nbGroups; ++t) {
    const TruckType& type = truckTypes[t];
    const std::vector<VrpRoute>& group = solution.routes[t];
    const std::vector<std::int64_t> routeOfList = assignRoutesToLists(type, group, true);
    for (std::size_t l = 0; l < routeOfList.size(); ++l) {
      if (routeOfList[l] < 0) continue;
      std::vector<std::uint32_t> value = group[static_cast<std::size_t>(routeOfList[l])];
      if (isTsp) value.push_back(nbCustomers_);
      lists[type.truckLists[l]] = std::move(value);
    }
  }
}

bool VrpModel::isFeasible(const VrpSolution& solution) const {
  const std::uint32_t n = nbCustomers_;
  const std::size_t nbTypes = truckTypes.size();
  // Routes of a group without a truck type cannot be given to any truck.
  for (std::size_t t = nbTypes; t < solution.routes.size(); ++t)
    for (const VrpRoute& route : solution.routes[t])
      if (!route.empty()) return false;

  std::vector<CustomerPlace> place(n);
  std::uint32_t nbMet = 0;
  std::vector<double> load(capacityConstraints.size());
  std::vector<double> runningLoad(incrementalCapacityConstraints.size());
  for (std::size_t t = 0; t < std::min(nbTypes, solution.routes.size()); ++t) {
    const TruckType& type = truckTypes[t];
    const std::vector<VrpRoute>& group = solution.routes[t];
    if (group.size() > type.nbTrucks) return false;
    const TruckFormat* format = type.formatIndex < truckFormats.size() ? &truckFormats[type.formatIndex] : nullptr;
    if (format == nullptr && !(capacityConstraints.empty() && incrementalCapacityConstraints.empty())) return false;
    if (format != nullptr && (format->capacities.size() < capacityConstraints.size() ||
                              format->incrementalCapacities.size() < incrementalCapacityConstraints.size()))
      return false;
    for (std::size_t r = 0; r < group.size(); ++r) {
      std::fill(load.begin(), load.end(), 0.0);
      std::fill(runningLoad.begin(), runningLoad.end(), 0.0);
      for (std::size_t k = 0; k < group[r].size(); ++k) {
        const std::uint32_t c = group[r][k];
        if (c >= n || place[c].group >= 0) return false;
        if (type.incompatibleCustomers.contains(c)) return false;
        place[c] = CustomerPlace{static_cast<std::int64_t>(t), r, k};
        ++nbMet;
        for (std::size_t i = 0; i < load.size(); ++i) load[i] += capacityConstraints[i].demands[c];
        for (std::size_t i = 0; i < runningLoad.size(); ++i) {
          runningLoad[i] += incrementalCapacityConstraints[i].demands[c];
          if (loadExceeds(runningLoad[i], format->incrementalCapacities[i])) return false;
        }
      }
      for (std::size_t i = 0; i < load.size(); ++i)
        if (loadExceeds(load[i], format->capacities[i])) return false;
    }
    // Every truck with a fixed first or last piece must get a route that
    // carries it, as the routes are written back to the lists.
    const std::vector<std::int64_t> routeOfList = assignRoutesToLists(type, group, false);
    for (std::size_t l = 0; l < type.truckLists.size(); ++l) {
      const std::uint32_t list = type.truckLists[l];
      const bool hasPiece = pieceOf(type.fixedStarts, list) != nullptr || pieceOf(type.fixedEnds, list) != nullptr;
      if (hasPiece && routeOfList[l] < 0) return false;
    }
  }
  // A truck type without a group has no route, so none of its fixed pieces
  // can be carried.
  for (std::size_t t = solution.routes.size(); t < nbTypes; ++t)
    for (const std::uint32_t list : truckTypes[t].truckLists)
      if (pieceOf(truckTypes[t].fixedStarts, list) != nullptr || pieceOf(truckTypes[t].fixedEnds, list) != nullptr)
        return false;

  if (optionalVisitMode_ == 0 && nbMet != n) return false;

  // Precedences: both ends on one route, in order, or neither visited.
  bool ordered = true;
  for (std::uint32_t b = 0; b < n && b < successors.size() && ordered; ++b) {
    successors[b].forEachSet([&](std::uint32_t c) {
      const CustomerPlace& pb = place[b];
      const CustomerPlace& pc = place[c];
      if (pb.group < 0 && pc.group < 0) return;
      if (pb.group != pc.group || pb.route != pc.route || pb.position >= pc.position) ordered = false;
    });
  }
  if (!ordered) return false;

  if (hasTimeWindows_ && (noLatenessMode || latenessForbidden)) {
    for (std::size_t t = 0; t < std::min(nbTypes, solution.routes.size()); ++t) {
      for (const VrpRoute& route : solution.routes[t])
        if (!route.empty() && scheduleLatenessOf(route, *this) > kSolutionTolerance) return false;
    }
  }
  return true;
}

std::int32_t VrpModel::compareSolutions(const VrpSolution& a, const VrpSolution& b) const {
  const bool fa = isFeasible(a);
  const bool fb = isFeasible(b);
  if (fa && !fb) return 1;
  if (!fa) return fb ? -1 : 0;
  if (hasTimeWindows_) {
    const double la = totalLateness(a, *this);
    const double lb = totalLateness(b, *this);
    if (!approxEqual(la, lb, kSolutionTolerance)) {
      if (la < lb) return 1;
      if (la > lb) return -1;
    }
  }
  if (nbTrucksPriority_) {
    const std::uint64_t ra = countRoutes(a);
    const std::uint64_t rb = countRoutes(b);
    if (ra < rb) return 1;
    if (ra > rb) return -1;
  }
  const double ca = computeRoutesCost(a, *this);
  const double cb = computeRoutesCost(b, *this);
  if (approxEqual(ca, cb, kSolutionTolerance)) return 0;
  if (ca < cb) return 1;
  if (ca > cb) return -1;
  return 0;
}

double computeRoutesCost(const VrpSolution& solution, const VrpModel& model) {
  double total = 0;
  const std::size_t nbGroups = std::min<std::size_t>(model.nbTruckTypes(), solution.routes.size());
  for (std::size_t t = 0; t < nbGroups; ++t)
    for (const VrpRoute& route : solution.routes[t]) total += model.routeCost(route, static_cast<std::uint32_t>(t));
  return total;
}

std::uint64_t countRoutes(const VrpSolution& solution) {
  std::uint64_t count = 0;
  for (const auto& group : solution.routes) count += group.size();
  return count;
}

void mergeTruckTypesOfSolution(VrpSolution& solution) {
  if (solution.routes.size() < 2) return;
  for (std::size_t t = 1; t < solution.routes.size(); ++t)
    for (VrpRoute& route : solution.routes[t]) solution.routes[0].push_back(std::move(route));
  solution.routes.resize(1);
  solution.nbTruckTypes = 1;
}

double totalLateness(const VrpSolution& solution, const VrpModel& model) {
  double total = 0;
  const std::size_t nbGroups = std::min<std::size_t>(solution.nbTruckTypes, solution.routes.size());
  for (std::size_t t = 0; t < nbGroups; ++t) {
    for (const VrpRoute& route : solution.routes[t]) {
      if (route.empty()) continue;
      const double lateness = scheduleLatenessOf(route, model);
      if (lateness > kSolutionTolerance) total += lateness;
    }
  }
  return total;
}

bool isOnTime(const VrpSolution& solution, const VrpModel& model) {
  const std::size_t nbGroups = std::min<std::size_t>(solution.nbTruckTypes, solution.routes.size());
  for (std::size_t t = 0; t < nbGroups; ++t)
    for (const VrpRoute& route : solution.routes[t])
      if (!route.empty() && scheduleLatenessOf(route, model) > kSolutionTolerance) return false;
  return true;
}

}  // namespace vorlan
