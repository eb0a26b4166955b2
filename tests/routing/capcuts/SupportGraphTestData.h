// Fractional support graphs of small CVRPs for the capacity-cut tests, and
// independent measures of customer sets on them.
//
// Demands and capacity are whole numbers of a unit (1 or 1/10): the
// instance keeps the whole numbers, so that set demands and vehicle counts
// are computed exactly on integers here, whatever the code under test does
// with the doubles it receives.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace capcuts_testdata {

struct SupportInstance {
  std::int32_t n = 0;
  std::vector<std::int64_t> demandUnits;  // 1-based
  std::int64_t capacityUnits = 1;
  double unit = 1.0;                      // value of one unit
  std::vector<double> demands;            // 1-based, demandUnits * unit
  double capacity = 1.0;
  std::map<std::pair<std::int32_t, std::int32_t>, double> edges;  // (i < j) -> value
  std::vector<std::int32_t> tails{0};
  std::vector<std::int32_t> heads{0};
  std::vector<double> values{0.0};

  std::int32_t depot() const { return n + 1; }
  std::int32_t edgeCount() const { return static_cast<std::int32_t>(tails.size()) - 1; }

  double x(std::int32_t i, std::int32_t j) const {
    auto it = edges.find({std::min(i, j), std::max(i, j)});
    return it == edges.end() ? 0.0 : it->second;
  }

  // Builds the 1-based edge arrays from the edge map (map order).
  void finish() {
    demands.assign(static_cast<std::size_t>(n) + 1, 0.0);
    for (std::int32_t i = 1; i <= n; ++i) demands[i] = static_cast<double>(demandUnits[i]) * unit;
    capacity = static_cast<double>(capacityUnits) * unit;
    tails.assign(1, 0);
    heads.assign(1, 0);
    values.assign(1, 0.0);
    for (const auto& [edge, value] : edges) {
      if (value <= 0.0) continue;
      tails.push_back(edge.first);
      heads.push_back(edge.second);
      values.push_back(value);
    }
  }

  std::string describe() const {
    std::ostringstream out;
    out.precision(17);
    out << "n=" << n << " Q=" << capacity << " demands:";
    for (std::int32_t i = 1; i <= n; ++i) out << ' ' << demands[i];
    out << "\nedges:";
    for (const auto& [edge, value] : edges) out << " (" << edge.first << ',' << edge.second << ")=" << value;
    return out.str();
  }

  // Customer set as a bit mask over customers 1..n (bit i - 1).
  std::uint32_t maskOf(const std::int32_t* list, std::int32_t size) const {
    std::uint32_t mask = 0;
    for (std::int32_t p = 1; p <= size; ++p) mask |= 1u << (list[p] - 1);
    return mask;
  }

  bool inMask(std::uint32_t mask, std::int32_t i) const { return i >= 1 && i <= n && ((mask >> (i - 1)) & 1u) != 0; }

  double inside(std::uint32_t mask) const {
    double total = 0.0;
    for (const auto& [edge, value] : edges)
      if (inMask(mask, edge.first) && inMask(mask, edge.second)) total += value;
    return total;
  }

  double boundary(std::uint32_t mask) const {
    double total = 0.0;
    for (const auto& [edge, value] : edges)
      if (inMask(mask, edge.first) != inMask(mask, edge.second)) total += value;
    return total;
  }

  std::int64_t demandOf(std::uint32_t mask) const {
    std::int64_t total = 0;
    for (std::int32_t i = 1; i <= n; ++i)
      if (inMask(mask, i)) total += demandUnits[i];
    return total;
  }

  // ceil(demand / Q) on integers, 0 for zero demand.
  std::int64_t vehicles(std::uint32_t mask) const {
    const std::int64_t d = demandOf(mask);
    return d == 0 ? 0 : (d + capacityUnits - 1) / capacityUnits;
  }

  static std::int32_t popcount(std::uint32_t mask) {
    std::int32_t count = 0;
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
  }

  double violation(std::uint32_t mask) const {
    return inside(mask) - static_cast<double>(popcount(mask) - vehicles(mask));
  }

  // The largest violation of a rounded capacity inequality over all
  // non-empty customer sets.
  double largestViolationByEnumeration() const {
    double best = -1e300;
    for (std::uint32_t mask = 1; mask < (1u << n); ++mask) best = std::max(best, violation(mask));
    return best;
  }
};

using Routes = std::vector<std::vector<std::int32_t>>;

// A random set of routes covering every customer, each of load at most
// `loadLimit` units (the capacity when 0; every single demand must fit).
// A limit above the capacity gives overloaded routes, whose combinations
// violate capacity inequalities.
inline Routes randomRoutes(const SupportInstance& inst, std::mt19937& rng, std::int64_t loadLimit = 0) {
  const std::int64_t limit = loadLimit > 0 ? loadLimit : inst.capacityUnits;
  std::vector<std::int32_t> order;
  for (std::int32_t i = 1; i <= inst.n; ++i) order.push_back(i);
  std::shuffle(order.begin(), order.end(), rng);
  Routes routes;
  std::vector<std::int64_t> load;
  for (std::int32_t c : order) {
    std::vector<std::size_t> fitting;
    for (std::size_t r = 0; r < routes.size(); ++r)
      if (load[r] + inst.demandUnits[c] <= limit) fitting.push_back(r);
    std::bernoulli_distribution openNew(0.25);
    if (fitting.empty() || openNew(rng)) {
      routes.push_back({c});
      load.push_back(inst.demandUnits[c]);
    } else {
      const std::size_t r = fitting[std::uniform_int_distribution<std::size_t>(0, fitting.size() - 1)(rng)];
      routes[r].push_back(c);
      load[r] += inst.demandUnits[c];
    }
  }
  return routes;
}

// Adds weight times the edges of the routes (depot n + 1) to the edge map.
inline void addRoutes(SupportInstance& inst, const Routes& routes, double weight) {
  for (const auto& route : routes) {
    std::int32_t previous = inst.depot();
    for (std::int32_t c : route) {
      inst.edges[{std::min(previous, c), std::max(previous, c)}] += weight;
      previous = c;
    }
    inst.edges[{std::min(previous, inst.depot()), std::max(previous, inst.depot())}] += weight;
  }
}

// Random whole demands in [1, maxDemand] units and a capacity of
// `capacityUnits`.
inline SupportInstance randomCustomers(std::int32_t n, std::int64_t maxDemand, std::int64_t capacityUnits, double unit,
                                       std::mt19937& rng) {
  SupportInstance inst;
  inst.n = n;
  inst.unit = unit;
  inst.capacityUnits = capacityUnits;
  inst.demandUnits.assign(static_cast<std::size_t>(n) + 1, 0);
  std::uniform_int_distribution<std::int64_t> demand(1, maxDemand);
  for (std::int32_t i = 1; i <= n; ++i) inst.demandUnits[i] = demand(rng);
  return inst;
}

// A convex combination of `sets` random route sets (degree 2 at every
// customer), their loads limited as in randomRoutes.
inline void addConvexCombination(SupportInstance& inst, std::int32_t sets, std::mt19937& rng,
                                 std::int64_t loadLimit = 0) {
  std::vector<double> weights;
  std::uniform_int_distribution<int> tenths(1, 10);
  double total = 0.0;
  for (std::int32_t s = 0; s < sets; ++s) {
    weights.push_back(tenths(rng));
    total += weights.back();
  }
  for (std::int32_t s = 0; s < sets; ++s) addRoutes(inst, randomRoutes(inst, rng, loadLimit), weights[s] / total);
}

// Random edges with arbitrary fractional values (no degree constraint).
inline void addArbitraryEdges(SupportInstance& inst, double density, std::mt19937& rng) {
  std::bernoulli_distribution present(density);
  std::uniform_real_distribution<double> value(0.05, 1.5);
  for (std::int32_t i = 1; i <= inst.n; ++i)
    for (std::int32_t j = i + 1; j <= inst.n + 1; ++j)
      if (present(rng)) inst.edges[{i, j}] = value(rng);
}

// k of a part on the instance's integers, for the comb tests: a part holding
// the depot is counted by the customers outside it, a part without
// customers counts 0, any other at least 1.
inline std::int64_t vehiclesOf(const SupportInstance& inst, const std::set<std::int32_t>& part) {
  const bool depot = part.count(inst.n + 1) != 0;
  std::int64_t demand = 0;
  std::int32_t size = 0;
  for (std::int32_t i = 1; i <= inst.n; ++i)
    if ((part.count(i) != 0) != depot) {
      demand += inst.demandUnits[i];
      ++size;
    }
  if (size == 0) return 0;
  return std::max<std::int64_t>(1, (demand + inst.capacityUnits - 1) / inst.capacityUnits);
}

}  // namespace capcuts_testdata
