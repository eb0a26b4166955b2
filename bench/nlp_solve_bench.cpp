// Continuous models solved through the C interface (vn_solve with the
// continuous engine alone) beside Ipopt on the same problems, one run each,
// printed as one table. A plain program.
//
// Rows:
//   HS...      the Hock-Schittkowski problems of the tests' oracles. Each is
//              built once as a light DFF; Ipopt solves that graph, and the
//              same graph, node by node, is written through vn_* as the
//              model vn_solve gets. Both start from the collection's
//              starting point (an initial solution on our side). Float
//              decisions take finite bounds only: a bound the collection
//              leaves infinite is set to +-kFreeBound in the graph before
//              either solver sees it.
//   sparse QP  a convex QP of n variables, separable plus a few couplings,
//              with linear rows (see sparseQp), written through vn_* as sums
//              of products; Ipopt gets the same numbers as a constant
//              Hessian and Jacobian. Both start from the generator's
//              interior point.
// Our side: "ls" 0, "minlp" 0, "nlpMultistart" off (one local solve: a
// non-convex problem ends feasible, a convex one optimal once its dual
// bound meets the objective), "nbThreads" 2, a time limit of 120 seconds.
// Ipopt: exact Hessian, adaptive barrier update, its default tolerance
// 1e-8. Columns: the status and objective each reaches, our seconds in
// vn_solve alone (building and closing the model are before the clock)
// with the close beside them, Ipopt's seconds for the whole oracle call,
// and the ratio of our solve seconds to Ipopt's.
//
// Usage: nlp_solve_bench [variables of the sparse QP, default 50000]
//        nlp_solve_bench N --one-thread-share: the sparse QP of N variables
//        on one thread: every engine, no local search, the continuous
//        engine alone, the mixed-integer engine alone.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "DffVnExport.h"
#include "HsBoundedProblems.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/oracles/HockSchittkowski.h"
#include "nonlinear/oracles/IpoptDffOracle.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"
#include "vorlan/vorlan.h"

namespace vorlan {
namespace nlp_solve_bench {

using Clock = std::chrono::steady_clock;
using N = DffNodeType;

constexpr double kIpoptTolerance = 1e-8;
constexpr int kTimeLimitSeconds = 120;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Stops the program with the library's last error when a call failed.
void checkLibrary(const char* what) {
  VnLastError error;
  if (vn_check_last_error(&error)) {
    std::fprintf(stderr, "%s failed: %s\n", what, error.message);
    std::exit(1);
  }
}

struct Side {
  std::string status;
  double objective = std::numeric_limits<double>::quiet_NaN();
  double bound = std::numeric_limits<double>::quiet_NaN();  // the proven bound, ours only
  int iterations = -1;  // -1 when the solver does not say
  double seconds = 0.0;
  double closeSeconds = std::numeric_limits<double>::quiet_NaN();
};

void printHeader() {
  std::printf("%-10s %6s %-14s | %-10s %-18s %-14s %9s %8s | %-10s %-18s %5s %9s | %7s\n", "problem", "n",
              "known f*", "vn_solve", "objective", "bound", "seconds", "close", "Ipopt", "objective", "iter", "seconds",
              "ratio");
}

// `optimum`: the known optimal value, NaN when there is none.
void printRow(const std::string& name, std::int64_t n, double optimum, const Side& ours, const Side& ipopt) {
  const double ratio = ipopt.seconds > 0.0 ? ours.seconds / ipopt.seconds : std::numeric_limits<double>::quiet_NaN();
  char known[32] = "-";
  if (!std::isnan(optimum)) std::snprintf(known, sizeof known, "%.10g", optimum);
  std::printf("%-10s %6lld %-14s | %-10s %-18.12g %-14.8g %9.4f %8.4f | %-10s %-18.12g %5d %9.4f | %7.3f\n",
              name.c_str(), static_cast<long long>(n), known, ours.status.c_str(), ours.objective, ours.bound,
              ours.seconds, ours.closeSeconds,
              ipopt.status.c_str(), ipopt.objective, ipopt.iterations, ipopt.seconds, ratio);
}

const char* statusName(VnSolutionStatus status) {
  switch (status) {
    case VN_SOLUTION_STATUS_INCONSISTENT: return "inconsistent";
    case VN_SOLUTION_STATUS_INFEASIBLE: return "infeasible";
    case VN_SOLUTION_STATUS_FEASIBLE: return "feasible";
    case VN_SOLUTION_STATUS_OPTIMAL: return "optimal";
  }
  return "?";
}

// The continuous engine alone, one local solve.
void setParameters(VnOptimizer* o) {
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "ls", 0);
  vn_attrs_set_int(p, "minlp", 0);
  vn_attrs_set_bool(p, "nlpMultistart", false);
  vn_attrs_set_int(p, "nbThreads", 2);
  vn_attrs_set_int(p, "verbosity", 0);
  vn_attrs_set_int(p, "timeLimit", kTimeLimitSeconds);
  checkLibrary("setting the parameters");
}

using dff_vn_export::constant;
using dff_vn_export::expression;
using dff_vn_export::ExportedModel;
using dff_vn_export::scaled;

// The graph through vn_* (see dff_vn_export::exportGraph), checked.
ExportedModel exportGraph(VnOptimizer* o, const LightDff& dff) {
  ExportedModel model = dff_vn_export::exportGraph(o, dff);
  checkLibrary("writing the model");
  return model;
}

// Closes the model, sets the start point as the initial solution, solves
// and reads the status and the objective back.
Side solveThroughExports(VnOptimizer* o, const ExportedModel& model, const std::vector<double>& start) {
  setParameters(o);
  Side ours;
  const Clock::time_point closing = Clock::now();
  vn_close(o);
  ours.closeSeconds = secondsSince(closing);
  checkLibrary("vn_close");
  VnSolution* initial = vn_best_solution(o);
  for (std::size_t j = 0; j < start.size(); ++j) vn_solution_set_double_value(initial, model.variables[j], start[j]);
  checkLibrary("setting the initial solution");
  const Clock::time_point solving = Clock::now();
  vn_solve(o);
  ours.seconds = secondsSince(solving);
  checkLibrary("vn_solve");
  VnSolution* s = vn_best_solution(o);
  const VnSolutionStatus status = vn_solution_status(s);
  ours.status = statusName(status);
  if (status >= VN_SOLUTION_STATUS_FEASIBLE) {
    ours.objective = vn_solution_double_value(s, model.objective);
    ours.bound = vn_solution_double_objective_bound(s, 0);
  }
  checkLibrary("reading the solution");
  return ours;
}

void runHockSchittkowski(const std::string& name) {
  hock_schittkowski::HsProblem problem = hock_schittkowski::makeProblem(name);
  hs_bounded_problems::boundVariables(problem);

  Side ipopt;
  {
    ipopt_dff_oracle::IpoptDffOptions options;
    options.tolerance = kIpoptTolerance;
    const Clock::time_point start = Clock::now();
    const ipopt_dff_oracle::IpoptDffResult result = ipopt_dff_oracle::solveWithIpopt(*problem.dff, problem.start, options);
    ipopt.seconds = secondsSince(start);
    ipopt.status = ipopt_dff_oracle::ipoptDffStatusName(result.status);
    ipopt.objective = result.objective;
    ipopt.iterations = result.iterations;
  }

  VnOptimizer* o = vn_create_optimizer();
  const ExportedModel model = exportGraph(o, *problem.dff);
  const Side ours = solveThroughExports(o, model, problem.start);
  vn_delete_optimizer(o);
  printRow(name, static_cast<std::int64_t>(problem.start.size()), problem.optimum, ours, ipopt);
}

// A convex QP of n variables around a known interior point x0 (uniform in
// [-2, 2]):
//   Hessian   diagonal 1 .. 3, plus n / 100 couplings q_ij (i < j) of
//             -0.5 .. 0.5, each variable in at most one coupling (strictly
//             diagonally dominant: positive definite);
//   cost      uniform in [-2, 2];
//   bounds    every variable boxed, x0 - (0.5 .. 3) <= x <= x0 + (0.5 .. 3);
//   rows      n / 100 equalities and n / 50 inequalities, each over 8
//             random columns with coefficients +-(0.1 .. 2): the equalities
//             meet x0, the inequalities are slack by 0.1 .. 1 there.
random_qp::RandomQp sparseQp(std::int32_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); };
  auto column = [&]() { return std::uniform_int_distribution<std::int32_t>(0, n - 1)(rng); };
  const std::size_t size = static_cast<std::size_t>(n);

  random_qp::RandomQp qp;
  qp.n = n;
  qp.label = "sparse convex QP of " + std::to_string(n) + " variables";
  qp.interior.resize(size);
  qp.lower.resize(size);
  qp.upper.resize(size);
  qp.c.resize(size);
  for (std::size_t j = 0; j < size; ++j) {
    const double x0 = uniform(-2.0, 2.0);
    qp.interior[j] = x0;
    qp.lower[j] = x0 - uniform(0.5, 3.0);
    qp.upper[j] = x0 + uniform(0.5, 3.0);
    qp.c[j] = uniform(-2.0, 2.0);
  }
  qp.q.nbRows = qp.q.nbCols = n;
  for (std::int32_t j = 0; j < n; ++j) qp.q.add(j, j, uniform(1.0, 3.0));
  // Couplings over a shuffled list of the columns: pairs of distinct
  // variables, each variable used once.
  std::vector<std::int32_t> columns(size);
  for (std::int32_t j = 0; j < n; ++j) columns[static_cast<std::size_t>(j)] = j;
  std::shuffle(columns.begin(), columns.end(), rng);
  for (std::int32_t k = 0; k < n / 100; ++k) {
    const std::int32_t a = columns[static_cast<std::size_t>(2 * k)];
    const std::int32_t b = columns[static_cast<std::size_t>(2 * k + 1)];
    qp.q.add(std::min(a, b), std::max(a, b), uniform(-0.5, 0.5));
  }

  qp.a.nbCols = n;
  auto addRow = [&](double slack) {
    const std::int32_t row = static_cast<std::int32_t>(qp.b.size());
    std::set<std::int32_t> support;
    while (support.size() < 8) support.insert(column());
    double activity = 0.0;
    for (const std::int32_t j : support) {
      const double magnitude = uniform(0.1, 2.0);
      const double v = uniform(0.0, 1.0) < 0.5 ? magnitude : -magnitude;
      qp.a.add(row, j, v);
      activity += v * qp.interior[static_cast<std::size_t>(j)];
    }
    qp.b.push_back(activity + slack);
  };
  qp.equalities = n / 100;
  for (std::int32_t i = 0; i < qp.equalities; ++i) addRow(0.0);
  qp.inequalities = n / 50;
  for (std::int32_t i = 0; i < qp.inequalities; ++i) addRow(uniform(0.1, 1.0));
  qp.a.nbRows = qp.rowCount();
  return qp;
}

// The QP through vn_*: float decisions in their boxes, the objective
// constant + sum c_j x_j + sum 0.5 q_jj x_j^2 + sum q_ij x_i x_j, each row
// a sum of products compared with its right-hand side.
ExportedModel exportQp(VnOptimizer* o, const random_qp::RandomQp& qp) {
  ExportedModel model;
  for (std::int32_t j = 0; j < qp.n; ++j) {
    const std::size_t k = static_cast<std::size_t>(j);
    model.variables.push_back(
        vn_create_expression_2(o, VN_OPERATOR_FLOAT, constant(o, qp.lower[k]), constant(o, qp.upper[k])));
  }
  std::vector<int> terms;
  for (std::int32_t j = 0; j < qp.n; ++j) {
    const std::size_t k = static_cast<std::size_t>(j);
    if (qp.c[k] != 0.0) terms.push_back(scaled(o, qp.c[k], model.variables[k]));
  }
  for (std::size_t e = 0; e < qp.q.entryCount(); ++e) {
    const std::int32_t i = qp.q.rows[e];
    const std::int32_t j = qp.q.cols[e];
    const double v = i == j ? 0.5 * qp.q.values[e] : qp.q.values[e];
    terms.push_back(expression(o, VN_OPERATOR_PROD, {constant(o, v), model.variables[static_cast<std::size_t>(i)],
                                                     model.variables[static_cast<std::size_t>(j)]}));
  }
  if (qp.constant != 0.0) terms.push_back(constant(o, qp.constant));
  model.objective = expression(o, VN_OPERATOR_SUM, terms);
  vn_add_objective(o, model.objective, VN_OBJECTIVE_MINIMIZE);

  std::vector<std::vector<int>> rowTerms(static_cast<std::size_t>(qp.rowCount()));
  for (std::size_t e = 0; e < qp.a.entryCount(); ++e) {
    rowTerms[static_cast<std::size_t>(qp.a.rows[e])].push_back(
        scaled(o, qp.a.values[e], model.variables[static_cast<std::size_t>(qp.a.cols[e])]));
  }
  for (std::int32_t r = 0; r < qp.rowCount(); ++r) {
    const std::size_t k = static_cast<std::size_t>(r);
    const VnOperator op = r < qp.equalities ? VN_OPERATOR_EQ : VN_OPERATOR_LEQ;
    vn_add_constraint(o, vn_create_expression_2(o, op, expression(o, VN_OPERATOR_SUM, rowTerms[k]), constant(o, qp.b[k])));
  }
  checkLibrary("writing the QP");
  return model;
}

void runSparseQp(std::int32_t n) {
  const random_qp::RandomQp qp = sparseQp(n, 20261220);

  Side ipopt;
  {
    ipopt_qp_oracle::IpoptQpOptions options;
    options.tolerance = kIpoptTolerance;
    const Clock::time_point start = Clock::now();
    const random_qp::QpOracleResult result = ipopt_qp_oracle::solveWithIpopt(qp, options);
    ipopt.seconds = secondsSince(start);
    ipopt.status = random_qp::qpOracleStatusName(result.status);
    ipopt.objective = result.objective;
    ipopt.iterations = result.iterations;
  }

  VnOptimizer* o = vn_create_optimizer();
  const ExportedModel model = exportQp(o, qp);
  const Side ours = solveThroughExports(o, model, qp.interior);
  vn_delete_optimizer(o);
  printRow("sparse QP", n, std::numeric_limits<double>::quiet_NaN(), ours, ipopt);
  std::printf("sparse QP: %d equalities, %d inequalities, %zu couplings; relative objective difference %.2e\n",
              qp.equalities, qp.inequalities, qp.q.entryCount() - static_cast<std::size_t>(n),
              std::fabs(ours.objective - ipopt.objective) / std::max(1.0, std::fabs(ipopt.objective)));
}

// The same QP on one thread with every engine, without the local search,
// and with each proving engine alone: the share of the thread that the
// engines which can prove get.
void runOneThreadShare(std::int32_t n) {
  const random_qp::RandomQp qp = sparseQp(n, 20261220);
  std::printf("\none thread, sparse QP of %d variables:\n", n);
  std::printf("%-22s %-10s %16s %16s %9s\n", "engines", "status", "objective", "bound", "seconds");
  struct Row {
    const char* name;
    std::vector<const char*> off;
  };
  const std::vector<Row> rows = {{"all", {}},
                                 {"no local search", {"ls"}},
                                 {"continuous alone", {"ls", "minlp"}},
                                 {"mixed-integer alone", {"ls", "nlp"}}};
  for (const Row& row : rows) {
    VnOptimizer* o = vn_create_optimizer();
    const ExportedModel model = exportQp(o, qp);
    VnAttributes* p = vn_params(o);
    for (const char* engine : row.off) vn_attrs_set_int(p, engine, 0);
    vn_attrs_set_int(p, "nbThreads", 1);
    vn_attrs_set_int(p, "verbosity", 0);
    vn_attrs_set_int(p, "timeLimit", kTimeLimitSeconds);
    vn_close(o);
    checkLibrary("vn_close");
    const Clock::time_point solving = Clock::now();
    vn_solve(o);
    const double seconds = secondsSince(solving);
    VnSolution* s = vn_best_solution(o);
    const VnSolutionStatus status = vn_solution_status(s);
    const bool found = status >= VN_SOLUTION_STATUS_FEASIBLE;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double objective = found ? vn_solution_double_value(s, model.objective) : nan;
    const double bound = found ? vn_solution_double_objective_bound(s, 0) : nan;
    std::printf("%-22s %-10s %16.8g %16.8g %9.2f\n", row.name, statusName(status), objective, bound, seconds);
    vn_delete_optimizer(o);
  }
}

}  // namespace nlp_solve_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan::nlp_solve_bench;
  const long n = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 50000;
  if (n < 100 || n > 10000000) {
    std::fprintf(stderr, "usage: nlp_solve_bench [variables of the sparse QP, 100 .. 10000000 [--one-thread-share]]\n");
    return 2;
  }
  if (argc > 2 && std::string(argv[2]) == "--one-thread-share") {
    runOneThreadShare(static_cast<std::int32_t>(n));
    return 0;
  }
  printHeader();
  for (const std::string& name : vorlan::hock_schittkowski::problemNames()) runHockSchittkowski(name);
  runSparseQp(static_cast<std::int32_t>(n));
  return 0;
}
