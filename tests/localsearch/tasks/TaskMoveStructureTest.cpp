#include "localsearch/tasks/TaskMoveStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <span>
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
#include "localsearch/tasks/TaskTestModels.h"
#include "localsearch/tasks/TaskView.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace task_move_structure_test {

constexpr std::uint8_t kI = KernelDag::kIntegerType;

// Tasks with integer starts (decisions in [0, 100], or constants), each
// resource a list over the tasks with its chain rule s[L[i]] + d[L[i]] <=
// s[L[i + 1]]; every resource runs the same durations, so that the chains
// make one family.
class Model : public task_test_models::TaskModelWriter {
public:
  Model(const std::vector<double>& durations, std::uint32_t nbResources, bool constantStarts) {
    const auto n = static_cast<std::uint32_t>(durations.size());
    for (std::uint32_t t = 0; t < n; ++t) {
      starts.push_back(constantStarts ? add(kind::kConstant, kI, {}, {}, 10.0 * t, 10.0 * t, 10.0 * t)
                                      : add(kind::kInteger, kI, {}, {}, 0, 0, 100));
    }
    for (std::uint32_t r = 0; r < nbResources; ++r) {
      lists.push_back(KernelModelWriter::list(n, 0, 0));
      const NodeIndex s = array(starts);
      const NodeIndex d = constArray(durations);
      chainRule(lists.back(), s, d, n, 0);
    }
    finishWithObjective();
  }
};

// The families of a model and everything a task move structure stands on.
struct Harness : task_test_models::TaskMoveStack {
  explicit Harness(const Model& model, std::uint32_t seed = 7) : TaskMoveStack(*model.kernel, seed) {}

  // Writes the tasks into a resource's tentative list, in order.
  void fill(NodeIndex list, const std::vector<std::uint32_t>& tasks) {
    for (const std::uint32_t t : tasks) ASSERT_TRUE(dag.appendListElement(list, t));
  }
  const TaskFamily& onlyFamily() const { return *fields.families().at(0); }
};

// --- randomIntBetween

// Bounds are truncated toward zero; a window of one value (or an empty
// one) gives its lower bound without a draw.
TEST(TaskMoveStructureTest, RandomIntBetweenTruncatesItsBounds) {
  Model model({1, 1}, 1, false);
  Harness h(model);
  const std::uint32_t state = h.random.state();
  EXPECT_EQ(h.structure.randomIntBetween(2.7, 2.2), 2);
  EXPECT_EQ(h.structure.randomIntBetween(5, 3), 5);
  EXPECT_EQ(h.random.state(), state);
  std::set<double> seen;
  for (int i = 0; i < 200; ++i) seen.insert(h.structure.randomIntBetween(-1.5, 1));
  EXPECT_EQ(seen, (std::set<double>{-1, 0, 1}));
}

// The bound as the window sees it, in doubles: truncated, NaN and the
// infinities saturated to +-2^63.
double saturated(double x) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(x) || x <= -kTwo63) return -kTwo63;
  return x >= kTwo63 ? kTwo63 : std::trunc(x);
}

// Windows under 2^32 values take exactly the one-step draw of below(), so
// seeded runs on ordinary windows replay; wider windows (up to saturated
// infinite bounds) take two steps and stay inside, spread over the whole
// window rather than pinned to its lower bound.
TEST(TaskMoveStructureTest, RandomIntBetweenSpreadsWideWindows) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kTwo32 = 4294967296.0;
  struct Case {
    double a;
    double b;
    std::uint32_t steps;
  };
  const Case cases[] = {{0, 9, 1},      {-20, 20, 1},         {0, kTwo32 - 2, 1}, {0, kTwo32 - 1, 2},
                        {0, kTwo32, 2}, {-kTwo32, kTwo32, 2}, {-kInf, kInf, 2},   {0, kInf, 2},
                        {-kInf, 0, 2},  {std::nan(""), 3, 2}};
  Model model({1, 1}, 1, false);
  for (const Case& c : cases) {
    SCOPED_TRACE("window [" + std::to_string(c.a) + ", " + std::to_string(c.b) + "]");
    Harness h(model, 3);
    RandomGenerator replay(3);
    const double lo = saturated(c.a);
    const double hi = saturated(c.b);
    double smallest = kInf;
    double largest = -kInf;
    for (int i = 0; i < 64; ++i) {
      const double x = h.structure.randomIntBetween(c.a, c.b);
      ASSERT_GE(x, lo);
      ASSERT_LE(x, hi);
      if (c.steps == 1) {
        ASSERT_EQ(x, lo + replay.below(static_cast<std::uint32_t>(hi - lo + 1)));
      } else {
        replay.next();
        replay.next();
      }
      ASSERT_EQ(h.random.state(), replay.state());
      smallest = std::min(smallest, x);
      largest = std::max(largest, x);
    }
    // 64 uniform draws all in one quarter of the window: chance 4^-63.
    EXPECT_GT(largest - smallest, (hi - lo) / 4);
  }
}

// --- TaskSampler

// Random moves between the blocks keep the three blocks a partition of
// the family's tasks, each block's size its number of members, and draws
// take a member of the asked block into the excluded one.
TEST(TaskMoveStructureTest, SamplerBlocksStayAPartition) {
  Model model({3, 4, 2, 5, 1, 6}, 1, false);
  Harness h(model);
  const TaskFamily& family = h.onlyFamily();
  TaskSampler sampler;
  sampler.reset(family, h.dag);
  std::map<std::uint32_t, TaskSampler::Block> reference;
  for (std::uint32_t t = 0; t < family.nbTasks(); ++t) reference[t] = TaskSampler::Block::Unassigned;
  RandomGenerator random(99);
  std::ostringstream log;
  for (int step = 0; step < 2000; ++step) {
    const auto block = static_cast<TaskSampler::Block>(random.below(3));
    if (random.below(3) == 0) {
      const std::int32_t t = sampler.draw(random, block);
      log << "draw " << static_cast<int>(block) << " -> " << t << "\n";
      std::uint32_t members = 0;
      for (const auto& [task, b] : reference) members += b == block ? 1 : 0;
      if (members == 0) {
        ASSERT_EQ(t, -1) << log.str();
        continue;
      }
      ASSERT_GE(t, 0) << log.str();
      ASSERT_EQ(reference[static_cast<std::uint32_t>(t)], block) << log.str();
      reference[static_cast<std::uint32_t>(t)] = TaskSampler::Block::Excluded;
    } else {
      const std::uint32_t t = random.below(static_cast<std::uint32_t>(family.nbTasks()));
      log << "move " << t << " to " << static_cast<int>(block) << "\n";
      sampler.moveTo(t, block);
      reference[t] = block;
    }
    std::uint32_t counts[3] = {0, 0, 0};
    for (const auto& [task, b] : reference) {
      ASSERT_EQ(sampler.blockOf(task), b) << log.str();
      ++counts[static_cast<int>(b)];
    }
    for (std::uint32_t b = 0; b < 3; ++b) {
      ASSERT_EQ(sampler.blockSize(static_cast<TaskSampler::Block>(b)), counts[b]) << log.str();
    }
  }
}

// --- Picks

// A pick draws only a movable task that some resource lists, with a
// resource holding it; a family whose movable tasks sit in no list gives
// no task.
TEST(TaskMoveStructureTest, PickTaskAndResourceNeedsAnAssignedMovableTask) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint32_t>> lists;
    bool picks;
  };
  const Case cases[] = {{"none listed", {{}, {}}, false}, {"some listed", {{2}, {0, 3}}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model({3, 4, 2, 5}, 2, false);
    Harness h(model);
    ASSERT_EQ(h.fields.families().size(), 1u);
    ASSERT_EQ(h.onlyFamily().nbResources(), 2u);
    for (std::size_t r = 0; r < c.lists.size(); ++r) h.fill(model.lists[r], c.lists[r]);
    std::set<std::uint32_t> seen;
    for (int attempt = 0; attempt < 50; ++attempt) {
      const TaskPick pick = h.structure.pickTaskAndResource(0, 0, 0, false);
      if (!c.picks) {
        ASSERT_EQ(pick.task, nullptr);
        continue;
      }
      ASSERT_NE(pick.task, nullptr);
      ASSERT_NE(pick.resource, nullptr);
      const std::uint32_t t = pick.task->index();
      const auto& listed = c.lists[pick.resource->index()];
      EXPECT_NE(std::find(listed.begin(), listed.end(), t), listed.end()) << "task " << t;
      // The task is drawn once per application.
      EXPECT_EQ(h.structure.sampler().blockOf(t), TaskSampler::Block::Excluded);
      seen.insert(t);
    }
    if (c.picks) {
      EXPECT_EQ(seen, (std::set<std::uint32_t>{0, 2, 3}));
    }
  }
}

// Tasks whose starts are constants are never drawn, listed or not: the
// sampler keeps them excluded, so a family of fixed tasks yields none.
TEST(TaskMoveStructureTest, FixedTasksAreNeverDrawn) {
  Model model({3, 4, 2}, 1, true);
  Harness h(model);
  TaskFamily family(kFixedDurations, kOneResource, kSequenceChain);
  for (std::uint32_t t = 0; t < 3; ++t) {
    const NodeIndex start = model.starts[t];
    family.addTask(std::make_unique<TaskFixedTimeInteger>(t, family, std::vector<double>{3}, start),
                   std::span<const NodeIndex>(&start, 1));
  }
  family.addResource(model.lists[0], 0, nullptr);
  family.collectMovableTasks(h.kernel);
  ASSERT_TRUE(family.movableTasks().empty());
  h.fill(model.lists[0], {0, 2});
  TaskSampler sampler;
  sampler.reset(family, h.dag);
  EXPECT_EQ(sampler.blockSize(TaskSampler::Block::Excluded), 3u);
  EXPECT_EQ(sampler.draw(h.random, TaskSampler::Block::Assigned), -1);
  EXPECT_EQ(sampler.draw(h.random, TaskSampler::Block::Unassigned), -1);
}

// The other resource never holds the task already, and is never one whose
// value table excludes it; none when no resource is left.
TEST(TaskMoveStructureTest, PickOtherResourceAvoidsResourcesHoldingTheTask) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint32_t>> lists;
    bool excludeFromLast;
    std::set<std::uint32_t> allowed;
  };
  const Case cases[] = {{"held by 0 and 1", {{0, 1}, {1}, {}, {2}}, false, {2, 3}},
                        {"held by 0, excluded from 3", {{1}, {}, {0}, {}}, true, {1, 2}},
                        {"held everywhere", {{1}, {1}, {1}, {1}}, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model({3, 4, 2}, 4, false);
    Harness h(model);
    ASSERT_EQ(h.onlyFamily().nbResources(), 4u);
    if (c.excludeFromLast) h.tables.fixValue(model.lists[3], 1, false);
    for (std::size_t r = 0; r < c.lists.size(); ++r) h.fill(model.lists[r], c.lists[r]);
    const TaskFamily& family = h.onlyFamily();
    std::set<std::uint32_t> seen;
    for (int attempt = 0; attempt < 100; ++attempt) {
      TaskResource* other = h.structure.pickOtherResource(family.task(1), family.resource(0));
      if (c.allowed.empty()) {
        ASSERT_EQ(other, nullptr);
        continue;
      }
      ASSERT_NE(other, nullptr);
      ASSERT_TRUE(c.allowed.contains(other->index())) << "resource " << other->index();
      seen.insert(other->index());
    }
    EXPECT_EQ(seen, c.allowed);
  }
}

// --- List edits

// By start: ties go after the equal starts when the task is nearer the
// first task, before them when it is nearer the last.
TEST(TaskMoveStructureTest, PositionByStartPlacesTiesByTheNearerEnd) {
  struct Case {
    std::vector<double> listedStarts;  // tasks 0 .. n - 1, listed in order
    double start;                      // of task n
    std::uint32_t position;
  };
  const Case cases[] = {{{}, 5, 0},
                        {{10, 10, 40}, 10, 2},
                        {{0, 30, 30}, 30, 1},
                        {{0, 10, 20}, 15, 2},
                        {{0, 10, 20}, 25, 3},
                        {{5, 10, 20}, 1, 0}};
  for (const Case& c : cases) {
    const auto n = static_cast<std::uint32_t>(c.listedStarts.size());
    SCOPED_TRACE("case of " + std::to_string(n) + " tasks, start " + std::to_string(c.start));
    Model model(std::vector<double>(n + 2, 1), 1, false);  // task n + 1 stays out
    Harness h(model);
    const TaskFamily& family = h.onlyFamily();
    std::vector<std::uint32_t> listed;
    for (std::uint32_t t = 0; t < n; ++t) {
      ASSERT_TRUE(family.task(t).setStart(h.dag, c.listedStarts[t]));
      listed.push_back(t);
    }
    (void)family.task(n).setStart(h.dag, c.start);
    h.fill(model.lists[0], listed);
    EXPECT_EQ(h.structure.editor().positionByStart(family.task(n), family.resource(0)), c.position);
    ASSERT_TRUE(h.structure.editor().insertByStart(family.task(n), family.resource(0)));
    EXPECT_EQ(tentativeListElement(h.dag, model.lists[0], c.position), n);
    EXPECT_EQ(tentativeListLength(h.dag, model.lists[0]), n + 1);
  }
}

// Moving a listed task to a position shifts the tasks in between by one,
// in both directions, and changes nothing else.
TEST(TaskMoveStructureTest, MoveToShiftsTheTasksInBetween) {
  struct Case {
    std::uint32_t task;
    std::uint32_t position;
    std::vector<double> after;
  };
  const Case cases[] = {{1, 4, {0, 2, 3, 4, 1}}, {4, 0, {4, 0, 1, 2, 3}}, {2, 2, {0, 1, 2, 3, 4}},
                        {3, 1, {0, 3, 1, 2, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("task " + std::to_string(c.task) + " to " + std::to_string(c.position));
    Model model({1, 1, 1, 1, 1}, 1, false);
    Harness h(model);
    h.fill(model.lists[0], {0, 1, 2, 3, 4});
    const TaskFamily& family = h.onlyFamily();
    h.structure.editor().moveTo(family.resource(0), family.task(c.task), c.position);
    std::vector<double> content;
    for (std::uint32_t p = 0; p < tentativeListLength(h.dag, model.lists[0]); ++p) {
      content.push_back(tentativeListElement(h.dag, model.lists[0], p));
    }
    EXPECT_EQ(content, c.after);
  }
}

// Outside tasks come from the unassigned block, each once per
// application, and never one the resource's value table excludes.
TEST(TaskMoveStructureTest, PickOutsideTaskDrawsEachUnlistedTaskOnce) {
  struct Case {
    const char* name;
    bool excludeTwo;
    std::set<std::uint32_t> expected;
  };
  const Case cases[] = {{"no table", false, {2, 3}}, {"task 2 excluded", true, {3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model({1, 2, 3, 4}, 1, false);
    Harness h(model);
    if (c.excludeTwo) h.tables.fixValue(model.lists[0], 2, false);
    h.fill(model.lists[0], {0, 1});
    const TaskResource& resource = h.onlyFamily().resource(0);
    std::set<std::uint32_t> drawn;
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      TaskVar* task = h.structure.pickOutsideTask(resource);
      ASSERT_NE(task, nullptr);
      EXPECT_TRUE(drawn.insert(task->index()).second) << "task " << task->index() << " drawn twice";
    }
    EXPECT_EQ(drawn, c.expected);
    EXPECT_EQ(h.structure.pickOutsideTask(resource), nullptr);
  }
}

// Propagation pushes the tasks after the position right and those before
// it left until each clears its neighbour, and fails when a task cannot
// move that far.
TEST(TaskMoveStructureTest, PropagateFromClearsOverlapsBothWays) {
  struct Case {
    std::vector<double> starts;  // tasks 0, 1, 2 of duration 3, listed in order
    std::uint32_t position;
    bool result;
    std::vector<double> after;
  };
  const Case cases[] = {{{0, 1, 10}, 0, true, {0, 3, 10}},
                        {{0, 1, 2}, 0, true, {0, 3, 6}},
                        {{0, 8, 9}, 2, true, {0, 6, 9}},
                        {{5, 6, 7}, 1, true, {3, 6, 9}},
                        {{0, 99, 100}, 1, false, {0, 99, 100}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("from position " + std::to_string(c.position) + ", first start " + std::to_string(c.starts[0]));
    Model model({3, 3, 3}, 1, false);
    Harness h(model);
    const TaskFamily& family = h.onlyFamily();
    for (std::uint32_t t = 0; t < 3; ++t) (void)family.task(t).setStart(h.dag, c.starts[t]);
    h.fill(model.lists[0], {0, 1, 2});
    EXPECT_EQ(h.structure.editor().propagateFrom(family.resource(0), c.position), c.result);
    std::vector<double> after;
    for (std::uint32_t t = 0; t < 3; ++t) after.push_back(family.task(t).start(h.dag));
    EXPECT_EQ(after, c.after);
  }
}

// A targeting source that always points at one list decision, whether
// the state is feasible or not.
class ListTarget final : public TargetingFeasibilityModule, public TargetingOptimModule {
public:
  explicit ListTarget(NodeIndex list) : list_(list) {}
  bool targetValue(NodeIndex&, double*) override { return false; }
  bool targetDecision(NodeIndex&) override { return false; }
  bool targetCollectionValue(NodeIndex& decision, std::int64_t& value) override {
    decision = list_;
    value = 0;
    return true;
  }
  bool targetIntervalValue(NodeIndex&, double&, IntervalPart&) override { return false; }
  std::uint32_t weight() const override { return 1; }

private:
  NodeIndex list_;
};

// A targeted pick takes a task at a uniform position of the pointed list,
// on the resource using it, and excludes it from further draws; a list no
// family uses, a family of another shape or an empty list give none.
TEST(TaskMoveStructureTest, TargetedPicksFollowThePointedList) {
  struct Case {
    const char* name;
    bool pointAtObjective;
    std::int32_t durationKind;
    std::vector<std::uint32_t> first;
    std::set<std::uint32_t> expected;
  };
  const Case cases[] = {{"listed tasks", false, 0, {3, 1}, {1, 3}},
                        {"fixed-duration shape", false, kFixedDurations, {2}, {2}},
                        {"another shape", false, kVariableDurations, {3, 1}, {}},
                        {"empty list", false, 0, {}, {}},
                        {"not a family's list", true, 0, {3, 1}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model({3, 4, 2, 5}, 2, false);
    Harness h(model);
    const NodeIndex pointed = c.pointAtObjective ? h.kernel.objectives[0] : model.lists[0];
    h.targeting.addFeasibilityModule(std::make_unique<ListTarget>(pointed));
    h.targeting.addOptimModule(std::make_unique<ListTarget>(pointed));
    h.fill(model.lists[0], c.first);
    h.fill(model.lists[1], {0});
    std::set<std::uint32_t> seen;
    for (int attempt = 0; attempt < 40; ++attempt) {
      const TaskPick pick = h.structure.pickTargeted(c.durationKind, 0, 0);
      if (c.expected.empty()) {
        ASSERT_EQ(pick.task, nullptr);
        continue;
      }
      ASSERT_NE(pick.task, nullptr);
      ASSERT_NE(pick.resource, nullptr);
      EXPECT_EQ(pick.resource->listNode(), model.lists[0]);
      EXPECT_EQ(h.structure.sampler().blockOf(pick.task->index()), TaskSampler::Block::Excluded);
      seen.insert(pick.task->index());
    }
    EXPECT_EQ(seen, c.expected);
  }
}

// Runs of equal starts: the run around a position, its largest minimum
// duration, its placement, draws inside it and the nearest tasks outside.
TEST(TaskMoveStructureTest, RunsOfEqualStartsMoveTogether) {
  Model model({1, 2, 4, 3, 1}, 1, false);
  Harness h(model);
  const TaskFamily& family = h.onlyFamily();
  const double starts[] = {0, 5, 5, 5, 9};
  for (std::uint32_t t = 0; t < 5; ++t) (void)family.task(t).setStart(h.dag, starts[t]);
  h.fill(model.lists[0], {0, 1, 2, 3, 4});
  const TaskResource& resource = family.resource(0);
  TaskMoveStructure& s = h.structure;
  EXPECT_EQ(s.sameStartRun(resource, 2), (std::pair<std::uint32_t, std::uint32_t>{1, 3}));
  EXPECT_EQ(s.sameStartRun(resource, 0), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
  EXPECT_EQ(s.runMaxMinDuration(resource, 3), 4);
  std::vector<TaskVar*> drawn;
  EXPECT_FALSE(s.pickInSameStartRun(resource, 2, 4, drawn));
  ASSERT_TRUE(s.pickInSameStartRun(resource, 2, 3, drawn));
  std::set<std::uint32_t> members;
  for (const TaskVar* t : drawn) members.insert(t->index());
  EXPECT_EQ(members, (std::set<std::uint32_t>{1, 2, 3}));
  std::set<std::uint32_t> nearby;
  for (int i = 0; i < 40; ++i) {
    const TaskVar* other = s.pickNearbyOtherStart(resource, family.task(2), 1);
    ASSERT_NE(other, nullptr);
    nearby.insert(other->index());
  }
  EXPECT_EQ(nearby, (std::set<std::uint32_t>{0, 4}));
  EXPECT_TRUE(s.setRunPlacement(resource, 2, TaskMoveStructure::kCurrentStart));
  EXPECT_TRUE(s.setRunPlacement(resource, 1, 6));
  std::vector<double> after;
  for (std::uint32_t t = 0; t < 5; ++t) after.push_back(family.task(t).start(h.dag));
  EXPECT_EQ(after, (std::vector<double>{0, 6, 6, 6, 9}));
  EXPECT_FALSE(s.setRunPlacement(resource, 1, 101));  // past the start bound
}

// Clipped and absorbing insertions of a fixed-duration task behind task 0
// (start 0, duration 3): clipping moves the start past the predecessor;
// absorbing inserts a task clear of its neighbours as it is, and refuses
// when a neighbour would need the task to stretch: the list stays, the
// start already moved over the neighbour is the search's to roll back.
TEST(TaskMoveStructureTest, ClippedAndAbsorbingInsertions) {
  struct Case {
    const char* name;
    bool absorbing;
    double start;  // of task 1
    bool result;
    double startAfter;
    std::uint32_t length;
  };
  const Case cases[] = {{"clipped after an overlapping predecessor", false, 1, true, 3, 2},
                        {"clipped clear of the predecessor", false, 7, true, 7, 2},
                        {"absorbing clear of the predecessor", true, 10, true, 10, 2},
                        {"absorbing a conflict needs a stretch", true, 2, false, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Model model({3, 3, 3}, 1, false);
    Harness h(model);
    const TaskFamily& family = h.onlyFamily();
    (void)family.task(1).setStart(h.dag, c.start);
    h.fill(model.lists[0], {0});
    TaskListEditor& editor = h.structure.editor();
    const bool result = c.absorbing ? editor.insertAbsorbing(family.task(1), family.resource(0))
                                    : editor.insertClipped(family.task(1), family.resource(0));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(family.task(1).start(h.dag), c.startAfter);
    EXPECT_EQ(tentativeListLength(h.dag, model.lists[0]), c.length);
  }
}

}  // namespace task_move_structure_test
}  // namespace vorlan
