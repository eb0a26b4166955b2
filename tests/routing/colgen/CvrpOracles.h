// Two independent bounds of a small capacitated routing instance, for
// checking the column generation's root bound from both sides: the optimum
// by brute force (exact tour of every customer subset, then the best
// partition into at most the fleet's routes) and the linear relaxation of
// the two-index edge formulation with every subtour and capacity
// constraint written out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "algorithms/mipsolver/MipSolver.h"
#include "routing/vrp/VrpInstances.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {
namespace cvrp_oracles {

// A single-type CVRP on rounded Euclidean distances: no node, route or arc
// surcharges, so every route costs the sum of its symmetric edges.
inline std::unique_ptr<vrp_instances::VrpInstance> makeOracleCvrp(std::uint32_t n, std::mt19937& rng) {
  vrp_instances::VrpInstanceOptions o;
  o.nbCustomers = n;
  o.nbTruckTypes = 1;
  o.trucksPerType = 2 + static_cast<std::uint32_t>(rng() % 3);
  o.capacitySlack = 1.3 + 0.1 * static_cast<double>(rng() % 6);
  auto inst = vrp_instances::makeVrpInstance(o, rng);
  VrpModel::TruckType& type = inst->model.truckTypes[0];
  type.nodeCosts = nullptr;
  type.nodeWeight = 0;
  type.perRouteCost = 0;
  type.perArcCost = 0;
  type.arcWeight = 1;
  type.depotOutWeight = 1;
  type.depotInWeight = 1;
  inst->model.finalize();
  return inst;
}

// The minimum cost of serving every customer with at most nbTrucks routes
// within the capacity of truck type 0; +infinity when impossible. Also
// fills the routes of one optimal solution.
inline double bruteForceOptimum(const VrpModel& m, std::vector<VrpRoute>* bestRoutes = nullptr) {
  const std::uint32_t n = m.nbCustomers();
  const std::uint32_t full = (1u << n) - 1;
  constexpr double inf = std::numeric_limits<double>::infinity();
  const TruckFormat& format = m.truckFormats[m.truckTypes[0].formatIndex];
  // Held-Karp: path[S][j] = cheapest depot -> ... -> j visiting exactly S.
  std::vector<std::vector<double>> path(full + 1, std::vector<double>(n, inf));
  std::vector<std::vector<std::int32_t>> previous(full + 1, std::vector<std::int32_t>(n, -1));
  for (std::uint32_t j = 0; j < n; ++j) path[1u << j][j] = m.depotArcCost(0, j);
  for (std::uint32_t s = 1; s <= full; ++s)
    for (std::uint32_t j = 0; j < n; ++j) {
      if (!(s & (1u << j)) || path[s][j] == inf) continue;
      for (std::uint32_t k = 0; k < n; ++k) {
        if (s & (1u << k)) continue;
        const double c = path[s][j] + m.arcCost(0, j, k);
        if (c < path[s | (1u << k)][k]) {
          path[s | (1u << k)][k] = c;
          previous[s | (1u << k)][k] = static_cast<std::int32_t>(j);
        }
      }
    }
  std::vector<double> tour(full + 1, inf);
  std::vector<std::int32_t> last(full + 1, -1);
  for (std::uint32_t s = 1; s <= full; ++s) {
    bool fits = true;
    for (std::size_t k = 0; k < m.capacityConstraints.size(); ++k) {
      double load = 0;
      for (std::uint32_t j = 0; j < n; ++j)
        if (s & (1u << j)) load += m.capacityConstraints[k].demands[j];
      fits = fits && load <= format.capacities[k] + 1e-9;
    }
    if (!fits) continue;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (!(s & (1u << j))) continue;
      const double c = path[s][j] + m.returnArcCost(0, j);
      if (c < tour[s]) {
        tour[s] = c;
        last[s] = static_cast<std::int32_t>(j);
      }
    }
  }
  // best[k][S]: S served by exactly k routes; the route holding the lowest
  // customer of S is chosen first.
  const std::uint32_t trucks = m.nbTrucks();
  std::vector<std::vector<double>> best(trucks + 1, std::vector<double>(full + 1, inf));
  std::vector<std::vector<std::uint32_t>> choice(trucks + 1, std::vector<std::uint32_t>(full + 1, 0));
  best[0][0] = 0;
  for (std::uint32_t k = 1; k <= trucks; ++k)
    for (std::uint32_t s = 1; s <= full; ++s) {
      const std::uint32_t low = s & (~s + 1);
      const std::uint32_t rest = s ^ low;
      for (std::uint32_t sub = rest;; sub = (sub - 1) & rest) {
        const std::uint32_t route = sub | low;
        if (tour[route] < inf && best[k - 1][s ^ route] < inf) {
          const double c = tour[route] + best[k - 1][s ^ route];
          if (c < best[k][s]) {
            best[k][s] = c;
            choice[k][s] = route;
          }
        }
        if (sub == 0) break;
      }
    }
  double optimum = inf;
  std::uint32_t bestK = 0;
  for (std::uint32_t k = 1; k <= trucks; ++k)
    if (best[k][full] < optimum) {
      optimum = best[k][full];
      bestK = k;
    }
  if (bestRoutes != nullptr && optimum < inf) {
    bestRoutes->clear();
    std::uint32_t s = full;
    for (std::uint32_t k = bestK; k > 0; --k) {
      const std::uint32_t route = choice[k][s];
      VrpRoute r;
      std::uint32_t left = route;
      for (std::int32_t j = last[route]; j >= 0;) {
        r.push_back(static_cast<std::uint32_t>(j));
        const std::int32_t p = previous[left][static_cast<std::uint32_t>(j)];
        left ^= 1u << static_cast<std::uint32_t>(j);
        j = p;
      }
      std::reverse(r.begin(), r.end());
      bestRoutes->push_back(r);
      s ^= route;
    }
  }
  return optimum;
}

// The linear relaxation of the two-index formulation of a symmetric CVRP:
// x_e in [0, 1] on customer edges and [0, 2] on depot edges, degree 2 at
// every customer, at most 2 nbTrucks at the depot, and for every nonempty
// customer subset S, x(delta(S)) >= 2 max(1, d(S) / Q) for every capacity,
// the ratio rounded up when rounded is set. +infinity when the LP is
// infeasible. Route relaxations over elementary routes (or ng-routes whose
// loads count every visit) imply the unrounded constraints, not always the
// rounded ones.
inline double twoIndexLpBound(const VrpModel& m, bool rounded) {
  using mipsolver::BoundKind;
  const std::uint32_t n = m.nbCustomers();
  const TruckFormat& format = m.truckFormats[m.truckTypes[0].formatIndex];
  // Vertex 0 is the depot, customer j is vertex j + 1; edge (a, b), a < b.
  std::vector<std::vector<std::int32_t>> edge(n + 1, std::vector<std::int32_t>(n + 1, -1));
  mipsolver::MipSolver lp;
  std::int32_t count = 0;
  for (std::uint32_t a = 0; a <= n; ++a)
    for (std::uint32_t b = a + 1; b <= n; ++b) {
      lp.addVariables(1);
      edge[a][b] = edge[b][a] = count;
      const double cost = a == 0 ? m.depotArcCost(0, b - 1) : m.arcCost(0, a - 1, b - 1);
      lp.setObjectiveCoefficient(count, cost);
      lp.setVariableKind(count, BoundKind::Ranged);
      lp.setVariableLower(count, 0.0);
      lp.setVariableUpper(count, a == 0 ? 2.0 : 1.0);
      ++count;
    }
  std::vector<std::int32_t> cols;
  std::vector<double> vals;
  for (std::uint32_t v = 0; v <= n; ++v) {
    cols.clear();
    vals.clear();
    for (std::uint32_t w = 0; w <= n; ++w)
      if (w != v) {
        cols.push_back(edge[v][w]);
        vals.push_back(1.0);
      }
    if (v == 0)
      lp.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), vals.data(), BoundKind::Upper, 0.0,
                       2.0 * m.nbTrucks());
    else
      lp.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), vals.data(), BoundKind::Fixed, 2.0, 2.0);
  }
  for (std::uint32_t s = 1; s < (1u << n); ++s) {
    double need = 1;
    for (std::size_t k = 0; k < m.capacityConstraints.size(); ++k) {
      double load = 0;
      for (std::uint32_t j = 0; j < n; ++j)
        if (s & (1u << j)) load += m.capacityConstraints[k].demands[j];
      const double ratio = load / format.capacities[k];
      need = std::max(need, rounded ? std::ceil(ratio - 1e-9) : ratio);
    }
    cols.clear();
    vals.clear();
    for (std::uint32_t a = 0; a <= n; ++a) {
      const bool inA = a > 0 && (s & (1u << (a - 1)));
      for (std::uint32_t b = a + 1; b <= n; ++b) {
        const bool inB = s & (1u << (b - 1));
        if (inA != inB) {
          cols.push_back(edge[a][b]);
          vals.push_back(1.0);
        }
      }
    }
    lp.addConstraint(static_cast<std::int32_t>(cols.size()), cols.data(), vals.data(), BoundKind::Lower, 2.0 * need,
                     std::numeric_limits<double>::infinity());
  }
  lp.setMaximize(false);
  lp.Optimize();
  if (lp.getStatus() == mipsolver::SolveStatus::Infeasible) return std::numeric_limits<double>::infinity();
  return lp.getObjectiveValue();
}

}  // namespace cvrp_oracles
}  // namespace vorlan
