// Resources in one state at a time whose transitions are counted on a 0/1
// calendar, solved by the scheduling engine alone through the C interface
// against an enumeration of the start times: two intervals in different
// states run one after the other, and the calendar accumulates at least
// the gap between them (the gap read from a matrix by the two states, or
// one constant gap written as a strict comparison).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace state_calendar_solve_test {

// Draws ten small random instances from a fixed seed and gets the least makespan of each in two
// ways: a backtracking search over start times, and a model built node by node and solved. Both
// sides read the same CalendarInstance, so pairHolds and the model's pair expression must keep
// stating the same rule. This constant ties them together as well: it is the calendar's length,
// the latest end the search allows and the upper bound of each modelled interval. Instances
// without a schedule are kept, and the solver must then report inconsistency.
constexpr std::int64_t kHorizon = 18;

struct CalendarInstance {
  std::vector<std::int64_t> lengths;
  std::vector<std::int64_t> releases;
  std::vector<std::int64_t> states;
  std::vector<std::vector<std::int64_t>> gaps;  // by (state, state), 0 on the diagonal
  std::vector<std::int64_t> calendar;           // kHorizon values in {0, 1}
  bool constantGap = false;                     // every gap is gaps[0][1], written as > gap - 1

  // Takes interval indices, not states, and the order matters: gap(a, b) applies when a runs
  // before b. The constant form reads gaps[0][1], so it needs at least two states.
  std::int64_t gap(std::size_t a, std::size_t b) const {
    if (constantGap) return gaps[0][1];
    return gaps[static_cast<std::size_t>(states[a])][static_cast<std::size_t>(states[b])];
  }

  std::string toString() const {
    std::ostringstream out;
    for (std::size_t k = 0; k < lengths.size(); ++k)
      out << "interval " << k << ": length " << lengths[k] << ", release " << releases[k] << ", state " << states[k]
          << "\n";
    out << (constantGap ? "constant gap " : "gaps:");
    if (constantGap) {
      out << gaps[0][1];
    } else {
      for (const auto& row : gaps) {
        for (const std::int64_t g : row) out << " " << g;
        out << ";";
      }
    }
    out << "\ncalendar:";
    for (const std::int64_t v : calendar) out << " " << v;
    return out.str();
  }
};

CalendarInstance randomInstance(std::mt19937& draw, int n, int stateCount, bool constantGap) {
  CalendarInstance s;
  s.constantGap = constantGap;
  std::uniform_int_distribution<std::int64_t> length(1, 3);
  std::uniform_int_distribution<std::int64_t> release(0, 4);
  std::uniform_int_distribution<std::int64_t> state(0, stateCount - 1);
  // A constant gap starts at 1, because a gap of 0 would be written as sum > -1, which holds for
  // every sum.
  std::uniform_int_distribution<std::int64_t> gap(constantGap ? 1 : 0, 3);
  std::bernoulli_distribution open(0.65);
  for (int k = 0; k < n; ++k) {
    s.lengths.push_back(length(draw));
    s.releases.push_back(release(draw));
    s.states.push_back(state(draw));
  }
  s.gaps.assign(static_cast<std::size_t>(stateCount), std::vector<std::int64_t>(static_cast<std::size_t>(stateCount), 0));
  // The two directions of a pair are drawn separately, so the matrix is usually not symmetric.
  for (int a = 0; a < stateCount; ++a)
    for (int b = 0; b < stateCount; ++b)
      if (a != b) s.gaps[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = gap(draw);
  for (std::int64_t t = 0; t < kHorizon; ++t) s.calendar.push_back(open(draw) ? 1 : 0);
  return s;
}

// The calendar's work over [a, b), 0 when b <= a.
std::int64_t work(const CalendarInstance& s, std::int64_t a, std::int64_t b) {
  std::int64_t w = 0;
  // Clamping to the horizon keeps the index inside the calendar. With a calendar starting 1 0 1 1,
  // the work over [1, 4) is 0 + 1 + 1 = 2.
  for (std::int64_t t = std::max<std::int64_t>(a, 0); t < b && t < kHorizon; ++t) w += s.calendar[static_cast<std::size_t>(t)];
  return w;
}

// Whether intervals a and b, started at sa and sb, meet the model's pair
// condition: equal states, or one ends before the other starts with enough
// calendar work between them.
bool pairHolds(const CalendarInstance& s, std::size_t a, std::int64_t sa, std::size_t b, std::int64_t sb) {
  // Intervals in the same state may overlap freely, so neither order nor gap is checked.
  if (s.states[a] == s.states[b]) return true;
  const std::int64_t ea = sa + s.lengths[a];
  const std::int64_t eb = sb + s.lengths[b];
  // The order test is needed beside the work test: with a gap of 0, ea = 5 and sb = 3, the work is
  // 0 and 0 >= 0 would accept an overlap.
  const bool aFirst = ea <= sb && work(s, ea, sb) >= s.gap(a, b);
  const bool bFirst = eb <= sa && work(s, eb, sa) >= s.gap(b, a);
  return aFirst || bFirst;
}

// The least makespan over every assignment of start times within the
// horizon, none when there is no schedule.
std::optional<std::int64_t> enumerate(const CalendarInstance& s) {
  const std::size_t n = s.lengths.size();
  std::vector<std::int64_t> start(n, 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  // The lambda receives itself as self in order to recurse. Intervals are placed by index, not by
  // time, so a later index may start before an earlier one.
  const auto place = [&](const auto& self, std::size_t k, std::int64_t makespan) -> void {
    if (k == n) {
      best = std::min(best, makespan);
      return;
    }
    // The last start tried still ends within the horizon: a length of 3 gives 15 when the horizon
    // is 18.
    for (std::int64_t t = s.releases[k]; t + s.lengths[k] <= kHorizon; ++t) {
      const std::int64_t span = std::max(makespan, t + s.lengths[k]);
      // The span never shrinks as t grows, so once it reaches the best makespan no later start can
      // improve on it, and the loop can stop instead of skipping.
      if (span >= best) break;
      bool fits = true;
      // Checks against every interval already placed, not just the neighbours in time, as the
      // model constrains every pair.
      for (std::size_t u = 0; u < k && fits; ++u) fits = pairHolds(s, u, start[u], k, t);
      if (!fits) continue;
      start[k] = t;
      self(self, k + 1, span);
    }
  };
  place(place, 0, 0);
  if (best == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return best;
}

class StateCalendarSolveTest : public ApiTest {
 protected:
  OptimizerPtr schedulingOnly() {
    OptimizerPtr o = createOptimizer();
    VnAttributes* params = vn_params(o.get());
    vn_attrs_set_int(params, "ls", 0);
    vn_attrs_set_int(params, "minlp", 0);
    vn_attrs_set_int(params, "scheduling", 1);
    vn_attrs_set_int(params, "schedulingVerbosity", 1);
    vn_attrs_set_int(params, "nbThreads", 1);
    vn_attrs_set_int(params, "timeLimit", 20);
    // Only the presence of the variable counts; its value is not read.
    if (std::getenv("STATE_DEBUG") != nullptr) vn_attrs_set_int(params, "schedulingDetectionVerbosity", 3);
    return o;
  }
};

int constant(VnOptimizer* m, std::int64_t v) { return vn_create_int_constant(m, v); }

// and(range(0, n), i => and(range(i + 1, n), j => or(s[i] == s[j],
//   and(end(A[i]) <= start(A[j]), sum(range(end(A[i]), start(A[j])), x => C[x]) >= G[s[i]][s[j]]),
//   and(end(A[j]) <= start(A[i]), sum(range(end(A[j]), start(A[i])), x => C[x]) >= G[s[j]][s[i]])))),
// or with the constant gap g written as sum(...) > g - 1.
TEST_F(StateCalendarSolveTest, TheOptimumIsTheEnumeratedOne) {
  // One generator serves all rounds, so an added or reordered draw changes every instance after
  // it.
  std::mt19937 draw(20270101);
  int solved = 0;
  for (int round = 0; round < 10; ++round) {
    // Even rounds have 4 intervals and 2 states, odd rounds 5 and 3. Rounds 2, 5 and 8 use the
    // constant gap, which covers both sizes.
    const int n = 4 + round % 2;
    const bool constantGap = round % 3 == 2;
    const CalendarInstance s = randomInstance(draw, n, 2 + round % 2, constantGap);
    SCOPED_TRACE(s.toString());
    const std::optional<std::int64_t> expected = enumerate(s);
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    std::vector<int> items;
    std::vector<int> ends;
    for (int k = 0; k < n; ++k) {
      const auto uk = static_cast<std::size_t>(k);
      // The release and the horizon bound the interval exactly as they bound the start loop in
      // enumerate.
      const int a = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(m, s.releases[uk]), constant(m, kHorizon));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, a),
                                                  constant(m, s.lengths[uk])));
      items.push_back(a);
      ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, a));
    }
    const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, items.data(), n);
    const int states = vn_create_int_const_array(m, s.states.data(), n);
    const int calendar = vn_create_int_const_array(m, s.calendar.data(), static_cast<int>(s.calendar.size()));
    std::vector<int> rows;
    for (const auto& row : s.gaps) rows.push_back(vn_create_int_const_array(m, row.data(), static_cast<int>(row.size())));
    const int gaps = vn_create_expression_n(m, VN_OPERATOR_ARRAY, rows.data(), static_cast<int>(rows.size()));
    const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int j = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int si = vn_create_expression_2(m, VN_OPERATOR_AT, states, i);
    const int sj = vn_create_expression_2(m, VN_OPERATOR_AT, states, j);
    const int ai = vn_create_expression_2(m, VN_OPERATOR_AT, array, i);
    const int aj = vn_create_expression_2(m, VN_OPERATOR_AT, array, j);
    // Builds "a ends before b starts, with enough work between". The parameters sa and sb are
    // state nodes, while sbStart is the start of b. Each call creates its own argument x for its
    // own lambda.
    const auto before = [&](int a, int b, int sa, int sb) {
      const int ea = vn_create_expression_1(m, VN_OPERATOR_END, a);
      const int sbStart = vn_create_expression_1(m, VN_OPERATOR_START, b);
      const int precedence = vn_create_expression_2(m, VN_OPERATOR_LEQ, ea, sbStart);
      const int x = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
      const int available = vn_create_expression_2(
          m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_RANGE, ea, sbStart),
          vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, x, vn_create_expression_2(m, VN_OPERATOR_AT, calendar, x)));
      // The sum is an integer, so sum > g - 1 means sum >= g: a gap of 3 becomes sum > 2.
      const int enough = constantGap ? vn_create_expression_2(m, VN_OPERATOR_GT, available, constant(m, s.gaps[0][1] - 1))
                                     : vn_create_expression_2(m, VN_OPERATOR_GEQ, available,
                                                              vn_create_expression_3(m, VN_OPERATOR_AT, gaps, sa, sb));
      return vn_create_expression_2(m, VN_OPERATOR_AND, precedence, enough);
    };
    const int body = vn_create_expression_3(m, VN_OPERATOR_OR, vn_create_expression_2(m, VN_OPERATOR_EQ, si, sj),
                                            before(ai, aj, si, sj), before(aj, ai, sj, si));
    // Starting j at i + 1 states each pair once, which suffices because the body covers both
    // orders. For the last i the range is empty.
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
    vn_solve(m);
    VnSolution* solution = vn_best_solution(m);
    // A null solution ends the whole test here, so the remaining rounds do not run.
    ASSERT_NE(solution, nullptr);
    if (!expected) {
      EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_INCONSISTENT);
      continue;
    }
    ++solved;
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    // Only the makespan is compared, since different schedules can reach the same optimum.
    EXPECT_EQ(vn_solution_int_value(solution, makespan), *expected);
  }
  // Keeps the test from passing mostly on infeasible instances: at least 6 of the 10 rounds must
  // have compared an optimum.
  EXPECT_GE(solved, 6);
}

}  // namespace state_calendar_solve_test
}  // namespace vorlan::test
