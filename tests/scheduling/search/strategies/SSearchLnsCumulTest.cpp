// The large-neighbourhood search on small resource-constrained problems:
// tasks of fixed lengths share one cumulative resource, some heights are
// decisions, and a reservoir ties two of the tasks. The positional network
// keeps the incumbent's resource flow around the released tasks; every
// stored schedule passes an independent check of the capacity and of the
// reservoir, and the makespan never gets worse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SFunctionVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/strategies/SSearchLns.h"

namespace vorlan::scheduling {
namespace lns_cumul_test {

// Builds one random instance per seed and runs two searches on it in turn. Repeated lexicographic
// dives fill the store with a first complete schedule, then the large-neighbourhood search works
// on the same model, store and bounds. After each of its iterations the makespan is recomputed
// from the stored starts and heights and compared with the one before. The searches reach this
// object through raw pointers in args, so it must outlive them and stay where it is.
struct ResourceProblem {
  explicit ResourceProblem(unsigned seed) : rng(seed) {
    const std::size_t n = 4 + rng() % 4;
    capacity = 2 + static_cast<std::int64_t>(rng() % 2);
    std::int64_t horizon = 0;
    for (std::size_t i = 0; i < n; ++i) {
      lengths.push_back(1 + static_cast<std::int64_t>(rng() % 4));
      // The horizon is the sum of the lengths. No height exceeds 2 and the capacity is at least 2,
      // so running the tasks one after another in index order always fits.
      horizon += lengths.back();
      const bool variable = rng() % 3 == 0;
      // Drawn even when the height is variable and the value goes unused, so every task consumes
      // three numbers from the generator.
      const std::int64_t h = 1 + static_cast<std::int64_t>(rng() % 2);
      low.push_back(variable ? 1 : h);
      high.push_back(variable ? 2 : h);
      text << "[len " << lengths.back() << " h " << low.back() << ".." << high.back() << "] ";
    }
    text << "capacity " << capacity;
    std::vector<SIntegerVar*> ends;
    for (std::size_t i = 0; i < n; ++i) {
      xs.push_back(model.createIntervalVar(false, 0, horizon, 0, horizon, lengths[i], lengths[i]));
      // Equal bounds give a constant height; only a range of 1..2 leaves a decision to the search.
      hs.push_back(low[i] == high[i] ? static_cast<SIntegerVar*>(model.getIntegerConstant(low[i]))
                                     : model.createIntegerVar(false, low[i], high[i]));
      ends.push_back(model.createIntervalEnd(xs[i]));
    }
    model.postFunctionLeqValue(model.createIntervalCumul(xs, hs), capacity);
    // Task 1 may only start once task 0 has started: +1 at the start of 0,
    // -1 at the start of 1, the level never below 0.
    model.postFunctionGeqValue(model.createIntegerCumul({model.createIntervalStart(xs[0]),
                                                         model.createIntervalStart(xs[1])},
                                                        {model.getIntegerConstant(1), model.getIntegerConstant(-1)}),
                               0);
    model.objective->addTerm(0, model.createMaxPresent(ends));
    model.close();
    store = std::make_unique<SSolution>(model);
    bounds = std::make_unique<SObjectiveValues>(model);
    args = SSearchArgs{&model, &model.randomB, store.get(), bounds.get(), 0};
  }

  // The stored schedule's makespan after checking it independently; -1
  // when it breaks the capacity or the reservoir.
  std::int64_t checkedMakespan() const {
    std::vector<std::int64_t> start(xs.size());
    std::vector<std::int64_t> height(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const SIntervalDomain& d = store->intervals[xs[i]->intervalIndex];
      EXPECT_EQ(d.startMin, d.startMax);
      EXPECT_EQ(d.lengthMin, lengths[i]);
      start[i] = d.startMin;
      // A height without a value in the store, or one outside its range, also yields -1.
      if (!store->integerValue(*hs[i], height[i])) return -1;
      if (height[i] < low[i] || height[i] > high[i]) return -1;
    }
    std::int64_t makespan = 0;
    for (std::size_t i = 0; i < xs.size(); ++i) makespan = std::max(makespan, start[i] + lengths[i]);
    // Starts and lengths are whole numbers, so checking each unit step is enough. Tasks cover
    // half-open spans: one starting at 2 with length 3 counts at 2, 3 and 4, and another may start
    // at 5.
    for (std::int64_t t = 0; t < makespan; ++t) {
      std::int64_t level = 0;
      for (std::size_t i = 0; i < xs.size(); ++i) level += start[i] <= t && t < start[i] + lengths[i] ? height[i] : 0;
      if (level > capacity) return -1;
    }
    // Equal starts pass, since +1 and -1 at the same time leave the level at 0.
    if (start[1] < start[0]) return -1;
    const SObjectiveValues& values = store->objectiveValues;
    EXPECT_EQ(values.integerRanges.size(), 1U);
    // The expectation above does not stop the function, so the size is tested again before the
    // first range is read.
    if (values.integerRanges.size() != 1 || values.integerRanges[0].lo != makespan) return -1;
    return makespan;
  }

  std::mt19937 rng;
  std::ostringstream text;
  std::vector<std::int64_t> lengths, low, high;
  std::int64_t capacity = 0;
  // Declared before the store and the bounds, so it is destroyed after them.
  SModel model;
  std::vector<SIntervalVar*> xs;
  std::vector<SIntegerVar*> hs;
  std::unique_ptr<SSolution> store;
  std::unique_ptr<SObjectiveValues> bounds;
  SSearchArgs args;
};

TEST(SSearchLnsCumulTest, IterationsOnResourceProblemsKeepCheckedSchedulesAndNeverWorsen) {
  for (unsigned seed = 1; seed <= 12 && !HasFailure(); ++seed) {
    ResourceProblem p(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + p.text.str());
    ASSERT_EQ(p.model.conflict, nullptr);
    // A copy, so the objective cut option stays out of the arguments later given to the
    // large-neighbourhood search; both still share one store.
    SSearchArgs first = p.args;
    first.options = SSearchArgs::kObjectiveCut;
    SSearchLexEval lexeval(first);
    for (int k = 0; k < 20 && !p.store->allFixed; ++k) lexeval.execute();
    ASSERT_TRUE(p.store->allFixed);
    ASSERT_TRUE(p.model.propagateFromScratch(true));
    std::int64_t best = p.checkedMakespan();
    ASSERT_GE(best, 0);
    SSearchLns lns(p.args);
    bool cumulFragment = false;
    for (const auto& fragment : lns.fragments) cumulFragment = cumulFragment || fragment->tag() == "itvcml";
    EXPECT_TRUE(cumulFragment);
    for (int k = 0; k < 60; ++k) {
      ASSERT_TRUE(lns.execute());
      const std::int64_t makespan = p.checkedMakespan();
      // Must come before the comparison, because -1 would pass as a better makespan.
      ASSERT_GE(makespan, 0) << "iteration " << k;
      EXPECT_LE(makespan, best) << "iteration " << k;
      // Each iteration is measured against the previous one: 12, 12, 10 passes, and 11 after that
      // fails.
      best = makespan;
    }
  }
}

}  // namespace lns_cumul_test
}  // namespace vorlan::scheduling
