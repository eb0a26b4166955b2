// The black-box engine beside NLopt's COBYLA, BOBYQA and DIRECT on classic
// expensive-function problems: the best value each reaches after 25, 50
// and 100 evaluations of the function, the median over five seeds (the
// seed of the engine; the random start of the two local methods), all in
// one run. A plain program printing its table.
//
//   bb_bench [--choice C] [--iterations B] [--without PARAMETER]... [--problem NAME] [nbSeeds]
//
// The engine runs through the C interface with its default inner solves
// (one second at most each), or with the reproducible inner set-up C of
// "bbInnerSolverChoiceForReproducibility" and its "bbMaxIterForReproducibleSolver"
// B (1: the mixed-integer tree with B nodes; 2: the local search with B
// iterations; 3: the interior-point solver alone with B iterations);
// --without sets a boolean parameter to false, such as a surrogate's
// switch ("bbRbfGaussianSurrogate"). Every method runs once per seed with
// 100 evaluations at most (the engine with that "evaluationLimit"), and
// the best after k evaluations is the best of its first k calls of the
// host; for the engine the solver's evaluation of the initial solution is
// the first (a kept initial solution is one of the budget's points). The
// engine's box shrinks once, three quarters into its budget, so a run
// limited to 25 or 50 would shrink it earlier: the figures at 25 and 50
// are those of a run planned for 100.
#include <nlopt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "api/BlackBoxHosts.h"
#include "vorlan/vorlan.h"

namespace bb_bench {

namespace hosts = vorlan::test::bb_hosts;

constexpr int kBudgets[] = {25, 50, 100};
constexpr int kLargestBudget = 100;

struct Problem {
  const char* name;
  double (*function)(const std::vector<double>&);
  std::vector<std::pair<double, double>> bounds;
  double minimum;
};

// The best of the first k values, for each budget k (all values when fewer).
std::vector<double> bestAfter(const std::vector<double>& values) {
  std::vector<double> best;
  for (const int k : kBudgets) {
    double b = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(k); ++i) b = std::min(b, values[i]);
    best.push_back(b);
  }
  return best;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- The engine ----

struct VorlanRun {
  std::vector<double> best;  // per budget
  std::size_t calls = 0;
  double seconds = 0;
};

struct InnerSetUp {
  int choice = 0;
  int iterations = 0;
  std::vector<std::string> without;  // boolean parameters set to false
};

VorlanRun runVorlan(const Problem& p, int seed, int budget, const InnerSetUp& inner) {
  hosts::RecordingHost host([&p](const std::vector<double>& x) { return std::vector<double>{p.function(x)}; });
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "seed", seed);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "bbInnerSolverChoiceForReproducibility", inner.choice);
  vn_attrs_set_int(params, "bbMaxIterForReproducibleSolver", inner.iterations);
  for (const std::string& name : inner.without) vn_attrs_set_bool(params, name.c_str(), false);
  vn_attrs_set_int(params, "timeLimit", 600);
  hosts::writeCallModel(o, host, hosts::floatBoxes(p.bounds), budget);
  const auto start = std::chrono::steady_clock::now();
  vn_close(o);
  vn_solve(o);
  VorlanRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  VnLastError e{};
  if (vn_check_last_error(&e)) {
    std::fprintf(stderr, "%s, seed %d, budget %d: error %d: %s\n", p.name, seed, budget, e.code,
                 e.message != nullptr ? e.message : "");
  }
  vn_delete_optimizer(o);
  std::vector<double> values;
  for (const std::vector<double>& v : host.values()) values.push_back(v.front());
  run.best = bestAfter(values);
  run.calls = host.calls();
  return run;
}

// ---- NLopt ----

struct NloptTrace {
  const Problem* problem;
  std::vector<double> values;
};

double nloptObjective(unsigned n, const double* x, double* gradient, void* data) {
  (void)gradient;  // derivative-free methods only
  auto* trace = static_cast<NloptTrace*>(data);
  const double f = trace->problem->function(std::vector<double>(x, x + n));
  trace->values.push_back(f);
  return f;
}

std::vector<double> runNlopt(nlopt_algorithm algorithm, const Problem& p, int seed) {
  const auto n = static_cast<unsigned>(p.bounds.size());
  nlopt_opt opt = nlopt_create(algorithm, n);
  std::vector<double> lower, upper, x;
  std::mt19937 random(static_cast<std::uint32_t>(seed) * 2654435761u + 17);
  for (const auto& [lo, hi] : p.bounds) {
    lower.push_back(lo);
    upper.push_back(hi);
    x.push_back(std::uniform_real_distribution<double>(lo, hi)(random));
  }
  nlopt_set_lower_bounds(opt, lower.data());
  nlopt_set_upper_bounds(opt, upper.data());
  NloptTrace trace{&p, {}};
  nlopt_set_min_objective(opt, nloptObjective, &trace);
  nlopt_set_maxeval(opt, kLargestBudget);
  double value = 0;
  nlopt_optimize(opt, x.data(), &value);  // any ending: the trace holds what it evaluated
  nlopt_destroy(opt);
  return bestAfter(trace.values);
}

std::string cell(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", v);
  return buffer;
}

}  // namespace bb_bench

int main(int argc, char** argv) {
  using namespace bb_bench;
  InnerSetUp inner;
  std::string only;
  int seeds = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--choice" && i + 1 < argc) {
      inner.choice = std::atoi(argv[++i]);
    } else if (a == "--iterations" && i + 1 < argc) {
      inner.iterations = std::atoi(argv[++i]);
    } else if (a == "--without" && i + 1 < argc) {
      inner.without.push_back(argv[++i]);
    } else if (a == "--problem" && i + 1 < argc) {
      only = argv[++i];
    } else {
      seeds = std::max(1, std::atoi(argv[i]));
    }
  }
  const std::vector<Problem> problems = {
      {"Branin", hosts::branin, {{-5, 10}, {0, 15}}, hosts::kBraninMinimum},
      {"Hartmann-3", hosts::hartmann3, std::vector<std::pair<double, double>>(3, {0, 1}), hosts::kHartmann3Minimum},
      {"Hartmann-6", hosts::hartmann6, std::vector<std::pair<double, double>>(6, {0, 1}), hosts::kHartmann6Minimum},
      {"Rosenbrock-4", hosts::rosenbrock, std::vector<std::pair<double, double>>(4, {-2, 2}), 0.0},
  };
  const struct {
    const char* name;
    nlopt_algorithm algorithm;
  } peers[] = {{"COBYLA", NLOPT_LN_COBYLA}, {"BOBYQA", NLOPT_LN_BOBYQA}, {"DIRECT", NLOPT_GN_DIRECT}};

  if (inner.choice == 0) {
    std::printf("Best value after k evaluations, median of %d seeds (default inner solves)", seeds);
  } else {
    std::printf("Best value after k evaluations, median of %d seeds (inner solves: choice %d, %d iterations)", seeds,
                inner.choice, inner.iterations);
  }
  for (const std::string& name : inner.without) std::printf(", %s false", name.c_str());
  std::printf("\n\n");
  std::printf("%-13s %10s %6s %12s %12s %12s %12s %13s\n", "problem", "minimum", "evals", "Vorlan", "COBYLA",
              "BOBYQA", "DIRECT", "Vorlan s/run");
  for (const Problem& p : problems) {
    if (!only.empty() && only != p.name) continue;
    // Per budget, per seed.
    std::vector<std::vector<double>> vorlan(std::size(kBudgets));
    double vorlanSeconds = 0;
    std::vector<std::vector<std::vector<double>>> peerBest(std::size(peers),
                                                           std::vector<std::vector<double>>(std::size(kBudgets)));
    for (int s = 1; s <= seeds; ++s) {
      const VorlanRun run = runVorlan(p, s, kLargestBudget, inner);
      for (std::size_t b = 0; b < std::size(kBudgets); ++b) vorlan[b].push_back(run.best[b]);
      vorlanSeconds += run.seconds;
      if (run.calls > static_cast<std::size_t>(kLargestBudget)) {
        std::fprintf(stderr, "%s, seed %d: %zu calls for a budget of %d\n", p.name, s, run.calls, kLargestBudget);
      }
      for (std::size_t q = 0; q < std::size(peers); ++q) {
        const std::vector<double> best = runNlopt(peers[q].algorithm, p, s);
        for (std::size_t b = 0; b < std::size(kBudgets); ++b) peerBest[q][b].push_back(best[b]);
      }
    }
    for (std::size_t b = 0; b < std::size(kBudgets); ++b) {
      std::printf("%-13s %10s %6d %12s %12s %12s %12s %13.1f\n", p.name, cell(p.minimum).c_str(), kBudgets[b],
                  cell(median(vorlan[b])).c_str(), cell(median(peerBest[0][b])).c_str(),
                  cell(median(peerBest[1][b])).c_str(), cell(median(peerBest[2][b])).c_str(),
                  vorlanSeconds / seeds);
    }
    std::fflush(stdout);
  }
  return 0;
}
