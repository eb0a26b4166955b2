// Routing models solved through the C interface by the routing engine
// alone: a CVRP written with one list per truck, a partition, bounded
// loads and route distances with depot legs, and a closed tour over every
// city. The routing task publishes its greedy routes, then those of its
// bounder when the model has one; the solution read back passes a checker
// that knows nothing but the instance, its objective is the checker's
// cost, and the report and the statistics show the model the engine
// detected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CvrpApiWriter.h"
#include "api/SolveLogLines.h"
#include "routing/CvrpInstances.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_solve_test {

using cvrp_instances::CvrpInstance;
using cvrp_instances::Routes;

using solve_log_lines::appendToLog;
using solve_log_lines::linesWith;

using cvrp_api_writer::RoutingWriter;
using cvrp_api_writer::Written;

class RoutingSolveTest : public ScratchFolderApiTest {
protected:
  // The routing engine alone, with its report and statistics.
  OptimizerPtr routingOnly() {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "nlp", 0);
    vn_attrs_set_int(params, "scheduling", 0);
    vn_attrs_set_int(params, "vrp", 1);
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", 5);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_bool(params, "advancedStatsEnabled", true);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }

  void solveAndCheck(const CvrpInstance& inst) {
    log_.clear();
    OptimizerPtr o = routingOnly();
    const Written written = RoutingWriter(o.get()).write(inst);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
        << inst.toString() << log_;
    const Routes routes = cvrp_api_writer::readRoutes(solution, written);
    EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << inst.toString() << cvrp_instances::routesText(routes);
    EXPECT_EQ(vn_solution_int_value(solution, written.total), cvrp_instances::routesCost(inst, routes))
        << inst.toString() << cvrp_instances::routesText(routes);

    // The report shows the model the engine detected.
    EXPECT_EQ(linesWith(log_, "VrpEnv: ").size(), 1u) << log_;
    const std::string customers = std::to_string(inst.closedTour ? inst.n - 1 : inst.n) + " customers using at most " +
                                  std::to_string(inst.trucks) + " truck(s)";
    EXPECT_EQ(linesWith(log_, customers).size(), 1u) << log_;
    EXPECT_EQ(linesWith(log_, "  => VrpTask(s) created").size(), 1u) << log_;
    EXPECT_EQ(linesWith(log_, "Task started").size(), 1u) << log_;

    VnAttributes* stats = vn_stats(o.get());
    ASSERT_TRUE(vn_attrs_is_defined(stats, "vrpNbCustomers")) << log_;
    EXPECT_EQ(vn_attrs_get_llong(stats, "vrpNbCustomers"), inst.closedTour ? inst.n - 1 : inst.n);
    EXPECT_EQ(vn_attrs_get_llong(stats, "vrpNbTrucks"), inst.trucks);
    EXPECT_EQ(vn_attrs_get_bool(stats, "vrpIsTsp"), inst.closedTour);
    EXPECT_EQ(vn_attrs_get_bool(stats, "vrpIsCvrp"), !inst.closedTour);
    EXPECT_EQ(vn_attrs_get_llong(stats, "vrpNbCapacityConstraints"), inst.closedTour ? 0 : 1);
    EXPECT_EQ(vn_attrs_get_bool(stats, "vrpHasFromDepotDistances"), true);
    EXPECT_EQ(vn_attrs_get_bool(stats, "vrpHasTimeWindows"), false);
    EXPECT_TRUE(vn_attrs_is_defined(stats, "vrpNbTruckTypes"));
    EXPECT_TRUE(vn_attrs_is_defined(stats, "vrpNbTruckFormats"));
    EXPECT_TRUE(vn_attrs_is_defined(stats, "vrpNbTrucksPriority"));
    EXPECT_TRUE(vn_attrs_is_defined(stats, "vrpHasToDepotDistances"));
  }

  std::string log_;
};

TEST_F(RoutingSolveTest, ACvrpOfTenCustomersGetsCheckedGreedyRoutes) {
  std::mt19937 rng(20261229);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    solveAndCheck(cvrp_instances::randomCvrp(rng, 10, 3 + round % 2));
  }
}

TEST_F(RoutingSolveTest, AClosedTourGetsACheckedGreedyTour) {
  std::mt19937 rng(99);
  solveAndCheck(cvrp_instances::randomTsp(rng, 9));
}

TEST_F(RoutingSolveTest, VrpZeroBuildsNoRoutingTask) {
  std::mt19937 rng(3);
  const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 8, 3);
  log_.clear();
  OptimizerPtr o = routingOnly();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "vrp", 0);
  vn_attrs_set_int(params, "ls", 1);
  vn_attrs_set_llong(params, "iterationLimit", 2000);
  RoutingWriter(o.get()).write(inst);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  EXPECT_TRUE(linesWith(log_, "VrpEnv: ").empty()) << log_;
  EXPECT_TRUE(linesWith(log_, "Task started").empty()) << log_;
  EXPECT_FALSE(vn_attrs_is_defined(vn_stats(o.get()), "vrpNbCustomers"));
}

// The local search beside the routing task: the routes of either engine
// travel between them, and the best solution still passes the checker.
TEST_F(RoutingSolveTest, BesideTheLocalSearchTheBestRoutesStillPassTheChecker) {
  std::mt19937 rng(123);
  const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 10, 3);
  log_.clear();
  OptimizerPtr o = routingOnly();
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "ls", 1);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_attrs_set_llong(params, "iterationLimit", 20000);
  const Written written = RoutingWriter(o.get()).write(inst);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  VnSolution* solution = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
  const Routes routes = cvrp_api_writer::readRoutes(solution, written);
  EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << inst.toString() << cvrp_instances::routesText(routes);
  EXPECT_EQ(vn_solution_int_value(solution, written.total), cvrp_instances::routesCost(inst, routes));
  EXPECT_EQ(linesWith(log_, "Task started").size(), 1u) << log_;
}

TEST_F(RoutingSolveTest, TheRoutingModelFileIsWrittenWhenNamedAndAFailureToWriteItDoesNotFailTheSolve) {
  std::mt19937 rng(11);
  const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 8, 2);
  const std::string path = file("routing.vrp");
  {
    OptimizerPtr o = routingOnly();
    vn_attrs_set_string(vn_params(o.get()), "dumpRoutingFile", path.c_str());
    RoutingWriter(o.get()).write(inst);
    vn_close(o.get());
    expectNoError();
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::string first;
    std::string second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "NAME: " + path);
    EXPECT_EQ(second, "TYPE: ACVRP");
  }
  log_.clear();
  const std::string unwritable = file("no-such-folder/routing.vrp");
  OptimizerPtr o = routingOnly();
  vn_attrs_set_string(vn_params(o.get()), "dumpRoutingFile", unwritable.c_str());
  const Written written = RoutingWriter(o.get()).write(inst);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  EXPECT_EQ(linesWith(log_, "Vrp dump to file " + unwritable + " failed: ").size(), 1u) << log_;
  VnSolution* solution = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(solution);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
  EXPECT_EQ(cvrp_instances::checkRoutes(inst, cvrp_api_writer::readRoutes(solution, written)), "");
}

// The cheapest routes of a tiny CVRP by enumeration: every order of the
// customers cut into at most `trucks` consecutive routes; -1 when none fits.
std::int64_t bruteForceCvrp(const CvrpInstance& inst) {
  std::vector<std::int64_t> order(static_cast<std::size_t>(inst.n));
  for (std::int64_t c = 0; c < inst.n; ++c) order[static_cast<std::size_t>(c)] = c;
  std::int64_t best = -1;
  const std::int64_t cuts = inst.n > 0 ? inst.n - 1 : 0;
  do {
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << cuts); ++mask) {
      Routes routes(1);
      for (std::int64_t k = 0; k < inst.n; ++k) {
        if (k > 0 && (mask >> (k - 1) & 1) != 0) routes.emplace_back();
        routes.back().push_back(order[static_cast<std::size_t>(k)]);
      }
      if (static_cast<std::int64_t>(routes.size()) > inst.trucks) continue;
      while (static_cast<std::int64_t>(routes.size()) < inst.trucks) routes.emplace_back();
      if (!cvrp_instances::checkRoutes(inst, routes).empty()) continue;
      const std::int64_t cost = cvrp_instances::routesCost(inst, routes);
      if (best < 0 || cost < best) best = cost;
    }
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// Tiny CVRPs solved with the routing engine beside the local search: every
// published solution holds against the brute force (routes accepted by the
// checker, objective equal to their cost and never below the optimum; an
// optimal status only at the optimum, a bound never above it; nothing
// published for a model without a solution).
TEST_F(RoutingSolveTest, ClaimsOnTinyCvrpsHoldAgainstBruteForce) {
  std::mt19937 rng(20261230);
  int published = 0;
  for (int k = 0; k < 24; ++k) {
    const CvrpInstance inst = cvrp_instances::randomCvrp(rng, 3 + k % 4, 2 + k % 2);
    const std::int64_t optimum = bruteForceCvrp(inst);
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_attrs_set_llong(params, "iterationLimit", 3000);
    vn_attrs_set_int(params, "timeLimit", 5);
    const Written written = RoutingWriter(o.get()).write(inst);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    SCOPED_TRACE(testing::Message() << "model " << k << " optimum " << optimum << "\n" << inst.toString());
    if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
      ++published;
      ASSERT_GE(optimum, 0) << "a solution published for a model without one";
      const Routes routes = cvrp_api_writer::readRoutes(solution, written);
      EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << cvrp_instances::routesText(routes);
      const std::int64_t value = vn_solution_int_value(solution, written.total);
      EXPECT_EQ(value, cvrp_instances::routesCost(inst, routes));
      EXPECT_GE(value, optimum);
      if (status == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_EQ(value, optimum);
      }
    }
    if (optimum >= 0 && status != VN_SOLUTION_STATUS_INCONSISTENT) {
      EXPECT_LE(vn_solution_int_objective_bound(solution, 0), optimum);
    }
    if (status == VN_SOLUTION_STATUS_INCONSISTENT) {
      EXPECT_LT(optimum, 0) << "a feasible model reported inconsistent";
    }
  }
  EXPECT_GT(published, 12);
}

// The shortest closed tour by enumeration of the orders that start at 0.
std::int64_t bruteForceTour(const CvrpInstance& inst) {
  std::vector<std::int64_t> order(static_cast<std::size_t>(inst.n));
  for (std::int64_t c = 0; c < inst.n; ++c) order[static_cast<std::size_t>(c)] = c;
  std::int64_t best = -1;
  do {
    std::int64_t length = inst.distances[order.back()][order.front()];
    for (std::size_t k = 1; k < order.size(); ++k) length += inst.distances[order[k - 1]][order[k]];
    if (best < 0 || length < best) best = length;
  } while (std::next_permutation(order.begin() + 1, order.end()));
  return best;
}

// Small closed tours solved by the routing engine alone: whatever its
// bound proves, it ends on a shortest tour, and a tour it calls optimal
// meets its bound.
TEST_F(RoutingSolveTest, AClosedTourOfAtMostEightCitiesEndsOnAShortestTour) {
  std::mt19937 rng(20270101);
  for (int k = 0; k < 40; ++k) {
    const CvrpInstance inst = cvrp_instances::randomTsp(rng, 5 + k % 4);
    const std::int64_t shortest = bruteForceTour(inst);
    log_.clear();
    OptimizerPtr o = routingOnly();
    vn_attrs_set_int(vn_params(o.get()), "vrpVerbosity", 0);
    const Written written = RoutingWriter(o.get()).write(inst);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    SCOPED_TRACE(testing::Message() << "model " << k << " shortest " << shortest << "\n" << inst.toString());
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    const Routes routes = cvrp_api_writer::readRoutes(solution, written);
    ASSERT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << cvrp_instances::routesText(routes);
    const std::int64_t length = vn_solution_int_value(solution, written.total);
    EXPECT_EQ(length, cvrp_instances::routesCost(inst, routes)) << cvrp_instances::routesText(routes);
    EXPECT_EQ(length, shortest) << cvrp_instances::routesText(routes) << log_;
    const std::int64_t bound = vn_solution_int_objective_bound(solution, 0);
    EXPECT_LE(bound, shortest);
    if (status == VN_SOLUTION_STATUS_OPTIMAL) {
      EXPECT_EQ(bound, length);
    }
  }
}

}  // namespace routing_solve_test
}  // namespace vorlan::test
