// A single machine whose setups pause over the breaks of a calendar,
// written as a condition over the consecutive elements of a list and
// solved by the scheduling engine alone through the C interface against
// the enumeration of every order: the next job starts after the previous
// one ends, the calendar's work between the two covers the setup
// sum(range(end(T[L[i - 1]]), start(T[L[i]])), t => C[t]) >= S[L[i - 1]][L[i]],
// and both start after their release dates. In half the rounds the jobs
// pause as well: a job's length holds its processing time and some slack,
// and the calendar's work over its span covers the processing time.
// Calendars of 0/1 breaks, and of rates 0 to 2. Each element L[i - 1] and
// L[i] bound once or read again at each use (i - 1 written in several
// ways), with the duplicates removal on or off: one list transition in
// every spelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/MachineOrderMakespan.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace suspended_transition_solve_test {

// The solves end at their proofs.
constexpr int kTimeLimit = kProofAllowance;

constexpr std::int64_t kHorizon = 60;

struct Machine {
  bool pausingJobs = false;
  std::vector<std::int64_t> lengths, work, releases;  // work: processing times
  std::vector<std::vector<std::int64_t>> setups;
  std::vector<std::int64_t> calendar;  // kHorizon rates

  std::string toString() const {
    std::ostringstream out;
    out << (pausingJobs ? "jobs pause" : "jobs run through breaks") << "\ncalendar:";
    for (const std::int64_t v : calendar) out << " " << v;
    out << "\n";
    for (std::size_t j = 0; j < work.size(); ++j)
      out << "job " << j << ": length " << lengths[j] << ", work " << work[j] << ", release " << releases[j] << "\n";
    out << "setups:";
    for (const auto& row : setups) {
      for (const std::int64_t v : row) out << " " << v;
      out << ";";
    }
    return out.str();
  }

  // The calendar's work over [a, b), 0 when b <= a.
  std::int64_t workOver(std::int64_t a, std::int64_t b) const {
    std::int64_t w = 0;
    for (std::int64_t t = std::max<std::int64_t>(a, 0); t < b && t < kHorizon; ++t)
      w += calendar[static_cast<std::size_t>(t)];
    return w;
  }

  // The earliest time from t by which w units of work are done, past the
  // horizon when never.
  std::int64_t earliestEnd(std::int64_t t, std::int64_t w) const {
    std::int64_t e = t;
    while (e <= kHorizon && workOver(t, e) < w) ++e;
    return e;
  }

  // The earliest start from t at which job j fits within the horizon (and
  // does its work when jobs pause); past the horizon when none.
  std::int64_t earliestStart(std::size_t j, std::int64_t t) const {
    for (std::int64_t s = t; s + lengths[j] <= kHorizon; ++s)
      if (!pausingJobs || workOver(s, s + lengths[j]) >= work[j]) return s;
    return kHorizon + 1;
  }
};

// The least makespan over every order, each job as early as its release,
// the previous job's end and the setup's work allow; -1 when no order fits
// within the horizon. The starts a job may take only shrink as the jobs
// before it end later, so the earliest schedule of an order is its best.
std::int64_t enumerate(const Machine& m) {
  const std::size_t n = m.work.size();
  return scheduling_solve::leastOverOrders(n, [&](const std::vector<std::size_t>& order) -> std::int64_t {
    std::int64_t end = 0;
    for (std::size_t k = 0; k < n && end <= kHorizon; ++k) {
      const std::size_t j = order[k];
      std::int64_t start = m.releases[j];
      if (k > 0) start = std::max(start, m.earliestEnd(end, m.setups[order[k - 1]][j]));
      start = m.earliestStart(j, start);
      end = start + m.lengths[j];
    }
    return end <= kHorizon ? end : -1;
  });
}

// How the loop reads its two elements: bound once; read again at each
// use; read again with i - 1 written in turn as i + (-1), (-1) + i and
// i - 1.
enum class Reads { Once, EachUse, EachUseMixedIndex };

struct Spelling {
  const char* label;
  Reads reads;
  // With false the duplicates removal is off: the reads written again
  // reach the recogniser as separate nodes.
  bool mergeDuplicates;
  int rounds;
};

void PrintTo(const Spelling& s, std::ostream* os) { *os << s.label; }

// A machine of n jobs drawn from `draw`: jobs that pause when round % 4 >=
// 2, a calendar of rates 1 and 2 on odd rounds (else 0/1); breaks of 1 to
// 4 units every 3 to 8 open units.
Machine randomMachine(std::mt19937& draw, std::size_t n, int round) {
  const auto pick = [&](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(draw);
  };
  Machine mc;
  mc.pausingJobs = round % 4 >= 2;
  const bool rates = round % 2 == 1;
  while (static_cast<std::int64_t>(mc.calendar.size()) < kHorizon) {
    for (std::int64_t k = pick(3, 8); k > 0; --k) mc.calendar.push_back(rates ? pick(1, 2) : 1);
    for (std::int64_t k = pick(1, 4); k > 0; --k) mc.calendar.push_back(0);
  }
  mc.calendar.resize(static_cast<std::size_t>(kHorizon));
  mc.setups.assign(n, std::vector<std::int64_t>(n, 0));
  for (std::size_t j = 0; j < n; ++j) {
    mc.work.push_back(pick(1, 4));
    mc.lengths.push_back(mc.work.back() + (mc.pausingJobs ? pick(0, 2) : 0));
    mc.releases.push_back(pick(0, 6));
    for (std::size_t k = 0; k < n; ++k)
      if (j != k) mc.setups[j][k] = pick(0, 5);
  }
  return mc;
}

// The machine's model in `m`, its elements read as `reads` says, the
// makespan minimised; the jobs' starts and ends in `starts` and `ends`.
// Returns the makespan.
int buildMachine(VnOptimizer* m, const Machine& mc, Reads reads, std::vector<int>& starts, std::vector<int>& ends) {
  const std::size_t n = mc.work.size();
  const auto constant = [&](std::int64_t v) { return vn_create_int_constant(m, v); };
  const int calendar = vn_create_int_const_array(m, mc.calendar.data(), static_cast<int>(kHorizon));
  const auto workOver = [&](int from, int to) {
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    return vn_create_expression_2(m, VN_OPERATOR_SUM, vn_create_expression_2(m, VN_OPERATOR_RANGE, from, to),
                                  vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t,
                                                         vn_create_expression_2(m, VN_OPERATOR_AT, calendar, t)));
  };
  std::vector<int> jobs;
  for (std::size_t j = 0; j < n; ++j) {
    const int job = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, constant(0), constant(kHorizon));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, job),
                                                constant(mc.lengths[j])));
    jobs.push_back(job);
    starts.push_back(vn_create_expression_1(m, VN_OPERATOR_START, job));
    ends.push_back(vn_create_expression_1(m, VN_OPERATOR_END, job));
  }
  const int matrix = scheduling_solve::constantMatrix(m, mc.setups);
  const int releases = vn_create_int_const_array(m, mc.releases.data(), static_cast<int>(n));
  const int work = vn_create_int_const_array(m, mc.work.data(), static_cast<int>(n));
  const int array = vn_create_expression_n(m, VN_OPERATOR_ARRAY, jobs.data(), static_cast<int>(n));
  const int list = vn_create_expression_1(m, VN_OPERATOR_LIST, constant(static_cast<std::int64_t>(n)));
  const int count = vn_create_expression_1(m, VN_OPERATOR_COUNT, list);
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, count, constant(static_cast<std::int64_t>(n))));
  const int i = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
  int uses = 0;
  const auto previousIndex = [&] {
    if (reads != Reads::EachUseMixedIndex) return vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(-1));
    switch (uses++ % 3) {
      case 0: return vn_create_expression_2(m, VN_OPERATOR_SUM, i, constant(-1));
      case 1: return vn_create_expression_2(m, VN_OPERATOR_SUM, constant(-1), i);
      default: return vn_create_expression_2(m, VN_OPERATOR_SUB, i, constant(1));
    }
  };
  const int previousOnce = vn_create_expression_2(m, VN_OPERATOR_AT, list, previousIndex());
  const int nextOnce = vn_create_expression_2(m, VN_OPERATOR_AT, list, i);
  const auto previous = [&] {
    return reads == Reads::Once ? previousOnce : vn_create_expression_2(m, VN_OPERATOR_AT, list, previousIndex());
  };
  const auto next = [&] { return reads == Reads::Once ? nextOnce : vn_create_expression_2(m, VN_OPERATOR_AT, list, i); };
  // The job of an element is read again at each use in every spelling.
  const auto timeOf = [&](int op, int element) {
    return vn_create_expression_1(m, op, vn_create_expression_2(m, VN_OPERATOR_AT, array, element));
  };
  const auto released = [&](const auto& element) {
    return vn_create_expression_2(m, VN_OPERATOR_GEQ, timeOf(VN_OPERATOR_START, element()),
                                  vn_create_expression_2(m, VN_OPERATOR_AT, releases, element()));
  };
  const auto processed = [&](const auto& element) {
    return vn_create_expression_2(
        m, VN_OPERATOR_GEQ, workOver(timeOf(VN_OPERATOR_START, element()), timeOf(VN_OPERATOR_END, element())),
        vn_create_expression_2(m, VN_OPERATOR_AT, work, element()));
  };
  std::vector<int> conditions{
      vn_create_expression_2(m, VN_OPERATOR_LEQ, timeOf(VN_OPERATOR_END, previous()),
                             timeOf(VN_OPERATOR_START, next())),
      vn_create_expression_2(m, VN_OPERATOR_GEQ,
                             workOver(timeOf(VN_OPERATOR_END, previous()), timeOf(VN_OPERATOR_START, next())),
                             vn_create_expression_3(m, VN_OPERATOR_AT, matrix, previous(), next())),
      released(previous), released(next)};
  if (mc.pausingJobs) {
    conditions.push_back(processed(previous));
    conditions.push_back(processed(next));
  }
  const int body = vn_create_expression_n(m, VN_OPERATOR_AND, conditions.data(), static_cast<int>(conditions.size()));
  vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND,
                                              vn_create_expression_2(m, VN_OPERATOR_RANGE, constant(1), count),
                                              vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, i, body)));
  const int makespan = vn_create_expression_n(m, VN_OPERATOR_MAX, ends.data(), static_cast<int>(n));
  vn_add_objective(m, makespan, VN_OBJECTIVE_MINIMIZE);
  return makespan;
}

class SuspendedTransitionSolveTest : public ApiTest, public ::testing::WithParamInterface<Spelling> {
 protected:
  std::string log_;
};

class SuspendedTransitionProofTest : public ApiTest {
 protected:
  std::string log_;
};

TEST_P(SuspendedTransitionSolveTest, TheOptimumIsTheEnumeratedOne) {
  const Spelling& spelling = GetParam();
  std::mt19937 draw(32120);
  for (int round = 0; round < spelling.rounds; ++round) {
    const std::size_t n = 4 + static_cast<std::size_t>(round % 2);
    const Machine mc = randomMachine(draw, n, round);
    const std::int64_t optimum = enumerate(mc);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + mc.toString());
    ASSERT_GT(optimum, 0);
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::setSchedulingDetectionLog(m, log_, kTimeLimit);
    if (!spelling.mergeDuplicates) vn_attrs_set_int(vn_params(m), "duplicatesRemoverEnabled", 0);
    std::vector<int> starts, ends;
    const int makespan = buildMachine(m, mc, spelling.reads, starts, ends);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    EXPECT_NE(log_.find("[ listTransition ]"), std::string::npos) << log_;
    // The setup is a suspended comparison from the previous end to the next
    // start; a pausing job's work one over its own span.
    EXPECT_NE(log_.find("work(1..3, F"), std::string::npos) << log_;
    if (mc.pausingJobs) {
      EXPECT_NE(log_.find("work(0, F"), std::string::npos) << log_;
      EXPECT_NE(log_.find("work(3, F"), std::string::npos) << log_;
    }
    VnSolution* solution = vn_best_solution(m);
    ASSERT_NE(solution, nullptr);
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, makespan), optimum);
    // The schedule itself, read back in start order.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return vn_solution_int_value(solution, starts[a]) < vn_solution_int_value(solution, starts[b]);
    });
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t j = order[k];
      const std::int64_t s = vn_solution_int_value(solution, starts[j]);
      const std::int64_t e = vn_solution_int_value(solution, ends[j]);
      EXPECT_GE(s, mc.releases[j]);
      EXPECT_EQ(e - s, mc.lengths[j]);
      if (mc.pausingJobs) {
        EXPECT_GE(mc.workOver(s, e), mc.work[j]) << "job " << j;
      }
      if (k == 0) continue;
      const std::size_t p = order[k - 1];
      const std::int64_t pe = vn_solution_int_value(solution, ends[p]);
      EXPECT_LE(pe, s) << "jobs " << p << " and " << j;
      EXPECT_GE(mc.workOver(pe, s), mc.setups[p][j]) << "jobs " << p << " and " << j;
    }
  }
}

// Machines of 6 jobs, each drawn from a seed of its own, are proven within
// an iteration budget a few times what the proofs take: the setup's work
// also bounds the time between two jobs, so the list transition filters
// the pairs that are not consecutive and the bound meets the optimum.
TEST_F(SuspendedTransitionProofTest, SixJobMachinesAreProvenWithinAnIterationBudget) {
  for (const int seed : {1, 2, 5, 6, 9, 12}) {
    std::mt19937 draw(static_cast<std::uint32_t>(32120 + seed));
    const Machine mc = randomMachine(draw, 6, seed - 1);
    const std::int64_t optimum = enumerate(mc);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + mc.toString());
    ASSERT_GT(optimum, 0);
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::setSchedulingDetectionLog(m, log_, kTimeLimit);
    vn_attrs_set_llong(vn_params(m), "schedulingIterationLimit", 12000);
    std::vector<int> starts, ends;
    const int makespan = buildMachine(m, mc, Reads::Once, starts, ends);
    vn_close(m);
    vn_solve(m);
    expectNoError();
    VnSolution* solution = vn_best_solution(m);
    ASSERT_NE(solution, nullptr);
    ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, makespan), optimum);
    EXPECT_EQ(vn_solution_int_objective_bound(solution, 0), optimum);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SuspendedTransitionSolveTest,
    ::testing::Values(Spelling{"elementsBoundOnce", Reads::Once, true, 8},
                      Spelling{"elementsReadAtEachUse", Reads::EachUse, true, 4},
                      Spelling{"elementsReadAtEachUseUnmerged", Reads::EachUse, false, 4},
                      Spelling{"elementsBoundOnceUnmerged", Reads::Once, false, 4},
                      Spelling{"indexSpelledThreeWaysUnmerged", Reads::EachUseMixedIndex, false, 4}),
    [](const ::testing::TestParamInfo<Spelling>& info) { return std::string(info.param.label); });

}  // namespace suspended_transition_solve_test
}  // namespace vorlan::test
