// Vehicle routing with time windows written through the C interface, for the
// solve tests and the benchmarks: the instance (depot, customers, rounded
// Euclidean travel times, service durations, earliest starts, latest service
// ends, vehicles and horizon), a seeded generator of instances that a
// reference plan proves feasible, the model of one list per vehicle under a
// partition, and a plain recomputation of a route's times to check what a
// solve returns.
//
// The model is written the way routing models with time are usually
// written, so that the search recognises its route dimensions: per vehicle
//   end = array(range(0, count(L)), lambda(i, p):
//           max(earliest[L[i]], i == 0 ? depot[L[0]] : p + M[L[i-1]][L[i]]) + service[L[i]])
// (a two-argument function whose previous value starts at 0), the lateness
//   sum(range(0, count(L)), lambda(j): max(0, end[j] - due[L[j]])) == 0,
// the return home
//   (count(L) > 0 ? max(0, end[count(L)-1] + depot[L[count(L)-1]] - horizon) : 0) == 0,
// and the distance
//   sum(range(1, count(L)), lambda(i): M[L[i-1]][L[i]])
//   + (count(L) > 0 ? depot[L[0]] + depot[L[count(L)-1]] : 0),
// summed over the vehicles and minimised.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/CInterfaceWriter.h"
#include "api/RoutePlans.h"
#include "vorlan/vorlan.h"

namespace vorlan::test::time_window_models {

using Matrix = std::vector<std::vector<std::int64_t>>;

struct Point {
  double x = 0.0;
  double y = 0.0;
};

inline std::int64_t roundedDistance(Point a, Point b) { return std::llround(std::hypot(a.x - b.x, a.y - b.y)); }

struct TimeWindowInstance {
  Point depot;
  std::vector<Point> customers;
  std::vector<std::int64_t> service;   // per customer
  std::vector<std::int64_t> earliest;  // earliest service start
  std::vector<std::int64_t> due;       // latest service end
  int vehicles = 1;
  std::int64_t horizon = 0;  // latest return to the depot
  Matrix travel;             // between customers
  std::vector<std::int64_t> depotLegs;  // depot to customer (and back: symmetric)
  // Routes that meet every window, when the generator made the windows
  // around them; empty otherwise.
  std::vector<std::vector<int>> plan;

  int size() const { return static_cast<int>(customers.size()); }

  // The travel times from the coordinates.
  void computeTravel() {
    const int n = size();
    travel.assign(n, std::vector<std::int64_t>(n, 0));
    depotLegs.assign(n, 0);
    for (int a = 0; a < n; ++a) {
      depotLegs[a] = roundedDistance(depot, customers[a]);
      for (int b = 0; b < n; ++b) travel[a][b] = roundedDistance(customers[a], customers[b]);
    }
  }

  std::string text() const {
    std::ostringstream os;
    os << "depot (" << depot.x << ", " << depot.y << "), " << vehicles << " vehicles, horizon " << horizon << '\n';
    for (int c = 0; c < size(); ++c) {
      os << c << ": (" << customers[c].x << ", " << customers[c].y << ") service " << service[c] << " window ["
         << earliest[c] << ", " << due[c] << "]\n";
    }
    return os.str();
  }
};

// One route's figures: its distance, the sum of its service ends past their
// due times and how late it returns past the horizon.
struct RouteTimes {
  std::int64_t distance = 0;
  std::int64_t lateness = 0;
  std::int64_t homeLateness = 0;
  std::vector<std::int64_t> ends;  // service end per visit
};

// Leaves the depot at 0, waits at each customer until its earliest start.
inline RouteTimes routeTimes(const TimeWindowInstance& t, const std::vector<int>& route) {
  RouteTimes r;
  std::int64_t time = 0;
  for (std::size_t k = 0; k < route.size(); ++k) {
    const int c = route[k];
    const std::int64_t leg = k == 0 ? t.depotLegs[c] : t.travel[route[k - 1]][c];
    r.distance += leg;
    time = std::max(time + leg, t.earliest[c]) + t.service[c];
    r.ends.push_back(time);
    r.lateness += std::max<std::int64_t>(0, time - t.due[c]);
  }
  if (!route.empty()) {
    r.distance += t.depotLegs[route.back()];
    r.homeLateness = std::max<std::int64_t>(0, time + t.depotLegs[route.back()] - t.horizon);
  }
  return r;
}

// The total distance of `routes` when every route meets its windows and,
// when asked, the horizon; -1 when one does not.
inline std::int64_t planDistance(const TimeWindowInstance& t, const std::vector<std::vector<int>>& routes,
                                 bool returnDeadline) {
  std::int64_t distance = 0;
  for (const std::vector<int>& route : routes) {
    const RouteTimes r = routeTimes(t, route);
    if (r.lateness > 0 || (returnDeadline && r.homeLateness > 0)) return -1;
    distance += r.distance;
  }
  return distance;
}

// The best plan of the instance's vehicles that meets every window and,
// when asked, the horizon.
inline route_plans::BestPlan bruteForceRoutes(const TimeWindowInstance& t, bool returnDeadline) {
  return route_plans::bestPlan(t.size(), t.vehicles, [&](const std::vector<std::vector<int>>& routes) {
    return planDistance(t, routes, returnDeadline);
  });
}

// The shortest total distance over every order of the customers cut into
// two routes (either may be empty) that meet every window and, when asked,
// the horizon; the largest value when none does.
inline std::int64_t bruteForceTwoRoutes(TimeWindowInstance t, bool returnDeadline) {
  t.vehicles = 2;
  return bruteForceRoutes(t, returnDeadline).value;
}

// A Solomon-like instance: customers uniform in [0, 100]^2 around a central
// depot, service 10. A reference plan (customers swept by angle around the
// depot into `vehicles` routes of consecutive angles) is timed; each
// customer's window is drawn around its time in that plan (earliest start up
// to 60 before its arrival, due time 0 to 60 after its service end), and
// the horizon is the latest return plus 50, so the plan meets every window.
inline TimeWindowInstance randomInstance(std::uint32_t seed, int customers, int vehicles) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> coordinate(0.0, 100.0);
  std::uniform_int_distribution<std::int64_t> slack(0, 60);
  TimeWindowInstance t;
  t.depot = {50.0, 50.0};
  t.vehicles = vehicles;
  for (int c = 0; c < customers; ++c) {
    t.customers.push_back({std::round(coordinate(random)), std::round(coordinate(random))});
  }
  t.service.assign(customers, 10);
  t.computeTravel();
  std::vector<int> order(customers);
  for (int c = 0; c < customers; ++c) order[c] = c;
  const auto angle = [&](int c) { return std::atan2(t.customers[c].y - t.depot.y, t.customers[c].x - t.depot.x); };
  std::sort(order.begin(), order.end(), [&](int a, int b) { return angle(a) < angle(b); });
  t.earliest.assign(customers, 0);
  t.due.assign(customers, 0);
  std::int64_t latestReturn = 0;
  for (int v = 0; v < vehicles; ++v) {
    const int from = customers * v / vehicles;
    const int to = customers * (v + 1) / vehicles;
    std::int64_t time = 0;
    t.plan.emplace_back(order.begin() + from, order.begin() + to);
    for (int k = from; k < to; ++k) {
      const int c = order[k];
      const std::int64_t arrival = time + (k == from ? t.depotLegs[c] : t.travel[order[k - 1]][c]);
      t.earliest[c] = std::max<std::int64_t>(0, arrival - slack(random));
      time = arrival + t.service[c];
      t.due[c] = time + slack(random);
    }
    if (to > from) latestReturn = std::max(latestReturn, time + t.depotLegs[order[to - 1]]);
  }
  t.horizon = latestReturn + 50;
  return t;
}

// The expressions of the model: one list per vehicle, each route's
// lateness (service ends past their due times) and home lateness (return
// past the horizon), both constrained to 0, and the total distance, which
// is the objective.
struct TimeWindowModel {
  std::vector<int> routes;
  std::vector<int> lateness;
  std::vector<int> homeLateness;
  int distance = -1;
};

// The return home past the horizon of a route whose last service ends at
// at(ends, lastPosition), zero for an empty route.
template <class Writer>
int homeLatenessOf(Writer& w, const TimeWindowInstance& t, int ends, int lastPosition, int legs, int last,
                   int nonEmpty) {
  const auto at = [&](int array, int index) { return w.expression(VN_OPERATOR_AT, {array, index}); };
  const int homeLate = w.expression(
      VN_OPERATOR_MAX,
      {w.constant(0), w.expression(VN_OPERATOR_SUM, {at(ends, lastPosition), at(legs, last), w.constant(-t.horizon)})});
  return w.expression(VN_OPERATOR_IF, {nonEmpty, homeLate, w.constant(0)});
}

// The same, constrained to zero.
template <class Writer>
int writeHomeLateness(Writer& w, const TimeWindowInstance& t, int ends, int lastPosition, int legs, int last,
                      int nonEmpty) {
  const int home = homeLatenessOf(w, t, ends, lastPosition, legs, last, nonEmpty);
  w.constraint(w.expression(VN_OPERATOR_EQ, {home, w.constant(0)}));
  return home;
}

// A route's distance: consecutive customers read in `matrix` and, when the
// route is not empty, the depot legs to its first and from its last.
template <class Writer>
int writeRouteDistance(Writer& w, int matrix, int legs, int route, int count, int nonEmpty, int first, int last) {
  const auto at = [&](int array, int index) { return w.expression(VN_OPERATOR_AT, {array, index}); };
  const int a = w.argument();
  const int step =
      w.expression(VN_OPERATOR_AT, {matrix, at(route, w.expression(VN_OPERATOR_SUB, {a, w.constant(1)})), at(route, a)});
  const int arcs = w.expression(VN_OPERATOR_SUM, {w.expression(VN_OPERATOR_RANGE, {w.constant(1), count}),
                                                  w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {a, step})});
  const int depotLegs = w.expression(
      VN_OPERATOR_IF, {nonEmpty, w.expression(VN_OPERATOR_SUM, {at(legs, first), at(legs, last)}), w.constant(0)});
  return w.expression(VN_OPERATOR_SUM, {arcs, depotLegs});
}

// Writes the model through `w`, which offers constant(value),
// intArray(values), argument(), expression(operator code, operands),
// constraint(e) and minimize(e), the operator codes being those of the C
// interface (VN_OPERATOR_*). The C interface's writer is below; a writer
// over another model builder gives the same model.
template <class Writer>
TimeWindowModel writeTimeWindowModel(Writer& w, const TimeWindowInstance& t) {
  const int n = t.size();
  const auto at = [&](int array, int index) { return w.expression(VN_OPERATOR_AT, {array, index}); };
  std::vector<int> rows;
  for (const auto& row : t.travel) rows.push_back(w.intArray(row));
  const int matrix = w.expression(VN_OPERATOR_ARRAY, rows);
  const int legs = w.intArray(t.depotLegs);
  const int service = w.intArray(t.service);
  const int earliest = w.intArray(t.earliest);
  const int due = w.intArray(t.due);

  TimeWindowModel model;
  std::vector<int> distances;
  for (int v = 0; v < t.vehicles; ++v) {
    const int route = w.expression(VN_OPERATOR_LIST, {w.constant(n)});
    model.routes.push_back(route);
    const int count = w.expression(VN_OPERATOR_COUNT, {route});
    const int nonEmpty = w.expression(VN_OPERATOR_GT, {count, w.constant(0)});
    const int lastPosition = w.expression(VN_OPERATOR_SUB, {count, w.constant(1)});
    const int first = at(route, w.constant(0));
    const int last = at(route, lastPosition);

    // The end of each service: arrival, wait until the earliest start,
    // service.
    const int i = w.argument();
    const int previous = w.argument();
    const int here = at(route, i);
    const int before = at(route, w.expression(VN_OPERATOR_SUB, {i, w.constant(1)}));
    const int transit = w.expression(VN_OPERATOR_AT, {matrix, before, here});
    const int arrival = w.expression(VN_OPERATOR_SUM, {previous, transit});
    const int isFirst = w.expression(VN_OPERATOR_EQ, {i, w.constant(0)});
    const int reach = w.expression(VN_OPERATOR_IF, {isFirst, at(legs, first), arrival});
    const int begin = w.expression(VN_OPERATOR_MAX, {at(earliest, here), reach});
    const int body = w.expression(VN_OPERATOR_SUM, {begin, at(service, here)});
    const int ends = w.expression(VN_OPERATOR_ARRAY, {w.expression(VN_OPERATOR_RANGE, {w.constant(0), count}),
                                                     w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {i, previous, body})});

    // Service ends past their due times.
    const int j = w.argument();
    const int late =
        w.expression(VN_OPERATOR_MAX, {w.constant(0), w.expression(VN_OPERATOR_SUB, {at(ends, j), at(due, at(route, j))})});
    const int lateness = w.expression(VN_OPERATOR_SUM, {w.expression(VN_OPERATOR_RANGE, {w.constant(0), count}),
                                                        w.expression(VN_OPERATOR_LAMBDA_FUNCTION, {j, late})});
    w.constraint(w.expression(VN_OPERATOR_EQ, {lateness, w.constant(0)}));
    model.lateness.push_back(lateness);

    // The return home past the horizon.
    model.homeLateness.push_back(writeHomeLateness(w, t, ends, lastPosition, legs, last, nonEmpty));

    // The route's distance: consecutive customers and the two depot legs.
    distances.push_back(writeRouteDistance(w, matrix, legs, route, count, nonEmpty, first, last));
  }
  w.constraint(w.expression(VN_OPERATOR_PARTITION, model.routes));
  model.distance = w.expression(VN_OPERATOR_SUM, distances);
  w.minimize(model.distance);
  return model;
}

using test::CInterfaceWriter;

inline TimeWindowModel buildTimeWindowModel(VnOptimizer* m, const TimeWindowInstance& t) {
  CInterfaceWriter w{m};
  return writeTimeWindowModel(w, t);
}

// The routes of a solution, as customer numbers in visiting order.
inline std::vector<std::vector<int>> solutionRoutes(VnSolution* solution, const TimeWindowModel& model) {
  std::vector<std::vector<int>> routes;
  for (const int route : model.routes) {
    VnCollection* visits = vn_solution_collection_value(solution, route);
    std::vector<int> order;
    for (int p = 0; p < vn_collection_count(visits); ++p) order.push_back(static_cast<int>(vn_collection_get(visits, p)));
    routes.push_back(std::move(order));
  }
  return routes;
}

}  // namespace vorlan::test::time_window_models
