/*
 * Collects the numeric changes of an improvement while it is being decided, then replays them at
 * other scales from the after hooks. Each trial step sets tentative values, is judged against the
 * committed state, and is then committed or rolled back, so the next step starts from the last
 * point kept. The direction is shared by all hooks of an iteration and is emptied when the next
 * one starts.
 */
#include "localsearch/search/AmplifyStrategy.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/TraceContext.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/moves/Move.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/StrategySupport.h"

namespace vorlan {

namespace {

constexpr std::int32_t kMoveTraceLevel = 7;
constexpr std::int32_t kOtherTraceLevel = 11;

bool isNumericDecision(const KernelDag& kernel, NodeIndex node) noexcept {
  if (kernel.valueClass[node] != 0) return false;
  const std::uint8_t type = kernel.valueType[node];
  return type == KernelDag::kIntegerType || type == KernelDag::kFloatType;
}

// Nearest integer, halves up, in the 64-bit value space.
double roundToInteger(double x) noexcept { return static_cast<double>(floorToInt64(x + 0.5)); }

// Rolls back when the step is not kept; commits when it is.
bool settle(Dag& dag, bool keep) {
  if (keep) {
    dag.commit();
  } else {
    dag.rollback();
  }
  return keep;
}

// Sets the direction's values at `factor` from the committed point.
void applyFactor(Dag& dag, const AmplifyDirection& direction, double factor) {
  const KernelDag& kernel = dag.kernel();
  for (std::size_t k = 0; k < direction.scalarDecisions.size(); ++k) {
    const NodeIndex node = direction.scalarDecisions[k];
    // dag.value is the committed value, which moves with each kept step, so factor is an increment
    // and not the absolute factor. With a change from 7 to 10 the delta is 3: step 1 gives 13,
    // which is factor 2 from 7, and a further step of 2 gives 19, which is factor 4.
    double x = dag.value(node) + factor * direction.scalarDeltas[k];
    // The decision keeps its committed value; clamp would let a NaN through.
    if (std::isnan(x)) continue;
    // Rounding comes before the clamp. From 10 with delta 3 and factor 0.5, 11.5 becomes 12; with
    // delta -3, 8.5 becomes 9.
    if (kernel.valueType[node] == KernelDag::kIntegerType) x = roundToInteger(x);
    dag.setScalarValue(node, std::clamp(x, kernel.minBound[node], kernel.maxBound[node]));
  }
}

// Kept only on a strict gain: the measure first, then, on a feasible
// state with objectives optimized, the objectives up to the target one.
bool judgeStep(Dag& dag, std::uint32_t targetObjective) {
  const bool feasible = isCommittedFeasible(dag);
  if (!requestEvaluation(dag, 0)) return false;
  const int measure = compareToReference(dag, dag.commitEngine().committedSummary());
  if (measure != 0) return measure > 0;
  // With an equal measure, an infeasible state has gained nothing that counts, so its objectives
  // are not even evaluated.
  if (!feasible || dag.optimizedPriority() == 0) return false;
  const KernelDag& kernel = dag.kernel();
  const auto nbObjectives = static_cast<std::uint32_t>(kernel.objectives.size());
  for (std::uint32_t i = 0; i <= targetObjective && i < nbObjectives; ++i) {
    // Level 0 is the violation measure, so objective i sits at level i + 1.
    if (!requestEvaluation(dag, i + 1)) return false;
    const double committed = dag.value(kernel.objectives[i]);
    // Priority order matters: a loss here ends the step before a gain on a later objective can be
    // seen.
    if (dag.isValueStrictlyBetter(i, committed)) return false;
    if (dag.isObjectiveSignificantlyBetter(i, committed)) return true;
  }
  return false;
}

}  // namespace

void recordMoveDirection(const Dag& dag, AmplifyDirection& direction) {
  const KernelDag& kernel = dag.kernel();
  for (NodeIndex node : dag.commitEngine().modifiedDecisions()) {
    if (!isNumericDecision(kernel, node)) continue;
    // Only meaningful while the move is pending: once committed, both values agree and the delta
    // would be 0.
    direction.add(node, dag.tValue(node) - dag.value(node));
  }
}

void recordTransactionDirection(const Dag& dag, AmplifyDirection& direction) {
  const Transaction* transaction = dag.currentSolution()->asTransaction();
  if (transaction == nullptr) return;
  const KernelDag& kernel = dag.kernel();
  for (const Transaction::Change& change : transaction->decisionChanges()) {
    const NodeIndex node = transaction->decisionNode(change.position);
    if (!isNumericDecision(kernel, node)) continue;
    // A sequence is already committed, so the value before it has to come from the transaction's
    // record.
    direction.add(node, dag.value(node) - change.oldValue);
  }
}

bool amplifyStep(Dag& dag, const AmplifyDirection& direction, double factor, std::uint32_t targetObjective) {
  applyFactor(dag, direction, factor);
  return settle(dag, judgeStep(dag, targetObjective));
}

bool amplify(Dag& dag, const AmplifyDirection& direction, std::uint32_t targetObjective) {
  // If doubling stops at factor 2 because 4 failed, the bracket is 1 to 4 and the next trials are
  // 3 (step 1) and, if that fails, 1.5 (step -0.5).
  const double factor =
      searchAmplifyFactor([&](double step) { return amplifyStep(dag, direction, step, targetObjective); });
  return factor != 1;
}

void AmplifyStrategy::onMoveDecided(Move& move, MoveOutcome outcome) {
  // Only records. The trial steps commit and roll back themselves, so they wait for afterMove.
  if (outcome == MoveOutcome::Improved && move.isAmplifiable()) recordMoveDirection(dag_, direction_);
}

void AmplifyStrategy::onSequenceDecided(PoolElement&, MoveOutcome outcome) {
  if (outcome == MoveOutcome::Improved) recordTransactionDirection(dag_, direction_);
}

void AmplifyStrategy::afterMove(Move&, MoveOutcome) { amplifyAndTrace(kMoveTraceLevel); }
void AmplifyStrategy::afterSequence(PoolElement&, MoveOutcome) { amplifyAndTrace(kOtherTraceLevel); }
// Neither initializers nor repairs record a direction here; these hooks replay only what a move or
// sequence left in the same iteration.
void AmplifyStrategy::afterInitializer(Initializer&, MoveOutcome) { amplifyAndTrace(kOtherTraceLevel); }
void AmplifyStrategy::afterRepair(MoveOutcome) { amplifyAndTrace(kOtherTraceLevel); }

void AmplifyStrategy::amplifyAndTrace(std::int32_t traceLevel) {
  if (direction_.empty()) return;
  amplify(dag_, direction_, heuristic_.targetObjective());
  // Traced whenever there was a direction, even if no step was kept.
  if (std::ostream* os = trace(TraceChannel::Ls, traceLevel)) {
    *os << "Amplified up to  ---> " << dag_.tentativeObjectivesText() << std::endl;
  }
}

}  // namespace vorlan
