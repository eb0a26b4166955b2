#include "localsearch/tasks/TaskSplitMergeMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskMoveOracle.h"
#include "localsearch/tasks/TaskMoveStructure.h"
#include "localsearch/tasks/TaskTestModels.h"
#include "localsearch/tasks/TaskView.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace task_split_merge_moves_test {

constexpr std::uint8_t kI = KernelDag::kIntegerType;

// The bounds of one task's duration decision.
struct TaskBounds {
  double minDuration;
  double maxDuration;
};

// Tasks with integer start decisions in [0, 100] and integer duration
// decisions; every resource is a list over all tasks with the chain
// s[L[i]] + d[L[i]] + separation <= s[L[i + 1]], so that the chains make
// one variable-duration family whose tasks may stay unassigned.
class Model : public task_test_models::TaskModelWriter {
public:
  Model(const std::vector<TaskBounds>& tasks, std::uint32_t nbResources, double separation = 0) {
    const auto n = static_cast<std::uint32_t>(tasks.size());
    for (const TaskBounds& t : tasks) {
      starts.push_back(add(kind::kInteger, kI, {}, {}, 0, 0, 100));
      durations.push_back(add(kind::kInteger, kI, {}, {}, 0, t.minDuration, t.maxDuration));
    }
    for (std::uint32_t r = 0; r < nbResources; ++r) {
      lists.push_back(list(n, 0, 0));
      const NodeIndex s = array(starts);
      const NodeIndex d = array(durations);
      chainRule(lists.back(), s, d, n, separation);
    }
    finishWithObjective();
  }
};

// A placed task: its resource, start and duration.
struct Placement {
  std::uint32_t task;
  std::uint32_t resource;
  double start;
  double duration;
};

// The family of a model and the task move structure over it.
struct Harness : task_test_models::TaskMoveStack {
  explicit Harness(const Model& m, std::uint32_t seed = 11) : TaskMoveStack(*m.kernel, seed), model(m) {}

  // Writes the placements (list order as given) and commits them.
  void place(const std::vector<Placement>& placements) {
    for (const Placement& p : placements) {
      ASSERT_TRUE(dag.appendListElement(model.lists[p.resource], p.task));
      (void)dag.setScalarValue(model.starts[p.task], p.start);
      (void)dag.setScalarValue(model.durations[p.task], p.duration);
    }
    dag.commit();
  }
  const TaskFamily& family() const { return *fields.families().at(0); }
  TaskVar& task(std::uint32_t t) const { return family().task(t); }
  const TaskResource& resource(std::uint32_t r) const { return family().resource(r); }
  std::vector<std::uint32_t> list(std::uint32_t r) const {
    std::vector<std::uint32_t> out;
    const NodeIndex l = model.lists[r];
    for (std::uint32_t i = 0; i < tentativeListLength(dag, l); ++i) {
      out.push_back(static_cast<std::uint32_t>(tentativeListElement(dag, l, i)));
    }
    return out;
  }
  double start(std::uint32_t t) const { return dag.tValue(model.starts[t]); }
  double end(std::uint32_t t) const { return dag.tValue(model.starts[t]) + dag.tValue(model.durations[t]); }
  // "task [start, end)" for every task, then every list.
  std::string describe() const {
    std::ostringstream os;
    for (std::uint32_t t = 0; t < family().nbTasks(); ++t) os << t << " [" << start(t) << ", " << end(t) << ") ";
    for (std::uint32_t r = 0; r < model.lists.size(); ++r) {
      os << "| r" << r << ":";
      for (const std::uint32_t t : list(r)) os << " " << t;
    }
    return os.str();
  }

  const Model& model;
};

// The models below make one variable-duration family, open to unassigned
// tasks, with the separation of the chain.
TEST(TaskSplitMergeMovesTest, ModelsMakeOneOpenVariableDurationFamily) {
  const Model model({{1, 20}, {1, 20}}, 2, 2);
  Harness h(model);
  ASSERT_EQ(h.fields.families().size(), 1u);
  EXPECT_EQ(h.family().durationKind(), kVariableDurations);
  EXPECT_EQ(h.family().nbResources(), 2u);
  EXPECT_TRUE(h.fields.allowsUnassignedTasks());
  EXPECT_EQ(h.resource(0).separation(0, 1), 2);
}

// --- MoveTaskSplit

struct SplitCase {
  const char* name;
  double duration;     // of the listed task 0
  double minKept;      // its minimum duration
  double minOther;     // the minimum duration of the unassigned task 1
  double separation;
  bool splits;
};

const SplitCase kSplitCases[] = {
    {"room for both minima", 10, 2, 3, 0, true},
    {"exactly both minima", 5, 2, 3, 0, true},
    {"one unit short", 4, 2, 3, 0, false},
    {"room for both minima and the separation", 8, 2, 3, 3, true},
    {"the separation leaves no room", 7, 2, 3, 3, false},
};

// A split leaves the task a head of at least its minimum duration, and the
// unassigned task the rest after the separation, listed right after it;
// a task too short for both minima and the separation is not split.
TEST(TaskSplitMergeMovesTest, SplitCutsATaskWhenBothPartsFit) {
  for (const SplitCase& c : kSplitCases) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const Model model({{c.minKept, 20}, {c.minOther, 20}}, 1, c.separation);
      Harness h(model, seed);
      h.place({{0, 0, 10, c.duration}});
      MoveTaskSplit move(300, 0, h.structure);
      EXPECT_EQ(move.name(), "MoveTaskSplit");
      const bool applied = move.apply(nullptr);
      ASSERT_EQ(applied, c.splits) << h.describe();
      if (!applied) continue;
      EXPECT_EQ(h.list(0), (std::vector<std::uint32_t>{0, 1})) << h.describe();
      EXPECT_EQ(h.start(0), 10);
      EXPECT_GE(h.end(0) - h.start(0), c.minKept);
      EXPECT_EQ(h.start(1), h.end(0) + c.separation) << h.describe();
      EXPECT_EQ(h.end(1), 10 + c.duration) << h.describe();
      EXPECT_GE(h.end(1) - h.start(1), c.minOther);
    }
  }
}

// A split followed by a full merge of the two parts gives the task back
// its span, and the task the split brought in leaves the list.
TEST(TaskSplitMergeMovesTest, FullMergeUndoesASplit) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Model model({{1, 20}, {1, 20}}, 1);
    Harness h(model, seed);
    h.place({{0, 0, 4, 9}});
    MoveTaskSplit split(300, 0, h.structure);
    ASSERT_TRUE(split.apply(nullptr)) << h.describe();
    h.dag.commit();
    MoveTaskMerge merge(50, 0, h.structure, 2);
    ASSERT_TRUE(merge.apply(nullptr)) << h.describe();
    EXPECT_EQ(h.list(0), (std::vector<std::uint32_t>{0})) << h.describe();
    EXPECT_EQ(h.start(0), 4);
    EXPECT_EQ(h.end(0), 13);
  }
}

// --- MoveTaskSplitSwitch

// Full: the two parts together cover exactly the task's old span, without
// overlap, each at least its minimum duration, the new part on the other
// resource. CutMiddle: both parts inside the old span, in order.
TEST(TaskSplitMergeMovesTest, SplitSwitchSharesTheSpanWithAnotherResource) {
  for (const std::int32_t cut : {0, 1}) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE("cut " + std::to_string(cut) + ", seed " + std::to_string(seed));
      const Model model({{2, 20}, {3, 20}}, 2);
      Harness h(model, seed);
      h.place({{0, 0, 5, 12}});
      MoveTaskSplitSwitch move(300, 0, h.structure, cut);
      EXPECT_EQ(move.name(), cut == 0 ? "MoveTaskSplitSwitchFull" : "MoveTaskSplitSwitchCutMiddle");
      ASSERT_TRUE(move.apply(nullptr)) << h.describe();
      EXPECT_EQ(h.list(0), (std::vector<std::uint32_t>{0})) << h.describe();
      EXPECT_EQ(h.list(1), (std::vector<std::uint32_t>{1})) << h.describe();
      EXPECT_GE(h.end(0) - h.start(0), 2) << h.describe();
      EXPECT_GE(h.end(1) - h.start(1), 3) << h.describe();
      const std::uint32_t first = h.start(0) < h.start(1) ? 0 : 1;
      const std::uint32_t second = 1 - first;
      EXPECT_EQ(h.start(first), 5) << h.describe();
      EXPECT_EQ(h.end(second), 17) << h.describe();
      if (cut == 0) {
        EXPECT_EQ(h.end(first), h.start(second)) << h.describe();
      } else {
        EXPECT_LE(h.end(first), h.start(second)) << h.describe();
      }
    }
  }
}

// A task shorter than both minimum durations is not split.
TEST(TaskSplitMergeMovesTest, SplitSwitchRefusesATaskTooShortForBothParts) {
  const Model model({{2, 20}, {3, 20}}, 2);
  Harness h(model);
  h.place({{0, 0, 5, 4}});
  MoveTaskSplitSwitch move(300, 0, h.structure, 0);
  EXPECT_FALSE(move.apply(nullptr)) << h.describe();
}

// --- MoveTaskMerge

struct MergeCase {
  const char* name;
  std::int32_t side;
  bool firstRequired;
  bool secondRequired;
  bool merges;
  std::uint32_t kept;
  double start;
  double end;
};

// Task 0 at [2, 5), task 1 at [7, 11) on one resource.
const MergeCase kMergeCases[] = {
    {"full", 2, false, false, true, 0, 2, 11},
    {"left", 0, false, false, true, 0, 2, 9},
    {"right", 1, false, false, true, 0, 4, 11},
    {"full, the second required", 2, false, true, true, 1, 2, 11},
    {"left, the second required", 0, false, true, true, 1, 2, 9},
    {"both required", 2, true, true, false, 0, 0, 0},
};

// The task that stays covers the span the side gives; the one that may
// leave the list leaves it (the second one first); when neither may, the
// merge fails.
TEST(TaskSplitMergeMovesTest, MergeKeepsOneTaskOverTheSpanOfItsSide) {
  for (const MergeCase& c : kMergeCases) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const Model model({{1, 20}, {1, 20}}, 1);
      Harness h(model, seed);
      if (c.firstRequired) h.tables.fixValue(model.lists[0], 0, true);
      if (c.secondRequired) h.tables.fixValue(model.lists[0], 1, true);
      h.place({{0, 0, 2, 3}, {1, 0, 7, 4}});
      MoveTaskMerge move(50, 0, h.structure, c.side);
      const bool applied = move.apply(nullptr);
      ASSERT_EQ(applied, c.merges) << h.describe();
      if (!applied) continue;
      EXPECT_EQ(h.list(0), (std::vector<std::uint32_t>{c.kept})) << h.describe();
      EXPECT_EQ(h.start(c.kept), c.start) << h.describe();
      EXPECT_EQ(h.end(c.kept), c.end) << h.describe();
    }
  }
}

TEST(TaskSplitMergeMovesTest, MergeNamesFollowTheSide) {
  const Model model({{1, 20}, {1, 20}}, 1);
  Harness h(model);
  EXPECT_EQ(MoveTaskMerge(50, 0, h.structure, 0).name(), "MoveTaskMergeLeft");
  EXPECT_EQ(MoveTaskMerge(50, 0, h.structure, 1).name(), "MoveTaskMergeRight");
  EXPECT_EQ(MoveTaskMerge(50, 0, h.structure, 2).name(), "MoveTaskMergeFull");
  EXPECT_EQ(MoveTaskSmallWindowFlip(50, 0, h.structure, 4).name(), "4-MoveTaskSmallWindowFlip");
}

// A merge needs two tasks on the resource.
TEST(TaskSplitMergeMovesTest, MergeRefusesASingleTask) {
  const Model model({{1, 20}, {1, 20}}, 1);
  Harness h(model);
  h.place({{0, 0, 2, 3}});
  MoveTaskMerge move(50, 0, h.structure, 2);
  EXPECT_FALSE(move.apply(nullptr));
}

// --- Clearing a window

struct WindowCase {
  const char* name;
  double start;        // of task 0, listed
  double duration;
  double minDuration;
  double x;            // the window [x, y)
  double y;
  bool outsideTask;    // task 1 is unassigned (else listed at [60, 65))
  bool required;       // task 0 may not leave the list
  bool clears;
  std::vector<std::uint32_t> list;
  double start0;       // task 0 afterwards, when still listed
  double end0;
  double start1;       // task 1 afterwards, when it was brought in
  double end1;
};

const WindowCase kWindowCases[] = {
    {"cut around the window", 0, 10, 2, 4, 6, true, false, true, {0, 1}, 0, 4, 6, 10},
    {"no task to take the tail of a cut", 0, 10, 2, 4, 6, false, false, false, {}, 0, 0, 0, 0},
    {"no room after the window: the end moves back", 0, 10, 5, 6, 8, true, false, true, {0}, 0, 6, 0, 0},
    {"no room before the window: the task moves after it", 0, 10, 5, 2, 4, true, false, true, {0}, 4, 14, 0, 0},
    {"no room on either side: the task leaves", 0, 10, 8, 3, 6, true, false, true, {}, 0, 0, 0, 0},
    {"no room and the task required", 0, 10, 8, 3, 6, true, true, false, {}, 0, 0, 0, 0},
    {"a free window is filled", 0, 3, 1, 6, 9, true, false, true, {0, 1}, 0, 3, 6, 9},
    {"a free window and no task to fill it", 0, 3, 1, 6, 9, false, false, false, {}, 0, 0, 0, 0},
};

// On one resource, the first task covering at least half of the window is
// cut around it, shortened, moved after it or dropped; a window no task
// covers is filled with an unassigned task.
TEST(TaskSplitMergeMovesTest, ClearingAWindowHandlesTheTaskCoveringIt) {
  for (const WindowCase& c : kWindowCases) {
    SCOPED_TRACE(c.name);
    const Model model({{c.minDuration, 20}, {1, 20}}, 1);
    Harness h(model);
    if (c.required) h.tables.fixValue(model.lists[0], 0, true);
    std::vector<Placement> placements = {{0, 0, c.start, c.duration}};
    if (!c.outsideTask) placements.push_back({1, 0, 60, 5});
    h.place(placements);
    h.structure.sampler().reset(h.family(), h.dag);
    MoveTaskSmallWindowFlip move(50, 0, h.structure, 3);
    const bool cleared = move.clearWindow(h.resource(0), c.x, c.y);
    ASSERT_EQ(cleared, c.clears) << h.describe();
    if (!cleared) continue;
    EXPECT_EQ(h.list(0), c.list) << h.describe();
    const auto listed = [&](std::uint32_t t) { return std::find(c.list.begin(), c.list.end(), t) != c.list.end(); };
    if (listed(0)) {
      EXPECT_EQ(h.start(0), c.start0) << h.describe();
      EXPECT_EQ(h.end(0), c.end0) << h.describe();
    }
    if (listed(1)) {
      EXPECT_EQ(h.start(1), c.start1) << h.describe();
      EXPECT_EQ(h.end(1), c.end1) << h.describe();
    }
  }
}

// With K = 3 on a family of two resources, the window drawn inside the
// task's span is cleared on both resources: some time unit inside the old
// span is covered by no listed task of either resource.
TEST(TaskSplitMergeMovesTest, SmallWindowFlipClearsTheWindowOnEveryDrawnResource) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Model model({{1, 20}, {1, 20}, {1, 20}, {1, 20}}, 2);
    Harness h(model, seed);
    h.place({{0, 0, 10, 12}, {1, 1, 10, 12}});
    MoveTaskSmallWindowFlip move(50, 0, h.structure, 3);
    ASSERT_TRUE(move.apply(nullptr)) << h.describe();
    bool commonFreeUnit = false;
    for (double u = 10; u < 22 && !commonFreeUnit; ++u) {
      bool free = true;
      for (std::uint32_t r = 0; r < 2; ++r) {
        for (const std::uint32_t t : h.list(r)) free = free && !(h.start(t) <= u && u < h.end(t));
      }
      commonFreeUnit = free;
    }
    EXPECT_TRUE(commonFreeUnit) << h.describe();
  }
}

// --- Oracle

// Every variant, half of the attempts asking the targeting manager first
// (which, without modules, answers nothing: the blind picks then run).
void buildMoves(TaskMoveStructure& s, std::vector<std::unique_ptr<Move>>& out) {
  constexpr std::int32_t kRate = 50;
  out.push_back(std::make_unique<MoveTaskSplit>(300, kRate, s));
  for (const std::int32_t cut : {0, 1}) out.push_back(std::make_unique<MoveTaskSplitSwitch>(300, kRate, s, cut));
  for (const std::int32_t side : {2, 0, 1}) out.push_back(std::make_unique<MoveTaskMerge>(50, kRate, s, side));
  for (std::uint32_t k = 3; k <= 6; ++k) out.push_back(std::make_unique<MoveTaskSmallWindowFlip>(50, kRate, s, k));
}

// 10^4 applications over random variable-duration models of 1 to 4
// resources with unassigned tasks: every task stays within its bounds, no
// list holds a task twice, every rollback restores lists, starts and
// durations, and every move succeeds somewhere.
TEST(TaskSplitMergeMovesTest, RandomMovesKeepTasksWithinBoundsAndRollBackExactly) {
  std::mt19937 rng(20261231);
  task_move_oracle::Report total;
  constexpr int kModels = 40;
  constexpr std::uint32_t kSteps = 250;
  for (int instance = 0; instance < kModels; ++instance) {
    task_move_oracle::ModelOptions options;
    options.variableDurations = 1;
    options.maxTasks = 12;
    options.unassignedRate = 0.4;
    options.minResources = instance % 4 == 0 ? 1 : 2;
    const auto spec = task_move_oracle::randomModel(rng, options);
    const task_move_oracle::Report report =
        task_move_oracle::run(spec, buildMoves, kSteps, 2000 + static_cast<std::uint32_t>(instance));
    ASSERT_TRUE(report.failure.empty()) << "model " << instance << ": " << report.failure;
    total.add(report);
  }
  const Model model({{1, 20}, {1, 20}}, 1);
  Harness h(model);
  std::vector<std::unique_ptr<Move>> moves;
  buildMoves(h.structure, moves);
  task_move_oracle::expectEverySucceeded(total, moves);
}

}  // namespace task_split_merge_moves_test
}  // namespace vorlan
