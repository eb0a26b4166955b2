// What hard time windows prove, through the C interface. A window emptied
// by the tightening of the ready times (the earliest arrival) or of the due
// times (the latest completion before the return deadline) proves the model
// inconsistent; travel times without the triangle inequality, whose direct
// legs alone would empty a window that a detour through another customer
// meets, leave the model feasible, and the routing engine alone proves its
// optimum (no route it prices is late). A route that returns to the depot after
// the last due time of its customers but before the return deadline is
// punctual: the routing engines' bounds and proofs hold against the
// enumeration of every scheduled route set, which also says which models
// have a solution.
#include <gtest/gtest.h>

#include <algorithm>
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
namespace routing_window_proofs_test {

using vrptw_models::Evaluation;
using vrptw_models::Matrix;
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
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// Four customers and two trucks; travel times of 10 between customers,
// metric with the legs from and to the depot (all 6 to 9), and wide
// windows: every route set is punctual until a case narrows a window.
VrptwInstance wideInstance() {
  VrptwInstance inst;
  inst.n = 4;
  inst.trucks = 2;
  inst.windows = Windows::Hard;
  inst.distances = Matrix(4, std::vector<std::int64_t>(4, 10));
  inst.depotOut = {6, 7, 8, 9};
  inst.depotIn = {9, 8, 7, 6};
  inst.travel = inst.distances;
  inst.departure = inst.depotOut;
  inst.back = inst.depotIn;
  inst.ready = {0, 0, 0, 0};
  inst.service = {2, 2, 2, 2};
  inst.due = {500, 500, 500, 500};
  inst.depotDue = 1000;
  return inst;
}

struct Case {
  const char* name;
  VrptwInstance inst;
  bool inconsistent;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  {
    // Customer 2 is 8 from the depot and 10 from the others: its service
    // ends at 10 at the earliest, after its due time 9.
    VrptwInstance inst = wideInstance();
    inst.due[2] = 9;
    out.push_back({"ready time raised past the due time", inst, true});
  }
  {
    // Customer 1 ends its service at 9 at the earliest and needs 8 to get
    // back (a detour through another customer takes more): with the depot
    // due at 16 its service must end by 8.
    VrptwInstance inst = wideInstance();
    inst.returnDeadline = true;
    inst.depotDue = 16;
    out.push_back({"due time lowered below the earliest end of service", inst, true});
  }
  {
    // The direct leg to customer 2 takes 30, past its due time, but the
    // detour through customer 0 (6, service 2, then 1) reaches it at 9.
    VrptwInstance inst = wideInstance();
    inst.departure[2] = 30;
    inst.travel[0][2] = 1;
    inst.due[2] = 12;
    out.push_back({"detour meeting a window the direct leg misses", inst, false});
  }
  {
    // The direct way back from customer 3 takes 55, which its earliest end
    // of service (11) cannot afford before the deadline 60, but customer 1
    // on the way takes 1 + 2 + 8.
    VrptwInstance inst = wideInstance();
    inst.returnDeadline = true;
    inst.depotDue = 60;
    inst.back[3] = 55;
    inst.travel[3][1] = 1;
    out.push_back({"detour back to the depot the direct leg misses", inst, false});
  }
  return out;
}

class RoutingWindowProofsTest : public ApiTest {};

TEST_F(RoutingWindowProofsTest, AnEmptiedHardWindowProvesTheModelInconsistentAndNoDetourIsMissed) {
  for (const Case& c : cases()) {
    const std::optional<Evaluation> optimum = vrptw_models::bruteForce(c.inst);
    SCOPED_TRACE(testing::Message() << c.name << "\n" << c.inst.toString());
    ASSERT_EQ(optimum.has_value(), !c.inconsistent) << "the case is not what it says";
    std::string log;
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    // The routing engine alone: its proofs and its routes are what is
    // checked, no other task's solution helps it.
    for (const char* engine : {"ls", "minlp", "nlp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    vn_attrs_set_int(params, "stopOnInconsistency", 1);
    vn_attrs_set_int(params, "timeLimit", kProofAllowance);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_set_log_writer(o.get(), appendToLog, &log, 0);
    ApiEmitter emitter{o.get()};
    const vrptw_models::Written written = vrptw_models::VrptwWriter<ApiEmitter>(emitter).write(c.inst);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    SCOPED_TRACE(log);
    EXPECT_NE(log.find("time windows found"), std::string::npos);
    if (c.inconsistent) {
      EXPECT_EQ(status, VN_SOLUTION_STATUS_INCONSISTENT);
      continue;
    }
    // Four customers: the tree proves its optimum.
    ASSERT_EQ(status, VN_SOLUTION_STATUS_OPTIMAL);
    std::vector<Route> routes;
    for (const int list : written.lists) {
      VnCollection* value = vn_solution_collection_value(solution, list);
      Route r;
      for (int p = 0; p < vn_collection_count(value); ++p) r.push_back(vn_collection_get(value, p));
      routes.push_back(r);
    }
    const Evaluation e = vrptw_models::evaluate(c.inst, routes);
    EXPECT_TRUE(e.feasible) << vrptw_models::routesText(routes);
    EXPECT_EQ(vn_solution_int_value(solution, written.cost), e.cost);
    EXPECT_EQ(e.cost, optimum->cost);
    EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), optimum->cost);
  }
}

// Every bound of the one objective, read whenever the solve displays its
// progress, ends a phase or ends.
struct BoundReadings {
  std::mutex mutex;
  std::vector<std::int64_t> bounds;
};

void readBound(VnOptimizer* o, VnCallbackType, void* data) {
  auto* readings = static_cast<BoundReadings*>(data);
  const std::int64_t bound = vn_solution_int_objective_bound(vn_best_solution(o), 0);
  if (vn_check_last_error(nullptr)) return;
  std::lock_guard<std::mutex> lock(readings->mutex);
  readings->bounds.push_back(bound);
}

// Generated models whose routes all come back long after the last due time
// (every way back takes 40 to 60) and well before the return deadline,
// solved by the routing engine alone, so that no other task's solution
// withdraws a bound before it is read.
TEST_F(RoutingWindowProofsTest, RoutesBackAfterTheLastDueTimeAndBeforeTheDeadlineArePunctual) {
  std::mt19937 rng(4412);
  int proven = 0;
  constexpr int kModels = 12;
  for (int k = 0; k < kModels; ++k) {
    VrptwInstance inst = vrptw_models::randomInstance(rng, 4 + k % 3, 2 + k % 2, Windows::Hard);
    inst.returnDeadline = true;
    std::uniform_int_distribution<std::int64_t> back(40, 60);
    for (auto& b : inst.back) b = back(rng);
    inst.depotDue = *std::max_element(inst.due.begin(), inst.due.end()) + 200;
    const std::optional<Evaluation> optimum = vrptw_models::bruteForce(inst);
    SCOPED_TRACE(testing::Message() << "model " << k << "\n" << inst.toString());
    ASSERT_TRUE(optimum.has_value());
    std::string log;
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "nlp", 0);
    vn_attrs_set_int(params, "scheduling", 0);
    vn_attrs_set_int(params, "vrpVerbosity", 1);
    vn_attrs_set_int(params, "timeLimit", 5);
    vn_attrs_set_int(params, "nbThreads", 2);
    vn_set_log_writer(o.get(), appendToLog, &log, 0);
    BoundReadings readings;
    vn_add_callback(o.get(), VN_CALLBACK_DISPLAY, readBound, &readings);
    vn_add_callback(o.get(), VN_CALLBACK_PHASE_ENDED, readBound, &readings);
    vn_add_callback(o.get(), VN_CALLBACK_SOLVE_ENDED, readBound, &readings);
    ApiEmitter emitter{o.get()};
    const vrptw_models::Written written = vrptw_models::VrptwWriter<ApiEmitter>(emitter).write(inst);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    const VnSolutionStatus status = vn_solution_status(solution);
    SCOPED_TRACE(log);
    EXPECT_NE(status, VN_SOLUTION_STATUS_INCONSISTENT);
    for (const std::int64_t b : readings.bounds) EXPECT_LE(b, optimum->cost);
    if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) continue;
    std::vector<Route> routes;
    for (const int list : written.lists) {
      VnCollection* value = vn_solution_collection_value(solution, list);
      Route r;
      for (int p = 0; p < vn_collection_count(value); ++p) r.push_back(vn_collection_get(value, p));
      routes.push_back(r);
    }
    const Evaluation e = vrptw_models::evaluate(inst, routes);
    EXPECT_TRUE(e.feasible) << vrptw_models::routesText(routes);
    EXPECT_EQ(vn_solution_int_value(solution, written.cost), e.cost);
    EXPECT_GE(e.cost, optimum->cost);
    if (status == VN_SOLUTION_STATUS_OPTIMAL) {
      ++proven;
      EXPECT_EQ(e.cost, optimum->cost) << vrptw_models::routesText(routes);
    }
  }
  EXPECT_GE(proven, kModels / 2);
}

}  // namespace routing_window_proofs_test
}  // namespace vorlan::test
