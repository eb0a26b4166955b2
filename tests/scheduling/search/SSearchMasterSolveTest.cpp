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
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/selection/SEvaluator.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/selection/SSelector.h"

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
  // Measured: the optimum was reached and proven on 24 of the 24 shops (the
  // lexicographic evaluation with the objective cut exhausts the search).
  // The counts are floors so that regressions show.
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
  // Measured: the two seeds diverge on some of these shops (their random
  // dives and rule weights differ).
  EXPECT_TRUE(differs);
}

TEST(SSearchMasterSolveTest, FirstSolutionPortfolioOnFt06) {
  Task task(sjobshop::jobShopFt06(), firstSolutionSettings());
  ASSERT_TRUE(task.master->unavailable.empty());
  task.run(100);
  EXPECT_FALSE(task.infeasible);
  EXPECT_EQ(task.master->runCount, 100u);
  // Measured within 100 steps: 71 at the first step (the first lazy
  // dive), 60 at step 3, 58 at 19, then 57, 56 and 55 at steps 57 to 59,
  // with no proof (the proven lower bound stays at 47).
  ASSERT_FALSE(task.improvements.empty());
  EXPECT_GE(task.best(), 55);
  EXPECT_LE(task.best(), 55);
  EXPECT_LE(task.bounds.integerRanges[0].lo, 55);
  if (task.optimal) {
    EXPECT_EQ(task.bounds.integerRanges[0].lo, 55);
  }
}

// The decision indices the graph makes ready first (consumes the ready
// state: collectInitial marks the nodes it hands out).
std::set<std::uint32_t> initialReadySet(SModel& model) {
  std::vector<SDec*> ready;
  model.decGraph->collectInitial(ready);
  std::set<std::uint32_t> indices;
  for (const SDec* d : ready) indices.insert(d->index);
  EXPECT_EQ(indices.size(), ready.size()) << "a decision was handed out twice";
  return indices;
}

// Applies up to limit decisions of a random lexicographic dive and leaves
// the model where it stands; the number applied.
int interruptedDive(SModel& model, int limit) {
  std::unique_ptr<SSelector> selector = createLexicoSelector({makeEvaluatorRandom()});
  std::unique_ptr<SExecutor> executor = createExecutor(model);
  SDiveContext context{&model, nullptr, 0.0, 0};
  selector->context = &context;
  executor->context = &context;
  selector->init();
  executor->init();
  int applied = 0;
  while (applied < limit) {
    SDec* d = selector->select();
    if (d == nullptr) break;
    if (!executor->execute(*d)) break;
    d->setDone();
    selector->notify(d);
    ++applied;
  }
  selector->context = nullptr;
  executor->context = nullptr;
  return applied;
}

TEST(SSearchMasterSolveTest, RestoringTheRootAfterAnInterruptedDiveGivesBackTheRootReadySet) {
  for (int size = 3; size <= 6; ++size) {
    std::mt19937 rng(static_cast<std::uint32_t>(500 + size));
    const JobShopInstance inst = randomShop(rng, size, size, 9);
    SCOPED_TRACE(inst.describe());
    const std::int64_t horizon = inst.totalDuration();
    sjobshop::JobShopEngineModel fresh(inst, horizon, sjobshop::JobShopPropagation::kDisjointConstraint, true);
    ASSERT_TRUE(fresh.rootConsistent);
    ASSERT_NE(fresh.model.decGraph, nullptr);
    std::vector<SIntervalDomain> rootDomains;
    for (const SIntervalVar* x : fresh.ops) rootDomains.push_back(x->domain);
    const std::set<std::uint32_t> rootReady = initialReadySet(fresh.model);
    ASSERT_FALSE(rootReady.empty());

    sjobshop::JobShopEngineModel js(inst, horizon, sjobshop::JobShopPropagation::kDisjointConstraint, true);
    js.model.randomB.setState(static_cast<std::uint32_t>(size));
    const int decisionCount = static_cast<int>(js.model.decGraph->decisions.size());
    bool movedAway = false;
    for (int dive = 0; dive < 12; ++dive) {
      const int limit = static_cast<int>(rng() % static_cast<unsigned>(decisionCount + 3));
      SCOPED_TRACE("dive " + std::to_string(dive) + " limit " + std::to_string(limit));
      const int applied = interruptedDive(js.model, limit);
      for (std::size_t i = 0; i < js.ops.size() && applied > 0; ++i) {
        if (!(js.ops[i]->domain == rootDomains[i])) movedAway = true;
      }
      ASSERT_TRUE(js.model.propagateFromScratch(false));
      for (std::size_t i = 0; i < js.ops.size(); ++i) {
        EXPECT_TRUE(js.ops[i]->domain == rootDomains[i]) << "operation " << i;
      }
      for (const auto& d : js.model.decGraph->decisions) EXPECT_FALSE(d->isDone()) << d->toString(false, 0);
      EXPECT_EQ(initialReadySet(js.model), rootReady);
      // The ready set was handed out: back to the root, then a complete dive
      // with one generator state on both models ends in the same state.
      ASSERT_TRUE(js.model.propagateFromScratch(false));
      ASSERT_TRUE(fresh.model.propagateFromScratch(false));
      const std::uint32_t state = static_cast<std::uint32_t>(rng());
      js.model.randomB.setState(state);
      fresh.model.randomB.setState(state);
      EXPECT_EQ(interruptedDive(js.model, decisionCount + 1), interruptedDive(fresh.model, decisionCount + 1));
      for (std::size_t i = 0; i < js.ops.size(); ++i) {
        EXPECT_TRUE(js.ops[i]->domain == fresh.ops[i]->domain) << "operation " << i;
      }
      ASSERT_TRUE(js.model.propagateFromScratch(false));
      ASSERT_TRUE(fresh.model.propagateFromScratch(false));
    }
    EXPECT_TRUE(movedAway) << "no dive left the root";
  }
}

TEST(SSearchMasterSolveTest, ModelInConflictAtConstruction) {
  std::mt19937 rng(77);
  const JobShopInstance inst = randomShop(rng, 4, 4, 9);
  SCOPED_TRACE(inst.describe());
  // Alone: infeasible before any step, and no solution.
  {
    Task task(inst, SSearchSettings{}, 1, 2);
    ASSERT_NE(task.js.model.conflict, nullptr);
    EXPECT_TRUE(task.master->hasStatus(SSearch::kInfeasible));
    EXPECT_FALSE(task.master->hasStatus(SSearch::kHasSolution | SSearch::kOptimal));
    task.run(10);
    EXPECT_TRUE(task.infeasible);
    EXPECT_EQ(task.master->runCount, 0u);
    EXPECT_FALSE(task.store.allFixed);
  }
  // With the schedule of an earlier solve in the store: optimal on it, the
  // lower bound closed on its makespan.
  Task solved(inst, SSearchSettings{});
  solved.run(300);
  ASSERT_TRUE(solved.optimal);
  const std::int64_t best = solved.best();
  ASSERT_GT(best, 2);

  sjobshop::JobShopEngineModel js(inst, 2, sjobshop::JobShopPropagation::kDisjointConstraint, true);
  ASSERT_NE(js.model.conflict, nullptr);
  SSolution store = solved.store;
  SObjectiveValues bounds(js.model);
  ASSERT_LT(bounds.integerRanges[0].lo, best);
  SSolution initial;
  SSearchMaster master(js.model, &initial, &store, &bounds, SSearchSettings{});
  EXPECT_TRUE(master.hasStatus(SSearch::kHasSolution));
  EXPECT_TRUE(master.hasStatus(SSearch::kOptimal));
  EXPECT_FALSE(master.hasStatus(SSearch::kInfeasible));
  EXPECT_EQ(bounds.integerRanges[0].lo, best);
  EXPECT_EQ(store.objectiveValues.compareToBounds(bounds), 0);
  EXPECT_EQ(store.objectiveValues.integerRanges[0].lo, best);
  EXPECT_EQ(checkedStoreMakespan(js, inst, store), best);
  EXPECT_TRUE(master.composite->sequence.empty());
}

}  // namespace ssearch_master_solve_test
}  // namespace vorlan::scheduling
