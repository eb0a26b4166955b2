// Routing instances with time windows, precedences, fixed route ends,
// visit limits, capacities, forbidden customers and costs per route and
// per customer, the model users write for them (one list per truck, a
// partition, the visit end times carried along each route by a recursive
// array), and the brute force that enumerates every set of routes with its
// schedule.
//
// The writer emits through any emitter with the operations
//   int constant(std::int64_t), int constArray(const std::vector<std::int64_t>&),
//   int node(std::uint8_t op, const std::vector<int>&), int argument(),
//   void constraint(int), void minimize(int),
// so that the same model reaches the detector directly or the solver
// through the C interface. Operator codes are those of model/OperatorCodes.h
// (the C interface numbers them alike).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/OperatorCodes.h"

namespace vorlan {
namespace vrptw_models {

using Matrix = std::vector<std::vector<std::int64_t>>;
using Route = std::vector<std::int64_t>;

enum class Windows { None, Hard, Soft };

struct VrptwInstance {
  std::int64_t n = 0;
  std::int64_t trucks = 1;
  Matrix distances;                     // between customers
  std::vector<std::int64_t> depotOut;   // distance of the first leg
  std::vector<std::int64_t> depotIn;    // distance of the last leg
  std::int64_t perRoute = 0;            // cost of each used route
  std::int64_t perCustomer = 0;         // cost of each visit
  Windows windows = Windows::None;
  Matrix travel;                        // travel times between customers
  std::vector<std::int64_t> departure;  // time to reach each customer from the depot
  std::vector<std::int64_t> ready, service, due;
  bool returnDeadline = false;
  std::vector<std::int64_t> back;  // time back to the depot from each customer
  std::int64_t depotDue = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> precedences;  // a before b on one route: index_of(x, a) <= index_of(x, b) on every route
  std::map<std::int64_t, Route> fixedFirst;  // truck -> customers from the start
  std::map<std::int64_t, Route> fixedLast;   // truck -> customers from the end, the last first
  std::int64_t maxVisits = 0;                // 0: none; count(x) <= maxVisits on every route
  std::vector<std::int64_t> demands;         // with a positive capacity: sum(x, v => demands[v]) <= capacity
  std::int64_t capacity = 0;                 // 0: none
  std::map<std::int64_t, std::vector<std::int64_t>> forbidden;  // truck -> customers it never visits
  bool optionalVisits = false;  // the lists are disjoint instead of a partition (not enumerated)
  // Soft windows only: 0 minimizes the lateness first and the cost second;
  // a positive price minimizes one objective, the cost plus this price per
  // unit of lateness.
  std::int64_t latenessPrice = 0;

  std::string toString() const {
    std::ostringstream s;
    const auto row = [&s](const char* name, const std::vector<std::int64_t>& v) {
      s << name << ":";
      for (const std::int64_t x : v) s << ' ' << x;
      s << '\n';
    };
    s << "n " << n << " trucks " << trucks << " perRoute " << perRoute << " perCustomer " << perCustomer
      << " windows " << int(windows) << " returnDeadline " << returnDeadline << " depotDue " << depotDue
      << " maxVisits " << maxVisits << " latenessPrice " << latenessPrice << " capacity " << capacity << '\n';
    for (const auto& r : distances) row("dist", r);
    row("out", depotOut);
    row("in", depotIn);
    for (const auto& r : travel) row("travel", r);
    row("departure", departure);
    row("ready", ready);
    row("service", service);
    row("due", due);
    row("back", back);
    if (capacity > 0) row("demands", demands);
    for (const auto& [a, b] : precedences) s << "prec " << a << " " << b << '\n';
    for (const auto& [t, r] : fixedFirst) row(("first " + std::to_string(t)).c_str(), r);
    for (const auto& [t, r] : fixedLast) row(("last " + std::to_string(t)).c_str(), r);
    for (const auto& [t, r] : forbidden) row(("forbidden " + std::to_string(t)).c_str(), r);
    return s.str();
  }
};

// The expressions a caller reads back.
struct Written {
  std::vector<int> lists;
  int cost = -1;       // the routes' costs added up
  int lateness = -1;   // the total lateness; -1 without windows
  int objective = -1;  // the one objective of a priced lateness, else the cost
  std::vector<int> endTimes;  // per list, the array of its visits' service ends; empty without windows
};

template <class E>
class VrptwWriter {
public:
  explicit VrptwWriter(E& e) : e_(e) {}

  Written write(const VrptwInstance& inst) {
    Written out;
    const int dist = matrix(inst.distances);
    const int legOut = e_.constArray(inst.depotOut);
    const int legIn = e_.constArray(inst.depotIn);
    const bool timed = inst.windows != Windows::None;
    int travel = -1, departure = -1, ready = -1, service = -1, due = -1, back = -1;
    if (timed) {
      travel = matrix(inst.travel);
      departure = e_.constArray(inst.departure);
      ready = e_.constArray(inst.ready);
      service = e_.constArray(inst.service);
      due = e_.constArray(inst.due);
      if (inst.returnDeadline) back = e_.constArray(inst.back);
    }
    const int demands = inst.capacity > 0 ? e_.constArray(inst.demands) : -1;
    std::vector<int> costs, used, counts, late;
    for (std::int64_t k = 0; k < inst.trucks; ++k) {
      const int x = e_.node(op::kList, {e_.constant(inst.n)});
      out.lists.push_back(x);
      const int count = e_.node(op::kCount, {x});
      const int last = e_.node(op::kSub, {count, e_.constant(1)});
      const int legs = e_.node(op::kSum, {e_.node(op::kAt, {legOut, e_.node(op::kAt, {x, e_.constant(0)})}),
                                          e_.node(op::kAt, {legIn, e_.node(op::kAt, {x, last})})});
      const int nonEmpty = e_.node(op::kGt, {count, e_.constant(0)});
      costs.push_back(e_.node(op::kSum, {routeDistance(dist, x, count), e_.node(op::kIf, {nonEmpty, legs, e_.constant(0)})}));
      used.push_back(e_.node(op::kGt, {count, e_.constant(0)}));
      counts.push_back(count);
      if (timed) {
        const int times = endTimes(x, count, travel, departure, ready, service);
        out.endTimes.push_back(times);
        late.push_back(visitLateness(x, count, times, due));
        if (inst.returnDeadline) late.push_back(returnLateness(x, count, times, back, inst.depotDue));
      }
      if (inst.maxVisits > 0) e_.constraint(e_.node(op::kLeq, {count, e_.constant(inst.maxVisits)}));
      if (inst.capacity > 0) {
        const int v = e_.argument();
        const int load = e_.node(op::kSum, {x, e_.node(op::kLambdaFunction, {v, at(demands, v)})});
        e_.constraint(e_.node(op::kLeq, {load, e_.constant(inst.capacity)}));
      }
      if (const auto f = inst.forbidden.find(k); f != inst.forbidden.end()) {
        for (const std::int64_t c : f->second)
          e_.constraint(e_.node(op::kNot, {e_.node(op::kContains, {x, e_.constant(c)})}));
      }
      if (const auto f = inst.fixedFirst.find(k); f != inst.fixedFirst.end()) {
        for (std::size_t p = 0; p < f->second.size(); ++p)
          e_.constraint(e_.node(op::kEq, {e_.node(op::kAt, {x, e_.constant(std::int64_t(p))}), e_.constant(f->second[p])}));
      }
      if (const auto f = inst.fixedLast.find(k); f != inst.fixedLast.end()) {
        for (std::size_t p = 0; p < f->second.size(); ++p) {
          const int position = e_.node(op::kSub, {count, e_.constant(std::int64_t(p) + 1)});
          e_.constraint(e_.node(op::kEq, {e_.node(op::kAt, {x, position}), e_.constant(f->second[p])}));
        }
      }
      for (const auto& [a, b] : inst.precedences) {
        e_.constraint(
            e_.node(op::kLeq, {e_.node(op::kIndexOf, {x, e_.constant(a)}), e_.node(op::kIndexOf, {x, e_.constant(b)})}));
      }
    }
    e_.constraint(e_.node(inst.optionalVisits ? op::kDisjoint : op::kPartition, out.lists));
    std::vector<int> total = costs;
    if (inst.perRoute != 0) total.push_back(e_.node(op::kProd, {e_.constant(inst.perRoute), e_.node(op::kSum, used)}));
    if (inst.perCustomer != 0)
      total.push_back(e_.node(op::kProd, {e_.constant(inst.perCustomer), e_.node(op::kSum, counts)}));
    out.cost = e_.node(op::kSum, total);
    out.objective = out.cost;
    if (timed) {
      out.lateness = e_.node(op::kSum, late);
      if (inst.windows == Windows::Hard) {
        e_.constraint(e_.node(op::kEq, {out.lateness, e_.constant(0)}));
      } else if (inst.latenessPrice > 0) {
        const int priced = inst.latenessPrice == 1
                               ? out.lateness
                               : e_.node(op::kProd, {e_.constant(inst.latenessPrice), out.lateness});
        out.objective = e_.node(op::kSum, {out.cost, priced});
      } else {
        e_.minimize(out.lateness);
      }
    }
    e_.minimize(out.objective);
    return out;
  }

private:
  int matrix(const Matrix& rows) {
    std::vector<int> r;
    for (const auto& row : rows) r.push_back(e_.constArray(row));
    return e_.node(op::kArray, r);
  }
  int at(int a, int i) { return e_.node(op::kAt, {a, i}); }
  // sum(1..end, i => M[x[i - 1]][x[i]]).
  int routeDistance(int m, int x, int end) {
    const int i = e_.argument();
    const int arc = e_.node(op::kAt, {m, at(x, e_.node(op::kSub, {i, e_.constant(1)})), at(x, i)});
    return e_.node(op::kSum, {e_.node(op::kRange, {e_.constant(1), end}), e_.node(op::kLambdaFunction, {i, arc})});
  }
  // array(0..count, (i, p) => max(ready[x[i]], i == 0 ? departure[x[i]] : p + travel[x[i - 1]][x[i]]) +
  // service[x[i]], 0): the end of service at each visit.
  int endTimes(int x, int count, int travel, int departure, int ready, int service) {
    const int i = e_.argument();
    const int p = e_.argument();
    const int leg = at(departure, at(x, i));
    const int step = e_.node(op::kAt, {travel, at(x, e_.node(op::kSub, {i, e_.constant(1)})), at(x, i)});
    const int arrival = e_.node(op::kIf, {e_.node(op::kEq, {i, e_.constant(0)}), leg, e_.node(op::kSum, {p, step})});
    const int start = e_.node(op::kMax, {at(ready, at(x, i)), arrival});
    const int end = e_.node(op::kSum, {start, at(service, at(x, i))});
    const int f = e_.node(op::kLambdaFunction, {i, p, end});
    return e_.node(op::kArray, {e_.node(op::kRange, {e_.constant(0), count}), f, e_.constant(0)});
  }
  // sum(0..count, j => max(0, times[j] - due[x[j]])).
  int visitLateness(int x, int count, int times, int due) {
    const int j = e_.argument();
    const int late = e_.node(op::kMax, {e_.constant(0), e_.node(op::kSub, {at(times, j), at(due, at(x, j))})});
    return e_.node(op::kSum, {e_.node(op::kRange, {e_.constant(0), count}), e_.node(op::kLambdaFunction, {j, late})});
  }
  // count > 0 ? max(0, times[count - 1] + back[x[count - 1]] - depotDue) : 0.
  int returnLateness(int x, int count, int times, int back, std::int64_t depotDue) {
    const int last = e_.node(op::kSub, {count, e_.constant(1)});
    const int arrival = e_.node(op::kSum, {at(times, last), at(back, at(x, last))});
    const int late = e_.node(op::kMax, {e_.constant(0), e_.node(op::kSub, {arrival, e_.constant(depotDue)})});
    return e_.node(op::kIf, {e_.node(op::kGt, {count, e_.constant(0)}), late, e_.constant(0)});
  }

  E& e_;
};

// --- Brute force ---

struct Evaluation {
  bool feasible = false;
  std::int64_t lateness = 0;
  std::int64_t cost = 0;
};

// The lateness of one route's schedule (visits and, with a deadline, the
// return).
inline std::int64_t routeLateness(const VrptwInstance& inst, const Route& r) {
  if (inst.windows == Windows::None || r.empty()) return 0;
  std::int64_t late = 0, t = 0;
  for (std::size_t k = 0; k < r.size(); ++k) {
    const std::int64_t c = r[k];
    const std::int64_t arrival = k == 0 ? inst.departure[c] : t + inst.travel[r[k - 1]][c];
    t = std::max(inst.ready[c], arrival) + inst.service[c];
    late += std::max<std::int64_t>(0, t - inst.due[c]);
  }
  if (inst.returnDeadline) late += std::max<std::int64_t>(0, t + inst.back[r.back()] - inst.depotDue);
  return late;
}

inline std::int64_t routeCost(const VrptwInstance& inst, const Route& r) {
  if (r.empty()) return 0;
  std::int64_t c = inst.depotOut[r.front()] + inst.depotIn[r.back()] + inst.perRoute +
                   inst.perCustomer * std::int64_t(r.size());
  for (std::size_t k = 1; k < r.size(); ++k) c += inst.distances[r[k - 1]][r[k]];
  return c;
}

// Whether route r may be truck k's: its fixed ends, forbidden customers,
// visit limit, capacity and precedences.
inline bool fitsTruck(const VrptwInstance& inst, const Route& r, std::int64_t k) {
  if (const auto f = inst.fixedFirst.find(k); f != inst.fixedFirst.end()) {
    if (r.size() < f->second.size() || !std::equal(f->second.begin(), f->second.end(), r.begin())) return false;
  }
  if (const auto f = inst.fixedLast.find(k); f != inst.fixedLast.end()) {
    if (r.size() < f->second.size() || !std::equal(f->second.begin(), f->second.end(), r.rbegin())) return false;
  }
  if (const auto f = inst.forbidden.find(k); f != inst.forbidden.end()) {
    for (const std::int64_t c : f->second)
      if (std::find(r.begin(), r.end(), c) != r.end()) return false;
  }
  if (inst.maxVisits > 0 && std::int64_t(r.size()) > inst.maxVisits) return false;
  if (inst.capacity > 0) {
    std::int64_t load = 0;
    for (const std::int64_t c : r) load += inst.demands[std::size_t(c)];
    if (load > inst.capacity) return false;
  }
  for (const auto& [a, b] : inst.precedences) {
    const auto pa = std::find(r.begin(), r.end(), a);
    const auto pb = std::find(r.begin(), r.end(), b);
    const std::int64_t ia = pa == r.end() ? -1 : pa - r.begin();
    const std::int64_t ib = pb == r.end() ? -1 : pb - r.begin();
    if (!(ia <= ib)) return false;
  }
  return true;
}

// The routes of the trucks in list order (empty routes included).
inline Evaluation evaluate(const VrptwInstance& inst, const std::vector<Route>& byTruck) {
  Evaluation e;
  for (std::int64_t k = 0; k < inst.trucks; ++k) {
    if (!fitsTruck(inst, byTruck[std::size_t(k)], k)) return e;
    e.lateness += routeLateness(inst, byTruck[std::size_t(k)]);
    e.cost += routeCost(inst, byTruck[std::size_t(k)]);
  }
  if (inst.windows == Windows::Hard && e.lateness > 0) return e;
  e.feasible = true;
  return e;
}

// The best (lateness, cost) over every assignment of every customer to the
// trucks in every order (with a priced lateness, the least cost plus price
// times lateness); nullopt when nothing is feasible.
inline std::optional<Evaluation> bruteForce(const VrptwInstance& inst) {
  std::optional<Evaluation> best;
  std::vector<Route> routes(static_cast<std::size_t>(inst.trucks));
  const auto better = [&](const Evaluation& e) {
    if (!best) return true;
    if (inst.windows == Windows::Soft && inst.latenessPrice > 0)
      return e.cost + inst.latenessPrice * e.lateness < best->cost + inst.latenessPrice * best->lateness;
    if (inst.windows == Windows::Soft && e.lateness != best->lateness) return e.lateness < best->lateness;
    return e.cost < best->cost;
  };
  const auto place = [&](auto& self, std::int64_t c) -> void {
    if (c == inst.n) {
      const Evaluation e = evaluate(inst, routes);
      if (e.feasible && better(e)) best = e;
      return;
    }
    for (auto& r : routes) {
      for (std::size_t pos = 0; pos <= r.size(); ++pos) {
        r.insert(r.begin() + std::ptrdiff_t(pos), c);
        self(self, c + 1);
        r.erase(r.begin() + std::ptrdiff_t(pos));
      }
    }
  };
  place(place, 0);
  return best;
}

// A random instance: distances and travel times between 1 and 30 (travel
// times the distances, or a matrix of their own), windows placed around a
// random route's schedule so that some are tight.
inline VrptwInstance randomInstance(std::mt19937& rng, std::int64_t n, std::int64_t trucks, Windows windows) {
  VrptwInstance inst;
  inst.n = n;
  inst.trucks = trucks;
  inst.windows = windows;
  std::uniform_int_distribution<std::int64_t> d(1, 30);
  const auto randomMatrix = [&]() {
    Matrix m(std::size_t(n), std::vector<std::int64_t>(std::size_t(n), 0));
    for (auto& row : m)
      for (auto& v : row) v = d(rng);
    return m;
  };
  const auto randomArray = [&](std::int64_t lo, std::int64_t hi) {
    std::uniform_int_distribution<std::int64_t> a(lo, hi);
    std::vector<std::int64_t> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = a(rng);
    return v;
  };
  inst.distances = randomMatrix();
  inst.depotOut = randomArray(1, 30);
  inst.depotIn = randomArray(1, 30);
  if (windows != Windows::None) {
    inst.travel = rng() % 2 == 0 ? inst.distances : randomMatrix();
    inst.departure = randomArray(1, 30);
    inst.service = randomArray(0, 5);
    inst.ready = randomArray(0, 60);
    inst.due = inst.ready;
    std::uniform_int_distribution<std::int64_t> width(10, 80);
    for (auto& x : inst.due) x += width(rng);
    inst.back = randomArray(1, 30);
    inst.depotDue = 60 + std::int64_t(rng() % 120);
  }
  return inst;
}

// The lists' values written back as routes.
inline std::string routesText(const std::vector<Route>& routes) {
  std::ostringstream s;
  for (const Route& r : routes) {
    s << '[';
    for (const std::int64_t c : r) s << ' ' << c;
    s << " ] ";
  }
  return s.str();
}

}  // namespace vrptw_models
}  // namespace vorlan
