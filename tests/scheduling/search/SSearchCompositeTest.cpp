/*
 * Checks how the composite search schedules its members, one member run per execute() call.
 * Scripted members record their runs and deletions in a shared event list, and the tests compare
 * that list, the trace text and the composite's own containers with the expected order. Sequence
 * members run first, in order, and may be parked while delayed; once none of them can run, a
 * learner picks from the pool and is rewarded for the gain. The status bits a member sets are
 * lifted to the composite and passed on as news to the other members. Each test builds its own
 * Fixture.
 */
#include "scheduling/search/SSearchComposite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iomanip>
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
#include "scheduling/search/SSearchMaster.h"

namespace vorlan::scheduling {
namespace ssearch_composite_test {

using Events = std::vector<std::string>;

// A member whose answers are a test's script; it writes "run <tag>" into
// the event list at each run and "~<tag>" when it is deleted.
class Member final : public SSearch {
 public:
  Member(const SSearchArgs& args, Events* events, std::string name) : SSearch(args), events_(events), name_(name) {}
  ~Member() override { events_->push_back("~" + name_); }
  bool isDelayed() override { return delayed; }
  bool isCanceled() override { return canceled; }
  bool run() override {
    events_->push_back("run " + name_);
    // Taken before setStatus, so it shows the news that had arrived before the run and not the
    // bits the run adds itself.
    seenStatus = status;
    if (seenOut != nullptr) *seenOut = status;
    gain = nextGain;
    setStatus(setsBits);
    if (stepsPerRun != 0) model->propagationSteps += stepsPerRun;
    // True while further runs remain: with runsLeft at 3 the answers are true, true, false, and
    // the last one tells the composite that the member is exhausted.
    return runsLeft-- > 1;
  }
  const char* tag() const override { return name_.c_str(); }

  bool delayed = false;
  bool canceled = false;
  int runsLeft = 1;
  double nextGain = 0.0;
  std::uint8_t setsBits = 0;
  std::uint8_t seenStatus = 0;
  // Where the status seen by the last run is copied too: it outlives the
  // member, which the composite deletes once it is exhausted.
  std::uint8_t* seenOut = nullptr;
  std::uint64_t stepsPerRun = 0;

 private:
  Events* events_;
  std::string name_;
};

// Collects the text as one string, so lines() splits at newlines and not at the boundaries of the
// writes. Eight leading characters are dropped from each line that has them, which leaves the text
// that Fixture::message builds.
class TraceSink final : public TraceHandler {
 public:
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(received);
    for (std::string line; std::getline(in, line);) out.push_back(line.size() >= 8 ? line.substr(8) : line);
    return out;
  }
  std::string received;
};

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

sjobshop::JobShopInstance smallInstance() {
  std::mt19937 rng(23);
  return sjobshop::jobShopRandom(rng, 3, 4);
}

// The member order matters. The store, bounds and master are built on js.model, so js comes before
// them. The composite stands last, after events, and is therefore destroyed first, while the list
// that members write to in their destructors still exists.
struct Fixture {
  Fixture()
      : inst(smallInstance()),
        js(inst, 100, sjobshop::JobShopPropagation::kDisjointConstraint, true),
        store(js.model),
        bounds(js.model),
        master(js.model, nullptr, &store, &bounds, lexEvalOnlySettings()),
        composite(std::make_unique<SSearchComposite>(args(SSearchArgs::kObjectiveCut), &master)) {}

  SSearchArgs args(std::uint8_t options = 0) {
    return SSearchArgs{&js.model, &js.model.randomB, &store, &bounds, options};
  }

  // The composite owns the member, and the returned pointer is valid only until the member is
  // exhausted, canceled or destroyed with the composite. A pool member, in contrast, stays alive
  // after its last run.
  Member* enqueue(const std::string& name) {
    auto m = std::make_unique<Member>(args(), &events, name);
    Member* raw = m.get();
    composite->enqueue(std::move(m));
    return raw;
  }
  Member* pool(const std::string& name) {
    auto m = std::make_unique<Member>(args(), &events, name);
    Member* raw = m.get();
    composite->addToPool(std::move(m));
    return raw;
  }
  // The runs recorded so far, without the deletions.
  Events runs() const {
    Events out;
    for (const std::string& e : events)
      if (e.rfind("run ", 0) == 0) out.push_back(e.substr(4));
    return out;
  }
  // What the composite writes about a member at verbosity 4.
  std::string message(const std::string& name, std::uint64_t runCount, const char* what) const {
    std::ostringstream os;
    os << "#0 [  0 sec, " << std::left << std::setw(7) << name << " " << std::right << std::setw(6) << runCount
       << " itr]: obj = " << store.objectiveValues.toString() << what;
    return os.str();
  }

  sjobshop::JobShopInstance inst;
  sjobshop::JobShopEngineModel js;
  SSolution store;
  SObjectiveValues bounds;
  SSearchMaster master;
  Events events;
  std::unique_ptr<SSearchComposite> composite;
};

TEST(SSearchCompositeTest, EmptyCompositeIsExhaustedAtOnceAndSilent) {
  Fixture f;
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {5, &sink};
  ScopedTraceContext scope(&context);
  EXPECT_TRUE(f.composite->hasStatus(SSearch::kQuiet));
  EXPECT_EQ(f.composite->master, &f.master);
  EXPECT_FALSE(f.composite->execute());
  EXPECT_EQ(sink.received, "");
}

// The step that exhausts B still returns true; only the fifth, which finds the sequence empty,
// returns false.
TEST(SSearchCompositeTest, SequenceRunsEachMemberUntilExhaustedOneStepAtATime) {
  Fixture f;
  Member* a = f.enqueue("A");
  Member* b = f.enqueue("B");
  a->runsLeft = 3;
  b->runsLeft = 1;
  EXPECT_EQ(a->master, &f.master);
  std::vector<bool> results;
  for (int step = 0; step < 5; ++step) results.push_back(f.composite->execute());
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, false}));
  EXPECT_EQ(f.events, (Events{"run A", "run A", "run A", "~A", "run B", "~B"}));
  EXPECT_TRUE(f.composite->sequence.empty());
}

// Parking puts a member at the front of the delayed list, so after A, B, C the list reads C, B, A.
// Coming back walks that list and puts each one at the front of the sequence, which restores A, B,
// C ahead of D.
TEST(SSearchCompositeTest, ParkedMembersComeBackInParkingOrderAheadOfTheRest) {
  Fixture f;
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {4, &sink};
  ScopedTraceContext scope(&context);
  Member* a = f.enqueue("A");
  Member* b = f.enqueue("B");
  Member* c = f.enqueue("C");
  Member* d = f.enqueue("D");
  a->delayed = b->delayed = c->delayed = true;
  d->runsLeft = 3;
  // One call parks three members and still runs D: parking uses up no step.
  EXPECT_TRUE(f.composite->execute());
  EXPECT_EQ(f.runs(), (Events{"D"}));
  ASSERT_EQ(f.composite->delayed.size(), 3u);
  EXPECT_EQ(f.composite->delayed[0].get(), c);
  EXPECT_EQ(f.composite->delayed[2].get(), a);
  EXPECT_EQ(sink.lines(), (Events{f.message("A", 0, " delayed"), f.message("B", 0, " delayed"),
                                  f.message("C", 0, " delayed"), f.message("D", 0, " started")}));
  sink.received.clear();

  // Still delayed: nothing comes back.
  EXPECT_TRUE(f.composite->execute());
  EXPECT_EQ(f.runs(), (Events{"D", "D"}));
  a->delayed = b->delayed = c->delayed = false;
  while (f.composite->execute()) {
  }
  EXPECT_EQ(f.runs(), (Events{"D", "D", "A", "B", "C", "D"}));
  EXPECT_EQ(f.events.back(), "~D");
  const Events lines = sink.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], f.message("C", 0, " reactivated"));
  EXPECT_EQ(lines[1], f.message("B", 0, " reactivated"));
  EXPECT_EQ(lines[2], f.message("A", 0, " reactivated"));
  EXPECT_EQ(lines[3], f.message("A", 0, " started"));
  EXPECT_EQ(lines[4], f.message("A", 1, " exhausted"));
}

// The delayed flag is raised after the first run and has no effect, so A runs again. The canceled
// flag is honoured at the next step and deletes A with one of its three runs unused.
TEST(SSearchCompositeTest, OnlyAMemberThatNeverRanIsParked) {
  Fixture f;
  Member* a = f.enqueue("A");
  a->runsLeft = 3;
  EXPECT_TRUE(f.composite->execute());
  a->delayed = true;
  EXPECT_TRUE(f.composite->execute());
  EXPECT_TRUE(f.composite->delayed.empty());
  EXPECT_EQ(f.runs(), (Events{"A", "A"}));
  // Cancellation is still asked of it.
  a->canceled = true;
  EXPECT_FALSE(f.composite->execute());
  EXPECT_EQ(f.events, (Events{"run A", "run A", "~A"}));
}

TEST(SSearchCompositeTest, CanceledFrontIsDeletedBeforeTheNextMemberIsConsidered) {
  Fixture f;
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {4, &sink};
  ScopedTraceContext scope(&context);
  Member* a = f.enqueue("A");
  Member* b = f.enqueue("B");
  a->canceled = true;
  b->runsLeft = 2;
  // Deletes A without a run and goes on to B in the same call; a must not be used after this line.
  EXPECT_TRUE(f.composite->execute());
  EXPECT_EQ(f.events, (Events{"~A", "run B"}));
  EXPECT_EQ(sink.lines(), (Events{f.message("A", 0, " canceled"), f.message("B", 0, " started")}));
}

// The reward of a pool run is its gain divided by the model's propagation steps in units of 10000,
// counted before the run. The first step starts at 40000 and earns 2 / 4 = 0.5, the second starts
// at 50000 and earns 2 / 5 = 0.4.
TEST(SSearchCompositeTest, PoolMembersAreChosenByTheLearnerAndRewardedByGainOverWork) {
  Fixture f;
  std::vector<Member*> members{f.pool("P0"), f.pool("P1"), f.pool("P2")};
  for (Member* m : members) {
    m->runsLeft = 1000;
    m->nextGain = 2.0;
    m->stepsPerRun = 10000;
  }
  EXPECT_EQ(f.composite->learner.items, (std::vector<unsigned>{0, 1, 2}));
  f.js.model.propagationSteps = 40000;
  // Fifteen steps of warm-up: every member once in each round of three.
  for (int step = 0; step < 15; ++step) EXPECT_TRUE(f.composite->execute());
  const Events runs = f.runs();
  ASSERT_EQ(runs.size(), 15u);
  for (int round = 0; round < 5; ++round) {
    Events r(runs.begin() + 3 * round, runs.begin() + 3 * round + 3);
    std::sort(r.begin(), r.end());
    EXPECT_EQ(r, (Events{"P0", "P1", "P2"})) << "round " << round;
  }
  // The k-th step started at 40000 + 10000 k steps: its reward is
  // 2 / ((40000 + 10000 k) / 10000), later steps earning less.
  std::vector<double> expectedSums(3, 0.0);
  for (int k = 0; k < 15; ++k) {
    const int who = runs[static_cast<std::size_t>(k)][1] - '0';
    expectedSums[static_cast<std::size_t>(who)] += 2.0 / ((40000.0 + 10000.0 * k) / 10000.0);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(f.composite->learner.rewardSums[i], expectedSums[i], 1e-12);
    EXPECT_EQ(f.composite->learner.rewardCounts[i], 5.0);
  }
  EXPECT_TRUE(f.composite->learner.pending.empty());
  EXPECT_EQ(f.composite->gain, 2.0);
}

// The gain of 5 belongs to S, a sequence member, and must not be credited to the pool. A pool run
// with gain 0 still counts: it adds 1 to the count and nothing to the sum.
TEST(SSearchCompositeTest, SequenceRunsAreNotRewardedAndZeroGainStillRewards) {
  Fixture f;
  Member* s = f.enqueue("S");
  Member* p = f.pool("P");
  s->nextGain = 5.0;
  s->runsLeft = 1;
  p->runsLeft = 2;
  EXPECT_TRUE(f.composite->execute());
  EXPECT_EQ(f.composite->learner.rewardCounts[0], 0.0);
  EXPECT_TRUE(f.composite->execute());
  EXPECT_EQ(f.composite->learner.rewardCounts[0], 1.0);
  EXPECT_EQ(f.composite->learner.rewardSums[0], 0.0);
  EXPECT_EQ(f.composite->learner.weights[0], 0.97);
}

// An exhausted pool member loses its entry in the learner, so it cannot be chosen again, but its
// object stays in the pool. The learner's items are pool indices, and keeping the pool unchanged
// keeps the remaining ones valid.
TEST(SSearchCompositeTest, ExhaustedPoolMembersLeaveTheLearnerButNotThePool) {
  Fixture f;
  Member* parked = f.enqueue("W");
  parked->delayed = true;
  Member* x = f.pool("X");
  Member* y = f.pool("Y");
  x->runsLeft = 1;
  y->runsLeft = 1;
  EXPECT_TRUE(f.composite->execute());
  EXPECT_EQ(f.composite->learner.size(), 1u);
  EXPECT_EQ(f.composite->pool.size(), 2u);
  // False comes with the run that exhausts the last pool member, even though W is still parked: a
  // delayed member alone does not keep the composite going.
  EXPECT_FALSE(f.composite->execute());
  EXPECT_TRUE(f.composite->learner.empty());
  EXPECT_EQ(f.composite->delayed.size(), 1u);
  Events runs = f.runs();
  std::sort(runs.begin(), runs.end());
  EXPECT_EQ(runs, (Events{"X", "Y"}));
  // Nothing was deleted yet: members stay until the composite goes.
  EXPECT_EQ(f.events.size(), 2u);
}

TEST(SSearchCompositeTest, ImprovementsAreLiftedAndBroadcastToTheOtherMembers) {
  Fixture f;
  Member* a = f.enqueue("A");
  Member* b = f.enqueue("B");
  Member* w = f.enqueue("W");
  Member* p = f.pool("P");
  w->delayed = true;
  w->runsLeft = 1;  // parked first; A runs in the same step
  a->runsLeft = 1;
  f.composite->sequence.front().swap(f.composite->sequence.back());  // W, B, A
  // The sequence is now W, B, A, so B reports bounds first and A its solution one step later,
  // which lets each kind of news be followed separately.
  a->setsBits = SSearch::kImprovedSolution | SSearch::kHasSolution;
  b->runsLeft = 1;
  b->setsBits = SSearch::kImprovedBounds | SSearch::kOptimal;
  p->runsLeft = 5;
  p->setsBits = SSearch::kInfeasible;
  // The value the improving member would have stored: above the bounds.
  f.store.objectiveValues.integerRanges[0] = {1, 0, 50, 50};

  // Step 1: W is parked, B runs (bounds improved, optimal).
  EXPECT_TRUE(f.composite->execute());
  // The composite's run bits are those of the member that just ran, without leftovers: kOptimal
  // from B is gone again after step 2.
  EXPECT_EQ(f.composite->status & SSearch::kRunBits, SSearch::kImprovedBounds | SSearch::kOptimal);
  // The news goes to waiting, parked and pool members alike: a is still in the sequence, w is in
  // the delayed list and p is in the pool.
  EXPECT_TRUE(a->hasStatus(SSearch::kBoundsElsewhere));
  EXPECT_FALSE(a->hasStatus(SSearch::kSolutionElsewhere));
  EXPECT_TRUE(w->hasStatus(SSearch::kBoundsElsewhere));
  EXPECT_TRUE(p->hasStatus(SSearch::kBoundsElsewhere));

  // Step 2: A runs, having seen the news; its solution goes to everyone else
  // (A itself is exhausted and deleted).
  std::uint8_t aSeen = 0;
  a->seenOut = &aSeen;
  EXPECT_TRUE(f.composite->execute());
  EXPECT_EQ(aSeen & SSearch::kBoundsElsewhere, SSearch::kBoundsElsewhere);
  EXPECT_EQ(aSeen & SSearch::kSolutionElsewhere, 0);
  EXPECT_NE(std::find(f.events.begin(), f.events.end(), "~A"), f.events.end());
  EXPECT_EQ(f.composite->status & SSearch::kRunBits, SSearch::kImprovedSolution);
  EXPECT_TRUE(w->hasStatus(SSearch::kSolutionElsewhere | SSearch::kHasSolution));
  EXPECT_EQ(w->status & (SSearch::kSolutionElsewhere | SSearch::kHasSolution),
            SSearch::kSolutionElsewhere | SSearch::kHasSolution);
  EXPECT_EQ(p->status & (SSearch::kSolutionElsewhere | SSearch::kHasSolution),
            SSearch::kSolutionElsewhere | SSearch::kHasSolution);

  // Step 3: only the pool is left; its infeasible run is lifted.
  EXPECT_TRUE(f.composite->execute());
  EXPECT_EQ(f.runs(), (Events{"B", "A", "P"}));
  EXPECT_EQ(f.composite->status & SSearch::kRunBits, SSearch::kInfeasible);
}

// Marks set on the composite are handed to its members before one of them runs, together with
// kHasSolution. The store holds no solution, so a loses kHasSolution at the start of its run,
// while p, which has not run, still has it.
TEST(SSearchCompositeTest, NewsFromTheOwnerReachesEveryMember) {
  Fixture f;
  Member* a = f.enqueue("A");
  Member* p = f.pool("P");
  a->runsLeft = 2;
  f.composite->setStatus(SSearch::kSolutionElsewhere | SSearch::kBoundsElsewhere);
  EXPECT_TRUE(f.composite->execute());
  // The run sees the news; whether a solution is held is read from the
  // store again at the start of every run.
  EXPECT_EQ(a->seenStatus & (SSearch::kSolutionElsewhere | SSearch::kBoundsElsewhere | SSearch::kHasSolution),
            SSearch::kSolutionElsewhere | SSearch::kBoundsElsewhere);
  EXPECT_EQ(p->status & (SSearch::kSolutionElsewhere | SSearch::kBoundsElsewhere | SSearch::kHasSolution),
            SSearch::kSolutionElsewhere | SSearch::kBoundsElsewhere | SSearch::kHasSolution);
  // The composite's own marks are gone after its run.
  EXPECT_FALSE(f.composite->hasStatus(SSearch::kSolutionElsewhere | SSearch::kBoundsElsewhere));
}

// The single step parks W and deletes S1, so when the composite goes the pool holds P0 and P1, the
// delayed list W and the sequence S2.
TEST(SSearchCompositeTest, DestructionGoesPoolThenParkedThenSequence) {
  Fixture f;
  Member* w = f.enqueue("W");
  f.enqueue("S1");
  f.enqueue("S2");
  f.pool("P0");
  f.pool("P1");
  w->delayed = true;
  f.composite->execute();  // parks W, runs S1 (exhausted: deleted)
  f.events.clear();
  f.composite.reset();
  EXPECT_EQ(f.events, (Events{"~P0", "~P1", "~W", "~S2"}));
}

}  // namespace ssearch_composite_test
}  // namespace vorlan::scheduling
