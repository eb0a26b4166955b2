// Set-move attempts per second of the local search on an assignment model:
// 2,000 values partitioned into 100 sets of at most 40 values, the
// non-empty sets minimised, once plain and once with 300 value pairs kept
// together (contains(S, a) == contains(S, b) in every set) and 1,000 pairs
// kept apart (not both in any set). One search thread, a fixed time limit;
// the attempts are the search's move count over its run time. A plain
// program printing one table.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan_bench_set_group_moves {

constexpr int kValues = 2000;
constexpr int kSets = 100;
constexpr int kMaxSize = 40;
constexpr int kGroups = 300;
constexpr int kExclusions = 1000;
constexpr int kSeconds = 5;

struct Row {
  long long moves = 0;
  double seconds = 0;
  long long objective = -1;
};

Row run(bool withRelations) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "vrp", 0);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "timeLimit", kSeconds);
  std::vector<int> sets;
  for (int s = 0; s < kSets; ++s) sets.push_back(vn_create_expression_1(o, VN_OPERATOR_SET, vn_create_int_constant(o, kValues)));
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, sets.data(), kSets));
  const int zero = vn_create_int_constant(o, 0);
  std::vector<int> used;
  for (const int s : sets) {
    const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, s);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, count, vn_create_int_constant(o, kMaxSize)));
    used.push_back(vn_create_expression_2(o, VN_OPERATOR_GT, count, zero));
  }
  const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, used.data(), kSets);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  if (withRelations) {
    std::mt19937 rng(2027);
    std::vector<int> values(kValues);
    for (int v = 0; v < kValues; ++v) values[v] = v;
    std::shuffle(values.begin(), values.end(), rng);
    const auto contains = [&](int s, int v) {
      return vn_create_expression_2(o, VN_OPERATOR_CONTAINS, s, vn_create_int_constant(o, v));
    };
    // Disjoint pairs kept together, then pairs of other values kept apart.
    for (int g = 0; g < kGroups; ++g) {
      for (const int s : sets) {
        vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, contains(s, values[2 * g]),
                                                    contains(s, values[2 * g + 1])));
      }
    }
    std::uniform_int_distribution<int> rest(2 * kGroups, kValues - 1);
    for (int e = 0; e < kExclusions; ++e) {
      int a = values[rest(rng)];
      int b = values[rest(rng)];
      while (b == a) b = values[rest(rng)];
      for (const int s : sets) {
        vn_add_constraint(o, vn_create_expression_1(
                                 o, VN_OPERATOR_NOT,
                                 vn_create_expression_2(o, VN_OPERATOR_AND, contains(s, a), contains(s, b))));
      }
    }
  }
  vn_close(o);
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o);
  Row row;
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  VnAttributes* stats = vn_stats(o);
  if (vn_attrs_is_defined(stats, "ls0.heuristic.nbMoves")) row.moves = vn_attrs_get_llong(stats, "ls0.heuristic.nbMoves");
  VnSolution* best = vn_best_solution(o);
  if (best != nullptr) row.objective = vn_solution_int_value(best, objective);
  vn_delete_optimizer(o);
  return row;
}

}  // namespace vorlan_bench_set_group_moves

int main() {
  using vorlan_bench_set_group_moves::Row;
  std::printf("%-34s %12s %10s %14s %10s\n", "model", "attempts", "seconds", "attempts/s", "sets used");
  for (const bool relations : {false, true}) {
    const Row row = vorlan_bench_set_group_moves::run(relations);
    std::printf("%-34s %12lld %10.2f %14.0f %10lld\n",
                relations ? "300 groups, 1,000 exclusion pairs" : "no groups, no exclusions", row.moves, row.seconds,
                row.seconds > 0 ? static_cast<double>(row.moves) / row.seconds : 0.0, row.objective);
  }
  return 0;
}
