// SLEQP beside the interior-point solver on the Hock-Schittkowski problems,
// from the collection's starting point, one run each per repetition,
// printed as one table. A plain program.
//
// Columns: for each solver the status, the objective, the relative error to
// the collection's optimum, the iterations and the median seconds of the
// solve (the model is built before the clock starts). SLEQP's extra columns
// count its LP solves and the interior-point iterations of its tangential
// steps.
//
// Usage: sleqp_hs_bench [repetitions, default 5]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/models/SlEqpDffModel.h"
#include "nonlinear/oracles/HockSchittkowski.h"
#include "nonlinear/sleqp/NLPSleqpSolver.h"
#include "nonlinear/sleqp/SlEqp.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace sleqp_hs_bench {

using Clock = std::chrono::steady_clock;

// Takes its argument by value, so the sort leaves the caller's vector in its order. An even count
// gives the upper of the two middle values, not their mean: four times yield v[2], the third
// smallest. An empty vector gives 0.0 instead of an out-of-range read.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// One solver's result on one problem. The seconds are a median over the repetitions, while the
// other fields hold what the last repetition left. The last two stay 0 for the interior-point run,
// which never sets them.
struct Row {
  int status = 0;
  double objective = 0.0;
  std::int64_t iterations = 0;
  double seconds = 0.0;
  std::int64_t lpSolves = 0;
  std::int64_t eqpIterations = 0;
};

Row runIpm(hock_schittkowski::HsProblem& p, int repetitions) {
  NlpParameters parameters;
  // Set for this solver alone; runSleqp passes its NlpParameters on unchanged.
  parameters.ipmGapTol = 1e-10;
  std::vector<double> times;
  Row row;
  for (int r = 0; r < repetitions; ++r) {
    // Rebuilt in each repetition, so no run starts from a model that an earlier solve has used. It
    // is declared before the solver, which receives only a raw pointer, and so is destroyed after
    // it.
    std::unique_ptr<IpmDffModel> model = makeIpmDffModel(*p.solution, parameters, 1, DffModelContext{});
    NLPIpmSolver solver(model.get());
    SolverSolution solution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                            SolverSolutionFlags{});
    // The starting point travels in the solution object, which solveFrom then overwrites with the
    // result; SLEQP gets it through setStart instead.
    solution.values = p.start;
    SolverRunStatistics statistics;
    const auto start = Clock::now();
    solver.solveFrom(solution, &statistics, 0);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    row.status = solution.status;
    row.objective = solution.objective;
    row.iterations = statistics.iterations;
  }
  row.seconds = median(times);
  return row;
}

Row runSleqp(hock_schittkowski::HsProblem& p, int repetitions) {
  NlpParameters parameters;
  std::vector<double> times;
  Row row;
  for (int r = 0; r < repetitions; ++r) {
    std::unique_ptr<SlEqpDffModel> model = makeSlEqpDffModel(*p.solution, parameters, DffModelContext{});
    SolverSolution solution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                            SolverSolutionFlags{false, true});
    // The clock starts before SlEqp is constructed, so its construction and setStart count in the
    // seconds, whereas runIpm constructs its solver before starting the clock.
    const auto start = Clock::now();
    SlEqp algorithm(*model, makeSleqpParams(parameters));
    algorithm.setStart(p.start);
    algorithm.run(solution, nullptr);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    row.status = solution.status;
    row.objective = solution.objective;
    // The counters belong to the algorithm object, which ends with this repetition, so they are
    // copied out here.
    row.iterations = algorithm.iteration();
    row.lpSolves = algorithm.lpSolves();
    row.eqpIterations = algorithm.eqpIterations();
  }
  row.seconds = median(times);
  return row;
}

double relativeError(double value, double reference) {
  return std::fabs(value - reference) / std::max(1.0, std::fabs(reference));
}

int run(int repetitions) {
  std::printf("%-7s | %4s %14s %8s %6s %9s | %4s %14s %8s %6s %9s %6s %8s\n", "problem", "ipm", "objective",
              "relerr", "iters", "seconds", "sleq", "objective", "relerr", "iters", "seconds", "LPs", "EQPits");
  for (const std::string& name : hock_schittkowski::problemNames()) {
    // Both solvers work on this one problem object, the interior-point solver first.
    hock_schittkowski::HsProblem p = hock_schittkowski::makeProblem(name);
    const Row ipm = runIpm(p, repetitions);
    const Row sleqp = runSleqp(p, repetitions);
    // The field widths repeat those of the header above, so a change to one needs the same change
    // in the other.
    std::printf("%-7s | %4d %14.8g %8.1e %6lld %9.6f | %4d %14.8g %8.1e %6lld %9.6f %6lld %8lld\n", name.c_str(),
                ipm.status, ipm.objective, relativeError(ipm.objective, p.optimum),
                static_cast<long long>(ipm.iterations), ipm.seconds, sleqp.status, sleqp.objective,
                relativeError(sleqp.objective, p.optimum), static_cast<long long>(sleqp.iterations), sleqp.seconds,
                static_cast<long long>(sleqp.lpSolves), static_cast<long long>(sleqp.eqpIterations));
  }
  return 0;
}

}  // namespace sleqp_hs_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1, as are 0 and negative counts, so each
  // solver runs at least once.
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  return vorlan::sleqp_hs_bench::run(repetitions);
}
