/*
 * Checks that an improving move or sequence is pushed further along the same direction for as long
 * as the result strictly improves. The search for the factor is first tested alone with scripted
 * answers, then through the strategy on a small model, and last as a single step with rounding and
 * bounds. The strategy tests follow a fixed order: start the iteration, propose values, report the
 * decision so that the direction is recorded, commit, then let the strategy amplify. A listener on
 * commits and rollbacks notes the value each step proposed.
 */
#include "localsearch/search/AmplifyStrategy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/moves/TestPoolElement.h"
#include "localsearch/search/AnnealingFixture.h"

namespace vorlan {
namespace amplify_strategy_test {

using namespace testing_annealing;

// searchAmplifyFactor against scripted step answers: the steps tried and
// the factor reached.
struct FactorCase {
  const char* name;
  std::vector<bool> answers;  // false once exhausted
  std::vector<double> steps;
  // Counts the original move as 1 and adds each kept step, so three kept doublings give 1 + 1 + 2
  // + 4 = 8.
  double factor;
};

class SearchAmplifyFactorTest : public ::testing::TestWithParam<FactorCase> {};

TEST_P(SearchAmplifyFactorTest, TriesTheStepsInOrder) {
  const FactorCase& c = GetParam();
  std::vector<double> steps;
  const double factor = searchAmplifyFactor([&](double step) {
    steps.push_back(step);
    // The step is stored first, so its answer sits at size - 1. Past the end of the script the
    // answer is false, which ends the doubling.
    return steps.size() <= c.answers.size() && c.answers[steps.size() - 1];
  });
  EXPECT_EQ(steps, c.steps);
  EXPECT_EQ(factor, c.factor);
}

// Steps are increments to the factor reached so far. In BisectionMoves, 1 is kept (factor 2), 2 is
// refused, and 1 is kept (factor 3), so that round tries no downward step. Then 0.5 is refused and
// -0.5 kept, giving 2.5; the quarter and eighth steps on both sides fail.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SearchAmplifyFactorTest,
    ::testing::Values(
        // Nothing kept: five bisection rounds around 1, then factor 1.
        FactorCase{"NothingKept", {}, {1, 0.5, -0.5, 0.25, -0.25, 0.125, -0.125, 0.0625, -0.0625, 0.03125, -0.03125}, 1},
        // Three doublings kept (count 4): two rounds.
        FactorCase{"ThreeDoublings", {true, true, true}, {1, 2, 4, 8, 4, -2, 2, -1}, 8},
        // Four doublings kept (count 5): one round.
        FactorCase{"FourDoublings", {true, true, true, true}, {1, 2, 4, 8, 16, 8, -4}, 16},
        // Five doublings kept (count 6): no bisection.
        FactorCase{"FiveDoublings", {true, true, true, true, true}, {1, 2, 4, 8, 16, 32}, 32},
        // A kept bisection step moves the factor, the bracket follows.
        FactorCase{"BisectionMoves",
                   {true, false, true, false, true},
                   {1, 2, 1, 0.5, -0.5, 0.25, -0.25, 0.125, -0.125},
                   2.5}),
    [](const ::testing::TestParamInfo<FactorCase>& info) { return std::string(info.param.name); });

TEST(SearchAmplifyFactorTest, AnInfiniteFactorEndsTheSearch) {
  std::vector<double> steps;
  const double factor = searchAmplifyFactor([&](double step) {
    steps.push_back(step);
    return true;
  });
  EXPECT_EQ(factor, std::numeric_limits<double>::infinity());
  // The kept steps add up to 1 + 1 + 2 + ... + 2^1022 = 2^1023. Doubling that exceeds the largest
  // double, so the next step is infinite and, once kept, must end the search instead of looping
  // on.
  ASSERT_EQ(steps.size(), 1024u);  // 1, 2, ..., 2^1022, then infinity
  EXPECT_EQ(steps[1022], std::ldexp(1.0, 1022));
  EXPECT_TRUE(std::isinf(steps.back()));
}

// An improving move on one decision, then the strategy amplifies it: the
// value proposed by every step (kept or rolled back) and the value kept.
struct AmplifyCase {
  const char* name;
  NodeIndex decision;
  double start;  // committed before the move
  double moved;  // after the improving move
  // Passed to setOptimizedPriority; at 0 a better objective no longer counts as a gain.
  std::uint32_t priority;
  std::vector<double> tried;
  double kept;
};

class AmplifyStrategyDirectionTest : public ::testing::TestWithParam<AmplifyCase> {};

TEST_P(AmplifyStrategyDirectionTest, KeepsOnlyStrictImprovements) {
  const AmplifyCase& c = GetParam();
  SearchContext context;
  Dag& dag = context.dag();
  context.commit({{c.decision, c.start}});
  dag.setOptimizedPriority(c.priority);
  AmplifyStrategy strategy(context.heuristic(), dag);
  HandMove move(dag, context.random(), true);

  strategy.startIteration();
  context.propose({{c.decision, c.moved}});
  // The direction is taken while the move is still pending, when the committed and the tentative
  // value differ: 3 and 5 give a delta of 2. After the commit this difference would be gone.
  strategy.onMoveDecided(move, MoveOutcome::Improved);
  dag.commit();
  // Created after the move's own commit, so the list holds only values proposed by the
  // amplification.
  StepValues tried(dag, c.decision);
  strategy.afterMove(move, MoveOutcome::Improved);

  EXPECT_EQ(tried.values, c.tried);
  EXPECT_EQ(dag.value(c.decision), c.kept);
  EXPECT_EQ(dag.tValue(c.decision), c.kept);
  // The last step is often a refused one, so this checks that its rollback left no tentative
  // change behind.
  EXPECT_TRUE(dag.commitEngine().modifiedDecisions().empty());
}

// In FromAViolatedCapacity the delta is 18 - 20 = -2. Steps 1 and 2 give 16 and 12, both kept; 4
// and 8 are refused for a lower objective. Stepping back gives 14, then 13 is refused and 15 kept,
// while 16 would exceed the capacity again. In FloatClampedToBound the delta is 0.25, and 1.5 + 1
// = 2.5 is cut to 2; the next step lands on 2 again and is not kept.
INSTANTIATE_TEST_SUITE_P(
    Moves, AmplifyStrategyDirectionTest,
    ::testing::Values(
        // 3 -> 5 improves: 7, 11 improve, 19 breaks the capacity of 15;
        // the bisection reaches 15 and stops after three rounds.
        AmplifyCase{"IntegerUpToCapacity", kX, 3, 5, 2, {7, 11, 19, 15, 17, 13, 16, 14}, 15},
        // A float is clamped to its bounds; an unchanged value is no gain.
        AmplifyCase{"FloatClampedToBound", kF, 0.5, 0.75, 2, {1, 1.5, 2, 2, 2, 1.5, 2, 1.75}, 2},
        // From a violated capacity the measure decides, then the objective;
        // half steps round to the nearest integer (14.5 to 15: no change).
        AmplifyCase{"FromAViolatedCapacity", kX, 20, 18, 2, {16, 12, 4, 8, 14, 13, 15, 15, 16}, 15},
        // y is in no objective: every step leaves everything equal.
        AmplifyCase{"EverythingEqual", kY, 3, 5, 2, {7, 6, 4, 6, 5, 5, 5, 5, 5, 5, 5}, 5},
        // With objectives not optimized only the measure could gain.
        AmplifyCase{"PriorityZero", kX, 3, 5, 0, {7, 6, 4, 6, 5, 5, 5, 5, 5, 5, 5}, 5}),
    [](const ::testing::TestParamInfo<AmplifyCase>& info) { return std::string(info.param.name); });

TEST(AmplifyStrategyTest, AmplifiesOnlyImprovingAmplifiableMovesOnNumericDecisions) {
  struct Case {
    bool amplifiable;
    MoveOutcome outcome;
    NodeIndex decision;
    double value;
    bool recorded;
  };
  // Each row that must record nothing departs in one respect from a recorded one: the move is not
  // amplifiable, the outcome is not Improved, or the decision is boolean.
  const Case cases[] = {
      {true, MoveOutcome::Improved, kX, 5, true},   {false, MoveOutcome::Improved, kX, 5, false},
      {true, MoveOutcome::Accepted, kX, 5, false},  {true, MoveOutcome::Rejected, kX, 5, false},
      {true, MoveOutcome::Improved, kB, 1, false},  {true, MoveOutcome::Improved, kF, 0.5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "decision " << c.decision << " outcome " << static_cast<int>(c.outcome)
                                      << " amplifiable " << c.amplifiable);
    SearchContext context;
    Dag& dag = context.dag();
    AmplifyStrategy strategy(context.heuristic(), dag);
    HandMove move(dag, context.random(), c.amplifiable);
    TextHandler handler;
    TraceContext traces;
    traces.channel(TraceChannel::Ls) = {7, &handler};
    ScopedTraceContext installed(&traces);

    strategy.startIteration();
    context.propose({{c.decision, c.value}});
    strategy.onMoveDecided(move, c.outcome);
    if (c.recorded) {
      EXPECT_EQ(strategy.direction().scalarDecisions, std::vector<NodeIndex>{c.decision});
      // Every decision starts at 0 in a new context, so the delta equals the proposed value.
      EXPECT_EQ(strategy.direction().scalarDeltas, std::vector<double>{c.value});
    } else {
      EXPECT_TRUE(strategy.direction().empty());
    }
    // Commits whatever the outcome, even Rejected, so that missing steps and trace text can only
    // come from the empty direction or the outcome passed on.
    dag.commit();
    StepValues tried(dag, c.decision);
    strategy.afterMove(move, c.outcome);
    EXPECT_EQ(tried.values.empty(), !c.recorded);
    EXPECT_EQ(handler.text.empty(), !c.recorded);
    // A direction lasts for one iteration; left in place, it could be applied again after an
    // unrelated move.
    strategy.startIteration();
    EXPECT_TRUE(strategy.direction().empty());
  }
}

TEST(AmplifyStrategyTest, TracesTheReachedObjectivesFromLevelSevenAfterAMove) {
  for (const std::int32_t verbosity : {6, 7}) {
    SearchContext context;
    Dag& dag = context.dag();
    context.commit({{kX, 3}});
    AmplifyStrategy strategy(context.heuristic(), dag);
    HandMove move(dag, context.random(), true);
    TextHandler handler;
    TraceContext traces;
    traces.channel(TraceChannel::Ls) = {verbosity, &handler};
    ScopedTraceContext installed(&traces);

    strategy.startIteration();
    context.propose({{kX, 5}});
    strategy.onMoveDecided(move, MoveOutcome::Improved);
    dag.commit();
    strategy.afterMove(move, MoveOutcome::Improved);
    // x climbs from 5 to its capacity of 15 while b and f stay at 0, hence the objectives (15, 0).
    EXPECT_EQ(handler.text, verbosity < 7 ? "" : "<ls...> Amplified up to  ---> (15, 0)\n");
  }
}

TEST(AmplifyStrategyTest, AnImprovingSequenceAmplifiesWhatItsTransactionChanged) {
  for (const std::int32_t verbosity : {10, 11}) {
    SearchContext context;
    Dag& dag = context.dag();
    context.commit({{kX, 3}});
    AmplifyStrategy strategy(context.heuristic(), dag);
    Pool pool;
    TestPoolElement& sequence = addElement(pool, {.name = "sequence"});
    TextHandler handler;
    TraceContext traces;
    traces.channel(TraceChannel::Ls) = {verbosity, &handler};
    ScopedTraceContext installed(&traces);

    // The sequence commits its inner moves into a pushed transaction.
    Transaction block(dag);
    block.saveObjectiveValues();
    // The parent has to be set before the block becomes the current solution, otherwise
    // currentSolution() would return the block itself.
    block.setParent(dag.currentSolution());
    dag.setCurrentSolution(&block);
    // The direction must span the whole transaction: x goes 3 -> 4 -> 5, a delta of 2 and not the
    // last inner change of 1. The boolean b changes too but is left out.
    context.commit({{kX, 4}, {kB, 1}});
    context.commit({{kX, 5}, {kF, 0.5}});

    strategy.startIteration();
    strategy.onSequenceDecided(sequence, MoveOutcome::Improved);
    std::vector<std::pair<NodeIndex, double>> direction;
    for (std::size_t k = 0; k < strategy.direction().scalarDecisions.size(); ++k) {
      direction.emplace_back(strategy.direction().scalarDecisions[k], strategy.direction().scalarDeltas[k]);
    }
    // Sorting by node index keeps the check independent of the order in which the decisions were
    // recorded.
    std::sort(direction.begin(), direction.end());
    EXPECT_EQ(direction, (std::vector<std::pair<NodeIndex, double>>{{kX, 2}, {kF, 0.5}}));

    // The changes go down to the layer below and the block is removed first, so the amplification
    // starts from x = 5 outside the transaction.
    block.commitChanges();
    dag.popTransaction();
    strategy.afterSequence(sequence, MoveOutcome::Improved);
    // x 5 -> 7 also raises f 0.5 -> 1: the first objective decides.
    EXPECT_EQ(dag.value(kX), 15);
    // The first objective is x + b = 15 + 1 = 16, and f has reached its upper bound of 2. A
    // sequence is traced from level 11, a single move already from level 7.
    EXPECT_EQ(handler.text, verbosity < 11 ? "" : "<ls...> Amplified up to  ---> (16, 2)\n");
  }
}

TEST(AmplifyStrategyTest, ASequenceThatDidNotImproveRecordsNothing) {
  SearchContext context;
  Dag& dag = context.dag();
  AmplifyStrategy strategy(context.heuristic(), dag);
  Pool pool;
  TestPoolElement& sequence = addElement(pool, {.name = "sequence"});
  Transaction block(dag);
  block.saveObjectiveValues();
  block.setParent(dag.currentSolution());
  dag.setCurrentSolution(&block);
  context.commit({{kX, 4}});
  strategy.startIteration();
  strategy.onSequenceDecided(sequence, MoveOutcome::Accepted);
  EXPECT_TRUE(strategy.direction().empty());
  block.rollbackChanges();
  // The graph holds a pointer to this local block, so it must be popped before the block is
  // destroyed at the end of the test.
  dag.popTransaction();
}

TEST(AmplifyStrategyTest, AnIntegerStepRoundsHalvesUpWithinTheBounds) {
  struct Case {
    double committed;
    double delta;
    double factor;
    double expected;
  };
  // 2 + 1.5 = 3.5 -> 4; 2 - 1.5 = 0.5 -> 1; 2 - 4.5 = -2.5 -> -2 -> 0 and
  // 98 + 3 -> 100 (bounds).
  const Case cases[] = {{2, 3, 0.5, 4}, {2, 3, -0.5, 1}, {2, 3, -1.5, 0}, {98, 3, 1, 100}};
  for (const Case& c : cases) {
    SearchContext context;
    Dag& dag = context.dag();
    context.commit({{kY, c.committed}});
    AmplifyDirection direction;
    direction.add(kY, c.delta);
    StepValues tried(dag, kY);
    // A step without a gain returns false and is rolled back. The listener still catches the
    // rounded and clamped value just before the rollback, and the committed value must be
    // unchanged afterwards.
    EXPECT_FALSE(amplifyStep(dag, direction, c.factor, 1));  // y is in no objective
    EXPECT_EQ(tried.values, std::vector<double>{c.expected}) << c.committed << " + " << c.factor << " x " << c.delta;
    EXPECT_EQ(dag.value(kY), c.committed);
  }
}

}  // namespace
}  // namespace vorlan
