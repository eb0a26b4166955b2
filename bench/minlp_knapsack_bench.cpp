// Time to proven optimality on 0-1 knapsacks: vn_solve through the C
// interface beside the CBC command line on the same instances written as
// MPS files. A plain program printing one line per instance.
//
// Instances:
//   knapsack8    the 8 items of examples/knapsack.vnm (read from the
//                program's input function);
//   knapsack50   the 50 items of examples/data/knapsack50.txt;
//   mkp30_3, mkp60_4, mkp100_5
//                0-1 multi-knapsacks of 30, 60 and 100 items under 3, 4
//                and 5 capacity rows, each from its own fixed seed by
//                reduction of the 32-bit Mersenne twister (the same numbers
//                under every standard library): weights w_ij in [1, 1000],
//                capacities half of each row's total weight, profits
//                correlated with the weights, p_j = sum_i w_ij / m plus a
//                draw in [1, 500].
// Every instance is max sum p_j x_j s.t. sum_j w_ij x_j <= c_i, x binary.
//
// Our side: one bool per item, each row a sum of products at most its
// capacity, the total profit maximized, the engines a user gets by default,
// "verbosity" 0, a time limit (60 seconds by default). The time is the wall
// time of vn_close and vn_solve; building the model is before the clock.
// CBC's side: the instance as fixed-format MPS (the file minimises the
// negated profit) in a temporary folder, `cbc FILE sec LIMIT solve solu
// SOLUTION` run from the path as a child process with an argument vector;
// the time is the child's wall time, reading the file included. Both run
// with one BLAS thread: the program starts itself again with
// OPENBLAS_NUM_THREADS=1 (and OMP_NUM_THREADS=1) when they are not set so,
// since the BLAS reads them when the library loads, and CBC inherits them.
//
// Columns: the instance, the optimum each found (the value of its best
// solution), the status each ended with (ours: optimal, feasible,
// infeasible, inconsistent; CBC's: the first word of its solution file),
// the seconds of each, their ratio (ours over CBC's), and whether the two
// values agree ("within the gap limit" when both are proven optimal and
// differ by no more than our "gapLimit" allows). Our solution is checked
// against the data (rows held, value recomputed), and each side's proven
// optimum against the other side's value; the line says when a check
// fails, and the program then ends with status 1.
//
// Usage: minlp_knapsack_bench [time limit in seconds, default 60]
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/minlp/presolve/MilpInstanceFiles.h"
#include "vorlan/vorlan.h"

namespace minlp_knapsack_bench {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace vorlan::milp_instance_files;

struct Knapsack {
  std::string name;
  std::vector<std::vector<std::int64_t>> weights;  // one row per capacity
  std::vector<std::int64_t> capacities;
  std::vector<std::int64_t> profits;
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Cannot read " + path.string() + ".");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::int64_t> listAssigned(const std::string& source, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(source, match, std::regex(name + R"(\s*=\s*\{([^}]*)\})"))) {
    throw std::runtime_error("The example program assigns no " + name + ".");
  }
  std::vector<std::int64_t> numbers;
  std::istringstream in(match[1].str());
  for (std::string item; std::getline(in, item, ',');) numbers.push_back(std::stoll(item));
  return numbers;
}

// The items and default capacity of the example program's input function.
Knapsack programKnapsack(const fs::path& path) {
  const std::string source = readText(path);
  Knapsack k;
  k.name = "knapsack8";
  k.weights.push_back(listAssigned(source, "itemWeights"));
  k.profits = listAssigned(source, "itemValues");
  std::smatch match;
  if (!std::regex_search(source, match, std::regex(R"(capacity\s*=\s*(\d+)\s*;)"))) {
    throw std::runtime_error("The example program assigns no capacity.");
  }
  k.capacities.push_back(std::stoll(match[1].str()));
  if (k.weights[0].size() != k.profits.size()) throw std::runtime_error("The example's lists differ in length.");
  return k;
}

// "<count> <capacity>", then one "<weight> <value>" line per item.
Knapsack dataFileKnapsack(const fs::path& path) {
  std::istringstream in(readText(path));
  std::size_t count = 0;
  Knapsack k;
  k.name = "knapsack50";
  k.capacities.assign(1, 0);
  k.weights.assign(1, {});
  in >> count >> k.capacities[0];
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t w = 0;
    std::int64_t p = 0;
    if (!(in >> w >> p)) throw std::runtime_error("The data file " + path.string() + " ends early.");
    k.weights[0].push_back(w);
    k.profits.push_back(p);
  }
  return k;
}

// A draw in [low, high] by reduction of the twister's output.
std::int64_t draw(std::mt19937& random, std::int64_t low, std::int64_t high) {
  return low + static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(high - low + 1));
}

Knapsack multiKnapsack(std::size_t items, std::size_t rows, std::uint32_t seed) {
  std::mt19937 random(seed);
  Knapsack k;
  k.name = "mkp" + std::to_string(items) + "_" + std::to_string(rows);
  k.weights.assign(rows, std::vector<std::int64_t>(items, 0));
  for (std::size_t i = 0; i < rows; ++i) {
    std::int64_t total = 0;
    for (std::size_t j = 0; j < items; ++j) total += k.weights[i][j] = draw(random, 1, 1000);
    k.capacities.push_back(total / 2);
  }
  for (std::size_t j = 0; j < items; ++j) {
    std::int64_t column = 0;
    for (std::size_t i = 0; i < rows; ++i) column += k.weights[i][j];
    k.profits.push_back(column / static_cast<std::int64_t>(rows) + draw(random, 1, 500));
  }
  return k;
}

MilpInstance toInstance(const Knapsack& k) {
  MilpInstance instance;
  instance.name = "KNAPSACK";  // the file's NAME: at most 8 characters
  for (std::size_t j = 0; j < k.profits.size(); ++j) {
    instance.columns.push_back(MilpColumn{"X" + std::to_string(j), true, 0.0, 1.0, -static_cast<double>(k.profits[j])});
  }
  for (std::size_t i = 0; i < k.capacities.size(); ++i) {
    MilpRow row;
    row.name = "C" + std::to_string(i);
    row.sense = 'L';
    row.rhs = static_cast<double>(k.capacities[i]);
    for (std::size_t j = 0; j < k.profits.size(); ++j) row.terms.emplace_back(j, static_cast<double>(k.weights[i][j]));
    instance.rows.push_back(row);
  }
  return instance;
}

struct Run {
  std::string status = "-";
  bool optimal = false;
  bool hasValue = false;
  std::int64_t value = 0;
  double seconds = 0.0;
  std::string problem;  // a failed check of the solution, empty when none
};

const char* statusName(VnSolutionStatus status) {
  switch (status) {
    case VN_SOLUTION_STATUS_INCONSISTENT: return "inconsistent";
    case VN_SOLUTION_STATUS_INFEASIBLE: return "infeasible";
    case VN_SOLUTION_STATUS_FEASIBLE: return "feasible";
    case VN_SOLUTION_STATUS_OPTIMAL: return "optimal";
  }
  return "?";
}

std::string lastError(const char* step) {
  VnLastError error{};
  if (!vn_check_last_error(&error)) return {};
  return std::string(step) + ": " + (error.message != nullptr ? error.message : "");
}

Run solveWithVorlan(const Knapsack& k, int timeLimit) {
  Run run;
  VnOptimizer* o = vn_create_optimizer();
  if (o == nullptr) {
    run.problem = lastError("vn_create_optimizer");
    return run;
  }
  std::vector<int> x;
  for (std::size_t j = 0; j < k.profits.size(); ++j) x.push_back(vn_create_expression(o, VN_OPERATOR_BOOL));
  const auto weightedSum = [&](const std::vector<std::int64_t>& coefficients) {
    std::vector<int> terms;
    for (std::size_t j = 0; j < coefficients.size(); ++j) {
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, coefficients[j]), x[j]));
    }
    return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  };
  for (std::size_t i = 0; i < k.capacities.size(); ++i) {
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weightedSum(k.weights[i]),
                                                vn_create_int_constant(o, k.capacities[i])));
  }
  const int profit = weightedSum(k.profits);
  vn_add_objective(o, profit, VN_OBJECTIVE_MAXIMIZE);
  vn_attrs_set_int(vn_params(o), "verbosity", 0);
  vn_attrs_set_int(vn_params(o), "timeLimit", timeLimit);
  run.problem = lastError("building the model");
  if (!run.problem.empty()) {
    vn_delete_optimizer(o);
    return run;
  }
  const Clock::time_point start = Clock::now();
  vn_close(o);
  vn_solve(o);
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.problem = lastError("solving");
  VnSolution* s = run.problem.empty() ? vn_best_solution(o) : nullptr;
  if (s != nullptr) {
    const VnSolutionStatus status = vn_solution_status(s);
    run.status = statusName(status);
    run.optimal = status == VN_SOLUTION_STATUS_OPTIMAL;
    run.hasValue = run.optimal || status == VN_SOLUTION_STATUS_FEASIBLE;
    run.value = vn_solution_int_value(s, profit);
    // The solution against the data: every row holds and the profit of the
    // chosen items is the value read back.
    std::vector<std::int64_t> load(k.capacities.size(), 0);
    std::int64_t recomputed = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
      if (vn_solution_int_value(s, x[j]) != 1) continue;
      recomputed += k.profits[j];
      for (std::size_t i = 0; i < load.size(); ++i) load[i] += k.weights[i][j];
    }
    for (std::size_t i = 0; i < load.size() && run.hasValue; ++i) {
      if (load[i] > k.capacities[i]) run.problem = "row C" + std::to_string(i) + " exceeds its capacity";
    }
    if (run.hasValue && recomputed != run.value) run.problem = "the value is not the chosen items' profit";
    if (run.problem.empty()) run.problem = lastError("reading the solution");
  }
  vn_delete_optimizer(o);
  return run;
}

// CBC's solution file starts with "<Status> - objective value <number>".
Run solveWithCbc(const Knapsack& k, const fs::path& folder, int timeLimit) {
  Run run;
  const fs::path model = folder / (k.name + ".mps");
  const fs::path solution = folder / (k.name + ".solution");
  const fs::path log = folder / (k.name + ".cbc.log");
  {
    std::ofstream out(model, std::ios::binary);
    writeMps(toInstance(k), out);
    if (!out) throw std::runtime_error("Cannot write " + model.string() + ".");
  }
  std::vector<std::string> arguments{"cbc", model.string(), "sec", std::to_string(timeLimit), "solve", "solu",
                                     solution.string()};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || chdir(folder.c_str()) != 0) _exit(127);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.status = "cbc did not run";
    return run;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::istringstream first(fs::exists(solution) ? readText(solution) : std::string());
  std::string line;
  std::getline(first, line);
  run.status = line.substr(0, line.find(' '));
  if (run.status.empty()) run.status = "no solution file";
  run.optimal = run.status == "Optimal";
  const std::string marker = "objective value ";
  const std::size_t at = line.find(marker);
  if (at != std::string::npos) {
    run.hasValue = true;
    run.value = -std::llround(std::strtod(line.c_str() + at + marker.size(), nullptr));
  }
  return run;
}

std::string valueText(const Run& run) { return run.hasValue ? std::to_string(run.value) : "-"; }

std::string fixed(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// The "gapLimit" a user gets, under which our status is optimal.
double defaultGapLimit() {
  VnOptimizer* o = vn_create_optimizer();
  const double gapLimit = o != nullptr ? vn_attrs_get_double(vn_params(o), "gapLimit") : 0.0;
  vn_delete_optimizer(o);
  const std::string problem = lastError("reading the gap limit");
  if (!problem.empty()) throw std::runtime_error(problem);
  return gapLimit;
}

// A fresh folder under the temporary directory for the MPS files.
fs::path makeFolder() {
  std::string pattern = (fs::temp_directory_path() / "vorlan-knapsack-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot create a folder under the temporary directory.");
  return pattern;
}

int run(int argc, char** argv) {
  const int timeLimit = argc > 1 ? std::atoi(argv[1]) : 60;
  if (timeLimit <= 0) {
    std::fprintf(stderr, "usage: minlp_knapsack_bench [time limit in seconds, default 60]\n");
    return 2;
  }
  const fs::path examples = VORLAN_EXAMPLES_DIR;
  std::vector<Knapsack> instances;
  instances.push_back(programKnapsack(examples / "knapsack.vnm"));
  instances.push_back(dataFileKnapsack(examples / "data" / "knapsack50.txt"));
  instances.push_back(multiKnapsack(30, 3, 7301));
  instances.push_back(multiKnapsack(60, 4, 7302));
  instances.push_back(multiKnapsack(100, 5, 7303));

  const double gapLimit = defaultGapLimit();
  const fs::path folder = makeFolder();
  std::printf("MPS files in %s; time limit %d s each; OPENBLAS_NUM_THREADS=%s\n", folder.c_str(), timeLimit,
              std::getenv("OPENBLAS_NUM_THREADS"));
  std::printf("%-12s %12s %-13s %9s %12s %-13s %9s %10s  %s\n", "instance", "vorlan", "status", "seconds", "cbc",
              "status", "seconds", "vorlan/cbc", "values");
  bool failed = false;
  for (const Knapsack& k : instances) {
    const Run ours = solveWithVorlan(k, timeLimit);
    const Run cbc = solveWithCbc(k, folder, timeLimit);
    std::string agreement = "-";
    if (ours.hasValue && cbc.hasValue) agreement = ours.value == cbc.value ? "agree" : "differ";
    // A proven optimum is never beaten by the other side's solution; our
    // status allows the relative gap "gapLimit" (CBC's proofs are exact on
    // these integer data).
    const double slack = gapLimit * std::max({1.0, std::fabs(static_cast<double>(ours.value)),
                                              std::fabs(static_cast<double>(cbc.value))});
    const bool oursRefuted = ours.optimal && cbc.hasValue && static_cast<double>(cbc.value - ours.value) > slack;
    const bool cbcRefuted = cbc.optimal && ours.hasValue && ours.value > cbc.value;
    if (oursRefuted || cbcRefuted) {
      agreement += oursRefuted ? " (our optimum is beaten)" : " (CBC's optimum is beaten)";
      failed = true;
    } else if (ours.optimal && cbc.optimal && ours.value != cbc.value) {
      agreement = "within the gap limit";
    }
    if (!ours.problem.empty()) {
      agreement += " (ours: " + ours.problem + ")";
      failed = true;
    }
    const std::string ratio = cbc.seconds > 0 ? fixed(ours.seconds / cbc.seconds, 2) : "-";
    std::printf("%-12s %12s %-13s %9s %12s %-13s %9s %10s  %s\n", k.name.c_str(), valueText(ours).c_str(),
                ours.status.c_str(), fixed(ours.seconds, 3).c_str(), valueText(cbc).c_str(), cbc.status.c_str(),
                fixed(cbc.seconds, 3).c_str(), ratio.c_str(), agreement.c_str());
    std::fflush(stdout);
  }
  return failed ? 1 : 0;
}

// The BLAS reads its thread count when the library loads, before main:
// when the variables are not 1, the program runs itself again with them.
void ensureOneBlasThread(char** argv) {
  const char* blas = std::getenv("OPENBLAS_NUM_THREADS");
  const char* omp = std::getenv("OMP_NUM_THREADS");
  if (blas != nullptr && std::strcmp(blas, "1") == 0 && omp != nullptr && std::strcmp(omp, "1") == 0) return;
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  setenv("OMP_NUM_THREADS", "1", 1);
  execv("/proc/self/exe", argv);
  std::perror("minlp_knapsack_bench: cannot restart with one BLAS thread");
  std::exit(1);
}

}  // namespace minlp_knapsack_bench

int main(int argc, char** argv) {
  minlp_knapsack_bench::ensureOneBlasThread(argv);
  try {
    return minlp_knapsack_bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "minlp_knapsack_bench: %s\n", e.what());
    return 1;
  }
}
