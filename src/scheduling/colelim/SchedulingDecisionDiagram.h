// The decision diagram of column elimination over a scheduling problem.
//
// Compiled top down from SchedulingDynamicProgram, the diagram is relaxed:
// nodes merge every sequence of the same length ending with the same job.
// Right after compilation, and after every refinement that split nodes, it
// filters itself: a top-down pass computes the node attributes from the
// root (jobs on every / some path above, earliest completion) and removes
// the arcs that fail the top-down arc test; a bottom-up pass completes the
// attributes from the terminal (jobs below, latest completion) and removes
// the arcs that fail the full arc test. Nodes left without in-arcs or
// out-arcs go with them. The attributes stay in the diagram: the branch
// views' model test, node splitting and the conversion of schedules into
// paths read them.
//
// Filtering notices a stop request only between its passes (answer 2); the
// removals applied so far stay, a pending removal list is dropped and the
// next filtering starts from scratch.
#pragma once

#include <cstdint>
#include <vector>

#include "diagrams/DecisionDiagram.h"
#include "diagrams/DecisionDiagramCompiler.h"
#include "diagrams/DiagramRecords.h"
#include "scheduling/colelim/ScheduleToPaths.h"
#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/colelim/SchedulingDDRefinement.h"
#include "scheduling/colelim/SchedulingDynamicProgram.h"
#include "scheduling/colelim/SchedulingState.h"

namespace vorlan::scheduling {

using SchedulingDiagramBase = DecisionDiagramBase<SchedulingState, SchedulingStateHash, SchedulingStateEqual, SchedulingLabel>;
using SchedulingDiagramCompiler =
    DecisionDiagramCompiler<SchedulingState, SchedulingStateHash, SchedulingStateEqual, SchedulingLabel>;
using SchedulingPathArc = PathArc<SchedulingState, SchedulingLabel>;
using SchedulingPath = DiagramPath<SchedulingState, SchedulingLabel>;
using SchedulingFlowSolution = FlowSolution<SchedulingState, SchedulingLabel>;

class SchedulingDecisionDiagram final : public SchedulingDiagramCompiler {
 public:
  // Filtering statuses.
  static constexpr int kFiltered = 1;
  static constexpr int kFilterStopped = 2;

  // Neither is owned; both outlive the diagram.
  SchedulingDecisionDiagram(const SchedulingProblem& problem, SchedulingDynamicProgram& program);

  // Refinement goes through the branch views: false.
  bool refine(std::vector<Path>& paths) override;
  // Schedules come from the branching tree, not from the diagram: false.
  bool extractSolution(const SchedulingFlowSolution& flow, DiagramSolution& solution) override;
  // Nothing.
  void solutionLabels(const std::vector<int32_t>& route, unsigned index,
                      std::vector<SchedulingLabel>& labels) const override;

  // The generic compilation, then filterDiagram when it completed: 1
  // compiled and filtered, 2 stopped, 3 more arcs than the compiler's limit.
  int compile() override;

  // The two passes; 1 done, 2 stopped (see above).
  int filterDiagram();
  // Removes the listed arcs (ids negative, out of range or already erased
  // are skipped), then every node this leaves without out-arcs (a source)
  // or without in-arcs (a target), transitively.
  void removeArcs(const std::vector<int32_t>& arcs);

  // Splits the target node of step at conflict.time (SchedulingDDRefinement
  // .h): adds (or finds) the node of each replacement state, copies every
  // in-arc and out-arc of the node to it with cost 0 (an arc it already has
  // with the same other end and label is not copied twice) and removes the
  // node. True when the diagram changed; a split whose windows give back
  // the node itself or an empty window leaves those out, and a node that is
  // no job node is not split.
  bool splitNode(const SchedulingPathArc& step, const SchedulingConflict& conflict);

  // The schedule as paths, one per resource in resource order, each of
  // amount 1 (ScheduleToPaths.h). out is cleared first; true when every
  // step found its arc. On failure out is left empty.
  bool pathsFromSequences(const ResourceSequences& lists, SchedulingFlowSolution& out) const;

  // The attributes of a node as of the last filtering (a default record
  // for a node created since).
  const SchedulingNodeInfo& nodeInfo(int32_t node) const;
  const std::vector<SchedulingNodeInfo>& nodeInfos() const { return nodeInfos_; }
  // The live nodes in topological order as of the last filtering.
  const std::vector<int32_t>& order() const { return order_; }

  const SchedulingProblem& problem() const { return *problem_; }
  SchedulingDynamicProgram& dynamicProgram() const { return *schedulingProgram_; }

 private:
  void notify();
  // The start minimum of the member of a job label's job on the source's
  // resource, minus infinity for other labels.
  std::int64_t releaseOf(const SchedulingState& source, SchedulingLabel label) const;
  // The end maximum of the member of u's last job when u is a job state,
  // plus infinity otherwise.
  std::int64_t deadlineOf(const SchedulingState& u) const;
  // Adds an arc of cost 0 unless one from `from` to `to` with this label
  // exists; true when it added one.
  bool addArcOnce(int32_t from, int32_t to, SchedulingLabel label);

  const SchedulingProblem* problem_;
  SchedulingDynamicProgram* schedulingProgram_;
  std::vector<SchedulingNodeInfo> nodeInfos_;  // by node id
  std::vector<int32_t> order_;
  SchedulingNodeInfo emptyInfo_;
};

}  // namespace vorlan::scheduling
