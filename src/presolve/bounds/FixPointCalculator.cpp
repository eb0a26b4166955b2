/*
 * Works through the queue under two budgets: one for the loop itself, counted in node weights, and
 * one for the array-access engine, shared by all nodes of the run. Each node first takes in what
 * its operands know, then has its failability questioned, and last pushes its bounds down. The end
 * of the run is judged by whether the queue is empty, not by the credit left.
 */
#include "presolve/bounds/FixPointCalculator.h"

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

void FixPointCalculator::run(BoundsCalculatorState& state) {
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  BoundsCalculatorListener listener(state);
  const std::uint64_t maxCredit = std::max(static_cast<std::uint64_t>(settings_.minCredit),
                                           weightedSize(*dag_, static_cast<std::uint64_t>(settings_.creditMultiplier)));
  const std::uint64_t atCredit = std::min(weightedSize(*dag_, static_cast<std::uint64_t>(settings_.atEngineCreditMultiplier)),
                                          static_cast<std::uint64_t>(settings_.atEngineMaxCredit));
  if (auto* os = trace(TraceChannel::Preprocessing, 4)) {
    *os << std::endl
        << "AtFailableEngine max credit = " << atCredit << std::endl
        << "Fix point max credit = " << maxCredit << std::endl;
  }
  FailabilityInferenceContext context;
  context.inference = &state.inference();
  // The record counts in signed numbers, so the value is capped before the cast; a larger one
  // could turn negative and read as no credit.
  context.atCredit = static_cast<std::int64_t>(std::min<std::uint64_t>(atCredit, INT64_MAX));
  AtFailableEngine atEngine(state.inference().atGraph(), context);

  std::uint64_t used = 0;
  // A node is taken off the queue only when it will be processed, so what
  // the credit or a stop leaves unprocessed is still queued and counted.
  while (!state.queueEmpty() && used < maxCredit && !state.stopRequested()) {
    const PNode n = dag_->node(state.pop());
    // Bounds are refreshed first because both failability steps below judge by them.
    forwardRefresh(n);
    n.refreshFailability(&context);
    atEngine.refineAt(n);
    backwardPush(n, cache_, true);
    if (stopTest(n)) return;
    // The weight is added after the work, so the last node may overshoot: with a maximum of 100,
    // 98 used and a weight of 5, the total is 103, and the trace below prints 0 instead of a
    // wrapped difference.
    used += nodeWeight(*dag_, n.index);
  }
  if (!state.queueEmpty()) {
    notifyInferenceIncomplete(state.inference());
    if (auto* os = trace(TraceChannel::Preprocessing, 4)) {
      *os << "Fix point not reached (" << state.queueSize() << " nodes still in queue)" << std::endl;
    }
  } else if (auto* os = trace(TraceChannel::Preprocessing, 4)) {
    *os << "Fix point reached (" << (used < maxCredit ? maxCredit - used : 0) << " credit remaining)" << std::endl;
  }
}

}  // namespace vorlan
