// Small random routing models with time windows, built directly as a
// VrpModel, and the enumeration of their time-feasible routes and route
// sets: the reference the window tightening and the time-window cuts are
// checked against.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "routing/vrp/VrpModel.h"

namespace vorlan::tw_instances {

struct TwOptions {
  std::uint32_t nbCustomers = 5;
  std::uint32_t nbTrucks = 3;
  bool integerTimes = true;
  bool metric = false;        // false: travel times drawn independently per arc
  double windowWidth = 40;    // the largest window width
  double readySpread = 80;    // ready times drawn in [0, readySpread]
  double maxService = 6;
  double horizon = std::numeric_limits<double>::infinity();
  double capacity = 0;        // 0: no capacity constraint
};

// The model and the tables it points at (customers 0 .. n-1, depot n).
struct TwInstance {
  std::vector<double> travel;  // n x n
  std::vector<double> out;     // depot to customer
  std::vector<double> in;      // customer to depot
  std::vector<double> demands;
  VrpModel model;

  std::string describe() const {
    std::ostringstream os;
    const std::uint32_t n = model.nbCustomers();
    os << "n=" << n << " trucks=" << model.nbTrucks() << " horizon=" << model.horizon << "\n";
    for (std::uint32_t i = 0; i < n; ++i) {
      const TimeWindow& w = model.timeWindows[i];
      os << " c" << i << " [" << w.readyTime << "," << w.dueTime << "] s=" << w.serviceTime
         << " out=" << out[i] << " in=" << in[i];
      if (!demands.empty()) os << " d=" << demands[i];
      os << " row:";
      for (std::uint32_t j = 0; j < n; ++j) os << " " << travel[static_cast<std::size_t>(i) * n + j];
      os << "\n";
    }
    return os.str();
  }
};

inline std::unique_ptr<TwInstance> makeTwInstance(const TwOptions& o, std::mt19937& rng) {
  auto inst = std::make_unique<TwInstance>();
  const std::uint32_t n = o.nbCustomers;
  auto draw = [&](double lo, double hi) {
    std::uniform_real_distribution<double> d(lo, hi);
    const double v = d(rng);
    return o.integerTimes ? std::floor(v) : v;
  };
  std::vector<double> x(n + 1), y(n + 1);
  for (std::uint32_t i = 0; i <= n; ++i) {
    x[i] = std::uniform_real_distribution<double>(0, 30)(rng);
    y[i] = std::uniform_real_distribution<double>(0, 30)(rng);
  }
  auto metricTime = [&](std::uint32_t a, std::uint32_t b) {
    const double d = std::hypot(x[a] - x[b], y[a] - y[b]);
    return o.integerTimes ? std::ceil(d) : d;
  };
  auto time = [&](std::uint32_t a, std::uint32_t b) { return o.metric ? metricTime(a, b) : draw(1, 40); };
  inst->travel.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if (i != j) inst->travel[static_cast<std::size_t>(i) * n + j] = time(i, j);
  inst->out.resize(n);
  inst->in.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    inst->out[i] = time(n, i);
    inst->in[i] = time(i, n);
  }
  VrpModel& m = inst->model;
  m.setNbCustomers(n);
  VrpModel::TruckType t;
  t.depotIndex = n;
  t.arcMatrix = inst->travel.data();
  t.arcWeight = 1;
  t.depotOutCosts = inst->out.data();
  t.depotOutWeight = 1;
  t.depotInCosts = inst->in.data();
  t.depotInWeight = 1;
  t.nbTrucks = o.nbTrucks;
  m.truckTypes.push_back(t);
  m.nbTrucks_ = o.nbTrucks;
  if (o.capacity > 0) {
    inst->demands.resize(n);
    CapacityConstraint cc;
    for (std::uint32_t i = 0; i < n; ++i) {
      inst->demands[i] = std::floor(std::uniform_real_distribution<double>(1, 5)(rng));
      cc.totalDemand += inst->demands[i];
    }
    cc.demands = inst->demands;
    cc.truckCapacity = o.capacity;
    m.capacityConstraints.push_back(cc);
    TruckFormat f;
    f.capacities.push_back(o.capacity);
    f.nbTrucks = o.nbTrucks;
    f.truckTypes.push_back(0);
    m.truckFormats.push_back(f);
    m.truckTypes[0].formatIndex = 0;
  }
  m.hasTimeWindows_ = true;
  m.travelMatrix = inst->travel.data();
  m.depotTravelTimes = inst->out.data();
  m.returnTravelTimes = inst->in.data();
  m.horizon = o.horizon;
  for (std::uint32_t i = 0; i < n; ++i) {
    TimeWindow& w = m.timeWindows[i];
    w.serviceTime = draw(0, o.maxService);
    w.readyTime = draw(0, o.readySpread);
    w.dueTime = w.readyTime + w.serviceTime + draw(0, o.windowWidth);
  }
  m.finalize();
  return inst;
}

// The lateness of the route depot, customers..., depot (as the model's
// schedule test counts it).
inline double routeLateness(const VrpModel& m, const std::vector<std::uint32_t>& route) {
  std::vector<std::uint32_t> nodes{m.nbCustomers()};
  nodes.insert(nodes.end(), route.begin(), route.end());
  nodes.push_back(m.nbCustomers());
  return sequenceTiming(nodes, m).second;
}

inline bool routeFitsCapacity(const VrpModel& m, const std::vector<std::uint32_t>& route) {
  for (const CapacityConstraint& cc : m.capacityConstraints) {
    double load = 0;
    for (std::uint32_t c : route) load += cc.demands[c];
    if (load > cc.truckCapacity + 1e-9) return false;
  }
  return true;
}

// Every non-empty sequence of distinct customers (each route as an order).
inline void forEachSequence(std::uint32_t n, const std::function<void(const std::vector<std::uint32_t>&)>& visit) {
  std::vector<std::uint32_t> seq;
  std::vector<bool> used(n, false);
  std::function<void()> grow = [&] {
    for (std::uint32_t c = 0; c < n; ++c) {
      if (used[c]) continue;
      used[c] = true;
      seq.push_back(c);
      visit(seq);
      grow();
      seq.pop_back();
      used[c] = false;
    }
  };
  grow();
}

// The routes that meet every window (lateness at most 1e-6) and every
// capacity.
inline std::vector<std::vector<std::uint32_t>> feasibleRoutes(const VrpModel& m) {
  std::vector<std::vector<std::uint32_t>> routes;
  forEachSequence(m.nbCustomers(), [&](const std::vector<std::uint32_t>& r) {
    if (routeLateness(m, r) <= 1e-6 && routeFitsCapacity(m, r)) routes.push_back(r);
  });
  return routes;
}

// Every set of at most nbTrucks feasible routes serving each customer
// exactly once.
inline void forEachFeasibleSolution(const VrpModel& m,
                                    const std::function<void(const std::vector<std::vector<std::uint32_t>>&)>& visit) {
  const std::uint32_t n = m.nbCustomers();
  const std::vector<std::vector<std::uint32_t>> routes = feasibleRoutes(m);
  std::vector<std::vector<std::size_t>> byFirstMember(n);  // routes whose smallest customer is c
  for (std::size_t r = 0; r < routes.size(); ++r)
    byFirstMember[*std::min_element(routes[r].begin(), routes[r].end())].push_back(r);
  std::vector<bool> served(n, false);
  std::vector<std::vector<std::uint32_t>> chosen;
  std::function<void()> cover = [&] {
    std::uint32_t c = 0;
    while (c < n && served[c]) ++c;
    if (c == n) {
      visit(chosen);
      return;
    }
    if (chosen.size() >= m.nbTrucks()) return;
    for (std::size_t r : byFirstMember[c]) {
      const std::vector<std::uint32_t>& route = routes[r];
      if (std::any_of(route.begin(), route.end(), [&](std::uint32_t v) { return served[v]; })) continue;
      for (std::uint32_t v : route) served[v] = true;
      chosen.push_back(route);
      cover();
      chosen.pop_back();
      for (std::uint32_t v : route) served[v] = false;
    }
  };
  cover();
}

}  // namespace vorlan::tw_instances
