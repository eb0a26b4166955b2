/*
 * Drives a scheduling search task through construction, runs, stops and bound publications, and
 * checks what it leaves behind: trace lines, bus messages, statistics and the state of the engine
 * model. Two kinds of set-up feed the tests. TaskRig closes a solver over bare objectives and
 * gives the task an engine model built by hand, while TwoJobsSolver goes through the environment,
 * which creates the tasks itself. The usual order is parameters, engine model, initial solution,
 * task, then run, and the checks read the engine model after the run because the task works on it
 * by reference. Observers such as TraceSink, BoundsListener and CountingCallback record what comes
 * out on the trace, the message bus and the solution callbacks.
 */
#include "scheduling/task/SchedulingSearchTask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ActionProgress.h"
#include "core/Errors.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "scheduling/SchedulingEnvironment.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/model/SModelStatistics.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/strategies/SSearchRelaxation.h"
#include "solver/attributes/BAttributes.h"
#include "solver/local/BCorvane.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/messaging/MessageBus.h"
#include "solver/messaging/MessageClient.h"
#include "solver/actions/SolutionAction.h"
#include "solver/tasks/SolverTask.h"

namespace vorlan {
namespace scheduling_search_task_test {

using scheduling::SchedulingSearchMode;
using scheduling::SSearch;
using scheduling::SSearchArgs;

// Gathers all text written to a trace channel in one string, which the tests split into lines only
// after the run. A line may therefore arrive in several writes.
class TraceSink final : public TraceHandler {
public:
  // The text comes with its length, so the append relies on the count and not on a terminating
  // zero.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  // The lines with their channel tag cut off.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(received);
    // getline drops the newline and yields no extra entry for a final one: "a> x\nb> y\n" gives
    // the two entries "x" and "y".
    for (std::string line; std::getline(in, line);) {
      // The cut is made at the first "> ", and + 2 skips those two characters. A line without that
      // mark is kept whole.
      const std::size_t tag = line.find("> ");
      out.push_back(tag == std::string::npos ? line : line.substr(tag + 2));
    }
    return out;
  }
  std::string received;
};

// A solver closed over a small model of its own (one decision per
// objective, each objective of the given direction and type) and a
// scheduling environment over it that no preprocessing filled: the tests
// hand the task an engine model built by hand.
struct RigObjective {
  // Selects Maximize when true and Minimize when false. The tests that publish bounds give the
  // engine model's terms the same direction.
  bool maximize;
  bool integer;
};

// Member order matters here. The preprocessor factory is declared before the solver, so it is in
// place when the constructor closes the solver and is destroyed after it. The environment is built
// over the solver and declared last, so it goes first.
class TaskRig {
public:
  // The plain rig has one minimised integer objective, which fits the engine models with a single
  // integer term, such as the job shops.
  TaskRig() : TaskRig({RigObjective{false, true}}) {}
  explicit TaskRig(const std::vector<RigObjective>& objectives)
      : presolve_([](BModel& model) { return std::make_unique<Preprocessor>(model); }) {
    solver.parameters().setInt("verbosity", 0);
    BModel& model = solver.model();
    for (const RigObjective& o : objectives) {
      const std::uint32_t e = model.createExpression(o.integer ? op::kInt : op::kFloat);
      // The two operands are the ends of the decision's domain, so each objective can take values
      // from -1000 to 1000. The solution exchange test announces -1000, the best value this range
      // allows when minimising.
      model.addOperand(e, o.integer ? model.intConstant(-1000) : model.doubleConstant(-1000.0));
      model.addOperand(e, o.integer ? model.intConstant(1000) : model.doubleConstant(1000.0));
      model.addObjective(e, o.maximize ? ObjectiveDirection::Maximize : ObjectiveDirection::Minimize);
    }
    solver.close();
    // Drops whatever environments closing produced, so that the one made below is the only one in
    // play.
    solver.environments().clear();
    environment = std::make_unique<SchedulingEnvironment>(solver);
  }

  // The task receives the environment, the engine model and the initial solution by reference.
  // Callers declare the model and the solution before the task, so that both are still alive when
  // the task is destroyed.
  std::unique_ptr<SchedulingSearchTask> task(SModel& engine, SSolution& initial, std::uint32_t index = 0,
                                             std::uint32_t seed = 0,
                                             SchedulingSearchMode mode = SchedulingSearchMode::BASE_SEARCH) {
    return std::make_unique<SchedulingSearchTask>(*environment, index, seed, engine, initial, mode);
  }

private:
  ScopedPreprocessorFactory presolve_;

public:
  BCorvane solver;
  std::unique_ptr<SchedulingEnvironment> environment;
};

// A client of the solver's bus that keeps the dual bounds published on it.
class BoundsListener {
public:
  explicit BoundsListener(BCorvane& solver) : client_(solver.messageBus()) {
    // Only dual bounds are subscribed to. What a test sees also depends on when the listener is
    // created: before the task to catch what construction publishes, after it to leave that out.
    client_.record().subscribe(messageTypeId<BDualBounds>());
  }
  // Takes the messages out of the client's queue, so a second call returns only what arrived since
  // the first. Tests use this to tell the bounds of construction from those of the run.
  std::vector<BDualBounds> drain() {
    std::vector<BDualBounds> out;
    // popMessage hands over ownership of one message, and an empty pointer ends the loop.
    while (std::unique_ptr<Message> message = client_.popMessage()) {
      // The type id is compared first because the static_cast below does no check of its own.
      if (message->typeId() == messageTypeId<BDualBounds>()) {
        out.push_back(static_cast<TypedMessage<BDualBounds>&>(*message).payload());
      }
    }
    return out;
  }

private:
  MessageClient client_;
};

// The generator is seeded afresh with 7 on each call, so all callers within one build work on the
// same instance.
sjobshop::JobShopInstance smallInstance() {
  std::mt19937 rng(7);
  return sjobshop::jobShopRandom(rng, 3, 5);
}

// A job-shop engine model minimising its makespan.
struct JobShop {
  // The instance has to be initialised before the engine model, which is built from it. The member
  // order below guarantees that, whatever order the initialisers are written in. The second
  // argument of the model is the horizon.
  JobShop() : instance(smallInstance()), js(instance, instance.totalDuration(),
                                            sjobshop::JobShopPropagation::kDisjointConstraint, true) {}
  sjobshop::JobShopInstance instance;
  sjobshop::JobShopEngineModel js;
};

// The domains of every interval of the model.
std::vector<SIntervalDomain> intervalDomains(const std::vector<SIntervalVar*>& intervals) {
  // The domains are copied, so the result keeps its values when the model changes later. This is
  // what allows a comparison of before and after.
  std::vector<SIntervalDomain> out;
  for (const SIntervalVar* x : intervals) out.push_back(x->domain);
  return out;
}

// Whether the model is in the state its saved root gives back, and that
// state inside `root` (the searches may save a root narrowed by the
// objective cut of the solutions they found).
::testing::AssertionResult atSavedRootWithin(SModel& model, const std::vector<SIntervalVar*>& intervals,
                                             const std::vector<SIntervalDomain>& root) {
  // The current domains must be copied before the propagation below. That call rebuilds the state
  // from the saved root, so equal domains afterwards mean the model was already there, and a
  // difference means the task left it elsewhere.
  const std::vector<SIntervalDomain> now = intervalDomains(intervals);
  model.propagateFromScratch(false);
  if (intervalDomains(intervals) != now) return ::testing::AssertionFailure() << "not at the saved root";
  for (std::size_t i = 0; i < now.size(); ++i) {
    // Inclusion is tested by growth: a copy of the root domain is united with the current one, and
    // unite returning true means something lay outside. A root start range of 0 to 10 united with
    // 2 to 8 stays as it is, but united with 2 to 12 it grows and the check fails. The caller's
    // root must list the intervals in the same order.
    SIntervalDomain wide = root[i];
    if (wide.unite(now[i])) {
      return ::testing::AssertionFailure() << "interval " << i << " left its root: " << now[i].toString() << " not in "
                                           << root[i].toString();
    }
  }
  return ::testing::AssertionSuccess();
}

// --- run ---------------------------------------------------------------------

TEST(SchedulingSearchTaskTest, StartAndStopLinesNameTheTaskItsModeAndItsSeed) {
  struct Case {
    std::uint32_t index;
    std::uint32_t seed;
    SchedulingSearchMode mode;
    const char* line;
  };
  // The mode name is padded on the left to 15 characters, the length of COMPLETE_SEARCH.
  // BASE_SEARCH has 11, so four extra spaces precede it, and LNS_SEARCH has 10, so it gets five.
  const Case cases[] = {
      {2, 2 * 1009, SchedulingSearchMode::COMPLETE_SEARCH, "Task started: #2 COMPLETE_SEARCH seed=2018"},
      {0, 7, SchedulingSearchMode::BASE_SEARCH, "Task started: #0     BASE_SEARCH seed=7"},
      {1, 1009, SchedulingSearchMode::LNS_SEARCH, "Task started: #1      LNS_SEARCH seed=1009"},
  };
  for (const Case& c : cases) {
    TaskRig rig;
    // With no search step there is nothing to report between the two lines, which is why exactly
    // two are expected below.
    rig.solver.parameters().setLlong("schedulingIterationLimit", 0);
    JobShop shop;
    SSolution initial(shop.js.model);
    std::unique_ptr<SchedulingSearchTask> task = rig.task(shop.js.model, initial, c.index, c.seed, c.mode);
    TraceSink sink;
    TraceContext context;
    context.channel(TraceChannel::Scheduling) = {1, &sink};
    {
      // The trace context is active only inside this block, so output from building the model and
      // the task stays out of the sink.
      ScopedTraceContext scope(&context);
      task->run();
    }
    const std::vector<std::string> lines = sink.lines();
    ASSERT_EQ(lines.size(), 2u) << sink.received;
    EXPECT_EQ(lines[0], c.line);
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // The rest of the line is left unchecked.
    EXPECT_EQ(lines[1].rfind("Task stopped #" + std::to_string(c.index) + " [", 0), 0u) << lines[1];
  }
}

TEST(SchedulingSearchTaskTest, IterationLimitZeroRunsNoStepButStillPropagatesTheModelBackToItsRoot) {
  TaskRig rig;
  rig.solver.parameters().setLlong("schedulingIterationLimit", -5);  // clamped to 0
  JobShop shop;
  ASSERT_TRUE(shop.js.rootConsistent) << shop.instance.describe();
  const std::vector<SIntervalDomain> root = intervalDomains(shop.js.ops);
  SSolution initial(shop.js.model);
  std::unique_ptr<SchedulingSearchTask> task = rig.task(shop.js.model, initial);
  // The task already holds the clamped value after construction, so the parameter has to be set
  // before the task is created.
  EXPECT_EQ(task->taskParameters().iterationLimit, 0);
  // A change made after the root was saved: the final propagation from
  // scratch undoes it.
  shop.js.ops[0]->setStartMin(shop.js.ops[0]->domain.startMin + 3);
  shop.js.model.propagate();
  // Guards the test itself: if the change had moved no domain, the comparison after the run would
  // hold even with nothing undone.
  ASSERT_NE(intervalDomains(shop.js.ops), root);
  task->run();
  EXPECT_EQ(task->master().runCount, 0u);
  EXPECT_EQ(task->iterationCount(), 0);
  // Equality is expected here, and not just the inclusion that atSavedRootWithin tests. Without a
  // step and with an initial solution that is not complete, there is no solution whose objective
  // cut could narrow the root.
  EXPECT_EQ(intervalDomains(shop.js.ops), root);
  EXPECT_EQ(shop.js.model.conflict, nullptr);
  // A callback or stop request left behind would act on whoever propagates this model next, so
  // both must be gone after a run.
  EXPECT_TRUE(shop.js.model.periodicCallbacks.empty());
  EXPECT_EQ(shop.js.model.stopRequested.load(), 0);
}

// Counts the requests for the best solution of the solve and the
// publications; leaves the slots as they are, so that nothing is loaded.
class CountingCallback final : public SolutionActionCallback {
public:
  void solutionPublished(SolutionSlot&) override { ++published; }
  void fetchBest(SolutionSlot&) override { ++fetches; }
  int published = 0;
  int fetches = 0;
};

TEST(SchedulingSearchTaskTest, IterationLimitZeroStillHandlesACompleteInitialSolution) {
  for (const bool complete : {true, false}) {
    TaskRig rig;
    rig.solver.parameters().setLlong("schedulingIterationLimit", 0);
    SModel engine;
    // The domain 4 to 4 is fixed from the start, so the solution taken from the model is complete.
    // With 4 to 6 the variable stays open and there is nothing to publish.
    SIntegerRangeVar* x = engine.createIntegerVar(false, 4, complete ? 4 : 6);
    engine.objective->addTerm(0, x);
    engine.close();
    SSolution initial(engine);
    ASSERT_EQ(initial.allFixed, complete);
    std::unique_ptr<SchedulingSearchTask> task = rig.task(engine, initial);
    CountingCallback callback;
    // The callback is added after construction, so the one publication counted in the complete
    // case comes from run itself, although that run makes no step.
    task->solutionCallbacks().push_back(&callback);
    task->run();
    EXPECT_EQ(task->master().runCount, 0u);
    EXPECT_EQ(callback.published, complete ? 1 : 0) << "complete " << complete;
    // An incomplete start leaves the task's own primal at kNoSolution, whereas an infeasibility of
    // 0 marks a feasible solution that was taken in.
    EXPECT_EQ(task->ownPrimal().infeasibility(), complete ? 0u : BObjectiveBounds::kNoSolution) << "complete " << complete;
  }
}

TEST(SchedulingSearchTaskTest, ARunOfSomeStepsLeavesTheModelInItsRootStateWithoutCallbackOrCut) {
  TaskRig rig;
  rig.solver.parameters().setLlong("schedulingIterationLimit", 40);
  JobShop shop;
  ASSERT_TRUE(shop.js.rootConsistent) << shop.instance.describe();
  const std::vector<SIntervalDomain> root = intervalDomains(shop.js.ops);
  SSolution initial(shop.js.model);
  std::unique_ptr<SchedulingSearchTask> task = rig.task(shop.js.model, initial);
  task->run();
  EXPECT_GT(task->master().runCount, 0u);
  // 40 is only an upper limit, because a proof of optimality may end the run earlier. That is why
  // the count is tested as a range, while the three ways of reading it must agree exactly.
  EXPECT_LE(task->master().runCount, 40u);
  EXPECT_EQ(task->iterationCount(), static_cast<std::int64_t>(task->master().runCount));
  EXPECT_EQ(task->statistics().getLlong("scheduling0.solver.nbIterations"), task->iterationCount());
  // The run may find solutions and save a tighter root, so the model only has to be at its saved
  // root and inside the original one.
  EXPECT_TRUE(atSavedRootWithin(shop.js.model, shop.js.ops, root)) << shop.instance.describe();
  EXPECT_TRUE(shop.js.model.periodicCallbacks.empty());
  EXPECT_EQ(shop.js.model.stopRequested.load(), 0);
  // The cut object survives the run but has to be inactive, with no reference terms left and the
  // strict flag at 0. Otherwise later propagation would still demand an improvement.
  ASSERT_NE(shop.js.model.objectiveCut, nullptr);
  EXPECT_TRUE(shop.js.model.objectiveCut->reference.terms.empty());
  EXPECT_EQ(shop.js.model.objectiveCut->strict, 0);
}

TEST(SchedulingSearchTaskTest, AStopBeforeTheRunHasNoEffectOnIt) {
  TaskRig rig;
  rig.solver.parameters().setLlong("schedulingIterationLimit", 3);
  const sjobshop::JobShopInstance ft06 = sjobshop::jobShopFt06();
  sjobshop::JobShopEngineModel js(ft06, ft06.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                  true);
  SSolution initial(js.model);
  std::unique_ptr<SchedulingSearchTask> task = rig.task(js.model, initial);
  task->stop();
  // The request is visible on the model at once, before any run. The run then still makes its
  // three steps, so it must discard a request made before it started.
  EXPECT_EQ(js.model.stopRequested.load(), 1);
  task->run();
  // An exact count requires that no proof ends the run within the first three steps, and here the
  // limit is the only intended end.
  EXPECT_EQ(task->master().runCount, 3u);
  EXPECT_EQ(task->iterationCount(), 3);
}

TEST(SchedulingSearchTaskTest, AStopFromAnotherThreadEndsTheRunWithTheModelBackInItsRoot) {
  TaskRig rig;
  // No iteration limit is set in this test, so the run goes on until the stop below reaches it or
  // a proof ends it.
  const sjobshop::JobShopInstance ft06 = sjobshop::jobShopFt06();
  sjobshop::JobShopEngineModel js(ft06, ft06.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                  true);
  const std::vector<SIntervalDomain> root = intervalDomains(js.ops);
  SSolution initial(js.model);
  std::unique_ptr<SchedulingSearchTask> task = rig.task(js.model, initial);
  // Written by the worker and polled by this thread, hence atomic.
  std::atomic<bool> finished{false};
  std::thread worker([&task, &finished] {
    task->run();
    finished.store(true);
  });
  // The statistic is what a reader on another thread sees of the search:
  // it never goes back.
  std::int64_t seen = 0;
  bool monotone = true;
  // Waits for three steps, so that the stop falls in a search under way. The finished flag is also
  // tested because a run ending before its third step would otherwise leave this loop spinning
  // forever.
  while (seen < 3 && !finished.load()) {
    const std::int64_t now = task->statistics().getLlong("scheduling0.solver.nbIterations");
    // Once a value has gone backwards the flag stays false. It is checked after the join, which
    // keeps an early failure from leaving the worker running.
    monotone = monotone && now >= seen;
    seen = now;
    std::this_thread::yield();
  }
  task->stop();
  // The model and the task's counters are read only after the join, since until then the worker
  // may still be changing them.
  worker.join();
  EXPECT_TRUE(monotone);
  EXPECT_GT(task->iterationCount(), 0);
  EXPECT_EQ(js.model.stopRequested.load(), 0);
  EXPECT_TRUE(js.model.periodicCallbacks.empty());
  EXPECT_TRUE(atSavedRootWithin(js.model, js.ops, root));
}

TEST(SchedulingSearchTaskTest, TheTaskSeedsBothEngineGeneratorsAndAppliesItsPropagationSettings) {
  TaskRig rig;
  rig.solver.parameters().setLlong("schedulingPrecNetPathLimit", 17);
  JobShop shop;
  SSolution initial(shop.js.model);
  std::unique_ptr<SchedulingSearchTask> task = rig.task(shop.js.model, initial, 1, 1234);
  // A separate generator with the same seed supplies the expected number. Both engine generators
  // must return that first value, which shows that each has its own state: if they shared one, the
  // second draw would give the next number of the sequence.
  RandomGenerator reference(1234);
  const std::uint32_t first = reference.next();
  EXPECT_EQ(shop.js.model.randomA.next(), first);
  EXPECT_EQ(shop.js.model.randomB.next(), first);
  EXPECT_EQ(shop.js.model.precNetPathLimit, 17);
  EXPECT_EQ(task->master().settings.taskIndex, 1u);
}

TEST(SchedulingSearchTaskTest, ASolutionExchangeIsTriedEveryFewStepsOnlyWhenTheTaskExchanges) {
  struct Case {
    SchedulingSearchMode mode;
    bool useExternalSolutions;
    std::int64_t runsBetween;
  };
  const Case cases[] = {
      {SchedulingSearchMode::BASE_SEARCH, false, 1},     {SchedulingSearchMode::BASE_SEARCH, true, 1},
      {SchedulingSearchMode::BASE_SEARCH, true, 3},      {SchedulingSearchMode::LNS_SEARCH, false, 2},
      {SchedulingSearchMode::COMPLETE_SEARCH, false, 1}, {SchedulingSearchMode::COMPLETE_SEARCH, false, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << " external "
                                      << c.useExternalSolutions << " runs " << c.runsBetween);
    TaskRig rig;
    BParameters& p = rig.solver.parameters();
    p.setLlong("schedulingIterationLimit", 12);
    p.setBool("schedulingUseExternalSolutions", c.useExternalSolutions);
    // Both interval parameters get the same value, so the expected count holds whichever of the
    // two the task's mode reads.
    p.setLlong("schedulingRunsBetweenExternalRequests", c.runsBetween);
    p.setLlong("schedulingRunsBetweenExternalRequestsCompleteSearch", c.runsBetween);
    const sjobshop::JobShopInstance ft06 = sjobshop::jobShopFt06();
    sjobshop::JobShopEngineModel js(ft06, ft06.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                    true);
    SSolution initial(js.model);
    std::unique_ptr<SchedulingSearchTask> task = rig.task(js.model, initial, 0, 0, c.mode);
    CountingCallback callback;
    task->solutionCallbacks().push_back(&callback);
    // Another task announces a solution better than anything this one has.
    MessageClient other(rig.solver.messageBus());
    BPrimalBounds announced(rig.solver.model());
    announced.setInfeasibility(0);
    // -1000 is the lower end of the rig's objective, so no solution the task finds can be better.
    // The announced solution thus stays the best known for the whole run.
    announced.setInt(0, -1000);
    other.broadcast(TypedMessage<BPrimalBounds>(announced));
    // The announcement is handled here on the test's own thread, so its effect can be checked
    // before the run starts.
    task->processMessages();
    // The complete search exchanges solutions whatever the parameter says. The other two modes do
    // so only when external solutions are switched on.
    const bool exchanges = c.mode == SchedulingSearchMode::COMPLETE_SEARCH || c.useExternalSolutions;
    EXPECT_EQ(task->exchangesSolutions(), exchanges);
    // Zero means the task took over the announced bound. A task that does not exchange ignores it,
    // so its best known primal still differs.
    EXPECT_EQ(task->bestKnownPrimal().compare(announced), exchanges ? 0 : -1);
    task->run();
    ASSERT_FALSE(task->master().hasStatus(SSearch::kOptimal | SSearch::kInfeasible));
    const auto steps = static_cast<std::int64_t>(task->master().runCount);
    // Demands at least two full intervals, so that the count below tests the repetition and not
    // just a first request.
    ASSERT_GE(steps, 2 * c.runsBetween);
    // The integer division counts completed intervals: 12 steps with 3 runs between requests give
    // 4 fetches, and with 4 runs between they give 3. The callback fills no slot, so each later
    // request is made under the same conditions.
    EXPECT_EQ(callback.fetches, exchanges ? steps / c.runsBetween : 0) << steps << " steps";
  }
}

// --- dual bounds -------------------------------------------------------------

// A snapshot of one integer term and one float term.
SObjectiveValues snapshot(bool maximizeInteger, bool maximizeFloat) {
  // The integer term ranges from 3 to 9 and the float term from 1.5 to 7.25. The four ends all
  // differ, so a bound taken from the wrong end or the wrong term shows up in the checks.
  SObjectiveValues v;
  v.integerRanges.push_back({1, 0, 3, 9});
  v.floatRanges.push_back({1, 0, 1.5, 7.25});
  v.terms.push_back({0, maximizeInteger ? 1 : 0, 1});
  v.terms.push_back({0, maximizeFloat ? 1 : 0, 0});
  v.unfixedCount = 2;
  return v;
}

// An engine model with nothing but one integer and one float objective
// term, the directions given.
struct TwoTermModel {
  // The integer term is added first and the float term second, the order also used by snapshot and
  // by the rigs built beside this model. The bounds are therefore read from cell 0 as an integer
  // and from cell 1 as a double.
  TwoTermModel(bool maximizeInteger, bool maximizeFloat) {
    model.objective->addTerm(maximizeInteger ? 1 : 0, model.createIntegerVar(false, 0, 100));
    model.objective->addTerm(maximizeFloat ? 1 : 0, model.createFloatVar(false, 0.0, 100.0));
    model.close();
  }
  SModel model;
};

TEST(SchedulingSearchTaskTest, DualBoundsAreTheLowerEndOfMinimisedTermsAndTheUpperEndOfMaximisedOnes) {
  struct Case {
    bool maximizeInteger;
    bool maximizeFloat;
    std::int64_t integerBound;
    double floatBound;
  };
  // A dual bound limits how good the objective can still get. With the range 3 to 9 a minimised
  // term can reach 3 at best and a maximised one 9. The mixed rows show that each term follows its
  // own direction.
  const Case cases[] = {{false, false, 3, 1.5}, {true, false, 9, 1.5}, {false, true, 3, 7.25}, {true, true, 9, 7.25}};
  for (const Case& c : cases) {
    TaskRig rig({{c.maximizeInteger, true}, {c.maximizeFloat, false}});
    TwoTermModel engine(c.maximizeInteger, c.maximizeFloat);
    SSolution initial(engine.model);
    std::unique_ptr<SchedulingSearchTask> task = rig.task(engine.model, initial);
    // Created after the task, so bounds published during construction do not reach it and exactly
    // one message is expected.
    BoundsListener listener(rig.solver);
    task->publishDualBounds(snapshot(c.maximizeInteger, c.maximizeFloat), false);
    const std::vector<BDualBounds> published = listener.drain();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].infeasibility(), 0u);
    EXPECT_EQ(published[0].intCell(0), c.integerBound);
    EXPECT_EQ(published[0].doubleCell(1), c.floatBound);
    EXPECT_EQ(task->publishedDualBounds().intCell(0), c.integerBound);
  }
}

TEST(SchedulingSearchTaskTest, WhatAnInfeasibilityOrAnOverConstrainedEnvironmentPublishes) {
  struct Case {
    bool overConstrained;
    bool infeasible;
    bool stopOnInconsistency;
    int messages;  // -1: one infeasible bound
  };
  // An over-constrained environment silences every publication. Otherwise an infeasibility is
  // published only when stopping on inconsistency is switched on, and ordinary bounds go out even
  // when it is off.
  const Case cases[] = {
      {true, false, true, 0},   {true, true, true, 0},     {false, true, false, 0},
      {false, true, true, -1},  {false, false, false, 1},  {true, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "overConstrained " << c.overConstrained << " infeasible " << c.infeasible
                                      << " stopOnInconsistency " << c.stopOnInconsistency);
    TaskRig rig({{false, true}, {false, false}});
    rig.solver.parameters().setBool("schedulingStopOnInconsistency", c.stopOnInconsistency);
    rig.environment->setOverConstrained(c.overConstrained);
    TwoTermModel engine(false, false);
    SSolution initial(engine.model);
    std::unique_ptr<SchedulingSearchTask> task = rig.task(engine.model, initial);
    BoundsListener listener(rig.solver);
    // The snapshot holds usable ranges in every case, so the infeasible flag alone must decide
    // that an infeasible bound replaces them.
    task->publishDualBounds(snapshot(false, false), c.infeasible);
    const std::vector<BDualBounds> published = listener.drain();
    if (c.messages == 0) {
      EXPECT_TRUE(published.empty());
    } else {
      ASSERT_EQ(published.size(), 1u);
      // The table's -1 stands for one message with an infeasibility of 1, and its 1 for one
      // message with ordinary bounds.
      EXPECT_EQ(published[0].infeasibility(), c.messages < 0 ? 1u : 0u);
    }
  }
}

TEST(SchedulingSearchTaskTest, AnInfeasibleModelIsProvenAtConstructionAndEndsTheRunWithoutASearchStep) {
  for (const bool stopOnInconsistency : {true, false}) {
    TaskRig rig;
    rig.solver.parameters().setBool("schedulingStopOnInconsistency", stopOnInconsistency);
    const sjobshop::JobShopInstance inst = smallInstance();
    // A horizon no schedule fits in.
    sjobshop::JobShopEngineModel js(inst, 2, sjobshop::JobShopPropagation::kDisjointConstraint, true);
    // The conflict must already exist before the task does, since the test is about a proof the
    // task takes over at construction.
    ASSERT_NE(js.model.conflict, nullptr) << inst.describe();
    SSolution initial(js.model);
    // Created before the task, because the first of the two expected publications happens inside
    // its constructor.
    BoundsListener listener(rig.solver);
    std::unique_ptr<SchedulingSearchTask> task = rig.task(js.model, initial);
    ASSERT_TRUE(task->master().hasStatus(SSearch::kInfeasible));
    std::vector<BDualBounds> published = listener.drain();
    ASSERT_EQ(published.size(), stopOnInconsistency ? 1u : 0u);
    if (stopOnInconsistency) {
      EXPECT_EQ(published[0].infeasibility(), 1u);
    }
    task->run();
    EXPECT_EQ(task->master().runCount, 0u);
    // The first drain emptied the queue, so this count covers the run alone. The run publishes the
    // proof again, or stays silent again when stopping on inconsistency is off.
    published = listener.drain();
    ASSERT_EQ(published.size(), stopOnInconsistency ? 1u : 0u);
  }
}

// A search whose steps follow a script: the status bits of each step, and
// at which step it runs out of work or a stop arrives during the step.
class ScriptedSearch final : public SSearch {
public:
  // The body is handed the search itself, so a script can read the step count, move the shared
  // bounds and set status bits just as a real search would.
  ScriptedSearch(const SSearchArgs& args, std::function<bool(ScriptedSearch&)> body)
      : SSearch(args), body_(std::move(body)) {}
  // The result says whether work is left, and false takes the search out of further steps.
  bool run() override { return body_(*this); }
  const char* tag() const override { return "script"; }

private:
  std::function<bool(ScriptedSearch&)> body_;
};

TEST(SchedulingSearchTaskTest, WhatEachStepReportsIsPublishedAndProofsEndTheLoop) {
  constexpr std::uint8_t kBounds = SSearch::kImprovedBounds;
  constexpr std::uint8_t kInfeasible = SSearch::kInfeasible;
  constexpr std::uint8_t kOptimal = SSearch::kOptimal;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> steps;  // the status bits of steps 1, 2, ...
    bool stopOnInconsistency;
    std::uint64_t stopDuringStep;  // 0: none
    std::uint64_t lastStep;        // the step that has no more work; 0: none
    std::uint64_t expectedSteps;
    std::vector<std::string> expectedBounds;  // the texts of the published bounds, in order
  };
  // In the first row the lower bound starts at 0, step 1 raises it to 7 and step 3 to 9. Only
  // those two steps publish, and the run goes on to the limit of 6. The rows with a stop show that
  // an improved bound still goes out, while an infeasibility or optimality claimed in the
  // interrupted step is dropped.
  const Case cases[] = {
      {"bounds", {kBounds, 0, kBounds}, true, 0, 0, 6, {"7", "9"}},
      {"infeasible", {0, kInfeasible}, true, 0, 0, 2, {"1 inconsistencies"}},
      {"infeasible, kept quiet", {kInfeasible}, false, 0, 0, 1, {}},
      // The proof closes the bounds on the stored solution's values.
      {"optimal", {kBounds, kOptimal}, true, 0, 0, 2, {"7", "closed"}},
      {"proof cut short by a stop", {kInfeasible}, true, 1, 0, 1, {}},
      // The bound searches count only the trials they completed.
      {"bounds proven before a stop", {kBounds}, true, 1, 0, 1, {"7"}},
      {"optimality claimed under a stop", {kBounds, kBounds | kOptimal}, true, 2, 0, 2, {"7"}},
      // The master sees that its portfolio is empty one step later.
      {"out of work", {kBounds, 0, 0, 0}, true, 0, 3, 4, {"7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRig rig;
    rig.solver.parameters().setLlong("schedulingIterationLimit", 6);
    rig.solver.parameters().setBool("schedulingStopOnInconsistency", c.stopOnInconsistency);
    SModel engine;
    engine.objective->addTerm(0, engine.createIntegerVar(false, 0, 100));
    engine.close();
    SSolution initial(engine);
    std::unique_ptr<SchedulingSearchTask> task = rig.task(engine, initial);
    scheduling::SSearchMaster& master = task->master();
    // Both lists are emptied so that the script is the only search left. Each step of the master
    // is then one call of the script, and the expected step counts become exact.
    master.composite->sequence.clear();
    master.composite->pool.clear();
    // A plain pointer is enough, as the lambda runs only inside this task's own run and belongs to
    // a search the task holds.
    SchedulingSearchTask* owner = task.get();
    master.composite->enqueue(std::make_unique<ScriptedSearch>(
        SSearchArgs{&engine, &engine.randomB, master.solutionStore, master.bounds, 0},
        [&c, owner](ScriptedSearch& search) {
          // The count already includes the current step, so it is 1 in the first call and step - 1
          // indexes the script. Steps past the end of the script report nothing.
          const std::uint64_t step = search.runCount;
          const std::uint8_t bits = step <= c.steps.size() ? c.steps[step - 1] : 0;
          // Every bound improvement proves 2 more than the last one.
          if ((bits & (kBounds | kOptimal)) != 0) {
            // With the variable's lower end at 0, the first step proves 0 + 7 = 7 and the next
            // improvement 7 + 2 = 9.
            search.bounds->setLowerBound(0, static_cast<double>(search.bounds->integerRanges[0].lo + (step == 1 ? 7 : 2)));
          }
          search.setStatus(bits);
          // The stop comes before the step returns, so the task sees the status bits and the stop
          // request together. As steps count from 1, a 0 in the table never matches, here and for
          // lastStep below.
          if (step == c.stopDuringStep) owner->stop();
          return step != c.lastStep;
        }));
    // Every publication leaves one line on "builder".
    TraceSink sink;
    TraceContext context;
    context.channel(TraceChannel::Builder) = {3, &sink};
    {
      // The task was built before this scope began, so bounds published at construction leave no
      // line in the sink.
      ScopedTraceContext scope(&context);
      task->run();
    }
    EXPECT_EQ(master.runCount, c.expectedSteps);
    std::vector<std::string> expected;
    for (const std::string& text : c.expectedBounds) {
      // The closing value depends on the solution the run stored and not on the script, so it is
      // read from the master's bounds after the run.
      const std::string bound = text == std::string("closed") ? std::to_string(master.bounds->integerRanges[0].lo) : text;
      expected.push_back("vorlan::SchedulingSearchTask published bounds (" + bound + ")");
    }
    EXPECT_EQ(sink.lines(), expected);
    EXPECT_EQ(engine.stopRequested.load(), 0);
  }
}

// The dichotomic bound search of ft06 stopped at its first trial after a
// refuted one: what the completed trials proved is the bound the task
// publishes and the bound its last line shows. Task 1 computes no root
// bound, so that the dichotomy starts from the propagated one.
TEST(SchedulingSearchTaskTest, TheBoundADichotomyProvedBeforeAStopIsPublished) {
  TaskRig rig;
  const sjobshop::JobShopInstance ft06 = sjobshop::jobShopFt06();
  sjobshop::JobShopEngineModel js(ft06, ft06.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                  true);
  SSolution initial(js.model);
  BoundsListener listener(rig.solver);
  std::unique_ptr<SchedulingSearchTask> task = rig.task(js.model, initial, 1, 1009);
  scheduling::SSearchDichotomicBound* bound = nullptr;
  for (const auto& member : task->master().composite->sequence) {
    // The composite keeps ownership of its members, and this pointer serves only to attach the
    // observer. It stays null when no member is a dichotomic search, which the assertion below
    // catches.
    if (auto* b = dynamic_cast<scheduling::SSearchDichotomicBound*>(member.get())) bound = b;
  }
  ASSERT_NE(bound, nullptr);
  SchedulingSearchTask* owner = task.get();
  // -1 means that no trial has been seen yet. It keeps the first trial from being taken for one
  // that follows a refutation.
  double previous = -1.0;
  bool stopped = false;
  // Trial values show how the previous trial ended. If 30 is followed by 40, the value 30 was
  // refuted and the lower bound went up, while a success would have moved the next trial down. The
  // stop thus arrives when one refutation is complete and the next trial has only begun.
  bound->trialObserver = [&](std::size_t, double mid) {
    // A trial above the last one: the last one was refuted.
    if (!stopped && previous >= 0.0 && mid > previous) {
      stopped = true;
      owner->stop();
    }
    previous = mid;
  };
  // Empties the listener before the run, and the last bound taken here is the one propagation
  // gave. The run has to publish something strictly better.
  const std::vector<BDualBounds> atStart = listener.drain();
  ASSERT_FALSE(atStart.empty());
  const double propagated = atStart.back().getDouble(0);
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {1, &sink};
  {
    ScopedTraceContext scope(&context);
    task->run();
  }
  ASSERT_TRUE(stopped) << "no trial was refuted";
  // Read after the run, so it includes what the completed trials proved although the last trial
  // was cut off.
  const std::int64_t proven = task->objectiveValues().integerRanges[0].lo;
  EXPECT_GT(static_cast<double>(proven), propagated);
  const std::vector<BDualBounds> published = listener.drain();
  ASSERT_FALSE(published.empty());
  // Only the last message is compared, because earlier ones may carry weaker bounds.
  EXPECT_EQ(published.back().getDouble(0), static_cast<double>(proven));
  const std::vector<std::string> lines = sink.lines();
  ASSERT_FALSE(lines.empty());
  // The mark includes the text before the number and the two dots after it, so the number must
  // match as a whole and as the lower end of the range.
  EXPECT_NE(lines.back().find(" bounds = " + std::to_string(proven) + ".."), std::string::npos) << lines.back();
}

// --- statistics --------------------------------------------------------------

TEST(SchedulingSearchTaskTest, FiftyTwoReadOnlyStatisticsInByteOrderUnderTheTaskPrefix) {
  // The index 10 checks that the prefix takes the whole number and not a single digit.
  for (const std::uint32_t index : {0u, 10u}) {
    TaskRig rig;
    JobShop shop;
    SSolution initial(shop.js.model);
    std::unique_ptr<SchedulingSearchTask> task = rig.task(shop.js.model, initial, index);
    const std::string prefix = "scheduling" + std::to_string(index);
    EXPECT_EQ(task->statisticsPrefix(), prefix);
    BAttributes& stats = task->statistics();
    std::vector<std::string> names;
    stats.getNames(names);
    ASSERT_EQ(names.size(), 52u);
    // Strings are compared character by character, so the prefix and the group name decide first:
    // every ".model." name comes before the ".solver." one.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), prefix + ".model.alternatives");
    EXPECT_EQ(names[1], prefix + ".model.booleanExprs");
    EXPECT_EQ(names.back(), prefix + ".solver.nbIterations");
    int model = 0;
    for (const std::string& name : names) {
      const bool isModel = name.rfind(prefix + ".model.", 0) == 0;
      const bool isSolver = name.rfind(prefix + ".solver.", 0) == 0;
      ASSERT_TRUE(isModel || isSolver) << name;
      if (isModel) ++model;
      EXPECT_EQ(stats.getCategory(name), isModel ? "model" : "solver") << name;
      const bool boolean = name == prefix + ".model.overConstrained";
      EXPECT_EQ(stats.getType(name), boolean ? AttributeType::Bool : AttributeType::Llong) << name;
      EXPECT_TRUE(stats.isReadOnly(name)) << name;
      EXPECT_FALSE(stats.isSet(name)) << name;
    }
    // 51 model entries and the single solver entry make up the 52 names.
    EXPECT_EQ(model, 51);
    try {
      stats.setLlong(prefix + ".model.objects", 3);
      // Reached only if the write went through, since the expected path is the exception caught
      // below.
      ADD_FAILURE() << "a statistic took a value";
    } catch (const ApiError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The attribute or parameter '" + prefix + ".model.objects' is read-only and can't be modified.");
    }
  }
}

TEST(SchedulingSearchTaskTest, ModelStatisticsAreTheCensusSnapshotAndKeepTheirSums) {
  TaskRig rig;
  JobShop shop;
  // One more precedence of each kind, so that both precedence counts are
  // positive.
  shop.js.model.precedenceEqualCount += 1;
  // The reference census is taken after the count above was raised and before the task exists, so
  // both describe the same model.
  const SModelStatistics census = shop.js.model.computeStatistics();
  SSolution initial(shop.js.model);
  rig.environment->setOverConstrained(true);
  std::unique_ptr<SchedulingSearchTask> task = rig.task(shop.js.model, initial);
  BAttributes& stats = task->statistics();
  // Compares every published key with the census, while the checks after the loop test relations
  // that must hold between the values themselves.
  for (const auto& [key, value] : publishedStatistics(census)) {
    EXPECT_EQ(stats.getLlong(std::string("scheduling0.model.") + key), static_cast<std::int64_t>(value)) << key;
  }
  const auto get = [&stats](const char* key) { return stats.getLlong(std::string("scheduling0.model.") + key); };
  EXPECT_GT(get("precNetLower"), 0);
  EXPECT_GT(get("precNetEqual"), 0);
  EXPECT_EQ(get("precNet"), get("precNetLower") + get("precNetEqual"));
  EXPECT_EQ(get("logNet"), get("logNetImply") + get("logNetEquiv"));
  EXPECT_GE(get("cumuls"), get("suspendedCumuls") + get("integerCumuls"));
  EXPECT_GE(get("alternatives"), get("variableAlternatives"));
  EXPECT_EQ(get("objectives"), 1);
  EXPECT_EQ(get("intervalVars"), static_cast<std::int64_t>(shop.js.ops.size()) + 1);  // the absent interval too
  EXPECT_EQ(get("liftedNodes"), 0);
  EXPECT_TRUE(stats.getBool("scheduling0.model.overConstrained"));
  // A snapshot: later changes of the model do not reach it.
  const std::int64_t objects = get("objects");
  // Adds an object to the live model, which would raise the statistic if it were computed on each
  // read.
  shop.js.model.createIntegerVar(false, 0, 3);
  EXPECT_EQ(get("objects"), objects);
}

TEST(SchedulingSearchTaskTest, ConstantAndProxyVariablesAreCountedOncePerVariable) {
  TaskRig rig;
  SModel engine;
  SIntegerRangeVar* x = engine.createIntegerVar(false, 0, 10);
  engine.getIntegerConstant(4);
  engine.getIntegerConstant(-8);
  engine.getIntegerConstant(4);  // memoised: no new variable
  engine.getFloatConstant(0.5);
  SIntegerVarProxyCstPlus::create(engine, *x, 2);
  SIntegerVarProxyCstPlus::create(engine, *x, 5);
  engine.objective->addTerm(0, x);
  engine.close();
  // The oracle: the variables of each kind among the model's objects.
  std::int64_t constants = 0;
  std::int64_t proxies = 0;
  // The model keeps its objects in two lists, and both must be walked or variables held in only
  // one of them would be missed.
  for (const auto* list : {&engine.objects, &engine.staticObjects}) {
    for (const auto& object : *list) {
      if (dynamic_cast<const SIntegerConstantVar*>(object.get()) != nullptr) ++constants;
      if (dynamic_cast<const SFloatConstantVar*>(object.get()) != nullptr) ++constants;
      if (dynamic_cast<const SIntegerVarProxy*>(object.get()) != nullptr) ++proxies;
      if (dynamic_cast<const SFloatVarProxy*>(object.get()) != nullptr) ++proxies;
    }
  }
  SSolution initial(engine);
  std::unique_ptr<SchedulingSearchTask> task = rig.task(engine, initial);
  EXPECT_EQ(task->statistics().getLlong("scheduling0.model.constantVars"), constants);
  EXPECT_EQ(task->statistics().getLlong("scheduling0.model.proxyVars"), proxies);
  // Pins the counts made by the loop as well: 4, -8 and 0.5 are the three constants, and the two
  // proxies are x + 2 and x + 5. Without this, two counts that were both zero would pass the
  // comparisons above.
  EXPECT_EQ(constants, 3);
  EXPECT_EQ(proxies, 2);
}

// --- through the environment ---------------------------------------------------

// Two jobs in [0, 10], the first ending before the second starts, the
// latest end minimised (0 at best: both jobs empty at 0), closed through
// the scheduling environment, which plans three tasks.
class TwoJobsSolver {
public:
  // Both factories must be registered before close is called, because closing is what preprocesses
  // the model and creates the environments. They are declared ahead of the solver for that reason.
  TwoJobsSolver()
      : presolve_([](BModel& model) { return std::make_unique<Preprocessor>(model); }),
        engine_(Engine::Scheduling, [](BCorvane& s) { return std::make_unique<SchedulingEnvironment>(s); }) {
    solver.parameters().setInt("verbosity", 0);
    solver.parameters().setInt("seed", 0);
    BModel& m = solver.model();
    const std::uint32_t first = expression(op::kInterval, {m.intConstant(0), m.intConstant(10)});
    const std::uint32_t second = expression(op::kInterval, {m.intConstant(0), m.intConstant(10)});
    // Requires the end of the first interval to be at most the start of the second, so an empty
    // first job at 0 allows the second to start at 0 too.
    m.addConstraint(expression(op::kLeq, {expression(op::kEnd, {first}), expression(op::kStart, {second})}));
    m.addObjective(expression(op::kMax, {expression(op::kEnd, {first}), expression(op::kEnd, {second})}),
                   ObjectiveDirection::Minimize);
    solver.close();
    for (const std::unique_ptr<Environment>& e : solver.environments()) {
      // The solver keeps ownership. The pointer stays null when no scheduling environment was
      // created, so the tests assert it before use.
      if (auto* found = dynamic_cast<SchedulingEnvironment*>(e.get())) environment = found;
    }
  }

private:
  // Builds an expression from its code and adds the operands in the order given. The returned
  // index can serve as an operand of another expression, which allows the nested calls in the
  // constructor.
  std::uint32_t expression(std::uint8_t code, std::initializer_list<std::uint32_t> operands) {
    const std::uint32_t e = solver.model().createExpression(code);
    for (const std::uint32_t x : operands) solver.model().addOperand(e, x);
    return e;
  }

  ScopedPreprocessorFactory presolve_;
  ScopedEnvironmentFactory engine_;

public:
  BCorvane solver;
  SchedulingEnvironment* environment = nullptr;
};

TEST(SchedulingSearchTaskTest, TheEnvironmentsThirdTaskStartsAsTheCompleteSearchOfSeed2018AndSolves) {
  TwoJobsSolver t;
  ASSERT_NE(t.environment, nullptr);
  ASSERT_EQ(t.environment->status(), SchedulingEnvironment::Detected);
  // Set before createTasks, so that the tasks find the limit when they are constructed.
  t.solver.parameters().setLlong("schedulingIterationLimit", 200);
  std::vector<std::unique_ptr<SolverTask>> tasks;
  ActionProgress progress;
  t.environment->createTasks(tasks, progress, 3, 3);
  ASSERT_EQ(tasks.size(), 3u);
  // Only the third task is run, on the test's own thread. It has to reach the optimum without help
  // from the other two.
  auto* task = dynamic_cast<SchedulingSearchTask*>(tasks[2].get());
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(task->mode(), SchedulingSearchMode::COMPLETE_SEARCH);
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {1, &sink};
  {
    ScopedTraceContext scope(&context);
    task->run();
  }
  const std::vector<std::string> lines = sink.lines();
  ASSERT_FALSE(lines.empty());
  // The solver's seed is 0, and the task with index 2 starts from 2018, which is 2 * 1009.
  EXPECT_EQ(lines.front(), "Task started: #2 COMPLETE_SEARCH seed=2018");
  EXPECT_EQ(lines.back().rfind("Task stopped #2 [", 0), 0u) << lines.back();
  // The task's own best, checked by the model: the optimum.
  ASSERT_EQ(task->ownPrimal().infeasibility(), 0u);
  EXPECT_EQ(task->ownPrimal().intCell(0), 0);
}

// The base task's pool holds the nogood search whenever no task runs the
// complete search: alone, and beside the large-neighbourhood task of two
// threads, whose portfolio searches alone may miss every schedule of a
// model (a least level at the horizon's end); not beside a third task
// that runs it.
TEST(SchedulingSearchTaskTest, TheBaseTaskHoldsTheNogoodSearchWhenNoTaskRunsTheCompleteSearch) {
  for (const std::uint32_t count : {1u, 2u, 3u}) {
    TwoJobsSolver t;
    ASSERT_NE(t.environment, nullptr);
    std::vector<std::unique_ptr<SolverTask>> tasks;
    ActionProgress progress;
    t.environment->createTasks(tasks, progress, count, count);
    ASSERT_EQ(tasks.size(), count);
    // The environment records whether it planned a complete search, which among these three counts
    // happens only with three tasks.
    EXPECT_EQ(t.environment->createdCompleteSearchTask(), count == 3) << count << " tasks";
    auto* base = dynamic_cast<SchedulingSearchTask*>(tasks[0].get());
    ASSERT_NE(base, nullptr);
    const auto& pool = base->master().composite->pool;
    // The searches are recognised by tag. Wrapping the tag in a string compares the characters and
    // not the two pointers.
    const bool nogoods = std::any_of(pool.begin(), pool.end(),
                                     [](const auto& s) { return std::string(s->tag()) == "nogoods"; });
    EXPECT_EQ(nogoods, count < 3) << count << " tasks";
  }
}

}  // namespace scheduling_search_task_test
}  // namespace vorlan
