// The disjunctive scheduling problem behind column elimination.
//
// SchedulingProblem::detect reads an engine model and decides whether it is
// a disjunctive scheduling problem the decision diagram can bound:
// - resources: groups of no-overlap constraints sharing one sequence list;
// - jobs: alternatives choosing exactly one member, each member on its own
//   resource, or single fixed-present intervals of a resource;
// - precedences between jobs, from the precedence network;
// - an objective term read as a weighted sum of job ends, late indicators,
//   tardiness and resource completion times, or as a makespan
//   (SchedulingObjective.h).
// The problem is read, never changed, by the dynamic program, the views,
// the branching tree and the search. Variable domains change during the
// search; readers see them live through the interval pointers.
//
// Numbering is reproducible: resources follow the increasing index of their
// sequence list in the model's object list, alternative jobs come first in
// the model's alternative order, single-interval jobs follow in increasing
// interval index. No numbering depends on a hash map's iteration order.
#pragma once

#include <boost/dynamic_bitset.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "scheduling/engine/SObject.h"

namespace vorlan {
class SDisjointCt;
class SFloatVar;
class SIntegerVar;
class SIntervalVar;
class SListVar;
class SModel;
class SVar;
}  // namespace vorlan

namespace vorlan::scheduling {

// A set of jobs: one bit per job of the problem, in 32-bit words (job j is
// bit j mod 32 of word j / 32); bits beyond the job count stay clear.
using SchedulingJobSet = boost::dynamic_bitset<std::uint32_t>;

// Engine objects hashed and compared by their index in the model's object
// list.
struct SObjectIndexHash {
  template <class T>
  std::size_t operator()(const T* object) const noexcept {
    return static_cast<const SObject*>(object)->id;
  }
};
struct SObjectIndexEqual {
  template <class T>
  bool operator()(const T* a, const T* b) const noexcept {
    return static_cast<const SObject*>(a)->id == static_cast<const SObject*>(b)->id;
  }
};
template <class Value>
using SIntervalMap = std::unordered_map<const SIntervalVar*, Value, SObjectIndexHash, SObjectIndexEqual>;

// Why detect refused a model (kAccepted when it did not).
enum class SchedulingRefusal : std::int32_t {
  kAccepted = 0,
  kNoObjective,           // the objective has no term
  kSharedInterval,        // a non-absent interval under two sequence lists
  kTooManyIntervals,      // more than kMaxIntervals intervals on resources
  kNoResource,            // no no-overlap constraint with a non-absent interval
  kSharedMember,          // an interval member of two alternatives
  kPartialAlternative,    // an exactly-one alternative with only some members on distinct resources
  kNoJob,
  kTooLarge,              // the diagram estimate is above the arc budget
  kObjectiveNotRecognised,
};

// The message naming a refusal, for traces.
const char* describe(SchedulingRefusal refusal);

struct SchedulingResource {
  SDisjointCt* constraint = nullptr;  // the group's first constraint; not owned
  SchedulingJobSet mandatoryJobs;     // jobs whose only member is here
  SchedulingJobSet excludedJobs;      // jobs without a member here
  std::int32_t nbMandatory = 0;       // bits of mandatoryJobs
  double completionWeight = 0.0;      // weight of the resource's completion time
  std::vector<std::int32_t> localOfJob;      // by job: local index of its member (0 when excluded)
  std::vector<SIntervalVar*> intervals;      // by local index: the members, in job order
  std::vector<std::int32_t> positionOfLocal; // by local index: position in constraint's interval list
  std::vector<std::int32_t> jobOfPosition;   // by position in the interval list: job (0 when no member)

  // The sequence list of the group.
  SListVar* sequence() const;
  bool hasMember(std::size_t job) const { return !excludedJobs.test(job); }
  // The member interval of a job that has one here (std::out_of_range for a
  // job index at or beyond the job count).
  SIntervalVar* member(std::size_t job) const { return intervals.at(static_cast<std::size_t>(localOfJob.at(job))); }
};

struct SchedulingJob {
  SchedulingJobSet predecessors;  // jobs with a precedence arc into this job
  SchedulingJobSet successors;    // jobs this job has a precedence arc into
  double endWeight = 0.0;
  double lateWeight = 0.0;
  std::int64_t lateDueDate = 0;   // late when the end is above it
  double tardinessWeight = 0.0;
  std::int64_t tardinessDueDate = 0;
  SIntervalVar* keyInterval = nullptr;  // the alternative's master or the interval itself; not owned
};

class SchedulingProblem {
 public:
  // Intervals on resources above this refuse the model.
  static constexpr std::size_t kMaxIntervals = 10000;

  // The problem of the model, or null (why, when given, tells the reason).
  // maxArcs: the arc budget the diagram estimate must fit in.
  static std::unique_ptr<SchedulingProblem> detect(SModel& model, std::uint64_t maxArcs,
                                                   SchedulingRefusal* why = nullptr);

  // The estimate of the diagram's arcs: over the resources with n >= 1
  // members, n ((n - 1)^2 + 2) + 2 (unsigned, saturating).
  std::uint64_t estimatedArcs() const;

  std::size_t nbJobs() const { return jobs.size(); }
  std::size_t nbResources() const { return resources.size(); }

  // Setup time on resource r between jobs a and b (both members there): the
  // entry of the resource's transition matrix at their positions, 0
  // without a matrix.
  std::int64_t setupTime(std::size_t r, std::size_t fromJob, std::size_t toJob) const;
  // The job's position in the interval list of resource r's constraint.
  std::uint32_t positionOfJob(std::size_t r, std::size_t job) const;

  // The objective value of the model's term for a diagram value w:
  // objectiveScale x w + objectiveOffset. Empty when w is not finite or is
  // saturated (SchedulingObjective.h): such a value bounds nothing.
  std::optional<double> objectiveBound(double w) const;

  SModel* model = nullptr;  // not owned
  std::vector<SchedulingResource> resources;
  std::vector<SchedulingJob> jobs;
  SIntervalMap<std::uint32_t> jobOfKeyInterval;
  SIntervalMap<std::uint32_t> jobOfInterval;       // member interval -> job
  SIntervalMap<std::uint32_t> resourceOfInterval;  // member interval -> resource
  std::uint32_t objectiveIndex = 0;  // the recognised term of the lexicographic objective
  double objectiveScale = 1.0;       // term = objectiveScale x diagram value + objectiveOffset
  double objectiveOffset = 0.0;
  bool isMakespan = false;         // the largest end over all jobs
  bool resourceTermsOnly = false;  // sum form, no job with a positive weight
  bool allJobsWeighted = false;    // sum form, every job with a non-zero end weight
  // By job b: the jobs a (increasing, no repeat) with a precedence arc from
  // the end of a's key interval to b's key interval.
  std::vector<std::vector<std::uint32_t>> endPredecessors;

 private:
  // The steps of detect, in calling order. Each job also gets its member
  // map (sequence list index -> member interval).
  struct Detection;
  bool buildJobs(Detection& detection, SchedulingRefusal& why);
  void buildResources(Detection& detection);
  void addPrecedences();
  // SchedulingObjective.cpp: the first minimised objective term of a
  // recognised form; true when found, the objective fields then set.
  bool recogniseObjective();
  bool recogniseIntegerObjective(SIntegerVar* variable);
  bool recogniseFloatObjective(SFloatVar* variable);
  void clearObjective();
  bool recogniseTerms(const std::vector<SVar*>& operands, bool sumForm);
  // The sub-expression that stopped the last refused objective term, named
  // by the verbose log.
  SVar* objectiveStop = nullptr;
  bool closeMakespan(const std::vector<bool>& inMakespan);
};

// What the dynamic program, the views and the branching tree read: the
// engine model and the problem. Not owned. The queries on the current
// domains of members belong with the branch views.
struct SchedulingContext {
  SModel* model = nullptr;
  const SchedulingProblem* problem = nullptr;
};

}  // namespace vorlan::scheduling
