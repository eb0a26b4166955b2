/*
 * Runs a Dag through its life on small kernels: construction and its failures, tentative edits,
 * evaluation, commits, loading solutions and destruction. Most tests follow one path:
 * setScalarValue changes the tentative state, evaluateUpToLevel carries the edit to the dependent
 * nodes, and commit makes the result the committed state. Tentative readings may therefore differ
 * from committed ones between an edit and its commit, and many assertions check exactly that gap.
 * The objective, snapshot and listener tests build on the same two states.
 */
#include "localsearch/kernel/dag/Dag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/SetUpInterrupt.h"
#include "localsearch/kernel/evaluation/ChangedPriorityListener.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace dag_test {

using testing_engine::buildKernel;
using testing_engine::kInf;

constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each kernel is well formed enough to be built but is refused by the Dag constructor: no
// objective, a node kind without a handler, and a negation without its child. Messages are
// compared in full, so a change of wording in the constructor has to be repeated here.
TEST(DagTest, SetUpErrors) {
  struct Case {
    KernelDag kernel;
    const char* message;
  };
  Case cases[] = {
      {buildKernel({{kind::kBoolean, kBool, 0, 1}, {kind::kNot, kBool, 1, 1, {0}, {}, 0, true}}, {}, 0),
       "No objective."},
      // The handlers built before the failing one are destroyed with the
      // partly built context.
      {buildKernel({{kind::kInteger, kInt, 0, 3}, {kind::kBlackBox, kFloat, 0, 0, {0}}}, {{0, 0}}, 1),
       "Unknown or unsupported type (89) for node 1"},
      {buildKernel({{kind::kInteger, kInt, 0, 3}, {kind::kNot, kBool, 0, 1, {}}}, {{0, 0}}, 1),
       "Node not [bounds: 0, 1] must have exactly one child."},
  };
  for (const Case& c : cases) {
    try {
      Dag dag(c.kernel, nullptr, DagSettings{});
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// x boolean, then `depth` nodes each the negation of the one before, the
// last one maximised: a chain as deep as it is long.
KernelDag negationChain(NodeIndex depth) {
  std::vector<testing_engine::ModelRow> rows = {{kind::kBoolean, kBool, 0, 1}};
  for (NodeIndex i = 1; i <= depth; ++i) rows.push_back({kind::kNot, kBool, 0, 1, {i - 1}});
  return buildKernel(rows, {{depth, 1}}, 1);
}

// The construction walks the nodes without recursion, however deep the
// model, and polls its interrupt: raised before or during the construction,
// the interrupt ends it with SetUpInterrupted and releases what was built.
TEST(DagTest, ADeepChainIsBuiltUnlessTheSetUpIsInterrupted) {
  // Deep enough that one stack frame per node would risk overflowing the stack. The even length
  // also fixes the expected values: with x = 0 the last node is 0 and the one before it is 1, and
  // with x = 1 the last node becomes 1.
  constexpr NodeIndex kDepth = 300'000;
  const KernelDag kernel = negationChain(kDepth);
  ASSERT_EQ(kernel.nodesByRank.size(), kDepth + 1);
  struct Case {
    const char* label;
    bool stop;
    bool deadlinePassed;
    bool interrupted;
  };
  const Case cases[] = {
      {"not raised", false, false, false},
      {"stopped", true, false, true},
      {"deadline passed", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::atomic<bool> stop{c.stop};
    const auto now = std::chrono::steady_clock::now();
    // The two triggers are independent: either a raised flag or a deadline that has been reached
    // ends the construction. The deadline of one hour keeps the first case from being interrupted
    // on a slow machine.
    const SetUpInterrupt interrupt(&stop, c.deadlinePassed ? now : now + std::chrono::hours(1));
    if (c.interrupted) {
      EXPECT_THROW(Dag(kernel, nullptr, DagSettings{0, &interrupt, {}}), SetUpInterrupted);
      continue;
    }
    Dag dag(kernel, nullptr, DagSettings{0, &interrupt, {}});
    // x = 0: the k-th negation is k mod 2.
    EXPECT_EQ(dag.value(kDepth), static_cast<double>(kDepth % 2));
    EXPECT_EQ(dag.value(kDepth - 1), static_cast<double>((kDepth - 1) % 2));
    // No evaluation is asked for between the edit and the commit, so the commit itself has to
    // bring the whole chain up to date.
    dag.setScalarValue(0, 1);
    dag.commit();
    EXPECT_EQ(dag.value(kDepth), static_cast<double>((kDepth + 1) % 2));
  }
}

// x integer and y float, both objectives; two checked copies of x <= 15.
KernelDag textModel() {
  // Node 0 is maximised and node 1 minimised, as the 1 and the 0 in the objective pairs say. Node
  // 2 is the constant 15 that both constraints compare x with. As the constraints are identical, x
  // = 16 violates both at once, hence the 2 in the infeasibility texts.
  return buildKernel({{kind::kInteger, kInt, 0, 20},
                      {kind::kFloat, kFloat, 0, 1},
                      {kind::kConstant, kInt, 15, 15, {}, {}, 15},
                      {kind::kLeq, kBool, 1, 1, {0, 2}, {}, 0, true},
                      {kind::kLeq, kBool, 1, 1, {0, 2}, {}, 0, true}},
                     {{0, 1}, {1, 0}}, 2);
}

TEST(DagTest, ObjectiveTexts) {
  const KernelDag kernel = textModel();
  Dag dag(kernel, nullptr, DagSettings{});
  EXPECT_EQ(dag.committedObjectivesText(), "(0, 0)");
  dag.setScalarValue(0, 16);
  dag.setScalarValue(1, 0.5);
  ASSERT_TRUE(dag.evaluateUpToLevel({2, false}));
  EXPECT_EQ(dag.tentativeObjectivesText(), "No feasible solution found (infeas = 2)");
  // The edit to 16 is evaluated but not committed, so the committed text still describes x = 0.
  EXPECT_EQ(dag.committedObjectivesText(), "(0, 0)");
  dag.commit();
  EXPECT_EQ(dag.committedObjectivesText(), "No feasible solution found (infeas = 2)");
  dag.setScalarValue(0, 12);
  ASSERT_TRUE(dag.evaluateUpToLevel({2, false}));
  EXPECT_EQ(dag.tentativeObjectivesText(), "(12, 0.5)");
  dag.commit();
  EXPECT_EQ(dag.committedObjectivesText(), "(12, 0.5)");
  dag.setScalarValue(0, kNaN);  // undefined: the smallest integer
  ASSERT_TRUE(dag.evaluateUpToLevel({0, false}));
  EXPECT_EQ(dag.tentativeObjectivesText(), "No feasible solution found (infeas = 2)");
  // Overwrites the committed value behind the engine's back. The violations are still those
  // committed with x = 12, so the state counts as feasible and the objectives are printed, with
  // the undefined integer shown as the smallest 64-bit value. The tentative text above reports
  // infeasibility for the same NaN because there the constraints were evaluated again.
  dag.values(0).value = kNaN;
  EXPECT_EQ(dag.committedObjectivesText(), "(-9223372036854775808, 0.5)");
}

// A scalar edit reports whether the tentative value changed: NaN always
// does, and so does the sign of a zero.
TEST(DagTest, ScalarEditsReportAChange) {
  const KernelDag kernel = textModel();
  Dag dag(kernel, nullptr, DagSettings{});
  EXPECT_FALSE(dag.setScalarValue(1, 0.0));
  EXPECT_FALSE(dag.isDirty(1));
  EXPECT_TRUE(dag.setScalarValue(1, -0.0));
  EXPECT_TRUE(dag.isDirty(1));
  EXPECT_TRUE(dag.setScalarValue(0, kNaN));
  ASSERT_TRUE(dag.evaluateUpToLevel({2, false}));
  dag.commit();
  ASSERT_TRUE(std::isnan(dag.tValue(0)));
  ASSERT_FALSE(dag.isDirty(0));
  // Both the committed and the tentative value are already NaN here. As NaN never compares equal
  // to itself, the edit still counts as a change and marks the node dirty, unlike the repeated 3
  // below. The earlier edit of node 1 was committed, so it is no longer in the modified list.
  EXPECT_TRUE(dag.setScalarValue(0, kNaN));
  EXPECT_TRUE(dag.isDirty(0));
  EXPECT_EQ(dag.commitEngine().modifiedDecisions(), (std::vector<NodeIndex>{0}));
  EXPECT_TRUE(dag.setScalarValue(0, 3));
  EXPECT_FALSE(dag.setScalarValue(0, 3));
  EXPECT_EQ(dag.tValue(0), 3);
}

// Feasibility follows the committed violations of the two checked copies
// of x <= 15.
TEST(DagTest, FeasibleWhenNoConstraintIsViolated) {
  const KernelDag kernel = textModel();
  Dag dag(kernel, nullptr, DagSettings{});
  EXPECT_TRUE(dag.isFeasible());
  dag.setScalarValue(0, 16);
  ASSERT_TRUE(dag.evaluateUpToLevel({2, false}));
  dag.commit();
  EXPECT_FALSE(dag.isFeasible());
  EXPECT_EQ(dag.commitEngine().nbViolatedConstraints(), 2u);
  // 15 is the largest value that satisfies x <= 15, so this also checks that the bound itself is
  // allowed.
  dag.setScalarValue(0, 15);
  ASSERT_TRUE(dag.evaluateUpToLevel({2, false}));
  dag.commit();
  EXPECT_TRUE(dag.isFeasible());
}

// One float objective, maximized or minimized.
KernelDag floatObjective(std::int32_t direction) {
  return buildKernel({{kind::kFloat, kFloat, -200, 200}}, {{0, direction}}, 1);
}

// The two tests read their argument in opposite directions. isValueStrictlyBetter asks whether the
// given value beats the Dag's tentative one, so 101 beats 100.0000001.
// isObjectiveSignificantlyBetter asks whether the Dag's tentative value beats the given one by
// more than the tolerance, so 101 beats 100 but 100.0000001 does not. NaN loses to any number in
// both, and does not beat another NaN.
TEST(DagTest, ObjectiveTests) {
  const KernelDag maximize = floatObjective(1);
  Dag dag(maximize, nullptr, DagSettings{});
  dag.setScalarValue(0, kNaN);
  EXPECT_TRUE(dag.isValueStrictlyBetter(0, 5));
  EXPECT_FALSE(dag.isValueStrictlyBetter(0, kNaN));
  EXPECT_FALSE(dag.isObjectiveSignificantlyBetter(0, 5));
  dag.setScalarValue(0, 100.0000001);
  EXPECT_FALSE(dag.isObjectiveSignificantlyBetter(0, 100));  // within the tolerance
  EXPECT_TRUE(dag.isObjectiveSignificantlyBetter(0, kNaN));
  EXPECT_TRUE(dag.isValueStrictlyBetter(0, 101));
  dag.setScalarValue(0, 101);
  EXPECT_TRUE(dag.isObjectiveSignificantlyBetter(0, 100));
  const KernelDag minimize = floatObjective(0);
  Dag other(minimize, nullptr, DagSettings{});
  other.setScalarValue(0, 3);
  EXPECT_TRUE(other.isObjectiveSignificantlyBetter(0, 4));
  EXPECT_FALSE(other.isValueStrictlyBetter(0, 4));
  EXPECT_TRUE(other.isValueStrictlyBetter(0, 2));
}

// A new snapshot loses to the Dag until it is given a default violation summary; after that the
// two tie, and neither better nor worse holds. Raising x to 16 improves the maximised objective
// but breaks both constraints, and the Dag then ranks as worse: violations weigh more than
// objectives.
TEST(DagTest, SnapshotTestsUseTheComparatorMode) {
  const KernelDag kernel = textModel();
  Dag dag(kernel, nullptr, DagSettings{});
  StateSnapshot snapshot(kernel);
  EXPECT_TRUE(dag.isBetterThanSnapshot(snapshot));
  snapshot.summary = ViolationSummary();
  EXPECT_FALSE(dag.isBetterThanSnapshot(snapshot));
  EXPECT_FALSE(dag.isWorseThanSnapshot(snapshot));
  dag.setScalarValue(0, 16);
  ASSERT_TRUE(dag.evaluateUpToLevel({0, false}));
  EXPECT_TRUE(dag.isWorseThanSnapshot(snapshot));
}

// The default is the value within the bounds that is closest to zero: 2 for [2, 5], -1 for [-3,
// -1] and 0 for [-1, 1]. The reset is a set of tentative edits, not a commit. Node 2 counts as
// modified because its committed -0.0 differs from the default +0.0 in sign, which is why signbit
// is checked and not equality.
TEST(DagTest, ResetDecisionsSetsTheDefaults) {
  const KernelDag kernel = buildKernel({{kind::kInteger, kInt, 2, 5},
                                        {kind::kInteger, kInt, -3, -1},
                                        {kind::kFloat, kFloat, -1, 1},
                                        {kind::kSum, kInt, -kInf, kInf, {0, 1}}},
                                       {{3, 0}}, 1);
  Dag dag(kernel, nullptr, DagSettings{});
  dag.setScalarValue(0, 4);
  dag.setScalarValue(1, -3);
  dag.setScalarValue(2, -0.0);
  dag.commit();
  dag.resetDecisions();
  EXPECT_EQ(dag.tValue(0), 2);
  EXPECT_EQ(dag.tValue(1), -1);
  EXPECT_FALSE(std::signbit(dag.tValue(2)));
  EXPECT_EQ(dag.commitEngine().modifiedDecisions(), (std::vector<NodeIndex>{0, 1, 2}));
}

struct PriorityLog final : ChangedPriorityListener {
  void priorityChanged(std::uint32_t priority) override { seen.push_back(priority); }
  std::vector<std::uint32_t> seen;
};

// The priority starts at 2 for this kernel, so setting 2 again is silent and only the step to 1
// reaches the listener.
TEST(DagTest, PriorityListenersHearOnlyChanges) {
  const KernelDag kernel = textModel();
  Dag dag(kernel, nullptr, DagSettings{});
  PriorityLog log;
  dag.priorityListeners().push_back(&log);
  EXPECT_EQ(dag.optimizedPriority(), 2u);
  dag.setOptimizedPriority(2);
  dag.setOptimizedPriority(1);
  EXPECT_EQ(log.seen, std::vector<std::uint32_t>{1});
}

struct CommitCount final : CommitListener {
  void beforeCommit(Dag&) override { ++before; }
  void afterCommit(Dag&) override { ++after; }
  int before = 0;
  int after = 0;
};

TEST(DagTest, LoadingSolutions) {
  const KernelDag kernel = textModel();
  RootSolution root(kernel);
  root.setDecisionValue(0, 3);
  // Passing the root to the constructor does not load it: x still reads 0 until the base
  // transaction is rolled back, and only then becomes 3.
  Dag dag(kernel, &root, DagSettings{});
  EXPECT_EQ(dag.value(0), 0);
  dag.baseTransaction()->rollbackChanges();  // installs the root
  EXPECT_EQ(dag.value(0), 3);
  CommitCount commits;
  dag.addCommitListener(&commits);
  dag.loadSolution(root);  // already current: an empty commit
  EXPECT_EQ(commits.after, 1);
  EXPECT_EQ(dag.value(0), 3);
  RootSolution other(kernel);
  other.setDecisionValue(0, 1);
  other.setDoubleDecisionValue(1, 0.25);
  // Leaves an uncommitted edit in place, so the load has to discard it before it applies x = 1 and
  // y = 0.25. The whole load adds a single commit.
  dag.setScalarValue(0, 7);  // dropped by the load
  dag.loadSolution(other);
  EXPECT_EQ(dag.value(0), 1);
  EXPECT_EQ(dag.value(1), 0.25);
  EXPECT_EQ(commits.after, 2);
  // The result tells whether the decision changed: x goes from 1 to the root's 3, then is already
  // 3. Index 9 lies beyond the five nodes of the kernel and is answered with false.
  EXPECT_TRUE(loadScalarDecision(dag, 0, root));
  EXPECT_FALSE(loadScalarDecision(dag, 0, root));
  EXPECT_FALSE(loadScalarDecision(dag, 9, root));
}

TEST(DagTest, PoppingATransactionReturnsToItsParent) {
  const KernelDag kernel = textModel();
  Dag dag(kernel, nullptr, DagSettings{});
  Transaction block(dag);
  block.saveObjectiveValues();
  // The parent has to be read before the block becomes current; in the other order the block would
  // be its own parent. Popping undoes both links, so the base transaction is current again and the
  // block is detached.
  block.setParent(dag.currentSolution());
  dag.setCurrentSolution(&block);
  EXPECT_EQ(dag.popTransaction(), dag.baseTransaction());
  EXPECT_EQ(dag.currentSolution(), dag.baseTransaction());
  EXPECT_EQ(block.parent(), nullptr);
}

// Logs its node index when destroyed.
class DyingNode final : public Node {
public:
  DyingNode(std::vector<NodeIndex>* log, NodeIndex node) : log_(log), node_(node) {}
  ~DyingNode() override { log_->push_back(node_); }
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {}

private:
  std::vector<NodeIndex>* log_;
  NodeIndex node_;
};

// Handlers are created in the order 2, 0, 1, so the expected log shows that destruction follows
// the node index and not the order of creation or its reverse. The log lives outside the inner
// block because the destructors still write to it. Nodes 3 and 4 have no handler, which the Dag
// has to tolerate.
TEST(DagTest, HandlersAreDestroyedInIndexOrder) {
  const KernelDag kernel = textModel();
  std::vector<NodeIndex> log;
  {
    Dag dag(kernel);
    for (NodeIndex n : {2u, 0u, 1u}) dag.emplaceHandler<DyingNode>(n, &log, n);
  }
  EXPECT_EQ(log, (std::vector<NodeIndex>{0, 1, 2}));
}

}  // namespace
}  // namespace vorlan
