// Every plan of a few customers on a few vehicles, for the routing tests'
// enumerations: each customer on one route, in every order on each, any
// route empty; and the least cost over them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace vorlan::test::route_plans {

// Calls visit(routes) once for every plan of `customers` customers on
// `vehicles` routes: each customer on one route, every order on each, any
// route empty (an order of all the customers cut into consecutive pieces).
template <class Visit>
void forEachPlan(int customers, int vehicles, Visit visit) {
  std::vector<int> order(static_cast<std::size_t>(customers));
  std::iota(order.begin(), order.end(), 0);
  std::vector<std::vector<int>> routes(static_cast<std::size_t>(vehicles));
  // cuts[v] is where route v ends in the order, non-decreasing, the last
  // one at the order's end.
  std::vector<int> cuts(static_cast<std::size_t>(vehicles), 0);
  do {
    std::fill(cuts.begin(), cuts.end(), 0);
    cuts.back() = customers;
    while (true) {
      int from = 0;
      for (std::size_t v = 0; v < routes.size(); ++v) {
        routes[v].assign(order.begin() + from, order.begin() + cuts[v]);
        from = cuts[v];
      }
      visit(static_cast<const std::vector<std::vector<int>>&>(routes));
      // The next cuts of the routes but the last, in lexicographic order.
      int v = vehicles - 2;
      while (v >= 0 && cuts[static_cast<std::size_t>(v)] == customers) --v;
      if (v < 0) break;
      const int next = cuts[static_cast<std::size_t>(v)] + 1;
      for (int w = v; w < vehicles - 1; ++w) cuts[static_cast<std::size_t>(w)] = next;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// The least cost(routes) over every plan (forEachPlan), the plans it
// gives a negative cost (infeasible) left out.
struct BestPlan {
  bool feasible = false;
  std::int64_t value = std::numeric_limits<std::int64_t>::max();
  std::vector<std::vector<int>> routes;
};

template <class Cost>
BestPlan bestPlan(int customers, int vehicles, Cost cost) {
  BestPlan best;
  forEachPlan(customers, vehicles, [&](const std::vector<std::vector<int>>& routes) {
    const std::int64_t c = cost(routes);
    if (c < 0 || (best.feasible && c >= best.value)) return;
    best.feasible = true;
    best.value = c;
    best.routes = routes;
  });
  return best;
}

}  // namespace vorlan::test::route_plans
