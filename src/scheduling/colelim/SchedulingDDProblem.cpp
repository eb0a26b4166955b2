/*
 * Turns an engine model into a numbered scheduling problem, or refuses it with a reason. Detection
 * first gathers the non-absent intervals under sequence lists, then fills a fresh problem in a
 * fixed order: jobs, resources, size estimate, precedences, objective. The order matters because
 * resources are filled from the jobs' member maps, the estimate counts the resources' intervals,
 * and precedence arcs are matched through the key intervals recorded with the jobs. Job and
 * resource numbers are positions in the two vectors and index the bit sets and tables. The
 * remaining queries only read the result.
 */
#include "scheduling/colelim/SchedulingDDProblem.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "scheduling/colelim/SchedulingObjective.h"
#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"

namespace vorlan::scheduling {

// What detection gathers before the problem's records exist. Every map is
// ordered by object index, so that the numbering of resources and jobs is
// the same on every run and platform.
struct SchedulingProblem::Detection {
  // By sequence list index: the no-overlap constraints sharing the list, in
  // model order.
  std::map<std::uint32_t, std::vector<SDisjointCt*>> groups;
  // By interval index: the interval and the index of its sequence list.
  std::map<std::uint32_t, std::pair<SIntervalVar*, std::uint32_t>> sequenceOf;
  // By job: sequence list index -> member interval.
  std::vector<std::map<std::uint32_t, SIntervalVar*>> members;
};

const char* describe(SchedulingRefusal refusal) {
  switch (refusal) {
    case SchedulingRefusal::kAccepted: return "accepted";
    case SchedulingRefusal::kNoObjective: return "the objective has no term";
    case SchedulingRefusal::kSharedInterval: return "an interval lies under two sequences";
    case SchedulingRefusal::kTooManyIntervals: return "too many intervals on no-overlap resources";
    case SchedulingRefusal::kNoResource: return "no no-overlap constraint with a possible interval";
    case SchedulingRefusal::kSharedMember: return "an interval is a member of two alternatives";
    case SchedulingRefusal::kPartialAlternative:
      return "an alternative has members off the resources or two members on one resource";
    case SchedulingRefusal::kNoJob: return "no job";
    case SchedulingRefusal::kTooLarge: return "the decision diagram would be too large";
    case SchedulingRefusal::kObjectiveNotRecognised: return "no objective term of a recognised form";
  }
  return "unknown";
}

SListVar* SchedulingResource::sequence() const { return constraint != nullptr ? constraint->list : nullptr; }

// On success the reason stays kAccepted, as set up front; a refusal overwrites it and returns
// null, which also frees a partly built problem.
std::unique_ptr<SchedulingProblem> SchedulingProblem::detect(SModel& model, std::uint64_t maxArcs,
                                                             SchedulingRefusal* why) {
  SchedulingRefusal refusal = SchedulingRefusal::kAccepted;
  auto refuse = [&](SchedulingRefusal r) -> std::unique_ptr<SchedulingProblem> {
    if (why != nullptr) *why = r;
    return nullptr;
  };
  if (why != nullptr) *why = SchedulingRefusal::kAccepted;
  if (model.objective == nullptr || model.objective->terms.empty()) return refuse(SchedulingRefusal::kNoObjective);

  Detection detection;
  for (SConstraint* ct : model.disjoints) {
    auto* disjoint = dynamic_cast<SDisjointCt*>(ct);
    if (disjoint == nullptr || disjoint->list == nullptr) continue;
    const std::uint32_t list = disjoint->list->id;
    // A list that already has a group only gains the constraint: its intervals are not scanned, so
    // members and positions come from the group's first constraint alone.
    auto group = detection.groups.find(list);
    if (group != detection.groups.end()) {
      group->second.push_back(disjoint);
      continue;
    }
    bool recorded = false;
    for (SIntervalVar* interval : disjoint->intervals) {
      if (interval == nullptr || interval->isAbsent()) continue;
      // This also refuses an interval listed twice in one constraint, since the first occurrence
      // is already recorded.
      if (detection.sequenceOf.count(interval->id) != 0) return refuse(SchedulingRefusal::kSharedInterval);
      detection.sequenceOf.emplace(interval->id, std::make_pair(interval, list));
      // The size is tested after the insertion, so exactly kMaxIntervals intervals pass and the
      // next one refuses the model.
      if (detection.sequenceOf.size() > kMaxIntervals) return refuse(SchedulingRefusal::kTooManyIntervals);
      recorded = true;
    }
    // A constraint whose intervals are all absent opens no group, so a later constraint on the
    // same list is scanned as if it were the first.
    if (recorded) detection.groups.emplace(list, std::vector<SDisjointCt*>{disjoint});
  }
  if (detection.groups.empty()) return refuse(SchedulingRefusal::kNoResource);

  auto problem = std::unique_ptr<SchedulingProblem>(new SchedulingProblem());
  problem->model = &model;
  if (!problem->buildJobs(detection, refusal)) return refuse(refusal);
  if (problem->jobs.empty()) return refuse(SchedulingRefusal::kNoJob);
  problem->buildResources(detection);
  // Must follow buildResources: with no resources filled in, the estimate would be 0 and any
  // budget would accept the model.
  if (problem->estimatedArcs() > maxArcs) return refuse(SchedulingRefusal::kTooLarge);
  problem->addPrecedences();
  if (!problem->recogniseObjective()) return refuse(SchedulingRefusal::kObjectiveNotRecognised);
  return problem;
}

// Numbers the jobs in two passes, alternatives first and then lone present intervals. The keys
// vector and detection.members grow together, so one index serves as job number in both. Returns
// false with the reason set when an alternative cannot be represented; finding no job at all still
// returns true and is left to the caller.
bool SchedulingProblem::buildJobs(Detection& detection, SchedulingRefusal& why) {
  std::vector<SIntervalVar*> keys;
  for (SConstraint* ct : model->alternatives) {
    auto* alternative = dynamic_cast<SAlternativeCt*>(ct);
    if (alternative == nullptr || alternative->master == nullptr || !alternative->master->isPresent()) continue;
    if (!alternative->isCardinalityPresent() || alternative->minCardinality() != 1 ||
        alternative->maxCardinality() != 1) {
      continue;
    }
    std::map<std::uint32_t, SIntervalVar*> members;
    for (SIntervalVar* member : alternative->members) {
      // Absent members were never recorded in sequenceOf, so they count as off the resources here
      // and make the size test below fail if another member is on one.
      auto found = detection.sequenceOf.find(member->id);
      if (found == detection.sequenceOf.end()) continue;
      // The map holds members of earlier accepted alternatives only. A member repeated inside this
      // alternative is caught by the size test instead.
      if (jobOfInterval.count(member) != 0) {
        why = SchedulingRefusal::kSharedMember;
        return false;
      }
      members.emplace(found->second.second, member);  // a second member on one resource does not enter
    }
    // An alternative with no member on a resource is passed over, not refused: it has no part in
    // the sequencing.
    if (members.empty()) continue;
    // One comparison catches both partial cases. With three members, two on list 4 and one on list
    // 7, the map holds 2 entries against 3 members and the model is refused.
    if (members.size() != alternative->members.size()) {
      why = SchedulingRefusal::kPartialAlternative;
      return false;
    }
    const auto job = static_cast<std::uint32_t>(keys.size());
    // The job maps are written only after the checks have passed, so a skipped alternative leaves
    // no trace that could make a later one look shared.
    for (const auto& entry : members) jobOfInterval[entry.second] = job;
    jobOfKeyInterval[alternative->master] = job;
    keys.push_back(alternative->master);
    detection.members.push_back(std::move(members));
  }
  // The fixed-present intervals that no accepted alternative holds, by
  // increasing index. A master of an accepted alternative lying on a
  // resource itself is already its job's key and stays out of the
  // resource's jobs.
  for (const auto& entry : detection.sequenceOf) {
    SIntervalVar* interval = entry.second.first;
    // An optional interval outside the accepted alternatives gets no job, although it stays in the
    // constraint's interval list.
    if (!interval->isPresent() || jobOfInterval.count(interval) != 0 || jobOfKeyInterval.count(interval) != 0) {
      continue;
    }
    const auto job = static_cast<std::uint32_t>(keys.size());
    jobOfInterval[interval] = job;
    jobOfKeyInterval[interval] = job;
    keys.push_back(interval);
    detection.members.push_back({{entry.second.second, interval}});
  }
  // The bit sets are sized only now because their length is the final job count; the new bits
  // start clear.
  const std::size_t n = keys.size();
  jobs.assign(n, SchedulingJob{});
  for (std::size_t j = 0; j < n; ++j) {
    jobs[j].predecessors.resize(n);
    jobs[j].successors.resize(n);
    jobs[j].keyInterval = keys[j];
  }
  endPredecessors.assign(n, {});
  return true;
}

// Resource numbers follow the map's increasing list index. Jobs are visited in increasing order,
// so local indices are too: if jobs 0 and 2 of three have members here, intervals has 2 entries
// and localOfJob is {0, 0, 1}. The 0 of job 1 is a filler, so excludedJobs must be consulted
// before using it.
void SchedulingProblem::buildResources(Detection& detection) {
  const std::size_t n = jobs.size();
  for (const auto& group : detection.groups) {
    const std::uint32_t list = group.first;
    SDisjointCt* c = group.second.front();
    const auto r = static_cast<std::uint32_t>(resources.size());
    SchedulingResource& resource = resources.emplace_back();
    resource.constraint = c;
    resource.mandatoryJobs.resize(n);
    resource.excludedJobs.resize(n);
    resource.localOfJob.assign(n, 0);
    resource.jobOfPosition.assign(c->intervals.size(), 0);
    for (std::size_t j = 0; j < n; ++j) {
      const std::map<std::uint32_t, SIntervalVar*>& members = detection.members[j];
      auto found = members.find(list);
      if (found == members.end()) {
        resource.excludedJobs.set(j);
        continue;
      }
      SIntervalVar* interval = found->second;
      resourceOfInterval[interval] = r;
      resource.localOfJob[j] = static_cast<std::int32_t>(resource.intervals.size());
      resource.intervals.push_back(interval);
      // A job with a single member has no other resource to go to, so it is mandatory here.
      if (members.size() == 1) {
        resource.mandatoryJobs.set(j);
        ++resource.nbMandatory;
      }
      // The position is looked up in the constraint's own list, which may also hold intervals
      // without a job; local indices and positions can therefore differ, and the transition matrix
      // is indexed by position.
      const auto at = std::find(c->intervals.begin(), c->intervals.end(), interval);
      const auto p = static_cast<std::int32_t>(at - c->intervals.begin());
      resource.positionOfLocal.push_back(p);
      if (at != c->intervals.end()) resource.jobOfPosition[static_cast<std::size_t>(p)] = static_cast<std::int32_t>(j);
    }
  }
}

std::uint64_t SchedulingProblem::estimatedArcs() const {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  for (const SchedulingResource& resource : resources) {
    const std::uint64_t n = resource.intervals.size();
    // Without this test a resource with no members would still add the constant 2 to the total.
    if (n == 0) continue;
    // n <= kMaxIntervals, so n ((n - 1)^2 + 2) + 2 fits in 64 bits.
    const std::uint64_t arcs = n * ((n - 1) * (n - 1) + 2) + 2;
    // The room left is compared before adding, so the sum stops at the maximum instead of wrapping
    // to a small value that would pass the budget.
    total = arcs > kMax - total ? kMax : total + arcs;
  }
  return total;
}

// Records direct arcs between key intervals only, with no transitive closure. An arc touching an
// alternative's member rather than its master finds no key and is passed over.
void SchedulingProblem::addPrecedences() {
  if (model->precNet == nullptr) return;
  for (const auto& owned : model->precNet->arcs) {
    const SPrecNetArc* arc = owned.get();
    if (arc == nullptr || arc->source() == nullptr || arc->target() == nullptr) continue;
    const std::int64_t d = arc->length();
    if (d < 0) continue;  // also the undefined length
    const SPrecNetNode* u = arc->sourceNode();
    const SPrecNetNode* v = arc->targetNode();
    if (!u->isInterval() || !v->isInterval()) continue;
    if (!(u->isStart() || u->isEnd()) || !(v->isStart() || v->isEnd())) continue;
    // A zero-length arc from a's start to b's end lets b finish exactly when a starts, so it does
    // not put a before b.
    if (d == 0 && u->isStart() && v->isEnd()) continue;
    const SIntervalVar* from = static_cast<const SPrecNetIntervalNode*>(u)->var;
    const SIntervalVar* to = static_cast<const SPrecNetIntervalNode*>(v)->var;
    auto a = jobOfKeyInterval.find(from);
    auto b = jobOfKeyInterval.find(to);
    // Arcs inside one job, such as from its start to its own end, would make the job its own
    // predecessor.
    if (a == jobOfKeyInterval.end() || b == jobOfKeyInterval.end() || a->second == b->second) continue;
    jobs[b->second].predecessors.set(a->second);
    jobs[a->second].successors.set(b->second);
    // Arcs leaving a start mark a predecessor but stay out of this list, which is kept for those
    // bound to the end of a.
    if (u->isEnd()) endPredecessors[b->second].push_back(a->second);
  }
  // Two arcs between the same jobs, say end to start and end to end, enter the job twice. Sorting
  // first brings repeats together for std::unique: {2, 0, 2} becomes {0, 2, 2}, then {0, 2}.
  for (std::vector<std::uint32_t>& list : endPredecessors) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
}

std::int64_t SchedulingProblem::setupTime(std::size_t r, std::size_t fromJob, std::size_t toJob) const {
  const SchedulingResource& resource = resources.at(r);
  const SConstantMatrix* matrix = resource.constraint->matrix;
  if (matrix == nullptr) return 0;
  return matrix->at(static_cast<std::int32_t>(positionOfJob(r, fromJob)),
                    static_cast<std::int32_t>(positionOfJob(r, toJob)));
}

// Goes from job to local index to position. The job must have a member on r: an excluded job has
// local index 0 and would yield the position of another job's member.
std::uint32_t SchedulingProblem::positionOfJob(std::size_t r, std::size_t job) const {
  const SchedulingResource& resource = resources.at(r);
  return static_cast<std::uint32_t>(
      resource.positionOfLocal.at(static_cast<std::size_t>(resource.localOfJob.at(job))));
}

std::optional<double> SchedulingProblem::objectiveBound(double w) const {
  if (!std::isfinite(w) || isSaturatedSchedulingCost(w)) return std::nullopt;
  const double value = objectiveScale * w + objectiveOffset;
  // Scaling a finite w can still overflow, so the result is tested as well. With scale 2 and
  // offset 5, w = 10 gives 25.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace vorlan::scheduling
