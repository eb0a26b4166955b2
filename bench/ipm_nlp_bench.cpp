// The interior-point solver end to end beside Ipopt on the same instances,
// one run each, printed as one table. A plain program.
//
// Rows:
//   HS071, HS100, HS118  the Hock-Schittkowski problems as light DFFs, from
//                        the collection's starting point: our NLPIpmSolver
//                        over the interior-point model of the graph (the
//                        method it picks itself, a gap tolerance of 1e-10)
//                        against Ipopt over the same model (exact Hessian,
//                        adaptive barrier update, tolerance 1e-10).
//   banded QP            a convex QP of n variables with banded rows and a
//                        tridiagonal Hessian (see bandedQp), solved by the
//                        engine with the predictor-corrector against Ipopt
//                        with constant Hessian and Jacobian.
// Columns: the objective, the iterations and the seconds of each solver and
// the ratio of our seconds to Ipopt's. Our seconds are the solve alone (the
// model is built before the clock starts); Ipopt's are the whole oracle
// call, its problem set up included.
//
// Usage: ipm_nlp_bench [variables of the banded QP, default 10000]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/oracles/HockSchittkowski.h"
#include "nonlinear/oracles/IpoptDffOracle.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace ipm_nlp_bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Side {
  bool solved = false;
  double objective = std::numeric_limits<double>::quiet_NaN();
  std::int64_t iterations = 0;
  double seconds = 0.0;
  std::string status;
};

void printHeader() {
  std::printf("%-16s %7s | %-20s %5s %9s | %-20s %5s %9s | %7s\n", "problem", "n", "ours: objective", "iter",
              "seconds", "Ipopt: objective", "iter", "seconds", "ratio");
}

void printRow(const char* name, std::int64_t n, const Side& ours, const Side& ipopt) {
  auto objectiveText = [](const Side& side) {
    char buffer[64];
    if (side.solved) {
      std::snprintf(buffer, sizeof buffer, "%.10g", side.objective);
    } else {
      std::snprintf(buffer, sizeof buffer, "(%s)", side.status.c_str());
    }
    return std::string(buffer);
  };
  const double ratio = ipopt.seconds > 0.0 ? ours.seconds / ipopt.seconds : std::numeric_limits<double>::quiet_NaN();
  std::printf("%-16s %7lld | %-20s %5lld %9.4f | %-20s %5lld %9.4f | %7.3f\n", name, static_cast<long long>(n),
              objectiveText(ours).c_str(), static_cast<long long>(ours.iterations), ours.seconds,
              objectiveText(ipopt).c_str(), static_cast<long long>(ipopt.iterations), ipopt.seconds, ratio);
}

void runHockSchittkowski(const char* name) {
  hock_schittkowski::HsProblem problem = hock_schittkowski::makeProblem(name);

  Side ipopt;
  {
    const Clock::time_point start = Clock::now();
    const ipopt_dff_oracle::IpoptDffResult result = ipopt_dff_oracle::solveWithIpopt(*problem.dff, problem.start);
    ipopt.seconds = secondsSince(start);
    ipopt.solved = result.status == ipopt_dff_oracle::IpoptDffStatus::Optimal;
    ipopt.objective = result.objective;
    ipopt.iterations = result.iterations;
    ipopt.status = ipopt_dff_oracle::ipoptDffStatusName(result.status);
  }

  Side ours;
  NlpParameters parameters;
  parameters.ipmGapTol = 1e-10;
  std::unique_ptr<IpmDffModel> model = makeIpmDffModel(*problem.solution, parameters, 1, DffModelContext{});
  if (model == nullptr) {
    ours.status = "no model";
  } else {
    NLPIpmSolver solver(model.get());
    SolverSolution solution(model->nbVariables(), model->nbEqualities(), model->nbInequalities(),
                            SolverSolutionFlags{});
    solution.values = problem.start;
    SolverRunStatistics statistics;
    const Clock::time_point start = Clock::now();
    solver.solveFrom(solution, &statistics, 0);
    ours.seconds = secondsSince(start);
    ours.solved = solution.status == kSolverStatusOptimal;
    ours.objective = solution.objective;
    ours.iterations = statistics.iterations;
    ours.status = "status " + std::to_string(solution.status);
  }
  printRow(name, static_cast<std::int64_t>(problem.start.size()), ours, ipopt);
}

// A convex QP of n variables around a known interior point x0 (uniform in
// [-2, 2]):
//   Hessian   tridiagonal, diagonal 2 .. 3, off-diagonal -0.5 .. 0.5
//             (strictly diagonally dominant: positive definite);
//   cost      uniform in [-2, 2];
//   bounds    60% boxed x0 - (0.5 .. 3) <= x <= x0 + (0.5 .. 3), 20% one
//             lower bound, 20% free;
//   rows      n / 10 equalities, row i over columns 10i .. 10i + 4, meeting
//             x0; n / 5 inequalities, row i over columns 5i .. 5i + 5,
//             slack by 0.1 .. 1 at x0.
// Coefficients of the rows are +-(0.1 .. 2).
random_qp::RandomQp bandedQp(std::int32_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); };
  auto coefficient = [&]() {
    const double magnitude = uniform(0.1, 2.0);
    return uniform(0.0, 1.0) < 0.5 ? magnitude : -magnitude;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::size_t size = static_cast<std::size_t>(n);

  random_qp::RandomQp qp;
  qp.n = n;
  qp.label = "banded convex QP of " + std::to_string(n) + " variables";
  qp.interior.resize(size);
  qp.lower.assign(size, -inf);
  qp.upper.assign(size, inf);
  qp.c.resize(size);
  for (std::size_t j = 0; j < size; ++j) {
    const double x0 = uniform(-2.0, 2.0);
    qp.interior[j] = x0;
    const double u = uniform(0.0, 1.0);
    if (u < 0.8) qp.lower[j] = x0 - uniform(0.5, 3.0);
    if (u < 0.6) qp.upper[j] = x0 + uniform(0.5, 3.0);
    qp.c[j] = uniform(-2.0, 2.0);
  }
  qp.constant = 0.0;
  qp.q.nbRows = qp.q.nbCols = n;
  for (std::int32_t j = 0; j < n; ++j) {
    qp.q.add(j, j, uniform(2.0, 3.0));
    if (j + 1 < n) qp.q.add(j, j + 1, uniform(-0.5, 0.5));
  }

  qp.a.nbCols = n;
  auto addRow = [&](std::int32_t first, std::int32_t width, double slack) {
    const std::int32_t row = static_cast<std::int32_t>(qp.b.size());
    double activity = 0.0;
    for (std::int32_t j = first; j < std::min(n, first + width); ++j) {
      const double v = coefficient();
      qp.a.add(row, j, v);
      activity += v * qp.interior[static_cast<std::size_t>(j)];
    }
    qp.b.push_back(activity + slack);
  };
  qp.equalities = n / 10;
  for (std::int32_t i = 0; i < qp.equalities; ++i) addRow(10 * i, 5, 0.0);
  qp.inequalities = n / 5;
  for (std::int32_t i = 0; i < qp.inequalities; ++i) addRow(5 * i, 6, uniform(0.1, 1.0));
  qp.a.nbRows = qp.rowCount();
  return qp;
}

const char* engineStatusName(IpmStatus status) {
  switch (status) {
    case IpmStatus::IpmOptimal: return "optimal";
    case IpmStatus::IpmFeasible: return "feasible";
    case IpmStatus::IpmInconsistent: return "inconsistent";
    case IpmStatus::IpmNoSolution: return "no solution";
  }
  return "?";
}

void runBandedQp(std::int32_t n) {
  const random_qp::RandomQp qp = bandedQp(n, 20261220);

  Side ipopt;
  {
    const Clock::time_point start = Clock::now();
    const random_qp::QpOracleResult result = ipopt_qp_oracle::solveWithIpopt(qp);
    ipopt.seconds = secondsSince(start);
    ipopt.solved = result.status == random_qp::QpOracleStatus::Optimal;
    ipopt.objective = result.objective;
    ipopt.iterations = result.iterations;
    ipopt.status = random_qp::qpOracleStatusName(result.status);
  }

  Side ours;
  {
    const IpmPresolvedQPModel model(qp.q, qp.c, qp.constant, qp.a, qp.b, qp.equalities, qp.inequalities, qp.lower,
                                    qp.upper);
    NlpParameters parameters;
    const IpmParams params(kIpmPredictorCorrector, parameters, 0);
    Ipm engine;
    engine.setParams(&params);
    const Clock::time_point start = Clock::now();
    const IpmResult result = engine.solve(model);
    ours.seconds = secondsSince(start);
    ours.solved = result.status == IpmStatus::IpmOptimal && result.solution.has_value();
    if (result.solution) ours.objective = qp.objective(result.solution->x.values());
    ours.iterations = result.iterations;
    ours.status = engineStatusName(result.status);
  }
  printRow("banded QP", n, ours, ipopt);
  if (ours.solved && ipopt.solved) {
    std::printf("banded QP: %d equalities, %d inequalities, relative objective difference %.2e\n", qp.equalities,
                qp.inequalities,
                std::fabs(ours.objective - ipopt.objective) / std::max(1.0, std::fabs(ipopt.objective)));
  }
}

}  // namespace ipm_nlp_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan::ipm_nlp_bench;
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  if (n < 10 || n > 10000000) {
    std::fprintf(stderr, "usage: ipm_nlp_bench [variables of the banded QP, 10 .. 10000000]\n");
    return 2;
  }
  printHeader();
  for (const char* name : {"HS071", "HS100", "HS118"}) runHockSchittkowski(name);
  runBandedQp(static_cast<std::int32_t>(n));
  return 0;
}
