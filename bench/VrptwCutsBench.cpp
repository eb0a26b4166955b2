// The arc-flow bounder on generated VRPTW instances, built directly as
// routing models: the root bound with and without the time-window cuts
// (exact and approximate time-window capacity cuts, tournament cuts on
// impossible sequences, reachability cuts) and its gap to the greedy
// initial routes, for 15, 25 and 40 customers with tight and wide windows.
// A plain program printing one table.
//
// Instances (seed 11 + n): a depot and customers at random points of a
// 100 x 100 square, travel times the Euclidean distances rounded up,
// service 10, demands 1 .. 10, capacity 50, as many trucks as customers;
// ready times spread over [0, 200] once the depot leg allows them, windows
// 20 (tight) or 120 (wide) wide, horizon 400. The windows are tightened
// (ready times, horizon, due times) and the model is in the no-lateness
// mode, as the routing task leaves it before the arc bounder runs.
//
// Each instance is bounded twice: once without a known solution (the
// time-window families stay off), once told of the greedy solution on
// time first (the bounder then enables them). Columns: the greedy cost
// (upper bound), each root bound with its gap to it and its seconds, and
// the cuts of the time-window families in the second run.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "routing/arcs/VrpArcsBounderEngine.h"
#include "routing/arcs/VrpCuts.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vrptw_cuts_bench {

struct Instance {
  std::vector<double> travel, out, in, demands;
  vorlan::VrpModel model;
};

std::unique_ptr<Instance> makeInstance(std::uint32_t n, double width, std::uint32_t seed) {
  auto inst = std::make_unique<Instance>();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coordinate(0, 100);
  std::vector<double> x(n + 1), y(n + 1);
  for (std::uint32_t i = 0; i <= n; ++i) {
    x[i] = coordinate(rng);
    y[i] = coordinate(rng);
  }
  const auto dist = [&](std::uint32_t a, std::uint32_t b) { return std::ceil(std::hypot(x[a] - x[b], y[a] - y[b])); };
  inst->travel.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if (i != j) inst->travel[static_cast<std::size_t>(i) * n + j] = dist(i, j);
  for (std::uint32_t i = 0; i < n; ++i) {
    inst->out.push_back(dist(n, i));
    inst->in.push_back(dist(i, n));
  }
  std::uniform_int_distribution<int> demand(1, 10);
  std::uniform_real_distribution<double> readyDraw(0, 200);
  vorlan::VrpModel& m = inst->model;
  m.setNbCustomers(n);
  vorlan::VrpModel::TruckType t;
  t.depotIndex = n;
  t.arcMatrix = inst->travel.data();
  t.arcWeight = 1;
  t.depotOutCosts = inst->out.data();
  t.depotOutWeight = 1;
  t.depotInCosts = inst->in.data();
  t.depotInWeight = 1;
  t.nbTrucks = n;
  t.formatIndex = 0;
  m.truckTypes.push_back(t);
  m.nbTrucks_ = n;
  vorlan::CapacityConstraint cc;
  for (std::uint32_t i = 0; i < n; ++i) {
    inst->demands.push_back(demand(rng));
    cc.totalDemand += inst->demands.back();
  }
  cc.demands = inst->demands;
  cc.truckCapacity = 50;
  m.capacityConstraints.push_back(cc);
  vorlan::TruckFormat f;
  f.capacities.push_back(50);
  f.nbTrucks = n;
  f.truckTypes.push_back(0);
  m.truckFormats.push_back(f);
  m.hasTimeWindows_ = true;
  m.travelMatrix = inst->travel.data();
  m.depotTravelTimes = inst->out.data();
  m.returnTravelTimes = inst->in.data();
  m.horizon = 400;
  for (std::uint32_t i = 0; i < n; ++i) {
    vorlan::TimeWindow& w = m.timeWindows[i];
    w.serviceTime = 10;
    w.readyTime = std::max(std::floor(readyDraw(rng)), inst->out[i]);
    w.dueTime = w.readyTime + w.serviceTime + width;
    // Every customer stays servable by a route of its own.
    const double latest = m.horizon - inst->in[i];
    if (w.dueTime > latest) w.dueTime = latest;
    if (w.readyTime + w.serviceTime > w.dueTime) w.readyTime = w.dueTime - w.serviceTime;
  }
  m.finalize();
  m.tightenReadyTimes();
  m.boundHorizon();
  m.enableNoLatenessMode();
  return inst;
}

struct Result {
  double bound = 0;
  double seconds = 0;
  std::map<vorlan::VrpCutType, std::uint32_t> timeWindowCuts;
};

Result bound(const vorlan::VrpModel& model, const vorlan::VrpSolution* known) {
  Result r;
  vorlan::VrpArcsBounderEngine engine(model, 1);
  if (known != nullptr) {
    std::int64_t routes = 0;
    for (const auto& group : known->routes) routes += static_cast<std::int64_t>(group.size());
    engine.onExternalSolution(0, routes, vorlan::computeRoutesCost(*known, model));
  }
  const auto start = std::chrono::steady_clock::now();
  engine.run();
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.bound = engine.bound();
  for (std::size_t k = 0; k < engine.cutPool().size(); ++k) {
    const vorlan::VrpCut& cut = engine.cutPool().cut(k);
    if (cut.origin() == vorlan::VrpCutOrigin::TimeWindows) ++r.timeWindowCuts[cut.type()];
  }
  return r;
}

}  // namespace vrptw_cuts_bench

int main() {
  namespace b = vrptw_cuts_bench;
  std::printf("%4s %6s %9s | %9s %7s %7s | %9s %7s %7s | %5s %5s %5s\n", "n", "window", "greedy", "noTW", "gap%",
              "s", "withTW", "gap%", "s", "cap", "tour", "reach");
  for (std::uint32_t n : {15u, 25u, 40u}) {
    for (double width : {20.0, 120.0}) {
      auto inst = b::makeInstance(n, width, 11 + n);
      vorlan::VrpSolution greedy;
      greedy.routes = vorlan::buildInitialRoutes(inst->model, true);
      greedy.nbTruckTypes = 1;
      greedy.valid = true;
      const bool feasible = inst->model.isFeasible(greedy);
      const double upper = feasible ? vorlan::computeRoutesCost(greedy, inst->model) : NAN;
      const b::Result plain = b::bound(inst->model, nullptr);
      b::Result cut = b::bound(inst->model, feasible ? &greedy : nullptr);
      const auto gap = [&](double lower) { return 100.0 * (upper - lower) / upper; };
      std::printf("%4u %6s %9.1f | %9.2f %7.2f %7.2f | %9.2f %7.2f %7.2f | %5u %5u %5u\n", n,
                  width < 50 ? "tight" : "wide", upper, plain.bound, gap(plain.bound), plain.seconds, cut.bound,
                  gap(cut.bound), cut.seconds, cut.timeWindowCuts[vorlan::VrpCutType::Capacity],
                  cut.timeWindowCuts[vorlan::VrpCutType::Tournament],
                  cut.timeWindowCuts[vorlan::VrpCutType::Reachability]);
    }
  }
  return 0;
}
