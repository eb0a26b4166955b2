/*
 * Checks what SSearch does around a search's run: which status bits it clears, keeps or derives,
 * how it sets up the model, and what it counts and logs. A scripted search stands in for a real
 * one, so a test decides what the run does and can look at the state from inside it. Search,
 * store, bounds and model are tied by pointers, so a test typically edits the store or bounds,
 * calls execute and reads the search afterwards. The last tests need no run: they check the
 * constructor on a model already in conflict, and closeBounds called directly.
 */
#include "scheduling/search/SSearch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {
namespace ssearch_test {

// A search whose run is a test's script.
class ScriptedSearch final : public SSearch {
 public:
  // The body receives the search itself, so a script can set status bits or gain as a real run
  // would. Only the name's pointer is kept, so the text must outlive the search, as string
  // literals do. Locals captured by reference must stay alive for as long as the search is
  // executed.
  ScriptedSearch(const SSearchArgs& args, std::function<bool(ScriptedSearch&)> body, const char* name = "script")
      : SSearch(args), body_(std::move(body)), name_(name) {}
  bool run() override { return body_(*this); }
  const char* tag() const override { return name_; }

 private:
  std::function<bool(ScriptedSearch&)> body_;
  const char* name_;
};

class TraceSink final : public TraceHandler {
 public:
  // Appends by the given length, so the text need not end in a null character.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  // The delivered lines without their channel tags.
  std::vector<std::string> lines() const {
    // The tag is taken to be the first 8 characters of a line. A line of exactly 8 becomes empty,
    // and a shorter one is kept whole.
    std::vector<std::string> out;
    std::istringstream in(received);
    for (std::string line; std::getline(in, line);) out.push_back(line.size() >= 8 ? line.substr(8) : line);
    return out;
  }
  std::string received;
};

// Zero budgets and skip flags turn the optional stages off. No test here executes the master built
// from these settings; it is only inspected or used for its header and task index.
SSearchSettings lexEvalOnlySettings() {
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

// The fixed seed gives every test the same instance, so tests can be compared and failures repeat.
sjobshop::JobShopInstance smallInstance() {
  std::mt19937 rng(17);
  return sjobshop::jobShopRandom(rng, 3, 5);
}

// A closed job-shop model minimising its makespan, an empty store, the root
// bounds, and a master that gives the searches their task index.
struct Fixture {
  // inst, js, store and bounds are built in that order because each relies on an earlier one. The
  // master comes last, in the body, as it takes the addresses of store and bounds.
  explicit Fixture(std::int64_t horizon = 100, std::uint32_t taskIndex = 0)
      : inst(smallInstance()),
        js(inst, horizon, sjobshop::JobShopPropagation::kDisjointConstraint, true),
        store(js.model),
        bounds(js.model) {
    SSearchSettings settings = lexEvalOnlySettings();
    settings.taskIndex = taskIndex;
    master = std::make_unique<SSearchMaster>(js.model, nullptr, &store, &bounds, settings);
  }

  // The pointers lead into the fixture, so a change to its store or bounds is seen by searches
  // that already exist. Such a search must not be used after the fixture is gone.
  SSearchArgs args(std::uint8_t options = 0) {
    SSearchArgs a;
    a.model = &js.model;
    a.rng = &js.model.randomB;
    a.solutionStore = &store;
    a.bounds = &bounds;
    a.options = options;
    return a;
  }

  std::unique_ptr<ScriptedSearch> scripted(std::function<bool(ScriptedSearch&)> body, std::uint8_t options = 0,
                                           const char* name = "script") {
    auto s = std::make_unique<ScriptedSearch>(args(options), std::move(body), name);
    // Set by hand because the constructor is not given a master. The header takes its task index
    // from here and prints a question mark without one.
    s->master = master.get();
    return s;
  }

  // Pretends the store holds a schedule of the given makespan.
  void storeMakespan(std::int64_t value) {
    // Only the objective and the allFixed flag are written, with no interval starts. That is
    // enough for the status, cut and optimality checks, which is all the tests use it for. Equal
    // ends make the makespan a single value, and unfixedCount is set separately because writing
    // the range directly does not update it.
    store.allFixed = true;
    store.objectiveValues = SObjectiveValues(js.model);
    store.objectiveValues.integerRanges[0] = {1, 0, value, value};
    store.objectiveValues.unfixedCount = 0;
  }

  sjobshop::JobShopInstance inst;
  sjobshop::JobShopEngineModel js;
  SSolution store;
  SObjectiveValues bounds;
  std::unique_ptr<SSearchMaster> master;
};

TEST(SSearchTest, ExecuteClearsTheRunBitsAndKeepsThePersistentOnes) {
  Fixture f;
  std::uint8_t seen = 0;
  // Starts at a value the reset cannot produce, so reading 0 later proves that gain was cleared
  // before the run.
  double gainSeen = -1.0;
  auto s = f.scripted([&](ScriptedSearch& self) {
    seen = self.status;
    gainSeen = self.gain;
    self.gain = 2.5;
    return true;
  });
  // Seven bits are set by hand. The run should see three of them, and only kQuiet should be left
  // once execute returns.
  s->status = SSearch::kQuiet | SSearch::kSolutionElsewhere | SSearch::kBoundsElsewhere | SSearch::kImprovedSolution |
              SSearch::kOptimal | SSearch::kInfeasible | SSearch::kHasSolution;
  s->gain = 7.0;
  EXPECT_TRUE(s->execute());
  // The run sees the news from elsewhere, not the last run's bits; the store
  // holds no solution, so hasSolution is gone too.
  EXPECT_EQ(seen, SSearch::kQuiet | SSearch::kSolutionElsewhere | SSearch::kBoundsElsewhere);
  EXPECT_EQ(gainSeen, 0.0);
  EXPECT_EQ(s->status, SSearch::kQuiet);
  EXPECT_EQ(s->gain, 2.5);
  EXPECT_EQ(s->runCount, 1u);
  // The improvement bit set by hand was cleared before the run, so it must not be counted.
  EXPECT_EQ(s->improvements, 0u);

  // kHasSolution is derived from the store at each execute. The news bits were used up by the
  // first run, so the second sees only kQuiet and the new solution bit.
  f.storeMakespan(40);
  EXPECT_TRUE(s->execute());
  EXPECT_EQ(seen, SSearch::kQuiet | SSearch::kHasSolution);
  EXPECT_EQ(s->runCount, 2u);
}

TEST(SSearchTest, ExecuteReturnsWhatTheRunReturnsAndCountsItsWork) {
  Fixture f;
  auto s = f.scripted([&](ScriptedSearch& self) {
    self.model->propagationSteps += 17;
    // runCount is raised before the run starts: the first run reads 1 and returns true, the second
    // reads 2 and returns false.
    return self.runCount < 2;
  });
  // Starting away from zero tells a difference from a total. The counter goes 1000, 1017, 1034,
  // while work must be 17 after each run and not 34 after the second.
  f.js.model.propagationSteps = 1000;
  EXPECT_TRUE(s->execute());
  EXPECT_EQ(s->work, 17u);
  EXPECT_FALSE(s->execute());
  EXPECT_EQ(s->work, 17u);
  EXPECT_EQ(f.js.model.propagationSteps, 1034u);
}

// Both searches share one model, so the mode has to be set at every execute. Running the eager
// search second shows that it does not inherit the lazy mode of the first.
TEST(SSearchTest, LazyModeFollowsTheSearchOption) {
  Fixture f;
  bool lazySeen = false;
  auto body = [&](ScriptedSearch& self) {
    lazySeen = self.model->isLazyMode();
    return true;
  };
  auto lazy = f.scripted(body, SSearchArgs::kLazyPropagation);
  auto eager = f.scripted(body, 0);
  lazy->execute();
  EXPECT_TRUE(lazySeen);
  eager->execute();
  EXPECT_FALSE(lazySeen);
  EXPECT_FALSE(f.js.model.isLazyMode());
}

TEST(SSearchTest, CutIsStrictOnlyWithASolutionAndTheCutOption) {
  struct Case {
    bool solution;
    std::uint8_t options;
    std::uint8_t strict;
  };
  const Case cases[] = {
      {false, 0, 0},
      {false, SSearchArgs::kObjectiveCut, 0},
      {true, 0, 0},
      {true, SSearchArgs::kLazyPropagation, 0},
      {true, SSearchArgs::kObjectiveCut, 1},
      {true, SSearchArgs::kObjectiveCut | SSearchArgs::kLazyPropagation, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_NE(f.js.model.objectiveCut, nullptr);
    if (c.solution) f.storeMakespan(30);
    SObjectiveCut* cut = f.js.model.objectiveCut;
    // Starts the flag at the opposite of the expected value, so execute has to write it in both
    // directions and cannot pass by leaving it alone.
    cut->strict = static_cast<std::uint8_t>(1 - c.strict);
    cut->pending = 0;
    // Neither 0 nor 1, so a script that did not run fails the checks.
    std::uint8_t strictSeen = 9;
    std::uint8_t pendingSeen = 9;
    auto s = f.scripted(
        [&](ScriptedSearch&) {
          strictSeen = cut->strict;
          pendingSeen = cut->pending;
          return true;
        },
        c.options);
    s->execute();
    EXPECT_EQ(strictSeen, c.strict) << "solution " << c.solution << " options " << int{c.options};
    // pending is raised only when the cut becomes strict. In the other cases strict drops from 1
    // to 0 and pending must stay 0.
    EXPECT_EQ(pendingSeen, c.strict) << "solution " << c.solution << " options " << int{c.options};
  }
}

TEST(SSearchTest, OptimalIsSetOnlyAfterAnImprovementThatMeetsTheBounds) {
  struct Case {
    std::uint8_t runSets;
    std::int64_t boundLo;
    bool optimal;
  };
  // The stored makespan is 30. A bound of 30 closes the gap, but counts only if this run improved
  // the solution or the bounds; a bound of 29 leaves 29 possible, so nothing is proved. The first
  // case has a closed gap and no improvement.
  const Case cases[] = {
      {0, 30, false},
      {SSearch::kImprovedSolution | SSearch::kHasSolution, 30, true},
      {SSearch::kImprovedBounds, 30, true},
      {SSearch::kImprovedSolution | SSearch::kHasSolution, 29, false},
      {SSearch::kImprovedBounds, 29, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.storeMakespan(30);
    f.bounds.integerRanges[0].lo = c.boundLo;
    auto s = f.scripted([&](ScriptedSearch& self) {
      self.setStatus(c.runSets);
      return true;
    });
    s->execute();
    EXPECT_EQ(s->hasStatus(SSearch::kOptimal), c.optimal) << "run bits " << int{c.runSets} << " bound " << c.boundLo;
  }
  // An improvement without a stored solution proves nothing.
  Fixture f;
  // Gives the bounds the same lower end as the empty store's objective, so that the missing
  // solution is what has to prevent the optimal status.
  f.bounds.integerRanges[0].lo = f.store.objectiveValues.integerRanges[0].lo;
  auto s = f.scripted([&](ScriptedSearch& self) {
    self.setStatus(SSearch::kImprovedBounds);
    return true;
  });
  s->execute();
  EXPECT_FALSE(s->hasStatus(SSearch::kOptimal));
}

TEST(SSearchTest, ImprovementsCountRunsNotSolutions) {
  Fixture f;
  int solutionsThisRun = 0;
  auto s = f.scripted([&](ScriptedSearch& self) {
    for (int k = 0; k < solutionsThisRun; ++k) self.setStatus(SSearch::kImprovedSolution | SSearch::kHasSolution);
    return true;
  });
  // Six solutions are reported over five runs, but only the runs with 2, 1 and 3 of them count,
  // which gives 3. Setting the same bit again within a run adds nothing.
  for (int n : {2, 0, 1, 3, 0}) {
    solutionsThisRun = n;
    s->execute();
  }
  EXPECT_EQ(s->improvements, 3u);
  EXPECT_EQ(s->runCount, 5u);
}

TEST(SSearchTest, RunLineOnlyAtVerbosityThreeForAChangeOfANoisySearch) {
  struct Case {
    std::int32_t verbosity;
    bool quiet;
    std::uint8_t runSets;
    bool logged;
  };
  // A line needs verbosity 3 or more, a search that is not quiet, and a run that set a bit worth
  // reporting. Infeasibility counts as such a change; the last case shows that high verbosity
  // alone prints nothing.
  const Case cases[] = {
      {3, false, SSearch::kImprovedBounds, true},  {4, false, SSearch::kInfeasible, true},
      {2, false, SSearch::kImprovedBounds, false}, {3, true, SSearch::kImprovedBounds, false},
      {5, false, 0, false},
  };
  for (const Case& c : cases) {
    Fixture f(100, 2);
    TraceSink sink;
    TraceContext context;
    context.channel(TraceChannel::Scheduling) = {c.verbosity, &sink};
    // Declared after the sink and the context, so it is destroyed before either of them.
    ScopedTraceContext scope(&context);
    auto s = f.scripted([&](ScriptedSearch& self) {
      self.setStatus(c.runSets);
      return true;
    });
    // Can be set ahead of execute because kQuiet survives the clearing of the run bits.
    if (c.quiet) s->setStatus(SSearch::kQuiet);
    s->execute();
    const std::vector<std::string> lines = sink.lines();
    if (!c.logged) {
      EXPECT_TRUE(lines.empty()) << "verbosity " << c.verbosity << ": " << sink.received;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << sink.received;
    EXPECT_EQ(lines[0], s->logLine(false, false));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The 2 is the fixture's task index, reached through the master.
    EXPECT_EQ(lines[0].rfind("#2 [  0 sec, script       1 itr]:", 0), 0u) << lines[0];
  }
}

TEST(SSearchTest, LogLineShowsWhatTheStatusOrTheCallerAsks) {
  Fixture f(100, 1);
  f.storeMakespan(33);
  f.bounds.integerRanges[0].lo = 20;
  auto s = f.scripted([](ScriptedSearch&) { return true; });
  // Written directly, since nothing is executed here and the header prints this count.
  s->runCount = 4;
  const std::string head = "#1 [  0 sec, script       4 itr]:";
  const std::string obj = " obj = " + f.store.objectiveValues.toString();
  const std::string bnd = " bounds = " + f.bounds.toString();
  EXPECT_EQ(s->logLine(false, false), head);
  EXPECT_EQ(s->logLine(true, false), head + obj);
  EXPECT_EQ(s->logLine(false, true), head + bnd);
  // Both arguments are false in the next call, so the bits alone must bring in all four parts, in
  // the order objective, bounds, infeasible, optimal.
  s->status = SSearch::kImprovedSolution | SSearch::kImprovedBounds | SSearch::kInfeasible | SSearch::kOptimal;
  EXPECT_EQ(s->logLine(false, false), head + obj + bnd + " infeasible optimal");
  // The expected text comes from the same toString as the line itself, so this separately makes
  // sure that the makespan appears in it.
  EXPECT_NE(obj.find("33"), std::string::npos);
}

TEST(SSearchTest, HeaderAlignsSecondsTagAndRuns) {
  Fixture f(100, 0);
  auto master = f.master.get();
  master->runCount = 153;
  // Elapsed time is cut to whole seconds: 12.5 seconds print as 12, and 0.999 further down prints
  // as 0.
  master->timeOrigin = searchClockMicros() - 12500000;
  EXPECT_EQ(master->header(), "#0 [ 12 sec, master     153 itr]:");
  master->timeOrigin = searchClockMicros() - 999000;
  master->runCount = 1;
  EXPECT_EQ(master->header(), "#0 [  0 sec, master       1 itr]:");
  auto longTag = f.scripted([](ScriptedSearch&) { return true; }, 0, "verylongtag");
  longTag->runCount = 1234567;
  longTag->timeOrigin = searchClockMicros() - 1234000000ULL;
  // Values wider than their columns push the text out instead of being shortened.
  EXPECT_EQ(longTag->header(), "#0 [1234 sec, verylongtag 1234567 itr]:");
  longTag->master = nullptr;
  EXPECT_EQ(longTag->header(), "#? [1234 sec, verylongtag 1234567 itr]:");
}

TEST(SSearchTest, ModelInConflictAtConstructionIsInfeasibleWithoutASolution) {
  const sjobshop::JobShopInstance inst = smallInstance();
  // A horizon of 1 is too short for this instance, so the model is in conflict as soon as it is
  // built. The assertion below guards that premise and prints the instance if it fails.
  sjobshop::JobShopEngineModel js(inst, 1, sjobshop::JobShopPropagation::kDisjointConstraint, true);
  ASSERT_NE(js.model.conflict, nullptr) << inst.describe();
  SSolution store(js.model);
  SObjectiveValues bounds(js.model);
  const SObjectiveValues before = bounds;
  SSearchArgs args{&js.model, &js.model.randomB, &store, &bounds, SSearchArgs::kObjectiveCut};
  ScriptedSearch s(args, [](ScriptedSearch&) { return true; });
  // The status comes from the constructor alone, as the script is not run. With no solution to
  // close on, the bounds must stay as they were.
  EXPECT_EQ(s.status, SSearch::kInfeasible);
  EXPECT_EQ(bounds.integerRanges[0].lo, before.integerRanges[0].lo);
  EXPECT_EQ(bounds.integerRanges[0].present, 0);

  // The master says the same and holds no search.
  SSearchMaster master(js.model, nullptr, &store, &bounds, lexEvalOnlySettings());
  EXPECT_EQ(master.status, SSearch::kInfeasible | SSearch::kQuiet);
  EXPECT_TRUE(master.composite->sequence.empty());
  EXPECT_TRUE(master.composite->pool.empty());
}

TEST(SSearchTest, ModelInConflictAtConstructionIsOptimalWithASolution) {
  const sjobshop::JobShopInstance inst = smallInstance();
  sjobshop::JobShopEngineModel js(inst, 1, sjobshop::JobShopPropagation::kDisjointConstraint, true);
  ASSERT_NE(js.model.conflict, nullptr) << inst.describe();
  SSolution store(js.model);
  // The solution has to be in the store before the search is constructed, because the constructor
  // decides between infeasible and optimal. A conflict with a solution at hand means that nothing
  // better exists.
  store.allFixed = true;
  store.objectiveValues.integerRanges[0] = {1, 0, 42, 42};
  store.objectiveValues.unfixedCount = 0;
  SObjectiveValues bounds(js.model);
  // The bounds start out open, so the closed value of 42 checked below must come from the
  // constructor.
  ASSERT_EQ(bounds.unfixedCount, 1);
  SSearchArgs args{&js.model, &js.model.randomB, &store, &bounds, 0};
  ScriptedSearch s(args, [](ScriptedSearch&) { return true; });
  EXPECT_EQ(s.status, SSearch::kHasSolution | SSearch::kOptimal);
  // The minimised makespan's lower bound closes on the solution.
  EXPECT_EQ(bounds.integerRanges[0].present, 1);
  EXPECT_EQ(bounds.integerRanges[0].lo, 42);
  EXPECT_EQ(store.objectiveValues.compareToBounds(bounds), 0);
}

TEST(SSearchTest, CloseBoundsMovesTheImprovingSideOfEveryTerm) {
  SModel model;
  SIntegerVar* a = model.createIntegerVar(false, 0, 100);
  SIntegerVar* b = model.createIntegerVar(false, -50, 50);
  // The two terms improve in opposite directions, as the expected bounds show: a is minimised and
  // b is maximised.
  model.objective->addTerm(0, a);
  model.objective->addTerm(1, b);
  model.close();
  ASSERT_EQ(model.conflict, nullptr);
  SSolution store(model);
  store.allFixed = true;
  store.objectiveValues.integerRanges[0] = {1, 0, 7, 7};
  store.objectiveValues.integerRanges[1] = {1, 0, 12, 12};
  SObjectiveValues bounds(model);
  // Cleared so that closeBounds has to mark the term as present itself.
  bounds.integerRanges[0].present = 0;
  SSearchArgs args{&model, &model.randomB, &store, &bounds, 0};
  ScriptedSearch s(args, [](ScriptedSearch&) { return true; });
  s.closeBounds();
  EXPECT_EQ(bounds.integerRanges[0].present, 1);
  // For the minimised term the lower end rises from 0 to the solution's 7 and the upper end stays
  // at 100. For the maximised one the upper end falls from 50 to 12 and the lower end stays at
  // -50.
  EXPECT_EQ(bounds.integerRanges[0].lo, 7);
  EXPECT_EQ(bounds.integerRanges[0].hi, 100);
  EXPECT_EQ(bounds.integerRanges[1].lo, -50);
  EXPECT_EQ(bounds.integerRanges[1].hi, 12);
  EXPECT_EQ(store.objectiveValues.compareToBounds(bounds), 0);
}

}  // namespace ssearch_test
}  // namespace vorlan::scheduling
