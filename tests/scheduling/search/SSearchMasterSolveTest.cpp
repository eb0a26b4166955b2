// The master solving job-shops the way a scheduling task drives it: one
// execute() per step, the status byte read after each step, the store's
// schedule checked by an independent checker and the best makespans
// compared with an exhaustive search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SDec.h"
#include "scheduling/search/SDecGraph.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/SEvaluator.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/SSelector.h"

namespace vorlan::scheduling {
namespace ssearch_master_solve_test {

using sjobshop::JobShopInstance;

// A job-shop of the given shape: each job visits the machines in a random
// order with durations 1..maxDuration.
JobShopInstance randomShop(std::mt19937& rng, int jobs, int machines, int maxDuration) {
  JobShopInstance inst;
  inst.jobs = jobs;
  inst.machines = machines;
  for (int j = 0; j < jobs; ++j) {
    std::vector<int> order(static_cast<std::size_t>(machines));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (int m : order) {
      inst.ops.push_back({m, 1 + static_cast<std::int64_t>(rng() % static_cast<unsigned>(maxDuration))});
    }
  }
  return inst;
}

// The store's schedule (start minima as starts) checked independently: its
// makespan, or -1 when it is no schedule or not fixed.
std::int64_t checkedStoreMakespan(const sjobshop::JobShopEngineModel& js, const JobShopInstance& inst,
                                  const SSolution& store) {
  std::vector<std::int64_t> starts;
  for (const SIntervalVar* x : js.ops) {
    const SIntervalDomain& d = store.intervals[x->intervalIndex];
    if (d.startMin != d.startMax) return -1;
    starts.push_back(d.startMin);
  }
  return sjobshop::jobShopCheckedMakespan(inst, starts);
}

// Every setting that asks for a portfolio member beyond the dives.
SSearchSettings firstSolutionSettings() {
  SSearchSettings s;
  s.initialSolutionIterations = 0;
  s.skipBounds = true;
  s.skipSearchFromRelax = true;
  s.skipLS = true;
  s.skipLNS = true;
  s.shavingBudget = 0;
  return s;
}

// One task: the job-shop model, its store, bounds and initial solution, and
// the master over them.
struct Task {
  Task(const JobShopInstance& instance, const SSearchSettings& settings, std::uint32_t seed = 1,
       std::int64_t horizon = -1)
      : inst(instance),
        js(instance, horizon < 0 ? instance.totalDuration() : horizon,
           sjobshop::JobShopPropagation::kDisjointConstraint, true),
        store(js.model),
        bounds(js.model) {
    js.model.randomB.setState(seed);
    master = std::make_unique<SSearchMaster>(js.model, &initial, &store, &bounds, settings);
  }

  // Steps the master until it has no more work, reports optimal or
  // infeasible, or has run runLimit times. After each step that improved
  // the solution the store's schedule is checked; every improvement is
  // recorded as (run count, makespan).
  void run(std::uint64_t runLimit) {
    // A model in conflict at construction leaves the verdict in the status
    // before any step: the loop does not run.
    if (master->runCount == 0 && master->hasStatus(SSearch::kOptimal | SSearch::kInfeasible)) {
      optimal = master->hasStatus(SSearch::kOptimal);
      infeasible = master->hasStatus(SSearch::kInfeasible);
      return;
    }
    while (master->runCount < runLimit) {
      const bool more = master->execute();
      const std::uint8_t status = master->status;
      if ((status & SSearch::kImprovedSolution) != 0) {
        ASSERT_NE(status & SSearch::kHasSolution, 0) << inst.describe();
        ASSERT_TRUE(store.allFixed) << inst.describe();
        const std::int64_t makespan = checkedStoreMakespan(js, inst, store);
        ASSERT_GE(makespan, 0) << "the stored starts are no schedule\n" << inst.describe();
        ASSERT_EQ(store.objectiveValues.integerRanges[0].lo, makespan) << inst.describe();
        ASSERT_EQ(store.objectiveValues.integerRanges[0].hi, makespan) << inst.describe();
        if (!improvements.empty()) {
          ASSERT_LE(makespan, improvements.back().second) << inst.describe();
        }
        improvements.emplace_back(master->runCount, makespan);
      }
      // A proven bound never passes the best schedule.
      if (!improvements.empty()) {
        ASSERT_LE(bounds.integerRanges[0].lo, improvements.back().second) << inst.describe();
      }
      if ((status & SSearch::kInfeasible) != 0) {
        infeasible = true;
        return;
      }
      if ((status & SSearch::kOptimal) != 0) {
        optimal = true;
        return;
      }
      if (!more) return;
    }
  }

  std::int64_t best() const { return improvements.empty() ? -1 : improvements.back().second; }

  JobShopInstance inst;
  sjobshop::JobShopEngineModel js;
  SSolution store;
  SObjectiveValues bounds;
  SSolution initial;
  std::unique_ptr<SSearchMaster> master;
  std::vector<std::pair<std::uint64_t, std::int64_t>> improvements;
  bool optimal = false;
  bool infeasible = false;
};

TEST(SSearchMasterSolveTest, EveryStoredScheduleIsValidAndItsMakespansNeverIncrease) {
  std::vector<std::pair<JobShopInstance, std::string>> instances;
  for (int size = 3; size <= 10; ++size) {
    std::mt19937 rng(static_cast<std::uint32_t>(100 + size));
    instances.emplace_back(randomShop(rng, size, size, 9), "random " + std::to_string(size) + "x" + std::to_string(size));
  }
  instances.emplace_back(sjobshop::jobShopFt06(), "ft06");
  for (const auto& [inst, name] : instances) {
    SCOPED_TRACE(name + "\n" + inst.describe());
    Task task(inst, SSearchSettings{});
    ASSERT_TRUE(task.js.rootConsistent);
    task.run(300);
    EXPECT_FALSE(task.infeasible);
    ASSERT_FALSE(task.improvements.empty()) << "no schedule found";
    EXPECT_EQ(task.master->improvements, task.improvements.size());
    if (task.optimal) {
      // The proven lower bound closes on the best schedule.
      EXPECT_EQ(task.bounds.integerRanges[0].lo, task.best());
      EXPECT_EQ(task.store.objectiveValues.compareToBounds(task.bounds), 0);
    }
    if (name == "ft06") {
      // Within 300 steps the default portfolio reaches ft06's optimum.
      EXPECT_EQ(task.best(), 55);
    }
  }
}

TEST(SSearchMasterSolveTest, BestMakespanAgainstExhaustiveSearchOnSmallShops) {
  struct Shape {
    int jobs;
    int machines;
  };
  int reached = 0;
  int proven = 0;
  int total = 0;
  for (const Shape shape : {Shape{3, 3}, Shape{4, 3}}) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      std::mt19937 rng(1000 * static_cast<std::uint32_t>(shape.jobs) + seed);
      const JobShopInstance inst = randomShop(rng, shape.jobs, shape.machines, 8);
      SCOPED_TRACE(inst.describe());
      const std::int64_t optimum = sjobshop::jobShopBruteForce(inst);
      Task task(inst, SSearchSettings{});
      task.run(3000);
      ++total;
      ASSERT_GE(task.best(), optimum);
      if (task.best() == optimum) ++reached;
      if (task.optimal) {
        EXPECT_EQ(task.best(), optimum);
      }
      EXPECT_LE(task.bounds.integerRanges[0].lo, optimum);
      if (task.optimal) ++proven;
    }
  }
  // Measured: the optimum was reached and proven on 24 of the 24 shops,
  // each within 61 steps (the dives of the lazy members find nothing; the
  // lexicographic evaluation with the objective cut finds the schedules and
  // exhausts the search). The counts are floors so that regressions show.
  EXPECT_EQ(total, 24);
  EXPECT_GE(reached, 24);
  EXPECT_GE(proven, 24);
}

// The improvements (run count, makespan) of a task on inst with the given
// seed of the model's generator.
std::vector<std::pair<std::uint64_t, std::int64_t>> improvementsOf(const JobShopInstance& inst, std::uint32_t seed) {
  Task task(inst, SSearchSettings{}, seed);
  task.run(200);
  return task.improvements;
}

TEST(SSearchMasterSolveTest, SameSeedReplaysTheImprovementsAndAnotherSeedChangesThem) {
  bool differs = false;
  for (int size = 3; size <= 6; ++size) {
    std::mt19937 rng(static_cast<std::uint32_t>(size));
    const JobShopInstance inst = randomShop(rng, size, size, 9);
    SCOPED_TRACE(inst.describe());
    const auto first = improvementsOf(inst, 12345);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(improvementsOf(inst, 12345), first);
    const auto other = improvementsOf(inst, 1);
    ASSERT_FALSE(other.empty());
    EXPECT_EQ(improvementsOf(inst, 1), other);
    if (other != first) differs = true;
  }
  // Measured: the seeds part on the 5x5 shop, from 45 at step 62 to 42
  // through 43 (steps 63, 64) with one seed and through 44 (steps 65, 67)
  // with the other.
  EXPECT_TRUE(differs);
}

TEST(SSearchMasterSolveTest, FirstSolutionPortfolioOnFt06) {
  Task task(sjobshop::jobShopFt06(), firstSolutionSettings());
  ASSERT_TRUE(task.master->unavailable.empty());
  task.run(100);
  EXPECT_FALSE(task.infeasible);
  EXPECT_EQ(task.master->runCount, 100u);
  // Measured within 100 steps: 61, 60, 59, 58, 56 and 55 at steps 57 to 67,
  // with no proof (the proven lower bound stays at 47).
  ASSERT_FALSE(task.improvements.empty());
  EXPECT_GE(task.best(), 55);
  EXPECT_LE(task.best(), 55);
  EXPECT_LE(task.bounds.integerRanges[0].lo, 55);
  if (task.optimal) {
    EXPECT_EQ(task.bounds.integerRanges[0].lo, 55);
  }
}

}  // namespace ssearch_master_solve_test
}  // namespace vorlan::scheduling
