// Compilation and filtering of the scheduling decision diagram.

#include "scheduling/colelim/SchedulingDecisionDiagram.h"

#include <cstddef>
#include <vector>

#include "scheduling/engine/variables/SIntervalVar.h"

namespace vorlan::scheduling {

// The program is handed to the compiler twice because it serves both as the state space and as the
// flow side. The diagram base is a virtual base, so this most derived constructor has to
// initialize it itself.
SchedulingDecisionDiagram::SchedulingDecisionDiagram(const SchedulingProblem& problem,
                                                     SchedulingDynamicProgram& program)
    : SchedulingDiagramBase(&program),
      SchedulingDiagramCompiler(&program, &program),
      problem_(&problem),
      schedulingProgram_(&program),
      emptyInfo_(problem.nbJobs()) {}

bool SchedulingDecisionDiagram::refine(std::vector<Path>&) { return false; }

bool SchedulingDecisionDiagram::extractSolution(const SchedulingFlowSolution&, DiagramSolution&) { return false; }

void SchedulingDecisionDiagram::solutionLabels(const std::vector<int32_t>&, unsigned,
                                               std::vector<SchedulingLabel>&) const {}

// A compilation that did not complete returns its own status and skips filtering, so the node
// attributes then do not describe the new graph.
int SchedulingDecisionDiagram::compile() {
  const int status = SchedulingDiagramCompiler::compile();
  if (status != kDiagramCompleted) return status;
  return filterDiagram();
}

// nodeInfos_ grows in filterDiagram alone, so a node that splitNode has just created can have an
// id past its end; it is answered with empty sets and an unbounded window.
const SchedulingNodeInfo& SchedulingDecisionDiagram::nodeInfo(int32_t node) const {
  if (node < 0 || static_cast<std::size_t>(node) >= nodeInfos_.size()) return emptyInfo_;
  return nodeInfos_[static_cast<std::size_t>(node)];
}

void SchedulingDecisionDiagram::notify() {
  for (Listener* listener : this->listeners) listener->tick();
}

// The job must have a member on the resource, since the result of member() is dereferenced
// directly. Labels from forEachLabel meet this: it skips the resource's excluded jobs.
std::int64_t SchedulingDecisionDiagram::releaseOf(const SchedulingState& source, SchedulingLabel label) const {
  if (label.type != kSchedulingJobLabel) return kSchedulingTimeMin;
  const SchedulingResource& resource = problem_->resources.at(static_cast<std::size_t>(source.resource));
  return resource.member(static_cast<std::size_t>(label.index))->domain.startMin;
}

std::int64_t SchedulingDecisionDiagram::deadlineOf(const SchedulingState& u) const {
  if (u.type != kSchedulingJobState) return kSchedulingTimeMax;
  const SchedulingResource& resource = problem_->resources.at(static_cast<std::size_t>(u.resource));
  return resource.member(static_cast<std::size_t>(u.lastJob))->domain.endMax;
}

int SchedulingDecisionDiagram::filterDiagram() {
  const Graph& g = this->graph_;
  // Arcs lead from earlier to later nodes of this order, so when the top-down loop reaches u, all
  // arcs into u have been merged and its downward attributes are final.
  order_ = this->topologicalOrder();
  const std::size_t slots = static_cast<std::size_t>(g.maxNodeId() + 1);
  // Resizing comes before the passes because they hold references into the vector, which a
  // reallocation would invalidate.
  if (nodeInfos_.size() < slots) nodeInfos_.resize(slots, SchedulingNodeInfo(problem_->nbJobs()));
  for (const int32_t node : order_) initNodeInfo(this->state(node), nodeInfos_[static_cast<std::size_t>(node)]);
  notify();
  if (this->stopRequested()) return kFilterStopped;

  const SchedulingDynamicProgram& program = *schedulingProgram_;
  std::vector<int32_t> removals;
  for (const int32_t u : order_) {
    const SchedulingState& su = this->state(u);
    for (Graph::OutArcIt a(g, g.nodeFromId(u)); a != lemon::INVALID; ++a) {
      notify();
      const int32_t arc = g.id(a);
      const int32_t v = g.id(g.target(a));
      const SchedulingLabel label = this->label(arc);
      SchedulingNodeInfo& U = nodeInfos_[static_cast<std::size_t>(u)];
      // A refused arc is not merged, so V reflects admitted paths. It is erased after the loop, as
      // erasing it here would pull the arc from under the iterator. A job node with no admitted
      // in-arc keeps its full allDown, so its own job arcs are refused in turn.
      if (!program.admitDown(su, U, label)) {
        removals.push_back(arc);
        continue;
      }
      program.propagateDown(su, U, label, releaseOf(su, label), this->state(v), nodeInfos_[static_cast<std::size_t>(v)]);
    }
  }
  notify();
  if (this->stopRequested()) return kFilterStopped;
  // Applied before the bottom-up pass, so that paths already ruled out cannot loosen the sets and
  // latest ends gathered from below.
  removeArcs(removals);
  removals.clear();
  notify();
  if (this->stopRequested()) return kFilterStopped;

  // In reverse order v's out-arcs are handled before its in-arcs, so V is complete from both sides
  // when admit reads it. order_ predates the removals above, hence the liveness test.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    const int32_t v = *it;
    if (!this->isLiveNode(v)) continue;
    const SchedulingState& sv = this->state(v);
    for (Graph::InArcIt a(g, g.nodeFromId(v)); a != lemon::INVALID; ++a) {
      const int32_t arc = g.id(a);
      if (!this->isLiveArc(arc)) continue;
      notify();
      const int32_t u = g.id(g.source(a));
      const SchedulingState& su = this->state(u);
      const SchedulingLabel label = this->label(arc);
      SchedulingNodeInfo& U = nodeInfos_[static_cast<std::size_t>(u)];
      const SchedulingNodeInfo& V = nodeInfos_[static_cast<std::size_t>(v)];
      if (!program.admit(sv, V, label, releaseOf(su, label), su, U)) {
        removals.push_back(arc);
        continue;
      }
      program.propagateUp(sv, V, label, deadlineOf(su), su, U);
    }
  }
  notify();
  if (this->stopRequested()) return kFilterStopped;
  // The attributes are not recomputed after this: the downward sets and earliestEnd still count
  // arcs removed here, so they may be looser than the remaining graph, not tighter.
  removeArcs(removals);
  return kFiltered;
}

void SchedulingDecisionDiagram::removeArcs(const std::vector<int32_t>& arcs) {
  const Graph& g = this->graph_;
  for (const int32_t arc : arcs) {
    // Tested anew for each id, because the cascade of an earlier removal may have erased this arc
    // too.
    if (!this->isLiveArc(arc)) continue;
    const int32_t from = this->source(arc);
    const int32_t to = this->target(arc);
    this->removeArc(arc);
    if (this->isLiveNode(from) && Graph::OutArcIt(g, g.nodeFromId(from)) == lemon::INVALID) {
      this->removeNodeCascade(from);
    }
    // The cascade from the source may already have taken this node, so it is checked for life
    // before its in-arcs are read.
    if (this->isLiveNode(to) && Graph::InArcIt(g, g.nodeFromId(to)) == lemon::INVALID) {
      this->removeNodeCascade(to);
    }
  }
}

// A replacement node may have existed before the split and own some of these arcs. Parallel arcs
// between the same two nodes are allowed as long as their labels differ.
bool SchedulingDecisionDiagram::addArcOnce(int32_t from, int32_t to, SchedulingLabel label) {
  const Graph& g = this->graph_;
  for (Graph::OutArcIt a(g, g.nodeFromId(from)); a != lemon::INVALID; ++a) {
    if (g.id(g.target(a)) == to && this->label(g.id(a)) == label) return false;
  }
  this->addArc(from, to, label, 0.0);
  return true;
}

bool SchedulingDecisionDiagram::splitNode(const SchedulingPathArc& step, const SchedulingConflict& conflict) {
  const int32_t n = step.toNode;
  if (!this->isLiveNode(n)) return false;
  const SchedulingState s = this->state(n);
  // Windows bound the completion of a node's last job: a node without one
  // (the opened resource, reached when the first job's test fails) has
  // nothing to split, and copies of it would open the resource twice.
  if (s.type != kSchedulingJobState) return false;
  std::vector<int32_t> replacements;
  bool keepNode = false;
  splitRanges(s, nodeInfo(n), conflict, [&](const SchedulingState& replacement) {
    bool created = false;
    const int32_t id = this->findOrCreateNode(replacement, created);
    // A window can give back the node's own state: with bounds 10 and 20 split at 21, the first
    // window is again [10, 20]. The node then stays, and is not listed as a replacement of itself.
    if (id == n) {
      keepNode = true;
    } else {
      replacements.push_back(id);
    }
  });
  if (replacements.empty()) return false;

  const Graph& g = this->graph_;
  // Gathered once and replayed for each replacement: 3 in-arcs and 4 out-arcs with 2 replacements
  // give at most 14 new arcs.
  std::vector<std::pair<int32_t, SchedulingLabel>> inArcs;
  std::vector<std::pair<int32_t, SchedulingLabel>> outArcs;
  for (Graph::InArcIt a(g, g.nodeFromId(n)); a != lemon::INVALID; ++a) {
    inArcs.emplace_back(g.id(g.source(a)), this->label(g.id(a)));
  }
  for (Graph::OutArcIt a(g, g.nodeFromId(n)); a != lemon::INVALID; ++a) {
    outArcs.emplace_back(g.id(g.target(a)), this->label(g.id(a)));
  }
  bool changed = false;
  for (const int32_t copy : replacements) {
    // The call stands left of || on purpose: with changed first, short-circuiting would stop
    // adding arcs after the first success.
    for (const auto& [from, label] : inArcs) changed = addArcOnce(from, copy, label) || changed;
    for (const auto& [to, label] : outArcs) changed = addArcOnce(copy, to, label) || changed;
  }
  // The node goes after its copies are linked; removed earlier, its cascade could take neighbours
  // whose sole arc led to or from it.
  if (!keepNode) {
    this->removeNodeCascade(n);
    changed = true;
  }
  // A node created for an empty window of arcs (nothing to copy) is no
  // change either; it has no arc and goes.
  for (const int32_t copy : replacements) {
    if (this->isLiveNode(copy) && Graph::InArcIt(g, g.nodeFromId(copy)) == lemon::INVALID &&
        Graph::OutArcIt(g, g.nodeFromId(copy)) == lemon::INVALID) {
      this->removeNodeCascade(copy);
    }
  }
  return changed;
}

}  // namespace vorlan::scheduling
