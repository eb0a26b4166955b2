// Symmetric travelling-salesman instances of TSPLIB (EUC_2D) solved through
// the C interface: one list of all cities with count = n, minimising the sum
// of the rounded Euclidean distances between consecutive cities plus the
// closing arc. Prints, per instance, thread count and time limit, the best
// tour length after the time limit, the known optimum, the gap and the local
// search's decisions per second: the moves whose outcome the search decided
// (the statistics' "nbMoves" less "nbInfeasibleMoves", summed over the
// search tasks) divided by the solve's wall time (shorter than the limit
// when a bound proves the tour optimal). The decision rate depends less
// on the machine's load than the tour reached in a time limit, but still
// compare it between builds run side by side.
//
// Usage: tsplib_bench DATA_DIR [seconds] [threads] [names] [settings]
// DATA_DIR holds the .tsp files and optima.txt ("name : optimum" lines);
// seconds and threads are comma-separated lists (every pair is solved, for
// instance "10,60" and "1,4"); names, comma-separated, keeps only those
// instances (all by default, "all" too); settings, comma-separated
// "parameter=value" pairs, are set on every solve (an integer parameter,
// or a double one when the value has a decimal point: "minlp=0", "seed=3",
// "moveListDestroyRepairRatio=0.01").
//
// The tour figure: tsplib_bench ../shared/data/tsp 10,60 1,4 a280,pr439
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace tsplib_bench {

struct City {
  double x = 0;
  double y = 0;
};

bool readInstance(const std::string& path, std::vector<City>& cities) {
  std::ifstream in(path);
  std::string line;
  bool coordinates = false;
  while (std::getline(in, line)) {
    if (line.rfind("NODE_COORD_SECTION", 0) == 0) {
      coordinates = true;
      continue;
    }
    if (line.rfind("EOF", 0) == 0) break;
    if (!coordinates) continue;
    std::istringstream fields(line);
    int index = 0;
    City c;
    if (fields >> index >> c.x >> c.y) cities.push_back(c);
  }
  return !cities.empty();
}

using Settings = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    if (comma > at) items.push_back(text.substr(at, comma - at));
    at = comma + 1;
  }
  return items;
}

std::vector<int> readCounts(const std::string& text) {
  std::vector<int> counts;
  for (const std::string& item : splitList(text)) counts.push_back(std::atoi(item.c_str()));
  return counts;
}

Settings readSettings(const std::string& text) {
  Settings settings;
  for (const std::string& item : splitList(text)) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    settings.emplace_back(item.substr(0, eq), item.substr(eq + 1));
  }
  return settings;
}

struct Outcome {
  std::int64_t best = -1;  // -1 on failure
  std::int64_t decisions = 0;
  double seconds = 0.0;  // the solve's wall time
};

// The best tour length within `seconds` and the decisions taken.
Outcome solve(const std::vector<City>& cities, int seconds, int threads, const Settings& settings) {
  const int n = static_cast<int>(cities.size());
  VnOptimizer* o = vn_create_optimizer();
  const int route = vn_create_expression_1(o, VN_OPERATOR_LIST, vn_create_int_constant(o, n));
  const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, route);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, count, vn_create_int_constant(o, n)));
  std::vector<int> rows;
  std::vector<std::int64_t> row(static_cast<std::size_t>(n));
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      const double dx = cities[static_cast<std::size_t>(a)].x - cities[static_cast<std::size_t>(b)].x;
      const double dy = cities[static_cast<std::size_t>(a)].y - cities[static_cast<std::size_t>(b)].y;
      row[static_cast<std::size_t>(b)] = static_cast<std::int64_t>(std::lround(std::sqrt(dx * dx + dy * dy)));
    }
    rows.push_back(vn_create_int_const_array(o, row.data(), n));
  }
  const int matrix = vn_create_expression_n(o, VN_OPERATOR_ARRAY, rows.data(), n);
  const auto element = [&](int index) { return vn_create_expression_2(o, VN_OPERATOR_AT, route, index); };
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int previous = vn_create_expression_2(o, VN_OPERATOR_SUB, i, vn_create_int_constant(o, 1));
  const int step = vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(previous), element(i));
  const int arcs = vn_create_expression_2(
      o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_RANGE, vn_create_int_constant(o, 1), count),
      vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, step));
  const int closing = vn_create_expression_3(o, VN_OPERATOR_AT, matrix, element(vn_create_int_constant(o, n - 1)),
                                             element(vn_create_int_constant(o, 0)));
  const int length = vn_create_expression_2(o, VN_OPERATOR_SUM, arcs, closing);
  vn_add_objective(o, length, VN_OBJECTIVE_MINIMIZE);
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "nbThreads", threads);
  vn_attrs_set_int(params, "verbosity", 0);
  for (const auto& [name, value] : settings) {
    if (value.find('.') != std::string::npos) {
      vn_attrs_set_double(params, name.c_str(), std::atof(value.c_str()));
    } else {
      vn_attrs_set_int(params, name.c_str(), std::atoi(value.c_str()));
    }
  }
  vn_close(o);
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  VnSolution* solution = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(solution);
  Outcome outcome;
  outcome.best = (status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL)
                     ? vn_solution_int_value(solution, length)
                     : -1;
  VnAttributes* stats = vn_stats(o);
  outcome.decisions = vn_attrs_get_llong(stats, "nbMoves") - vn_attrs_get_llong(stats, "nbInfeasibleMoves");
  outcome.seconds = elapsed.count();
  vn_delete_optimizer(o);
  return outcome;
}

}  // namespace tsplib_bench

int main(int argc, char** argv) {
  using namespace tsplib_bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR [seconds] [threads] [names] [settings]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<int> limits = readCounts(argc > 2 ? argv[2] : "10");
  const std::vector<int> threadCounts = readCounts(argc > 3 ? argv[3] : "2");
  const std::string wanted = argc > 4 ? std::string(argv[4]) : "all";
  const std::string names = wanted == "all" ? "" : "," + wanted + ",";
  const Settings settings = readSettings(argc > 5 ? argv[5] : "");
  std::ifstream optima(dir + "/optima.txt");
  std::string name;
  std::string colon;
  std::int64_t optimum = 0;
  std::printf("%-10s %6s %7s %7s %12s %12s %8s %12s\n", "instance", "n", "threads", "seconds", "best", "optimum", "gap %",
              "decisions/s");
  while (optima >> name >> colon >> optimum) {
    if (!names.empty() && names.find("," + name + ",") == std::string::npos) continue;
    std::vector<City> cities;
    if (!readInstance(dir + "/" + name + ".tsp", cities)) {
      std::printf("%-10s unreadable\n", name.c_str());
      continue;
    }
    for (const int threads : threadCounts) {
      for (const int seconds : limits) {
        const Outcome outcome = solve(cities, seconds, threads, settings);
        const std::int64_t best = outcome.best;
        const double gap =
            best < 0 ? -1.0 : 100.0 * static_cast<double>(best - optimum) / static_cast<double>(optimum);
        const double rate = outcome.seconds > 0.0 ? static_cast<double>(outcome.decisions) / outcome.seconds : 0.0;
        std::printf("%-10s %6zu %7d %7d %12lld %12lld %8.2f %12.0f\n", name.c_str(), cities.size(), threads, seconds,
                    static_cast<long long>(best), static_cast<long long>(optimum), gap, rate);
        std::fflush(stdout);
      }
    }
  }
  return 0;
}
