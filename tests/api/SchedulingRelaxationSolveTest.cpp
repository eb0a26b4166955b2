// Cumulative models whose capacity is written as a lambda over the time
// range, solved through the C interface: tasks of fixed lengths and
// weights in [0, horizon], at every instant t of the range the weights of
// the tasks that contain t at most the capacity, the latest end minimised.
// The scheduling engine posts such a capacity on a cumul function; where it
// has to leave a capacity out, its optimum is a bound only. Against the
// optimum by enumeration of the start times: the reported bound never
// passes it, a schedule that comes back holds the capacity, OPTIMAL comes
// only at the optimum, and a solve that ends without a schedule says in its
// log what was left out and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace scheduling_relaxation_solve_test {

struct Cumulative {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> weights;
  std::int64_t capacity;
  std::int64_t horizon;
};

std::ostream& operator<<(std::ostream& os, const Cumulative& c) {
  os << "capacity " << c.capacity << ", horizon " << c.horizon << ", tasks (length, weight):";
  for (std::size_t i = 0; i < c.lengths.size(); ++i) os << " (" << c.lengths[i] << ", " << c.weights[i] << ")";
  return os;
}

// The load at every instant of [0, horizon) stays within the capacity.
bool holdsCapacity(const Cumulative& c, const std::vector<std::int64_t>& starts) {
  for (std::int64_t t = 0; t < c.horizon; ++t) {
    std::int64_t load = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (starts[i] <= t && t < starts[i] + c.lengths[i]) load += c.weights[i];
    }
    if (load > c.capacity) return false;
  }
  return true;
}

// Depth-first over the start times, cut when the makespan cannot improve;
// the least makespan, or max() when no schedule fits the horizon.
void enumerate(const Cumulative& c, std::vector<std::int64_t>& starts, std::int64_t makespan, std::int64_t& best) {
  const std::size_t i = starts.size();
  if (i == c.lengths.size()) {
    if (holdsCapacity(c, starts)) best = std::min(best, makespan);
    return;
  }
  for (std::int64_t s = 0; s + c.lengths[i] <= c.horizon; ++s) {
    const std::int64_t end = std::max(makespan, s + c.lengths[i]);
    if (end >= best) break;
    starts.push_back(s);
    if (holdsCapacity(c, starts)) enumerate(c, starts, end, best);
    starts.pop_back();
  }
}

std::int64_t optimumByEnumeration(const Cumulative& c) {
  std::vector<std::int64_t> starts;
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  enumerate(c, starts, 0, best);
  return best;
}

void appendToLog(VnOptimizer*, const char* text, int length, void* data) {
  static_cast<std::string*>(data)->append(text, static_cast<std::size_t>(length));
}

struct Outcome {
  VnSolutionStatus status;
  std::int64_t makespan;
  std::int64_t bound;
  std::vector<std::int64_t> starts;
  std::string log;
};

// The model through the exports, solved with the default engines; the
// scheduling engine's trace joins the log at `schedulingVerbosity`.
Outcome solve(const Cumulative& c, int schedulingVerbosity = 0) {
  OptimizerPtr o = createOptimizer();
  VnOptimizer* m = o.get();
  Outcome outcome;
  vn_set_log_writer(m, appendToLog, &outcome.log, 0);
  VnAttributes* params = vn_params(m);
  vn_attrs_set_int(params, "timeLimit", 5);
  vn_attrs_set_int(params, "nbThreads", 2);
  if (schedulingVerbosity != 0) vn_attrs_set_int(params, "schedulingVerbosity", schedulingVerbosity);
  const int zero = vn_create_int_constant(m, 0);
  const int horizon = vn_create_int_constant(m, c.horizon);
  std::vector<int> intervals;
  std::vector<int> ends;
  for (std::size_t i = 0; i < c.lengths.size(); ++i) {
    const int interval = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, zero, horizon);
    intervals.push_back(interval);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, interval),
                                                vn_create_int_constant(m, c.lengths[i])));
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, interval));
  }
  const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  std::vector<int> terms;
  for (std::size_t i = 0; i < intervals.size(); ++i) {
    terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, vn_create_int_constant(m, c.weights[i]),
                                           vn_create_expression_2(m, VN_OPERATOR_CONTAINS, intervals[i], t)));
  }
  const int load = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  const int body = vn_create_expression_2(m, VN_OPERATOR_LEQ, load, vn_create_int_constant(m, c.capacity));
  const int lambda = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, body);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, vn_create_expression_2(m, VN_OPERATOR_RANGE, zero, horizon),
                                              lambda));
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  vn_close(m);
  vn_solve(m);
  expectNoError();
  VnSolution* solution = vn_best_solution(m);
  outcome.status = vn_solution_status(solution);
  outcome.makespan = vn_solution_int_value(solution, makespan);
  outcome.bound = vn_solution_int_objective_bound(solution, 0);
  for (const int interval : intervals) outcome.starts.push_back(vn_solution_interval_value(solution, interval).start);
  return outcome;
}

bool hasSchedule(const Outcome& outcome) {
  return outcome.status == VN_SOLUTION_STATUS_FEASIBLE || outcome.status == VN_SOLUTION_STATUS_OPTIMAL;
}

// What every solve must show, whatever the engines could do with it.
void expectSoundOutcome(const Cumulative& c, std::int64_t optimum, const Outcome& outcome) {
  ASSERT_NE(outcome.status, VN_SOLUTION_STATUS_INCONSISTENT) << c << "\n" << outcome.log;
  EXPECT_LE(outcome.bound, optimum) << c << "\n" << outcome.log;
  if (outcome.status == VN_SOLUTION_STATUS_FEASIBLE || outcome.status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_TRUE(holdsCapacity(c, outcome.starts)) << c << "\n" << outcome.log;
    EXPECT_GE(outcome.makespan, optimum) << c << "\n" << outcome.log;
  }
  if (outcome.status == VN_SOLUTION_STATUS_OPTIMAL) {
    EXPECT_EQ(outcome.makespan, optimum) << c << "\n" << outcome.log;
  }
  const bool relaxed = outcome.log.find("relaxed version of the model") != std::string::npos;
  if (outcome.status == VN_SOLUTION_STATUS_INFEASIBLE) {
    // No schedule: the log says which constraint the engine left out and
    // that no engine was left to find one.
    EXPECT_TRUE(relaxed) << c << "\n" << outcome.log;
    EXPECT_NE(outcome.log.find("cannot express"), std::string::npos) << c << "\n" << outcome.log;
    EXPECT_NE(outcome.log.find("no other engine takes this model"), std::string::npos) << c << "\n" << outcome.log;
  }
}

class SchedulingRelaxationSolveTest : public ApiTest {};

// The model of the report: five tasks, capacity 3.
TEST_F(SchedulingRelaxationSolveTest, TheFiveTaskLambdaCapacityModelGivesOnlySoundClaims) {
  const Cumulative c{{3, 2, 4, 2, 3}, {2, 1, 2, 2, 1}, 3, 14};
  const std::int64_t optimum = optimumByEnumeration(c);
  ASSERT_LT(optimum, c.horizon);
  const Outcome outcome = solve(c);
  expectSoundOutcome(c, optimum, outcome);
  // Schedules that hold the capacity come back; an OPTIMAL answer is the
  // enumerated optimum (expectSoundOutcome).
  EXPECT_TRUE(hasSchedule(outcome)) << c << ", optimum " << optimum << "\n" << outcome.log;
}

TEST_F(SchedulingRelaxationSolveTest, RandomLambdaCapacityModelsGiveOnlySoundClaims) {
  std::mt19937 random(20240611);
  for (int round = 0; round < 16; ++round) {
    Cumulative c;
    const int tasks = 3 + static_cast<int>(random() % 4);  // 3 to 6
    std::int64_t total = 0;
    for (int i = 0; i < tasks; ++i) {
      c.lengths.push_back(1 + static_cast<std::int64_t>(random() % 3));
      c.weights.push_back(1 + static_cast<std::int64_t>(random() % 3));
      total += c.lengths.back();
    }
    c.capacity = 1 + static_cast<std::int64_t>(random() % 4);
    c.capacity = std::max(c.capacity, *std::max_element(c.weights.begin(), c.weights.end()));
    // Every task one after the other fits: the model has a schedule.
    c.horizon = std::min<std::int64_t>(total, 10);
    if (total > 10) continue;
    const std::int64_t optimum = optimumByEnumeration(c);
    ASSERT_LE(optimum, c.horizon) << c;
    SCOPED_TRACE(::testing::Message() << "round " << round << ": " << c << ", optimum " << optimum);
    const Outcome outcome = solve(c);
    expectSoundOutcome(c, optimum, outcome);
    // Every weight fits the capacity and the tasks fit the horizon one
    // after the other: the restricted model has a schedule.
    EXPECT_TRUE(hasSchedule(outcome)) << outcome.log;
  }
}

// A task heavier than the capacity cannot run anywhere in the range: with
// the capacity posted on a cumul function, no schedule is claimed and the
// model is proved to have none.
TEST_F(SchedulingRelaxationSolveTest, ATaskHeavierThanTheCapacityLeavesNoSchedule) {
  const Cumulative c{{2, 3, 1}, {1, 4, 2}, 3, 6};
  ASSERT_EQ(optimumByEnumeration(c), std::numeric_limits<std::int64_t>::max()) << c;
  const Outcome outcome = solve(c, 1);
  EXPECT_FALSE(hasSchedule(outcome)) << c << "\n" << outcome.log;
  EXPECT_EQ(outcome.status, VN_SOLUTION_STATUS_INCONSISTENT) << c << "\n" << outcome.log;
}

}  // namespace scheduling_relaxation_solve_test
}  // namespace vorlan::test
