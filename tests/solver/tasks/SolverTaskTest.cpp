/*
 * Drives scripted solver tasks through the exchange of solutions and bounds with the rest of a
 * solve. A broadcast waits in a subscriber's queue until that client processes its messages, so
 * tests broadcast, then poll, then look at the task. A published solution goes through the task's
 * outbox to its callbacks, and a synchronizer takes it into the solver when its events are
 * processed; fetching brings the best solution back through the inbox. In the tables the smaller x
 * is the better solution, and having no solution is worse than any feasible one.
 */
#include "solver/tasks/SolverTask.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/messaging/MessageClient.h"
#include "solver/SolverTaskTestSupport.h"

namespace vorlan {
namespace solver_task_test {

// Bounds of a table row: a feasible x, or no solution.
using Value = std::optional<std::int64_t>;

// An empty value stands for bounds without any solution, which is how the tables express a task or
// a request that has nothing yet.
BPrimalBounds boundsOf(SolveFixture& fixture, Value value) {
  return value ? fixture.feasible(*value) : fixture.none();
}

// Records what reaches a solution callback.
class RecordingCallback : public SolutionActionCallback {
public:
  void solutionPublished(SolutionSlot& slot) override {
    // The decisions are read under the slot's own mutex, which the caller therefore must not be
    // holding when it makes this call.
    std::lock_guard lock(slot.mutex);
    published.push_back(slot.decisions().intAt(kXPosition));
  }
  void fetchBest(SolutionSlot&) override { ++fetches; }

  std::vector<std::int64_t> published;
  int fetches = 0;
};

TEST(SolverTaskTest, ATaskStartsFromTheSolversSolution) {
  SolveFixture fixture(0.25);
  fixture.solution().setDualBounds(fixture.lowerBound(3));
  // Counted before the task exists, so that the difference is the task's own registration on the
  // bus.
  const std::size_t clients = fixture.bus.clientCount();
  ScriptedTask task(fixture, 1);

  EXPECT_EQ(fixture.bus.clientCount(), clients + 1);
  EXPECT_EQ(task.ownPrimal().infeasibility(), BObjectiveBounds::kNoSolution);
  // x = 0 breaks x >= 1.
  EXPECT_EQ(task.bestKnownPrimal().infeasibility(), 1u);
  EXPECT_EQ(task.bestKnownPrimal().intCell(0), 0);
  EXPECT_EQ(task.dualBounds().intCell(0), 3);
  EXPECT_FALSE(task.followsPrimalBounds());
  EXPECT_EQ(task.postRunActions().size(), 1u);
  EXPECT_EQ(task.gapLimit(), 0.25);
  // The task's bounds start without a solution although bestKnownPrimal already carries the
  // solver's infeasible start: the two are kept apart until something is published or given.
  EXPECT_EQ(task.primal().infeasibility(), BObjectiveBounds::kNoSolution);
  EXPECT_EQ(task.dual().infeasibility(), 0u);
  EXPECT_EQ(task.dual().sign(), -1);
  EXPECT_EQ(task.outbox().bounds.infeasibility(), BObjectiveBounds::kNoSolution);
  EXPECT_TRUE(task.solutionCallbacks().empty());
}

TEST(SolverTaskTest, ASolverWithoutASolutionCannotHaveTasks) {
  SolveFixture fixture;
  fixture.solver.setSolution(nullptr);
  const std::size_t clients = fixture.bus.clientCount();
  EXPECT_THROW(ScriptedTask(fixture, 1), std::logic_error);
  // A constructor that throws must leave no client behind, or the bus would keep delivering to a
  // task that was never completed.
  EXPECT_EQ(fixture.bus.clientCount(), clients);
}

struct RequestCase {
  Value own;
  Value requested;
  bool publishes;
};

TEST(SolverTaskTest, ARequestIsAnsweredOnlyWhenTheOwnSolutionReachesIt) {
  // An own 5 cannot answer a request for 3, but an equal or worse request is met. A task without a
  // solution cannot answer 7, yet it does answer a request that itself names no solution.
  const std::vector<RequestCase> cases = {
      {5, 3, false},  {5, 5, true},  {5, 7, true},  {std::nullopt, 7, false},
      {5, std::nullopt, true}, {std::nullopt, std::nullopt, true},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "own " << c.own.value_or(-1) << " requested " << c.requested.value_or(-1));
    SolveFixture fixture;
    MessageClient requester(fixture.bus);
    ScriptedTask task(fixture, 1);
    task.subscribeSolutionRequests();
    if (c.own) task.find(*c.own);

    requester.broadcast(TypedMessage<Request<BPrimalBounds>>(Request<BPrimalBounds>{boundsOf(fixture, c.requested)}));
    // The request is acted on here, on the task's side, and not during the broadcast.
    task.processMessages();
    EXPECT_EQ(task.publishCalls, c.publishes ? 1 : 0);
  }
}

TEST(SolverTaskTest, RequestsAreIgnoredWithoutTheSubscription) {
  SolveFixture fixture;
  MessageClient requester(fixture.bus);
  ScriptedTask task(fixture, 1);
  task.find(5);
  requester.broadcast(TypedMessage<Request<BPrimalBounds>>(Request<BPrimalBounds>{fixture.feasible(9)}));
  // Nothing is even queued, which is why this test needs no call to processMessages before
  // looking.
  EXPECT_EQ(task.record().pendingCount(), 0u);
}

struct AnnouncementCase {
  std::int64_t announced;
  bool changes;
  std::int64_t bestAfter;
};

TEST(SolverTaskTest, AnnouncedPrimalBoundsReplaceOnlyWhenStrictlyBetter) {
  // One announcement after the other, from the infeasible start.
  const std::vector<AnnouncementCase> steps = {
      {5, true, 5}, {5, false, 5}, {7, false, 5}, {3, true, 3}, {4, false, 3},
  };
  SolveFixture fixture;
  MessageClient synchronizer(fixture.bus);
  ScriptedTask follower(fixture, 1);
  ScriptedTask other(fixture, 2);
  follower.subscribePrimalBounds();
  EXPECT_TRUE(follower.followsPrimalBounds());
  int changes = 0;
  for (const AnnouncementCase& step : steps) {
    SCOPED_TRACE(step.announced);
    synchronizer.broadcast(TypedMessage<BPrimalBounds>(fixture.feasible(step.announced)));
    follower.processMessages();
    changes += step.changes ? 1 : 0;
    EXPECT_EQ(follower.boundsChanges, changes);
    EXPECT_EQ(follower.bestKnownPrimal().infeasibility(), 0u);
    EXPECT_EQ(follower.bestKnownPrimal().intCell(0), step.bestAfter);
  }
  // The second task never subscribed, so the same broadcasts leave its queue empty and its
  // starting bounds untouched.
  EXPECT_EQ(other.record().pendingCount(), 0u);
  EXPECT_EQ(other.bestKnownPrimal().infeasibility(), 1u);
}

struct PublicationCase {
  std::int64_t found;
  bool published;
};

TEST(SolverTaskTest, OnlyStrictlyBetterSolutionsArePublished) {
  const std::vector<PublicationCase> steps = {{5, true}, {5, false}, {7, false}, {3, true}, {3, false}};
  SolveFixture fixture;
  ScriptedTask task(fixture, 4);
  RecordingCallback first;
  RecordingCallback second;
  task.solutionCallbacks() = {&first, &second};
  std::vector<std::int64_t> expected;
  for (const PublicationCase& step : steps) {
    SCOPED_TRACE(step.found);
    task.find(step.found);
    task.publishSolution();
    if (step.published) expected.push_back(step.found);
    EXPECT_EQ(first.published, expected);
    EXPECT_EQ(second.published, expected);
    // After a refused step the last accepted value must still stand: having found 7, the task
    // keeps 5 in its bounds and in its outbox.
    EXPECT_EQ(task.primal().intCell(0), expected.back());
    EXPECT_EQ(task.outbox().bounds.intCell(0), expected.back());
    EXPECT_EQ(task.outbox().decisions().intAt(kXPosition), expected.back());
    // The tag is the number passed to the task's constructor, so a reader of the slot can tell who
    // wrote the solution.
    EXPECT_EQ(task.outbox().decisions().intAt(kTagPosition), 4);
  }
}

struct UpdateCase {
  Value primalBefore;  // published by the task itself
  Value given;
  std::int64_t dualBefore;
  std::int64_t dualGiven;
  Value primalAfter;
  std::int64_t dualAfter;
};

TEST(SolverTaskTest, UpdatingBoundsKeepsTheBetterOfEach) {
  // Primal and dual are judged separately: in the second row 3 replaces 5 while the weaker dual
  // bound 0 leaves the 2 in place.
  const std::vector<UpdateCase> cases = {
      {std::nullopt, 5, 0, 2, 5, 2},
      {5, 3, 2, 0, 3, 2},
      {5, 5, 0, 0, 5, 0},
      {5, 7, 0, 1, 5, 1},
      {5, std::nullopt, 1, 1, 5, 1},
      // A proven bound closes the gap of 3, not of 5: 3 wins by the gap.
      {5, 3, 0, 3, 3, 3},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "given " << c.given.value_or(-1) << " dual " << c.dualGiven);
    SolveFixture fixture;
    ScriptedTask subject(fixture, 1);
    if (c.primalBefore) {
      subject.find(*c.primalBefore);
      subject.publishSolution();
    }
    // Passing no solution here sets the starting dual bound without disturbing the primal value
    // the task published itself.
    subject.updateBounds(fixture.none(), fixture.lowerBound(c.dualBefore));
    subject.updateBounds(boundsOf(fixture, c.given), fixture.lowerBound(c.dualGiven));
    const BPrimalBounds primal = subject.primal();
    if (c.primalAfter) {
      EXPECT_EQ(primal.infeasibility(), 0u);
      EXPECT_EQ(primal.intCell(0), *c.primalAfter);
    } else {
      EXPECT_EQ(primal.infeasibility(), BObjectiveBounds::kNoSolution);
    }
    EXPECT_EQ(subject.dual().intCell(0), c.dualAfter);
  }
}

struct TraceCase {
  std::int32_t verbosity;
  bool solutionLine;
  bool boundsLine;
};

TEST(SolverTaskTest, PublicationsAreTracedOnTheBuilderChannel) {
  const std::vector<TraceCase> cases = {{0, false, false}, {1, true, false}, {2, true, false}, {3, true, true}};
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.verbosity);
    SolveFixture fixture;
    RecordingTrace trace;
    // Has to be in place before the task publishes, since the lines are expected in this trace at
    // the row's verbosity.
    BuilderTrace scope(c.verbosity, trace);
    MessageClient synchronizer(fixture.bus);
    std::vector<std::int64_t> heard;
    synchronizer.subscribe<BDualBounds>([&heard](BDualBounds& bounds) { heard.push_back(bounds.intCell(0)); });
    ScriptedTask task(fixture, 1);
    task.find(6);
    task.publishSolution();
    task.publishBounds(fixture.lowerBound(2));
    synchronizer.processMessages();

    // The bounds are heard at every verbosity: tracing decides what is written, not what is sent.
    EXPECT_EQ(heard, std::vector<std::int64_t>{2});
    const std::string text = trace.text();
    const std::string solutionLine = "ScriptedTask published solution (" + fixture.feasible(6).toString() + ")\n";
    const std::string boundsLine = "ScriptedTask published bounds (" + fixture.lowerBound(2).toString() + ")\n";
    EXPECT_EQ(text.find(solutionLine) != std::string::npos, c.solutionLine) << text;
    EXPECT_EQ(text.find(boundsLine) != std::string::npos, c.boundsLine) << text;
    // A position of 0 means the text begins with the prefix; at verbosity 0 find gives npos, which
    // is not 0 either.
    EXPECT_EQ(text.find("<build> vorlan::") == 0, c.solutionLine) << text;
  }
}

TEST(SolverTaskTest, ATaskAheadOfTheSolvePublishesAndReloadsItsSolution) {
  SolveFixture fixture;
  BSolutionSynchronizer synchronizer(fixture.solver, fixture.bus);
  ScriptedTask task(fixture, 3);
  synchronizer.addAction(task);
  task.find(4);

  // The task holds 4 and nobody else has a solution, so it publishes its own and then receives it
  // back with its own tag 3.
  EXPECT_TRUE(task.syncBestSolution());
  EXPECT_EQ(task.publications, 1);
  ASSERT_EQ(task.received.size(), 1u);
  EXPECT_EQ(task.received[0].x, 4);
  EXPECT_EQ(task.received[0].tag, 3);
  // The solver's solution is checked after this call because the synchronizer applies what was
  // published while processing its events.
  synchronizer.processEvents();
  EXPECT_EQ(fixture.solution().intValue(fixture.x), 4);
}

TEST(SolverTaskTest, ATaskBehindTheSolveOutsideAGroupRequestsButCannotWait) {
  SolveFixture fixture;
  BSolutionSynchronizer synchronizer(fixture.solver, fixture.bus);
  MessageClient announcer(fixture.bus);
  std::vector<std::int64_t> requested;
  announcer.subscribe<Request<BPrimalBounds>>(
      [&requested](Request<BPrimalBounds>& request) { requested.push_back(request.bounds.intCell(0)); });
  ScriptedTask task(fixture, 1);
  task.subscribePrimalBounds();
  synchronizer.addAction(task);
  announcer.broadcast(TypedMessage<BPrimalBounds>(fixture.feasible(3)));
  task.processMessages();

  // The task knows of a 3 it does not have: it sends a request for it, and without a group to wait
  // in it returns false with nothing loaded.
  EXPECT_FALSE(task.syncBestSolution());
  announcer.processMessages();
  EXPECT_EQ(requested, std::vector<std::int64_t>{3});
  EXPECT_TRUE(task.received.empty());
}

struct FetchCase {
  Value target;
  bool loads;
};

TEST(SolverTaskTest, FetchingLoadsTheBestSolutionUnlessTheTargetIsBetter) {
  const std::vector<FetchCase> cases = {{3, false}, {5, true}, {7, true}, {std::nullopt, true}};
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(c.target.value_or(-1));
    SolveFixture fixture;
    BSolutionSynchronizer synchronizer(fixture.solver, fixture.bus);
    ScriptedTask publisher(fixture, 8);
    ScriptedTask task(fixture, 1);
    synchronizer.addAction(publisher);
    synchronizer.addAction(task);
    publisher.find(5);
    publisher.publishSolution();
    // Has to come before the fetch: it makes the published 5 the solve's best solution, which the
    // other task then asks for.
    synchronizer.processEvents();

    EXPECT_EQ(task.fetchSolution(boundsOf(fixture, c.target)), c.loads);
    // The inbox is filled in every row, even for the target 3 that the held 5 does not reach; what
    // the target decides is whether the task loads it.
    EXPECT_EQ(task.inbox().decisions().intAt(kXPosition), 5);
    EXPECT_EQ(task.inbox().bounds.intCell(0), 5);
    ASSERT_EQ(task.received.size(), c.loads ? 1u : 0u);
    if (c.loads) {
      EXPECT_EQ(task.received[0].x, 5);
      EXPECT_EQ(task.received[0].tag, 8);
      EXPECT_EQ(task.received[0].bounds.infeasibility(), 0u);
    }
  }
}

}  // namespace
}  // namespace vorlan
