// The views of the scheduling decision diagram that the flow solvers read.
//
// Branch-and-refine explores a tree of branch nodes over one compiled
// SchedulingDecisionDiagram. Each node is a SchedulingDecisionDiagramBranch
// View; evaluating it (compile) applies the node's decisions to the engine
// model and recomputes, in the one SchedulingDecisionDiagramBranchViewHelper
// shared by every node, what depends on the node:
// - per arc a capacity (1 usable, 0 not): the arc must agree with the
//   ranked head of its resource's sequence list, its job's member must not
//   be absent and its completion window must fit the member's domain, and
//   then the top-down and full arc tests of the dynamic program must hold
//   over the node attributes recomputed on the usable arcs;
// - per node the attributes (SchedulingNodeInfo);
// - per usable job arc its cost under the recomputed windows, raised on
//   makespan-type objectives so that a path's cost is at least the
//   weighted completion of its resource.
// The shared view therefore always describes the branch node evaluated
// last. Its arc maps follow the diagram's graph as refinement adds and
// erases arcs.
//
// The free functions below read and change the current domains of the
// members of jobs through the search's SchedulingContext; the branching
// tree uses them to apply and test its decisions.
//
// Single-threaded: the search's thread evaluates one branch view at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <lemon/list_graph.h>

#include "diagrams/DecisionDiagramView.h"
#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/colelim/SchedulingDDRefinement.h"
#include "scheduling/colelim/SchedulingDecisionDiagram.h"
#include "scheduling/colelim/SchedulingDynamicProgram.h"
#include "scheduling/colelim/SchedulingState.h"

namespace vorlan::scheduling {

// --- the model state of jobs and resources ----------------------------------
// The member of a job on a resource is the resource's interval at the job's
// local index; callers ask only about jobs with a member there, and a job
// index at or beyond the job count throws std::out_of_range.

// One job as one path of a flow places it.
struct JobOccurrence {
  std::int32_t job = 0;
  std::int32_t resource = 0;
  std::int64_t prevJob = -1;  // the job before it on the path, -1 for the path's first job
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool firstUnranked = false;  // the path's first job not ranked in its resource's sequence
};

// The member is fixed absent.
bool isAbsent(const SchedulingContext& context, std::size_t job, std::size_t resource);
// The member's start minimum, end maximum, length minimum.
std::int64_t startMin(const SchedulingContext& context, std::size_t job, std::size_t resource);
std::int64_t endMax(const SchedulingContext& context, std::size_t job, std::size_t resource);
std::int64_t lengthMin(const SchedulingContext& context, std::size_t job, std::size_t resource);
// The size of the ranked head of the resource's sequence list.
std::uint32_t rankedCount(const SchedulingContext& context, std::size_t resource);
// The job's position in the ranked head, empty when it is not ranked.
std::optional<std::uint32_t> rankedPosition(const SchedulingContext& context, std::size_t resource, std::size_t job);
// prev = -1: the job first on the resource (ranked first when nothing is
// ranked yet; a conflict of the model when another job is ranked first).
// prev >= 0: the job right after prev, or neither in the sequence.
void requireSequence(const SchedulingContext& context, std::size_t resource, std::size_t job, std::int64_t prev);
// prev = -1: the job not first (out of the candidates when nothing is
// ranked; a conflict when it is ranked first). prev >= 0: the job not right
// after prev (SListVar::forbidSuccessor), before prev or out of the
// sequence staying allowed.
void forbidSequence(const SchedulingContext& context, std::size_t resource, std::size_t job, std::int64_t prev);
// Scanning the lists in order (one per resource), the job of the first
// occurrence whose member is absent, starts before its start minimum or
// ends after its end maximum; empty when there is none.
std::optional<std::uint32_t> findViolatedJob(const SchedulingContext& context,
                                             const std::vector<std::vector<JobOccurrence>>& lists);

// --- the shared view ----------------------------------------------------------

using SchedulingDiagramView = AbstractDecisionDiagramView<SchedulingState, SchedulingLabel>;

class SchedulingDecisionDiagramBranchViewHelper final : public SchedulingDiagramView {
 public:
  using Graph = lemon::ListDigraph;
  // Statuses of the evaluation steps.
  static constexpr int kEvaluated = 1;
  static constexpr int kStopped = 2;

  // None is owned; all outlive the view. dumpEnabled: write a conflict DOT
  // file per refinement.
  SchedulingDecisionDiagramBranchViewHelper(const SchedulingProblem& problem, const SchedulingContext& context,
                                            SchedulingDecisionDiagram& diagram, SchedulingDynamicProgram& program,
                                            bool dumpEnabled);

  // Splits the diagram where the paths have conflicts (SchedulingDDRefinement
  // .h), then re-propagates the engine model and filters the diagram again;
  // true when some node was split.
  bool refine(std::vector<Path>& paths) override;
  double cost(int32_t arc) const override;
  int capacity(int32_t arc) const override;
  const Graph::ArcMap<int>& capacityMap() const override;
  // The diagram's compilation, once (then its stored status).
  int compile() override;

  // --- evaluation pieces (run by the branch views) ---

  // 0 or 1: the arc agrees with the model under the current domains and
  // with the diagram's own node attributes.
  int admissible(int32_t arc);
  // The two passes of the dynamic program's tests over the usable arcs:
  // fills nodeInfos and sets the capacity of every failing arc to 0; 1 done,
  // 2 stopped.
  int filter();
  // The cost of job arc (s, label) from a node of attributes S into a node
  // of attributes T (saturated, SchedulingObjective.h).
  double jobArcCost(const SchedulingState& s, const SchedulingNodeInfo& S, SchedulingLabel label,
                    const SchedulingNodeInfo& T) const;
  // With a makespan or resource-terms objective, raises the job arcs' costs
  // so that a path's cost reaches the weighted earliest completion of each
  // of its job nodes.
  void adjustMakespanCosts();
  // forward: the out-arcs of each listed node in list order; backward: the
  // in-arcs of each listed node in reverse list order. Negative, out of
  // range and erased entries are skipped; a node's loop ends when f answers
  // true.
  template <class F>
  void forEachArcInOrder(const std::vector<int32_t>& nodes, bool forward, F&& f) const;

  // --- refinement pieces ---

  // The diagram no longer holds the path exactly (an arc or node gone, an
  // arc moved or relabelled, a state changed).
  bool pathIsStale(const Path& path) const;
  // The completion time of each step's job (the previous one on non-job
  // steps, minus infinity before the first job).
  std::vector<std::int64_t> completionTimes(const Path& path) const;
  // The first conflict of the path (window test, then, unless skipCostTest,
  // cost test), or nothing.
  std::optional<SchedulingConflict> findConflict(const Path& path, const std::vector<std::int64_t>& times,
                                                 bool skipCostTest) const;
  // "dd_<evaluationCount>_conflict.dot" with the paths' arcs and, in red,
  // the arcs at which their conflicts were found.
  void writeConflictDump(const std::vector<Path>& paths) const;

  // Ticks the listeners; true when a stop was requested.
  bool notifyAndCheckStop();

  const SchedulingProblem& problem() const { return *problem_; }
  const SchedulingContext& context() const { return *context_; }
  SchedulingDecisionDiagram& diagram() const { return *diagram_; }
  SchedulingDynamicProgram& dynamicProgram() const { return *program_; }

  bool dumpEnabled;
  Graph::ArcMap<double> arcCosts;
  Graph::ArcMap<int> arcCapacities;
  std::vector<SchedulingNodeInfo> nodeInfos;  // by node id
  std::vector<double> pathValues;             // by node id: the longest admitted path cost from the root
  std::vector<int32_t> order;                 // the live nodes in topological order
  std::uint32_t evaluationCount = 0;

 private:
  // M of the makespan skip of the cost test: the largest path cost.
  double makespanReference(const std::vector<Path>& paths) const;
  bool skipCostTest(const Path& path, const std::vector<std::int64_t>& times, double reference) const;
  const SchedulingNodeInfo& info(int32_t node) const;

  SchedulingNodeInfo emptyInfo_;  // the attributes of a node created since the last filtering
  const SchedulingProblem* problem_;
  const SchedulingContext* context_;
  SchedulingDecisionDiagram* diagram_;
  SchedulingDynamicProgram* program_;
};

template <class F>
void SchedulingDecisionDiagramBranchViewHelper::forEachArcInOrder(const std::vector<int32_t>& nodes, bool forward,
                                                                 F&& f) const {
  const Graph& g = graph();
  const auto visit = [&](int32_t id) {
    if (id < 0 || id > g.maxNodeId() || !g.valid(g.nodeFromId(id))) return;
    const Graph::Node node = g.nodeFromId(id);
    if (forward) {
      for (Graph::OutArcIt a(g, node); a != lemon::INVALID; ++a) {
        if (f(g.id(a))) return;
      }
    } else {
      for (Graph::InArcIt a(g, node); a != lemon::INVALID; ++a) {
        if (f(g.id(a))) return;
      }
    }
  };
  if (forward) {
    for (const int32_t id : nodes) visit(id);
  } else {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) visit(*it);
  }
}

// --- the branch nodes -----------------------------------------------------------

// What a branch view asks of the tree that holds it.
class SchedulingBranchNodes {
 public:
  virtual ~SchedulingBranchNodes() = default;
  // Re-propagates the engine model from its saved root state and applies
  // the decisions on the chain from the root to node; false when the model
  // is then in conflict.
  virtual bool applyNode(std::uint32_t node) = 0;
};

// The decision a branch node carries (written and read by the tree).
struct SchedulingBranchDecision {
  std::int32_t type = 0;  // the tree's decision type, 0 to 7
  std::int32_t job = 0;
  std::int64_t value = 0;
  std::int32_t resource = 0;
  bool active = false;
  std::int32_t parent = 0;
  bool hasParent = false;
};

class SchedulingDecisionDiagramBranchView final : public SchedulingDiagramView {
 public:
  // Evaluation statuses besides the diagram's own (3: too large).
  static constexpr int kEvaluated = 1;
  static constexpr int kStopped = 2;
  static constexpr int kConflict = 4;

  // Neither is owned; both outlive the view.
  SchedulingDecisionDiagramBranchView(SchedulingBranchNodes& tree, std::uint32_t branchIndex,
                                      SchedulingDecisionDiagramBranchViewHelper& sharedView,
                                      SchedulingBranchDecision decision = {});
  // Views are kept by value in the tree's node list: a moved view keeps its
  // decision, status and listeners.
  SchedulingDecisionDiagramBranchView(SchedulingDecisionDiagramBranchView&& other) noexcept;

  // Evaluates the node: 1 evaluated, 2 stopped, 4 the node's decisions
  // conflict in the model; any other status of the diagram's compilation (3)
  // passes through. Does not store the status (the caller does).
  int compile() override;
  // The shared view's refinement; when it changed the diagram the view's
  // stored status is cleared, so that the next use evaluates it again.
  bool refine(std::vector<Path>& paths) override;

  SchedulingDecisionDiagramBranchViewHelper& sharedView() const { return *sharedView_; }
  SchedulingBranchNodes& tree() const { return *tree_; }
  std::uint32_t branchIndex() const { return branchIndex_; }

  SchedulingBranchDecision decision;

 private:
  SchedulingBranchNodes* tree_;
  std::uint32_t branchIndex_;
  SchedulingDecisionDiagramBranchViewHelper* sharedView_;
};

}  // namespace vorlan::scheduling
