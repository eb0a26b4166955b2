/*
 * Builds small scheduling models of four tasks and two list decisions, then checks what a task
 * family answers about them: insertion positions, separations, tasks by position, resources
 * holding a task, lookup maps and shape indices. Most tests go through a fixture that stacks a
 * kernel model, a family over its nodes and a search context over its kernel. A test writes lists
 * and starts into the context, which the family's queries take as an argument. The family itself
 * holds the structure, so the same family answers differently once the context's values change.
 */
#include "localsearch/tasks/TaskFamily.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ConstantMatrix.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/tasks/TaskView.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace task_family_test {

constexpr std::uint8_t kI = KernelDag::kIntegerType;
constexpr std::uint32_t kNbTasks = 4;
// Durations of the tasks 0 .. 3.
const std::vector<double> kDurations = {2, 3, 1, 4};

std::string show(const std::vector<std::uint32_t>& v) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < v.size(); ++i) os << (i ? ", " : "") << v[i];
  os << "]";
  return os.str();
}

// Four integer starts in [0, 100] (task 3's start in [0, 7]), a constant
// start, two lists over the four tasks and an objective.
class Model : public testing_kernel_model::KernelModelWriter {
public:
  // The nodes and the objective must be in place before finish(), whose result is the kernel the
  // fixture's context is built on.
  Model() {
    for (std::uint32_t t = 0; t < kNbTasks; ++t) starts.push_back(add(kind::kInteger, kI, {}, {}, 0, 0, t == 3 ? 7 : 100));
    fixedStart = add(kind::kConstant, kI, {}, {}, 9, 9, 9);
    lists = {list(kNbTasks, 0, 0), list(kNbTasks, 0, 0)};
    b_.objectives = {add(kind::kInteger, kI, {}, {}, 0, 0, 10)};
    b_.objectiveDirections = {0};
    kernel = finish();
  }

  std::vector<NodeIndex> starts;
  NodeIndex fixedStart = 0;
  std::vector<NodeIndex> lists;
  std::unique_ptr<KernelDag> kernel;
};

// A fixed-duration family over the model's four starts and its two lists,
// each resource with `offset`, and a search context over the model.
struct Fixture {
  explicit Fixture(double offset = 0, const ConstantMatrix* transitions = nullptr)
      : family(kFixedDurations, kSeveralResources, kSequenceChain), dag(*model.kernel, nullptr, DagSettings{}) {
    for (std::uint32_t t = 0; t < kNbTasks; ++t) {
      const NodeIndex start = model.starts[t];
      family.addTask(std::make_unique<TaskFixedTimeInteger>(t, family, std::vector<double>{kDurations[t]}, start),
                     std::span<const NodeIndex>(&start, 1));
    }
    // Both resources get the same offset and transitions, so a test may query either one; their
    // lists start empty.
    for (const NodeIndex list : model.lists) family.addResource(list, offset, transitions);
    family.collectMovableTasks(*model.kernel);
  }

  // Cuts the list to the new length first, so no old tail survives a shorter list, then writes
  // positions in increasing order. On an empty list these writes extend it: {2, 0, 3} gives size
  // 3.
  void setList(std::size_t resource, const std::vector<std::uint32_t>& tasks) {
    const NodeIndex list = model.lists[resource];
    dag.truncateList(list, static_cast<std::uint32_t>(tasks.size()));
    for (std::size_t p = 0; p < tasks.size(); ++p) {
      dag.setListElement(list, static_cast<std::uint32_t>(p), static_cast<double>(tasks[p]));
    }
  }
  // Writes a prefix of the starts: tasks beyond the vector's size keep their value. More than four
  // entries would index past the model's starts.
  void setStarts(const std::vector<double>& starts) {
    for (std::size_t t = 0; t < starts.size(); ++t) (void)dag.setScalarValue(model.starts[t], starts[t]);
  }

  // Members are initialised in declaration order, and the context's initialiser dereferences the
  // model's kernel, so the model must stay declared first. Tasks and resources refer back to the
  // family by address, so the fixture must stay where it was built.
  Model model;
  TaskFamily family;
  Dag dag;
};

struct InsertCase {
  const char* name;
  std::vector<std::uint32_t> list;
  std::vector<double> starts;  // of tasks 0 .. 3
  double offset;
  std::uint32_t task;
  // Expected insertion positions in ascending order, from 0 (before the first task) to the list's
  // size (after the last). For an exact fit, list {1, 0}: task 1 ends at 3 + 3 = 6, and task 3
  // lasts 4, so it ends at 10, just when task 0 starts. Position 0 fails as 0 + 4 > 3, and
  // position 2 as 10 + 2 = 12 exceeds its latest start, 7.
  std::vector<std::uint32_t> positions;
};

// Durations 2, 3, 1, 4; task 3 starts at 7 at the latest.
const InsertCase kInsertCases[] = {
    {"empty list", {}, {0, 0, 0, 0}, 0, 2, {0}},
    {"between and after", {0, 1}, {0, 5, 0, 0}, 0, 2, {1, 2}},
    {"the separation closes the gap", {0, 1}, {0, 5, 0, 0}, 2, 2, {2}},
    {"before a late first task", {0}, {5, 0, 0, 0}, 0, 2, {0, 1}},
    {"the first task starts too early", {0}, {0, 0, 0, 0}, 0, 2, {1}},
    {"start maximum too small to go last", {0, 1}, {0, 5, 0, 0}, 0, 3, {}},
    {"a gap one shorter than the task", {1, 0}, {9, 3, 0, 0}, 0, 3, {}},
    {"a negative offset lets tasks overlap", {0, 1}, {0, 5, 0, 0}, -1, 2, {0, 1, 2}},
    {"exact fit in the gap", {1, 0}, {10, 3, 0, 0}, 0, 3, {1}},
};

TEST(TaskFamilyTest, FeasiblePositionsLeaveRoomForTheTaskAndBothSeparations) {
  for (const InsertCase& c : kInsertCases) {
    Fixture f(c.offset);
    f.setList(0, c.list);
    f.setStarts(c.starts);
    // The stale 99 proves that the call replaces the vector's content instead of appending to it.
    std::vector<std::uint32_t> out = {99};
    f.family.resource(0).feasiblePositions(f.dag, f.family.task(c.task), out);
    EXPECT_EQ(out, c.positions) << c.name << ": list " << show(c.list) << ", task " << c.task << ", got "
                                << show(out);
  }
}

struct SeparationCase {
  const char* name;
  // Maps a task to its row and column in the matrix; empty means that tasks index it directly.
  // With {2, 0, 1, 3}, the pair (1, 2) reads row 0, column 1, which is 2, so offset 1 gives -1.
  std::vector<std::uint32_t> remap;
  std::uint32_t a, b;
  double separation;
};

const SeparationCase kSeparationCases[] = {
    {"entry (0, 1)", {}, 0, 1, 1 - 2},
    {"entry (2, 0)", {}, 2, 0, 1 - 4},
    {"entry (1, 2) through the index vector", {2, 0, 1, 3}, 1, 2, 1 - 2},
    {"entry (0, 1) through the index vector", {2, 0, 1, 3}, 0, 1, 1 - 4},
};

TEST(TaskFamilyTest, SeparationIsTheOffsetLessTheTransition) {
  for (const SeparationCase& c : kSeparationCases) {
    ConstantMatrix matrix(4);
    matrix.rows = {{0, 2, 5, 0}, {1, 0, 3, 0}, {4, 4, 0, 0}, {0, 0, 0, 0}};
    matrix.remap = c.remap;
    Fixture f(1, &matrix);
    EXPECT_EQ(f.family.resource(0).separation(c.a, c.b), c.separation) << c.name;
  }
  // Without a matrix the separation is the bare offset, whichever pair is asked.
  Fixture plain(-2);
  EXPECT_EQ(plain.family.resource(1).separation(3, 1), -2);
}

// With a transition matrix, the separation of the actual neighbours
// decides: task 2 fits between 0 and 1 only when the transitions around it
// are short.
TEST(TaskFamilyTest, FeasiblePositionsReadTheTransitions) {
  ConstantMatrix matrix(4);
  // Negated setups: transition(0, 2) = -1, transition(2, 1) = -3.
  matrix.rows = {{0, 0, -1, 0}, {0, 0, 0, 0}, {0, -3, 0, 0}, {0, 0, 0, 0}};
  Fixture f(0, &matrix);
  f.setList(0, {0, 1});
  f.setStarts({0, 7, 0, 0});
  std::vector<std::uint32_t> out;
  // Between 0 and 1: 2 + 1 + 1 + 3 = 7 <= 7.
  f.family.resource(0).feasiblePositions(f.dag, f.family.task(2), out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{1, 2}));
  // One unit less room: task 2 still needs 7 after task 0's start, but task 1 now starts at 6.
  // Going last remains possible. The reused vector must also lose its earlier position 1.
  f.setStarts({0, 6, 0, 0});
  f.family.resource(0).feasiblePositions(f.dag, f.family.task(2), out);
  EXPECT_EQ(out, (std::vector<std::uint32_t>{2}));
}

TEST(TaskFamilyTest, TaskAtReadsTheTentativeListAndFallsBackOnTheFirstTask) {
  Fixture f;
  f.setList(0, {2, 0, 3});
  const TaskResource& r = f.family.resource(0);
  EXPECT_EQ(r.size(f.dag), 3u);
  // Positions 3 and 4 lie past the end of the list and yield task 0, so a caller can't tell them
  // from a real task 0 without checking the size.
  const std::uint32_t expected[] = {2, 0, 3, 0, 0};
  for (std::uint32_t p = 0; p < 5; ++p) EXPECT_EQ(r.taskAt(f.dag, p).index(), expected[p]) << "position " << p;
  EXPECT_EQ(f.family.resource(1).size(f.dag), 0u);
  EXPECT_EQ(f.family.resource(1).taskAt(f.dag, 0).index(), 0u);
}

TEST(TaskFamilyTest, ResourcesHoldingATaskAreThoseWhoseListHasIt) {
  Fixture f;
  f.setList(0, {0, 2});
  f.setList(1, {2});
  // Task 2 sits in both lists and reports both resources in ascending order; tasks 1 and 3 must
  // empty the vector left by the previous call.
  const std::vector<std::vector<std::int32_t>> expected = {{0}, {}, {0, 1}, {}};
  std::vector<std::int32_t> out = {7};
  for (std::uint32_t t = 0; t < kNbTasks; ++t) {
    f.family.resourcesHolding(f.dag, t, out);
    EXPECT_EQ(out, expected[t]) << "task " << t;
  }
}

TEST(TaskFamilyTest, MapsAndMovableTasksFollowTheViews) {
  Model model;
  TaskFamily family(kFixedDurations, kOneResource, kSequenceChain);
  const NodeIndex nodes[] = {model.starts[0], model.fixedStart, model.starts[1]};
  for (std::uint32_t t = 0; t < 3; ++t) {
    family.addTask(std::make_unique<TaskFixedTimeInteger>(t, family, std::vector<double>{1}, nodes[t]),
                   std::span<const NodeIndex>(&nodes[t], 1));
  }
  family.addResource(model.lists[0], 0, nullptr);
  family.collectMovableTasks(*model.kernel);
  // The constant start never moves.
  EXPECT_EQ(family.movableTasks(), (std::vector<std::int32_t>{0, 2}));
  // The map is keyed by node and holds task indices. The constant start has its entry too, hence
  // three keys for two movable tasks.
  EXPECT_EQ(family.tasksByNode().at(model.fixedStart), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(family.resourcesByNode().at(model.lists[0]), (std::vector<std::int32_t>{0}));
  EXPECT_EQ(family.tasksByNode().size(), 3u);
  EXPECT_EQ(&family.resource(0).family(), &family);
}

TEST(TaskFamilyTest, AFamilyIsFiledUnderEveryShapeItMatches) {
  const TaskFamily family(kFixedDurations, kSeveralResources, kSequenceChain);
  // The comparison fixes the order as well as the content. The two families differ in all three
  // kinds and share just index 0.
  EXPECT_EQ(family.shapeIndices(), (std::vector<std::size_t>{16, 15, 10, 9, 7, 6, 1, 0}));
  const TaskFamily batch(kVariableDurations, kOneResource, kBatchChain);
  EXPECT_EQ(batch.shapeIndices(), (std::vector<std::size_t>{23, 21, 20, 18, 5, 3, 2, 0}));
}

}  // namespace task_family_test
}  // namespace vorlan
