// Dichotomic bounding: the sequence of trials, what a stopped trial leaves
// proved, the midpoints at the ends of the integer range, and on random
// job-shops a bound that never exceeds the optimum and reaches it whenever
// propagation alone refutes every smaller makespan.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/TraceContext.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/relax/SRelaxTestSupport.h"
#include "scheduling/relax/SRelaxationFramework.h"

namespace vorlan::scheduling {
namespace sdichotomic_bound_test {

// Three jobs of lengths 2, 2 and 1 on one machine within [0, 10], and an
// interval off the machine that ends at 3: the makespan ranges over
// [3, 10], and once the machine's bound of 5 is known every value below 5
// is refuted.
struct SmallMachine {
  SModel model;
  SIntegerVar* makespan = nullptr;

  // asFloat: the objective reads the makespan as a float.
  explicit SmallMachine(bool asFloat = false) {
    std::vector<SIntervalVar*> machine;
    for (std::int64_t p : {2, 2, 1}) machine.push_back(model.createIntervalVar(false, 0, 10, 0, 10, p, p));
    SIntervalVar* other = model.createIntervalVar(false, 0, 0, 0, 10, 3, 3);
    std::vector<SIntegerVar*> ends;
    for (SIntervalVar* a : machine) ends.push_back(model.createIntervalEnd(a));
    ends.push_back(model.createIntervalEnd(other));
    makespan = model.createMaxPresent(ends);
    if (asFloat) {
      model.objective->addTerm(0, model.createIntegerToFloat(makespan));
    } else {
      model.objective->addTerm(0, makespan);
    }
    model.postDisjoint(machine, nullptr, nullptr, nullptr);
    model.close();
  }
};

TEST(SDichotomicBoundTest, BisectionTriesSixFourFive) {
  SmallMachine m;
  ASSERT_EQ(m.makespan->getMin(), 3);
  ASSERT_EQ(m.makespan->getMax(), 10);
  SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
  SObjectiveValues values(m.model);
  manager.run(values);
  ASSERT_EQ(manager.makespanBound, 5);
  std::vector<double> trials;
  manager.trialObserver = [&trials](std::size_t, double mid) { trials.push_back(mid); };
  EXPECT_TRUE(manager.dichotomy(values));
  EXPECT_EQ(trials, (std::vector<double>{6, 4, 5}));
  EXPECT_EQ(values.integerRanges[0].lo, 5);
  // The cut is as strict as before, and set up for its next propagation.
  EXPECT_EQ(m.model.objectiveCut->strict, 0);
}

TEST(SDichotomicBoundTest, StrictCutOnTheBestSolutionIsRelaxedDuringTheSearch) {
  // A schedule of makespan 5 is known and the cut demands better: under
  // the strict cut every trial would fail and the bound would pass the
  // optimum.
  SmallMachine m;
  SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
  SObjectiveValues values(m.model);
  manager.run(values);
  SObjectiveCut& cut = *m.model.objectiveCut;
  SObjectiveValues best(m.model);
  best.setLowerBound(0, 5);
  best.setUpperBound(0, 5);
  cut.reference = best;
  cut.strict = 1;
  cut.pending = 1;
  manager.dichotomy(values);
  EXPECT_EQ(values.integerRanges[0].lo, 5);
  EXPECT_EQ(cut.strict, 1);
  EXPECT_EQ(cut.pending, 1);
}

TEST(SDichotomicBoundTest, StoppedTrialProvesNothing) {
  // The stop arrives during the third trial (5); in one variant it is
  // withdrawn before the bisection looks at the flag, so only the stop
  // conflict tells the trial was cut short. Either way the bound is what
  // the first two trials proved: 5, never 6.
  for (bool withdrawn : {false, true}) {
    SCOPED_TRACE(withdrawn ? "withdrawn" : "held");
    SmallMachine m;
    SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
    SObjectiveValues values(m.model);
    manager.run(values);
    std::vector<double> trials;
    SModel& model = m.model;
    manager.trialObserver = [&](std::size_t, double mid) {
      trials.push_back(mid);
      if (trials.size() != 3) return;
      model.stopRequested = 1;
      if (withdrawn) model.fixpointObservers.push_back([&model] { model.stopRequested = 0; });
    };
    manager.dichotomy(values);
    EXPECT_EQ(trials, (std::vector<double>{6, 4, 5}));
    EXPECT_EQ(values.integerRanges[0].lo, 5);
    model.fixpointObservers.clear();
    model.stopRequested = 0;
  }
}

TEST(SDichotomicBoundTest, StopBeforeTheSearchLeavesTheBoundAlone) {
  SmallMachine m;
  SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
  SObjectiveValues values(m.model);
  manager.run(values);
  m.model.stopRequested = 1;
  int trials = 0;
  manager.trialObserver = [&trials](std::size_t, double) { ++trials; };
  EXPECT_FALSE(manager.dichotomy(values));
  EXPECT_EQ(trials, 0);
  EXPECT_EQ(values.integerRanges[0].lo, 3);
  m.model.stopRequested = 0;
}

TEST(SDichotomicBoundTest, FloatTermsPostOnlyRefutedValues) {
  SmallMachine m(true);
  SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
  SObjectiveValues values(m.model);
  manager.run(values);
  std::vector<double> trials;
  manager.trialObserver = [&trials](std::size_t, double mid) { trials.push_back(mid); };
  manager.dichotomy(values);
  ASSERT_FALSE(trials.empty());
  EXPECT_EQ(trials.front(), 6.5);
  // The best makespan is 5: the bound is below it and close to it.
  const double bound = values.floatRanges[0].lo;
  EXPECT_LE(bound, 5.0);
  EXPECT_GT(bound, 4.99);
  // A term whose range is already within the tolerance is not searched.
  SModel tiny;
  SFloatVar* f = tiny.createFloatVar(false, 0.0, 1e-7);
  tiny.objective->addTerm(0, f);
  tiny.close();
  SRelaxManager none(tiny, nullptr, SRelaxParameters{});
  SObjectiveValues tinyValues(tiny);
  int count = 0;
  none.trialObserver = [&count](std::size_t, double) { ++count; };
  none.dichotomy(tinyValues);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(tinyValues.floatRanges[0].lo, 0.0);
}

class LineSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// What a dichotomy over the model's objective traces at the verbosity.
std::string tracedDichotomy(SModel& model, std::int32_t verbosity) {
  LineSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling).handler = &sink;
  context.channel(TraceChannel::Scheduling).verbosity = verbosity;
  SRelaxManager manager(model, nullptr, SRelaxParameters{});
  SObjectiveValues values(model);
  manager.run(values);
  {
    ScopedTraceContext scope(&context);
    manager.dichotomy(values);
  }
  return sink.received;
}

TEST(SDichotomicBoundTest, TraceLinesNumberTheTermsWhenThereAreSeveral) {
  {
    SmallMachine m;
    EXPECT_EQ(tracedDichotomy(m.model, 4), "");
  }
  {
    SmallMachine m;
    const std::string text = tracedDichotomy(m.model, 5);
    EXPECT_NE(text.find(" dichotomy, obj >= 5\n"), std::string::npos) << text;
  }
  {
    SmallMachine m;
    m.model.objective->addTerm(0, m.model.createIntegerToFloat(m.makespan));
    const std::string text = tracedDichotomy(m.model, 5);
    EXPECT_NE(text.find(" dichotomy, obj#1 >= 5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("obj >="), std::string::npos) << text;
  }
}

TEST(SDichotomicBoundTest, MidpointsStayInsideTheRange) {
  const std::int64_t lo = kSMinusInf + 1;
  const std::int64_t hi = kSPlusInf - 1;
  const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {
      {3, 10}, {lo, hi}, {lo, lo + 1}, {hi - 1, hi}, {lo, 0}, {0, hi}, {-7, -6}, {-1, 0}};
  for (const auto& [a, b] : ranges) {
    const std::int64_t down = dichotomyLowerMid(a, b);
    const std::int64_t up = dichotomyUpperMid(a, b);
    EXPECT_LE(a, down) << a << " " << b;
    EXPECT_LT(down, b) << a << " " << b;
    EXPECT_LT(a, up) << a << " " << b;
    EXPECT_LE(up, b) << a << " " << b;
  }
  EXPECT_EQ(dichotomyLowerMid(3, 10), 6);
  EXPECT_EQ(dichotomyUpperMid(3, 10), 7);
  EXPECT_EQ(dichotomyLowerMid(lo, hi), 0);
}

TEST(SDichotomicBoundTest, JobShopBoundIsTheOptimumWhenPropagationRefutesBelowIt) {
  std::mt19937 rng(5150);
  int exact = 0;
  for (int round = 0; round < 12; ++round) {
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 4, 9);
    SCOPED_TRACE(inst.describe());
    const std::int64_t truth = sjobshop::jobShopBruteForce(inst);
    sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint, true);
    ASSERT_TRUE(m.rootConsistent);
    SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
    SObjectiveValues values(m.model);
    manager.run(values);
    manager.dichotomy(values);
    const std::int64_t bound = values.integerRanges[0].lo;
    ASSERT_LE(bound, truth);
    // Whether propagation alone refutes every makespan below the optimum.
    ASSERT_TRUE(m.model.propagateFromScratch(false));
    const std::int64_t rootMin = m.makespan->getMin();
    bool refuted = true;
    for (std::int64_t v = rootMin; v < truth && refuted; ++v) {
      m.model.propagateFromScratch(false);
      m.makespan->setMax(v);
      refuted = m.model.conflict != nullptr || !manager.isConsistent();
    }
    m.model.propagateFromScratch(false);
    if (refuted) {
      ++exact;
      EXPECT_EQ(bound, truth);
    }
  }
  EXPECT_GT(exact, 0);
}

TEST(SDichotomicBoundTest, SingleMachineBoundIsTheOptimumWhenPropagationRefutesBelowIt) {
  std::mt19937 rng(6060);
  int exact = 0;
  for (srelax_test::Objective o : {srelax_test::Objective::kMaxLateness, srelax_test::Objective::kWeightedCompletion,
                                   srelax_test::Objective::kWeightedLate}) {
    for (int round = 0; round < 25; ++round) {
      const std::vector<srelax_test::Job> jobs = srelax_test::randomJobs(rng, 3 + round % 3);
      SCOPED_TRACE(srelax_test::describe(jobs));
      const std::int64_t truth = srelax_test::bruteForce(jobs, o);
      srelax_test::OneMachineModel m(jobs, o);
      ASSERT_EQ(m.model.conflict, nullptr);
      SRelaxManager manager(m.model, nullptr, SRelaxParameters{});
      SObjectiveValues values(m.model);
      manager.run(values);
      manager.dichotomy(values);
      const std::int64_t bound = values.integerRanges[0].lo;
      ASSERT_LE(bound, truth);
      ASSERT_TRUE(m.model.propagateFromScratch(false));
      bool refuted = true;
      for (std::int64_t v = m.objective->getMin(); v < truth && refuted; ++v) {
        m.model.propagateFromScratch(false);
        m.objective->setMax(v);
        refuted = m.model.conflict != nullptr || !manager.isConsistent();
      }
      m.model.propagateFromScratch(false);
      if (refuted) {
        ++exact;
        EXPECT_EQ(bound, truth);
      }
    }
  }
  EXPECT_GT(exact, 0);
}

}  // namespace sdichotomic_bound_test
}  // namespace vorlan::scheduling
