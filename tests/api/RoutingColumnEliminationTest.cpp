// CVRPs written through the C interface and bounded by the routing
// engine's column elimination ("vrpBounderEngineChoice" 3): every bound
// read while the solve runs and at its end is at most the optimum of a
// set-partition dynamic program that knows only the instance, and once the
// refined diagram's flow is a set of routes the solve ends proven optimal
// at that optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CvrpApiWriter.h"
#include "routing/CvrpInstances.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_column_elimination_test {

using cvrp_api_writer::RoutingWriter;
using cvrp_api_writer::Written;
using cvrp_instances::CvrpInstance;
using cvrp_instances::Routes;

// The cheapest route through every subset that fits a truck, then the
// cheapest cover of all customers by at most `trucks` of them.
std::int64_t setPartitionOptimum(const CvrpInstance& inst) {
  const auto n = static_cast<std::size_t>(inst.n);
  const std::size_t full = (std::size_t{1} << n) - 1;
  // A quarter of the maximum leaves headroom: a finite entry below it plus one leg or another
  // finite entry cannot overflow, provided the legs are of ordinary size.
  constexpr std::int64_t inf = std::numeric_limits<std::int64_t>::max() / 4;
  // path[mask][last] is the least cost of leaving the depot, visiting exactly the customers in
  // mask and ending at last, the return leg not yet added.
  std::vector<std::vector<std::int64_t>> path(full + 1, std::vector<std::int64_t>(n, inf));
  for (std::size_t c = 0; c < n; ++c) path[std::size_t{1} << c][c] = inst.depotOut[c];
  // Adding a customer sets a new bit and so makes a larger number (011 extends to 111), which
  // means path[mask] is final by the time increasing order reaches it.
  for (std::size_t mask = 1; mask <= full; ++mask)
    for (std::size_t last = 0; last < n; ++last) {
      if (path[mask][last] >= inf) continue;
      for (std::size_t next = 0; next < n; ++next) {
        if ((mask >> next & 1) != 0) continue;
        std::int64_t& to = path[mask | std::size_t{1} << next][next];
        to = std::min(to, path[mask][last] + inst.distances[last][next]);
      }
    }
  std::vector<std::int64_t> route(full + 1, inf);
  for (std::size_t mask = 1; mask <= full; ++mask) {
    std::int64_t load = 0;
    for (std::size_t c = 0; c < n; ++c) load += (mask >> c & 1) != 0 ? inst.demands[c] : 0;
    // Capacity is tested only here: an overloaded subset keeps route[mask] at inf, so no cover
    // below can use it.
    if (load > inst.capacity) continue;
    for (std::size_t last = 0; last < n; ++last)
      if (path[mask][last] < inf) route[mask] = std::min(route[mask], path[mask][last] + inst.depotIn[last]);
  }
  // After k rounds best[mask] is the least cost of serving exactly mask with at most k routes.
  std::vector<std::int64_t> best(full + 1, inf);
  best[0] = 0;
  for (std::int64_t k = 0; k < inst.trucks; ++k) {
    // Starting from a copy keeps the covers that need fewer routes; reading best while writing
    // next adds at most one route per round.
    std::vector<std::int64_t> next = best;
    // The inner loop visits each non-empty subset of mask once, as the new route: 101 gives 101,
    // 100, 001, then stops at 0.
    for (std::size_t mask = 1; mask <= full; ++mask)
      for (std::size_t sub = mask; sub != 0; sub = (sub - 1) & mask)
        if (route[sub] < inf && best[mask ^ sub] < inf) next[mask] = std::min(next[mask], route[sub] + best[mask ^ sub]);
    best = std::move(next);
  }
  // -1 means that the fleet cannot serve all customers within capacity.
  return best[full] >= inf ? -1 : best[full];
}

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  // data must point to this exact pair type and outlive the solve.
  auto* log = static_cast<std::pair<std::mutex, std::string>*>(data);
  std::lock_guard<std::mutex> lock(log->first);
  log->second.append(text, static_cast<std::size_t>(length));
}

struct BoundReadings {
  std::mutex mutex;
  std::vector<std::int64_t> bounds;
};

void readBound(VnOptimizer* o, VnCallbackType, void* data) {
  auto* readings = static_cast<BoundReadings*>(data);
  const std::int64_t bound = vn_solution_int_objective_bound(vn_best_solution(o), 0);
  // A failed query gives no usable bound, so that reading is dropped.
  if (vn_check_last_error(nullptr)) return;
  std::lock_guard<std::mutex> lock(readings->mutex);
  readings->bounds.push_back(bound);
}

class RoutingColumnEliminationTest : public ApiTest {};

TEST_F(RoutingColumnEliminationTest, SmallCvrpsAreBoundedAndProvenByColumnElimination) {
  std::mt19937 rng(314);
  for (int k = 0; k < 4; ++k) {
    // The four draws have 6, 7, 8 and 6 customers with 2, 3, 2 and 3 trucks, small enough for the
    // exponential reference.
    const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 6 + k % 3, 2 + k % 2);
    const std::int64_t optimum = setPartitionOptimum(inst);
    ASSERT_GE(optimum, 0) << inst.toString();
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    for (const char* engine : {"ls", "minlp", "nlp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
    vn_attrs_set_int(params, "vrp", 1);
    vn_attrs_set_int(params, "vrpBounderEngineChoice", 3);
    vn_attrs_set_int(params, "vrpVerbosity", 2);
    vn_attrs_set_int(params, "nbThreads", 1);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
    // Instrumented builds run slower, and the test requires a finished proof, so they get more
    // time.
    vn_attrs_set_int(params, "timeLimit", 120);
#else
    vn_attrs_set_int(params, "timeLimit", 30);
#endif
    std::pair<std::mutex, std::string> log;
    vn_set_log_writer(o.get(), appendToLog, &log, 0);
    BoundReadings readings;
    vn_add_callback(o.get(), VN_CALLBACK_DISPLAY, readBound, &readings);
    // The reading at the end also covers a bound reached after the last display callback.
    vn_add_callback(o.get(), VN_CALLBACK_SOLVE_ENDED, readBound, &readings);
    const Written written = RoutingWriter(o.get()).write(inst);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    // Built after the solve, so that a failure message carries the complete log.
    SCOPED_TRACE(testing::Message() << "optimum " << optimum << "\n" << inst.toString() << log.second);
    EXPECT_NE(log.second.find("Column elimination: "), std::string::npos);
    ASSERT_FALSE(readings.bounds.empty());
    // The objective is minimised, so a bound above the optimum would be false.
    for (const std::int64_t bound : readings.bounds) EXPECT_LE(bound, optimum);
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    const Routes routes = cvrp_api_writer::readRoutes(solution, written);
    EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << cvrp_instances::routesText(routes);
    EXPECT_EQ(vn_solution_int_value(solution, written.total), optimum);
    // Value and bound meeting at the independent optimum confirms the proof as well as the plan.
    EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), optimum);
  }
}

}  // namespace routing_column_elimination_test
}  // namespace vorlan::test
