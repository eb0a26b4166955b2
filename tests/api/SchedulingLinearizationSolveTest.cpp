// A sequencing model solved by the mixed-integer engine alone through
// libvorlan.so: three tasks with integer starts in [0, 20] and durations
// (2, 3, 4), one list L holding every task, each task ending before the
// next one of L starts, the makespan minimised. At close the scheduling
// member of the group "Linearization" turns the list into presence, order,
// start and end variables with their rows; the MINLP task solves them and
// L comes back in an order of optimal makespan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_linearization_solve_test {

OptimizerPtr minlpOnly(std::string& log, int maxSize) {
  OptimizerPtr o = createOptimizer();
  vn_set_log_writer(o.get(), &appendToStringLog, &log, 0);
  VnAttributes* params = vn_params(o.get());
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "minlpVerbosity", 1);
  vn_attrs_set_int(params, "preprocessingVerbosity", 2);
  vn_attrs_set_int(params, "ls", 0);
  vn_attrs_set_int(params, "nlp", 0);
  vn_attrs_set_int(params, "vrp", 0);
  vn_attrs_set_int(params, "bb", 0);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "minlp", 1);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", 30);
  if (maxSize > 0) vn_attrs_set_int(params, "maxSchedulingReformulationSize", maxSize);
  // The list holds every value: the routing member would take it as a
  // permutation when the scheduling member leaves it.
  // Past that limit the admission refuses the model unless "minlp" is 2.
  if (maxSize == 15) {
    vn_attrs_set_int(params, "maxRoutingReformulationSize", 2);
    vn_attrs_set_int(params, "minlp", 2);
  }
  return o;
}

std::vector<std::string> channelLines(const std::string& log, const std::string& tag) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(tag, 0) == 0) lines.push_back(line.substr(tag.size()));
  }
  return lines;
}

std::vector<std::string> linesFrom(const std::vector<std::string>& lines, const std::string& first) {
  const auto it = std::find(lines.begin(), lines.end(), first);
  return {it, lines.end()};
}

struct Model {
  int list = -1;
  int makespan = -1;
};

// s_k in [0, 20], d = (2, 3, 4), count(L) = 3 and
// for i in range(0, count(L) - 1): s[L[i]] + d[L[i]] <= s[L[i + 1]];
// minimise max_k(s_k + d_k).
Model threeTasks(VnOptimizer* o) {
  const auto c = [o](std::int64_t v) { return vn_create_int_constant(o, v); };
  const std::int64_t durations[] = {2, 3, 4};
  std::vector<int> starts;
  for (int k = 0; k < 3; ++k) starts.push_back(vn_create_expression_2(o, VN_OPERATOR_INT, c(0), c(20)));
  const int s = vn_create_expression_n(o, VN_OPERATOR_ARRAY, starts.data(), 3);
  const int d = vn_create_int_const_array(o, durations, 3);
  Model m;
  m.list = vn_create_expression_1(o, VN_OPERATOR_LIST, c(3));
  const int count = vn_create_expression_1(o, VN_OPERATOR_COUNT, m.list);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, count, c(3)));
  const int i = vn_create_expression(o, VN_OPERATOR_ARGUMENT);
  const int here = vn_create_expression_2(o, VN_OPERATOR_AT, m.list, i);
  const int next = vn_create_expression_2(o, VN_OPERATOR_AT, m.list, vn_create_expression_2(o, VN_OPERATOR_SUM, i, c(1)));
  const int end = vn_create_expression_2(o, VN_OPERATOR_SUM, vn_create_expression_2(o, VN_OPERATOR_AT, s, here),
                                         vn_create_expression_2(o, VN_OPERATOR_AT, d, here));
  const int precedes = vn_create_expression_2(o, VN_OPERATOR_LEQ, end, vn_create_expression_2(o, VN_OPERATOR_AT, s, next));
  const int positions =
      vn_create_expression_2(o, VN_OPERATOR_RANGE, c(0), vn_create_expression_2(o, VN_OPERATOR_SUB, count, c(1)));
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_AND, positions,
                                              vn_create_expression_2(o, VN_OPERATOR_LAMBDA_FUNCTION, i, precedes)));
  std::vector<int> ends;
  for (int k = 0; k < 3; ++k) ends.push_back(vn_create_expression_2(o, VN_OPERATOR_SUM, starts[k], c(durations[k])));
  m.makespan = vn_create_expression_n(o, VN_OPERATOR_MAX, ends.data(), 3);
  vn_add_objective(o, m.makespan, VN_OBJECTIVE_MINIMIZE);
  return m;
}

class SchedulingLinearizationSolveTest : public ApiTest {};

// At the default limit and at 16 literals the group executes its scheduling
// member, after which no list is counted, and L comes back as an order of
// the optimal makespan 9. At 15 (floor(sqrt(15)) = 3 is not above the
// list's 3 values) the list stays (the routing member held off by its own
// limit) and the linearization fails.
TEST_F(SchedulingLinearizationSolveTest, ThreeTasksOnOneMachine) {
  const std::string executed = "--- Executing Linearization/SchedulingReformulator ---";
  for (const int maxSize : {0, 16, 15}) {
    SCOPED_TRACE(testing::Message() << "maxSchedulingReformulationSize " << maxSize);
    std::string log;
    OptimizerPtr owner = minlpOnly(log, maxSize);
    VnOptimizer* o = owner.get();
    const Model m = threeTasks(o);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    const std::vector<std::string> pp = linesFrom(channelLines(log, "<pp...> "), "Run MINLP preprocessing");
    ASSERT_FALSE(pp.empty()) << log;
    EXPECT_TRUE(holdsLine(pp, executed)) << log;
    EXPECT_FALSE(holdsLine(pp, "--- Skipping Linearization/SchedulingReformulator: not available ---"));
    // The type counts of the graph the preprocessing leaves, after the group.
    const std::map<std::string, long> after = countsAfter(linesFrom(pp, executed), "--- After preprocessing ---");
    const std::vector<std::string> minlp = channelLines(log, "<minlp> ");
    if (maxSize == 15) {
      EXPECT_EQ(after.count("list"), 1u) << log;
      // The set member then meets the list's constraint and gives up.
      EXPECT_TRUE(std::any_of(minlp.begin(), minlp.end(), [](const std::string& line) {
        return line.rfind(" aborted due to linearization", 0) == 0;
      })) << log;
      EXPECT_TRUE(vn_best_solution(o) == nullptr || vn_solution_status(vn_best_solution(o)) != VN_SOLUTION_STATUS_OPTIMAL);
      continue;
    }
    EXPECT_FALSE(after.empty()) << log;
    EXPECT_EQ(after.count("list"), 0u) << log;
    EXPECT_FALSE(holdsLine(minlp, " aborted due to linearization fail")) << log;
    VnSolution* solution = vn_best_solution(o);
    ASSERT_NE(solution, nullptr);
    EXPECT_EQ(vn_solution_int_value(solution, m.makespan), 9) << log;
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    VnCollection* order = vn_solution_collection_value(solution, m.list);
    ASSERT_NE(order, nullptr);
    std::vector<std::int64_t> values;
    for (int k = 0; k < vn_collection_count(order); ++k) values.push_back(vn_collection_get(order, k));
    std::vector<std::int64_t> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::int64_t>{0, 1, 2})) << log;
  }
}

}  // namespace scheduling_linearization_solve_test
}  // namespace vorlan::test
