// A machine whose jobs run in the order of a list and whose setups pause
// over the breaks of a calendar, as a host writes it through libvorlan.so:
//   and(range(1, count(L)), i => and(end(T[L[i - 1]]) <= start(T[L[i]]),
//       sum(range(end(T[L[i - 1]]), start(T[L[i]])), t => C[t]) >= d)),
// the calendar's work between two neighbours covering the delay d, a
// constant or a setup table read at the two elements. With every other
// engine off, each spelling (the two conditions in either order, the
// precedence as start >= end, the work compared as d <= work or strictly,
// over 1...count(L) or 1...n, the setup table also in the precedence,
// end(A) + S <= start(B)) gets its suspended chain rule (the report of
// rules at "lsVerbosity" 2 and the statistics) and the local search alone
// reaches a schedule the test's own evaluation accepts, at the makespan an
// enumeration of the orders gives. A precedence with its own offset gets no
// suspended chain, and the verbose log names the node that stopped it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_suspended_chain_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

using Values = std::vector<std::int64_t>;
using Matrix = std::vector<Values>;

const Values kLengths{3, 2, 4, 1};
// Asymmetric setups: the best order is not the order of the jobs.
const Matrix kSetups{{0, 4, 1, 3}, {2, 0, 5, 1}, {1, 3, 0, 4}, {3, 1, 2, 0}};
constexpr std::int64_t kConstantDelay = 3;
constexpr std::int64_t kHorizon = 60;

// Open five units, closed two, and so on.
Values calendar() {
  Values c;
  for (std::int64_t t = 0; t < kHorizon; ++t) c.push_back(t % 7 >= 5 ? 0 : 1);
  return c;
}

enum class Delay { Constant, Table };
enum class Form { Plain, SuspensionFirst, PrecedenceAsGeq, DelayFirst, Strict, ConstantRange, SetupInPrecedence };

struct SuspendedCase {
  const char* label;
  Delay delay;
  Form form;
};

void PrintTo(const SuspendedCase& c, std::ostream* os) { *os << c.label; }

std::int64_t delayOf(Delay d, std::size_t a, std::size_t b) { return d == Delay::Constant ? kConstantDelay : kSetups[a][b]; }

std::int64_t workOver(const Values& c, std::int64_t from, std::int64_t to) {
  std::int64_t w = 0;
  for (std::int64_t t = std::max<std::int64_t>(from, 0); t < std::min(to, kHorizon); ++t) w += c[static_cast<std::size_t>(t)];
  return w;
}

struct Schedule {
  Values order;
  std::vector<VnInterval> jobs;
};

std::string toString(const Schedule& s) {
  std::ostringstream out;
  out << "order";
  for (const std::int64_t j : s.order) out << ' ' << j;
  for (std::size_t j = 0; j < s.jobs.size(); ++j) out << "; job " << j << " [" << s.jobs[j].start << ", " << s.jobs[j].end << ")";
  return out.str();
}

// Every job once in the list, of its length within the horizon, each after
// its predecessor with the calendar's work between them covering the delay.
bool accepts(Delay d, const Schedule& s) {
  Values sorted = s.order;
  std::sort(sorted.begin(), sorted.end());
  Values all(kLengths.size());
  std::iota(all.begin(), all.end(), 0);
  if (sorted != all) return false;
  for (std::size_t j = 0; j < kLengths.size(); ++j) {
    if (s.jobs[j].start < 0 || s.jobs[j].end > kHorizon || s.jobs[j].end - s.jobs[j].start != kLengths[j]) return false;
  }
  const Values c = calendar();
  for (std::size_t k = 1; k < s.order.size(); ++k) {
    const auto a = static_cast<std::size_t>(s.order[k - 1]);
    const auto b = static_cast<std::size_t>(s.order[k]);
    if (s.jobs[a].end > s.jobs[b].start) return false;
    if (workOver(c, s.jobs[a].end, s.jobs[b].start) < delayOf(d, a, b)) return false;
  }
  return true;
}

std::int64_t makespanOf(const Schedule& s) {
  std::int64_t m = 0;
  for (const VnInterval& job : s.jobs) m = std::max(m, job.end);
  return m;
}

// The least makespan over every order, the first job at 0 and each next
// one at the earliest start whose work since its predecessor's end covers
// the delay (the work only grows with the start, so this is the best
// placement of the order).
std::int64_t bestMakespan(Delay d) {
  const Values c = calendar();
  std::vector<std::size_t> order(kLengths.size());
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = kHorizon + 1;
  do {
    std::int64_t end = kLengths[order[0]];
    for (std::size_t k = 1; k < order.size() && end <= kHorizon; ++k) {
      std::int64_t start = end;
      while (workOver(c, end, start) < delayOf(d, order[k - 1], order[k]) && start <= kHorizon) ++start;
      end = start + kLengths[order[k]];
    }
    if (end <= kHorizon) best = std::min(best, end);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

// The count of the report's rule line "  * <type> = N", -1 when the report
// has no line of that type.
int reportedCount(const std::string& log, const std::string& type) {
  const std::string prefix = "<ls...>   * " + type + " = ";
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) return std::stoi(line.substr(prefix.size()));
  }
  return -1;
}

class LocalSearchSuspendedChainSolveTest : public LocalSearchSolveFixture,
                                           public ::testing::WithParamInterface<SuspendedCase> {
protected:
  int constant(std::int64_t v) { return vn_create_int_constant(m_, v); }
  int op1(VnOperator o, int a) { return vn_create_expression_1(m_, o, a); }
  int op2(VnOperator o, int a, int b) { return vn_create_expression_2(m_, o, a, b); }
  int array(const std::vector<int>& items) {
    return vn_create_expression_n(m_, VN_OPERATOR_ARRAY, items.data(), static_cast<int>(items.size()));
  }

  OptimizerPtr searchAlone() {
    OptimizerPtr o = searchOnly();
    m_ = o.get();
    VnAttributes* params = vn_params(m_);
    vn_attrs_set_int(params, "scheduling", 0);
    vn_attrs_set_int(params, "lsVerbosity", 2);
    vn_attrs_set_int(params, "seed", 5);
    vn_attrs_set_llong(params, "iterationLimit", 50000);
    // A guard against a hang only; the iteration limit ends the search.
    vn_attrs_set_int(params, "timeLimit", 60);
    return o;
  }

  // The jobs, the list, the calendar and the loop of `c`; `offset` added
  // to the precedence's earlier side. The makespan minimised.
  void build(const SuspendedCase& c, std::int64_t offset = 0) {
    const auto n = static_cast<std::int64_t>(kLengths.size());
    std::vector<int> ends;
    for (const std::int64_t length : kLengths) {
      const int job = op2(VN_OPERATOR_INTERVAL, constant(0), constant(kHorizon));
      vn_add_constraint(m_, op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_LENGTH, job), constant(length)));
      jobs_.push_back(job);
      ends.push_back(op1(VN_OPERATOR_END, job));
    }
    const Values days = calendar();
    const int calendarArray = vn_create_int_const_array(m_, days.data(), static_cast<int>(days.size()));
    std::vector<int> rows;
    for (const Values& row : kSetups) {
      std::vector<int> entries;
      for (const std::int64_t v : row) entries.push_back(constant(v));
      rows.push_back(array(entries));
    }
    const int setups = array(rows);
    const int jobArray = array(jobs_);
    list_ = op1(VN_OPERATOR_LIST, constant(n));
    const int count = op1(VN_OPERATOR_COUNT, list_);
    vn_add_constraint(m_, op2(VN_OPERATOR_EQ, count, constant(n)));
    const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int previous = op2(VN_OPERATOR_AT, list_, op2(VN_OPERATOR_SUM, i, constant(-1)));
    const int next = op2(VN_OPERATOR_AT, list_, i);
    const int endOfPrevious = op1(VN_OPERATOR_END, op2(VN_OPERATOR_AT, jobArray, previous));
    const int startOfNext = op1(VN_OPERATOR_START, op2(VN_OPERATOR_AT, jobArray, next));
    const int delay =
        c.delay == Delay::Constant ? constant(kConstantDelay) : op2(VN_OPERATOR_AT, op2(VN_OPERATOR_AT, setups, previous), next);
    int earlier = offset == 0 ? endOfPrevious : op2(VN_OPERATOR_SUM, endOfPrevious, constant(offset));
    // The precedence may carry the setup too: end + S <= start.
    if (c.form == Form::SetupInPrecedence) {
      earlier = op2(VN_OPERATOR_SUM, endOfPrevious, op2(VN_OPERATOR_AT, op2(VN_OPERATOR_AT, setups, previous), next));
    }
    const int precedence = c.form == Form::PrecedenceAsGeq ? op2(VN_OPERATOR_GEQ, startOfNext, earlier)
                                                           : op2(VN_OPERATOR_LEQ, earlier, startOfNext);
    const int t = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int work = op2(VN_OPERATOR_SUM, op2(VN_OPERATOR_RANGE, endOfPrevious, startOfNext),
                         op2(VN_OPERATOR_LAMBDA_FUNCTION, t, op2(VN_OPERATOR_AT, calendarArray, t)));
    int suspension = op2(VN_OPERATOR_GEQ, work, delay);
    if (c.form == Form::DelayFirst) suspension = op2(VN_OPERATOR_LEQ, delay, work);
    if (c.form == Form::Strict) suspension = op2(VN_OPERATOR_GT, work, op2(VN_OPERATOR_SUM, delay, constant(-1)));
    const int body = c.form == Form::SuspensionFirst ? op2(VN_OPERATOR_AND, suspension, precedence)
                                                     : op2(VN_OPERATOR_AND, precedence, suspension);
    const int last = c.form == Form::ConstantRange ? constant(n) : count;
    vn_add_constraint(m_, op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, constant(1), last),
                              op2(VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
    makespan_ = vn_create_expression_n(m_, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
    vn_add_objective(m_, makespan_, VN_OBJECTIVE_MINIMIZE);
  }

  Schedule read(VnSolution* solution) const {
    Schedule s;
    VnCollection* order = vn_solution_collection_value(solution, list_);
    for (int k = 0; k < vn_collection_count(order); ++k) s.order.push_back(vn_collection_get(order, k));
    for (const int job : jobs_) s.jobs.push_back(vn_solution_interval_value(solution, job));
    return s;
  }

  VnOptimizer* m_ = nullptr;
  std::vector<int> jobs_;
  int list_ = -1;
  int makespan_ = -1;
};

TEST_P(LocalSearchSuspendedChainSolveTest, TheMachinesLoopIsOneSuspendedChainAndTheSearchAloneSchedulesIt) {
  const SuspendedCase& c = GetParam();
  OptimizerPtr o = searchAlone();
  build(c);
  VnSolution* solution = solve(m_);

  EXPECT_EQ(reportedCount(log_, "rule_interval_leq_suspended_chain"), 1) << log_;
  EXPECT_EQ(vn_attrs_get_int(vn_stats(m_), "ls0.rules.rule_interval_leq_suspended_chain"), 1) << log_;
  const Schedule s = read(solution);
  EXPECT_TRUE(accepts(c.delay, s)) << toString(s);
  EXPECT_EQ(makespanOf(s), bestMakespan(c.delay)) << toString(s);
  EXPECT_EQ(vn_solution_int_value(solution, makespan_), makespanOf(s));
}

// The precedence end + 1 <= start adds a delay of its own beside the
// calendar's: the loop gets no suspended chain, the verbose log names the
// precedence as what stopped it, and the search still runs.
TEST_F(LocalSearchSuspendedChainSolveTest, APrecedenceWithItsOwnOffsetNamesTheNodeThatStoppedIt) {
  OptimizerPtr o = searchAlone();
  vn_attrs_set_llong(vn_params(m_), "iterationLimit", 2000);
  build(SuspendedCase{"offset", Delay::Constant, Form::Plain}, 1);
  runSearch(m_);

  EXPECT_EQ(reportedCount(log_, "rule_interval_leq_suspended_chain"), -1) << log_;
  const std::size_t line = log_.find("<ls...> No suspended interval chain from loop node ");
  ASSERT_NE(line, std::string::npos) << log_;
  const std::string text = log_.substr(line, log_.find('\n', line) - line);
  EXPECT_NE(text.find(" is no precedence from the end of the earlier interval to the start of the later without a constant"),
            std::string::npos)
      << text;
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, LocalSearchSuspendedChainSolveTest,
    ::testing::Values(SuspendedCase{"constant", Delay::Constant, Form::Plain},
                      SuspendedCase{"suspensionFirst", Delay::Constant, Form::SuspensionFirst},
                      SuspendedCase{"precedenceAsGeq", Delay::Constant, Form::PrecedenceAsGeq},
                      SuspendedCase{"delayFirst", Delay::Constant, Form::DelayFirst},
                      SuspendedCase{"strict", Delay::Constant, Form::Strict},
                      SuspendedCase{"constantRange", Delay::Constant, Form::ConstantRange},
                      SuspendedCase{"table", Delay::Table, Form::Plain},
                      SuspendedCase{"tableDelayFirst", Delay::Table, Form::DelayFirst},
                      SuspendedCase{"tableSuspensionFirst", Delay::Table, Form::SuspensionFirst},
                      SuspendedCase{"tableInBoth", Delay::Table, Form::SetupInPrecedence}),
    [](const ::testing::TestParamInfo<SuspendedCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_suspended_chain_solve_test
}  // namespace vorlan::test
