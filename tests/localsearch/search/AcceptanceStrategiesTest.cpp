/*
 * Checks how three acceptance strategies judge pending moves and committed phases on a small
 * model. In the cases a larger x is better for objective 0, a smaller f is better for objective 1,
 * and x + y past a limit is a violation. The table-driven tests commit a start state, apply a
 * change and compare the answer, where "not handled" is a result of its own. Single moves stay
 * tentative and are rolled back, while phases are committed into a pushed layer. Further tests
 * chain the strategies and check the error raised without such a layer.
 */
#include "localsearch/search/AcceptanceStrategies.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/search/StrategyFixture.h"

namespace vorlan {
namespace acceptance_strategies_test {

using namespace testing_strategy;
using M = TwoObjectiveModel;
using Values = std::vector<std::pair<NodeIndex, double>>;

// The outcome a strategy gives a pending move, or nothing when it does not
// handle it; the move is rolled back.
std::optional<MoveOutcome> judgeMove(SearchContext& context, HeuristicStrategy& strategy, const Values& move) {
  StillMove still(context.heuristic);
  // The values must still be tentative when the strategy answers, since the verdict compares them
  // with the committed ones. The rollback therefore comes only after decideMove.
  context.change(move);
  // Only the return value tells whether the move was handled. A strategy that returns false gives
  // an empty optional even though this variable holds Rejected, so a refusal and no answer stay
  // distinct.
  MoveOutcome outcome = MoveOutcome::Rejected;
  const bool handled = strategy.decideMove(still, outcome);
  context.dag.rollback();
  return handled ? std::optional(outcome) : std::nullopt;
}

// Gives both sides of a comparison one text form, so that a failed check prints the enum's number
// or the words for no answer.
std::string show(std::optional<MoveOutcome> outcome) {
  if (!outcome) return "not handled";
  return std::to_string(static_cast<int>(*outcome));
}

// The committed values are the start state and the move is set on top of them, so a node missing
// from the move keeps its committed value. An empty expected means the strategy must decline.
struct MoveCase {
  const char* what;
  Values committed;
  Values move;
  std::optional<MoveOutcome> expected;
};

TEST(FeasibilityStrategyTest, TheViolationMeasureDecidesWhileInfeasible) {
  // The sum x + y drives these cases. From 10 + 5 = 15, setting y to 4 gives 14, still infeasible
  // but Improved; 9 + 6 = 15 is Accepted, even with worse objectives; x = 6 gives 11, which is
  // feasible again. From 9 + 5 = 14, raising x to 10 is Rejected although x itself gets better.
  const MoveCase cases[] = {
      {"breaks feasibility", {{M::x, 2}, {M::y, 3}}, {{M::x, 10}, {M::y, 5}}, MoveOutcome::Infeasible},
      {"stays feasible", {{M::x, 2}, {M::y, 3}}, {{M::x, 4}, {M::f, 9}}, std::nullopt},
      {"smaller violation", {{M::x, 10}, {M::y, 5}}, {{M::y, 4}}, MoveOutcome::Improved},
      {"equal violation", {{M::x, 10}, {M::y, 5}}, {{M::x, 9}, {M::y, 6}}, MoveOutcome::Accepted},
      {"equal violation, worse objectives", {{M::x, 10}, {M::y, 5}}, {{M::x, 5}, {M::y, 10}, {M::f, 9}},
       MoveOutcome::Accepted},
      {"larger violation, better objective", {{M::x, 9}, {M::y, 5}}, {{M::x, 10}}, MoveOutcome::Rejected},
      {"back to feasible", {{M::x, 10}, {M::y, 5}}, {{M::x, 6}}, MoveOutcome::Improved},
  };
  for (const MoveCase& c : cases) {
    // A new context for each case keeps the values committed by one row from becoming the start
    // state of the next.
    SearchContext context(M::build());
    context.commit(c.committed);
    FeasibilityStrategy strategy(context.dag);
    EXPECT_EQ(show(judgeMove(context, strategy, c.move)), show(c.expected)) << c.what;
  }
}

TEST(PreviousObjectivesStrategyTest, ObjectivesBeforeTheTargetMustNotGetWorse) {
  // Only x counts here: x 2 -> 4 is Improved although f goes from 5 to 9, and with x unchanged the
  // worse f is left to another strategy. With x = 10 the objective rises too, but 10 + 3 = 13
  // breaks the limit, so feasibility goes first.
  const MoveCase cases[] = {
      {"first objective worse", {{M::x, 2}, {M::y, 3}, {M::f, 5}}, {{M::x, 1}, {M::f, 0}}, MoveOutcome::Rejected},
      {"first objective better", {{M::x, 2}, {M::y, 3}, {M::f, 5}}, {{M::x, 4}, {M::f, 9}}, MoveOutcome::Improved},
      {"first objective equal", {{M::x, 2}, {M::y, 3}, {M::f, 5}}, {{M::y, 1}, {M::f, 9}}, std::nullopt},
      {"violation appears", {{M::x, 2}, {M::y, 3}, {M::f, 5}}, {{M::x, 10}}, MoveOutcome::Infeasible},
  };
  for (const MoveCase& c : cases) {
    SearchContext context(M::build());
    // The table relies on the target being objective 1, which leaves objective 0 as the one before
    // it. With another default target the expected outcomes would not apply.
    ASSERT_EQ(context.heuristic.targetObjective(), 1u);
    context.commit(c.committed);
    PreviousObjectivesStrategy strategy(context.heuristic, context.dag);
    EXPECT_EQ(show(judgeMove(context, strategy, c.move)), show(c.expected)) << c.what;
  }
}

TEST(PreviousObjectivesStrategyTest, TargetObjectiveZeroHandlesNothing) {
  SearchContext context(M::build());
  context.commit({{M::x, 2}, {M::y, 3}, {M::f, 5}});
  // No objective comes before objective 0, so there is nothing to compare. Even x = 10, which is
  // answered Infeasible when the target is 1, must be declined.
  context.heuristic.setTargetObjective(0);
  PreviousObjectivesStrategy strategy(context.heuristic, context.dag);
  for (const Values& move : {Values{{M::x, 1}}, Values{{M::x, 4}}, Values{{M::x, 10}}, Values{{M::f, 1}}}) {
    EXPECT_EQ(show(judgeMove(context, strategy, move)), "not handled");
  }
}

struct TargetCase {
  const char* what;
  std::uint32_t target;
  Values move;
  std::optional<MoveOutcome> expected;
};

TEST(CurrentObjectiveStrategyTest, TheTargetObjectiveMustNotGetWorse) {
  // A worse target gives no answer rather than Rejected, which leaves the decision to a later
  // strategy. Around f = 5 a gain of 1e-9 counts as equal and one of 1e-4 as a real improvement.
  // With target 0 the change of f to 9 is ignored because x stays at 2.
  const TargetCase cases[] = {
      {"float objective worse", 1, {{M::f, 6}}, std::nullopt},
      {"float objective better", 1, {{M::f, 4}}, MoveOutcome::Improved},
      {"float gain within the tolerance", 1, {{M::f, 5 - 1e-9}}, MoveOutcome::Accepted},
      {"float gain beyond the tolerance", 1, {{M::f, 5 - 1e-4}}, MoveOutcome::Improved},
      {"nothing visible changes", 1, {{M::y, 1}}, MoveOutcome::Accepted},
      {"violation appears", 1, {{M::x, 3}, {M::y, 10}}, MoveOutcome::Infeasible},
      {"integer objective worse", 0, {{M::x, 1}}, std::nullopt},
      {"integer objective better", 0, {{M::x, 3}}, MoveOutcome::Improved},
      {"integer objective equal", 0, {{M::f, 9}}, MoveOutcome::Accepted},
  };
  for (const TargetCase& c : cases) {
    SearchContext context(M::build());
    context.commit({{M::x, 2}, {M::y, 3}, {M::f, 5}});
    context.heuristic.setTargetObjective(c.target);
    CurrentObjectiveStrategy strategy(context.heuristic, context.dag);
    EXPECT_EQ(show(judgeMove(context, strategy, c.move)), show(c.expected)) << c.what;
  }
}

// The default order of the three: a move that breaks feasibility, a worse
// earlier objective and a worse target are refused or left to later
// strategies; a gain on the target improves.
TEST(AcceptanceStrategiesTest, TheFirstHandlingStrategyGivesTheOutcome) {
  // The committed lists stay empty because the loop commits the same start state for every row.
  const MoveCase cases[] = {
      {"breaks feasibility", {}, {{M::x, 10}}, MoveOutcome::Infeasible},
      {"first objective worse, target better", {}, {{M::x, 1}, {M::f, 0}}, MoveOutcome::Rejected},
      {"target worse", {}, {{M::f, 7}}, std::nullopt},
      {"target better", {}, {{M::f, 1}}, MoveOutcome::Improved},
      {"target equal", {}, {{M::y, 0}}, MoveOutcome::Accepted},
  };
  for (const MoveCase& c : cases) {
    SearchContext context(M::build());
    context.commit({{M::x, 2}, {M::y, 3}, {M::f, 5}});
    FeasibilityStrategy feasibility(context.dag);
    PreviousObjectivesStrategy previous(context.heuristic, context.dag);
    CurrentObjectiveStrategy current(context.heuristic, context.dag);
    StillMove still(context.heuristic);
    context.change(c.move);
    std::optional<MoveOutcome> decided;
    // The casts give the braced list a single element type, which it needs to be deducible. The
    // order matters: with x 2 -> 1 and f 5 -> 0 the second strategy answers Rejected, and the
    // break keeps the third from reporting the gain on f.
    for (HeuristicStrategy* strategy : {static_cast<HeuristicStrategy*>(&feasibility),
                                        static_cast<HeuristicStrategy*>(&previous),
                                        static_cast<HeuristicStrategy*>(&current)}) {
      MoveOutcome outcome = MoveOutcome::Rejected;
      if (strategy->decideMove(still, outcome)) {
        decided = outcome;
        break;
      }
    }
    // Every strategy has to see the same pending move, so the rollback waits until the loop is
    // done.
    context.dag.rollback();
    EXPECT_EQ(show(decided), show(c.expected)) << c.what;
  }
}

// A phase commits its changes into a pushed layer: it is judged against the
// state saved below that layer, not against the committed state.
TEST(AcceptanceStrategiesTest, APhaseIsJudgedAgainstTheLayerBelow) {
  struct PhaseCase {
    const char* what;
    Values before;
    Values phase;
    // Each strategy is asked separately, so one phase can get two different answers: y 5 -> 6 is
    // Rejected for its larger violation, yet Accepted on the target because f did not move.
    std::optional<MoveOutcome> feasibility;
    std::optional<MoveOutcome> current;
  };
  const PhaseCase cases[] = {
      {"repairs", {{M::x, 10}, {M::y, 5}}, {{M::y, 1}}, MoveOutcome::Improved, MoveOutcome::Accepted},
      {"violates more", {{M::x, 10}, {M::y, 5}}, {{M::y, 6}}, MoveOutcome::Rejected, MoveOutcome::Accepted},
      {"target better", {{M::x, 2}, {M::y, 3}, {M::f, 5}}, {{M::f, 2}}, std::nullopt, MoveOutcome::Improved},
      {"target worse", {{M::x, 2}, {M::y, 3}, {M::f, 5}}, {{M::f, 8}}, std::nullopt, std::nullopt},
  };
  for (const PhaseCase& c : cases) {
    // A repair and a sequence are judged through different methods but must give the same answer
    // for the same phase.
    for (const AttemptKind kind : {AttemptKind::Repair, AttemptKind::Sequence}) {
      SearchContext context(M::build());
      context.commit(c.before);
      FeasibilityStrategy feasibility(context.dag);
      CurrentObjectiveStrategy current(context.heuristic, context.dag);
      StillMove still(context.heuristic);
      // The layer has to be pushed between the two commits: the start state then lies below it and
      // the phase inside it. As a local declared after the context, it is also destroyed before
      // the context.
      PushedLayer layer(context.dag);
      context.commit(c.phase);
      for (auto [strategy, expected] : {std::pair<HeuristicStrategy*, std::optional<MoveOutcome>>{&feasibility,
                                                                                             c.feasibility},
                                        {&current, c.current}}) {
        MoveOutcome outcome = MoveOutcome::Rejected;
        // Only the sequence call takes a move; a repair is judged from the layers alone.
        const bool handled = kind == AttemptKind::Repair ? strategy->decideRepair(outcome)
                                                         : strategy->decideSequence(still, outcome);
        EXPECT_EQ(show(handled ? std::optional(outcome) : std::nullopt), show(expected))
            << c.what << (kind == AttemptKind::Repair ? " (repair)" : " (sequence)");
      }
    }
  }
}

TEST(AcceptanceStrategiesTest, APhaseNeedsALayerBelowTheCurrentOne) {
  const KernelDag kernel = M::build();
  // No layer is pushed on this graph, so a phase has no earlier state to be compared with.
  Dag dag(kernel, nullptr, DagSettings{});
  FeasibilityStrategy strategy(dag);
  MoveOutcome outcome = MoveOutcome::Rejected;
  try {
    strategy.decideRepair(outcome);
    // Reached only when nothing was thrown; FAIL then records the failure and leaves the test.
    FAIL() << "no error";
  } catch (const KernelError& error) {
    EXPECT_STREQ(error.what(), "No saved state below the current solution.");
  }
}

TEST(AcceptanceStrategiesTest, APriorityChangeGetsTheStandardAnswer) {
  SearchContext context(M::build());
  FeasibilityStrategy feasibility(context.dag);
  PreviousObjectivesStrategy previous(context.heuristic, context.dag);
  CurrentObjectiveStrategy current(context.heuristic, context.dag);
  for (HeuristicStrategy* strategy : {static_cast<HeuristicStrategy*>(&feasibility),
                                      static_cast<HeuristicStrategy*>(&previous),
                                      static_cast<HeuristicStrategy*>(&current)}) {
    // Starts at a value other than the expected one, so a strategy that returns true without
    // writing its answer fails the check.
    PriorityAnswer answer = PriorityAnswer::ChangeOnly;
    EXPECT_TRUE(strategy->decidePriorityChange(2, 0, answer));
    EXPECT_EQ(answer, PriorityAnswer::ChangeAndReload);
  }
}

}  // namespace
}  // namespace vorlan
