/*
 * Runs branch-and-refine over a decision diagram as one of the engine's searches, one node step
 * per run call. The creation function detects a disjunctive scheduling problem in the model and
 * builds the search on it; the first run then creates the branch-and-refine engine. During a step
 * the callback object carries data both ways: proved bounds and accepted flows go to the shared
 * bounds and solution store, while the stop flag, the cutoff and the best schedule go to the
 * engine. Turning a flow into a schedule changes the shared model, so run propagates it from
 * scratch after a step unless a stop was requested.
 */
#include "scheduling/colelim/ColumnEliminationSearch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "scheduling/colelim/ScheduleToPaths.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"

namespace vorlan::scheduling {

namespace column_elimination_search {

// The value of objective term i in a snapshot, if the term is fixed there.
std::optional<double> termValue(const SObjectiveValues& values, std::size_t i) {
  // An index past the snapshot, an unfixed term and an absent one all give no value, so callers
  // need a single test.
  if (i >= values.terms.size() || !values.isTermFixed(i)) return std::nullopt;
  const SObjectiveValues::Term& term = values.terms[i];
  if (term.isInteger != 0) {
    const SObjectiveValues::IntegerRecord& r = values.integerRanges[term.slot];
    if (r.absent != 0) return std::nullopt;
    // The term is fixed, so its lower end is its value.
    return static_cast<double>(r.lo);
  }
  const SObjectiveValues::FloatRecord& r = values.floatRanges[term.slot];
  if (r.absent != 0) return std::nullopt;
  return r.lo;
}

bool isIntegerTerm(const SModel& model, std::size_t i) {
  const SObjective* objective = model.objective;
  // A missing objective or term counts as not integer, and its bounds are then used without
  // rounding.
  return objective != nullptr && i < objective->terms.size() && objective->terms[i] != nullptr &&
         objective->terms[i]->type() == SVarType::Integer;
}

}  // namespace column_elimination_search

// Connects branch-and-refine to the engine: ticks poll the model's stop
// flag, bounds and accepted flows become engine bounds and schedules, the
// task's best schedule becomes the cutoff.
class SSearchColElim::CallbackToSolver final : public BranchAndRefineCallback<SchedulingState, SchedulingLabel> {
 public:
  explicit CallbackToSolver(SSearchColElim& search) : search_(search) {}

  void tick() override {
    SModel& model = *search_.model;
    // The model is ticked only while no stop is pending; the flag is read again afterwards because
    // the tick itself may raise it.
    if (model.stopRequested == 0) model.tick();
    if (model.stopRequested != 0) {
      if (SchedulingBranchAndRefine* engine = search_.engine()) engine->stop();
    }
  }
  // Only the value is used: the term it belongs to is taken from the detected problem, not from
  // the pair's first member.
  void newBound(std::pair<double, double> bound) override { search_.publishBound(bound.second); }
  void synchronize() override { search_.passCutoff(); }
  void incumbentFlow(std::optional<FlowSolution<SchedulingState, SchedulingLabel>>& solution) override {
    // The paths are built in a local, so solution is set only when the whole conversion succeeded;
    // the engine's relay stops asking callbacks once it is set.
    FlowSolution<SchedulingState, SchedulingLabel> paths;
    if (search_.bestScheduleAsPaths(paths)) solution = std::move(paths);
  }
  void onSolution(const BranchAndRefineNode&, const FlowSolution<SchedulingState, SchedulingLabel>& flow) override {
    if (search_.dumpDiagrams_) search_.diagram_->writeDot("best_solution.dot", &flow);
    // The result is not needed here: a flow that yields no better schedule leaves the solution
    // store as it was.
    search_.scheduleFromFlow(flow);
  }

 private:
  SSearchColElim& search_;
};

SSearchColElim::SSearchColElim(const SSearchArgs& args, std::unique_ptr<SchedulingProblem> problem, bool dumpDiagrams)
    : SSearch(args), problem_(std::move(problem)), dumpDiagrams_(dumpDiagrams) {
  // The order matters: the context must hold the model and problem, and each object below receives
  // references to ones built before it.
  context_.model = model;
  context_.problem = problem_.get();
  dynamicProgram_ = std::make_unique<SchedulingDynamicProgram>(*problem_, context_);
  diagram_ = std::make_unique<SchedulingDecisionDiagram>(*problem_, *dynamicProgram_);
  viewHelper_ = std::make_unique<SchedulingDecisionDiagramBranchViewHelper>(*problem_, context_, *diagram_,
                                                                            *dynamicProgram_, dumpDiagrams);
  tree_ = std::make_unique<SchedulingFlowBranchingConstraintTree>(*problem_, context_, *viewHelper_);
  callback_ = std::make_unique<CallbackToSolver>(*this);
}

// Defined after CallbackToSolver, so that type is complete where callback_ is destroyed.
SSearchColElim::~SSearchColElim() = default;

bool SSearchColElim::run() {
  // The callbacks run inside runStep, so their floating-point work falls under this rounding mode
  // too.
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  // The engine is kept between calls, so each run continues with the open nodes the previous one
  // left.
  if (!engine_) {
    BranchAndRefineSettings settings;
    settings.flowSolverKind = schedulingFlowSolverKind(*problem_);
    settings.exactOnSuccess = 1;
    settings.traceChannel = 1;
    settings.dumpDiagrams = dumpDiagrams_;
    SchedulingDecisionDiagram* diagram = diagram_.get();
    // One unit of flow is sent per resource. The DOT writer ignores the view it is handed and
    // writes the search's own diagram.
    engine_ = std::make_unique<SchedulingBranchAndRefine>(
        *tree_, static_cast<std::uint32_t>(problem_->nbResources()), 0u, settings,
        [diagram](AbstractDecisionDiagram<SchedulingState, SchedulingLabel>&, const std::string& fileName,
                  const FlowSolution<SchedulingState, SchedulingLabel>* solution) {
          diagram->writeDot(fileName, solution);
        });
    engine_->callbacks.push_back(callback_.get());
  }
  const BranchAndRefineStatus status = engine_->runStep();
  // This status means that the open nodes ran out without an accepted flow; the task may still
  // hold a schedule in its solution store.
  if (status == BranchAndRefineStatus::kInfeasible) closeOnBestSchedule();
  // The step leaves the decisions of a node, a dive or a schedule on the
  // model the task's other searches share: they find its root again.
  if (model->stopRequested == 0) model->propagateFromScratch(false);
  // True asks for another step; closed, infeasible and interrupted end the search.
  return !isFinal(status);
}

void SSearchColElim::closeOnBestSchedule() {
  // Every node was dropped: infeasible under the objective cut of the
  // task's best schedule, or bounded above it. No schedule beats that
  // one, which is therefore a lower bound of the first objective term (of
  // a later term it says nothing: a schedule worse there may be better on
  // an earlier term).
  const std::size_t i = problem_->objectiveIndex;
  if (i != 0 || bounds == nullptr || solutionStore == nullptr || !solutionStore->allFixed) return;
  const std::optional<double> best = column_elimination_search::termValue(solutionStore->objectiveValues, i);
  // The status is raised only when the bounds accept the value as a change.
  if (best && bounds->setLowerBound(i, *best)) setStatus(kImprovedBounds);
}

void SSearchColElim::publishBound(double w) {
  // The bound arrives in the diagram's units and is first converted to those of the objective
  // term; when there is no conversion, nothing is published.
  const std::optional<double> scaled = problem_->objectiveBound(w);
  if (!scaled || bounds == nullptr) return;
  const std::size_t i = problem_->objectiveIndex;
  double v = *scaled;
  const bool integer = column_elimination_search::isIntegerTerm(*model, i);
  if (integer) {
    // An integer term can't lie strictly between integers, so rounding up keeps the bound valid
    // and makes it stronger: 7.2 becomes 8. Undefined or infinite results are dropped.
    const std::int64_t rounded = ceilToInt64(v);
    if (rounded == kIntUndefined || rounded >= kSPlusInf || rounded <= kSMinusInf) return;
    v = static_cast<double>(rounded);
  }
  // The diagram is evaluated under the objective cut of the task's best
  // schedule: what it proves holds of the schedules better than that one,
  // which itself stays feasible.
  if (solutionStore != nullptr && solutionStore->allFixed) {
    const std::optional<double> best = column_elimination_search::termValue(solutionStore->objectiveValues, i);
    // With a proved bound of 120 and a best schedule of 115, the bound published is 115.
    if (best && *best < v) v = *best;
  }
  if (bounds->setLowerBound(i, v)) setStatus(kImprovedBounds);
}

// Called on each synchronisation; repeating a value is harmless, since the engine ignores a cutoff
// that is not below the one it holds.
void SSearchColElim::passCutoff() {
  if (!engine_ || solutionStore == nullptr || !solutionStore->allFixed) return;
  const std::size_t i = problem_->objectiveIndex;
  const std::optional<double> w = column_elimination_search::termValue(solutionStore->objectiveValues, i);
  if (!w || !std::isfinite(*w)) return;
  const double o = problem_->objectiveOffset;
  // The objective value is taken back to the diagram's units by removing the offset and dividing
  // by the scale: 50 with offset 10 and scale 4 gives 10. For an integer term the difference is
  // floored before the division.
  double g = *w - o;
  if (column_elimination_search::isIntegerTerm(*model, i)) {
    const std::int64_t floored = floorToInt64(g);
    if (floored == kIntUndefined || floored >= kSPlusInf || floored <= kSMinusInf) return;
    g = static_cast<double>(floored);
  }
  engine_->setUpperBound(g / problem_->objectiveScale);
}

// Replays the flow on the model as a list schedule: the paths are merged by always taking the next
// job that can end earliest, fixing it there and propagating. Any conflict abandons the flow. The
// decisions stay on the model on return, whatever the result, and run clears them.
bool SSearchColElim::scheduleFromFlow(const FlowSolution<SchedulingState, SchedulingLabel>& flow) {
  SModel& m = *model;
  m.propagateFromScratch(true);
  if (m.conflict != nullptr) return false;
  // One cursor per path, starting at 1: the first step of a path is never read.
  std::vector<std::size_t> cursor(flow.paths.size(), 1);
  while (true) {
    std::optional<std::size_t> chosen;
    std::int64_t chosenEnd = 0;
    SIntervalVar* chosenMember = nullptr;
    for (std::size_t p = 0; p < flow.paths.size(); ++p) {
      const auto& path = flow.paths[p];
      if (cursor[p] >= path.size()) continue;
      const auto& step = path[cursor[p]];
      // The cursor is not moved past a step without a job, so such a step ends its path for this
      // replay.
      if (!step.label.isJob()) continue;
      const auto job = static_cast<std::size_t>(step.label.index);
      const auto resource = static_cast<std::size_t>(step.from->resource);
      SIntervalVar* member = problem_->resources.at(resource).member(job);
      // The model has already ruled this job out on the resource the flow chose, so the flow can't
      // be followed.
      if (member->isAbsent()) return false;
      const std::int64_t end = member->domain.endMin;
      // The comparison is strict, so ties go to the lowest path index: earliest ends 9, 7 and 7
      // select path 1.
      if (!chosen || end < chosenEnd) {
        chosen = p;
        chosenEnd = end;
        chosenMember = member;
      }
    }
    // No path has a job left to place.
    if (!chosen) break;
    const auto& step = flow.paths[*chosen][cursor[*chosen]];
    SIntervalVar* key = problem_->jobs.at(static_cast<std::size_t>(step.label.index)).keyInterval;
    // The end is fixed on the job's key interval, while presence is set on the member for the
    // chosen resource. Each call is made only if the previous one left no conflict, and
    // propagation must finish before the next round, which reads the earliest ends it updated.
    key->setEndRange(chosenEnd, chosenEnd);
    if (m.conflict == nullptr) chosenMember->setPresent();
    if (m.conflict == nullptr) m.propagate();
    if (m.conflict != nullptr) return false;
    ++cursor[*chosen];
  }
  // Placing the jobs may leave other variables open; only a completely fixed model counts as a
  // schedule.
  if (!SSolution(m).allFixed) return false;
  const SObjectiveValues values(m);
  const bool better = solutionStore != nullptr &&
                      (!solutionStore->allFixed || values.compare(solutionStore->objectiveValues) > 0);
  if (!better) return false;
  // The schedule is captured while the model still holds its decisions, and the objective cut is
  // updated after that.
  solutionStore->capture(m, true);
  setStatus(kHasSolution | kImprovedSolution);
  m.updateObjectiveCut();
  return true;
}

// Rebuilds the job order of each resource from the stored snapshot, not from the live model, and
// lets the diagram turn those sequences into paths. False means that no start flow is available.
bool SSearchColElim::bestScheduleAsPaths(FlowSolution<SchedulingState, SchedulingLabel>& out) const {
  if (solutionStore == nullptr || !solutionStore->allFixed) return false;
  const SSolution& best = *solutionStore;
  ResourceSequences lists(problem_->nbResources());
  for (std::size_t r = 0; r < problem_->nbResources(); ++r) {
    const SDisjointCt* constraint = problem_->resources[r].constraint;
    const SListVar* list = constraint->list;
    // Without a list variable in the snapshot the order on this resource is unknown, so the whole
    // conversion is given up.
    if (list == nullptr || list->listIndex >= best.lists.size()) return false;
    const SListDomain& order = best.lists[list->listIndex].domain;
    for (std::uint32_t k = 0; k < order.headSize(); ++k) {
      const std::uint32_t element = order.elementAt(k);
      if (element >= constraint->intervals.size()) return false;
      const SIntervalVar* interval = constraint->intervals[element];
      const auto job = problem_->jobOfInterval.find(interval);
      // An interval that belongs to no detected job is skipped and does not fail the conversion.
      if (job == problem_->jobOfInterval.end()) continue;
      std::int64_t end = 0;
      if (interval->intervalIndex < best.intervals.size()) {
        const SIntervalDomain& d = best.intervals[interval->intervalIndex];
        // The end stays 0 when the interval is absent or lies beyond the snapshot.
        if (d.absent == 0) end = d.endMin;
      }
      lists[r].push_back(ScheduledJob{static_cast<std::int32_t>(job->second), end});
    }
  }
  return diagram_->pathsFromSequences(lists, out);
}

// Gives null when there is no model, when detection fails or when the objective is of an
// unsupported type; callers must be ready for that.
std::unique_ptr<SSearch> createColumnEliminationSearch(const SSearchArgs& args, bool force, std::uint64_t maxArcs,
                                                       bool dumpDiagrams) {
  if (args.model == nullptr) return nullptr;
  std::unique_ptr<SchedulingProblem> problem = SchedulingProblem::detect(*args.model, maxArcs);
  if (!problem) {
    if (auto* os = trace(TraceChannel::Scheduling, 4)) {
      *os << "Column elimination: Disjunctive scheduling problem detection failed" << std::endl;
    }
    return nullptr;
  }
  if (auto* os = trace(TraceChannel::Scheduling, 4)) {
    *os << "Column elimination: Disjunctive scheduling problem detected" << std::endl;
  }
  // The force flag overrides this objective test only; a problem that was not detected is refused
  // regardless.
  if (!problem->allJobsWeighted && !problem->resourceTermsOnly && !force) {
    if (auto* os = trace(TraceChannel::Scheduling, 4)) {
      *os << "Column elimination: Will not launch on this type of objective" << std::endl;
    }
    return nullptr;
  }
  return std::make_unique<SSearchColElim>(args, std::move(problem), dumpDiagrams);
}

}  // namespace vorlan::scheduling
