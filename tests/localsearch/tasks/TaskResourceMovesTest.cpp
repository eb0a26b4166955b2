/*
 * Checks the moves that change which resource holds a task, or shift the tasks along one resource,
 * on small hand-built models whose outcome can be worked out by hand. Small factories wrap each
 * move variant in a function that builds it on a given structure, and the model builders supply
 * the tasks, separations, durations and lists. Both go to forSeeds, which hands each attempt to a
 * callback with the harness, whether the move applied, the state before it and the seed. A table
 * of cases covers refusals, and separate tests compare the lists, starts and durations before and
 * after successful moves.
 */
#include "localsearch/tasks/TaskResourceMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/tasks/TaskMoveOracle.h"

namespace vorlan {
namespace task_resource_moves_test {

using task_move_oracle::Harness;
using task_move_oracle::ModelSpec;
using task_move_oracle::State;
using task_move_oracle::stateOf;
using task_move_oracle::fixedTask;
using task_move_oracle::variableTask;

using Fixed = task_move_oracle::FixedValue;
using task_move_oracle::forSeeds;
using task_move_oracle::MakeMove;

std::vector<double> listOf(const State& s, std::uint32_t r) { return s.lists[r]; }
// Lists store task indices as doubles, so the index is passed and compared as a double.
bool holds(const State& s, std::uint32_t r, double task) {
  return std::find(s.lists[r].begin(), s.lists[r].end(), task) != s.lists[r].end();
}

// Mode 0 is the merge variant, 1 the shrink variant and 2 the plain switch; the first two refuse
// fixed durations. The zero passed as second argument is the rate that the oracle tests set to 50
// to ask the targeting manager first in half of the attempts, so here the blind picks do the work.
MakeMove switchResource(std::int32_t mode) {
  return [mode](TaskMoveStructure& s) { return std::make_unique<MoveTaskSwitchResource>(10, 0, s, mode); };
}
MakeMove swapResource() {
  return [](TaskMoveStructure& s) { return std::make_unique<MoveTaskSwapResource>(10, 0, s); };
}
MakeMove clearResource(bool subset) {
  return [subset](TaskMoveStructure& s) { return std::make_unique<MoveTaskClearResource>(10, 0, s, subset); };
}
// With pop set, the move needs at least three tasks on the resource and a second resource in the
// family; without it, two tasks on a single resource are enough.
MakeMove resourceSpan(bool right, bool pop) {
  return [right, pop](TaskMoveStructure& s) { return std::make_unique<MoveTaskResourceSpan>(10, 0, s, right, pop); };
}
MakeMove replace() {
  return [](TaskMoveStructure& s) { return std::make_unique<MoveTaskReplace>(10, 0, s); };
}
// Side 0 inserts to the left, 1 to the right, and 2 is the random variant.
MakeMove insert(std::int32_t side) {
  return [side](TaskMoveStructure& s) { return std::make_unique<MoveTaskInsert>(10, 0, s, side); };
}

// Three fixed-duration tasks (durations 2, 3, 4) on `resources` resources.
ModelSpec fixedModel(std::uint32_t resources, std::vector<std::vector<std::uint32_t>> lists,
                     std::vector<double> starts = {0, 10, 20}) {
  // The duration table has one row per resource and one column per task. The rows are equal, so
  // changing resource does not change a task's duration. Each row has three entries, so a test
  // that adds a task must also replace the rows. With zero separation, tasks may touch: one at 0
  // with duration 2 lets the next start at 2.
  ModelSpec m;
  for (const double s : starts) m.tasks.push_back(fixedTask(0, 100, s));
  for (std::uint32_t r = 0; r < resources; ++r) {
    m.separations.push_back(0);
    m.durations.push_back({2, 3, 4});
  }
  m.lists = std::move(lists);
  return m;
}

// Here the duration is a decision of each task, between 1 and 6 and initially 3, so the
// per-resource duration rows stay empty.
ModelSpec variableModel(std::uint32_t resources, std::vector<std::vector<std::uint32_t>> lists) {
  ModelSpec m;
  m.variableDurations = true;
  for (const double s : {0.0, 10.0, 20.0}) m.tasks.push_back(variableTask(0, 100, s, 1, 6, 3));
  for (std::uint32_t r = 0; r < resources; ++r) {
    m.separations.push_back(0);
    m.durations.push_back({});
  }
  m.lists = std::move(lists);
  return m;
}

// Each entry of fixed names a resource, a task and a flag: true makes the task required in that
// resource's list, false bars it from that list.
struct RefusalCase {
  const char* name;
  ModelSpec spec;
  std::vector<Fixed> fixed;
  MakeMove make;
};

class TaskResourceMoveRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Whatever the draws, the move fails, and what it wrote rolls back.
TEST_P(TaskResourceMoveRefusalTest, FailsWhateverTheDraws) {
  const RefusalCase& c = GetParam();
  forSeeds(c.spec, c.fixed, c.make, 20, [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
    EXPECT_FALSE(applied) << c.name << ", seed " << seed << "\n" << task_move_oracle::describe(stateOf(h));
    // A refused move may already have written tentative values, so the state is compared only
    // after the rollback. The check above is an EXPECT so that this part still runs when a move
    // wrongly applies.
    h.dag.rollback();
    EXPECT_EQ(stateOf(h), before) << c.name;
  });
}

// Each case blocks one condition the move depends on. In the packed span case, task 0 ends at 0 +
// 2 = 2, exactly where task 1 starts, so task 1 has no room to the left. In the last case, the
// listed task occupies 0 to 10 and cannot move, while the other lasts 3 and must start between 0
// and 5: it can neither end by 0 nor wait until 10. Tests are named by index because gtest
// parameter names cannot contain the spaces and colons of the case names.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskResourceMoveRefusalTest,
    ::testing::Values(
        RefusalCase{"switch: a single-resource family", fixedModel(1, {{0, 1}}), {}, switchResource(2)},
        RefusalCase{"switch merge: fixed durations", fixedModel(2, {{0, 1}, {}}), {}, switchResource(0)},
        RefusalCase{"switch shrink: fixed durations", fixedModel(2, {{0, 1}, {}}), {}, switchResource(1)},
        RefusalCase{"switch: the task is required in its list", fixedModel(2, {{0}, {}}), {{0, 0, true}},
                    switchResource(2)},
        RefusalCase{"switch: the other resource excludes the task", fixedModel(2, {{0}, {}}), {{1, 0, false}},
                    switchResource(2)},
        RefusalCase{"switch: the other resource already holds the task", fixedModel(2, {{0}, {0}}), {},
                    switchResource(2)},
        RefusalCase{"swap: the other resource is empty", fixedModel(2, {{0}, {}}), {}, swapResource()},
        RefusalCase{"swap: variable durations", variableModel(2, {{0}, {1}}), {}, swapResource()},
        RefusalCase{"swap: the closest task is required in its list", fixedModel(2, {{0}, {1}}), {{1, 1, true}},
                    swapResource()},
        RefusalCase{"swap: the closest task is excluded from the task's list", fixedModel(2, {{0}, {1}}),
                    {{0, 1, false}, {1, 0, true}}, swapResource()},
        RefusalCase{"clear: a single-resource family", fixedModel(1, {{0, 1}}), {}, clearResource(false)},
        RefusalCase{"clear: a task that may not leave", fixedModel(2, {{0, 1}, {2}}), {{0, 1, true}, {1, 2, true}},
                    clearResource(false)},
        RefusalCase{"clear: no other resource for a task", fixedModel(2, {{0, 1}, {2}}),
                    {{1, 0, false}, {0, 2, false}}, clearResource(false)},
        RefusalCase{"clear subset: nothing can leave", fixedModel(2, {{0}, {1}}), {{0, 0, true}, {1, 1, true}},
                    clearResource(true)},
        RefusalCase{"span: fewer than two tasks", fixedModel(1, {{0}}), {}, resourceSpan(false, false)},
        RefusalCase{"span: the tasks are packed against their minima", fixedModel(1, {{0, 1}}, {0, 2, 20}), {},
                    resourceSpan(false, false)},
        RefusalCase{"span pop: fewer than three tasks", fixedModel(2, {{0, 1}, {}}), {}, resourceSpan(false, true)},
        RefusalCase{"span pop: a single-resource family", fixedModel(1, {{0, 1, 2}}), {}, resourceSpan(true, true)},
        RefusalCase{"replace: no unassigned task", fixedModel(1, {{0, 1, 2}}), {}, replace()},
        RefusalCase{"replace: the task is required in its list", fixedModel(1, {{0}}),
                    {{0, 0, true}}, replace()},
        RefusalCase{"insert: no unassigned task", fixedModel(1, {{0, 1, 2}}), {}, insert(2)},
        RefusalCase{"insert: the unassigned task fits nowhere",
                    ModelSpec{false,
                              {fixedTask(0, 0, 0), fixedTask(0, 5, 0)},
                              {0},
                              {{10, 3}},
                              {{0}}},
                    {}, insert(2)}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return "Case" + std::to_string(info.index); });

// The switch never puts a task into a list that holds it already: with
// the task on two of three resources, the third is the only target.
TEST(TaskResourceMovesTest, SwitchNeverTargetsAResourceHoldingTheTask) {
  // Some seeds may fail, so successes are counted; otherwise the test would pass even if the
  // switch never ran.
  int switched = 0;
  forSeeds(fixedModel(3, {{0}, {0}, {}}), {}, switchResource(2), 20,
           [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
             if (!applied) return;
             ++switched;
             const State after = stateOf(h);
             EXPECT_TRUE(holds(after, 2, 0)) << "seed " << seed;
             // The two bools add up to an integer: exactly one of the original lists gave the task
             // up, and the other keeps it.
             EXPECT_EQ(holds(after, 0, 0) + holds(after, 1, 0), 1) << "seed " << seed;
             EXPECT_EQ(after.starts, before.starts);
           });
  EXPECT_GT(switched, 0);
}

// The subset variant moves what it can and leaves the rest; the plain
// variant fails on the same lists.
TEST(TaskResourceMovesTest, ClearSubsetMovesWhatItCanAndLeavesTheRest) {
  const ModelSpec spec = fixedModel(2, {{0, 1}, {2}});
  // Task 1 must stay on resource 0 and task 2 on resource 1, so task 0 is the only one that can
  // move. Clearing resource 1 can move nothing, which is why unsuccessful seeds are skipped below.
  const std::vector<Fixed> fixed = {{0, 1, true}, {1, 2, true}};
  int cleared = 0;
  forSeeds(spec, fixed, clearResource(true), 30, [&](Harness& h, bool applied, const State&, std::uint32_t seed) {
    if (!applied) return;
    ++cleared;
    const State after = stateOf(h);
    EXPECT_EQ(listOf(after, 0), (std::vector<double>{1})) << "seed " << seed;
    // Only membership is checked here, not the order of the two tasks.
    EXPECT_TRUE(holds(after, 1, 0) && holds(after, 1, 2)) << "seed " << seed;
  });
  EXPECT_GT(cleared, 0);
  forSeeds(spec, fixed, clearResource(false), 30,
           [&](Harness&, bool applied, const State&, std::uint32_t seed) { EXPECT_FALSE(applied) << "seed " << seed; });
}

// Left, every task after the first moves left by 1 to 3 units (the room is
// wide everywhere), in order; right, every task before the last moves
// right alike.
TEST(TaskResourceMovesTest, SpanMovesEachTaskByOneToThreeUnits) {
  ModelSpec spec;
  // Starts are 10 apart, with duration 2 and separation 1, which leaves 10 - 2 - 1 = 7 free units
  // between neighbours. A shift of up to 3 therefore always fits.
  for (const double s : {10.0, 20.0, 30.0, 40.0, 50.0}) spec.tasks.push_back(fixedTask(0, 100, s));
  spec.separations = {1};
  spec.durations = {{2, 2, 2, 2, 2}};
  spec.lists = {{0, 1, 2, 3, 4}};
  for (const bool right : {false, true}) {
    forSeeds(spec, {}, resourceSpan(right, false), 20,
             [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
               // A failed ASSERT returns from this lambda only, so the callback still runs for the
               // remaining seeds.
               ASSERT_TRUE(applied) << "seed " << seed;
               const State after = stateOf(h);
               EXPECT_EQ(after.lists, before.lists);
               for (std::uint32_t t = 0; t < 5; ++t) {
                 // The sign makes a shift in the expected direction positive: going left from 20
                 // to 18 gives (18 - 20) * -1 = 2.
                 const double moved = (after.starts[t] - before.starts[t]) * (right ? 1 : -1);
                 const bool fixedEnd = right ? t == 4 : t == 0;
                 if (fixedEnd) {
                   EXPECT_EQ(moved, 0) << "task " << t << ", seed " << seed;
                 } else {
                   EXPECT_GE(moved, 1) << "task " << t << ", seed " << seed;
                   EXPECT_LE(moved, 3) << "task " << t << ", seed " << seed;
                 }
               }
             });
  }
}

// Right insertion: as late as the task fits before its successor (its end
// plus the separation meets the successor's start), or, after the last
// task, at its start maximum with its largest duration.
TEST(TaskResourceMovesTest, RightInsertionPlacesTheTaskAsLateAsItFits) {
  ModelSpec spec;
  spec.variableDurations = true;
  // Tasks 0 and 1 have equal lower and upper bounds, so they are pinned at 0 and 20 with duration
  // 2. Only task 2 is unassigned, and it cannot go before task 0, which starts at the minimum
  // start of 0. That leaves two possible positions, between the two tasks or after both.
  spec.tasks = {variableTask(0, 0, 0, 2, 2, 2), variableTask(20, 20, 20, 2, 2, 2), variableTask(0, 60, 40, 1, 5, 1)};
  spec.separations = {1};
  spec.durations = {{}};
  spec.lists = {{0, 1}};
  int inserted = 0;
  forSeeds(spec, {}, insert(MoveTaskInsert::kRight), 30,
           [&](Harness& h, bool applied, const State&, std::uint32_t seed) {
             ASSERT_TRUE(applied) << "seed " << seed;
             ++inserted;
             const State after = stateOf(h);
             const double start = after.starts[2];
             const double duration = after.durations[2];
             if (after.lists[0] == std::vector<double>{0, 1, 2}) {
               EXPECT_EQ(start, 60) << "seed " << seed;
               EXPECT_EQ(duration, 5) << "seed " << seed;
             } else {
               ASSERT_EQ(after.lists[0], (std::vector<double>{0, 2, 1})) << "seed " << seed;
               EXPECT_EQ(start + duration + 1, 20) << "seed " << seed;
               // Starting as late as possible before task 1 requires the minimum duration: 20 less
               // separation 1 less duration 1 gives 18. Together with the previous check, this
               // forces the duration to be 1.
               EXPECT_EQ(start, 20 - 1 - 1) << "seed " << seed;
             }
           });
  EXPECT_EQ(inserted, 30);
}

// The incoming task takes the replaced task's place in the list and its
// start; the replaced task leaves every list.
TEST(TaskResourceMovesTest, ReplaceKeepsThePositionAndTheStart) {
  ModelSpec spec = fixedModel(1, {{0, 1, 2}});
  // Task 3 is the only unassigned task, so it is the incoming one for every seed. Its own start of
  // 70 differs from 0, 10 and 20, so an inherited start can be told apart from one left unchanged.
  spec.tasks.push_back(fixedTask(0, 100, 70));
  spec.durations = {{2, 3, 4, 5}};
  forSeeds(spec, {}, replace(), 20, [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
    ASSERT_TRUE(applied) << "seed " << seed;
    const State after = stateOf(h);
    ASSERT_EQ(after.lists[0].size(), 3u);
    // If task 3 is missing, find returns the end and the position is 3, which the next assertion
    // rejects before the position is used as an index.
    const auto at = std::find(after.lists[0].begin(), after.lists[0].end(), 3.0) - after.lists[0].begin();
    ASSERT_LT(at, 3) << "seed " << seed;
    // The replaced task is the one that held this same position before the move.
    const auto replaced = static_cast<std::uint32_t>(before.lists[0][static_cast<std::size_t>(at)]);
    EXPECT_EQ(after.starts[3], before.starts[replaced]) << "seed " << seed;
    EXPECT_FALSE(holds(after, 0, replaced)) << "seed " << seed;
    for (std::size_t p = 0; p < 3; ++p) {
      if (static_cast<std::int64_t>(p) != at) {
        EXPECT_EQ(after.lists[0][p], before.lists[0][p]);
      }
    }
  });
}

// Each variant is named from its class and its arguments.
TEST(TaskResourceMovesTest, VariantsAreNamedFromTheirArguments) {
  struct NameCase {
    MakeMove make;
    const char* name;
  };
  const NameCase cases[] = {
      {switchResource(2), "MoveTaskSwitchResource"},
      {switchResource(0), "MoveTaskSwitchResourceMerge"},
      {switchResource(1), "MoveTaskSwitchResourceShrink"},
      {swapResource(), "MoveTaskSwapResource"},
      {clearResource(false), "MoveTaskClearResource"},
      {clearResource(true), "MoveTaskClearResourceSubset"},
      {resourceSpan(false, false), "MoveTaskResourceSpanLeft"},
      {resourceSpan(true, false), "MoveTaskResourceSpanRight"},
      {resourceSpan(false, true), "MoveTaskResourceSpanLeftPop"},
      {resourceSpan(true, true), "MoveTaskResourceSpanRightPop"},
      {replace(), "MoveTaskReplace"},
      {insert(0), "MoveTaskInsertLeft"},
      {insert(1), "MoveTaskInsertRight"},
      {insert(2), "MoveTaskInsertRandom"},
  };
  // The moves are only built and asked for their names, never applied, so one fixed-duration model
  // serves even the variants that would refuse it.
  Harness h(fixedModel(2, {{0}, {1}}), 1);
  for (const NameCase& c : cases) EXPECT_EQ(c.make(h.structure)->name(), c.name);
}

}  // namespace task_resource_moves_test
}  // namespace vorlan
