// A machine whose jobs run in the order of a list and whose setups pause
// over the breaks of a calendar, as a host writes it through libvorlan.so:
//   and(range(1, count(L)), i => and(end(T[L[i - 1]]) <= start(T[L[i]]),
//       sum(range(end(T[L[i - 1]]), start(T[L[i]])), t => C[t]) >= d)),
// the calendar's work between two neighbours covering the delay d, a
// constant or a setup table read at the two elements. With every other
// engine off, each spelling (the two conditions in either order, the
// precedence as start >= end, the work compared as d <= work or strictly,
// over 1...count(L) or 1...n, the setup table also in the precedence,
// end(A) + S <= start(B)), each element bound once or read again at each
// use (with the duplicates removal on or off), gets its suspended chain rule (the report of
// rules at "lsVerbosity" 2 and the statistics) and the local search alone
// reaches a schedule the test's own evaluation accepts, at the makespan an
// enumeration of the orders gives. A precedence with its own offset gets no
// suspended chain, and the verbose log names the node that stopped it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/LocalSearchChainSupport.h"
#include "api/LocalSearchSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace local_search_suspended_chain_solve_test {

using local_search_chain_support::ChainMachineFixture;
using local_search_chain_support::kHorizon;
using local_search_chain_support::kLengths;
using local_search_chain_support::kSetups;
using local_search_chain_support::makespanOf;
using local_search_chain_support::placesEveryJobOnce;
using local_search_chain_support::Schedule;
using local_search_chain_support::toString;
using local_search_chain_support::Values;
using local_search_solve_support::reportedCount;

constexpr std::int64_t kConstantDelay = 3;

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
  // The elements L[i - 1] and L[i], their jobs and times read again at each
  // use rather than bound once.
  bool readAtEachUse = false;
  // With false the duplicates removal is off: the reads written again
  // reach the chain detection as separate nodes.
  bool mergeDuplicates = true;
};

void PrintTo(const SuspendedCase& c, std::ostream* os) { *os << c.label; }

std::int64_t delayOf(Delay d, std::size_t a, std::size_t b) { return d == Delay::Constant ? kConstantDelay : kSetups[a][b]; }

std::int64_t workOver(const Values& c, std::int64_t from, std::int64_t to) {
  std::int64_t w = 0;
  for (std::int64_t t = std::max<std::int64_t>(from, 0); t < std::min(to, kHorizon); ++t) w += c[static_cast<std::size_t>(t)];
  return w;
}


// Every job once in the list, of its length within the horizon, each after
// its predecessor with the calendar's work between them covering the delay.
bool accepts(Delay d, const Schedule& s) {
  if (!placesEveryJobOnce(s)) return false;
  const Values c = calendar();
  for (std::size_t k = 1; k < s.order.size(); ++k) {
    const auto a = static_cast<std::size_t>(s.order[k - 1]);
    const auto b = static_cast<std::size_t>(s.order[k]);
    if (s.jobs[a].end > s.jobs[b].start) return false;
    if (workOver(c, s.jobs[a].end, s.jobs[b].start) < delayOf(d, a, b)) return false;
  }
  return true;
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

class LocalSearchSuspendedChainSolveTest : public ChainMachineFixture,
                                           public ::testing::WithParamInterface<SuspendedCase> {
protected:
  OptimizerPtr searchAlone() {
    OptimizerPtr o = searchWithoutScheduling(2, 5, 50000, 60);
    m_ = o.get();
    return o;
  }

  // The jobs, the list, the calendar and the loop of `c`; `offset` added
  // to the precedence's earlier side. The makespan minimised.
  void build(const SuspendedCase& c, std::int64_t offset = 0) {
    const auto n = static_cast<std::int64_t>(kLengths.size());
    std::vector<int> ends = addJobs();
    const Values days = calendar();
    const int calendarArray = vn_create_int_const_array(m_, days.data(), static_cast<int>(days.size()));
    const int setups = setupTable();
    const int jobArray = array(jobs_);
    const int count = addFullList();
    const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    // Each read one node, or a new one at every use.
    const auto once = [&](auto make) {
      const int node = make();
      return [make, node, each = c.readAtEachUse] { return each ? make() : node; };
    };
    const auto previous = once([&] { return op2(VN_OPERATOR_AT, list_, op2(VN_OPERATOR_SUM, i, constant(-1))); });
    const auto next = once([&] { return op2(VN_OPERATOR_AT, list_, i); });
    const auto endOfPrevious = once([&] { return op1(VN_OPERATOR_END, op2(VN_OPERATOR_AT, jobArray, previous())); });
    const auto startOfNext = once([&] { return op1(VN_OPERATOR_START, op2(VN_OPERATOR_AT, jobArray, next())); });
    const auto setup = [&] { return op2(VN_OPERATOR_AT, op2(VN_OPERATOR_AT, setups, previous()), next()); };
    const int delay = c.delay == Delay::Constant ? constant(kConstantDelay) : setup();
    int earlier = offset == 0 ? endOfPrevious() : op2(VN_OPERATOR_SUM, endOfPrevious(), constant(offset));
    // The precedence may carry the setup too: end + S <= start.
    if (c.form == Form::SetupInPrecedence) earlier = op2(VN_OPERATOR_SUM, endOfPrevious(), setup());
    const int precedence = c.form == Form::PrecedenceAsGeq ? op2(VN_OPERATOR_GEQ, startOfNext(), earlier)
                                                           : op2(VN_OPERATOR_LEQ, earlier, startOfNext());
    const int t = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int work = op2(VN_OPERATOR_SUM, op2(VN_OPERATOR_RANGE, endOfPrevious(), startOfNext()),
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

};

TEST_P(LocalSearchSuspendedChainSolveTest, TheMachinesLoopIsOneSuspendedChainAndTheSearchAloneSchedulesIt) {
  const SuspendedCase& c = GetParam();
  OptimizerPtr o = searchAlone();
  if (!c.mergeDuplicates) vn_attrs_set_int(vn_params(m_), "duplicatesRemoverEnabled", 0);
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
                      SuspendedCase{"tableInBoth", Delay::Table, Form::SetupInPrecedence},
                      SuspendedCase{"constantReadAtEachUse", Delay::Constant, Form::Plain, true},
                      SuspendedCase{"constantReadAtEachUseUnmerged", Delay::Constant, Form::Plain, true, false},
                      SuspendedCase{"tableReadAtEachUseUnmerged", Delay::Table, Form::DelayFirst, true, false},
                      SuspendedCase{"tableInBothReadAtEachUseUnmerged", Delay::Table, Form::SetupInPrecedence, true,
                                    false}),
    [](const ::testing::TestParamInfo<SuspendedCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_suspended_chain_solve_test
}  // namespace vorlan::test
