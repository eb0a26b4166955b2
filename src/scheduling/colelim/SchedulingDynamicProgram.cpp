/*
 * Generates the states and labels of the relaxed diagram, and supplies the rules by which a filter
 * tightens it. Labels are enumerated from a state and turned into successors that forget which
 * jobs came before, so many sequences share one state. The sets and times in the node attributes
 * recover part of that lost knowledge. The caller owns these attributes and must reset them with
 * initNodeInfo, then merge arcs downward in topological order, testing each with admitDown, and
 * then upward in reverse order, testing each with admit. Row numbers given to arcs depend on the
 * order in which the constraints are registered.
 */
#include "scheduling/colelim/SchedulingDynamicProgram.h"

#include <algorithm>
#include <utility>

#include "core/NumericHelpers.h"
#include "scheduling/engine/variables/SIntervalVar.h"

namespace vorlan::scheduling {

void initNodeInfo(const SchedulingState& state, SchedulingNodeInfo& info) {
  if (state.type == kSchedulingJobState) {
    // Full sets are neutral for intersection and empty ones for union, so the first merged arc
    // simply replaces these values.
    info.allDown.set();
    info.someDown.reset();
    info.allUp.set();
    info.someUp.reset();
    info.earliestEnd = kSchedulingTimeMax;
    info.latestEnd = kSchedulingTimeMin;
  } else {
    // The propagate methods return early for these states, so the values are final: an opened
    // resource contributes no earlier jobs and no ready time.
    info.allDown.reset();
    info.someDown.reset();
    info.allUp.reset();
    info.someUp.reset();
    info.earliestEnd = kSchedulingTimeMin;
    info.latestEnd = kSchedulingTimeMax;
  }
}

SchedulingDynamicProgram::SchedulingDynamicProgram(const SchedulingProblem& problem, const SchedulingContext& context)
    : problem_(&problem), context_(&context) {}

SchedulingDynamicProgram::~SchedulingDynamicProgram() = default;

SchedulingState SchedulingDynamicProgram::rootState() { return SchedulingState{}; }

bool SchedulingDynamicProgram::isTerminal(const SchedulingState& state) {
  return state.type == kSchedulingTerminalState;
}

void SchedulingDynamicProgram::forEachLabel(const SchedulingState& state,
                                            const std::function<void(SchedulingLabel)>& visit, unsigned /*depth*/) {
  switch (state.type) {
    case kSchedulingRootState:
      for (std::size_t r = 0; r < problem_->resources.size(); ++r) {
        visit(SchedulingLabel{kSchedulingOpenLabel, static_cast<std::int32_t>(r)});
      }
      return;
    case kSchedulingOpenedState:
    case kSchedulingJobState: {
      const SchedulingResource& resource = problem_->resources.at(static_cast<std::size_t>(state.resource));
      const auto c = static_cast<std::size_t>(state.nbJobs);
      if (c < resource.intervals.size()) {
        for (std::size_t j = 0; j < problem_->jobs.size(); ++j) {
          // The last job is the one repetition a state can rule out; a sequence such as 1, 2, 1 is
          // still generated and left to the arc tests.
          if (state.type == kSchedulingJobState && static_cast<std::size_t>(state.lastJob) == j) continue;
          if (resource.excludedJobs.test(j)) continue;
          if (resource.member(j)->isAbsent()) continue;
          visit(SchedulingLabel{kSchedulingJobLabel, static_cast<std::int32_t>(j)});
        }
      }
      // This compares counts, not jobs: with two mandatory jobs, any two appended jobs allow
      // closing. admitDown later checks that the mandatory ones can be among them.
      if (state.nbJobs >= resource.nbMandatory) visit(SchedulingLabel{kSchedulingCloseLabel, 0});
      return;
    }
    case kSchedulingClosedState: visit(SchedulingLabel{kSchedulingTerminalLabel, 0}); return;
    default: return;
  }
}

// Sequences 3, 5 and 4, 5 on one resource both end in nbJobs 2, lastJob 5, and so in equal states.
// Closing also drops the count and the last job, which gives one closed state per resource.
SchedulingState SchedulingDynamicProgram::transition(const SchedulingState& state, SchedulingLabel label) {
  SchedulingState next;
  switch (label.type) {
    case kSchedulingOpenLabel:
      next.type = kSchedulingOpenedState;
      next.resource = label.index;
      break;
    case kSchedulingJobLabel:
      next.type = kSchedulingJobState;
      next.nbJobs = state.nbJobs + 1;
      next.lastJob = label.index;
      next.resource = state.resource;
      break;
    case kSchedulingCloseLabel:
      next.type = kSchedulingClosedState;
      next.resource = state.resource;
      break;
    default: next.type = kSchedulingTerminalState; break;
  }
  return next;
}

double SchedulingDynamicProgram::cost(const SchedulingState&, SchedulingLabel, const SchedulingState&) { return 0.0; }

// Equals the number of labels on a path appending every job: with 2 jobs, open, two jobs, close
// and terminal make 5.
unsigned SchedulingDynamicProgram::nbLayers() { return static_cast<unsigned>(problem_->jobs.size() + 3); }

int SchedulingDynamicProgram::arcCapacity(const SchedulingState&, SchedulingLabel, const SchedulingState&) { return 1; }

void SchedulingDynamicProgram::arcConstraints(const SchedulingState& from, SchedulingLabel label,
                                              const SchedulingState& /*to*/,
                                              const std::function<void(unsigned)>& add) {
  if (label.type != kSchedulingJobLabel) return;
  add(static_cast<unsigned>(label.index));
  // Makespan rows follow the job rows: with 5 jobs, job 3 on resource 2 is in rows 3 and 7.
  if (problem_->isMakespan) add(static_cast<unsigned>(problem_->jobs.size() + static_cast<std::size_t>(from.resource)));
}

// Job rows must be registered first and both groups in index order, because arcConstraints
// computes row numbers from that order and the values returned by registerConstraint are not kept.
unsigned SchedulingDynamicProgram::createConstraints(
    const std::function<unsigned(std::unique_ptr<FlowConstraint<SchedulingState, SchedulingLabel>>)>&
        registerConstraint) {
  unsigned created = 0;
  for (std::size_t j = 0; j < problem_->jobs.size(); ++j) {
    registerConstraint(std::make_unique<SchedulingExactly1Constraint>(0.0));
    ++created;
  }
  if (problem_->isMakespan) {
    for (std::size_t r = 0; r < problem_->resources.size(); ++r) {
      registerConstraint(std::make_unique<SchedulingMakespanConstraint>());
      ++created;
    }
  }
  return created;
}

std::int64_t SchedulingDynamicProgram::lengthMin(std::size_t r, std::size_t j) const {
  return problem_->resources.at(r).member(j)->domain.lengthMin;
}

std::int64_t SchedulingDynamicProgram::earliestEnd(const SchedulingState& u, const SchedulingNodeInfo& U,
                                                   SchedulingLabel label, std::int64_t release) const {
  const auto r = static_cast<std::size_t>(u.resource);
  const auto j = static_cast<std::size_t>(label.index);
  const std::int64_t len = lengthMin(r, j);
  std::int64_t ready = U.earliestEnd;
  // An opened state has no last job, so its lastJob field must not be used for a setup time. Setup
  // may overlap the wait for the release: earliest end 10, setup 3, release 15 and length 4 give
  // max(15, 13) + 4 = 19.
  if (u.type != kSchedulingOpenedState) {
    ready = addIntValues(ready, problem_->setupTime(r, static_cast<std::size_t>(u.lastJob), j));
  }
  return addIntValues(std::max(release, ready), len);
}

void SchedulingDynamicProgram::propagateDown(const SchedulingState& u, const SchedulingNodeInfo& U,
                                             SchedulingLabel label, std::int64_t release, const SchedulingState& v,
                                             SchedulingNodeInfo& V) const {
  if (v.type != kSchedulingJobState) return;
  const auto j = static_cast<std::size_t>(label.index);
  // Intersect first, then set j: U.allDown lacks j on an admitted arc, so the reverse order would
  // lose it. Every arc into v carries the same j, v's last job.
  V.allDown &= U.allDown;
  V.allDown.set(j);
  V.someDown |= U.someDown;
  V.someDown.set(j);
  V.earliestEnd = std::min(V.earliestEnd, earliestEnd(u, U, label, release));
  // Raises the minimum to the window's lower bound: arcs ending at 14 and 17 with bound 20 give
  // 20.
  if (v.optionalA && V.earliestEnd < *v.optionalA) V.earliestEnd = *v.optionalA;
}

void SchedulingDynamicProgram::propagateUp(const SchedulingState& v, const SchedulingNodeInfo& V,
                                           SchedulingLabel label, std::int64_t deadline, const SchedulingState& u,
                                           SchedulingNodeInfo& U) const {
  if (u.type != kSchedulingJobState) return;
  if (label.type == kSchedulingJobLabel) {
    const auto j = static_cast<std::size_t>(label.index);
    // V.allUp leaves out j, v's own job, so the intersection would drop it although it follows u
    // on this arc. It is kept if all arcs merged before had it. Example: an arc by job 1 with {2}
    // below gives {1, 2}; a second by job 2 with nothing below leaves {2}.
    const bool had = U.allUp.test(j);
    U.allUp &= V.allUp;
    if (had) U.allUp.set(j);
    U.someUp |= V.someUp;
    U.someUp.set(j);
  } else {
    // On a closing arc V's sets are empty, so allUp becomes empty: one path may end here.
    U.allUp &= V.allUp;
    U.someUp |= V.someUp;
  }
  std::int64_t b = deadline;
  if (v.type != kSchedulingClosedState) {
    // v is a job node: label appends its last job after u's.
    const auto r = static_cast<std::size_t>(u.resource);
    const auto j = static_cast<std::size_t>(label.index);
    const std::int64_t setup = problem_->setupTime(r, static_cast<std::size_t>(u.lastJob), j);
    // The next job must still fit after u: latest end 40, length 6 and setup 4 leave 30, and a
    // deadline of 28 lowers that to 28.
    b = std::min(b, subIntValues(subIntValues(V.latestEnd, lengthMin(r, j)), setup));
  }
  // The most generous arc decides, since one feasible continuation is enough; the window's upper
  // bound then caps the result.
  U.latestEnd = std::max(U.latestEnd, b);
  if (u.optionalB && *u.optionalB < U.latestEnd) U.latestEnd = *u.optionalB;
}

bool SchedulingDynamicProgram::admitDown(const SchedulingState& u, const SchedulingNodeInfo& U,
                                         SchedulingLabel label) const {
  switch (label.type) {
    case kSchedulingCloseLabel:
      return problem_->resources.at(static_cast<std::size_t>(u.resource)).mandatoryJobs.is_subset_of(U.someDown);
    case kSchedulingJobLabel: {
      const auto j = static_cast<std::size_t>(label.index);
      if (U.allDown.test(j)) return false;
      // A job that must come after j already lies on every path to u, so appending j would break
      // the precedence.
      if (U.allDown.intersects(problem_->jobs[j].successors)) return false;
      if (!U.someDown.test(j)) return true;
      // Each path to u holds nbJobs jobs drawn from someDown. With nbJobs 2 and someDown {1, 4}, a
      // path without repeats uses both, so appending 4 would repeat it; with {1, 4, 6} a path
      // without 4 may exist.
      return static_cast<std::size_t>(u.nbJobs) < U.someDown.count();
    }
    default: return true;
  }
}

bool SchedulingDynamicProgram::admit(const SchedulingState& v, const SchedulingNodeInfo& V, SchedulingLabel label,
                                     std::int64_t release, const SchedulingState& u,
                                     const SchedulingNodeInfo& U) const {
  if (label.type != kSchedulingJobLabel) return true;
  const auto j = static_cast<std::size_t>(label.index);
  // Also refuses job arcs into a node with no admitted out-arc, whose allUp is still full.
  if (V.allUp.test(j)) return false;
  if (V.allUp.intersects(problem_->jobs[j].predecessors)) return false;
  // Uses the end reached through this very arc, not V.earliestEnd, which is the minimum over all
  // arcs into v.
  if (earliestEnd(u, U, label, release) > V.latestEnd) return false;
  const SchedulingResource& resource = problem_->resources.at(static_cast<std::size_t>(v.resource));
  // At least nbMandatory - v.nbJobs more jobs must follow v, all from someUp. With nbMandatory 4,
  // nbJobs 2 and someUp {3, 5}, both are needed, so an arc for job 3 would force a repeat; a third
  // job in someUp lifts the refusal.
  if (V.someUp.test(j) &&
      static_cast<std::size_t>(resource.nbMandatory) >= V.someUp.count() + static_cast<std::size_t>(v.nbJobs)) {
    return false;
  }
  // A mandatory job that is neither above u, nor below v, nor j itself cannot be on any path
  // through this arc.
  SchedulingJobSet reachable = U.someDown | V.someUp;
  reachable.set(j);
  return resource.mandatoryJobs.is_subset_of(reachable);
}

}  // namespace vorlan::scheduling
