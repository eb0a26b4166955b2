// Random capacitated routing instances for the iterated local search's
// own structures: points on a grid, rounded Euclidean distances (the depot
// is the id n), demands, capacities, neighbour lists sorted by distance,
// and a check of a solution's routes against the instance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/routing/IlsFixedFields.h"
#include "localsearch/routing/IlsSolution.h"

namespace vorlan::testing_ils {

class MatrixDistance final : public IlsDistance {
public:
  explicit MatrixDistance(std::vector<std::vector<double>> m) : m_(std::move(m)) {}
  double distance(std::uint32_t from, std::uint32_t to) const override {
    ++calls;
    return m_[from][to];
  }
  mutable std::uint64_t calls = 0;

private:
  std::vector<std::vector<double>> m_;
};

struct Instance {
  IlsData data;
  std::vector<std::vector<double>> matrix;  // (n + 1) x (n + 1), the depot last
  std::vector<std::vector<IlsNeighbour>> neighbours;
  std::string text;
};

// n customers, `routes` routes of one capacity leaving about a third of
// slack; neighbour lists of the `limit` nearest customers.
inline Instance randomInstance(std::mt19937& rng, std::uint32_t n, std::uint32_t routes, std::uint32_t limit = 8) {
  Instance inst;
  std::uniform_int_distribution<int> coordinate(0, 100);
  std::uniform_int_distribution<int> demand(1, 9);
  std::vector<std::pair<int, int>> points(n + 1);
  for (auto& p : points) p = {coordinate(rng), coordinate(rng)};
  inst.matrix.assign(n + 1, std::vector<double>(n + 1, 0.0));
  for (std::uint32_t a = 0; a <= n; ++a) {
    for (std::uint32_t b = 0; b <= n; ++b) {
      inst.matrix[a][b] =
          std::round(std::hypot(points[a].first - points[b].first, points[a].second - points[b].second));
    }
  }
  inst.data.routeCount = routes;
  inst.data.customerCount = n;
  inst.data.depot = n;
  double total = 0;
  double largest = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    inst.data.demands.push_back(demand(rng));
    total += inst.data.demands.back();
    largest = std::max(largest, inst.data.demands.back());
  }
  const double capacity = std::max(largest, std::ceil(1.5 * total / routes));
  inst.data.capacities.assign(routes, capacity);
  inst.neighbours.assign(n, {});
  for (std::uint32_t i = 0; i < n; ++i) {
    std::vector<std::uint32_t> others;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (j != i) others.push_back(j);
    }
    std::stable_sort(others.begin(), others.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return inst.matrix[i][a] < inst.matrix[i][b]; });
    for (std::uint32_t k = 0; k < others.size() && k < limit; ++k) {
      inst.neighbours[i].push_back(IlsNeighbour{others[k], inst.matrix[i][others[k]]});
    }
  }
  std::ostringstream os;
  os << "n=" << n << " routes=" << routes << " capacity=" << capacity << "\n";
  for (std::uint32_t i = 0; i <= n; ++i) {
    os << (i == n ? " depot" : " c") << (i == n ? std::string() : std::to_string(i)) << " ("
       << points[i].first << ", " << points[i].second << ")";
    if (i < n) os << " d=" << inst.data.demands[i];
    os << "\n";
  }
  inst.text = os.str();
  return inst;
}

// Fills the routes round robin in a random order of the customers, within
// the capacities (the capacity leaves room for it).
inline std::vector<std::vector<std::int64_t>> initialRoutes(std::mt19937& rng, const Instance& inst) {
  std::vector<std::int64_t> order(inst.data.customerCount);
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<std::vector<std::int64_t>> routes(inst.data.routeCount);
  std::vector<double> loads(inst.data.routeCount, 0.0);
  std::uint32_t r = 0;
  for (const std::int64_t c : order) {
    for (std::uint32_t tries = 0; tries < inst.data.routeCount; ++tries, r = (r + 1) % inst.data.routeCount) {
      if (loads[r] + inst.data.demands[c] <= inst.data.capacities[r]) break;
    }
    routes[r].push_back(c);
    loads[r] += inst.data.demands[c];
    r = (r + 1) % inst.data.routeCount;
  }
  return routes;
}

inline double totalLength(const IlsSolution& s) {
  double total = 0;
  for (const IlsRoute& r : s.routes()) {
    for (const double a : r.arcs) total += a;
  }
  return total;
}

// Every customer in exactly one route at the position it records, depot
// ends in place, arcs equal to the distances, loads cumulative and within
// the capacities when `capacities` is set.
inline void expectConsistent(const IlsSolution& s, const Instance& inst, bool capacities) {
  std::vector<int> seen(inst.data.customerCount, 0);
  for (const IlsRoute& r : s.routes()) {
    const std::uint32_t m = r.size();
    ASSERT_GE(m, 2u);
    ASSERT_EQ(r.arcs.size(), m - 1);
    ASSERT_EQ(r.loads.size(), m);
    EXPECT_EQ(r.nodes.front(), &r.start);
    EXPECT_EQ(r.nodes.back(), &r.end);
    double load = 0;
    for (std::uint32_t p = 0; p < m; ++p) {
      const IlsNode* node = r.nodes[p];
      EXPECT_EQ(node->route, &r);
      EXPECT_EQ(node->position, p);
      if (p > 0 && p + 1 < m) {
        EXPECT_FALSE(node->isDepot);
        ++seen[node->id];
        load += inst.data.demands[node->id];
      }
      if (p + 1 < m) {
        EXPECT_EQ(r.arcs[p], inst.matrix[node->id][r.nodes[p + 1]->id]) << "route " << r.id;
        EXPECT_DOUBLE_EQ(r.loads[p], load);
      }
    }
    EXPECT_DOUBLE_EQ(r.loads[m - 1], load);
    if (capacities) {
      EXPECT_LE(load, inst.data.capacities[r.id]);
    }
  }
  for (std::uint32_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], 1) << "customer " << i;
}

}  // namespace vorlan::testing_ils
