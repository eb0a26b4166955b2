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
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "api/SuspendedTransitionMachine.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace suspended_transition_solve_test {

using suspended_transition::buildMachine;
using suspended_transition::enumerate;
using suspended_transition::Machine;
using suspended_transition::randomMachine;
using suspended_transition::Reads;
using suspended_transition::Setup;

// The solves end at their proofs.
constexpr int kTimeLimit = kProofAllowance;

struct Spelling {
  const char* label;
  Reads reads;
  // With false the duplicates removal is off: the reads written again
  // reach the recogniser as separate nodes.
  bool mergeDuplicates;
  int rounds;
};

void PrintTo(const Spelling& s, std::ostream* os) { *os << s.label; }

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
    const std::int64_t optimum = enumerate(mc, true);
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + mc.toString());
    ASSERT_GT(optimum, 0);
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::setSchedulingDetectionLog(m, log_, kTimeLimit);
    if (!spelling.mergeDuplicates) vn_attrs_set_int(vn_params(m), "duplicatesRemoverEnabled", 0);
    std::vector<int> starts, ends;
    const int makespan = buildMachine(m, mc, spelling.reads, Setup::Suspended, &starts, ends);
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
    const std::int64_t optimum = enumerate(mc, true);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + mc.toString());
    ASSERT_GT(optimum, 0);
    log_.clear();
    OptimizerPtr o = createOptimizer();
    VnOptimizer* m = o.get();
    scheduling_solve::setSchedulingDetectionLog(m, log_, kTimeLimit);
    vn_attrs_set_llong(vn_params(m), "schedulingIterationLimit", 12000);
    std::vector<int> starts, ends;
    const int makespan = buildMachine(m, mc, Reads::Once, Setup::Suspended, &starts, ends);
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
