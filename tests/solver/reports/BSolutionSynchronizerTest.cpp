#include "solver/reports/BSolutionSynchronizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "solver/messaging/MessageClient.h"
#include "solver/monitors/GapThresholdsMonitor.h"
#include "solver/SolverTaskTestSupport.h"
#include "solver/tasks/TaskGroup.h"

namespace vorlan {
namespace b_solution_synchronizer_test {

struct CountingEventListener : EventListener {
  void notify() override { ++calls; }
  std::atomic<int> calls{0};
};

// A synchronizer over the fixture's solver, with a client that counts the
// primal bounds it announces and a registered task that watches the bounds
// handed out.
class SynchronizerFixture : public SolveFixture {
public:
  explicit SynchronizerFixture(double gapLimit = 1e-4) : SolveFixture(gapLimit) {
    synchronizer.addListener(events);
    follower.subscribe<BPrimalBounds>([this](BPrimalBounds& bounds) { announced.push_back(bounds.intCell(0)); });
    synchronizer.addAction(watcher);
  }

  // Fills `slot` as a task with `tag` that found x = value would.
  void fill(SolutionSlot& slot, std::int64_t tag, std::int64_t value) {
    std::lock_guard lock(slot.mutex);
    slot.decisions().setIntClamped(kXPosition, value);
    slot.decisions().setIntClamped(kTagPosition, tag);
    slot.bounds = feasible(value);
  }
  // The announcements since the last call.
  std::vector<std::int64_t> takeAnnounced() {
    follower.processMessages();
    std::vector<std::int64_t> taken;
    taken.swap(announced);
    return taken;
  }

  BSolutionSynchronizer synchronizer{solver, bus};
  CountingEventListener events;
  MessageClient follower{bus};
  std::vector<std::int64_t> announced;
  ScriptedTask watcher{*this, 99};
};

TEST(BSolutionSynchronizerTest, ItStartsFromTheSolversSolution) {
  SolveFixture fixture;
  fixture.solution().setDualBounds(fixture.lowerBound(-5));
  BSolutionSynchronizer synchronizer(fixture.solver, fixture.bus);
  EXPECT_EQ(synchronizer.bestPrimal().infeasibility(), 1u);  // x = 0 breaks x >= 1
  EXPECT_EQ(synchronizer.dualBounds().intCell(0), -5);
  EXPECT_EQ(synchronizer.dualBounds().sign(), -1);
  EXPECT_TRUE(synchronizer.record().subscribed(messageTypeId<BDualBounds>()));
  EXPECT_FALSE(synchronizer.record().subscribed(messageTypeId<BPrimalBounds>()));
}

TEST(BSolutionSynchronizerTest, ASolverWithoutASolutionCannotHaveOne) {
  SolveFixture fixture;
  fixture.solver.setSolution(nullptr);
  EXPECT_THROW(BSolutionSynchronizer(fixture.solver, fixture.bus), std::logic_error);
  EXPECT_EQ(fixture.bus.clientCount(), 0u);
}

TEST(BSolutionSynchronizerTest, ARegisteredTaskPublishesToItAndGetsItsBounds) {
  SolveFixture fixture;
  fixture.solution().setIntChecked(fixture.x, 6);
  fixture.solution().setIntChecked(fixture.tag, 2);
  fixture.solution().setDualBounds(fixture.lowerBound(1));
  BSolutionSynchronizer synchronizer(fixture.solver, fixture.bus);
  ScriptedTask task(fixture, 1);
  synchronizer.addAction(task);

  EXPECT_EQ(task.solutionCallbacks(), std::vector<SolutionActionCallback*>{&synchronizer});
  EXPECT_EQ(task.primal().infeasibility(), 0u);
  EXPECT_EQ(task.primal().intCell(0), 6);
  EXPECT_EQ(task.dual().intCell(0), 1);
  // The solve's best is handed out as it stands.
  synchronizer.fetchBest(task.inbox());
  EXPECT_EQ(task.inbox().decisions().intAt(kXPosition), 6);
  EXPECT_EQ(task.inbox().decisions().intAt(kTagPosition), 2);
  EXPECT_EQ(task.inbox().bounds.intCell(0), 6);
  EXPECT_EQ(task.inbox().bounds.infeasibility(), 0u);
}

// One publication of a round: slot `slot` (whose tag is slot + 1) gets x.
struct Publication {
  int slot;
  std::int64_t x;
};

// The state after a round.
struct Outcome {
  std::int64_t bestX;
  std::int64_t bestTag;
  bool announced;
};

struct ChoiceCase {
  const char* label;
  std::vector<std::vector<Publication>> rounds;  // each followed by processEvents
  std::vector<Outcome> after;                   // one per round
};

TEST(BSolutionSynchronizerTest, OnlyAStrictlyBetterSolutionReplacesTheBest) {
  const std::vector<ChoiceCase> cases = {
      {"a solution replaces the infeasible start", {{{0, 5}}}, {{5, 1, true}}},
      {"of two equal solutions the first published wins", {{{0, 5}, {1, 5}}}, {{5, 1, true}}},
      {"publication order decides, not slot order", {{{1, 5}, {0, 5}}}, {{5, 2, true}}},
      {"the best of a round wins", {{{0, 6}, {1, 4}, {2, 5}}}, {{4, 2, true}}},
      {"an equal solution later changes nothing", {{{0, 5}}, {{1, 5}}}, {{5, 1, true}, {5, 1, false}}},
      {"a worse solution later is dropped", {{{0, 5}}, {{1, 7}}}, {{5, 1, true}, {5, 1, false}}},
      {"a better solution later replaces", {{{0, 5}}, {{1, 4}}}, {{5, 1, true}, {4, 2, true}}},
      {"a slot published twice counts with its latest solution", {{{0, 6}, {0, 3}}}, {{3, 1, true}}},
      {"a slot published twice with a worse latest solution", {{{0, 3}, {1, 4}, {0, 6}}}, {{4, 2, true}}},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.label);
    SynchronizerFixture f;
    std::vector<std::unique_ptr<SolutionSlot>> slots;
    for (int i = 0; i < 3; ++i) slots.push_back(std::make_unique<SolutionSlot>(f.model()));
    int publications = 0;
    for (std::size_t r = 0; r < c.rounds.size(); ++r) {
      SCOPED_TRACE(r);
      for (const Publication& p : c.rounds[r]) {
        f.fill(*slots[p.slot], p.slot + 1, p.x);
        f.synchronizer.solutionPublished(*slots[p.slot]);
        ++publications;
      }
      f.synchronizer.processEvents();
      const Outcome& expected = c.after[r];
      EXPECT_EQ(f.events.calls, publications);
      EXPECT_EQ(f.solution().intValue(f.x), expected.bestX);
      EXPECT_EQ(f.solution().intValue(f.tag), expected.bestTag);
      EXPECT_EQ(f.solution().infeasibility(), 0);
      EXPECT_EQ(f.synchronizer.bestPrimal().intCell(0), expected.bestX);
      EXPECT_EQ(f.takeAnnounced(), expected.announced ? std::vector<std::int64_t>{expected.bestX}
                                                      : std::vector<std::int64_t>{});
      EXPECT_EQ(f.watcher.primal().intCell(0), expected.bestX);
      EXPECT_EQ(f.watcher.primal().infeasibility(), 0u);
    }
  }
}

// An exact point (a vertex, a KKT point) against a point that the model's
// tolerances let look better: within the exact window the exact point wins
// either way; beyond it the better value does. x is minimised.
TEST(BSolutionSynchronizerTest, AnExactPointIsKeptOverPointsThatGainOnlyByTheTolerances) {
  struct Step {
    std::int64_t x;
    bool exact;
  };
  struct Case {
    const char* label;
    Step first;
    Step second;
    std::int64_t bestX;
  };
  const Case cases[] = {
      {"an exact point replaces a point better within the window", {1'000'000, false}, {1'000'005, true}, 1'000'005},
      {"a point better within the window leaves the exact point", {1'000'005, true}, {1'000'000, false}, 1'000'005},
      {"an exact point worse beyond the window is dropped", {1'000'000, false}, {1'000'100, true}, 1'000'000},
      {"a point better beyond the window replaces the exact point", {1'000'100, true}, {1'000'000, false}, 1'000'000},
      {"of two exact points the better one wins", {1'000'005, true}, {1'000'000, true}, 1'000'000},
      {"an exact point equal to the point replaces it", {1'000'000, false}, {1'000'000, true}, 1'000'000},
  };
  for (const Case& c : cases) {
    for (bool sameRound : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.label << (sameRound ? ", in one round" : ", in two rounds"));
      SynchronizerFixture f;
      SolutionSlot first(f.model());
      SolutionSlot second(f.model());
      f.fill(first, 1, c.first.x);
      first.exact = c.first.exact;
      f.fill(second, 2, c.second.x);
      second.exact = c.second.exact;
      f.synchronizer.solutionPublished(first);
      if (!sameRound) f.synchronizer.processEvents();
      f.synchronizer.solutionPublished(second);
      f.synchronizer.processEvents();
      EXPECT_EQ(f.solution().intValue(f.x), c.bestX);
      EXPECT_EQ(f.solution().intValue(f.tag), c.bestX == c.second.x ? 2 : 1);
      EXPECT_EQ(f.synchronizer.bestPrimal().intCell(0), c.bestX);
    }
  }
}

// An exact point published with a reach (the answer it was computed from,
// or its value less what its rows' windows allow) stands for every point no
// better than that reach, however far beyond the exact window and the gap
// limit: it replaces such a point and is kept over it, in either order.
// A point strictly better than the reach is another answer. x is
// minimised, the gap limit 1e-4, nothing proven.
TEST(BSolutionSynchronizerTest, AnExactPointStandsForEveryPointNoBetterThanItsReach) {
  struct Step {
    std::int64_t x;
    bool exact;
    std::int64_t reach;  // 0: none
  };
  struct Case {
    const char* label;
    Step first;
    Step second;
    std::int64_t bestX;
  };
  const Case cases[] = {
      {"the vertex replaces its answer beyond the window", {1'000'000, false, 0}, {1'000'100, true, 1'000'000}, 1'000'100},
      {"its answer arriving later leaves the vertex", {1'000'100, true, 1'000'000}, {1'000'000, false, 0}, 1'000'100},
      {"a point between the two leaves the vertex", {1'000'100, true, 1'000'000}, {1'000'050, false, 0}, 1'000'100},
      {"a point better than the reach replaces the vertex", {1'000'100, true, 1'000'000}, {999'000, false, 0}, 999'000},
      {"the vertex of a worse answer is dropped", {999'000, false, 0}, {1'000'100, true, 1'000'000}, 999'000},
      {"without a reach the window rules", {1'000'000, false, 0}, {1'000'100, true, 0}, 1'000'000},
  };
  for (const Case& c : cases) {
    for (bool sameRound : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.label << (sameRound ? ", in one round" : ", in two rounds"));
      SynchronizerFixture f;
      SolutionSlot first(f.model());
      SolutionSlot second(f.model());
      const auto set = [&f](SolutionSlot& slot, std::int64_t tag, const Step& step) {
        f.fill(slot, tag, step.x);
        slot.exact = step.exact;
        if (step.reach != 0) slot.reach = f.feasible(step.reach);
      };
      set(first, 1, c.first);
      set(second, 2, c.second);
      f.synchronizer.solutionPublished(first);
      if (!sameRound) f.synchronizer.processEvents();
      f.synchronizer.solutionPublished(second);
      f.synchronizer.processEvents();
      EXPECT_EQ(f.solution().intValue(f.x), c.bestX);
      EXPECT_EQ(f.solution().intValue(f.tag), c.bestX == c.second.x ? 2 : 1);
      EXPECT_EQ(f.synchronizer.bestPrimal().intCell(0), c.bestX);
    }
  }
}

// The rule with a reach: the other point is only tolerance apart from the
// exact one when it is not strictly better than the reach under the
// gap-aware comparison (both within the gap limit of a proven bound are a
// tie). x is minimised, the gap limit 1e-4.
TEST(BSolutionSynchronizerTest, APointNoBetterThanTheReachIsOnlyToleranceApart) {
  struct Case {
    const char* label;
    std::int64_t exact;
    std::int64_t reach;
    std::int64_t other;
    std::int64_t lowerBound;  // 0: nothing proven above the domain
    bool apart;
  };
  const Case cases[] = {
      {"the reach itself", 1'000'100, 1'000'000, 1'000'000, 0, true},
      {"worse than the reach", 1'000'100, 1'000'000, 1'000'060, 0, true},
      {"better than the reach", 1'000'100, 1'000'000, 999'000, 0, false},
      {"better, but both closed against the bound", 1'000'100, 1'000'000, 999'990, 999'950, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SolveFixture f;
    const BPrimalBounds exact = f.feasible(c.exact);
    const BPrimalBounds reach = f.feasible(c.reach);
    const BPrimalBounds other = f.feasible(c.other);
    const BDualBounds bound = f.lowerBound(c.lowerBound);
    EXPECT_EQ(onlyToleranceApart(exact, &reach, other, bound, 1, 1e-4), c.apart);
    // Without the reach only the window and the bound speak.
    EXPECT_EQ(onlyToleranceApart(exact, nullptr, other, bound, 1, 1e-4), onlyToleranceApart(exact, other, bound, 1));
  }
}

// The rule behind the synchronizer's choice and an exact task's
// publication: another point differs from an exact one only by the
// tolerances when the two are within the exact window, or when it beats a
// proven bound that the exact point respects. x is minimised.
TEST(BSolutionSynchronizerTest, APointBeatingAProvenBoundIsOnlyToleranceApartFromAnExactOne) {
  struct Case {
    const char* label;
    std::int64_t exact;
    std::int64_t other;
    std::int64_t lowerBound;  // 0: nothing proven above the domain
    bool beats;               // the other point beats the bound
    bool apart;
  };
  const Case cases[] = {
      {"within the window", 1'000'005, 1'000'000, 0, false, true},
      {"beyond the window, nothing proven", 1'000'100, 1'000'000, 0, false, false},
      {"beyond the window, the other beats the bound", 1'000'100, 1'000'049, 1'000'050, true, true},
      {"beyond the window, the other on the bound", 1'000'100, 1'000'050, 1'000'050, false, false},
      {"both beat the bound", 1'000'040, 1'000'000, 1'000'050, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SolveFixture f;
    const BPrimalBounds exact = f.feasible(c.exact);
    const BPrimalBounds other = f.feasible(c.other);
    const BDualBounds bound = f.lowerBound(c.lowerBound);
    EXPECT_EQ(beatsProvenBound(other, bound, 1), c.beats);
    EXPECT_EQ(onlyToleranceApart(exact, other, bound, 1), c.apart);
  }
  // No solution, or a claim of inconsistency, beats nothing.
  SolveFixture f;
  EXPECT_FALSE(beatsProvenBound(f.none(), f.lowerBound(5), 1));
  EXPECT_FALSE(beatsProvenBound(f.feasible(3), f.lowerBound(5, 1), 1));
}

// Both within the gap limit of the proven bound, a point and a vertex count
// as equal whatever their distance: the vertex is kept, in either order.
// With a gap limit of 10% and x >= 50 proven, x = 52 and x = 55 are both
// optimal, 6% apart, far beyond the vertex window.
TEST(BSolutionSynchronizerTest, AnExactPointWinsATieUnderTheGapLimit) {
  for (bool vertexFirst : {false, true}) {
    SCOPED_TRACE(vertexFirst ? "the vertex first" : "the point first");
    SynchronizerFixture f(0.1);
    ASSERT_TRUE(f.synchronizer.admitDualBounds(f.lowerBound(50), "test"));
    SolutionSlot point(f.model());
    SolutionSlot vertex(f.model());
    f.fill(point, 1, 52);
    f.fill(vertex, 2, 55);
    vertex.exact = true;
    f.synchronizer.solutionPublished(vertexFirst ? vertex : point);
    f.synchronizer.processEvents();
    f.synchronizer.solutionPublished(vertexFirst ? point : vertex);
    f.synchronizer.processEvents();
    EXPECT_EQ(f.solution().intValue(f.x), 55);
    EXPECT_EQ(f.solution().intValue(f.tag), 2);
  }
}

// The model's check of a published point evaluates the whole model: it is
// made for a point that claims to be taken, and for a vertex, which the
// vertex window may favour whatever it claims. A point that claims no
// better than the incumbent is passed over unchecked, its flag kept.
TEST(BSolutionSynchronizerTest, OnlyAPointClaimingToBeTakenIsCheckedWithTheModel) {
  struct Case {
    const char* label;
    std::int64_t x;
    bool exact;
    bool checked;
    std::int64_t bestX;
  };
  const Case cases[] = {
      {"a better point", 3, false, true, 3},
      {"an equal point", 5, false, false, 5},
      {"a worse point", 7, false, false, 5},
      {"an equal vertex", 5, true, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SynchronizerFixture f;
    SolutionSlot first(f.model());
    SolutionSlot second(f.model());
    f.fill(first, 1, 5);
    first.checkWithModel = true;
    f.synchronizer.solutionPublished(first);
    f.synchronizer.processEvents();
    EXPECT_FALSE(first.checkWithModel);
    f.fill(second, 2, c.x);
    second.exact = c.exact;
    second.checkWithModel = true;
    f.synchronizer.solutionPublished(second);
    f.synchronizer.processEvents();
    EXPECT_EQ(second.checkWithModel, !c.checked);
    EXPECT_EQ(f.solution().intValue(f.x), c.bestX);
    EXPECT_EQ(f.synchronizer.bestPrimal().intCell(0), c.bestX);
  }
}

// The first point is checked and taken before the stop; a better one that
// asks for the model's check arrives after it. With no grace left its check
// is not made and the first point stays; with time to spare it is checked
// and taken. A point that needs no check is taken after the stop too.
TEST(BSolutionSynchronizerTest, AfterTheStopOnlyTheGraceChecksCandidates) {
  struct Case {
    const char* label;
    std::chrono::milliseconds grace;
    bool checkAsked;
    std::int64_t bestX;
    std::uint64_t checked;
    std::uint64_t abandoned;
  };
  const Case cases[] = {
      {"no grace", std::chrono::milliseconds(0), true, 5, 1, 1},
      {"an hour of grace", std::chrono::hours(1), true, 3, 2, 0},
      {"no check asked", std::chrono::milliseconds(0), false, 3, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SynchronizerFixture f;
    bool stopped = false;
    f.synchronizer.setStopSignal([&stopped] { return stopped; }, c.grace);
    SolutionSlot first(f.model());
    SolutionSlot second(f.model());
    f.fill(first, 1, 5);
    first.checkWithModel = true;
    f.synchronizer.solutionPublished(first);
    f.synchronizer.processEvents();
    stopped = true;
    f.fill(second, 2, 3);
    second.checkWithModel = c.checkAsked;
    f.synchronizer.solutionPublished(second);
    f.synchronizer.processEvents();
    EXPECT_EQ(f.solution().intValue(f.x), c.bestX);
    EXPECT_EQ(f.synchronizer.bestPrimal().intCell(0), c.bestX);
    EXPECT_EQ(f.synchronizer.checkedCount(), c.checked);
    EXPECT_EQ(f.synchronizer.abandonedCount(), c.abandoned);
  }
}

// The grace counts from the stop's own moment, not from the loop's first
// look at it: a candidate asking for the model's check that the loop first
// meets an hour after the solve stopped is not checked (a minute of grace),
// while one met at the moment of the stop is checked and taken.
TEST(BSolutionSynchronizerTest, TheGraceCountsFromTheStopsOwnMoment) {
  struct Case {
    const char* label;
    std::chrono::steady_clock::duration stoppedAgo;
    std::int64_t bestX;
    std::uint64_t abandoned;
  };
  const Case cases[] = {
      {"stopped an hour ago", std::chrono::hours(1), 5, 1},
      {"stopped now", std::chrono::seconds(0), 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SynchronizerFixture f;
    std::optional<std::chrono::steady_clock::time_point> stoppedAt;
    f.synchronizer.setStopMoment([&stoppedAt] { return stoppedAt; }, std::chrono::minutes(1));
    SolutionSlot first(f.model());
    SolutionSlot second(f.model());
    f.fill(first, 1, 5);
    first.checkWithModel = true;
    f.synchronizer.solutionPublished(first);
    f.synchronizer.processEvents();
    stoppedAt = std::chrono::steady_clock::now() - c.stoppedAgo;
    f.fill(second, 2, 3);
    second.checkWithModel = true;
    f.synchronizer.solutionPublished(second);
    f.synchronizer.processEvents();
    EXPECT_EQ(f.solution().intValue(f.x), c.bestX);
    EXPECT_EQ(f.synchronizer.abandonedCount(), c.abandoned);
  }
}

// After the stop, the pending candidates are checked best claim first: the
// best one is checked and taken, and the others, claiming worse, are passed
// over unchecked (in publication order each would have been checked).
TEST(BSolutionSynchronizerTest, AfterTheStopTheBestClaimIsCheckedFirst) {
  SynchronizerFixture f;
  bool stopped = false;
  f.synchronizer.setStopSignal([&stopped] { return stopped; }, std::chrono::hours(1));
  SolutionSlot first(f.model());
  f.fill(first, 1, 9);
  first.checkWithModel = true;
  f.synchronizer.solutionPublished(first);
  f.synchronizer.processEvents();
  stopped = true;
  std::vector<std::unique_ptr<SolutionSlot>> slots;
  for (const std::int64_t x : {6, 4, 2, 7}) {
    slots.push_back(std::make_unique<SolutionSlot>(f.model()));
    f.fill(*slots.back(), x, x);
    slots.back()->checkWithModel = true;
    f.synchronizer.solutionPublished(*slots.back());
  }
  f.synchronizer.processEvents();
  EXPECT_EQ(f.solution().intValue(f.tag), 2);
  EXPECT_EQ(f.synchronizer.checkedCount(), 2u);
  for (const auto& slot : slots) EXPECT_EQ(slot->checkWithModel, slot.get() != slots[2].get());
}

// A task publishes into its slot again while the loop examines another
// one: the first slot, checked and chosen, then holds x = 0, which breaks
// x >= 1, under a claim of feasibility that no check confirmed. The pass
// takes the point it examined (x = 5); the new one is examined at the
// next pass, where the model rejects it, and the held solution is never
// the infeasible one claimed feasible. The new publication lands during
// the second slot's check, whose stop signal the test answers; the first
// slot's lock is then free.
TEST(BSolutionSynchronizerTest, ASlotIsTakenAsItWasExaminedAndItsNewPointAtTheNextPass) {
  SynchronizerFixture f;
  f.solution().setDualBounds(f.lowerBound(0));
  SolutionSlot first(f.model());
  SolutionSlot second(f.model());
  bool republished = false;
  f.synchronizer.setStopSignal(
      [&] {
        if (republished || !first.mutex.try_lock()) return false;
        const bool examined = !first.checkWithModel;
        first.mutex.unlock();
        if (!examined) return false;
        f.fill(first, 1, 0);
        std::lock_guard lock(first.mutex);
        first.checkWithModel = true;
        republished = true;
        return false;
      },
      std::chrono::hours(1));
  f.fill(first, 1, 5);
  first.checkWithModel = true;
  f.synchronizer.solutionPublished(first);
  f.fill(second, 2, 0);
  second.checkWithModel = true;
  f.synchronizer.solutionPublished(second);
  f.synchronizer.processEvents();
  ASSERT_TRUE(republished);
  EXPECT_EQ(f.solution().intValue(f.x), 5);
  EXPECT_EQ(f.synchronizer.bestPrimal().infeasibility(), 0u);
  // The republication's own notice.
  f.synchronizer.solutionPublished(first);
  f.synchronizer.processEvents();
  EXPECT_EQ(f.solution().intValue(f.x), 5);
  f.solution().computeInfeasibility();
  const std::int32_t held = f.solution().infeasibility();
  EXPECT_EQ(static_cast<std::uint32_t>(held), f.synchronizer.bestPrimal().infeasibility());
  EXPECT_FALSE(f.solution().intValue(f.x) == 0 && f.synchronizer.bestPrimal().infeasibility() == 0);
  EXPECT_EQ(f.synchronizer.checkedCount(), 3u);
}

TEST(BSolutionSynchronizerTest, ADroppedSolutionStillRefreshesTheTasksBounds) {
  SynchronizerFixture f;
  SolutionSlot first(f.model());
  SolutionSlot worse(f.model());
  f.fill(first, 1, 5);
  f.synchronizer.solutionPublished(first);
  f.synchronizer.processEvents();
  f.takeAnnounced();
  f.watcher.publishBounds(f.lowerBound(2));

  f.fill(worse, 2, 7);
  f.synchronizer.solutionPublished(worse);
  f.synchronizer.processEvents();
  EXPECT_TRUE(f.takeAnnounced().empty());
  EXPECT_EQ(f.solution().intValue(f.tag), 1);
  EXPECT_EQ(f.watcher.dual().intCell(0), 2);
  EXPECT_EQ(f.watcher.primal().intCell(0), 5);
}

struct DualCase {
  std::int64_t bound;
  std::uint32_t inconsistencies;
  bool stored;  // the solution's dual bounds are written
  std::int64_t dualAfter;
};

TEST(BSolutionSynchronizerTest, DualBoundsReachTheSolutionWhenTheyImproveOrProveInconsistency) {
  // One message after the other; nothing is pending, so the tasks' bounds
  // stay as they are.
  const std::vector<DualCase> steps = {
      {2, 0, true, 2}, {1, 0, false, 2}, {2, 0, false, 2}, {4, 0, true, 4}, {3, 1, true, 4}, {0, 0, true, 4},
  };
  SynchronizerFixture f;
  const BDualBounds marker = f.lowerBound(-50);
  const std::uint32_t watcherDual = f.watcher.dual().infeasibility();
  for (const DualCase& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.bound << " with " << step.inconsistencies << " inconsistencies");
    f.solution().setDualBounds(marker);
    f.watcher.publishBounds(f.lowerBound(step.bound, step.inconsistencies));
    f.synchronizer.processEvents();
    const BDualBounds dual = f.synchronizer.dualBounds();
    EXPECT_EQ(dual.intCell(0), step.dualAfter);
    EXPECT_EQ(f.solution().dualBounds().intCell(0), step.stored ? step.dualAfter : -50);
    EXPECT_EQ(f.solution().dualBounds().infeasibility(), step.stored ? dual.infeasibility() : 0u);
    EXPECT_EQ(f.watcher.dual().infeasibility(), watcherDual);
    EXPECT_TRUE(f.takeAnnounced().empty());
    EXPECT_EQ(f.events.calls, 0);
  }
}

// A task announces its own claim on the bus before the synchronizer checks
// it (as the local search does). The gap monitor follows only the solution
// the synchronizer holds: a claim the model rejects never ends the solve.
TEST(BSolutionSynchronizerTest, TheGapMonitorFollowsOnlySolutionsTheModelAccepted) {
  struct Case {
    const char* label;
    std::int64_t x;   // the slot's decision
    std::int64_t claim;  // of x, by the task
    bool checkWithModel;
    bool reached;
    bool primalFeasible;  // the monitor's primal bounds afterwards
  };
  // x >= 1 is the model's constraint; the proof is x >= 1.
  const Case cases[] = {
      {"a claim the model's check rejects", 0, 1, true, false, false},
      {"a feasible point and its proof", 1, 1, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SynchronizerFixture f;
    BoundsMonitor monitor(f.solver, f.bus);
    MessageClient task(f.bus);
    EXPECT_FALSE(monitor.collectBounds());
    SolutionSlot slot(f.model());
    f.fill(slot, 1, c.x);
    {
      std::lock_guard lock(slot.mutex);
      slot.bounds = f.feasible(c.claim);
      slot.checkWithModel = c.checkWithModel;
    }
    task.broadcast(TypedMessage<BPrimalBounds>(f.feasible(c.claim)));
    f.synchronizer.solutionPublished(slot);
    const BDualBounds proof = f.lowerBound(1);
    ASSERT_TRUE(f.synchronizer.admitDualBounds(proof, "Prover"));
    task.broadcast(TypedMessage<BDualBounds>(proof));
    EXPECT_FALSE(monitor.collectBounds());
    f.synchronizer.processEvents();
    // The proof arrives again once the solution is held.
    ASSERT_TRUE(f.synchronizer.admitDualBounds(proof, "Prover"));
    task.broadcast(TypedMessage<BDualBounds>(proof));
    EXPECT_EQ(monitor.collectBounds(), c.reached);
    EXPECT_EQ(monitor.primal().infeasibility() == 0, c.primalFeasible);
    EXPECT_EQ(f.synchronizer.bestPrimal().infeasibility() == 0, c.primalFeasible);
  }
}

// --- tasks on threads ---

struct GroupCase {
  const char* label;
  std::uint64_t workers;
  SchedulerKind kind;
  std::uint64_t slice;
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.label; }

const std::vector<GroupCase> kGroupCases = {
    {"one worker, tick slices", 1, SchedulerKind::TickSlices, 1},
    {"two workers, tick slices", 2, SchedulerKind::TickSlices, 3},
    {"a worker per task, time slices", 4, SchedulerKind::TimeSlices, 200},
};

// A point published at a rounding's tie: maximize round(c + x) - round(x)
// over x in [1.25, 1.75] under x >= 1.375, which is c everywhere the reals
// reach, and c + 1
// in the doubles at x = 1.4999989999999999 (c = 3) or 1.499998999999999
// (c = 17, 30) alone, where c + x rounds to a double whose (s + 0.5) +
// 1e-6 is the integer the exact sum stays short of. The doubles of c + x
// are 4 and 16 times wider than those of x, so a step of one double of x
// leaves the sum, and its tie, where they are. The synchronizer's check
// moves the point off the tie, to a point that reads c.
TEST(BSolutionSynchronizerTest, APointAtARoundingsTieMovesUntilItsSumLeavesTheTie) {
  struct Case {
    std::int64_t c;
    double x;
  };
  const Case cases[] = {{3, 1.4999989999999999}, {17, 1.499998999999999}, {30, 1.499998999999999}};
  for (const Case& k : cases) {
    SCOPED_TRACE("c = " + std::to_string(k.c));
    SolveFixture::Solver solver;
    BModel& m = solver.model();
    const std::uint32_t x = m.createExpression(op::kFloat);
    m.addOperand(x, m.doubleConstant(1.25));
    m.addOperand(x, m.doubleConstant(1.75));
    const std::uint32_t shifted = m.createExpression(op::kSum);
    m.addOperand(shifted, m.intConstant(k.c));
    m.addOperand(shifted, x);
    const std::uint32_t high = m.createExpression(op::kRound);
    m.addOperand(high, shifted);
    const std::uint32_t low = m.createExpression(op::kRound);
    m.addOperand(low, x);
    const std::uint32_t f = m.createExpression(op::kSub);
    m.addOperand(f, high);
    m.addOperand(f, low);
    m.addObjective(f, ObjectiveDirection::Maximize);
    // The solver's first point, x at its lower bound, breaks x >= 1.375.
    const std::uint32_t inside = m.createExpression(op::kGeq);
    m.addOperand(inside, x);
    m.addOperand(inside, m.doubleConstant(1.375));
    m.addConstraint(inside);
    m.close();
    solver.setSolution(std::make_unique<BSolution>(m));
    MessageBus bus;
    addSolverReducers(bus);
    {
      // The point reads c + 1 in the model's own doubles, at its tie.
      BSolution probe(m);
      probe.setDoubleChecked(x, k.x);
      ASSERT_EQ(probe.intValue(f), k.c + 1);
      ASSERT_NE(probe.roundingAtItsTie(), BSolution::kNoRoundingTie);
    }
    BSolutionSynchronizer synchronizer(solver, bus);
    SolutionSlot slot(m);
    {
      std::lock_guard lock(slot.mutex);
      slot.decisions().setDoubleClamped(0, k.x);
      slot.bounds = BPrimalBounds(m);
      slot.bounds.setInfeasibility(0);
      slot.bounds.setInt(0, k.c + 1);
      slot.checkWithModel = true;
    }
    synchronizer.solutionPublished(slot);
    synchronizer.processEvents();
    BSolution& best = *solver.solution();
    const double published = best.doubleValue(x);
    EXPECT_NE(published, k.x);
    EXPECT_NEAR(published, k.x, 1e-12);
    EXPECT_EQ(best.intValue(f), k.c) << "at x = " << published;
    EXPECT_EQ(best.roundingAtItsTie(), BSolution::kNoRoundingTie) << "at x = " << published;
    EXPECT_EQ(synchronizer.bestPrimal().intCell(0), k.c);
  }
}

// A group over the fixture's synchronizer, attached both ways as a solver
// attaches them.
class GroupFixture : public SolveFixture {
public:
  explicit GroupFixture(const GroupCase& c) : group(c.workers, c.kind, c.slice) {
    group.addEventQueue(synchronizer);
    synchronizer.addListener(group);
  }
  // Registers `task` with the synchronizer and the group.
  ScriptedTask& add(std::unique_ptr<ScriptedTask> task) {
    task->subscribeSolutionRequests();
    synchronizer.addAction(*task);
    group.addTask(*task);
    tasks.push_back(std::move(task));
    return *tasks.back();
  }

  BSolutionSynchronizer synchronizer{solver, bus};
  TaskGroup group;
  std::vector<std::unique_ptr<ScriptedTask>> tasks;
};

class SynchronizerGroupTest : public ::testing::TestWithParam<GroupCase> {};

// What one task of a run does: publish each value in turn, prove a lower
// bound, and end with a last solution that only its post-run publication
// reports (0: none).
struct TaskScript {
  std::vector<std::int64_t> published;
  std::int64_t lowerBound;
  std::int64_t lastFound;
};

struct RunCase {
  std::vector<TaskScript> tasks;
  std::int64_t bestX;
  std::int64_t bestTag;
  std::int64_t lowerBound;
};

TEST_P(SynchronizerGroupTest, TheBestSolutionOfAllTasksEndsInTheSolver) {
  const std::vector<RunCase> runs = {
      {{{{9, 7, 5}, 1, 0}, {{8, 6}, 2, 0}, {{}, 1, 4}}, 4, 3, 2},
      {{{{9, 3}, 1, 0}, {{5, 4}, 0, 0}, {{6}, 3, 0}}, 3, 1, 3},
      {{{{20, 10, 2}, 1, 0}, {{15, 7}, 2, 0}, {{12}, 0, 0}, {{30, 11}, 2, 0}}, 2, 1, 2},
  };
  for (const RunCase& run : runs) {
    SCOPED_TRACE(::testing::Message() << "best " << run.bestX);
    GroupFixture f(GetParam());
    for (std::size_t t = 0; t < run.tasks.size(); ++t) {
      const TaskScript& script = run.tasks[t];
      f.add(std::make_unique<ScriptedTask>(f, static_cast<std::int64_t>(t + 1), [&f, &script](ScriptedTask& self) {
        for (std::int64_t value : script.published) {
          self.find(value);
          self.publishSolution();
          self.yield();
          self.processMessages();
        }
        self.publishBounds(f.lowerBound(script.lowerBound));
        if (script.lastFound != 0) self.find(script.lastFound);
      }));
    }
    runGroup(f.group);

    EXPECT_EQ(f.solution().intValue(f.x), run.bestX);
    EXPECT_EQ(f.solution().intValue(f.tag), run.bestTag);
    EXPECT_EQ(f.solution().infeasibility(), 0);
    EXPECT_EQ(f.synchronizer.bestPrimal().intCell(0), run.bestX);
    EXPECT_EQ(f.solution().dualBounds().intCell(0), run.lowerBound);
    EXPECT_EQ(f.synchronizer.dualBounds().intCell(0), run.lowerBound);
  }
}

TEST_P(SynchronizerGroupTest, AFollowerHearsEveryImprovementItWaitsFor) {
  GroupFixture f(GetParam());
  ScriptedTask& follower = f.add(std::make_unique<ScriptedTask>(f, 1, [](ScriptedTask& self) {
    self.sleep([&self] {
      self.processMessages();
      return self.bestKnownPrimal().infeasibility() == 0 && self.bestKnownPrimal().intCell(0) == 5;
    });
  }));
  follower.subscribePrimalBounds();
  f.add(std::make_unique<ScriptedTask>(f, 2, [](ScriptedTask& self) {
    for (std::int64_t value : {9, 7, 5}) {
      self.find(value);
      self.publishSolution();
      self.yield();
    }
  }));
  runGroup(f.group);

  EXPECT_EQ(follower.bestKnownPrimal().intCell(0), 5);
  // Announcements not yet read fold into one.
  EXPECT_GE(follower.boundsChanges, 1);
  EXPECT_LE(follower.boundsChanges, 3);
  EXPECT_EQ(f.solution().intValue(f.tag), 2);
}

TEST_P(SynchronizerGroupTest, ARequestIsAnsweredAndTheRequesterWakesWithTheSolution) {
  GroupFixture f(GetParam());
  bool synced = false;
  ScriptedTask& behind = f.add(std::make_unique<ScriptedTask>(f, 1, [&synced](ScriptedTask& self) {
    self.processMessages();  // takes the earlier announcement of x = 3
    synced = self.syncBestSolution();
  }));
  behind.subscribePrimalBounds();
  ScriptedTask& ahead = f.add(std::make_unique<ScriptedTask>(f, 2, [](ScriptedTask& self) {
    self.searchUntil([&self] { return self.publishCalls > 0; });
  }));
  ahead.find(3);  // known to the task, published only when asked
  // Bounds announced before the run, which no solution of the synchronizer
  // reaches yet.
  MessageClient announcer(f.bus);
  announcer.broadcast(TypedMessage<BPrimalBounds>(f.feasible(3)));
  runGroup(f.group);

  EXPECT_TRUE(synced);
  ASSERT_EQ(behind.received.size(), 1u);
  EXPECT_EQ(behind.received[0].x, 3);
  EXPECT_EQ(behind.received[0].tag, 2);
  EXPECT_EQ(ahead.publications, 1);
  EXPECT_EQ(f.solution().intValue(f.tag), 2);
}

TEST_P(SynchronizerGroupTest, AnUnansweredRequestEndsWhenTheTaskIsStopped) {
  GroupFixture f(GetParam());
  bool synced = true;
  ScriptedTask& behind = f.add(std::make_unique<ScriptedTask>(f, 1, [&synced](ScriptedTask& self) {
    self.processMessages();
    synced = self.syncBestSolution();
  }));
  behind.subscribePrimalBounds();
  // Has no solution, so it ignores the request; stops the group once the
  // requester sleeps.
  ScriptedTask& stopper = f.add(std::make_unique<ScriptedTask>(f, 2, [&f](ScriptedTask& self) {
    while (f.group.contexts().front()->state() != TaskContext::State::Sleeping) {
      self.yield();
      self.processMessages();
    }
    f.group.requestStop();
  }));
  MessageClient announcer(f.bus);
  announcer.broadcast(TypedMessage<BPrimalBounds>(f.feasible(3)));
  runGroup(f.group);

  EXPECT_FALSE(synced);
  EXPECT_TRUE(behind.received.empty());
  EXPECT_GT(behind.stops, 0);
  EXPECT_EQ(stopper.publications, 0);
  EXPECT_EQ(f.solution().infeasibility(), 1);
}

TEST_P(SynchronizerGroupTest, ATaskPublishesItsLastSolutionAfterANormalRunOnly) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing run" : "normal run");
    GroupFixture f(GetParam());
    ScriptedTask& task = f.add(std::make_unique<ScriptedTask>(f, 5, [fails](ScriptedTask& self) {
      self.find(8);
      if (fails) throw std::runtime_error("search failed");
    }));
    if (fails) {
      EXPECT_THROW(runGroup(f.group), std::runtime_error);
    } else {
      runGroup(f.group);
    }
    EXPECT_EQ(task.publishCalls, fails ? 0 : 1);
    EXPECT_EQ(f.solution().infeasibility(), fails ? 1 : 0);
    if (!fails) {
      EXPECT_EQ(f.solution().intValue(f.x), 8);
      EXPECT_EQ(f.solution().intValue(f.tag), 5);
    }
  }
}

// A task that publishes a solution and then fails: a failure its engine
// calls its own, and a failure of a library it builds on (DependencyFailure,
// whatever the engine calls its own), ends that task alone, with a warning
// on the solve's log, and the solve keeps the best solution of every task
// (the failing one's too); any other failure still fails the run.
TEST_P(SynchronizerGroupTest, AnEngineFailureEndsItsTaskAloneAndTheSolveGoesOn) {
  struct Case {
    const char* label;
    bool engineFailure;
    std::int64_t failingBest;  // x published by the failing task
    std::int64_t otherBest;
    bool dependency = false;  // the failure is a DependencyFailure
  };
  const Case cases[] = {
      {"engine failure, its solution best", true, 3, 6},
      {"engine failure, the other's solution best", true, 8, 4},
      {"any other failure", false, 3, 6},
      {"library failure, its solution best", false, 3, 6, true},
      {"library failure, the other's solution best", false, 8, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GroupFixture f(GetParam());
    RecordingWriter writer;
    f.solver.setLogWriter(&RecordingWriter::write, &writer, 0);
    f.solver.parameters().setInt("verbosity", 1);
    ScriptedTask& failing = f.add(std::make_unique<ScriptedTask>(f, 1, [&c](ScriptedTask& self) {
      self.find(c.failingBest);
      self.publishSolution();
      if (c.dependency) throw DependencyFailure("row 3 refused");
      throw std::runtime_error("row 3 refused");
    }));
    failing.engineFailures = [&c](const std::exception_ptr&) { return c.engineFailure; };
    f.add(std::make_unique<ScriptedTask>(f, 2, [&c](ScriptedTask& self) {
      self.find(c.otherBest);
      self.publishSolution();
      // Still running when the other fails: the failure must not stop it.
      for (int k = 0; k < 50; ++k) self.yield();
    }));
    if (!c.engineFailure && !c.dependency) {
      EXPECT_THROW(runGroup(f.group), std::runtime_error);
      continue;
    }
    runGroup(f.group);
    f.solver.logger().flush();
    const std::int64_t best = std::min(c.failingBest, c.otherBest);
    EXPECT_EQ(f.solution().intValue(f.x), best);
    EXPECT_EQ(f.solution().intValue(f.tag), best == c.failingBest ? 1 : 2);
    EXPECT_EQ(f.tasks[1]->stops.load(), 0);
    EXPECT_NE(writer.joined().find("Warning: The vorlan::ScriptedTask task stopped on an error of its engine (row 3 "
                                   "refused); the solve goes on without it.\n"),
              std::string::npos)
        << writer.joined();
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, SynchronizerGroupTest, ::testing::ValuesIn(kGroupCases),
                         [](const ::testing::TestParamInfo<GroupCase>& info) {
                           std::string name = info.param.label;
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace vorlan
