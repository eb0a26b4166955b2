/*
 * Checks the edge-finding and not-first/not-last propagators against hand-worked instances,
 * against slow set-by-set references, and against exhaustive enumeration of small instances. A
 * task list becomes interval variables through makeTasks; a propagator is created on them, the
 * model is opened for propagation, and only then does the propagator run. Some tests call
 * delayedPropagation and read the variables' domains. Others drive the snapshot by hand through
 * load, a pass, mirror and apply, and read its entries. A pass works in one time direction, so the
 * mirrored snapshot supplies the opposite bound. Random instances come from fixed seeds, so a
 * failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"
#include "scheduling/engine/variables/SIntervalSnapshot.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/STestModel.h"

namespace vorlan {

namespace sdisjproptest {

// A task of a test resource: its window [est, lct] and its fixed duration.
struct Task {
  bool optional;
  // The latest start is lct - p, so a window shorter than p leaves the task no possible start.
  std::int64_t est, lct, p;
};

// Text for failure messages, enough to rebuild a failing random instance by hand; a leading "?"
// marks an optional task.
inline std::string instanceText(const std::vector<Task>& tasks) {
  std::ostringstream out;
  for (const Task& t : tasks) out << (t.optional ? "?" : "") << "[" << t.est << ", " << t.lct << ", " << t.p << "] ";
  return out.str();
}

// Result i belongs to tasks[i], and the tests rely on this shared index. The start range is
// derived as [est, lct - p] and the end range as [est + p, lct], so both already agree with the
// fixed duration.
inline std::vector<SIntervalVar*> makeTasks(SModel& model, const std::vector<Task>& tasks) {
  std::vector<SIntervalVar*> out;
  for (const Task& t : tasks) {
    out.push_back(model.createIntervalVar(t.optional, t.est, t.lct - t.p, t.est + t.p, t.lct, t.p, t.p));
  }
  return out;
}

// Earliest completion of a set of tasks on a unary resource, preemption
// allowed: the greedy schedule by est.
inline std::int64_t refEct(const std::vector<SIntervalSnapshotEntry>& es, std::vector<std::uint32_t> set) {
  // The set is a copy, so sorting it by est leaves the caller's order by lct intact.
  std::sort(set.begin(), set.end(), [&es](std::uint32_t a, std::uint32_t b) { return es[a].est < es[b].est; });
  // An empty set ends at kSMinusInf, which exceeds no latest start or deadline.
  std::int64_t ect = kSMinusInf;
  // A task begins at the later of its own est and the end so far, leaving a gap idle if need be:
  // est 0 with p 4, then est 6 with p 3, gives 4 and then 9.
  for (std::uint32_t i : set) ect = std::max(ect, es[i].est) + es[i].p;
  return ect;
}

// What a reference pass expects: bound[i] is the new est of task i for edge finding and its new
// lct for not-last, or the old value if nothing changes.
struct RefResult {
  std::vector<std::int64_t> bound;
  bool conflict = false;
};

inline std::vector<std::uint32_t> refByLct(const std::vector<SIntervalSnapshotEntry>& es) {
  std::vector<std::uint32_t> order(es.size());
  std::iota(order.begin(), order.end(), 0U);
  // Equal lcts keep index order, which fixes which of the tied tasks a prefix contains.
  std::stable_sort(order.begin(), order.end(),
                   [&es](std::uint32_t a, std::uint32_t b) { return es[a].lct < es[b].lct; });
  return order;
}

// Edge finding set by set, every task present: for each prefix Theta of
// the tasks by lct (at least two tasks, not all), an overload of Theta is a
// conflict; a task v after Theta with ect(Theta + v) > lct(Theta) starts no
// earlier than ect(Theta).
inline RefResult refEdgeFinding(const std::vector<SIntervalSnapshotEntry>& es) {
  RefResult r;
  for (const SIntervalSnapshotEntry& e : es) r.bound.push_back(e.est);
  const std::size_t n = es.size();
  if (n < 3) return r;
  const std::vector<std::uint32_t> byLct = refByLct(es);
  std::vector<std::int64_t> bound = r.bound;
  // Theta holds k + 1 tasks, so k goes from n - 2 (all but one task) down to 1 (a pair). The index
  // is unsigned: the return for n < 3 keeps n - 2 from wrapping when n is 0 or 1, and stopping at
  // 1 keeps the decrement from wrapping.
  for (std::size_t k = n - 2; k >= 1; --k) {
    const std::vector<std::uint32_t> theta(byLct.begin(), byLct.begin() + static_cast<std::ptrdiff_t>(k) + 1);
    const std::int64_t lctTheta = es[byLct[k]].lct;
    const std::int64_t ectTheta = refEct(es, theta);
    if (ectTheta > lctTheta) {
      r.conflict = true;
      // Returning here leaves r.bound at the original ests, so raises gathered from larger
      // prefixes are dropped and a conflict comes with no narrowing.
      return r;
    }
    for (std::size_t m = k + 1; m < n; ++m) {
      std::vector<std::uint32_t> plus = theta;
      plus.push_back(byLct[m]);
      // The test uses the ests in es, not bounds already raised, so the prefixes are judged
      // independently and the largest raise wins. With [0, 10, 4] twice and [0, 20, 5], Theta is
      // the pair with ect 8; adding the third task gives 13 > 10, so its bound becomes 8.
      if (refEct(es, plus) > lctTheta) bound[byLct[m]] = std::max(bound[byLct[m]], ectTheta);
    }
  }
  r.bound = bound;
  return r;
}

// Not-last task by task, every task present: with Theta the other tasks
// whose latest start lies before lct(e), when Theta cannot end by e's
// latest start, e ends by the largest latest start among the tasks so far;
// when moreover every task taken so far must start before e ends, Theta
// must end by e's latest start or the resource fails.
inline RefResult refNotLast(const std::vector<SIntervalSnapshotEntry>& es) {
  RefResult r;
  for (const SIntervalSnapshotEntry& e : es) r.bound.push_back(e.lct);
  const std::size_t n = es.size();
  if (n < 2) return r;
  auto lst = [&es](std::uint32_t i) { return es[i].lct - es[i].p; };
  // Marks the new bounds that still count. They are copied into the result only at the end,
  // because a conflict can cancel them.
  std::vector<bool> pending(n, false);
  std::vector<std::int64_t> bound = r.bound;
  std::size_t takenBefore = 0;
  // Going by rising lct means the set of tasks with lst below lct(e) can only grow from one e to
  // the next.
  for (std::uint32_t e : refByLct(es)) {
    std::vector<std::uint32_t> theta;
    std::size_t taken = 0;
    std::int64_t maxLst = kSMinusInf;
    for (std::uint32_t j = 0; j < n; ++j) {
      if (lst(j) >= es[e].lct) continue;
      // The count and maxLst include e itself, while theta leaves it out: e is the task being
      // tested against the others.
      ++taken;
      maxLst = std::max(maxLst, lst(j));
      if (j != e) theta.push_back(j);
    }
    const std::int64_t ect = theta.empty() ? kSMinusInf : refEct(es, theta);
    // For tasks [2, 10, 5] and [0, 8, 3], take the second as e: both latest starts are 5, the
    // first task ends at 7 at the earliest, and 7 > 5, so e cannot be last and its lct drops from
    // 8 to 5.
    if (taken > 0 && ect > lst(e) && maxLst < bound[e]) {
      bound[e] = maxLst;
      pending[e] = true;
    }
    // An unchanged count means an unchanged set, so the conflict test is made only when new tasks
    // have joined. If maxLst is below e's earliest end, none of the others can follow e, so they
    // all have to end by lst(e).
    if (taken > takenBefore && maxLst < es[e].est + es[e].p && ect > lst(e)) {
      r.conflict = true;
      // Cancels the narrowings found so far, including the one just made for e. The loop goes on,
      // so tasks later in the order can still contribute bounds after a conflict.
      std::fill(pending.begin(), pending.end(), false);
    }
    takenBefore = taken;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (pending[i]) r.bound[i] = bound[i];
  }
  return r;
}

// Keeps the order of the entries, so the result can be compared with RefResult::bound as a whole.
inline std::vector<std::int64_t> estsOf(const std::vector<SIntervalSnapshotEntry>& es) {
  std::vector<std::int64_t> out;
  for (const SIntervalSnapshotEntry& e : es) out.push_back(e.est);
  return out;
}

inline std::vector<std::int64_t> lctsOf(const std::vector<SIntervalSnapshotEntry>& es) {
  std::vector<std::int64_t> out;
  for (const SIntervalSnapshotEntry& e : es) out.push_back(e.lct);
  return out;
}

// Draws est from 0 to 39, p from 1 to 8 and a slack from 0 to spread - 1, so every task fits its
// own window. A small spread gives tight instances, a large one loose instances.
inline std::vector<Task> randomPresentTasks(std::mt19937& rng, std::size_t n, std::int64_t spread) {
  std::vector<Task> tasks;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t est = static_cast<std::int64_t>(rng() % 40);
    const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % 8);
    tasks.push_back({false, est, est + p + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(spread)), p});
  }
  return tasks;
}

// One pass of the propagator against the reference, on real times and then
// on mirrored ones; the bound checked is est (edge finding) or lct.
// How many passes narrowed a bound and how many found a conflict.
struct PassCounts {
  int narrowed = 0;
  int conflicts = 0;
};

template <class P, class Pass, class Ref>
void comparePasses(const std::vector<Task>& tasks, Pass pass, Ref ref, bool onLct, PassCounts& counts) {
  SModel model;
  const std::vector<SIntervalVar*> vs = makeTasks(model, tasks);
  P* prop = model.create<P>(vs);
  stest::openForPropagation(model);
  prop->snapshot.load();
  // The snapshot is not reloaded between the sides, so the mirrored pass starts from entries the
  // first pass may have narrowed.
  for (int side = 0; side < 2; ++side) {
    if (side == 1) prop->snapshot.mirror();
    // Copied after mirroring and before the pass, so the reference receives exactly the input the
    // propagator sees.
    const std::vector<SIntervalSnapshotEntry> before = prop->snapshot.entries;
    const RefResult expected = ref(before);
    // The conflict and the change marks are cleared for each side; otherwise a result of the first
    // side would be read as one of the second.
    model.conflict = nullptr;
    prop->snapshot.changed.clear();
    (prop->*pass)();
    ASSERT_EQ(model.conflict != nullptr, expected.conflict) << instanceText(tasks) << " side " << side;
    counts.conflicts += expected.conflict ? 1 : 0;
    // Adds one per pass with any changed bound, however many tasks changed.
    counts.narrowed += expected.bound != (onLct ? lctsOf(before) : estsOf(before)) ? 1 : 0;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
      const SIntervalSnapshotEntry& e = prop->snapshot.entries[i];
      ASSERT_EQ(onLct ? e.lct : e.est, expected.bound[i]) << instanceText(tasks) << " side " << side << " task " << i;
      // The change mark has to be set exactly when the bound moved; a stray mark fails as much as
      // a missing one.
      ASSERT_EQ(prop->snapshot.changed.test(static_cast<std::uint32_t>(i)),
                (onLct ? before[i].lct : before[i].est) != expected.bound[i])
          << instanceText(tasks) << " side " << side << " task " << i;
    }
  }
}

// Calls visit(start, present) for every schedule of the tasks (fixed
// durations, integer starts in their windows) whose present tasks do not
// overlap; optional tasks are tried absent and present.
template <class Visit>
void enumerateSchedules(const std::vector<Task>& tasks, std::size_t i, std::vector<std::int64_t>& start,
                        std::vector<bool>& present, Visit& visit) {
  if (i == tasks.size()) {
    visit(start, present);
    return;
  }
  // The absent branch leaves start[i] stale, so a start may be read only where present is true.
  if (tasks[i].optional) {
    present[i] = false;
    enumerateSchedules(tasks, i + 1, start, present, visit);
  }
  present[i] = true;
  for (std::int64_t s = tasks[i].est; s + tasks[i].p <= tasks[i].lct; ++s) {
    bool fits = true;
    for (std::size_t j = 0; j < i && fits; ++j) {
      // Tasks may touch: one ending at 4 and another starting at 4 do not overlap.
      if (present[j]) fits = s + tasks[i].p <= start[j] || start[j] + tasks[j].p <= s;
    }
    if (!fits) continue;
    start[i] = s;
    enumerateSchedules(tasks, i + 1, start, present, visit);
  }
  // Resets the flag so the caller continues with its next start from a clean state.
  present[i] = false;
}

}  // namespace sdisjproptest

using sdisjproptest::Task;

TEST(SDisjointEFPropagator, RaisesTheStartOfATaskThatCannotFitBeforeAPair) {
  SModel model;
  const auto vs = sdisjproptest::makeTasks(model, {{false, 0, 10, 4}, {false, 0, 10, 4}, {false, 0, 20, 5}});
  auto* ef = model.create<SDisjointEFPropagator>(vs);
  stest::openForPropagation(model);
  ef->delayedPropagation();
  EXPECT_EQ(model.conflict, nullptr);
  // The pair needs 8 of its 10 units and all three tasks need 13, so task 2 cannot fit in before
  // 10 and waits for the pair's earliest end, 8.
  EXPECT_EQ(vs[2]->domain.startMin, 8);
  EXPECT_EQ(vs[0]->domain.startMin, 0);
  EXPECT_EQ(vs[0]->domain.endMax, 10);
  EXPECT_EQ(vs[1]->domain.startMin, 0);
  EXPECT_EQ(vs[1]->domain.endMax, 10);
}

// Edge finding needs at least three tasks, so a pair is narrowed only by the other propagator. Its
// bounds are checked before the second propagator runs, to tell the two effects apart.
TEST(SDisjointEFPropagator, TwoTasksAreLeftToNotFirstNotLast) {
  struct Case {
    const char* name;
    std::vector<Task> tasks;
    std::int64_t nfnlEndMax1;  // task 1's end max after not-first/not-last
  };
  const std::vector<Case> cases = {
      {"pair with a forced order", {{false, 2, 10, 5}, {false, 0, 8, 3}}, 5},
      {"two tasks with room", {{false, 0, 20, 5}, {false, 0, 20, 3}}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    const auto vs = sdisjproptest::makeTasks(model, c.tasks);
    auto* ef = model.create<SDisjointEFPropagator>(vs);
    auto* nfnl = model.create<SDisjointNFNLPropagator>(vs);
    stest::openForPropagation(model);
    ef->delayedPropagation();
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(vs[i]->domain.startMin, c.tasks[i].est);
      EXPECT_EQ(vs[i]->domain.endMax, c.tasks[i].lct);
    }
    nfnl->delayedPropagation();
    EXPECT_EQ(model.conflict, nullptr);
    // In the first case task 0 cannot end before 7 while task 1 must start by 5, so task 1 goes
    // first and ends by task 0's latest start, 5. In the second, task 0 can end at 5, well before
    // task 1's latest start 17, so nothing moves.
    EXPECT_EQ(vs[1]->domain.endMax, c.nfnlEndMax1);
  }
  // Even an overloaded pair is left alone by edge finding.
  SModel model;
  const auto vs = sdisjproptest::makeTasks(model, {{false, 0, 5, 4}, {false, 0, 5, 4}});
  auto* ef = model.create<SDisjointEFPropagator>(vs);
  stest::openForPropagation(model);
  ef->delayedPropagation();
  EXPECT_EQ(model.conflict, nullptr);
}

TEST(SDisjointPropagators, OneTaskIsNeverNarrowed) {
  SModel model;
  const auto vs = sdisjproptest::makeTasks(model, {{false, 0, 5, 4}, {true, 0, 3, 4}});
  // A duration of 4 in a window of 3 makes the optional task absent at creation, which leaves a
  // single task on the resource.
  ASSERT_TRUE(vs[1]->isAbsent());
  auto* ef = model.create<SDisjointEFPropagator>(vs);
  auto* nfnl = model.create<SDisjointNFNLPropagator>(vs);
  stest::openForPropagation(model);
  ef->delayedPropagation();
  nfnl->delayedPropagation();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(vs[0]->domain.startMin, 0);
  EXPECT_EQ(vs[0]->domain.endMax, 5);
}

TEST(SDisjointEFPropagator, AnOptionalTaskThatCannotFitBecomesAbsent) {
  SModel model;
  const auto vs = sdisjproptest::makeTasks(model, {{false, 0, 10, 4}, {false, 0, 10, 4}, {true, 0, 10, 3}});
  auto* ef = model.create<SDisjointEFPropagator>(vs);
  stest::openForPropagation(model);
  ef->delayedPropagation();
  EXPECT_EQ(model.conflict, nullptr);
  // With the pair, the optional task would need 11 units by 10: it could start no earlier than 8
  // but no later than 7. Being optional it is dropped, with no conflict.
  EXPECT_TRUE(vs[2]->isAbsent());
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(vs[i]->isPresent());
    EXPECT_EQ(vs[i]->domain.startMin, 0);
    EXPECT_EQ(vs[i]->domain.endMax, 10);
  }
}

TEST(SDisjointEFPropagator, AnOverloadIsReportedAsTheModelConflict) {
  SModel model;
  // The first two tasks need 6 units in [0, 5]. The loose third task is there because edge finding
  // does nothing with only two.
  const auto vs = sdisjproptest::makeTasks(model, {{false, 0, 5, 3}, {false, 0, 5, 3}, {false, 0, 20, 2}});
  auto* ef = model.create<SDisjointEFPropagator>(vs);
  stest::openForPropagation(model);
  ef->delayedPropagation();
  ASSERT_NE(model.conflict, nullptr);
  // The task reported is the last of the overloaded set in lct order.
  EXPECT_EQ(model.conflict, vs[1]);
}

TEST(SDisjointPropagators, PrintsAndProperties) {
  SModel model;
  const auto vs = sdisjproptest::makeTasks(model, {{false, 0, 5, 3}, {false, 0, 5, 3}});
  auto* ef = model.create<SDisjointEFPropagator>(vs);
  auto* nfnl = model.create<SDisjointNFNLPropagator>(vs);
  EXPECT_EQ(ef->print(false), "EF" + std::to_string(ef->id));
  EXPECT_EQ(nfnl->print(false), "NFNL" + std::to_string(nfnl->id));
  EXPECT_EQ(ef->print(true), "EF" + std::to_string(ef->id));
  // The long form adds the owner in parentheses; without an owner, as for ef above, both forms
  // print the same.
  nfnl->owner = ef;
  EXPECT_EQ(nfnl->print(true), "NFNL" + std::to_string(nfnl->id) + "(EF" + std::to_string(ef->id) + ")");
  EXPECT_EQ(ef->priorityBucket(), 1);
  EXPECT_EQ(nfnl->priorityBucket(), 2);
  EXPECT_EQ(ef->classCode(), 6);
  EXPECT_TRUE(ef->isResourcePropagator());
  EXPECT_FALSE(ef->registersLast());
  EXPECT_FALSE(ef->isDynamic());
  EXPECT_FALSE(nfnl->isDynamic());
}

TEST(SDisjointPropagators, ScheduledRunsGoThroughTheirBuckets) {
  SModel model;
  const auto vs = sdisjproptest::makeTasks(model, {{false, 0, 10, 4}, {false, 0, 10, 4}, {false, 0, 20, 5}});
  auto* ef = model.create<SDisjointEFPropagator>(vs);
  stest::openForPropagation(model);
  // The propagator is not called directly: scheduling it is enough for the raised start to be
  // visible on return.
  model.scheduleDelayed(ef);
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_EQ(vs[2]->domain.startMin, 8);
}

TEST(SDisjointEFPropagator, PassMatchesQuadraticEdgeFinding) {
  std::mt19937 rng(20261229);
  sdisjproptest::PassCounts counts;
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = 1 + rng() % 30;
    // Even rounds draw slacks below 30 and odd rounds below 120, mixing crowded and loose
    // resources.
    const auto tasks = sdisjproptest::randomPresentTasks(rng, n, round % 2 == 0 ? 30 : 120);
    sdisjproptest::comparePasses<SDisjointEFPropagator>(tasks, &SDisjointEFPropagator::edgeFindingPass,
                                                        sdisjproptest::refEdgeFinding, false, counts);
    // A failed ASSERT leaves only comparePasses, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
  // The instances exercise both the narrowing and the conflicts.
  EXPECT_GT(counts.narrowed, 50);
  EXPECT_GT(counts.conflicts, 20);
}

TEST(SDisjointNFNLPropagator, PassMatchesQuadraticNotLast) {
  std::mt19937 rng(7771);
  sdisjproptest::PassCounts counts;
  for (int round = 0; round < 400; ++round) {
    const std::size_t n = 1 + rng() % 30;
    const auto tasks = sdisjproptest::randomPresentTasks(rng, n, round % 2 == 0 ? 30 : 120);
    sdisjproptest::comparePasses<SDisjointNFNLPropagator>(tasks, &SDisjointNFNLPropagator::notLastPass,
                                                          sdisjproptest::refNotLast, true, counts);
    if (HasFatalFailure()) return;
  }
  // The instances exercise both the narrowing and the conflicts.
  EXPECT_GT(counts.narrowed, 50);
  // Without these minimums, the comparison could pass on instances where neither side finds
  // anything.
  EXPECT_GT(counts.conflicts, 20);
}

// Tests soundness by brute force: no schedule that fits the original windows may be excluded by
// the propagators.
TEST(SDisjointPropagators, BoundsKeepEveryFeasibleSchedule) {
  std::mt19937 rng(424242);
  int narrowed = 0;
  int conflicts = 0;
  int removed = 0;
  for (int round = 0; round < 600; ++round) {
    const std::size_t n = 3 + rng() % 5;
    std::vector<Task> tasks;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t est = static_cast<std::int64_t>(rng() % 8);
      const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % 3);
      // Braced initializers are evaluated left to right, so the optional flag is drawn before the
      // slack and the sequence stays reproducible.
      tasks.push_back({rng() % 3 == 0, est, est + p + static_cast<std::int64_t>(rng() % 5), p});
    }
    SModel model;
    const auto vs = sdisjproptest::makeTasks(model, tasks);
    auto* nfnl = model.create<SDisjointNFNLPropagator>(vs);
    auto* ef = model.create<SDisjointEFPropagator>(vs);
    stest::openForPropagation(model);
    // The second run starts from the bounds of the first, which also tests the propagators on
    // domains they have narrowed themselves. A conflict ends the runs.
    for (int run = 0; run < 2 && model.conflict == nullptr; ++run) {
      nfnl->delayedPropagation();
      ef->delayedPropagation();
    }
    int feasible = 0;
    bool contained = true;
    std::string witness;
    auto visit = [&](const std::vector<std::int64_t>& start, const std::vector<bool>& present) {
      ++feasible;
      // After a conflict the domains are not compared; the schedules are only counted, since a
      // single one would refute the conflict.
      if (model.conflict != nullptr) return;
      for (std::size_t i = 0; i < n && contained; ++i) {
        const SIntervalDomain& d = vs[i]->domain;
        // A task present in the schedule must not have been made absent and must fit its narrowed
        // bounds; a task absent in it must not have been forced present.
        const bool ok = present[i] ? !vs[i]->isAbsent() && d.startMin <= start[i] && start[i] + tasks[i].p <= d.endMax
                                   : !vs[i]->isPresent();
        if (!ok) {
          contained = false;
          witness = "task " + std::to_string(i) + (present[i] ? " at " + std::to_string(start[i]) : " absent");
        }
      }
    };
    std::vector<std::int64_t> start(n, 0);
    std::vector<bool> present(n, false);
    // Enumerates over the original task windows rather than the narrowed domains, which would hide
    // any lost schedule.
    sdisjproptest::enumerateSchedules(tasks, 0, start, present, visit);
    ASSERT_TRUE(contained) << sdisjproptest::instanceText(tasks) << " loses " << witness;
    if (model.conflict != nullptr) {
      // Only this direction is required: an instance with no feasible schedule may pass without a
      // conflict, because the propagators need not detect every failure.
      ASSERT_EQ(feasible, 0) << sdisjproptest::instanceText(tasks) << " fails with a feasible schedule";
      ++conflicts;
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (vs[i]->isAbsent() && tasks[i].optional) ++removed;
      if (!vs[i]->isAbsent() && (vs[i]->domain.startMin != tasks[i].est || vs[i]->domain.endMax != tasks[i].lct)) {
        ++narrowed;
      }
    }
  }
  EXPECT_GT(narrowed, 50);
  EXPECT_GT(conflicts, 20);
  EXPECT_GT(removed, 20);
}

// Arithmetic at the ends of the value range must saturate. An open est has to stay at minus
// infinity when durations are added, and two durations of 2^62 sum to 2^63, one more than a signed
// 64-bit integer holds, which must count as an overload and not wrap to a negative end.
TEST(SDisjointPropagators, InfiniteBoundsAndHugeDurationsSaturate) {
  constexpr std::int64_t kHuge = std::int64_t{1} << 62;
  constexpr std::int64_t kInf = kSPlusInf;
  constexpr std::int64_t kNegInf = kSMinusInf;
  struct Case {
    const char* name;
    std::vector<Task> tasks;
    bool conflict;
    std::vector<std::int64_t> startMin;  // after both propagators
    std::vector<std::int64_t> endMax;
  };
  const std::vector<Case> cases = {
      {"an infinite horizon",
       {{false, 0, 10, 4}, {false, 0, 10, 4}, {false, 0, kInf, 5}},
       false,
       {0, 0, 8},
       {10, 10, kInf}},
      {"open starts",
       {{false, kNegInf, 10, 4}, {false, kNegInf, 10, 4}, {false, kNegInf, 20, 5}},
       false,
       {kNegInf, kNegInf, kNegInf},
       {10, 10, 20}},
      {"durations whose sum leaves the value space",
       {{false, 0, kInf - 10, kHuge}, {false, 0, kInf - 10, kHuge}, {false, 0, kInf - 10, kHuge}},
       true,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SModel model;
    const auto vs = sdisjproptest::makeTasks(model, c.tasks);
    auto* nfnl = model.create<SDisjointNFNLPropagator>(vs);
    auto* ef = model.create<SDisjointEFPropagator>(vs);
    stest::openForPropagation(model);
    ef->delayedPropagation();
    nfnl->delayedPropagation();
    EXPECT_EQ(model.conflict != nullptr, c.conflict);
    // No bounds are defined after a conflict, so that case leaves its expected lists empty.
    if (c.conflict) continue;
    for (std::size_t i = 0; i < vs.size(); ++i) {
      EXPECT_EQ(vs[i]->domain.startMin, c.startMin[i]) << i;
      EXPECT_EQ(vs[i]->domain.endMax, c.endMax[i]) << i;
    }
  }
}

TEST(SDisjointEFPropagator, AConflictOfTheFirstPassStillLetsTheSecondPassWriteBack) {
  // On real times {A, B} overloads [0, 5]; on mirrored times the pass finds
  // that A ends before {B, C}, so A's end max falls to 2.
  SModel model;
  // On real times A ends at 3 and B at 6, past 5. With times negated, A is [-4, 0], B [-5, -2] and
  // C [-100, -1]; B and C end at -2, and adding A gives 1 > -1, so A starts no earlier than -2,
  // which is an end max of 2.
  const auto vs = sdisjproptest::makeTasks(model, {{false, 0, 4, 3}, {false, 2, 5, 3}, {false, 1, 100, 1}});
  auto* ef = model.create<SDisjointEFPropagator>(vs);
  stest::openForPropagation(model);
  ef->snapshot.load();
  ef->edgeFindingPass();
  EXPECT_EQ(model.conflict, vs[1]);
  // The overload is found before any bound is written, so the first pass marks no change.
  EXPECT_TRUE(ef->snapshot.changed.none());
  ef->snapshot.mirror();
  ef->edgeFindingPass();
  // Mirrors back first, so that the entries are in real time when they are read and applied.
  ef->snapshot.mirror();
  EXPECT_EQ(ef->snapshot.entries[0].lct, 2);
  EXPECT_TRUE(ef->snapshot.changed.test(0));
  ef->snapshot.apply();
  EXPECT_LE(vs[0]->domain.endMax, 2);
  // A's earliest end is 3, beyond its new end max of 2, and writing back must not clear the
  // conflict already recorded.
  EXPECT_NE(model.conflict, nullptr);
}

TEST(SDisjointNFNLPropagator, AnOptionalTaskThatMustPrecedeButDoesNotFitBecomesAbsent) {
  // Task 2 must start before task 0 can end, so it would precede it with
  // task 1; both cannot end by task 0's latest start 4.
  SModel model;
  // The latest starts are 4, 2 and 6, all before task 0's earliest end 7, so tasks 1 and 2 would
  // both have to precede task 0. Together they end at 5, past its latest start 4; task 1 alone
  // ends at 2, so dropping the optional task resolves it.
  const auto vs = sdisjproptest::makeTasks(model, {{false, 3, 8, 4}, {false, 0, 4, 2}, {true, 0, 9, 3}});
  auto* nfnl = model.create<SDisjointNFNLPropagator>(vs);
  stest::openForPropagation(model);
  nfnl->snapshot.load();
  nfnl->notLastPass();
  EXPECT_EQ(model.conflict, nullptr);
  EXPECT_TRUE(nfnl->snapshot.entries[2].isAbsent());
  EXPECT_TRUE(nfnl->snapshot.changed.test(2));
  // The optional task must not tighten the present ones: had it counted, task 0's lct would have
  // fallen from 8 to 6.
  EXPECT_FALSE(nfnl->snapshot.changed.test(0));
  EXPECT_FALSE(nfnl->snapshot.changed.test(1));
  // Only the real-time pass ran, so the entries can be applied without mirroring back.
  nfnl->snapshot.apply();
  EXPECT_TRUE(vs[2]->isAbsent());
  EXPECT_EQ(vs[0]->domain.startMin, 3);
  EXPECT_EQ(vs[1]->domain.endMax, 4);
}

}  // namespace vorlan
