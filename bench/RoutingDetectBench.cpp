// The routing environment's detection on generated CVRPs written through
// the C interface, and the greedy routes its task publishes: one line per
// size (default 100, 1,000 and 5,000 customers).
//
// An instance: a depot and the customers at random points of a 1,000 x
// 1,000 square, distances the rounded Euclidean ones (the depot legs from
// the same points), demands 1 .. 100, a capacity of 1,000 (about twenty
// customers a route) and trucks the bound ceil(total demand / capacity)
// plus a tenth of it and one more as slack. The model is the one users
// write (tests/api/CvrpApiWriter.h): one list per truck, a partition, the
// loads bounded, the route distances with their depot legs, the total
// minimised.
//
// Columns:
// - write: writing the model through the C interface;
// - close: vn_close with the routing engine on, the other engines off (the
//   presolve, then the routing environment's detection);
// - close0: the same model closed with "vrp" = 0 as well;
// - env: close - close0, the routing environment's share;
// - greedy: vn_solve with the routing engine alone, which publishes the
//   greedy routes and ends (a short time limit guards it); its cost, the
//   routes used and whether an independent check of the routes passes (every
//   customer once, loads within the capacity, the objective equal to the
//   routes' cost);
// - nn: for scale, the cost of capacity-bounded nearest-neighbour routes
//   built here (from the depot, always to the nearest unserved customer that
//   still fits, back to the depot when none does), and greedy / nn;
// - detected: the customers and trucks the environment reports;
// - peak0, peak: the process's peak resident memory after the close with
//   "vrp" = 0 and after the routing engine's close and solve (the instance
//   itself, held by the program, is in both).
//
// Usage: routing_detect_bench [customers...]; the status is 1 when a check
// fails or the environment does not report every customer.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "api/CvrpApiWriter.h"
#include "routing/CvrpInstances.h"
#include "vorlan/vorlan.h"

namespace routing_detect_bench {

using vorlan::cvrp_instances::CvrpInstance;
using vorlan::cvrp_instances::Routes;
namespace writer = vorlan::test::cvrp_api_writer;

constexpr std::int64_t kCapacity = 1000;
constexpr int kGreedyTimeLimit = 30;

CvrpInstance generate(std::int64_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coordinate(0.0, 1000.0);
  std::uniform_int_distribution<std::int64_t> demand(1, 100);
  const double depotX = coordinate(rng);
  const double depotY = coordinate(rng);
  std::vector<double> xs;
  std::vector<double> ys;
  CvrpInstance inst;
  inst.n = n;
  inst.capacity = kCapacity;
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    xs.push_back(coordinate(rng));
    ys.push_back(coordinate(rng));
    inst.demands.push_back(demand(rng));
    total += inst.demands.back();
  }
  const auto rounded = [](double dx, double dy) { return static_cast<std::int64_t>(std::lround(std::hypot(dx, dy))); };
  inst.distances.assign(static_cast<std::size_t>(n), std::vector<std::int64_t>(static_cast<std::size_t>(n), 0));
  for (std::size_t i = 0; i < xs.size(); ++i) {
    for (std::size_t j = 0; j < xs.size(); ++j) inst.distances[i][j] = rounded(xs[i] - xs[j], ys[i] - ys[j]);
    inst.depotOut.push_back(rounded(xs[i] - depotX, ys[i] - depotY));
    inst.depotIn.push_back(inst.depotOut.back());
  }
  const std::int64_t bound = (total + kCapacity - 1) / kCapacity;
  inst.trucks = bound + bound / 10 + 1;
  return inst;
}

// The reference routes: the distances alone decide the order, the capacity
// when a route ends.
std::int64_t nearestNeighbourCost(const CvrpInstance& inst) {
  const auto n = static_cast<std::size_t>(inst.n);
  std::vector<bool> served(n, false);
  std::int64_t cost = 0;
  for (std::size_t left = n; left > 0;) {
    std::int64_t load = 0;
    std::size_t at = n;  // the depot
    for (;;) {
      std::size_t next = n;
      std::int64_t best = 0;
      for (std::size_t c = 0; c < n; ++c) {
        if (served[c] || load + inst.demands[c] > inst.capacity) continue;
        const std::int64_t d = at == n ? inst.depotOut[c] : inst.distances[at][c];
        if (next == n || d < best) {
          next = c;
          best = d;
        }
      }
      if (next == n) break;
      served[next] = true;
      --left;
      load += inst.demands[next];
      cost += best;
      at = next;
    }
    cost += inst.depotIn[at];
  }
  return cost;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every engine off but the routing engine when `vrp`; one thread, no log.
VnOptimizer* createOptimizer(bool vrp) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "nlp", 0);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "vrp", vrp ? 1 : 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", kGreedyTimeLimit);
  vn_attrs_set_bool(params, "advancedStatsEnabled", true);
  return o;
}

// The pending error of the calling thread as a note, or empty.
std::string pendingError(const char* what) {
  VnLastError e{};
  if (!vn_check_last_error(&e)) return {};
  return std::string(what) + ": " + (e.message != nullptr ? e.message : "") + "; ";
}

struct Row {
  std::int64_t customers = 0;
  std::int64_t trucks = 0;
  double writeSeconds = -1;
  double closeSeconds = -1;
  double close0Seconds = -1;
  double greedySeconds = -1;
  std::int64_t greedyCost = -1;
  std::int64_t routesUsed = -1;
  std::string check = "-";
  std::int64_t detectedCustomers = -1;
  std::int64_t detectedTrucks = -1;
  std::int64_t nnCost = -1;
  long peak0Mb = 0;
  long peakMb = 0;
  std::string note;
};

void runRoutingEngine(const CvrpInstance& inst, Row& row) {
  VnOptimizer* o = createOptimizer(true);
  auto start = std::chrono::steady_clock::now();
  const writer::Written written = writer::RoutingWriter(o).write(inst);
  row.writeSeconds = secondsSince(start);
  row.note += pendingError("write");
  start = std::chrono::steady_clock::now();
  vn_close(o);
  row.closeSeconds = secondsSince(start);
  row.note += pendingError("close");
  std::fprintf(stderr, "  %lld customers: written in %.2f s, closed in %.2f s\n",
               static_cast<long long>(inst.n), row.writeSeconds, row.closeSeconds);
  start = std::chrono::steady_clock::now();
  vn_solve(o);
  row.greedySeconds = secondsSince(start);
  row.note += pendingError("solve");
  // The routing task registers what the environment detected.
  VnAttributes* stats = vn_stats(o);
  if (vn_attrs_is_defined(stats, "vrpNbCustomers")) {
    row.detectedCustomers = vn_attrs_get_llong(stats, "vrpNbCustomers");
    row.detectedTrucks = vn_attrs_get_llong(stats, "vrpNbTrucks");
  } else {
    row.note += "no routing model detected; ";
  }
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
    const Routes routes = writer::readRoutes(solution, written);
    row.greedyCost = vn_solution_int_value(solution, written.total);
    row.routesUsed = static_cast<std::int64_t>(routes.size());
    std::string fault = vorlan::cvrp_instances::checkRoutes(inst, routes);
    if (fault.empty() && vorlan::cvrp_instances::routesCost(inst, routes) != row.greedyCost) {
      fault = "objective " + std::to_string(row.greedyCost) + " != routes' cost " +
              std::to_string(vorlan::cvrp_instances::routesCost(inst, routes));
    }
    row.check = fault.empty() ? "ok" : "FAILED";
    if (!fault.empty()) row.note += fault + "; ";
  } else {
    row.note += "no solution; ";
  }
  vn_delete_optimizer(o);
}

void runWithoutRouting(const CvrpInstance& inst, Row& row) {
  VnOptimizer* o = createOptimizer(false);
  writer::RoutingWriter(o).write(inst);
  const auto start = std::chrono::steady_clock::now();
  vn_close(o);
  row.close0Seconds = secondsSince(start);
  row.note += pendingError("close with vrp 0");
  vn_delete_optimizer(o);
}

long peakResidentMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

Row measure(std::int64_t n) {
  const CvrpInstance inst = generate(n, 20261229u + static_cast<std::uint32_t>(n));
  Row row;
  row.customers = n;
  row.trucks = inst.trucks;
  row.nnCost = nearestNeighbourCost(inst);
  runWithoutRouting(inst, row);
  row.peak0Mb = peakResidentMb();
  runRoutingEngine(inst, row);
  row.peakMb = peakResidentMb();
  return row;
}

void printHeader() {
  std::printf("%9s %6s %8s %8s %8s %8s %8s %10s %6s %5s %10s %9s %10s %8s %7s  %s\n", "customers", "trucks",
              "write s", "close s", "close0 s", "env s", "greedy s", "cost", "routes", "check", "nn cost", "greedy/nn",
              "detected", "peak0 MB", "peak MB", "note");
}

void printRow(const Row& r) {
  const std::string detected = r.detectedCustomers < 0 ? "none"
                                                       : std::to_string(r.detectedCustomers) + "/" +
                                                             std::to_string(r.detectedTrucks);
  const double ratio = r.greedyCost < 0 || r.nnCost <= 0 ? 0.0 : static_cast<double>(r.greedyCost) / r.nnCost;
  std::printf("%9lld %6lld %8.3f %8.3f %8.3f %8.3f %8.3f %10lld %6lld %5s %10lld %9.2f %10s %8ld %7ld  %s\n",
              static_cast<long long>(r.customers), static_cast<long long>(r.trucks), r.writeSeconds, r.closeSeconds,
              r.close0Seconds, r.closeSeconds - r.close0Seconds, r.greedySeconds, static_cast<long long>(r.greedyCost),
              static_cast<long long>(r.routesUsed), r.check.c_str(), static_cast<long long>(r.nnCost), ratio,
              detected.c_str(), r.peak0Mb, r.peakMb, r.note.c_str());
  std::fflush(stdout);
}

int run(int argc, char** argv) {
  std::vector<std::int64_t> sizes;
  for (int a = 1; a < argc; ++a) sizes.push_back(std::strtoll(argv[a], nullptr, 10));
  if (sizes.empty()) sizes = {100, 1000, 5000};
  std::printf("Generated CVRPs, capacity %lld, demands 1..100, greedy solve limited to %d s, one thread\n",
              static_cast<long long>(kCapacity), kGreedyTimeLimit);
  printHeader();
  bool failed = false;
  for (const std::int64_t n : sizes) {
    if (n < 2) continue;
    const Row row = measure(n);
    printRow(row);
    failed = failed || row.check != "ok" || row.detectedCustomers != n;
  }
  return failed ? 1 : 0;
}

}  // namespace routing_detect_bench

int main(int argc, char** argv) { return routing_detect_bench::run(argc, argv); }
