// Continuous models solved through the exports with the nonlinear engine
// alone ("ls" 0, "minlp" 0): HS071 read back at its local optimum, HS035
// and convex QCQPs proven optimal by their dual bounds, a model whose
// integer decision presolve fixes, whose fixed value comes back in the
// solution, the engine's statistics read after the solve, the parameters
// that let the engine in, and stops from another thread, on a 100,000-
// variable model too.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace nlp_solve_test {

int floatIn(VnOptimizer* o, double lower, double upper) {
  return vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, lower),
                                vn_create_double_constant(o, upper));
}

int prod(VnOptimizer* o, std::vector<int> operands) {
  return vn_create_expression_n(o, VN_OPERATOR_PROD, operands.data(), static_cast<int>(operands.size()));
}

int sum(VnOptimizer* o, std::vector<int> operands) {
  return vn_create_expression_n(o, VN_OPERATOR_SUM, operands.data(), static_cast<int>(operands.size()));
}

// Only the continuous engine runs, on two threads at most, within
// `seconds` (none when 0).
void nonlinearOnly(VnOptimizer* o, int seconds = 60) {
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "ls", 0);
  vn_attrs_set_int(p, "minlp", 0);
  vn_attrs_set_int(p, "nbThreads", 2);
  vn_attrs_set_int(p, "verbosity", 0);
  if (seconds > 0) vn_attrs_set_int(p, "timeLimit", seconds);
}

// HS071; its decisions in `x`, returns the objective.
int buildHs071(VnOptimizer* o, std::array<int, 4>& x) {
  for (int& v : x) v = floatIn(o, 1, 5);
  const int objective = sum(o, {prod(o, {x[0], x[3], sum(o, {x[0], x[1], x[2]})}), x[2]});
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, prod(o, {x[0], x[1], x[2], x[3]}),
                                             vn_create_double_constant(o, 25)));
  std::vector<int> squares;
  for (const int v : x) squares.push_back(prod(o, {v, v}));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, sum(o, squares), vn_create_double_constant(o, 40)));
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return objective;
}

// HS035, returns the objective:
// min 9 - 8x1 - 6x2 - 4x3 + 2x1^2 + 2x2^2 + x3^2 + 2x1x2 + 2x1x3
// s.t. x1 + x2 + 2x3 <= 3, x >= 0; optimum 1/9 at (4/3, 7/9, 4/9).
int buildHs035(VnOptimizer* o) {
  const int x1 = floatIn(o, 0, 100);
  const int x2 = floatIn(o, 0, 100);
  const int x3 = floatIn(o, 0, 100);
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  const int objective =
      sum(o, {c(9), prod(o, {c(-8), x1}), prod(o, {c(-6), x2}), prod(o, {c(-4), x3}), prod(o, {c(2), x1, x1}),
              prod(o, {c(2), x2, x2}), prod(o, {x3, x3}), prod(o, {c(2), x1, x2}), prod(o, {c(2), x1, x3})});
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sum(o, {x1, x2, prod(o, {c(2), x3})}), c(3)));
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return objective;
}

// The published bound of a minimised objective lies below its value and
// within "gapLimit" of it.
void expectBoundWithinGapLimit(VnOptimizer* o, VnSolution* s, double value) {
  const double gapLimit = vn_attrs_get_double(vn_params(o), "gapLimit");
  const double bound = vn_solution_double_objective_bound(s, 0);
  EXPECT_LE(bound, value + 1e-12);
  EXPECT_LE(std::fabs(value - bound), gapLimit * std::fmax(1.0, std::fabs(value)));
}

void expectHs071Optimum(VnSolution* s, const std::array<int, 4>& x, int objective) {
  ASSERT_NE(s, nullptr);
  ASSERT_GE(vn_solution_status(s), VN_SOLUTION_STATUS_FEASIBLE);
  const std::array<double, 4> expected{1.0, 4.74299964, 3.82114998, 1.37940829};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(vn_solution_double_value(s, x[i]), expected[i], 1e-6) << "x" << i + 1;
  EXPECT_NEAR(vn_solution_double_value(s, objective), 17.0140173, 1e-6);
}

class NlpSolveTest : public ApiTest {};

// Without restarts the tasks end after their first solve, and so does the
// solve. A local optimum of a non-convex model proves no bound: the
// solution stays feasible, not optimal.
TEST_F(NlpSolveTest, Hs071ReadsBackItsLocalOptimum) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::array<int, 4> x{};
  const int objective = buildHs071(o, x);
  nonlinearOnly(o);
  vn_attrs_set_bool(vn_params(o), "nlpMultistart", false);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  VnSolution* s = vn_best_solution(o);
  expectHs071Optimum(s, x, objective);
  EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_FEASIBLE);
  // The task's statistics reach the solver's: the DFF summary and the
  // initial-solution flag.
  VnAttributes* stats = vn_stats(o);
  EXPECT_EQ(vn_attrs_get_llong(stats, "nlp.builderInitialSolutionExists"), 0);
  EXPECT_EQ(vn_attrs_get_llong(stats, "minlp.dff.nvar"), 4);
  EXPECT_EQ(vn_attrs_get_llong(stats, "minlp.dff.nctr"), 2);
  expectNoError();
}

// With restarts (the default) and no time limit the solve runs until the
// host stops it; it then ends (the stop is not lost) and keeps the best
// point. How soon is measured by bench/stop_delay_bench; a solve still running
// 30 s after the stop counts as a lost stop.
TEST_F(NlpSolveTest, AStopFromAnotherThreadEndsTheRestartsAndKeepsTheBestPoint) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::array<int, 4> x{};
  const int objective = buildHs071(o, x);
  nonlinearOnly(o, 0);
  vn_close(o);
  std::atomic<bool> returned{false};
  std::atomic<bool> stopLost{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    vn_stop(o);
    for (int i = 0; i < 3000 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!returned.load()) {
      stopLost = true;
      vn_stop(o);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  vn_solve(o);
  returned = true;
  stopper.join();
  EXPECT_FALSE(stopLost.load()) << "the solve ran on long after the stop";
  expectNoError();
  expectHs071Optimum(vn_best_solution(o), x, objective);
}

// A chain of n decisions under one equality over its first k, with a fixed
// seed: min sum_i (x_i - t_i)^2 + 0.1 sum_i (x_i - x_(i+1))^2 subject to
// sum_(i < k) x_i^2 = k / 2, -10 <= x <= 10. Its value and the equality's
// violation at the best solution.
struct ChainResult {
  int status = -1;
  double objective = NAN;
  double violation = NAN;
  std::string log;
};

ChainResult solveChain(int n, int k, int primalSolver) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::mt19937_64 rng(2027);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  std::vector<int> x;
  for (int i = 0; i < n; ++i) x.push_back(floatIn(o, -10.0, 10.0));
  std::vector<int> terms;
  for (int i = 0; i < n; ++i) {
    const int d = vn_create_expression_2(o, VN_OPERATOR_SUB, x[static_cast<std::size_t>(i)], c(u(rng)));
    terms.push_back(prod(o, {d, d}));
    if (i + 1 < n) {
      const int e = vn_create_expression_2(o, VN_OPERATOR_SUB, x[static_cast<std::size_t>(i)],
                                           x[static_cast<std::size_t>(i) + 1]);
      terms.push_back(prod(o, {c(0.1), e, e}));
    }
  }
  const int objective = sum(o, terms);
  std::vector<int> squares;
  for (int i = 0; i < k; ++i) squares.push_back(prod(o, {x[static_cast<std::size_t>(i)], x[static_cast<std::size_t>(i)]}));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, sum(o, squares), c(0.5 * k)));
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  nonlinearOnly(o, 300);
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "nbThreads", 1);
  vn_attrs_set_int(p, "verbosity", 1);
  vn_attrs_set_int(p, "nlpVerbosity", 1);
  vn_attrs_set_int(p, "nlpSolverVerbosity", 1);
  vn_attrs_set_int(p, "nlpPrimalSolver", primalSolver);
  vn_attrs_set_bool(p, "nlpMultistart", false);
  ChainResult r;
  vn_set_log_writer(o, appendToStringLog, &r.log, 0);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  VnSolution* s = vn_best_solution(o);
  if (s == nullptr) return r;
  r.status = static_cast<int>(vn_solution_status(s));
  r.objective = vn_solution_double_value(s, objective);
  double total = 0.0;
  for (int i = 0; i < k; ++i) {
    const double v = vn_solution_double_value(s, x[static_cast<std::size_t>(i)]);
    total += v * v;
  }
  r.violation = std::fabs(total - 0.5 * k);
  return r;
}

// The augmented Lagrangian alone on a large chain: the graph's sparse
// Hessian lets the box solver take the sparse normal Newton system, which
// reaches a feasible point with the interior point's value.
TEST_F(NlpSolveTest, TheAugmentedLagrangianTakesTheSparseNewtonSystemOnALargeChain) {
  const ChainResult al = solveChain(3000, 30, 1);
  EXPECT_NE(al.log.find("Using box-en with eigen (normal system) subsolver"), std::string::npos) << al.log;
  ASSERT_EQ(al.status, VN_SOLUTION_STATUS_FEASIBLE);
  EXPECT_LE(al.violation, 1e-6);
  const ChainResult ipm = solveChain(3000, 30, 2);
  ASSERT_EQ(ipm.status, VN_SOLUTION_STATUS_FEASIBLE);
  EXPECT_NEAR(al.objective, ipm.objective, 1e-6 * std::fabs(ipm.objective));
}

TEST_F(NlpSolveTest, Hs035EndsOptimalWithItsDualBoundAtTheOptimum) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  const int objective = buildHs035(o);
  nonlinearOnly(o);
  vn_close(o);
  vn_solve(o);
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
  const double value = vn_solution_double_value(s, objective);
  EXPECT_NEAR(value, 1.0 / 9.0, 1e-6);
  expectBoundWithinGapLimit(o, s, value);
}

TEST_F(NlpSolveTest, AnIntegerFixedByPresolveComesBackInTheSolution) {
  // k is an integer in [3, 3]; min (x - k)^2 + y with x, y floats.
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  const int k = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 3), vn_create_int_constant(o, 3));
  const int x = floatIn(o, -10, 10);
  const int y = floatIn(o, 1, 10);
  const int d = vn_create_expression_2(o, VN_OPERATOR_SUB, x, k);
  const int objective = sum(o, {prod(o, {d, d}), y});
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  nonlinearOnly(o);
  vn_close(o);
  vn_solve(o);
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  ASSERT_GE(vn_solution_status(s), VN_SOLUTION_STATUS_FEASIBLE);
  EXPECT_EQ(vn_solution_int_value(s, k), 3);
  // The continuous solvers stop at their stationarity tolerance: where the
  // objective is flat, (x - 3)^2 within 1e-11 leaves x a few 1e-6 away.
  EXPECT_NEAR(vn_solution_double_value(s, x), 3.0, 1e-5);
  EXPECT_NEAR(vn_solution_double_value(s, y), 1.0, 1e-6);
  EXPECT_NEAR(vn_solution_double_value(s, objective), 1.0, 1e-6);
}

// min dist(x, 2.5) + (y - 1)^2 over x, y floats in [-5, 5], with the
// local search off: the continuous engine's own action list turns the
// distance into a form its DFF holds, so an NLP task is created (its
// statistics appear) and reads back the optimum 0 at (2.5, 1). At
// preprocessing verbosity 2 the log names the list's six actions, in
// order, after "Run NLP preprocessing".
TEST_F(NlpSolveTest, ADistanceModelReachesTheNlpTaskThroughItsOwnActionList) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::string log;
  vn_set_log_writer(o, &appendToStringLog, &log, 0);
  const int x = floatIn(o, -5, 5);
  const int y = floatIn(o, -5, 5);
  const int distance = vn_create_expression_2(o, VN_OPERATOR_DIST, x, vn_create_double_constant(o, 2.5));
  const int d = vn_create_expression_2(o, VN_OPERATOR_SUB, y, vn_create_double_constant(o, 1));
  const int objective = sum(o, {distance, prod(o, {d, d})});
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "ls", 0);
  vn_attrs_set_int(p, "nbThreads", 2);
  vn_attrs_set_int(p, "timeLimit", 60);
  vn_attrs_set_int(p, "verbosity", 0);
  vn_attrs_set_int(p, "preprocessingVerbosity", 2);
  vn_close(o);
  vn_solve(o);
  expectNoError();

  const std::vector<std::string> lines = presolveLines(log);
  const auto start = std::find(lines.begin(), lines.end(), "Run NLP preprocessing");
  ASSERT_NE(start, lines.end()) << log;
  std::vector<std::string> executed;
  for (auto it = start; it != lines.end(); ++it) {
    if (it->rfind("--- Executing ", 0) == 0) executed.push_back(*it);
  }
  const std::vector<std::string> expected = {
      "--- Executing VariableTypeSimplifier ---", "--- Executing NaturallyDefinedCalculator ---",
      "--- Executing DomainConverter ---",        "--- Executing Constraintifier ---",
      "--- Executing LightDffSimplifier ---",     "--- Executing Reorderer ---"};
  ASSERT_GE(executed.size(), expected.size()) << log;
  EXPECT_EQ(std::vector<std::string>(executed.begin(), executed.begin() + 6), expected) << log;

  EXPECT_TRUE(vn_attrs_is_defined(vn_stats(o), "nlp.builderInitialSolutionExists"));
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  ASSERT_GE(vn_solution_status(s), VN_SOLUTION_STATUS_FEASIBLE);
  EXPECT_NEAR(vn_solution_double_value(s, objective), 0.0, 1e-6);
  EXPECT_NEAR(vn_solution_double_value(s, x), 2.5, 1e-6);
  EXPECT_NEAR(vn_solution_double_value(s, y), 1.0, 1e-3);
  expectNoError();
}

// min sum (x_i - c_i)^2 s.t. sum x_i^2 <= r^2, x in [-10, 10]^n: the point
// of the ball nearest to c, r c / |c| with value (|c| - r)^2 when c lies
// outside the ball, c itself with value 0 otherwise.
struct QcqpCase {
  std::vector<double> centre;
  double radius;
};

std::ostream& operator<<(std::ostream& os, const QcqpCase& c) {
  os << "centre (";
  for (std::size_t i = 0; i < c.centre.size(); ++i) os << (i == 0 ? "" : ", ") << c.centre[i];
  return os << "), radius " << c.radius;
}

// The model of `instance`; its decisions in `x`, returns the objective.
int buildBallQcqp(VnOptimizer* o, const QcqpCase& instance, std::vector<int>& x) {
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  std::vector<int> deviations;
  std::vector<int> squares;
  for (const double ci : instance.centre) {
    const int xi = floatIn(o, -10, 10);
    x.push_back(xi);
    const int d = vn_create_expression_2(o, VN_OPERATOR_SUB, xi, c(ci));
    deviations.push_back(prod(o, {d, d}));
    squares.push_back(prod(o, {xi, xi}));
  }
  const int objective = sum(o, deviations);
  const int ball = vn_create_expression_2(o, VN_OPERATOR_LEQ, sum(o, squares), c(instance.radius * instance.radius));
  vn_add_constraint(o, ball);
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  return objective;
}

class NlpConvexQcqpTest : public ApiTest, public ::testing::WithParamInterface<QcqpCase> {};

TEST_P(NlpConvexQcqpTest, EndsOptimalWithItsDualBoundAtTheOptimum) {
  const QcqpCase& instance = GetParam();
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::vector<int> x;
  const int objective = buildBallQcqp(o, instance, x);
  nonlinearOnly(o);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
  double norm = 0;
  for (const double ci : instance.centre) norm += ci * ci;
  norm = std::sqrt(norm);
  const double scale = norm > instance.radius ? instance.radius / norm : 1.0;
  const double optimum = norm > instance.radius ? (norm - instance.radius) * (norm - instance.radius) : 0.0;
  const double value = vn_solution_double_value(s, objective);
  EXPECT_NEAR(value, optimum, 1e-6);
  for (std::size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(vn_solution_double_value(s, x[i]), scale * instance.centre[i], 1e-4) << "x" << i;
  }
  expectBoundWithinGapLimit(o, s, value);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Balls, NlpConvexQcqpTest,
                         ::testing::Values(QcqpCase{{3, 4, 0}, 1}, QcqpCase{{1, -2, 2, 0, 4}, 2},
                                           QcqpCase{{2, 2, 2, 2, 2, 2}, 3}, QcqpCase{{0.5, 0.5, -0.5, 0.5}, 2}));

// The type of each statistic of the DFF summary and, where the model fixes
// it, its value (three variables, four inequalities, one objective).
struct StatisticCase {
  const char* key;
  int type;
  double value;  // NaN: only positive
};

std::string textOf(VnAttributes* attributes, const char* key) {
  std::string text(256, '\0');
  const int length = vn_attrs_get_string(attributes, key, text.data(), static_cast<int>(text.size()));
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

// SLEQP alone ("nlpPrimalSolver" 3, eight threads: still one task) reads
// back the HS071 optimum; the run counters are its own.
TEST_F(NlpSolveTest, Hs071WithSleqpForcedReadsBackItsLocalOptimum) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::array<int, 4> x{};
  const int objective = buildHs071(o, x);
  nonlinearOnly(o);
  vn_attrs_set_int(vn_params(o), "nbThreads", 8);
  vn_attrs_set_int(vn_params(o), "nlpPrimalSolver", 3);
  vn_attrs_set_bool(vn_params(o), "nlpMultistart", false);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  VnSolution* s = vn_best_solution(o);
  expectHs071Optimum(s, x, objective);
  EXPECT_LE(std::fabs(vn_solution_double_value(s, objective) - 17.0140173) / 17.0140173, 1e-6);
  EXPECT_EQ(textOf(vn_stats(o), "minlp.primaldff.name"), "sleqp");
}

TEST_F(NlpSolveTest, TheDffSummaryAndTheSolverCountersAreReadAfterTheSolve) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::vector<int> x;
  buildBallQcqp(o, QcqpCase{{3, 4, 0}, 1}, x);
  nonlinearOnly(o);
  // One task, the interior point: the solver counters read are its own
  // (with two tasks the first one's are read, and it may be stopped before
  // its first run when the other closes the gap).
  vn_attrs_set_int(vn_params(o), "nlpPrimalSolver", 2);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  VnAttributes* stats = vn_stats(o);
  const double positive = std::nan("");
  const StatisticCase cases[] = {
      // The ball and three bounds presolve found for its terms, stated as
      // inequalities by the preprocessing.
      {"minlp.dff.min", VN_ATTRIBUTE_DOUBLE, 1.0},  {"minlp.dff.nvar", VN_ATTRIBUTE_LLONG, 3},
      {"minlp.dff.ivar", VN_ATTRIBUTE_LLONG, 0},    {"minlp.dff.nctr", VN_ATTRIBUTE_LLONG, 4},
      {"minlp.dff.eq", VN_ATTRIBUTE_LLONG, 0},      {"minlp.dff.ineq", VN_ATTRIBUTE_LLONG, 4},
      {"minlp.dff.nobj", VN_ATTRIBUTE_LLONG, 1},    {"minlp.dff.nodes", VN_ATTRIBUTE_LLONG, positive},
      {"minlp.dff.links", VN_ATTRIBUTE_LLONG, positive}, {"minlp.dff.ranks", VN_ATTRIBUTE_LLONG, positive},
      {"minlp.dff.smooth", VN_ATTRIBUTE_BOOL, 1},
      {"minlp.primaldff.iters", VN_ATTRIBUTE_LLONG, positive}, {"minlp.primaldff.fails", VN_ATTRIBUTE_LLONG, 0},
      {"minlp.primaldff.linsolve", VN_ATTRIBUTE_LLONG, positive},
  };
  for (const StatisticCase& c : cases) {
    ASSERT_TRUE(vn_attrs_is_defined(stats, c.key)) << c.key;
    ASSERT_EQ(vn_attrs_type(stats, c.key), c.type) << c.key;
    double value = 0;
    if (c.type == VN_ATTRIBUTE_DOUBLE) value = vn_attrs_get_double(stats, c.key);
    if (c.type == VN_ATTRIBUTE_LLONG) value = static_cast<double>(vn_attrs_get_llong(stats, c.key));
    if (c.type == VN_ATTRIBUTE_BOOL) value = vn_attrs_get_bool(stats, c.key) ? 1 : 0;
    if (std::isnan(c.value)) {
      EXPECT_GT(value, 0) << c.key;
    } else {
      EXPECT_EQ(value, c.value) << c.key;
    }
  }
  EXPECT_EQ(textOf(stats, "minlp.dff.convexity"), "convex");
  EXPECT_EQ(textOf(stats, "minlp.dff.convexityFixedInts"), "convex");
  EXPECT_EQ(textOf(stats, "minlp.primaldff.name"), "ipm");
  // The interior point ran, and the continuous engine alone: the LP
  // wrapper's counters stay at 0.
  EXPECT_EQ(vn_attrs_get_llong(stats, "minlp.mip.solves"), 0);
  expectNoError();
}

// "nlp" and "nlpSizeLimit" decide whether the continuous engine takes part:
// 0 never, 1 within the limit on the DFF's size (nodes plus operand links),
// 2 and above whatever the size. Without it no engine runs here: no DFF
// statistics, and the solution is the point the solve starts from.
enum class Limit { Default, DffSize, BelowDffSize, One };

struct EngineCase {
  int nlp;
  Limit limit;
  bool engineRuns;
};

std::ostream& operator<<(std::ostream& os, const EngineCase& c) {
  const char* limits[] = {"default", "the DFF's size", "one below the DFF's size", "1"};
  return os << "nlp " << c.nlp << ", nlpSizeLimit " << limits[static_cast<int>(c.limit)];
}

class NlpEngineParametersTest : public ApiTest, public ::testing::WithParamInterface<EngineCase> {};

TEST_P(NlpEngineParametersTest, DecideWhetherTheEngineRuns) {
  const EngineCase& c = GetParam();
  const QcqpCase instance{{3, 4, 0}, 1};
  // The DFF's size, from a solve with the defaults.
  std::int64_t size = 0;
  {
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    std::vector<int> x;
    buildBallQcqp(o, instance, x);
    nonlinearOnly(o);
    vn_close(o);
    vn_solve(o);
    VnAttributes* stats = vn_stats(o);
    size = vn_attrs_get_llong(stats, "minlp.dff.nodes") + vn_attrs_get_llong(stats, "minlp.dff.links");
    ASSERT_GT(size, 1);
    expectNoError();
  }
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  std::vector<int> x;
  buildBallQcqp(o, instance, x);
  nonlinearOnly(o);
  VnAttributes* p = vn_params(o);
  vn_attrs_set_int(p, "nlp", c.nlp);
  if (c.limit == Limit::DffSize) vn_attrs_set_int(p, "nlpSizeLimit", static_cast<int>(size));
  if (c.limit == Limit::BelowDffSize) vn_attrs_set_int(p, "nlpSizeLimit", static_cast<int>(size - 1));
  if (c.limit == Limit::One) vn_attrs_set_int(p, "nlpSizeLimit", 1);
  vn_close(o);
  vn_solve(o);
  expectNoError();
  VnAttributes* stats = vn_stats(o);
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  if (c.engineRuns) {
    EXPECT_TRUE(vn_attrs_is_defined(stats, "minlp.dff.nvar"));
    EXPECT_TRUE(vn_attrs_is_defined(stats, "minlp.primaldff.iters"));
    EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
    EXPECT_NEAR(vn_solution_double_value(s, x[0]), 0.6, 1e-4);
  } else {
    EXPECT_FALSE(vn_attrs_is_defined(stats, "minlp.dff.nvar"));
    EXPECT_FALSE(vn_attrs_is_defined(stats, "minlp.primaldff.iters"));
    // The solve's starting point, the origin, which no engine moves: inside
    // the ball, feasible, not optimal.
    EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_FEASIBLE);
    for (const int xi : x) EXPECT_EQ(vn_solution_double_value(s, xi), 0.0);
  }
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NlpEngineParametersTest,
    ::testing::Values(EngineCase{0, Limit::Default, false}, EngineCase{1, Limit::Default, true},
                      EngineCase{1, Limit::DffSize, true}, EngineCase{1, Limit::BelowDffSize, false},
                      EngineCase{1, Limit::One, false}, EngineCase{2, Limit::BelowDffSize, true},
                      EngineCase{2, Limit::One, true}, EngineCase{3, Limit::One, true},
                      EngineCase{0, Limit::DffSize, false}));

// A large non-convex model: n double wells tilted by t_i in {-0.5, -0.4,
// ..., 0.5} in turn, min sum (x_i^2 - 1)^2 + t_i x_i over x in [-2, 2]^n,
// coupled by sum x_i = n / 2. No bound closes the gap: the restarts run
// until the host or the time limit stops the solve. A solve that runs on
// past the stop is caught by the stopper's repeated stops (after 30 s); the
// stop delay itself is measured by bench/StopDelayBench.cpp. The sanitizer
// builds (unoptimized, many times slower: one interior-point iteration of
// the tenth takes seconds) check the same road on a tenth of the model.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(VORLAN_SANITIZED)
constexpr int kWells = 10000;
#else
constexpr int kWells = 100000;
#endif

struct Wells {
  std::vector<int> x;
  int objective = -1;
};

Wells buildWells(VnOptimizer* o) {
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  Wells wells;
  std::vector<int> terms;
  const int one = c(1);
  std::vector<int> tilts;
  for (int k = 0; k < 11; ++k) tilts.push_back(c((k - 5) / 10.0));
  for (int i = 0; i < kWells; ++i) {
    const int tilt = tilts[static_cast<std::size_t>(i % 11)];
    const int xi = floatIn(o, -2, 2);
    wells.x.push_back(xi);
    const int well = vn_create_expression_2(o, VN_OPERATOR_SUB, prod(o, {xi, xi}), one);
    terms.push_back(prod(o, {well, well}));
    terms.push_back(prod(o, {tilt, xi}));
  }
  wells.objective = sum(o, terms);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, sum(o, wells.x), c(kWells / 2.0)));
  vn_add_objective(o, wells.objective, VN_OBJECTIVE_MINIMIZE);
  return wells;
}

// What the host's tick callback saw: the objective of the first solution
// found (NaN until then).
struct FirstSolution {
  Wells* wells = nullptr;
  std::atomic<bool> found{false};
  double value = std::nan("");
};

void watchForASolution(VnOptimizer* o, VnCallbackType, void* userData) {
  auto* first = static_cast<FirstSolution*>(userData);
  if (first->found.load()) return;
  VnSolution* s = vn_best_solution(o);
  if (s == nullptr || vn_solution_status(s) < VN_SOLUTION_STATUS_FEASIBLE) return;
  first->value = vn_solution_double_value(s, first->wells->objective);
  first->found = true;
}

// When the solve ends: the host stops it from another thread once the
// engine has found a solution (the stop then falls into the restart that
// follows) or early in the first interior-point run, or its time limit
// (`timeLimit` seconds, 0: none) passes.
struct StopCase {
  bool afterFirstSolution;
  int delayMs;
  int timeLimit = 0;
};

std::ostream& operator<<(std::ostream& os, const StopCase& c) {
  if (c.timeLimit > 0) return os << "time limit " << c.timeLimit << " s";
  return os << (c.afterFirstSolution ? "after the first solution" : "after the start") << " + " << c.delayMs << " ms";
}

class NlpLargeModelStopTest : public ApiTest, public ::testing::WithParamInterface<StopCase> {};

// vn_solve returns soon after the stop or the limit. The best point is
// kept: a solution found before the end, or the point the run had reached
// when the model accepts it, is read back within the boxes and on the
// coupling constraint, and never worse than the first solution the host
// saw; the optimizer is stopped.
TEST_P(NlpLargeModelStopTest, EndsTheSolveSoonKeepingTheBestPoint) {
  const StopCase& c = GetParam();
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  Wells wells = buildWells(o);
  nonlinearOnly(o, c.timeLimit);
  FirstSolution first;
  first.wells = &wells;
  VnCallbackOptions options{0, 1, false};
  vn_add_callback_2(o, VN_CALLBACK_TIME_TICKED, watchForASolution, &options, &first);
  vn_close(o);
  std::atomic<bool> returned{false};
  std::atomic<bool> stopLost{false};
  std::thread stopper([&] {
    if (c.timeLimit == 0) {
      for (int i = 0; c.afterFirstSolution && i < 6000 && !first.found.load() && !returned.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
      vn_stop(o);
    }
    for (int i = 0; i < 3000 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!returned.load()) {
      stopLost = true;
      vn_stop(o);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  vn_solve(o);
  returned = true;
  stopper.join();
  if (c.afterFirstSolution) {
    ASSERT_TRUE(first.found.load()) << "no solution within a minute";
  }
  EXPECT_FALSE(stopLost.load()) << "the solve ran on long after the stop";
  expectNoError();
  EXPECT_EQ(vn_state(o), VN_STATE_STOPPED);
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  if (vn_solution_status(s) == VN_SOLUTION_STATUS_INFEASIBLE) {
    EXPECT_FALSE(first.found.load()) << "the solution found was lost";
    return;
  }
  ASSERT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_FEASIBLE);
  const double value = vn_solution_double_value(s, wells.objective);
  if (first.found.load()) {
    EXPECT_LE(value, first.value);
  }
  double total = 0;
  for (const int xi : wells.x) {
    const double v = vn_solution_double_value(s, xi);
    ASSERT_GE(v, -2.0);
    ASSERT_LE(v, 2.0);
    total += v;
  }
  EXPECT_NEAR(total, kWells / 2.0, 1e-6 * kWells);
  expectNoError();
}

INSTANTIATE_TEST_SUITE_P(Moments, NlpLargeModelStopTest,
                         ::testing::Values(StopCase{true, 300}, StopCase{false, 500}, StopCase{false, 0, 2}));

}  // namespace nlp_solve_test
}  // namespace vorlan::test
