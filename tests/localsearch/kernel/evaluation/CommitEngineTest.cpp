/*
 * Drives the commit engine of a Dag through whole moves and checks its bookkeeping after each
 * step. A test builds a small kernel, opens a Dag over it, edits decisions, evaluates up to a
 * level, then commits or rolls back. Node values exist twice, tentative (tValue) and committed
 * (value), and so does the violation summary: evaluation changes the tentative side, commit makes
 * it the committed one, rollback restores it. The violation partition sorts checked nodes into
 * blocks, from which a violated constraint can be picked.
 */
#include "localsearch/kernel/evaluation/CommitEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/AllocationCounter.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvalListener.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/kernel/evaluation/RollbackListener.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "localsearch/kernel/EngineFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace commit_engine_test {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;

// A model row reads as kind, type, lower bound, upper bound, children, coefficients, constant and
// checked flag, and trailing columns may be left out. These names fill the second column.
constexpr std::uint8_t kBool = KernelDag::kBooleanType;
constexpr std::uint8_t kInt = KernelDag::kIntegerType;
constexpr std::uint8_t kFloat = KernelDag::kFloatType;

// Both vectors are indexed by node. They live outside the handlers, so a test can compare the
// counts of the whole model at once.
struct Counts {
  std::vector<int> evaluated;
  std::vector<int> notified;
};

// The sum of its children (a leaf keeps what the edits wrote), counting
// evaluations and child notifications.
class CountingNode final : public NodeValue<double> {
public:
  // Keeps a bare pointer, because the counters belong to the fixture and are shared by its four
  // handlers.
  explicit CountingNode(Counts* counts) : counts_(counts) {}
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void evaluate(Dag& dag, NodeIndex node) override {
    ++counts_->evaluated[node];
    NodeValue<double>::evaluate(dag, node);
  }
  // Records the call and does nothing else. The parents are evaluated all the same, so scheduling
  // them does not depend on this hook.
  void childModified(Dag&, NodeIndex parent, std::uint32_t, NodeIndex) override { ++counts_->notified[parent]; }
  // A node without children returns its current tentative value, which keeps the edit. Summing no
  // children would give 0 and overwrite it.
  double computeTValue(Dag& dag, NodeIndex node) override {
    const auto children = dag.kernel().childrenOf(node);
    if (children.empty()) return dag.tValue(node);
    double s = 0;
    for (NodeIndex c : children) s += dag.tValue(c);
    return s;
  }

private:
  Counts* counts_;
};

// x; a checked sum of x (level 0); the first objective (level 1); the
// second objective (level 2). Every handler counts.
class CountingModel : public ::testing::Test {
protected:
  CountingModel()
      : kernel_(buildKernel({{kind::kInteger, kInt, 0, 10},
                             {kind::kSum, kInt, 0, 5, {0}, {}, 0, true},
                             {kind::kSum, kInt, -kInf, kInf, {0}},
                             {kind::kSum, kInt, -kInf, kInf, {0}}},
                            {{2, 0}, {3, 0}}, 2)),
        dag_(kernel_) {
    // The counters are sized before the handlers can index them, and the handlers are in place
    // before the engine is initialized. Initialization leaves the counts at zero: the tests expect
    // exactly 1 after the first evaluation.
    counts_.evaluated.assign(4, 0);
    counts_.notified.assign(4, 0);
    for (NodeIndex n = 0; n < 4; ++n) dag_.emplaceHandler<CountingNode>(n, &counts_);
    dag_.commitEngine().initialize(dag_);
  }

  // The declaration order matters: dag_ is constructed from kernel_ and has to be destroyed before
  // it.
  KernelDag kernel_;
  Dag dag_;
  Counts counts_;
};

TEST_F(CountingModel, LevelsAreEvaluatedOnceAndNoParentIsToldTwice) {
  CommitEngine& engine = dag_.commitEngine();
  // x feeds nodes of levels 0, 1 and 2 and takes the lowest of them, so that it is evaluated
  // before its first user.
  ASSERT_EQ(kernel_.priority, (std::vector<std::uint32_t>{0, 0, 1, 2}));
  ASSERT_TRUE(dag_.setScalarValue(0, 3));
  EXPECT_TRUE(engine.evaluateUpToLevel(dag_, {0, false}));
  EXPECT_EQ(counts_.evaluated, (std::vector<int>{1, 1, 0, 0}));
  // x has changed and feeds three nodes, but n2 and n3 are not told until their own level is
  // evaluated.
  EXPECT_EQ(counts_.notified, (std::vector<int>{0, 1, 0, 0}));
  // Level 0 is finished, so the lowest pending node is n2 at level 1.
  EXPECT_EQ(engine.minDirtyLevel(), 1u);
  EXPECT_TRUE(engine.evaluateUpToLevel(dag_, {2, false}));
  // Going from level 0 to level 2 passes through level 1, and x is not evaluated again for its
  // later parents.
  EXPECT_EQ(counts_.evaluated, (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(counts_.notified, (std::vector<int>{0, 1, 1, 1}));
  EXPECT_EQ(dag_.tValue(3), 3);
  // A level already evaluated costs nothing.
  EXPECT_TRUE(engine.evaluateUpToLevel(dag_, {1, false}));
  EXPECT_EQ(counts_.evaluated, (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(CountingModel, ADecisionMarkedTwiceIsListedOnce) {
  CommitEngine& engine = dag_.commitEngine();
  // Marking puts the decision in the move even though its value has not changed.
  EXPECT_EQ(engine.markModified(dag_, 0), 0u);
  EXPECT_EQ(engine.markModified(dag_, 0), 0u);
  EXPECT_EQ(engine.modifiedDecisions(), std::vector<NodeIndex>{0});
  // No evaluation was asked for, so the commit runs the pending one itself. That is where the
  // count of 1 comes from.
  engine.commit(dag_);
  EXPECT_EQ(counts_.evaluated[0], 1);  // once in its bucket
  EXPECT_TRUE(engine.modifiedDecisions().empty());
  EXPECT_FALSE(engine.isDirty(0));
}

TEST_F(CountingModel, TheSummaryFollowsAViolatedCheckedNode) {
  CommitEngine& engine = dag_.commitEngine();
  // n1 has the upper bound 5, so x = 8 violates it by 8 - 5 = 3.
  dag_.setScalarValue(0, 8);
  // Without feasibility mode a violation does not stop the pass or turn the result to false. It
  // shows in the tentative summary, while the committed one stays at zero until the commit.
  ASSERT_TRUE(engine.evaluateUpToLevel(dag_, {0, false}));
  EXPECT_EQ(engine.tentativeSummary().violatedCount, 1);
  EXPECT_EQ(engine.tentativeSummary().violatedConstraints, 1);
  EXPECT_EQ(engine.tentativeSummary().intViolation, 3);
  EXPECT_EQ(engine.committedSummary().violatedCount, 0);
  engine.commit(dag_);
  EXPECT_EQ(engine.committedSummary().intViolation, 3);
  EXPECT_EQ(engine.nbViolatedConstraints(), 1u);
  // x = 7 would lower the amount to 2. The rollback has to bring back the committed 3, whatever
  // the stopped pass had already subtracted or added.
  dag_.setScalarValue(0, 7);
  ASSERT_FALSE(engine.evaluateUpToLevel(dag_, {0, true}));
  engine.rollback(dag_);
  EXPECT_EQ(engine.tentativeSummary().intViolation, 3);
}

// x boolean, n1 = not(x) must hold, n2 = x + 1 is the objective.
KernelDag notModel() {
  // At the start x = 0, so n1 = 1 lies within its bounds [1, 1]. Setting x = 1 gives n1 = 0, a
  // violation at level 0, and takes the objective n2 from 1 to 2 at level 1.
  return buildKernel({{kind::kBoolean, kBool, 0, 1},
                      {kind::kNot, kBool, 1, 1, {0}, {}, 0, true},
                      {kind::kSum, kInt, -kInf, kInf, {0}, {}, 1}},
                     {{2, 0}}, 1);
}

// One object plays three roles and appends to a single string, so the order of calls across the
// listener lists is visible. Each entry ends with a space, and so do the expected logs.
struct LoggingListener final : CommitListener, RollbackListener, EvalListener {
  void beforeCommit(Dag&) override { log += "beforeCommit "; }
  void afterCommit(Dag&) override { log += "afterCommit "; }
  void beforeRollback(Dag&) override { log += "beforeRollback "; }
  void afterRollback(Dag&) override { log += "afterRollback "; }
  void beforeEvaluation(Dag&, std::uint32_t level) override { log += "before" + std::to_string(level) + " "; }
  void afterEvaluation(Dag&, std::uint32_t level) override { log += "after" + std::to_string(level) + " "; }
  std::string log;
};

TEST(CommitEngineTest, AViolationInFeasibilityModeStopsTheEvaluation) {
  const KernelDag kernel = notModel();
  Dag dag(kernel, nullptr, DagSettings{});
  LoggingListener listener;
  dag.commitEngine().evalListeners().push_back(&listener);
  dag.commitEngine().rollbackListeners().push_back(&listener);
  ASSERT_TRUE(dag.setScalarValue(0, 1));
  EXPECT_FALSE(dag.evaluateUpToLevel({1, true}));
  // The after hook runs even when the pass is stopped. Both hooks receive the requested level 1,
  // not level 0, where the violation was met.
  EXPECT_EQ(listener.log, "before1 after1 ");
  EXPECT_EQ(dag.tValue(1), 0);
  // The level that was stopped still counts as pending.
  EXPECT_EQ(dag.commitEngine().minDirtyLevel(), 0u);
  dag.rollback();
  EXPECT_EQ(listener.log, "before1 after1 beforeRollback afterRollback ");
  EXPECT_EQ(dag.tValue(0), 0);
  // n1 had already been recomputed to 0, so the rollback must restore computed nodes as well as
  // the edited decision.
  EXPECT_EQ(dag.tValue(1), 1);
  EXPECT_EQ(dag.tValue(2), 1);
  EXPECT_FALSE(dag.isDirty(0));
  EXPECT_FALSE(dag.isDirty(1));
}

TEST(CommitEngineTest, AStoppedMoveMayBeEvaluatedAgainWithoutFeasibilityMode) {
  const KernelDag kernel = notModel();
  Dag dag(kernel, nullptr, DagSettings{});
  dag.setScalarValue(0, 1);
  ASSERT_FALSE(dag.evaluateUpToLevel({0, true}));
  // The same move goes on after the stop, with no new edit. This time the violation is tolerated
  // and level 1 is reached, so n2 = 1 + 1 = 2.
  ASSERT_TRUE(dag.evaluateUpToLevel({1, false}));
  EXPECT_EQ(dag.tValue(2), 2);
  EXPECT_EQ(dag.commitEngine().tentativeSummary().violatedCount, 1);
  dag.commit();
  EXPECT_EQ(dag.value(2), 2);
  EXPECT_EQ(dag.commitEngine().nbViolatedConstraints(), 1u);
}

TEST(CommitEngineTest, NegativeZeroOnZeroMarksTheDecision) {
  const KernelDag kernel = buildKernel({{kind::kFloat, kFloat, -1, 1}}, {{0, 0}}, 1);
  Dag dag(kernel, nullptr, DagSettings{});
  CommitEngine& engine = dag.commitEngine();
  ASSERT_FALSE(std::signbit(dag.tValue(0)));
  // Since -0.0 == 0.0 holds for doubles, a plain comparison would drop this edit. The sign counts
  // as a change here, and repeating the same -0.0 returns false because nothing differs any more.
  EXPECT_TRUE(engine.setDecisionValue(dag, 0, -0.0));
  EXPECT_TRUE(engine.isDirty(0));
  EXPECT_TRUE(std::signbit(dag.tValue(0)));
  EXPECT_FALSE(engine.setDecisionValue(dag, 0, -0.0));
  EXPECT_EQ(engine.modifiedDecisions(), std::vector<NodeIndex>{0});
  engine.commit(dag);
  EXPECT_TRUE(std::signbit(dag.value(0)));
  // Both sides are written directly, past the engine, so that the next call compares NaN with NaN.
  dag.values(0).tValue = NAN;
  dag.values(0).value = NAN;
  EXPECT_TRUE(engine.setDecisionValue(dag, 0, NAN));  // NaN always differs
}

TEST(CommitEngineTest, AnEmptyCommitCallsBothHooksAndSavesTheObjectives) {
  const KernelDag kernel = notModel();
  Dag dag(kernel, nullptr, DagSettings{});
  LoggingListener listener;
  dag.addCommitListener(&listener);
  Transaction& base = *dag.baseTransaction();
  ASSERT_EQ(dag.currentSolution(), &base);
  // 42 is a marker this model cannot produce, since its objective is 1 or 2. Reading 1 afterwards
  // (x + 1 with x = 0) proves that a commit without edits still writes the objectives.
  base.snapshot().objectiveValues[0] = 42;
  dag.commit();
  EXPECT_EQ(listener.log, "beforeCommit afterCommit ");
  EXPECT_EQ(base.snapshot().objectiveValues[0], 1);
}

TEST(CommitEngineTest, ViolatedConstraintsMoveBetweenTheBlocks) {
  // n2 = (x == y) and n3 = (x < y) must hold.
  const KernelDag kernel = buildKernel({{kind::kInteger, kInt, 0, 5},
                                        {kind::kInteger, kInt, 0, 5},
                                        {kind::kEq, kBool, 1, 1, {0, 1}, {}, 0, true},
                                        {kind::kLt, kBool, 1, 1, {0, 1}, {}, 0, true},
                                        {kind::kSum, kInt, -kInf, kInf, {0, 1}}},
                                       {{4, 0}}, 1);
  Dag dag(kernel, nullptr, DagSettings{});
  const ViolationPartition& partition = dag.commitEngine().violationPartition();
  // With x = y = 0 the equality holds and 0 < 0 fails. Block 0 takes violated equalities, block 1
  // the other violated nodes and block 2 the satisfied ones.
  EXPECT_EQ(partition.blockOf(2), 2u);
  EXPECT_EQ(partition.blockOf(3), 1u);
  dag.setScalarValue(1, 2);
  dag.commit();
  // With y = 2 both nodes change sides: 0 == 2 fails and 0 < 2 holds.
  EXPECT_EQ(partition.blockOf(2), 0u);
  EXPECT_EQ(partition.blockOf(3), 2u);
  EXPECT_EQ(dag.commitEngine().committedSummary().violatedEqualityLike, 1);
  dag.setScalarValue(1, 0);
  dag.commit();
  EXPECT_EQ(partition.blockOf(2), 2u);
  EXPECT_EQ(partition.blockOf(3), 1u);
  // The blocks follow one another. Block 0 is empty and block 1 holds n3, so block 2 starts at 1.
  EXPECT_EQ(partition.blockStart(2), 1u);
  EXPECT_NO_THROW(dag.commitEngine().checkViolationState(dag));
}

// n decisions 0, then eqCount checked (x == 1) and otherCount checked
// (x >= 1): all violated at set-up.
KernelDag violatedModel(int eqCount, int otherCount) {
  // Node 0 is x and node 1 the constant 1, so checked nodes start at 2, equalities first. With
  // counts 3 and 2 the equalities are nodes 2 to 4 and the others are 5 and 6.
  std::vector<ModelRow> rows{{kind::kInteger, kInt, 0, 3}, {kind::kConstant, kInt, 1, 1, {}, {}, 1}};
  for (int i = 0; i < eqCount; ++i) rows.push_back({kind::kEq, kBool, 1, 1, {0, 1}, {}, 0, true});
  for (int i = 0; i < otherCount; ++i) rows.push_back({kind::kGeq, kBool, 1, 1, {0, 1}, {}, 0, true});
  return buildKernel(rows, {{0, 0}}, 1);
}

TEST(CommitEngineTest, PickingAViolatedConstraintDrawsACoinThenAnElement) {
  struct Case {
    int eqCount;
    int otherCount;
    int stepsPerPick;  // the coin, then an element only among two or more
  };
  for (const Case& c : {Case{3, 2, 2}, Case{1, 0, 1}, Case{0, 1, 1}, Case{2, 0, 2}}) {
    const KernelDag kernel = violatedModel(c.eqCount, c.otherCount);
    Dag dag(kernel, nullptr, DagSettings{});
    const ViolationPartition& partition = dag.commitEngine().violationPartition();
    ASSERT_EQ(partition.blockSize(0), static_cast<std::uint32_t>(c.eqCount));
    // Both generators start from the same seed. The engine consumes one, and the test steps the
    // other by the draws it expects, so equal states at the end mean an equal number of draws.
    RandomGenerator rng(2026);
    RandomGenerator reference(2026);
    for (int i = 0; i < 30; ++i) {
      // Scales a 32-bit draw to 0 or 1 and widens first so that doubling cannot overflow:
      // 1000000000 gives 2000000000 >> 32 = 0, and 3000000000 gives 6000000000 >> 32 = 1.
      const std::uint32_t coin = (2 * static_cast<std::uint64_t>(reference.next())) >> 32;
      const std::int32_t picked = dag.commitEngine().pickViolatedConstraint(rng);
      ASSERT_GE(picked, 2);
      const std::uint32_t block = partition.blockOf(static_cast<NodeIndex>(picked));
      EXPECT_LE(block, 1u);
      // Coin 1 asks for a violated equality. When there is none, or with coin 0, the test accepts
      // either violated block.
      if (coin == 1 && c.eqCount > 0) {
        EXPECT_EQ(block, 0u);
      }
      // A choice from a single element costs no draw. With one violated equality and nothing else,
      // each pick therefore advances the generator once, by the coin.
      if (c.stepsPerPick == 2 && (coin == 0 || c.eqCount >= 2)) reference.next();
    }
    EXPECT_EQ(rng.state(), reference.state()) << c.eqCount << " " << c.otherCount;
  }
}

TEST(CommitEngineTest, PickingTheGeneratorStateIsPinned) {
  const KernelDag kernel = violatedModel(3, 2);
  Dag dag(kernel, nullptr, DagSettings{});
  RandomGenerator rng(7);
  std::vector<std::int32_t> picks;
  // The picks and the final state are fixed for this seed, so a change in the number of draws,
  // their order or the order inside a block shows up here.
  for (int i = 0; i < 6; ++i) picks.push_back(dag.commitEngine().pickViolatedConstraint(rng));
  EXPECT_EQ(picks, (std::vector<std::int32_t>{6, 4, 6, 2, 6, 3}));
  EXPECT_EQ(rng.state(), 2281704755u);
}

TEST(CommitEngineTest, WithNothingViolatedTheCoinDecides) {
  const KernelDag kernel = violatedModel(0, 0);
  Dag dag(kernel, nullptr, DagSettings{});
  for (std::uint32_t seed = 0; seed < 8; ++seed) {
    RandomGenerator rng(seed);
    RandomGenerator reference(seed);
    const std::uint32_t coin = (2 * static_cast<std::uint64_t>(reference.next())) >> 32;
    // One draw is used even with nothing to pick. Coin 0 returns 0, although node 0 is the
    // unchecked decision, and coin 1 returns -1.
    EXPECT_EQ(dag.commitEngine().pickViolatedConstraint(rng), coin == 0 ? 0 : -1);
    EXPECT_EQ(rng.state(), reference.state());
  }
}

TEST(CommitEngineTest, TheSelfCheckReportsCorruption) {
  // Changes made behind the engine's back to the committed values of the
  // checked nodes n2, n3 (x == 1) and n5 (x >= 1).
  struct Case {
    double n2;
    double n3;
    double n5;
    const char* message;
  };
  // The baseline has two violated nodes, n2 and n5. The first row leaves one and the second makes
  // three, so the count gives them away. The third repairs n2 and breaks n3: the count is still 2,
  // and the mismatch is found node by node.
  const Case cases[] = {
      {0, 1, 1, "Check failed : number of violated nodes incorrect: 2 computed but 1 found."},
      {0, 0, 0, "Check failed : number of violated nodes incorrect: 2 computed but 3 found."},
      {1, 0, 0, "Incoherent violation state for node 2"},
  };
  for (const Case& c : cases) {
    const KernelDag kernel = violatedModel(2, 2);
    Dag dag(kernel, nullptr, DagSettings{});
    ASSERT_EQ(dag.commitEngine().committedSummary().violatedCount, 4);
    dag.values(3).value = 1;  // n3 and n4 repaired: n2 and n5 remain violated
    dag.values(4).value = 1;
    // Partition and summary are rebuilt from the edited values. This makes a consistent baseline,
    // so that errors reported later come from the row's own changes.
    dag.commitEngine().buildViolationPartition(dag);
    dag.commitEngine().computeViolationSummary(dag);
    ASSERT_NO_THROW(dag.commitEngine().checkViolationState(dag));
    dag.values(2).value = c.n2;
    dag.values(3).value = c.n3;
    dag.values(5).value = c.n5;
    try {
      dag.commitEngine().checkViolationState(dag);
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CommitEngineTest, AViolatedUncheckedNodeFailsTheSetUpCheck) {
  // The sum is no constraint but lies outside its bounds.
  const KernelDag kernel = buildKernel({{kind::kInteger, kInt, 0, 3}, {kind::kSum, kInt, 4, 5, {0}}}, {{1, 0}}, 1);
  try {
    // The Dag is constructed inside the try block because its constructor is what throws: x = 0
    // gives a sum of 0, below the lower bound 4.
    Dag dag(kernel, nullptr, DagSettings{});
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "Check failed: considered as feasible whereas some nodes are violated.");
  }
}

// x int in [0, 2], y int in [0, 2], minimize 5 % x (failable), then
// minimize y + 1: the failable objective is checked at level 0, the other
// one keeps its level.
KernelDag undefinedObjectiveModel() {
  // Node 2 takes its children in the order {1, 0}, so the constant 5 is the dividend and x the
  // divisor. The last argument names node 2 as the objective that can fail.
  return buildKernel({{kind::kInteger, kInt, 0, 2},
                      {kind::kConstant, kInt, 5, 5, {}, {}, 5},
                      {kind::kModulo, kInt, 0, 4, {1, 0}},
                      {kind::kInteger, kInt, 0, 2},
                      {kind::kSum, kInt, 1, 3, {3}, {}, 1}},
                     {{2, 0}, {4, 0}}, 2, {2});
}

TEST(CommitEngineTest, AFailableObjectiveIsCheckedAtLevelZero) {
  const KernelDag kernel = undefinedObjectiveModel();
  EXPECT_TRUE(kernel.isCheckedObjective(2));
  EXPECT_FALSE(kernel.isCheckedObjective(4));
  EXPECT_TRUE(isConstraintNode(kernel, 2));
  EXPECT_TRUE(countsAsInfeasibility(kernel, 2));
  // As first objective, node 2 would otherwise sit at level 1. Moving it to level 0 pulls x along,
  // while y serves just the second objective and stays at level 2.
  EXPECT_EQ(kernel.priority[2], 0u);
  EXPECT_EQ(kernel.priority[0], 0u);
  EXPECT_EQ(kernel.priority[4], 2u);
  EXPECT_EQ(kernel.priority[3], 2u);
}

// Each row moves x from the committed state of the previous row: the
// objective without a value counts as one violated constraint, in the
// tentative summary of a move, in the committed one and in the partition,
// and a feasibility pass stops at it.
TEST(CommitEngineTest, AnUndefinedObjectiveIsAViolation) {
  const KernelDag kernel = undefinedObjectiveModel();
  Dag dag(kernel, nullptr, DagSettings{});
  // The context starts at x = 0: 5 % 0 has no value.
  EXPECT_TRUE(std::isnan(dag.value(2)));
  EXPECT_EQ(dag.commitEngine().committedSummary().violatedConstraints, 1);
  EXPECT_FALSE(dag.isFeasible());
  struct Row {
    double x;
    bool commit;
    std::int32_t violated;  // of the tentative summary
    bool feasibleAfter;
  };
  // The objective is 0 for x = 1, 1 for x = 2 and undefined for x = 0. A rolled back row keeps the
  // feasibility of the row before it, and a committed one takes that of its own x.
  const Row rows[] = {
      {1, false, 0, false},  // rolled back: still undefined
      {2, true, 0, true},    {0, false, 1, true}, {0, true, 1, false},
      {1, true, 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("x = " + std::to_string(row.x) + (row.commit ? ", commit" : ", rollback"));
    dag.setScalarValue(0, row.x);
    // From a feasible state, the feasibility pass stops at the objective.
    if (dag.isFeasible() && row.violated > 0) {
      // Reached by the two rows that set x = 0, as both start from a feasible committed state.
      EXPECT_FALSE(dag.evaluateUpToLevel({0, true}));
    }
    // Level 2 covers both objectives. After a stopped pass, this call carries the same move to its
    // end.
    ASSERT_TRUE(dag.evaluateUpToLevel({2, false}));
    EXPECT_EQ(dag.commitEngine().tentativeSummary().violatedConstraints, row.violated);
    EXPECT_EQ(dag.commitEngine().tentativeSummary().violatedCount, row.violated);
    if (row.commit) {
      dag.commit();
    } else {
      dag.rollback();
    }
    EXPECT_EQ(dag.isFeasible(), row.feasibleAfter);
    EXPECT_EQ(dag.commitEngine().committedSummary().violatedConstraints, row.feasibleAfter ? 0 : 1);
    EXPECT_NO_THROW(dag.commitEngine().checkViolationState(dag));
  }
}

TEST(CommitEngineTest, UnstableDoubleSumsAreRecomputed) {
  // Three checked copies of x[i] <= 0 over float decisions: the violation
  // amounts are the values. 0.7 and 1e16, then 1e16 replaced by 0.3, leave
  // the running sum with an error that could change its rounding.
  std::vector<ModelRow> rows;
  for (int i = 0; i < 3; ++i) rows.push_back({kind::kFloat, kFloat, -1e20, 1e20});
  // Nodes 3 to 5 each copy one decision with coefficient 1 and upper bound 0, so a positive
  // decision is its own violation amount.
  for (NodeIndex i = 0; i < 3; ++i) rows.push_back({kind::kScalarSum, kFloat, -kInf, 0, {i}, {1}, 0, true});
  const KernelDag kernel = buildKernel(rows, {{0, 0}}, 1);
  Dag dag(kernel, nullptr, DagSettings{});
  dag.setScalarValue(0, 0.7);
  dag.commit();
  dag.setScalarValue(2, 1e16);
  dag.commit();
  // Neighbouring doubles are 2 apart at this size, so the 0.7 vanishes in the rounded total.
  EXPECT_EQ(dag.commitEngine().committedSummary().doubleViolation.value(), 1e16);
  // Subtracting 1e16 and adding 0.3 must give 0.7 + 0.3 = 1, although the rounded total no longer
  // showed the 0.7.
  dag.setScalarValue(2, 0.3);
  ASSERT_TRUE(dag.evaluateUpToLevel({0, false}));
  const ExactSum& sum = dag.commitEngine().tentativeSummary().doubleViolation;
  EXPECT_EQ(sum.value(), 1.0);
  EXPECT_EQ(sum.errorMagnitude(), 0);  // rebuilt from the two amounts
  EXPECT_FALSE(isCompensatedSumUnstable(sum));
  EXPECT_EQ(dag.commitEngine().tentativeSummary().violatedCount, 2);
}

TEST(CommitEngineTest, MovesAllocateNothing) {
  // Every bucket and list is reserved at set-up; after the first commit the
  // base transaction's lists hold what a repeated move needs.
  const KernelDag kernel = buildKernel({{kind::kBoolean, kBool, 0, 1},
                                        {kind::kInteger, kInt, 0, 9},
                                        {kind::kLeq, kBool, 1, 1, {0, 1}, {}, 0, true},
                                        {kind::kSum, kInt, -kInf, kInf, {0, 1}},
                                        {kind::kScalarSum, kFloat, -kInf, kInf, {0, 1}, {0.5, 1.5}, 0.25}},
                                       {{3, 0}, {4, 1}}, 2);
  Dag dag(kernel, nullptr, DagSettings{});
  dag.setScalarValue(0, 1);
  dag.setScalarValue(1, 3);
  dag.commit();
  // Counting starts after the first commit, which may still allocate.
  const std::uint64_t before = testing_alloc::allocationCount();
  // The moves also change feasibility: i = 7 commits x = 1 and y = 0, which violates x <= y, and i
  // = 8 commits x = 0 and y = 1, which satisfies it again. Updating the violation state must not
  // allocate either.
  for (int i = 0; i < 10; ++i) {
    dag.setScalarValue(0, i % 2);
    dag.setScalarValue(1, i % 7);
    ASSERT_TRUE(dag.evaluateUpToLevel({0, false}));
    ASSERT_TRUE(dag.evaluateUpToLevel({2, false}));
    // Rolls back for i = 0, 3, 6 and 9 and commits the other six moves, so both ways of ending a
    // move are measured.
    if (i % 3 == 0) {
      dag.rollback();
    } else {
      dag.commit();
    }
  }
  EXPECT_EQ(testing_alloc::allocationCount(), before);
}

}  // namespace
}  // namespace vorlan
