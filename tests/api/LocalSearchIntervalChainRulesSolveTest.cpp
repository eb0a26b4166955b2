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
// names the term that stopped its reading.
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
namespace local_search_interval_chain_rules_solve_test {

using local_search_solve_support::LocalSearchSolveFixture;

using Matrix = std::vector<std::vector<std::int64_t>>;

const std::vector<std::int64_t> kLengths{3, 2, 4, 1};
// Asymmetric setups: the best order is not the order of the jobs.
const Matrix kSetups{{0, 4, 1, 3}, {2, 0, 5, 1}, {1, 3, 0, 4}, {3, 1, 2, 0}};
// The family of each job, for the batches that need equal families.
const std::vector<std::int64_t> kFamilies{0, 1, 0, 1};
constexpr std::int64_t kHorizon = 60;

enum class Range { Count, Constant };
enum class Body { Leq, Geq, Eq, EqTimePointFirst, OrBatch, OrFamilyBatch };

struct ChainCase {
  const char* label;
  Range range;
  Body body;
  const char* rule;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.label; }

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

struct Schedule {
  std::vector<std::int64_t> order;
  std::vector<VnInterval> jobs;
};

std::string toString(const Schedule& s) {
  std::ostringstream out;
  out << "order";
  for (const std::int64_t j : s.order) out << ' ' << j;
  for (std::size_t j = 0; j < s.jobs.size(); ++j) out << "; job " << j << " [" << s.jobs[j].start << ", " << s.jobs[j].end << ")";
  return out.str();
}

bool sameBatch(const ChainCase& c, const VnInterval& a, const VnInterval& b, std::int64_t ja, std::int64_t jb) {
  if (c.body != Body::OrBatch && c.body != Body::OrFamilyBatch) return false;
  if (a.start != b.start || a.end != b.end) return false;
  return c.body == Body::OrBatch || kFamilies[static_cast<std::size_t>(ja)] == kFamilies[static_cast<std::size_t>(jb)];
}

// Every job once in the list, of its length within the horizon, and each
// pair of neighbours apart by their setup (or one batch).
bool accepts(const ChainCase& c, const Schedule& s) {
  std::vector<std::int64_t> sorted = s.order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::int64_t> all(kLengths.size());
  std::iota(all.begin(), all.end(), 0);
  if (sorted != all) return false;
  for (std::size_t j = 0; j < kLengths.size(); ++j) {
    if (s.jobs[j].start < 0 || s.jobs[j].end > kHorizon || s.jobs[j].end - s.jobs[j].start != kLengths[j]) return false;
  }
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

std::int64_t makespanOf(const Schedule& s) {
  std::int64_t m = 0;
  for (const VnInterval& job : s.jobs) m = std::max(m, job.end);
  return m;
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

class LocalSearchIntervalChainRulesSolveTest : public LocalSearchSolveFixture,
                                               public ::testing::WithParamInterface<ChainCase> {
protected:
  int constant(std::int64_t v) { return vn_create_int_constant(m_, v); }
  int op1(VnOperator o, int a) { return vn_create_expression_1(m_, o, a); }
  int op2(VnOperator o, int a, int b) { return vn_create_expression_2(m_, o, a, b); }
  int array(const std::vector<int>& items) {
    return vn_create_expression_n(m_, VN_OPERATOR_ARRAY, items.data(), static_cast<int>(items.size()));
  }

  // The jobs, the list, the setups and the loop of `c`; the makespan
  // minimised.
  void build(const ChainCase& c) {
    const auto n = static_cast<std::int64_t>(kLengths.size());
    std::vector<int> ends;
    for (std::size_t j = 0; j < kLengths.size(); ++j) {
      const int job = op2(VN_OPERATOR_INTERVAL, constant(0), constant(kHorizon));
      vn_add_constraint(m_, op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_LENGTH, job), constant(kLengths[j])));
      jobs_.push_back(job);
      ends.push_back(op1(VN_OPERATOR_END, job));
    }
    std::vector<int> rows;
    for (const std::vector<std::int64_t>& row : kSetups) {
      std::vector<int> entries;
      for (const std::int64_t v : row) entries.push_back(constant(v));
      rows.push_back(array(entries));
    }
    const int setups = array(rows);
    std::vector<int> familyEntries;
    for (const std::int64_t f : kFamilies) familyEntries.push_back(constant(f));
    const int families = array(familyEntries);
    const int jobArray = array(jobs_);
    list_ = op1(VN_OPERATOR_LIST, constant(n));
    const int count = op1(VN_OPERATOR_COUNT, list_);
    vn_add_constraint(m_, op2(VN_OPERATOR_EQ, count, constant(n)));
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

TEST_P(LocalSearchIntervalChainRulesSolveTest, TheMachinesLoopIsOneChainRuleAndTheSearchAloneSchedulesIt) {
  const ChainCase& c = GetParam();
  OptimizerPtr o = searchOnly();
  m_ = o.get();
  VnAttributes* params = vn_params(m_);
  vn_attrs_set_int(params, "scheduling", 0);
  vn_attrs_set_int(params, "lsVerbosity", 2);
  vn_attrs_set_int(params, "seed", 5);
  vn_attrs_set_llong(params, "iterationLimit", 50000);
  // A guard against a hang only; the iteration limit ends the search.
  vn_attrs_set_int(params, "timeLimit", 60);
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
  const auto n = static_cast<std::int64_t>(kLengths.size());
  for (std::size_t j = 0; j < kLengths.size(); ++j) {
    const int job = op2(VN_OPERATOR_INTERVAL, constant(0), constant(kHorizon));
    vn_add_constraint(m_, op2(VN_OPERATOR_EQ, op1(VN_OPERATOR_LENGTH, job), constant(kLengths[j])));
    jobs_.push_back(job);
  }
  const int jobArray = array(jobs_);
  list_ = op1(VN_OPERATOR_LIST, constant(n));
  const int count = op1(VN_OPERATOR_COUNT, list_);
  vn_add_constraint(m_, op2(VN_OPERATOR_EQ, count, constant(n)));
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
