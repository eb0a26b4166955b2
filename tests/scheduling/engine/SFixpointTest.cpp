// The fix-point of the engine model: queue and bucket order, stops, the
// periodic check, suspension, propagation from scratch, the lazy local
// fix-point, exception safety, and an oracle on networks of difference
// constraints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "STestModel.h"

namespace vorlan {
namespace fixpoint_test {

// A strong propagator stand-in: waits in a chosen bucket and runs a callable.
class FixpointTestCt final : public SConstraint {
 public:
  // The body is moved into the member, so the object keeps its own callable; what the callable
  // captures by reference must outlive the propagations that run it.
  FixpointTestCt(SModel& owner, int bucket, std::function<void()> body)
      : SConstraint(owner), bucket_(bucket), body_(std::move(body)) {}
  int classCode() const override { return 10; }
  int priorityBucket() const override { return bucket_; }
  void delayedPropagation() override {
    // The count goes up before the body runs, so a body that reads runs sees its own call
    // included. The test with the endless chain relies on this to stop inside a run chosen by
    // number.
    ++runs;
    body_();
  }
  std::string print(bool /*verbose*/) const override { return "testCt"; }

  int runs = 0;

 private:
  int bucket_;
  std::function<void()> body_;
};

// A variable with nothing but a list of lazy listeners.
class FixpointLazyVar final : public SVar {
 public:
  using SVar::SVar;
  SVarType type() const override { return SVarType::Set; }
  // The answer comes from a plain public field, so a test can declare the variable fixed without
  // touching a domain.
  bool isFixed() const override { return fixed; }
  // Listeners are kept in the order they were added, and the expected call sequences of the lazy
  // tests are written as indices into that order.
  void addLazyListener(SListener* listener) override { lazy.push_back(listener); }
  const SListenerList& lazyListeners() const override { return lazy; }
  std::string print(bool /*verbose*/) const override { return "lazyVar"; }

  bool fixed = false;
  SListenerList lazy;
};

// Opens the model and runs what building left in the queue (the absent
// interval queues itself when made), as closing does.
void fixpointOpen(SModel& model) {
  stest::openForPropagation(model);
  model.propagate();
}

// Checks the containers, the top bucket index and the marks on the objects separately, because
// cleaning up after a stop or an exception has to reset them together.
bool fixpointQueuesEmpty(const SModel& model) {
  // A topBucket of -1 stands for no waiting bucket; 0 would not do, since bucket 0 is a real one.
  if (!model.queue.empty() || model.topBucket != -1) return false;
  for (const auto& bucket : model.buckets) {
    if (!bucket.empty()) return false;
  }
  // A queued mark left on an object that no container holds would pass the checks above, so the
  // whole object list is searched for it.
  for (const auto& object : model.objects) {
    if (object->hasFlag(sflag::kQueued)) return false;
  }
  return true;
}

// The bucket 2 body narrows a to [3, 10] and b to [0, 7]. Both variables then wait in the variable
// queue, which is drained before bucket 0 gets its turn, hence the order bucket2, a, b, bucket0.
TEST(SFixpointTest, HigherBucketRunsFirstAndItsChangesNotifyBeforeTheNext) {
  SModel model;
  SIntegerRangeVar* a = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* b = model.createIntegerVar(false, 0, 10);
  std::vector<std::string> log;
  // The false returned by a listener reports that it changed nothing itself; here the listener
  // just records that it was called.
  a->addBoundsListener(stest::makeListener(model, [&] {
    log.push_back("a");
    return false;
  }));
  b->addBoundsListener(stest::makeListener(model, [&] {
    log.push_back("b");
    return false;
  }));
  auto* low = model.registerObject<FixpointTestCt>(0, [&] { log.push_back("bucket0"); });
  auto* high = model.registerObject<FixpointTestCt>(2, [&] {
    log.push_back("bucket2");
    a->setMin(3);
    b->setMax(7);
  });
  fixpointOpen(model);

  // While the model is suspended the propagators wait, so the order of the runs is decided by the
  // buckets and not by the order of the calls below, which schedule the low one first.
  model.setFlag(SModel::kSuspended);
  model.scheduleDelayed(low);
  model.scheduleDelayed(high);
  model.scheduleDelayed(low);  // already waiting: no second entry
  // The index names the highest waiting bucket, and scheduling the bucket 0 propagator again
  // afterwards does not lower it.
  EXPECT_EQ(model.topBucket, 2);
  EXPECT_EQ(model.buckets[0].size(), 1U);
  EXPECT_TRUE(log.empty());
  model.clearFlag(SModel::kSuspended);
  model.propagate();

  EXPECT_EQ(log, (std::vector<std::string>{"bucket2", "a", "b", "bucket0"}));
  EXPECT_EQ(low->runs, 1);
  EXPECT_EQ(high->runs, 1);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(fixpointQueuesEmpty(model));
}

// Raising the minimum of x to 1 wakes two listeners of x: one schedules ct, the other narrows y to
// [2, 10], whose own listener schedules ct again. The variable queue empties before bucket 1 is
// served, so the second request finds ct still waiting and adds nothing.
TEST(SFixpointTest, DelayedPropagationScheduledTwiceRunsOnce) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  FixpointTestCt* ct = model.registerObject<FixpointTestCt>(1, [] {});
  // Both changes of x schedule the same propagator while it waits.
  x->addBoundsListener(stest::makeListener(model, [&] {
    model.scheduleDelayed(ct);
    return false;
  }));
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  y->addBoundsListener(stest::makeListener(model, [&] {
    model.scheduleDelayed(ct);
    return false;
  }));
  x->addBoundsListener(stest::makeListener(model, [&] { return y->setMin(2); }));
  fixpointOpen(model);
  x->setMin(1);
  EXPECT_EQ(ct->runs, 1);
  EXPECT_TRUE(fixpointQueuesEmpty(model));
}

// Work waits in both places when the stop is seen: x and y in the variable queue, ct in bucket 1.
// The stop has to discard it without notifying x or running ct.
TEST(SFixpointTest, StopBeforeTheFixpointEmptiesBothQueuesAndStillRunsTheObservers) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  int notified = 0;
  x->addBoundsListener(stest::makeListener(model, [&] {
    ++notified;
    return false;
  }));
  FixpointTestCt* ct = model.registerObject<FixpointTestCt>(1, [] {});
  fixpointOpen(model);
  int observed = 0;
  // The observer is added after the model was opened, so the propagation done by opening is not in
  // the count and the expected value is exactly 1.
  model.fixpointObservers.push_back([&] { ++observed; });

  model.setFlag(SModel::kSuspended);
  x->setMin(1);
  y->setMax(5);
  model.scheduleDelayed(ct);
  model.clearFlag(SModel::kSuspended);
  model.stopRequested = 1;
  model.propagate();

  // A stop is reported through the same pointer as a failure, with stopConflict as the marker.
  // Code that needs to tell an interruption from a real failure has to compare with it and not
  // just test for null.
  EXPECT_EQ(model.conflict, model.stopConflict);
  EXPECT_EQ(model.conflict, static_cast<SObject*>(model.absentInteger));
  EXPECT_TRUE(fixpointQueuesEmpty(model));
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(ct->runs, 0);
  EXPECT_EQ(observed, 1);
  EXPECT_FALSE(model.isPropagating());
  // A state cut short by a stop never becomes the saved state.
  model.saveAll();
  // The current minimum of x had moved to 1, but the saved one is still 0, and the stop is not
  // taken as proof that the root is inconsistent.
  EXPECT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);
  EXPECT_EQ(x->getSavedMin(), 0);
}

// The first 1023 ticks run nothing and tick 1024 runs the callback once. The second round repeats
// this up to tick 2048, which shows that the callback recurs and does not fire just once.
TEST(SFixpointTest, PeriodicCallbacksRunOnTheTick1024Only) {
  SModel model;
  int runs = 0;
  model.addPeriodicCallback([&] { ++runs; });
  for (int i = 1; i <= 1023; ++i) model.tick();
  EXPECT_EQ(runs, 0);
  model.tick();
  EXPECT_EQ(runs, 1);
  for (int i = 1; i <= 1023; ++i) model.tick();
  EXPECT_EQ(runs, 1);
  model.tick();
  EXPECT_EQ(runs, 2);
}

TEST(SFixpointTest, QueuePopsTickThePeriodicCheckAndAStopFromTheCallbackEndsTheFixpoint) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  int notified = 0;
  x->addBoundsListener(stest::makeListener(model, [&] {
    ++notified;
    return false;
  }));
  int runs = 0;
  model.addPeriodicCallback([&] {
    ++runs;
    model.stopRequested = 1;
  });
  fixpointOpen(model);
  // The counter is set after opening, so pops made by opening do not shift it. The next pop is
  // then tick 1023 and the one after it tick 1024.
  model.tickCount = 1022;
  x->setMin(1);  // pop at tick 1023: no callback
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(model.conflict, nullptr);
  x->setMin(2);  // tick 1024: the callback stops the propagation
  EXPECT_EQ(runs, 1);
  // The count stays at 1: x had been taken for notification with its new minimum 2, but the stop
  // raised by the callback is answered before its listener is called.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(model.conflict, model.stopConflict);
  EXPECT_TRUE(fixpointQueuesEmpty(model));
}

// An empty callable is accepted when it is added; the standard exception comes out when the
// callbacks are run.
TEST(SFixpointTest, EmptyPeriodicCallbackThrowsBadFunctionCall) {
  SModel model;
  model.addPeriodicCallback(std::function<void()>());
  EXPECT_THROW(model.runPeriodicCallbacks(), std::bad_function_call);
}

TEST(SFixpointTest, SuspendedNarrowingQueuesWithoutRunning) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  int notified = 0;
  x->addBoundsListener(stest::makeListener(model, [&] {
    ++notified;
    return false;
  }));
  fixpointOpen(model);
  model.setFlag(SModel::kSuspended);
  EXPECT_TRUE(x->setMin(4));
  EXPECT_TRUE(x->setMax(8));
  // Two narrowings of the same variable share one queue entry, and the queued mark on x goes with
  // that entry.
  ASSERT_EQ(model.queue.size(), 1U);
  EXPECT_EQ(model.queue.front(), x);
  EXPECT_TRUE(x->hasFlag(sflag::kQueued));
  EXPECT_EQ(notified, 0);
  model.clearFlag(SModel::kSuspended);
  // Clearing the flag does not start a propagation by itself. A caller that suspends the model has
  // to call propagate afterwards, or the queued changes stay unseen.
  EXPECT_EQ(notified, 0);
  model.propagate();
  // One notification covers both changes: the listener runs once, with x already at [4, 8].
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(fixpointQueuesEmpty(model));
}

TEST(SFixpointTest, PropagateFromScratchOnAnInconsistentRootReturnsFalseAndChangesNothing) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  fixpointOpen(model);
  x->setMin(5);
  // The root is marked inconsistent by hand, without a failing propagation. The cast is there
  // because the | operator promotes the byte to int.
  model.rootFlags = static_cast<std::uint8_t>(model.rootFlags | SModel::kRootInconsistent);
  EXPECT_FALSE(model.propagateFromScratch(false));
  // The restart returns before it restores the domains; had it gone on, x would be back at its
  // saved minimum 0 instead of 5.
  EXPECT_EQ(x->getMin(), 5);
  // The early return must leave neither the suspension nor the restart mark behind, or later
  // narrowings would be queued without being propagated.
  EXPECT_FALSE(model.isSuspended());
  EXPECT_EQ(model.flags & SModel::kPropagatingFromScratch, 0);
}

TEST(SFixpointTest, PropagateFromScratchRestoresTheSavedDomainsAndReportsAFailure) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  fixpointOpen(model);
  // These narrowings are not saved, so the restart below drops them and both variables return to
  // [0, 10].
  x->setRange(2, 3);
  y->setMax(4);
  EXPECT_TRUE(model.propagateFromScratch(false));
  EXPECT_EQ(x->getRange(), (SIntRange{0, 10}));
  EXPECT_EQ(y->getRange(), (SIntRange{0, 10}));
  // A saved state whose propagation fails is not reported consistent.
  x->addBoundsListener(stest::makeListener(model, [&] {
    if (x->getMin() >= 1) x->fail();
    return true;
  }));
  // A minimum of 1 makes the new listener fail x, while the initial minimum 0 did not. Unlike a
  // stop, this conflict makes saveAll mark the root as inconsistent, and a later restart answers
  // false.
  x->setMin(1);
  model.saveAll();
  EXPECT_NE(model.rootFlags & SModel::kRootInconsistent, 0);
  EXPECT_FALSE(model.propagateFromScratch(false));
}

TEST(SFixpointTest, PropagateFromScratchReportsAStrictCutThatFails) {
  // Minimise x; the best solution found is x = 0, so nothing strictly better
  // exists: the restart under the strict cut fails although its root is
  // consistent.
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  model.objective->addTerm(0, x);
  fixpointOpen(model);
  // With its minimum at 0 this fixes x, which plays the part of the solution found, with objective
  // value 0.
  x->setMax(0);
  model.updateObjectiveCut();
  // Updating the cut only marks it as pending here; it takes effect on the domains in the next
  // restart.
  ASSERT_EQ(model.objectiveCut->pending, 1);
  // A strict cut asks for x below 0, that is at most -1, while the domain starts at 0, so the
  // propagation under it must fail.
  model.objectiveCut->strict = 1;
  EXPECT_FALSE(model.propagateFromScratch(true));
  EXPECT_NE(model.conflict, nullptr);
  // The failure belongs to the strict search for a better solution. Marking the root inconsistent
  // would also rule out the solution x = 0 already found.
  EXPECT_EQ(model.rootFlags & SModel::kRootInconsistent, 0);
  // The saved state is the root under the non-strict cut.
  EXPECT_EQ(x->getSavedMax(), 0);
  // The strict cut is applied again on this restart and fails again, although no new solution has
  // been reported.
  EXPECT_FALSE(model.propagateFromScratch(false));
  // The restart does not reset strictness; the caller has to clear it, as the lines below do.
  EXPECT_EQ(model.objectiveCut->strict, 1);
  // Without strictness the same root is consistent.
  model.objectiveCut->strict = 0;
  EXPECT_TRUE(model.propagateFromScratch(false));
  // The saved maximum 0 and the initial minimum 0 leave the single value 0, which the non-strict
  // cut accepts.
  EXPECT_EQ(x->getRange(), (SIntRange{0, 0}));
}

// Delayed propagations that keep scheduling one another without queueing a
// variable count as ticks for the periodic callbacks and answer a stop:
// without that, this chain would never end.
TEST(SFixpointTest, AStopEndsAChainOfDelayedPropagations) {
  constexpr int kRunsBeforeTheStop = 3000;
  SModel model;
  // The pointer is declared first because the body captures it by reference; it is assigned before
  // the body can run.
  FixpointTestCt* ct = nullptr;
  ct = model.registerObject<FixpointTestCt>(1, [&] {
    // The stop comes as from another thread, in the middle of the chain.
    if (ct->runs == kRunsBeforeTheStop) model.stopRequested = 1;
    // The propagator asks for itself again during its own run, so its bucket refills each time,
    // and after the run that requests the stop one more entry is waiting.
    model.scheduleDelayed(ct);
  });
  int periodic = 0;
  model.addPeriodicCallback([&] { ++periodic; });
  fixpointOpen(model);
  model.setFlag(SModel::kSuspended);
  model.scheduleDelayed(ct);
  model.clearFlag(SModel::kSuspended);
  model.propagate();
  EXPECT_EQ(model.conflict, model.stopConflict);
  // The stop requested inside run 3000 is seen before the entry left by that run is served, so
  // there is no run 3001.
  EXPECT_EQ(ct->runs, kRunsBeforeTheStop);
  // With 1024 ticks to a period the division gives 3000 / 1024 = 2. A third callback is due at
  // tick 3072, which leaves some room for the ticks spent on opening the model.
  EXPECT_EQ(periodic, kRunsBeforeTheStop / static_cast<int>(SModel::kPeriodicTicks));
  EXPECT_TRUE(fixpointQueuesEmpty(model));
  EXPECT_FALSE(model.isPropagating());
}

TEST(SFixpointTest, InterruptionFromAPeriodicCallbackLeavesTheModelRestorable) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  SIntegerRangeVar* y = model.createIntegerVar(false, 0, 10);
  int notified = 0;
  x->addBoundsListener(stest::makeListener(model, [&] {
    ++notified;
    // The listener passes on the result of setMin, so it reports a change exactly when y really
    // moved.
    return y->setMin(x->getMin());
  }));
  FixpointTestCt* ct = model.registerObject<FixpointTestCt>(2, [] {});
  model.addPeriodicCallback([] { throw std::runtime_error("time slice over"); });
  fixpointOpen(model);
  model.setFlag(SModel::kSuspended);
  model.scheduleDelayed(ct);
  x->setMin(4);
  model.clearFlag(SModel::kSuspended);
  // The counter is one short of the period, so the first tick of the propagation runs the callback
  // that throws, before the listener of x or ct gets a turn.
  model.tickCount = SModel::kPeriodicTicks - 1;
  EXPECT_THROW(model.propagate(), std::runtime_error);
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(ct->runs, 0);
  // The exception leaves through propagate, yet the entries of x and ct and their marks are gone.
  // A mark left behind would keep its object from being queued again.
  EXPECT_TRUE(fixpointQueuesEmpty(model));
  EXPECT_FALSE(model.isPropagating());
  model.periodicCallbacks.clear();
  // The restart is needed because x already stands at 4 while y was never told. Without it the
  // setMin(4) below would change nothing, and y would stay at 0.
  EXPECT_TRUE(model.propagateFromScratch(false));
  EXPECT_EQ(x->getRange(), (SIntRange{0, 10}));
  x->setMin(4);
  EXPECT_EQ(y->getMin(), 4);
  EXPECT_EQ(notified, 1);
}

TEST(SFixpointTest, ExceptionDuringARestartLeavesNeitherSuspensionNorTheRestartMark) {
  SModel model;
  SIntegerRangeVar* x = model.createIntegerVar(false, 0, 10);
  model.objective->addTerm(0, x);
  bool armed = false;
  x->addBoundsListener(stest::makeListener(model, [&] {
    // The flag lets opening, the solution and the last restart pass, so the exception comes just
    // from the restart under test.
    if (armed) throw std::runtime_error("interrupted");
    return false;
  }));
  fixpointOpen(model);
  // A solution x = 6: the cut is pending and narrows x during the restart,
  // where the listener throws.
  x->setRange(6, 6);
  model.updateObjectiveCut();
  ASSERT_EQ(model.objectiveCut->pending, 1);
  armed = true;
  EXPECT_THROW(model.propagateFromScratch(false), std::runtime_error);
  // The restart suspends the model and marks it while it works; the exception has to undo both,
  // along with the propagating mark.
  EXPECT_EQ(model.flags & (SModel::kPropagatingFromScratch | SModel::kSuspended | SModel::kPropagating), 0);
  EXPECT_TRUE(fixpointQueuesEmpty(model));
  armed = false;
  EXPECT_TRUE(model.propagateFromScratch(false));
  // The second restart gives back the whole saved domain, with nothing left of the narrowing that
  // was interrupted.
  EXPECT_EQ(x->getRange(), (SIntRange{0, 10}));
  x->setMax(3);
  EXPECT_EQ(x->getMax(), 3);
}

// Calls of three lazy listeners; each reports a change for its first
// `changes` calls.
struct FixpointLazyCase {
  // One budget per listener: how many of its calls still answer that something changed.
  std::vector<int> changes;
  // The listener indices in the order they are called, over the whole local fix-point.
  std::vector<int> expectedCalls;
  bool expectedResult;
};

// The loop ends once the other listeners have answered without change since the last change. For
// {2, 1, 0} the calls are 0 (change), 1 (change), 2, 0 (change), 1, 2, and then it stops. The
// listener that changed last is not asked again: in {0, 3, 0} listener 1 is called once, although
// it would report two more changes.
TEST(SFixpointTest, LazyLocalFixpointEndsAfterAFullCycleWithoutChange) {
  const std::vector<FixpointLazyCase> cases = {
      {{0, 0, 0}, {0, 1, 2}, false},
      {{1, 0, 0}, {0, 1, 2}, true},
      {{2, 1, 0}, {0, 1, 2, 0, 1, 2}, true},
      {{0, 0, 1}, {0, 1, 2, 0, 1}, true},
      {{0, 3, 0}, {0, 1, 2, 0}, true},
      {{3, 0, 2}, {0, 1, 2, 0, 1, 2, 0, 1, 2}, true},
      {{1, 1, 1}, {0, 1, 2, 0, 1}, true},
  };
  for (const FixpointLazyCase& c : cases) {
    SModel model;
    auto* var = model.registerObject<FixpointLazyVar>();
    std::vector<int> calls;
    // The budgets are counted down on a copy, which leaves the case itself intact for the trace
    // text built below.
    std::vector<int> left = c.changes;
    for (int i = 0; i < 3; ++i) {
      // The index is captured by value because the loop variable is gone when the listener runs;
      // the call log and the budgets are shared by reference.
      var->addLazyListener(stest::makeListener(model, [&calls, &left, i] {
        calls.push_back(i);
        if (left[static_cast<std::size_t>(i)] == 0) return false;
        --left[static_cast<std::size_t>(i)];
        return true;
      }));
    }
    fixpointOpen(model);
    std::ostringstream name;
    for (int k : c.changes) name << k << ' ';
    SCOPED_TRACE("changes " + name.str());
    EXPECT_EQ(var->propagateLazyListeners(), c.expectedResult);
    EXPECT_EQ(calls, c.expectedCalls);
    EXPECT_EQ(model.lazyDepth, 0U);
    EXPECT_FALSE(var->hasFlag(sflag::kLazyRunning));
  }
}

TEST(SFixpointTest, LazyLocalFixpointRefusesAtDepth100AndOnARunningOrFixedVariable) {
  SModel model;
  // A chain of 150 variables whose only listener runs the next one's local
  // fix-point: the nesting stops at depth 100.
  std::vector<FixpointLazyVar*> chain;
  // A chain of 150 reaches well past the limit, so it is the limit that ends the nesting and not
  // the end of the chain.
  for (int i = 0; i < 150; ++i) chain.push_back(model.registerObject<FixpointLazyVar>());
  std::uint32_t deepest = 0;
  int called = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    chain[i]->addLazyListener(stest::makeListener(model, [&, i] {
      ++called;
      // The depth already includes the fix-point that is calling: the listener of chain[0] sees 1
      // and that of chain[99] sees 100. The request to chain[100] is refused, which gives exactly
      // 100 calls.
      deepest = std::max(deepest, model.lazyDepth);
      if (i + 1 < chain.size()) chain[i + 1]->propagateLazyListeners();
      return false;
    }));
  }
  fixpointOpen(model);
  EXPECT_FALSE(chain[0]->propagateLazyListeners());
  EXPECT_EQ(deepest, 100U);
  EXPECT_EQ(called, 100);
  EXPECT_EQ(model.lazyDepth, 0U);

  called = 0;
  // The depth is set by hand to the limit, so a single variable is enough to show the refusal.
  model.lazyDepth = 100;
  EXPECT_FALSE(chain[149]->propagateLazyListeners());
  EXPECT_EQ(called, 0);
  // One below the limit there is room for one more level. Afterwards the depth is back at 99 and
  // not at 0, so the engine takes back its own step instead of resetting the counter.
  model.lazyDepth = 99;
  chain[149]->propagateLazyListeners();
  EXPECT_EQ(called, 1);
  EXPECT_EQ(model.lazyDepth, 99U);
  model.lazyDepth = 0;

  // A listener that asks for its own variable's fix-point again is refused.
  auto* self = model.registerObject<FixpointLazyVar>();
  // It starts as true, so the false found at the end must have been written by the refused inner
  // call.
  bool inner = true;
  self->addLazyListener(stest::makeListener(model, [&] {
    inner = self->propagateLazyListeners();
    return false;
  }));
  EXPECT_FALSE(self->propagateLazyListeners());
  EXPECT_FALSE(inner);

  called = 0;
  // A fixed variable is refused before its listeners are reached, even though the depth is 0
  // again.
  chain[149]->fixed = true;
  EXPECT_FALSE(chain[149]->propagateLazyListeners());
  EXPECT_EQ(called, 0);
}

TEST(SFixpointTest, LazyLocalFixpointStopsAtAConflictAndUnwindsOnAnException) {
  SModel model;
  auto* var = model.registerObject<FixpointLazyVar>();
  int after = 0;
  bool throwNow = false;
  var->addLazyListener(stest::makeListener(model, [&] {
    if (throwNow) throw std::runtime_error("listener");
    var->fail();
    // The listener reports a change after failing its variable, but the conflict wins: the result
    // is false and the second listener is not called.
    return true;
  }));
  var->addLazyListener(stest::makeListener(model, [&] {
    ++after;
    return false;
  }));
  fixpointOpen(model);
  EXPECT_FALSE(var->propagateLazyListeners());
  EXPECT_EQ(model.conflict, var);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(model.lazyDepth, 0U);
  EXPECT_FALSE(var->hasFlag(sflag::kLazyRunning));

  // The earlier conflict is cleared by hand so that the next call starts without it and reaches
  // the listener, which now throws.
  model.conflict = nullptr;
  throwNow = true;
  EXPECT_THROW(var->propagateLazyListeners(), std::runtime_error);
  // The depth and the running mark have to be restored on the way out by exception too; a mark
  // left set would make later calls on this variable refuse to run.
  EXPECT_EQ(model.lazyDepth, 0U);
  EXPECT_FALSE(var->hasFlag(sflag::kLazyRunning));
}

// x_i <= x_j + c over integer variables.
struct FixpointDiffArc {
  // Both ends are indices into the lo and hi vectors of the instance.
  int i;
  int j;
  std::int64_t c;
};

struct FixpointDiffInstance {
  // The bounds are inclusive and the two vectors run in parallel, with one entry per variable.
  std::vector<std::int64_t> lo;
  std::vector<std::int64_t> hi;
  std::vector<FixpointDiffArc> arcs;

  std::string describe() const {
    std::ostringstream out;
    for (std::size_t v = 0; v < lo.size(); ++v) out << "x" << v << " in [" << lo[v] << ", " << hi[v] << "]\n";
    for (const FixpointDiffArc& a : arcs) out << "x" << a.i << " <= x" << a.j << " + " << a.c << "\n";
    return out.str();
  }
};

// The greatest bounds-consistent box, by values: a value of a variable stays
// while every arc through it has a supporting value of the other end inside
// the current box; the bounds shrink to the outermost supported values until
// nothing moves. Returns false when a domain empties.
bool fixpointSupportedBox(const FixpointDiffInstance& inst, std::vector<std::int64_t>& lo,
                          std::vector<std::int64_t>& hi) {
  lo = inst.lo;
  hi = inst.hi;
  const std::size_t n = lo.size();
  // The lambda reads lo and hi by reference, so a bound shrunk earlier in the same sweep counts at
  // once. With x0 in [0, 5], x1 in [0, 2] and x0 <= x1 + 1, the value 4 of x0 needs x1 >= 3 and
  // has no support, so the maximum of x0 drops to 3.
  auto supported = [&](std::size_t v, std::int64_t value) {
    for (const FixpointDiffArc& a : inst.arcs) {
      if (static_cast<std::size_t>(a.i) == v) {
        bool found = false;
        for (std::int64_t w = lo[static_cast<std::size_t>(a.j)]; w <= hi[static_cast<std::size_t>(a.j)] && !found; ++w) {
          found = value <= w + a.c;
        }
        if (!found) return false;
      }
      if (static_cast<std::size_t>(a.j) == v) {
        bool found = false;
        for (std::int64_t w = lo[static_cast<std::size_t>(a.i)]; w <= hi[static_cast<std::size_t>(a.i)] && !found; ++w) {
          found = w <= value + a.c;
        }
        if (!found) return false;
      }
    }
    return true;
  };
  // The bounds only move inwards over finite ranges, so the sweeps end, either with nothing moving
  // or with an empty domain.
  for (bool moved = true; moved;) {
    moved = false;
    for (std::size_t v = 0; v < n; ++v) {
      // Both start just outside the domain on the opposite side. If no value is supported they
      // stay crossed, first = hi + 1 and last = lo - 1, and the domain is found empty.
      std::int64_t first = hi[v] + 1;
      std::int64_t last = lo[v] - 1;
      for (std::int64_t value = lo[v]; value <= hi[v]; ++value) {
        if (!supported(v, value)) continue;
        first = std::min(first, value);
        last = std::max(last, value);
      }
      if (first > last) return false;
      if (first != lo[v] || last != hi[v]) moved = true;
      lo[v] = first;
      hi[v] = last;
    }
  }
  return true;
}

// Runs the instance through the engine, the arcs subscribed in `order`, and
// returns whether it stayed consistent; the bounds go to lo and hi.
bool fixpointEngineBox(const FixpointDiffInstance& inst, const std::vector<std::size_t>& order,
                       std::vector<std::int64_t>& lo, std::vector<std::int64_t>& hi) {
  SModel model;
  std::vector<SIntegerRangeVar*> vars;
  const std::size_t n = inst.lo.size();
  // The wide domain contains whatever the instances use, which lies within [-5, 13], so setting
  // the real bounds later is always a narrowing that can wake the arcs.
  for (std::size_t v = 0; v < n; ++v) vars.push_back(model.createIntegerVar(false, -1000, 1000));
  for (std::size_t k : order) {
    const FixpointDiffArc a = inst.arcs[k];
    SIntegerRangeVar* x = vars[static_cast<std::size_t>(a.i)];
    SIntegerRangeVar* y = vars[static_cast<std::size_t>(a.j)];
    // Keeps x <= y + c on the bounds. With x in [3, 9], y in [0, 5] and c = 1, the maximum of x
    // becomes 6 and the minimum of y becomes 2.
    SListener* arc = stest::makeListener(model, [x, y, c = a.c] {
      const bool a1 = x->setMax(y->getMax() + c);
      const bool a2 = y->setMin(x->getMin() - c);
      // Both narrowings are done before the results are joined; writing the calls directly into
      // the || would skip the second one whenever the first had changed something.
      return a1 || a2;
    });
    // The same listener hangs on both ends, because a new maximum of y lowers x and a new minimum
    // of x raises y.
    x->addBoundsListener(arc);
    y->addBoundsListener(arc);
  }
  fixpointOpen(model);
  // The initial domains arrive as narrowings; every arc is woken by them.
  for (std::size_t v = 0; v < n && model.conflict == nullptr; ++v) vars[v]->setRange(inst.lo[v], inst.hi[v]);
  // On a conflict the bounds go back as zeros without meaning, so the caller may compare them only
  // when the result is true.
  lo.assign(n, 0);
  hi.assign(n, 0);
  if (model.conflict != nullptr) return false;
  EXPECT_TRUE(fixpointQueuesEmpty(model));
  for (std::size_t v = 0; v < n; ++v) {
    lo[v] = vars[v]->getMin();
    hi[v] = vars[v]->getMax();
  }
  return true;
}

TEST(SFixpointTest, DifferenceNetworkReachesTheGreatestBoundsConsistentBox) {
  // The fixed seed repeats the same instances from run to run. The distributions may draw
  // differently under another standard library, so the counts at the end are checked as lower
  // limits and not as exact numbers.
  std::mt19937 random(20261228);
  std::uniform_int_distribution<int> width(0, 8);
  std::uniform_int_distribution<int> start(-5, 5);
  std::uniform_int_distribution<int> var(0, 5);
  std::uniform_int_distribution<int> constant(-4, 4);
  std::uniform_int_distribution<int> arcCount(3, 10);
  int consistent = 0;
  int inconsistent = 0;
  for (int round = 0; round < 300; ++round) {
    FixpointDiffInstance inst;
    for (int v = 0; v < 6; ++v) {
      const std::int64_t a = start(random);
      inst.lo.push_back(a);
      inst.hi.push_back(a + width(random));
    }
    const int arcs = arcCount(random);
    for (int k = 0; k < arcs; ++k) {
      const int i = var(random);
      int j = var(random);
      // An arc from a variable to itself is turned into one to the next variable, with 5 wrapping
      // round to 0.
      if (j == i) j = (i + 1) % 6;
      inst.arcs.push_back({i, j, constant(random)});
    }
    SCOPED_TRACE("instance\n" + inst.describe());
    std::vector<std::int64_t> wantLo;
    std::vector<std::int64_t> wantHi;
    const bool want = fixpointSupportedBox(inst, wantLo, wantHi);
    (want ? consistent : inconsistent) += 1;
    std::vector<std::size_t> order(inst.arcs.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // The first pass subscribes the arcs in their order of creation and the next two in shuffled
    // orders. The greatest consistent box is unique, so the order must not show in the result.
    for (int shuffle = 0; shuffle < 3; ++shuffle) {
      std::vector<std::int64_t> lo;
      std::vector<std::int64_t> hi;
      const bool got = fixpointEngineBox(inst, order, lo, hi);
      ASSERT_EQ(got, want) << "subscription order shuffle " << shuffle;
      if (want) {
        EXPECT_EQ(lo, wantLo) << "subscription order shuffle " << shuffle;
        EXPECT_EQ(hi, wantHi) << "subscription order shuffle " << shuffle;
      }
      std::shuffle(order.begin(), order.end(), random);
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(consistent, 50);
  // Without enough instances of both kinds, an engine that always gave the same answer could pass
  // the comparison.
  EXPECT_GT(inconsistent, 20);
}

TEST(SFixpointTest, ThrowingListenerLeavesTheModelRestorable) {
  // Two models with the same network; the first one's listener throws once.
  struct Net {
    SModel model;
    SIntegerRangeVar* x = nullptr;
    SIntegerRangeVar* y = nullptr;
    SIntegerRangeVar* z = nullptr;
    FixpointTestCt* ct = nullptr;
    bool armed = false;
  };
  // The listeners keep a reference to the net, so it is filled in place and must not be copied or
  // moved afterwards.
  auto build = [](Net& net) {
    SModel& m = net.model;
    net.x = m.createIntegerVar(false, 0, 20);
    net.y = m.createIntegerVar(false, 0, 20);
    net.z = m.createIntegerVar(false, 0, 20);
    net.ct = m.registerObject<FixpointTestCt>(1, [&net] { net.z->setMax(net.y->getMax() + 1); });
    net.x->addBoundsListener(stest::makeListener(m, [&net] { return net.y->setMin(net.x->getMin() + 2); }));
    net.x->addBoundsListener(stest::makeListener(m, [&net] {
      // The propagator is scheduled before the throw, so a bucket is occupied as well when the
      // exception leaves.
      net.model.scheduleDelayed(net.ct);
      if (net.armed) {
        // Disarmed before throwing, so the listener throws just once and the later comparison runs
        // undisturbed.
        net.armed = false;
        throw std::runtime_error("interrupted");
      }
      return false;
    }));
    net.y->addBoundsListener(stest::makeListener(m, [&net] { return net.x->setMax(net.y->getMax() - 2); }));
    fixpointOpen(m);
  };
  Net faulty;
  build(faulty);
  faulty.model.setFlag(SModel::kSuspended);
  faulty.y->setMax(15);  // still waiting when the exception leaves
  faulty.model.clearFlag(SModel::kSuspended);
  faulty.armed = true;
  EXPECT_THROW(faulty.x->setMin(3), std::runtime_error);
  EXPECT_TRUE(fixpointQueuesEmpty(faulty.model));
  EXPECT_FALSE(faulty.model.isPropagating());
  // The exception leaves from inside a notification, so the mark that a variable is notifying must
  // also have been taken back.
  for (const auto& object : faulty.model.objects) EXPECT_FALSE(object->hasFlag(sflag::kNotifying));

  EXPECT_TRUE(faulty.model.propagateFromScratch(false));
  // The saved domains return whole. The arcs would cap x at 18, but listeners wait for a change of
  // their variable, and restoring does not count as one.
  EXPECT_EQ(faulty.x->getRange(), (SIntRange{0, 20}));
  EXPECT_EQ(faulty.y->getRange(), (SIntRange{0, 20}));
  EXPECT_EQ(faulty.z->getRange(), (SIntRange{0, 20}));

  Net fresh;
  build(fresh);
  // Both nets get the same narrowings: y <= 15 gives x <= 13, x >= 3 gives y >= 5, and the delayed
  // propagator sets z <= 16.
  for (Net* net : {&faulty, &fresh}) {
    net->y->setMax(15);
    net->x->setMin(3);
  }
  EXPECT_EQ(faulty.x->current, fresh.x->current);
  EXPECT_EQ(faulty.y->current, fresh.y->current);
  EXPECT_EQ(faulty.z->current, fresh.z->current);
  // Fixed numbers are checked besides the comparison, so that two nets that went wrong in the same
  // way would still be noticed.
  EXPECT_EQ(faulty.z->getMax(), 16);
  EXPECT_EQ(faulty.x->getRange(), (SIntRange{3, 13}));
  EXPECT_EQ(faulty.model.conflict, nullptr);
  EXPECT_EQ(fresh.model.conflict, nullptr);
}

}  // namespace fixpoint_test
}  // namespace vorlan
