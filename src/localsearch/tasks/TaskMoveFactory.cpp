// The task and synchronisation families of the move factory: which moves a scheduling model gets, with which weights and
// targeting rates, in pool order.
//
// The task moves are gated by the shapes of the detected families (shape
// indices as in TaskFamily.h: chain kind + 3 resource kind + 9 duration
// kind, 0 meaning any), by whether tasks may stay unassigned (the moves
// that take tasks in and out of resources) and by whether some resource
// lets consecutive tasks overlap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskMoveStructure.h"
#include "localsearch/tasks/TaskResourceMoves.h"
#include "localsearch/tasks/TaskSplitMergeMoves.h"
#include "localsearch/tasks/TaskStructures.h"
#include "localsearch/tasks/TaskSynchroMoves.h"
#include "localsearch/tasks/TaskTimeMoves.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {

namespace task_move_factory {

// The shape lists the gates read.
constexpr std::size_t kAnyFamily = taskShapeIndex(kAnyTaskShape, kAnyTaskShape, kAnyTaskShape);
// Worked through the index formula, several resources add 3 * 2 = 6 and fixed durations 9 * 1 = 9,
// which gives 15 for kMultiResourceFixed; variable durations add 9 * 2 = 18, which gives 24 for
// kMultiResourceVariable.
constexpr std::size_t kBatchFamilies = taskShapeIndex(kAnyTaskShape, kAnyTaskShape, kBatchChain);
constexpr std::size_t kMultiResource = taskShapeIndex(kAnyTaskShape, kSeveralResources, kAnyTaskShape);
constexpr std::size_t kMultiResourceFixed = taskShapeIndex(kFixedDurations, kSeveralResources, kAnyTaskShape);
constexpr std::size_t kVariable = taskShapeIndex(kVariableDurations, kAnyTaskShape, kAnyTaskShape);
constexpr std::size_t kMultiResourceVariable = taskShapeIndex(kVariableDurations, kSeveralResources, kAnyTaskShape);

// Pins the enumerator values and the index formula together: renumbering a kind or changing the
// formula stops the build here instead of silently making a gate read another shape's list.
static_assert(kAnyFamily == 0 && kBatchFamilies == 2 && kMultiResource == 6 && kMultiResourceFixed == 15 &&
              kVariable == 18 && kMultiResourceVariable == 24);

// Families are looked up under wildcard shapes as well, so one call answers for a whole group,
// such as every variable-duration family whatever its resources and chain.
bool has(const SchedulingFixedFields& fields, std::size_t shape) { return !fields.familiesOfShape(shape).empty(); }

}  // namespace task_move_factory

// Fills the pool in a fixed order, each block behind its own parameter and the shapes its moves
// need. Every early return comes before the first add, so a model without task families, or with
// task moves switched off, leaves the pool untouched.
void MoveFactory::addTaskMoves(Pool& target) const {
  using namespace task_move_factory;
  if (!parameters.get(param::moveTaskEnabled)) return;
  // The same targeting rate goes to every move below except the span moves, which use the level as
  // their weight.
  const auto t = static_cast<std::int32_t>(targetingRate());
  // The structures pointer is tested before moveStructure() is called on it, and both before the
  // dereferences that follow.
  if (structures.taskStructures == nullptr || structures.taskStructures->moveStructure() == nullptr) return;
  const SchedulingFixedFields& fields = structures.taskStructures->fixedFields();
  if (!has(fields, kAnyFamily)) return;
  TaskMoveStructure& s = *structures.taskStructures->moveStructure();
  // Gates the moves that need tasks outside the resources: when no task may stay unassigned, the
  // split, insert, flip, replace and merge moves are left out.
  const bool insertion = fields.allowsUnassignedTasks();
  const auto add = [&](std::unique_ptr<Move> move) { target.add(std::move(move)); };

  if (parameters.get(param::moveTaskSwitchResourceEnabled) && has(fields, kMultiResource)) {
    add(std::make_unique<MoveTaskSwitchResource>(300, t, s, MoveTaskSwitchResource::kByStart));
    // A nested gate: the absorbing and clipped modes also need a family with both several
    // resources and variable durations. A model with only fixed durations gets the by-start mode
    // alone.
    if (has(fields, kMultiResourceVariable)) {
      add(std::make_unique<MoveTaskSwitchResource>(300, t, s, MoveTaskSwitchResource::kAbsorbing));
      add(std::make_unique<MoveTaskSwitchResource>(50, t, s, MoveTaskSwitchResource::kClipped));
    }
  }
  if (parameters.get(param::moveTaskSwapResourceEnabled) && has(fields, kMultiResourceFixed)) {
    add(std::make_unique<MoveTaskSwapResource>(300, t, s));
  }
  if (parameters.get(param::moveTaskKSwapStartEnabled)) {
    // The first pair is spelled out so that the element type can be deduced; the braced entries
    // after it convert to that type. The four moves swap 2 to 5 starts and weigh 100 + 100 + 50 +
    // 50 = 300 together, as much as one resource switch.
    for (const auto& [weight, k] : {std::pair{100, 2u}, {100, 3u}, {50, 4u}, {50, 5u}}) {
      add(std::make_unique<MoveTaskKSwapStart>(weight, t, s, k));
    }
  }
  if (parameters.get(param::moveTaskKSwapDurationEnabled) && has(fields, kVariable)) {
    // Same sizes and weights as the start swaps, but gated on variable durations.
    for (const auto& [weight, k] : {std::pair{100, 2u}, {100, 3u}, {50, 4u}, {50, 5u}}) {
      add(std::make_unique<MoveTaskKSwapDuration>(weight, t, s, k));
    }
  }
  if (parameters.get(param::moveTaskSplitEnabled) && has(fields, kVariable) && insertion) {
    add(std::make_unique<MoveTaskSplit>(300, t, s));
  }
  // Needs all three conditions: a second resource, durations that can change and tasks that may be
  // unassigned. The two variants have unequal weights, 300 for mode 0 and 100 for mode 1.
  if (parameters.get(param::moveTaskSplitSwitchEnabled) && has(fields, kMultiResourceVariable) && insertion) {
    add(std::make_unique<MoveTaskSplitSwitch>(300, t, s, 0));
    add(std::make_unique<MoveTaskSplitSwitch>(100, t, s, 1));
  }
  if (parameters.get(param::moveTaskInsertEnabled) && insertion) {
    // One move per side, so the three sides have equal weight and sum to 150.
    for (const std::int32_t side : {MoveTaskInsert::kLeft, MoveTaskInsert::kRight, MoveTaskInsert::kRandom}) {
      add(std::make_unique<MoveTaskInsert>(50, t, s, side));
    }
  }
  if (parameters.get(param::moveTaskSmallWindowFlipEnabled) && has(fields, kMultiResourceVariable) && insertion) {
    for (const std::uint32_t window : {3u, 4u, 5u, 6u}) add(std::make_unique<MoveTaskSmallWindowFlip>(50, t, s, window));
  }
  if (parameters.get(param::moveTaskSlideGapEnabled) && has(fields, kVariable)) {
    add(std::make_unique<MoveTaskSlideGap>(100, t, s));
  }
  if (parameters.get(param::moveTaskChangeStartEnabled) && has(fields, kVariable)) {
    add(std::make_unique<MoveTaskChangeStart>(10, t, s, false));
    add(std::make_unique<MoveTaskChangeStart>(10, t, s, true));
  }
  if (parameters.get(param::moveTaskShiftEnabled)) {
    // The two nested loops give four moves of weight 10, the left pair before the right pair. The
    // constructor takes `random` before `right`, the reverse of the loop nesting.
    for (const bool right : {false, true}) {
      for (const bool random : {false, true}) add(std::make_unique<MoveTaskShift>(10, t, s, random, right));
    }
  }
  if (parameters.get(param::moveTaskReplaceEnabled) && insertion) add(std::make_unique<MoveTaskReplace>(100, t, s));
  if (parameters.get(param::moveTaskMergeEnabled) && has(fields, kVariable) && insertion) {
    // The sides are listed as 2, 0, 1 because the list order is the pool order; sorting it would
    // change which move sits at which place in the pool.
    for (const std::int32_t side : {2, 0, 1}) add(std::make_unique<MoveTaskMerge>(50, t, s, side));
  }
  if (parameters.get(param::moveTaskLongShiftEnabled)) {
    for (const std::int32_t side : {0, 1}) add(std::make_unique<MoveTaskLongShift>(10, t, s, side));
  }
  // Read once for both overlap moves, which are added only when some resource lets neighbours
  // overlap.
  const bool overlaps = fields.hasOverlappingResources();
  if (parameters.get(param::moveTaskOverlapReduceEnabled) && overlaps) {
    for (const bool right : {false, true}) add(std::make_unique<MoveTaskOverlapReduce>(10, t, s, right));
  }
  if (parameters.get(param::moveTaskOverlapIncreaseEnabled) && overlaps) {
    for (const bool right : {false, true}) add(std::make_unique<MoveTaskOverlapIncrease>(10, t, s, right));
  }
  // The span moves follow the targeting level with their weight and
  // target at a fixed rate of 10.
  constexpr std::int32_t kSpanRate = 10;
  if (parameters.get(param::moveTaskResourceSpanEnabled)) {
    // The first two arguments trade roles compared with the other moves: at a targeting level of
    // 25 these get weight 25 and targeting rate 10, and at level 0 their weight is 0.
    for (const bool right : {false, true}) add(std::make_unique<MoveTaskResourceSpan>(t, kSpanRate, s, right, false));
  }
  // The same parameter governs this second pair, whose last flag is true and which needs a family
  // with several resources.
  if (parameters.get(param::moveTaskResourceSpanEnabled) && has(fields, kMultiResource)) {
    for (const bool right : {false, true}) add(std::make_unique<MoveTaskResourceSpan>(t, kSpanRate, s, right, true));
  }
  if (parameters.get(param::moveTaskClearResourceEnabled) && has(fields, kMultiResource)) {
    for (const bool subset : {false, true}) add(std::make_unique<MoveTaskClearResource>(10, t, s, subset));
  }
  if (parameters.get(param::moveTaskBlockSwapEnabled)) {
    // Here the loops nest in argument order, giving four moves of weight 10 with the non-random
    // pair first.
    for (const bool random : {false, true}) {
      for (const bool right : {false, true}) add(std::make_unique<MoveTaskBlockSwap>(10, t, s, random, right));
    }
  }
}

// Adds the moves for batch chains, and needs both the general task switch and the synchro switch.
// When the gates pass, the pool gains 2 swaps and 12 inter-batch moves, 14 moves of weight 10.
void MoveFactory::addSynchroMoves(Pool& target) const {
  using namespace task_move_factory;
  if (!parameters.get(param::moveTaskEnabled) || !parameters.get(param::MoveTaskSynchroEnabled)) return;
  if (structures.taskStructures == nullptr || structures.taskStructures->moveStructure() == nullptr) return;
  // One family with a batch chain is enough, whatever its durations and resources.
  if (!has(structures.taskStructures->fixedFields(), kBatchFamilies)) return;
  const auto t = static_cast<std::int32_t>(targetingRate());
  TaskMoveStructure& s = *structures.taskStructures->moveStructure();
  // Counts every interval decision of the model, not just those of batch families.
  const auto n = static_cast<std::int64_t>(dag.kernel().category(KernelCategory::IntervalDecisions).count());
  constexpr int kWeight = 10;
  constexpr std::int64_t kNear = 10;
  // A model of integer tasks has no interval decision; the moves need a
  // range of one position at least.
  const std::int64_t range = std::max<std::int64_t>(n, 1);
  // Each kind of move comes in a near version with range 10 and a wide one. With 40 interval
  // decisions the wide range is 40; with 4 it is 4, while the near range stays 10.
  target.add(std::make_unique<MoveTaskSynchroSwap>("MoveTaskSynchroSwap10", kWeight, t, s, kNear));
  target.add(std::make_unique<MoveTaskSynchroSwap>("MoveTaskSynchroSwap", kWeight, t, s, range));
  // Name, tasks taken from each batch, compact mode, range.
  struct InterRow {
    // Points at string literals, which outlive both the table and this function.
    const char* name;
    std::uint32_t first;
    std::uint32_t second;
    std::int32_t compact;
    std::int64_t range;
  };
  // The names follow the fields: the two digits are the tasks taken from the first and second
  // batch, C marks compact mode 1 and the suffix _10 the near range. A new row should keep that
  // pattern, since nothing checks it.
  const InterRow rows[] = {
      {"MoveTaskSynchroInter11_10", 1, 1, 0, kNear}, {"MoveTaskSynchroInter11C_10", 1, 1, 1, kNear},
      {"MoveTaskSynchroInter11", 1, 1, 0, range},    {"MoveTaskSynchroInter11C", 1, 1, 1, range},
      {"MoveTaskSynchroInter12_10", 1, 2, 0, kNear}, {"MoveTaskSynchroInter12C_10", 1, 2, 1, kNear},
      {"MoveTaskSynchroInter12", 1, 2, 0, range},    {"MoveTaskSynchroInter12C", 1, 2, 1, range},
      {"MoveTaskSynchroInter22_10", 2, 2, 0, kNear}, {"MoveTaskSynchroInter22C_10", 2, 2, 1, kNear},
      {"MoveTaskSynchroInter22", 2, 2, 0, range},    {"MoveTaskSynchroInter22C", 2, 2, 1, range},
  };
  for (const InterRow& row : rows) {
    target.add(
        std::make_unique<MoveTaskSynchroInter>(row.name, kWeight, t, s, row.first, row.second, row.compact, row.range));
  }
}

}  // namespace vorlan
