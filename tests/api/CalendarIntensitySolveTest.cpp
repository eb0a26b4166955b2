// Calendars and efficiency profiles over task spans, solved by the
// scheduling engine alone through the C interface: four jobs on one
// machine (kept apart by an `or` of precedences per pair, released at
// given dates) may only run while a calendar is open, written
// and(I, t => C[t]), or while an efficiency profile is at least 2, written
// min(I, t => E[t]) >= 2, or only where the work the profile does over the
// job reaches an amount, sum(I, t => E[t]) >= w. The engine reaches the
// makespan an enumeration of the job orders gives, the returned schedule
// satisfies the profiles, and no node is lifted. Optional jobs whose
// profile condition is stated under their presence reach the weight an
// enumeration of their placements gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/IntensityProfileSupport.h"
#include "api/SchedulingSolveSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace calendar_intensity_solve_test {

constexpr int kJobs = 4;
constexpr std::int64_t kHorizon = 24;

using Form = intensity_profile_support::ProfileForm;

const char* nameOf(Form f) {
  switch (f) {
    case Form::OpenCalendar: return "and(I, t => C[t])";
    case Form::EfficiencyAtLeastTwo: return "min(I, t => E[t]) >= 2";
    default: return "sum(I, t => E[t]) >= w";
  }
}

struct Instance : intensity_profile_support::ProfileJobs {
  std::string text() const {
    std::ostringstream out;
    out << nameOf(form) << "; profile";
    for (const std::int64_t v : profile) out << " " << v;
    for (int j = 0; j < kJobs; ++j) {
      out << "; job " << j << ": length " << lengths[static_cast<std::size_t>(j)] << ", release "
          << releases[static_cast<std::size_t>(j)];
      if (form == Form::WorkAtLeast) out << ", work " << work[static_cast<std::size_t>(j)];
    }
    return out.str();
  }
};

Instance randomInstance(std::mt19937& rng, Form form) {
  Instance inst;
  intensity_profile_support::drawProfileJobs(rng, form, inst);
  return inst;
}

class CalendarIntensitySolveTest : public scheduling_solve::SchedulingOnlyTest {
 protected:
  CalendarIntensitySolveTest() {
    settings_.debugVariable = "INTENSITY_DEBUG";
    settings_.advancedStats = false;
  }

  void expectOptimum(const Instance& inst);
};

void CalendarIntensitySolveTest::expectOptimum(const Instance& inst) {
  log_.clear();
  OptimizerPtr o = schedulingOnly();
  VnOptimizer* m = o.get();
  const auto cst = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
  const int profile = vn_create_int_const_array(m, inst.profile.data(), static_cast<int>(inst.profile.size()));
  std::vector<int> jobs;
  for (int j = 0; j < kJobs; ++j) {
    const auto k = static_cast<std::size_t>(j);
    const int a = vn_create_expression_2(m, VN_OPERATOR_INTERVAL, cst(0), cst(kHorizon));
    jobs.push_back(a);
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_EQ, vn_create_expression_1(m, VN_OPERATOR_LENGTH, a),
                                                cst(inst.lengths[k])));
    vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_LEQ, cst(inst.releases[k]),
                                                vn_create_expression_1(m, VN_OPERATOR_START, a)));
    const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
    const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t, vn_create_expression_2(m, VN_OPERATOR_AT, profile, t));
    switch (inst.form) {
      case Form::OpenCalendar:
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_AND, a, f));
        break;
      case Form::EfficiencyAtLeastTwo:
        vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_2(m, VN_OPERATOR_MIN, a, f), cst(2)));
        break;
      case Form::WorkAtLeast:
        vn_add_constraint(
            m, vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_2(m, VN_OPERATOR_SUM, a, f), cst(inst.work[k])));
        break;
    }
  }
  for (int a = 0; a < kJobs; ++a) {
    for (int b = a + 1; b < kJobs; ++b) {
      const int before = vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, jobs[static_cast<std::size_t>(a)]),
                                                vn_create_expression_1(m, VN_OPERATOR_START, jobs[static_cast<std::size_t>(b)]));
      const int after = vn_create_expression_2(m, VN_OPERATOR_LEQ, vn_create_expression_1(m, VN_OPERATOR_END, jobs[static_cast<std::size_t>(b)]),
                                               vn_create_expression_1(m, VN_OPERATOR_START, jobs[static_cast<std::size_t>(a)]));
      vn_add_constraint(m, vn_create_expression_2(m, VN_OPERATOR_OR, before, after));
    }
  }
  const int makespan = scheduling_solve::addMakespan(m, jobs);
  vn_close(m);
  vn_solve(m);
  expectNoError();

  const std::int64_t optimum = intensity_profile_support::leastMakespan(inst);
  ASSERT_GT(optimum, 0) << inst.text();
  // Detected with nothing lifted (a lift would be counted on this line).
  EXPECT_NE(log_.find("Scheduling model detected."), std::string::npos) << inst.text() << "\n" << log_;
  EXPECT_EQ(log_.find("Lifting node"), std::string::npos) << inst.text() << "\n" << log_;
  VnSolution* solution = vn_best_solution(m);
  const VnSolutionStatus status = vn_solution_status(solution);
  ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << inst.text() << log_;
  EXPECT_EQ(vn_solution_int_value(solution, makespan), optimum) << inst.text() << "\n" << log_;
  // The returned schedule: each job where its profile allows it.
  for (int j = 0; j < kJobs; ++j) {
    const std::int64_t s = vn_solution_interval_value(solution, jobs[static_cast<std::size_t>(j)]).start;
    EXPECT_TRUE(inst.fits(j, s)) << inst.text() << ": job " << j << " at " << s;
  }
}

TEST_F(CalendarIntensitySolveTest, JobsWithinProfilesReachTheEnumeratedMakespan) {
  std::mt19937 rng(7031u);
  for (const Form form : {Form::OpenCalendar, Form::EfficiencyAtLeastTwo, Form::WorkAtLeast}) {
    int solved = 0;
    for (int attempt = 0; attempt < 40 && solved < 3; ++attempt) {
      const Instance inst = randomInstance(rng, form);
      if (intensity_profile_support::leastMakespan(inst) < 0) continue;
      SCOPED_TRACE(inst.text());
      expectOptimum(inst);
      ++solved;
    }
    EXPECT_EQ(solved, 3) << nameOf(form);
  }
}

// Optional jobs, each worth a weight, may only be performed while the
// calendar is open and the efficiency profile reaches 2 over them:
// iif(presence(I), and(I, t => C[t]), 1) and iif(presence(I),
// min(I, t => E[t]) >= 2, 1), each job within its window. The engine
// maximises the weight of the performed jobs to what an enumeration of
// each job's placements gives, without lifting anything.
TEST_F(CalendarIntensitySolveTest, OptionalJobsUnderTheirPresenceReachTheEnumeratedWeight) {
  std::mt19937 rng(5519u);
  for (int round = 0; round < 4; ++round) {
    std::vector<std::int64_t> calendar;
    std::vector<std::int64_t> efficiency;
    for (std::int64_t t = 0; t < kHorizon; ++t) {
      calendar.push_back(rng() % 3 == 0 ? 0 : 1);
      efficiency.push_back(static_cast<std::int64_t>(rng() % 4));
    }
    std::array<std::int64_t, kJobs> lengths{};
    std::array<std::int64_t, kJobs> releases{};
    std::array<std::int64_t, kJobs> weights{};
    std::array<bool, kJobs> byEfficiency{};
    std::int64_t best = 0;
    std::ostringstream shown;
    shown << "calendar";
    for (const std::int64_t v : calendar) shown << " " << v;
    shown << "; efficiency";
    for (const std::int64_t v : efficiency) shown << " " << v;
    for (int j = 0; j < kJobs; ++j) {
      const auto k = static_cast<std::size_t>(j);
      lengths[k] = 2 + static_cast<std::int64_t>(rng() % 4);
      releases[k] = static_cast<std::int64_t>(rng() % 12);
      weights[k] = 1 + static_cast<std::int64_t>(rng() % 5);
      byEfficiency[k] = rng() % 2 == 0;
      shown << "; job " << j << ": length " << lengths[k] << ", window [" << releases[k] << ", " << releases[k] + 8
            << "], weight " << weights[k] << (byEfficiency[k] ? ", efficiency" : ", calendar");
      // Jobs do not interact: a job counts when some placement fits.
      bool fits = false;
      for (std::int64_t s = releases[k]; s + lengths[k] <= std::min(releases[k] + 8, kHorizon) && !fits; ++s) {
        bool all = true;
        for (std::int64_t t = s; t < s + lengths[k]; ++t) {
          all = all && (byEfficiency[k] ? efficiency[static_cast<std::size_t>(t)] >= 2 : calendar[static_cast<std::size_t>(t)] == 1);
        }
        fits = all;
      }
      if (fits) best += weights[k];
    }
    SCOPED_TRACE(shown.str());

    log_.clear();
    OptimizerPtr o = schedulingOnly();
    VnOptimizer* m = o.get();
    const auto cst = [m](std::int64_t v) { return vn_create_int_constant(m, v); };
    const int c = vn_create_int_const_array(m, calendar.data(), static_cast<int>(calendar.size()));
    const int e = vn_create_int_const_array(m, efficiency.data(), static_cast<int>(efficiency.size()));
    std::vector<int> terms;
    for (int j = 0; j < kJobs; ++j) {
      const auto k = static_cast<std::size_t>(j);
      const int a = vn_create_expression_2(m, VN_OPERATOR_OPTIONAL_INTERVAL, cst(releases[k]),
                                           cst(std::min(releases[k] + 8, kHorizon)));
      const int presence = vn_create_expression_1(m, VN_OPERATOR_PRESENCE, a);
      // The length, read only when the job is performed.
      vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence,
                                                  vn_create_expression_2(m, VN_OPERATOR_EQ,
                                                                         vn_create_expression_1(m, VN_OPERATOR_LENGTH, a),
                                                                         cst(lengths[k])),
                                                  cst(1)));
      const int t = vn_create_expression(m, VN_OPERATOR_ARGUMENT);
      const int f = vn_create_expression_2(m, VN_OPERATOR_LAMBDA_FUNCTION, t,
                                           vn_create_expression_2(m, VN_OPERATOR_AT, byEfficiency[k] ? e : c, t));
      const int body = byEfficiency[k]
                           ? vn_create_expression_2(m, VN_OPERATOR_GEQ, vn_create_expression_2(m, VN_OPERATOR_MIN, a, f), cst(2))
                           : vn_create_expression_2(m, VN_OPERATOR_AND, a, f);
      vn_add_constraint(m, vn_create_expression_3(m, VN_OPERATOR_IF, presence, body, cst(1)));
      terms.push_back(vn_create_expression_2(m, VN_OPERATOR_PROD, cst(weights[k]), presence));
    }
    const int total = vn_create_expression_n(m, VN_OPERATOR_SUM, terms.data(), kJobs);
    vn_add_objective(m, total, VN_OBJECTIVE_MAXIMIZE);
    vn_close(m);
    vn_solve(m);
    expectNoError();

    EXPECT_NE(log_.find("Scheduling model detected."), std::string::npos) << log_;
    EXPECT_EQ(log_.find("Lifting node"), std::string::npos) << log_;
    VnSolution* solution = vn_best_solution(m);
    const VnSolutionStatus status = vn_solution_status(solution);
    ASSERT_TRUE(status == VN_SOLUTION_STATUS_FEASIBLE || status == VN_SOLUTION_STATUS_OPTIMAL) << log_;
    EXPECT_EQ(vn_solution_int_value(solution, total), best) << log_;
  }
}

}  // namespace calendar_intensity_solve_test
}  // namespace vorlan::test
