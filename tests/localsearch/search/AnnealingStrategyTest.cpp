/*
 * Checks how an annealing rule lets a search step back from its recent improvements. A small
 * wrapper either commits values and reports an outcome, which fills a ring of improved values per
 * objective, or proposes values, evaluates them, asks for a verdict and rolls back. A verdict
 * depends on the ring average, the latest improvement and at most one random draw, so several
 * tests compare generator states to tell whether a draw took place. startIteration must precede a
 * decision, because it refreshes the degradation switch and notices a changed target. The last
 * test runs a whole search and counts the drops of its objective.
 */
#include "localsearch/search/AnnealingStrategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/search/AcceptanceStrategies.h"
#include "localsearch/search/AnnealingFixture.h"
#include "localsearch/search/HeuristicCallback.h"

namespace vorlan {
namespace annealing_strategy_test {

using namespace testing_annealing;

// The acceptance probability of a value that lies exactly as far from the latest improvement as
// the ring average does.
const double kOneOverE = std::exp(-1.0);

// The strategy on objective `target` of the search model, with a hand move
// whose outcomes the test reports.
class Annealing {
public:
  // Two is the smallest ring that permits degradation, since a ring of one records nothing. The
  // target and the window size are both set before startRun, so the run begins with them.
  explicit Annealing(std::uint32_t target, std::uint32_t windowSize = 2) {
    context.heuristic().setTargetObjective(target);
    strategy = std::make_unique<AnnealingStrategy>(context.heuristic());
    strategy->setWindowSize(windowSize);
    strategy->startRun();
  }

  // Commits the values and reports the attempt as `outcome`.
  void commitAs(const std::vector<std::pair<NodeIndex, double>>& values, MoveOutcome outcome) {
    // The commit comes first because the strategy records the committed objective values when the
    // outcome is Improved. Values are committed whatever the outcome, so a test can pair a new
    // value with Rejected and see that the ring ignores it.
    context.commit(values);
    strategy->afterMove(move, outcome);
  }
  // Sets the values tentatively, evaluates them and asks the strategy.
  bool decide(const std::vector<std::pair<NodeIndex, double>>& values, MoveOutcome& outcome) {
    // Without this call the strategy would answer with the degradation switch of an earlier
    // iteration.
    strategy->startIteration();
    context.propose(values);
    // Both objectives, at levels 1 and 2, must be computed from the proposed values before the
    // strategy compares them.
    context.dag().evaluateUpToLevel({2, false});
    const bool handled = strategy->decideMove(move, outcome);
    // The rollback restores the committed values, so a test can ask the same question many times.
    // No outcome is reported either, so asking does not lengthen the plateau.
    context.dag().rollback();
    return handled;
  }

  // Declared first because the move and the strategy are built on it; members are destroyed in
  // reverse order, so it also outlives them.
  SearchContext context;
  HandMove move{context.dag(), context.random(), true};
  std::unique_ptr<AnnealingStrategy> strategy;
};

// The expected values follow exp(-|value - reference| / |reference - average|). For value 10,
// reference 12 and average 11 that is exp(-2 / 1). When the average equals the reference the
// divisor is zero: a value of 6 against 5 gives exp(-infinity), which is 0.
TEST(AnnealingStrategyTest, TheProbabilityFallsWithTheDegradation) {
  struct Case {
    double value, reference, average, probability;
  };
  const Case cases[] = {
      {12, 12, 11, 1},                       // back at the latest improvement
      {11, 12, 11, kOneOverE},               // at the average
      {10, 12, 11, std::exp(-2.0)},          // twice as far
      {9, 8, 9, kOneOverE},                  // a minimized objective
      {13, 12, 11, kOneOverE},               // the distance counts, not its sign
      {6, 5, 5, 0},                          // an average at the reference
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(degradationProbability(c.value, c.reference, c.average), c.probability)
        << c.value << " " << c.reference << " " << c.average;
  }
  // Here both distances are zero, and 0 / 0 is not a number. It has its own check because NaN
  // compares unequal even to itself.
  EXPECT_TRUE(std::isnan(degradationProbability(5, 5, 5)));
}

TEST(AnnealingStrategyTest, TheUniformDrawIsOneGeneratorStepInSinglePrecision) {
  for (const std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    // Two generators with the same seed stay in step only if drawUnitFloat consumes exactly as
    // much as one call of uniform. Comparing the states after each draw catches an extra step even
    // when the values happen to agree.
    RandomGenerator drawn(seed);
    RandomGenerator twin(seed);
    for (int i = 0; i < 200; ++i) {
      const float u = drawUnitFloat(drawn);
      ASSERT_EQ(u, static_cast<float>(twin.uniform(0, 1))) << "seed " << seed << " draw " << i;
      ASSERT_EQ(drawn.state(), twin.state());
    }
  }
}

TEST(AnnealingStrategyTest, ImprovementsFillTheRingsOfTheOptimizedObjectives) {
  // The improvement count goes up before the write, and the count modulo the window size gives the
  // position: improvement 1 lands in position 1, 2 in position 2, 3 in position 0 and 4 in
  // position 1 again. Position 0 therefore keeps its initial zero until the third improvement.
  Annealing a(0, 3);
  a.commitAs({{kX, 10}, {kF, 1}}, MoveOutcome::Improved);
  // An accepted move adds one to the count since the last improvement but leaves the ring alone,
  // so 11 never shows up below. The next improvement sets that count back to zero.
  a.commitAs({{kX, 11}}, MoveOutcome::Accepted);
  a.commitAs({{kX, 12}, {kF, 1.5}}, MoveOutcome::Improved);
  EXPECT_EQ(a.strategy->improvements(), 2u);
  EXPECT_EQ(a.strategy->sinceImprovement(), 0u);
  // Positions 1 and 2 of the rings of both objectives (levels 1 and 2).
  EXPECT_EQ(a.strategy->window(0), (std::vector<double>{0, 10, 12}));
  EXPECT_EQ(a.strategy->window(1), (std::vector<double>{0, 1, 1.5}));
  a.commitAs({{kX, 13}}, MoveOutcome::Rejected);
  a.commitAs({{kX, 13}}, MoveOutcome::Infeasible);
  EXPECT_EQ(a.strategy->sinceImprovement(), 2u);
  // The ring wraps: the fourth improvement overwrites position 1.
  a.commitAs({{kX, 14}}, MoveOutcome::Improved);
  a.commitAs({{kX, 15}}, MoveOutcome::Improved);
  EXPECT_EQ(a.strategy->window(0), (std::vector<double>{14, 15, 12}));
  EXPECT_EQ(a.strategy->windowSum(0), 41);
  // With objectives at level 1 only, the second ring is left alone.
  a.context.dag().setOptimizedPriority(1);
  // The fifth improvement belongs in position 2, so x replaces 12 by 14 there, while the value 2
  // of f is not recorded.
  a.commitAs({{kX, 14}, {kF, 2}}, MoveOutcome::Improved);
  EXPECT_EQ(a.strategy->window(0), (std::vector<double>{14, 15, 14}));
  EXPECT_EQ(a.strategy->window(1), (std::vector<double>{1.5, 1.5, 1.5}));
  EXPECT_EQ(a.strategy->windowSum(1), 4.5);
}

TEST(AnnealingStrategyTest, LevelZeroNeverLetsAWorseningMoveThrough) {
  Annealing a(0, 1);
  for (double x = 1; x <= 5; ++x) a.commitAs({{kX, x}}, MoveOutcome::Improved);
  EXPECT_EQ(a.strategy->improvements(), 0u);  // a ring of one records nothing
  // An unchanged state after the loop proves that these rejections cost no random number, so the
  // sequence seen by the rest of a search is not shifted.
  const std::uint32_t state = a.context.random().state();
  for (double x = 0; x < 5; ++x) {
    MoveOutcome outcome = MoveOutcome::Improved;
    EXPECT_TRUE(a.decide({{kX, x}}, outcome));
    EXPECT_EQ(outcome, MoveOutcome::Rejected);
  }
  EXPECT_EQ(a.context.random().state(), state);
  EXPECT_FALSE(a.strategy->degradationActive());
}

TEST(AnnealingStrategyTest, DegradationWaitsForAFullRingAndStopsOnAPlateau) {
  Annealing a(0, 2);
  a.strategy->setPlateauLength(3);
  MoveOutcome outcome = MoveOutcome::Improved;
  a.commitAs({{kX, 10}}, MoveOutcome::Improved);
  EXPECT_TRUE(a.decide({{kX, 10}}, outcome));  // one improvement in a ring of two
  EXPECT_EQ(outcome, MoveOutcome::Rejected);
  a.commitAs({{kX, 12}}, MoveOutcome::Improved);
  const std::uint32_t state = a.context.random().state();
  // Preset to the opposite of the expected verdict, so that the check proves the strategy wrote
  // it.
  outcome = MoveOutcome::Rejected;
  EXPECT_TRUE(a.decide({{kX, 12}}, outcome));  // at the latest value: probability 1
  EXPECT_EQ(outcome, MoveOutcome::Accepted);
  // A draw is made even when the probability is 1 and its result cannot matter.
  EXPECT_NE(a.context.random().state(), state);
  // Only these commits lengthen the plateau, since decide reports no outcome. With a length of 3,
  // a count of 3 still passes and a count of 4 does not.
  for (int i = 0; i < 3; ++i) a.commitAs({{kX, 12}}, MoveOutcome::Accepted);
  EXPECT_TRUE(a.decide({{kX, 12}}, outcome));  // three since the last: not beyond
  EXPECT_EQ(outcome, MoveOutcome::Accepted);
  a.commitAs({{kX, 12}}, MoveOutcome::Accepted);
  EXPECT_TRUE(a.decide({{kX, 12}}, outcome));  // four: the plateau is too long
  EXPECT_EQ(outcome, MoveOutcome::Rejected);
  EXPECT_FALSE(a.strategy->degradationActive());
  // An improvement clears the plateau count while the ring stays full, so degradation resumes at
  // once. The ring now holds 12 and 13, and 13 is the latest value, which gives probability 1
  // again.
  a.commitAs({{kX, 13}}, MoveOutcome::Improved);
  EXPECT_TRUE(a.decide({{kX, 13}}, outcome));
  EXPECT_EQ(outcome, MoveOutcome::Accepted);
}

TEST(AnnealingStrategyTest, AWorseningWithinTheAverageGoesThroughWithItsProbability) {
  Annealing a(0, 2);
  a.commitAs({{kX, 10}}, MoveOutcome::Improved);
  a.commitAs({{kX, 12}}, MoveOutcome::Improved);  // average 11, latest 12
  // Starting from the same state, the twin predicts each draw of the strategy, so all 300 verdicts
  // can be checked exactly. A failed draw makes decideMove return false, leaving the move
  // undecided instead of rejecting it.
  RandomGenerator twin(a.context.random().state());
  std::uint64_t accepted = 0;
  for (int i = 0; i < 300; ++i) {
    MoveOutcome outcome = MoveOutcome::Improved;
    const bool expected = drawUnitFloat(twin) <= kOneOverE;
    ASSERT_EQ(a.decide({{kX, 11}}, outcome), expected) << "attempt " << i;
    if (expected) {
      ASSERT_EQ(outcome, MoveOutcome::Accepted);
      ++accepted;
    }
  }
  EXPECT_EQ(a.strategy->degradingMoves(), accepted);
  EXPECT_GT(accepted, 60u);  // about 300 / e
  EXPECT_LT(accepted, 160u);
  EXPECT_DOUBLE_EQ(a.strategy->lastProbability(), kOneOverE);
  // Beyond the average: rejected without a draw.
  const std::uint32_t state = a.context.random().state();
  MoveOutcome outcome = MoveOutcome::Improved;
  EXPECT_TRUE(a.decide({{kX, 10}}, outcome));
  EXPECT_EQ(outcome, MoveOutcome::Rejected);
  EXPECT_EQ(a.context.random().state(), state);
}

TEST(AnnealingStrategyTest, AValueAtTheAverageWithinTheToleranceStillDraws) {
  Annealing a(1, 2);  // the float objective f, maximized
  a.commitAs({{kF, 1}}, MoveOutcome::Improved);
  a.commitAs({{kF, 1.5}}, MoveOutcome::Improved);  // average 1.25
  struct Case {
    double value;
    bool draws;
  };
  // The distance below the average of 1.25 decides: 1e-7 is within the tolerance and draws, 1e-5
  // is already beyond it. When a draw happens the verdict depends on luck, so only the generator
  // state is checked.
  const Case cases[] = {{1.25 - 1e-7, true}, {1.25 - 1e-5, false}, {1.2, false}};
  for (const Case& c : cases) {
    const std::uint32_t state = a.context.random().state();
    MoveOutcome outcome = MoveOutcome::Improved;
    const bool handled = a.decide({{kF, c.value}}, outcome);
    EXPECT_EQ(a.context.random().state() != state, c.draws) << c.value;
    if (!c.draws) {
      EXPECT_TRUE(handled);
      EXPECT_EQ(outcome, MoveOutcome::Rejected);
    }
  }
  // Left by the first case, where the ratio is about 0.2500001 / 0.25. Rejections without a draw
  // do not overwrite it; 1.2 would have given exp(-1.2).
  EXPECT_NEAR(a.strategy->lastProbability(), kOneOverE, 1e-5);
}

TEST(AnnealingStrategyTest, AnObjectiveAboveTheOptimizedLevelIsLeftToTheLoop) {
  Annealing a(1, 2);
  a.commitAs({{kF, 1}}, MoveOutcome::Improved);
  a.commitAs({{kF, 1.5}}, MoveOutcome::Improved);
  a.context.dag().setOptimizedPriority(1);  // f sits at level 2
  const std::uint32_t state = a.context.random().state();
  MoveOutcome outcome = MoveOutcome::Accepted;
  // The value 1.4 lies between the average 1.25 and the latest 1.5, so it would lead to a draw if
  // f were still optimized.
  EXPECT_FALSE(a.decide({{kF, 1.4}}, outcome));
  EXPECT_EQ(a.context.random().state(), state);
}

TEST(AnnealingStrategyTest, ANewTargetObjectiveResetsTheRings) {
  Annealing a(0, 2);
  a.commitAs({{kX, 10}}, MoveOutcome::Improved);
  a.commitAs({{kX, 12}}, MoveOutcome::Improved);
  a.strategy->startIteration();
  EXPECT_TRUE(a.strategy->degradationActive());
  a.context.heuristic().setTargetObjective(1);
  // The change of target takes effect here, not in setTargetObjective. The emptied ring then has
  // to fill again before any degradation, which is why the decision below is a rejection.
  a.strategy->startIteration();
  EXPECT_EQ(a.strategy->improvements(), 0u);
  EXPECT_EQ(a.strategy->window(0), (std::vector<double>{0, 0}));
  EXPECT_EQ(a.strategy->windowSum(0), 0);
  MoveOutcome outcome = MoveOutcome::Improved;
  EXPECT_TRUE(a.decide({{kX, 12}}, outcome));
  EXPECT_EQ(outcome, MoveOutcome::Rejected);
}

TEST(AnnealingStrategyTest, PrintsItsSettingsAndState) {
  Annealing a(0, 2);
  std::ostringstream before;
  a.strategy->print(before);
  EXPECT_EQ(before.str(),
            "annealing window size: 2, plateau length: 1000000\n"
            "degradation activated: yes, nb degrading moves: 0, last degradation probability: 0\n");
  a.commitAs({{kX, 10}}, MoveOutcome::Improved);
  a.commitAs({{kX, 12}}, MoveOutcome::Improved);
  MoveOutcome outcome = MoveOutcome::Rejected;
  ASSERT_TRUE(a.decide({{kX, 12}}, outcome));
  // With length 0, a single commit without improvement is enough to switch degradation off at the
  // next startIteration. The one degrading move printed below comes from the decision above:
  // acceptance at the latest value counts as well.
  a.strategy->setPlateauLength(0);
  a.commitAs({{kX, 12}}, MoveOutcome::Accepted);
  a.strategy->startIteration();
  std::ostringstream after;
  a.strategy->print(after);
  EXPECT_EQ(after.str(),
            "annealing window size: 2, plateau length: 0\n"
            "degradation activated: no, nb degrading moves: 1, last degradation probability: 1\n");
  a.strategy->startRun();
  EXPECT_EQ(a.strategy->degradingMoves(), 0u);
  EXPECT_EQ(a.strategy->lastProbability(), 0);
}

// Sets x to a random value within its capacity.
class RandomX final : public Move {
public:
  // Installed in the pool as the only move, it proposes rises and falls alike, so any bias in the
  // search comes from the strategies.
  explicit RandomX(Heuristic& heuristic) : Move(1, &heuristic.dag(), &heuristic.random(), false) {
    name_ = "RandomX";
  }
  bool apply(HeuristicPulsar*) override {
    // The added one makes the capacity limit itself reachable.
    setValue(kX, random().below(static_cast<std::uint32_t>(kCapacityLimit) + 1));
    return true;
  }
};

// Counts the commits that lower the first objective.
class Decreases final : public CommitListener, public HeuristicCallback {
public:
  // Registers its own address twice, so the object must stay alive and in place while the
  // heuristic runs.
  Decreases(Heuristic& heuristic, std::uint64_t iterations) : heuristic_(heuristic), iterations_(iterations) {
    heuristic.dag().addCommitListener(this);
    heuristic.addCallback(this);
  }
  // The old value has to be saved here, because afterCommit can only read the new one.
  void beforeCommit(Dag& dag) override { before_ = dag.value(kFirst); }
  void afterCommit(Dag& dag) override { count += dag.value(kFirst) < before_ ? 1 : 0; }
  void onIteration() override {
    if (heuristic_.nbIterations() >= iterations_) heuristic_.stop();
  }
  int count = 0;

private:
  Heuristic& heuristic_;
  std::uint64_t iterations_;
  double before_ = 0;
};

TEST(AnnealingStrategyTest, InASearchOnlyALongerRingLetsTheObjectiveGoDown) {
  for (const std::uint32_t windowSize : {1u, 2u}) {
    SearchContext context(21);
    Heuristic& heuristic = context.heuristic();
    heuristic.setTargetObjective(0);
    heuristic.pool().add(std::make_unique<RandomX>(heuristic));
    heuristic.pool().rebuildDrawList();
    FeasibilityStrategy feasibility(context.dag());
    PreviousObjectivesStrategy previous(heuristic, context.dag());
    CurrentObjectiveStrategy current(heuristic, context.dag());
    AnnealingStrategy annealing(heuristic);
    annealing.setWindowSize(windowSize);
    // Annealing comes last and thus sees only the moves that the three strategies before it leave
    // undecided. The heuristic receives plain pointers, so all four objects must outlive the run.
    for (HeuristicStrategy* s : std::initializer_list<HeuristicStrategy*>{&feasibility, &previous, &current, &annealing}) {
      heuristic.addStrategy(s);
    }
    Decreases decreases(heuristic, 2000);
    heuristic.run();
    EXPECT_GE(heuristic.nbIterations(), 2000u);
    if (windowSize == 1) {
      EXPECT_EQ(decreases.count, 0);
      EXPECT_EQ(annealing.degradingMoves(), 0u);
    } else {
      EXPECT_GT(decreases.count, 0);
      // The counts agree only if each committed drop was let through by annealing and no move that
      // keeps the objective level was counted as degrading.
      EXPECT_EQ(static_cast<std::uint64_t>(decreases.count), annealing.degradingMoves());
    }
  }
}

}  // namespace
}  // namespace vorlan
