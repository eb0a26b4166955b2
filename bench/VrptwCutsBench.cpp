// The arc-flow bounder on generated VRPTW instances, built directly as
// routing models: the root bound with and without the time-window cuts
// (exact and approximate time-window capacity cuts, tournament cuts on
// impossible sequences, reachability cuts) and its gap to the greedy
// initial routes, for 15, 25 and 40 customers with tight and wide windows;
// then their solves through the C interface. A plain program printing two
// tables.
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
//
// Then the same instances are written as users write them (one list per
// truck, the lateness of the visits and of the return forced to zero, the
// capacity; tests/routing/VrptwModels.h) and solved through the C interface
// with the default engines: status, seconds, value, bound and gap at the
// end, and the root bound of the branch-cut-price tree (its log's first
// "VRP colgen ended with final lower bound", nan when the tree logged none)
// with its gap. Arguments: the time limit in seconds
// (120; 0 skips the solves) and the threads (4).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "routing/arcs/VrpArcsBounderEngine.h"
#include "routing/arcs/VrpCuts.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"
#include "routing/VrptwModels.h"
#include "vorlan/vorlan.h"

namespace vrptw_cuts_bench {

constexpr double kService = 10;
constexpr double kCapacity = 50;
constexpr double kHorizon = 400;

// The generated data, before any tightening.
struct Data {
  std::uint32_t n = 0;
  std::vector<double> travel, out, in, demands, ready, due;
};

Data generate(std::uint32_t n, double width, std::uint32_t seed) {
  Data d;
  d.n = n;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coordinate(0, 100);
  std::vector<double> x(n + 1), y(n + 1);
  for (std::uint32_t i = 0; i <= n; ++i) {
    x[i] = coordinate(rng);
    y[i] = coordinate(rng);
  }
  const auto dist = [&](std::uint32_t a, std::uint32_t b) { return std::ceil(std::hypot(x[a] - x[b], y[a] - y[b])); };
  d.travel.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (std::uint32_t i = 0; i < n; ++i)
    for (std::uint32_t j = 0; j < n; ++j)
      if (i != j) d.travel[static_cast<std::size_t>(i) * n + j] = dist(i, j);
  for (std::uint32_t i = 0; i < n; ++i) {
    d.out.push_back(dist(n, i));
    d.in.push_back(dist(i, n));
  }
  std::uniform_int_distribution<int> demand(1, 10);
  std::uniform_real_distribution<double> readyDraw(0, 200);
  for (std::uint32_t i = 0; i < n; ++i) d.demands.push_back(demand(rng));
  for (std::uint32_t i = 0; i < n; ++i) {
    double ready = std::max(std::floor(readyDraw(rng)), d.out[i]);
    double due = ready + kService + width;
    // Every customer stays servable by a route of its own.
    const double latest = kHorizon - d.in[i];
    if (due > latest) due = latest;
    if (ready + kService > due) ready = due - kService;
    d.ready.push_back(ready);
    d.due.push_back(due);
  }
  return d;
}

struct Instance {
  Data data;
  vorlan::VrpModel model;
};

std::unique_ptr<Instance> makeInstance(std::uint32_t n, double width, std::uint32_t seed) {
  auto inst = std::make_unique<Instance>();
  inst->data = generate(n, width, seed);
  Data& d = inst->data;
  vorlan::VrpModel& m = inst->model;
  m.setNbCustomers(n);
  vorlan::VrpModel::TruckType t;
  t.depotIndex = n;
  t.arcMatrix = d.travel.data();
  t.arcWeight = 1;
  t.depotOutCosts = d.out.data();
  t.depotOutWeight = 1;
  t.depotInCosts = d.in.data();
  t.depotInWeight = 1;
  t.nbTrucks = n;
  t.formatIndex = 0;
  m.truckTypes.push_back(t);
  m.nbTrucks_ = n;
  vorlan::CapacityConstraint cc;
  for (const double q : d.demands) cc.totalDemand += q;
  cc.demands = d.demands;
  cc.truckCapacity = kCapacity;
  m.capacityConstraints.push_back(cc);
  vorlan::TruckFormat f;
  f.capacities.push_back(kCapacity);
  f.nbTrucks = n;
  f.truckTypes.push_back(0);
  m.truckFormats.push_back(f);
  m.hasTimeWindows_ = true;
  m.travelMatrix = d.travel.data();
  m.depotTravelTimes = d.out.data();
  m.returnTravelTimes = d.in.data();
  m.horizon = kHorizon;
  for (std::uint32_t i = 0; i < n; ++i) {
    vorlan::TimeWindow& w = m.timeWindows[i];
    w.serviceTime = kService;
    w.readyTime = d.ready[i];
    w.dueTime = d.due[i];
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

// --- the solve through the C interface -----------------------------------

struct ApiEmitter {
  VnOptimizer* o;
  int constant(std::int64_t v) { return vn_create_int_constant(o, v); }
  int constArray(const std::vector<std::int64_t>& v) {
    return vn_create_int_const_array(o, v.data(), static_cast<int>(v.size()));
  }
  int node(std::uint8_t op, const std::vector<int>& operands) {
    return vn_create_expression_n(o, op, operands.data(), static_cast<int>(operands.size()));
  }
  int argument() { return vn_create_expression(o, VN_OPERATOR_ARGUMENT); }
  void constraint(int e) { vn_add_constraint(o, e); }
  void minimize(int e) { vn_add_objective(o, e, VN_OBJECTIVE_MINIMIZE); }
};

std::vector<std::int64_t> integers(const std::vector<double>& v) { return {v.begin(), v.end()}; }

// The same data as the model users write: one list per truck, hard windows
// (the lateness of the visits and of the return by the horizon forced to
// zero), the capacity, the distances as costs.
vorlan::vrptw_models::VrptwInstance userInstance(const Data& d) {
  vorlan::vrptw_models::VrptwInstance inst;
  const std::size_t n = d.n;
  inst.n = static_cast<std::int64_t>(n);
  inst.trucks = static_cast<std::int64_t>(n);
  inst.windows = vorlan::vrptw_models::Windows::Hard;
  inst.distances.assign(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) inst.distances[i][j] = static_cast<std::int64_t>(d.travel[i * n + j]);
  inst.travel = inst.distances;
  inst.depotOut = integers(d.out);
  inst.depotIn = integers(d.in);
  inst.departure = inst.depotOut;
  inst.back = inst.depotIn;
  inst.ready = integers(d.ready);
  inst.due = integers(d.due);
  inst.service.assign(n, static_cast<std::int64_t>(kService));
  inst.returnDeadline = true;
  inst.depotDue = static_cast<std::int64_t>(kHorizon);
  inst.demands = integers(d.demands);
  inst.capacity = static_cast<std::int64_t>(kCapacity);
  return inst;
}

// The root bound of the branch-cut-price tree, read off its log: the first
// column generation's final lower bound, and when it came.
struct RootBound {
  std::mutex mutex;
  std::string pending;
  bool seen = false;
  double value = NAN;
  double seconds = 0;
  std::chrono::steady_clock::time_point start;
};

void readRootBound(VnOptimizer*, const char* text, int length, void* data) {
  static const std::string kLine = "VRP colgen ended with final lower bound ";
  auto* root = static_cast<RootBound*>(data);
  std::lock_guard<std::mutex> lock(root->mutex);
  if (root->seen) return;
  root->pending.append(text, static_cast<std::size_t>(length));
  const std::size_t at = root->pending.find(kLine);
  if (at == std::string::npos || root->pending.find('\n', at) == std::string::npos) {
    if (at == std::string::npos && root->pending.size() > 4096) root->pending.erase(0, root->pending.size() - 256);
    return;
  }
  root->seen = true;
  root->value = std::atof(root->pending.c_str() + at + kLine.size());
  root->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - root->start).count();
}

struct SolveResult {
  VnSolutionStatus status = VN_SOLUTION_STATUS_INFEASIBLE;
  double seconds = 0;
  std::int64_t value = 0, bound = 0;
  double rootBound = NAN, rootSeconds = 0;
};

SolveResult solve(const Data& d, int seconds, int threads, std::uint32_t seed) {
  SolveResult r;
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "seed", static_cast<int>(seed));
  // The log writer hears the routing lines only when the solve logs.
  vn_attrs_set_int(params, "verbosity", 1);
  vn_attrs_set_int(params, "vrpVerbosity", 3);
  RootBound root;
  vn_set_log_writer(o, readRootBound, &root, 0);
  ApiEmitter emitter{o};
  const vorlan::vrptw_models::Written written =
      vorlan::vrptw_models::VrptwWriter<ApiEmitter>(emitter).write(userInstance(d));
  vn_close(o);
  root.start = std::chrono::steady_clock::now();
  vn_solve(o);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - root.start).count();
  VnSolution* solution = vn_best_solution(o);
  r.status = vn_solution_status(solution);
  if (r.status == VN_SOLUTION_STATUS_FEASIBLE || r.status == VN_SOLUTION_STATUS_OPTIMAL)
    r.value = vn_solution_int_value(solution, written.cost);
  r.bound = vn_solution_int_objective_bound(solution, 0);
  r.rootBound = root.value;
  r.rootSeconds = root.seconds;
  vn_delete_optimizer(o);
  return r;
}

const char* statusText(VnSolutionStatus s) {
  switch (s) {
    case VN_SOLUTION_STATUS_INCONSISTENT: return "inconsistent";
    case VN_SOLUTION_STATUS_INFEASIBLE: return "none";
    case VN_SOLUTION_STATUS_FEASIBLE: return "feasible";
    case VN_SOLUTION_STATUS_OPTIMAL: return "optimal";
  }
  return "?";
}

}  // namespace vrptw_cuts_bench

int main(int argc, char** argv) {
  namespace b = vrptw_cuts_bench;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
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
  if (seconds <= 0) return 0;
  std::printf("\nSolves through the C interface, %d s limit, %d threads: status, seconds, best value, bound and\n"
              "gap at the end; the root bound of the branch-cut-price tree, its gap to the best value and\n"
              "when it came\n",
              seconds, threads);
  std::printf("%4s %6s | %9s %8s %9s %9s %7s | %9s %7s %7s\n", "n", "window", "status", "s", "value", "bound", "gap%",
              "root", "gap%", "s");
  for (std::uint32_t n : {15u, 25u, 40u}) {
    for (double width : {20.0, 120.0}) {
      const b::SolveResult r = b::solve(b::generate(n, width, 11 + n), seconds, threads, 11 + n);
      const bool found = r.status == VN_SOLUTION_STATUS_FEASIBLE || r.status == VN_SOLUTION_STATUS_OPTIMAL;
      const auto gap = [&](double lower) {
        return found && r.value > 0 ? 100.0 * (double(r.value) - lower) / double(r.value) : NAN;
      };
      std::printf("%4u %6s | %9s %8.2f %9lld %9lld %7.2f | %9.2f %7.2f %7.2f\n", n, width < 50 ? "tight" : "wide",
                  b::statusText(r.status), r.seconds, static_cast<long long>(r.value), static_cast<long long>(r.bound),
                  gap(double(r.bound)), r.rootBound, gap(r.rootBound), r.rootSeconds);
      std::fflush(stdout);
    }
  }
  return 0;
}
