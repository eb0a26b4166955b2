// The searches from the relaxations: the dichotomic bound search bounds
// the makespan of a small machine, leaves the machine's relaxed order as a
// hint, proves the best schedule optimal by a conflict at the root and
// proves nothing when a stop cuts a trial short, and aims its shaving at
// a better schedule another search shares; the search from the
// relaxations imposes a hint three ways and dives from it, and skips the
// dive when nothing was imposed. Both wait for a first solution inside the
// master's portfolio.
#include "scheduling/search/strategies/SSearchRelaxation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {
namespace ssearch_relaxation_test {

// Three jobs of lengths 2, 2 and 1 on one machine within [0, 10] and an
// interval off the machine that ends at 3: the makespan ranges over
// [3, 10] and the machine's preemptive bound is 5.
struct SmallMachine {
  SModel model;
  SIntegerVar* makespan = nullptr;
  std::vector<SIntervalVar*> machine;

  SmallMachine() {
    for (std::int64_t p : {2, 2, 1}) machine.push_back(model.createIntervalVar(false, 0, 10, 0, 10, p, p));
    SIntervalVar* other = model.createIntervalVar(false, 0, 0, 0, 10, 3, 3);
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* a : machine) ends.push_back(model.createIntervalEnd(a));
    ends.push_back(model.createIntervalEnd(other));
    makespan = model.createMaxPresent(ends);
    model.objective->addTerm(0, makespan);
    model.postDisjoint(machine, nullptr, nullptr, nullptr);
    model.close();
  }
};

// The same machine under maximum lateness, due dates 4, 2 and 1: Jackson's
// earliest-due-date order 2, 1, 0 is optimal with lateness 1.
struct LateMachine {
  SModel model;
  SIntegerVar* lateness = nullptr;
  std::vector<SIntervalVar*> machine;

  LateMachine() {
    const std::int64_t due[] = {4, 2, 1};
    std::vector<SIntegerVar*> terms;
    for (std::int64_t p : {2, 2, 1}) machine.push_back(model.createIntervalVar(false, 0, 10, 0, 10, p, p));
    for (std::size_t i = 0; i < machine.size(); ++i) {
      terms.push_back(model.createPlusConstant(model.createIntervalEnd(machine[i]), -due[i]));
    }
    lateness = model.createMaxPresent(terms);
    model.objective->addTerm(0, lateness);
    model.postDisjoint(machine, nullptr, nullptr, nullptr);
    model.close();
  }
};

// What the task does between runs here: the cut no longer asks for a
// better schedule than the one stored.
void releaseCut(SModel& model) {
  model.objectiveCut->reference = SObjectiveValues();
  model.objectiveCut->strict = 0;
  model.objectiveCut->pending = 0;
}

SSearchSettings noMembers() {
  SSearchSettings s;
  s.initialSolutionIterations = 0;
  s.randomEvalIterations = 0;
  s.shavingBudget = 0;
  s.skipBounds = true;
  s.skipSearchFromRelax = true;
  s.skipLazyPropagation = true;
  s.skipObjectiveLandscapes = true;
  s.skipLS = true;
  s.skipLNS = true;
  return s;
}

// A master to hold the hints, and the arguments of its members.
struct Harness {
  explicit Harness(SModel& m) : model(m), store(m), bounds(m), master(m, nullptr, &store, &bounds, noMembers()) {}
  SSearchArgs args() {
    SSearchArgs a;
    a.model = &model;
    a.rng = &model.randomB;
    a.solutionStore = &store;
    a.bounds = &bounds;
    a.options = SSearchArgs::kObjectiveCut;
    return a;
  }
  template <typename S, typename... Rest>
  std::unique_ptr<S> make(Rest&&... rest) {
    auto s = std::make_unique<S>(args(), std::forward<Rest>(rest)...);
    s->master = &master;
    return s;
  }
  SModel& model;
  SSolution store;
  SObjectiveValues bounds;
  SSearchMaster master;
};

std::int64_t storedStart(const SSolution& store, const SModel& model, const SIntervalVar* a) {
  for (std::size_t i = 0; i < model.intervalVars.size(); ++i) {
    if (model.intervalVars[i] == a) return store.intervals[i].startMin;
  }
  return -1;
}

TEST(SSearchDichotomicBoundTest, BisectsTheMakespanAgainstTheMachineBound) {
  SmallMachine m;
  Harness h(m.model);
  auto search = h.make<SSearchDichotomicBound>(relaxationParameters(SSearchSettings{}));
  EXPECT_TRUE(search->isDelayed());
  std::vector<double> trials;
  search->trialObserver = [&trials](std::size_t, double mid) { trials.push_back(mid); };
  EXPECT_FALSE(search->execute());
  EXPECT_EQ(trials, (std::vector<double>{6, 4, 5}));
  EXPECT_TRUE(search->hasStatus(SSearch::kImprovedBounds));
  EXPECT_FALSE(search->hasStatus(SSearch::kOptimal | SSearch::kInfeasible));
  EXPECT_EQ(h.bounds.integerRanges[0].lo, 5);
}

TEST(SSearchDichotomicBoundTest, LeavesTheRelaxedOrderOfTheMachineAsAHint) {
  LateMachine m;
  Harness h(m.model);
  auto search = h.make<SSearchDichotomicBound>(relaxationParameters(SSearchSettings{}));
  EXPECT_FALSE(search->execute());
  EXPECT_EQ(h.bounds.integerRanges[0].lo, 1);
  ASSERT_EQ(h.master.relaxationHints.size(), 1u);
  const SRelaxHintList& list = h.master.relaxationHints.front();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].resource, m.model.disjoints.front());
  EXPECT_EQ(list[0].order, (std::vector<std::uint32_t>{2, 1, 0}));
  EXPECT_EQ(list[0].value, 1.0);
}

TEST(SSearchDichotomicBoundTest, ConflictAtTheRootUnderTheCutProvesTheBestScheduleOptimal) {
  // The first dive schedules the machine without idle time: makespan 5,
  // which the machine's bound says no schedule beats.
  SmallMachine m;
  Harness h(m.model);
  auto search = h.make<SSearchDichotomicBound>(relaxationParameters(SSearchSettings{}));
  auto dive = h.make<SSearchLexEval>();
  dive->execute();
  ASSERT_TRUE(h.store.allFixed);
  ASSERT_EQ(h.store.objectiveValues.integerRanges[0].lo, 5);
  EXPECT_FALSE(search->isDelayed());
  EXPECT_FALSE(search->execute());
  EXPECT_TRUE(search->hasStatus(SSearch::kOptimal));
  EXPECT_FALSE(search->hasStatus(SSearch::kInfeasible));
}

TEST(SSearchDichotomicBoundTest, AStopDuringTheThirdTrialProvesNothingMore) {
  // The stop comes while the third trial (5) propagates: the bound is what
  // the first two trials proved, and the stop's conflict is no proof.
  SmallMachine m;
  Harness h(m.model);
  auto search = h.make<SSearchDichotomicBound>(relaxationParameters(SSearchSettings{}));
  std::vector<double> trials;
  SModel& model = m.model;
  search->trialObserver = [&](std::size_t, double mid) {
    trials.push_back(mid);
    if (trials.size() == 3) model.stopRequested = 1;
  };
  EXPECT_FALSE(search->execute());
  EXPECT_EQ(trials, (std::vector<double>{6, 4, 5}));
  EXPECT_EQ(h.bounds.integerRanges[0].lo, 5);
  EXPECT_FALSE(search->hasStatus(SSearch::kOptimal | SSearch::kInfeasible));
  model.stopRequested = 0;
}

// Random job-shops against their exact optimum: whatever the shaving's
// budget, the bound never passes the optimum, and a proof comes only with
// an optimal stored schedule. With a large budget shaving proves most of
// them.
TEST(SSearchDichotomicBoundTest, ShavingBoundsAndProofsHoldAgainstTheExactOptimum) {
  std::mt19937 rng(4242);
  for (const std::uint64_t budget : {std::uint64_t{60}, std::uint64_t{200000}}) {
    int proofs = 0;
    for (int round = 0; round < 12; ++round) {
      const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
      const std::int64_t truth = sjobshop::jobShopBruteForce(inst);
      SCOPED_TRACE(inst.describe() + "budget " + std::to_string(budget) + ", optimum " + std::to_string(truth));
      sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                      true);
      ASSERT_TRUE(js.rootConsistent);
      Harness h(js.model);
      // Built with the model, as the master builds its searches: a search
      // built on a model in conflict takes it for proved.
      auto search = h.make<SSearchDichotomicBound>(relaxationParameters(SSearchSettings{}));
      search->shavingProbes = budget;
      auto dive = h.make<SSearchLexEval>();
      for (int k = 0; k < 3; ++k) dive->execute();
      ASSERT_TRUE(h.store.allFixed);
      const std::int64_t best = h.store.objectiveValues.integerRanges[0].lo;
      ASSERT_GE(best, truth);
      search->execute();
      EXPECT_LE(h.bounds.integerRanges[0].lo, truth);
      if (search->hasStatus(SSearch::kOptimal)) {
        EXPECT_EQ(best, truth);
        ++proofs;
      }
      EXPECT_FALSE(search->hasStatus(SSearch::kInfeasible));
    }
    if (budget > 1000) {
      EXPECT_GT(proofs, 6);
    }
  }
}

// Random job-shops whose stored schedule the dives left above the exact
// optimum, while another search holds an optimal one (its value shared
// through the master). Under the same small shaving budget the shared value
// lets the bound search reach the optimum more often than its own schedule
// does; the bound never passes the optimum, and the search claims no proof
// of its own worse schedule. A shared value below the optimum (no real
// schedule) still gives no bound above it.
TEST(SSearchDichotomicBoundTest, ASchedulesSharedValueIsRefutedBeforeTheBisection) {
  std::mt19937 rng(777);
  int worse = 0;
  int reachedOwn = 0;
  int reachedShared = 0;
  for (int round = 0; round < 40; ++round) {
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
    const std::int64_t truth = sjobshop::jobShopBruteForce(inst);
    SCOPED_TRACE(inst.describe() + "optimum " + std::to_string(truth));
    // shared: none, the optimum, one below it.
    std::int64_t reached[3] = {0, 0, 0};
    std::int64_t own = -1;
    for (int shared = 0; shared < 3; ++shared) {
      sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                      true);
      ASSERT_TRUE(js.rootConsistent);
      Harness h(js.model);
      std::atomic<std::int64_t> best{truth - (shared == 2 ? 1 : 0)};
      if (shared > 0) h.master.sharedBestTerm = &best;
      auto search = h.make<SSearchDichotomicBound>(relaxationParameters(SSearchSettings{}));
      search->shavingProbes = 15;
      auto dive = h.make<SSearchLexEval>();
      dive->execute();
      ASSERT_TRUE(h.store.allFixed);
      own = h.store.objectiveValues.integerRanges[0].lo;
      ASSERT_GE(own, truth);
      search->execute();
      reached[shared] = h.bounds.integerRanges[0].lo;
      EXPECT_LE(reached[shared], truth) << "shared " << shared;
      if (search->hasStatus(SSearch::kOptimal)) {
        EXPECT_EQ(own, truth) << "shared " << shared;
      }
      EXPECT_FALSE(search->hasStatus(SSearch::kInfeasible));
    }
    if (own == truth) continue;
    ++worse;
    if (reached[0] == truth) ++reachedOwn;
    if (reached[1] == truth) ++reachedShared;
    EXPECT_GE(reached[1], reached[0]);
  }
  std::printf("worse stored schedules %d, optimum reached: own %d, shared %d\n", worse, reachedOwn, reachedShared);
  EXPECT_GT(worse, 5);
  EXPECT_GT(reachedShared, reachedOwn);
}

// Random job-shops whose stored schedule the dives left above the exact
// optimum; another search's optimal schedule arrives while the bound
// search runs (a periodic callback of the model shares its value part-way).
// The trial under way then gives way to the level just below it, so the
// work after the arrival (in the model's own ticks) is no more than a
// search given the value from its start spends; the bound never passes
// the optimum and no proof of the search's own worse schedule is claimed.
TEST(SSearchDichotomicBoundTest, AScheduleSharedDuringTheShavingIsRefutedNext) {
  std::mt19937 rng(9090);
  int arrived = 0;
  std::uint64_t ticksAfterArrival = 0;
  std::uint64_t ticksFromTheStart = 0;
  for (int round = 0; round < 30; ++round) {
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
    const std::int64_t truth = sjobshop::jobShopBruteForce(inst);
    SCOPED_TRACE(inst.describe() + "optimum " + std::to_string(truth));
    // sharing: 0 the value shared part-way, 1 shared before the search.
    std::int64_t reached[2] = {0, 0};
    std::uint64_t ticks[2] = {0, 0};
    bool sharedPartWay = false;
    std::int64_t own = -1;
    for (int sharing = 0; sharing < 2; ++sharing) {
      sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                      true);
      ASSERT_TRUE(js.rootConsistent);
      Harness h(js.model);
      std::atomic<std::int64_t> best{INT64_MAX};
      h.master.sharedBestTerm = &best;
      bool searching = false;
      std::uint32_t sharedAt = 0;
      if (sharing == 0) {
        js.model.addPeriodicCallback([&] {
          if (!searching || sharedPartWay) return;
          best.store(truth, std::memory_order_release);
          sharedPartWay = true;
          sharedAt = js.model.tickCount;
        });
      }
      auto search = h.make<SSearchDichotomicBound>(relaxationParameters(SSearchSettings{}));
      search->shavingProbes = 4000;
      auto dive = h.make<SSearchLexEval>();
      dive->execute();
      ASSERT_TRUE(h.store.allFixed);
      own = h.store.objectiveValues.integerRanges[0].lo;
      ASSERT_GE(own, truth);
      if (sharing == 1) best.store(truth, std::memory_order_release);
      searching = true;
      const std::uint32_t before = js.model.tickCount;
      search->execute();
      searching = false;
      ticks[sharing] = js.model.tickCount - (sharing == 0 ? sharedAt : before);
      reached[sharing] = h.bounds.integerRanges[0].lo;
      EXPECT_LE(reached[sharing], truth) << "sharing " << sharing;
      if (search->hasStatus(SSearch::kOptimal)) {
        EXPECT_EQ(own, truth) << "sharing " << sharing;
      }
      EXPECT_FALSE(search->hasStatus(SSearch::kInfeasible));
    }
    if (own == truth || !sharedPartWay) continue;
    ++arrived;
    ticksAfterArrival += ticks[0];
    ticksFromTheStart += ticks[1];
    EXPECT_GE(reached[0], reached[1]);
  }
  std::printf("shared part-way %d; ticks after the arrival %llu, with the value from the start %llu\n", arrived,
              static_cast<unsigned long long>(ticksAfterArrival), static_cast<unsigned long long>(ticksFromTheStart));
  EXPECT_GT(arrived, 5);
  EXPECT_LE(ticksAfterArrival, ticksFromTheStart);
}

TEST(SSearchFromRelaxTest, EachHintListGetsThreeRunsAndItsOrderIsFollowed) {
  SmallMachine m;
  Harness h(m.model);
  auto search = h.make<SSearchFromRelax>();
  // No hint: nothing to do.
  EXPECT_FALSE(search->execute());
  SRelaxHint hint;
  hint.resource = m.model.disjoints.front();
  hint.order = {2, 0, 1};
  h.master.relaxationHints.push_back({hint});
  for (std::uint32_t phase = 0; phase < 3; ++phase) {
    SCOPED_TRACE("phase " + std::to_string(phase));
    h.store = SSolution(m.model);
    releaseCut(m.model);
    // Each run starts from the root and dives from the imposed order.
    const bool more = search->execute();
    EXPECT_EQ(more, phase < 2);
    EXPECT_TRUE(search->imposed);
    ASSERT_TRUE(h.store.allFixed);
    EXPECT_EQ(storedStart(h.store, m.model, m.machine[2]), 0);
    EXPECT_EQ(storedStart(h.store, m.model, m.machine[0]), 1);
    EXPECT_EQ(storedStart(h.store, m.model, m.machine[1]), 3);
  }
}

TEST(SSearchFromRelaxTest, AnOrderOfOneItemImposesNothingAndNoDiveIsMade) {
  SmallMachine m;
  Harness h(m.model);
  auto search = h.make<SSearchFromRelax>();
  SRelaxHint hint;
  hint.resource = m.model.disjoints.front();
  hint.order = {1};
  h.master.relaxationHints.push_back({hint});
  for (int run = 0; run < 3; ++run) {
    search->execute();
    EXPECT_FALSE(search->imposed);
    EXPECT_FALSE(h.store.allFixed);
  }
}

// Inside a master: both wait for the first solution, then run in their
// order; with schedulingSkipSearchFromRelax only the bound search exists.
TEST(SSearchRelaxationPortfolioTest, BothSearchesWaitForTheFirstSolution) {
  std::mt19937 rng(11);
  const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
  for (const bool skipFromRelax : {false, true}) {
    SCOPED_TRACE(skipFromRelax ? "without the search from relaxations" : "both");
    sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                    true);
    SSolution store(js.model);
    SObjectiveValues bounds(js.model);
    SSearchSettings settings = noMembers();
    settings.skipBounds = false;
    settings.skipSearchFromRelax = skipFromRelax;
    SSearchMaster master(js.model, nullptr, &store, &bounds, settings);
    // The other members of the sequence are not this test's business.
    const auto ours = [&master] {
      std::vector<std::string> tags;
      for (const auto& s : master.composite->sequence) {
        const std::string tag = s->tag();
        if (tag == "dichobd" || tag == "sfrelax" || tag == "lexeval") tags.push_back(tag);
      }
      return tags;
    };
    EXPECT_EQ(ours(), skipFromRelax ? (std::vector<std::string>{"dichobd", "lexeval"})
                                    : (std::vector<std::string>{"dichobd", "sfrelax", "lexeval"}));
    // The first step parks both and runs the dive, which stores a schedule;
    // then they come back in order, the bound search first.
    EXPECT_TRUE(master.execute());
    EXPECT_EQ(master.composite->delayed.size(), skipFromRelax ? 1u : 2u);
    ASSERT_TRUE(store.allFixed);
    EXPECT_EQ(ours(), (std::vector<std::string>{"lexeval"}));
    const double before = bounds.integerRanges[0].lo;
    master.execute();
    EXPECT_TRUE(master.composite->delayed.empty());
    EXPECT_EQ(ours(), skipFromRelax ? (std::vector<std::string>{"lexeval"})
                                    : (std::vector<std::string>{"sfrelax", "lexeval"}));
    // The bound search ran: the makespan is at least the longest machine.
    std::int64_t longestMachine = 0;
    for (int machine = 0; machine < inst.machines; ++machine) {
      std::int64_t load = 0;
      for (const sjobshop::JobShopOperation& o : inst.ops) load += o.machine == machine ? o.duration : 0;
      longestMachine = std::max(longestMachine, load);
    }
    EXPECT_GE(bounds.integerRanges[0].lo, longestMachine);
    EXPECT_GE(bounds.integerRanges[0].lo, before);
  }
}

}  // namespace ssearch_relaxation_test
}  // namespace vorlan::scheduling
