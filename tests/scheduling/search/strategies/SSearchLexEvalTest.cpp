// The catalogue searches (lexicographic evaluation and landscape-guided
// dives): the size of their catalogue by what the model holds, one rule list
// per run, and on random job-shops every solution they store is a schedule
// whose objective is its makespan.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/strategies/SObjectiveLandscape.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/strategies/SSearchSimu.h"
#include "scheduling/search/SearchJobShops.h"

namespace vorlan::scheduling {
namespace ssearch_lex_eval_test {

using sjobshop::JobShopEngineModel;
using sjobshop::JobShopInstance;
using sjobshop::JobShopPropagation;

using search_job_shops::checkStoredSchedule;
using search_job_shops::JobShopFixture;
using search_job_shops::randomJobShop;

// Runs the search until it asks to stop (at most limit runs); the number of
// runs made.
int runToEnd(SSearch& search, int limit) {
  // The run that returns false is counted as well, so a catalogue of 18 lists gives 18. A search
  // that never asks to stop returns limit, which the callers set far above the expected sizes.
  int runs = 0;
  while (runs < limit) {
    ++runs;
    if (!search.execute()) break;
  }
  return runs;
}

// A model of a few intervals on one machine, the first optional, with the
// makespan to minimise; with lengthSum, also the sum of their lengths; with
// valueDecision, an integer decision variable bounding the first start.
struct OptionalModel {
  // Optional content is present in every variant, while the two flags add a length sum and a value
  // decision independently of each other. All variables and constraints have to be posted before
  // close, and the store and the bounds are built from the closed model.
  explicit OptionalModel(bool lengthSum, bool valueDecision = false) {
    std::vector<SIntervalVar*> intervals;
    intervals.push_back(model.createIntervalVar(true, 0, 40, 0, 40, 3, 5));
    intervals.push_back(model.createIntervalVar(false, 0, 40, 0, 40, 4, 6));
    intervals.push_back(model.createIntervalVar(false, 0, 40, 0, 40, 5, 7));
    model.postDisjoint(intervals, nullptr, nullptr, nullptr);
    std::vector<SIntegerVar*> ends;
    std::vector<SIntegerVar*> lengths;
    for (SIntervalVar* x : intervals) {
      ends.push_back(model.createIntervalEnd(x));
      lengths.push_back(model.createIntervalLength(x));
    }
    // The sum is not used in the objective. It is there because a sum over interval lengths fills
    // the model's lengthSums, which the catalogues look at.
    if (lengthSum) model.createSum(lengths);
    if (valueDecision) {
      SIntegerRangeVar* y = model.createIntegerVar(false, 0, 5);
      // The flag turns a plain integer variable into one the search has to decide, which is what
      // hasValueDecisions reports later. The constraint after it ties y to the start of the second
      // interval, the first that is not optional.
      y->setFlag(sflag::kDecision);
      model.postLessOrEqual(y, model.createIntervalStart(intervals[1]));
    }
    model.objective->addTerm(0, model.createMaxPresent(ends));
    model.close();
    store = std::make_unique<SSolution>(model);
    bounds = std::make_unique<SObjectiveValues>(model);
    args = SSearchArgs{&model, &model.randomB, store.get(), bounds.get(), 0};
  }

  SModel model;
  std::unique_ptr<SSolution> store;
  std::unique_ptr<SObjectiveValues> bounds;
  SSearchArgs args;
};

// Counts the runs until a search stops by itself and compares them with the number of selectors
// built. The two agree when each list is used for one run and the run on the last list returns
// false.
TEST(SSearchLexEvalTest, PlainJobShopCataloguesEndAtTheirLastList) {
  struct Case {
    const char* name;
    bool guided;
    std::uint8_t options;
    int lists;
  };
  const Case cases[] = {
      {"normal", false, 0, 18},
      {"lazy", false, SSearchArgs::kLazyPropagation, 30},
      {"guided", true, 0, 4},
      {"guided lazy", true, SSearchArgs::kLazyPropagation, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JobShopFixture f(randomJobShop(7, 3), c.options);
    // The expected sizes hold for a model without extras. Optional intervals, length sums or value
    // decisions would enlarge the catalogue, so the fixture is checked first.
    ASSERT_TRUE(f.js.model.objective != nullptr);
    ASSERT_TRUE(f.js.model.lengthSums.empty());
    ASSERT_EQ(f.js.model.rootFlags & SModel::kHasOptionalIntervals, 0);
    std::unique_ptr<SSearch> search;
    if (c.guided) {
      search = std::make_unique<SSearchLandscapeGuided>(f.args);
    } else {
      search = std::make_unique<SSearchLexEval>(f.args);
    }
    EXPECT_EQ(runToEnd(*search, 100), c.lists);
    EXPECT_EQ(search->runCount, static_cast<std::uint64_t>(c.lists));
    // The selectors are not reachable through the common base class, so the concrete type is
    // recovered here. Exactly one of the two casts succeeds.
    const auto* lex = dynamic_cast<SSearchLexEval*>(search.get());
    const auto* guided = dynamic_cast<SSearchLandscapeGuided*>(search.get());
    const std::size_t size = lex != nullptr ? lex->selectors.size() : guided->selectors.size();
    EXPECT_EQ(size, static_cast<std::size_t>(c.lists));
  }
}

TEST(SSearchLexEvalTest, PlainJobShopCataloguesHoldTheirListsInOrder) {
  // The selectors' texts name each list's rules in order, reversed ones
  // with "-", frozen ones inside "freeze(...)", the guided start rule with
  // its table.
  const std::vector<std::string> normal = {
      "{ smin, emax, lmin }",
      "{ smin, emax, did }",
      "{ smin, rand }",
      "{ smin, ddpth }",
      "{ smin, -smax, lmin }",
      "{ emin, smin }",
      "{ smin, smax, rand }",
      "{ smin, smax, did }",
      "{ smin, -lmin, smax }",
      "{ smin, ddpth, emin }",
      "{ smin, smax }",
      "partial_static{ -ddpth, -emax, smin }",
      "{ smax, smin }",
      "{ lmin, smax }",
      "{ lmin, emax }",
      "{ smin, emax }",
      "{ smin, lmin }",
      "{ smin, lmin, rand }",
  };
  const std::vector<std::string> lazy = {
      "full_static{ did }",
      "full_static{ -did }",
      "full_static{ ddpth, did }",
      "full_static{ -ddpth, did }",
      "full_static{ -freeze(emax), -freeze(sslk), rand }",
      "full_static{ -freeze(smax), ddpth, rand }",
      "full_static{ -freeze(sslk), freeze(emax), rand }",
      "full_static{ freeze(emin), freeze(lmin), rand }",
      "full_static{ freeze(lmin), freeze(smax), rand }",
      "full_static{ ddpth, -freeze(lmin), rand }",
      "full_static{ ddpth, freeze(sslk) }",
      "full_static{ freeze(smin), freeze(emax), freeze(lmin) }",
      "full_static{ freeze(smin), rand }",
      "full_static{ freeze(smin), ddpth }",
      "full_static{ freeze(smin), -freeze(smax), freeze(lmin) }",
      "full_static{ freeze(emin), freeze(smin) }",
      "full_static{ freeze(smin), freeze(smax), rand }",
      "full_static{ -freeze(smin), rand }",
      "full_static{ freeze(smax), freeze(smin) }",
      "full_static{ freeze(smin), freeze(emax) }",
      "full_static{ freeze(smin), freeze(lmin) }",
      "full_static{ -ddpth, -did }",
      "full_static{ ddpth, -did }",
      "full_static{ -ddpth, freeze(lmin) }",
      "full_static{ ddpth, freeze(lmin) }",
      "full_static{ ddpth, -freeze(smin) }",
      "full_static{ ddpth, -freeze(emin) }",
      "full_static{ ddpth, -freeze(sslk) }",
      "full_static{ ddpth, rand }",
      "full_static{ rand }",
  };
  const std::vector<std::string> guided = {
      "{ smin, smax(olguide), lmin }",
      "{ smin, smax(olguide), rand }",
      "{ smin, smax(olguide), did }",
      "{ lmin, smax(olguide) }",
  };
  const std::vector<std::string> guidedLazy = {
      "full_static{ freeze(smin), smax(olguide), freeze(lmin) }",
      "full_static{ freeze(smin), smax(olguide), rand }",
      "full_static{ freeze(smin), smax(olguide), did }",
      "full_static{ freeze(lmin), smax(olguide) }",
  };
  // Turns the selectors into their texts in catalogue order, so that one comparison covers the
  // rules, their directions and their sequence, and a failure prints both lists.
  const auto texts = [](const std::vector<std::unique_ptr<SSelector>>& selectors) {
    std::vector<std::string> result;
    for (const auto& selector : selectors) result.push_back(selector->toString());
    return result;
  };
  for (std::uint8_t options : {std::uint8_t{0}, SSearchArgs::kLazyPropagation}) {
    const bool isLazy = options != 0;
    SCOPED_TRACE(isLazy ? "lazy" : "normal");
    JobShopFixture f(randomJobShop(7, 3), options);
    SSearchLexEval lexeval(f.args);
    // One run is enough, because the first execute builds the whole catalogue and not just the
    // list it uses.
    lexeval.execute();
    EXPECT_EQ(texts(lexeval.selectors), isLazy ? lazy : normal);
    SSearchLandscapeGuided landscapeGuided(f.args);
    landscapeGuided.execute();
    EXPECT_EQ(texts(landscapeGuided.selectors), isLazy ? guidedLazy : guided);
  }
}

TEST(SSearchLexEvalTest, CataloguesGrowWithOptionalIntervalsAndLengthSums) {
  // The sizes are written as sums so that each group can be traced. The normal catalogue with
  // everything has 15 + 6 + 10 + 14 = 45 lists. The guided lazy one with everything has 4 + 3 + 3
  // = 10, so length sums add nothing there.
  struct Case {
    const char* name;
    bool lengthSum;
    bool value;
    bool guided;
    std::uint8_t options;
    std::size_t lists;
  };
  // Optional intervals replace the three (lazy: two) closing lists by ten
  // (lazy: five; guided: add three); length sums add fourteen (lazy: five);
  // value decisions add six (lazy: five; guided: three).
  const Case cases[] = {
      {"normal, optional", false, false, false, 0, 15 + 10},
      {"normal, optional, length sum", true, false, false, 0, 15 + 10 + 14},
      {"normal, optional, values", false, true, false, 0, 15 + 6 + 10},
      {"normal, all", true, true, false, 0, 15 + 6 + 10 + 14},
      {"lazy, optional", false, false, false, SSearchArgs::kLazyPropagation, 19 + 5 + 9},
      {"lazy, optional, length sum", true, false, false, SSearchArgs::kLazyPropagation, 19 + 5 + 5 + 9},
      {"lazy, all", true, true, false, SSearchArgs::kLazyPropagation, 19 + 5 + 5 + 5 + 9},
      {"guided, optional", false, false, true, 0, 4 + 3},
      {"guided, optional, values", false, true, true, 0, 4 + 3 + 3},
      {"guided lazy, all", true, true, true, SSearchArgs::kLazyPropagation, 4 + 3 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OptionalModel m(c.lengthSum, c.value);
    // These assertions tie the model to its row of the table. If the length sum were not
    // recognised, say, the wrong size would otherwise look like an error in the catalogue.
    ASSERT_NE(m.model.rootFlags & SModel::kHasOptionalIntervals, 0);
    ASSERT_EQ(m.model.lengthSums.empty(), !c.lengthSum);
    ASSERT_TRUE(m.model.decGraph != nullptr);
    ASSERT_EQ(m.model.decGraph->hasValueDecisions(), c.value);
    // The options have to be set before the search is constructed from these arguments.
    m.args.options = c.options;
    if (c.guided) {
      SSearchLandscapeGuided search(m.args);
      // Without a master there is no landscape to follow, so the search reports itself as
      // cancelled. Calling execute directly still walks through the whole catalogue, which allows
      // the size to be counted here.
      EXPECT_TRUE(search.isCanceled());
      EXPECT_EQ(runToEnd(search, 100), static_cast<int>(c.lists));
      EXPECT_EQ(search.selectors.size(), c.lists);
    } else {
      SSearchLexEval search(m.args);
      EXPECT_EQ(runToEnd(search, 100), static_cast<int>(c.lists));
      EXPECT_EQ(search.selectors.size(), c.lists);
    }
  }
}

TEST(SSearchLexEvalTest, GuidedSearchWaitsForTheLandscapeAndFollowsItsGuide) {
  JobShopFixture f(randomJobShop(9, 3), 0);
  SSearchSettings settings;
  SSearchMaster master(f.js.model, nullptr, &f.store, &f.bounds, settings);
  SSearchLandscapeGuided guided(f.args);
  guided.master = &master;
  // Removes any landscape the master may hold, so that the guided search has to wait until the
  // build step below has run.
  master.landscape.reset();
  EXPECT_TRUE(guided.isCanceled());
  SSearchBuildLandscape landscape(f.args);
  landscape.master = &master;
  // False here means that the work is done and no further run is wanted, not that building failed:
  // the landscape exists right afterwards.
  EXPECT_FALSE(landscape.execute());
  ASSERT_TRUE(master.landscape != nullptr);
  ASSERT_TRUE(master.guide(2) != nullptr);
  EXPECT_FALSE(guided.isCanceled());
  EXPECT_TRUE(guided.execute());
  ASSERT_EQ(guided.selectors.size(), 4U);
  // A new guide table between two runs: the lists read the new one.
  master.resetGuide(2);
  EXPECT_TRUE(guided.execute());
  EXPECT_EQ(guided.selectors.size(), 4U);
  // Two runs have used lists 0 and 1. The new guide table did not restart the catalogue, so the
  // third run is followed by the fourth and last, which returns false.
  EXPECT_EQ(guided.nextSelector, 2U);
  EXPECT_TRUE(guided.execute());
  EXPECT_FALSE(guided.execute());
}

TEST(SSearchLexEvalTest, UnknownRuleNameIsAnInternalError) {
  const SRuleKit kit(false, nullptr);
  // The double blank must not produce an empty rule name, and the minus belongs to the rule after
  // it, so the text holds three rules.
  EXPECT_EQ(kit.rules("smin -emax  lmin").size(), 3U);
  EXPECT_THROW(kit.rules("smin nosuch"), SError);
  // Without a guide the guided rules do not exist.
  EXPECT_THROW(kit.rules("gs"), SError);
}


enum class SearchKind { LexEval, LexEvalLazy, Guided, Simu, RandomEval };

// Works on a copy of the arguments, so the option chosen for one kind does not leak into the
// fixture or into the next search.
std::unique_ptr<SSearch> makeSearch(SearchKind kind, const SSearchArgs& base) {
  SSearchArgs args = base;
  switch (kind) {
    case SearchKind::LexEval:
      return std::make_unique<SSearchLexEval>(args);
    case SearchKind::LexEvalLazy:
      args.options = SSearchArgs::kLazyPropagation;
      return std::make_unique<SSearchLexEval>(args);
    case SearchKind::Guided:
      return std::make_unique<SSearchLandscapeGuided>(args);
    case SearchKind::Simu:
      // The two random kinds run with the objective cut, the catalogue kinds without it.
      args.options = SSearchArgs::kObjectiveCut;
      return std::make_unique<SSearchSimu>(args, 15);
    case SearchKind::RandomEval:
      args.options = SSearchArgs::kObjectiveCut;
      return std::make_unique<SSearchRandomEval>(args, 15);
  }
  // Not reached for the five kinds above; it gives the function a result after the switch.
  return nullptr;
}

TEST(SSearchLexEvalTest, StoredSolutionsAreSchedulesOfRandomJobShops) {
  const struct {
    const char* name;
    SearchKind kind;
  } kinds[] = {{"lexeval", SearchKind::LexEval},
               {"lexeval lazy", SearchKind::LexEvalLazy},
               {"olguide", SearchKind::Guided},
               {"simu", SearchKind::Simu},
               {"rndeval", SearchKind::RandomEval}};
  for (int size = 3; size <= 6; ++size) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      // Size and seed are combined into one number, 301 to 303 for size 3 up to 601 to 603 for
      // size 6, so no two instances share a generator seed.
      const JobShopInstance inst = randomJobShop(100 * static_cast<unsigned>(size) + seed, size);
      // The optimum is computed by brute force for the smallest size alone. For the others it is
      // -1, which switches off the comparison with it below.
      const std::int64_t optimum = size == 3 ? sjobshop::jobShopBruteForce(inst) : -1;
      for (const auto& k : kinds) {
        SCOPED_TRACE(std::string(k.name) + " on\n" + inst.describe());
        // Each search gets a fresh model and store, so no schedule found by one kind can count as
        // the result of another.
        JobShopFixture f(inst, 0);
        ASSERT_TRUE(f.js.rootConsistent);
        std::unique_ptr<SSearch> search = makeSearch(k.kind, f.args);
        std::int64_t previous = -1;
        int improvements = 0;
        // Sixty runs are more than the 30 lists of the longest catalogue here, so the catalogue
        // searches can come to their own end.
        for (int run = 0; run < 60; ++run) {
          // The result is kept and looked at only at the end of the loop body, because the run
          // that returns false may have stored a schedule too and has to be checked like the
          // others.
          const bool more = search->execute();
          // Whatever the run did, the store holds a schedule, never worse
          // than the one before.
          if (f.store.allFixed) {
            const std::int64_t stored = checkStoredSchedule(f);
            if (previous >= 0) {
              EXPECT_LE(stored, previous) << "the store lost its best schedule at run " << run;
            }
          }
          // This status stands for a strictly better schedule, so the new makespan has to be below
          // the last improvement. previous changes only here, which makes the check above compare
          // with the best value reported so far.
          if (search->hasStatus(SSearch::kImprovedSolution)) {
            ++improvements;
            EXPECT_TRUE(search->hasStatus(SSearch::kHasSolution));
            const std::int64_t makespan = checkStoredSchedule(f);
            if (previous >= 0) {
              EXPECT_LT(makespan, previous) << "an improvement that is none";
            }
            if (optimum >= 0) {
              // No valid schedule can beat the brute-force optimum, so a smaller value would mean
              // an overlap or a broken job order that the schedule check let through.
              EXPECT_GE(makespan, optimum);
            }
            previous = makespan;
          }
          if (!more) break;
        }
        // Lazy or not, some dive of a job-shop completes and stores a
        // schedule: a disjunctive constraint's lazy pass moves every start
        // past the intervals fixed before it.
        EXPECT_GE(improvements, 1);
        // The instances are consistent at the root, so running out of lists or failing in single
        // dives must not be reported as proof that no solution exists.
        EXPECT_FALSE(search->hasStatus(SSearch::kInfeasible));
      }
    }
  }
}

}  // namespace ssearch_lex_eval_test
}  // namespace vorlan::scheduling
