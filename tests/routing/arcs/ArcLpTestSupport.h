// Small routing models with given arc costs for the tests of the arc LP and
// its support graph, and a brute-force enumeration of their route sets.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routing/vrp/VrpModel.h"

namespace vorlan {
namespace arc_lp_test_support {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The truck type of a cost table over N = n + 1 nodes (entry i * N + j, the
// depot last): `trucks` trucks of format 0, unit weights, over the customer
// matrix and the depot's out and in costs it writes into `matrix`, `out` and
// `in`, which the caller keeps alive as long as the model.
inline VrpModel::TruckType tableTruckType(std::uint32_t n, const std::vector<double>& cost, std::vector<double>& matrix,
                                          std::vector<double>& out, std::vector<double>& in, std::uint32_t trucks) {
  const std::uint32_t N = n + 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < n; ++j) matrix.push_back(cost[i * N + j]);
    out.push_back(cost[n * N + i]);
    in.push_back(cost[i * N + n]);
  }
  VrpModel::TruckType type;
  type.depotIndex = n;
  type.arcMatrix = matrix.data();
  type.arcWeight = 1;
  type.depotOutCosts = out.data();
  type.depotOutWeight = 1;
  type.depotInCosts = in.data();
  type.depotInWeight = 1;
  type.formatIndex = 0;
  type.nbTrucks = trucks;
  return type;
}

// One capacity dimension: the format of truck type 0 with `trucks` trucks of
// the given capacity, and the constraint over the demands.
inline void addCapacity(VrpModel& model, const std::vector<double>& demands, double capacity, std::uint32_t trucks) {
  TruckFormat format;
  format.capacities.push_back(capacity);
  format.nbTrucks = trucks;
  format.truckTypes.push_back(0);
  model.truckFormats.push_back(format);
  CapacityConstraint cc;
  cc.demands = demands;
  cc.truckCapacity = capacity;
  for (const double d : demands) cc.totalDemand += d;
  model.capacityConstraints.push_back(cc);
}

// A model of n customers and one truck type whose costs are exactly a given
// table over N = n + 1 nodes (entry i * N + j, the depot last), with one
// capacity dimension. It owns the tables its model points at, so it is
// neither copied nor moved.
struct TableModel {
  TableModel(std::uint32_t customers, const std::vector<double>& cost, const std::vector<double>& demands,
             double capacity, std::uint32_t trucks)
      : n(customers), cost(cost), demands(demands), capacity(capacity) {
    model.setNbCustomers(n);
    VrpModel::TruckType type = tableTruckType(n, cost, matrix, out, in, trucks);
    for (std::uint32_t k = 0; k < trucks; ++k) type.truckLists.push_back(k);
    model.truckTypes.push_back(type);
    addCapacity(model, demands, capacity, trucks);
    model.nbTrucks_ = trucks;
    model.finalize();
  }
  TableModel(const TableModel&) = delete;
  TableModel& operator=(const TableModel&) = delete;

  double arcCost(std::uint32_t i, std::uint32_t j) const { return cost[i * (n + 1) + j]; }

  std::string text() const {
    std::ostringstream os;
    os << "n=" << n << " trucks=" << model.nbTrucks() << " capacity=" << capacity << "\n";
    for (std::uint32_t i = 0; i <= n; ++i) {
      os << (i == n ? " depot" : " c" + std::to_string(i));
      if (i < n) os << " d=" << demands[i];
      os << " costs:";
      for (std::uint32_t j = 0; j <= n; ++j) os << ' ' << cost[i * (n + 1) + j];
      os << "\n";
    }
    return os.str();
  }

  std::uint32_t n;
  std::vector<double> cost, demands;
  double capacity;
  std::vector<double> matrix, out, in;
  VrpModel model;
};

// Costs of a random instance: symmetric rounded Euclidean distances when
// `symmetric`, otherwise independent integers 1 .. 60 (many ties either way).
inline std::vector<double> randomCosts(std::uint32_t n, bool symmetric, std::mt19937& rng) {
  const std::uint32_t N = n + 1;
  std::vector<double> cost(N * N, 0.0);
  std::uniform_int_distribution<int> coordinate(0, 40);
  std::uniform_int_distribution<int> value(1, 60);
  std::vector<double> x(N), y(N);
  for (std::uint32_t i = 0; i < N; ++i) {
    x[i] = coordinate(rng);
    y[i] = coordinate(rng);
  }
  for (std::uint32_t i = 0; i < N; ++i)
    for (std::uint32_t j = 0; j < N; ++j)
      if (i != j) cost[i * N + j] = symmetric ? std::round(std::hypot(x[i] - x[j], y[i] - y[j])) : value(rng);
  return cost;
}

using Route = std::vector<std::uint32_t>;
using RouteSet = std::vector<Route>;

// Every set of at most `trucks` non-empty routes serving each customer once
// within the capacity, with its cost: customer c joins every position of
// every route built from 0 .. c-1 or opens a route, so each route set (routes
// as sequences, unordered among themselves) comes out once.
class RouteSetEnumeration {
public:
  explicit RouteSetEnumeration(const TableModel& m) : m_(m), loads_() { walk(0); }

  double optimum() const { return optimum_; }
  // The route sets of least cost (within 1e-9).
  const std::vector<RouteSet>& optimalSets() const { return optimal_; }
  // Whether arc (i, j) appears in some optimal route set.
  bool optimalArc(std::uint32_t i, std::uint32_t j) const {
    for (const RouteSet& routes : optimal_)
      for (const Route& r : routes) {
        std::uint32_t previous = m_.n;
        for (std::size_t k = 0; k <= r.size(); ++k) {
          const std::uint32_t next = k < r.size() ? r[k] : m_.n;
          if (previous == i && next == j) return true;
          previous = next;
        }
      }
    return false;
  }

private:
  void walk(std::uint32_t c) {
    if (c == m_.n) {
      double total = 0;
      for (const Route& r : current_) {
        std::uint32_t previous = m_.n;
        for (const std::uint32_t v : r) {
          total += m_.arcCost(previous, v);
          previous = v;
        }
        total += m_.arcCost(previous, m_.n);
      }
      if (total < optimum_ - 1e-9) {
        optimum_ = total;
        optimal_.clear();
      }
      if (std::fabs(total - optimum_) <= 1e-9) optimal_.push_back(current_);
      return;
    }
    for (std::size_t r = 0; r < current_.size(); ++r) {
      if (loads_[r] + m_.demands[c] > m_.capacity + 1e-9) continue;
      loads_[r] += m_.demands[c];
      for (std::size_t pos = 0; pos <= current_[r].size(); ++pos) {
        current_[r].insert(current_[r].begin() + static_cast<std::ptrdiff_t>(pos), c);
        walk(c + 1);
        current_[r].erase(current_[r].begin() + static_cast<std::ptrdiff_t>(pos));
      }
      loads_[r] -= m_.demands[c];
    }
    if (current_.size() < m_.model.nbTrucks() && m_.demands[c] <= m_.capacity + 1e-9) {
      current_.push_back(Route{c});
      loads_.push_back(m_.demands[c]);
      walk(c + 1);
      current_.pop_back();
      loads_.pop_back();
    }
  }

  const TableModel& m_;
  RouteSet current_;
  std::vector<double> loads_;
  double optimum_ = kInf;
  std::vector<RouteSet> optimal_;
};

}  // namespace arc_lp_test_support
}  // namespace vorlan
