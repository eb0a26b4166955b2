// Solves of models around one surrogate-enabled host function, through
// libvorlan.so: the black-box task's evaluation budget with and without the
// initial solution, the user's evaluation points, its statistics and the
// iteration limit, its publications, a model presolve proves inconsistent,
// and a host failure that ends the solve without losing the solution found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace bb_engine_solve_test {

// Records every call's arguments and value; `failAt` (when >= 0) is the
// call from which it fails: with NaN, or through vn_interrupt.
struct Host {
  enum class Failure { None, Nan, Interrupt };
  std::vector<std::vector<double>> arguments;
  std::vector<double> values;
  int failAt = -1;
  Failure failure = Failure::None;
};

double paraboloid(const std::vector<double>& p) {
  const double a = p[0] - 3;
  const double b = p[1] - 1;
  return a * a + b * b;
}

double hostFunction(VnOptimizer*, VnArguments* a, void* user) {
  auto* host = static_cast<Host*>(user);
  std::vector<double> p;
  for (int i = 0; i < vn_arguments_count(a); ++i) p.push_back(vn_arguments_get_double(a, i));
  double v = paraboloid(p);
  if (host->failAt >= 0 && static_cast<int>(host->values.size()) >= host->failAt) {
    if (host->failure == Host::Failure::Nan) v = std::numeric_limits<double>::quiet_NaN();
    if (host->failure == Host::Failure::Interrupt) vn_interrupt("host gave up", nullptr);
  }
  host->arguments.push_back(p);
  host->values.push_back(v);
  return v;
}

void appendLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

bool samePoint(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-6) return false;
  }
  return true;
}

// The first two calls at the same point, as a text; empty when none.
std::string repeatedCall(const std::vector<std::vector<double>>& calls) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    for (std::size_t j = i + 1; j < calls.size(); ++j) {
      if (samePoint(calls[i], calls[j])) return "calls " + std::to_string(i) + " and " + std::to_string(j);
    }
  }
  return "";
}

// x in [0, 10], y in [-5, 5], the call f(x, y) minimized; short inner solves.
struct Model {
  explicit Model(int evaluationLimit) {
    o = optimizer.get();
    vn_attrs_set_int(vn_params(o), "verbosity", 0);
    vn_attrs_set_int(vn_params(o), "timeLimit", 20);
    vn_attrs_set_int(vn_params(o), "seed", 5);
    vn_attrs_set_int(vn_params(o), "bbInnerSolverChoiceForReproducibility", 3);
    vn_attrs_set_int(vn_params(o), "bbMaxIterForReproducibleSolver", 200);
    x = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0), vn_create_double_constant(o, 10));
    y = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, -5), vn_create_double_constant(o, 5));
    function = vn_create_double_external_function(o, hostFunction, &host);
    VnAttributes* settings = vn_expr_attrs(o, function);
    vn_attrs_set_bool(settings, "surrogateEnabled", true);
    vn_attrs_set_int(settings, "evaluationLimit", evaluationLimit);
    const int operands[] = {function, x, y};
    call = vn_create_expression_n(o, VN_OPERATOR_CALL, operands, 3);
  }

  void addEvaluationPoint(double a, double b) {
    VnEvaluationPoint* p = vn_create_evaluation_point(o, function);
    vn_evaluation_point_add_double_argument(p, a);
    vn_evaluation_point_add_double_argument(p, b);
    vn_evaluation_point_set_double_return_value(p, paraboloid({a, b}));
  }

  // Minimizes the call, closes, sets the initial solution (when given) and
  // solves.
  void solve(const std::vector<double>& initial = {}) {
    vn_add_objective(o, call, VN_OBJECTIVE_MINIMIZE);
    vn_close(o);
    expectNoError();
    if (!initial.empty()) {
      vn_solution_set_double_value(vn_best_solution(o), x, initial[0]);
      vn_solution_set_double_value(vn_best_solution(o), y, initial[1]);
    }
    vn_solve(o);
  }

  std::int64_t statistic(const char* name) { return vn_attrs_get_llong(vn_stats(o), name); }
  VnSolution* solution() { return vn_best_solution(o); }

  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = nullptr;
  Host host;
  int x = -1, y = -1, function = -1, call = -1;
};

class BbEngineSolveTest : public ApiTest {};

// With an evaluation limit N the optimizer makes N - 1 evaluations, N when
// the kept initial solution is a point of its own; the solver's evaluation
// of its initial solution is one call more when that point is not kept.
// Never twice at one point; the status stays feasible, as the engine proves
// no bound.
TEST_F(BbEngineSolveTest, TheBudgetWithAndWithoutTheInitialSolution) {
  struct Case {
    bool kept;
    std::int64_t evaluations;
  };
  constexpr int kLimit = 8;
  for (const Case& c : {Case{false, kLimit - 1}, Case{true, kLimit}}) {
    SCOPED_TRACE(c.kept ? "kept" : "not kept");
    Model m(kLimit);
    vn_attrs_set_bool(vn_params(m.o), "bbInitialSolutionKept", c.kept);
    m.solve({1.0, 2.0});
    expectNoError();
    EXPECT_EQ(m.statistic("nbEvaluations"), c.evaluations);
    EXPECT_EQ(static_cast<std::int64_t>(m.host.values.size()), kLimit);
    EXPECT_EQ(m.host.arguments.front(), (std::vector<double>{1.0, 2.0})) << "the initial solution comes first";
    const std::string repeated = repeatedCall(m.host.arguments);
    EXPECT_TRUE(repeated.empty()) << repeated;
    const std::int64_t iterations = m.statistic("nbIterations");
    EXPECT_GE(iterations, 1);
    EXPECT_LT(iterations, c.evaluations);
    // The solution is the best point the optimizer evaluated.
    const std::size_t first = c.kept ? 0 : 1;
    const double best = *std::min_element(m.host.values.begin() + static_cast<std::ptrdiff_t>(first), m.host.values.end());
    EXPECT_EQ(vn_solution_status(m.solution()), VN_SOLUTION_STATUS_FEASIBLE);
    EXPECT_EQ(vn_solution_double_objective_bound(m.solution(), 0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(vn_solution_double_value(m.solution(), m.call), best);
    const double px = vn_solution_double_value(m.solution(), m.x);
    const double py = vn_solution_double_value(m.solution(), m.y);
    EXPECT_EQ(paraboloid({px, py}), best);
  }
}

// The user's points are imported without spending the budget: the search
// ends at the budget plus the imported points. One point that repeats the
// kept initial solution within 1e-6 is skipped, and the host is never
// called at a user's point.
TEST_F(BbEngineSolveTest, EvaluationPointsCostNoEvaluation) {
  constexpr int kLimit = 6;
  Model m(kLimit);
  m.addEvaluationPoint(1.0 + 5e-7, 2.0);  // the initial point again
  m.addEvaluationPoint(8.0, -4.0);
  m.addEvaluationPoint(0.5, 4.5);
  m.solve({1.0, 2.0});
  expectNoError();
  EXPECT_EQ(m.statistic("nbEvaluations"), kLimit + 2);
  EXPECT_EQ(static_cast<std::int64_t>(m.host.values.size()), kLimit);
  for (const std::vector<double>& user : {std::vector<double>{8.0, -4.0}, std::vector<double>{0.5, 4.5}}) {
    for (const std::vector<double>& a : m.host.arguments) EXPECT_FALSE(samePoint(a, user)) << a[0] << ", " << a[1];
  }
  const std::string repeated = repeatedCall(m.host.arguments);
  EXPECT_TRUE(repeated.empty()) << repeated;
}

// The task counts iterations for the iteration limit; its start and end
// are traced at bb verbosity 1.
TEST_F(BbEngineSolveTest, TheIterationLimitStopsTheTask) {
  Model m(40);
  std::string log;
  vn_set_log_writer(m.o, appendLog, &log, 0);
  vn_attrs_set_int(vn_params(m.o), "bbVerbosity", 1);
  vn_attrs_set_llong(vn_params(m.o), "iterationLimit", 3);
  m.solve();
  expectNoError();
  const std::size_t started = log.find("<bb...> Task started\n");
  const std::size_t ended = log.find("<bb...> Task ended\n");
  ASSERT_NE(started, std::string::npos) << log;
  ASSERT_NE(ended, std::string::npos) << log;
  EXPECT_LT(started, ended);
  EXPECT_EQ(m.statistic("nbIterations"), 3);
  EXPECT_LT(m.statistic("nbEvaluations"), 39);
  EXPECT_EQ(vn_solution_status(m.solution()), VN_SOLUTION_STATUS_FEASIBLE);
}

// The values the task published, in order, from the "builder" lines.
std::vector<double> publishedValues(const std::string& log) {
  std::vector<double> values;
  std::istringstream lines(log);
  const std::string marker = "BbEngineTask published solution (";
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(marker);
    if (at != std::string::npos) values.push_back(std::strtod(line.c_str() + at + marker.size(), nullptr));
  }
  return values;
}

bool approxEqual(double a, double b) {
  return a == b || std::fabs(a - b) / std::max({1.0, std::fabs(a), std::fabs(b)}) <= 2e-6;
}

// Under f(x, y) >= 1 the points inside the unit disc around (3, 1) are
// infeasible. The publications are exactly the feasible values that beat
// the best one before them, in evaluation order.
TEST_F(BbEngineSolveTest, PublishesOnlyFeasibleImprovements) {
  Model m(30);
  std::string log;
  vn_set_log_writer(m.o, appendLog, &log, 0);
  vn_attrs_set_int(vn_params(m.o), "verbosity", 1);
  vn_attrs_set_int(vn_params(m.o), "builderVerbosity", 1);
  vn_add_constraint(m.o, vn_create_expression_2(m.o, VN_OPERATOR_GEQ, m.call, vn_create_double_constant(m.o, 1)));
  m.solve();
  expectNoError();
  // The first call is the solver's initial solution (0, 0), feasible with
  // 10: the solve holds it already, so it is no publication of the task.
  // Presolve bounds the call below by 1: a value within the gap limit of 1
  // closes the objective, the solve ends on it, and any better value the
  // engine evaluates before the end reaches it ties with it (both closed),
  // so it is no publication either. How many such evaluations come before
  // the end depends on the threads: none is counted.
  const double gapLimit = vn_attrs_get_double(vn_params(m.o), "gapLimit");
  const auto closesTheGap = [gapLimit](double v) { return (v - 1.0) / std::max(1.0, std::fabs(v)) <= gapLimit; };
  std::vector<double> expected;
  int infeasible = 0;
  for (const double v : m.host.values) {
    const bool feasible = 1.0 - v <= 2e-6;
    if (!feasible) {
      ++infeasible;
      continue;
    }
    if (!expected.empty() && closesTheGap(expected.back())) break;
    if (expected.empty() || (v < expected.back() && !approxEqual(v, expected.back()))) expected.push_back(v);
  }
  EXPECT_GT(infeasible, 0) << "no evaluation fell inside the disc: the case proves nothing";
  const std::string repeated = repeatedCall(m.host.arguments);
  EXPECT_TRUE(repeated.empty()) << repeated;
  EXPECT_EQ(static_cast<std::int64_t>(m.host.values.size()), m.statistic("nbEvaluations"));
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(expected.front(), 10.0);
  expected.erase(expected.begin());
  const std::vector<double> published = publishedValues(log);
  ASSERT_EQ(published.size(), expected.size()) << log;
  // The lines print six significant digits.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(published[i], expected[i], 1e-5 * expected[i]);
  // Presolve bounds the call below by 1: the solve may close the gap on the
  // engine's solution and call it optimal.
  const VnSolutionStatus status = vn_solution_status(m.solution());
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << status;
  EXPECT_GE(vn_solution_double_value(m.solution(), m.call), 1.0 - 2e-6);
}

// Presolve proves x >= 12 impossible: no task, no message of the engine,
// and the host is never called by a search.
TEST_F(BbEngineSolveTest, AnInconsistentModelGetsNoTask) {
  Model m(10);
  std::string log;
  vn_set_log_writer(m.o, appendLog, &log, 0);
  vn_attrs_set_int(vn_params(m.o), "verbosity", 1);
  vn_attrs_set_int(vn_params(m.o), "bbVerbosity", 1);
  vn_add_constraint(m.o, vn_create_expression_2(m.o, VN_OPERATOR_GEQ, m.x, vn_create_double_constant(m.o, 12)));
  m.solve();
  expectNoError();
  EXPECT_EQ(log.find("<bb"), std::string::npos) << log;
  EXPECT_LE(m.host.values.size(), 1u) << "only the solver's own look at its initial solution";
  EXPECT_NE(vn_solution_status(m.solution()), VN_SOLUTION_STATUS_FEASIBLE);
}

// A host that fails from its fifth call on (NaN from a function that is not
// "nanable", or an interruption) ends the solve with its error; the best
// point of the four calls before stays the solution.
TEST_F(BbEngineSolveTest, AHostFailureEndsTheSolveAndKeepsTheBestSolution) {
  struct Case {
    const char* name;
    Host::Failure failure;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"NaN", Host::Failure::Nan, VN_ERROR_MODEL, "External function returned NaN when it wasn't allowed."},
      {"interruption", Host::Failure::Interrupt, VN_ERROR_INTERRUPTED, "host gave up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model m(30);
    m.host.failAt = 4;
    m.host.failure = c.failure;
    vn_attrs_set_bool(vn_expr_attrs(m.o, m.function), "nanable", false);
    m.solve({1.0, 2.0});
    const TakenError e = takeLastError();
    EXPECT_TRUE(e.pending);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.function, "vn_solve");
    ASSERT_EQ(m.host.values.size(), 5u) << "the search went on after the failure";
    const double best = *std::min_element(m.host.values.begin(), m.host.values.begin() + 4);
    ASSERT_EQ(vn_solution_status(m.solution()), VN_SOLUTION_STATUS_FEASIBLE);
    EXPECT_EQ(vn_solution_double_value(m.solution(), m.call), best);
    const double px = vn_solution_double_value(m.solution(), m.x);
    const double py = vn_solution_double_value(m.solution(), m.y);
    EXPECT_EQ(paraboloid({px, py}), best);
  }
}

// The kept initial solution is checked like any evaluation: NaN from a
// function that is not "nanable" fails the solve before any search, with no
// solution.
TEST_F(BbEngineSolveTest, ANanAtTheKeptInitialSolutionFailsTheSolve) {
  Model m(10);
  m.host.failAt = 0;
  m.host.failure = Host::Failure::Nan;
  vn_attrs_set_bool(vn_expr_attrs(m.o, m.function), "nanable", false);
  m.solve({1.0, 2.0});
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.code, VN_ERROR_MODEL);
  EXPECT_EQ(e.message, "External function returned NaN when it wasn't allowed.");
  EXPECT_EQ(m.host.values.size(), 1u);
  EXPECT_NE(vn_solution_status(m.solution()), VN_SOLUTION_STATUS_FEASIBLE);
}

}  // namespace bb_engine_solve_test
}  // namespace vorlan::test
