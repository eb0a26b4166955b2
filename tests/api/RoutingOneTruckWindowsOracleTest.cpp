// One truck with time windows and a return deadline (a single list under a
// partition, the route of every customer), solved through the C interface
// with the default engines against the enumeration of every tour with its
// schedule: the routing engine takes the windows and the deadline, every
// solution read back is feasible and worth what the enumeration says of
// its tour, the enumerated optimum is reached, every bound read while the
// solve runs and at its end holds for it, and a proven optimum is it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "routing/VrptwModels.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_one_truck_windows_oracle_test {

using vrptw_models::Evaluation;
using vrptw_models::Route;
using vrptw_models::VrptwInstance;
using vrptw_models::Windows;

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
  auto* log = static_cast<std::pair<std::mutex, std::string>*>(data);
  std::lock_guard<std::mutex> lock(log->first);
  log->second.append(text, static_cast<std::size_t>(length));
}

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

// The objective values of an evaluation: the cost; with soft windows the
// lateness then the cost, or the cost plus the priced lateness.
std::vector<std::int64_t> objectiveValues(const VrptwInstance& inst, const Evaluation& e) {
  if (inst.windows != Windows::Soft) return {e.cost};
  if (inst.latenessPrice > 0) return {e.cost + inst.latenessPrice * e.lateness};
  return {e.lateness, e.cost};
}

enum class Shape { HardWindows, SoftLatenessFirst, LongServices, DeadlineOnly, SoftPriced };
constexpr int kShapes = 5;

const char* shapeName(Shape s) {
  switch (s) {
    case Shape::HardWindows: return "hard windows and a return deadline";
    case Shape::SoftLatenessFirst: return "soft windows, lateness minimized first, and a return deadline";
    case Shape::LongServices: return "hard windows, long services and a return deadline";
    case Shape::DeadlineOnly: return "a return deadline only";
    case Shape::SoftPriced: return "soft windows priced in the objective and a return deadline";
  }
  return "";
}

// A random one-truck instance of `n` customers whose windows and deadline
// are tight around the schedule of a random tour (that tour meets them, so
// hard instances are feasible); with soft windows the due times are then
// narrowed so that some lateness may pay.
VrptwInstance oneTruckInstance(std::mt19937& rng, std::int64_t n, Shape shape) {
  const bool soft = shape == Shape::SoftLatenessFirst || shape == Shape::SoftPriced;
  VrptwInstance inst = vrptw_models::randomInstance(rng, n, 1, soft ? Windows::Soft : Windows::Hard);
  inst.returnDeadline = true;
  if (shape == Shape::LongServices) {
    for (auto& s : inst.service) s = 10 + std::int64_t(rng() % 15);
  }
  if (shape == Shape::DeadlineOnly) inst.due.assign(std::size_t(n), 100000);
  Route tour(static_cast<std::size_t>(n));
  for (std::int64_t c = 0; c < n; ++c) tour[std::size_t(c)] = c;
  std::shuffle(tour.begin(), tour.end(), rng);
  std::int64_t t = 0;
  for (std::size_t k = 0; k < tour.size(); ++k) {
    const std::int64_t c = tour[k];
    const std::int64_t arrival = k == 0 ? inst.departure[c] : t + inst.travel[tour[k - 1]][c];
    t = std::max(inst.ready[c], arrival) + inst.service[c];
    if (shape != Shape::DeadlineOnly) inst.due[c] = std::max(inst.due[c] / 2, t + std::int64_t(rng() % 10));
  }
  inst.depotDue = t + inst.back[tour.back()] + std::int64_t(rng() % 15);
  if (soft) {
    for (auto& due : inst.due) due = std::max<std::int64_t>(0, due - std::int64_t(rng() % 30));
    inst.depotDue -= std::int64_t(rng() % 20);
  }
  if (shape == Shape::SoftPriced) inst.latenessPrice = 1 + std::int64_t(rng() % 3);
  return inst;
}

struct Outcome {
  bool proven = false;
  bool reached = false;   // the solve's best solution is worth the optimum
  bool detected = false;  // the routing engine took the windows
};

class RoutingOneTruckWindowsOracleTest : public ApiTest {
public:
  Outcome solveAndCheck(const VrptwInstance& inst, const std::vector<std::int64_t>& optimum, bool routingAlone) {
    Outcome outcome;
    std::pair<std::mutex, std::string> log;
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", 3);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_attrs_set_int(params, "seed", 3);
    if (routingAlone) {
      for (const char* engine : {"ls", "minlp", "nlp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
    }
    vn_set_log_writer(o.get(), appendToLog, &log, 0);
    BoundReadings readings;
    readings.nbObjectives = static_cast<int>(optimum.size());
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
    outcome.proven = status == VN_SOLUTION_STATUS_OPTIMAL;
    outcome.detected = log.second.find("time windows found") != std::string::npos;
    SCOPED_TRACE(log.second);
    // The routing engine alone may end without a route that meets the
    // windows (its greedy routes are its only solutions); with every
    // engine, the enumerated optimum exists and is found.
    if (!routingAlone) {
      EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL);
    }
    if (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) {
      std::vector<Route> routes;
      for (const int list : written.lists) {
        VnCollection* value = vn_solution_collection_value(solution, list);
        Route r;
        for (int p = 0; p < vn_collection_count(value); ++p) r.push_back(vn_collection_get(value, p));
        routes.push_back(r);
      }
      const Evaluation e = vrptw_models::evaluate(inst, routes);
      SCOPED_TRACE(vrptw_models::routesText(routes));
      EXPECT_TRUE(e.feasible);
      EXPECT_EQ(vn_solution_int_value(solution, written.cost), e.cost);
      EXPECT_EQ(vn_solution_int_value(solution, written.lateness), e.lateness);
      const std::vector<std::int64_t> values = objectiveValues(inst, e);
      EXPECT_GE(values, optimum);
      outcome.reached = values == optimum;
      if (outcome.proven) {
        EXPECT_EQ(values, optimum);
      }
    }
    // A bound of an objective holds for the solutions optimal in the
    // objectives before it.
    for (const std::vector<std::int64_t>& b : readings.bounds) {
      for (std::size_t k = 0; k < b.size(); ++k) EXPECT_LE(b[k], optimum[k]) << "objective " << k;
    }
    return outcome;
  }
};

// Fifteen models of 5 to 7 customers, three of each shape, solved once
// with the default engines and once by the routing engine alone.
void checkOneTruckModels(RoutingOneTruckWindowsOracleTest& test, bool routingAlone);

TEST_F(RoutingOneTruckWindowsOracleTest, OneTruckSolvesAgreeWithTheEnumerationOfEveryScheduledTour) {
  checkOneTruckModels(*this, false);
}

// Alone, the routing engine publishes its own routes and bounds (with one
// truck, the arc relaxation's under the windows and the deadline): every
// bound holds, and what it proves is the enumerated optimum.
TEST_F(RoutingOneTruckWindowsOracleTest, TheRoutingEngineAloneBoundsTheOneTruckOptima) {
  checkOneTruckModels(*this, true);
}

void checkOneTruckModels(RoutingOneTruckWindowsOracleTest& test, bool routingAlone) {
  std::mt19937 rng(46132104);
  constexpr int kModels = 15;
  int detected = 0, proven = 0, provenWindowed = 0, reached = 0, late = 0, windowed = 0;
  for (int k = 0; k < kModels; ++k) {
    const Shape shape = static_cast<Shape>(k % kShapes);
    const VrptwInstance inst = oneTruckInstance(rng, 5 + k % 3, shape);
    const std::optional<Evaluation> best = vrptw_models::bruteForce(inst);
    SCOPED_TRACE(testing::Message() << "model " << k << ", " << shapeName(shape) << "\n"
                                    << inst.toString() << "optimum "
                                    << (best ? std::to_string(best->lateness) + " " + std::to_string(best->cost)
                                             : std::string("none")));
    ASSERT_TRUE(best.has_value());
    late += best->lateness > 0 ? 1 : 0;
    const Outcome outcome = test.solveAndCheck(inst, objectiveValues(inst, *best), routingAlone);
    // Windows minimized first or forced to zero are read; a priced
    // lateness stays in the objective's remainder.
    if (shape != Shape::SoftPriced) {
      ++windowed;
      EXPECT_TRUE(outcome.detected);
      detected += outcome.detected ? 1 : 0;
      provenWindowed += outcome.proven ? 1 : 0;
    }
    if (!routingAlone) {
      EXPECT_TRUE(outcome.reached);
    }
    reached += outcome.reached ? 1 : 0;
    proven += outcome.proven ? 1 : 0;
  }
  std::cout << "one truck" << (routingAlone ? ", routing engine alone: " : ": ") << detected << " of " << windowed
            << " windowed models detected, " << reached << " of " << kModels << " optima reached, " << proven
            << " proven (" << provenWindowed << " windowed), " << late << " late optima" << std::endl;
  EXPECT_GT(late, 0);
  if (!routingAlone) {
    EXPECT_GE(provenWindowed, windowed / 2);
  }
}

}  // namespace routing_one_truck_windows_oracle_test
}  // namespace vorlan::test
