// The column-elimination search of the scheduling engine (tag "colelim").
//
// It proves lower bounds on the objective of a disjunctive scheduling model,
// and finds schedules on the way:
// 1. the disjunctive problem is extracted from the engine model
//    (SchedulingProblem: resources, jobs, precedences, objective);
// 2. a relaxed decision diagram of resource sequences is compiled from the
//    scheduling dynamic program (once, on first use);
// 3. each run performs one step of branch-and-refine over that diagram: at
//    most one flow solve on the best open branch node, a refinement where
//    the flow's paths have conflicts, or a branching;
// 4. every improved lower bound goes into the task's objective bounds (the
//    same record every search of the task publishes to), never above the
//    task's best schedule;
// 5. every flow that branch-and-refine accepts is turned into a schedule of
//    the engine model and, when it fixes everything and beats the task's
//    best, captured as the task's best solution.
//
// The master creates the search on the complete-search task through
// createColumnEliminationSearch. Runs happen on the task's thread; the
// task's stop reaches the diagram compilation and the flow solves through
// the model's stop flag, polled at every tick of their work.
#pragma once

#include <cstdint>
#include <memory>

#include "scheduling/colelim/BranchAndRefine.h"
#include "scheduling/colelim/FlowBranchingTree.h"
#include "scheduling/colelim/SchedulingDDBranchView.h"
#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/colelim/SchedulingDecisionDiagram.h"
#include "scheduling/colelim/SchedulingDynamicProgram.h"
#include "scheduling/colelim/SchedulingState.h"
#include "scheduling/search/SSearch.h"

namespace vorlan::scheduling {

using SchedulingBranchAndRefine = BranchAndRefine<SchedulingState, SchedulingLabel>;

// The flow-solver kind of a problem: the min-max LP on a makespan, the
// total-cost LP otherwise.
inline std::int32_t schedulingFlowSolverKind(const SchedulingProblem& problem) {
  return problem.isMakespan ? 3 : 2;
}

class SSearchColElim final : public SSearch {
 public:
  // Takes the problem extracted from args.model.
  SSearchColElim(const SSearchArgs& args, std::unique_ptr<SchedulingProblem> problem, bool dumpDiagrams);
  ~SSearchColElim() override;

  bool isCanceled() override { return false; }
  bool isDelayed() override { return false; }
  // One branch-and-refine step; false once it has ended (closed,
  // infeasible or interrupted), and on every later call.
  bool run() override;
  const char* tag() const override { return "colelim"; }

  const SchedulingProblem& problem() const { return *problem_; }
  SchedulingDecisionDiagram& diagram() { return *diagram_; }
  SchedulingFlowBranchingConstraintTree& tree() { return *tree_; }
  // Null before the first run.
  SchedulingBranchAndRefine* engine() { return engine_.get(); }

  // What branch-and-refine reports, turned into engine actions (public for
  // the tests, which drive them directly).
  // A lower bound w of the diagram's objective: objectiveScale x w +
  // objectiveOffset (rounded up on an integer term, with a 1e-6 slack),
  // clamped to the task's best schedule, into the task's bounds.
  void publishBound(double w);
  // The task's best schedule as branch-and-refine's cutoff.
  void passCutoff();
  // The schedule of an accepted flow: the jobs of the paths fixed in order
  // of their earliest ends; true when it was captured.
  bool scheduleFromFlow(const FlowSolution<SchedulingState, SchedulingLabel>& flow);
  // The task's best schedule as diagram paths, one per resource; false when
  // there is none or the diagram does not hold it.
  bool bestScheduleAsPaths(FlowSolution<SchedulingState, SchedulingLabel>& out) const;
  // After branch-and-refine dropped every node: the task's best schedule
  // is optimal, its value a lower bound of the first objective term.
  void closeOnBestSchedule();

 private:
  class CallbackToSolver;

  std::unique_ptr<SchedulingProblem> problem_;
  SchedulingContext context_;
  std::unique_ptr<SchedulingDynamicProgram> dynamicProgram_;
  std::unique_ptr<SchedulingDecisionDiagram> diagram_;
  std::unique_ptr<SchedulingDecisionDiagramBranchViewHelper> viewHelper_;
  std::unique_ptr<SchedulingFlowBranchingConstraintTree> tree_;
  std::unique_ptr<CallbackToSolver> callback_;
  std::unique_ptr<SchedulingBranchAndRefine> engine_;
  bool dumpDiagrams_;
};

// The search on args.model, or null: when no disjunctive problem is found
// (traced "Column elimination: Disjunctive scheduling problem detection
// failed" on "scheduling" at 4), or when the objective is of no kind the
// search is launched on unless forced (every job weighted, or resource
// terms only; traced "Column elimination: Will not launch on this type of
// objective"). maxArcs bounds the estimated diagram size.
std::unique_ptr<SSearch> createColumnEliminationSearch(const SSearchArgs& args, bool force, std::uint64_t maxArcs,
                                                       bool dumpDiagrams);

}  // namespace vorlan::scheduling
