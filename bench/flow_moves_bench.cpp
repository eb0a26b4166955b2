// A seeded fixed-charge transport of 30 sources and 30 sinks (900 arcs):
// every arc a float flow x in [0, u] opened by a boolean y (x <= u y) at a
// fixed cost, supplies bounded above, demands bounded below, unit and fixed
// costs minimised. The model is solved through the C interface for the
// same time ("minlp" 0, one thread unless told) with "flowMovesEnabled"
// true and false, and the program prints the cost and status of both
// (with FLOW_BENCH_VERBOSE set, the solver's log as well).
//
// Usage: flow_moves_bench [seconds, default 30] [threads, default 1, at most
// 2] [seed]. A plain program printing its figures; built with the project,
// run by hand.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/RandomGenerator.h"
#include "vorlan/vorlan.h"

namespace vorlan::flow_moves_bench {

using Clock = std::chrono::steady_clock;

constexpr int kSources = 30;
constexpr int kSinks = 30;

struct Transport {
  std::vector<double> supply;
  std::vector<double> demand;
  std::vector<double> capacity;  // per arc, source-major
  std::vector<double> unitCost;
  std::vector<double> fixedCost;
};

// Demands in [5, 24]; supplies in [10, 39], raised together until they
// cover the demands with a margin of 10%; an arc carries up to the smaller
// of its ends' amounts, so that any single arc can serve its sink.
Transport randomTransport(std::uint32_t seed) {
  RandomGenerator g(seed);
  Transport t;
  double totalDemand = 0;
  for (int j = 0; j < kSinks; ++j) {
    t.demand.push_back(5 + g.below(20));
    totalDemand += t.demand.back();
  }
  double totalSupply = 0;
  for (int i = 0; i < kSources; ++i) {
    t.supply.push_back(10 + g.below(30));
    totalSupply += t.supply.back();
  }
  const double scale = std::max(1.0, 1.1 * totalDemand / totalSupply);
  for (double& s : t.supply) s = static_cast<double>(static_cast<std::int64_t>(s * scale + 0.999));
  for (int i = 0; i < kSources; ++i) {
    for (int j = 0; j < kSinks; ++j) {
      t.capacity.push_back(std::min(t.supply[i], t.demand[j]) + g.below(10));
      t.unitCost.push_back(1 + g.below(20));
      t.fixedCost.push_back(20 + g.below(80));
    }
  }
  return t;
}

struct Written {
  std::vector<int> flows;
  std::vector<int> opens;
  int objective = 0;
};

Written writeModel(VnOptimizer* o, const Transport& t) {
  Written w;
  const int zero = vn_create_double_constant(o, 0);
  std::vector<int> terms;
  for (std::size_t a = 0; a < t.capacity.size(); ++a) {
    const int u = vn_create_double_constant(o, t.capacity[a]);
    const int x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, zero, u);
    const int y = vn_create_expression(o, VN_OPERATOR_BOOL);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, x, vn_create_expression_2(o, VN_OPERATOR_PROD, u, y)));
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, t.unitCost[a]), x));
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, t.fixedCost[a]), y));
    w.flows.push_back(x);
    w.opens.push_back(y);
  }
  for (int i = 0; i < kSources; ++i) {
    std::vector<int> out;
    for (int j = 0; j < kSinks; ++j) out.push_back(w.flows[static_cast<std::size_t>(i * kSinks + j)]);
    const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, out.data(), static_cast<int>(out.size()));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sum, vn_create_double_constant(o, t.supply[i])));
  }
  for (int j = 0; j < kSinks; ++j) {
    std::vector<int> in;
    for (int i = 0; i < kSources; ++i) in.push_back(w.flows[static_cast<std::size_t>(i * kSinks + j)]);
    const int sum = vn_create_expression_n(o, VN_OPERATOR_SUM, in.data(), static_cast<int>(in.size()));
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, sum, vn_create_double_constant(o, t.demand[j])));
  }
  w.objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, w.objective, VN_OBJECTIVE_MINIMIZE);
  return w;
}

void solve(const Transport& t, bool flowMoves, int seconds, int threads) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", std::getenv("FLOW_BENCH_VERBOSE") != nullptr ? 1 : 0);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_bool(params, "flowMovesEnabled", flowMoves);
  const Written w = writeModel(o, t);
  vn_close(o);
  const Clock::time_point start = Clock::now();
  vn_solve(o);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  VnLastError error;
  if (vn_check_last_error(&error)) {
    std::printf("flowMovesEnabled %-5s error: %s\n", flowMoves ? "true" : "false", error.message);
    vn_delete_optimizer(o);
    return;
  }
  VnSolution* solution = vn_best_solution(o);
  const int st = static_cast<int>(vn_solution_status(solution));
  const char* status[] = {"inconsistent", "infeasible", "feasible", "optimal"};
  std::printf("flowMovesEnabled %-5s cost %12.2f  status %-12s %6.1f s\n", flowMoves ? "true" : "false",
              vn_solution_double_value(solution, w.objective), st >= 0 && st < 4 ? status[st] : "?", elapsed);
  vn_delete_optimizer(o);
}

}  // namespace vorlan::flow_moves_bench

int main(int argc, char** argv) {
  using namespace vorlan::flow_moves_bench;
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  const int threads = std::clamp(argc > 2 ? std::atoi(argv[2]) : 1, 1, 2);
  const auto seed = static_cast<std::uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 72141);
  const Transport t = randomTransport(seed);
  std::printf("fixed-charge transport %d x %d, seed %u, %d s, %d thread(s)\n", kSources, kSinks, seed, seconds,
              threads);
  solve(t, true, seconds, threads);
  solve(t, false, seconds, threads);
  return 0;
}
