// The flow-branching constraint tree of column elimination over scheduling
// models.
//
// Branch-and-refine keeps every node of its search as one branch view of
// the scheduling decision diagram; node i carries one decision, and the
// decisions in force at a node are those on its chain from the root. When
// the flow of a node has no conflict left but is still no schedule (a job
// spread over paths or resources, paths disagreeing on when a job runs, a
// path contradicting the current domains), the tree turns the flow's paths
// into job occurrences and tries five rules in a fixed order; the first one
// that applies splits the node into a decision and its complement:
//   1. a dive along the first unranked job of each resource's best path,
//      ranking it after its predecessor until the model objects (branch on
//      that sequence);
//   2. a job placed after different predecessors, one of them ranked (branch
//      on that sequence);
//   3. a job spread over resources (branch on the resource of its first
//      occurrence: present or absent there);
//   4. a dive along the best paths in time order, fixing ends and resources
//      until the model objects (branch on that end or that resource);
//   5. a job at two different times (branch on its start, or on its end).
// Each child is tried against the engine model at once; only consistent
// children reach branch-and-refine. Candidates are chosen by the smallest
// (start minimum of the job's key interval, start, end, resource).
//
// Every pair of children covers its parent: the tree closes a node only
// when its own decisions conflict, never on a flow it cannot branch, so the
// bounds of the open nodes stay lower bounds of the problem.
//
// Single-threaded; the tree shares the engine model with the views, and
// leaves its domains as the last decision or dive step set them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <vector>

#include "diagrams/FlowBranchingConstraintTree.h"
#include "scheduling/colelim/SchedulingDDBranchView.h"
#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/colelim/SchedulingState.h"

namespace vorlan::scheduling {

// The decisions a branch node carries (SchedulingBranchDecision::type).
inline constexpr std::int32_t kBranchPresent = 0;       // the job's member on resource `value` present
inline constexpr std::int32_t kBranchAbsent = 1;        // that member absent
inline constexpr std::int32_t kBranchStartMax = 2;      // key interval: start <= value
inline constexpr std::int32_t kBranchStartMin = 3;      // key interval: start >= value
inline constexpr std::int32_t kBranchEndMax = 4;        // key interval: end <= value
inline constexpr std::int32_t kBranchEndMin = 5;        // key interval: end >= value
inline constexpr std::int32_t kBranchRequireAfter = 6;  // on `resource`: the job after `value` (-1: first)
inline constexpr std::int32_t kBranchForbidAfter = 7;   // on `resource`: the job not right after `value` (-1: not first)

namespace flow_branching {

// Occurrences of one job ordered by (start, end, resource); occurrences
// equal in these are one (the first inserted stays).
struct OccurrenceOrder {
  bool operator()(const JobOccurrence& a, const JobOccurrence& b) const {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.resource < b.resource;
  }
};

}  // namespace flow_branching

class SchedulingFlowBranchingConstraintTree final : public FlowBranchingConstraintTree<SchedulingState, SchedulingLabel>,
                                                    public SchedulingBranchNodes {
 public:
  using OccurrenceSet = std::set<JobOccurrence, flow_branching::OccurrenceOrder>;
  using Flow = FlowSolution<SchedulingState, SchedulingLabel>;

  // None is owned; all outlive the tree. Creates the root node (0), which
  // carries no decision.
  SchedulingFlowBranchingConstraintTree(const SchedulingProblem& problem, const SchedulingContext& context,
                                        SchedulingDecisionDiagramBranchViewHelper& viewHelper);

  bool branch(std::uint32_t node, const Flow& flow, const AddChild& addChild) override;
  SchedulingDecisionDiagramBranchView& nodeView(std::uint32_t node) override { return nodes_.at(node); }
  // Re-propagates the engine model from its saved root state and applies
  // the active decisions on the chain from the root down to node; false
  // when the model is then in conflict.
  bool applyNode(std::uint32_t node) override;

  std::size_t nodeCount() const { return nodes_.size(); }
  const SchedulingBranchDecision& decision(std::uint32_t node) const { return nodes_.at(node).decision; }

  // The occurrences of the flow of the last branch call: by job, and the
  // best path of each resource (the most occurrences, else the earliest
  // last end).
  const std::vector<OccurrenceSet>& occurrencesOfJob() const { return occurrencesOfJob_; }
  const std::vector<std::vector<JobOccurrence>>& bestPathOfResource() const { return bestPathOfResource_; }

  // The pieces of branch, in their order (each applies the node first).
  void collectOccurrences(std::uint32_t node, const Flow& flow);
  bool branchBySequenceDive(std::uint32_t node, const AddChild& addChild);
  bool branchOnPredecessor(std::uint32_t node, const AddChild& addChild);
  bool branchOnAssignment(std::uint32_t node, const AddChild& addChild);
  bool branchByTimeDive(std::uint32_t node, const AddChild& addChild);
  bool branchOnTime(std::uint32_t node, const AddChild& addChild);

 private:
  // The selection key of an occurrence.
  struct Key {
    std::int64_t keyStartMin;
    std::int64_t start;
    std::int64_t end;
    std::int32_t resource;
    bool operator<(const Key& other) const;
  };
  Key keyOf(const JobOccurrence& o) const;
  // Among the jobs with two or more occurrences whose occurrence set passes
  // `eligible`, the one whose first occurrence has the smallest key (the
  // lowest job on ties); nullopt when none passes.
  template <class Eligible>
  std::optional<std::size_t> smallestSplitJob(Eligible eligible) const;

  // Applies one decision to the engine model and runs the fix-point.
  void applyDecision(const SchedulingBranchDecision& d);
  bool inConflict() const;
  std::optional<std::uint32_t> violatedJob() const;
  // Branches on the occurrence of job j that breaks its member's domain
  // (absent member, start below its start minimum, end above its end
  // maximum); false when none does.
  bool branchOnViolation(std::uint32_t node, std::uint32_t job, const AddChild& addChild);

  void appendChild(std::uint32_t parent, SchedulingBranchDecision decision, const AddChild& addChild);
  void branchOnResource(std::uint32_t node, std::int32_t job, std::int32_t resource, const AddChild& addChild);
  void branchOnStart(std::uint32_t node, std::int32_t job, std::int64_t v, const AddChild& addChild);
  void branchOnEnd(std::uint32_t node, std::int32_t job, std::int64_t v, const AddChild& addChild);
  void branchOnSequence(std::uint32_t node, std::int32_t resource, std::int32_t job, std::int64_t prev,
                        const AddChild& addChild);

  const SchedulingProblem* problem_;
  const SchedulingContext* context_;
  SchedulingDecisionDiagramBranchViewHelper* viewHelper_;
  // Node i is element i; a deque keeps every view in place while nodes are
  // added (the engine holds the current one).
  std::deque<SchedulingDecisionDiagramBranchView> nodes_;
  std::vector<OccurrenceSet> occurrencesOfJob_;
  std::vector<std::vector<JobOccurrence>> bestPathOfResource_;
};

}  // namespace vorlan::scheduling
