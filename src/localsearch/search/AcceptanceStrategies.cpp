/*
 * Settles an attempt by writing the outcome and returning true, or returns false with the outcome
 * untouched so that the next strategy can judge it. Evaluation goes level by level, the violation
 * measure at level 0 and then one objective at a time, so an early verdict spares the later
 * levels. No verdict is remembered between calls.
 */
#include "localsearch/search/AcceptanceStrategies.h"

#include <cstdint>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/StrategySupport.h"

namespace vorlan {

namespace {

// A sequence has committed its changes already: nothing to evaluate.
bool evaluateFor(Dag& dag, AttemptKind kind, std::uint32_t level) {
  return kind == AttemptKind::Sequence || requestEvaluation(dag, level);
}

}  // namespace

bool FeasibilityStrategy::decide(AttemptKind kind, MoveOutcome& outcome) {
  if (!evaluateFor(dag_, kind, 0)) {
    outcome = MoveOutcome::Infeasible;
    return true;
  }
  const ViolationSummary& reference = referenceSummary(dag_, kind);
  const int comparison = compareToReference(dag_, reference);
  if (comparison > 0) {
    outcome = MoveOutcome::Improved;
    return true;
  }
  // comparison is 0 or negative from here on. With violations in the reference both cases are
  // settled here, so objectives carry no weight while the state is infeasible.
  if (reference.violatedCount > 0) {
    outcome = comparison < 0 ? MoveOutcome::Rejected : MoveOutcome::Accepted;
    return true;
  }
  if (comparison < 0) {
    outcome = MoveOutcome::Infeasible;
    return true;
  }
  return false;
}

bool PreviousObjectivesStrategy::decide(AttemptKind kind, MoveOutcome& outcome) {
  const std::uint32_t target = heuristic_.targetObjective();
  for (std::uint32_t i = 0; i < target; ++i) {
    if (!evaluateFor(dag_, kind, objectiveLevel(dag_.kernel(), i))) {
      outcome = MoveOutcome::Infeasible;
      return true;
    }
    const double reference = referenceObjective(dag_, kind, i);
    // True when the reference beats the new value. A difference too small for either test counts
    // as a tie and the loop moves on.
    if (dag_.isValueStrictlyBetter(i, reference)) {
      outcome = MoveOutcome::Rejected;
      return true;
    }
    if (dag_.isObjectiveSignificantlyBetter(i, reference)) {
      outcome = MoveOutcome::Improved;
      return true;
    }
  }
  return false;
}

bool CurrentObjectiveStrategy::decide(AttemptKind kind, MoveOutcome& outcome) {
  const std::uint32_t target = heuristic_.targetObjective();
  // Needed even if the verdict stays open: annealing reads this value without evaluating it.
  if (!evaluateFor(dag_, kind, objectiveLevel(dag_.kernel(), target))) {
    outcome = MoveOutcome::Infeasible;
    return true;
  }
  const double reference = referenceObjective(dag_, kind, target);
  if (dag_.isValueStrictlyBetter(target, reference)) return false;
  outcome = dag_.isObjectiveSignificantlyBetter(target, reference) ? MoveOutcome::Improved : MoveOutcome::Accepted;
  return true;
}

}  // namespace vorlan
