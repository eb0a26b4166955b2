/*
 * Checks the views through which a task reads and writes its start, duration and end, over an
 * interval decision or over integer nodes. A test builds a small model, puts a view on its nodes,
 * calls setters through the Dag and reads back the tentative values; nothing is committed.
 * Fixed-duration views take the duration from a table that may depend on the resource, while
 * variable ones read it from the model. A setter answers whether its request holds, and a refusal
 * must leave the nodes as they were. Hand-written cases, exact checks of the integer views and a
 * random run with a step log cover this contract.
 */
#include "localsearch/tasks/TaskView.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/tasks/TaskFamily.h"

namespace vorlan {
namespace task_view_test {

using testing_interval::Domain;
using testing_interval::kInf;
using testing_interval::Model;
using testing_interval::sameCell;
using testing_interval::Spec;
using testing_interval::text;

// The short names keep the case table readable; the random test also uses `kAbsent` to recognise
// intervals that must never be written.
constexpr std::int32_t kAbsent = NodeIntervalStructure::kAlwaysAbsent;
constexpr std::int32_t kPresent = NodeIntervalStructure::kAlwaysPresent;
constexpr std::int32_t kOptional = NodeIntervalStructure::kOptional;

// Node 0 the interval decision behind the task, node 1 an integer
// decision, node 2 its sum, the objective.
Spec oneInterval(const Domain& domain) {
  // A node's index is its place in this list, and `domains[0]` belongs to the interval at index 0.
  // The objective sums node 1 only, so it does not depend on the interval the setters write.
  Spec spec{{{kind::kInterval}, {kind::kInteger, {}, testing_interval::kInt, 0, 3}, {kind::kSum, {1}}}};
  spec.domains[0] = domain;
  spec.objective = 2;
  return spec;
}

// A family of two resources: the fixed-duration views take 4 on resource
// 0 and 6 on resource 1.
struct Fixture {
  // The resources are constructed from `family`, so it is declared before them and destroyed after
  // them.
  Fixture() : family(kFixedDurations, kSeveralResources, kSequenceChain) {
    r0 = std::make_unique<TaskResource>(family, 0, 0, 0.0, nullptr);
    r1 = std::make_unique<TaskResource>(family, 1, 0, 0.0, nullptr);
  }
  TaskFamily family;
  std::unique_ptr<TaskResource> r0;
  std::unique_ptr<TaskResource> r1;
};

// Reads the tentative interval, so a setter's write is visible without a commit.
IntervalCell cellOf(const Model& m) { return testing_interval::tentativeOf(m.interval(0)); }

enum class ViewKind { FixedInterval, VariableInterval };
// `Remove` has to stay last: the random test draws an operation from the first five values in
// order to leave it out. A new setter belongs before it, with that bound raised.
enum class Op { SetStart, Place, SetDuration, SetEnd, FitToResource1, Remove };

// `a` and `b` are the operation's arguments. `Place` uses both, as start and length; `SetStart`,
// `SetDuration` and `SetEnd` use `a` alone; the other two ignore both and are given zeros. For a
// refusal `after` repeats `before`.
struct SetterCase {
  const char* name;
  ViewKind view;
  Domain domain;
  IntervalCell before;
  Op op;
  double a;
  double b;
  bool result;
  IntervalCell after;
};

// The fixed view gets one duration per resource, so fitting to resource 1 asks for length 6. The
// variable view gets no durations, as it reads the interval's length.
std::unique_ptr<TaskVar> makeView(ViewKind kind, TaskFamily& family) {
  if (kind == ViewKind::FixedInterval) {
    return std::make_unique<TaskFixedTimeInterval>(0, family, std::vector<double>{4, 6}, 0);
  }
  return std::make_unique<TaskVariableTimeInterval>(0, family, 0);
}

bool apply(TaskVar& view, Dag& dag, Op op, double a, double b, const TaskResource& r1) {
  switch (op) {
    case Op::SetStart: return view.setStart(dag, a);
    case Op::Place: return view.place(dag, a, b);
    case Op::SetDuration: return view.setDuration(dag, a);
    case Op::SetEnd: return view.setEnd(dag, a);
    case Op::FitToResource1: return view.fitToResource(dag, r1);
    // `remove` reports nothing, so true is returned for it. The case of an always-present task
    // therefore expects true although the interval stays as it was.
    case Op::Remove: view.remove(dag); return true;
  }
  return false;
}

// The ranges are start, end and length, in that order, followed by the presence mode.
const Domain kD{{0, 20}, {0, 30}, {2, 8}, kOptional};
const Domain kDAbsent{{0, 20}, {0, 30}, {2, 8}, kAbsent};
// The end maximum 24 is what makes late tasks collide: a task at 20 has room for a length of 4 at
// most unless it moves left.
const Domain kDTightEnd{{0, 20}, {0, 24}, {2, 8}, kOptional};
// With the start pinned at 20 that shift to the left is impossible, so a fit to length 6 has to
// refuse.
const Domain kDPinnedStart{{20, 20}, {0, 24}, {2, 8}, kOptional};
const Domain kDPresent{{0, 20}, {0, 30}, {2, 8}, kPresent};

class TaskViewSetterTest : public ::testing::TestWithParam<SetterCase> {};

// Each setter either writes the interval it promises, present, or refuses
// and leaves the decision as it was; an always-absent interval refuses
// every setter.
TEST_P(TaskViewSetterTest, WritesOrRefusesLeavingTheIntervalUnchanged) {
  const SetterCase& c = GetParam();
  Fixture f;
  Model m(oneInterval(c.domain));
  (void)m.dag->setIntervalValue(0, c.before.start, c.before.end, c.before.present);
  auto view = makeView(c.view, f.family);
  // Fitting is always against resource 1, whose duration 6 differs from the lengths the cases
  // begin with.
  EXPECT_EQ(apply(*view, *m.dag, c.op, c.a, c.b, *f.r1), c.result) << c.name;
  // The interval is compared whatever the setter answered, so a refusal that had already written
  // something fails here.
  EXPECT_TRUE(sameCell(cellOf(m), c.after)) << c.name << ": " << text(cellOf(m)) << " instead of " << text(c.after);
}

// Fitting [20, 22] to length 6 would end at 26, past 24, so it becomes [18, 24]. A fixed view's
// `setStart` keeps the interval's own length, not the resource's: [2, 5] moves to [6, 9]. `setEnd`
// to 3 from start 2 asks for length 1, is raised to the minimum 2 and gives [2, 4]. `setEnd` to 30
// from start 18 is refused, not cut back to the end maximum 24. Placing a task on the interval it
// already holds, but absent, still has to make it present.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskViewSetterTest,
    ::testing::Values(
        SetterCase{"fixed place writes present", ViewKind::FixedInterval, kD, {0, 3, false}, Op::Place, 5, 4, true,
                   {5, 9, true}},
        SetterCase{"fixed place on an always-absent task", ViewKind::FixedInterval, kDAbsent, {0, 3, false},
                   Op::Place, 5, 4, false, {0, 3, false}},
        SetterCase{"fixed place on the interval it holds, absent", ViewKind::FixedInterval, kD, {5, 9, false},
                   Op::Place, 5, 4, true, {5, 9, true}},
        SetterCase{"fixed place below the length minimum", ViewKind::FixedInterval, kD, {2, 5, true}, Op::Place, 5,
                   1, false, {2, 5, true}},
        SetterCase{"fixed place past the start maximum", ViewKind::FixedInterval, kD, {2, 5, true}, Op::Place, 25, 4,
                   false, {2, 5, true}},
        SetterCase{"fixed setStart keeps the length", ViewKind::FixedInterval, kD, {2, 5, true}, Op::SetStart, 6, 0,
                   true, {6, 9, true}},
        SetterCase{"fixed setStart on an always-absent task", ViewKind::FixedInterval, kDAbsent, {2, 5, false},
                   Op::SetStart, 6, 0, false, {2, 5, false}},
        SetterCase{"fixed setDuration refuses", ViewKind::FixedInterval, kD, {2, 5, true}, Op::SetDuration, 4, 0,
                   false, {2, 5, true}},
        SetterCase{"fixed setEnd refuses", ViewKind::FixedInterval, kD, {2, 5, true}, Op::SetEnd, 9, 0, false,
                   {2, 5, true}},
        SetterCase{"fit takes the resource's duration", ViewKind::FixedInterval, kD, {2, 5, true},
                   Op::FitToResource1, 0, 0, true, {2, 8, true}},
        SetterCase{"fit shifts left into the end maximum", ViewKind::FixedInterval, kDTightEnd, {20, 22, true},
                   Op::FitToResource1, 0, 0, true, {18, 24, true}},
        SetterCase{"fit refused when the shift leaves the start range", ViewKind::FixedInterval, kDPinnedStart,
                   {20, 22, true}, Op::FitToResource1, 0, 0, false, {20, 22, true}},
        SetterCase{"fit on an always-absent task", ViewKind::FixedInterval, kDAbsent, {2, 5, false},
                   Op::FitToResource1, 0, 0, false, {2, 5, false}},
        SetterCase{"fixed remove of an optional task", ViewKind::FixedInterval, kD, {2, 5, true}, Op::Remove, 0, 0,
                   true, {2, 5, false}},
        SetterCase{"variable setStart keeps the length", ViewKind::VariableInterval, kD, {2, 5, true}, Op::SetStart,
                   4, 0, true, {4, 7, true}},
        SetterCase{"variable setStart past the end maximum", ViewKind::VariableInterval, kDTightEnd, {2, 8, true},
                   Op::SetStart, 19, 0, false, {2, 8, true}},
        SetterCase{"variable setStart on an always-absent task", ViewKind::VariableInterval, kDAbsent,
                   {2, 5, false}, Op::SetStart, 4, 0, false, {2, 5, false}},
        SetterCase{"variable place on an always-absent task", ViewKind::VariableInterval, kDAbsent, {2, 5, false},
                   Op::Place, 4, 3, false, {2, 5, false}},
        SetterCase{"variable setDuration keeps the start", ViewKind::VariableInterval, kD, {2, 5, true},
                   Op::SetDuration, 6, 0, true, {2, 8, true}},
        SetterCase{"variable setDuration moves left at the end maximum", ViewKind::VariableInterval, kDTightEnd,
                   {20, 22, true}, Op::SetDuration, 6, 0, true, {18, 24, true}},
        SetterCase{"variable setDuration on an always-absent task", ViewKind::VariableInterval, kDAbsent,
                   {2, 5, false}, Op::SetDuration, 4, 0, false, {2, 5, false}},
        SetterCase{"variable setEnd below the minimum length", ViewKind::VariableInterval, kD, {2, 7, true},
                   Op::SetEnd, 3, 0, true, {2, 4, true}},
        SetterCase{"variable setEnd to the end it has", ViewKind::VariableInterval, kD, {2, 7, true}, Op::SetEnd, 7,
                   0, true, {2, 7, true}},
        SetterCase{"variable setEnd past the end maximum", ViewKind::VariableInterval, kDTightEnd, {18, 20, true},
                   Op::SetEnd, 30, 0, false, {18, 20, true}},
        SetterCase{"variable setEnd on an always-absent task", ViewKind::VariableInterval, kDAbsent, {2, 5, false},
                   Op::SetEnd, 6, 0, false, {2, 5, false}},
        SetterCase{"variable remove of an optional task", ViewKind::VariableInterval, kD, {2, 5, true}, Op::Remove,
                   0, 0, true, {2, 5, false}},
        SetterCase{"variable remove of an always-present task", ViewKind::VariableInterval, kDPresent,
                   {2, 5, true}, Op::Remove, 0, 0, true, {2, 5, true}}));

// The fixed-duration views read the duration of the resource (one value
// for all, or one per resource), and the end from it, whatever the
// interval's own length.
TEST(TaskViewTest, FixedDurationsFollowTheResource) {
  Fixture f;
  Model m(oneInterval(kD));
  (void)m.dag->setIntervalValue(0, 2, 5, true);
  // Both fixed views and the variable one further down sit on the same interval node 0, so
  // differing answers come from the kind of view and not from the data.
  TaskFixedTimeInterval perResource(0, f.family, {4, 6}, 0);
  TaskFixedTimeInterval shared(1, f.family, {7}, 0);
  EXPECT_EQ(perResource.duration(*m.dag, *f.r0), 4);
  EXPECT_EQ(perResource.duration(*m.dag, *f.r1), 6);
  EXPECT_EQ(perResource.end(*m.dag, *f.r1), 8);  // not the interval's end 5
  // A table with a single entry serves both resources.
  EXPECT_EQ(shared.duration(*m.dag, *f.r0), 7);
  EXPECT_EQ(shared.duration(*m.dag, *f.r1), 7);
  // A fixed duration leaves no range, so minimum and maximum both equal it, although the
  // interval's own lengths run from 2 to 8.
  EXPECT_EQ(shared.minDuration(*m.dag, *f.r1), 7);
  EXPECT_EQ(shared.maxDuration(*m.dag, *f.r1), 7);
  EXPECT_TRUE(perResource.isOptional(*m.dag));
  TaskVariableTimeInterval variable(2, f.family, 0);
  // The variable view ignores the resource and reads [2, 5] itself, giving 3 where the fixed view
  // gives 4.
  EXPECT_EQ(variable.duration(*m.dag, *f.r0), 3);
  EXPECT_EQ(variable.end(*m.dag, *f.r0), 5);
  // The length may drop only from 3 to its minimum 2, which binds well before the start maximum
  // does.
  EXPECT_EQ(variable.rightShrinkRoom(*m.dag), 1);  // min(20 - 2, 3 - 2)
  // Here the start binds: it can go down by 2 to reach 0, while the length could still grow by 5.
  EXPECT_EQ(variable.leftGrowRoom(*m.dag), 2);     // min(8 - 3, 2 - 0)
}

// Node 0 an integer start [0, 20], node 1 an integer duration [1, 5],
// nodes 2 and 3 constants 7 and 2, node 4 an integer decision pinned to
// [4, 4], node 5 the objective.
Spec integerTasks() {
  using testing_interval::constant;
  using testing_interval::kInt;
  // The views are given nodes by their position in this list, so inserting a node would shift the
  // indices used in the test below.
  Spec spec{{{kind::kInteger, {}, kInt, 0, 20},
             {kind::kInteger, {}, kInt, 1, 5},
             constant(7),
             constant(2),
             {kind::kInteger, {}, kInt, 4, 4},
             {kind::kSum, {0}}}};
  spec.objective = 5;
  return spec;
}

// The integer views: rule checks against the node bounds, setEnd clamps
// into the duration bounds, and only constants make a task fixed.
TEST(TaskViewTest, IntegerViewsKeepTheirNodesWithinBounds) {
  Fixture f;
  Model m(integerTasks());
  Dag& dag = *m.dag;
  TaskFixedTimeInteger fixed(0, f.family, {3}, 0);
  // The start node's range is [0, 20], so both calls lie just outside it, one on each side.
  EXPECT_FALSE(fixed.setStart(dag, 21));
  EXPECT_FALSE(fixed.setStart(dag, -1));
  EXPECT_TRUE(fixed.place(dag, 6, 100));  // the duration is fixed
  EXPECT_EQ(dag.tValue(0), 6);
  // Asking for the start the task already has counts as success, not as a refusal.
  EXPECT_TRUE(fixed.setStart(dag, 6));
  EXPECT_EQ(fixed.end(dag, *f.r1), 9);
  EXPECT_FALSE(fixed.setDuration(dag, 2));
  // The fixed view has no duration to change, so it refuses any new end instead of moving the
  // start to reach it.
  EXPECT_FALSE(fixed.setEnd(dag, 12));

  // This view shares start node 0 with `fixed`, so it begins from the 6 written above.
  TaskVariableTimeInteger variable(1, f.family, 0, 1);
  EXPECT_FALSE(variable.place(dag, 3, 9));  // duration above 5: nothing written
  // The start 3 was legal by itself. That it is still 6 shows that both values are checked before
  // either is written.
  EXPECT_EQ(dag.tValue(0), 6);
  EXPECT_TRUE(variable.place(dag, 3, 4));
  EXPECT_EQ(dag.tValue(0), 3);
  EXPECT_EQ(dag.tValue(1), 4);
  EXPECT_EQ(variable.end(dag, *f.r0), 7);
  EXPECT_TRUE(variable.setEnd(dag, 3));  // wanted 0, clamped to the minimum 1
  EXPECT_EQ(dag.tValue(1), 1);
  // Start is 3 and duration 1 here. A clamped request that changes nothing is a refusal, while the
  // next call asks for exactly the duration in place and succeeds.
  EXPECT_FALSE(variable.setEnd(dag, 2));  // wanted -1, clamped to 1: no change
  EXPECT_TRUE(variable.setEnd(dag, 4));   // wanted 1, already the duration
  EXPECT_TRUE(variable.setEnd(dag, 30));  // clamped to 5
  EXPECT_EQ(dag.tValue(1), 5);

  // Being fixed is asked of the kernel, not of the Dag, so it depends on the model and not on the
  // current values.
  EXPECT_FALSE(fixed.isFixed(*m.kernel));
  EXPECT_TRUE(TaskFixedTimeInteger(2, f.family, {3}, 2).isFixed(*m.kernel));
  EXPECT_FALSE(TaskFixedTimeInteger(3, f.family, {3}, 4).isFixed(*m.kernel));  // pinned bounds, not a constant
  // Both the start and the duration node are constants here. In the next check the duration is a
  // decision, and that alone makes the task not fixed.
  EXPECT_TRUE(TaskVariableTimeInteger(4, f.family, 2, 3).isFixed(*m.kernel));
  EXPECT_FALSE(TaskVariableTimeInteger(5, f.family, 2, 1).isFixed(*m.kernel));
}

// An interval task is fixed when both its start and its end ranges are
// single values.
TEST(TaskViewTest, IntervalTaskIsFixedWhenStartAndEndArePinned) {
  Fixture f;
  struct Case {
    Domain domain;
    bool fixed;
  };
  // The second and third domains each leave one unit of freedom, first in the end and then in the
  // start; either is enough for the task not to be fixed.
  const Case cases[] = {{{{3, 3}, {7, 7}, {4, 4}, kPresent}, true},
                        {{{3, 3}, {6, 7}, {3, 4}, kPresent}, false},
                        {{{2, 3}, {7, 7}, {4, 5}, kPresent}, false}};
  for (const Case& c : cases) {
    Model m(oneInterval(c.domain));
    // Both views must agree, since the answer comes from the interval's ranges and not from the
    // duration table.
    EXPECT_EQ(TaskFixedTimeInterval(0, f.family, {4}, 0).isFixed(*m.kernel), c.fixed);
    EXPECT_EQ(TaskVariableTimeInterval(0, f.family, 0).isFixed(*m.kernel), c.fixed);
  }
}

// Oracle: random domains and random setter calls on both interval views.
// A call that answers true leaves the interval present within every range
// of its domain (and, for place, exactly the asked interval); a call that
// answers false leaves it as it was. An always-absent interval is never
// written.
TEST(TaskViewTest, RandomSettersKeepIntervalsWithinTheirDomain) {
  // The seed is constant, so a failing run repeats with the same domains and calls.
  RandomGenerator rng(20261230);
  // Values are whole numbers held as doubles, which keeps the exact comparisons below valid.
  const auto draw = [&rng](std::int64_t lo, std::int64_t hi) { return static_cast<double>(rng.inRange(lo, hi)); };
  for (int instance = 0; instance < 200; ++instance) {
    Domain d;
    d.start = {draw(0, 10), 0};
    // Upper bounds are drawn as an offset of at least 0 from the lower ones, so no single range is
    // empty.
    d.start.hi = d.start.lo + draw(0, 10);
    d.length = {draw(0, 4), 0};
    d.length.hi = d.length.lo + draw(0, 6);
    // The earliest possible end is start.lo + length.lo, and the end minimum is drawn around it.
    // The three ranges may contradict each other: start [5, 5] and length [2, 2] with an end
    // minimum of 11 admit no interval.
    d.end = {d.start.lo + d.length.lo + draw(-2, 4), 0};
    d.end.hi = d.end.lo + draw(0, 14);
    // A presence mode is covered only if its constant is 0, 1 or 2.
    d.presenceMode = static_cast<std::int32_t>(rng.below(3));
    Fixture f;
    Model m(oneInterval(d));
    // The log collects the domain and all steps so far, because a failure can depend on the state
    // earlier calls left behind.
    std::ostringstream log;
    log << "domain start [" << d.start.lo << ", " << d.start.hi << "] end [" << d.end.lo << ", " << d.end.hi
        << "] length [" << d.length.lo << ", " << d.length.hi << "] mode " << d.presenceMode << "\n";
    // The steps share one model without a rollback, so each call starts from the interval the
    // previous one left, possibly written through the other kind of view.
    for (int step = 0; step < 30; ++step) {
      const auto kind = rng.below(2) == 0 ? ViewKind::FixedInterval : ViewKind::VariableInterval;
      auto view = makeView(kind, f.family);
      const auto op = static_cast<Op>(rng.below(5));  // every setter but remove
      // The ranges reach past the domains on purpose: starts never exceed 20 and never go below 0,
      // and a length of -1 is never legal, so refusals are drawn as well.
      const double a = draw(-3, 30);
      const double b = draw(-1, 10);
      const IntervalCell before = cellOf(m);
      const bool result = apply(*view, *m.dag, op, a, b, *f.r1);
      const IntervalCell after = cellOf(m);
      log << "step " << step << ": view " << static_cast<int>(kind) << " op " << static_cast<int>(op) << " (" << a
          << ", " << b << ") " << text(before) << " -> " << text(after) << " " << result << "\n";
      // This is checked before the answer is looked at, so it holds for an always-absent interval
      // even if a setter claimed success.
      if (d.presenceMode == kAbsent) {
        ASSERT_TRUE(sameCell(before, after)) << log.str();
      }
      if (!result) {
        ASSERT_TRUE(sameCell(before, after)) << log.str();
        continue;
      }
      if (op == Op::Place) {
        // Checked before the unchanged case is skipped, so a successful `place` must match its
        // request even when nothing had to be written: 5 and 4 mean [5, 9], present.
        ASSERT_TRUE(sameCell(after, {a, a + b, true})) << log.str();
      }
      // A call that succeeds without writing leaves what was there (the
      // starting interval may lie outside an inconsistent domain); a write
      // makes the interval present.
      if (sameCell(before, after)) continue;
      ASSERT_TRUE(after.present) << log.str();
      ASSERT_GE(after.start, d.start.lo) << log.str();
      ASSERT_LE(after.start, d.start.hi) << log.str();
      ASSERT_GE(after.end, d.end.lo) << log.str();
      ASSERT_LE(after.end, d.end.hi) << log.str();
      // `setStart` keeps whatever length was there, and the starting interval need not respect the
      // length range. The range is therefore asserted only for the setters that choose a length.
      if (op == Op::SetStart) {
        ASSERT_EQ(after.end - after.start, before.end - before.start) << log.str();
      } else {
        ASSERT_GE(after.end - after.start, d.length.lo) << log.str();
        ASSERT_LE(after.end - after.start, d.length.hi) << log.str();
      }
    }
  }
}

}  // namespace task_view_test
}  // namespace vorlan
