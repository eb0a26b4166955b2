// Capacitated routing written in the forms users give a route's load, for
// the capacity form tests and the soundness oracle: the canonical sum over
// the route's visits of their demands, or a sum over every customer of its
// demand times contains(route, c), or of iif(contains(route, c), demand,
// 0), each under the capacity, bounded as load <= C or as its slack
// (C - load >= 0, 0 <= C - load, -load >= -C, load - C <= 0, the slack
// doubled), strictly below one more (load < C + 1, 2 * load < 2 * C + 1),
// or, a form
// the detector does not read, C - load - count(route) >= 0 (the demands one
// more each). One list per truck under a partition, the
// total distance (consecutive legs and the depot legs) minimised. A seeded
// instance, a plain recomputation of a plan's distance and load, and the
// enumeration of every plan give what the model states.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api/RoutePlans.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::capacity_forms {

enum class Load { OverVisits, DemandTimesContains, IifContains };

inline const char* text(Load l) {
  static const char* names[] = {"sum over the visits", "demand * contains", "iif(contains, demand, 0)"};
  return names[int(l)];
}

enum class Bound {
  AtMost,
  SlackAtLeastZero,
  ZeroAtMostSlack,
  NegatedAtLeast,
  DifferenceAtMostZero,
  SlackLessCount,
  DoubledSlack,    // 2 * (C - load) >= 0
  StrictOneAbove,  // load < C + 1
  DoubledStrict,   // 2 * load < 2 * C + 1
};

inline const char* text(Bound b) {
  static const char* names[] = {"load <= C",        "C - load >= 0",    "0 <= C - load",
                                "-load >= -C",      "load - C <= 0",    "C - load - count(route) >= 0",
                                "2 * (C - load) >= 0", "load < C + 1", "2 * load < 2 * C + 1"};
  return names[int(b)];
}

struct Cvrp {
  int n = 0;
  int trucks = 0;
  std::int64_t capacity = 0;
  std::vector<std::int64_t> demands;
  std::vector<std::int64_t> depot;             // depot legs
  std::vector<std::vector<std::int64_t>> distance;

  std::string toString() const {
    std::string s = "n " + std::to_string(n) + " trucks " + std::to_string(trucks) + " capacity " +
                    std::to_string(capacity) + "\ndemands";
    for (const std::int64_t d : demands) s += " " + std::to_string(d);
    s += "\ndepot legs";
    for (const std::int64_t d : depot) s += " " + std::to_string(d);
    s += "\ndistances";
    for (const auto& row : distance) {
      s += "\n ";
      for (const std::int64_t d : row) s += " " + std::to_string(d);
    }
    return s + "\n";
  }
};

// Customers at random points of a 100 x 100 square around a central depot,
// rounded Euclidean distances, demands 1 to 9, a capacity that needs about
// `trucks` - 1 of them.
inline Cvrp randomCvrp(std::uint32_t seed, int n, int trucks) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, 100);
  std::uniform_int_distribution<int> demand(1, 9);
  Cvrp c;
  c.n = n;
  c.trucks = trucks;
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i < n; ++i) points.emplace_back(coordinate(random), coordinate(random));
  const auto d = [](std::pair<int, int> a, std::pair<int, int> b) {
    return static_cast<std::int64_t>(std::llround(std::hypot(a.first - b.first, a.second - b.second)));
  };
  std::int64_t total = 0;
  for (int i = 0; i < n; ++i) {
    c.demands.push_back(demand(random));
    total += c.demands.back();
    c.depot.push_back(d({50, 50}, points[i]));
    c.distance.emplace_back();
    for (int j = 0; j < n; ++j) c.distance.back().push_back(d(points[i], points[j]));
  }
  c.capacity = (total + trucks - 2) / (trucks - 1);
  return c;
}

// The model's expressions: one list per truck and the total distance.
struct CapacityModel {
  std::vector<int> routes;
  int total = -1;
};

// Writes the model of `c` with its loads in form `load` through `w` (the
// writer interface of TimeWindowModels.h).
template <class Writer>
CapacityModel writeCapacityForm(Writer& w, const Cvrp& c, Load load, Bound bound = Bound::AtMost) {
  const auto at = [&](int a, int i) { return w.expression(VN_OPERATOR_AT, {a, i}); };
  std::vector<int> rows;
  for (const auto& row : c.distance) rows.push_back(w.intArray(row));
  const int matrix = w.expression(VN_OPERATOR_ARRAY, rows);
  const int legs = w.intArray(c.depot);
  const int demands = w.intArray(c.demands);
  CapacityModel model;
  std::vector<int> costs;
  for (int k = 0; k < c.trucks; ++k) {
    const int route = w.expression(VN_OPERATOR_LIST, {w.constant(c.n)});
    model.routes.push_back(route);
    const int count = w.expression(VN_OPERATOR_COUNT, {route});
    int weight = -1;
    if (load == Load::OverVisits) {
      const int v = w.argument();
      weight = w.expression(VN_OPERATOR_SUM, {route, w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {v, at(demands, v)})});
    } else {
      std::vector<int> terms;
      for (int i = 0; i < c.n; ++i) {
        const int in = w.expression(VN_OPERATOR_CONTAINS, {route, w.constant(i)});
        terms.push_back(load == Load::DemandTimesContains
                            ? w.expression(VN_OPERATOR_PROD, {at(demands, w.constant(i)), in})
                            : w.expression(VN_OPERATOR_IF, {in, at(demands, w.constant(i)), w.constant(0)}));
      }
      weight = w.expression(VN_OPERATOR_SUM, terms);
    }
    const int capacity = w.constant(c.capacity);
    const int zero = w.constant(0);
    const auto sub = [&](int a, int b) { return w.expression(VN_OPERATOR_SUB, {a, b}); };
    switch (bound) {
      case Bound::AtMost: w.constraint(w.expression(VN_OPERATOR_LEQ, {weight, capacity})); break;
      case Bound::SlackAtLeastZero: w.constraint(w.expression(VN_OPERATOR_GEQ, {sub(capacity, weight), zero})); break;
      case Bound::ZeroAtMostSlack: w.constraint(w.expression(VN_OPERATOR_LEQ, {zero, sub(capacity, weight)})); break;
      case Bound::NegatedAtLeast:
        w.constraint(w.expression(VN_OPERATOR_GEQ, {sub(zero, weight), w.constant(-c.capacity)}));
        break;
      case Bound::DifferenceAtMostZero: w.constraint(w.expression(VN_OPERATOR_LEQ, {sub(weight, capacity), zero})); break;
      case Bound::SlackLessCount:
        w.constraint(w.expression(VN_OPERATOR_GEQ, {sub(sub(capacity, weight), count), zero}));
        break;
      case Bound::DoubledSlack:
        w.constraint(w.expression(VN_OPERATOR_GEQ,
                                  {w.expression(VN_OPERATOR_PROD, {w.constant(2), sub(capacity, weight)}), zero}));
        break;
      case Bound::StrictOneAbove:
        w.constraint(w.expression(VN_OPERATOR_LT, {weight, w.constant(c.capacity + 1)}));
        break;
      case Bound::DoubledStrict:
        w.constraint(w.expression(VN_OPERATOR_LT, {w.expression(VN_OPERATOR_PROD, {w.constant(2), weight}),
                                                   w.constant(2 * c.capacity + 1)}));
        break;
    }
    const int a = w.argument();
    const int step = w.expression(
        VN_OPERATOR_AT, {matrix, at(route, w.expression(VN_OPERATOR_SUB, {a, w.constant(1)})), at(route, a)});
    const int arcs = w.expression(VN_OPERATOR_SUM, {w.expression(VN_OPERATOR_RANGE, {w.constant(1), count}),
                                                    w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {a, step})});
    const int last = w.expression(VN_OPERATOR_SUB, {count, w.constant(1)});
    const int ends = w.expression(
        VN_OPERATOR_IF, {w.expression(VN_OPERATOR_GT, {count, w.constant(0)}),
                         w.expression(VN_OPERATOR_SUM, {at(legs, at(route, w.constant(0))), at(legs, at(route, last))}),
                         w.constant(0)});
    costs.push_back(w.expression(VN_OPERATOR_SUM, {arcs, ends}));
  }
  w.constraint(w.expression(VN_OPERATOR_PARTITION, model.routes));
  model.total = w.expression(VN_OPERATOR_SUM, costs);
  w.minimize(model.total);
  return model;
}

// The total distance of `routes` when no route carries more than the
// capacity (a visit weighing `perVisit` more than its demand); -1 when one
// does.
inline std::int64_t planDistance(const Cvrp& c, const std::vector<std::vector<int>>& routes, std::int64_t perVisit = 0) {
  std::int64_t distance = 0;
  for (const std::vector<int>& route : routes) {
    std::int64_t load = 0;
    for (std::size_t k = 0; k < route.size(); ++k) {
      load += c.demands[route[k]] + perVisit;
      distance += k == 0 ? c.depot[route[k]] : c.distance[route[k - 1]][route[k]];
    }
    if (!route.empty()) distance += c.depot[route.back()];
    if (load > c.capacity) return -1;
  }
  return distance;
}

// The best plan of the instance's trucks under the capacity.
inline route_plans::BestPlan bruteForce(const Cvrp& c, std::int64_t perVisit = 0) {
  return route_plans::bestPlan(c.n, c.trucks, [&](const std::vector<std::vector<int>>& routes) {
    return planDistance(c, routes, perVisit);
  });
}

// The weight a visit adds beyond its demand under `bound`.
inline std::int64_t perVisitOf(Bound bound) { return bound == Bound::SlackLessCount ? 1 : 0; }

}  // namespace vorlan::test::capacity_forms
