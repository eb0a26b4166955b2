// Closing a model of 1,000,000 expressions of which 30% are duplicated
// sub-expressions, through the C interface. 100,000 integer decisions x in
// [0, 100]; 450,000 units abs(x[a] + x[b]) over random pairs (fixed seed),
// one unit in three a copy of an earlier unit built anew (300,000 duplicated
// expressions); the sum of all abs nodes is minimised. Building the model
// is not timed; the close is. The counters give the presolve graph's node
// count before and after the common preprocessing (read from its trace) and
// whether the duplicates remover ran ("duplicatesRemoverEnabled" 1 or 0).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "vorlan/vorlan.h"

namespace duplicates_close_bench {

constexpr int kDecisions = 100000;
constexpr int kUnits = 450000;

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

VnOptimizer* modelWithDuplicates(int enabled, std::string& log) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "preprocessingVerbosity", 1);
  vn_attrs_set_int(params, "duplicatesRemoverEnabled", enabled);
  vn_set_log_writer(o, appendToLog, &log, 0);
  const int lo = vn_create_int_constant(o, 0);
  const int hi = vn_create_int_constant(o, 100);
  std::vector<int> x(kDecisions);
  for (int& d : x) d = vn_create_expression_2(o, VN_OPERATOR_INT, lo, hi);
  std::mt19937 rng(47);
  std::uniform_int_distribution<int> pick(0, kDecisions - 1);
  std::vector<std::pair<int, int>> pairs;
  pairs.reserve(kUnits);
  std::vector<int> units(kUnits);
  for (int u = 0; u < kUnits; ++u) {
    if (u % 3 == 2) {
      pairs.push_back(pairs[std::uniform_int_distribution<int>(0, u - 1)(rng)]);
    } else {
      pairs.emplace_back(pick(rng), pick(rng));
    }
    const int sum = vn_create_expression_2(o, VN_OPERATOR_SUM, x[pairs[u].first], x[pairs[u].second]);
    units[u] = vn_create_expression_1(o, VN_OPERATOR_ABS, sum);
  }
  vn_add_objective(o, vn_create_expression_n(o, VN_OPERATOR_SUM, units.data(), kUnits), VN_OBJECTIVE_MINIMIZE);
  return o;
}

// The node count of the first "N nodes, M operands" line after `heading`.
double nodesAfter(const std::string& log, const std::string& heading) {
  std::istringstream in(log.substr(log.find(heading) == std::string::npos ? log.size() : log.find(heading)));
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(" nodes, ");
    if (at == std::string::npos) continue;
    const std::size_t start = line.find_last_of(' ', at - 1);
    return std::stod(line.substr(start + 1, at - start - 1));
  }
  return -1;
}

void BM_CloseWithDuplicates(benchmark::State& state) {
  std::int64_t expressions = 0;
  std::string log;
  for (auto _ : state) {
    state.PauseTiming();
    log.clear();
    VnOptimizer* o = modelWithDuplicates(static_cast<int>(state.range(0)), log);
    expressions = vn_nb_expressions(o);
    state.ResumeTiming();
    vn_close(o);
    state.PauseTiming();
    if (vn_check_last_error(nullptr)) state.SkipWithError("the close failed");
    vn_delete_optimizer(o);
    state.ResumeTiming();
  }
  state.counters["expressions"] = static_cast<double>(expressions);
  state.counters["nodesBefore"] = nodesAfter(log, "--- Before preprocessing ---");
  state.counters["nodesAfter"] = nodesAfter(log, "--- After preprocessing ---");
}
BENCHMARK(BM_CloseWithDuplicates)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace duplicates_close_bench
