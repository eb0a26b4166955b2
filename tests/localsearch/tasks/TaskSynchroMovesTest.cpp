#include "localsearch/tasks/TaskSynchroMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/IntervalModel.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListPositionPickers.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskFamilyDetection.h"
#include "localsearch/tasks/TaskMoveStructure.h"
#include "localsearch/tasks/TaskTestModels.h"
#include "localsearch/tasks/TaskView.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace task_synchro_moves_test {

using testing_interval::Domain;
using testing_interval::Row;
using testing_interval::Spec;

// One task of a batch chain: its interval's length minimum and its
// placement (a batch is a run of tasks of equal start).
struct BatchTask {
  double minLength;
  double start;
  double length;
  bool present = true;
  // The interval's domain: start in [startMin, startMax], end at most
  // endMax, length at most maxLength.
  double startMin = 0;
  double startMax = 100;
  double endMax = 200;
  double maxLength = 50;
};

// Interval decisions 0 .. n - 1 (optional, within the task's domain), one
// list decision over them and a constant objective.
struct BatchKernel {
  explicit BatchKernel(const std::vector<BatchTask>& tasks)
      : batchTasks(tasks), listNode(static_cast<NodeIndex>(tasks.size())), ownedKernel(kernelOf(tasks)) {}

  static std::unique_ptr<KernelDag> kernelOf(const std::vector<BatchTask>& tasks) {
    const auto n = static_cast<NodeIndex>(tasks.size());
    Spec spec;
    for (NodeIndex t = 0; t < n; ++t) {
      spec.rows.push_back(Row{kind::kInterval});
      Domain d;
      d.start = {tasks[t].startMin, tasks[t].startMax};
      d.end = {tasks[t].startMin, tasks[t].endMax};
      d.length = {tasks[t].minLength, tasks[t].maxLength};
      spec.domains[t] = d;
    }
    spec.rows.push_back(Row{kind::kList, {}, testing_interval::kInt, 0, 0});
    spec.rows.push_back(testing_interval::constant(0));
    spec.objective = n + 1;
    spec = testing_interval::allFailable(spec);
    testing_interval::Structures extra(n + 2);
    auto list = std::make_unique<NodeListStructure>();
    list->node = n;
    list->domainSize = n;
    list->minSize = 0;
    list->maxSize = n;
    extra[n] = std::move(list);
    return testing_interval::kernelOf(spec, std::move(extra));
  }

  std::vector<BatchTask> batchTasks;
  NodeIndex listNode;
  std::unique_ptr<KernelDag> ownedKernel;
};

// The batch chain family over the intervals and the list is built by
// hand, as the detection builds none.
struct Harness : BatchKernel, task_test_models::TaskMoveStack {
  Harness(const std::vector<BatchTask>& tasks, std::uint32_t seed)
      : BatchKernel(tasks), TaskMoveStack(*ownedKernel, seed) {
    auto family = std::make_unique<TaskFamily>(kVariableDurations, kOneResource, kBatchChain);
    for (std::uint32_t t = 0; t < tasks.size(); ++t) {
      const NodeIndex node = t;
      family->addTask(std::make_unique<TaskVariableTimeInterval>(t, *family, node), {&node, 1});
    }
    family->addResource(listNode, 0, nullptr);
    family->collectMovableTasks(kernel);
    fields.addFamily(std::move(family));
    for (std::uint32_t t = 0; t < tasks.size(); ++t) {
      (void)dag.appendListElement(listNode, t);
      (void)dag.setIntervalValue(t, tasks[t].start, tasks[t].start + tasks[t].length, tasks[t].present);
    }
    dag.commit();
  }

  const NodeInterval& interval(std::uint32_t t) const { return static_cast<const NodeInterval&>(dag.handler(t)); }
  double start(std::uint32_t t) const { return interval(t).tentativeStart(); }
  double end(std::uint32_t t) const { return interval(t).tentativeEnd(); }
  std::vector<std::uint32_t> list() const {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < tentativeListLength(dag, listNode); ++i) {
      out.push_back(static_cast<std::uint32_t>(tentativeListElement(dag, listNode, i)));
    }
    return out;
  }
  // The list with every task's window: "t [start, end)", absent ones
  // marked.
  std::string describe() const {
    std::ostringstream os;
    for (const std::uint32_t t : list()) {
      os << t << " [" << start(t) << ", " << end(t) << ")" << (interval(t).tentativePresent() ? " " : "(absent) ");
    }
    return os.str();
  }
  // The runs of equal starts along the list, as task lists.
  std::vector<std::vector<std::uint32_t>> runs() const {
    std::vector<std::vector<std::uint32_t>> out;
    for (const std::uint32_t t : list()) {
      if (out.empty() || start(out.back().front()) != start(t)) out.emplace_back();
      out.back().push_back(t);
    }
    return out;
  }
  // Every task of the run lasts the largest length minimum of the run.
  bool runsHaveTheirLength() const {
    for (const auto& run : runs()) {
      double longest = 0;
      for (const std::uint32_t t : run) longest = std::max(longest, batchTasks[t].minLength);
      for (const std::uint32_t t : run) {
        if (end(t) - start(t) != longest) return false;
      }
    }
    return true;
  }

};

constexpr std::int64_t kUnbounded = 1000;

// Two batches: tasks 0 and 1 at [0, 5), tasks 2 and 3 at [10, 13).
const std::vector<BatchTask> kTwoBatches = {{1, 0, 5}, {1, 0, 5}, {1, 10, 3}, {1, 10, 3}};

// --- MoveTaskSynchroSwap

// Whichever batch the move starts from, the two trade places: the earlier
// place keeps its start (0) and the later one its end (13).
TEST(TaskSynchroMovesTest, SwapExchangesThePlacesOfTwoBatches) {
  for (const std::int64_t range : {std::int64_t{10}, kUnbounded}) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      SCOPED_TRACE("range " + std::to_string(range) + ", seed " + std::to_string(seed));
      Harness h(kTwoBatches, seed);
      MoveTaskSynchroSwap move("MoveTaskSynchroSwap10", 10, 0, h.structure, range);
      EXPECT_EQ(move.name(), "MoveTaskSynchroSwap10");
      ASSERT_TRUE(move.apply(nullptr)) << h.describe();
      EXPECT_EQ(h.list(), (std::vector<std::uint32_t>{2, 3, 0, 1})) << h.describe();
      for (const std::uint32_t t : {2u, 3u}) {
        EXPECT_EQ(h.start(t), 0) << h.describe();
        EXPECT_EQ(h.end(t), 3) << h.describe();
      }
      for (const std::uint32_t t : {0u, 1u}) {
        EXPECT_EQ(h.start(t), 8) << h.describe();
        EXPECT_EQ(h.end(t), 13) << h.describe();
      }
    }
  }
}

// On a list of single-task batches, the two exchanged batches are never
// more than the range apart, and the whole range is used.
TEST(TaskSynchroMovesTest, SwapPairsBatchesWithinItsRange) {
  std::vector<BatchTask> singles;
  for (std::uint32_t t = 0; t < 24; ++t) singles.push_back({1, 2.0 * t, 1});
  for (const std::int64_t range : {std::int64_t{1}, std::int64_t{2}, std::int64_t{10}}) {
    std::int64_t widest = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      SCOPED_TRACE("range " + std::to_string(range) + ", seed " + std::to_string(seed));
      Harness h(singles, seed);
      MoveTaskSynchroSwap move("MoveTaskSynchroSwap", 10, 0, h.structure, range);
      ASSERT_TRUE(move.apply(nullptr)) << h.describe();
      const std::vector<std::uint32_t> after = h.list();
      std::vector<std::int64_t> changed;
      for (std::uint32_t p = 0; p < after.size(); ++p) {
        if (after[p] != p) changed.push_back(p);
      }
      ASSERT_EQ(changed.size(), 2u) << h.describe();
      const std::int64_t distance = changed[1] - changed[0];
      ASSERT_LE(distance, range) << h.describe();
      widest = std::max(widest, distance);
      // Unit batches keep the starts of their places.
      for (const std::int64_t p : changed) EXPECT_EQ(h.start(after[p]), 2.0 * p) << h.describe();
    }
    EXPECT_EQ(widest, range);
  }
}

// Batches of equal start that are not neighbours in the list are never
// paired: the draw that lands on one fails the move.
TEST(TaskSynchroMovesTest, SwapNeverPairsBatchesOfEqualStart) {
  const std::vector<BatchTask> tasks = {{1, 0, 2}, {1, 5, 2}, {1, 0, 2}};
  std::uint32_t failures = 0;
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Harness h(tasks, seed);
    MoveTaskSynchroSwap move("MoveTaskSynchroSwap", 10, 0, h.structure, kUnbounded);
    if (!move.apply(nullptr)) {
      ++failures;
      continue;
    }
    const std::vector<std::uint32_t> list = h.list();
    EXPECT_TRUE(list == (std::vector<std::uint32_t>{1, 0, 2}) || list == (std::vector<std::uint32_t>{0, 2, 1}))
        << h.describe();
  }
  EXPECT_GT(failures, 0u);
}

// --- Absent tasks

// A batch holding an absent task is never moved: both moves fail on the
// two-batch list whose second batch holds one, and that task's interval
// keeps its window and stays absent.
TEST(TaskSynchroMovesTest, BatchesWithAnAbsentTaskAreLeftAlone) {
  std::vector<BatchTask> tasks = kTwoBatches;
  tasks[3].present = false;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Harness h(tasks, seed);
    MoveTaskSynchroSwap swap("MoveTaskSynchroSwap", 10, 0, h.structure, kUnbounded);
    MoveTaskSynchroInter inter("MoveTaskSynchroInter11", 10, 0, h.structure, 1, 1, 0, kUnbounded);
    for (Move* move : {static_cast<Move*>(&swap), static_cast<Move*>(&inter)}) {
      EXPECT_FALSE(move->apply(nullptr)) << move->name() << ": " << h.describe();
      EXPECT_FALSE(h.interval(3).tentativePresent()) << move->name() << ": " << h.describe();
      EXPECT_EQ(h.start(3), 10) << move->name();
      EXPECT_EQ(h.end(3), 13) << move->name();
      h.dag.rollback();
    }
  }
}

// --- MoveTaskSynchroInter

struct InterCase {
  const char* name;
  std::uint32_t firstCount;
  std::uint32_t secondCount;
  std::vector<BatchTask> tasks;
  bool exchanges;
};

const InterCase kInterCases[] = {
    {"one for one between pairs", 1, 1, kTwoBatches, true},
    {"one for two between pairs", 1, 2, kTwoBatches, true},
    {"two for two between pairs", 2, 2, kTwoBatches, true},
    {"two for two with a single-task batch", 2, 2, {{1, 0, 5}, {1, 10, 3}, {1, 10, 3}}, false},
    {"two for two between single tasks", 2, 2, {{1, 0, 5}, {1, 10, 3}}, false},
    {"one for one between single tasks", 1, 1, {{1, 0, 5}, {1, 10, 3}}, true},
    {"one for two between single tasks", 1, 2, {{1, 0, 5}, {1, 10, 3}}, false},
};

// The counts of tasks change batch and nothing else: both batches keep
// their starts and their sizes grow or shrink by the difference of the
// counts, every task of a batch lasts its largest length minimum, and a
// batch smaller than its count fails the move.
TEST(TaskSynchroMovesTest, InterExchangesTheCountsOfTasksBetweenTwoBatches) {
  for (const InterCase& c : kInterCases) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      Harness h(c.tasks, seed);
      const auto before = h.runs();
      MoveTaskSynchroInter move("MoveTaskSynchroInter", 10, 0, h.structure, c.firstCount, c.secondCount, 0,
                                kUnbounded);
      const bool applied = move.apply(nullptr);
      ASSERT_EQ(applied, c.exchanges) << h.describe();
      if (!applied) continue;
      const auto after = h.runs();
      ASSERT_EQ(after.size(), 2u) << h.describe();
      EXPECT_EQ(h.start(after[0].front()), 0) << h.describe();
      EXPECT_EQ(h.start(after[1].front()), 10) << h.describe();
      // Tasks that left each batch.
      std::uint32_t moved = 0;
      for (std::size_t b = 0; b < 2; ++b) {
        for (const std::uint32_t t : before[b]) {
          moved += std::find(after[b].begin(), after[b].end(), t) == after[b].end() ? 1 : 0;
        }
      }
      EXPECT_EQ(moved, c.firstCount + c.secondCount) << h.describe();
      const auto grew = static_cast<std::int64_t>(after[0].size()) - static_cast<std::int64_t>(before[0].size());
      EXPECT_EQ(static_cast<std::uint32_t>(std::abs(grew)), c.firstCount > c.secondCount
                                                               ? c.firstCount - c.secondCount
                                                               : c.secondCount - c.firstCount)
          << h.describe();
      EXPECT_TRUE(h.runsHaveTheirLength()) << h.describe();
    }
  }
}

// Compact mode: the earlier batch takes the largest length minimum of its
// new members, and the later batch moves earlier by exactly as much as the
// earlier one became shorter.
TEST(TaskSynchroMovesTest, CompactInterMovesTheLaterBatchByTheEarlierOnesChange) {
  // Batch [0, 5) of length minima 5 and 2, batch [10, 13) of minima 3, 1.
  const std::vector<BatchTask> tasks = {{5, 0, 5}, {2, 0, 5}, {3, 10, 3}, {1, 10, 3}};
  bool shortened = false;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Harness h(tasks, seed);
    MoveTaskSynchroInter move("MoveTaskSynchroInter11C", 10, 0, h.structure, 1, 1, 1, kUnbounded);
    ASSERT_TRUE(move.apply(nullptr)) << h.describe();
    const auto after = h.runs();
    ASSERT_EQ(after.size(), 2u) << h.describe();
    const double earlierLength = h.end(after[0].front()) - h.start(after[0].front());
    EXPECT_EQ(h.start(after[0].front()), 0) << h.describe();
    EXPECT_EQ(h.start(after[1].front()), 10 - (5 - earlierLength)) << h.describe();
    EXPECT_TRUE(h.runsHaveTheirLength()) << h.describe();
    shortened = shortened || earlierLength < 5;
  }
  EXPECT_TRUE(shortened);
}

// An unbounded range is lowered to the length of the list the move first
// works on and stays there.
TEST(TaskSynchroMovesTest, InterKeepsTheRangeItLoweredToTheListLength) {
  Harness h(kTwoBatches, 5);
  MoveTaskSynchroInter move("MoveTaskSynchroInter22", 10, 0, h.structure, 2, 2, 0, kUnbounded);
  EXPECT_EQ(move.range(), kUnbounded);
  for (int i = 0; i < 5; ++i) {
    (void)move.apply(nullptr);
    EXPECT_EQ(move.range(), 4);
    h.dag.rollback();
  }
}

// --- Oracle

// A random batch list: runs of 1 to 3 tasks, each run at one start with
// the same length, starts increasing along the list, some tasks absent,
// domains that leave some room around the initial windows (and sometimes
// none).
std::vector<BatchTask> randomBatches(std::mt19937& rng) {
  const auto uniformInt = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<BatchTask> tasks;
  const int nbRuns = uniformInt(2, 6);
  double start = uniformInt(0, 5);
  for (int run = 0; run < nbRuns; ++run) {
    const int size = uniformInt(1, 3);
    const double length = uniformInt(1, 6);
    for (int k = 0; k < size; ++k) {
      BatchTask t;
      t.minLength = uniformInt(0, static_cast<int>(length));
      t.start = start;
      t.length = length;
      t.present = uniformInt(0, 9) != 0;
      t.startMin = std::max(0.0, start - uniformInt(0, 30));
      t.startMax = start + uniformInt(0, 30);
      t.maxLength = length + uniformInt(0, 4);
      t.endMax = t.startMax + t.maxLength - uniformInt(0, 3);
      t.endMax = std::max(t.endMax, start + length);
      tasks.push_back(t);
    }
    start += length + uniformInt(0, 4);
  }
  return tasks;
}

std::string describe(const std::vector<BatchTask>& tasks) {
  std::ostringstream os;
  for (std::size_t t = 0; t < tasks.size(); ++t) {
    const BatchTask& b = tasks[t];
    os << "task " << t << ": [" << b.start << ", " << b.start + b.length << ")" << (b.present ? "" : " absent")
       << ", start [" << b.startMin << ", " << b.startMax << "], end max " << b.endMax << ", length ["
       << b.minLength << ", " << b.maxLength << "]\n";
  }
  return os.str();
}

struct Snapshot {
  std::vector<std::uint32_t> list;
  std::vector<IntervalCell> windows;
};

Snapshot snapshotOf(const Harness& h) {
  Snapshot s{h.list(), {}};
  for (std::uint32_t t = 0; t < h.batchTasks.size(); ++t) s.windows.push_back(testing_interval::tentativeOf(h.interval(t)));
  return s;
}

bool sameSnapshot(const Snapshot& a, const Snapshot& b) {
  if (a.list != b.list || a.windows.size() != b.windows.size()) return false;
  for (std::size_t t = 0; t < a.windows.size(); ++t) {
    if (!testing_interval::sameCell(a.windows[t], b.windows[t])) return false;
  }
  return true;
}

// The first broken invariant after an application, empty when none: the
// list holds the same tasks, once each; every present window lies within
// its start, end and length ranges; an absent task is as it was.
std::string checkApplication(const Harness& h, const Snapshot& reference) {
  std::ostringstream os;
  std::vector<std::uint32_t> sorted = h.list();
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::uint32_t> expected = reference.list;
  std::sort(expected.begin(), expected.end());
  if (sorted != expected) return "the list does not hold the same tasks once each";
  for (std::uint32_t t = 0; t < h.batchTasks.size(); ++t) {
    const BatchTask& b = h.batchTasks[t];
    const IntervalCell w = testing_interval::tentativeOf(h.interval(t));
    if (!reference.windows[t].present) {
      if (!testing_interval::sameCell(w, reference.windows[t])) os << "absent task " << t << " changed";
    } else if (!w.present) {
      os << "task " << t << " became absent";
    } else if (w.start < b.startMin || w.start > b.startMax || w.end > b.endMax || w.end - w.start < b.minLength ||
               w.end - w.start > b.maxLength) {
      os << "task " << t << " at " << testing_interval::text(w) << " outside its domain";
    }
    if (!os.str().empty()) return os.str();
  }
  return {};
}

// Every move of the registered table (the unbounded range stands for the
// size of the decision category), half of the attempts asking the
// targeting manager first (which, without modules, answers nothing).
void buildMoves(TaskMoveStructure& s, std::vector<std::unique_ptr<Move>>& out) {
  constexpr std::int32_t kRate = 50;
  out.push_back(std::make_unique<MoveTaskSynchroSwap>("MoveTaskSynchroSwap10", 10, kRate, s, 10));
  out.push_back(std::make_unique<MoveTaskSynchroSwap>("MoveTaskSynchroSwap", 10, kRate, s, kUnbounded));
  struct Variant {
    std::uint32_t first;
    std::uint32_t second;
  };
  for (const Variant v : {Variant{1, 1}, Variant{1, 2}, Variant{2, 2}}) {
    for (const std::int64_t range : {std::int64_t{10}, kUnbounded}) {
      for (const std::int32_t compact : {0, 1}) {
        const std::string name = "MoveTaskSynchroInter" + std::to_string(v.first) + std::to_string(v.second) +
                                 (compact == 1 ? "C" : "") + (range == 10 ? "_10" : "");
        out.push_back(std::make_unique<MoveTaskSynchroInter>(name, 10, kRate, s, v.first, v.second, compact, range));
      }
    }
  }
}

// 10^4 applications over random batch lists, each evaluated and then
// committed or rolled back with even chances: every check holds at every
// step, every rollback restores the list and every window, and every move
// succeeds somewhere.
TEST(TaskSynchroMovesTest, RandomMovesKeepBatchesWithinBoundsAndRollBackExactly) {
  std::mt19937 rng(20261229);
  std::map<std::string, std::uint64_t> successes;
  constexpr int kModels = 40;
  constexpr int kSteps = 250;
  for (int instance = 0; instance < kModels; ++instance) {
    const std::vector<BatchTask> tasks = randomBatches(rng);
    Harness h(tasks, 3000 + static_cast<std::uint32_t>(instance));
    std::vector<std::unique_ptr<Move>> moves;
    buildMoves(h.structure, moves);
    std::mt19937 loop(static_cast<std::uint32_t>(instance));
    Snapshot reference = snapshotOf(h);
    for (int step = 0; step < kSteps; ++step) {
      Move& move = *moves[std::uniform_int_distribution<std::size_t>(0, moves.size() - 1)(loop)];
      const bool applied = move.apply(nullptr);
      const std::string broken = checkApplication(h, reference);
      ASSERT_TRUE(broken.empty()) << "model " << instance << ", step " << step << ", " << move.name() << ": " << broken
                                  << "\nnow: " << h.describe() << "\n" << describe(tasks);
      if (applied) {
        ++successes[move.name()];
        h.dag.evaluateUpToLevel(EvaluationRequest{h.kernel.nbPriorities, false});
        if (std::uniform_int_distribution<int>(0, 1)(loop) == 1) {
          h.dag.commit();
          reference = snapshotOf(h);
          continue;
        }
      }
      h.dag.rollback();
      ASSERT_TRUE(sameSnapshot(snapshotOf(h), reference))
          << "model " << instance << ", step " << step << ", " << move.name() << ": the rollback did not restore"
          << "\nnow: " << h.describe() << "\n" << describe(tasks);
    }
  }
  Harness h(kTwoBatches, 1);
  std::vector<std::unique_ptr<Move>> moves;
  buildMoves(h.structure, moves);
  for (const auto& move : moves) EXPECT_GT(successes[move->name()], 0u) << move->name() << " never succeeded";
}

}  // namespace task_synchro_moves_test
}  // namespace vorlan
