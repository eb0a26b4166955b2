// CVRPs written through the C interface and proven optimal by the routing
// engine's branch-cut-price bounder: the optimum against a set-partition
// dynamic program that knows nothing but the instance, the bound read at
// every display never above it, a library instance with a known optimum,
// and the exchange with the local search (its solutions reach the routing
// task, a stop from another thread ends the tree and keeps what it proved).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CvrpApiWriter.h"
#include "routing/CvrpInstances.h"
#include "routing/CvrpLibReader.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_proof_test {

using cvrp_api_writer::RoutingWriter;
using cvrp_api_writer::Written;
using cvrp_instances::CvrpInstance;
using cvrp_instances::Routes;

constexpr std::int64_t kNoSolution = -1;

// The optimum by dynamic programming over customer subsets: the cheapest
// route through every subset that fits in a truck (depot, customers in the
// best order, depot), then the cheapest split of all customers into at
// most `trucks` such subsets. kNoSolution when none exists.
std::int64_t setPartitionOptimum(const CvrpInstance& inst) {
  const auto n = static_cast<std::size_t>(inst.n);
  const std::size_t full = (std::size_t{1} << n) - 1;
  constexpr std::int64_t inf = std::numeric_limits<std::int64_t>::max() / 4;
  // path[mask][last]: the cheapest path from the depot through mask ending at last.
  std::vector<std::vector<std::int64_t>> path(full + 1, std::vector<std::int64_t>(n, inf));
  for (std::size_t c = 0; c < n; ++c) path[std::size_t{1} << c][c] = inst.depotOut[c];
  for (std::size_t mask = 1; mask <= full; ++mask) {
    for (std::size_t last = 0; last < n; ++last) {
      const std::int64_t here = path[mask][last];
      if (here >= inf || (mask >> last & 1) == 0) continue;
      for (std::size_t next = 0; next < n; ++next) {
        if ((mask >> next & 1) != 0) continue;
        std::int64_t& to = path[mask | std::size_t{1} << next][next];
        to = std::min(to, here + inst.distances[last][next]);
      }
    }
  }
  std::vector<std::int64_t> route(full + 1, inf);
  for (std::size_t mask = 1; mask <= full; ++mask) {
    std::int64_t load = 0;
    for (std::size_t c = 0; c < n; ++c) load += (mask >> c & 1) != 0 ? inst.demands[c] : 0;
    if (load > inst.capacity) continue;
    for (std::size_t last = 0; last < n; ++last) {
      if (path[mask][last] < inf) route[mask] = std::min(route[mask], path[mask][last] + inst.depotIn[last]);
    }
  }
  // best[mask]: the cheapest cover of mask by k routes, k = 1, 2, ...
  std::vector<std::int64_t> best = route;
  std::int64_t optimum = best[full];
  for (std::int64_t k = 2; k <= inst.trucks; ++k) {
    std::vector<std::int64_t> next(full + 1, inf);
    for (std::size_t mask = 1; mask <= full; ++mask) {
      // The route holding the lowest customer of mask, then the rest.
      const std::size_t low = mask & (~mask + 1);
      for (std::size_t sub = mask; sub != 0; sub = (sub - 1) & mask) {
        if ((sub & low) == 0 || sub == mask || route[sub] >= inf || best[mask ^ sub] >= inf) continue;
        next[mask] = std::min(next[mask], route[sub] + best[mask ^ sub]);
      }
    }
    for (std::size_t mask = 1; mask <= full; ++mask) best[mask] = std::min(best[mask], next[mask]);
    optimum = std::min(optimum, best[full]);
  }
  return optimum >= inf ? kNoSolution : optimum;
}

void appendToProofLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

bool logHolds(const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; }

// The integer objective's bound, read whenever the solve displays its
// progress, ends a phase or ends.
struct BoundReadings {
  std::mutex mutex;
  std::vector<std::int64_t> bounds;
  int failed = 0;
};

void readProofBound(VnOptimizer* o, VnCallbackType, void* data) {
  auto* readings = static_cast<BoundReadings*>(data);
  VnSolution* s = vn_best_solution(o);
  const std::int64_t bound = vn_solution_int_objective_bound(s, 0);
  const bool failed = vn_check_last_error(nullptr);
  std::lock_guard<std::mutex> lock(readings->mutex);
  if (failed) {
    ++readings->failed;
  } else {
    readings->bounds.push_back(bound);
  }
}

class RoutingProofTest : public ApiTest {
protected:
  // The routing engine alone unless `withLocalSearch`.
  OptimizerPtr optimizer(bool withLocalSearch) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "ls", withLocalSearch ? 1 : 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "nlp", 0);
    vn_attrs_set_int(params, "scheduling", 0);
    vn_attrs_set_int(params, "vrp", 1);
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    // The proofs end their solves; a test that stops at a limit sets its own.
    vn_attrs_set_int(params, "timeLimit", kProofAllowance);
    vn_attrs_set_int(params, "nbThreads", withLocalSearch ? 2 : 1);
    log_.clear();
    vn_set_log_writer(o.get(), appendToProofLog, &log_, 0);
    return o;
  }

  // Solves inst and checks the proof: optimal status, the optimum of the
  // dynamic program, a checked solution, a bound equal to it at the end and
  // never above it during the solve: neither in what the routing task
  // publishes (its "Dual bounds " lines) nor in what the callbacks read.
  void expectProvenOptimal(const CvrpInstance& inst, std::int64_t optimum) {
    OptimizerPtr o = optimizer(false);
    vn_attrs_set_int(vn_params(o.get()), "vrpVerbosity", 2);
    BoundReadings readings;
    vn_add_callback(o.get(), VN_CALLBACK_DISPLAY, readProofBound, &readings);
    vn_add_callback(o.get(), VN_CALLBACK_PHASE_ENDED, readProofBound, &readings);
    vn_add_callback(o.get(), VN_CALLBACK_SOLVE_ENDED, readProofBound, &readings);
    const Written written = RoutingWriter(o.get()).write(inst);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
    const Routes routes = cvrp_api_writer::readRoutes(solution, written);
    EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << cvrp_instances::routesText(routes);
    EXPECT_EQ(cvrp_instances::routesCost(inst, routes), optimum) << cvrp_instances::routesText(routes);
    EXPECT_EQ(vn_solution_int_value(solution, written.total), optimum);
    EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), optimum) << log_;
    EXPECT_EQ(readings.failed, 0);
    ASSERT_FALSE(readings.bounds.empty());
    for (const std::int64_t bound : readings.bounds) EXPECT_LE(bound, optimum);
    const std::regex published(R"(Dual bounds (-?\d+)$)");
    std::istringstream lines(log_);
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, published)) continue;
      const std::int64_t bound = std::stoll(m[1]);
      ++count;
      EXPECT_LE(bound, optimum) << line;
      EXPECT_GT(bound, last) << "a publication that does not improve: " << line;
      last = bound;
    }
    EXPECT_GT(count, 0) << log_;
    EXPECT_EQ(last, optimum) << log_;
  }

  std::string log_;
};

TEST_F(RoutingProofTest, TheDynamicProgramAgreesWithEnumerationOnTinyInstances) {
  // Guards the oracle itself: every order of the customers cut into at
  // most `trucks` consecutive routes.
  std::mt19937 rng(7);
  for (int k = 0; k < 12; ++k) {
    const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 3 + k % 4, 1 + k % 3);
    std::vector<std::int64_t> order(static_cast<std::size_t>(inst.n));
    for (std::int64_t c = 0; c < inst.n; ++c) order[static_cast<std::size_t>(c)] = c;
    std::int64_t best = kNoSolution;
    do {
      for (std::uint64_t cuts = 0; cuts < (std::uint64_t{1} << (inst.n - 1)); ++cuts) {
        Routes routes(1);
        for (std::int64_t p = 0; p < inst.n; ++p) {
          if (p > 0 && (cuts >> (p - 1) & 1) != 0) routes.emplace_back();
          routes.back().push_back(order[static_cast<std::size_t>(p)]);
        }
        if (static_cast<std::int64_t>(routes.size()) > inst.trucks) continue;
        if (!cvrp_instances::checkRoutes(inst, routes).empty()) continue;
        const std::int64_t cost = cvrp_instances::routesCost(inst, routes);
        if (best == kNoSolution || cost < best) best = cost;
      }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(setPartitionOptimum(inst), best) << inst.toString();
  }
}

TEST_F(RoutingProofTest, GeneratedCvrpsOfSixToTenCustomersEndProvenOptimalAtTheOptimum) {
  std::mt19937 rng(20261231);
  for (int k = 0; k < 15; ++k) {
    const std::int64_t n = 6 + k % 5;
    const CvrpInstance inst = cvrp_instances::randomCvrp(rng, n, 2 + k % 3);
    const std::int64_t optimum = setPartitionOptimum(inst);
    ASSERT_NE(optimum, kNoSolution) << inst.toString();
    SCOPED_TRACE(testing::Message() << "optimum " << optimum << "\n" << inst.toString());
    expectProvenOptimal(inst, optimum);
  }
}

TEST_F(RoutingProofTest, ELibraryInstanceN13K4EndsProvenOptimalAt247) {
  const cvrplib_reader::CvrpLibInstance lib =
      cvrplib_reader::readFile(std::string(VORLAN_CVRP_DATA_DIR) + "/E-n13-k4.vrp");
  const CvrpInstance inst = cvrplib_reader::toCvrpInstance(lib, cvrplib_reader::trucksInName(lib.name));
  ASSERT_EQ(inst.n, 12);
  ASSERT_EQ(inst.trucks, 4);
  ASSERT_EQ(setPartitionOptimum(inst), 247);
  expectProvenOptimal(inst, 247);
}

// The local search beside the routing task on a 10-customer CVRP: both
// together still end with the optimum proven.
TEST_F(RoutingProofTest, BesideTheLocalSearchTheOptimumIsStillProven) {
  std::mt19937 rng(515);
  const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 10, 3);
  const std::int64_t optimum = setPartitionOptimum(inst);
  ASSERT_NE(optimum, kNoSolution);
  OptimizerPtr o = optimizer(true);
  const Written written = RoutingWriter(o.get()).write(inst);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  VnSolution* solution = vn_best_solution(o.get());
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
  const Routes routes = cvrp_api_writer::readRoutes(solution, written);
  EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << cvrp_instances::routesText(routes);
  EXPECT_EQ(cvrp_instances::routesCost(inst, routes), optimum);
  EXPECT_EQ(vn_solution_int_value(solution, written.total), optimum);
  EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), optimum);
}

// On a CVRP too large for the tree to close within the solve, the local
// search finds solutions the routing task never published: their costs
// become upper bounds of the tree (its "upper bound refined" lines name
// costs that are not among the routing task's own publications, the lines
// holding the cost alone). They reach it once the synchronizer holds them,
// not at their announcement, so the solve runs 3 s: in 1 s a loaded
// machine ended it before any had.
TEST_F(RoutingProofTest, BesideTheLocalSearchItsSolutionsReachTheTreeAsUpperBounds) {
  std::mt19937 rng(616);
  const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 30, 6);
  OptimizerPtr o = optimizer(true);
  vn_attrs_set_int(vn_params(o.get()), "vrpVerbosity", 4);
  vn_attrs_set_int(vn_params(o.get()), "timeLimit", 3);
  const Written written = RoutingWriter(o.get()).write(inst);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  std::set<std::int64_t> ownPublications;
  std::vector<std::int64_t> treeUpperBounds;
  const std::regex own(R"(^<vrp\.\.> (\d+)$)");
  const std::regex upper(R"(BCP solver global upper bound refined to (\d+)$)");
  std::istringstream lines(log_);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, own)) ownPublications.insert(std::stoll(m[1]));
    if (std::regex_search(line, m, upper)) treeUpperBounds.push_back(std::stoll(m[1]));
  }
  ASSERT_FALSE(ownPublications.empty()) << log_;
  const auto fromElsewhere = std::count_if(treeUpperBounds.begin(), treeUpperBounds.end(),
                                           [&ownPublications](std::int64_t v) { return !ownPublications.contains(v); });
  EXPECT_GT(fromElsewhere, 0) << log_;
  // Whatever the solve ends with holds against the checker and the bound.
  VnSolution* solution = vn_best_solution(o.get());
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE) << log_;
  const Routes routes = cvrp_api_writer::readRoutes(solution, written);
  EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << cvrp_instances::routesText(routes);
  const std::int64_t value = vn_solution_int_value(solution, written.total);
  EXPECT_EQ(value, cvrp_instances::routesCost(inst, routes));
  EXPECT_LE(vn_solution_int_objective_bound(solution, 0), value);
}

// Two CVRPs in one model, their totals summed into the one objective: each
// becomes a routing model with an engine of its own, and the bound of the
// sum combines the bounds both engines prove, up to the sum of the optima.
TEST_F(RoutingProofTest, TheBoundOfASumOfTwoRoutingModelsCombinesBothEngines) {
  std::mt19937 rng(616);
  const CvrpInstance first = cvrp_instances::randomCvrp(rng, 6, 2);
  const CvrpInstance second = cvrp_instances::randomCvrp(rng, 7, 2);
  const std::int64_t optimum = setPartitionOptimum(first) + setPartitionOptimum(second);
  OptimizerPtr o = optimizer(false);
  vn_attrs_set_int(vn_params(o.get()), "vrpVerbosity", 2);
  const Written a = RoutingWriter(o.get()).write(first);
  const Written b = RoutingWriter(o.get()).write(second);
  vn_remove_objective(o.get(), 1);
  vn_remove_objective(o.get(), 0);
  const int totals[] = {a.total, b.total};
  vn_add_objective(o.get(), vn_create_expression_n(o.get(), VN_OPERATOR_SUM, totals, 2), VN_OBJECTIVE_MINIMIZE);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  EXPECT_TRUE(logHolds(log_, "6 customers using at most 2 truck(s)")) << log_;
  EXPECT_TRUE(logHolds(log_, "7 customers using at most 2 truck(s)")) << log_;
  VnSolution* solution = vn_best_solution(o.get());
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
  const Routes routesA = cvrp_api_writer::readRoutes(solution, a);
  const Routes routesB = cvrp_api_writer::readRoutes(solution, b);
  EXPECT_EQ(cvrp_instances::checkRoutes(first, routesA), "");
  EXPECT_EQ(cvrp_instances::checkRoutes(second, routesB), "");
  EXPECT_EQ(cvrp_instances::routesCost(first, routesA) + cvrp_instances::routesCost(second, routesB), optimum);
  EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), optimum);
  const std::regex published(R"(Dual bounds (-?\d+)$)");
  std::istringstream lines(log_);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, published)) {
      EXPECT_LE(std::stoll(m[1]), optimum) << line;
    }
  }
}

// The log of a solve, and the last dual bound the routing task traced
// ("Dual bounds " at verbosity 2), watched from another thread.
struct ProvenBoundWatch {
  std::string log;
  std::atomic<std::int64_t> lastBound{std::numeric_limits<std::int64_t>::min()};
};

void watchProvenBounds(VnOptimizer*, const char* text, int length, void* data) {
  auto* watch = static_cast<ProvenBoundWatch*>(data);
  const std::size_t from = watch->log.size();
  watch->log.append(text, static_cast<std::size_t>(length));
  const std::string key = "Dual bounds ";
  for (std::size_t at = watch->log.find(key, from > key.size() ? from - key.size() : 0); at != std::string::npos;
       at = watch->log.find(key, at + 1)) {
    std::istringstream in(watch->log.substr(at + key.size(), 32));
    std::int64_t value = 0;
    if (in >> value) watch->lastBound = value;
  }
}

// A stop from another thread once the tree has proved a bound: the solve
// returns, the bound proved before the stop is kept and never passes the
// optimum, and the status is optimal only with the optimum proven.
TEST_F(RoutingProofTest, AStopFromAnotherThreadEndsTheTreeAndKeepsItsBound) {
  const cvrplib_reader::CvrpLibInstance lib =
      cvrplib_reader::readFile(std::string(VORLAN_CVRP_DATA_DIR) + "/E-n13-k4.vrp");
  const CvrpInstance inst = cvrplib_reader::toCvrpInstance(lib, cvrplib_reader::trucksInName(lib.name));
  const std::int64_t optimum = 247;
  for (const bool withLocalSearch : {false, true}) {
    SCOPED_TRACE(withLocalSearch);
    OptimizerPtr o = optimizer(withLocalSearch);
    vn_attrs_set_int(vn_params(o.get()), "vrpVerbosity", 2);
    ProvenBoundWatch watch;
    vn_set_log_writer(o.get(), watchProvenBounds, &watch, 0);
    const Written written = RoutingWriter(o.get()).write(inst);
    vn_close(o.get());
    std::atomic<bool> solveReturned{false};
    std::atomic<std::int64_t> boundAtStop{std::numeric_limits<std::int64_t>::min()};
    std::thread stopper([&o, &solveReturned, &watch, &boundAtStop] {
      while (!solveReturned.load() && watch.lastBound.load() <= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      boundAtStop = watch.lastBound.load();
      vn_stop(o.get());
    });
    vn_solve(o.get());
    solveReturned = true;
    stopper.join();
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT) << watch.log;
    const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
    EXPECT_LE(bound, optimum) << watch.log;
    EXPECT_GT(boundAtStop.load(), 0) << "no bound proved before the stop";
    EXPECT_GE(bound, boundAtStop.load()) << watch.log;
    if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
      const Routes routes = cvrp_api_writer::readRoutes(solution, written);
      EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << cvrp_instances::routesText(routes);
      EXPECT_GE(vn_solution_int_value(solution, written.total), optimum);
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(vn_solution_int_value(solution, written.total), optimum);
        EXPECT_EQ(bound, optimum);
      }
    }
  }
}

}  // namespace routing_proof_test
}  // namespace vorlan::test
