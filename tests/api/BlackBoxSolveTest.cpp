// Solves of models built around one expensive host function marked for
// surrogate modelling, through the C interface: the black-box engine
// reaches the known minima of classic test functions within a small
// evaluation budget, publishes only points that satisfy the constraints on
// what the function returns, never calls the host more often than the
// budget allows nor twice at the same point, imports the user's evaluation
// points without spending the budget, handles NaN as the function's
// settings say, and repeats itself under a fixed seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/BlackBoxHosts.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace blackbox_solve_test {

using bb_hosts::Box;
using bb_hosts::CallModel;
using bb_hosts::pointText;
using bb_hosts::RecordingHost;

constexpr const char* kNanMessage = "External function returned NaN when it wasn't allowed.";
constexpr const char* kBudgetLine = "Resolution stopped (evaluation limit reached)";

inline void appendLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// Two argument vectors the engine must not both evaluate: every coordinate
// within 1e-6.
bool samePoint(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-6) return false;
  }
  return true;
}

// The first pair of calls at the same point, as a text; empty when none.
std::string repeatedCall(const std::vector<std::vector<double>>& calls) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    for (std::size_t j = i + 1; j < calls.size(); ++j) {
      if (samePoint(calls[i], calls[j])) {
        return "calls " + std::to_string(i) + " and " + std::to_string(j) + " at " + pointText(calls[i]);
      }
    }
  }
  return "";
}

// The first call outside the boxes (integral ones included), as a text.
std::string callOutsideBoxes(const std::vector<std::vector<double>>& calls, const std::vector<Box>& boxes) {
  for (std::size_t i = 0; i < calls.size(); ++i) {
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      const double v = calls[i][k];
      const bool outside = v < boxes[k].lower - 1e-9 || v > boxes[k].upper + 1e-9 ||
                           (boxes[k].integral && v != std::round(v));
      if (outside) return "call " + std::to_string(i) + " at " + pointText(calls[i]);
    }
  }
  return "";
}

std::vector<double> scalar(double v) { return {v}; }

// How far the solution may stand from the best evaluation: the engine keeps
// its older best against a value equal to it in the library's approximate
// comparison (1e-6, relative above 1, on twice the difference's side).
double tieTolerance(double best) { return 2e-6 * std::max(1.0, std::fabs(best)); }

class BlackBoxSolveTest : public ApiTest {
protected:
  OptimizerPtr optimizer(int seed) {
    OptimizerPtr o = createOptimizer();
    bb_hosts::setShortInnerSolves(o.get(), seed);
    return o;
  }

  // Closes and solves, expecting no error.
  static void solve(VnOptimizer* o) {
    vn_close(o);
    expectNoError();
    vn_solve(o);
  }
};

// ---- Reaching the optimum ----

struct OracleCase {
  const char* name;
  double (*function)(const std::vector<double>&);
  std::vector<Box> boxes;
  double minimum;
  double relativeGap;  // what the best value may stand above the minimum, relative to its magnitude
};

void PrintTo(const OracleCase& c, std::ostream* os) { *os << c.name; }

double integerSphere(const std::vector<double>& x) {
  static constexpr double centre[5] = {1, -2, 3, 0, 2};
  double sum = 0;
  for (int i = 0; i < 5; ++i) sum += (x[i] - centre[i]) * (x[i] - centre[i]);
  return sum;
}

const OracleCase kOracleCases[] = {
    {"Branin", bb_hosts::branin, bb_hosts::floatBoxes({{-5, 10}, {0, 15}}), bb_hosts::kBraninMinimum, 0.01},
    {"SixHumpCamel", bb_hosts::sixHumpCamel, bb_hosts::floatBoxes({{-3, 3}, {-2, 2}}), bb_hosts::kCamelMinimum,
     0.01},
    {"IntegerSphere", integerSphere, std::vector<Box>(5, Box{-5, 5, true}), 0.0, 0.0},
};

class BlackBoxOracleTest : public BlackBoxSolveTest, public ::testing::WithParamInterface<OracleCase> {};

// With an evaluation limit of 50 on a fixed seed: the best value found is
// within 1 % of the known minimum (the integer sphere's exactly), the
// returned objective is the host's own value at the returned point, the
// host was called 50 times at most (the budget and the initial solution),
// within the box and never twice at one point, and no optimum is claimed.
TEST_P(BlackBoxOracleTest, FiftyEvaluationsReachTheKnownMinimum) {
  const OracleCase& c = GetParam();
  RecordingHost host([&c](const std::vector<double>& x) { return scalar(c.function(x)); });
  OptimizerPtr o = optimizer(3);
  VnOptimizer* m = o.get();
  const CallModel model = bb_hosts::writeCallModel(m, host, c.boxes, 50);
  solve(m);
  expectNoError();
  VnSolution* solution = vn_best_solution(m);
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE);
  const std::vector<double> x = bb_hosts::solutionPoint(solution, model, c.boxes);
  const double best = bb_hosts::readValue(host, solution, model.call);
  const std::vector<std::vector<double>> calls = host.arguments();
  EXPECT_NEAR(best, c.function(x), 1e-9) << pointText(x);
  EXPECT_LE(best, c.minimum + c.relativeGap * std::max(1.0, std::fabs(c.minimum)))
      << c.name << ": best " << best << " at " << pointText(x) << " after " << calls.size() << " calls";
  EXPECT_LE(host.engineArguments().size(), 49u);
  EXPECT_LE(calls.size(), 50u);
  EXPECT_EQ(repeatedCall(calls), "");
  EXPECT_EQ(callOutsideBoxes(calls, c.boxes), "");
  double bestCalled = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& v : host.values()) bestCalled = std::min(bestCalled, v.front());
  EXPECT_NEAR(best, bestCalled, tieTolerance(bestCalled)) << "the best evaluation is the solution";
}

INSTANTIATE_TEST_SUITE_P(Functions, BlackBoxOracleTest, ::testing::ValuesIn(kOracleCases),
                         [](const ::testing::TestParamInfo<OracleCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- Constraints on what the function returns ----

struct ConstrainedRun {
  RecordingHost* host = nullptr;
  CallModel model;
  std::vector<Box> boxes;
  int published = 0;  // feasible best solutions seen by the callbacks
  std::vector<std::string> violations;
};

void checkPublished(VnOptimizer* o, VnCallbackType, void* data) {
  auto* run = static_cast<ConstrainedRun*>(data);
  VnSolution* solution = vn_best_solution(o);
  const int status = vn_solution_status(solution);
  if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) return;
  ++run->published;
  const std::vector<double> x = bb_hosts::solutionPoint(solution, run->model, run->boxes);
  const double sum = bb_hosts::readValue(*run->host, solution, run->model.returns[1]);
  if (!(x[0] + x[1] <= 5 + 1e-6) || std::fabs(sum - (x[0] + x[1])) > 1e-9) {
    run->violations.push_back(pointText(x) + " returns the sum " + std::to_string(sum));
  }
}

// Branin returned with x1 + x2 as a second value, constrained to at most
// 5 (which cuts off all three unconstrained minima): every solution the
// callbacks see during the solve and the final one satisfy it.
TEST_F(BlackBoxSolveTest, EveryPublishedSolutionSatisfiesTheConstraintOnTheReturnedArray) {
  RecordingHost host([](const std::vector<double>& x) {
    return std::vector<double>{bb_hosts::branin(x), x[0] + x[1]};
  });
  OptimizerPtr o = optimizer(5);
  VnOptimizer* m = o.get();
  ConstrainedRun run;
  run.host = &host;
  run.boxes = bb_hosts::floatBoxes({{-5, 10}, {0, 15}});
  run.model = bb_hosts::writeCallModel(m, host, run.boxes, 20, 2);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, run.model.returns[1], vn_create_int_constant(m, 5)));
  VnCallbackOptions options{1, 1, false};
  vn_add_callback_2(m, VN_CALLBACK_ITERATION_TICKED, checkPublished, &options, &run);
  solve(m);
  expectNoError();
  checkPublished(m, VN_CALLBACK_SOLVE_ENDED, &run);
  EXPECT_GT(run.published, 1) << "the callbacks saw no solution during the solve";
  EXPECT_TRUE(run.violations.empty()) << run.violations.front();
  VnSolution* solution = vn_best_solution(m);
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE);
  const std::vector<double> x = bb_hosts::solutionPoint(solution, run.model, run.boxes);
  EXPECT_NEAR(bb_hosts::readValue(host, solution, run.model.returns[0]), bb_hosts::branin(x), 1e-9);
  // The best value among the feasible evaluations is the solution's.
  double best = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& v : host.values()) {
    if (v[1] <= 5) best = std::min(best, v[0]);
  }
  EXPECT_NEAR(bb_hosts::readValue(host, solution, run.model.returns[0]), best, tieTolerance(best));
  EXPECT_EQ(repeatedCall(host.arguments()), "");
}

// ---- Budget and duplicates ----

// With "evaluationLimit" N and the initial solution not kept, the engine
// evaluates N - 1 points and the host is never called twice at one point,
// the solver's own evaluation of its initial solution included: when the
// engine proposes that point again, the value remembered then answers it
// without a call. The log of N = 1 says at once that the limit is reached.
TEST_F(BlackBoxSolveTest, TheHostIsCalledWithinTheBudgetAndNeverTwiceAtOnePoint) {
  for (const int limit : {1, 2, 5, 12}) {
    RecordingHost host([](const std::vector<double>& x) { return scalar(bb_hosts::sixHumpCamel(x)); });
    OptimizerPtr o = optimizer(11);
    VnOptimizer* m = o.get();
    vn_attrs_set_bool(vn_params(m), "bbInitialSolutionKept", false);
    vn_attrs_set_int(vn_params(m), "verbosity", 1);
    vn_attrs_set_int(vn_params(m), "bbVerbosity", 1);
    std::string log;
    vn_set_log_writer(m, appendLog, &log, 0);
    bb_hosts::writeCallModel(m, host, bb_hosts::floatBoxes({{-3, 3}, {-2, 2}}), limit);
    solve(m);
    expectNoError();
    const std::vector<std::vector<double>> calls = host.engineArguments();
    EXPECT_LE(calls.size(), static_cast<std::size_t>(limit - 1)) << "limit " << limit;
    EXPECT_LE(host.calls(), calls.size() + 1) << "limit " << limit << ": the solver evaluated more than one point";
    EXPECT_EQ(repeatedCall(host.arguments()), "") << "limit " << limit;
    // A continuous box has new points enough for the whole budget; at most
    // one of them (the initial solution's) costs no call.
    EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "nbEvaluations"), limit - 1) << "limit " << limit;
    EXPECT_GE(calls.size() + 1, static_cast<std::size_t>(limit - 1)) << "limit " << limit;
    // The line also ends a budget too small for the initial points; it
    // never ends one that is large enough.
    if (limit == 1) {
      EXPECT_NE(log.find(kBudgetLine), std::string::npos) << log;
    } else if (limit == 12) {
      EXPECT_EQ(log.find(kBudgetLine), std::string::npos) << log;
    }
  }
}

// With the initial solution kept (the default), its point is imported as
// evaluated: it raises the budget, so the engine still makes N - 1 calls,
// and never at that point.
TEST_F(BlackBoxSolveTest, AKeptInitialSolutionIsNotEvaluatedAgainNorSpendsTheBudget) {
  constexpr int kLimit = 8;
  RecordingHost host([](const std::vector<double>& x) { return scalar(bb_hosts::sixHumpCamel(x)); });
  OptimizerPtr o = optimizer(7);
  VnOptimizer* m = o.get();
  bb_hosts::writeCallModel(m, host, bb_hosts::floatBoxes({{-3, 3}, {-2, 2}}), kLimit);
  solve(m);
  expectNoError();
  EXPECT_EQ(host.engineArguments().size(), static_cast<std::size_t>(kLimit - 1));
  EXPECT_EQ(host.calls(), static_cast<std::size_t>(kLimit));
  EXPECT_EQ(repeatedCall(host.arguments()), "");
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "nbEvaluations"), kLimit);
}

// Evaluation points the user attached are imported as already evaluated:
// the host is never called at them, and they do not spend the budget, so
// the engine still makes N - 1 calls and the solve counts them all.
TEST_F(BlackBoxSolveTest, EvaluationPointsAreImportedWithoutSpendingTheBudget) {
  constexpr int kLimit = 10;
  const std::vector<std::vector<double>> known = {{0.5, -0.5}, {-1, 1}, {2, 0.25}};
  RecordingHost host([](const std::vector<double>& x) { return scalar(bb_hosts::sixHumpCamel(x)); });
  OptimizerPtr o = optimizer(13);
  VnOptimizer* m = o.get();
  vn_attrs_set_bool(vn_params(m), "bbInitialSolutionKept", false);
  const CallModel model = bb_hosts::writeCallModel(m, host, bb_hosts::floatBoxes({{-3, 3}, {-2, 2}}), kLimit);
  double bestKnown = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& x : known) {
    VnEvaluationPoint* point = vn_create_evaluation_point(m, model.function);
    ASSERT_NE(point, nullptr);
    for (const double v : x) vn_evaluation_point_add_double_argument(point, v);
    vn_evaluation_point_set_double_return_value(point, bb_hosts::sixHumpCamel(x));
    bestKnown = std::min(bestKnown, bb_hosts::sixHumpCamel(x));
  }
  solve(m);
  expectNoError();
  const std::vector<std::vector<double>> calls = host.engineArguments();
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(kLimit - 1)) << "the imported points spent the budget";
  EXPECT_EQ(repeatedCall(calls), "");
  for (const std::vector<double>& x : known) {
    for (const std::vector<double>& c : host.arguments()) {
      EXPECT_FALSE(samePoint(x, c)) << "the host was called at " << pointText(x);
    }
  }
  EXPECT_EQ(vn_attrs_get_llong(vn_stats(m), "nbEvaluations"), kLimit - 1 + static_cast<long long>(known.size()));
  // The solution is no worse than the best point the user gave.
  VnSolution* solution = vn_best_solution(m);
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE);
  EXPECT_LE(bb_hosts::readValue(host, solution, model.call), bestKnown);
}

// ---- NaN ----

// A host that returns NaN from its fourth call on, at a function that is
// not "nanable": the solve fails with the message, and the best of the
// three points evaluated before stays the solution.
TEST_F(BlackBoxSolveTest, ANanFromAFunctionThatIsNotNanableEndsTheSolveAndKeepsTheBestPoint) {
  RecordingHost* self = nullptr;
  RecordingHost host([&self](const std::vector<double>& x) {
    return scalar(self->calls() >= 3 ? std::numeric_limits<double>::quiet_NaN() : bb_hosts::branin(x));
  });
  self = &host;
  OptimizerPtr o = optimizer(17);
  VnOptimizer* m = o.get();
  const std::vector<Box> boxes = bb_hosts::floatBoxes({{-5, 10}, {0, 15}});
  const CallModel model = bb_hosts::writeCallModel(m, host, boxes, 30);
  vn_attrs_set_bool(vn_expr_attrs(m, model.function), "nanable", false);
  solve(m);
  const TakenError e = takeLastError();
  EXPECT_TRUE(e.pending);
  EXPECT_EQ(e.message, kNanMessage);
  const std::vector<std::vector<double>> values = host.values();
  ASSERT_EQ(values.size(), 4u) << "the solve went on after the NaN";
  const double best = std::min({values[0][0], values[1][0], values[2][0]});
  VnSolution* solution = vn_best_solution(m);
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE);
  EXPECT_EQ(bb_hosts::readValue(host, solution, model.call), best);
  const std::vector<double> x = bb_hosts::solutionPoint(solution, model, boxes);
  EXPECT_NEAR(bb_hosts::branin(x), best, 1e-9) << pointText(x);
}

// The same function returning NaN on half of its box (x1 < 0), when it is
// "nanable": those points are only invalid, the search goes on past them
// and ends on a finite best from the other half.
TEST_F(BlackBoxSolveTest, ANanableFunctionsNanPointsAreSetAsideAndTheSearchGoesOn) {
  RecordingHost host([](const std::vector<double>& x) {
    return scalar(x[0] < 0 ? std::numeric_limits<double>::quiet_NaN() : bb_hosts::branin(x));
  });
  OptimizerPtr o = optimizer(19);
  VnOptimizer* m = o.get();
  const std::vector<Box> boxes = bb_hosts::floatBoxes({{-5, 10}, {0, 15}});
  const CallModel model = bb_hosts::writeCallModel(m, host, boxes, 25);
  vn_attrs_set_bool(vn_expr_attrs(m, model.function), "nanable", true);
  solve(m);
  expectNoError();
  const std::vector<std::vector<double>> values = host.values();
  std::size_t firstNan = values.size();
  for (std::size_t i = 0; i < values.size() && firstNan == values.size(); ++i) {
    if (std::isnan(values[i][0])) firstNan = i;
  }
  ASSERT_LT(firstNan, values.size()) << "no call returned NaN";
  EXPECT_GT(values.size(), firstNan + 1) << "the search stopped at the NaN";
  EXPECT_LE(values.size(), 25u);
  EXPECT_EQ(repeatedCall(host.arguments()), "");
  VnSolution* solution = vn_best_solution(m);
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_FEASIBLE);
  const std::vector<double> x = bb_hosts::solutionPoint(solution, model, boxes);
  const double best = bb_hosts::readValue(host, solution, model.call);
  EXPECT_TRUE(std::isfinite(best));
  EXPECT_GE(x[0], 0);
  EXPECT_NEAR(best, bb_hosts::branin(x), 1e-9);
}

// ---- Reproducibility ----

// Two solves with the same seed and the reproducible inner solver evaluate
// the same points in the same order; another seed starts elsewhere.
TEST_F(BlackBoxSolveTest, TheSameSeedEvaluatesTheSamePointsInTheSameOrder) {
  const auto runWith = [this](int seed) {
    RecordingHost host([](const std::vector<double>& x) { return scalar(bb_hosts::branin(x)); });
    OptimizerPtr o = optimizer(seed);
    bb_hosts::writeCallModel(o.get(), host, bb_hosts::floatBoxes({{-5, 10}, {0, 15}}), 15);
    solve(o.get());
    expectNoError();
    return host.arguments();
  };
  const std::vector<std::vector<double>> first = runWith(23);
  const std::vector<std::vector<double>> second = runWith(23);
  ASSERT_GT(first.size(), 5u);
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i], second[i]) << "call " << i << ": " << pointText(first[i]) << " then " << pointText(second[i]);
  }
  EXPECT_NE(runWith(24), first);
}

}  // namespace blackbox_solve_test
}  // namespace vorlan::test
