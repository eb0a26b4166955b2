/*
 * Checks which searches SSearchMaster puts in its portfolio for given settings and models, how it
 * passes on status, stop requests and bounds when run, and that its results on small job-shops
 * agree with an exhaustive search. The portfolio tests build a Portfolio over a closed model; it
 * constructs the master and writes each member as a "tag/options" string, which is compared in
 * order with an expected list. Tests of a single step swap the sequence for a ScriptedSearch, so
 * that one execute() has a known effect. Model, store and bounds are shared by pointer between the
 * master and its members, so they are declared before the master and outlive it.
 */
#include "scheduling/search/SSearchMaster.h"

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
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchComposite.h"

namespace vorlan::scheduling {
namespace ssearch_master_test {

using Names = std::vector<std::string>;

// Gathers trace output in one string, because a write need not match a line; lines() splits it
// afterwards. Each line of eight or more characters loses its first eight, so expected texts begin
// at the "#task" part; a shorter line is kept whole.
class TraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  Names lines() const {
    Names out;
    std::istringstream in(received);
    for (std::string line; std::getline(in, line);) out.push_back(line.size() >= 8 ? line.substr(8) : line);
    return out;
  }
  std::string received;
};

// A portfolio member whose run is a callback. The callback receives the search itself, so it can
// call setStatus() on it, and its return value becomes the result of run().
class ScriptedSearch final : public SSearch {
 public:
  ScriptedSearch(const SSearchArgs& args, std::function<bool(ScriptedSearch&)> body)
      : SSearch(args), body_(std::move(body)) {}
  bool run() override { return body_(*this); }
  const char* tag() const override { return "script"; }

 private:
  std::function<bool(ScriptedSearch&)> body_;
};

// Switches off the optional members, which leaves the objective-cut lexicographic evaluation alone
// in the sequence and an empty pool. Tests that need a predictable portfolio start from here and
// turn single settings back on. A setting that adds a new member by default needs its switch here
// too, or those tests see it.
SSearchSettings allSkips() {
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

// The generator is seeded anew on each call, so every test gets the same shop and differences
// between portfolios come from the settings or the horizon.
sjobshop::JobShopInstance smallInstance() {
  std::mt19937 rng(31);
  return sjobshop::jobShopRandom(rng, 3, 4);
}

// A model of one optional interval and nothing else, minimising its start.
struct OptionalIntervalModel {
  // No resource is created, so whatever the master builds for this model beyond a plain one cannot
  // come from disjoints. The objective term is added before close().
  OptionalIntervalModel() {
    SIntervalVar* x = model.createIntervalVar(true, 0, 10, 0, 20, 2, 2);
    model.objective->addTerm(0, model.createIntervalStart(x));
    model.close();
  }
  SModel model;
};

// The floats a model of integer variables holds beside them.
enum class Floats { none, decision, result };

// A model of integer variables, with an unfixed float decision or the
// unfixed float result of an expression over an integer variable.
struct PlainModel {
  // Only a is in the objective. The float decision stands alone with the range 0 to 1.5, whereas
  // the float result is the square of b, which stays open just as long as b does. The two cases
  // therefore differ in whether the open float has to be branched on itself.
  explicit PlainModel(Floats floats = Floats::none) {
    SIntegerVar* a = model.createIntegerVar(false, 0, 9);
    SIntegerVar* b = model.createIntegerVar(false, 0, 9);
    if (floats == Floats::decision) model.createFloatVar(false, 0.0, 1.5);
    if (floats == Floats::result) {
      const SFloatVar* square = model.createFloatSquare(model.createIntegerToFloat(b));
      EXPECT_FALSE(square->isFixed());
    }
    model.objective->addTerm(0, a);
    model.close();
  }
  SModel model;
};

// The portfolio a master builds for a model: tags of the sequence and of
// the pool with their options, and the members it had to skip.
struct Portfolio {
  // The master builds its portfolio while it is constructed, so the body only has to read it.
  // Store and bounds are already alive by then, since they are declared, and so initialised, ahead
  // of the master.
  Portfolio(SModel& model, const SSearchSettings& settings)
      : store(model), bounds(model), master(model, nullptr, &store, &bounds, settings) {
    // Records one member and checks its wiring: it must point to this master and share the model,
    // the model's own generator, the store and the bounds. A member with a private generator would
    // no longer replay under the model's seed.
    const auto note = [&](const std::unique_ptr<SSearch>& s, Names& names) {
      names.push_back(std::string(s->tag()) + "/" + std::to_string(s->options));
      EXPECT_EQ(s->master, &master);
      EXPECT_EQ(s->model, &model);
      EXPECT_EQ(s->rng, &model.randomB);
      EXPECT_EQ(s->solutionStore, &store);
      EXPECT_EQ(s->bounds, &bounds);
    };
    for (const auto& s : master.composite->sequence) note(s, sequence);
    for (const auto& s : master.composite->pool) note(s, pool);
  }
  bool skipped(const std::string& name) const {
    for (const std::string& n : master.unavailable)
      if (n == name) return true;
    return false;
  }
  // The order of these fields matters: the master keeps pointers to the store and the bounds, so
  // it has to be built after them and destroyed before them. The two name lists come last and are
  // filled by the constructor's body.
  SSolution store;
  SObjectiveValues bounds;
  SSearchMaster master;
  Names sequence;
  Names pool;
};

// The option sets that recur in the expected lists. The same tag can appear twice in a sequence,
// once with lazy propagation and once without, and only the options tell the two entries apart.
constexpr int kCut = SSearchArgs::kObjectiveCut;
constexpr int kLazyCut = SSearchArgs::kObjectiveCut | SSearchArgs::kLazyPropagation;
constexpr int kLazy = SSearchArgs::kLazyPropagation;

// Must give the same form as the strings written by Portfolio. For example, member("lexeval",
// kCut) gives "lexeval/2", as the objective cut has the value 2.
std::string member(const char* tag, int options) { return std::string(tag) + "/" + std::to_string(options); }

TEST(SSearchMasterTest, EverySkipLeavesTheLexicographicEvaluationAlone) {
  for (std::uint32_t mode : {0u, 1u}) {
    const sjobshop::JobShopInstance inst = smallInstance();
    sjobshop::JobShopEngineModel js(inst, 100, sjobshop::JobShopPropagation::kDisjointConstraint, true);
    SSearchSettings settings = allSkips();
    settings.taskMode = mode;
    Portfolio p(js.model, settings);
    EXPECT_EQ(p.sequence, (Names{member("lexeval", kCut)})) << "mode " << mode;
    EXPECT_TRUE(p.pool.empty());
    EXPECT_TRUE(p.master.unavailable.empty());
    EXPECT_EQ(p.master.master, &p.master);
    EXPECT_EQ(p.master.status, SSearch::kQuiet);
    // The master's own options keep lazy propagation even though the composite and the remaining
    // member run with the cut alone.
    EXPECT_EQ(p.master.options, kLazyCut);
    EXPECT_EQ(p.master.composite->options, kCut);
    EXPECT_EQ(p.master.composite->master, &p.master);
  }
}

TEST(SSearchMasterTest, BaseTaskPortfolioInOrderWithTheMissingMembersTraced) {
  const sjobshop::JobShopInstance inst = smallInstance();
  sjobshop::JobShopEngineModel js(inst, 100, sjobshop::JobShopPropagation::kDisjointConstraint, true);
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {4, &sink};
  // The trace context has to be in place before the Portfolio is built, because a member that is
  // left out would be reported during the master's construction.
  ScopedTraceContext scope(&context);
  SSearchSettings settings;
  settings.taskIndex = 2;
  Portfolio p(js.model, settings);
  // The order is part of the contract. "ins", "lexeval" and "olguide" come first with lazy
  // propagation and return later with the cut only; the trailing space in "infeas " belongs to the
  // tag.
  EXPECT_EQ(p.sequence, (Names{member("ins", kLazyCut), member("lexeval", kLazyCut), member("simu", kLazyCut),
                               member("landscp", 0), member("olguide", kLazyCut), member("ins", kCut),
                               member("dichobd", kCut), member("sfrelax", kCut), member("olguide", kCut),
                               member("lexeval", kCut), member("infeas ", kCut), member("rndeval", kCut)}));
  EXPECT_EQ(p.pool, (Names{member("ls", kLazy)}));
  const Names missing{};
  EXPECT_EQ(p.master.unavailable, missing);
  Names expectedLines;
  // One line is expected per name in missing, with "#2" taken from taskIndex. The list is empty,
  // so the comparison below requires that the construction traces nothing at all.
  for (const std::string& name : missing) {
    expectedLines.push_back("#2 [  0 sec, master       0 itr]: " + name + " is not available in this engine: skipped");
  }
  EXPECT_EQ(sink.lines(), expectedLines);
}

TEST(SSearchMasterTest, LargeNeighbourhoodSearchOnlyForItsTaskOrWhenForced) {
  struct Case {
    std::uint32_t mode;
    bool skipLNS;
    bool forceLNS;
    bool lns;
    bool randomEval;
  };
  // Columns are mode, skip, force, then the two expected results. Forcing brings the search to
  // modes 0 and 2, but skipping wins over forcing: {1, true, true} expects no "lns". The random
  // evaluation depends on the mode alone here, present for 0 and 7 and absent for 1 and 2.
  const Case cases[] = {
      {0, false, false, false, true}, {0, false, true, true, true},   {1, false, false, true, false},
      {1, true, false, false, false}, {1, true, true, false, false},  {2, false, false, false, false},
      {2, false, true, true, false},  {7, false, false, false, true},
  };
  for (const Case& c : cases) {
    const sjobshop::JobShopInstance inst = smallInstance();
    sjobshop::JobShopEngineModel js(inst, 100, sjobshop::JobShopPropagation::kDisjointConstraint, true);
    SSearchSettings settings;
    settings.taskMode = c.mode;
    settings.skipLNS = c.skipLNS;
    settings.forceLNS = c.forceLNS;
    // Without this, mode 2 would be the complete-search task, whose sequence holds only the
    // lexicographic evaluation, and its rows would test something else.
    settings.completeSearch = 0;
    Portfolio p(js.model, settings);
    // A search left out by the settings is not listed as unavailable.
    EXPECT_FALSE(p.skipped("SSearchLns"));
    const Names pool = c.lns ? Names{member("ls", kLazy), member("lns", 0)} : Names{member("ls", kLazy)};
    EXPECT_EQ(p.pool, pool) << "mode " << c.mode << " skip " << c.skipLNS << " force " << c.forceLNS;
    ASSERT_GE(p.sequence.size(), 1u);
    // When present, the random evaluation closes the sequence, so looking at the last entry is
    // enough. The size check above keeps back() off an empty vector.
    const bool hasRandomEval = p.sequence.back() == member("rndeval", kCut);
    EXPECT_EQ(hasRandomEval, c.randomEval) << "mode " << c.mode;
  }
}

TEST(SSearchMasterTest, StructureForTheNeighbourhoodsComesFromOptionalIntervalsOrResources) {
  SSearchSettings settings;
  settings.taskMode = 1;
  {
    OptionalIntervalModel m;
    ASSERT_EQ(m.model.conflict, nullptr);
    // These two checks isolate the cause: the model has the optional-interval flag and no
    // disjoints, so the flag alone must bring in "lns". The plain model below has neither, and its
    // pool holds only the local search.
    ASSERT_NE(m.model.rootFlags & SModel::kHasOptionalIntervals, 0);
    ASSERT_TRUE(m.model.disjoints.empty());
    Portfolio p(m.model, settings);
    EXPECT_EQ(p.pool, (Names{member("ls", kLazy), member("lns", 0)}));
  }
  {
    PlainModel m;
    ASSERT_EQ(m.model.conflict, nullptr);
    Portfolio p(m.model, settings);
    EXPECT_EQ(p.pool, (Names{member("ls", kLazy)}));
  }
}

TEST(SSearchMasterTest, OptionalIntervalsBringShavingAndTheRelaxationSearches) {
  OptionalIntervalModel m;
  SSearchSettings settings;
  settings.initialSolutionIterations = 0;
  Portfolio p(m.model, settings);
  EXPECT_EQ(p.sequence, (Names{member("lexeval", kLazyCut), member("simu", kLazyCut), member("landscp", 0),
                               member("olguide", kLazyCut), member("shaving", 0), member("dichobd", kCut),
                               member("lpguide", kLazyCut), member("lpguide", kCut), member("lpfrcpo", kCut),
                               member("sfrelax", kCut), member("olguide", kCut), member("lexeval", kCut),
                               member("infeas ", kCut), member("lpfrcpf", kCut), member("rndeval", kCut)}));
  EXPECT_EQ(p.pool, (Names{member("ls", kLazy)}));
  EXPECT_TRUE(p.master.unavailable.empty());
  // No shaving without a budget.
  settings.shavingBudget = 0;
  // Skipping the bounds removes "dichobd", "sfrelax", "infeas " and the members whose tags start
  // with "lp". Together with the zero shaving budget this takes the sequence from 15 entries to 7,
  // and the rest keep their order.
  settings.skipBounds = true;
  settings.skipLS = true;
  Portfolio q(m.model, settings);
  EXPECT_EQ(q.sequence, (Names{member("lexeval", kLazyCut), member("simu", kLazyCut), member("landscp", 0),
                               member("olguide", kLazyCut), member("olguide", kCut), member("lexeval", kCut),
                               member("rndeval", kCut)}));
  EXPECT_TRUE(q.master.unavailable.empty());
}

TEST(SSearchMasterTest, CompleteSearchTaskHoldsTheLexicographicEvaluationAndItsFallbacks) {
  struct Case {
    std::uint32_t completeSearch;
    Floats unfixedFloat;
    Names pool;
    Names skipped;
  };
  // In the pool with the objective-cut option (2). The nogood search does
  // not branch on floats: an unfixed float decision keeps it out, the
  // results of float expressions (decided by their operands) do not.
  const Names nogoods{"nogoods/2"};
  // Value 4 keeps the nogood search out even with no float in the model, while 7 behaves like 1 to
  // 3. The last column is empty in every row: leaving the nogood search out does not count as a
  // missing member.
  const Case cases[] = {
      {1, Floats::none, nogoods, {}},
      {1, Floats::decision, {}, {}},
      {1, Floats::result, nogoods, {}},
      {2, Floats::none, nogoods, {}},
      {2, Floats::decision, {}, {}},
      {2, Floats::result, nogoods, {}},
      {3, Floats::none, nogoods, {}},
      {3, Floats::decision, {}, {}},
      {3, Floats::result, nogoods, {}},
      {4, Floats::none, {}, {}},
      {4, Floats::result, {}, {}},
      {7, Floats::none, nogoods, {}},
  };
  for (const Case& c : cases) {
    PlainModel m(c.unfixedFloat);
    SSearchSettings settings;
    settings.taskMode = 2;
    settings.completeSearch = c.completeSearch;
    Portfolio p(m.model, settings);
    EXPECT_EQ(p.sequence, (Names{member("lexeval", kCut)})) << "complete search " << c.completeSearch;
    EXPECT_EQ(p.pool, c.pool) << "complete search " << c.completeSearch << " floats " << static_cast<int>(c.unfixedFloat);
    for (const auto& s : p.master.composite->pool) {
      EXPECT_EQ(s->options, kCut);
      EXPECT_EQ(s->master, &p.master);
    }
    EXPECT_EQ(p.master.unavailable, c.skipped)
        << "complete search " << c.completeSearch << " floats " << static_cast<int>(c.unfixedFloat);
  }
  // Without a complete search the third task is an ordinary one.
  PlainModel m;
  SSearchSettings settings;
  settings.taskMode = 2;
  settings.completeSearch = 0;
  Portfolio p(m.model, settings);
  EXPECT_GT(p.sequence.size(), 1u);
  EXPECT_EQ(p.pool, (Names{member("ls", kLazy)}));
}

TEST(SSearchMasterTest, ATaskRunningAloneHoldsTheNogoodSearchUnlessAFloatDecisionIsOpen) {
  const struct {
    Floats floats;
    Names pool;
  } cases[] = {{Floats::none, {"nogoods/2"}}, {Floats::result, {"nogoods/2"}}, {Floats::decision, {}}};
  for (const auto& c : cases) {
    PlainModel m(c.floats);
    SSearchSettings settings = allSkips();
    // This setting lets the nogood search into the pool although the mode is 0. The skips remove
    // the other pool members, so the pool shows this one decision and nothing else.
    settings.noCompleteSearchTask = true;
    settings.taskMode = 0;
    settings.completeSearch = 1;
    Portfolio p(m.model, settings);
    EXPECT_EQ(p.pool, c.pool) << "floats " << static_cast<int>(c.floats);
  }
}

TEST(SSearchMasterTest, ModelInConflictGetsNoPortfolio) {
  const sjobshop::JobShopInstance inst = smallInstance();
  // A horizon of 2 is too short for the shop, so the model is in conflict before the master sees
  // it. With no schedule in the store, the master's verdict is infeasible rather than optimal.
  sjobshop::JobShopEngineModel js(inst, 2, sjobshop::JobShopPropagation::kDisjointConstraint, true);
  ASSERT_NE(js.model.conflict, nullptr) << inst.describe();
  Portfolio p(js.model, SSearchSettings{});
  EXPECT_TRUE(p.sequence.empty());
  EXPECT_TRUE(p.pool.empty());
  EXPECT_TRUE(p.master.unavailable.empty());
  EXPECT_TRUE(p.master.hasStatus(SSearch::kInfeasible));
}

TEST(SSearchMasterTest, RunStopsOnceTheStopFlagIsSetWithoutRunningThePortfolio) {
  const sjobshop::JobShopInstance inst = smallInstance();
  sjobshop::JobShopEngineModel js(inst, 100, sjobshop::JobShopPropagation::kDisjointConstraint, true);
  Portfolio p(js.model, allSkips());
  const std::uint32_t ticks = js.model.tickCount;
  // The flag is raised after construction, so the portfolio exists and only the step is cut short.
  // That step still costs one tick and counts as a run of the master, but neither the composite
  // nor its first member is started.
  js.model.stopRequested = 1;
  EXPECT_FALSE(p.master.execute());
  EXPECT_EQ(p.master.composite->runCount, 0u);
  EXPECT_EQ(p.master.composite->sequence.front()->runCount, 0u);
  EXPECT_EQ(js.model.tickCount, ticks + 1);
  EXPECT_EQ(p.master.runCount, 1u);
}

TEST(SSearchMasterTest, StopRaisedByAPeriodicCallbackEndsTheRun) {
  const sjobshop::JobShopInstance inst = smallInstance();
  sjobshop::JobShopEngineModel js(inst, 100, sjobshop::JobShopPropagation::kDisjointConstraint, true);
  Portfolio p(js.model, allSkips());
  // Drops the built sequence. As allSkips() also leaves the pool empty, the scripted member is the
  // only search that can run.
  p.master.composite->sequence.clear();
  int runs = 0;
  p.master.composite->enqueue(std::make_unique<ScriptedSearch>(
      SSearchArgs{&js.model, &js.model.randomB, &p.store, &p.bounds, 0}, [&](ScriptedSearch&) {
        ++runs;
        return true;
      }));
  js.model.addPeriodicCallback([&] { js.model.stopRequested = 1; });
  // Each execute() adds one tick here: the first three reach 1021, 1022 and 1023 and run the
  // member, and the fourth reaches 1024, where the callback fires before the member's turn. Hence
  // three runs in all.
  js.model.tickCount = 1020;
  EXPECT_TRUE(p.master.execute());
  EXPECT_TRUE(p.master.execute());
  EXPECT_TRUE(p.master.execute());
  // The 1024th tick runs the callback, which stops the task.
  EXPECT_FALSE(p.master.execute());
  EXPECT_EQ(runs, 3);
  // A stop leaves its own conflict object in the model, so it can be told apart from a conflict
  // that proves infeasibility.
  EXPECT_EQ(js.model.conflict, js.model.stopConflict);
}

TEST(SSearchMasterTest, RunLiftsTheCompositeStatusAndClosesTheBoundsWhenOptimal) {
  const sjobshop::JobShopInstance inst = smallInstance();
  sjobshop::JobShopEngineModel js(inst, 100, sjobshop::JobShopPropagation::kDisjointConstraint, true);
  Portfolio p(js.model, allSkips());
  p.master.composite->sequence.clear();
  // One entry is used up per run, so the script must be at least as long as the number of
  // execute() calls below, four here.
  std::vector<std::uint8_t> script{SSearch::kImprovedSolution | SSearch::kHasSolution, SSearch::kImprovedBounds,
                                   SSearch::kInfeasible, SSearch::kOptimal};
  std::size_t step = 0;
  p.master.composite->enqueue(std::make_unique<ScriptedSearch>(
      SSearchArgs{&js.model, &js.model.randomB, &p.store, &p.bounds, 0}, [&](ScriptedSearch& self) {
        if (step == 0) {
          // What storing a schedule of makespan 40 leaves behind.
          p.store.allFixed = true;
          // Both ends are set to 40, which makes the objective fixed at the makespan. The bounds
          // are compared with this value after the optimal step.
          p.store.objectiveValues.integerRanges[0] = {1, 0, 40, 40};
          p.store.objectiveValues.unfixedCount = 0;
        }
        self.setStatus(script[step++]);
        return true;
      }));
  // The first entry lacks kHasSolution because the comparison is masked with kRunBits, which does
  // not include it. Each step expects exactly one bit, so the bits of the previous run must be
  // cleared and not pile up.
  const std::uint8_t expected[] = {SSearch::kImprovedSolution, SSearch::kImprovedBounds, SSearch::kInfeasible,
                                   SSearch::kOptimal};
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {3, &sink};
  ScopedTraceContext scope(&context);
  for (const std::uint8_t bits : expected) {
    // execute() returns true even on the infeasible and optimal steps: the verdict is in the
    // status, and it is the caller who must read it and stop.
    EXPECT_TRUE(p.master.execute());
    EXPECT_EQ(p.master.status & SSearch::kRunBits, bits);
    EXPECT_TRUE(p.master.hasStatus(SSearch::kHasSolution | SSearch::kQuiet));
  }
  // Only the member writes run lines: the master and its composite are quiet.
  const Names lines = sink.lines();
  ASSERT_EQ(lines.size(), 4u) << sink.received;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Searching backwards from position 0 makes this a prefix test, so the rest of the line is
    // free. The number before "itr" is the member's own run count, 1 to 4.
    EXPECT_EQ(lines[i].rfind("#0 [  0 sec, script       " + std::to_string(i + 1) + " itr]:", 0), 0u) << lines[i];
  }
  // Nothing in the script touches the bounds, so the lower bound of 40 was set by the master from
  // the stored objective.
  EXPECT_EQ(p.bounds.integerRanges[0].lo, 40);
  EXPECT_EQ(p.store.objectiveValues.compareToBounds(p.bounds), 0);
}

TEST(SSearchMasterTest, GuideTablesAnswerTheEmptyRangeForMissingKeys) {
  PlainModel m;
  Portfolio p(m.model, allSkips());
  EXPECT_EQ(p.master.guide(0), nullptr);
  SGuideTable* table = p.master.resetGuide(2);
  ASSERT_EQ(p.master.guide(2), table);
  EXPECT_EQ(table->index(), 2u);
  EXPECT_EQ(table->model(), &m.model);
  const SVar* a = m.model.integerVars[0];
  const SVar* b = m.model.integerVars[1];
  // The range runs from 1 down to -1, so it contains no value; a caller can recognise a missing
  // key by a lower end above the upper one.
  EXPECT_EQ(table->get(a, 0), (std::pair<double, double>{1.0, -1.0}));
  table->set(a, 0, {2.0, 3.0});
  table->set(a, 1, {4.0, 5.0});
  // The key is the variable together with the index, and setting it again overwrites. Three calls
  // to set() thus leave two entries, (a, 0) with the newer range and (a, 1).
  table->set(a, 0, {2.5, 3.5});
  EXPECT_EQ(table->get(a, 0), (std::pair<double, double>{2.5, 3.5}));
  EXPECT_EQ(table->get(a, 1), (std::pair<double, double>{4.0, 5.0}));
  EXPECT_EQ(table->get(b, 0), (std::pair<double, double>{1.0, -1.0}));
  EXPECT_EQ(table->size(), 2u);
  // A second reset under the same index starts from an empty table, so the ranges set above are
  // gone.
  SGuideTable* fresh = p.master.resetGuide(2);
  EXPECT_EQ(fresh->size(), 0u);
  EXPECT_EQ(fresh->get(a, 0), (std::pair<double, double>{1.0, -1.0}));
}

// The store's schedule, checked independently: its makespan, or -1.
std::int64_t storedMakespan(const sjobshop::JobShopEngineModel& js, const sjobshop::JobShopInstance& inst,
                            const SSolution& store) {
  // Starts are collected in the order of js.ops, as the checker expects, while the store is
  // indexed by each variable's intervalIndex. An operation whose start is still open ends the
  // check with -1.
  std::vector<std::int64_t> starts;
  for (const SIntervalVar* x : js.ops) {
    const SIntervalDomain& d = store.intervals[x->intervalIndex];
    if (d.startMin != d.startMax) return -1;
    starts.push_back(d.startMin);
  }
  return sjobshop::jobShopCheckedMakespan(inst, starts);
}

TEST(SSearchMasterTest, PortfolioRunsSoundlyOnSmallJobShops) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    const sjobshop::JobShopInstance inst = sjobshop::jobShopRandom(rng, 3, 6);
    SCOPED_TRACE(inst.describe());
    const std::int64_t optimum = sjobshop::jobShopBruteForce(inst);
    // The total duration is enough to run all operations one after another, so a schedule always
    // exists and an infeasible verdict in the loop would be wrong.
    sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                    true);
    ASSERT_TRUE(js.rootConsistent);
    SSolution store(js.model);
    SObjectiveValues bounds(js.model);
    SSearchMaster master(js.model, nullptr, &store, &bounds, SSearchSettings{});
    ASSERT_FALSE(master.hasStatus(SSearch::kOptimal | SSearch::kInfeasible));
    // -1 stands for no schedule yet; it also drives the two checks after the loop.
    std::int64_t previous = -1;
    // The cap limits the time, not the result: a shop that is not proven optimal within 400 steps
    // still passes if its schedules and bounds were sound.
    for (int iteration = 0; iteration < 400; ++iteration) {
      const bool more = master.execute();
      ASSERT_FALSE(master.hasStatus(SSearch::kInfeasible));
      if (master.hasStatus(SSearch::kImprovedSolution)) {
        ASSERT_TRUE(store.allFixed);
        const std::int64_t makespan = storedMakespan(js, inst, store);
        ASSERT_GE(makespan, optimum) << "the stored starts are no schedule, or beat the optimum";
        EXPECT_EQ(store.objectiveValues.integerRanges[0].lo, makespan);
        if (previous >= 0) {
          // Strictly less: a schedule that only equals the best one must not be reported as an
          // improvement.
          EXPECT_LT(makespan, previous);
        }
        previous = makespan;
      }
      // A proven bound never passes the optimum.
      EXPECT_LE(bounds.integerRanges[0].lo, optimum);
      if (master.hasStatus(SSearch::kOptimal)) {
        // A claim of optimality is held against the exhaustive search, so a bound closed too early
        // on a worse schedule fails here.
        EXPECT_EQ(previous, optimum);
        break;
      }
      if (!more) break;
    }
    EXPECT_GE(previous, optimum) << "no schedule was found";
    // The improvement counter and the status bit must agree on whether any schedule was found.
    EXPECT_EQ(master.improvements == 0, previous < 0);
  }
}

}  // namespace ssearch_master_test
}  // namespace vorlan::scheduling
