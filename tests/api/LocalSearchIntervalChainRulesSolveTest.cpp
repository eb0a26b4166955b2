// A machine whose jobs run in the order of a list, with sequence-dependent
// setup times read from a constant matrix, as a host writes it through
// libvorlan.so: a loop over consecutive elements of the list,
//   and(range(1, count(L)), i => end(T[L[i - 1]]) + S[L[i - 1]][L[i]] <= start(T[L[i]])),
// over 1...count(L) or 1...n, with <=, >= or ==, or with the precedence in an
// `or` with both jobs run as one batch (same start and end, of the same
// family when the batch says so). With every other engine off, each
// spelling gets its chain rule (the report of rules at "lsVerbosity" 2 and
// the statistics) and the local search alone reaches a schedule the test's
// own evaluation accepts, at the makespan an enumeration of the orders
// gives. A loop whose setup is no table gets no chain, and the verbose log
// names the term that stopped its reading. A constant delay between
// consecutive jobs is one chain rule in each of its spellings.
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
namespace local_search_interval_chain_rules_solve_test {

using local_search_chain_support::ChainMachineFixture;
using local_search_chain_support::kHorizon;
using local_search_chain_support::kLengths;
using local_search_chain_support::kSetups;
using local_search_chain_support::makespanOf;
using local_search_chain_support::placesEveryJobOnce;
using local_search_chain_support::Schedule;
using local_search_chain_support::toString;
using local_search_solve_support::reportedCount;

// The family of each job, for the batches that need equal families.
const std::vector<std::int64_t> kFamilies{0, 1, 0, 1};

enum class Range { Count, Constant };
enum class Body { Leq, Geq, Eq, EqTimePointFirst, OrBatch, OrFamilyBatch };

struct ChainCase {
  const char* label;
  Range range;
  Body body;
  const char* rule;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.label; }

bool sameBatch(const ChainCase& c, const VnInterval& a, const VnInterval& b, std::int64_t ja, std::int64_t jb) {
  if (c.body != Body::OrBatch && c.body != Body::OrFamilyBatch) return false;
  if (a.start != b.start || a.end != b.end) return false;
  return c.body == Body::OrBatch || kFamilies[static_cast<std::size_t>(ja)] == kFamilies[static_cast<std::size_t>(jb)];
}

// Every job once in the list, of its length within the horizon, and each
// pair of neighbours apart by their setup (or one batch).
bool accepts(const ChainCase& c, const Schedule& s) {
  if (!placesEveryJobOnce(s)) return false;
  for (std::size_t k = 1; k < s.order.size(); ++k) {
    const auto a = static_cast<std::size_t>(s.order[k - 1]);
    const auto b = static_cast<std::size_t>(s.order[k]);
    const bool equality = c.body == Body::Eq || c.body == Body::EqTimePointFirst;
    const bool apart = equality ? s.jobs[a].end + kSetups[a][b] == s.jobs[b].start
                                : s.jobs[a].end + kSetups[a][b] <= s.jobs[b].start;
    if (!apart && !sameBatch(c, s.jobs[a], s.jobs[b], s.order[k - 1], s.order[k])) return false;
  }
  return true;
}

// The least makespan over every order, each job as early as its
// predecessor allows (no batch: the lengths differ).
std::int64_t bestMakespan() {
  std::vector<std::size_t> order(kLengths.size());
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = kHorizon + 1;
  do {
    std::int64_t t = kLengths[order[0]];
    for (std::size_t k = 1; k < order.size(); ++k) t += kSetups[order[k - 1]][order[k]] + kLengths[order[k]];
    best = std::min(best, t);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

class LocalSearchIntervalChainRulesSolveTest : public ChainMachineFixture,
                                               public ::testing::WithParamInterface<ChainCase> {
protected:
  // The jobs, the list, the setups and the loop of `c`; the makespan
  // minimised.
  void build(const ChainCase& c) {
    const auto n = static_cast<std::int64_t>(kLengths.size());
    std::vector<int> ends = addJobs();
    const int setups = setupTable();
    std::vector<int> familyEntries;
    for (const std::int64_t f : kFamilies) familyEntries.push_back(constant(f));
    const int families = array(familyEntries);
    const int jobArray = array(jobs_);
    const int count = addFullList();
    const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int previous = op2(VN_OPERATOR_AT, list_, op2(VN_OPERATOR_SUM, i, constant(-1)));
    const int next = op2(VN_OPERATOR_AT, list_, i);
    const int a = op2(VN_OPERATOR_AT, jobArray, previous);
    const int b = op2(VN_OPERATOR_AT, jobArray, next);
    const int delayed = op2(VN_OPERATOR_SUM, op1(VN_OPERATOR_END, a), op2(VN_OPERATOR_AT, op2(VN_OPERATOR_AT, setups, previous), next));
    int body = op2(VN_OPERATOR_LEQ, delayed, op1(VN_OPERATOR_START, b));
    if (c.body == Body::Geq) body = op2(VN_OPERATOR_GEQ, op1(VN_OPERATOR_START, b), delayed);
    if (c.body == Body::Eq) body = op2(VN_OPERATOR_EQ, delayed, op1(VN_OPERATOR_START, b));
    if (c.body == Body::EqTimePointFirst) body = op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_START, b), delayed);
    if (c.body == Body::OrBatch || c.body == Body::OrFamilyBatch) {
      std::vector<int> equal{op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_START, a), op1(VN_OPERATOR_START, b)),
                             op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_END, a), op1(VN_OPERATOR_END, b))};
      if (c.body == Body::OrFamilyBatch) {
        equal.push_back(op2(VN_OPERATOR_EQ, op2(VN_OPERATOR_AT, families, previous), op2(VN_OPERATOR_AT, families, next)));
      }
      body = op2(VN_OPERATOR_OR, body,
                 vn_create_expression_n(m_, VN_OPERATOR_AND, equal.data(), static_cast<int>(equal.size())));
    }
    const int last = c.range == Range::Count ? count : constant(n);
    vn_add_constraint(m_, op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, constant(1), last),
                              op2(VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
    makespan_ = vn_create_expression_n(m_, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size()));
    vn_add_objective(m_, makespan_, VN_OBJECTIVE_MINIMIZE);
  }

};

TEST_P(LocalSearchIntervalChainRulesSolveTest, TheMachinesLoopIsOneChainRuleAndTheSearchAloneSchedulesIt) {
  const ChainCase& c = GetParam();
  OptimizerPtr o = searchWithoutScheduling(2, 5, 50000, 60);
  m_ = o.get();
  build(c);
  VnSolution* solution = solve(m_);

  EXPECT_EQ(reportedCount(log_, c.rule), 1) << log_;
  EXPECT_EQ(vn_attrs_get_int(vn_stats(m_), (std::string("ls0.rules.") + c.rule).c_str()), 1) << log_;
  const Schedule s = read(solution);
  EXPECT_TRUE(accepts(c, s)) << toString(s);
  EXPECT_EQ(makespanOf(s), bestMakespan()) << toString(s);
  EXPECT_EQ(vn_solution_int_value(solution, makespan_), makespanOf(s));
}

// A setup read from an integer decision is no table: the loop gets no
// chain, and the verbose log names the term that stopped its reading.
TEST_F(LocalSearchIntervalChainRulesSolveTest, ALoopWhoseSetupIsNoTableNamesTheTermThatStoppedIt) {
  OptimizerPtr o = searchOnly();
  m_ = o.get();
  VnAttributes* params = vn_params(m_);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "lsVerbosity", 2);
  vn_attrs_set_llong(params, "iterationLimit", 2000);
  for (std::size_t j = 0; j < kLengths.size(); ++j) {
    const int job = op2(VN_OPERATOR_INTERVAL, constant(0), constant(kHorizon));
    vn_add_constraint(m_, op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_LENGTH, job), constant(kLengths[j])));
    jobs_.push_back(job);
  }
  const int jobArray = array(jobs_);
  const int count = addFullList();
  const int setup = op2(VN_OPERATOR_INT, constant(1), constant(3));
  const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
  const int a = op2(VN_OPERATOR_AT, jobArray, op2(VN_OPERATOR_AT, list_, op2(VN_OPERATOR_SUM, i, constant(-1))));
  const int b = op2(VN_OPERATOR_AT, jobArray, op2(VN_OPERATOR_AT, list_, i));
  const int body = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, op1(VN_OPERATOR_END, a), setup), op1(VN_OPERATOR_START, b));
  vn_add_constraint(m_, op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, constant(1), count),
                            op2(VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  std::vector<int> ends;
  for (const int job : jobs_) ends.push_back(op1(VN_OPERATOR_END, job));
  vn_add_objective(m_, vn_create_expression_n(m_, VN_OPERATOR_MAX, ends.data(), static_cast<int>(ends.size())),
                   VN_OBJECTIVE_MINIMIZE);
  runSearch(m_);

  EXPECT_EQ(reportedCount(log_, "rule_interval_leq_chain"), -1) << log_;
  const std::size_t line = log_.find("<ls...> No interval chain from loop node ");
  ASSERT_NE(line, std::string::npos) << log_;
  const std::string text = log_.substr(line, log_.find('\n', line) - line);
  EXPECT_NE(text.find(": its term node "), std::string::npos) << text;
  EXPECT_NE(text.find(" (integer) is no constant, time point of a list element's interval or setup table read at list "
                      "elements"),
            std::string::npos)
      << text;
}

// A constant delay of 2 between consecutive jobs, the precedence
// start(b) >= end(a) + 2, in each spelling a user writes: the constant on
// either side, the difference on either side, <= or >=, strict, or times
// a constant. Each is one chain rule, and the search alone reaches the
// least sum of the ends an enumeration of the orders gives.
enum class Delay {
  Canonical,          // start(b) >= end(a) + 2
  EndFirst,           // end(a) + 2 <= start(b)
  DifferenceLessTwo,  // start(b) - end(a) - 2 >= 0
  DifferenceAtLeast,  // start(b) - end(a) >= 2
  TwoAtMost,          // 2 <= start(b) - end(a)
  ZeroAtMost,         // 0 <= start(b) - end(a) - 2
  Reversed,           // end(a) - start(b) + 2 <= 0
  ReversedAtMost,     // end(a) - start(b) <= -2
  StartLessTwo,       // start(b) - 2 >= end(a)
  EndAtMost,          // end(a) <= start(b) - 2
  Strict,             // start(b) - end(a) > 1
  Doubled,            // 2 * (start(b) - end(a)) >= 4
};

struct DelayCase {
  const char* label;
  Delay delay;
};

void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.label; }

constexpr std::int64_t kDelay = 2;

// The least sum of the ends over every order, each job as early as its
// predecessor and the delay allow.
std::int64_t bestSumOfEnds() {
  std::vector<std::size_t> order(kLengths.size());
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = -1;
  do {
    std::int64_t t = 0;
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      t += (k == 0 ? 0 : kDelay) + kLengths[order[k]];
      sum += t;
    }
    if (best < 0 || sum < best) best = sum;
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

class LocalSearchIntervalDelaySolveTest : public ChainMachineFixture, public ::testing::WithParamInterface<DelayCase> {
protected:
  // The jobs, the list, the loop of the delay in `d`'s spelling; the sum of
  // the ends minimised.
  int build(Delay d) {
    std::vector<int> ends = addJobs();
    const int jobArray = array(jobs_);
    const int count = addFullList();
    const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
    const int a = op2(VN_OPERATOR_AT, jobArray, op2(VN_OPERATOR_AT, list_, op2(VN_OPERATOR_SUM, i, constant(-1))));
    const int b = op2(VN_OPERATOR_AT, jobArray, op2(VN_OPERATOR_AT, list_, i));
    const int end = op1(VN_OPERATOR_END, a);
    const int start = op1(VN_OPERATOR_START, b);
    const auto sub = [&](int x, int y) { return op2(VN_OPERATOR_SUB, x, y); };
    int body = -1;
    switch (d) {
      case Delay::Canonical: body = op2(VN_OPERATOR_GEQ, start, op2(VN_OPERATOR_SUM, end, constant(kDelay))); break;
      case Delay::EndFirst: body = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, end, constant(kDelay)), start); break;
      case Delay::DifferenceLessTwo:
        body = op2(VN_OPERATOR_GEQ, sub(sub(start, end), constant(kDelay)), constant(0));
        break;
      case Delay::DifferenceAtLeast: body = op2(VN_OPERATOR_GEQ, sub(start, end), constant(kDelay)); break;
      case Delay::TwoAtMost: body = op2(VN_OPERATOR_LEQ, constant(kDelay), sub(start, end)); break;
      case Delay::ZeroAtMost: body = op2(VN_OPERATOR_LEQ, constant(0), sub(sub(start, end), constant(kDelay))); break;
      case Delay::Reversed:
        body = op2(VN_OPERATOR_LEQ, op2(VN_OPERATOR_SUM, sub(end, start), constant(kDelay)), constant(0));
        break;
      case Delay::ReversedAtMost: body = op2(VN_OPERATOR_LEQ, sub(end, start), constant(-kDelay)); break;
      case Delay::StartLessTwo: body = op2(VN_OPERATOR_GEQ, sub(start, constant(kDelay)), end); break;
      case Delay::EndAtMost: body = op2(VN_OPERATOR_LEQ, end, sub(start, constant(kDelay))); break;
      case Delay::Strict: body = op2(VN_OPERATOR_GT, sub(start, end), constant(kDelay - 1)); break;
      case Delay::Doubled:
        body = op2(VN_OPERATOR_GEQ, op2(VN_OPERATOR_PROD, constant(2), sub(start, end)), constant(2 * kDelay));
        break;
    }
    vn_add_constraint(m_, op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, constant(1), count),
                              op2(VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
    const int sum = vn_create_expression_n(m_, VN_OPERATOR_SUM, ends.data(), static_cast<int>(ends.size()));
    vn_add_objective(m_, sum, VN_OBJECTIVE_MINIMIZE);
    return sum;
  }
};

// Every job once, each pair of neighbours at least the delay apart.
bool keepsTheDelay(const Schedule& s) {
  if (!placesEveryJobOnce(s)) return false;
  for (std::size_t k = 1; k < s.order.size(); ++k) {
    const auto a = static_cast<std::size_t>(s.order[k - 1]);
    const auto b = static_cast<std::size_t>(s.order[k]);
    if (s.jobs[a].end + kDelay > s.jobs[b].start) return false;
  }
  return true;
}

TEST_P(LocalSearchIntervalDelaySolveTest, EachSpellingOfTheDelayIsOneChainRuleAndTheSearchAloneSchedulesIt) {
  OptimizerPtr o = searchWithoutScheduling(2, 5, 50000, 60);
  m_ = o.get();
  const int sum = build(GetParam().delay);
  VnSolution* solution = solve(m_);

  EXPECT_EQ(reportedCount(log_, "rule_interval_leq_chain"), 1) << log_;
  EXPECT_EQ(vn_attrs_get_int(vn_stats(m_), "ls0.rules.rule_interval_leq_chain"), 1) << log_;
  EXPECT_EQ(log_.find("No interval chain from loop node"), std::string::npos) << log_;
  const Schedule s = read(solution);
  EXPECT_TRUE(keepsTheDelay(s)) << toString(s);
  std::int64_t ends = 0;
  for (const VnInterval& job : s.jobs) ends += job.end;
  EXPECT_EQ(ends, bestSumOfEnds()) << toString(s);
  EXPECT_EQ(vn_solution_int_value(solution, sum), ends);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, LocalSearchIntervalDelaySolveTest,
    ::testing::Values(DelayCase{"canonical", Delay::Canonical}, DelayCase{"endFirst", Delay::EndFirst},
                      DelayCase{"differenceLessTwo", Delay::DifferenceLessTwo},
                      DelayCase{"differenceAtLeast", Delay::DifferenceAtLeast},
                      DelayCase{"twoAtMost", Delay::TwoAtMost}, DelayCase{"zeroAtMost", Delay::ZeroAtMost},
                      DelayCase{"reversed", Delay::Reversed}, DelayCase{"reversedAtMost", Delay::ReversedAtMost},
                      DelayCase{"startLessTwo", Delay::StartLessTwo}, DelayCase{"endAtMost", Delay::EndAtMost},
                      DelayCase{"strict", Delay::Strict}, DelayCase{"doubled", Delay::Doubled}),
    [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.label); });

// A delay that reads a time point in a form no precedence takes, twice the
// start against the end, gets no chain, and the verbose log names the
// side that holds it.
TEST_F(LocalSearchIntervalChainRulesSolveTest, ADelayOverAWeightedTimePointNamesTheSideThatHoldsIt) {
  OptimizerPtr o = searchWithoutScheduling(2, 5, 2000, 60);
  m_ = o.get();
  addJobs();
  const int jobArray = array(jobs_);
  const int count = addFullList();
  const int i = vn_create_expression(m_, VN_OPERATOR_ARGUMENT);
  const int a = op2(VN_OPERATOR_AT, jobArray, op2(VN_OPERATOR_AT, list_, op2(VN_OPERATOR_SUM, i, constant(-1))));
  const int b = op2(VN_OPERATOR_AT, jobArray, op2(VN_OPERATOR_AT, list_, i));
  // 2 start(b) - end(a) >= 2.
  const int body = op2(VN_OPERATOR_GEQ,
                       op2(VN_OPERATOR_SUB, op2(VN_OPERATOR_PROD, constant(2), op1(VN_OPERATOR_START, b)),
                           op1(VN_OPERATOR_END, a)),
                       constant(2));
  vn_add_constraint(m_, op2(VN_OPERATOR_AND, op2(VN_OPERATOR_RANGE, constant(1), count),
                            op2(VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  std::vector<int> ends;
  for (const int job : jobs_) ends.push_back(op1(VN_OPERATOR_END, job));
  vn_add_objective(m_, vn_create_expression_n(m_, VN_OPERATOR_SUM, ends.data(), static_cast<int>(ends.size())),
                   VN_OBJECTIVE_MINIMIZE);
  runSearch(m_);

  EXPECT_EQ(reportedCount(log_, "rule_interval_leq_chain"), -1) << log_;
  const std::size_t line = log_.find("<ls...> No interval chain from loop node ");
  ASSERT_NE(line, std::string::npos) << log_;
  const std::string text = log_.substr(line, log_.find('\n', line) - line);
  EXPECT_NE(text.find(": its side node "), std::string::npos) << text;
  EXPECT_NE(text.find(" (scalar_sum) holds a time point of a list element's interval in no form a precedence takes"),
            std::string::npos)
      << text;
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, LocalSearchIntervalChainRulesSolveTest,
    ::testing::Values(ChainCase{"leqOverCount", Range::Count, Body::Leq, "rule_interval_leq_chain"},
                      ChainCase{"leqOverConstant", Range::Constant, Body::Leq, "rule_interval_leq_chain"},
                      ChainCase{"geqOverCount", Range::Count, Body::Geq, "rule_interval_leq_chain"},
                      ChainCase{"eqOverCount", Range::Count, Body::Eq, "rule_interval_leq_chain"},
                      ChainCase{"eqTimePointFirstOverConstant", Range::Constant, Body::EqTimePointFirst,
                                "rule_interval_leq_chain"},
                      ChainCase{"orBatchOverCount", Range::Count, Body::OrBatch, "rule_interval_leq_or_eq_chain"},
                      ChainCase{"orBatchOverConstant", Range::Constant, Body::OrBatch,
                                "rule_interval_leq_or_eq_chain"},
                      ChainCase{"orFamilyBatchOverCount", Range::Count, Body::OrFamilyBatch,
                                "rule_interval_leq_or_eq_chain"}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.label); });

}  // namespace local_search_interval_chain_rules_solve_test
}  // namespace vorlan::test
