#include "localsearch/search/Heuristic.h"

#include <algorithm>
#include <ostream>
#include <vector>

#include "core/Errors.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/CommitEngine.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/Solution.h"
#include "localsearch/kernel/ViolationSummary.h"

namespace vorlan {

namespace {

constexpr std::int32_t kPriorityTraceLevel = 2;
constexpr std::int32_t kMoveStatsTraceLevel = 4;

}  // namespace

Heuristic::Heuristic(Dag& dag, std::uint32_t seed) : dag_(dag), random_(seed) {}

std::uint64_t Heuristic::run(std::uint64_t maxIterations) {
  pool_.resetPeriods();
  std::uint64_t done = 0;
  while (done < maxIterations && !pool_.drawList().empty()) {
    attempt();
    ++done;
  }
  iterations_ += done;
  if (std::ostream* os = trace(TraceChannel::Ls, kMoveStatsTraceLevel)) {
    pool_.printStatistics(*os);
    os->flush();
  }
  return done;
}

void Heuristic::attempt() {
  const std::vector<PoolElement*>& entries = pool_.drawList();
  PoolElement& element = *entries[random_.below(static_cast<std::uint32_t>(entries.size()))];
  if (element.kind() != ModifierKind::Move) {
    throw KernelError("The search loop runs moves only, not " + element.name());
  }
  // No pulsar yet: the moves ignore it.
  if (!element.apply(nullptr)) {
    element.onOutcome(MoveOutcome::Infeasible, true);
    return;
  }
  element.onOutcome(judge(), true);
}

MoveOutcome Heuristic::judge() {
  const StateSnapshot& snapshot = dag_.currentSolution()->snapshot();
  const bool feasible = dag_.commitEngine().nbViolatedConstraints() == 0;
  if (!dag_.evaluateUpToLevel({0, feasible})) return MoveOutcome::Infeasible;
  if (dag_.isWorseThanSnapshot(snapshot)) return MoveOutcome::Rejected;
  if (dag_.isBetterThanSnapshot(snapshot)) return MoveOutcome::Improved;
  if (!feasible) return MoveOutcome::Accepted;
  const KernelDag& kernel = dag_.kernel();
  const auto nbObjectives = static_cast<std::uint32_t>(kernel.objectives.size());
  for (std::uint32_t i = 0; i < nbObjectives; ++i) {
    const std::uint32_t level = std::min(i + 1, kernel.nbPriorities);
    if (level > dag_.optimizedPriority()) break;
    if (!dag_.evaluateUpToLevel({level, true})) return MoveOutcome::Infeasible;
    const double committed = snapshot.objectiveValues[i];
    if (dag_.isValueStrictlyBetter(i, committed)) return MoveOutcome::Rejected;
    if (dag_.isObjectiveSignificantlyBetter(i, committed)) return MoveOutcome::Improved;
  }
  return MoveOutcome::Accepted;
}

void Heuristic::setOptimizedPriority(std::uint32_t level) {
  if (level == dag_.optimizedPriority()) return;
  dag_.setOptimizedPriority(level);
  if (std::ostream* os = trace(TraceChannel::Ls, kPriorityTraceLevel)) {
    *os << "Change optimized priority to " << level << " (dag is "
        << (dag_.commitEngine().nbViolatedConstraints() == 0 ? "feasible" : "infeasible") << ")" << std::endl;
  }
  pool_.resetPeriods();
}

}  // namespace vorlan
