// A pairwise state constraint solved by the local search alone through the
// C interface: its preprocessing turns the constraint into one state node,
// and every schedule it reports keeps two intervals of different states
// apart by the transition between their states, at a makespan no better
// than the enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_state_solve_test {

// Small random instances go through two independent routes: enumerate() finds the least makespan
// by exhaustive placement, and the test builds the same instance as an expression model and solves
// it. Both routes meet in pairHolds(), which prunes the enumeration and then judges the reported
// starts, so a change to that rule moves both sides at once. The horizon bounds the enumerated
// starts as well as the model's intervals; the two must keep sharing it, or the makespans are no
// longer comparable.
constexpr std::int64_t kHorizon = 16;

// lengths and states run in parallel, one entry per interval. Each state is also a row and column
// index into transitions, where [from][to] is the gap needed and need not be symmetric.
struct StateInstance {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> states;
  std::vector<std::vector<std::int64_t>> transitions;  // 0 on the diagonal

  std::string toString() const {
    std::ostringstream out;
    for (std::size_t k = 0; k < lengths.size(); ++k)
      out << "interval " << k << ": length " << lengths[k] << ", state " << states[k] << "\n";
    out << "transitions:";
    for (const auto& row : transitions) {
      for (const std::int64_t t : row) out << " " << t;
      out << ";";
    }
    return out.str();
  }
};

// Intervals of equal state may overlap freely; otherwise one must end, plus the directed
// transition, before the other starts. With a at 0, length 2 and a transition of 1 from its state
// to b's, b may start at 3 but not at 2.
bool pairHolds(const StateInstance& s, std::size_t a, std::int64_t sa, std::size_t b, std::int64_t sb) {
  if (s.states[a] == s.states[b]) return true;
  const auto ta = static_cast<std::size_t>(s.states[a]);
  const auto tb = static_cast<std::size_t>(s.states[b]);
  return sa + s.lengths[a] + s.transitions[ta][tb] <= sb || sb + s.lengths[b] + s.transitions[tb][ta] <= sa;
}

// The least makespan over every assignment of starts within the horizon.
std::optional<std::int64_t> enumerate(const StateInstance& s) {
  const std::size_t n = s.lengths.size();
  std::vector<std::int64_t> start(n, 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  // A lambda cannot name itself, so it receives itself as self to recurse. On entry, intervals 0
  // to k-1 are placed and makespan is their latest end.
  const auto place = [&](const auto& self, std::size_t k, std::int64_t makespan) -> void {
    if (k == n) {
      best = std::min(best, makespan);
      return;
    }
    for (std::int64_t t = 0; t + s.lengths[k] <= kHorizon; ++t) {
      const std::int64_t span = std::max(makespan, t + s.lengths[k]);
      // The span never shrinks as t grows, so once it reaches the best known value no later start
      // can help and the loop can stop.
      if (span >= best) break;
      bool fits = true;
      // Only intervals before k are compared, since later entries of start may hold leftovers from
      // abandoned branches.
      for (std::size_t u = 0; u < k && fits; ++u) fits = pairHolds(s, u, start[u], k, t);
      if (!fits) continue;
      start[k] = t;
      self(self, k + 1, span);
    }
  };
  place(place, 0, 0);
  // The initial maximum survives only if no complete placement was found.
  if (best == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return best;
}

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

class LocalSearchStateSolveTest : public ApiTest {};

// and(range(0, n), i => and(range(i + 1, n), j => or(s[i] == s[j],
//   end(A[i]) + M[s[i]][s[j]] <= start(A[j]), end(A[j]) + M[s[j]][s[i]] <= start(A[i])))),
// minimise the makespan.
TEST_F(LocalSearchStateSolveTest, ReportedSchedulesKeepTheStatesApart) {
  std::mt19937 draw(20270103);
  int checked = 0;
  for (int round = 0; round < 4; ++round) {
    // Rounds alternate between 3 and 4 intervals, small enough to enumerate.
    const int n = 3 + round % 2;
    const int stateCount = 2;
    StateInstance s;
    std::uniform_int_distribution<std::int64_t> length(1, 3);
    std::uniform_int_distribution<std::int64_t> state(0, stateCount - 1);
    std::uniform_int_distribution<std::int64_t> transition(0, 2);
    for (int k = 0; k < n; ++k) {
      s.lengths.push_back(length(draw));
      s.states.push_back(state(draw));
    }
    s.transitions.assign(stateCount, std::vector<std::int64_t>(stateCount, 0));
    s.transitions[0][1] = transition(draw);
    s.transitions[1][0] = transition(draw);
    SCOPED_TRACE(s.toString());
    const std::optional<std::int64_t> expected = enumerate(s);
    // Every drawn instance fits: start all intervals of one state at 0 (at most 3 long), wait at
    // most 2, then run the others, ending by 8 of 16.
    ASSERT_TRUE(expected.has_value());

    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    VnAttributes* params = vn_params(m);
    vn_attrs_set_int(params, "ls", 1);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "scheduling", 0);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_llong(params, "iterationLimit", 20000);
    vn_attrs_set_int(params, "verbosity", 0);
    vn_attrs_set_int(params, "preprocessingVerbosity", 2);
    // A fresh log per round keeps the later text search from matching an earlier round's output.
    std::string log;
    vn_set_log_writer(m, appendToStringLog, &log, 0);
    std::vector<int> items;
    std::vector<int> ends;
    for (int k = 0; k < n; ++k) {
      const int a = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(m, 0), constant(m, kHorizon));
      // Fixing the length leaves the start as the only freedom, as in the enumeration.
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, a),
                                                  constant(m, s.lengths[std::size_t(k)])));
      items.push_back(a);
      ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, a));
    }
    const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, items.data(), n);
    const int states = vn_create_int_const_array(m, s.states.data(), n);
    std::vector<int> rows;
    for (const auto& row : s.transitions) rows.push_back(vn_create_int_const_array(m, row.data(), int(row.size())));
    const int matrix = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), int(rows.size()));
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int j = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int si = vn_create_expression_2(m, VN_OPERATOR_AT, states, i);
    const int sj = vn_create_expression_2(m, VN_OPERATOR_AT, states, j);
    const int ai = vn_create_expression_2(m, VN_OPERATOR_AT, array, i);
    const int aj = vn_create_expression_2(m, VN_OPERATOR_AT, array, j);
    // States are passed beside the intervals so that swapping both pairs reads the matrix in the
    // opposite direction.
    const auto before = [&](int a, int b, int sa, int sb) {
      const int left = vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_1(m, VN_OPERATOR_END, a),
                                              vn_create_expression_3(m, VN_OPERATOR_AT, matrix, sa, sb));
      return vn_create_expression_2(m, VN_OPERATOR_LEQ, left, vn_create_expression_1(m, VN_OPERATOR_START, b));
    };
    const int body = vn_create_expression_3(m, VN_OPERATOR_OR, vn_create_expression_2(m, VN_OPERATOR_EQ, si, sj),
                                            before(ai, aj, si, sj), before(aj, ai, sj, si));
    // Starting at i + 1 visits each unordered pair once: for n = 3, (0,1), (0,2) and (1,2). For
    // the last i the range is empty and the conjunction holds trivially.
    const int inner = vn_create_expression_2(
        m, VN_OPERATOR_AND,
        vn_create_expression_2(m, VN_OPERATOR_RANGE, vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(m, 1)),
                               constant(m, n)),
        vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, j, body));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND,
                                                vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(m, 0), constant(m, n)),
                                                vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, inner)));
    const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), n);
    vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
    vn_close(m);
    expectNoError();
    // Checked before vn_solve, so the line has to come from closing the model.
    EXPECT_NE(log.find("--- Executing StateFinder ---"), std::string::npos) << log;
    vn_solve(m);
    VnSolution* solution = vn_best_solution(m);
    ASSERT_NE(solution, nullptr);
    const VnSolutionStatus status = vn_solution_status(solution);
    // Without a feasible schedule there are no values to check, so the round is recorded as failed
    // and the next one still runs.
    if (status != VN_SOLUTION_STATUS_FEASIBLE && status != VN_SOLUTION_STATUS_OPTIMAL) {
      ADD_FAILURE() << "status " << int(status) << "\n" << log;
      continue;
    }
    ++checked;
    std::vector<std::int64_t> start;
    for (const int a : items) {
      const VnInterval v = vn_solution_interval_value(solution, a);
      // start.size() is the index of the current interval because its start is pushed only
      // afterwards.
      EXPECT_EQ(v.end - v.start, s.lengths[start.size()]);
      start.push_back(v.start);
    }
    for (std::size_t a = 0; a < items.size(); ++a) {
      for (std::size_t b = a + 1; b < items.size(); ++b) {
        EXPECT_TRUE(pairHolds(s, a, start[a], b, start[b])) << "intervals " << a << " and " << b;
      }
    }
    // A lower bound rather than equality: the search stops at its iteration limit and may miss the
    // optimum, but a smaller makespan would contradict the enumeration.
    EXPECT_GE(vn_solution_int_value(solution, makespan), *expected);
  }
  EXPECT_GE(checked, 1);
}

}  // namespace local_search_state_solve_test
}  // namespace vorlan::test
