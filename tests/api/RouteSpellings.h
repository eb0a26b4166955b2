// Capacitated routing models written in the spellings the routing detector
// reads besides its canonical one, for the visit-limit and depot-matrix
// form tests: a per-route limit on the visits in several forms, and the
// distances in one (n + 1) x (n + 1) matrix with the depot as row and
// column 0 (or as the last row and column), its nodes read directly or
// through an index array node[c], instead of a customer matrix and two leg
// arrays. One list per truck under a partition, each route's
// load under the capacity, the total distance minimised. The legs to and
// from the depot differ, so that a leg read at the wrong end of a route
// gives another optimum; the enumeration of every plan gives the optimum
// the model states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/CapacityForms.h"
#include "api/RoutePlans.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::route_spellings {

// The limit on each route's visits.
enum class Limit {
  None,
  LambdaOne,    // sum(route, c => 1) <= L, the canonical form
  CountLeq,     // count(route) <= L
  CountLt,      // count(route) < L + 1
  GeqCount,     // L >= count(route)
  UnitDemands,  // sum(route, c => ones[c]) <= L
  CountEq,      // count(route) == L
};

// Where the distances are read.
enum class Legs {
  Arrays,         // distance[a][b], out[route[0]], back[route[count - 1]], the canonical form
  DepotFirst,     // M[a + 1][b + 1], M[0][route[0] + 1], M[route[count - 1] + 1][0]
  DepotFirstSplit,  // the same, each leg guarded alone and every kind of leg summed over the routes apart
  DepotLast,      // M[a][b], M[n][route[0]], M[route[count - 1]][n]
  ShiftedApart,   // M[a + 1][b] along the route: not a distance between customers
  NodeArrayFirst,  // M[node[a]][node[b]], M[0][node[route[0]]], ... with node[c] = c + 1
  NodeArrayLast,   // the same with node[c] = c and the depot as the last row and column
  NodeArrayNotShift,  // node[c] = (c + 1) % n + 1, a matrix of the same distances: no shift
};

inline const char* text(Limit l) {
  static const char* names[] = {"no limit", "sum(route, c => 1) <= L", "count(route) <= L",
                                "count(route) < L + 1", "L >= count(route)", "sum(route, c => ones[c]) <= L",
                                "count(route) == L"};
  return names[int(l)];
}

inline const char* text(Legs l) {
  static const char* names[] = {"customer matrix and leg arrays", "depot as row and column 0",
                                "depot as row and column 0, legs summed apart", "depot as the last row and column",
                                "rows and columns shifted apart", "node[c] = c + 1, depot 0",
                                "node[c] = c, depot last", "node[c] = (c + 1) % n + 1, no shift"};
  return names[int(l)];
}

struct Instance {
  capacity_forms::Cvrp cvrp;  // its depot legs are the outbound ones
  std::vector<std::int64_t> back;  // the legs back to the depot
  std::int64_t maxVisits = 0;      // 0: no limit
  // With `limitedRoutes` >= 0 only the first that many routes have the
  // limit; the first `exactRoutes` routes must hold exactly maxVisits
  // (written with == in place of <=).
  int limitedRoutes = -1;
  int exactRoutes = 0;

  bool limited(int route) const { return maxVisits > 0 && (limitedRoutes < 0 || route < limitedRoutes); }
  bool exact(int route) const { return limited(route) && route < exactRoutes; }

  std::string toString() const {
    std::string s = cvrp.toString() + "back legs";
    for (const std::int64_t d : back) s += " " + std::to_string(d);
    return s + "\nat most " + std::to_string(maxVisits) + " visits on " +
           (limitedRoutes < 0 ? std::string("every route") : std::to_string(limitedRoutes) + " routes") + ", exactly on " +
           std::to_string(exactRoutes) + "\n";
  }
};

// A seeded instance of n customers and `trucks` trucks, the back legs the
// outbound ones plus 0 to 4.
inline Instance randomInstance(std::uint32_t seed, int n, int trucks, std::int64_t maxVisits) {
  Instance instance;
  instance.cvrp = capacity_forms::randomCvrp(seed, n, trucks);
  for (int i = 0; i < n; ++i) instance.back.push_back(instance.cvrp.depot[i] + (i * 7 + static_cast<int>(seed)) % 5);
  instance.maxVisits = maxVisits;
  return instance;
}

// The total distance of `routes` within the capacity and the visit limit;
// -1 beyond them.
inline std::int64_t planDistance(const Instance& instance, const std::vector<std::vector<int>>& routes) {
  const capacity_forms::Cvrp& c = instance.cvrp;
  std::int64_t distance = 0;
  for (std::size_t r = 0; r < routes.size(); ++r) {
    const std::vector<int>& route = routes[r];
    const auto visits = static_cast<std::int64_t>(route.size());
    if (instance.limited(static_cast<int>(r)) && visits > instance.maxVisits) return -1;
    if (instance.exact(static_cast<int>(r)) && visits != instance.maxVisits) return -1;
    std::int64_t load = 0;
    for (std::size_t k = 0; k < route.size(); ++k) {
      load += c.demands[route[k]];
      distance += k == 0 ? c.depot[route[k]] : c.distance[route[k - 1]][route[k]];
    }
    if (!route.empty()) distance += instance.back[route.back()];
    if (load > c.capacity) return -1;
  }
  return distance;
}

inline route_plans::BestPlan bruteForce(const Instance& instance) {
  return route_plans::bestPlan(instance.cvrp.n, instance.cvrp.trucks, [&](const std::vector<std::vector<int>>& routes) {
    return planDistance(instance, routes);
  });
}

// Writes the model of `instance` through `w` (the writer interface of
// CInterfaceWriter.h) with its visit limit in form `limit` and its
// distances in form `legs`; returns the total distance, and the routes in
// `lists` when given.
template <class Writer>
int writeModel(Writer& w, const Instance& instance, Limit limit, Legs legs, std::vector<int>* lists = nullptr) {
  const capacity_forms::Cvrp& c = instance.cvrp;
  const int n = c.n;
  const auto at = [&](int a, int i) { return w.expression(VN_OPERATOR_AT, {a, i}); };
  const auto plus = [&](int x, std::int64_t k) { return w.expression(VN_OPERATOR_SUM, {x, w.constant(k)}); };
  // The one matrix: node 0 or node n the depot.
  const bool depotFirst = legs == Legs::DepotFirst || legs == Legs::DepotFirstSplit || legs == Legs::ShiftedApart ||
                          legs == Legs::NodeArrayFirst || legs == Legs::NodeArrayNotShift;
  const bool indexArray = legs == Legs::NodeArrayFirst || legs == Legs::NodeArrayLast || legs == Legs::NodeArrayNotShift;
  std::vector<std::vector<std::int64_t>> full(n + 1, std::vector<std::int64_t>(n + 1, 0));
  const int shift = depotFirst ? 1 : 0;
  const int depot = depotFirst ? 0 : n;
  // The matrix index of each customer.
  std::vector<std::int64_t> nodes;
  for (int i = 0; i < n; ++i) nodes.push_back(legs == Legs::NodeArrayNotShift ? (i + 1) % n + 1 : i + shift);
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(nodes[i]);
    full[depot][u] = c.depot[i];
    full[u][depot] = instance.back[i];
    for (int j = 0; j < n; ++j) full[u][static_cast<std::size_t>(nodes[j])] = c.distance[i][j];
  }
  std::vector<int> rows;
  if (legs == Legs::Arrays) {
    for (const auto& row : c.distance) rows.push_back(w.intArray(row));
  } else {
    for (const auto& row : full) rows.push_back(w.intArray(row));
  }
  const int matrix = w.expression(VN_OPERATOR_ARRAY, rows);
  const int out = w.intArray(c.depot);
  const int back = w.intArray(instance.back);
  const int demands = w.intArray(c.demands);
  const int ones = w.intArray(std::vector<std::int64_t>(n, 1));
  const int nodeArray = indexArray ? w.intArray(nodes) : -1;
  const auto node = [&](int customer) {
    if (indexArray) return at(nodeArray, customer);
    return shift == 0 ? customer : plus(customer, shift);
  };
  std::vector<int> routes, arcs, firsts, lasts, costs;
  for (int k = 0; k < c.trucks; ++k) {
    const int route = w.expression(VN_OPERATOR_LIST, {w.constant(n)});
    routes.push_back(route);
    const int count = w.expression(VN_OPERATOR_COUNT, {route});
    const int v = w.argument();
    const int load = w.expression(VN_OPERATOR_SUM, {route, w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {v, at(demands, v)})});
    w.constraint(w.expression(VN_OPERATOR_LEQ, {load, w.constant(c.capacity)}));
    const std::int64_t m = instance.maxVisits;
    const VnOperator atMost = instance.exact(k) ? VN_OPERATOR_EQ : VN_OPERATOR_LEQ;
    switch (instance.limited(k) ? limit : Limit::None) {
      case Limit::None: break;
      case Limit::LambdaOne: {
        const int u = w.argument();
        const int visits = w.expression(VN_OPERATOR_SUM, {route, w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {u, w.constant(1)})});
        w.constraint(w.expression(atMost, {visits, w.constant(m)}));
        break;
      }
      case Limit::CountLeq: w.constraint(w.expression(atMost, {count, w.constant(m)})); break;
      case Limit::CountEq: w.constraint(w.expression(VN_OPERATOR_EQ, {count, w.constant(m)})); break;
      case Limit::CountLt: w.constraint(w.expression(VN_OPERATOR_LT, {count, w.constant(m + 1)})); break;
      case Limit::GeqCount: w.constraint(w.expression(VN_OPERATOR_GEQ, {w.constant(m), count})); break;
      case Limit::UnitDemands: {
        const int u = w.argument();
        const int visits = w.expression(VN_OPERATOR_SUM, {route, w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {u, at(ones, u)})});
        w.constraint(w.expression(VN_OPERATOR_LEQ, {visits, w.constant(m)}));
        break;
      }
    }
    const int a = w.argument();
    const int previous = at(route, w.expression(VN_OPERATOR_SUB, {a, w.constant(1)}));
    const int step = w.expression(
        VN_OPERATOR_AT, {matrix, node(previous), legs == Legs::ShiftedApart ? at(route, a) : node(at(route, a))});
    arcs.push_back(w.expression(VN_OPERATOR_SUM, {w.expression(VN_OPERATOR_RANGE, {w.constant(1), count}),
                                                  w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {a, step})}));
    const int last = at(route, w.expression(VN_OPERATOR_SUB, {count, w.constant(1)}));
    const int first = at(route, w.constant(0));
    const int used = w.expression(VN_OPERATOR_GT, {count, w.constant(0)});
    int firstLeg = -1;
    int lastLeg = -1;
    if (legs == Legs::Arrays) {
      firstLeg = at(out, first);
      lastLeg = at(back, last);
    } else {
      firstLeg = w.expression(VN_OPERATOR_AT, {matrix, w.constant(depot), node(first)});
      lastLeg = w.expression(VN_OPERATOR_AT, {matrix, node(last), w.constant(depot)});
    }
    if (legs == Legs::DepotFirstSplit) {
      firsts.push_back(w.expression(VN_OPERATOR_IF, {used, firstLeg, w.constant(0)}));
      lasts.push_back(w.expression(VN_OPERATOR_IF, {used, lastLeg, w.constant(0)}));
    } else {
      const int ends = w.expression(VN_OPERATOR_IF, {used, w.expression(VN_OPERATOR_SUM, {firstLeg, lastLeg}), w.constant(0)});
      costs.push_back(w.expression(VN_OPERATOR_SUM, {arcs.back(), ends}));
    }
  }
  w.constraint(w.expression(VN_OPERATOR_PARTITION, routes));
  if (lists != nullptr) *lists = routes;
  const int total = legs == Legs::DepotFirstSplit
                        ? w.expression(VN_OPERATOR_SUM, {w.expression(VN_OPERATOR_SUM, arcs), w.expression(VN_OPERATOR_SUM, firsts),
                                                         w.expression(VN_OPERATOR_SUM, lasts)})
                        : w.expression(VN_OPERATOR_SUM, costs);
  w.minimize(total);
  return total;
}

}  // namespace vorlan::test::route_spellings
