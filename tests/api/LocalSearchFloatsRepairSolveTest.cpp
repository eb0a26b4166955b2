// A small fixed-charge model solved by the local search through
// libvorlan.so: two booleans open the capacities of two cheap floats, a
// third float is dear and always open, and the three floats meet one demand.
// The boolean moves decide which capacities are open; the floats repair
// re-optimises the floats of every move by an LP, so the search reaches the
// optimum 38 (both capacities open: 2*6 + 3*4 + 10 + 4).
//
// The log at message level 10 reports the activation of the repair and the
// LP's sizes (or that the nonlinear path solves it), or why it is off; at "lsVerbosity" 3 each task with a repairer
// reports its counters; the statistics publish the LP's figures.
#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_floats_repair_solve_test {

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

// The number of lines of `text` equal to `line`.
int countLines(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += l == line ? 1 : 0;
  return n;
}

// The number of lines of `text` that start with `start` once the trace tag
// ("<ls...> ") is taken off.
int countLinesStartingWith(const std::string& text, const std::string& start) {
  std::istringstream in(text);
  int n = 0;
  for (std::string l; std::getline(in, l);) {
    const std::string body = l.rfind("<ls...> ", 0) == 0 ? l.substr(8) : l;
    n += body.rfind(start, 0) == 0 ? 1 : 0;
  }
  return n;
}

// The smallest "verbosity" that lets the messages of level 10 through.
constexpr int kMessageLevel10 = 17;

struct FixedCharge {
  int f1, f2, f3, b1, b2, cost;
};

int floatIn(VnOptimizer* o, double lo, double hi) {
  return vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, lo),
                                vn_create_double_constant(o, hi));
}

int times(VnOptimizer* o, double a, int x) {
  return vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, a), x);
}

// f1 + f2 + f3 = 10, f1 <= 6 b1, f2 <= 6 b2, f3 <= 10, all floats >= 0;
// minimise 2 f1 + 3 f2 + 5 f3 + 10 b1 + 4 b2.
FixedCharge buildFixedCharge(VnOptimizer* o) {
  FixedCharge m{};
  m.f1 = floatIn(o, 0, 100);
  m.f2 = floatIn(o, 0, 100);
  m.f3 = floatIn(o, 0, 100);
  m.b1 = vn_create_expression(o, VN_OPERATOR_BOOL);
  m.b2 = vn_create_expression(o, VN_OPERATOR_BOOL);
  const int floats[] = {m.f1, m.f2, m.f3};
  const int total = vn_create_expression_n(o, VN_OPERATOR_SUM, floats, 3);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, total, vn_create_double_constant(o, 10)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, m.f1, times(o, 6, m.b1)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, m.f2, times(o, 6, m.b2)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, m.f3, vn_create_double_constant(o, 10)));
  const int terms[] = {times(o, 2, m.f1), times(o, 3, m.f2), times(o, 5, m.f3), times(o, 10, m.b1),
                       times(o, 4, m.b2)};
  m.cost = vn_create_expression_n(o, VN_OPERATOR_SUM, terms, 5);
  vn_add_objective(o, m.cost, VN_OBJECTIVE_MINIMIZE);
  return m;
}

class LocalSearchFloatsRepairSolveTest : public ApiTest {
protected:
  // The local search alone (the mixed-integer engine would solve the model
  // by itself), 5 s, the log kept in log_.
  OptimizerPtr searchOnly(int threads) {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "nbThreads", threads);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "timeLimit", 5);
    vn_set_log_writer(o.get(), appendToLog, &log_, 0);
    return o;
  }

  // For the reports: a short search is enough.
  static void shortSearch(VnOptimizer* o) { vn_attrs_set_llong(vn_params(o), "iterationLimit", 3000); }

  void closeAndSolve(VnOptimizer* o) {
    vn_close(o);
    vn_solve(o);
    expectNoError();
    EXPECT_EQ(log_.find("does not handle"), std::string::npos) << log_;
  }

  std::string log_;
};

// Which tasks repair floats: one of two threads, or every task when asked.
struct ThreadsCase {
  const char* label;
  int threads;
  bool onAllThreads;
};

void PrintTo(const ThreadsCase& c, std::ostream* os) { *os << c.label; }

class FloatsRepairOptimumTest : public LocalSearchFloatsRepairSolveTest,
                                public ::testing::WithParamInterface<ThreadsCase> {};

TEST_P(FloatsRepairOptimumTest, TheSearchReachesTheOptimumWithBothCapacitiesOpen) {
  const ThreadsCase& c = GetParam();
  OptimizerPtr o = searchOnly(c.threads);
  vn_attrs_set_bool(vn_params(o.get()), "floatsRepairOnAllThreads", c.onAllThreads);
  const FixedCharge m = buildFixedCharge(o.get());
  closeAndSolve(o.get());
  VnSolution* solution = vn_best_solution(o.get());
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
  // The float comparisons of the model hold within their relative
  // tolerance, which the moves of a task without repair may take up.
  constexpr double kTolerance = 1e-3;
  EXPECT_NEAR(vn_solution_double_value(solution, m.cost), 38.0, kTolerance) << log_;
  EXPECT_EQ(vn_solution_int_value(solution, m.b1), 1);
  EXPECT_EQ(vn_solution_int_value(solution, m.b2), 1);
  EXPECT_NEAR(vn_solution_double_value(solution, m.f1), 6.0, kTolerance);
  EXPECT_NEAR(vn_solution_double_value(solution, m.f2), 4.0, kTolerance);
  EXPECT_NEAR(vn_solution_double_value(solution, m.f3), 0.0, kTolerance);
}

INSTANTIATE_TEST_SUITE_P(Tasks, FloatsRepairOptimumTest,
                         ::testing::Values(ThreadsCase{"OneOfTwoTasks", 2, false},
                                           ThreadsCase{"EveryTask", 1, true}),
                         [](const ::testing::TestParamInfo<ThreadsCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(LocalSearchFloatsRepairSolveTest, TheLogReportsTheActivationTheLpAndTheRepairCounters) {
  OptimizerPtr o = searchOnly(2);
  // The tasks' reports come with the progress lines, once a second.
  vn_attrs_set_int(vn_params(o.get()), "timeLimit", 2);
  vn_attrs_set_int(vn_params(o.get()), "verbosity", kMessageLevel10);
  vn_attrs_set_int(vn_params(o.get()), "lsVerbosity", 3);
  buildFixedCharge(o.get());
  closeAndSolve(o.get());
  EXPECT_EQ(countLines(log_, "Floats repairer activated = true"), 1) << log_;
  EXPECT_EQ(countLines(log_, "  solver : LP"), 1) << log_;
  for (const char* size : {"  nb objectives complete = ", "  objective complete = ", "  nb variables = ",
                           "  nb constraints = ", "  nb non zero = "}) {
    EXPECT_EQ(countLinesStartingWith(log_, size), 1) << size << " in\n" << log_;
  }
  // Only the second task repairs: its reports carry the counters.
  EXPECT_GE(countLinesStartingWith(log_, "Floats repairer stats:  nb repair attempts: "), 1) << log_;
  EXPECT_GE(countLinesStartingWith(log_, "  nb unchanged bounds: "), 1) << log_;
}

TEST_F(LocalSearchFloatsRepairSolveTest, TheStatisticsPublishWhetherTheRepairIsPossibleAndTheLpSizes) {
  OptimizerPtr o = searchOnly(2);
  shortSearch(o.get());
  buildFixedCharge(o.get());
  closeAndSolve(o.get());
  VnAttributes* stats = vn_stats(o.get());
  for (const char* task : {"ls0", "ls1"}) {
    const std::string prefix = std::string(task) + ".floatsRepair.";
    EXPECT_EQ(vn_attrs_get_int(stats, (prefix + "isPossible").c_str()), 1) << task;
    EXPECT_EQ(vn_attrs_get_int(stats, (prefix + "nbCompleteObjective").c_str()), 1) << task;
    EXPECT_EQ(vn_attrs_get_int(stats, (prefix + "isObjectiveComplete").c_str()), 1) << task;
    EXPECT_GE(vn_attrs_get_int(stats, (prefix + "nbVariablesLp").c_str()), 3) << task;
    EXPECT_GE(vn_attrs_get_int(stats, (prefix + "nbConstraintsLp").c_str()), 1) << task;
    EXPECT_GE(vn_attrs_get_int(stats, (prefix + "nbNonZerosLp").c_str()), 3) << task;
  }
}

TEST_F(LocalSearchFloatsRepairSolveTest, ADisabledRepairBuildsNoModelReportsNothingAndPublishesNoFigure) {
  OptimizerPtr o = searchOnly(2);
  shortSearch(o.get());
  vn_attrs_set_int(vn_params(o.get()), "verbosity", kMessageLevel10);
  vn_attrs_set_int(vn_params(o.get()), "lsVerbosity", 3);
  vn_attrs_set_bool(vn_params(o.get()), "floatsRepairEnabled", false);
  buildFixedCharge(o.get());
  closeAndSolve(o.get());
  EXPECT_EQ(log_.find("Floats repairer"), std::string::npos) << log_;
  EXPECT_FALSE(vn_attrs_is_defined(vn_stats(o.get()), "ls0.floatsRepair.isPossible"));
}

// A product of two floats in the objective: the LP cannot represent it, so
// the repair takes the nonlinear path, solved by the interior point; the
// repairing task reports its counters, never a deactivated repairer, and
// the search reaches the optimum 2.
TEST_F(LocalSearchFloatsRepairSolveTest, ANonlinearObjectiveTakesTheNonlinearPathSolvedByTheInteriorPoint) {
  OptimizerPtr o = searchOnly(2);
  vn_attrs_set_int(vn_params(o.get()), "timeLimit", 2);
  vn_attrs_set_int(vn_params(o.get()), "verbosity", kMessageLevel10);
  vn_attrs_set_int(vn_params(o.get()), "lsVerbosity", 3);
  const int b = vn_create_expression(o.get(), VN_OPERATOR_BOOL);
  const int f = floatIn(o.get(), 1, 10);
  const int g = floatIn(o.get(), 1, 10);
  const int fg = vn_create_expression_2(o.get(), VN_OPERATOR_PROD, f, g);
  const int reach = vn_create_expression_2(o.get(), VN_OPERATOR_SUM, f, times(o.get(), 3, b));
  vn_add_constraint(o.get(),
                    vn_create_expression_2(o.get(), VN_OPERATOR_GEQ, reach, vn_create_double_constant(o.get(), 2)));
  const int cost = vn_create_expression_2(o.get(), VN_OPERATOR_SUM, fg, b);
  vn_add_objective(o.get(), cost, VN_OBJECTIVE_MINIMIZE);
  closeAndSolve(o.get());
  EXPECT_EQ(countLines(log_, "Floats repairer activated = true"), 1) << log_;
  EXPECT_EQ(countLines(log_, "  solver : NLP"), 1) << log_;
  EXPECT_EQ(countLines(log_, "<ls...> Floats repairer deactivated."), 0) << log_;
  EXPECT_GE(countLinesStartingWith(log_, "Floats repairer stats:  nb repair attempts: "), 1) << log_;
  // Within the relative tolerance of the float comparison f + 3 b >= 2.
  EXPECT_NEAR(vn_solution_double_value(vn_best_solution(o.get()), cost), 2.0, 1e-4) << log_;
}

// The interior point's lines (at "minlpSolverVerbosity" 2) reach the log
// as whole lines of the local search's trace from "lsVerbosity" 2 only.
TEST_F(LocalSearchFloatsRepairSolveTest, TheInteriorPointLinesGoToTheSearchTraceFromLsVerbosityTwo) {
  for (const int lsVerbosity : {0, 1, 2}) {
    SCOPED_TRACE("lsVerbosity " + std::to_string(lsVerbosity));
    log_.clear();
    OptimizerPtr o = searchOnly(1);
    vn_attrs_set_int(vn_params(o.get()), "timeLimit", 1);
    vn_attrs_set_bool(vn_params(o.get()), "floatsRepairOnAllThreads", true);
    vn_attrs_set_int(vn_params(o.get()), "lsVerbosity", lsVerbosity);
    vn_attrs_set_int(vn_params(o.get()), "minlpSolverVerbosity", 2);
    const int b = vn_create_expression(o.get(), VN_OPERATOR_BOOL);
    const int f = floatIn(o.get(), 1, 10);
    const int g = floatIn(o.get(), 1, 10);
    const int reach = vn_create_expression_2(o.get(), VN_OPERATOR_SUM, f, times(o.get(), 3, b));
    vn_add_constraint(o.get(),
                      vn_create_expression_2(o.get(), VN_OPERATOR_GEQ, reach, vn_create_double_constant(o.get(), 2)));
    const int fg = vn_create_expression_2(o.get(), VN_OPERATOR_PROD, f, g);
    vn_add_objective(o.get(), vn_create_expression_2(o.get(), VN_OPERATOR_SUM, fg, b), VN_OBJECTIVE_MINIMIZE);
    closeAndSolve(o.get());
    const int optimal = countLines(log_, "<ls...> Optimal");
    const int headers = countLinesStartingWith(log_, "      iter             obj");
    if (lsVerbosity < 2) {
      EXPECT_EQ(optimal, 0);
      EXPECT_EQ(headers, 0);
      continue;
    }
    EXPECT_GE(optimal, 1);
    EXPECT_GE(headers, 1);
    // A row of the iteration table comes whole (the solver writes it in
    // pieces): every line with a step status starts with the iteration.
    const std::regex row(R"(^<ls\.\.\.> +[0-9]+ +\S+ +\S+ .* l +\S+$)");
    std::istringstream in(log_);
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("<ls...>       iter", 0) == 0) {
        EXPECT_NE(l.find("stepsize/rad"), std::string::npos) << l;
      }
      if (l.find("               l ") != std::string::npos) {
        EXPECT_TRUE(std::regex_match(l, row)) << l;
      }
    }
  }
}

TEST_F(LocalSearchFloatsRepairSolveTest, AModelOfFloatsAloneReportsWhyTheRepairIsOff) {
  OptimizerPtr o = searchOnly(1);
  vn_attrs_set_int(vn_params(o.get()), "verbosity", kMessageLevel10);
  const int x = floatIn(o.get(), 0, 10);
  const int y = floatIn(o.get(), 0, 10);
  const int total = vn_create_expression_2(o.get(), VN_OPERATOR_SUM, x, y);
  vn_add_constraint(o.get(),
                    vn_create_expression_2(o.get(), VN_OPERATOR_GEQ, total, vn_create_double_constant(o.get(), 3)));
  vn_add_objective(o.get(), vn_create_expression_2(o.get(), VN_OPERATOR_SUM, x, times(o.get(), 2, y)),
                   VN_OBJECTIVE_MINIMIZE);
  closeAndSolve(o.get());
  EXPECT_EQ(countLines(log_, "Floats repairer activated = false"), 1) << log_;
  EXPECT_EQ(countLines(log_, "  There is no combinatorial nodes in the model."), 1) << log_;
  EXPECT_EQ(vn_attrs_get_int(vn_stats(o.get()), "ls0.floatsRepair.isPossible"), 0);
}

}  // namespace local_search_floats_repair_solve_test
}  // namespace vorlan::test
