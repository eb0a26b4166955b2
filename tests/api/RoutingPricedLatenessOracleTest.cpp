// Soft-window routing models on which lateness pays, solved through the C
// interface with the default engines on one and on four threads, against
// the enumeration of every route set in every order: the lateness priced
// in the one objective beside the route costs (paying some is cheaper than
// every punctual route set), and the lateness minimized before the cost
// (every route set late, or the cheapest ones late) by the engines that
// bound the cost in their no-lateness mode. Every solution read back is
// feasible and worth what the enumeration says, every bound read while the
// solve runs and at its end is at most the optimum, and a proven optimum is
// the enumerated one.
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
namespace routing_priced_lateness_oracle_test {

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

std::int64_t pricedValue(const VrptwInstance& inst, const Evaluation& e) {
  return e.cost + inst.latenessPrice * e.lateness;
}

// The objective values of an evaluation: the priced total, or the lateness
// then the cost.
std::vector<std::int64_t> objectiveValues(const VrptwInstance& inst, const Evaluation& e) {
  if (inst.latenessPrice > 0) return {pricedValue(inst, e)};
  return {e.lateness, e.cost};
}

struct Outcome {
  bool proven = false;
  bool routing = false;   // the routing engine took the model
  bool detected = false;  // with its windows
};

constexpr int kDefaultEngine = -1;

class RoutingPricedLatenessOracleTest : public ApiTest {
protected:
  // Solves `inst` and checks what the solve says against the enumerated
  // optimum (its objective values): a bound of an objective holds for the
  // solutions optimal in the objectives before it, whatever the bounds of
  // those objectives.
  Outcome solveAndCheck(const VrptwInstance& inst, const std::vector<std::int64_t>& optimum, int threads,
                        int engineChoice, bool routingAlone = false) {
    Outcome outcome;
    std::pair<std::mutex, std::string> log;
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "vrpVerbosity", 1);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
    vn_attrs_set_int(params, "timeLimit", 8);  // instrumented builds run several times slower
#else
    vn_attrs_set_int(params, "timeLimit", 1);
#endif
    vn_attrs_set_int(params, "nbThreads", threads);
    vn_attrs_set_int(params, "seed", 7);
    if (engineChoice != kDefaultEngine) vn_attrs_set_int(params, "vrpBounderEngineChoice", engineChoice);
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
    outcome.routing = log.second.find("truck(s)") != std::string::npos;
    outcome.detected = log.second.find("time windows found") != std::string::npos;
    SCOPED_TRACE(log.second);
    // Every route set is feasible with soft windows: a solution exists.
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL);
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
      EXPECT_EQ(vn_solution_int_value(solution, written.objective), inst.latenessPrice > 0 ? pricedValue(inst, e) : e.cost);
      EXPECT_EQ(vn_solution_int_value(solution, written.lateness), e.lateness);
      const std::vector<std::int64_t> values = objectiveValues(inst, e);
      EXPECT_GE(values, optimum);
      if (outcome.proven) {
        EXPECT_EQ(values, optimum);
      }
    }
    for (const std::vector<std::int64_t>& b : readings.bounds) {
      for (std::size_t k = 0; k < b.size(); ++k) EXPECT_LE(b[k], optimum[k]) << "objective " << k;
    }
    return outcome;
  }
};

// Windows of about one customer in `every` narrower than their quickest
// schedule on a random route set, so that many route sets are late
// somewhere.
void narrowAroundRandomRoutes(std::mt19937& rng, VrptwInstance& inst, std::uint32_t every) {
  std::vector<Route> routes(static_cast<std::size_t>(inst.trucks));
  for (std::int64_t c = 0; c < inst.n; ++c) routes[rng() % routes.size()].push_back(c);
  for (const Route& r : routes) {
    std::int64_t t = 0;
    for (std::size_t k = 0; k < r.size(); ++k) {
      const std::int64_t c = r[k];
      const std::int64_t arrival = k == 0 ? inst.departure[c] : t + inst.travel[r[k - 1]][c];
      t = std::max(inst.ready[c], arrival) + inst.service[c];
      if (rng() % every == 0) inst.due[c] = std::max<std::int64_t>(0, t - std::int64_t(rng() % 12));
    }
  }
}

// A soft-window model of `n` customers and `trucks` trucks on which
// lateness pays: its enumerated optimum is late, and either no route set
// is punctual or the cheapest route set is late. With a price, being late
// is cheaper than every punctual route set; without, the lateness comes
// first and the punctual optimum (when there is one) costs more than a late
// route set.
struct LatenessPays {
  VrptwInstance inst;
  std::vector<std::int64_t> optimum;
  bool punctualExists = false;
};

std::optional<LatenessPays> latenessPays(std::mt19937& rng, std::int64_t n, std::int64_t trucks,
                                         std::int64_t price, int k, std::uint32_t narrowEvery) {
  LatenessPays out;
  out.inst = vrptw_models::randomInstance(rng, n, trucks, Windows::Soft);
  VrptwInstance& inst = out.inst;
  narrowAroundRandomRoutes(rng, inst, narrowEvery);
  inst.latenessPrice = price;
  if (k % 4 == 1) inst.returnDeadline = true;
  if (k % 5 == 3) inst.perRoute = 30;
  const std::optional<Evaluation> best = vrptw_models::bruteForce(inst);
  VrptwInstance punctual = inst;
  punctual.windows = Windows::Hard;
  const std::optional<Evaluation> onTime = vrptw_models::bruteForce(punctual);
  VrptwInstance anyOrder = inst;
  anyOrder.windows = Windows::None;
  const std::optional<Evaluation> cheapest = vrptw_models::bruteForce(anyOrder);
  if (!best || !cheapest) return std::nullopt;
  out.punctualExists = onTime.has_value();
  out.optimum = objectiveValues(inst, *best);
  if (price > 0) {
    if (best->lateness == 0 || (onTime && onTime->cost <= pricedValue(inst, *best))) return std::nullopt;
  } else if (onTime && !(cheapest->cost < onTime->cost)) {
    return std::nullopt;
  }
  return out;
}

std::string describe(const LatenessPays& m, int k, int threads) {
  std::ostringstream s;
  s << "model " << k << " threads " << threads << "\n" << m.inst.toString() << "optimum";
  for (const std::int64_t v : m.optimum) s << ' ' << v;
  s << (m.punctualExists ? "" : ", no punctual route set");
  return s.str();
}

// The lateness priced in the one objective: no window is a hard limit, the
// solves find and prove what the enumeration finds.
TEST_F(RoutingPricedLatenessOracleTest, LateRouteSetsCheaperThanPunctualOnesAreSolvedAsEnumerated) {
  std::mt19937 rng(20261231);
  constexpr int kModels = 20;
  int made = 0, tries = 0, routing = 0, proven = 0, noPunctual = 0;
  while (made < kModels && tries < 40 * kModels) {
    ++tries;
    const std::optional<LatenessPays> m = latenessPays(rng, 4 + made % 4, 1 + made % 3, 1 + made % 3, made, 1 + made % 2);
    if (!m) continue;
    noPunctual += m->punctualExists ? 0 : 1;
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(describe(*m, made, threads));
      const Outcome outcome = solveAndCheck(m->inst, m->optimum, threads, kDefaultEngine);
      routing += outcome.routing ? 1 : 0;
      proven += outcome.proven ? 1 : 0;
    }
    ++made;
  }
  ASSERT_EQ(made, kModels);
  std::cout << "priced lateness: " << routing << " solves taken by the routing engine, " << proven << " of "
            << 2 * kModels << " proven, " << noPunctual << " models without a punctual route set" << std::endl;
}

// The lateness minimized first and the cost second: the routing engines
// other than the branch-cut-price tree (the one truck of the automatic
// choice, or the arc relaxation asked for) bound the cost in their
// no-lateness mode. Their cost bounds hold for the solutions of least
// lateness even when every route set is late or the cheapest ones are.
TEST_F(RoutingPricedLatenessOracleTest, CostBoundsOfTheNoLatenessModeHoldWhenLatenessPays) {
  std::mt19937 rng(4104);
  constexpr int kModels = 30;
  int made = 0, tries = 0, detected = 0, proven = 0, noPunctual = 0;
  while (made < kModels && tries < 40 * kModels) {
    ++tries;
    const std::int64_t trucks = made % 2 == 0 ? 1 : 2 + made % 4 / 2;
    const std::optional<LatenessPays> m = latenessPays(rng, 4 + made % 4, trucks, 0, made, 2 + made % 2);
    if (!m) continue;
    noPunctual += m->punctualExists ? 0 : 1;
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(describe(*m, made, threads));
      const Outcome outcome = solveAndCheck(m->inst, m->optimum, threads, trucks == 1 ? kDefaultEngine : 1);
      detected += outcome.detected ? 1 : 0;
      proven += outcome.proven ? 1 : 0;
    }
    ++made;
  }
  ASSERT_EQ(made, kModels);
  EXPECT_EQ(detected, 2 * kModels);
  std::cout << "lateness first: " << proven << " of " << 2 * kModels << " solves proven, " << noPunctual
            << " models without a punctual route set" << std::endl;
}

// One truck and windows that every route misses, the lateness minimized
// first: the routing engine alone (the arc relaxation in its no-lateness
// mode) still publishes its greedy routes, late as they must be.
TEST_F(RoutingPricedLatenessOracleTest, TheRoutingEngineAloneFindsLateRoutesInItsNoLatenessMode) {
  std::mt19937 rng(46132);
  constexpr int kModels = 6;
  int made = 0, tries = 0;
  while (made < kModels && tries < 100 * kModels) {
    ++tries;
    // Every fourth model returns under a deadline.
    const std::optional<LatenessPays> m = latenessPays(rng, 4 + made % 3, 1, 0, made, 1);
    if (!m || m->punctualExists) continue;
    SCOPED_TRACE(describe(*m, made, 1));
    const Outcome outcome = solveAndCheck(m->inst, m->optimum, 1, kDefaultEngine, true);
    EXPECT_TRUE(outcome.detected);
    ++made;
  }
  ASSERT_EQ(made, kModels);
}

}  // namespace routing_priced_lateness_oracle_test
}  // namespace vorlan::test
