// Precedence packing on an open-pit-like scheduling model. A plain program.
//
// 2,000 blocks of weights in [1, 10] go into 20 periods of capacity 400,
// or into a 21st set that stands for blocks never mined (a partition over
// the 21 sets); block i follows up to three blocks among the 60 before it
// (find(F, a) <= find(F, b)); block values in [-30, 100] discounted by 0.9
// per period, the total maximised. The instance is drawn from a fixed seed.
//
//   1. "repacks": the window repacks of the family's structure alone, on
//      the kernel model, from its initialization: a random window of 2 to
//      10 sets, direction and mode (Simple, TopoSort-All,
//      TopoSort-Ancestors), applied and rolled back, for 5 seconds; the
//      rate per mode.
//   2. "search": one task solving the model through the C interface for
//      30 seconds (or the seconds given); its objective and iterations.
//
// Usage: precedence_packing_bench [search seconds, default 30 [search
// "lsVerbosity", its trace on the standard output]].

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/packing/PrecedencePacking.h"
#include "localsearch/collections/PrecedencePackingModels.h"
#include "vorlan/vorlan.h"

namespace precedence_packing_bench {

using vorlan::testing_precedence::Link;
using vorlan::testing_precedence::PrecedenceContext;
using vorlan::testing_precedence::PrecedenceModel;

constexpr std::uint32_t kBlocks = 2000;
constexpr std::uint32_t kPeriods = 20;
constexpr std::int64_t kCapacity = 400;

PrecedenceModel drawInstance() {
  std::mt19937 rng(20270101);
  std::uniform_int_distribution<int> weight(1, 10), value(-30, 100), nbPreds(0, 3), back(1, 60);
  PrecedenceModel p;
  p.n = kBlocks;
  p.T = kPeriods + 1;
  p.link = Link::Partition;
  p.maximize = true;
  p.weights.resize(kBlocks);
  for (std::int64_t& w : p.weights) w = weight(rng);
  p.capacities.assign(p.T, kCapacity);
  p.capacities.back() = -1;
  std::vector<int> values(kBlocks);
  for (int& v : values) v = value(rng);
  for (std::uint32_t b = 1; b < kBlocks; ++b) {
    for (int k = nbPreds(rng); k > 0; --k) {
      const int a = static_cast<int>(b) - back(rng);
      if (a >= 0) p.precedences.emplace_back(a, b);
    }
  }
  double discount = 1;
  for (std::uint32_t t = 0; t < kPeriods; ++t, discount *= 0.9) {
    std::vector<std::int64_t> row(kBlocks);
    for (std::uint32_t b = 0; b < kBlocks; ++b) row[b] = std::llround(values[b] * discount);
    p.costs.push_back(std::move(row));
  }
  p.costs.emplace_back();  // the blocks never mined earn nothing
  return p;
}

void benchRepacks(const PrecedenceModel& p) {
  PrecedenceContext c(p, 7, 0);
  vorlan::PrecedencePacking* packing = c.structure->precedencePacking(c.familyNode);
  if (packing == nullptr || !c.structure->hasAllocationCosts()) {
    std::printf("repacks: the family or its costs were not detected\n");
    return;
  }
  vorlan::IndexedPermutation free;
  c.structure->freeValueSet(c.familyNode, free);
  const auto start = std::chrono::steady_clock::now();
  packing->initialize(nullptr, free);
  c.dag->commit();
  const double init = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("repacks: initialization %.3f s, objective %.0f\n", init, c.dag->value(c.kernel->objectives[0]));
  const char* names[] = {"Simple", "TopoSort-All", "TopoSort-Ancestors"};
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::uint32_t> position(0, p.T - 1), width(1, 5), coin(0, 1);
  for (std::uint32_t mode = 0; mode < 3; ++mode) {
    std::uint64_t count = 0;
    std::uint64_t succeeded = 0;
    const auto begin = std::chrono::steady_clock::now();
    double elapsed = 0;
    while (elapsed < 5.0) {
      const std::uint32_t half = width(rng);
      const std::uint32_t at = position(rng);
      const std::uint32_t first = at > half ? at - half : 0;
      const std::uint32_t last = std::min(p.T - 1, at + half);
      succeeded += packing->reassign(first, last, coin(rng) != 0, mode != 0, mode != 2) ? 1 : 0;
      c.dag->rollback();
      ++count;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    std::printf("repacks: %-18s %10.0f per second (%llu of %llu true)\n", names[mode],
                static_cast<double>(count) / elapsed, static_cast<unsigned long long>(succeeded),
                static_cast<unsigned long long>(count));
  }
}

void benchSearch(const PrecedenceModel& p, double seconds, int lsVerbosity) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "verbosity", lsVerbosity > 0 ? 1 : 0);
  if (lsVerbosity > 0) vn_attrs_set_int(params, "lsVerbosity", lsVerbosity);
  vn_attrs_set_int(params, "timeLimit", static_cast<int>(seconds));
  const auto lambdaOver = [o](const std::vector<std::int64_t>& values) {
    const int table = vn_create_int_const_array(o, values.data(), static_cast<int>(values.size()));
    const int item = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    return vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, item,
                                  vn_create_expression_2(o, VN_OPERATOR_AT, table, item));
  };
  std::vector<int> periods;
  const int weight = lambdaOver(p.weights);
  std::vector<int> terms;
  for (std::uint32_t t = 0; t < p.T; ++t) {
    const int x = vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, p.n));
    periods.push_back(x);
    if (p.capacities[t] >= 0) {
      vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_2(o, VN_OPERATOR_SUM, x, weight),
                                                  vn_create_int_constant(o, p.capacities[t])));
    }
    if (!p.costs[t].empty()) terms.push_back(vn_create_expression_2(o, VN_OPERATOR_SUM, x, lambdaOver(p.costs[t])));
  }
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, periods.data(), static_cast<int>(periods.size())));
  const int family = vn_create_expression_n(o, VN_OPERATOR_ARRAY, periods.data(), static_cast<int>(periods.size()));
  for (const auto& [a, b] : p.precedences) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ,
                                                vn_create_expression_2(o, VN_OPERATOR_FIND, family, vn_create_int_constant(o, a)),
                                                vn_create_expression_2(o, VN_OPERATOR_FIND, family, vn_create_int_constant(o, b))));
  }
  const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, objective, VN_OBJECTIVE_MAXIMIZE);
  vn_close(o);
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  VnSolution* solution = vn_best_solution(o);
  const long long iterations = vn_attrs_get_llong(vn_stats(o), "nbIterations");
  std::printf("search: %.1f s, status %d, objective %lld, %lld iterations (%.0f per second)\n", elapsed,
              static_cast<int>(vn_solution_status(solution)), static_cast<long long>(vn_solution_int_value(solution, objective)),
              iterations, static_cast<double>(iterations) / elapsed);
  vn_delete_optimizer(o);
}

}  // namespace precedence_packing_bench

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
  const int lsVerbosity = argc > 2 ? std::atoi(argv[2]) : 0;
  using namespace precedence_packing_bench;
  const PrecedenceModel p = drawInstance();
  std::printf("instance: %u blocks, %u periods and a set of blocks never mined, %zu precedences\n", p.n, kPeriods,
              p.precedences.size());
  benchRepacks(p);
  benchSearch(p, seconds, lsVerbosity);
  return 0;
}
