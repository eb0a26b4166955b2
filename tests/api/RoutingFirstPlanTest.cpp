// The routing engine alone publishes its first plan (greedy routes, a
// first-fit packing) before its engines start their proofs: a solve
// stopped at the first line the routing task logs after its start line
// holds a solution the model accepts, which the test checks on its own.
// The stop comes from the log writer, so that no clock decides what the
// task did before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/CInterfaceWriter.h"
#include "api/CvrpApiWriter.h"
#include "api/TimeWindowForms.h"
#include "routing/CvrpInstances.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace routing_first_plan_test {

// Keeps the log and stops the solve at the first line of the routing
// channel after the task's start line.
struct StopAfterStart {
  std::string log;
  bool started = false;
  bool stopped = false;
};

void stopAfterStart(VnOptimizer* o, const char* text, int length, void* data) {
  auto* s = static_cast<StopAfterStart*>(data);
  const std::string block(text, static_cast<std::size_t>(length));
  s->log += block;
  std::istringstream lines(block);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("<vrp..> ", 0) != 0) continue;
    if (!s->started) {
      s->started = line.find("Task started") != std::string::npos;
    } else if (!s->stopped) {
      s->stopped = true;
      vn_stop(o);
    }
  }
}

// The routing engine alone, its task's lines at "vrpVerbosity" 2, the log
// writer that stops the solve; no time limit.
OptimizerPtr routingAloneStopped(StopAfterStart& stop) {
  OptimizerPtr o = createOptimizer();
  VnAttributes* params = vn_params(o.get());
  for (const char* engine : {"ls", "minlp", "nlp", "scheduling"}) vn_attrs_set_int(params, engine, 0);
  vn_attrs_set_int(params, "vrpVerbosity", 2);
  vn_attrs_set_int(params, "nbThreads", 2);
  vn_set_log_writer(o.get(), stopAfterStart, &stop, 0);
  return o;
}

bool holdsSolution(VnSolution* s) {
  const VnSolutionStatus status = vn_solution_status(s);
  return status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL;
}

class RoutingFirstPlanTest : public ApiTest {};

// 120 items of weights 20 to 100 in bins of 150, as the OR-Library u120
// set draws them, one integer per item telling its bin among as many bins
// as first fit decreasing uses, plus one.
TEST_F(RoutingFirstPlanTest, AnIntegerPerItemPackingHoldsItsFirstFitPackingWhenStoppedAtOnce) {
  std::mt19937 rng(120);
  std::uniform_int_distribution<std::int64_t> draw(20, 100);
  constexpr std::int64_t kCapacity = 150;
  std::vector<std::int64_t> weights(120);
  for (std::int64_t& w : weights) w = draw(rng);
  std::vector<std::int64_t> sorted(weights);
  std::sort(sorted.rbegin(), sorted.rend());
  std::vector<std::int64_t> loads;
  for (const std::int64_t w : sorted) {
    const auto bin = std::find_if(loads.begin(), loads.end(), [&](std::int64_t l) { return l + w <= kCapacity; });
    if (bin == loads.end()) {
      loads.push_back(w);
    } else {
      *bin += w;
    }
  }
  const auto k = static_cast<std::int64_t>(loads.size()) + 1;
  std::ostringstream instance;
  instance << "capacity " << kCapacity << ", " << k << " bins, weights";
  for (const std::int64_t w : weights) instance << ' ' << w;

  StopAfterStart stop;
  OptimizerPtr o = routingAloneStopped(stop);
  VnOptimizer* m = o.get();
  const auto c = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  std::vector<int> where;
  for (std::size_t i = 0; i < weights.size(); ++i) where.push_back(vn_create_expression_2(m, VN_OPERATOR_INT, c(0), c(k - 1)));
  std::vector<int> used;
  for (std::int64_t b = 0; b < k; ++b) {
    std::vector<int> terms;
    std::vector<int> tests;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, c(weights[i]),
                                             vn_create_expression_2(m, VN_OPERATOR_EQ, where[i], c(b))));
      tests.push_back(vn_create_expression_2(m, VN_OPERATOR_EQ, where[i], c(b)));
    }
    const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, load, c(kCapacity)));
    used.push_back(vn_create_expression_n(m, VN_OPERATOR_OR, tests.data(), static_cast<int>(tests.size())));
  }
  const int bins = vn_create_expression_n(m, VN_OPERATOR_SUM, used.data(), static_cast<int>(used.size()));
  vn_add_objective(m, bins, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  ASSERT_TRUE(stop.stopped) << stop.log;
  VnSolution* s = vn_best_solution(m);
  ASSERT_TRUE(holdsSolution(s)) << instance.str() << "\n" << stop.log;
  std::vector<std::int64_t> load(static_cast<std::size_t>(k), 0);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    const std::int64_t b = vn_solution_int_value(s, where[i]);
    ASSERT_GE(b, 0) << "item " << i << "\n" << instance.str();
    ASSERT_LT(b, k) << "item " << i << "\n" << instance.str();
    load[static_cast<std::size_t>(b)] += weights[i];
  }
  for (const std::int64_t l : load) EXPECT_LE(l, kCapacity) << instance.str();
  const auto nonEmpty = std::count_if(load.begin(), load.end(), [](std::int64_t l) { return l > 0; });
  EXPECT_EQ(vn_solution_int_value(s, bins), nonEmpty);
  EXPECT_LE(vn_solution_int_objective_bound(s, 0), nonEmpty);
}

// Fifty customers whose windows are drawn around a plan of seven routes,
// served by eight trucks, every lateness forced to zero: greedy insertion
// in due-time order opens more routes than the trucks, and the greedy that
// may be late gives a late plan. The first plan dissolves the extra routes
// into the trucks on time. Each route's lateness forced on its own, or
// their sum.
TEST_F(RoutingFirstPlanTest, HardWindowsHoldAPunctualFirstPlanWithinTheFleetWhenStoppedAtOnce) {
  using namespace time_window_forms;
  TimeWindowInstance t = time_window_models::randomInstance(2, 50, 7);
  t.vehicles = 8;
  Form summed;
  summed.scope = Scope::AllRoutes;
  Form atMostZero;
  atMostZero.forcing = Forcing::AtMostZero;
  for (const Form& f : {Form{}, atMostZero, summed}) {
    SCOPED_TRACE(f.text());
    StopAfterStart stop;
    OptimizerPtr o = routingAloneStopped(stop);
    CInterfaceWriter w{o.get()};
    const TimeWindowModel model = writeTimeWindowForm(w, t, f);
    vn_close(o.get());
    vn_solve(o.get());
    expectNoError();
    ASSERT_TRUE(stop.stopped) << stop.log;
    VnSolution* s = vn_best_solution(o.get());
    ASSERT_TRUE(holdsSolution(s)) << stop.log;
    const std::vector<std::vector<int>> routes = time_window_models::solutionRoutes(s, model);
    std::vector<int> visits(static_cast<std::size_t>(t.size()), 0);
    for (const std::vector<int>& route : routes) {
      for (const int v : route) ++visits[static_cast<std::size_t>(v)];
    }
    EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), t.size());
    const std::int64_t distance = time_window_models::planDistance(t, routes, true);
    EXPECT_GE(distance, 0) << "a late route";
    EXPECT_EQ(vn_solution_int_value(s, model.distance), distance);
  }
}

// A plain CVRP takes the same path: its greedy routes are its first plan.
TEST_F(RoutingFirstPlanTest, ACvrpHoldsItsGreedyRoutesWhenStoppedAtOnce) {
  std::mt19937 rng(31);
  const cvrp_instances::CvrpInstance inst = cvrp_instances::randomCvrp(rng, 30, 5);
  StopAfterStart stop;
  OptimizerPtr o = routingAloneStopped(stop);
  const cvrp_api_writer::Written written = cvrp_api_writer::RoutingWriter(o.get()).write(inst);
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();
  ASSERT_TRUE(stop.stopped) << stop.log;
  VnSolution* s = vn_best_solution(o.get());
  ASSERT_TRUE(holdsSolution(s)) << inst.toString() << "\n" << stop.log;
  const cvrp_instances::Routes routes = cvrp_api_writer::readRoutes(s, written);
  EXPECT_EQ(cvrp_instances::checkRoutes(inst, routes), "") << inst.toString();
  EXPECT_EQ(vn_solution_int_value(s, written.total), cvrp_instances::routesCost(inst, routes));
}

}  // namespace routing_first_plan_test
}  // namespace vorlan::test
