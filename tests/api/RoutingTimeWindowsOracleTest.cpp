// Routing models with time windows, precedences, fixed route ends and
// costs per route, written through the C interface as users write them and
// solved, against the enumeration of every set of routes with its schedule:
// every solution read back is feasible and worth what the enumeration says
// of its routes, no solution is claimed where none exists, every bound read
// while the solve runs and at its end is at most the optimum, and a proven
// optimum is the enumerated one.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "routing/VrptwModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_time_windows_oracle_test {

using vrptw_models::Evaluation;
using vrptw_models::Route;
using vrptw_models::VrptwInstance;
using vrptw_models::Windows;

// The writer's emitter over the C interface.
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

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// Every objective's bound, read whenever the solve displays its progress,
// ends a phase or ends.
struct BoundReadings {
  std::mutex mutex;
  std::vector<std::vector<std::int64_t>> bounds;  // per reading, per objective
  int nbObjectives = 1;
};

void readBounds(VnOptimizer* o, VnCallbackType, void* data) {
  auto* readings = static_cast<BoundReadings*>(data);
  VnSolution* s = vn_best_solution(o);
  std::vector<std::int64_t> bounds;
  for (int k = 0; k < readings->nbObjectives; ++k) bounds.push_back(vn_solution_int_objective_bound(s, k));
  if (vn_check_last_error(nullptr)) return;
  std::lock_guard<std::mutex> lock(readings->mutex);
  readings->bounds.push_back(std::move(bounds));
}

struct Outcome {
  bool proven = false;  // optimal status
  bool hasSolution = false;
  bool detected = false;  // the routing engine took the model with its windows
};

class RoutingTimeWindowsOracleTest : public ApiTest {
protected:
  Outcome solveAndCheck(const VrptwInstance& inst, const std::optional<Evaluation>& optimum) {
    Outcome outcome;
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "nlp", 0);
    vn_attrs_set_int(params, "scheduling", 0);
    vn_attrs_set_int(params, "vrp", 1);
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", 3);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    BoundReadings readings;
    const bool soft = inst.windows == Windows::Soft;
    readings.nbObjectives = soft ? 2 : 1;
    vn_add_callback(o.get(), VN_CALLBACK_DISPLAY, readBounds, &readings);
    vn_add_callback(o.get(), VN_CALLBACK_PHASE_ENDED, readBounds, &readings);
    vn_add_callback(o.get(), VN_CALLBACK_SOLVE_ENDED, readBounds, &readings);
    ApiEmitter emitter{o.get()};
    const vrptw_models::Written written = vrptw_models::VrptwWriter<ApiEmitter>(emitter).write(inst);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    outcome.hasSolution = status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL;
    outcome.proven = status == VN_SOLUTION_STATUS_OPTIMAL;
    outcome.detected = log_.find(inst.windows == Windows::None ? "truck(s)" : "time windows found") != std::string::npos;
    if (!optimum) {
      EXPECT_FALSE(outcome.hasSolution) << log_;
      return outcome;
    }
    if (outcome.hasSolution) {
      std::vector<Route> routes;
      for (const int list : written.lists) {
        VnCollection* value = vn_solution_collection_value(solution, list);
        Route r;
        for (int p = 0; p < vn_collection_count(value); ++p) r.push_back(vn_collection_get(value, p));
        routes.push_back(r);
      }
      const Evaluation e = vrptw_models::evaluate(inst, routes);
      EXPECT_TRUE(e.feasible) << vrptw_models::routesText(routes);
      EXPECT_EQ(vn_solution_int_value(solution, written.cost), e.cost) << vrptw_models::routesText(routes);
      if (written.lateness >= 0) {
        EXPECT_EQ(vn_solution_int_value(solution, written.lateness), e.lateness) << vrptw_models::routesText(routes);
      }
      if (soft) {
        EXPECT_GE(e.lateness, optimum->lateness);
        if (e.lateness == optimum->lateness) {
          EXPECT_GE(e.cost, optimum->cost);
        }
      } else {
        EXPECT_GE(e.cost, optimum->cost);
      }
      if (outcome.proven) {
        EXPECT_EQ(e.lateness, optimum->lateness) << vrptw_models::routesText(routes) << log_;
        EXPECT_EQ(e.cost, optimum->cost) << vrptw_models::routesText(routes) << log_;
      }
    }
    // A bound on the cost holds for the solutions of optimal lateness,
    // which is the claim a second objective's bound makes, whatever the
    // bound on the lateness (the solve merges the objectives' bounds one by
    // one).
    for (const std::vector<std::int64_t>& b : readings.bounds) {
      if (soft) {
        EXPECT_LE(b[0], optimum->lateness) << log_;
        EXPECT_LE(b[1], optimum->cost) << log_;
      } else {
        EXPECT_LE(b[0], optimum->cost) << log_;
      }
    }
    return outcome;
  }

  std::string log_;
};

// Windows made tight around the schedule of a random set of routes, so
// that the enumeration finds some models feasible only in a few orders.
void tightenAroundRandomRoutes(std::mt19937& rng, VrptwInstance& inst) {
  std::vector<Route> routes(static_cast<std::size_t>(inst.trucks));
  for (std::int64_t c = 0; c < inst.n; ++c) routes[rng() % routes.size()].push_back(c);
  for (const Route& r : routes) {
    std::int64_t t = 0;
    for (std::size_t k = 0; k < r.size(); ++k) {
      const std::int64_t c = r[k];
      const std::int64_t arrival = k == 0 ? inst.departure[c] : t + inst.travel[r[k - 1]][c];
      t = std::max(inst.ready[c], arrival) + inst.service[c];
      inst.due[c] = std::max(inst.due[c] / 2, t + std::int64_t(rng() % 10));
    }
  }
}

VrptwInstance oracleInstance(std::mt19937& rng, int k) {
  const std::int64_t n = 4 + k % 5;
  const Windows windows = k % 3 == 2 ? Windows::Soft : Windows::Hard;
  VrptwInstance inst = vrptw_models::randomInstance(rng, n, 2 + k % 2, windows);
  tightenAroundRandomRoutes(rng, inst);
  // Soft windows narrower than any schedule: the optimum pays some lateness.
  if (windows == Windows::Soft && k % 2 == 0) {
    for (auto& due : inst.due) due = std::max<std::int64_t>(0, due - 25);
  }
  if (k % 4 == 1) inst.returnDeadline = true;
  if (k % 4 == 3) inst.perRoute = 40;
  if (k % 5 == 1) inst.precedences = {{0, n - 1}};
  if (k % 5 == 2) inst.fixedFirst[0] = {1};
  if (k % 5 == 3) inst.fixedLast[1] = {2};
  if (k % 6 == 4) inst.perCustomer = 3;
  return inst;
}

TEST_F(RoutingTimeWindowsOracleTest, SolvesAgreeWithTheEnumerationOfEveryScheduledRouteSet) {
  std::mt19937 rng(20261231);
  int proven = 0, withOptimum = 0, detected = 0, late = 0;
  constexpr int kModels = 18;
  for (int k = 0; k < kModels; ++k) {
    const VrptwInstance inst = oracleInstance(rng, k);
    const std::optional<Evaluation> optimum = vrptw_models::bruteForce(inst);
    SCOPED_TRACE(testing::Message() << "model " << k << "\n"
                                    << inst.toString() << "optimum "
                                    << (optimum ? std::to_string(optimum->lateness) + " " + std::to_string(optimum->cost)
                                                : std::string("none")));
    const Outcome outcome = solveAndCheck(inst, optimum);
    withOptimum += optimum ? 1 : 0;
    late += optimum && optimum->lateness > 0 ? 1 : 0;
    detected += outcome.detected ? 1 : 0;
    proven += outcome.proven ? 1 : 0;
  }
  // The routing engine takes every model with its windows, and the
  // instances are small enough for most solves to end proven.
  EXPECT_EQ(detected, kModels);
  EXPECT_GT(late, 0);
  EXPECT_GE(withOptimum, kModels / 2);
  EXPECT_GE(proven, withOptimum / 2);
}

// A cost per used route and per visited customer inside the fleet's
// total: the customers lie far from each other and near the depot, so that
// without a route cost each truck takes its own customers, and with one a
// single route visits them all. The routing model prices both (its
// description shows them), and the optimum and its bound are the
// enumerated ones.
TEST_F(RoutingTimeWindowsOracleTest, ACostPerUsedRouteInTheFleetTotalChangesTheNumberOfRoutes) {
  VrptwInstance inst;
  inst.n = 5;
  inst.trucks = 3;
  std::mt19937 rng(11);
  inst.distances.assign(5, std::vector<std::int64_t>(5, 0));
  for (auto& row : inst.distances)
    for (auto& v : row) v = 25 + std::int64_t(rng() % 10);
  inst.depotOut = {2, 3, 4, 3, 2};
  inst.depotIn = {3, 2, 2, 4, 3};
  inst.perCustomer = 3;
  std::vector<std::size_t> routeCounts;
  for (const std::int64_t perRoute : {0, 200}) {
    inst.perRoute = perRoute;
    SCOPED_TRACE(inst.toString());
    const std::optional<Evaluation> optimum = vrptw_models::bruteForce(inst);
    ASSERT_TRUE(optimum.has_value());
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "nlp", 0);
    vn_attrs_set_int(params, "scheduling", 0);
    vn_attrs_set_int(params, "vrp", 1);
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", kProofAllowance);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    ApiEmitter emitter{o.get()};
    const vrptw_models::Written written = vrptw_models::VrptwWriter<ApiEmitter>(emitter).write(inst);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, written.cost), optimum->cost) << log_;
    EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), optimum->cost) << log_;
    std::vector<Route> routes;
    std::size_t used = 0;
    for (const int list : written.lists) {
      VnCollection* value = vn_solution_collection_value(solution, list);
      Route r;
      for (int p = 0; p < vn_collection_count(value); ++p) r.push_back(vn_collection_get(value, p));
      used += r.empty() ? 0 : 1;
      routes.push_back(r);
    }
    EXPECT_EQ(vrptw_models::evaluate(inst, routes).cost, optimum->cost) << vrptw_models::routesText(routes);
    routeCounts.push_back(used);
    // The routing model holds both costs: no remainder of the objective
    // keeps them.
    EXPECT_NE(log_.find("cost per visited customer: 3\n"), std::string::npos) << log_;
    if (perRoute != 0) {
      EXPECT_NE(log_.find("cost per used route: " + std::to_string(perRoute) + "\n"), std::string::npos) << log_;
    } else {
      EXPECT_EQ(log_.find("cost per used route"), std::string::npos) << log_;
    }
  }
  EXPECT_EQ(routeCounts[0], 3u);
  EXPECT_EQ(routeCounts[1], 1u);
}

}  // namespace routing_time_windows_oracle_test
}  // namespace vorlan::test
