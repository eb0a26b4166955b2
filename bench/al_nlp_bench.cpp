// The augmented-Lagrangian solver beside the interior-point solver and
// Ipopt on the same instances, one run each, printed as one table. A plain
// program.
//
// Rows:
//   HS071 ... HS118   the Hock-Schittkowski problems as light DFFs, from
//                     the collection's starting point: NLPALSolver over the
//                     augmented-Lagrangian model of the graph (the method
//                     it picks itself), NLPIpmSolver over the interior-point
//                     model (gap tolerance 1e-10) and Ipopt.
//   rosenbrock box    the generalized Rosenbrock function of n variables in
//                     a random box that excludes the optimum, solved by the
//                     augmented Lagrangian in box mode (projected gradient
//                     norm 5e-7); the other columns are empty.
// Columns: objective, iterations (inner iterations for the augmented
// Lagrangian) and seconds of the solve alone (models built before the
// clock starts; Ipopt's seconds include its set-up).
//
// Usage: al_nlp_bench [variables of the Rosenbrock box, default 10000]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/al/AugmentedLagrangian.h"
#include "nonlinear/al/NLPALDFFModel.h"
#include "nonlinear/al/NLPALSolver.h"
#include "nonlinear/al/AlTestProblems.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/oracles/HockSchittkowski.h"
#include "nonlinear/oracles/IpoptDffOracle.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan::al_nlp_bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Side {
  double objective = NAN;
  long long iterations = 0;
  double seconds = 0.0;
  int status = -1;
};

void printRow(const std::string& name, long long n, const Side& al, const Side& ipm, const Side& ipopt) {
  std::printf("%-16s %6lld | %16.10g %6lld %8.4f %2d | %16.10g %5lld %8.4f %2d | %16.10g %5lld %8.4f\n", name.c_str(), n,
              al.objective, al.iterations, al.seconds, al.status, ipm.objective, ipm.iterations, ipm.seconds,
              ipm.status, ipopt.objective, ipopt.iterations, ipopt.seconds);
}

void runHs(const std::string& name) {
  Side al, ipm, ipopt;
  {
    hock_schittkowski::HsProblem problem = hock_schittkowski::makeProblem(name);
    NlpParameters params;
    NLPALDFFModel model(makeIpmDffModel(*problem.solution, params, 1, DffModelContext{}), &params, true);
    NLPALSolver solver(&model, nullptr);
    SolverSolution solution(model.nbVariables(), model.nbEqualities(), model.nbInequalities(),
                            SolverSolutionFlags{false, true});
    std::copy(problem.start.begin(), problem.start.end(), solution.values.begin());
    SolverRunStatistics statistics;
    const Clock::time_point start = Clock::now();
    solver.resolve(solution, &statistics, 0);
    al.seconds = secondsSince(start);
    al.objective = solution.objective;
    al.iterations = statistics.iterations;
    al.status = solution.status;
  }
  hock_schittkowski::HsProblem problem = hock_schittkowski::makeProblem(name);
  {
    NlpParameters params;
    params.ipmGapTol = 1e-10;
    std::unique_ptr<IpmDffModel> model = makeIpmDffModel(*problem.solution, params, 1, DffModelContext{});
    NLPIpmSolver solver(model.get());
    SolverSolution solution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                            SolverSolutionFlags{});
    solution.values = problem.start;
    SolverRunStatistics statistics;
    const Clock::time_point start = Clock::now();
    solver.solveFrom(solution, &statistics, 0);
    ipm.seconds = secondsSince(start);
    ipm.objective = solution.objective;
    ipm.iterations = statistics.iterations;
    ipm.status = solution.status;
  }
  {
    const Clock::time_point start = Clock::now();
    const ipopt_dff_oracle::IpoptDffResult result = ipopt_dff_oracle::solveWithIpopt(*problem.dff, problem.start);
    ipopt.seconds = secondsSince(start);
    ipopt.objective = result.objective;
    ipopt.iterations = result.iterations;
  }
  printRow(name, static_cast<long long>(problem.start.size()), al, ipm, ipopt);
}

void runRosenbrockBox(int n) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  al_test::Problem p;
  p.name = "rosenbrock box";
  p.n = n;
  p.lower.resize(static_cast<std::size_t>(n)), p.upper.resize(static_cast<std::size_t>(n));
  p.start.resize(static_cast<std::size_t>(n));
  for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
    p.lower[k] = -2.0 + 2.5 * u(rng);
    p.upper[k] = p.lower[k] + 0.2 + u(rng);
    p.start[k] = p.lower[k] + (p.upper[k] - p.lower[k]) * u(rng);
  }
  p.f = [n](const double* x) {
    double s = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
      const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
      s += 100.0 * a * a + b * b;
    }
    return s;
  };
  p.grad = [n](const double* x, double* g) {
    for (int i = 0; i < n; ++i) g[i] = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
      const double a = x[i + 1] - x[i] * x[i];
      g[i] += -400.0 * x[i] * a - 2.0 * (1.0 - x[i]);
      g[i + 1] += 200.0 * a;
    }
  };
  p.cons = [](const double*, double*) {};
  p.jac = [](const double*, double*) {};
  p.hessProd = [n](const double* x, double w0, const double*, const double* v, double* out) {
    for (int i = 0; i + 1 < n; ++i) {
      const double dii = 1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0;
      const double off = -400.0 * x[i];
      out[i] += w0 * (dii * v[i] + off * v[i + 1]);
      out[i + 1] += w0 * (off * v[i] + 200.0 * v[i + 1]);
    }
  };
  for (int method : {4, 1}) {
    NlpParameters params;
    params.alMaxIter = 1000000;
    params.epsilonKKTAbs = 5e-7;
    params.epsilonKKTRel = 0.0;
    params.nlpAlgorithm = method;
    al_test::FunctionModel model(&params, p);
    AL al(&model);
    ALResult result;
    const Clock::time_point start = Clock::now();
    al.start(p.start, {}, {});
    al.run(result);
    Side side;
    side.seconds = secondsSince(start);
    side.objective = result.objectiveValue;
    side.iterations = static_cast<long long>(result.innerIterations);
    side.status = static_cast<int>(result.status);
    printRow(p.name + (method == 4 ? " tn" : " spg"), n, side, Side{}, Side{});
  }
}

}  // namespace vorlan::al_nlp_bench

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::printf("%-16s %6s | %-38s | %-35s | %s\n", "problem", "n", "augmented Lagrangian: obj iter s status",
              "interior point: obj iter s status", "Ipopt: obj iter s");
  for (const std::string& name : vorlan::hock_schittkowski::problemNames()) vorlan::al_nlp_bench::runHs(name);
  vorlan::al_nlp_bench::runRosenbrockBox(n);
  return 0;
}
