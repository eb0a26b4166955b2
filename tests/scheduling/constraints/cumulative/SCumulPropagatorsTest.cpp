/*
 * Runs two propagators for tasks that share a limited capacity and checks the interval bounds they
 * leave behind. Each test turns a list of tasks into interval and height variables, builds the
 * propagators over them, opens the model for propagation and then calls delayedPropagation by
 * hand. The order matters, because heights are read when a propagator is built. Small cases pin
 * down exact bounds, while two random tests compare the result with an enumeration of all
 * schedules, so that no feasible start or absence may be lost.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/cumulative/SCumulPropagators.h"
#include "scheduling/constraints/SCumulTestSupport.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

using scumultest::Task;

namespace s_cumul_propagators_test {

// The model and the variables of one shared capacity. Both vectors hold plain pointers to
// variables made through the model, so they are of use only while it lives. Entry i of each vector
// belongs to task i.
struct Resource {
  SModel model;
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> heights;
};

// Both lists come from the same tasks in the same order, which keeps the interval and the height
// of a task at one index.
void build(Resource& r, const std::vector<Task>& tasks) {
  r.intervals = scumultest::makeIntervals(r.model, tasks);
  r.heights = scumultest::makeHeights(r.model, tasks);
}


TEST(SCumulPropagators, CeilingDivisionInTheValueSpace) {
  struct Case {
    std::int64_t a, b, q;
  };
  // Rounding goes towards plus infinity whatever the signs: -7 / 2 = -3.5 gives -3, and -7 / -2 =
  // 3.5 gives 4. A finite value over an infinite one gives 0, a nonzero value over 0 gives the
  // infinity of its own sign, and forms without a meaningful quotient, such as 0 / 0, give the
  // undefined value.
  const Case cases[] = {
      {7, 2, 4},          {-7, 2, -3},        {8, 2, 4},         {-8, 2, -4},      {7, -2, -3},
      {-7, -2, 4},        {0, 5, 0},          {kSPlusInf, 3, kSPlusInf},           {kSPlusInf, -3, kSMinusInf},
      {kSMinusInf, 3, kSMinusInf},            {5, kSPlusInf, 0}, {-5, kSMinusInf, 0},
      {kSPlusInf, kSPlusInf, kSUndefined},    {5, 0, kSPlusInf}, {-5, 0, kSMinusInf}, {0, 0, kSUndefined},
      {kSUndefined, 3, kSUndefined},          {3, kSUndefined, kSUndefined},
  };
  for (const Case& c : cases) EXPECT_EQ(sCeilDivide(c.a, c.b), c.q) << c.a << " / " << c.b;
}

TEST(SCumulEFPropagator, RaisesTheStartOfATaskThatCannotFitBesideAPair) {
  Resource r;
  // A task lists its optional flag, earliest start, latest end, length and heights. The pair needs
  // 4 + 4 = 8 units, all that capacity 2 offers in [0, 4), so the third task, which needs both
  // units at once, cannot start before 4.
  build(r, {{false, 0, 4, 4, {1}}, {false, 0, 4, 4, {1}}, {false, 0, 10, 2, {2}}});
  auto* ef = r.model.create<SCumulEFPropagator>(r.intervals, r.heights, 2, nullptr);
  stest::openForPropagation(r.model);
  ef->delayedPropagation();
  EXPECT_EQ(r.model.conflict, nullptr);
  EXPECT_EQ(r.intervals[2]->domain.startMin, 4);
  EXPECT_EQ(r.intervals[2]->domain.endMax, 10);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.intervals[i]->domain.startMin, 0);
    EXPECT_EQ(r.intervals[i]->domain.endMax, 4);
  }
}

TEST(SCumulEFPropagator, AnOptionalTaskWithoutRoomBecomesAbsentAPresentOneKeepsItsBounds) {
  // The pair fills [0, 4) at capacity 2; the third task, of height 2,
  // would have to start at 4 but must end by 5.
  for (const bool optional : {true, false}) {
    Resource r;
    build(r, {{false, 0, 4, 4, {1}}, {false, 0, 4, 4, {1}}, {optional, 0, 5, 2, {2}}});
    auto* ef = r.model.create<SCumulEFPropagator>(r.intervals, r.heights, 2, nullptr);
    stest::openForPropagation(r.model);
    // Starting at 4 with length 2 would end at 6, past the latest end of 5.
    ef->delayedPropagation();
    if (optional) {
      EXPECT_TRUE(r.intervals[2]->isAbsent());
    } else {
      // The present task has no absence to fall back on, and its window is expected to stay
      // exactly as it was built.
      EXPECT_FALSE(r.intervals[2]->isAbsent());
      EXPECT_EQ(r.intervals[2]->domain.startMin, 0);
      EXPECT_EQ(r.intervals[2]->domain.endMax, 5);
    }
  }
}

TEST(SCumulNFNLPropagator, ATaskThatCannotComeFirstStartsAfterTheFirstCompletion) {
  // Capacity 2: a of height 2 fills [0, 4) within [0, 5); b of height 1 and
  // length 3 started before a leaves a no room: b starts at 4 at the
  // earliest. Mirrored, a's end is unaffected.
  Resource r;
  // Task a must start by 5 - 4 = 1, but b cannot end before 3. If b came first they would overlap
  // and need 3 units of 2, so b waits for the earliest end of a, 0 + 4 = 4.
  build(r, {{false, 0, 5, 4, {2}}, {false, 0, 10, 3, {1}}});
  auto* nfnl = r.model.create<SCumulNFNLPropagator>(r.intervals, r.heights, 2, nullptr);
  stest::openForPropagation(r.model);
  nfnl->delayedPropagation();
  EXPECT_EQ(r.model.conflict, nullptr);
  EXPECT_EQ(r.intervals[1]->domain.startMin, 4);
  EXPECT_EQ(r.intervals[0]->domain.startMin, 0);
  EXPECT_EQ(r.intervals[0]->domain.endMax, 5);
}

TEST(SCumulNFNLPropagator, OnMirroredTimesATaskThatCannotComeLastEndsBeforeTheLastStart) {
  Resource r;
  // Here a ends at 9 at the earliest and starts at 6 at the latest, while b must start by 10 - 3 =
  // 7. Coming last, b would overlap a, so it has to end by 6.
  build(r, {{false, 5, 10, 4, {2}}, {false, 0, 10, 3, {1}}});
  auto* nfnl = r.model.create<SCumulNFNLPropagator>(r.intervals, r.heights, 2, nullptr);
  stest::openForPropagation(r.model);
  nfnl->delayedPropagation();
  EXPECT_EQ(r.intervals[1]->domain.endMax, 6);
  EXPECT_EQ(r.intervals[0]->domain.startMin, 5);
}

TEST(SCumulNFNLPropagator, AnOptionalTaskIsIgnored) {
  Resource r;
  // These are the numbers that pushed b to 4 when it was present. As an optional task it keeps its
  // start at 0 and is not made absent either.
  build(r, {{false, 0, 5, 4, {2}}, {true, 0, 10, 3, {1}}});
  auto* nfnl = r.model.create<SCumulNFNLPropagator>(r.intervals, r.heights, 2, nullptr);
  stest::openForPropagation(r.model);
  nfnl->delayedPropagation();
  EXPECT_EQ(r.intervals[1]->domain.startMin, 0);
  EXPECT_FALSE(r.intervals[1]->isAbsent());
}

TEST(SCumulPropagators, FewerThanTwoUsableTasksChangeNothing) {
  struct Case {
    const char* name;
    std::vector<Task> tasks;
  };
  // The first task needs 3 units of a capacity of 2 in each case, so a propagator that did not
  // first require two usable tasks would have something to report.
  const std::vector<Case> cases = {
      {"one task", {{false, 0, 10, 6, {3}}}},
      {"one present, one absent-to-be", {{false, 0, 10, 6, {3}}, {true, 0, 10, 3, {1}}}},
      {"one present, one without height", {{false, 0, 10, 6, {3}}, {false, 0, 10, 3, {0}}}},
  };
  for (const Case& c : cases) {
    Resource r;
    build(r, c.tasks);
    // Absence is set before the propagators are built. The size test comes first because the
    // one-task case has no second entry to look at.
    if (c.tasks.size() > 1 && c.tasks[1].optional) (void)r.intervals[1]->setAbsent();
    auto* nfnl = r.model.create<SCumulNFNLPropagator>(r.intervals, r.heights, 2, nullptr);
    auto* ef = r.model.create<SCumulEFPropagator>(r.intervals, r.heights, 2, nullptr);
    stest::openForPropagation(r.model);
    nfnl->delayedPropagation();
    ef->delayedPropagation();
    // Even a task higher than the capacity is left alone without a pair.
    EXPECT_EQ(r.model.conflict, nullptr) << c.name;
    EXPECT_EQ(r.intervals[0]->domain.startMin, 0) << c.name;
    EXPECT_EQ(r.intervals[0]->domain.endMax, 10) << c.name;
  }
}

TEST(SCumulPropagators, HeightsAreFrozenWhenThePropagatorsAreBuilt) {
  // The pair leaves one unit free in [0, 4): with height 1 the third task
  // starts at 3 at the earliest, with height 2 at 4. Raised to 2 after the
  // propagators exist, the height still counts as 1 for them.
  const std::vector<Task> tasks = {{false, 0, 4, 4, {1}}, {false, 0, 4, 3, {1}}, {false, 0, 10, 2, {1}}};
  Resource r;
  // The heights are made by hand instead of through build, since the third one needs a range, 1 to
  // 5, that can still be raised.
  r.intervals = scumultest::makeIntervals(r.model, tasks);
  auto* h2 = r.model.createIntegerVar(false, 1, 5);
  r.heights = {r.model.createIntegerVar(false, 1, 1), r.model.createIntegerVar(false, 1, 1), h2};
  auto* ef = r.model.create<SCumulEFPropagator>(r.intervals, r.heights, 2, nullptr);
  auto* nfnl = r.model.create<SCumulNFNLPropagator>(r.intervals, r.heights, 2, nullptr);
  stest::openForPropagation(r.model);
  // The raise has to succeed, otherwise the checks below would hold without showing that the
  // height was frozen.
  ASSERT_TRUE(h2->setMin(2));
  ef->delayedPropagation();
  nfnl->delayedPropagation();
  EXPECT_EQ(ef->heights[2], 1);
  // The first two tasks need 4 + 3 = 7 units in [0, 4). Beside a task of height 1 they can use one
  // unit throughout, so 4 of the 7 fit next to it and the other 3 push its start to 3.
  EXPECT_EQ(r.intervals[2]->domain.startMin, 3);
  // Built after the raise, edge finding sees height 2 and pushes the task.
  auto* fresh = r.model.create<SCumulEFPropagator>(r.intervals, r.heights, 2, nullptr);
  fresh->delayedPropagation();
  // With height 2 nothing fits beside the task, so all 7 units come before it: 7 / 2 = 3.5 rounds
  // up to 4.
  EXPECT_EQ(r.intervals[2]->domain.startMin, 4);
}

TEST(SCumulPropagators, PrintsAndProperties) {
  Resource r;
  build(r, {{false, 0, 4, 4, {1}}, {false, 0, 4, 4, {1}}});
  auto* nfnl = r.model.create<SCumulNFNLPropagator>(r.intervals, r.heights, 2, nullptr);
  auto* ef = r.model.create<SCumulEFPropagator>(r.intervals, r.heights, 2, nullptr);
  // The id is read from the propagator rather than written as a number, so the test does not
  // depend on how many objects the model created before it.
  EXPECT_EQ(nfnl->print(false), "NFNL" + std::to_string(nfnl->id));
  EXPECT_EQ(ef->print(true), "EF" + std::to_string(ef->id));
  EXPECT_EQ(nfnl->priorityBucket(), 2);
  EXPECT_EQ(ef->priorityBucket(), 1);
  EXPECT_EQ(nfnl->classCode(), 6);
  EXPECT_FALSE(nfnl->isDynamic());
  EXPECT_FALSE(ef->isDynamic());
  EXPECT_EQ(ef->capacity, 2);
}

// Every schedule that respects the capacity survives both propagators;
// a conflict is only reported when no schedule exists.
TEST(SCumulPropagators, BoundsKeepEveryFeasibleSchedule) {
  // A fixed seed repeats the same instances on every run, and the minimum counts at the end of the
  // test rely on that.
  std::mt19937 rng(90210);
  int narrowed = 0;
  int conflicts = 0;
  int removed = 0;
  for (int round = 0; round < 700; ++round) {
    // Three to five tasks and a capacity of 1 to 3 keep the enumeration of all schedules small
    // enough for 700 rounds.
    const std::size_t n = 3 + rng() % 3;
    const std::int64_t capacity = 1 + static_cast<std::int64_t>(rng() % 3);
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < n; ++i) tasks.push_back(scumultest::randomTask(rng, 10, capacity, true));
    Resource r;
    build(r, tasks);
    auto* nfnl = r.model.create<SCumulNFNLPropagator>(r.intervals, r.heights, capacity, nullptr);
    auto* ef = r.model.create<SCumulEFPropagator>(r.intervals, r.heights, capacity, nullptr);
    stest::openForPropagation(r.model);
    // The two run in turn up to three times, because bounds narrowed by one can give the other
    // more to deduce. A conflict ends the loop, as the bounds mean nothing after it.
    for (int run = 0; run < 3 && r.model.conflict == nullptr; ++run) {
      nfnl->delayedPropagation();
      ef->delayedPropagation();
    }
    int feasible = 0;
    bool contained = true;
    std::string witness;
    // The enumeration works on the original tasks, not on the narrowed intervals, so it is an
    // independent reference for what the propagators may remove.
    scumultest::enumerateSchedules(tasks, {capacity}, [&](const std::vector<std::int64_t>& start,
                                                          const std::vector<bool>& present) {
      // Counted before the early return: after a conflict the bounds are not compared, but the
      // count must still show whether any schedule existed.
      ++feasible;
      if (r.model.conflict != nullptr) return;
      for (std::size_t i = 0; i < n && contained; ++i) {
        const SIntervalDomain& d = r.intervals[i]->domain;
        // A task that runs in the schedule must not have been made absent, and its start and end
        // must lie in the remaining window. A task left out of the schedule must not have been
        // forced present.
        const bool ok = present[i] ? !r.intervals[i]->isAbsent() && d.startMin <= start[i] &&
                                         start[i] + tasks[i].p <= d.endMax
                                   : !r.intervals[i]->isPresent();
        if (!ok) {
          contained = false;
          witness = "task " + std::to_string(i) + (present[i] ? " at " + std::to_string(start[i]) : " absent");
        }
      }
    });
    const std::string text = scumultest::instanceText(tasks, {capacity});
    ASSERT_TRUE(contained) << text << " loses " << witness;
    if (r.model.conflict != nullptr) {
      // Reporting a conflict is right only if the enumeration found no schedule at all.
      ASSERT_EQ(feasible, 0) << text << " fails with a feasible schedule";
      ++conflicts;
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (r.intervals[i]->isAbsent() && tasks[i].optional) ++removed;
      // Absent tasks are left out here, so that a removal is not counted as a narrowed window as
      // well.
      if (!r.intervals[i]->isAbsent() &&
          (r.intervals[i]->domain.startMin != tasks[i].est || r.intervals[i]->domain.endMax != tasks[i].lct)) {
        ++narrowed;
      }
    }
  }
  // Propagators that did nothing would pass every containment check above. These minimums make
  // sure that the instances really cause narrowing, removals or conflicts.
  EXPECT_GT(narrowed, 50);
  EXPECT_GT(conflicts + removed, 5);
}

// A task of length 0 runs at no time: the resource can bound neither its
// start nor its end, however full it is around it. Each case has a task of
// length 0 inside or beside a task that fills the capacity, with the
// window the zero-length task keeps.
TEST(SCumulNFNLPropagator, ATaskOfLengthZeroKeepsItsWindow) {
  struct Case {
    const char* name;
    std::vector<Task> tasks;  // the last one has length 0
    std::int64_t capacity;
  };
  // In the first case the task sits at 2 with height 2, within the window [0, 3) that the other
  // task fills. With any length it could not fit there, but with length 0 it must keep [2, 2].
  const std::vector<Case> cases = {
      {"at the end of a full task's window, height 2 of 2", {{false, 0, 3, 3, {2}}, {false, 2, 2, 0, {2}}}, 2},
      {"inside a full task's window, unit capacity", {{false, 0, 3, 3, {1}}, {false, 2, 2, 0, {1}}}, 1},
      {"free inside a full task's window", {{false, 0, 3, 3, {1}}, {false, 1, 7, 0, {1}}}, 1},
      {"mirrored: at the start of a full task's window", {{false, 4, 7, 3, {2}}, {false, 5, 5, 0, {2}}}, 2},
      {"beside two tasks that fill the capacity",
       {{false, 0, 4, 4, {1}}, {false, 0, 4, 4, {1}}, {false, 1, 3, 0, {2}}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + scumultest::instanceText(c.tasks, {c.capacity}));
    Resource r;
    build(r, c.tasks);
    auto* nfnl = r.model.create<SCumulNFNLPropagator>(r.intervals, r.heights, c.capacity, nullptr);
    auto* ef = r.model.create<SCumulEFPropagator>(r.intervals, r.heights, c.capacity, nullptr);
    stest::openForPropagation(r.model);
    nfnl->delayedPropagation();
    ef->delayedPropagation();
    EXPECT_EQ(r.model.conflict, nullptr);
    // Startup and comparison rely on the order of the list: the last task is the one of length 0,
    // and the last interval is its variable.
    const Task& zero = c.tasks.back();
    const SIntervalDomain& d = r.intervals.back()->domain;
    EXPECT_EQ(d.startMin, zero.est);
    EXPECT_EQ(d.endMax, zero.lct);
  }
}

// The brute force of BoundsKeepEveryFeasibleSchedule on task sets where a
// task may have length 0 or height 0.
TEST(SCumulPropagators, BoundsKeepEveryScheduleWithTasksOfLengthZero) {
  std::mt19937 rng(4242);
  int zeroLength = 0;
  int narrowed = 0;
  for (int round = 0; round < 700; ++round) {
    const std::size_t n = 2 + rng() % 4;
    const std::int64_t capacity = 1 + static_cast<std::int64_t>(rng() % 3);
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < n; ++i) {
      Task t = scumultest::randomTask(rng, 10, capacity, true);
      // About one task in three is turned into one of length 0, after its window has been drawn.
      if (rng() % 3 == 0) {
        t.p = 0;
        // The + 1 makes the latest end a possible point as well: a window of 2 to 6 gives an
        // offset of 0 to 4. The point is drawn before est and lct are overwritten, since it is
        // computed from both.
        const std::int64_t at = t.est + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(t.lct - t.est + 1));
        // Half of these tasks are pinned to a single point and the others keep their whole window,
        // so that both fixed and movable ones are tried.
        if (rng() % 2 == 0) t.est = t.lct = at;
        ++zeroLength;
      }
      tasks.push_back(t);
    }
    const std::string text = scumultest::instanceText(tasks, {capacity});
    SCOPED_TRACE(text);
    Resource r;
    build(r, tasks);
    auto* nfnl = r.model.create<SCumulNFNLPropagator>(r.intervals, r.heights, capacity, nullptr);
    auto* ef = r.model.create<SCumulEFPropagator>(r.intervals, r.heights, capacity, nullptr);
    stest::openForPropagation(r.model);
    for (int run = 0; run < 3 && r.model.conflict == nullptr; ++run) {
      nfnl->delayedPropagation();
      ef->delayedPropagation();
    }
    int feasible = 0;
    std::string lost;
    scumultest::enumerateSchedules(tasks, {capacity}, [&](const std::vector<std::int64_t>& start,
                                                          const std::vector<bool>& present) {
      ++feasible;
      if (r.model.conflict != nullptr || !lost.empty()) return;
      for (std::size_t i = 0; i < n && lost.empty(); ++i) {
        const SIntervalDomain& d = r.intervals[i]->domain;
        const bool ok = present[i] ? !r.intervals[i]->isAbsent() && d.startMin <= start[i] &&
                                         start[i] + tasks[i].p <= d.endMax
                                   : !r.intervals[i]->isPresent();
        // Only the first loss is recorded; once it is set, the remaining tasks and schedules are
        // skipped.
        if (!ok) lost = "task " + std::to_string(i) + (present[i] ? " at " + std::to_string(start[i]) : " absent");
      }
    });
    ASSERT_TRUE(lost.empty()) << "loses " << lost;
    if (r.model.conflict != nullptr) {
      ASSERT_EQ(feasible, 0) << "fails with a feasible schedule";
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!r.intervals[i]->isAbsent() &&
          (r.intervals[i]->domain.startMin != tasks[i].est || r.intervals[i]->domain.endMax != tasks[i].lct)) {
        ++narrowed;
      }
    }
  }
  // With 2 to 5 tasks in each of 700 rounds and one in three changed, about 800 are expected, so
  // 300 leaves a wide margin while still proving that such tasks occur.
  EXPECT_GT(zeroLength, 300);
  EXPECT_GT(narrowed, 30);
}

}  // namespace s_cumul_propagators_test
}  // namespace vorlan
