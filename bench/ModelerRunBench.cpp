// vnrun on a generated knapsack against a C host building the same model.
//
// The knapsack has 100,000 items; weights and values follow one formula on
// both sides (1 + i * 37 % 100 and 1 + i * 91 % 100), the capacity is half
// the total weight. The program is examples/knapsack.vnm with its data
// written as map literals and an output that prints only the totals.
//
//   BM_VnRunKnapsack  runs vnrun at verbosity 1 with an iteration limit and
//                     timestamps the "Run ..." lines of its log as they
//                     arrive: start = process start and compilation up to
//                     "Run input...", input, model_close = the model
//                     function and the close of the model up to "Run
//                     optimizer..." (the program has no param function),
//                     solve = "Run optimizer..." to "Run output...". The
//                     iteration time is the whole command.
//   BM_CHostKnapsack  the same model through vn_* calls in this process:
//                     build, close, then the solve with the same iteration
//                     limit. The iteration time is build plus close.
//
// Counters are seconds. Both solves run the same engines on the same model:
// their difference is noise; the build columns are the comparison.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace modeler_run_bench {

using Clock = std::chrono::steady_clock;

constexpr int kItems = 100000;
constexpr std::int64_t kIterationLimit = 1000000;

std::int64_t weightOf(std::int64_t i) { return 1 + i * 37 % 100; }
std::int64_t valueOf(std::int64_t i) { return 1 + i * 91 % 100; }

std::int64_t capacity() {
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < kItems; ++i) total += weightOf(i);
  return total / 2;
}

std::string literal(std::int64_t (*of)(std::int64_t)) {
  std::string text = "{";
  for (std::int64_t i = 0; i < kItems; ++i) text += (i == 0 ? "" : ", ") + std::to_string(of(i));
  return text + "}";
}

// The program file, written once into the temporary directory.
const std::string& programPath() {
  static const std::string path = [] {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / "modeler_run_bench_knapsack.vnm";
    std::ofstream(file) << "function input() {\n"
                           "    itemWeights = " << literal(weightOf) << ";\n"
                           "    itemValues = " << literal(valueOf) << ";\n"
                           "    capacity = " << capacity() << ";\n"
                           "    nbItems = itemWeights.count();\n"
                           "}\n"
                           "function model() {\n"
                           "    x[i in 0...nbItems] <- bool();\n"
                           "    totalWeight <- sum[i in 0...nbItems](itemWeights[i] * x[i]);\n"
                           "    constraint totalWeight <= capacity;\n"
                           "    totalValue <- sum[i in 0...nbItems](itemValues[i] * x[i]);\n"
                           "    maximize totalValue;\n"
                           "}\n"
                           "function output() {\n"
                           "    println(\"weight \", totalWeight.value, \", value \", totalValue.value);\n"
                           "}\n";
    return file.string();
  }();
  return path;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs vnrun, reading its standard output line by line; returns the arrival
// time of each line that starts with "Run ", and the exit time in "end".
std::map<std::string, Clock::time_point> timedVnRun(Clock::time_point& started) {
  int ends[2];
  if (pipe(ends) != 0) return {};
  const std::string iterations = "vnIterationLimit=" + std::to_string(kIterationLimit);
  started = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(ends[1], 1);
    close(ends[0]);
    execl(VORLAN_VNRUN_PATH, VORLAN_VNRUN_PATH, programPath().c_str(), "vnVerbosity=1", iterations.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ends[1]);
  std::map<std::string, Clock::time_point> arrivals;
  FILE* out = fdopen(ends[0], "r");
  char line[4096];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    const std::string text = line;
    if (text.rfind("Run ", 0) == 0) arrivals.emplace(text.substr(0, text.size() - 1), Clock::now());
  }
  std::fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  arrivals.emplace("end", Clock::now());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) arrivals.clear();
  return arrivals;
}

void BM_VnRunKnapsack(benchmark::State& state) {
  programPath();
  std::map<std::string, double> totals;
  for (auto _ : state) {
    Clock::time_point started;
    const auto at = timedVnRun(started);
    if (at.size() != 5) {
      state.SkipWithError("vnrun failed or its log lacks a step");
      return;
    }
    totals["start"] += seconds(at.at("Run input...") - started);
    totals["input"] += seconds(at.at("Run model...") - at.at("Run input..."));
    totals["model_close"] += seconds(at.at("Run optimizer...") - at.at("Run model..."));
    totals["solve"] += seconds(at.at("Run output...") - at.at("Run optimizer..."));
    state.SetIterationTime(seconds(at.at("end") - started));
  }
  for (const auto& [name, total] : totals) {
    state.counters[name] = total / static_cast<double>(state.iterations());
  }
}
BENCHMARK(BM_VnRunKnapsack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// sum(coefficients(i) * decisions[i]).
int weightedSum(VnOptimizer* o, std::int64_t (*coefficient)(std::int64_t),
                const std::vector<int>& decisions) {
  std::vector<int> terms(decisions.size());
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const int constant = vn_create_int_constant(o, coefficient(static_cast<std::int64_t>(i)));
    terms[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, constant, decisions[i]);
  }
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
}

void BM_CHostKnapsack(benchmark::State& state) {
  double build = 0;
  double closing = 0;
  double solve = 0;
  for (auto _ : state) {
    VnOptimizer* o = vn_create_optimizer();
    vn_attrs_set_int(vn_params(o), "verbosity", 0);
    const Clock::time_point started = Clock::now();
    std::vector<int> decisions(kItems);
    for (int& x : decisions) x = vn_create_expression(o, VN_OPERATOR_BOOL);
    const int weight = weightedSum(o, weightOf, decisions);
    const int limit = vn_create_int_constant(o, capacity());
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, limit));
    vn_add_objective(o, weightedSum(o, valueOf, decisions), VN_OBJECTIVE_MAXIMIZE);
    const Clock::time_point built = Clock::now();
    vn_close(o);
    const Clock::time_point closed = Clock::now();
    vn_attrs_set_llong(vn_params(o), "iterationLimit", kIterationLimit);
    vn_solve(o);
    const Clock::time_point solved = Clock::now();
    if (vn_check_last_error(nullptr)) {
      state.SkipWithError("the C interface refused a step");
      vn_delete_optimizer(o);
      return;
    }
    vn_delete_optimizer(o);
    build += seconds(built - started);
    closing += seconds(closed - built);
    solve += seconds(solved - closed);
    state.SetIterationTime(seconds(closed - started));
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["build"] = build / n;
  state.counters["close"] = closing / n;
  state.counters["solve"] = solve / n;
}
BENCHMARK(BM_CHostKnapsack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
