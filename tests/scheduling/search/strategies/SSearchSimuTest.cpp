// The simulation, shaving and random-evaluation searches: the simulation's
// weight schedule and dive count, what shaving removes from the root and
// when it gives up, and the random evaluation's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/RandomGenerator.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/strategies/SSearchSimu.h"

namespace vorlan::scheduling {
namespace ssearch_simu_test {

using sjobshop::JobShopEngineModel;
using sjobshop::JobShopInstance;
using sjobshop::JobShopPropagation;

struct JobShopSearchModel {
  explicit JobShopSearchModel(unsigned seed)
      : inst(makeInstance(seed)),
        js(inst, inst.totalDuration(), JobShopPropagation::kDisjointConstraint, true),
        store(js.model),
        bounds(js.model) {
    args = SSearchArgs{&js.model, &js.model.randomB, &store, &bounds, SSearchArgs::kObjectiveCut};
  }
  static JobShopInstance makeInstance(unsigned seed) {
    std::mt19937 rng(seed);
    return sjobshop::jobShopRandom(rng, 4, 9);
  }

  JobShopInstance inst;
  JobShopEngineModel js;
  SSolution store;
  SObjectiveValues bounds;
  SSearchArgs args;
};

// The unit draw of the searches: the next state scaled to [0, 2^31 - 1) and
// divided by 2^31 - 1.
double unitDraw(RandomGenerator& rng) {
  return static_cast<double>((static_cast<std::uint64_t>(rng.next()) * 2147483647ULL) >> 32) / 2147483647.0;
}

TEST(SSearchSimuTest, WeightsFollowTheTableThenDriftAroundTheBest) {
  JobShopSearchModel m(11);
  SSearchSimu search(m.args, 30);
  const std::vector<std::vector<double>> table = {{1, 1},    {-1, -1},  {-1, 1},  {1, -1},   {0.1, 1},   {1, 0.1},
                                                  {-0.1, 1}, {-1, 0.1}, {0.1, -1}, {1, -0.1}, {-0.1, -1}, {-1, -0.1}};
  ASSERT_EQ(search.weightTable, table);
  EXPECT_EQ(search.weights, table[0]);
  EXPECT_EQ(search.bestWeights, table[0]);
  for (std::size_t n = 0; n < table.size(); ++n) {
    const std::vector<double> bestBefore = search.bestWeights;
    ASSERT_TRUE(search.execute());
    EXPECT_EQ(search.weights, table[n]) << "step " << n + 1;
    // The first dive always completes on a job-shop, and only a dive with
    // a solution moves the best pair.
    if (n == 0) {
      EXPECT_TRUE(search.hasStatus(SSearch::kImprovedSolution));
    }
    if (search.hasStatus(SSearch::kImprovedSolution)) {
      EXPECT_EQ(search.bestWeights, table[n]);
    } else if (search.bestWeights != table[n]) {
      EXPECT_EQ(search.bestWeights, bestBefore);
    }
  }
  for (int step = 13; step <= 16; ++step) {
    SCOPED_TRACE(step);
    const std::vector<double> best = search.bestWeights;
    RandomGenerator replay(m.js.model.randomB.state());
    std::vector<double> expected = best;
    for (double& w : expected) w += std::clamp(unitDraw(replay) * 0.2 - 0.1, -0.1, 0.1);
    search.execute();
    ASSERT_EQ(search.weights.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_DOUBLE_EQ(search.weights[i], expected[i]);
      EXPECT_LE(std::abs(search.weights[i] - best[i]), 0.1 + 1e-12);
    }
  }
}

TEST(SSearchSimuTest, IterationsGiveOneDiveMore) {
  for (std::uint64_t iterations : {1U, 3U, 5U}) {
    SCOPED_TRACE(iterations);
    JobShopSearchModel m(12);
    SSearchSimu simu(m.args, iterations);
    SSearchRandomEval random(m.args, iterations);
    for (SSearch* search : {static_cast<SSearch*>(&simu), static_cast<SSearch*>(&random)}) {
      std::uint64_t dives = 1;
      while (search->execute()) {
        ++dives;
        ASSERT_LE(dives, 100U);
      }
      EXPECT_EQ(dives, iterations + 1);
      EXPECT_EQ(search->runCount, iterations + 1);
    }
  }
}

// A machine whose two present intervals of length 5 lie within [0, 10]
// and whose optional one, of length 5, ends by 14: the three cannot share
// the machine, which the root propagation does not see but the trial of
// the optional one does. Returns the optional interval.
SIntervalVar* addOverloadedMachine(SModel& model) {
  SIntervalVar* o = model.createIntervalVar(true, 0, 30, 0, 14, 5, 5);
  std::vector<SIntervalVar*> machine{o, model.createIntervalVar(false, 0, 10, 0, 10, 5, 5),
                                     model.createIntervalVar(false, 0, 10, 0, 10, 5, 5)};
  model.postDisjoint(machine, nullptr, nullptr, nullptr);
  return o;
}

// A model of `before` unconstrained optional intervals, then an overloaded
// machine, optionally preceded by a second overloaded machine.
struct ShavingModel {
  ShavingModel(int before, bool overloadedFirst) {
    if (overloadedFirst) first = addOverloadedMachine(model);
    for (int i = 0; i < before; ++i) model.createIntervalVar(true, 0, 40, 0, 40, 1, 1);
    last = addOverloadedMachine(model);
    model.close();
    store = std::make_unique<SSolution>(model);
    bounds = std::make_unique<SObjectiveValues>(model);
    args = SSearchArgs{&model, &model.randomB, store.get(), bounds.get(), 0};
  }
  std::int64_t objectCount() const { return static_cast<std::int64_t>(model.objects.size() + model.staticObjects.size()); }

  SModel model;
  SIntervalVar* first = nullptr;
  SIntervalVar* last = nullptr;
  std::unique_ptr<SSolution> store;
  std::unique_ptr<SObjectiveValues> bounds;
  SSearchArgs args;
};

TEST(SSearchSimuTest, ShavingMakesAnIntervalThatCannotBePresentAbsentAtTheRoot) {
  ShavingModel m(2, false);
  ASSERT_EQ(m.model.conflict, nullptr);
  ASSERT_FALSE(m.last->isPresenceFixed());
  SSearchShaving shaving(m.args, 1000000);
  EXPECT_FALSE(shaving.execute());
  EXPECT_TRUE(m.last->isAbsent());
  EXPECT_EQ(shaving.status & (SSearch::kInfeasible | SSearch::kOptimal), 0);
  // The saved root keeps the absence; the free intervals stay open.
  ASSERT_TRUE(m.model.propagateFromScratch(false));
  EXPECT_TRUE(m.last->isAbsent());
  int open = 0;
  for (const SIntervalVar* x : m.model.intervalVars) open += x->isPresenceFixed() ? 0 : 1;
  EXPECT_EQ(open, 2);
}

TEST(SSearchSimuTest, ShavingWithABudgetNotAboveTheObjectCountDoesNothing) {
  ShavingModel m(0, false);
  const std::int64_t count = m.objectCount();
  for (std::int64_t budget : {std::int64_t{1}, count - 1, count}) {
    SCOPED_TRACE(budget);
    SSearchShaving shaving(m.args, static_cast<std::uint64_t>(budget));
    EXPECT_FALSE(shaving.execute());
    EXPECT_FALSE(m.last->isPresenceFixed());
    EXPECT_EQ(shaving.status & (SSearch::kInfeasible | SSearch::kOptimal), 0);
  }
  SSearchShaving shaving(m.args, static_cast<std::uint64_t>(count + 1));
  EXPECT_FALSE(shaving.execute());
  EXPECT_TRUE(m.last->isAbsent());
}

TEST(SSearchSimuTest, ShavingGivesUpAfterTenProbesWithoutReduction) {
  // The overloaded machine's optional interval comes after `before` open
  // intervals shaving cannot reduce; with a finite budget it is probed only
  // among the first ten probes, unless an earlier reduction lifted the
  // limit.
  struct Case {
    int before;
    bool overloadedFirst;
    std::uint64_t budget;
    bool reduced;
  };
  const Case cases[] = {
      {9, false, 1000000000, true},
      {10, false, 1000000000, false},
      {14, false, 1000000000, false},
      {14, true, 1000000000, true},
      {14, false, UINT64_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " unreducible before, overloaded first " << c.overloadedFirst
                                    << ", budget " << c.budget);
    ShavingModel m(c.before, c.overloadedFirst);
    SSearchShaving shaving(m.args, c.budget);
    EXPECT_FALSE(shaving.execute());
    if (m.first != nullptr) {
      EXPECT_TRUE(m.first->isAbsent());
    }
    EXPECT_EQ(m.last->isAbsent(), c.reduced);
  }
}

TEST(SSearchSimuTest, ShavingStopsAtTheBudget) {
  // Each probe while budget is left costs the object count: a budget of
  // twice the count plus one allows four probes, the first on the first
  // overloaded machine.
  struct Case {
    int before;
    bool reduced;
  };
  for (const Case c : {Case{1, true}, Case{2, true}, Case{3, false}}) {
    SCOPED_TRACE(c.before);
    ShavingModel m(c.before, true);
    const std::int64_t count = m.objectCount();
    SSearchShaving shaving(m.args, static_cast<std::uint64_t>(2 * count + 1));
    EXPECT_FALSE(shaving.execute());
    EXPECT_TRUE(m.first->isAbsent());
    EXPECT_EQ(m.last->isAbsent(), c.reduced);
  }
}

TEST(SSearchSimuTest, ShavingWithoutOptionalIntervalsDoesNothing) {
  JobShopSearchModel m(13);
  const std::uint64_t steps = m.js.model.propagationSteps;
  SSearchShaving shaving(m.args, UINT64_MAX);
  EXPECT_FALSE(shaving.execute());
  EXPECT_EQ(m.js.model.propagationSteps, steps);
}

TEST(SSearchSimuTest, RandomEvaluationArmsFollowTheModel) {
  struct Case {
    bool optional;
    bool lengthSum;
    bool lazy;
    std::size_t arms;
  };
  const Case cases[] = {
      {false, false, false, 2}, {true, false, false, 3}, {false, true, false, 3},
      {true, true, false, 4},   {false, true, true, 2},  {true, true, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "optional " << c.optional << ", length sum " << c.lengthSum << ", lazy "
                                    << c.lazy);
    SModel model;
    std::vector<SIntervalVar*> intervals{model.createIntervalVar(c.optional, 0, 20, 0, 20, 2, 4),
                                         model.createIntervalVar(false, 0, 20, 0, 20, 3, 5)};
    model.postDisjoint(intervals, nullptr, nullptr, nullptr);
    if (c.lengthSum) {
      model.createSum({model.createIntervalLength(intervals[0]), model.createIntervalLength(intervals[1])});
    }
    model.close();
    SSolution store(model);
    SObjectiveValues bounds(model);
    const std::uint8_t options = c.lazy ? SSearchArgs::kLazyPropagation : 0;
    SSearchRandomEval search(SSearchArgs{&model, &model.randomB, &store, &bounds, options}, 4);
    EXPECT_EQ(search.arms.size(), c.arms);
    EXPECT_EQ(search.armWeights, std::vector<double>(c.arms, 0.0));
    EXPECT_EQ(search.learner.size(), c.arms);
  }
}

TEST(SSearchSimuTest, RandomEvaluationRedrawsOneWeightPerDive) {
  JobShopSearchModel m(14);
  SSearchRandomEval search(m.args, 40);
  ASSERT_EQ(search.arms.size(), 2U);
  for (int step = 0; step < 20; ++step) {
    const std::vector<double> before = search.armWeights;
    search.execute();
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (search.armWeights[i] != before[i]) ++changed;
      EXPECT_GE(search.armWeights[i], -0.1);
      EXPECT_LE(search.armWeights[i], 1.0);
    }
    EXPECT_LE(changed, 1) << "step " << step;
  }
  // After the warm-up both arms were redrawn.
  for (double w : search.armWeights) EXPECT_NE(w, 0.0);
}

TEST(SSearchSimuTest, RandomEvaluationRewardsOnlyImprovingDives) {
  // One interval whose end is minimised: the first dive finds the optimum,
  // after which the objective cut leaves the root infeasible.
  SModel model;
  SIntervalVar* x = model.createIntervalVar(false, 0, 10, 0, 20, 3, 3);
  model.objective->addTerm(0, model.createIntervalEnd(x));
  model.close();
  SSolution store(model);
  SObjectiveValues bounds(model);
  SSearchRandomEval search(SSearchArgs{&model, &model.randomB, &store, &bounds, SSearchArgs::kObjectiveCut}, 5);
  ASSERT_TRUE(search.execute());
  ASSERT_TRUE(search.hasStatus(SSearch::kImprovedSolution));
  double earned = 0.0;
  for (double r : search.learner.rewardSums) earned += r;
  ASSERT_GT(earned, 0.0);
  EXPECT_EQ(earned, search.dive.gain);
  search.execute();
  EXPECT_TRUE(search.hasStatus(SSearch::kOptimal));
  EXPECT_FALSE(search.hasStatus(SSearch::kInfeasible));
  double after = 0.0;
  for (double r : search.learner.rewardSums) after += r;
  EXPECT_EQ(after, earned);
}

}  // namespace ssearch_simu_test
}  // namespace vorlan::scheduling
