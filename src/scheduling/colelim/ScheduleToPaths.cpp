// A schedule, given per resource as its job sequence with end times, as
// root-to-terminal paths of the scheduling decision diagram.

#include "scheduling/colelim/ScheduleToPaths.h"

#include <cstddef>

#include "scheduling/colelim/SchedulingDecisionDiagram.h"

namespace vorlan::scheduling {

bool SchedulingDecisionDiagram::pathsFromSequences(const ResourceSequences& lists, SchedulingFlowSolution& out) const {
  out.clear();
  const int32_t root = this->root();
  if (!this->isLiveNode(root)) return false;
  const Graph& g = this->graph_;
  for (std::size_t r = 0; r < problem_->nbResources(); ++r) {
    SchedulingPath path;
    int32_t node = root;
    // Takes the first out-arc of node that accepts, records it as a step
    // and moves to its target; false when there is none.
    const auto take = [&](auto&& accepts) {
      for (Graph::OutArcIt a(g, g.nodeFromId(node)); a != lemon::INVALID; ++a) {
        const int32_t arc = g.id(a);
        const int32_t target = g.id(g.target(a));
        const SchedulingLabel label = this->label(arc);
        if (!accepts(label, target)) continue;
        path.push_back(SchedulingPathArc{&this->state(node), &this->state(target), label, node, target, arc});
        node = target;
        return true;
      }
      return false;
    };
    const auto labelled = [](SchedulingLabel wanted) {
      return [wanted](SchedulingLabel label, int32_t) { return label == wanted; };
    };
    if (!take(labelled({kSchedulingOpenLabel, static_cast<std::int32_t>(r)}))) {
      out.clear();
      return false;
    }
    const std::vector<ScheduledJob> empty;
    const std::vector<ScheduledJob>& jobs = r < lists.size() ? lists[r] : empty;
    for (const ScheduledJob& scheduled : jobs) {
      const SchedulingLabel wanted{kSchedulingJobLabel, scheduled.job};
      const bool found = take([&](SchedulingLabel label, int32_t target) {
        if (!(label == wanted)) return false;
        const SchedulingNodeInfo& window = nodeInfo(target);
        return window.earliestEnd <= scheduled.end && scheduled.end <= window.latestEnd;
      });
      if (!found) {
        out.clear();
        return false;
      }
    }
    if (!take(labelled({kSchedulingCloseLabel, 0})) || !take(labelled({kSchedulingTerminalLabel, 0}))) {
      out.clear();
      return false;
    }
    out.addPath(std::move(path), 1.0);
  }
  return true;
}

}  // namespace vorlan::scheduling
