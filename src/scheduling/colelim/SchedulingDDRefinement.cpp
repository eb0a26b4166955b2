// Conflict detection along flow paths and node splitting by time windows.

#include "scheduling/colelim/SchedulingDDRefinement.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>

#include "core/NumericHelpers.h"
#include "scheduling/colelim/SchedulingDDBranchView.h"
#include "scheduling/colelim/SchedulingObjective.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {

// Cuts a closed window so that time begins the second part: [0, 10] at 4 gives [0, 3] and [4, 10].
// At time = lo that cut would leave the first part empty, so time gets a window of its own
// instead: [0, 10] at 0 gives [0, 0] and [1, 10]. In the first case time - 1 cannot overflow,
// since time is above lo.
std::pair<std::pair<std::int64_t, std::int64_t>, std::pair<std::int64_t, std::int64_t>> splitWindows(
    std::int64_t lo, std::int64_t hi, std::int64_t time) {
  if (time > lo) return {{lo, time - 1}, {time, hi}};
  // time + 1 cannot overflow: time <= lo <= the largest value only when the
  // window starts at plus infinity, and then the second window is empty.
  const std::int64_t next = time == std::numeric_limits<std::int64_t>::max() ? time : time + 1;
  return {{time, time}, {next, hi}};
}

// Hands take one copy of the state per non-empty window, the earlier window first. The copies
// differ from the original only in optionalA and optionalB, which carry the window. A node whose
// window is the single value time yields just one copy, because the second part is empty.
void splitRanges(const SchedulingState& state, const SchedulingNodeInfo& info, const SchedulingConflict& conflict,
                 const std::function<void(const SchedulingState&)>& take) {
  const auto windows = splitWindows(info.earliestEnd, info.latestEnd, conflict.time);
  for (const auto& [a, b] : {windows.first, windows.second}) {
    // An empty window holds no completion time: no node stands for it.
    if (a > b) continue;
    SchedulingState replacement = state;
    replacement.optionalA = a;
    replacement.optionalB = b;
    take(replacement);
  }
}

// --- the shared view's refinement ------------------------------------------------

bool SchedulingDecisionDiagramBranchViewHelper::pathIsStale(const Path& path) const {
  const SchedulingDecisionDiagram& d = *diagram_;
  const Graph& g = d.graph();
  const SchedulingStateEqual equal;
  for (const SchedulingPathArc& step : path) {
    if (!d.isLiveArc(step.arc)) return true;
    if (!d.isLiveNode(step.fromNode) || !d.isLiveNode(step.toNode)) return true;
    const Graph::Arc arc = g.arcFromId(step.arc);
    if (g.id(g.source(arc)) != step.fromNode || g.id(g.target(arc)) != step.toNode) return true;
    if (!(d.label(step.arc) == step.label)) return true;
    if (step.from == nullptr || step.to == nullptr) return true;
    if (!equal(d.state(step.fromNode), *step.from) || !equal(d.state(step.toNode), *step.to)) return true;
  }
  return false;
}

// Replays the path with actual completion times in place of the nodes' relaxed windows; times[i]
// is the completion after arc i. Only earliestEnd of previous moves along the path.
std::vector<std::int64_t> SchedulingDecisionDiagramBranchViewHelper::completionTimes(const Path& path) const {
  std::vector<std::int64_t> times(path.size(), kSchedulingTimeMin);
  SchedulingNodeInfo previous(problem_->nbJobs());
  previous.earliestEnd = kSchedulingTimeMin;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const SchedulingPathArc& step = path[i];
    // An arc that schedules no job takes no time, so the last completion carries over.
    if (step.label.type != kSchedulingJobLabel || step.from == nullptr) {
      times[i] = previous.earliestEnd;
      continue;
    }
    const SchedulingState& s = *step.from;
    const auto job = static_cast<std::size_t>(step.label.index);
    const auto resource = static_cast<std::size_t>(s.resource);
    // The node's own earliest end is a floor for the replayed time. With 9 at the node, a previous
    // end of 7 and a computed end of 12, the result is 12; were the member absent, it would be 9.
    std::int64_t e = info(step.toNode).earliestEnd;
    if (!isAbsent(*context_, job, resource)) {
      e = std::max(e, program_->earliestEnd(s, previous, step.label, startMin(*context_, job, resource)));
    } else {
      e = std::max(e, previous.earliestEnd);
    }
    times[i] = e;
    previous.earliestEnd = e;
  }
  return times;
}

// Returns the first place where the replayed times disagree with the diagram, or nothing. The scan
// starts at arc 1 because it needs the completion before the arc.
std::optional<SchedulingConflict> SchedulingDecisionDiagramBranchViewHelper::findConflict(
    const Path& path, const std::vector<std::int64_t>& times, bool skipCostTest) const {
  SchedulingNodeInfo source(problem_->nbJobs());
  SchedulingNodeInfo target(problem_->nbJobs());
  for (std::size_t i = 1; i < path.size() && i < times.size(); ++i) {
    const SchedulingPathArc& step = path[i];
    if (step.label.type != kSchedulingJobLabel || step.from == nullptr) continue;
    const std::int64_t prev = times[i - 1];
    const std::int64_t cur = times[i];
    const SchedulingNodeInfo& v = info(step.toNode);
    const auto position = static_cast<std::int32_t>(i);
    // The path reaches the node later than its window allows, for example at 12 when latestEnd is
    // 10. The conflict is put on the preceding arc at its completion time, so that the split
    // separates earlier completions from this one. This test runs even when costs are skipped.
    if (v.latestEnd < cur) return SchedulingConflict{0, prev, position - 1, position};
    if (skipCostTest) continue;
    const double relaxed = cost(step.arc);
    // Shrinking both windows to single points makes jobArcCost price the arc at the path's real
    // times, to compare with the relaxed cost stored for it.
    source.earliestEnd = prev;
    source.latestEnd = prev;
    target.earliestEnd = cur;
    target.latestEnd = cur;
    const double real = jobArcCost(*step.from, source, step.label, target);
    if (!approxEqual(real, relaxed, kSchedulingCostTolerance)) {
      // If the target's window starts before cur, its own width hides the difference and it is
      // split at cur: [4, 10] at 7 gives [4, 6] and [7, 10]. Otherwise cur already is the earliest
      // end, so the preceding arc is named instead.
      if (v.earliestEnd < cur) return SchedulingConflict{0, cur, position, position};
      return SchedulingConflict{0, prev, position - 1, position};
    }
  }
  return std::nullopt;
}

// The largest path cost under a makespan objective, and minus infinity when there is no path. A
// NaN sum becomes the reference and stays, since no later sum compares above it.
double SchedulingDecisionDiagramBranchViewHelper::makespanReference(const std::vector<Path>& paths) const {
  double reference = -std::numeric_limits<double>::infinity();
  if (!problem_->isMakespan) return reference;
  for (const Path& path : paths) {
    double sum = 0.0;
    for (const SchedulingPathArc& step : path) sum += cost(step.arc);
    if (std::isnan(sum) || sum > reference) reference = sum;
  }
  return reference;
}

bool SchedulingDecisionDiagramBranchViewHelper::skipCostTest(const Path& path, const std::vector<std::int64_t>& times,
                                                            double reference) const {
  if (!problem_->isMakespan) return false;
  const double last = times.empty() || path.empty() ? -std::numeric_limits<double>::infinity()
                                                    : schedulingTimeToDouble(times.back());
  // Only a path ending clearly after the reference keeps its cost test: with reference 20, one
  // ending at 25 is tested and one ending at 18 is not. Because the comparison is negated, a NaN
  // reference or an empty path leads to skipping.
  return !(last > reference && !approxEqual(last, reference, kSchedulingCostTolerance));
}

void SchedulingDecisionDiagramBranchViewHelper::writeConflictDump(const std::vector<Path>& paths) const {
  const double reference = makespanReference(paths);
  SchedulingDiagramBase::ArcIdSet conflictArcs;
  SchedulingFlowSolution solution;
  for (const Path& path : paths) {
    solution.addPath(path, 1.0);
    const std::vector<std::int64_t> times = completionTimes(path);
    const std::optional<SchedulingConflict> conflict = findConflict(path, times, skipCostTest(path, times, reference));
    // Marks the arc where the conflict shows, whereas refine splits at the earlier position.
    if (conflict) conflictArcs.insert(path[static_cast<std::size_t>(conflict->laterPosition)].arc);
  }
  writeDiagramDot<SchedulingState, SchedulingLabel>(*this, "dd_" + std::to_string(evaluationCount) + "_conflict.dot",
                                                    &solution, &conflictArcs);
}

// Splits at most one conflict per path and returns whether the diagram changed. The reference and
// the dump read arcs of all paths without a staleness test, so both must come before the first
// split.
bool SchedulingDecisionDiagramBranchViewHelper::refine(std::vector<Path>& paths) {
  const double reference = makespanReference(paths);
  if (dumpEnabled) writeConflictDump(paths);
  bool changed = false;
  for (const Path& path : paths) {
    // An earlier path's split may have replaced nodes of this one. Such a path is passed over in
    // this call, before its times are read from nodes that may be gone.
    if (pathIsStale(path)) continue;
    const std::vector<std::int64_t> times = completionTimes(path);
    const std::optional<SchedulingConflict> conflict = findConflict(path, times, skipCostTest(path, times, reference));
    if (!conflict) continue;
    const SchedulingPathArc step = path[static_cast<std::size_t>(conflict->earlierPosition)];
    if (diagram_->splitNode(step, *conflict)) changed = true;
  }
  // Propagation and filtering run once after all splits, and not at all when nothing was split.
  if (changed) {
    context_->model->propagateFromScratch(true);
    diagram_->filterDiagram();
  }
  return changed;
}

}  // namespace vorlan::scheduling
