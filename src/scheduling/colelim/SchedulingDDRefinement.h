// Conflicts of the scheduling decision diagram and the time windows that
// remove them.
//
// A flow path is one resource's job sequence in the relaxed diagram. Walked
// with real completion times, it has a conflict at the first job whose
// completion lies after the latest end its node allows (window test), or
// whose arc cost differs from its cost under the real times (cost test).
// The node at the conflict is then split into nodes whose states bound the
// last job's completion: [lo, t - 1] and [t, hi] for a split time t inside
// the node's window [lo, hi], or [t, t] and [t + 1, hi] when t is at or
// below lo. The split nodes get copies of the node's arcs; the filtering
// that follows every refinement removes those the new windows forbid.
//
// The operations are those of the diagram (SchedulingDecisionDiagram::
// splitNode) and of the shared branch view (SchedulingDecisionDiagram
// BranchViewHelper::refine, pathIsStale, completionTimes, findConflict);
// this header holds what they share.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "scheduling/colelim/SchedulingDynamicProgram.h"
#include "scheduling/colelim/SchedulingState.h"

namespace vorlan::scheduling {

// Where a path is split, and at which time.
struct SchedulingConflict {
  std::int32_t kind = 0;          // always 0: a completion-time conflict
  std::int64_t time = 0;          // the completion time at which to split
  std::int32_t earlierPosition = 0;  // the path step whose target node is split
  std::int32_t laterPosition = 0;    // the path step whose test failed
};

// The tolerance of the cost test and of the makespan reference: equal when
// approxEqual(a, b, 1e-6).
inline constexpr double kSchedulingCostTolerance = 1e-6;

// The two completion windows that replace a node of window [lo, hi] split
// at time: [lo, time - 1] and [time, hi] when time > lo, else [time, time]
// and [time + 1, hi].
std::pair<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>> splitWindows(
    std::int64_t lo, std::int64_t hi, std::int64_t time);

// Hands take the replacement states of a node of state and attributes info
// split by conflict, in window order: state with optionalA and optionalB set
// to each window, every other field unchanged.
void splitRanges(const SchedulingState& state, const SchedulingNodeInfo& info, const SchedulingConflict& conflict,
                 const std::function<void(const SchedulingState&)>& take);

}  // namespace vorlan::scheduling
