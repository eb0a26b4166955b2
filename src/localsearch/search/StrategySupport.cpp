/*
 * Gives the search strategies a common way to ask for evaluations and to find the state an attempt
 * is measured against. A plain move is compared with the committed state; other attempt kinds
 * commit while they run, so their reference is the snapshot saved one layer below.
 */
#include "localsearch/search/StrategySupport.h"

#include <algorithm>

#include "core/Errors.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/ViolationSummary.h"

namespace vorlan {

namespace {

// The state saved before the running modifier started: the snapshot of the
// layer below the current one.
const StateSnapshot& savedSnapshot(const Dag& dag) {
  // The current layer already contains what the running modifier committed, so its own snapshot
  // would be too recent. A missing layer throws.
  const Solution* current = dag.currentSolution();
  const Solution* below = current != nullptr ? current->parent() : nullptr;
  if (below == nullptr) throw KernelError("No saved state below the current solution.");
  return below->snapshot();
}

}  // namespace

bool isCommittedFeasible(const Dag& dag) noexcept { return dag.commitEngine().nbViolatedConstraints() == 0; }

bool requestEvaluation(Dag& dag, std::uint32_t level) {
  return dag.evaluateUpToLevel({level, isCommittedFeasible(dag)});
}

std::uint32_t objectiveLevel(const KernelDag& kernel, std::uint32_t objective) noexcept {
  // Level 0 stands for the violations, so objectives start at level 1. With 3 priorities,
  // objective 0 maps to level 1, and objectives 2 and 5 both map to 3.
  return std::min(objective + 1, kernel.nbPriorities);
}

const ViolationSummary& referenceSummary(const Dag& dag, AttemptKind kind) {
  if (kind == AttemptKind::Move) return dag.commitEngine().committedSummary();
  return savedSnapshot(dag).summary;
}

double referenceObjective(const Dag& dag, AttemptKind kind, std::uint32_t objective) {
  if (kind == AttemptKind::Move) return dag.value(dag.kernel().objectives[objective]);
  return savedSnapshot(dag).objectiveValues[objective];
}

int compareToReference(const Dag& dag, const ViolationSummary& reference) noexcept {
  return ViolationSummary::compare(dag.commitEngine().tentativeSummary(), reference,
                                   dag.settings().feasibilityComparatorType);
}

}  // namespace vorlan
