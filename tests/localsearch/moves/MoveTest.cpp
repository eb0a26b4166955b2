/*
 * Exercises the value helpers and outcome handling that moves inherit, on a small real Dag. The
 * helpers write tentative values, read with tValue(), and onOutcome() then commits them to value()
 * or rolls them back. Tests of random changes replay a second generator from the same seed and
 * compare values and states, so the number and order of draws are checked too. Tests that leave a
 * tentative change behind finish with an unrecorded rejection, which clears it.
 */
#include "localsearch/moves/Move.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace move_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Decisions of every scalar type under one minimized sum.
enum Decision : NodeIndex {
  // The enumerators serve as node indices, so their order must match the rows in moveKernel(). The
  // objective stays last because the loop there takes every smaller index as its child.
  kFreeBoolean,
  kFixedBoolean,
  kFixedInteger,   // [3, 3]
  kInteger,        // [-2, 5]
  kFloat,          // [0, 10]
  kHalfOpenFloat,  // [-inf, 4]
  kObjective,
};

KernelDag moveKernel() {
  struct Row {
    NodeKind kind;
    std::uint8_t type;
    double lo;
    double hi;
  };
  // Each row gives kind, value type, lower and upper bound; the types are 0 for booleans, 1 for
  // integers and 2 for floats.
  const std::vector<Row> rows = {{kind::kBoolean, 0, 0, 1}, {kind::kBoolean, 0, 1, 1}, {kind::kInteger, 1, 3, 3},
                                 {kind::kInteger, 1, -2, 5}, {kind::kFloat, 2, 0, 10},   {kind::kFloat, 2, -kInf, 4},
                                 {kind::kSum, 2, -kInf, kInf}};
  KernelDagBuilder b;
  for (const Row& row : rows) {
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.type);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
  }
  // Every decision feeds the objective, which must already have its own empty child list from the
  // loop above.
  for (NodeIndex d = kFreeBoolean; d < kObjective; ++d) b.children[kObjective].push_back(d);
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  b.objectives = {kObjective};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

// The smallest concrete move. The tests call the inherited helpers directly, so apply() does no
// work, and flag() exposes the stored flag, which is the negation of the constructor argument.
class TestMove final : public Move {
public:
  TestMove(Dag* dag, RandomGenerator* random, bool flag) : Move(4, dag, random, flag) {
    name_ = makeMoveName(1, "Test");
  }
  bool apply(HeuristicPulsar*) override { return false; }
  bool flag() const { return negatedFlag(); }
};

class MoveTest : public ::testing::Test {
protected:
  static constexpr std::uint32_t kSeed = 2024;
  // The declaration order matters: the Dag is built over the kernel, and the move takes pointers
  // to the Dag and the generator, so each must be constructed before its user.
  KernelDag kernel_ = moveKernel();
  Dag dag_{kernel_, nullptr, DagSettings{}};
  RandomGenerator random_{kSeed};
  TestMove move_{&dag_, &random_, false};

  // Sets a committed value through an accepted move.
  void commitValue(NodeIndex decision, double x) {
    move_.setValue(decision, x);
    // The false keeps this set-up step out of the move's statistics.
    move_.onOutcome(MoveOutcome::Accepted, false);
  }
};

TEST(MoveNameTest, NamesCountParameterAndBase) {
  EXPECT_EQ(makeMoveName(2, "Flip"), "2-Flip");
  EXPECT_EQ(makeMoveNameWithParam(3, 0.25, "Swap"), "3-0.25-Swap");
  EXPECT_EQ(makeMoveNameWithParam(2, 0.5, "Flip"), "2-0.5-Flip");
  // The parameter is printed with six significant digits and switches to scientific notation for
  // small values, as 1e-7 shows.
  EXPECT_EQ(makeMoveNameWithParam(1, 1.0 / 3, "Shift"), "1-0.333333-Shift");
  EXPECT_EQ(makeMoveNameWithParam(10, 1e-7, "Shift"), "10-1e-07-Shift");
}

TEST_F(MoveTest, ConstructedMoveHasBaseParameters) {
  EXPECT_EQ(move_.name(), "1-Test");
  EXPECT_EQ(move_.kind(), ModifierKind::Move);
  EXPECT_EQ(move_.ratio(), 1.0);
  EXPECT_EQ(move_.bonus(), 1.0);
  EXPECT_EQ(move_.minAttemptsToDecrease(), 50u);
  EXPECT_EQ(move_.minAttemptsToSuspend(), 0u);
  EXPECT_FALSE(move_.isSuspendable());
  EXPECT_TRUE(move_.flag());
  EXPECT_FALSE(TestMove(&dag_, &random_, true).flag());
  // The weight 4 passed by TestMove becomes both the current and the initial rate.
  EXPECT_EQ(move_.statistics().rate, 4u);
  EXPECT_EQ(move_.statistics().initialRate, 4u);
}

TEST_F(MoveTest, ImprovementCountsAndCommits) {
  move_.flipBoolean(kFreeBoolean);
  move_.onOutcome(MoveOutcome::Improved, true);
  EXPECT_EQ(dag_.value(kFreeBoolean), 1.0);
  EXPECT_FALSE(dag_.isDirty(kFreeBoolean));
  const MoveStatistics& s = move_.statistics();
  EXPECT_EQ(s.period.attempts, 1u);
  EXPECT_EQ(s.period.accepted, 1u);
  EXPECT_EQ(s.period.improved, 1u);
  EXPECT_EQ(s.period.rejected, 0u);
  EXPECT_EQ(s.period.infeasible, 0u);
  EXPECT_EQ(s.lastImprovementAttempt, 1u);
  EXPECT_EQ(s.lastAcceptanceAttempt, 1u);
}

// The second argument of onOutcome() decides only about recording: the rollback happens although
// no attempt is counted.
TEST_F(MoveTest, UnrecordedInfeasibleRollsBack) {
  move_.flipBoolean(kFreeBoolean);
  move_.onOutcome(MoveOutcome::Infeasible, false);
  EXPECT_EQ(dag_.tValue(kFreeBoolean), 0.0);
  EXPECT_FALSE(dag_.isDirty(kFreeBoolean));
  EXPECT_EQ(move_.statistics().period.attempts, 0u);
}

TEST_F(MoveTest, UnknownOutcomeOnlyCountsTheAttempt) {
  move_.flipBoolean(kFreeBoolean);
  move_.onOutcome(static_cast<MoveOutcome>(5), true);
  EXPECT_EQ(move_.statistics().period.attempts, 1u);
  EXPECT_EQ(move_.statistics().window.attempts, 1u);
  EXPECT_EQ(move_.statistics().period.accepted + move_.statistics().period.rejected, 0u);
  // An outcome outside the enumeration neither commits nor rolls back, so the decision stays dirty
  // with tentative 1 over committed 0 until the rejection below.
  EXPECT_TRUE(dag_.isDirty(kFreeBoolean));
  EXPECT_EQ(dag_.tValue(kFreeBoolean), 1.0);
  EXPECT_EQ(dag_.value(kFreeBoolean), 0.0);
  move_.onOutcome(MoveOutcome::Rejected, false);
}

TEST_F(MoveTest, FlipLeavesFixedBooleanAlone) {
  ASSERT_EQ(dag_.tValue(kFixedBoolean), 1.0);
  move_.flipBoolean(kFixedBoolean);
  EXPECT_FALSE(dag_.isDirty(kFixedBoolean));
  move_.flipBoolean(kFreeBoolean);
  move_.flipBoolean(kFreeBoolean);
  EXPECT_EQ(dag_.tValue(kFreeBoolean), 0.0);
  // Flipping twice restores the value but not the mark: a decision stays dirty once touched, even
  // when its tentative value equals the committed one.
  EXPECT_TRUE(dag_.isDirty(kFreeBoolean));
  move_.onOutcome(MoveOutcome::Rejected, false);
}

struct SetValueCase {
  NodeIndex decision;
  double committed;
  double x;
  double expected;
  // Whether the call is expected to leave the decision dirty.
  bool marks;
};

TEST_F(MoveTest, SetValueTruncatesAndClamps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const SetValueCase cases[] = {
      {kFreeBoolean, 1, 0.7, 0, true},    {kFreeBoolean, 0, 3, 1, true},
      {kFreeBoolean, 1, -0.2, 0, true},   {kFreeBoolean, 0, 0.7, 0, false},
      {kFreeBoolean, 0, nan, nan, true},  {kFreeBoolean, 0, kInf, 1, true},
      {kInteger, 0, -7.9, -2, true},      {kInteger, 0, 4.9, 4, true},
      {kInteger, 4, 4.2, 4, false},       {kInteger, 0, -1.5, -1, true},
      {kInteger, 0, 1e300, 5, true},      {kFloat, 5, 12, 10, true},
      {kFloat, 5, -0.5, 0, true},         {kFloat, 5, 2.5, 2.5, true},
      {kFloat, 5, 5, 5, false},           {kFloat, 5, nan, nan, true},
  };
  for (const SetValueCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "decision " << c.decision << ", x " << c.x);
    commitValue(c.decision, c.committed);
    ASSERT_EQ(dag_.value(c.decision), c.committed);
    move_.setValue(c.decision, c.x);
    // NaN never compares equal, not even to itself, so it needs its own check.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(dag_.tValue(c.decision)));
    } else {
      EXPECT_EQ(dag_.tValue(c.decision), c.expected);
    }
    EXPECT_EQ(dag_.isDirty(c.decision), c.marks);
    move_.onOutcome(MoveOutcome::Rejected, false);
  }
}

TEST_F(MoveTest, RandomizeFixedIntegerDrawsNothing) {
  for (int i = 0; i < 3; ++i) move_.randomizeValue(kFixedInteger, 1.0);
  EXPECT_EQ(dag_.tValue(kFixedInteger), 3.0);
  EXPECT_FALSE(dag_.isDirty(kFixedInteger));
  // The state still equals the seed, which shows that no number was drawn. A draw here would shift
  // every later random choice.
  EXPECT_EQ(random_.state(), kSeed);
}

TEST_F(MoveTest, RandomizeIntegerDrawsOneValueOfItsBounds) {
  RandomGenerator replay(kSeed);
  for (int i = 0; i < 20; ++i) {
    move_.randomizeValue(kInteger, 0.1);
    // The bounds [-2, 5] hold 8 integers, so one draw from 0 to 7 is added to -2. The factor 0.1
    // does not narrow the range for integers.
    EXPECT_EQ(dag_.tValue(kInteger), -2.0 + replay.below(8));
    EXPECT_EQ(random_.state(), replay.state());
  }
  move_.onOutcome(MoveOutcome::Rejected, false);
}

// The factor 0.1 times the width 10 allows a distance of 1 on either side of the committed 5,
// hence [4, 6]. The interval stays centred on the committed value: the 50 calls run without an
// outcome in between, yet do not drift.
TEST_F(MoveTest, RandomizeFloatStaysNearCommittedValue) {
  commitValue(kFloat, 5);
  RandomGenerator replay(kSeed);
  for (int i = 0; i < 50; ++i) {
    move_.randomizeValue(kFloat, 0.1);
    const double x = dag_.tValue(kFloat);
    EXPECT_GE(x, 4.0);
    EXPECT_LE(x, 6.0);
    // The uniform passes through single precision.
    const float u = static_cast<float>(replay.uniform(0.0, 1.0));
    EXPECT_EQ(x, 4.0 + u * 2.0);
  }
  EXPECT_EQ(random_.state(), replay.state());
  move_.onOutcome(MoveOutcome::Rejected, false);
}

TEST_F(MoveTest, RandomizeUnboundedFloatPerturbs) {
  commitValue(kHalfOpenFloat, 1);
  RandomGenerator replay(kSeed);
  for (int i = 0; i < 30; ++i) {
    move_.randomizeValue(kHalfOpenFloat, 0.1);
    // An infinite bound gives no width to scale by, so one standard normal draw is added to the
    // committed 1. Only the finite upper bound 4 can cut the result.
    EXPECT_EQ(dag_.tValue(kHalfOpenFloat), std::min(1.0 + replay.normal(), 4.0));
  }
  EXPECT_EQ(random_.state(), replay.state());
  move_.onOutcome(MoveOutcome::Rejected, false);
}

TEST_F(MoveTest, RandomizeSkipsDecisionsAboveOptimizedLevel) {
  ASSERT_EQ(kernel_.priority[kInteger], 1u);
  // Only decisions up to priority 0 may now change. Both decisions are skipped before any draw, so
  // the generator keeps its seed state.
  dag_.setOptimizedPriority(0);
  move_.randomizeValue(kInteger, 1.0);
  move_.randomizeValue(kFreeBoolean, 1.0);
  EXPECT_FALSE(dag_.isDirty(kInteger));
  EXPECT_FALSE(dag_.isDirty(kFreeBoolean));
  EXPECT_EQ(random_.state(), kSeed);
}

TEST_F(MoveTest, PerturbFloatScalesWithBoundWidth) {
  commitValue(kFloat, 9);
  RandomGenerator replay(kSeed);
  for (int i = 0; i < 30; ++i) {
    move_.perturbFloat(kFloat, 0.5);
    // The deviation is a quarter of factor times width: 0.5 * 10 / 4 = 1.25. Starting from 9, a
    // draw above 0.8 passes the upper bound and is clamped to 10.
    const double expected = 9.0 + static_cast<double>(replay.normal()) * (5.0 / 4);
    EXPECT_EQ(dag_.tValue(kFloat), std::clamp(expected, 0.0, 10.0));
  }
  move_.onOutcome(MoveOutcome::Rejected, false);
}

// On an integer, perturbFloat() falls back to the same single uniform draw over the bounds as
// randomizeValue(), and the factor has no effect on the value.
TEST_F(MoveTest, PerturbIntegerRandomizesInstead) {
  RandomGenerator replay(kSeed);
  move_.perturbFloat(kInteger, 0.5);
  EXPECT_EQ(dag_.tValue(kInteger), -2.0 + replay.below(8));
  EXPECT_EQ(random_.state(), replay.state());
  move_.onOutcome(MoveOutcome::Rejected, false);
}

TEST_F(MoveTest, PrintsPeriodStatistics) {
  // The outcomes go straight into the statistics, without touching the Dag. The improvement is
  // also printed as an acceptance, so the four attempts appear as 1 accepted, 1 rejected and 2
  // infeasible.
  move_.statistics().record(MoveOutcome::Improved);
  move_.statistics().record(MoveOutcome::Rejected);
  move_.statistics().record(MoveOutcome::Infeasible);
  move_.statistics().record(MoveOutcome::Infeasible);
  std::ostringstream os;
  move_.printStatistics(os);
  EXPECT_EQ(os.str(),
            "Move :1-Test\nNbImprovements : 1\nNbAccepted : 1\nNbRejected : 1\nNbInfeasibles : 2\nNbAttempted : 4\n");
}

}  // namespace
}  // namespace vorlan
