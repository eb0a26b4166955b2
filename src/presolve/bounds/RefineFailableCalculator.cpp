/*
 * Walks the graph nodes once in level order and drops the failable flags that inference can
 * disprove. A single context carries the credits of both engines, so the trace, the per-node
 * refinement, the at-engine and the if-engine all work from the same budgets. A stop request is
 * tested before each node, stopTest after it.
 */
#include "presolve/bounds/RefineFailableCalculator.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagWeightedSize.h"

namespace vorlan {

namespace {

constexpr int kCreditTraceLevel = 4;

// The budgets of one sweep. A negative setting reads as a huge unsigned
// one, as the weighted size does; a budget that does not fit a signed
// credit counts as spent from the start.
FailabilityInferenceContext makeContext(PDag& dag, const RefineFailableCalculatorSettings& settings,
                                        FailabilityContext& inference) {
  // Multipliers are converted before the product, so -1 becomes 2^64 - 1 here, not a negative
  // credit.
  const std::uint64_t ifCredit = weightedSize(dag, static_cast<std::uint64_t>(settings.ifEngineCreditMultiplier));
  // The minimum is taken on unsigned values, so a negative atEngineMaxCredit caps nothing.
  const std::uint64_t atCredit = std::min(static_cast<std::uint64_t>(settings.atEngineMaxCredit),
                                          weightedSize(dag, static_cast<std::uint64_t>(settings.atEngineCreditMultiplier)));
  FailabilityInferenceContext context;
  context.inference = &inference;
  context.ifCredit = static_cast<std::int64_t>(ifCredit);
  context.atCredit = static_cast<std::int64_t>(atCredit);
  context.maxSubIfs = static_cast<std::uint32_t>(std::max(settings.maxNbFailableSubIfs, 0));
  return context;
}

}  // namespace

void RefineFailableCalculator::run(BoundsCalculatorState& state) {
  // The guard and the listener must both live through the sweep, since the refinements below may
  // change the graph.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  BoundsCalculatorListener listener(state);
  FailabilityInferenceContext context = makeContext(*dag_, settings_, state.inference());
  if (auto* os = trace(TraceChannel::Preprocessing, kCreditTraceLevel)) {
    *os << std::endl
        << "AtFailableEngine max credit = " << context.atCredit << std::endl
        << "IfFailableEngine max credit = " << context.ifCredit << std::endl;
  }
  AtFailableEngine atEngine(state.inference().atGraph(), context);
  for (const std::uint32_t i : state.levels().order()) {
    if (state.stopRequested()) return;
    const PNode n = dag_->node(i);
    n.refreshFailableAndArrayDomain();
    n.refreshFailability(&context);
    atEngine.refineAt(n);
    // Asked last and only while the flag is still set, so if credit is not spent on nodes the
    // earlier steps already cleared.
    if (n.type() == kind::kIf && n.isFailable()) n.setFailable(IfFailableEngine::isFailable(context, n));
    if (stopTest(n)) return;
  }
}

}  // namespace vorlan
