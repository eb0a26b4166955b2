/*
 * Runs the time moves of tasks on small one-resource models, each under many random seeds, and
 * checks both what a move must refuse and what it must leave behind. Small factories fix a move's
 * constructor arguments and yield a MakeMove; `forSeeds` takes it with a model spec and hands each
 * outcome to a callback as the harness, whether the move applied, the state before it and the
 * seed. The callbacks compare that earlier state with `stateOf(h)`. Draws are random, so the tests
 * assert properties that hold for any draw, and some count the draws that had an effect so that
 * they can't pass on idle moves alone.
 */
#include "localsearch/tasks/TaskTimeMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/tasks/TaskMoveOracle.h"

namespace vorlan {
namespace task_time_moves_test {

using task_move_oracle::forSeeds;
using task_move_oracle::Harness;
using task_move_oracle::MakeMove;
using task_move_oracle::ModelSpec;
using task_move_oracle::State;
using task_move_oracle::stateOf;
using task_move_oracle::fixedTask;
using task_move_oracle::variableTask;

// One resource of separation `separation` over fixed-duration tasks with
// start bounds [0, 100].
ModelSpec fixedModel(const std::vector<double>& starts, const std::vector<double>& durations,
                     std::vector<std::uint32_t> list, double separation = 0) {
  // `list` may name fewer tasks than `starts` holds. The lone-task cases pass starts {0, 10} with
  // list {0}, which leaves task 1 in the model but off the resource.
  ModelSpec m;
  for (const double s : starts) m.tasks.push_back(fixedTask(0, 100, s));
  m.separations = {separation};
  // The outer index is the resource and the inner one the task, so the single row must have a
  // duration for each task, listed or not.
  m.durations = {durations};
  m.lists = {std::move(list)};
  return m;
}

// One resource over variable-duration tasks, start bounds [0, 100],
// durations in [1, 10].
ModelSpec variableModel(const std::vector<double>& starts, const std::vector<double>& durations,
                        std::vector<std::uint32_t> list) {
  ModelSpec m;
  m.variableDurations = true;
  // The loop runs over `starts` and indexes `durations` alongside, so `durations` must be at least
  // as long.
  for (std::size_t t = 0; t < starts.size(); ++t) m.tasks.push_back(variableTask(0, 100, starts[t], 1, 10, durations[t]));
  m.separations = {0};
  // The one resource keeps its row, but the row is empty because each duration is now a decision
  // of its task.
  m.durations = {{}};
  m.lists = {std::move(list)};
  return m;
}

// The arguments are captured by value because the returned function is called after this factory
// has returned. The leading 10 and 0 are the same in all the factories here, so variants differ
// only in the arguments after the structure.
MakeMove shift(bool random, bool right) {
  return [=](TaskMoveStructure& s) { return std::make_unique<MoveTaskShift>(10, 0, s, random, right); };
}
// Side 0 is left and 1 is right. Side 2 is built only in the naming test, where the name carries
// no direction.
MakeMove longShift(std::int32_t side) {
  return [=](TaskMoveStructure& s) { return std::make_unique<MoveTaskLongShift>(10, 0, s, side); };
}
// With `random` false the start moves by at most 3. The random form appears here only where it
// must refuse and where it is named.
MakeMove changeStart(bool random) {
  return [=](TaskMoveStructure& s) { return std::make_unique<MoveTaskChangeStart>(10, 0, s, random); };
}
MakeMove slideGap() {
  return [](TaskMoveStructure& s) { return std::make_unique<MoveTaskSlideGap>(10, 0, s); };
}
// Reduction needs tasks that overlap: the refusal cases hand it tasks that are apart or just
// touching.
MakeMove overlapReduce(bool right) {
  return [=](TaskMoveStructure& s) { return std::make_unique<MoveTaskOverlapReduce>(10, 0, s, right); };
}
// An increase needs a negative separation, which is what allows neighbours to overlap at all.
MakeMove overlapIncrease(bool right) {
  return [=](TaskMoveStructure& s) { return std::make_unique<MoveTaskOverlapIncrease>(10, 0, s, right); };
}
// `k` is the number of tasks in the rotation and must not exceed the length of the list, or the
// move refuses.
MakeMove kSwapStart(std::uint32_t k) {
  return [=](TaskMoveStructure& s) { return std::make_unique<MoveTaskKSwapStart>(10, 0, s, k); };
}
MakeMove kSwapDuration(std::uint32_t k) {
  return [=](TaskMoveStructure& s) { return std::make_unique<MoveTaskKSwapDuration>(10, 0, s, k); };
}
// With `random` false the variant is the one named "Length", whose second block is as long as the
// first unless the list ends sooner.
MakeMove blockSwap(bool random, bool right) {
  return [=](TaskMoveStructure& s) { return std::make_unique<MoveTaskBlockSwap>(10, 0, s, random, right); };
}

// `name` only labels failure messages. It contains spaces, which GoogleTest does not accept in a
// test name, so the instantiation below names the cases by index.
struct RefusalCase {
  const char* name;
  ModelSpec spec;
  MakeMove make;
};

class TaskTimeMoveRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// Whatever the draws, the move fails, and what it wrote rolls back.
TEST_P(TaskTimeMoveRefusalTest, FailsWhateverTheDraws) {
  const RefusalCase& c = GetParam();
  forSeeds(c.spec, {}, c.make, 20, [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
    EXPECT_FALSE(applied) << c.name << ", seed " << seed << "\n" << task_move_oracle::describe(stateOf(h));
    // A refused move may already have written tentative values, so the comparison with `before` is
    // made only after the rollback.
    h.dag.rollback();
    EXPECT_EQ(stateOf(h), before) << c.name;
  });
}

// Task 0 ends where task 1 starts, and task 1 sits at its start maximum.
const ModelSpec kPacked{false, {fixedTask(0, 100, 0), fixedTask(2, 2, 2)}, {0}, {{2, 3}}, {{0, 1}}};

// Each row must refuse for all 20 seeds, so no task the move could draw may have a legal move. In
// `kPacked`, task 0 fills [0, 2] and task 1 fills [2, 5]: task 0 is held by its minimum 0 and by
// task 1, task 1 by the end of task 0 and by its maximum 2. The 3-swap row has three tasks but
// lists only two, so it is the list that counts. In the last overlap row, [0, 2] and [1, 3]
// already overlap by 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskTimeMoveRefusalTest,
    ::testing::Values(
        RefusalCase{"small left shift at the start minimum", fixedModel({0, 10}, {2, 2}, {0}), shift(false, false)},
        RefusalCase{"random left shift against the predecessor", kPacked, shift(true, false)},
        RefusalCase{"right shift against the successor or the start maximum", kPacked, shift(true, true)},
        RefusalCase{"left long shift of a lone task", fixedModel({0, 10}, {2, 2}, {0}), longShift(0)},
        RefusalCase{"right long shift of a lone task", fixedModel({0, 10}, {2, 2}, {0}), longShift(1)},
        RefusalCase{"start change with fixed durations", fixedModel({0, 10}, {2, 2}, {0, 1}), changeStart(true)},
        RefusalCase{"gap slide with one task", variableModel({0, 10}, {2, 2}, {0}), slideGap()},
        RefusalCase{"gap slide with fixed durations", fixedModel({0, 10}, {2, 2}, {0, 1}), slideGap()},
        RefusalCase{"left overlap reduction without overlap", fixedModel({0, 10}, {2, 2}, {0, 1}, -2),
                    overlapReduce(false)},
        RefusalCase{"right overlap reduction without overlap", fixedModel({0, 2}, {2, 2}, {0, 1}),
                    overlapReduce(true)},
        RefusalCase{"overlap increase without a negative separation", fixedModel({0, 10}, {2, 2}, {0, 1}, 0),
                    overlapIncrease(true)},
        RefusalCase{"overlap increase of overlapping tasks", fixedModel({0, 1}, {2, 2}, {0, 1}, -2),
                    overlapIncrease(false)},
        RefusalCase{"3-swap of starts on two tasks", fixedModel({0, 10, 20}, {2, 2, 2}, {0, 1}), kSwapStart(3)},
        RefusalCase{"2-swap of durations with fixed durations", fixedModel({0, 10}, {2, 2}, {0, 1}),
                    kSwapDuration(2)},
        RefusalCase{"4-swap of durations on three tasks", variableModel({0, 10, 20}, {2, 2, 2}, {0, 1, 2}),
                    kSwapDuration(4)},
        RefusalCase{"block swap on three tasks", fixedModel({0, 10, 20}, {2, 2, 2}, {0, 1, 2}),
                    blockSwap(true, false)}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return "Case" + std::to_string(info.index); });

// The small right shift moves by 0 to 3 units; a zero amount succeeds
// and changes nothing.
TEST(TaskTimeMovesTest, SmallRightShiftMovesAtMostThreeUnits) {
  // Task 0 is alone on the list at 10, far from both 0 and 100, so nothing can block a shift of up
  // to 3 and each seed must apply.
  int unchanged = 0;
  forSeeds(fixedModel({10, 60}, {2, 2}, {0}), {}, shift(false, true), 60,
           [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
             // A failed ASSERT returns from this callback only, so it skips the remaining checks
             // of this seed rather than ending the test body.
             ASSERT_TRUE(applied) << "seed " << seed;
             const State after = stateOf(h);
             const double moved = after.starts[0] - before.starts[0];
             EXPECT_GE(moved, 0) << "seed " << seed;
             EXPECT_LE(moved, 3) << "seed " << seed;
             if (moved == 0) {
               ++unchanged;
               EXPECT_EQ(after, before);
             }
           });
  // Without this the zero-amount branch might never run and its check would prove nothing.
  EXPECT_GT(unchanged, 0);
}

// From position 1 a left long shift can only go to position 0; the task
// it passes is pushed clear of it.
TEST(TaskTimeMovesTest, LeftLongShiftFromPositionOneGoesFirst) {
  // Refused draws are skipped, so this count shows that at least one seed reached the checks.
  int shifted = 0;
  forSeeds(fixedModel({0, 10}, {2, 3}, {0, 1}), {}, longShift(0), 20,
           [&](Harness& h, bool applied, const State&, std::uint32_t seed) {
             if (!applied) return;
             ++shifted;
             const State after = stateOf(h);
             EXPECT_EQ(after.lists[0], (std::vector<double>{1, 0})) << "seed " << seed;
             // Task 1 lasts 3 and now comes first. If it starts at 0, for example, task 0 may not
             // start before 3.
             EXPECT_GE(after.starts[0], after.starts[1] + 3) << "seed " << seed;
           });
  EXPECT_GT(shifted, 0);
}

// The k drawn tasks pass their starts one step along the draw and their
// places follow: the list stays in start order, holds the same starts,
// and exactly k tasks change start (all starts differ). With two tasks,
// both trade starts and places.
TEST(TaskTimeMovesTest, KSwapStartRotatesStartsAndPlaces) {
  // With two tasks and k = 2 both are always drawn, so the result can be stated exactly: task 1
  // takes [0, 3] and task 0 takes [10, 12].
  forSeeds(fixedModel({0, 10}, {2, 3}, {0, 1}), {}, kSwapStart(2), 5,
           [&](Harness& h, bool applied, const State&, std::uint32_t seed) {
             ASSERT_TRUE(applied) << "seed " << seed;
             const State after = stateOf(h);
             EXPECT_EQ(after.lists[0], (std::vector<double>{1, 0}));
             EXPECT_EQ(after.starts, (std::vector<double>{10, 0}));
           });
  // Starts lie 10 apart and each task lasts 2, so any exchange of starts stays free of overlap and
  // the move must apply for each k.
  const ModelSpec six = fixedModel({0, 10, 20, 30, 40, 50}, {2, 2, 2, 2, 2, 2}, {0, 1, 2, 3, 4, 5});
  for (std::uint32_t k = 2; k <= 5; ++k) {
    forSeeds(six, {}, kSwapStart(k), 20, [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
      ASSERT_TRUE(applied) << "k " << k << ", seed " << seed;
      const State after = stateOf(h);
      std::vector<double> starts = after.starts;
      std::sort(starts.begin(), starts.end());
      // `before.starts` was given in ascending order, so it can be compared directly with the
      // sorted result.
      EXPECT_EQ(starts, before.starts) << "k " << k << ", seed " << seed;
      std::uint32_t changed = 0;
      // The comparison adds 0 or 1. A rotation of k distinct values leaves none of them in place,
      // hence exactly k changes.
      for (std::size_t t = 0; t < 6; ++t) changed += after.starts[t] != before.starts[t];
      EXPECT_EQ(changed, k) << "k " << k << ", seed " << seed;
      for (std::size_t p = 0; p + 1 < 6; ++p) {
        // List entries are stored as doubles and have to be cast before they can index the starts.
        EXPECT_LT(after.starts[static_cast<std::size_t>(after.lists[0][p])],
                  after.starts[static_cast<std::size_t>(after.lists[0][p + 1])])
            << "k " << k << ", seed " << seed << "\n"
            << task_move_oracle::describe(after);
      }
    });
  }
}

// The k drawn durations rotate: the multiset of durations stays, k of
// them change (all differ), and the list does not move.
TEST(TaskTimeMovesTest, KSwapDurationRotatesDurations) {
  // Starts are 20 apart and the longest duration is 5, so no rotation can cause an overlap or
  // leave the bounds [1, 10]. The durations ascend, which lets the sorted result be compared with
  // `before.durations` as it stands.
  const ModelSpec five = variableModel({0, 20, 40, 60, 80}, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4});
  for (std::uint32_t k = 2; k <= 5; ++k) {
    forSeeds(five, {}, kSwapDuration(k), 20, [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
      ASSERT_TRUE(applied) << "k " << k << ", seed " << seed;
      const State after = stateOf(h);
      std::vector<double> durations = after.durations;
      std::sort(durations.begin(), durations.end());
      EXPECT_EQ(durations, before.durations);
      std::uint32_t changed = 0;
      for (std::size_t t = 0; t < 5; ++t) changed += after.durations[t] != before.durations[t];
      EXPECT_EQ(changed, k) << "k " << k << ", seed " << seed;
      EXPECT_EQ(after.lists, before.lists);
      EXPECT_EQ(after.starts, before.starts);
    });
  }
}

// The fields follow the parameter order of `blockSwap`.
struct BlockSwapCase {
  bool random;
  bool right;
};

class TaskBlockSwapTest : public ::testing::TestWithParam<BlockSwapCase> {};

// Eight contiguous tasks of length 2: the list becomes B, middle, A over
// the drawn stretch (for length blocks, B as long as A unless the list
// ends first), and the
// packing leaves the tasks contiguous at the same places, task at
// position i starting at 2i.
TEST_P(TaskBlockSwapTest, BlocksTradePlacesAndStayPacked) {
  const BlockSwapCase c = GetParam();
  // The tasks fill [0, 16] without a gap and all last 2, so any reordering fits back into the same
  // eight places.
  const ModelSpec eight =
      fixedModel({0, 2, 4, 6, 8, 10, 12, 14}, std::vector<double>(8, 2), {0, 1, 2, 3, 4, 5, 6, 7});
  forSeeds(eight, {}, blockSwap(c.random, c.right), 30,
           [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
             ASSERT_TRUE(applied) << "seed " << seed;
             const State after = stateOf(h);
             const std::vector<double>& was = before.lists[0];
             const std::vector<double>& now = after.lists[0];
             for (std::size_t p = 0; p < 8; ++p) {
               // Exact equality is fine here, since these small whole numbers are represented
               // exactly in a double.
               EXPECT_EQ(after.starts[static_cast<std::size_t>(now[p])], 2.0 * p) << "seed " << seed;
             }
             // The tasks are distinct, so the first position that differs is where A began and the
             // last one is where B ended. Everything outside that stretch is untouched.
             std::size_t first = 0;
             while (first < 8 && now[first] == was[first]) ++first;
             // The backward scan below has no bound of its own. It stops at `first` at the latest,
             // which needs a difference to exist; with equal lists it would run past index 0.
             ASSERT_LT(first, 8u) << "seed " << seed;
             std::size_t last = 7;
             while (now[last] == was[last]) --last;
             // Some A = [first, a], B = [b, last] with a < b gives now.
             bool found = false;
             // The block ends inside the stretch are unknown, so each pair is tried. If 0 1 2 3 4
             // 5 6 7 became 0 4 5 3 1 2 6 7, then first = 1 and last = 5, and a = 2, b = 4
             // rebuilds it: A is 1 2, the middle is 3 and B is 4 5. With b = a + 1 the middle is
             // empty. For length blocks, A = 3 4 5 with B = 6 7 is admitted because B reaches
             // position 7.
             for (std::size_t a = first; a < last && !found; ++a) {
               for (std::size_t b = a + 1; b <= last && !found; ++b) {
                 // Length blocks: B as long as A, or shorter when it reaches the
                 // end of the list.
                 if (!c.random && !(last - b == a - first || (last == 7 && last - b < a - first))) continue;
                 // The pieces are appended in the order prefix, B, middle, A, tail. The `+ 1`
                 // terms turn inclusive block ends into the exclusive ends that iterators expect.
                 std::vector<double> expected(was.begin(), was.begin() + static_cast<std::ptrdiff_t>(first));
                 expected.insert(expected.end(), was.begin() + static_cast<std::ptrdiff_t>(b),
                                 was.begin() + static_cast<std::ptrdiff_t>(last + 1));
                 expected.insert(expected.end(), was.begin() + static_cast<std::ptrdiff_t>(a + 1),
                                 was.begin() + static_cast<std::ptrdiff_t>(b));
                 expected.insert(expected.end(), was.begin() + static_cast<std::ptrdiff_t>(first),
                                 was.begin() + static_cast<std::ptrdiff_t>(a + 1));
                 expected.insert(expected.end(), was.begin() + static_cast<std::ptrdiff_t>(last + 1), was.end());
                 found = expected == now;
               }
             }
             EXPECT_TRUE(found) << "seed " << seed << "\n" << task_move_oracle::describe(after);
           });
}

// All four combinations run, since the block-length rule depends on `random` and each direction
// has to satisfy the same packing checks.
INSTANTIATE_TEST_SUITE_P(Variants, TaskBlockSwapTest,
                         ::testing::Values(BlockSwapCase{false, false}, BlockSwapCase{false, true},
                                           BlockSwapCase{true, false}, BlockSwapCase{true, true}));

// The small start change moves the start by at most 3 and keeps the end.
TEST(TaskTimeMovesTest, SmallStartChangeKeepsTheEnd) {
  // The task holds [10, 15] alone. An offset within 3 leaves a duration between 2 and 8, inside
  // [1, 10], so no bound gets in the way and each seed must apply.
  int moved = 0;
  forSeeds(variableModel({10, 60}, {5, 5}, {0}), {}, changeStart(false), 40,
           [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
             ASSERT_TRUE(applied) << "seed " << seed;
             const State after = stateOf(h);
             const double offset = after.starts[0] - before.starts[0];
             EXPECT_LE(std::abs(offset), 3) << "seed " << seed;
             EXPECT_EQ(after.starts[0] + after.durations[0], 15) << "seed " << seed;
             moved += offset != 0;
           });
  // An offset of zero is accepted for a single seed, but not for all 40.
  EXPECT_GT(moved, 0);
}

// The boundary between two neighbours moves: the earlier one's duration
// and the later one's start change by the same offset, the later end
// staying.
TEST(TaskTimeMovesTest, GapSlideMovesTheBoundaryBetweenNeighbours) {
  // The tasks hold [0, 5] and [5, 10]. An offset of 2 gives [0, 7] and [7, 10]; the minimum
  // duration of 1 on both sides keeps the offset between -4 and 4.
  int moved = 0;
  forSeeds(variableModel({0, 5}, {5, 5}, {0, 1}), {}, slideGap(), 40,
           [&](Harness& h, bool applied, const State& before, std::uint32_t seed) {
             ASSERT_TRUE(applied) << "seed " << seed;
             const State after = stateOf(h);
             const double offset = after.durations[0] - before.durations[0];
             EXPECT_EQ(after.starts[0], 0) << "seed " << seed;
             EXPECT_EQ(after.starts[1], 5 + offset) << "seed " << seed;
             EXPECT_EQ(after.starts[1] + after.durations[1], 10) << "seed " << seed;
             moved += offset != 0;
           });
  EXPECT_GT(moved, 0);
}

// Each variant is named from its class and its arguments.
TEST(TaskTimeMovesTest, VariantsAreNamedFromTheirArguments) {
  struct NameCase {
    MakeMove make;
    const char* name;
  };
  // For the k-swaps the count goes inside the name, after "MoveTask", while the other moves append
  // their variant at the end.
  const NameCase cases[] = {
      {shift(false, false), "MoveTaskShiftSmallLeft"},
      {shift(true, false), "MoveTaskShiftRandomLeft"},
      {shift(false, true), "MoveTaskShiftSmallRight"},
      {shift(true, true), "MoveTaskShiftRandomRight"},
      {longShift(0), "MoveTaskLongShiftLeft"},
      {longShift(1), "MoveTaskLongShiftRight"},
      {longShift(2), "MoveTaskLongShift"},
      {changeStart(false), "MoveTaskChangeStartSmall"},
      {changeStart(true), "MoveTaskChangeStartRandom"},
      {slideGap(), "MoveTaskSlideGap"},
      {overlapReduce(false), "MoveTaskOverlapReduceLeft"},
      {overlapReduce(true), "MoveTaskOverlapReduceRight"},
      {overlapIncrease(false), "MoveTaskOverlapIncreaseLeft"},
      {overlapIncrease(true), "MoveTaskOverlapIncreaseRight"},
      {kSwapStart(2), "MoveTask2SwapStart"},
      {kSwapStart(5), "MoveTask5SwapStart"},
      {kSwapDuration(3), "MoveTask3SwapDuration"},
      {blockSwap(false, false), "MoveTaskBlockSwapLengthLeft"},
      {blockSwap(false, true), "MoveTaskBlockSwapLengthRight"},
      {blockSwap(true, false), "MoveTaskBlockSwapRandomLeft"},
      {blockSwap(true, true), "MoveTaskBlockSwapRandomRight"},
  };
  // One harness serves all the names, because the moves are only constructed and never applied.
  Harness h(fixedModel({0, 10}, {2, 2}, {0, 1}), 1);
  for (const NameCase& c : cases) EXPECT_EQ(c.make(h.structure)->name(), c.name);
}

}  // namespace task_time_moves_test
}  // namespace vorlan
