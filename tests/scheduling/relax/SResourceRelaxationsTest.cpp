// The one-machine rules of the resource relaxations, each checked on its
// textbook cases and against a second computation: a time-stepped
// preemptive simulation for Jackson, every job order for Smith, every set
// of on-time jobs for Moore-Hodgson.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "scheduling/relax/SRelaxTestSupport.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/relax/SJacksonRelaxation.h"
#include "scheduling/relax/SMooreHodgsonRelaxation.h"
#include "scheduling/relax/SSmithRelaxation.h"

namespace vorlan::scheduling {
namespace sresource_relaxations_test {

using srelax_test::Job;

// Intervals of a machine (not closed: the rules read bounds only) and the
// description whose terms are those intervals.
struct Machine {
  // The relaxations receive the addresses of the other three members, so a Machine must outlive
  // them and stay in place. Changes to the description made after construction are seen by them;
  // the ratio test relies on it.
  SModel model;
  std::vector<SIntervalVar*> intervals;
  SRelaxObjective description;
  SCoverCount coverCount;

  Machine(const std::vector<Job>& jobs, std::int32_t mode, std::int32_t kind, bool optional = false,
          std::int64_t endMax = 1000) {
    description.mode = mode;
    description.kind = kind;
    for (const Job& j : jobs) {
      intervals.push_back(model.createIntervalVar(optional, j.release, 1000, 0, endMax, j.processing, j.processing));
      description.terms.push_back(intervals.back());
      description.weights.push_back(static_cast<double>(j.weight));
      // Weights and offsets run parallel to the terms. For kEnd and kAbsent the offsets stay
      // empty; for the other kinds the job's due date is the offset.
      if (kind != srelaxkind::kEnd && kind != srelaxkind::kAbsent) description.offsets.push_back(j.due);
    }
  }

  // Adds the intervals a relaxation accepts, under their position in the list. A rejected one
  // leaves a gap, so job numbers keep matching intervals and terms.
  template <class R>
  void addAll(R& r) {
    for (std::size_t i = 0; i < intervals.size(); ++i) {
      if (r.acceptsInterval(*intervals[i])) r.addJob(static_cast<std::int32_t>(i));
    }
  }
};

std::vector<Job> jobsOf(const std::vector<std::array<std::int64_t, 3>>& rpd) {
  std::vector<Job> jobs;
  for (const auto& [r, p, d] : rpd) jobs.push_back(Job{r, p, d, 1});
  return jobs;
}

TEST(SResourceRelaxationsTest, JacksonSequencesByDueDate) {
  Machine m(jobsOf({{0, 2, 5}, {0, 3, 4}, {0, 1, 6}}), srelaxmode::kMax, srelaxkind::kEndPlus);
  JacksonRelaxation r(nullptr, &m.intervals, &m.description);
  m.addAll(r);
  // By due date the order is 1, 0, 2: job 1 ends at 3 (lateness -1), job 0 at 5 (0) and job 2 at 6
  // (0), so the largest lateness is 0.
  const SRelaxResult result = r.fullBound();
  EXPECT_EQ(result.bound, 0.0);
  EXPECT_EQ(result.order, (std::vector<std::int32_t>{1, 0, 2}));
  // Equal due dates keep the job order.
  Machine tie(jobsOf({{0, 2, 5}, {0, 3, 5}, {0, 1, 5}}), srelaxmode::kMax, srelaxkind::kEndPlus);
  const std::vector<std::int32_t> all = {0, 1, 2};
  const JacksonInstance instance(&all, tie.intervals, nullptr, [](std::int32_t) { return 5; });
  EXPECT_EQ(instance.sequence(false).order, all);
}

TEST(SResourceRelaxationsTest, JacksonPreemptsForTheUrgentJob) {
  Machine m(jobsOf({{0, 10, 20}, {2, 1, 3}}), srelaxmode::kMax, srelaxkind::kEndPlus);
  const std::vector<std::int32_t> jobs = {0, 1};
  const std::vector<std::int64_t> due = {20, 3};
  const JacksonInstance instance(&jobs, m.intervals, nullptr,
                                 [&due](std::int32_t j) { return due[static_cast<std::size_t>(j)]; });
  // Job 0 runs from 0 to 2, job 1 from 2 to 3 with lateness 0, then job 0 resumes and ends at 11
  // with lateness -9. The expected order is that of completion, so the preempted job 0 comes last.
  const SRelaxResult r = instance.preemptive(
      [&instance](std::int32_t i, std::int32_t j) { return instance.key.at(j) < instance.key.at(i); });
  EXPECT_EQ(r.bound, 0.0);
  EXPECT_EQ(r.order, (std::vector<std::int32_t>{1, 0}));
}

// Preemptive earliest due date, one time unit at a time.
double simulatePreemptive(const std::vector<Job>& jobs) {
  std::vector<std::int64_t> left;
  for (const Job& j : jobs) left.push_back(j.processing);
  // Lateness is negative when every job is early, so the maximum starts far below zero; starting
  // at 0 would hide such results.
  double bound = -1e300;
  std::size_t done = 0;
  for (std::int64_t t = 0; done < jobs.size(); ++t) {
    int run = -1;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      if (left[i] == 0 || jobs[i].release > t) continue;
      // The strict comparison gives ties to the lowest index. Which of two equally urgent jobs
      // runs first may change their completions but not the largest lateness.
      if (run < 0 || jobs[i].due < jobs[static_cast<std::size_t>(run)].due) run = static_cast<int>(i);
    }
    if (run < 0) continue;
    if (--left[static_cast<std::size_t>(run)] == 0) {
      ++done;
      bound = std::max(bound, static_cast<double>(t + 1 - jobs[static_cast<std::size_t>(run)].due));
    }
  }
  return bound;
}

TEST(SResourceRelaxationsTest, JacksonPreemptiveEqualsASimulation) {
  std::mt19937 rng(3141);
  for (int round = 0; round < 200; ++round) {
    const std::vector<Job> jobs = srelax_test::randomJobs(rng, 1 + round % 8);
    Machine m(jobs, srelaxmode::kMax, srelaxkind::kEndPlus);
    std::vector<std::int32_t> all(jobs.size());
    std::iota(all.begin(), all.end(), 0);
    const JacksonInstance instance(&all, m.intervals, nullptr,
                                   [&jobs](std::int32_t j) { return jobs[static_cast<std::size_t>(j)].due; });
    const SRelaxResult r = instance.preemptive(
        [&instance](std::int32_t i, std::int32_t j) { return instance.key.at(j) < instance.key.at(i); });
    // The values are small integers held in doubles, so exact equality is valid.
    ASSERT_EQ(r.bound, simulatePreemptive(jobs)) << srelax_test::describe(jobs);
    ASSERT_EQ(r.order.size(), jobs.size());
  }
}

TEST(SResourceRelaxationsTest, SmithFollowsTheRatioRule) {
  std::vector<Job> jobs = {{0, 2, 0, 1}, {5, 1, 0, 1}, {7, 3, 0, 3}};
  Machine m(jobs, srelaxmode::kSum, srelaxkind::kEnd);
  SmithRelaxation r(nullptr, &m.intervals, &m.description, &m.coverCount);
  m.addAll(r);
  // Ratios weight / length are 1/2, 1 and 1, so jobs 1 and 2 come first, in job order. The bound
  // 19 starts the sequence at the smallest release, 0: completions 1, 4 and 6 give 1*1 + 4*3 +
  // 6*1. The releases 5 and 7 delay nothing.
  const SRelaxResult result = r.fullBound();
  EXPECT_EQ(result.order, (std::vector<std::int32_t>{1, 2, 0}));
  EXPECT_EQ(result.bound, 19.0);
  // Each term carried once: the shared bound is the full one.
  EXPECT_EQ(r.sharedBound(), 19.0);
  // A term of weight 2 carried by A with a lag of 5: A weighs 3 and goes
  // first (completions 2, 3 and 6), and the lag adds 2 times 5.
  m.description.weights.push_back(2.0);
  m.description.terms.push_back(nullptr);
  r.attach(3, 0, 5);
  EXPECT_EQ(r.fullBound().order, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(r.fullBound().bound, 2.0 * 3 + 3.0 * 1 + 6.0 * 3 + 10.0);
}

TEST(SResourceRelaxationsTest, SmithIsOptimalWithACommonRelease) {
  std::mt19937 rng(2718);
  for (int round = 0; round < 60; ++round) {
    std::vector<Job> jobs = srelax_test::randomJobs(rng, 3 + round % 5);
    for (Job& j : jobs) j.release = 0;
    Machine m(jobs, srelaxmode::kSum, srelaxkind::kEnd);
    SmithRelaxation r(nullptr, &m.intervals, &m.description, &m.coverCount);
    m.addAll(r);
    const SRelaxResult result = r.fullBound();
    // The order is the one of decreasing ratio weight / length.
    std::vector<std::int32_t> byRatio(jobs.size());
    std::iota(byRatio.begin(), byRatio.end(), 0);
    std::stable_sort(byRatio.begin(), byRatio.end(), [&jobs](std::int32_t x, std::int32_t y) {
      const Job& a = jobs[static_cast<std::size_t>(x)];
      const Job& b = jobs[static_cast<std::size_t>(y)];
      // Compares the ratios by cross products, with no division: weight 2 over length 3 goes
      // before weight 1 over length 2, since 2*2 > 1*3. The stable sort keeps equal ratios in job
      // order, and the relaxation must break ties the same way.
      return a.weight * b.processing > b.weight * a.processing;
    });
    ASSERT_EQ(result.order, byRatio) << srelax_test::describe(jobs);
    ASSERT_EQ(result.bound, static_cast<double>(srelax_test::bruteForce(jobs, srelax_test::Objective::kWeightedCompletion)))
        << srelax_test::describe(jobs);
  }
}

TEST(SResourceRelaxationsTest, MooreHodgsonDropsTheLongestLateJob) {
  Machine m(jobsOf({{0, 2, 2}, {0, 3, 4}, {0, 2, 5}}), srelaxmode::kSum, srelaxkind::kLate);
  MooreHodgsonRelaxation r(nullptr, &m.intervals, &m.description, &m.coverCount);
  m.addAll(r);
  // By due date job 0 ends at 2, on time, and job 1 at 5, past its date 4. The longest so far, job
  // 1, is dropped; job 2 then ends at 4, before 5. One job is late, and it is listed after the
  // on-time jobs.
  const SRelaxResult result = r.fullBound();
  EXPECT_EQ(result.bound, 1.0);
  EXPECT_EQ(result.order, (std::vector<std::int32_t>{0, 2, 1}));
  EXPECT_EQ(r.sharedBound(), 1.0);
}

TEST(SResourceRelaxationsTest, MooreHodgsonCountsIntervalsThatCannotFit) {
  // Absence terms: the interval of length 5 cannot end by 4.
  Machine m(jobsOf({{0, 5, 0}, {0, 1, 0}, {0, 1, 0}}), srelaxmode::kSum, srelaxkind::kAbsent, true);
  // The latest ends play the part of due dates here. Lengths 5, 1 and 1 against 4, 10 and 10 leave
  // one interval that cannot be present.
  m.intervals[0]->domain.endMax = 4;
  m.intervals[1]->domain.endMax = 10;
  m.intervals[2]->domain.endMax = 10;
  MooreHodgsonRelaxation r(nullptr, &m.intervals, &m.description, &m.coverCount);
  m.addAll(r);
  ASSERT_EQ(r.jobs.size(), 3U);
  EXPECT_EQ(r.fullBound().bound, 1.0);
}

// The least weight of the jobs that must be late with every job released at
// 0: the best set of on-time jobs, each set checked by due date.
double bruteForceLate(const std::vector<Job>& jobs) {
  // Tries each subset as the set of on-time jobs, so the cost doubles with each job: 8 jobs give
  // 256 sets. The empty set always passes, so the result is at worst the total weight.
  const std::size_t n = jobs.size();
  double best = 1e300;
  for (std::uint32_t mask = 0; mask < (1U << n); ++mask) {
    std::vector<std::size_t> kept;
    double late = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if ((mask >> i) & 1U) {
        kept.push_back(i);
      } else {
        late += static_cast<double>(jobs[i].weight);
      }
    }
    // If a set can be on time in some order, it is on time by increasing due date, so one order
    // per set is enough.
    std::stable_sort(kept.begin(), kept.end(), [&jobs](std::size_t a, std::size_t b) { return jobs[a].due < jobs[b].due; });
    std::int64_t t = 0;
    bool onTime = true;
    for (std::size_t i : kept) {
      t += jobs[i].processing;
      onTime = onTime && t <= jobs[i].due;
    }
    if (onTime) best = std::min(best, late);
  }
  return best;
}

TEST(SResourceRelaxationsTest, MooreHodgsonAgainstEverySetOfLateJobs) {
  std::mt19937 rng(1618);
  // Unit weights, equal lengths with weights, weights falling with length
  // (the cases the rule solves exactly), then any weights (a bound).
  for (int variant = 0; variant < 4; ++variant) {
    for (int round = 0; round < 80; ++round) {
      std::vector<Job> jobs = srelax_test::randomJobs(rng, 3 + round % 6);
      for (Job& j : jobs) {
        // Moves every job to release 0 and keeps the length of its window. This comes before the
        // variants, so in variant 1 a job of length 3 may have a due date of 1 or 2 and be late in
        // any order.
        j.due -= j.release;
        j.release = 0;
        if (variant == 0) j.weight = 1;
        if (variant == 1) j.processing = 3;
        // Lengths 1 to 6 give weights 7 down to 2, so longer jobs weigh less and weights stay
        // positive.
        if (variant == 2) j.weight = 8 - j.processing;
      }
      Machine m(jobs, srelaxmode::kSum, srelaxkind::kLate);
      MooreHodgsonRelaxation r(nullptr, &m.intervals, &m.description, &m.coverCount);
      m.addAll(r);
      const double bound = r.fullBound().bound;
      const double truth = bruteForceLate(jobs);
      if (variant < 3) {
        ASSERT_EQ(bound, truth) << "variant " << variant << ": " << srelax_test::describe(jobs);
      } else {
        ASSERT_LE(bound, truth) << srelax_test::describe(jobs);
      }
    }
  }
}

TEST(SResourceRelaxationsTest, JobsWithoutTermsGiveNoBound) {
  Machine m(jobsOf({{0, 2, 2}, {0, 3, 4}, {0, 2, 5}}), srelaxmode::kSum, srelaxkind::kLate);
  SRelaxObjective empty = m.description;
  // Weights and offsets stay in the copy, so the missing terms alone must silence the three rules.
  empty.terms.assign(3, nullptr);
  MooreHodgsonRelaxation mh(nullptr, &m.intervals, &empty, &m.coverCount);
  SmithRelaxation smith(nullptr, &m.intervals, &empty, &m.coverCount);
  JacksonRelaxation jackson(nullptr, &m.intervals, &empty);
  m.addAll(mh);
  m.addAll(smith);
  m.addAll(jackson);
  for (ResourceRelaxation* r : std::vector<ResourceRelaxation*>{&mh, &smith, &jackson}) {
    const SRelaxResult result = r->fullBound();
    // Minus infinity claims nothing as a lower bound, whereas 0 would be a real claim that some
    // objectives, such as a negative lateness, do not satisfy.
    EXPECT_EQ(result.bound, -INFINITY);
    EXPECT_TRUE(result.order.empty());
  }
  EXPECT_EQ(mh.sharedBound(), -INFINITY);
  EXPECT_EQ(smith.sharedBound(), -INFINITY);
}

TEST(SResourceRelaxationsTest, LinkJobIsTheFarthestReachingJob) {
  Machine m(jobsOf({{0, 2, 2}, {0, 3, 4}, {0, 2, 5}}), srelaxmode::kSum, srelaxkind::kLate);
  SmithRelaxation r(nullptr, &m.intervals, &m.description, &m.coverCount);
  m.addAll(r);
  std::vector<std::int64_t> lags(m.model.precNet->nodes.size(), kSRelaxUnreachable);
  EXPECT_EQ(r.pickLinkJob(lags), -1);
  lags[m.intervals[0]->endNode->index()] = 4;  // reach 4 + 2
  lags[m.intervals[1]->endNode->index()] = 3;  // reach 3 + 3, later in job order
  EXPECT_EQ(r.pickLinkJob(lags), 0);
  lags[m.intervals[2]->endNode->index()] = 5;  // reach 7
  EXPECT_EQ(r.pickLinkJob(lags), 2);
}

TEST(SResourceRelaxationsTest, LinkedTermsMoveDueDatesAndCounts) {
  // Three jobs and two terms off the machine (dates 20 and 30).
  Machine m(jobsOf({{0, 2, 9}, {0, 3, 9}, {0, 2, 9}}), srelaxmode::kSum, srelaxkind::kLate);
  SIntervalVar* far1 = m.model.createIntervalVar(false, 0, 100, 0, 100, 1, 1);
  SIntervalVar* far2 = m.model.createIntervalVar(false, 0, 100, 0, 100, 1, 1);
  // The terms now belong to intervals outside the machine, so no job has a term of its own and the
  // due dates checked below come from linking alone.
  m.description.terms = {far1, far2};
  m.description.offsets = {20, 30};
  m.description.weights = {1.0, 1.0};
  MooreHodgsonRelaxation mh(nullptr, &m.intervals, &m.description, &m.coverCount);
  m.addAll(mh);
  EXPECT_TRUE(mh.splitJobs().empty());
  std::vector<std::int64_t> lags(m.model.precNet->nodes.size(), kSRelaxUnreachable);
  lags[m.intervals[1]->endNode->index()] = 4;
  // Job 1 reaches the term with a lag of 4, so the term's date 20 becomes a due date of 20 - 4 =
  // 16 for the job.
  mh.linkTerm(lags, 0);
  EXPECT_EQ(mh.dueOfJob.at(1), 16);
  EXPECT_EQ(mh.termOfJob.at(1), 0U);
  EXPECT_EQ(m.coverCount.at(0), 1);
  // A later due date for the same job changes nothing.
  mh.linkTerm(lags, 1);
  // 30 - 4 = 26 is looser than 16, so the first term keeps the job and term 1 gets no cover entry.
  EXPECT_EQ(mh.dueOfJob.at(1), 16);
  EXPECT_EQ(mh.termOfJob.at(1), 0U);
  EXPECT_EQ(m.coverCount.count(1), 0U);
  // An earlier one takes the job over and the first term loses its cover.
  m.description.offsets[1] = 10;
  mh.linkTerm(lags, 1);
  EXPECT_EQ(mh.dueOfJob.at(1), 6);
  EXPECT_EQ(mh.termOfJob.at(1), 1U);
  // The entry of the first term stays in place with count 0 after the takeover; it is not erased.
  EXPECT_EQ(m.coverCount.at(0), 0);
  EXPECT_EQ(m.coverCount.at(1), 1);
  // Jackson lowers the due date of every job that reaches the term.
  Machine j(jobsOf({{0, 2, 9}, {0, 3, 9}, {0, 2, 9}}), srelaxmode::kMax, srelaxkind::kEndPlus);
  JacksonRelaxation jackson(nullptr, &j.intervals, &j.description);
  j.addAll(jackson);
  std::vector<std::int64_t> jlags(j.model.precNet->nodes.size(), kSRelaxUnreachable);
  jlags[j.intervals[0]->endNode->index()] = 2;
  jlags[j.intervals[2]->endNode->index()] = 0;
  // Where Moore-Hodgson ties the term to one job above, Jackson updates each job that reaches it:
  // 9 - 2 = 7 for job 0, 9 - 0 = 9 for job 2, and job 1 keeps 9 because it does not reach the
  // term.
  jackson.linkTerm(jlags, 1);
  EXPECT_EQ(jackson.dueOfJob.at(0), 7);
  EXPECT_EQ(jackson.dueOfJob.at(1), 9);
  EXPECT_EQ(jackson.dueOfJob.at(2), 9);
}

TEST(SResourceRelaxationsTest, WrappersApplyToTheirShapes) {
  SModel model;
  SRelaxParameters p;
  // The wrappers need a manager, but the shapes are tested on hand-made descriptions, so an empty
  // model and a disabled manager are enough.
  p.enabled = false;
  model.close();
  SRelaxManager manager(model, nullptr, p);
  SRelaxSmith smith(manager);
  SRelaxMooreHodgson mh(manager);
  SRelaxJackson jackson(manager);
  SModel other;
  SIntervalVar* present = other.createIntervalVar(false, 0, 10, 0, 10, 1, 1);
  SIntervalVar* early = other.createIntervalVar(false, -5, 10, -5, 10, 1, 1);
  SIntervalVar* absent = other.createIntervalVar(true, 0, 10, 0, 10, 1, 1);
  absent->domain.absent = 1;
  struct Row {
    std::int32_t mode;
    std::int32_t kind;
    std::vector<SIntervalVar*> terms;
    std::vector<double> weights;
    bool smith;
    bool mh;
    bool jackson;
  };
  // No row suits more than one wrapper. The second shows that a negative weight does not matter on
  // an absent term, the third that it rules Smith out on a present one, and the fourth that an
  // interval with times below 0 does so too.
  const std::vector<Row> rows = {
      {srelaxmode::kSum, srelaxkind::kEnd, {present}, {1.0}, true, false, false},
      {srelaxmode::kSum, srelaxkind::kEnd, {present, absent}, {1.0, -3.0}, true, false, false},
      {srelaxmode::kSum, srelaxkind::kEnd, {present}, {-1.0}, false, false, false},
      {srelaxmode::kSum, srelaxkind::kEnd, {early}, {1.0}, false, false, false},
      {srelaxmode::kMax, srelaxkind::kEnd, {present}, {1.0}, false, false, false},
      {srelaxmode::kSum, srelaxkind::kLate, {present}, {1.0}, false, true, false},
      {srelaxmode::kSum, srelaxkind::kAbsent, {present}, {0.0}, false, true, false},
      {srelaxmode::kSum, srelaxkind::kLate, {present}, {-1.0}, false, false, false},
      {srelaxmode::kMax, srelaxkind::kLate, {present}, {1.0}, false, false, false},
      {srelaxmode::kSum, srelaxkind::kClipped, {present}, {1.0}, false, false, false},
      {srelaxmode::kMax, srelaxkind::kEndPlus, {present}, {1.0}, false, false, true},
      {srelaxmode::kSum, srelaxkind::kEndPlus, {present}, {1.0}, false, false, false},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SRelaxObjective d;
    d.mode = rows[i].mode;
    d.kind = rows[i].kind;
    d.terms = rows[i].terms;
    d.weights = rows[i].weights;
    d.offsets.assign(d.terms.size(), 0);
    EXPECT_EQ(smith.isApplicable(d), rows[i].smith) << i;
    EXPECT_EQ(mh.isApplicable(d), rows[i].mh) << i;
    EXPECT_EQ(jackson.isApplicable(d), rows[i].jackson) << i;
  }
}

}  // namespace sresource_relaxations_test
}  // namespace vorlan::scheduling
