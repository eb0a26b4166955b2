// Small capacitated routing instances for the tests of the routing
// environment and task, with a checker and a cost that know nothing but
// the instance: every customer on exactly one route, every route within
// the capacity, the cost the sum of the arcs and of the depot legs.
//
// A travelling-salesman instance is the case of one truck, no capacity and
// no depot legs, whose tour is closed from its last city back to its first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace cvrp_instances {

struct CvrpInstance {
  std::int64_t n = 0;      // customers 0 .. n-1
  std::int64_t trucks = 0;
  std::int64_t capacity = 0;  // 0: no capacity
  bool closedTour = false;    // a single tour closed onto its first city
  std::vector<std::int64_t> demands;
  std::vector<std::vector<std::int64_t>> distances;  // n x n
  std::vector<std::int64_t> depotOut;                // depot to customer (empty: none)
  std::vector<std::int64_t> depotIn;                 // customer to depot (empty: none)

  std::string toString() const {
    std::ostringstream os;
    os << "n=" << n << " trucks=" << trucks << " capacity=" << capacity << (closedTour ? " closed tour" : "") << "\n";
    for (std::int64_t i = 0; i < n; ++i) {
      os << " c" << i;
      if (!demands.empty()) os << " d=" << demands[i];
      if (!depotOut.empty()) os << " out=" << depotOut[i] << " in=" << depotIn[i];
      os << " row:";
      for (const std::int64_t x : distances[i]) os << ' ' << x;
      os << "\n";
    }
    return os.str();
  }
};

using Routes = std::vector<std::vector<std::int64_t>>;

inline std::string routesText(const Routes& routes) {
  std::ostringstream os;
  for (const auto& route : routes) {
    os << " [";
    for (const std::int64_t c : route) os << ' ' << c;
    os << " ]";
  }
  return os.str();
}

// Random CVRP: distances 1 .. 60, demands 1 .. 9, a capacity at least the
// largest demand and about 1.5 times the mean load of a truck.
inline CvrpInstance randomCvrp(std::mt19937& rng, std::int64_t n, std::int64_t trucks) {
  CvrpInstance inst;
  inst.n = n;
  inst.trucks = trucks;
  std::uniform_int_distribution<std::int64_t> distance(1, 60);
  std::uniform_int_distribution<std::int64_t> demand(1, 9);
  inst.distances.assign(static_cast<std::size_t>(n), std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = 0; j < n; ++j) inst.distances[i][j] = i == j ? 0 : distance(rng);
    inst.demands.push_back(demand(rng));
    inst.depotOut.push_back(distance(rng));
    inst.depotIn.push_back(distance(rng));
  }
  std::int64_t total = 0;
  std::int64_t largest = 0;
  for (const std::int64_t d : inst.demands) {
    total += d;
    largest = std::max(largest, d);
  }
  inst.capacity = std::max(largest, (3 * total + 2 * trucks - 1) / (2 * trucks));
  return inst;
}

inline CvrpInstance randomTsp(std::mt19937& rng, std::int64_t n) {
  CvrpInstance inst;
  inst.n = n;
  inst.trucks = 1;
  inst.closedTour = true;
  std::uniform_int_distribution<std::int64_t> distance(1, 90);
  inst.distances.assign(static_cast<std::size_t>(n), std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
  for (std::int64_t i = 0; i < n; ++i) {
    for (std::int64_t j = 0; j < n; ++j) inst.distances[i][j] = i == j ? 0 : distance(rng);
  }
  return inst;
}

// Empty when the routes serve every customer once within the capacity (a
// closed tour: one route holding every city); else the first fault.
inline std::string checkRoutes(const CvrpInstance& inst, const Routes& routes) {
  if (static_cast<std::int64_t>(routes.size()) > inst.trucks) return "more routes than trucks";
  std::vector<int> seen(static_cast<std::size_t>(inst.n), 0);
  for (std::size_t r = 0; r < routes.size(); ++r) {
    std::int64_t load = 0;
    for (const std::int64_t c : routes[r]) {
      if (c < 0 || c >= inst.n) return "route " + std::to_string(r) + " holds " + std::to_string(c);
      if (seen[static_cast<std::size_t>(c)]++ != 0) return "customer " + std::to_string(c) + " served twice";
      if (!inst.demands.empty()) load += inst.demands[static_cast<std::size_t>(c)];
    }
    if (inst.capacity > 0 && load > inst.capacity) {
      return "route " + std::to_string(r) + " carries " + std::to_string(load) + " > " + std::to_string(inst.capacity);
    }
  }
  for (std::int64_t c = 0; c < inst.n; ++c) {
    if (seen[static_cast<std::size_t>(c)] == 0) return "customer " + std::to_string(c) + " not served";
  }
  return {};
}

// The arcs between consecutive customers, the depot legs of every
// non-empty route, and the closing arc of a closed tour.
inline std::int64_t routesCost(const CvrpInstance& inst, const Routes& routes) {
  std::int64_t cost = 0;
  for (const auto& route : routes) {
    if (route.empty()) continue;
    for (std::size_t k = 1; k < route.size(); ++k) cost += inst.distances[route[k - 1]][route[k]];
    if (inst.closedTour) cost += inst.distances[route.back()][route.front()];
    if (!inst.depotOut.empty()) cost += inst.depotOut[route.front()] + inst.depotIn[route.back()];
  }
  return cost;
}

}  // namespace cvrp_instances
}  // namespace vorlan
