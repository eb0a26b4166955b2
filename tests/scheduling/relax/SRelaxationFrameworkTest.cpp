// The relaxation framework on engine models: the bounds posted by a run are
// lower bounds of the optimum found over every schedule (single machines
// with release and due dates under three objectives, and 4x4 job-shops),
// and the framework's rules for what is posted and what is not.
#include "scheduling/relax/SRelaxationFramework.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/relax/SJacksonRelaxation.h"
#include "scheduling/relax/SRelaxTestSupport.h"

namespace vorlan::scheduling {
namespace srelaxation_framework_test {

using srelax_test::Objective;

const char* nameOf(Objective o) {
  switch (o) {
    case Objective::kMaxLateness: return "max lateness";
    case Objective::kWeightedCompletion: return "weighted completion";
    case Objective::kWeightedLate: return "weighted late jobs";
  }
  return "";
}

// Checks each objective on 40 random instances against the brute-force optimum. One generator runs
// through all three objectives, so changing the rounds or the draws of one objective also changes
// the instances of those after it.
TEST(SRelaxationFrameworkTest, SingleMachineBoundsNeverExceedTheOptimum) {
  std::mt19937 rng(9001);
  for (Objective o : {Objective::kMaxLateness, Objective::kWeightedCompletion, Objective::kWeightedLate}) {
    SCOPED_TRACE(nameOf(o));
    int raised = 0;
    for (int round = 0; round < 40; ++round) {
      // Sizes cycle through 3, 4, 5 and 6 jobs. Three is the least that gives a resource a
      // relaxation, and six keeps the brute force at 720 orders.
      const std::vector<srelax_test::Job> jobs = srelax_test::randomJobs(rng, 3 + round % 4);
      SCOPED_TRACE(srelax_test::describe(jobs));
      const std::int64_t truth = srelax_test::bruteForce(jobs, o);
      srelax_test::OneMachineModel m(jobs, o);
      ASSERT_EQ(m.model.conflict, nullptr);
      const std::int64_t rootMin = m.objective->getMin();
      SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
      SObjectiveValues values(m.model);
      manager.run(values);
      // The horizon lets every order fit, so the instance has a solution and a conflict here would
      // mean that the run refuted a feasible model.
      ASSERT_EQ(m.model.conflict, nullptr);
      ASSERT_LE(m.objective->getMin(), truth);
      ASSERT_LE(values.integerRanges[0].lo, truth);
      // The makespan bound holds for the latest end of every schedule.
      ASSERT_LE(manager.makespanBound, srelax_test::horizonOf(jobs));
      // A run that posts nothing would pass the upper checks above, so the raised instances are
      // counted and each objective must have at least one.
      if (m.objective->getMin() > rootMin) ++raised;
      // Every description of the objective got the machine's record.
      for (const auto& d : manager.objectives) {
        if (d->objective == m.objective) {
          EXPECT_EQ(d->results.size(), 1U);
        }
      }
    }
    // The relaxations do raise the objective on some instances.
    EXPECT_GT(raised, 0);
  }
}

// The best makespan and the best maximum lateness of the jobs (the last
// operation of each job against its due date) over every machine order.
struct JobShopTruth {
  // Each field starts at the largest value so that the first feasible order replaces it. The four
  // minima are taken separately and may come from different machine orders, so together they need
  // not describe one schedule.
  std::int64_t makespan = INT64_MAX;
  std::int64_t lateness = INT64_MAX;
  std::int64_t weightedCompletion = INT64_MAX;
  std::int64_t weightedLate = INT64_MAX;

  std::int64_t of(Objective o) const {
    switch (o) {
      case Objective::kMaxLateness: return lateness;
      case Objective::kWeightedCompletion: return weightedCompletion;
      case Objective::kWeightedLate: return weightedLate;
    }
    return 0;
  }
};

// Enumerates every combination of machine orders, schedules each at its earliest starts and keeps
// the least value per criterion. Operations are numbered job by job, so with 4 machines operation
// 6 is the third one of job 1. Four operations on each of 4 machines give 24 to the power 4, or
// 331776, combinations.
JobShopTruth jobShopTruth(const sjobshop::JobShopInstance& inst, const std::vector<std::int64_t>& due,
                          const std::vector<std::int64_t>& weight) {
  const int n = inst.jobs * inst.machines;
  auto op = [&inst](int a) { return inst.ops[static_cast<std::size_t>(a)]; };
  std::vector<std::vector<int>> orders(static_cast<std::size_t>(inst.machines));
  // Operations are added by increasing index, so every list starts sorted. The enumeration depends
  // on this: next_permutation visits all orders only when it starts from the smallest one.
  for (int a = 0; a < n; ++a) orders[static_cast<std::size_t>(op(a).machine)].push_back(a);
  JobShopTruth truth;
  std::vector<int> machinePred(static_cast<std::size_t>(n));
  std::vector<std::int64_t> start(static_cast<std::size_t>(n));
  std::vector<int> waiting(static_cast<std::size_t>(n));
  std::vector<int> machineNext(static_cast<std::size_t>(n));
  for (;;) {
    // Earliest starts in topological order of job and machine precedences;
    // an order with a cycle leaves operations unscheduled.
    for (const auto& order : orders) {
      for (std::size_t k = 0; k < order.size(); ++k) {
        machinePred[static_cast<std::size_t>(order[k])] = k == 0 ? -1 : order[k - 1];
        machineNext[static_cast<std::size_t>(order[k])] = k + 1 == order.size() ? -1 : order[k + 1];
      }
    }
    std::vector<int> ready;
    for (int a = 0; a < n; ++a) {
      // Counts the predecessors that must finish first: the previous operation of the job and the
      // previous one on the machine, so 0, 1 or 2. With 4 machines operation 5 has a job
      // predecessor (5 % 4 = 1) and operation 4 has none.
      waiting[static_cast<std::size_t>(a)] = (a % inst.machines > 0 ? 1 : 0) + (machinePred[static_cast<std::size_t>(a)] >= 0 ? 1 : 0);
      start[static_cast<std::size_t>(a)] = 0;
      if (waiting[static_cast<std::size_t>(a)] == 0) ready.push_back(a);
    }
    int done = 0;
    while (!ready.empty()) {
      // The order of removal does not matter: an operation enters the list after all its
      // predecessors have passed on their ends, so its start is already final.
      const int a = ready.back();
      ready.pop_back();
      ++done;
      const std::int64_t end = start[static_cast<std::size_t>(a)] + op(a).duration;
      // The successors in the job and on the machine, with -1 where the chain ends: with 4
      // machines operation 7 gives 7 % 4 + 1 = 4 and has no job successor.
      for (int b : {a % inst.machines + 1 < inst.machines ? a + 1 : -1, machineNext[static_cast<std::size_t>(a)]}) {
        if (b < 0) continue;
        start[static_cast<std::size_t>(b)] = std::max(start[static_cast<std::size_t>(b)], end);
        if (--waiting[static_cast<std::size_t>(b)] == 0) ready.push_back(b);
      }
    }
    if (done == n) {
      std::int64_t makespan = 0;
      std::int64_t lateness = INT64_MIN;
      std::int64_t completion = 0;
      std::int64_t late = 0;
      for (int j = 0; j < inst.jobs; ++j) {
        const int last = j * inst.machines + inst.machines - 1;
        const std::int64_t end = start[static_cast<std::size_t>(last)] + op(last).duration;
        const auto sj = static_cast<std::size_t>(j);
        makespan = std::max(makespan, end);
        lateness = std::max(lateness, end - due[sj]);
        completion += weight[sj] * end;
        late += end > due[sj] ? weight[sj] : 0;
      }
      truth.makespan = std::min(truth.makespan, makespan);
      truth.lateness = std::min(truth.lateness, lateness);
      truth.weightedCompletion = std::min(truth.weightedCompletion, completion);
      truth.weightedLate = std::min(truth.weightedLate, late);
    }
    // Advances the orders like an odometer. When next_permutation returns false it has put that
    // machine back to its sorted order, and the carry moves to the next machine; a carry past the
    // last machine ends the enumeration.
    std::size_t m = 0;
    while (m < orders.size() && !std::next_permutation(orders[m].begin(), orders[m].end())) ++m;
    if (m == orders.size()) break;
  }
  return truth;
}

// A job-shop with one disjunctive constraint per machine whose objective
// reads the ends of the jobs' last operations.
struct ObjectiveJobShop {
  SModel model;
  std::vector<SIntervalVar*> ops;
  SIntegerVar* objective = nullptr;

  ObjectiveJobShop(const sjobshop::JobShopInstance& inst, const std::vector<std::int64_t>& due,
                   const std::vector<std::int64_t>& weight, Objective o) {
    const std::int64_t h = inst.totalDuration();
    // Inside this loop o is the operation and hides the objective o of the constructor, which is
    // visible again in the switch below.
    for (const sjobshop::JobShopOperation& o : inst.ops) ops.push_back(model.createIntervalVar(false, 0, h, 0, h, o.duration, o.duration));
    for (std::size_t a = 0; a + 1 < ops.size(); ++a) {
      // Links each operation to the next one of the same job with no delay. The test skips job
      // borders: with 4 machines operation 3 gives 3 % 4 + 1 = 4, so no arc joins 3 and 4.
      if (static_cast<int>(a) % inst.machines + 1 < inst.machines) model.addPrecedenceArc(ops[a]->endNode, 0, ops[a + 1]->startNode, false);
    }
    for (int k = 0; k < inst.machines; ++k) {
      std::vector<SIntervalVar*> on;
      for (std::size_t a = 0; a < ops.size(); ++a) {
        if (inst.ops[a].machine == k) on.push_back(ops[a]);
      }
      model.postDisjoint(on, nullptr, nullptr, nullptr);
    }
    std::vector<SIntegerVar*> terms;
    for (int j = 0; j < inst.jobs; ++j) {
      const auto sj = static_cast<std::size_t>(j);
      SIntegerVar* end = model.createIntervalEnd(ops[static_cast<std::size_t>(j * inst.machines + inst.machines - 1)]);
      switch (o) {
        case Objective::kMaxLateness: terms.push_back(model.createPlusConstant(end, -due[sj])); break;
        case Objective::kWeightedCompletion: terms.push_back(model.createTimesConstant(end, weight[sj])); break;
        case Objective::kWeightedLate:
          // Times are integers, so being late is the same as end >= due + 1. With due 15 and
          // weight 3, an end of 15 costs 0 and an end of 16 costs 3.
          terms.push_back(model.createTimesConstant(model.createGreaterOrEqualConstant(end, due[sj] + 1), weight[sj]));
          break;
      }
    }
    objective = o == Objective::kMaxLateness ? model.createMaxPresent(terms) : model.createSum(terms);
    model.objective->addTerm(0, objective);
    model.close();
  }
};

// Jackson's preemptive bound of one machine, one time unit at a time: the
// released operation with the longest tail runs; max (completion + tail).
std::int64_t preemptiveMachineBound(const std::vector<std::int64_t>& head, const std::vector<std::int64_t>& length,
                                    const std::vector<std::int64_t>& tail) {
  // Remaining length of each operation, counted down by the simulation. Lengths must be at least
  // 1: an operation that starts at zero would be skipped and never counted as done, and the loop
  // would not end.
  std::vector<std::int64_t> left = length;
  std::int64_t bound = 0;
  std::size_t done = 0;
  for (std::int64_t t = 0; done < left.size(); ++t) {
    int run = -1;
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (left[i] == 0 || head[i] > t) continue;
      if (run < 0 || tail[i] > tail[static_cast<std::size_t>(run)]) run = static_cast<int>(i);
    }
    // Heads {0, 1}, lengths {3, 1} and tails {0, 5}: operation 0 runs at time 0, operation 1 takes
    // over at 1 and completes at 2, giving 2 + 5 = 7. Operation 0 then completes at 4 with tail 0,
    // so the bound stays 7.
    if (run >= 0 && --left[static_cast<std::size_t>(run)] == 0) {
      ++done;
      bound = std::max(bound, t + 1 + tail[static_cast<std::size_t>(run)]);
    }
  }
  return bound;
}

TEST(SRelaxationFrameworkTest, JobShopBoundsNeverExceedTheOptimum) {
  std::mt19937 rng(4242);
  // Indexed by the value of the Objective enumerator: 0 lateness, 1 weighted completion, 2
  // weighted late jobs. The last count is gathered but has no expectation at the end.
  std::vector<int> raised(3, 0);
  for (int round = 0; round < 4; ++round) {
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
    std::vector<std::int64_t> due;
    std::vector<std::int64_t> weight;
    std::uniform_int_distribution<int> dueOf(10, 30);
    std::uniform_int_distribution<int> weightOf(1, 4);
    for (int j = 0; j < inst.jobs; ++j) {
      due.push_back(dueOf(rng));
      weight.push_back(weightOf(rng));
    }
    std::string text = inst.describe() + "due, weight:";
    for (int j = 0; j < inst.jobs; ++j) text += " " + std::to_string(due[static_cast<std::size_t>(j)]) + "/" + std::to_string(weight[static_cast<std::size_t>(j)]);
    SCOPED_TRACE(text);
    const JobShopTruth truth = jobShopTruth(inst, due, weight);
    // Two separate enumerations must agree on the makespan before the other optima are used as a
    // reference.
    ASSERT_EQ(truth.makespan, sjobshop::jobShopBruteForce(inst));
    for (Objective o : {Objective::kMaxLateness, Objective::kWeightedCompletion, Objective::kWeightedLate}) {
      SCOPED_TRACE(nameOf(o));
      ObjectiveJobShop m(inst, due, weight, o);
      ASSERT_EQ(m.model.conflict, nullptr);
      const std::int64_t rootMin = m.objective->getMin();
      SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
      SObjectiveValues values(m.model);
      manager.run(values);
      ASSERT_EQ(m.model.conflict, nullptr);
      if (m.objective->getMin() > rootMin) ++raised[static_cast<std::size_t>(o)];
      EXPECT_LE(manager.makespanBound, truth.makespan);
      EXPECT_LE(m.objective->getMin(), truth.of(o));
      // The makespan bound is the largest preemptive one-machine bound with
      // the heads of the root and the tails of the jobs.
      std::int64_t expected = 0;
      for (int k = 0; k < inst.machines; ++k) {
        std::vector<std::int64_t> head, length, tail;
        for (int a = 0; a < inst.jobs * inst.machines; ++a) {
          if (inst.ops[static_cast<std::size_t>(a)].machine != k) continue;
          head.push_back(m.ops[static_cast<std::size_t>(a)]->domain.startMin);
          length.push_back(inst.ops[static_cast<std::size_t>(a)].duration);
          std::int64_t q = 0;
          // Adds the durations after operation a up to the end of its job. With 4 machines
          // operation 5 adds 6 and 7 and stops at 8; operation 7 adds nothing.
          for (int b = a + 1; b % inst.machines != 0; ++b) q += inst.ops[static_cast<std::size_t>(b)].duration;
          tail.push_back(q);
        }
        expected = std::max(expected, preemptiveMachineBound(head, length, tail));
      }
      // Equality is stricter than the upper check above: a valid but weaker makespan bound would
      // also fail.
      EXPECT_EQ(manager.makespanBound, expected);
    }
  }
  // Linked through the job precedences, the machines raise the lateness
  // and the weighted completion times above their root values.
  EXPECT_GT(raised[0], 0);
  EXPECT_GT(raised[1], 0);
}

TEST(SRelaxationFrameworkTest, ResourcesWithFewerThanThreeJobsGiveNothing) {
  // Three intervals on the machine, one of them optional: two jobs.
  SModel model;
  std::vector<SIntervalVar*> as = {model.createIntervalVar(false, 0, 50, 0, 50, 3, 3),
                                   model.createIntervalVar(false, 0, 50, 0, 50, 4, 4),
                                   model.createIntervalVar(true, 0, 50, 0, 50, 5, 5)};
  std::vector<SIntegerVar*> terms;
  for (SIntervalVar* a : as) terms.push_back(model.createPlusConstant(model.createIntervalEnd(a), -2));
  SIntegerVar* lateness = model.createMaxPresent(terms);
  model.objective->addTerm(0, lateness);
  model.postDisjoint(as, nullptr, nullptr, nullptr);
  model.close();
  ASSERT_EQ(model.disjoints.size(), 1U);
  SRelaxManager manager(model, nullptr, SRelaxParameters{});
  SObjectiveValues values(model);
  manager.run(values);
  ASSERT_EQ(manager.objectives.size(), 1U);
  SRelaxObjective& d = *manager.objectives.front();
  EXPECT_EQ(d.kind, srelaxkind::kEndPlus);
  EXPECT_TRUE(d.results.empty());
  SRelaxJackson jackson(manager);
  EXPECT_EQ(jackson.boundObjective(d), srelaxstatus::kNothing);
  EXPECT_TRUE(jackson.relaxations.empty());
  // Once the third interval is present the resource has a relaxation.
  as[2]->setPresent();
  // The same wrapper and description answered kNothing a moment ago; that answer must not be
  // remembered, because the optional interval may become present between calls.
  EXPECT_EQ(jackson.boundObjective(d), srelaxstatus::kDone);
  EXPECT_EQ(d.results.size(), 1U);
}

TEST(SRelaxationFrameworkTest, LinkingSpendsTheBudgetAndDisabledManagersOnlyDescribe) {
  std::mt19937 rng(77);
  const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
  const std::vector<std::int64_t> due = {12, 15, 18, 21};
  const std::vector<std::int64_t> weight = {1, 1, 1, 1};
  std::int64_t linked = 0;
  {
    ObjectiveJobShop m(inst, due, weight, Objective::kMaxLateness);
    SRelaxParameters p;
    // Linking costs terms times intervals, here 4 * 16 = 64, so a budget of 1000 covers it and 936
    // must remain.
    p.backpropagationBudget = 1000;
    SRelaxManager manager(m.model, nullptr, p);
    SObjectiveValues values(m.model);
    manager.run(values);
    // One objective of 4 terms over 16 intervals, bounded by Jackson only.
    EXPECT_EQ(manager.backpropagationBudget, 1000U - 4U * m.model.intervalVars.size());
    linked = m.objective->getMin();
    EXPECT_EQ(values.integerRanges[0].lo, linked);
  }
  {
    ObjectiveJobShop m(inst, due, weight, Objective::kMaxLateness);
    SRelaxParameters p;
    // 10 is below the cost of 64, so no link is made and the budget stays whole; it is not spent
    // in part.
    p.backpropagationBudget = 10;
    SRelaxManager manager(m.model, nullptr, p);
    SObjectiveValues values(m.model);
    manager.run(values);
    EXPECT_EQ(manager.backpropagationBudget, 10U);
    // Without links only the machines of the last operations count.
    EXPECT_LE(m.objective->getMin(), linked);
  }
  {
    ObjectiveJobShop m(inst, due, weight, Objective::kMaxLateness);
    const std::int64_t rootMin = m.objective->getMin();
    SRelaxParameters p;
    // A disabled manager still describes the objective and sizes the tails by the precedence
    // nodes, but it holds no relaxations and leaves the objective at its root minimum.
    p.enabled = false;
    SRelaxManager manager(m.model, nullptr, p);
    EXPECT_TRUE(manager.relaxations.empty());
    SObjectiveValues values(m.model);
    manager.run(values);
    EXPECT_EQ(manager.objectives.size(), 1U);
    EXPECT_EQ(manager.tails.size(), m.model.precNet->nodes.size());
    EXPECT_EQ(m.objective->getMin(), rootMin);
    EXPECT_EQ(values.integerRanges[0].lo, rootMin);
  }
}

TEST(SRelaxationFrameworkTest, ConsistencyComparesTheMakespanBoundWithTheEnds) {
  SModel model;
  std::vector<SIntervalVar*> as;
  for (int i = 0; i < 3; ++i) as.push_back(model.createIntervalVar(false, 0, 20, 0, 20, 2, 2));
  model.postDisjoint(as, nullptr, nullptr, nullptr);
  model.close();
  SRelaxManager manager(model, nullptr, SRelaxParameters{});
  EXPECT_EQ(manager.collectedIntervals.size(), 3U);
  // The bound is set by hand, without a run, to try both sides of the latest end of 20: equal is
  // still consistent, one more is not.
  manager.makespanBound = 20;
  EXPECT_TRUE(manager.isConsistent());
  manager.makespanBound = 21;
  EXPECT_FALSE(manager.isConsistent());
  // Without intervals nothing can be refuted.
  SModel empty;
  empty.close();
  SRelaxManager none(empty, nullptr, SRelaxParameters{});
  none.makespanBound = kSPlusInf;
  EXPECT_TRUE(none.isConsistent());
}

TEST(SRelaxationFrameworkTest, DestroyingTheManagerClearsTheMarks) {
  SModel model;
  std::vector<SIntervalVar*> as;
  for (int i = 0; i < 3; ++i) as.push_back(model.createIntervalVar(false, 0, 20, 0, 20, 2, 2));
  model.postDisjoint(as, nullptr, nullptr, nullptr);
  model.close();
  {
    // The marks are present once the manager is built and gone once it is destroyed, so the inner
    // scope must end before the last check. The model outlives the manager and would otherwise
    // keep them.
    SRelaxManager manager(model, nullptr, SRelaxParameters{});
    for (SIntervalVar* a : as) EXPECT_TRUE(a->hasFlag(sflag::kMark));
  }
  for (SIntervalVar* a : as) EXPECT_FALSE(a->hasFlag(sflag::kMark));
}

}  // namespace srelaxation_framework_test
}  // namespace vorlan::scheduling
