// The augmented-Lagrangian method on a large continuous model with one
// equality, through the C interface, beside the interior point on the same
// model. A plain program printing one line per run: solver, status of the
// best solution, objective, largest violation of the equality and seconds.
//
// Model (n variables in [-10, 10], t_i in [-1, 1] from a fixed seed):
//   minimise sum_i (x_i - t_i)^2 + 0.1 sum_i (x_i - x_(i+1))^2
//   subject to sum_(i < k) x_i^2 = k / 2.
// Its Lagrangian Hessian is tridiagonal, the equality's rank-one term
// spans k columns.
//
// Usage: al_sparse_hessian_bench [n, default 20000] [k, default 100]
//                                [time limit in seconds, default 30]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vorlan/vorlan.h"

namespace vorlan::al_sparse_hessian_bench {

struct Run {
  int status = -1;
  double objective = NAN;
  double violation = NAN;
  double seconds = 0.0;
  std::string subsolver;
};

void appendLog(VnOptimizer*, const char* text, int length, void* data) {
  std::string& log = *static_cast<std::string*>(data);
  if (log.size() < (1u << 22)) log.append(text, static_cast<std::size_t>(length));
}

Run solve(int n, int k, int seconds, int primalSolver) {
  VnOptimizer* o = vn_create_optimizer();
  std::mt19937_64 rng(2027);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  std::vector<int> x(static_cast<std::size_t>(n));
  for (int& v : x) v = vn_create_expression_2(o, VN_OPERATOR_FLOAT, c(-10.0), c(10.0));
  std::vector<int> terms;
  for (int i = 0; i < n; ++i) {
    const int d = vn_create_expression_2(o, VN_OPERATOR_SUB, x[static_cast<std::size_t>(i)], c(u(rng)));
    terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, d, d));
    if (i + 1 < n) {
      const int e = vn_create_expression_2(o, VN_OPERATOR_SUB, x[static_cast<std::size_t>(i)],
                                           x[static_cast<std::size_t>(i) + 1]);
      const int e2 = vn_create_expression_2(o, VN_OPERATOR_PROD, e, e);
      terms.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, c(0.1), e2));
    }
  }
  const int objective = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  std::vector<int> squares;
  for (int i = 0; i < k; ++i) {
    squares.push_back(vn_create_expression_2(o, VN_OPERATOR_PROD, x[static_cast<std::size_t>(i)],
                                             x[static_cast<std::size_t>(i)]));
  }
  const int lhs = vn_create_expression_n(o, VN_OPERATOR_SUM, squares.data(), static_cast<int>(squares.size()));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, lhs, c(0.5 * k)));
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "ls", 0);
  vn_attrs_set_int(p, "minlp", 0);
  vn_attrs_set_int(p, "nbThreads", 1);
  vn_attrs_set_int(p, "verbosity", 1);
  vn_attrs_set_int(p, "nlpSolverVerbosity", 1);
  vn_attrs_set_int(p, "nlpVerbosity", 1);
  vn_attrs_set_int(p, "nlpPrimalSolver", primalSolver);
  vn_attrs_set_bool(p, "nlpMultistart", false);
  vn_attrs_set_int(p, "timeLimit", seconds);
  std::string log;
  vn_set_log_writer(o, appendLog, &log, 0);
  vn_close(o);
  const auto start = std::chrono::steady_clock::now();
  vn_solve(o);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  VnSolution* s = vn_best_solution(o);
  if (s != nullptr) {
    r.status = static_cast<int>(vn_solution_status(s));
    r.objective = vn_solution_double_value(s, objective);
    double sum = 0.0;
    for (int i = 0; i < k; ++i) {
      const double v = vn_solution_double_value(s, x[static_cast<std::size_t>(i)]);
      sum += v * v;
    }
    r.violation = std::fabs(sum - 0.5 * k);
  }
  for (const char* name : {"box-en with eigen (normal system)", "box-en with eigen (aug. system)",
                           "box-en with lapack", "box-tn", "box-cgsg", "box-spg", "box-spqsqp"}) {
    if (log.find(name) != std::string::npos) {
      r.subsolver = name;
      break;
    }
  }
  if (std::getenv("AL_BENCH_LOG") != nullptr) std::fputs(log.c_str(), stderr);
  vn_delete_optimizer(o);
  return r;
}

}  // namespace vorlan::al_sparse_hessian_bench

int main(int argc, char** argv) {
  using namespace vorlan::al_sparse_hessian_bench;
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int k = argc > 2 ? std::atoi(argv[2]) : 100;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 30;
  std::printf("n %d, equality over %d variables, time limit %d s\n", n, k, seconds);
  std::printf("%-18s %6s %18s %12s %8s  %s\n", "solver", "status", "objective", "violation", "seconds", "subsolver");
  for (const auto& [name, code] : {std::pair{"augmented Lagr.", 1}, std::pair{"interior point", 2}}) {
    const Run r = solve(n, k, seconds, code);
    std::printf("%-18s %6d %18.10g %12.3g %8.2f  %s\n", name, r.status, r.objective, r.violation, r.seconds,
                r.subsolver.c_str());
  }
  return 0;
}
