// The simulation, shaving and random-evaluation searches: the simulation's
// weight schedule and dive count, what shaving removes from the root and
// when it gives up, and the random evaluation's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/RandomGenerator.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchSimu.h"

namespace vorlan::scheduling {
namespace ssearch_simu_test {

using sjobshop::JobShopEngineModel;
using sjobshop::JobShopInstance;
using sjobshop::JobShopPropagation;

// Member order matters here: js is built from inst, and store and bounds are built from js.model,
// so each must be declared after what it reads. args holds raw pointers into this same object, so
// a search made from it must not outlive the model, and a copied JobShopSearchModel would still
// point at the original.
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
  // The product is taken in 64 bits before the shift, because the state times 2^31 - 1 does not
  // fit in 32. A state of 2^31 gives 1073741823 after the shift, and so a draw just below 0.5.
  return static_cast<double>((static_cast<std::uint64_t>(rng.next()) * 2147483647ULL) >> 32) / 2147483647.0;
}

// The constructor already loads the first pair into weights and bestWeights, and the first dive
// uses that pair again instead of moving on. Dives 1 to 12 therefore use table rows 0 to 11, and
// drifting starts with dive 13.
TEST(SSearchSimuTest, WeightsFollowTheTableThenDriftAroundTheBest) {
  JobShopSearchModel m(11);
  SSearchSimu search(m.args, 30);
  const std::vector<std::vector<double>> table = {{1, 1},    {-1, -1},  {-1, 1},  {1, -1},   {0.1, 1},   {1, 0.1},
                                                  {-0.1, 1}, {-1, 0.1}, {0.1, -1}, {1, -0.1}, {-0.1, -1}, {-1, -0.1}};
  ASSERT_EQ(search.weightTable, table);
  EXPECT_EQ(search.weights, table[0]);
  EXPECT_EQ(search.bestWeights, table[0]);
  for (std::size_t n = 0; n < table.size(); ++n) {
    // A copy, since execute may overwrite bestWeights during the dive.
    const std::vector<double> bestBefore = search.bestWeights;
    ASSERT_TRUE(search.execute());
    EXPECT_EQ(search.weights, table[n]) << "step " << n + 1;
    // The first dive always completes on a job-shop, and only a dive with
    // a solution moves the best pair.
    if (n == 0) EXPECT_TRUE(search.hasStatus(SSearch::kImprovedSolution));
    // There are three outcomes. An improving dive must make its own pair the best, and a dive that
    // leaves another pair as best must have left the old one. A best pair equal to the row just
    // tried is accepted without an improvement.
    if (search.hasStatus(SSearch::kImprovedSolution)) {
      EXPECT_EQ(search.bestWeights, table[n]);
    } else if (search.bestWeights != table[n]) {
      EXPECT_EQ(search.bestWeights, bestBefore);
    }
  }
  for (int step = 13; step <= 16; ++step) {
    SCOPED_TRACE(step);
    const std::vector<double> best = search.bestWeights;
    // The replay starts from the model generator's state just before the dive, so its first two
    // draws must be the ones the dive spends on its weights. Any other draw taken from randomB
    // ahead of them would break the comparison.
    RandomGenerator replay(m.js.model.randomB.state());
    std::vector<double> expected = best;
    // A draw of 0 shifts a weight by -0.1, 0.5 leaves it alone, and a draw near 1 adds almost 0.1.
    // The shift applies to the best pair, not to the pair of the previous dive, so the drift does
    // not add up unless the best pair itself moves.
    for (double& w : expected) w += std::clamp(unitDraw(replay) * 0.2 - 0.1, -0.1, 0.1);
    search.execute();
    ASSERT_EQ(search.weights.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_DOUBLE_EQ(search.weights[i], expected[i]);
      // The small slack absorbs the rounding of adding and then subtracting the best weight.
      EXPECT_LE(std::abs(search.weights[i] - best[i]), 0.1 + 1e-12);
    }
  }
}

// The call that returns false has also made its dive, which is why the count starts at 1. With 3
// iterations execute returns true three times and then false, which makes 4 dives and a runCount
// of 4.
TEST(SSearchSimuTest, IterationsGiveOneDiveMore) {
  for (std::uint64_t iterations : {1U, 3U, 5U}) {
    SCOPED_TRACE(iterations);
    JobShopSearchModel m(12);
    SSearchSimu simu(m.args, iterations);
    SSearchRandomEval random(m.args, iterations);
    // Both searches share one model, store and bounds, so the random evaluation starts from
    // whatever the simulation left behind. Its dive count must not depend on that.
    for (SSearch* search : {static_cast<SSearch*>(&simu), static_cast<SSearch*>(&random)}) {
      std::uint64_t dives = 1;
      while (search->execute()) {
        ++dives;
        // Stops the loop if a search keeps returning true.
        ASSERT_LE(dives, 100U);
      }
      EXPECT_EQ(dives, iterations + 1);
      EXPECT_EQ(search->runCount, iterations + 1);
    }
  }
}

// Intervals on one machine within [0, horizon]: the fixed ones are present
// with their start given, the free ones optional with a length.
struct ShavingModel {
  struct Item {
    bool optional;
    std::int64_t startMin;
    std::int64_t startMax;
    std::int64_t length;
  };
  // The constraint has to be posted before close, and the store and bounds are created from the
  // closed model. That is why those two are held by pointer and filled in the body, with args set
  // last.
  ShavingModel(const std::vector<Item>& machine, int freeOptionals, std::int64_t horizon) {
    std::vector<SIntervalVar*> onMachine;
    for (const Item& item : machine) {
      // The length is passed as both minimum and maximum, so it is fixed. Ends may lie anywhere in
      // [0, horizon].
      onMachine.push_back(
          model.createIntervalVar(item.optional, item.startMin, item.startMax, 0, horizon, item.length, item.length));
    }
    for (int i = 0; i < freeOptionals; ++i) free.push_back(model.createIntervalVar(true, 0, horizon, 0, horizon, 1, 1));
    model.postDisjoint(onMachine, nullptr, nullptr, nullptr);
    machineIntervals = onMachine;
    model.close();
    store = std::make_unique<SSolution>(model);
    bounds = std::make_unique<SObjectiveValues>(model);
    args = SSearchArgs{&model, &model.randomB, store.get(), bounds.get(), 0};
  }
  // The number the shaving budget is measured against: a search only starts probing when its
  // budget is larger.
  std::int64_t objectCount() const { return static_cast<std::int64_t>(model.objects.size() + model.staticObjects.size()); }

  SModel model;
  std::vector<SIntervalVar*> machineIntervals;
  std::vector<SIntervalVar*> free;
  std::unique_ptr<SSolution> store;
  std::unique_ptr<SObjectiveValues> bounds;
  SSearchArgs args;
};

TEST(SSearchSimuTest, ShavingMakesAnImpossibleIntervalAbsentAndShrinksAPossibleOne) {
  // a fills [0, 10); o cannot fit beside it within [0, 10); p can only
  // start at 10 or later.
  ShavingModel m({{false, 0, 0, 10}, {true, 0, 10, 5}, {true, 0, 30, 5}}, 0, 10 + 20);
  SIntervalVar* o = m.machineIntervals[1];
  SIntervalVar* p = m.machineIntervals[2];
  // With length 5 and an end of at most 10, o can start no later than 5, so each of its starts
  // overlaps a.
  o->setEndMax(10);
  m.model.saveAll();
  ASSERT_TRUE(m.model.propagateFromScratch(true));
  // Ordinary propagation must leave both optional intervals open. Otherwise the reductions checked
  // below could not be credited to shaving.
  ASSERT_FALSE(o->isPresenceFixed());
  ASSERT_FALSE(p->isPresenceFixed());
  ASSERT_EQ(p->domain.startMin, 0);
  SSearchShaving shaving(m.args, 1000000);
  // A false result only says that no further run is wanted; this run does reduce the model.
  EXPECT_FALSE(shaving.execute());
  EXPECT_TRUE(o->isAbsent());
  EXPECT_FALSE(p->isPresenceFixed());
  EXPECT_EQ(p->domain.startMin, 10);
  // Removing an optional interval proves nothing about the whole model, so neither final status
  // may appear.
  EXPECT_FALSE(shaving.hasStatus(SSearch::kInfeasible | SSearch::kOptimal));
  // The root keeps both reductions.
  ASSERT_TRUE(m.model.propagateFromScratch(false));
  EXPECT_TRUE(o->isAbsent());
  EXPECT_EQ(p->domain.startMin, 10);
}

TEST(SSearchSimuTest, ShavingWithABudgetNotAboveTheObjectCountDoesNothing) {
  ShavingModel m({{false, 0, 0, 10}, {true, 0, 30, 5}}, 0, 30);
  const std::int64_t count = m.objectCount();
  // Covers the limit itself, where budget equals count, as well as values below it. These runs
  // leave the domain alone, so the last search can use the same model.
  for (std::int64_t budget : {std::int64_t{1}, count - 1, count}) {
    SCOPED_TRACE(budget);
    SSearchShaving shaving(m.args, static_cast<std::uint64_t>(budget));
    EXPECT_FALSE(shaving.execute());
    EXPECT_EQ(m.machineIntervals[1]->domain.startMin, 0);
    EXPECT_EQ(shaving.status & (SSearch::kInfeasible | SSearch::kOptimal), 0);
  }
  // One more than the object count is enough: the optional interval is probed and its start moves
  // past the fixed [0, 10).
  SSearchShaving shaving(m.args, static_cast<std::uint64_t>(count + 1));
  EXPECT_FALSE(shaving.execute());
  EXPECT_EQ(m.machineIntervals[1]->domain.startMin, 10);
}

TEST(SSearchSimuTest, ShavingGivesUpAfterTenProbesWithoutReduction) {
  // The machine's optional interval comes after `before` optional intervals
  // shaving cannot reduce; with a finite budget it is probed only within
  // the first ten probes, unless an earlier reduction lifted the limit.
  struct Case {
    int before;
    bool reducibleFirst;
    std::uint64_t budget;
    bool reduced;
  };
  // With 9 fillers the machine's interval is the tenth probe and is still reached; with 10 it is
  // the eleventh and is skipped. An early reduction or an unlimited budget gets past 14 fillers.
  const Case cases[] = {
      {9, false, 1000000000, true},
      {10, false, 1000000000, false},
      {14, false, 1000000000, false},
      {14, true, 1000000000, true},
      {14, false, UINT64_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " unreducible before, reducible first " << c.reducibleFirst
                                    << ", budget " << c.budget);
    // With reducibleFirst the machine holds a second reducible interval
    // created before the free ones.
    SModel model;
    SIntervalVar* fixed = model.createIntervalVar(false, 0, 0, 0, 40, 10, 10);
    SIntervalVar* first = c.reducibleFirst ? model.createIntervalVar(true, 0, 40, 0, 40, 5, 5) : nullptr;
    // The fillers are in no constraint, so probing them cannot reduce anything. Creation order is
    // what the cases rely on: first precedes the fillers and last follows them, whatever their
    // order in the machine list.
    for (int i = 0; i < c.before; ++i) model.createIntervalVar(true, 0, 40, 0, 40, 1, 1);
    SIntervalVar* last = model.createIntervalVar(true, 0, 40, 0, 40, 5, 5);
    std::vector<SIntervalVar*> machine{fixed, last};
    if (first != nullptr) machine.push_back(first);
    model.postDisjoint(machine, nullptr, nullptr, nullptr);
    model.close();
    SSolution store(model);
    SObjectiveValues bounds(model);
    SSearchShaving shaving(SSearchArgs{&model, &model.randomB, &store, &bounds, 0}, c.budget);
    EXPECT_FALSE(shaving.execute());
    if (first != nullptr) EXPECT_EQ(first->domain.startMin, 10);
    EXPECT_EQ(last->domain.startMin, c.reduced ? 10 : 0);
  }
}

TEST(SSearchSimuTest, ShavingWithoutOptionalIntervalsDoesNothing) {
  JobShopSearchModel m(13);
  // Read before the search is built, so steps spent in its constructor would be noticed as well as
  // those of the run.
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
  // Two arms are the base, an optional interval adds one, and a sum of lengths adds one unless
  // propagation is lazy. With all three flags set that gives 2 + 1 + 0 = 3.
  const Case cases[] = {
      {false, false, false, 2}, {true, false, false, 3}, {false, true, false, 3},
      {true, true, false, 4},   {false, true, true, 2},  {true, true, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "optional " << c.optional << ", length sum " << c.lengthSum << ", lazy "
                                    << c.lazy);
    SModel model;
    std::vector<SIntervalVar*> intervals{model.createIntervalVar(c.optional, 0, 20, 0, 20, 2, 2),
                                         model.createIntervalVar(false, 0, 20, 0, 20, 3, 3)};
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

// This job-shop yields just the two base arms. Twenty dives stay well below the 40 iterations
// allowed.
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
    // No change at all is accepted too, since a redraw may return the old value.
    EXPECT_LE(changed, 1) << "step " << step;
  }
  // After the warm-up both arms were redrawn.
  for (double w : search.armWeights) EXPECT_NE(w, 0.0);
}

}  // namespace ssearch_simu_test
}  // namespace vorlan::scheduling
