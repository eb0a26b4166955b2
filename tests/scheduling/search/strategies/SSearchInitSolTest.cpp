// The initial-solution searches on random job-shops: a complete seed is
// stored at once, a partial one is completed by one dive per selector and
// keeps the starts it gave, a conflicting one goes to the partial restores;
// every schedule stored on the way is checked independently.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/strategies/SSearchInitSol.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/SearchJobShops.h"

namespace vorlan::scheduling {
namespace ssearch_init_sol_test {

using sjobshop::JobShopInstance;
using search_job_shops::checkStoredSchedule;
using search_job_shops::JobShopFixture;
using search_job_shops::randomJobShop;

constexpr std::uint8_t kCut = SSearchArgs::kObjectiveCut;
constexpr std::uint8_t kLazyCut = SSearchArgs::kLazyPropagation | SSearchArgs::kObjectiveCut;

// A complete schedule of the instance, found by the lexicographic dives of
// a fixture of its own.
SSolution someSchedule(const JobShopInstance& inst) {
  // The fixture is local, so the schedule leaves as a copy. Its interval indices are still valid
  // for another fixture built from the same instance, which the tests rely on when they seed one
  // model with the schedule of another.
  JobShopFixture f(inst, kCut);
  SSearchLexEval lex(f.args);
  for (int run = 0; run < 5 && !f.store.allFixed; ++run) lex.execute();
  // A gtest ASSERT needs a function returning void, so this is an EXPECT: after five runs without
  // a schedule the test is marked failed but goes on with an incomplete seed.
  EXPECT_TRUE(f.store.allFixed);
  return f.store;
}

SSearchSettings quietSettings() {
  SSearchSettings s;
  s.skipLS = true;
  s.skipObjectiveLandscapes = true;
  s.simuIterations = 0;
  s.randomEvalIterations = 0;
  s.shavingBudget = 0;
  return s;
}

// A fixture whose master holds the given initial solution; the searches
// under test are built apart from the master's own portfolio.
struct Seeded {
  // The master gets the address of the member copy, not of the caller's seed. Tests can therefore
  // edit s.initial after construction and the searches see the change. For the same reason a
  // Seeded must stay where it was built and is passed by reference.
  Seeded(const JobShopInstance& inst, const SSolution& seed) : f(inst, kCut), initial(seed) {
    master = std::make_unique<SSearchMaster>(f.js.model, &initial, &f.store, &f.bounds, quietSettings());
  }
  std::int64_t start(std::size_t op) const { return f.store.intervals[f.js.ops[op]->intervalIndex].startMin; }

  // Declaration order matters: the master points into f and initial, so it comes last, is built
  // once both exist and is destroyed before them.
  JobShopFixture f;
  SSolution initial;
  std::unique_ptr<SSearchMaster> master;
};

class InitTraceSink final : public TraceHandler {
 public:
  // The text comes with its length, so the append does not depend on a terminating zero.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::string received;
};

// The options replace those of the fixture instead of being added to them, so a search can run
// without the cut although the fixture was built with kCut.
SSearchArgs argsOf(Seeded& s, std::uint8_t options) {
  SSearchArgs args = s.f.args;
  args.options = options;
  return args;
}

// Runs a search as a composite would, until it is canceled or asks to stop;
// every schedule stored on the way is checked.
int runChecked(SSearch& search, Seeded& s, int limit) {
  // The count includes the run that returns false, and is 0 for a search that is canceled from the
  // start. The store is checked before the break, so a schedule stored by the last run is not
  // missed.
  int runs = 0;
  while (runs < limit && !search.isCanceled()) {
    ++runs;
    const bool more = search.execute();
    if (s.f.store.allFixed) checkStoredSchedule(s.f);
    if (!more) break;
  }
  return runs;
}

// Starts are listed in operation order, with f supplying the interval indices. Two solutions of
// models built from one instance can thus be compared element by element.
std::vector<std::int64_t> startsOf(const SSolution& solution, const JobShopFixture& f) {
  std::vector<std::int64_t> starts;
  for (const SIntervalVar* x : f.js.ops) starts.push_back(solution.intervals[x->intervalIndex].startMin);
  return starts;
}

TEST(SSearchInitSolTest, CompleteSeedIsStoredAtTheFirstRunAndEndsEveryOtherBranch) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const JobShopInstance inst = randomJobShop(700 + seed, 4);
    SCOPED_TRACE(inst.describe());
    const SSolution schedule = someSchedule(inst);
    Seeded s(inst, schedule);
    SSearchInitSol ins(s.master.get(), argsOf(s, kLazyCut), 500);
    ASSERT_FALSE(ins.isCanceled());
    ins.execute();
    EXPECT_TRUE(ins.hasStatus(SSearch::kImprovedSolution));
    EXPECT_EQ(s.master->initialSolutionState, SSearchMaster::kInitialSolutionDone);
    ASSERT_TRUE(s.f.store.allFixed);
    checkStoredSchedule(s.f);
    // Equal starts show that the seed itself was stored, not some other valid schedule found by a
    // dive.
    EXPECT_EQ(startsOf(s.f.store, s.f), startsOf(schedule, s.f));
    EXPECT_TRUE(ins.isCanceled());
    // The second pass of the portfolio is canceled as well.
    SSearchInitSol second(s.master.get(), argsOf(s, kCut), 500);
    // This search never ran. It is canceled on construction because the Done state lives in the
    // master, which both searches share.
    EXPECT_TRUE(second.isCanceled());
  }
}

TEST(SSearchInitSolTest, EmptySeedEndsAtOnceWithoutStoringAnything) {
  const JobShopInstance inst = randomJobShop(801, 4);
  // The snapshot serves to give the seed entries of the right number; their values are wiped
  // below. The temporary fixture lives until the end of this declaration, by which time Seeded
  // holds its own copy.
  Seeded s(inst, SSolution(JobShopFixture(inst, kCut).js.model));
  // A seed with every entry at its default sets nothing.
  for (SIntervalDomain& d : s.initial.intervals) d = SIntervalDomain{};
  for (auto& e : s.initial.integers) e = SSolution::IntegerEntry{};
  SSearchInitSolFixed fixed(argsOf(s, kCut));
  // This constructor takes no master, unlike that of SSearchInitSol, so the pointer has to be set
  // before execute().
  fixed.master = s.master.get();
  EXPECT_FALSE(fixed.execute());
  EXPECT_EQ(s.master->initialSolutionState, SSearchMaster::kInitialSolutionDone);
  EXPECT_FALSE(s.f.store.allFixed);
  EXPECT_FALSE(fixed.hasStatus(SSearch::kImprovedSolution));
  SSearchInitSol ins(s.master.get(), argsOf(s, kCut), 500);
  EXPECT_TRUE(ins.isCanceled());
}

TEST(SSearchInitSolTest, PartialSeedIsCompletedOnceBySelectorAndKeepsItsStarts) {
  // Without the objective cut no replay can conflict once the first one
  // succeeded; with it, a later replay that cannot beat the stored schedule
  // ends the search early and closes the initial-solution branch.
  constexpr std::uint8_t kLazy = SSearchArgs::kLazyPropagation;
  for (const std::uint8_t options : {std::uint8_t{0}, kLazy, kCut, kLazyCut}) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
      const JobShopInstance inst = randomJobShop(900 + seed, 4);
      SCOPED_TRACE("options " + std::to_string(options) + " on\n" + inst.describe());
      const SSolution schedule = someSchedule(inst);
      Seeded s(inst, schedule);
      // Keep the first job's operations, free the others.
      const auto kept = static_cast<std::size_t>(inst.machines);
      for (std::size_t op = kept; op < s.f.js.ops.size(); ++op) {
        // A default domain sets nothing, so the replay leaves this operation open. That makes the
        // seed incomplete rather than conflicting.
        s.initial.intervals[s.f.js.ops[op]->intervalIndex] = SIntervalDomain{};
      }
      SSearchInitSolFixed fixed(argsOf(s, options));
      fixed.master = s.master.get();
      fixed.execute();
      ASSERT_EQ(s.master->initialSolutionState, SSearchMaster::kInitialSolutionIncomplete);
      EXPECT_FALSE(s.f.store.allFixed);

      SSearchInitSolIncomplete incomplete(argsOf(s, options));
      incomplete.master = s.master.get();
      // The limit of 100 is far above the 9 or 10 selectors, so it does not cut short a search
      // that makes one dive per selector.
      runChecked(incomplete, s, 100);
      const bool lazy = (options & kLazy) != 0;
      const std::size_t selectors =
          lazy ? makeInitialSelectorsLazy(s.f.js.model).size() : makeInitialSelectors(s.f.js.model).size();
      // The expected sizes are written out, so adding or removing a selector in either list means
      // changing them here too.
      EXPECT_EQ(selectors, lazy ? 10u : 9u);
      // Without the cut, the dives must equal the selectors and the state stays Incomplete. With
      // it, stopping early is accepted if the branch was closed: 4 dives of 10 require the Done
      // state, while 10 of 10 leave the state unchecked.
      if ((options & kCut) == 0) {
        EXPECT_EQ(incomplete.dives, selectors);
        EXPECT_EQ(s.master->initialSolutionState, SSearchMaster::kInitialSolutionIncomplete);
      } else if (incomplete.dives < selectors) {
        EXPECT_EQ(s.master->initialSolutionState, SSearchMaster::kInitialSolutionDone);
      }
      EXPECT_GE(incomplete.dives, 1u);
      // Lazy dives may all fail; plain dives from a replay that holds a
      // schedule's starts cannot.
      if (!lazy) {
        ASSERT_TRUE(s.f.store.allFixed) << "no dive completed the seed";
      }
      // Just the lazy options can get here without a schedule, and then there are no starts to
      // compare.
      if (!s.f.store.allFixed) continue;
      for (std::size_t op = 0; op < kept; ++op) {
        EXPECT_EQ(s.start(op), schedule.intervals[s.f.js.ops[op]->intervalIndex].startMin) << "operation " << op;
      }
    }
  }
}

TEST(SSearchInitSolTest, OverlappingSeedGoesToThePartialRestoresWithinTheirBudget) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    const JobShopInstance inst = randomJobShop(1100 + seed, 4);
    SCOPED_TRACE(inst.describe());
    const SSolution schedule = someSchedule(inst);
    Seeded s(inst, schedule);
    // Two operations of one machine swap their starts; the seed stops being
    // a schedule (checked below), so the replay must conflict.
    std::vector<std::int64_t> starts = startsOf(schedule, s.f);
    // Equal indices mean that no pair has been found yet. As j starts at i + 1, a found pair
    // always differs, which also ends the outer loop.
    std::size_t a = 0;
    std::size_t b = 0;
    for (std::size_t i = 0; i < starts.size() && a == b; ++i) {
      for (std::size_t j = i + 1; j < starts.size(); ++j) {
        if (inst.ops[i].machine != inst.ops[j].machine) continue;
        std::vector<std::int64_t> swapped = starts;
        std::swap(swapped[i], swapped[j]);
        // A negative makespan marks starts that form no schedule. Pairs whose swap is still valid
        // are passed over, since they would not make the replay conflict.
        if (sjobshop::jobShopCheckedMakespan(inst, swapped) < 0) {
          a = i;
          b = j;
          break;
        }
      }
    }
    ASSERT_NE(a, b);
    for (const auto& [op, start] : {std::pair{a, starts[b]}, std::pair{b, starts[a]}}) {
      SIntervalDomain& d = s.initial.intervals[s.f.js.ops[op]->intervalIndex];
      // The end moves with the start, so the entry stays consistent in itself: length 3 moved to
      // start 10 ends at 13. The conflict then comes from how the operations relate, not from a
      // broken interval.
      const std::int64_t length = d.lengthMin;
      d.startMin = d.startMax = start;
      d.endMin = d.endMax = start + length;
    }
    SSearchInitSol ins(s.master.get(), argsOf(s, kCut), 500);
    runChecked(ins, s, 1000);
    EXPECT_EQ(s.master->initialSolutionState, SSearchMaster::kInitialSolutionInfeasible);
    // Run the restores directly to count their dives.
    SSearchInitSolInfeasiblePartialRestore restore(argsOf(s, kCut), 500);
    restore.master = s.master.get();
    const int runs = runChecked(restore, s, 1000);
    const std::size_t steps = restore.restorePlan.size();
    ASSERT_GE(steps, 1u) << "the seed's starts tighten the free model";
    const std::size_t selectors = makeInitialSelectors(s.f.js.model).size();
    EXPECT_LE(restore.dives, ((std::size_t{1} << steps) - 1) * selectors);
    // There is one run for each nonempty subset of the steps and each selector: 2 steps and 9
    // selectors give 3 * 9 = 27 runs. Dives are merely bounded by this number, as a run may end
    // without one. The equality needs a plan of at most five steps: 31 * 9 = 279 fits the limit of
    // 500, but six steps would take 63 * 9 = 567.
    EXPECT_EQ(static_cast<std::size_t>(runs), ((std::size_t{1} << steps) - 1) * selectors);
  }
}

TEST(SSearchInitSolTest, IterationLimitEndsThePartialRestores) {
  const JobShopInstance inst = randomJobShop(1201, 4);
  const SSolution schedule = someSchedule(inst);
  Seeded s(inst, schedule);
  // Setting the state by hand skips the replay that would normally lead here. The seed is a valid
  // schedule, so it still narrows the free model and yields a plan to work on.
  s.master->initialSolutionState = SSearchMaster::kInitialSolutionInfeasible;
  SSearchInitSolInfeasiblePartialRestore restore(argsOf(s, kCut), 3);
  restore.master = s.master.get();
  // A limit of 3 gives four calls of execute(), because the call that ends the search is counted
  // as well.
  EXPECT_EQ(runChecked(restore, s, 1000), 4);
}

TEST(SSearchInitSolTest, SeedThatTightensNothingGivesAnEmptyPlan) {
  const JobShopInstance inst = randomJobShop(1301, 4);
  JobShopFixture other(inst, kCut);
  // A snapshot of the free model itself narrows nothing.
  Seeded s(inst, SSolution(other.js.model));
  s.master->initialSolutionState = SSearchMaster::kInitialSolutionInfeasible;
  SSearchInitSolInfeasiblePartialRestore restore(argsOf(s, kCut), 500);
  restore.master = s.master.get();
  EXPECT_FALSE(restore.execute());
  EXPECT_TRUE(restore.restorePlan.empty());
  EXPECT_EQ(restore.dives, 0u);
}

TEST(SSearchInitSolTest, LazyIncompleteSearchGivesUpOnASeedThatSetsAList) {
  const JobShopInstance inst = randomJobShop(1401, 3);
  Seeded s(inst, someSchedule(inst));
  // The intervals of this seed are complete; the state is forced so that the incomplete search
  // runs without a replay before it.
  s.master->initialSolutionState = SSearchMaster::kInitialSolutionIncomplete;
  SSolution::ListEntry list;
  list.requiredCount = 0;
  s.initial.lists.push_back(list);
  // Confirms that a required count of 0 already counts as setting the list, which the refusal
  // below depends on.
  ASSERT_TRUE(s.initial.setsListVariable());
  SSearchInitSolIncomplete incomplete(argsOf(s, kLazyCut));
  incomplete.master = s.master.get();
  EXPECT_FALSE(incomplete.execute());
  EXPECT_EQ(incomplete.dives, 0u);
}

TEST(SSearchInitSolTest, ReplayLinesNameTheClassAndTheTask) {
  const JobShopInstance inst = randomJobShop(1501, 3);
  const SSolution schedule = someSchedule(inst);
  InitTraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {4, &sink};
  // The scope is declared after the sink and the context, so it ends before they are destroyed,
  // and before the fixture so that the whole search runs inside it.
  ScopedTraceContext scope(&context);
  Seeded s(inst, schedule);
  // Changed after the master was built, so the "#3" expected below shows that the trace line uses
  // the master's current settings.
  s.master->settings.taskIndex = 3;
  SSearchInitSolFixed fixed(argsOf(s, kCut));
  fixed.master = s.master.get();
  fixed.execute();
  EXPECT_NE(sink.received.find("#3 Processing fixed initial solution\n"), std::string::npos) << sink.received;
}

TEST(SSearchInitSolTest, IntervalTighteningFollowsTheMask) {
  const JobShopInstance inst = randomJobShop(1601, 3);
  JobShopFixture f(inst, kCut);
  const SIntervalVar& x = *f.js.ops[0];
  const SIntervalDomain current = x.domain;
  // The edits move a bound by one, which must not empty the start range by accident: from 0..20 a
  // raised minimum gives 1..20, but from 5..5 it would give 6..5 and test the empty case instead.
  ASSERT_LT(current.startMin, current.startMax);
  struct Case {
    const char* name;
    std::uint32_t mask;
    bool expected;
    void (*edit)(SIntervalDomain&, const SIntervalDomain&);
  };
  // The mask picks the fields that are compared; 1023 sets all ten low bits. A change outside the
  // mask does not count, with one exception here: an empty start range such as 21..20 is reported
  // even when just the lengths are asked. An absent entry for a present interval is not a
  // tightening.
  const Case cases[] = {
      {"start min raised, start min asked", 0x08, true, [](SIntervalDomain& d, const SIntervalDomain& c) { d.startMin = c.startMin + 1; }},
      {"start min raised, start max asked", 0x10, false, [](SIntervalDomain& d, const SIntervalDomain& c) { d.startMin = c.startMin + 1; }},
      {"start max lowered, start max asked", 0x10, true, [](SIntervalDomain& d, const SIntervalDomain& c) { d.startMax = c.startMax - 1; }},
      {"end max lowered, end max asked", 0x40, true, [](SIntervalDomain& d, const SIntervalDomain& c) { d.endMax = c.endMax - 1; }},
      {"end max lowered, lengths asked", 0x180, false, [](SIntervalDomain& d, const SIntervalDomain& c) { d.endMax = c.endMax - 1; }},
      {"empty start range, lengths asked", 0x180, true, [](SIntervalDomain& d, const SIntervalDomain& c) { d.startMin = c.startMax + 1; d.startMax = c.startMax; }},
      {"absent on a present interval, presence asked", 0x01, false, [](SIntervalDomain& d, const SIntervalDomain&) { d.absent = 1; }},
      {"its own domain, every field asked", 1023, false, [](SIntervalDomain&, const SIntervalDomain&) {}},
  };
  for (const Case& c : cases) {
    SSolution seed(f.js.model);
    // Clearing every entry first leaves x as the one interval that can decide the answer. Its
    // entry then starts as the model's own domain, so the edit is the sole difference.
    for (SIntervalDomain& d : seed.intervals) d = SIntervalDomain{};
    SIntervalDomain& entry = seed.intervals[x.intervalIndex];
    entry = current;
    c.edit(entry, current);
    EXPECT_EQ(seed.wouldTightenIntervals(f.js.model, c.mask), c.expected) << c.name;
  }
  // A seed that sets nothing tightens nothing, whatever the mask.
  SSolution empty(f.js.model);
  for (SIntervalDomain& d : empty.intervals) d = SIntervalDomain{};
  EXPECT_FALSE(empty.wouldTightenIntervals(f.js.model, 1023));
}

}  // namespace ssearch_init_sol_test
}  // namespace vorlan::scheduling
