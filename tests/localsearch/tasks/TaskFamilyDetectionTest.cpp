/*
 * Writes small kernel models node by node, runs the family detection over them and compares the
 * families, their shapes and the text report with what was written. Model adds nodes to the
 * inherited writer, and JobShop uses it to lay out a job-shop while recording the starts,
 * durations and lists it creates. The order matters: nodes and constraints come first, then
 * build() turns them into a kernel, then Detection runs over that kernel. Expected values are node
 * indices taken before build(), so the tests rely on the kernel keeping the writer's numbering.
 * Families are looked up by position, so they must also come in the order the chains were written.
 */
#include "localsearch/tasks/TaskFamilyDetection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/KernelModelWriter.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "localsearch/rules/TestRule.h"
#include "localsearch/tasks/TaskFamily.h"
#include "localsearch/tasks/TaskTestModels.h"
#include "localsearch/tasks/TaskView.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace task_family_detection_test {

constexpr std::uint8_t kB = KernelDag::kBooleanType;
constexpr std::uint8_t kI = KernelDag::kIntegerType;

// One operation of a job: the machine it runs on and its duration.
struct Operation {
  std::uint32_t machine;
  double duration;
};
using Job = std::vector<Operation>;

// A kernel model written node by node: start decisions in [0, 100], chains
// over list decisions, an integer objective.
class Model : public testing_kernel_model::KernelModelWriter {
public:
  // Also used for duration decisions, with bounds such as [0, 9], and for the objective that
  // build() adds.
  NodeIndex start(double lo = 0, double hi = 100) { return add(kind::kInteger, kI, {}, {}, 0, lo, hi); }
  // The value is repeated as both bounds, so constant(2) is a node fixed to [2, 2].
  NodeIndex constant(double x) { return add(kind::kConstant, kI, {}, {}, x, x, x); }
  // The list ranges over n elements but nothing here makes it hold them all. The tests expect
  // tasks to be allowed to stay unassigned until a count, partition or cover is added.
  NodeIndex fullList(std::uint32_t n) { return KernelModelWriter::list(n, 0, 0); }
  void constraint(NodeIndex node) {
    b_.constraints.push_back(node);
    // Nodes have been added since the last call, so the marks must grow to the current node count
    // before being indexed. Resizing keeps the marks of earlier constraints.
    b_.keepMarks.resize(b_.kinds.size());
    b_.keepMarks[node] = 1;
  }
  // For i in [0, n - 1): s[L[i]] + d[L[i]] <= s[L[i + 1]], d constant
  // (durations) or decisions (durationNodes).
  NodeIndex chain(NodeIndex list, std::uint32_t n, const std::vector<NodeIndex>& starts,
                  const std::vector<double>& durations, const std::vector<NodeIndex>& durationNodes = {}) {
    // Both arrays are indexed by list element, not by node index, so entry e of the starts and
    // entry e of the durations must describe the same task.
    const NodeIndex s = array(starts);
    // When duration nodes are given the constant durations are ignored, so callers can pass an
    // empty vector for them.
    const NodeIndex d = durationNodes.empty() ? constArray(durations) : array(durationNodes);
    // The same argument node must appear in the body and as first operand of the function below,
    // since that is what ties the loop variable to its uses.
    const NodeIndex i = funArg();
    const NodeIndex li = at({list, i});
    const NodeIndex lnext = at({list, sum({i}, 1)});
    // Bounds [0, 1] leave a single comparison open; it is the conjunction over the range that is
    // forced to hold.
    const NodeIndex body =
        add(kind::kLeq, kB, {sum({at({s, li}), at({d, li})}), at({s, lnext})}, {}, 0, 0, 1);
    // The upper end is excluded: with n = 3, i takes 0 and 1, so L[i + 1] reads at most L[2]. n is
    // unsigned and must be at least 1, because 0 - 1 would wrap to a huge range.
    const NodeIndex range = add(kind::kRange, kI, {constant(0), constant(n - 1)});
    const NodeIndex function = add(kind::kFunction, kB, {i, body});
    // A lower bound of 1 states that the conjunction holds, in addition to the node being listed
    // as a constraint.
    const NodeIndex node = add(kind::kFunAnd, kB, {range, function}, {}, 0, 1, 1);
    constraint(node);
    return node;
  }
  std::unique_ptr<KernelDag> build() {
    // The objective is a fresh decision that no chain reads, so it belongs to no family. It is
    // added last, which leaves the indices already handed out unchanged.
    b_.objectives = {start()};
    b_.objectiveDirections = {0};
    return finish();
  }
};

// A job-shop: one start per operation, one list per machine over the
// operations it runs (in job order), the machine chains, and the job
// precedences as plain constraints.
struct JobShop {
  // Machine numbers in the jobs index the per-machine vectors directly, so each must be below
  // nbMachines.
  explicit JobShop(const std::vector<Job>& jobs, std::uint32_t nbMachines) {
    startsOn.resize(nbMachines);
    durationsOn.resize(nbMachines);
    for (const Job& job : jobs) {
      // A placeholder: it is read only from the second operation on, once it holds a real start.
      NodeIndex previous = 0;
      double previousDuration = 0;
      for (std::size_t k = 0; k < job.size(); ++k) {
        const NodeIndex s = m.start();
        // Start and duration are pushed together, so one position in both vectors is one
        // operation. Jobs are walked in order: machine 1 of the 3 x 3 instance gets durations 9,
        // 2, 9.
        startsOn[job[k].machine].push_back(s);
        durationsOn[job[k].machine].push_back(job[k].duration);
        if (k > 0) {
          // Start of the previous operation plus its constant duration is at most this start; in
          // the first 3 x 3 job, s0 + 6 <= s1. No list is involved, so these precedences must not
          // create families.
          m.constraint(m.add(kind::kLeq, kB, {m.sum({previous}, previousDuration), s}, {}, 0, 0, 1));
        }
        previous = s;
        previousDuration = job[k].duration;
      }
    }
    // Chains are written in machine order, which lets the tests compare families()[machine] with
    // the vectors of the same machine.
    for (std::uint32_t machine = 0; machine < nbMachines; ++machine) {
      const auto n = static_cast<std::uint32_t>(startsOn[machine].size());
      lists.push_back(m.fullList(n));
      m.chain(lists.back(), n, startsOn[machine], durationsOn[machine]);
    }
  }

  Model m;
  // Indexed by machine, then by position in job order. The same pair of indices in durationsOn
  // gives that operation's duration.
  std::vector<std::vector<NodeIndex>> startsOn;
  std::vector<std::vector<double>> durationsOn;
  std::vector<NodeIndex> lists;
};

using task_test_models::Detection;

// Takes the first stored duration of each task, which is enough for families of one resource. A
// task of another kind yields -1, which no test duration equals, so the comparison fails instead
// of dereferencing null.
std::vector<double> durationsOf(const TaskFamily& family) {
  std::vector<double> out;
  for (const auto& task : family.tasks()) {
    const auto* fixed = dynamic_cast<const TaskFixedTime*>(task.get());
    out.push_back(fixed == nullptr ? -1 : fixed->durations().front());
  }
  return out;
}

// A task that is not a fixed-duration integer view yields the index with all bits set, which no
// node of these small models has, so the mismatch shows up in the comparison.
std::vector<NodeIndex> startNodesOf(const TaskFamily& family) {
  std::vector<NodeIndex> out;
  for (const auto& task : family.tasks()) {
    const auto* integer = dynamic_cast<const TaskFixedTimeInteger*>(task.get());
    out.push_back(integer == nullptr ? ~NodeIndex{0} : integer->startNode());
  }
  return out;
}

// The 3 x 3 job-shop: (machine, duration) in job order.
const std::vector<Job> kJobShop3x3 = {
    {{0, 6}, {1, 9}, {2, 1}},
    {{2, 1}, {0, 3}, {1, 2}},
    {{0, 4}, {2, 7}, {1, 9}},
};

// Each machine of a job-shop is one family of one resource, with the
// durations of its operations, and the report counts them at verbosity 2.
TEST(TaskFamilyDetectionTest, AJobShopGivesOneFamilyPerMachine) {
  JobShop shop(kJobShop3x3, 3);
  const auto kernel = shop.m.build();
  Detection detection(*kernel, 2);
  const SchedulingFixedFields& fields = *detection.fields;
  const std::string expected =
      "[SchedulingFixedFields]\n- Nb taskFamilies detected: 3\n * fixed_duration_task_family = 3\n"
      "- Nb batchFamilies detected: 0\n";
  EXPECT_EQ(fields.report(), expected);
  EXPECT_NE(detection.handler.text().find("[SchedulingFixedFields]"), std::string::npos) << detection.handler.text();
  EXPECT_NE(detection.handler.text().find(" * fixed_duration_task_family = 3"), std::string::npos);
  ASSERT_EQ(fields.families().size(), 3u);
  for (std::uint32_t machine = 0; machine < 3; ++machine) {
    const TaskFamily& family = *fields.families()[machine];
    SCOPED_TRACE("machine " + std::to_string(machine));
    EXPECT_EQ(family.durationKind(), kFixedDurations);
    EXPECT_EQ(family.resourceKind(), kOneResource);
    EXPECT_EQ(family.chainKind(), kSequenceChain);
    EXPECT_EQ(startNodesOf(family), shop.startsOn[machine]);
    EXPECT_EQ(durationsOf(family), shop.durationsOn[machine]);
    ASSERT_EQ(family.nbResources(), 1u);
    EXPECT_EQ(family.resource(0).listNode(), shop.lists[machine]);
    EXPECT_EQ(family.resource(0).offset(), 0);
    EXPECT_EQ(family.resource(0).transitions(), nullptr);
    // Movable tasks are given as positions within the family, not as node indices.
    EXPECT_EQ(family.movableTasks(), (std::vector<std::int32_t>{0, 1, 2}));
    for (const NodeIndex s : shop.startsOn[machine]) {
      // The check must come first and stop the test, because familiesOf throws for a node that is
      // in no family, as the last expectation of this test shows.
      ASSERT_TRUE(fields.containsNode(s));
      // Families are compared by address, so this asks for exactly this family object and no
      // second one.
      EXPECT_EQ(fields.familiesOf(s), (std::vector<const TaskFamily*>{&family}));
    }
    EXPECT_EQ(fields.familiesOf(shop.lists[machine]), (std::vector<const TaskFamily*>{&family}));
  }
  // Index 0 and the index composed on the next line are both expected to return all three
  // families, which pins fixed durations, one resource and a sequence chain to shape 0.
  EXPECT_EQ(fields.familiesOfShape(0).size(), 3u);
  EXPECT_EQ(fields.familiesOfShape(taskShapeIndex(kFixedDurations, kOneResource, kSequenceChain)).size(), 3u);
  EXPECT_TRUE(fields.familiesOfShape(taskShapeIndex(kVariableDurations, 0, 0)).empty());
  EXPECT_TRUE(fields.hasTaskFamilies());
  EXPECT_TRUE(fields.hasTaskFamiliesOfResourceKind(0));
  EXPECT_FALSE(fields.hasTaskFamiliesOfResourceKind(1));
  EXPECT_FALSE(fields.hasMultiResourceFamilies());
  EXPECT_FALSE(fields.hasOverlappingResources());
  // The lists may hold fewer than every operation.
  EXPECT_TRUE(fields.allowsUnassignedTasks());
  EXPECT_FALSE(fields.containsNode(kernel->objectives[0]));
  EXPECT_THROW(fields.familiesOf(kernel->objectives[0]), std::out_of_range);
}

// Only verbosity 2 and more write the report.
TEST(TaskFamilyDetectionTest, TheReportIsWrittenFromVerbosityTwo) {
  JobShop shop(kJobShop3x3, 3);
  const auto kernel = shop.m.build();
  // One kernel serves the four runs and only the verbosity changes: 0 and 1 must leave the report
  // out of the trace, 2 and 3 must write it.
  for (const std::int32_t verbosity : {0, 1, 2, 3}) {
    Detection detection(*kernel, verbosity);
    const bool written = detection.handler.text().find("- Nb taskFamilies detected: 3") != std::string::npos;
    EXPECT_EQ(written, verbosity >= 2) << "verbosity " << verbosity << ": " << detection.handler.text();
  }
}

// How chains over one set of starts are grouped into families.
struct GroupingCase {
  const char* name;
  // Per chain: the order of the starts and the durations.
  std::vector<std::vector<std::uint32_t>> orders;
  // durations[k][e] belongs to the start orders[k][e], not to start number e. Order {2, 1, 0} with
  // {4, 3, 2} gives start 2 the duration 4 and start 0 the duration 2.
  std::vector<std::vector<double>> durations;
  // Per family: its number of resources and the stored duration vectors.
  std::vector<std::size_t> resources;
  // One when all chains of the family agree on the durations, otherwise one per resource. In the
  // second case two of the three chains agree and three vectors are still expected.
  std::vector<std::size_t> storedDurationVectors;
  std::vector<std::int32_t> resourceKinds;
};

// In the last case every start has the same duration in both chains, so the order alone must keep
// the families apart.
const GroupingCase kGroupingCases[] = {
    {"same order, same durations: one family, one duration vector",
     {{0, 1, 2}, {0, 1, 2}},
     {{2, 3, 4}, {2, 3, 4}},
     {2},
     {1},
     {kSeveralResources}},
    {"same order, other durations: one vector per resource",
     {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
     {{2, 3, 4}, {2, 3, 4}, {5, 3, 4}},
     {3},
     {3},
     {kSeveralResources}},
    {"another order: two families",
     {{0, 1, 2}, {2, 1, 0}},
     {{2, 3, 4}, {4, 3, 2}},
     {1, 1},
     {1, 1},
     {kOneResource, kOneResource}},
};

// Writes one list and one chain per entry of the case over three shared starts, then checks how
// the chains were merged.
TEST(TaskFamilyDetectionTest, ChainsOverTheSameTasksInOrderShareAFamily) {
  for (const GroupingCase& c : kGroupingCases) {
    SCOPED_TRACE(c.name);
    Model m;
    const std::vector<NodeIndex> starts = {m.start(), m.start(), m.start()};
    std::vector<NodeIndex> lists;
    for (std::size_t k = 0; k < c.orders.size(); ++k) {
      std::vector<NodeIndex> ordered;
      for (const std::uint32_t e : c.orders[k]) ordered.push_back(starts[e]);
      lists.push_back(m.fullList(3));
      m.chain(lists.back(), 3, ordered, c.durations[k]);
    }
    const auto kernel = m.build();
    Detection detection(*kernel, 0);
    const SchedulingFixedFields& fields = *detection.fields;
    ASSERT_EQ(fields.families().size(), c.resources.size()) << fields.report();
    for (std::size_t f = 0; f < c.resources.size(); ++f) {
      const TaskFamily& family = *fields.families()[f];
      EXPECT_EQ(family.nbResources(), c.resources[f]);
      EXPECT_EQ(family.resourceKind(), c.resourceKinds[f]);
      const auto* first = dynamic_cast<const TaskFixedTime*>(family.tasks()[0].get());
      ASSERT_NE(first, nullptr);
      // The first task stands for the whole family here; its number of stored durations is the
      // number of vectors kept.
      EXPECT_EQ(first->durations().size(), c.storedDurationVectors[f]);
    }
    // Each resource reads the duration its own chain gives the task.
    const TaskFamily& family = *fields.families()[0];
    // The lookup by resource must work even when one vector is shared: in the first case a single
    // duration is stored, yet durationAt(1) must give 2. In the second case resource 2 must give
    // 5.
    for (std::size_t r = 0; r < family.nbResources(); ++r) {
      const auto& task = dynamic_cast<const TaskFixedTime&>(family.task(0));
      EXPECT_EQ(task.durationAt(static_cast<std::uint32_t>(r)), c.durations[r][0]) << "resource " << r;
    }
    EXPECT_EQ(fields.hasMultiResourceFamilies(), c.resources[0] > 1);
    const auto& counts = fields.patternCounts();
    // The pattern is found by name, so the test does not depend on the order of the counts.
    const auto fixed = std::find_if(counts.begin(), counts.end(), [](const auto& pattern) {
      return pattern.name == SchedulingFixedFields::kFixedDurationTaskFamily;
    });
    ASSERT_NE(fixed, counts.end());
    EXPECT_EQ(fixed->count, static_cast<std::int32_t>(c.resources.size()));
  }
}

// A duration decision per task makes a variable-duration family when no
// duration can be negative; otherwise no family.
TEST(TaskFamilyDetectionTest, DurationDecisionsMakeVariableDurationFamilies) {
  // The two minimums sit on either side of the rule: 0 must give a family, -1 must give none.
  for (const double durationMin : {0.0, -1.0}) {
    SCOPED_TRACE("duration min " + std::to_string(durationMin));
    Model m;
    const std::vector<NodeIndex> starts = {m.start(), m.start(), m.start()};
    const std::vector<NodeIndex> durations = {m.start(durationMin, 9), m.start(durationMin, 9),
                                              m.start(durationMin, 9)};
    const NodeIndex list = m.fullList(3);
    // The constant durations are left empty because the duration nodes replace them.
    m.chain(list, 3, starts, {}, durations);
    const auto kernel = m.build();
    Detection detection(*kernel, 0);
    const SchedulingFixedFields& fields = *detection.fields;
    if (durationMin < 0) {
      EXPECT_TRUE(fields.families().empty()) << fields.report();
      continue;
    }
    ASSERT_EQ(fields.families().size(), 1u) << fields.report();
    const TaskFamily& family = *fields.families()[0];
    EXPECT_EQ(family.durationKind(), kVariableDurations);
    EXPECT_EQ(fields.report(),
              "[SchedulingFixedFields]\n- Nb taskFamilies detected: 1\n * variable_duration_task_family = 1\n"
              "- Nb batchFamilies detected: 0\n");
    for (std::size_t t = 0; t < 3; ++t) {
      const auto* view = dynamic_cast<const TaskVariableTimeInteger*>(family.tasks()[t].get());
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(view->startNode(), starts[t]);
      EXPECT_EQ(view->durationNode(), durations[t]);
      // The duration decisions must lead back to the family too, not only the starts and the list.
      EXPECT_EQ(fields.familiesOf(durations[t]), (std::vector<const TaskFamily*>{&family}));
    }
    EXPECT_EQ(fields.familiesOfShape(taskShapeIndex(kVariableDurations, kOneResource, kSequenceChain)).size(), 1u);
  }
}

// The tasks may stay unassigned unless the one list must hold them all, or
// the lists of several resources are partitioned or covered.
struct UnassignedCase {
  const char* name;
  std::uint32_t nbResources;
  // kConstant stands for no parent at all: neither branch below adds a node for it.
  NodeKind parentKind;  // of the count or of the collection family
  // For a count, the least number of elements in the list; for a partition or cover, 1 means it
  // must hold and 0 that it may be false.
  double lowerBound;
  bool allows;
};

// With three tasks, a count of at least 3 places them all, while at least 2 can leave one out. A
// partition with lower bound 0 may be violated, so it forces nothing.
const UnassignedCase kUnassignedCases[] = {
    {"one list, no count", 1, kind::kConstant, 0, true},
    {"one list, count forced to the domain size", 1, kind::kCount, 3, false},
    {"one list, count of at least 2", 1, kind::kCount, 2, true},
    {"two lists, no family", 2, kind::kConstant, 0, true},
    {"two lists, partition", 2, kind::kPartition, 1, false},
    {"two lists, cover", 2, kind::kCover, 1, false},
    {"two lists, partition that need not hold", 2, kind::kPartition, 0, true},
};

TEST(TaskFamilyDetectionTest, TasksMayStayUnassignedUnlessEveryTaskMustBePlaced) {
  for (const UnassignedCase& c : kUnassignedCases) {
    SCOPED_TRACE(c.name);
    Model m;
    const std::vector<NodeIndex> starts = {m.start(), m.start(), m.start()};
    std::vector<NodeIndex> lists;
    for (std::uint32_t r = 0; r < c.nbResources; ++r) {
      lists.push_back(m.fullList(3));
      // Each list gets the same starts in the same order, so the chains merge into one family with
      // one resource per list, as asserted below.
      m.chain(lists.back(), 3, starts, {1, 2, 3});
    }
    if (c.parentKind == kind::kCount) m.add(kind::kCount, kI, {lists[0]}, {}, 0, c.lowerBound, 3);
    if (c.parentKind == kind::kPartition || c.parentKind == kind::kCover) {
      // Partition and cover apply to a collection node that groups the lists, not to the lists
      // themselves.
      const NodeIndex family = m.add(kind::kCollectionFamily, kI, lists);
      m.add(c.parentKind, kB, {family}, {}, 0, c.lowerBound, 1);
    }
    const auto kernel = m.build();
    Detection detection(*kernel, 0);
    ASSERT_EQ(detection.fields->families().size(), 1u) << detection.fields->report();
    EXPECT_EQ(detection.fields->families()[0]->nbResources(), c.nbResources);
    // With a single family, the answer for that family and the answer for the whole model must
    // agree.
    EXPECT_EQ(allowsUnassignedTasks(*kernel, *detection.fields->families()[0]), c.allows);
    EXPECT_EQ(detection.fields->allowsUnassignedTasks(), c.allows);
  }
}

// A model without chains has no family, and says so.
TEST(TaskFamilyDetectionTest, AModelWithoutChainsHasNoFamily) {
  Model m;
  const NodeIndex a = m.start();
  const NodeIndex b = m.start();
  // A lone precedence a + 3 <= b has no list and no loop, so it must not be taken for a resource.
  m.constraint(m.add(kind::kLeq, kB, {m.sum({a}, 3), b}, {}, 0, 0, 1));
  const auto kernel = m.build();
  Detection detection(*kernel, 2);
  EXPECT_TRUE(detection.fields->families().empty());
  EXPECT_FALSE(detection.fields->hasTaskFamilies());
  // False here, although lists without a count allow unassigned tasks elsewhere: with no family
  // there is no task to leave out.
  EXPECT_FALSE(detection.fields->allowsUnassignedTasks());
  EXPECT_EQ(detection.fields->report(),
            "[SchedulingFixedFields]\n- Nb taskFamilies detected: 0\n- Nb batchFamilies detected: 0\n");
}

// Random job-shops (every job visits every machine once, in a random
// order): one fixed-duration family per machine, over the machine's
// operations in job order with their durations.
TEST(TaskFamilyDetectionTest, RandomJobShopsGiveOneFamilyPerMachine) {
  // A fixed seed repeats the same instances from run to run with a given standard library; the
  // distributions may draw other values with another one.
  std::mt19937 rng(20261230);
  for (int instance = 0; instance < 40; ++instance) {
    // At least two jobs means at least two operations per machine, so every chain compares at
    // least one pair.
    const auto nbJobs = std::uniform_int_distribution<std::uint32_t>(2, 5)(rng);
    const auto nbMachines = std::uniform_int_distribution<std::uint32_t>(1, 4)(rng);
    std::vector<Job> jobs(nbJobs);
    std::ostringstream shown;
    for (Job& job : jobs) {
      std::vector<std::uint32_t> order(nbMachines);
      std::iota(order.begin(), order.end(), 0u);
      std::shuffle(order.begin(), order.end(), rng);
      shown << "[";
      for (const std::uint32_t machine : order) {
        // Zero is included, so operations without length must still be detected as fixed-duration
        // tasks.
        const double duration = std::uniform_int_distribution<int>(0, 9)(rng);
        job.push_back({machine, duration});
        shown << " (m" << machine << ", " << duration << ")";
      }
      shown << " ]";
    }
    // Prints the whole instance when an expectation fails, so the model can be rebuilt by hand.
    SCOPED_TRACE("instance " + std::to_string(instance) + ": " + shown.str());
    JobShop shop(jobs, nbMachines);
    const auto kernel = shop.m.build();
    Detection detection(*kernel, 0);
    const SchedulingFixedFields& fields = *detection.fields;
    // Stops the test on a wrong count, since the loop below indexes the families by machine.
    ASSERT_EQ(fields.families().size(), nbMachines) << fields.report();
    EXPECT_EQ(fields.report(), "[SchedulingFixedFields]\n- Nb taskFamilies detected: " + std::to_string(nbMachines) +
                                   "\n * fixed_duration_task_family = " + std::to_string(nbMachines) +
                                   "\n- Nb batchFamilies detected: 0\n");
    for (std::uint32_t machine = 0; machine < nbMachines; ++machine) {
      const TaskFamily& family = *fields.families()[machine];
      EXPECT_EQ(startNodesOf(family), shop.startsOn[machine]) << "machine " << machine;
      EXPECT_EQ(durationsOf(family), shop.durationsOn[machine]) << "machine " << machine;
      EXPECT_EQ(family.nbResources(), 1u);
    }
  }
}

}  // namespace task_family_detection_test
}  // namespace vorlan
