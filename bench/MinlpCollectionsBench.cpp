// Collection models through vn_solve: seconds to proven optimality with the
// local search off ("ls" 0), with the default engines, and with the
// mixed-integer engine off ("minlp" 0), on
//   - tours of 8, 10 and 12 cities as one list holding every city (cities
//     at seeded points of a 100 x 100 grid, rounded Euclidean legs, the
//     closing leg included), minimised;
//   - set partitions: items split among set decisions under a partition,
//     each set holding at most its capacity, each item paying the cost of
//     the set it joins (seeded costs in [1, 30]) and each non-empty set its
//     opening cost (in [20, 60]), minimised.
// A fourth run turns every engine but the mixed-integer one off ("minlp
// only": "ls", "nlp", "bb", "vrp" and "scheduling" 0), since with "ls" 0
// the routing engine still takes the tours. Each run has a time limit (the
// first command-line argument, default 60 seconds) and 4 threads; a run that ends without a proof prints ">" and
// its limit, with the value and bound it reached. A plain program printing
// one table.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan {
namespace minlp_collections_bench {

struct Run {
  const char* name;
  const char* parameter;  // null: the defaults
  int value;
};
constexpr Run kRuns[] = {{"ls 0", "ls", 0}, {"defaults", nullptr, 0}, {"minlp 0", "minlp", 0}, {"minlp only", "", 0}};
// Every engine but the mixed-integer one, off in the "minlp only" run.
constexpr const char* kOtherEngines[] = {"ls", "nlp", "bb", "vrp", "scheduling"};

int constant(VnOptimizer* o, std::int64_t v) { return vn_create_int_constant(o, v); }

// A tour through every one of n cities; returns the objective.
int buildTour(VnOptimizer* o, int n, std::mt19937& random) {
  std::uniform_int_distribution<int> coordinate(0, 100);
  std::vector<std::pair<int, int>> points;
  for (int i = 0; i < n; ++i) points.push_back({coordinate(random), coordinate(random)});
  std::vector<int> rows;
  for (int a = 0; a < n; ++a) {
    std::vector<std::int64_t> row;
    for (int b = 0; b < n; ++b) {
      const double dx = points[a].first - points[b].first;
      const double dy = points[a].second - points[b].second;
      row.push_back(static_cast<std::int64_t>(std::lround(std::sqrt(dx * dx + dy * dy))));
    }
    rows.push_back(vn_create_int_const_array(o, row.data(), n));
  }
  const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
  const int list = vn_create_expression_1(o, VN_OPERATOR_LIST, constant(o, n));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, list),
                                              constant(o, n)));
  const auto element = [&](int index) { return vn_create_expression_2(o, VN_OPERATOR_AT, list, index); };
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int next = vn_create_expression_2(o, VN_OPERATOR_SUM, i, constant(o, 1));
  const int step = vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(i), element(next));
  const int total = vn_create_expression(o, VN_OPERATOR_SUM);
  vn_expr_add_operand(
      o, total,
      vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_RANGE, constant(o, 0), constant(o, n - 1)),
                             vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, step)));
  vn_expr_add_operand(o, total, vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(constant(o, n - 1)),
                                                       element(constant(o, 0))));
  vn_add_objective(o, total, VN_OBJECTIVE_MINIMIZE);
  return total;
}

// `items` items split among `sets` sets of capacity `capacity`; returns the
// objective.
int buildPartition(VnOptimizer* o, int sets, int items, int capacity, std::mt19937& random) {
  std::uniform_int_distribution<int> cost(1, 30);
  std::uniform_int_distribution<int> opening(20, 60);
  std::vector<int> decisions;
  for (int s = 0; s < sets; ++s) decisions.push_back(vn_create_expression_1(o, VN_OPERATOR_SET, constant(o, items)));
  vn_add_constraint(o, vn_create_expression_n(o, VN_OPERATOR_PARTITION, decisions.data(), sets));
  const int total = vn_create_expression(o, VN_OPERATOR_SUM);
  for (const int s : decisions) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_1(o, VN_OPERATOR_COUNT, s),
                                                constant(o, capacity)));
    std::vector<std::int64_t> table;
    for (int i = 0; i < items; ++i) table.push_back(cost(random));
    const int array = vn_create_int_const_array(o, table.data(), items);
    const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
    const int lambda =
        vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, vn_create_expression_2(o, VN_OPERATOR_AT, array, i));
    vn_expr_add_operand(o, total, vn_create_expression_2(o, VN_OPERATOR_SUM, s, lambda));
    const int used =
        vn_create_expression_2(o, VN_OPERATOR_GT, vn_create_expression_1(o, VN_OPERATOR_COUNT, s), constant(o, 0));
    vn_expr_add_operand(o, total, vn_create_expression_2(o, VN_OPERATOR_PROD, constant(o, opening(random)), used));
  }
  vn_add_objective(o, total, VN_OBJECTIVE_MINIMIZE);
  return total;
}

struct Model {
  std::string name;
  int kind;  // 0 tour, 1 partition
  int a, b, c;
};

void runModel(const Model& model, int limit) {
  for (const Run& run : kRuns) {
    VnOptimizer* o = vn_create_optimizer();
    VnAttributes* params = vn_params(o);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "nbThreads", 4);
    vn_attrs_set_int(params, "timeLimit", limit);
    if (run.parameter != nullptr && *run.parameter != '\0') vn_attrs_set_int(params, run.parameter, run.value);
    if (run.parameter != nullptr && *run.parameter == '\0') {
      for (const char* other : kOtherEngines) vn_attrs_set_int(params, other, 0);
    }
    std::mt19937 random(20270101u + static_cast<unsigned>(model.a * 31 + model.b));
    const int objective =
        model.kind == 0 ? buildTour(o, model.a, random) : buildPartition(o, model.a, model.b, model.c, random);
    const auto start = std::chrono::steady_clock::now();
    vn_close(o);
    vn_solve(o);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    VnSolution* solution = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(solution);
    const bool proven = status == VN_SOLUTION_STATUS_OPTIMAL;
    const bool feasible = proven || status == VN_SOLUTION_STATUS_FEASIBLE;
    char time[32];
    if (proven) {
      std::snprintf(time, sizeof time, "%.2f", seconds);
    } else {
      std::snprintf(time, sizeof time, "> %d", limit);
    }
    std::printf("| %-28s | %-10s | %10s | %8s | %8lld | %8lld |\n", model.name.c_str(), run.name, time,
                proven ? "optimal" : feasible ? "feasible" : "none",
                feasible ? static_cast<long long>(vn_solution_int_value(solution, objective)) : 0LL,
                static_cast<long long>(vn_solution_int_objective_bound(solution, 0)));
    std::fflush(stdout);
    if (vn_check_last_error(nullptr)) std::printf("  (an API error was pending)\n");
    vn_delete_optimizer(o);
  }
}

int main(int argc, char** argv) {
  const int limit = argc > 1 ? std::atoi(argv[1]) : 60;
  const std::vector<Model> models = {
      {"tour of 8 cities", 0, 8, 0, 0},
      {"tour of 10 cities", 0, 10, 0, 0},
      {"tour of 12 cities", 0, 12, 0, 0},
      {"partition 12 items / 4 sets", 1, 4, 12, 4},
      {"partition 20 items / 6 sets", 1, 6, 20, 5},
      {"partition 30 items / 8 sets", 1, 8, 30, 5},
  };
  std::printf("| %-28s | %-10s | %10s | %8s | %8s | %8s |\n", "model", "engines", "seconds", "status", "value", "bound");
  std::printf("|------------------------------|------------|------------|----------|----------|----------|\n");
  for (const Model& model : models) runModel(model, limit);
  return 0;
}

}  // namespace minlp_collections_bench
}  // namespace vorlan

int main(int argc, char** argv) { return vorlan::minlp_collections_bench::main(argc, argv); }
