/*
 * Checks how the outcome reported to an initializer decides the fate of the block transaction it
 * ran in, over a two-node model. Each outcome test pushes the fixture's block on top of the base
 * transaction, lets the initializer commit 7 into it and then reports an outcome. Rejected and
 * Infeasible bring back 0 and pop the block; Accepted and Improved carry the 7 into the parent and
 * pop it. The outcome value 4 does neither, so the block stays current until a later outcome
 * closes it.
 */
#include "localsearch/moves/repair/Initializer.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace initializer_test {

constexpr NodeIndex kDecision = 0;

// One integer decision [0, 9] under a minimized sum.
KernelDag initializerKernel() {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  KernelDagBuilder b;
  b.kinds = {kind::kInteger, kind::kSum};
  b.valueTypes = {1, 1};
  b.lowerBounds = {0, -kInf};
  b.upperBounds = {9, kInf};
  b.children.resize(2);
  // The decision is the sum's only child, so the objective equals the decision's value.
  b.children[1].push_back(kDecision);
  b.failable.resize(2);
  b.objectives = {1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

// Writes and commits one value, as the search loop would after apply.
class TestInitializer final : public Initializer {
public:
  explicit TestInitializer(Dag* dag) : Initializer("TestInit", dag) {}
  bool apply(HeuristicPulsar*) override {
    dag().setScalarValue(kDecision, 7);
    // The block is the current solution at this point, so the 7 is committed there and a
    // discarding outcome can still take it back.
    dag().commit();
    return true;
  }
  bool acceptsInitialSolution() const override { return true; }
};

class InitializerTest : public ::testing::Test {
protected:
  KernelDag kernel_ = initializerKernel();
  Dag dag_{kernel_, nullptr, DagSettings{}};
  Transaction block_{dag_};
  TestInitializer initializer_{&dag_};

  // Pushes the block transaction and applies the initializer inside it.
  void applyInBlock() {
    block_.saveObjectiveValues();
    // The parent is read before the next line makes the block current; the other way round the
    // block would become its own parent.
    block_.setParent(dag_.currentSolution());
    dag_.setCurrentSolution(&block_);
    ASSERT_TRUE(initializer_.apply(nullptr));
    ASSERT_EQ(dag_.value(kDecision), 7.0);
  }
};

TEST_F(InitializerTest, IsAnInitializerModifier) {
  EXPECT_EQ(initializer_.name(), "TestInit");
  EXPECT_EQ(initializer_.kind(), ModifierKind::Initializer);
  EXPECT_TRUE(initializer_.acceptsInitialSolution());
}

TEST_F(InitializerTest, DiscardingOutcomesRollBackAndPop) {
  // Both outcomes use one fixture, so the second pass also needs the first to have left the same
  // block ready to be pushed again.
  for (MoveOutcome outcome : {MoveOutcome::Rejected, MoveOutcome::Infeasible}) {
    applyInBlock();
    initializer_.onOutcome(outcome);
    EXPECT_EQ(dag_.value(kDecision), 0.0);
    EXPECT_EQ(dag_.currentSolution(), dag_.baseTransaction());
    EXPECT_TRUE(dag_.baseTransaction()->decisionChanges().empty());
  }
}

TEST_F(InitializerTest, KeepingOutcomesCommitIntoParentAndPop) {
  for (MoveOutcome outcome : {MoveOutcome::Accepted, MoveOutcome::Improved}) {
    applyInBlock();
    initializer_.onOutcome(outcome);
    EXPECT_EQ(dag_.value(kDecision), 7.0);
    EXPECT_EQ(dag_.currentSolution(), dag_.baseTransaction());
    EXPECT_TRUE(dag_.baseTransaction()->isDecisionRecorded(0));
  }
}

TEST_F(InitializerTest, UnknownOutcomeLeavesBlockOpen) {
  applyInBlock();
  initializer_.onOutcome(static_cast<MoveOutcome>(4));
  EXPECT_EQ(dag_.currentSolution(), &block_);
  EXPECT_EQ(dag_.value(kDecision), 7.0);
  // The block is still open here, so this outcome closes it and the value falls from 7 back to 0.
  initializer_.onOutcome(MoveOutcome::Rejected);
  EXPECT_EQ(dag_.value(kDecision), 0.0);
}

}  // namespace
}  // namespace vorlan
